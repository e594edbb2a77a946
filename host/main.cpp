#include "engine/font_setup.h"
#include "host/host_window.h"
#include "platform/allocator_tuning.h"
#include "platform/guarded_application.h"
#include "platform/quit_signals.h"

#include <QDir>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QThreadPool>

int main(int argc, char** argv) {
    kv::tuneAllocator();
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    kv::startPreferringDesktopFontFiles();
    kv::GuardedApplication app(argc, argv);
    // The pool's jobs may still use the toolkit (the font list made at start): they end while the
    // application object exists, on every way out of `main`. Its own destructor would wait only
    // after the toolkit's part of it is gone.
    const auto poolDone = qScopeGuard([] { QThreadPool::globalInstance()->waitForDone(); });
    app.setApplicationName("KalmoVessa");
    app.setOrganizationName("KalmoVessa");
    app.setApplicationDisplayName(QString());

    // The module is loaded only from "data" beside the program, never from the working folder: a
    // folder of downloaded files must not be able to bring its own code in.
    kv::EngineProject project =
        kv::EngineProject::inFolder(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
    // The arguments without the program name, as UTF-8.
    for (int i = 1; i < argc; ++i) project.arguments.emplace_back(QString::fromLocal8Bit(argv[i]).toStdString());

    auto window = new kv::HostWindow(std::move(project));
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
    // Shown once the view is attached and laid out, so its first frame has content.
    window->show();
    // SIGTERM and SIGHUP quit like closing the window: the module writes what is queued first.
    kv::quitOnTerminationSignals();
    const int rc = app.exec();
    app.setErrorSink(nullptr);
    delete window;
    return rc;
}
