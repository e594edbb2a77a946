#include "mode_switcher_plugin.h"

#include "plugins/plugin_placeholder.h"

namespace kv {

ModeSwitcherPlugin::ModeSwitcherPlugin() : BuiltInPlugin(plugin_ids::modeSwitcher) {}

QWidget* ModeSwitcherPlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new PluginPlaceholder(container, *this, PluginPlaceholder::Form::compact, parent);
}

} // namespace kv
