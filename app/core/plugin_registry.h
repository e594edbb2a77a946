#pragma once

#include "core/plugin_system.h"
#include "platform/provider_container.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>

namespace kv {

/// Makes plugin objects by id for the slot manager. The logic library fills it with screenless
/// built-in plugins; the screen library installs the real plugin classes over them at start-up
/// (`setDefaultInstaller`), and tests register fakes.
class PluginRegistry {
public:
    using Factory = std::function<PluginPtr()>;

    /// Adds or replaces the factory for `id`.
    void registerFactory(const QString& id, Factory factory);
    /// A new plugin for `id`, or null when no factory is registered.
    PluginPtr create(const QString& id) const;
    bool contains(const QString& id) const { return m_factories.contains(id); }

    /// A registry holding every built-in plugin: screenless ones first, then whatever the default
    /// installer registers over them.
    static std::unique_ptr<PluginRegistry> createDefault();
    /// Sets the function every default registry is passed through (the screen library's plugin
    /// classes). Registries made before the call keep their factories.
    static void setDefaultInstaller(std::function<void(PluginRegistry&)> installer);

private:
    QHash<QString, Factory> m_factories;
};

inline const Provider<PluginRegistry> pluginRegistryProvider{
    "pluginRegistryProvider", [](Ref&) { return PluginRegistry::createDefault(); }};

} // namespace kv
