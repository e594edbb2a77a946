#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The settings workspace. Until the feature is built its screen is a plain placeholder.
class SettingsWorkspacePlugin : public BuiltInPlugin {
public:
    SettingsWorkspacePlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
