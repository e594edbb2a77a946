#include "app_startup.h"

#include <QDebug>

#include "platform/error_hooks.h"
#include "platform/preference_store.h"
#include "platform/provider_container.h"
#include "providers/shared_preferences_provider.h"
#include "providers/workspace_provider.h"
#include "root/kalmo_vessa_app.h"
#include "services/notification_service.h"
#include "services/secure_storage_service.h"

namespace kv {

KalmoVessaApp* AppStartup::run() {
    // Steps 2 and 3: the two top-level error hooks. Both only log; the application keeps running.
    auto toolkitHook = [](std::exception_ptr e) {
        qWarning().noquote() << "[UIError] " + ErrorHooks::describe(e);
    };
    ErrorHooks::setToolkitHandler([](const QString& error, const QString&) {
        qWarning().noquote() << "[UIError] " + error;
    });
    if (setToolkitErrorHandler) setToolkitErrorHandler(toolkitHook);
    ErrorHooks::setUncaughtHandler([](const QString& error, const QString& stack) {
        qWarning().noquote() << "[UncaughtPlatformError] " + error + "\n" + stack;
    });

    // Step 4: notifications (nothing on this platform; a failure must not stop start-up).
    try {
        QCoro::waitFor(NotificationService::instance().init());
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[Startup] NotificationService.init failed: ") + e.what() + "\n";
    }

    // Step 5: the preference store.
    auto prefs = std::make_unique<PreferenceStore>(preferencesPath.isEmpty() ? PreferenceStore::defaultFilePath()
                                                                             : preferencesPath);

    // Step 6: the workspace folder goes to the encrypted store, which may refuse it.
    const std::optional<QString> workspacePath = prefs->getString(kWorkspacePathKey);
    if (workspacePath) SecureStorageService::instance().setWorkspacePath(*workspacePath);

    // Step 7: whether onboarding was seen.
    const bool seenOnboarding = prefs->getBool(QStringLiteral("has_seen_onboarding")).value_or(false);

    // Step 8: the root application with exactly the two overrides.
    auto container = new ProviderContainer();
    container->overrideWithValue(sharedPreferencesProvider, std::move(prefs));
    container->overrideWith(workspaceProvider,
                            [workspacePath](Ref&) { return std::make_unique<WorkspaceNotifier>(workspacePath); });
    if (extraOverrides) extraOverrides(*container);
    ProviderContainer::setRoot(container);
    auto app = new KalmoVessaApp(*container, seenOnboarding);
    // The container outlives every screen: it is deleted after the root application.
    QObject::connect(app, &QObject::destroyed, container, [container] { delete container; });
    return app;
}

} // namespace kv
