#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The settings page as a workspace channel, without a Back button.
class SettingsWorkspacePlugin : public BuiltInPlugin {
public:
    SettingsWorkspacePlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
