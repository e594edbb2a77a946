#pragma once

#include "core/store_plugin_item.h"
#include "platform/provider_container.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

class PluginRegistry;

/// The plugin store's catalogue: the eight entries shipped with the application, then the
/// approved plugins of the marketplace fetched during this run. The marketplace part starts empty,
/// only grows or has entries replaced, and is never stored. UI thread only.
class StoreCatalog : public QObject {
    Q_OBJECT
public:
    explicit StoreCatalog(Ref ref);
    ~StoreCatalog() override;

    /// A new list: the fixed entries in their order, then the marketplace entries in theirs.
    QList<StorePluginItem> items() const;
    const QList<StorePluginItem>& staticItems() const { return m_staticItems; }
    const QList<StorePluginItem>& dynamicItems() const { return m_dynamicItems; }

    /// The first entry of `items` whose id is `id` or whose plugin ids hold it.
    std::optional<StorePluginItem> findById(const QString& id) const;
    /// The same lookup over the fixed entries only.
    std::optional<StorePluginItem> findStaticById(const QString& id) const;

    /// Replaces every marketplace entry with the item's id by the item, placed last.
    void addDynamicItem(StorePluginItem item);

    /// Fetches the approved marketplace list from the sync server and adds its entries. Never
    /// throws: a failure is logged and ends the refresh, keeping the entries already added.
    QCoro::Task<> syncRemoteMarketplacePlugins();

    /// Reads one marketplace answer (the body and its content type) and adds its entries in order.
    /// Throws on a body that is not JSON, "plugins" that is not a list, or a member of the wrong
    /// type; the entries before the faulty one stay added.
    void applyMarketplaceList(const QByteArray& body, const QByteArray& contentType);

    static StoreCategory mapCategory(const QString& text);
    /// Absent and unknown texts give the inspector.
    static KalmoSlot mapSlot(const std::optional<QString>& text);
    /// Icon name and colour of a marketplace entry of `category`.
    static QString categoryIcon(StoreCategory category);
    static quint32 categoryColor(StoreCategory category);

signals:
    /// The marketplace list changed.
    void changed();

private:
    QList<StorePluginItem> buildStaticItems() const;

    Ref m_ref;
    const PluginRegistry& m_registry;
    QList<StorePluginItem> m_staticItems;
    QList<StorePluginItem> m_dynamicItems;
};

inline const Provider<StoreCatalog> storeCatalogProvider{
    "storeCatalogProvider", [](Ref& ref) { return std::make_unique<StoreCatalog>(ref); }};

/// The answer of a store request.
struct StoreResponse {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
};

/// A GET of `address` through the sync client, without headers or credential, its body cut off
/// (an error) past `maxBytes`. Throws on a network error or when the sync server's origin is not
/// usable for an address on it.
QCoro::Task<StoreResponse> storeGet(ProviderContainer& container, QString address, qint64 maxBytes);

/// Text of a response body: by the charset the content type declares; without one UTF-8 for a
/// JSON type, Latin-1 otherwise. Throws on an unknown charset.
QString decodeResponseText(const QByteArray& body, const QByteArray& contentType);

} // namespace kv
