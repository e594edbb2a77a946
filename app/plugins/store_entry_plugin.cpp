#include "store_entry_plugin.h"

#include "plugins/plugin_placeholder.h"

namespace kv {

StoreEntryPlugin::StoreEntryPlugin() : BuiltInPlugin(plugin_ids::storeEntry) {}

QWidget* StoreEntryPlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new PluginPlaceholder(container, *this, PluginPlaceholder::Form::compact, parent);
}

} // namespace kv
