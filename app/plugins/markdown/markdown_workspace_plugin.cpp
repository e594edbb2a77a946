/*
 * Gives the notes editor pane its plugin id and makes a new pane under `parent` on every build.
 */
#include "markdown_workspace_plugin.h"

#include "plugins/markdown/markdown_workspace_widget.h"

namespace kv {

MarkdownWorkspacePlugin::MarkdownWorkspacePlugin() : BuiltInPlugin(plugin_ids::markdownWorkspace) {}

QWidget* MarkdownWorkspacePlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new MarkdownWorkspaceWidget(container, parent);
}

} // namespace kv
