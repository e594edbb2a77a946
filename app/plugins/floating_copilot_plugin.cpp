/*
 * Ties the assistant's view to its fixed plugin id; each build creates a new view with the given
 * parent.
 */
#include "floating_copilot_plugin.h"

#include "plugins/copilot/floating_copilot_view.h"

namespace kv {

FloatingCopilotPlugin::FloatingCopilotPlugin() : BuiltInPlugin(plugin_ids::floatingCopilot) {}

QWidget* FloatingCopilotPlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new FloatingCopilotView(container, parent);
}

} // namespace kv
