#pragma once

#include "core/store_plugin_item.h"

#include <QList>
#include <QString>
#include <optional>

namespace kv {

/// The plugin store's catalogue: the items shipped with the application, then the items of the
/// marketplace list last fetched. UI thread only.
class StoreCatalog {
public:
    /// The first item, built-in items before marketplace items, whose id is `id` or whose plugin
    /// ids contain `id`.
    static std::optional<StorePluginItem> findById(const QString& id);
    /// The same lookup over the built-in items only.
    static std::optional<StorePluginItem> findBuiltInById(const QString& id);

    static QList<StorePluginItem> builtInItems();
    static void setBuiltInItems(QList<StorePluginItem> items);
    static QList<StorePluginItem> marketplaceItems();
    static void setMarketplaceItems(QList<StorePluginItem> items);
};

} // namespace kv
