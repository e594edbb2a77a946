#include "host_window.h"

#include "host/plugins/native_plugins.h"

#include <QDebug>
#include <QEvent>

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
    m_controller = std::make_unique<ViewController>(size, m_project, this);
    if (!m_controller->view()) {
        m_handedOver = m_controller->handedOver();
        if (!m_handedOver)
            qCritical().noquote() << "[Host] Cannot create the engine view:" << m_controller->errorString();
        m_controller.reset();
        return false;
    }
    registerNativePlugins();
    attachContent(m_controller->nativeWindow());
    return true;
}

void HostWindow::attachContent(QWidget* child) {
    // The module makes its view inside this window; setting the same parent again would still
    // polish the whole tree once more.
    if (child->parentWidget() != this) child->setParent(this);
    child->setGeometry(rect());
    child->show();
    child->setFocus();
}

bool HostWindow::event(QEvent* event) {
    // The module sees every event of the window first and may consume it.
    if (m_controller) {
        if (const auto answer = m_controller->handleTopLevelEvent(event); answer && *answer) return true;
    }
    return QWidget::event(event);
}

void HostWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_controller && m_controller->view()) m_controller->view()->setGeometry(rect());
}

void HostWindow::registerNativePlugins() {
    // Fixed order: time zone, audio recorder, speech recognition, URL launcher, share.
    registerTimeZonePlugin(m_controller->registrarForPlugin("TimeZonePlugin"));
    registerAudioRecorderPlugin(m_controller->registrarForPlugin("AudioRecorderPlugin"), this);
    registerSpeechRecognitionPlugin(m_controller->registrarForPlugin("SpeechRecognitionPlugin"), this);
    registerUrlLauncherPlugin(m_controller->registrarForPlugin("UrlLauncherPlugin"));
    registerSharePlugin(m_controller->registrarForPlugin("SharePlugin"));
}

} // namespace kv
