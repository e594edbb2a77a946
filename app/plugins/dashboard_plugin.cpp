/*
 * Gives the dashboard its plugin id and makes a new DashboardView at each build call.
 */
#include "dashboard_plugin.h"

#include "plugins/dashboard/dashboard_view.h"

namespace kv {

DashboardPlugin::DashboardPlugin() : BuiltInPlugin(plugin_ids::dashboard) {}

QWidget* DashboardPlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new DashboardView(container, parent);
}

} // namespace kv
