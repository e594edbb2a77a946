#include "calendar_plugin.h"

#include "plugins/plugin_placeholder.h"

namespace kv {

CalendarPlugin::CalendarPlugin() : BuiltInPlugin(plugin_ids::calendar) {}

QWidget* CalendarPlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new PluginPlaceholder(container, *this, PluginPlaceholder::Form::full, parent);
}

QWidget* CalendarPlugin::buildSettings(ProviderContainer& container, QWidget* parent) const {
    return new PluginPlaceholder(container, *this, PluginPlaceholder::Form::compact, parent);
}

} // namespace kv
