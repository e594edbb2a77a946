/*
 * Keeps a table from plugin id to factory and runs the matching factory on each request, so the
 * registry stores ways to make plugins and not the plugins themselves.
 */
#include "plugin_registry.h"

#include "core/built_in_plugin.h"
#include "core/marketplace_plugin.h"

namespace kv {

void PluginRegistry::registerFactory(const QString& id, Factory factory) {
    m_factories.insert(id, std::move(factory));
}

PluginPtr PluginRegistry::create(const QString& id) const {
    auto it = m_factories.constFind(id);
    // A factory registered as an empty std::function also counts as missing, because calling one
    // would throw std::bad_function_call.
    if (it == m_factories.constEnd() || !*it) return nullptr;
    return (*it)();
}

PluginPtr PluginRegistry::createMarketplace(const MarketplacePluginInfo& info) const {
    if (m_marketplace) return m_marketplace(info);
    return std::make_shared<const MarketplacePlugin>(info);
}

std::unique_ptr<PluginRegistry> PluginRegistry::createDefault() {
    auto registry = std::make_unique<PluginRegistry>();
    for (const auto& info : builtInPluginInfos())
        registry->registerFactory(info.id, [info] { return std::make_shared<const BuiltInPlugin>(info); });
    return registry;
}

} // namespace kv
