#include "settings_entry_plugin.h"

#include "plugins/plugin_placeholder.h"

namespace kv {

SettingsEntryPlugin::SettingsEntryPlugin() : BuiltInPlugin(plugin_ids::settingsEntry) {}

QWidget* SettingsEntryPlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new PluginPlaceholder(container, *this, PluginPlaceholder::Form::compact, parent);
}

} // namespace kv
