/*
 * Ties the aiHistory plugin id to its screen; each build() call makes a new AiHistoryView.
 */
#include "ai_history_plugin.h"

#include "plugins/ai_history/ai_history_view.h"

namespace kv {

AiHistoryPlugin::AiHistoryPlugin() : BuiltInPlugin(plugin_ids::aiHistory) {}

QWidget* AiHistoryPlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new AiHistoryView(container, parent);
}

} // namespace kv
