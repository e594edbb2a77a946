#include "calendar_plugin.h"

#include "plugins/calendar_widgets.h"

namespace kv {

CalendarPlugin::CalendarPlugin() : BuiltInPlugin(plugin_ids::calendar) {}

QWidget* CalendarPlugin::build(ProviderContainer& container, QWidget* parent) const {
    // The slot container floats its pin button over the top-right corner of a single plugin.
    return new CalendarMonthView(container, parent, 40);
}

QWidget* CalendarPlugin::buildSettings(ProviderContainer& container, QWidget* parent) const {
    return new CalendarSettingsView(container, parent);
}

} // namespace kv
