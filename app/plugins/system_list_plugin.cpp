#include "system_list_plugin.h"

#include "plugins/plugin_placeholder.h"
#include "plugins/todo_list/system_list_screen.h"

namespace kv {

SystemListPlugin::SystemListPlugin() : BuiltInPlugin(plugin_ids::systemList) {}

QWidget* SystemListPlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new SystemListScreen(container, parent);
}

QWidget* SystemListPlugin::buildSettings(ProviderContainer& container, QWidget* parent) const {
    return new PluginPlaceholder(container, *this, PluginPlaceholder::Form::compact, parent);
}

} // namespace kv
