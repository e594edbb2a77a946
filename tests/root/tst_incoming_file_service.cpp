/*
 * Drives the import of files handed over by the host platform, from a channel call through to a
 * note on disk, an open editor and a snack bar. init() gives each test a new temporary workspace,
 * provider container, messenger and host window, and cleanup() takes them down in a fixed order. A
 * test usually starts the service with initialize(), pushes files in with send() and polls the
 * notes folder with expectFile(), because the work finishes on the event loop. The platform
 * handler counts start-up queries in initialQueries, which shows how often a service really
 * started.
 */
#include "core/app_strings.h"
#include "core/plugin_registry.h"
#include "core/slot_manager.h"
#include "platform/async.h"
#include "platform/method_channel.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/built_in_plugins.h"
#include "providers/locale_provider.h"
#include "providers/markdown_provider.h"
#include "providers/sync_provider.h"
#include "providers/workspace_provider.h"
#include "root/incoming_file_service.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

namespace {
// Adds nothing to its base; init() installs it so that reading syncProvider does not run the
// provider's own factory.
class FakeSync : public SyncNotifier {};

// An unreadable file gives "<missing>" rather than an empty string, so a missing note cannot pass
// for an empty one.
QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<missing>");
}
} // namespace

class TestIncomingFileService : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<test::TestContainer> env;
    // The service receives this as a raw pointer in initialize(), so it has to outlive env.
    std::unique_ptr<ChannelMessenger> messenger;
    std::unique_ptr<QWidget> host;
    ScaffoldMessenger* snack = nullptr;
    int initialQueries = 0;

    // The first star opens the unique_ptr, the second is the TestContainer's own access to its
    // ProviderContainer.
    ProviderContainer& c() { return **env; }
    QString notesDir() const { return dir->filePath("notes"); }

    // Plays the host side of the channel and spins the event loop until the call has completed.
    void send(const QVariantMap& args) {
        bool done = false;
        // The lambda captures nothing and takes its data as parameters: parameters are kept in the
        // coroutine frame, while captures would die with the temporary lambda at the first
        // suspension.
        [](ChannelMessenger* m, QVariantMap args, bool* done) -> QCoro::Task<> {
            co_await m->invokeOnApp(IncomingFileService::kChannel, "onFileReceived", args);
            *done = true;
        }(messenger.get(), args, &done);
        QTRY_VERIFY(done);
    }
    // Waits for the file first and for its text second, since a file can exist before its content
    // has been written.
    void expectFile(const QString& name, const QString& text) {
        const QString path = QDir(notesDir()).filePath(name);
        QTRY_VERIFY2(QFile::exists(path), qPrintable(name));
        QTRY_COMPARE(readText(path), text);
    }

