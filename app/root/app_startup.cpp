#include "app_startup.h"

#include "core/app_strings.h"
#include "platform/async.h"
#include "platform/default_messenger.h"
#include "platform/error_hooks.h"
#include "platform/preference_store.h"
#include "platform/provider_container.h"
#include "providers/ai_session_provider.h"
#include "providers/locale_provider.h"
#include "providers/shared_preferences_provider.h"
#include "providers/storage_alerts_provider.h"
#include "providers/workspace_provider.h"
#include "root/kalmo_vessa_app.h"
#include "services/notification_service.h"
#include "services/secure_storage_service.h"
#include "utils/save_chain.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

namespace kv {

namespace {
QString withStack(QString line, const QString& stack) {
    if (!stack.isEmpty()) line += QLatin1Char('\n') + stack;
    return line;
}
} // namespace

std::unique_ptr<QMessageBox> makeOpenElsewhereBox(const AppStrings& strings) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, strings.workspaceOpenElsewhereTitle(),
                                             strings.workspaceOpenElsewhere(), QMessageBox::NoButton);
    // A button of our own: the box's standard one would read "OK" whatever the language.
    box->setDefaultButton(box->addButton(strings.ok(), QMessageBox::AcceptRole));
    return box;
}

QString AppStartup::toolkitErrorLine(const QString& error, const QString& stack) {
    return withStack(QStringLiteral("[UIError] ") + error, stack);
}

QString AppStartup::uncaughtErrorLine(const QString& error, const QString& stack) {
    return withStack(QStringLiteral("[UncaughtPlatformError] ") + error, stack);
}

KalmoVessaApp* AppStartup::run() {
    // Steps 2 and 3: the two top-level error hooks. Both only log; the application keeps running.
    ErrorHooks::setToolkitHandler([](const QString& error, const QString& stack) {
        qWarning().noquote() << toolkitErrorLine(error, stack);
    });
    if (setToolkitErrorHandler)
        setToolkitErrorHandler([](std::exception_ptr e) { ErrorHooks::reportToolkitError(e); });
    ErrorHooks::setUncaughtHandler([](const QString& error, const QString& stack) {
        qWarning().noquote() << uncaughtErrorLine(error, stack);
    });

    // The container is made here so the notification service it provides can be set up first;
    // its overrides follow in step 8, before anything else reads it.
    auto container = new ProviderContainer();
    container->read(defaultMessengerProvider).set(messenger);

    // Step 4: notifications (nothing on this platform); a failure must not stop start-up.
    try {
        waitForTask(initNotifications ? initNotifications()
                                      : container->read(notificationServiceProvider).init());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[Startup] NotificationService.init failed: ") +
                                    ErrorHooks::describe(std::current_exception());
    }

    // Step 5: the preference store.
    auto prefs = std::make_unique<PreferenceStore>(
        preferencesPath.isEmpty() ? PreferenceStore::defaultFilePath() : preferencesPath);

    // Step 6: the workspace folder. The container's encrypted store takes it from the workspace
    // provider (its one owner) and may refuse it.
    workspacePath = prefs->getString(kWorkspacePathKey);
    languageSetting = prefs->getString(LocaleNotifier::kPrefKey).value_or(QStringLiteral("system"));

    // One running copy per workspace folder: a second start hands over and builds nothing.
    if (claimWorkspace && !claimWorkspace(SecureStorageService::folderFor(workspacePath))) {
        handedOver = true;
        return nullptr;
    }

    // Chat sessions an older version kept in the preferences move to their own file once, so that
    // the next starts read a small preference file; the history itself is read when first shown.
    if (prefs->containsKey(AISessionNotifier::kPrefKey))
        AISessionNotifier::moveOutOfPreferences(*prefs, QDateTime::currentDateTime());

    // Step 7: whether onboarding was seen; read once per process.
    hasSeenOnboarding = prefs->getBool(QStringLiteral("has_seen_onboarding")).value_or(false);

    // Step 8: the root application with exactly the two overrides. The workspace provider gets the
    // path even when the encrypted store refused it.
    PreferenceStore* preferences = prefs.get();
    container->overrideWithValue(sharedPreferencesProvider, std::move(prefs));
    container->overrideWith(workspaceProvider, [path = workspacePath](Ref&) {
        return std::make_unique<WorkspaceNotifier>(path);
    });
    if (extraOverrides) extraOverrides(*container);
    auto app = new KalmoVessaApp(*container, hasSeenOnboarding, parent);

    // Errors of detached tasks (screen edits among them) reach the person, not only the log.
    ErrorHooks::setUncaughtObserver([target = QPointer<KalmoVessaApp>(app)](std::exception_ptr error) {
        if (target) target->showError(error);
    });
    // The preference file: set aside at opening, or not writable at all; later failed writes.
    auto& alerts = container->read(storageAlertsProvider);
    const QString preferencesName = QFileInfo(preferences->filePath()).fileName();
    // A failed write is told once; the values stay in memory and go out with the next change.
    QObject::connect(preferences, &PreferenceStore::writeFailed, &alerts,
                     [&alerts, preferencesName](const QString& reason, bool diskFull) {
                         alerts.reportSettingsNotSaved(preferencesName, reason,
                                                       diskFull ? FileFailure::Kind::diskFull
                                                                : FileFailure::Kind::write);
                     });
    QObject::connect(preferences, &PreferenceStore::writeRecovered, &alerts,
                     [&alerts] { alerts.settingsSaved(); });
    const QString prefsAside = preferences->setAsidePath();
    const QString prefsBlocked = preferences->writeBlockedReason();
    scheduleMicrotask(&alerts, [&alerts, preferencesName, prefsAside, prefsBlocked] {
        if (!prefsAside.isEmpty()) alerts.reportSetAside(preferencesName, prefsAside);
        if (!prefsBlocked.isEmpty())
            alerts.reportSettingsNotSaved(preferencesName, prefsBlocked, FileFailure::Kind::notSetAside);
    });

    // Quit (window closed, quit called, SIGTERM, logging out): every queued write reaches the disk
    // while the whole state still exists, with a bound; pending sync triggers are dropped.
    // The preferences whose last write failed (a full disk) are written once more, as the stores'
    // unwritten files are.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, app, [container, preferences] {
        container->read(saveChainsProvider).flushAll(kQuitFlushMs);
        preferences->flush();
    });
    // The container outlives every screen: it goes right after the root application.
    QObject::connect(app, &QObject::destroyed, [container] { delete container; });
    return app;
}

} // namespace kv
