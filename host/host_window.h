#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>

#include <memory>

#include "engine/view_controller.h"

namespace kv {

/// The host's one top-level window: it embeds the engine's view filling the client area and
/// registers the native plugins.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(EngineProject project);
    ~HostWindow() override;

    /// Creates the engine view and places the window; false when the view cannot be created or
    /// another running copy took over this start (`handedOver`).
    bool open(const QString& title, QPoint origin, QSize size);
    bool handedOver() const { return m_handedOver; }
    ViewController* viewController() const { return m_controller.get(); }

private:
    void registerNativePlugins();
    EngineProject m_project;
    std::unique_ptr<ViewController> m_controller;
    bool m_handedOver = false;
};

} // namespace kv
