#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>

#include "engine/view_controller.h"

namespace kv {

/// The host's one top-level window: the engine's view is its only child and fills the client
/// area; the native plugins are registered on the engine before the window shows.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(EngineProject project);
    ~HostWindow() override;

    /// Creates the engine view for `size` logical pixels at `origin`, registers the plugins and
    /// attaches the view; false when the view cannot be created or another running copy took over
    /// this start (`handedOver`). The window is not shown. A screen with no room for that size
    /// gets the window maximised over its available area instead (`placement`).
    bool open(const QString& title, QPoint origin, QSize size);

    /// Where a window asked for at `origin` (its frame's position) and `size` (its client area)
    /// goes on a screen whose available area is `available`: as asked when it fits there with room
    /// for the window frame, else a normal geometry inside the area and the maximised state, so
    /// that all of it is on screen.
    struct Placement {
        QRect normal;
        bool maximized = false;
    };
    static Placement placement(QPoint origin, QSize size, const QRect& available);
    bool handedOver() const { return m_handedOver; }
    ViewController* viewController() const { return m_controller.get(); }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void registerNativePlugins();
    void attachContent(QWidget* child);
    EngineProject m_project;
    std::unique_ptr<ViewController> m_controller;
    bool m_handedOver = false;
};

} // namespace kv
