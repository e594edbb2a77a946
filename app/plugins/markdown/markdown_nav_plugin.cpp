#include "markdown_nav_plugin.h"

#include "plugins/plugin_placeholder.h"

namespace kv {

MarkdownNavPlugin::MarkdownNavPlugin() : BuiltInPlugin(plugin_ids::markdownNav) {}

QWidget* MarkdownNavPlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new PluginPlaceholder(container, *this, PluginPlaceholder::Form::full, parent);
}

} // namespace kv
