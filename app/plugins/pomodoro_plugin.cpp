/*
 * Supplies the focus timer to the plugin system by creating its slot view and its settings panel,
 * both owned by the given parent.
 */
#include "pomodoro_plugin.h"

#include "plugins/pomodoro_widgets.h"

namespace kv {

PomodoroPlugin::PomodoroPlugin() : BuiltInPlugin(plugin_ids::pomodoro) {}

QWidget* PomodoroPlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new PomodoroTimerView(container, parent);
}

QWidget* PomodoroPlugin::buildSettings(ProviderContainer& container, QWidget* parent) const {
    return new PomodoroSettingsView(container, parent);
}

} // namespace kv
