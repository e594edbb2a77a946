/*
 * Provides the settings page as the settingsWorkspace plugin, with a new SettingsWorkspaceView for
 * each build() call.
 */
#include "settings_workspace_plugin.h"

#include "screens/settings_page.h"

namespace kv {

SettingsWorkspacePlugin::SettingsWorkspacePlugin() : BuiltInPlugin(plugin_ids::settingsWorkspace) {}

QWidget* SettingsWorkspacePlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new SettingsWorkspaceView(container, false, parent);
}

} // namespace kv
