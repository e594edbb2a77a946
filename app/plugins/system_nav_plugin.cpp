#include "system_nav_plugin.h"

#include "plugins/plugin_placeholder.h"

namespace kv {

SystemNavPlugin::SystemNavPlugin() : BuiltInPlugin(plugin_ids::systemNav) {}

QWidget* SystemNavPlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new PluginPlaceholder(container, *this, PluginPlaceholder::Form::full, parent);
}

} // namespace kv
