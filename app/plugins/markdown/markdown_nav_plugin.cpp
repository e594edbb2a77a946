/*
 * Gives the notes navigator its plugin id and makes a new widget under `parent` on every build.
 */
#include "markdown_nav_plugin.h"

#include "plugins/markdown/nav/markdown_nav_widget.h"

namespace kv {

MarkdownNavPlugin::MarkdownNavPlugin() : BuiltInPlugin(plugin_ids::markdownNav) {}

QWidget* MarkdownNavPlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new MarkdownNavWidget(container, parent);
}

} // namespace kv
