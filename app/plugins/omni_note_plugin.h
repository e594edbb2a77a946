#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The quick scratch note. Until the feature is built its screen is a plain placeholder.
class OmniNotePlugin : public BuiltInPlugin {
public:
    OmniNotePlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
