/*
 * Checks providers that build their values on first read, a preference store that keeps its values
 * in memory and in a file, and waitForTask, which runs a coroutine to its result inside a plain
 * test. The container tests share the small providers declared first: a counter, a value computed
 * from it, and one that has no default. The preference tests usually write through one store and
 * read through a second one on the same path, because the first would answer from memory even if
 * nothing had reached the disk. Failing writes are brought about by a file-size limit or an
 * impossible path.
 */
#include "platform/async.h"
#include "platform/preference_store.h"
#include "platform/provider_container.h"
#include "support/file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <qcoro/qcorosignal.h>
#include <vector>

using namespace kv;

namespace {
class Counter : public StateNotifier<int> {
public:
    void inc() { setState(state() + 1); }
};
inline const Provider<Counter> counterProvider{"counterProvider",
                                               [](Ref&) { return std::make_unique<Counter>(); }};
// watch() returns the counter and also records it as a dependency, so a later inc() brings the
// value up to date: state 1 gives 2.
inline const ComputedProvider<int> doubledProvider{
    "doubledProvider", [](Watch& w) { return w.watch(counterProvider).state() * 2; }};
// The factory throws instead of building, so this provider can be read only in a container that
// overrides it.
inline const Provider<Counter> noDefaultProvider{
    "noDefault", [](Ref&) -> std::unique_ptr<Counter> { throw UnimplementedError("override me"); }};
} // namespace

class TestProviderContainer : public QObject {
    Q_OBJECT
private slots:
    void createsLazilyOncePerContainer() {
        ProviderContainer a, b;
        // Asking whether a value exists must not create it; the read on the next line does.
        QVERIFY(!a.exists(counterProvider));
        a.read(counterProvider).inc();
        QCOMPARE(a.read(counterProvider).state(), 1);
        // Each container holds its own counter, so the increment in a is not seen in b.
        QCOMPARE(b.read(counterProvider).state(), 0);
    }

    void computedFollowsItsDependencies() {
        ProviderContainer c;
        auto& d = c.read(doubledProvider);
        QCOMPARE(d.value(), 0);
        QSignalSpy spy(&d, &Listenable::changed);
        c.read(counterProvider).inc();
        // No event loop has run since inc(), so the change must be signalled during the call, and
        // once only.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(d.value(), 2);
    }

    void overrideReplacesDefaultAndMissingOverrideThrows() {
        ProviderContainer c;
        QVERIFY_THROWS_EXCEPTION(UnimplementedError, c.read(noDefaultProvider));
        ProviderContainer d;
        auto v = std::make_unique<Counter>();
        v->inc();
        // The override is in place before the first read, so the throwing factory is not called
        // and the ready-made counter, already at 1, is handed out.
        d.overrideWithValue(noDefaultProvider, std::move(v));
        QCOMPARE(d.read(noDefaultProvider).state(), 1);
    }

    void preferenceTypesAreStrict() {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.json");
        {
            // The tasks returned by the setters are dropped; closing the store at the end of the
            // block is what guarantees that the values are in the file when it is opened again.
            PreferenceStore p(path);
            p.setBool("b", true);
            p.setDouble("d", 1.0);
            p.setInt("i", 3);
            p.setString("s", "文本");
            p.setStringList("l", {"a", "b"});
        }
        PreferenceStore p(path);
        QCOMPARE(p.getBool("b"), std::optional<bool>(true));
        QVERIFY(!p.getString("b"));
        QCOMPARE(p.getDouble("d"), std::optional<double>(1.0));
        // A getter answers only for the type that was stored and does not convert: 1.0 stays a
        // double through the file and is no int, and 3 is no double.
        QVERIFY(!p.getInt("d"));
        QCOMPARE(p.getInt("i"), std::optional<qint64>(3));
        QVERIFY(!p.getDouble("i"));
        QCOMPARE(*p.getString("s"), QString("文本"));
        QCOMPARE(*p.getStringList("l"), QStringList({"a", "b"}));
        // Waiting for the task makes sure the removal is in the file before a new store reads it.
        QVERIFY(waitForTask(p.remove("s")));
        QVERIFY(!PreferenceStore(path).getString("s"));
    }

