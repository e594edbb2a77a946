#include "ai_chat_workspace_plugin.h"

#include "plugins/plugin_placeholder.h"

namespace kv {

AiChatWorkspacePlugin::AiChatWorkspacePlugin() : BuiltInPlugin(plugin_ids::aiChatWorkspace) {}

QWidget* AiChatWorkspacePlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new PluginPlaceholder(container, *this, PluginPlaceholder::Form::full, parent);
}

} // namespace kv
