#include "host_window.h"

#include "host/plugins/native_plugins.h"

#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

namespace kv {

HostWindow::HostWindow(EngineProject project) : m_project(std::move(project)) {
    setObjectName("host_window");
}

HostWindow::~HostWindow() {
    // The engine (and the module's view) stop before the window goes.
    m_controller.reset();
}

namespace {

// Room kept for the window manager's frame around the client area: its title bar above, a border
// on the other sides. Frames are only known once the window is shown; these are generous.
constexpr int kFrameTop = 40;
constexpr int kFrameSide = 8;

} // namespace

HostWindow::Placement HostWindow::placement(QPoint origin, QSize size, const QRect& available) {
    const QRect asked(origin, size);
    if (available.isEmpty()) return {asked, false};
    // `origin` is where the frame goes; the frame adds its title bar and borders to `size`.
    const QSize frame(2 * kFrameSide, kFrameTop + kFrameSide);
    if (available.contains(QRect(origin, size + frame))) return {asked, false};
    // No room: the window covers the available area (maximised, the window manager fits the frame),
    // and its normal size, for when the person restores it, fits inside that area too.
    return {QRect(available.topLeft(), size.boundedTo(available.size() - frame)), true};
}

bool HostWindow::open(const QString& title, QPoint origin, QSize size) {
    setWindowTitle(title);
    // Logical pixels: Qt applies the screen's scale factor itself.
    const QScreen* screen = QGuiApplication::screenAt(origin);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const Placement place = placement(origin, size, screen ? screen->availableGeometry() : QRect());
    // A top-level window's position is its frame's, its size the client area's.
    move(place.normal.topLeft());
    resize(place.normal.size());
    if (place.maximized) setWindowState(windowState() | Qt::WindowMaximized);
    m_controller = std::make_unique<ViewController>(place.normal.size(), m_project, this);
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
