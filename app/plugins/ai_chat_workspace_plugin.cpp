/*
 * Ties the chat workspace's plugin id to its view; each build makes a new view under the given
 * parent.
 */
#include "ai_chat_workspace_plugin.h"

#include "plugins/ai_chat/ai_chat_workspace_view.h"

namespace kv {

AiChatWorkspacePlugin::AiChatWorkspacePlugin() : BuiltInPlugin(plugin_ids::aiChatWorkspace) {}

QWidget* AiChatWorkspacePlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new AiChatWorkspaceView(container, parent);
}

} // namespace kv
