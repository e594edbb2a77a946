/*
 * Passes the omniNote id to the plugin base and creates an OmniNoteView per build call.
 */
#include "omni_note_plugin.h"

#include "plugins/omni_note_widgets.h"

namespace kv {

OmniNotePlugin::OmniNotePlugin() : BuiltInPlugin(plugin_ids::omniNote) {}

QWidget* OmniNotePlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new OmniNoteView(container, parent);
}

} // namespace kv
