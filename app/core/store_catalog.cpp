#include "store_catalog.h"

namespace kv {

namespace {
QList<StorePluginItem>& builtIns() {
    static QList<StorePluginItem> items;
    return items;
}
QList<StorePluginItem>& marketplace() {
    static QList<StorePluginItem> items;
    return items;
}
std::optional<StorePluginItem> findIn(const QList<StorePluginItem>& items, const QString& id) {
    for (const auto& item : items)
        if (item.id == id || item.pluginIds.contains(id)) return item;
    return std::nullopt;
}
} // namespace

std::optional<StorePluginItem> StoreCatalog::findById(const QString& id) {
    if (auto item = findIn(builtIns(), id)) return item;
    return findIn(marketplace(), id);
}

std::optional<StorePluginItem> StoreCatalog::findBuiltInById(const QString& id) {
    return findIn(builtIns(), id);
}

QList<StorePluginItem> StoreCatalog::builtInItems() {
    return builtIns();
}
void StoreCatalog::setBuiltInItems(QList<StorePluginItem> items) {
    builtIns() = std::move(items);
}
QList<StorePluginItem> StoreCatalog::marketplaceItems() {
    return marketplace();
}
void StoreCatalog::setMarketplaceItems(QList<StorePluginItem> items) {
    marketplace() = std::move(items);
}

} // namespace kv
