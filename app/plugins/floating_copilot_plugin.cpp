#include "floating_copilot_plugin.h"

#include "plugins/plugin_placeholder.h"

namespace kv {

FloatingCopilotPlugin::FloatingCopilotPlugin() : BuiltInPlugin(plugin_ids::floatingCopilot) {}

QWidget* FloatingCopilotPlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new PluginPlaceholder(container, *this, PluginPlaceholder::Form::full, parent);
}

} // namespace kv
