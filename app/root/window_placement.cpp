/*
 * Stores a window's geometry and maximized flag as two preferences and brings them back at the
 * next start. attach() is the way in: it makes the object a child of the window, sets the minimum
 * size, restores, and only then installs the event filter, so the changes made while restoring do
 * not reach store(). From then on moves, resizes and state changes run through eventFilter() into
 * store(), which writes a value only when it differs from the stored one.
 */
#include "root/window_placement.h"

#include "platform/preference_store.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kv {

namespace {

QString encodeRect(const QRect& r) {
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Takes exactly four whole numbers with a positive width and height, spaces around them allowed:
// "100,80,900,700" gives a rectangle, "100,80,900" and "100,80,0,700" give nothing. A missing
// preference arrives as empty text, splits into one part and is refused here too.
std::optional<QRect> decodeRect(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) return std::nullopt;
    }
    if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
    return QRect(v[0], v[1], v[2], v[3]);
}

} // namespace

WindowPlacement::WindowPlacement(QWidget* window, PreferenceStore& prefs)
    : QObject(window), m_window(window), m_prefs(prefs) {
    setObjectName(QStringLiteral("kv_window_placement"));
}

void WindowPlacement::attach(QWidget* window, PreferenceStore& prefs) {
    if (!window || window->findChild<WindowPlacement*>(QString(), Qt::FindDirectChildrenOnly)) return;
    auto placement = new WindowPlacement(window, prefs);
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QSize least = screen ? minimumSizeOn(screen->availableGeometry()) : kMinimumSize;
    window->setMinimumSize(window->minimumSize().expandedTo(least));
    placement->restore();
    window->installEventFilter(placement);
}

QSize WindowPlacement::minimumSizeOn(const QRect& available) {
    if (available.isEmpty()) return kMinimumSize;
    // The window manager's frame: a title bar and borders around the client area.
    const QSize frame(16, 48);
    // An available area of 800 by 500 leaves 784 by 452, so the minimum becomes 480 by 452. The
    // lower bound of 1 by 1 keeps an area smaller than the frame from giving a negative size.
    return kMinimumSize.boundedTo((available.size() - frame).expandedTo(QSize(1, 1)));
}

std::optional<QRect> WindowPlacement::restorableGeometry(const QString& stored) {
    const std::optional<QRect> rect = decodeRect(stored);
    if (!rect) return std::nullopt;
    if (rect->width() < kMinimumSize.width() || rect->height() < kMinimumSize.height()) return std::nullopt;
    // Only onto a screen that holds all of it: a screen unplugged or made smaller since leaves the
    // window where it opened, on screen.
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(*rect)) return rect;
    return std::nullopt;
}

void WindowPlacement::restore() {
    const std::optional<QRect> rect = restorableGeometry(m_prefs.getString(kGeometryKey).value_or(QString()));
    if (!rect) return;
    // The geometry has to be set on the unmaximized window; maximizing afterwards keeps it as the
    // size to return to.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMaximized);
    m_window->setGeometry(*rect);
    if (m_prefs.getBool(kMaximizedKey).value_or(false))
        m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
}

void WindowPlacement::store() {
    if (!m_window || !m_window->isVisible()) return;
    const Qt::WindowStates state = m_window->windowState();
    if (state & (Qt::WindowMinimized | Qt::WindowFullScreen)) return;
    const bool maximized = state & Qt::WindowMaximized;
    // While maximized, the normal geometry is stored, so that leaving the maximized state after a
    // restart does not give a screen-sized window.
    const QString geometry = encodeRect(maximized ? m_window->normalGeometry() : m_window->geometry());
    if (!geometry.isEmpty() && m_prefs.getString(kGeometryKey) != geometry &&
        (!maximized || m_window->normalGeometry().isValid()))
        m_prefs.setString(kGeometryKey, geometry);
    if (m_prefs.getBool(kMaximizedKey).value_or(false) != maximized)
        m_prefs.setBool(kMaximizedKey, maximized);
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            store();
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace kv