    void preferenceWritesLeaveTheCallerAndKeepTheirOrder() {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.json");
        PreferenceStore p(path);
        QSignalSpy changed(&p, &PreferenceStore::valueChanged);
        // Many changes in a row: each is read back at once, every task answers true once the file
        // holds its value or a later one, and the file ends with the last.
        std::vector<QCoro::Task<bool>> writes;
        for (int i = 0; i < 200; ++i) {
            writes.push_back(p.setString("s", QString::number(i)));
            QCOMPARE(*p.getString("s"), QString::number(i));
        }
        // One signal per change, already sent by the setters themselves, however many file writes
        // the 200 changes are merged into.
        QCOMPARE(changed.size(), 200);
        for (auto& w : writes)
            QVERIFY(waitForTask(std::move(w)));
        QCOMPARE(*PreferenceStore(path).getString("s"), QString("199"));

        // A change dropped by its caller still reaches the file before the store goes.
        {
            PreferenceStore q(path);
            q.setString("s", "last");
            q.setStringList("l", {"x"});
        }
        PreferenceStore r(path);
        QCOMPARE(*r.getString("s"), QString("last"));
        QCOMPARE(*r.getStringList("l"), QStringList({"x"}));
    }

    void builtTextIsMadeOnceAwayFromTheCaller() {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.json");
        PreferenceStore p(path);
        std::atomic<int> builds{0};
        std::atomic<Qt::HANDLE> builder{nullptr};
        // The builder runs on another thread and captures locals by reference. They are atomic for
        // that reason, and the wait below keeps them alive until it is done.
        auto write = p.setStringWith("big", [&] {
            ++builds;
            builder = QThread::currentThreadId();
            return QStringLiteral("大文本");
        });
        QVERIFY(waitForTask(std::move(write)));
        QCOMPARE(builds.load(), 1);
        QVERIFY(builder.load() != QThread::currentThreadId());
        QCOMPARE(*p.getString("big"), QStringLiteral("大文本"));
        // Asking for the wrong type gives nothing and, as the next count shows, does not build the
        // text again.
        QVERIFY(!p.getStringList("big"));
        QCOMPARE(builds.load(), 1);
        QCOMPARE(*PreferenceStore(path).getString("big"), QStringLiteral("大文本"));

        // Without a file, the first read builds it.
        PreferenceStore memory;
        // This store has no path, so nothing needs the text yet. The count stays at 1 until the
        // first getString raises it to 2, and the second read uses the kept text.
        memory.setStringWith("k", [&] {
            ++builds;
            return QStringLiteral("v");
        });
        QCOMPARE(builds.load(), 1);
        QCOMPARE(*memory.getString("k"), QStringLiteral("v"));
        QCOMPARE(*memory.getString("k"), QStringLiteral("v"));
        QCOMPARE(builds.load(), 2);
    }

