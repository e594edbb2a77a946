#pragma once

#include "core/plugin_system.h"
#include "core/store_plugin_item.h"

namespace kv {

/// A plugin made from a marketplace item: id (the item's first plugin id, else the item's id),
/// name, icon and default slot come from the item; it may go to any slot but the header.
class DynamicMarketplacePlugin : public KalmoPlugin {
public:
    explicit DynamicMarketplacePlugin(const StorePluginItem& item);

    /// The slot an item's slot text names ("workspace", "navigation", "header", "overlay", in any
    /// case); any other text means the inspector.
    static KalmoSlot slotFromText(const QString& text);

    QString id() const override { return m_id; }
    QString name() const override { return m_name; }
    QString icon() const override { return m_icon; }
    QList<KalmoSlot> allowedSlots() const override;
    KalmoSlot defaultSlot() const override { return m_defaultSlot; }
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
    bool handlesOwnScroll() const override { return false; }
    bool isCore() const override { return false; }

private:
    QString m_id;
    QString m_name;
    QString m_icon;
    KalmoSlot m_defaultSlot;
};

} // namespace kv
