#include "plugin_registry.h"

#include "core/built_in_plugin.h"

namespace kv {

namespace {
std::function<void(PluginRegistry&)>& defaultInstaller() {
    static std::function<void(PluginRegistry&)> installer;
    return installer;
}
} // namespace

void PluginRegistry::registerFactory(const QString& id, Factory factory) {
    m_factories.insert(id, std::move(factory));
}

PluginPtr PluginRegistry::create(const QString& id) const {
    auto it = m_factories.constFind(id);
    if (it == m_factories.constEnd() || !*it) return nullptr;
    return (*it)();
}

std::unique_ptr<PluginRegistry> PluginRegistry::createDefault() {
    auto registry = std::make_unique<PluginRegistry>();
    for (const auto& info : builtInPluginInfos())
        registry->registerFactory(info.id, [info] { return std::make_shared<const BuiltInPlugin>(info); });
    if (defaultInstaller()) defaultInstaller()(*registry);
    return registry;
}

void PluginRegistry::setDefaultInstaller(std::function<void(PluginRegistry&)> installer) {
    defaultInstaller() = std::move(installer);
}

} // namespace kv
