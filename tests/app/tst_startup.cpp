/*
 * Runs the real start-up sequence against preference files in a temporary folder, then inspects
 * the application object and its provider container. Each test writes preferences or sets hooks on
 * a local AppStartup, calls run(), keeps the result in m_app, and reads providers to see what
 * start-up put there. Much of the checked work happens on later event-loop turns, so the tests
 * pump events before judging it. The fakes at the top replace the sync and pomodoro notifiers
 * through container overrides and count calls. init() and cleanup() give each test its own folder
 * and application.
 */
#include "platform/async.h"
#include "platform/guarded_application.h"
#include "platform/method_channel.h"
#include "platform/preference_store.h"
#include "platform/provider_container.h"
#include "providers/calendar_provider.h"
#include "providers/pomodoro_provider.h"
#include "providers/shared_preferences_provider.h"
#include "providers/storage_alerts_provider.h"
#include "providers/sync_provider.h"
#include "providers/workspace_provider.h"
#include "root/app_startup.h"
#include "root/incoming_file_service.h"
#include "root/kalmo_vessa_app.h"
#include "services/notification_service.h"
#include "services/secure_storage_service.h"
#include "support/test_env.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <stdexcept>

using namespace kv;
using kv::test::LogCapture;

// QSignalSpy keeps signal arguments as QVariant, and value<StorageAlert>() needs the type known to
// the meta-type system. The macro specialises a Qt template, so it has to stand outside any
// namespace.
Q_DECLARE_METATYPE(kv::StorageAlert)

namespace {

// Holds whatever SyncState the test row asks for and counts requests, so the resume rules can be
// checked with no real sync.
class FakeSync : public SyncNotifier {
public:
    explicit FakeSync(SyncState s) : SyncNotifier(std::move(s)) {}
    int syncCalls = 0;
    // A QCoro task starts running when it is called, so the count rises at once, even if the
    // caller does not await the result.
    QCoro::Task<SyncResult> syncNow(bool) override {
        ++syncCalls;
        co_return SyncResult{true, {}};
    }
};

class FakePomodoro : public PomodoroNotifier {
public:
    using PomodoroNotifier::PomodoroNotifier;
    int checks = 0;
    void checkTimer() override { ++checks; }
};

class ThrowingObject : public QObject {
public:
    // Only the User event throws. Everything else goes to QObject::event, so the object's ordinary
    // event handling still works.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw std::runtime_error("handler broke");
        return QObject::event(e);
    }
};

QCoro::Task<> completed() {
    co_return;
}

