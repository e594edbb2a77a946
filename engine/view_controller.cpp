#include "view_controller.h"

#include "font_setup.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <iostream>

#if defined(__linux__)
#include <fontconfig/fontconfig.h>
#endif

#include "platform/error_hooks.h"
#include "platform/method_channel.h"

namespace kv {

namespace {

/// Watches the view's paint events and runs the callback once, after the first frame that follows.
class FrameWatcher : public QObject {
public:
    FrameWatcher(QWidget* view, std::function<void()> callback) : QObject(view), m_callback(std::move(callback)) {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_callback) {
            // The frame is finished once this paint event has been handled.
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                auto callback = std::move(m_callback);
                deleteLater();
                if (callback) callback();
            });
        }
        return false;
    }

private:
    std::function<void()> m_callback;
};

} // namespace

EngineProject EngineProject::inFolder(const QString& folder) {
    EngineProject project;
    const QDir dir(folder);
    project.assetsPath = dir.filePath(QStringLiteral("assets"));
    project.icuDataPath = dir.filePath(QStringLiteral("icudtl.dat"));
    project.modulePath = dir.filePath(QStringLiteral("app.so"));
    return project;
}

ViewController::ViewController(QSize size, EngineProject project, QWidget* parentView)
    : m_project(std::move(project)), m_messenger(std::make_unique<ChannelMessenger>()) {
    const QString path = QFileInfo(m_project.modulePath).absoluteFilePath();
    if (!QFileInfo::exists(path)) {
        m_error = QStringLiteral("Application module not found: ") + path;
        return;
    }
    m_library.setFileName(path);
    // Default (lazy) binding: a function of the module is bound on its first call, so the start
    // does not bind the thousands the first frame never calls.
    if (!m_library.load()) {
        m_error = m_library.errorString();
        return;
    }
    auto entry = reinterpret_cast<KvAppEntryPoint>(m_library.resolve(m_project.entryPoint.constData()));
    if (!entry) {
        m_error = QStringLiteral("Entry point missing in ") + path;
        return;
    }
    m_api.messenger = m_messenger.get();
    m_api.assetsPath = m_project.assetsPath;
    for (const std::string& argument : m_project.arguments)
        m_api.arguments.append(QString::fromUtf8(argument.data(), qsizetype(argument.size())));
    m_api.setToolkitErrorHandler = [this](std::function<void(std::exception_ptr)> h) {
        m_toolkitErrorHandler = std::move(h);
    };
    m_api.handOver = [this] { m_handedOver = true; };
    m_api.setTopLevelEventHook = [this](std::function<bool(QEvent*)> hook) { m_topLevelEventHook = std::move(hook); };
    m_api.parentView = parentView;
    // The font configuration read meanwhile is in place before the module's first text.
    finishFontSetup();
    m_view = entry(&m_api);
    if (!m_view) {
        if (!m_handedOver) m_error = QStringLiteral("The application module gave no view");
        return;
    }
    m_view->resize(size);
}

ViewController::~ViewController() {
    // The view belongs to the module's code: delete it while the module is still loaded.
    delete m_view.data();
    m_toolkitErrorHandler = nullptr;
    m_topLevelEventHook = nullptr;
}

PluginRegistrar ViewController::registrarForPlugin(const QString& name) {
    m_pluginNames.append(name);
    return PluginRegistrar(name, m_messenger.get());
}

std::optional<bool> ViewController::handleTopLevelEvent(QEvent* event) {
    if (!m_topLevelEventHook) return std::nullopt;
    return m_topLevelEventHook(event);
}

void ViewController::reloadSystemFonts() {
#if defined(__linux__)
    // Rescans the font folders when they changed; the toolkit asks fontconfig again for families
    // it has not cached.
    FcInitBringUptoDate();
#endif
    if (!m_view) return;
    QEvent change(QEvent::ApplicationFontChange);
    QCoreApplication::sendEvent(m_view.data(), &change);
    forceRedraw();
}

void ViewController::setNextFrameCallback(std::function<void()> callback) {
    if (!m_view) return;
    delete m_frameWatcher.data();
    m_frameWatcher = new FrameWatcher(m_view.data(), std::move(callback));
}

void ViewController::forceRedraw() {
    if (m_view) m_view->update();
}

void ViewController::reportToolkitError(std::exception_ptr e) const {
    if (m_toolkitErrorHandler) m_toolkitErrorHandler(e);
    else ErrorHooks::reportToolkitError(e);
}

void ViewController::resyncOutputStreams() {
    std::fflush(stdout);
    std::fflush(stderr);
    std::clearerr(stdout);
    std::clearerr(stderr);
    std::cout.clear();
    std::cerr.clear();
}

int ViewController::monitorDpi(QPoint point) {
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? int(96 * screen->devicePixelRatio()) : 96;
}

} // namespace kv
