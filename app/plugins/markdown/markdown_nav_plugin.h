#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The notes navigator: the notes tree with search, drag and drop, dialogs and the recycle bin.
class MarkdownNavPlugin : public BuiltInPlugin {
public:
    MarkdownNavPlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
