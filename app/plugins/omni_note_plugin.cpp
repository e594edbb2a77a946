#include "omni_note_plugin.h"

#include "plugins/plugin_placeholder.h"

namespace kv {

OmniNotePlugin::OmniNotePlugin() : BuiltInPlugin(plugin_ids::omniNote) {}

QWidget* OmniNotePlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new PluginPlaceholder(container, *this, PluginPlaceholder::Form::full, parent);
}

} // namespace kv
