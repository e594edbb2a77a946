/*
 * Gives the plugin its id and makes a new `SystemNavWidget`, handed `parent`, on each `build`
 * call.
 */
#include "system_nav_plugin.h"

#include "plugins/system_nav/system_nav_widget.h"

namespace kv {

SystemNavPlugin::SystemNavPlugin() : BuiltInPlugin(plugin_ids::systemNav) {}

QWidget* SystemNavPlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new SystemNavWidget(container, parent);
}

} // namespace kv
