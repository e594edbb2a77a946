#pragma once

#include "core/plugin_system.h"

#include <QString>
#include <optional>

namespace kv {

/// What a marketplace plugin is built from: the values of its store entry.
struct MarketplacePluginInfo {
    QString id{};
    QString name{};
    /// Material icon name.
    QString icon{};
    KalmoSlot defaultSlot = KalmoSlot::inspector;
    /// The version the catalogue announces.
    QString version{};
    QString author{};
    QString description{};
    /// The package: absolute, or relative to the sync server's origin.
    std::optional<QString> downloadUrl{};
};

/// A plugin installed from a package. It may sit in the workspace, inspector, overlay or
/// navigation slot and is always a removable extension. On its own it has no screen (the logic
/// library's form); the screen library's `DynamicMarketplacePlugin` adds its package view.
class MarketplacePlugin : public KalmoPlugin {
public:
    explicit MarketplacePlugin(MarketplacePluginInfo info) : m_info(std::move(info)) {}

    QString id() const override { return m_info.id; }
    QString name() const override { return m_info.name; }
    QString icon() const override { return m_info.icon; }
    QList<KalmoSlot> allowedSlots() const override;
    KalmoSlot defaultSlot() const override { return m_info.defaultSlot; }
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
    /// Wrapped in the slot's auto-scroll container.
    bool handlesOwnScroll() const override { return false; }
    bool isCore() const override { return false; }

    const MarketplacePluginInfo& info() const { return m_info; }

private:
    MarketplacePluginInfo m_info;
};

/// Whether version `candidate` is above `current`: both split at ".", each of the first three
/// parts read as a whole number (anything else, or a missing part, counts as 0), compared in
/// order; later parts are ignored.
bool isVersionNewer(const QString& candidate, const QString& current);

/// The address of a package: `address` itself when it starts with "http", else the sync server's
/// origin, "/" and `address`.
QString packageAddress(const QString& address, const QString& syncBaseUrl);

} // namespace kv
