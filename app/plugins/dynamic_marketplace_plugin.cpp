/*
 * Builds the package view from the container and this plugin's own marketplace info.
 */
#include "dynamic_marketplace_plugin.h"

#include "plugins/dynamic_plugin_sandbox_view.h"

namespace kv {

QWidget* DynamicMarketplacePlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new DynamicPluginSandboxView(container, info(), parent);
}

} // namespace kv
