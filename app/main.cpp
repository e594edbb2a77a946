// The application module's entry point, called by the engine.
#include "engine/engine_api.h"
#include "root/app_startup.h"
#include "root/kalmo_vessa_app.h"
#include "services/single_instance.h"

namespace {

/// Brings the window holding `view` to the front, out of the minimised state.
void bringForward(QWidget* view) {
    QWidget* w = view->window();
    w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace

extern "C" __attribute__((visibility("default"))) QWidget* kalmo_vessa_app_main(const kv::EngineApi* api) {
    if (!api) return nullptr;
    auto instance = std::make_unique<kv::SingleInstance>();
    kv::AppStartup startup;
    startup.messenger = api->messenger;
    startup.setToolkitErrorHandler = api->setToolkitErrorHandler;
    if (api->version >= 3) startup.parent = api->parentView;
    startup.claimWorkspace = [&](const QString& workspacePath) {
        return instance->claim(workspacePath, api->arguments) == kv::SingleInstance::Role::primary;
    };
    kv::KalmoVessaApp* app = startup.run();
    if (startup.handedOver) {
        if (api->handOver) api->handOver();
        return nullptr;
    }
    if (!app) return nullptr;
    // The lock lives as long as the window. Arguments of later starts are not used yet.
    kv::SingleInstance* guard = instance.release();
    guard->setParent(app);
    QObject::connect(guard, &kv::SingleInstance::activationRequested, app,
                     [app](const QStringList&) { bringForward(app); });
    return app;
}
