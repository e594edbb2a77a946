// Quitting right after a change, with 10,000 tasks stored: the module started as the host starts
// it, a task added, then the application quit (as closing the window or QCoreApplication::quit do)
// or sent SIGTERM 0, 20 or 100 ms later. A fresh start must show the task. SIGTERM in the middle
// of a long streamed AI answer quits the same way.
#include "core/pellum_ai_sheet_state.h"
#include "core/slot_manager.h"
#include "models/todo.h"
#include "platform/async.h"
#include "platform/guarded_application.h"
#include "platform/preference_store.h"
#include "platform/quit_signals.h"
#include "platform/scaffold_messenger.h"
#include "plugins/markdown/markdown_workspace_widget.h"
#include "providers/agent_session_provider.h"
#include "providers/ai_config_provider.h"
#include "providers/ai_session_provider.h"
#include "providers/markdown_provider.h"
#include "providers/shared_preferences_provider.h"
#include "providers/storage_alerts_provider.h"
#include "providers/strings_provider.h"
#include "providers/todo_provider.h"
#include "providers/workspace_provider.h"
#include "root/app_startup.h"
#include "root/kalmo_vessa_app.h"
#include "screens/ai_bottom_sheet.h"
#include "services/secure_storage_service.h"
#include "support/ai_test_env.h"
#include "support/file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>

using namespace kv;

Q_DECLARE_METATYPE(kv::StorageAlert)

namespace {

const QString kPassword = QStringLiteral("quit-test");

QList<Todo> manyTasks(int n) {
    QList<Todo> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out << Todo{.title = QStringLiteral("stored %1").arg(i)};
    return out;
}

} // namespace

