// The application module's entry point, called by the engine.
#include "core/app_strings.h"
#include "engine/engine_api.h"
#include "providers/strings_provider.h"
#include "root/app_startup.h"
#include "root/kalmo_vessa_app.h"
#include "services/single_instance.h"

#include <QLocale>
#include <QMessageBox>

namespace {

/// Brings the window holding `view` to the front, out of the minimised state.
void bringForward(QWidget* view) {
    QWidget* w = view->window();
    w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    w->show();
    w->raise();
    w->activateWindow();
}

/// Tells the person that this start ends because the workspace is open in a copy it cannot reach.
void reportOpenElsewhere(const kv::AppStrings& strings) {
    kv::makeOpenElsewhereBox(strings)->exec();
}

} // namespace

extern "C" __attribute__((visibility("default"))) QWidget* kalmo_vessa_app_main(const kv::EngineApi* api) {
    if (!api) return nullptr;
    auto instance = std::make_unique<kv::SingleInstance>();
    kv::AppStartup startup;
    startup.messenger = api->messenger;
    startup.setToolkitErrorHandler = api->setToolkitErrorHandler;
    if (api->version >= 3) startup.parent = api->parentView;
    auto role = kv::SingleInstance::Role::primary;
    startup.claimWorkspace = [&](const QString& workspacePath) {
        role = instance->claim(workspacePath, api->arguments);
        return role == kv::SingleInstance::Role::primary;
    };
    kv::KalmoVessaApp* app = startup.run();
    if (startup.handedOver) {
        if (role == kv::SingleInstance::Role::openElsewhere)
            reportOpenElsewhere(kv::appStringsFor(startup.languageSetting, QLocale::system().name()));
        // Ending here is this start's answer, not a failure.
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
