#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The floating AI assistant. Until the feature is built its screen is a plain placeholder.
class FloatingCopilotPlugin : public BuiltInPlugin {
public:
    FloatingCopilotPlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
