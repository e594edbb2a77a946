#include "dynamic_marketplace_plugin.h"

#include "plugins/plugin_placeholder.h"

namespace kv {

DynamicMarketplacePlugin::DynamicMarketplacePlugin(const StorePluginItem& item)
    : m_id(item.pluginIds.value(0, item.id)), m_name(item.name), m_icon(item.icon),
      m_defaultSlot(slotFromText(item.slot)) {}

KalmoSlot DynamicMarketplacePlugin::slotFromText(const QString& text) {
    const QString t = text.toLower();
    if (t == QLatin1String("workspace")) return KalmoSlot::workspace;
    if (t == QLatin1String("navigation")) return KalmoSlot::navigation;
    if (t == QLatin1String("header")) return KalmoSlot::header;
    if (t == QLatin1String("overlay")) return KalmoSlot::overlay;
    return KalmoSlot::inspector;
}

QList<KalmoSlot> DynamicMarketplacePlugin::allowedSlots() const {
    return {KalmoSlot::workspace, KalmoSlot::inspector, KalmoSlot::overlay, KalmoSlot::navigation};
}

QWidget* DynamicMarketplacePlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new PluginPlaceholder(container, *this, PluginPlaceholder::Form::full, parent);
}

} // namespace kv