    void failedPreferenceWriteIsReported() {
        QTemporaryDir dir;
        // The file's folder is a file: nothing can be written there.
        QFile blocker(dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        PreferenceStore p(dir.filePath("blocker/p.json"));
        QSignalSpy failed(&p, &PreferenceStore::writeFailed);
        QVERIFY(!waitForTask(p.setBool("b", true)));
        // The signal may arrive a little after the task has answered, so this check keeps the
        // event loop running until it does.
        QTRY_COMPARE(failed.size(), 1);
        // A failed write does not undo the change in memory.
        QCOMPARE(p.getBool("b"), std::optional<bool>(true));
    }

    void preferenceWriteThatFailsMidwayLeavesTheFileAsItWas_data() {
        // What writes the value held in memory after the failure.
        QTest::addColumn<QString>("then");
        QTest::newRow("the next change") << "change";
        QTest::newRow("the flush at quit") << "flush";
        QTest::newRow("the store's end") << "end";
    }
    void preferenceWriteThatFailsMidwayLeavesTheFileAsItWas() {
        QFETCH(QString, then);
        QTemporaryDir dir;
        const QString path = dir.filePath("p.json");
        QByteArray before;
        {
            PreferenceStore first(path);
            QVERIFY(waitForTask(first.setString("theme", "dark")));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            before = f.readAll();
        }
        auto p = std::make_unique<PreferenceStore>(path);
        QSignalSpy failed(p.get(), &PreferenceStore::writeFailed);
        QSignalSpy recovered(p.get(), &PreferenceStore::writeRecovered);
        {
            // Four bytes are too few for the JSON of even one value, so the write breaks off
            // midway. The block ends before the later writes, which must succeed.
            kv::test::FileSizeLimit full(4);
            QVERIFY(!waitForTask(p->setString("language", "en")));
        }
        QTRY_COMPARE(failed.size(), 1);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        f.close();
        // Neither an unfinished temporary file nor a copy set aside may remain beside the old one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"p.json"});
        // The value stays in memory and goes out with the next change, the flush at quit or the
        // store's end, even with nothing changed since.
        QCOMPARE(p->getString("language"), std::optional<QString>("en"));
        QVERIFY(p->hasUnwrittenChanges());
        if (then == "change") {
            QVERIFY(waitForTask(p->setBool("b", true)));
        } else if (then == "flush") {
            // Nothing waits after this call: the new store below reads the file at once, so
            // flush() must have finished writing when it returns. The same goes for the destructor
            // in the other branch.
            p->flush();
        } else {
            p.reset();
        }
        QCOMPARE(PreferenceStore(path).getString("language"), std::optional<QString>("en"));
        // In the "end" case the store is gone, so there is nothing left to ask and no signal to
        // expect.
        if (!p) return;
        QTRY_VERIFY(!p->hasUnwrittenChanges());
        // The successful write is reported as one recovery, and the failure is not reported again.
        QTRY_COMPARE(recovered.size(), 1);
        QCOMPARE(failed.size(), 1);
    }

    void unreadablePreferencesAreSetAsideNotOverwritten() {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{not json");
        f.close();
        PreferenceStore p(path);
        QVERIFY(p.keys().isEmpty());
        // The change would overwrite the file if the unreadable text were still under that name.
        // The task is not waited for, so the old file must already be set aside when the folder is
        // listed.
        p.setBool("x", true);
        const auto entries = QDir(dir.path()).entryList({"p.json.unreadable-*"}, QDir::Files);
        QCOMPARE(entries.size(), 1);
        QFile aside(dir.filePath(entries.first()));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray("{not json"));
    }

    // A task that does not finish fails the wait with the place that waited for it; the task left
    // behind may still finish afterwards without touching the wait that gave up.
    void waitingForAStuckTaskGivesUpWithItsPlace() {
        QObject release;
        // Shared between the test and the coroutine, so the flag stays valid whichever of them
        // ends first.
        auto finished = std::make_shared<bool>(false);
        // The lambda captures nothing and takes its data as parameters: parameters are kept in the
        // coroutine's frame across a suspension, whereas captures live in the lambda object.
        auto stuck = [](QObject* release, std::shared_ptr<bool> finished) -> QCoro::Task<int> {
            // Suspends until the object's name changes, which does not happen before the 20 ms
            // wait has given up.
            co_await qCoro(release, &QObject::objectNameChanged);
            *finished = true;
            co_return 7;
        };
        try {
            waitForTask(stuck(&release, finished), std::chrono::milliseconds(20));
            QFAIL("the wait did not give up");
        } catch (const TaskTimeoutError& e) {
            // The message must name the file that called waitForTask, not the one that implements
            // it.
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("tst_provider_container.cpp")), e.what());
        }
        // Emits the awaited signal, so the coroutine resumes although its waiter is gone. The
        // check below keeps the event loop running until it has finished.
        release.setObjectName(QStringLiteral("go"));
        QTRY_VERIFY(*finished);
    }
};

QTEST_GUILESS_MAIN(TestProviderContainer)
#include "tst_provider_container.moc"
