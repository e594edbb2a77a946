#include "pomodoro_plugin.h"

#include "plugins/plugin_placeholder.h"

namespace kv {

PomodoroPlugin::PomodoroPlugin() : BuiltInPlugin(plugin_ids::pomodoro) {}

QWidget* PomodoroPlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new PluginPlaceholder(container, *this, PluginPlaceholder::Form::full, parent);
}

QWidget* PomodoroPlugin::buildSettings(ProviderContainer& container, QWidget* parent) const {
    return new PluginPlaceholder(container, *this, PluginPlaceholder::Form::compact, parent);
}

} // namespace kv
