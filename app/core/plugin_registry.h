#pragma once

#include "core/plugin_system.h"
#include "platform/provider_container.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>

namespace kv {

struct MarketplacePluginInfo;

/// Makes plugin objects by id for the slot manager. The logic library fills it with screenless
/// built-in plugins; the root application installs the screen library's plugin classes over them
/// in its own container's registry (`installBuiltInPlugins`), and tests register fakes.
class PluginRegistry {
public:
    using Factory = std::function<PluginPtr()>;

    /// Adds or replaces the factory for `id`.
    void registerFactory(const QString& id, Factory factory);
    /// A new plugin for `id`, or null when no factory is registered.
    PluginPtr create(const QString& id) const;
    bool contains(const QString& id) const { return m_factories.contains(id); }

    using MarketplaceFactory = std::function<PluginPtr(const MarketplacePluginInfo&)>;
    /// Replaces the maker of plugins installed from packages (the default has no screen).
    void setMarketplaceFactory(MarketplaceFactory factory) { m_marketplace = std::move(factory); }
    /// A new plugin for a package's store entry.
    PluginPtr createMarketplace(const MarketplacePluginInfo& info) const;

    /// A registry holding every built-in plugin in its screenless form.
    static std::unique_ptr<PluginRegistry> createDefault();

private:
    QHash<QString, Factory> m_factories;
    MarketplaceFactory m_marketplace;
};

inline const Provider<PluginRegistry> pluginRegistryProvider{
    "pluginRegistryProvider", [](Ref&) { return PluginRegistry::createDefault(); }};

} // namespace kv
