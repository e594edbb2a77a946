#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QRectF>

namespace kv {

/// The account avatar's fill: indigo to violet when signed in, greys when signed out.
inline QLinearGradient accountAvatarGradient(const QRectF& r, bool signedIn) {
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, signedIn ? QColor(0x63, 0x66, 0xF1) : QColor(0xB0, 0xB4, 0xBC));
    g.setColorAt(1, signedIn ? QColor(0x8B, 0x5C, 0xF6) : QColor(0x8A, 0x8F, 0x98));
    return g;
}

/// The status dot of a signed-in avatar: green while every kind of data went through, orange
/// while a kind's last sync failed or a send waits too long (`upToDate` false), an opaque grey
/// while the account still needs its encryption passcode (nothing syncs until then).
inline QColor accountStatusDotColor(bool hasPasscode, bool upToDate = true) {
    if (!hasPasscode) return QColor(0x8E, 0x8E, 0x93);
    return upToDate ? QColor(0x22, 0xC5, 0x5E) : QColor(0xF5, 0x8A, 0x07);
}

} // namespace kv
