#include "dashboard_plugin.h"

#include "plugins/plugin_placeholder.h"

namespace kv {

DashboardPlugin::DashboardPlugin() : BuiltInPlugin(plugin_ids::dashboard) {}

QWidget* DashboardPlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new PluginPlaceholder(container, *this, PluginPlaceholder::Form::full, parent);
}

} // namespace kv
