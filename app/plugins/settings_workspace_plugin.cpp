#include "settings_workspace_plugin.h"

#include "plugins/plugin_placeholder.h"

namespace kv {

SettingsWorkspacePlugin::SettingsWorkspacePlugin() : BuiltInPlugin(plugin_ids::settingsWorkspace) {}

QWidget* SettingsWorkspacePlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new PluginPlaceholder(container, *this, PluginPlaceholder::Form::full, parent);
}

} // namespace kv
