/*
 * Passes the modeSwitcher id to the plugin base and creates a new ModeSwitcherWidget for each
 * build call.
 */
#include "mode_switcher_plugin.h"

#include "plugins/mode_switcher_widget.h"

namespace kv {

ModeSwitcherPlugin::ModeSwitcherPlugin() : BuiltInPlugin(plugin_ids::modeSwitcher) {}

QWidget* ModeSwitcherPlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new ModeSwitcherWidget(container, parent);
}

} // namespace kv
