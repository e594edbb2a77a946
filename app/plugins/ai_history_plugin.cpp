#include "ai_history_plugin.h"

#include "plugins/plugin_placeholder.h"

namespace kv {

AiHistoryPlugin::AiHistoryPlugin() : BuiltInPlugin(plugin_ids::aiHistory) {}

QWidget* AiHistoryPlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new PluginPlaceholder(container, *this, PluginPlaceholder::Form::full, parent);
}

} // namespace kv