private slots:
    // Test mode moves the standard paths to separate test folders, away from the user's own
    // settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QDir().mkpath(notesDir());
        env = std::make_unique<test::TestContainer>();
        installBuiltInPlugins(c().read(pluginRegistryProvider));
        c().overrideWithValue(syncProvider, std::unique_ptr<SyncNotifier>(std::make_unique<FakeSync>()));
        // Roots the workspace in the folder expectFile() looks in. Both overrides are set here,
        // before a test body reads either provider.
        c().overrideWithValue(workspaceProvider, std::make_unique<WorkspaceNotifier>(notesDir()));
        c().read(localeProvider).setLocale("zh");
        messenger = std::make_unique<ChannelMessenger>();
        initialQueries = 0;
        // Answers with an empty value, so a normal start imports nothing and only leaves its mark
        // in the counter.
        messenger->setPlatformHandler(
            IncomingFileService::kChannel,
            [this](const QString& method, const QVariant&) -> QCoro::Task<QVariant> {
                if (method == "getInitialFile") ++initialQueries;
                co_return QVariant();
            });
        host = std::make_unique<QWidget>();
        host->resize(800, 600);
        snack = new ScaffoldMessenger(host.get(), &c().read(timeScaleProvider));
        // The key is a global, so it has to be attached again to the messenger built for this
        // test.
        rootScaffoldMessengerKey.attach(snack);
        host->show();
    }
    // Runs in order of dependence: the snack bar on host was given the container's time scale, and
    // the service in env was given the messenger. The folder goes last, once nothing above uses
    // it.
    void cleanup() {
        host.reset();
        env.reset();
        messenger.reset();
        dir.reset();
    }

    void noteNames_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("name");
        QTest::newRow("extension replaced") << "Meeting notes.txt"
                                            << "Meeting notes";
        QTest::newRow("forbidden characters") << "a:b?.md"
                                              << "a_b_";
        // A name that is blank after trimming falls back to a fixed one.
        QTest::newRow("only spaces") << "   "
                                     << "SharedNote";
        // Only the last suffix is dropped: "report.final.txt" keeps "report.final".
        QTest::newRow("folder dropped") << "/tmp/x/report.final.txt"
                                        << "report.final";
        QTest::newRow("windows folder dropped") << "C:\\Users\\me\\plan.md"
                                                << "plan";
        QTest::newRow("trimmed") << "  todo list .md"
                                 << "todo list";
        // Five forbidden characters give five underscores; the result is not blank, so the
        // fallback name is not used.
        QTest::newRow("all forbidden") << "*\"<>|.md"
                                       << "_____";
        // Each leading dot is replaced, not just the first: "..plan.md" loses its suffix to become
        // "..plan", then "__plan".
        QTest::newRow("leading dots") << "..plan.md"
                                      << "__plan";
        QTest::newRow("a dot file") << ".env.txt"
                                    << "_env";
    }
    void noteNames() {
        QFETCH(QString, fileName);
        QFETCH(QString, name);
        QCOMPARE(IncomingFileService::noteBaseName(fileName), name);
    }

    void filesBecomeNotesThatOpen_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    // One service takes a series of files, so later steps rely on the notes the earlier ones left
    // in the folder. The expected snack bar text is the same Chinese sentence in both language
    // rows.
    void filesBecomeNotesThatOpen() {
        QFETCH(QString, language);
        c().read(localeProvider).setLocale(language);
        c().read(incomingFileServiceProvider).initialize(messenger.get());
        QTRY_COMPARE(initialQueries, 1);
        send({{"fileName", "Meeting notes.txt"}, {"content", "hi"}});
        expectFile("Meeting notes.md", "hi");
        QTRY_COMPARE(c().read(slotManagerProvider).state().activeChannelIndex, 1);
        QTRY_VERIFY(c().read(markdownProvider).state().activeFile.has_value());
        QCOMPARE(QFileInfo(c().read(markdownProvider).state().activeFile->path).fileName(),
                 QString("Meeting notes.md"));
        QTRY_COMPARE(snack->currentText(), QString("已保存至工作区并打开：Meeting notes.md"));
        QCOMPARE(snack->current().durationMs, 3000);

        // A taken name gets the first free number: the second file becomes "(1)", the third "(2)",
        // and the first note must still hold "hi" afterwards.
        send({{"fileName", "Meeting notes.txt"}, {"content", "second"}});
        expectFile("Meeting notes (1).md", "second");
        send({{"fileName", "Meeting notes.txt"}, {"content", "third"}});
        expectFile("Meeting notes (2).md", "third");
        QCOMPARE(readText(QDir(notesDir()).filePath("Meeting notes.md")), QString("hi"));

        send({{"fileName", "a:b?.md"}, {"content", "x"}});
        expectFile("a_b_.md", "x");
        // A blank name and an absent one have different fallbacks: "SharedNote" here,
        // "ImportedNote" for the call without fileName below.
        send({{"fileName", "   "}, {"content", "y"}});
        expectFile("SharedNote.md", "y");
        send({{"content", "z"}});
        expectFile("ImportedNote.md", "z");
        // Absent content still makes a note, an empty one.
        send({{"fileName", "empty.txt"}});
        expectFile("empty.md", "");
        // Other methods are ignored.
        messenger->invokeOnApp(IncomingFileService::kChannel, "somethingElse",
                               QVariantMap{{"fileName", "no.txt"}});
        // Absence cannot be polled for, so the loop runs for a fixed time before the check.
        QTest::qWait(50);
        QVERIFY(!QFile::exists(QDir(notesDir()).filePath("no.md")));
    }

    // A file that cannot become a note (its name is longer than the file system allows) is named in
    // a failure snack bar; nothing opens.
    void aFileThatCannotBeImportedIsReported() {
        c().read(incomingFileServiceProvider).initialize(messenger.get());
        // 304 characters in all, above the 255-byte name limit common on Linux file systems.
        const QString name = QString(300, u'a') + QStringLiteral(".txt");
        send({{"fileName", name}, {"content", "x"}});
        QTRY_VERIFY(snack->isShowing());
        QVERIFY(snack->current().failure);
        QVERIFY2(snack->currentText().startsWith(QStringLiteral("无法导入文件 ") + name + QStringLiteral("：")),
                 qPrintable(snack->currentText()));
        QVERIFY(!c().read(markdownProvider).state().activeFile);
        QCOMPARE(c().read(slotManagerProvider).state().activeChannelIndex, 0);
    }

    void aNameWithControlCharactersIsRefused() {
        waitForTask(c().read(markdownProvider).ensureInitialized());
        QFile existing(QDir(notesDir()).filePath("b.md"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("B");
        existing.close();
        // Cut at the null character, as C file calls would cut it, this name is "b.md", the note
        // that already exists. The checks below therefore look for a refusal, an unchanged "B" and
        // no additional file.
        const QString name = QStringLiteral("b.md") + QChar(0) + QStringLiteral(".txt");
        const auto path = waitForTask(IncomingFileService::importAndOpenNote(c(), "x", name));
        QVERIFY(!path);
        QCOMPARE(QDir(notesDir()).entryList(QDir::Files), QStringList{"b.md"});
        QCOMPARE(readText(QDir(notesDir()).filePath("b.md")), QString("B"));
        QCOMPARE(snack->currentText(), AppStrings::chinese().nameHasControlCharacters(name));
    }

    // The second call is made without waiting for the first, so the two imports may overlap while
    // competing for the same name. The first must still get "a.md" and the second "a (1).md", each
    // with its own text.
    void filesArrivingTogetherKeepTheirOwnText() {
        c().read(incomingFileServiceProvider).initialize(messenger.get());
        messenger->invokeOnApp(IncomingFileService::kChannel, "onFileReceived",
                               QVariantMap{{"fileName", "a.txt"}, {"content", "first"}});
        messenger->invokeOnApp(IncomingFileService::kChannel, "onFileReceived",
                               QVariantMap{{"fileName", "a.txt"}, {"content", "second"}});
        expectFile("a.md", "first");
        expectFile("a (1).md", "second");
    }

    void initialFileIsImported() {
        // Replaces the handler from init(), and must do so before initialize(), which sends the
        // query.
        messenger->setPlatformHandler(
            IncomingFileService::kChannel,
            [](const QString& method, const QVariant&) -> QCoro::Task<QVariant> {
                if (method == "getInitialFile")
                    co_return QVariantMap{{"fileName", "start.txt"}, {"content", "s"}};
                co_return QVariant();
            });
        c().read(incomingFileServiceProvider).initialize(messenger.get());
        expectFile("start.md", "s");
    }

    void withoutAHostHandlerOneLineIsLogged() {
        test::LogCapture log;
        // With no handler the start-up query fails. The two initialize() calls must leave one log
        // line between them, and the later wait gives a second line time to appear.
        messenger->setPlatformHandler(IncomingFileService::kChannel, nullptr);
        c().read(incomingFileServiceProvider).initialize(messenger.get());
        c().read(incomingFileServiceProvider).initialize(messenger.get());
        QTRY_COMPARE(log.count("IncomingFileService: Error checking initial file: "), 1);
        QTest::qWait(20);
        QCOMPARE(log.count("IncomingFileService: Error checking initial file: "), 1);
    }

    // Once per container: a later call does nothing, another container's service starts anew.
    void initializeRunsOncePerContainer() {
        c().read(incomingFileServiceProvider).initialize(messenger.get());
        c().read(incomingFileServiceProvider).initialize(messenger.get());
        QTest::qWait(20);
        QCOMPARE(initialQueries, 1);
        // Shares the messenger but has its own service, so the count goes from 1 to 2.
        test::TestContainer other;
        other->read(incomingFileServiceProvider).initialize(messenger.get());
        QTRY_COMPARE(initialQueries, 2);
    }
};

QTEST_MAIN(TestIncomingFileService)
#include "tst_incoming_file_service.moc"
