#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The notes directory. Until the feature is built its screen is a plain placeholder.
class MarkdownNavPlugin : public BuiltInPlugin {
public:
    MarkdownNavPlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