// The delay makes the exception arrive from the event loop after the caller has moved on. The
// message is held as a bare pointer across that suspension, so callers must pass text that
// outlives it, such as a literal.
QCoro::Task<> failLater(const char* message) {
    co_await delay(1);
    throw std::runtime_error(message);
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    // Owned by the test class and deleted in cleanup(). It outlives the AppStartup that made it,
    // which is a local of each test.
    KalmoVessaApp* m_app = nullptr;

    QString prefsPath() const { return m_dir->filePath("preferences.json"); }
    QString workspace() const { return m_dir->filePath("workspace"); }

    // An empty optional leaves its key out of the store, which is a different case from a stored
    // false or an empty path.
    void writePrefs(std::optional<QString> path, std::optional<bool> seenOnboarding) {
        PreferenceStore p(prefsPath());
        if (path) p.setString(kWorkspacePathKey, *path);
        if (seenOnboarding) p.setBool("has_seen_onboarding", *seenOnboarding);
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Assigning a new directory removes the previous one from disk. By then cleanup() has deleted
    // the application that used it.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    // Qt Test calls this after a failed test as well. If run() was not reached, m_app is null and
    // deleting it does nothing.
    void cleanup() {
        delete m_app; // the container goes with it
        m_app = nullptr;
    }

    // Each hook appends to one list, so a single comparison after run() proves both the order of
    // the steps and that each ran exactly once.
    void stepsRunInOrder() {
        writePrefs(workspace(), true);
        QStringList steps;
        AppStartup startup;
        startup.preferencesPath = prefsPath();
        startup.initNotifications = [&]() {
            // The hooks are in place before anything else runs, and the store has no folder yet.
            LogCapture log;
            fireAndForget(failLater("early failure"));
            // qWaitFor turns the event loop inside the hook, which lets the one-millisecond delay
            // expire while run() is still in progress. The result goes into the step text, so a
            // missing error hook shows up as "hooked=0" in the final comparison.
            const bool hooked =
                QTest::qWaitFor([&] { return log.contains("[UncaughtPlatformError] early failure"); }, 5000);
            steps << QStringLiteral("notifications hooked=%1").arg(int(hooked));
            return completed();
        };
        startup.extraOverrides = [&](ProviderContainer& c) {
            // A failing QCOMPARE here returns from the lambda only. The "container" step is then
            // not added, so the comparison after run() fails too.
            QCOMPARE(c.overrideCount(), std::size_t(2));
            QVERIFY(c.isOverridden(sharedPreferencesProvider));
            QVERIFY(c.isOverridden(workspaceProvider));
            steps << "container";
        };
        m_app = startup.run();
        QCOMPARE(steps, (QStringList{"notifications hooked=1", "container"}));

        QVERIFY(startup.hasSeenOnboarding);
        QCOMPARE(startup.workspacePath, std::optional<QString>(workspace()));
        auto& c = m_app->container();
        QCOMPARE(c.read(sharedPreferencesProvider).filePath(), prefsPath());
        QCOMPARE(c.read(workspaceProvider).state(), std::optional<QString>(workspace()));
        QCOMPARE(c.read(secureStorageProvider).workspacePath(), workspace()); // one owner: the workspace
    }

    void incomingFilesAreCheckedAfterTheFirstFrame() {
        ChannelMessenger messenger;
        int queries = 0;
        // Stands in for the platform side of the channel. It counts requests for the initial file
        // and answers with an empty QVariant, meaning that no file was passed.
        messenger.setPlatformHandler(
            IncomingFileService::kChannel,
            [&queries](const QString& method, const QVariant&) -> QCoro::Task<QVariant> {
                if (method == "getInitialFile") ++queries;
                co_return QVariant();
            });
        AppStartup startup;
        startup.preferencesPath = prefsPath();
        startup.messenger = &messenger;
        m_app = startup.run();
        // Gives work already queued by run() its chance to send a query, so the zero below is a
        // real result and not just an early look.
        QCoreApplication::processEvents();
        QCOMPARE(queries, 0); // nothing before the first frame
        m_app->show();
        QTRY_COMPARE(queries, 1);
        // Showing the window a second time must not ask again. The short wait leaves time for a
        // wrong second query to arrive before the count is checked.
        m_app->hide();
        m_app->show();
        QTest::qWait(20);
        QCOMPARE(queries, 1);
    }

    void firstStartHasDefaultsAndExactlyTwoOverrides() {
        AppStartup startup;
        startup.preferencesPath = prefsPath();
        m_app = startup.run();
        QVERIFY(m_app->container().read(notificationServiceProvider).isInitialized());
        QVERIFY(!startup.hasSeenOnboarding);
        QCOMPARE(startup.workspacePath, std::nullopt);
        QCOMPARE(m_app->container().overrideCount(), std::size_t(2));
        QCOMPARE(m_app->container().read(workspaceProvider).state(), std::nullopt);
        // No workspace is stored, so secure storage falls back to the documents folder, or to the
        // temporary folder on a system that reports none.
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QCOMPARE(m_app->container().read(secureStorageProvider).workspacePath(),
                 docs.isEmpty() ? QDir::tempPath() : docs);
    }

    void refusedNotesFolderStillReachesWorkspaceProvider() {
        // The same path gets two answers: secure storage refuses it and logs why, while
        // workspaceProvider keeps it as the stored choice.
        const QString notes = m_dir->filePath("KalmoNotes");
        writePrefs(notes, false);
        LogCapture log;
        AppStartup startup;
        startup.preferencesPath = prefsPath();
        m_app = startup.run();
        QVERIFY(m_app->container().read(secureStorageProvider).workspacePath() != notes);
        QVERIFY(log.contains("[SecureStorageService] Refusing to set workspacePath to notes subfolder: " +
                             notes));
        QCOMPARE(m_app->container().read(workspaceProvider).state(), std::optional<QString>(notes));
        QVERIFY(!startup.hasSeenOnboarding);
    }

    // A preference file nested deeper than any setting (a valid object holding 100,000 arrays)
    // starts the program like any unreadable one: set aside, named to the person, defaults in use.
    void deeplyNestedPreferencesAreSetAsideAndReported() {
        QFile f(prefsPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The brackets balance, so the text is valid JSON and only its depth can make it
        // unreadable. The onboarding flag comes first and is true, so reading false after run()
        // shows that nothing was taken from the file.
        const QByteArray text =
            "{\"has_seen_onboarding\":true,\"a\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
        f.write(text);
        f.close();
        AppStartup startup;
        startup.preferencesPath = prefsPath();
        m_app = startup.run();
        QVERIFY(m_app);
        QVERIFY(!startup.hasSeenOnboarding);
        // The spy is connected only after run() has returned, so the alert must be emitted on a
        // later event-loop turn to be counted. One sent during run() would be missed.
        QSignalSpy alerts(&m_app->container().read(storageAlertsProvider), &StorageAlertsNotifier::alert);
        QTRY_COMPARE(alerts.size(), 1);
        const auto alert = alerts.front().at(0).value<StorageAlert>();
        QCOMPARE(alert.kind, StorageAlert::Kind::setAside);
        QCOMPARE(alert.fileName, QStringLiteral("preferences.json"));
        // The alert's detail is the path of the file that was set aside. Comparing every byte
        // proves the person's data was kept as it was.
        QFile aside(alert.detail);
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), text);
    }

    void failingNotificationsAreLoggedAndStartupGoesOn() {
        writePrefs(workspace(), true);
        LogCapture log;
        AppStartup startup;
        startup.preferencesPath = prefsPath();
        startup.initNotifications = []() -> QCoro::Task<> {
            // The co_return after the throw is not reached, but its presence makes the lambda a
            // coroutine. The exception is therefore stored in the returned task and appears when
            // that is awaited, not at the call.
            throw std::runtime_error("no notification daemon");
            co_return;
        };
        m_app = startup.run();
        QVERIFY(m_app);
        QVERIFY(log.contains("[Startup] NotificationService.init failed: no notification daemon"));
        QCOMPARE(m_app->container().read(secureStorageProvider).workspacePath(), workspace());
    }

    void errorsAreLoggedAndTheAppKeepsRunning() {
        // The cast holds only because main() creates a GuardedApplication and not a plain
        // QApplication.
        auto* app = static_cast<GuardedApplication*>(QCoreApplication::instance());
        std::function<void(std::exception_ptr)> moduleHook;
        AppStartup startup;
        startup.preferencesPath = prefsPath();
        // Catches the handler that run() would give to the toolkit, so the test can install it as
        // the application's error sink itself.
        startup.setToolkitErrorHandler = [&](std::function<void(std::exception_ptr)> h) { moduleHook = h; };
        m_app = startup.run();
        QVERIFY(moduleHook);
        app->setErrorSink(moduleHook);

        LogCapture log;
        ThrowingObject thrower;
        // The event queue takes ownership of the posted event. It is delivered on a later turn, so
        // the exception starts inside event dispatch and reaches the sink as a UI error, while the
        // failed task below takes the platform-error route.
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        fireAndForget(failLater("task broke"));
        bool laterWorkRan = false;
        // This timer is due after both failures have been set off. If it fires, the event loop
        // survived them.
        QTimer::singleShot(20, [&] { laterWorkRan = true; });
        QTRY_VERIFY(laterWorkRan);
        QTRY_VERIFY(log.contains("[UncaughtPlatformError] task broke"));
        QVERIFY(log.lines().contains("[UIError] handler broke"));
        QVERIFY(log.lines().contains("[UncaughtPlatformError] task broke"));
        // The application object outlives this test, so the hook is removed before the next one
        // runs.
        app->setErrorSink(nullptr);
    }

    void rootApplicationTimersAndEarlyCalendar() {
        AppStartup startup;
        startup.preferencesPath = prefsPath();
        m_app = startup.run();
        QVERIFY(m_app->themeTimer());
        QVERIFY(m_app->themeTimer()->isActive());
        QCOMPARE(m_app->themeTimer()->interval(), 600 * 1000);
        QVERIFY(!m_app->themeTimer()->isSingleShot());
        // The test itself does not read the calendar provider, so start-up must have created it.
        // The retry allows for that happening on a later turn.
        QTRY_VERIFY(m_app->container().exists(calendarProvider));
    }

    // Going active checks the pomodoro timer whatever the account state. A sync also needs a
    // login, a passcode and no sync already running, so each of those rows breaks one condition.
    // The other application states trigger neither.
    void resumeRules_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("passcode");
        QTest::addColumn<bool>("syncing");
        QTest::addColumn<int>("syncs");
        QTest::addColumn<int>("pomodoroChecks");
        const int active = Qt::ApplicationActive;
        QTest::newRow("active, eligible") << active << true << true << false << 1 << 1;
        QTest::newRow("active, signed out") << active << false << true << false << 0 << 1;
        QTest::newRow("active, no passcode") << active << true << false << false << 0 << 1;
        QTest::newRow("active, already syncing") << active << true << true << true << 0 << 1;
        QTest::newRow("active, nothing set") << active << false << false << false << 0 << 1;
        QTest::newRow("inactive") << int(Qt::ApplicationInactive) << true << true << false << 0 << 0;
        QTest::newRow("hidden") << int(Qt::ApplicationHidden) << true << true << false << 0 << 0;
        QTest::newRow("suspended") << int(Qt::ApplicationSuspended) << true << true << false << 0 << 0;
    }
    void resumeRules() {
        QFETCH(int, state);
        QFETCH(bool, loggedIn);
        QFETCH(bool, passcode);
        QFETCH(bool, syncing);
        QFETCH(int, syncs);
        QFETCH(int, pomodoroChecks);
        FakeSync* sync = nullptr;
        FakePomodoro* pomodoro = nullptr;
        AppStartup startup;
        startup.preferencesPath = prefsPath();
        startup.extraOverrides = [&](ProviderContainer& c) {
            c.overrideWith(syncProvider, [&](Ref&) {
                auto s = std::make_unique<FakeSync>(SyncState{loggedIn, passcode, syncing, std::nullopt});
                // The container owns the notifier. The raw pointer is only for looking at its
                // counters and stays good until cleanup() deletes the application.
                sync = s.get();
                return s;
            });
            c.overrideWith(pomodoroProvider, [&](Ref& ref) {
                auto p = std::make_unique<FakePomodoro>(ref);
                pomodoro = p.get();
                return p;
            });
        };
        m_app = startup.run();
        auto& c = m_app->container();
        c.read(syncProvider);
        c.read(pomodoroProvider);
        QVERIFY(sync && pomodoro);
        QCoreApplication::processEvents();
        // Start-up may already have checked the timer, so only the increase after the state change
        // counts. The sync count is compared as a total, which also proves that start-up did not
        // sync by itself.
        const int checksBefore = pomodoro->checks;

        // Emitting the signal by hand imitates the platform's notice without changing the real
        // application state.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationState(state));
        QCoreApplication::processEvents();
        QCOMPARE(sync->syncCalls, syncs);
        QCOMPARE(pomodoro->checks - checksBefore, pomodoroChecks);
    }
};

// Written out in place of QTEST_MAIN because the tests need a GuardedApplication. It is built
// before the test object and so destroyed after it.
int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    TestStartup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