class TestQuitFlush : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString prefsPath() const { return m_dir.filePath("preferences.json"); }
    QString workspace() const { return m_dir.filePath("workspace"); }

    KalmoVessaApp* start() {
        AppStartup startup;
        startup.preferencesPath = prefsPath();
        KalmoVessaApp* app = startup.run();
        app->resize(1280, 720);
        app->show();
        auto& todos = app->container().read(todoProvider);
        if (!QTest::qWaitFor([&] { return todos.isLoaded(); }, 20000)) qFatal("tasks not loaded");
        return app;
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("KALMO_VESSA_STORAGE_PASSWORD", kPassword.toUtf8());
        {
            PreferenceStore prefs(prefsPath());
            prefs.setBool("has_seen_onboarding", true);
            prefs.setString(kWorkspacePathKey, workspace());
        }
        SecureStorageService storage(workspace(), kPassword);
        SecureStorageService::writeFileSync(storage.access(TodoNotifier::kFileName),
                                            Todo::encodeList(manyTasks(10000)));
        quitOnTerminationSignals();
    }

    void changeBeforeQuitReachesTheDisk_data() {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("terminated");
        for (const int ms : {0, 20, 100}) {
            QTest::addRow("quit after %d ms", ms) << ms << false;
            QTest::addRow("SIGTERM after %d ms", ms) << ms << true;
        }
    }
    void changeBeforeQuitReachesTheDisk() {
        QFETCH(int, afterMs);
        QFETCH(bool, terminated);
        const QString title =
            QStringLiteral("%1 %2").arg(QTest::currentDataTag()).arg(QDateTime::currentMSecsSinceEpoch());
        const qsizetype before = [&] {
            KalmoVessaApp* app = start();
            auto& todos = app->container().read(todoProvider);
            const qsizetype count = todos.state().size();
            fireAndForget([](TodoNotifier& t, QString s) -> QCoro::Task<> {
                auto step = t.addTodo(s);
                co_await step;
            }(todos, title));
            QTimer::singleShot(afterMs, [terminated] {
                if (terminated)
                    std::raise(SIGTERM);
                else
                    QCoreApplication::quit();
            });
            QCoreApplication::exec();
            delete app; // as the host does after its event loop ends
            return count;
        }();

        KalmoVessaApp* again = start();
        const QList<Todo>& todos = again->container().read(todoProvider).state();
        QCOMPARE(todos.size(), before + 1);
        const bool found =
            std::any_of(todos.begin(), todos.end(), [&](const Todo& t) { return t.title == title; });
        delete again;
        QVERIFY(found);
    }

    void sigtermDuringALongAnswerKeepsTheQuestion() {
        // The answer streams in 2,000-character pieces and does not end; SIGTERM comes once a
        // quarter of a megabyte has arrived. The application quits, and the question asked is
        // there at the next start.
        using test::LocalHttpServer;
        LocalHttpServer server;
        QVERIFY(server.start());
        QList<LocalHttpServer::Chunk> chunks;
        for (int i = 0; i < 200; ++i) {
            const Json payload{
                {"choices",
                 Json::array({Json{{"delta", Json{{"content", std::string(2000, 'a' + i % 26)}}}}})}};
            chunks.push_back(
                {"data: " + QByteArray::fromStdString(payload.dump()) + "\n\n", i % 20 == 0 ? 5 : 0});
        }
        server.setResponse(LocalHttpServer::stream(chunks, LocalHttpServer::Ending::KeepOpen));
        const QString question = QStringLiteral("question %1").arg(QDateTime::currentMSecsSinceEpoch());
        {
            KalmoVessaApp* app = start();
            ProviderContainer& c = app->container();
            waitForTask(c.read(aiConfigProvider).ensureLoaded());
            waitForTask(c.read(aiConfigProvider).updateConfig(test::localConfig(server, "k")));
            fireAndForget(showKalmoAiBottomSheet(c, app));
            auto* sheet = app->findChild<PellumAiBottomSheet*>();
            QVERIFY(sheet);
            sheet->_sendMessage(question);
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [sheet] {
                if (sheet->state().liveAnswerSize() >= 250'000) std::raise(SIGTERM);
            });
            poll.start(5);
            QCoreApplication::exec();
            delete app;
        }
        KalmoVessaApp* again = start();
        const QList<AISession>& sessions = again->container().read(aiSessionProvider).state().sessions;
        const bool found = std::any_of(sessions.begin(), sessions.end(), [&](const AISession& s) {
            return std::any_of(s.messages.begin(), s.messages.end(),
                               [&](const AIMessage& m) { return m.content() == question; });
        });
        delete again;
        QVERIFY(found);
    }

    void agentConversationChangedAtQuitIsKept_data() {
        QTest::addColumn<bool>("terminated");
        QTest::newRow("quit") << false;
        QTest::newRow("SIGTERM") << true;
    }
    void agentConversationChangedAtQuitIsKept() {
        // A question sent in the agent workspace, the model still thinking, and the program quits
        // at once: the conversation, written on the storage thread, is there at the next start.
        QFETCH(bool, terminated);
        using test::LocalHttpServer;
        LocalHttpServer server;
        QVERIFY(server.start());
        server.setResponse(LocalHttpServer::Response{.body = "{}", .delayMs = 10000});
        const QString question = QStringLiteral("/ask agent %1").arg(QDateTime::currentMSecsSinceEpoch());
        {
            KalmoVessaApp* app = start();
            ProviderContainer& c = app->container();
            waitForTask(c.read(aiConfigProvider).ensureLoaded());
            waitForTask(c.read(aiConfigProvider).updateConfig(test::localConfig(server, "k")));
            fireAndForget(c.read(agentSessionProvider).sendMessage(question));
            // Quit once the model has the request: the turn waits for its answer.
            QTRY_COMPARE(server.requests().size(), 1);
            QTimer::singleShot(0, [terminated] {
                if (terminated)
                    std::raise(SIGTERM);
                else
                    QCoreApplication::quit();
            });
            QCoreApplication::exec();
            delete app;
        }
        KalmoVessaApp* again = start();
        const QList<AgentMessage> messages = again->container().read(agentSessionProvider).state().messages;
        delete again;
        QVERIFY(!messages.isEmpty());
        QCOMPARE(messages.last().content, question);
    }

    void settingsChangedOnAFullDataFolderAreWrittenAtQuit() {
        // Two settings changed while the preferences cannot be written: told once, kept in memory,
        // and in the file after space came back and the program quit.
        const QString theme = QStringLiteral("theme %1").arg(QDateTime::currentMSecsSinceEpoch());
        {
            KalmoVessaApp* app = start();
            ProviderContainer& c = app->container();
            PreferenceStore& prefs = c.read(sharedPreferencesProvider);
            prefs.flush();
            QSignalSpy failed(&prefs, &PreferenceStore::writeFailed);
            QSignalSpy alerts(&c.read(storageAlertsProvider), &StorageAlertsNotifier::alert);
            {
                test::FileSizeLimit full(QFileInfo(prefsPath()).size()); // the file cannot grow
                prefs.setString(QStringLiteral("kalmo_vessa_theme"), theme);
                QTRY_COMPARE(failed.size(), 1);
                prefs.setDouble(QStringLiteral("kalmo_vessa_text_scale"), 1.25);
                QTRY_COMPARE(failed.size(), 2);
            }
            QCOMPARE(alerts.size(), 1);
            QCOMPARE(alerts.front().at(0).value<StorageAlert>().kind, StorageAlert::Kind::settingsNotSaved);
            const bool zh = c.read(stringsProvider).value().isZh();
            QCOMPARE(
                app->messenger()->currentText(),
                zh ? QStringLiteral("无法保存设置：无法写入文件，请检查文件权限和磁盘空间")
                   : QStringLiteral("Could not save the settings: the file could not be written; check its "
                                    "permissions and the free disk space"));
            QVERIFY(prefs.hasUnwrittenChanges());
            QTimer::singleShot(0, [] { QCoreApplication::quit(); });
            QCoreApplication::exec();
            delete app;
        }
        PreferenceStore reread(prefsPath());
        QCOMPARE(reread.getString(QStringLiteral("kalmo_vessa_theme")), std::optional<QString>(theme));
        QCOMPARE(reread.getDouble(QStringLiteral("kalmo_vessa_text_scale")), std::optional<double>(1.25));
    }

    void quitWithANoteOpenEndsCleanly_data() {
        QTest::addColumn<bool>("terminated");
        QTest::newRow("quit") << false;
        QTest::newRow("SIGTERM") << true;
    }
    void quitWithANoteOpenEndsCleanly() {
        // The screens go before the container they read while going (the notes pane asks the
        // store on its way out): a quit with a note open ends without a crash and keeps the edit.
        QFETCH(bool, terminated);
        QDir().mkpath(workspace());
        const QString path = QDir(workspace()).filePath(QStringLiteral("open.md"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("# open\n\nbody\n");
        }
        KalmoVessaApp* app = start();
        ProviderContainer& c = app->container();
        c.read(slotManagerProvider).switchChannel(1);
        auto& md = c.read(markdownProvider);
        waitForTask(md.ensureInitialized());
        waitForTask(md.setActiveFile(NoteFile{path, {}, QStringLiteral("open.md")}));
        QTRY_VERIFY(app->findChild<MarkdownWorkspaceWidget*>());
        QTimer::singleShot(0, [terminated] {
            if (terminated)
                std::raise(SIGTERM);
            else
                QCoreApplication::quit();
        });
        QCoreApplication::exec();
        delete app;
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith("# open"));
    }
};

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    TestQuitFlush test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quit_flush.moc"
