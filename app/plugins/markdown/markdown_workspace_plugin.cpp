#include "markdown_workspace_plugin.h"

#include "plugins/plugin_placeholder.h"

namespace kv {

MarkdownWorkspacePlugin::MarkdownWorkspacePlugin() : BuiltInPlugin(plugin_ids::markdownWorkspace) {}

QWidget* MarkdownWorkspacePlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new PluginPlaceholder(container, *this, PluginPlaceholder::Form::full, parent);
}

} // namespace kv
