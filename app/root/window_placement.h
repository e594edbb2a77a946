#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

class QWidget;

namespace kv {

class PreferenceStore;

/// Keeps the size and place the person gives the top-level window: restores them at start when a
/// screen has room for them (else the window keeps the place it opened at) and stores every later
/// move or resize. It also gives the window the smallest size at which every control stays
/// reachable.
class WindowPlacement : public QObject {
    Q_OBJECT
public:
    /// Below this size the dock bar and the drawers' controls no longer fit next to each other.
    static constexpr QSize kMinimumSize{480, 520};
    static constexpr const char* kGeometryKey = "kalmo_vessa_window_geometry";
    static constexpr const char* kMaximizedKey = "kalmo_vessa_window_maximized";

    /// Attaches the placement to `window` once (a second call for the same window does nothing).
    static void attach(QWidget* window, PreferenceStore& prefs);

    /// The smallest size the window takes on a screen whose available area is `available`:
    /// `kMinimumSize`, but never more than the area leaves beside the window's frame, so that a
    /// small screen or a large scale factor keeps the whole window, the dock bar included, on it.
    static QSize minimumSizeOn(const QRect& available);

    /// The stored geometry when some screen's available area holds all of it.
    static std::optional<QRect> restorableGeometry(const QString& stored);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowPlacement(QWidget* window, PreferenceStore& prefs);
    void restore();
    void store();
    QPointer<QWidget> m_window;
    PreferenceStore& m_prefs;
};

} // namespace kv
