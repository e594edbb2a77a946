#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include "host/host_application.h"
#include "host/host_window.h"

int main(int argc, char** argv) {
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    kv::HostApplication app(argc, argv);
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
        delete window;
        return 1;
    }
    app.setErrorSink([window](std::exception_ptr e) {
        if (auto c = window->viewController()) c->reportToolkitError(e);
    });
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    const int rc = app.exec();
    app.setErrorSink(nullptr);
    delete window;
    return rc == 0 ? 0 : rc;
}
