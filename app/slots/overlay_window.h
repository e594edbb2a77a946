#pragma once

#include "core/plugin_system.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace kv {

/// The corner handle of an overlay window: two short diagonal strokes; dragging it resizes.
class OverlayResizeHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 16;
    explicit OverlayResizeHandle(QWidget* parent);
    /// Paints the strokes into `p` for a handle of side `side` (also used by tests).
    static void paintStrokes(class QPainter& p, double side, const QColor& grey);

signals:
    void dragged(double dx, double dy);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QPointF m_last;
    bool m_pressed = false;
};

/// A plugin of the overlay slot as a floating window: a card with a 32 px title bar (icon, name,
/// drag indicator) by which it is moved, the plugin's content, and a resize handle in the
/// bottom-right corner. Position and size come from `overlayWindowProvider`, which remembers
/// them per plugin; each pointer movement moves or resizes the window at once. A window placed
/// where its title bar would be out of reach (beyond the edge of a window made narrower since) is
/// shown within reach; it is stored there once it is moved.
///
/// It never hides the keyboard's focus: when a control outside it takes the focus (a list's
/// current row, for a list) where it stands, the window is shown aside, the nearest place clear of
/// that control; its stored place stays, and it goes back there once the focus is on a control
/// that place leaves clear. A focus inside the window leaves it where it is.
class OverlayWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitleHeight = 32;
    /// How much of the title bar's width always stays inside the layer.
    static constexpr int kReach = 48;
    /// A plugin's view with this property set to true asks for its height for the window's width
    /// (`heightForWidth`): its window is shown at least that tall, the stored size unchanged.
    /// Views without it are shown at the stored size.
    static constexpr const char* kFitsHeightProperty = "kvOverlayFitsHeight";

    OverlayWindow(ProviderContainer& container, PluginPtr plugin, QWidget* parent = nullptr);
    const PluginPtr& plugin() const { return m_plugin; }
    QWidget* content() const { return m_content; }
    QWidget* titleBar() const { return m_titleBar; }
    OverlayResizeHandle* resizeHandle() const { return m_handle; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent*) override;
    bool event(QEvent*) override;

private:
    void applyRect();
    /// The stored rectangle as shown in the layer: moved so that the title bar can be reached.
    QRect shownRect() const;
    /// Where `rect` goes to leave `clear` in sight: the nearest of the places beside it (left,
    /// right, above, below), kept in the layer, that covers the least of it.
    QRect asideOf(const QRect& rect, const QRect& clear) const;
    /// What of `focus` the person looks at, in the layer's coordinates (empty when none shows).
    QRect focusRectInLayer(const QWidget* focus) const;
    void followFocus(QWidget* focus);
    void refreshTexts();

    ProviderContainer& m_container;
    PluginPtr m_plugin;
    QWidget* m_titleBar;
    QLabel* m_icon;
    QLabel* m_name;
    QLabel* m_grip;
    QWidget* m_content;
    OverlayResizeHandle* m_handle;
    QPointF m_lastTitlePos;
    bool m_titlePressed = false;
    /// The focused control's place in the layer, which the window keeps clear of.
    std::optional<QRect> m_keepClear;
    QMetaObject::Connection m_currentRowWatch;
};

} // namespace kv
