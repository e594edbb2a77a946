#include "engine/font_setup.h"
#include "host/host_window.h"
#include "platform/guarded_application.h"
#include "platform/quit_signals.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

int main(int argc, char** argv) {
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    kv::preferDesktopFontFiles();
    kv::GuardedApplication app(argc, argv);
    app.setApplicationName("KalmoVessa");
    app.setOrganizationName("KalmoVessa");
    app.setApplicationDisplayName(QString());

    // The engine project "data" is looked up in the current folder first, then beside the program.
    kv::EngineProject project;
    if (!QFileInfo::exists(project.modulePath()))
        project.folder = QDir(QCoreApplication::applicationDirPath()).filePath("data");
    QStringList args = app.arguments();
    if (!args.isEmpty()) args.removeFirst();
    project.arguments = args;

    auto window = new kv::HostWindow(project);
    if (!window->open(QStringLiteral("岚栖 (KalmoVessa)"), QPoint(10, 10), QSize(1280, 720))) {
        // A copy already running on this workspace took the start over: that is a success.
        const bool handedOver = window->handedOver();
        delete window;
        return handedOver ? 0 : 1;
    }
    // An exception escaping an event handler goes to the module's error hook; the program goes on.
    app.setErrorSink([window](std::exception_ptr e) {
        if (auto c = window->viewController()) c->reportToolkitError(e);
    });
    window->show();
    // SIGTERM and SIGHUP quit like closing the window: the module writes what is queued first.
    kv::quitOnTerminationSignals();
    const int rc = app.exec();
    app.setErrorSink(nullptr);
    delete window;
    return rc;
}
