/*
 * Supplies the slots and the empty view of a store plugin, plus the version and address helpers
 * for its package.
 */
#include "marketplace_plugin.h"

#include <QStringList>

namespace kv {

QList<KalmoSlot> MarketplacePlugin::allowedSlots() const {
    return {KalmoSlot::workspace, KalmoSlot::inspector, KalmoSlot::overlay, KalmoSlot::navigation};
}

// Callers must be ready for null here.
QWidget* MarketplacePlugin::build(ProviderContainer&, QWidget*) const {
    return nullptr;
}

bool isVersionNewer(const QString& candidate, const QString& current) {
    const QStringList a = candidate.split(u'.');
    const QStringList b = current.split(u'.');
    const auto part = [](const QStringList& parts, int i) -> qint64 {
        // A missing part is 0, so "1.2" equals "1.2.0".
        if (i >= parts.size()) return 0;
        bool ok = false;
        const qint64 n = parts[i].toLongLong(&ok);
        return ok ? n : 0;
    };
    for (int i = 0; i < 3; ++i) {
        const qint64 x = part(a, i);
        const qint64 y = part(b, i);
        // The first difference decides, numerically: "1.10.0" is above "1.9.0".
        if (x != y) return x > y;
    }
    return false;
}

QString packageAddress(const QString& address, const QString& syncBaseUrl) {
    if (address.startsWith(QLatin1String("http"))) return address;
    // The slash is added unconditionally, so the base must not end in one.
    return syncBaseUrl + u'/' + address;
}

} // namespace kv
