#pragma once

#include "core/marketplace_plugin.h"

namespace kv {

/// A plugin installed from a package, with its package view (`DynamicPluginSandboxView`) as its
/// screen. It offers no agent tools.
class DynamicMarketplacePlugin : public MarketplacePlugin {
public:
    using MarketplacePlugin::MarketplacePlugin;
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
