/*
 * Provides the plugin known as settingsEntry, whose build() makes a new SettingsEntryButton on
 * each call.
 */
#include "settings_entry_plugin.h"

#include "plugins/settings_entry_button.h"

namespace kv {

SettingsEntryPlugin::SettingsEntryPlugin() : BuiltInPlugin(plugin_ids::settingsEntry) {}

QWidget* SettingsEntryPlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new SettingsEntryButton(container, parent);
}

} // namespace kv
