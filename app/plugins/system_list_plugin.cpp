/*
 * Creates the task list screen and, through a separate call, its settings panel. Each call makes a
 * new widget under the given parent; nothing is kept.
 */
#include "system_list_plugin.h"

#include "plugins/todo_list/system_list_screen.h"
#include "plugins/todo_list/todo_list_settings_widget.h"

namespace kv {

SystemListPlugin::SystemListPlugin() : BuiltInPlugin(plugin_ids::systemList) {}

QWidget* SystemListPlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new SystemListScreen(container, parent);
}

QWidget* SystemListPlugin::buildSettings(ProviderContainer& container, QWidget* parent) const {
    return new TodoListSettingsWidget(container, parent);
}

} // namespace kv
