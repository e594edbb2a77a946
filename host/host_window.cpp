#include "host_window.h"

#include "host/plugins/native_plugins.h"

#include <QDebug>
#include <QVBoxLayout>

namespace kv {

HostWindow::HostWindow(EngineProject project) : m_project(std::move(project)) {
    setObjectName("host_window");
}

HostWindow::~HostWindow() {
    // The engine (and the module's view) stop before the window goes.
    m_controller.reset();
}

bool HostWindow::open(const QString& title, QPoint origin, QSize size) {
    setWindowTitle(title);
    // Logical pixels: Qt applies the screen's scale factor itself.
    setGeometry(QRect(origin, size));
    m_controller = std::make_unique<ViewController>(m_project);
    if (!m_controller->view()) {
        m_handedOver = m_controller->handedOver();
        if (!m_handedOver)
            qCritical().noquote() << "[Host] Cannot create the engine view:" << m_controller->errorString();
        m_controller.reset();
        return false;
    }
    registerNativePlugins();
    auto lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(m_controller->view());
    m_controller->view()->setFocus();
    return true;
}

void HostWindow::registerNativePlugins() {
    // Fixed order: time zone, audio recorder, speech recognition, URL launcher, share.
    registerTimeZonePlugin(m_controller->registrarForPlugin("TimeZonePlugin"));
    registerAudioRecorderPlugin(m_controller->registrarForPlugin("AudioRecorderPlugin"), this);
    registerUrlLauncherPlugin(m_controller->registrarForPlugin("UrlLauncherPlugin"));
}

} // namespace kv
