// The encrypted-store core: superseded writes, failures shown once a minute, unreadable files set
// aside or left alone, the flush at quit; and the same set-aside rules for the preference file.
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/preference_store.h"
#include "providers/encrypted_store.h"
#include "providers/storage_alerts_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "support/file_size_limit.h"
#include "support/task_store_env.h"
#include "support/test_env.h"
#include "utils/aes_gcm.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>

using namespace kv;
using namespace kv::test;

namespace {

// Joins with commas and does not escape, so a test word must not contain one. An empty list
// becomes an empty text.
std::string encodeWords(const QList<QString>& words) {
    return words.join(QLatin1Char(',')).toStdString();
}
// A leading "!" stands for content that decrypts well and still cannot be decoded, so tests can
// reach that failure separately from a broken cipher text.
QList<QString> decodeWords(QByteArrayView utf8, bool*) {
    const QString text = QString::fromUtf8(utf8);
    if (text.startsWith(QLatin1Char('!'))) throw std::runtime_error("not a word list");
    // Splitting an empty text would give one empty word instead of no words, hence the separate
    // case.
    return text.isEmpty() ? QList<QString>{} : text.split(QLatin1Char(','));
}

/// A store of words in "words.enc" that counts how many whole lists it encoded; while `hold` is
/// set, an encoding waits (on the storage thread) until it is cleared.
struct WordStore {
    // Shared and atomic because the encoder runs on the storage thread while the test reads the
    // count and clears the hold. The encoder keeps its own copies of the pointers, so they stay
    // valid for as long as it does.
    std::shared_ptr<std::atomic<int>> encodes = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> hold = std::make_shared<std::atomic<bool>>(false);
    // Declared after the two pointers because its encoder copies them during construction.
    EncryptedListStore<QString> store;
    explicit WordStore(ProviderContainer& c)
        : store(
              c, QStringLiteral("words.enc"), {},
              [n = encodes, h = hold](const QList<QString>& words) {
                  // Counts before it waits: a count of 1 tells the test that the first write has
                  // begun and is now being held.
                  ++*n;
                  while (h->load())
                      QThread::msleep(1);
                  return encodeWords(words);
              },
              &decodeWords) {}
    // Reads the file and then tells the core that loading is over. Each test with a WordStore
    // calls it before the first save.
    QList<QString> load() {
        auto loaded = waitForTask(store.read());
        store.core().finishLoading();
        return loaded.items;
    }
};

/// A storage service whose renames fail.
class NoRenameStorage : public SecureStorageService {
public:
    using SecureStorageService::SecureStorageService;

protected:
    // Setting a file aside is a rename, so this makes that step fail without touching the file
    // system.
    bool renameFile(const QString&, const QString&) override { return false; }
};

// The spy keeps each emission as a list of variants; the alert is the first argument.
QList<StorageAlert> alertsOf(const QSignalSpy& spy) {
    QList<StorageAlert> out;
    for (const auto& args : spy)
        out << args.at(0).value<StorageAlert>();
    return out;
}

} // namespace

Q_DECLARE_METATYPE(kv::StorageAlert)

class TestEncryptedStore : public QObject {
    Q_OBJECT
private slots:

    void pendingWholeListWritesAreSupersededNewestWins() {
        SecureStorageSandbox box;
        TestContainer c;
        WordStore words(*c);
        words.load();
        // Four changes in a row, written at once: the first link runs, the two in the middle are
        // superseded by the last before they start; every caller learns that its change is on disk.
        std::vector<QCoro::Task<>> saves;
        QList<QString> state;
        for (const QString& w :
             {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}) {
            state << w;
            // Held before the save starts, or the first write could finish before the others are
            // queued and nothing would be superseded.
            if (w == QStringLiteral("a")) words.hold->store(true);
            // Each save passes the whole list so far, which is why the last one can stand in for
            // those before it.
            saves.push_back(words.store.save(state, {.delayed = false}));
            if (w == QStringLiteral("a"))
                QVERIFY(QTest::qWaitFor([&] { return words.encodes->load() == 1; }));
        }
        words.hold->store(false);
        for (auto& s : saves)
            waitForTask(std::move(s));
        QCOMPARE(box.read("words.enc"), QStringLiteral("a,b,c,d"));
        // Two encodings for four saves: "a" and then "a,b,c,d". The lists ending in "b" and "c"
        // were never encoded.
        QCOMPARE(words.encodes->load(), 2);
        QVERIFY(!words.store.core().isSaving());

        // Delayed links (the usual change): one made during the short wait supersedes it as well.
        saves.clear();
        for (const QString& w : {QStringLiteral("e"), QStringLiteral("f")}) {
            state << w;
            saves.push_back(words.store.save(state));
        }
        for (auto& s : saves)
            waitForTask(std::move(s));
        QCOMPARE(box.read("words.enc"), QStringLiteral("a,b,c,d,e,f"));
        // One more encoding for the two delayed saves: "f" carries "e" along.
        QCOMPARE(words.encodes->load(), 3);
    }

    void failedWriteIsShownOnceAMinuteAndTheNextChangeWritesTheWholeList() {
        QTemporaryDir dir;
        const QString folder = dir.filePath("workspace");
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a plain file where the folder should be
        blocker.close();
        // The test folder is set only while the container is made and cleared right after, so it
        // does not carry over to later tests.
        setTestStorageFolder(folder, QStringLiteral("pw"));
        TestContainer c;
        setTestStorageFolder({}, {});
        QSignalSpy spy(&c->read(storageAlertsProvider), &StorageAlertsNotifier::alert);
        WordStore words(*c);
        words.load();
        // A fixed clock keeps the first two failures at the same moment, so the limit of one alert
        // a minute does not depend on how fast the test runs.
        c->read(clockProvider).setFixed(QDateTime(QDate(2026, 5, 1), QTime(9, 0)));
        QList<QString> state{"a"};
        // The caller learns of the failure through the exception each time, also when the alert is
        // held back.
        QVERIFY_THROWS_EXCEPTION(SaveError, waitForTask(words.store.save(state)));
        state << "b";
        QVERIFY_THROWS_EXCEPTION(SaveError, waitForTask(words.store.save(state)));
        // Two failed saves at 9:00, one alert.
        QCOMPARE(spy.size(), 1);
        const StorageAlert alert = alertsOf(spy).front();
        QCOMPARE(alert.kind, StorageAlert::Kind::saveFailed);
        QCOMPARE(alert.fileName, QStringLiteral("words.enc"));
        QVERIFY(!alert.detail.isEmpty());

        // 9:01:01 is 61 seconds after the first alert, just past the minute.
        c->read(clockProvider).setFixed(QDateTime(QDate(2026, 5, 1), QTime(9, 1, 1))); // a minute later
        state << "c";
        QVERIFY_THROWS_EXCEPTION(SaveError, waitForTask(words.store.save(state)));
        QCOMPARE(spy.size(), 2);

        QVERIFY(QFile::remove(folder)); // writable again: the next change writes everything
        state << "d";
        waitForTask(words.store.save(state));
        // A separate service with the same password reads the file, so the check rests on the disk
        // and not on what the store remembers. "a", "b" and "c" arrive with "d" although their own
        // saves failed.
        SecureStorageService reader(folder, QStringLiteral("pw"));
        QCOMPARE(waitForTask(reader.readSecureData("words.enc")), std::optional<QString>("a,b,c,d"));
    }

    void writeThatFailsMidwayLeavesTheFileAsItWas() {
        // The disk fills up during the write: the file keeps every byte it had, nothing is left
        // beside it, the person is told, and the next change writes the whole list.
        SecureStorageSandbox box;
        TestContainer c;
        QSignalSpy spy(&c->read(storageAlertsProvider), &StorageAlertsNotifier::alert);
        WordStore words(*c);
        words.load();
        QList<QString> state{"a", "b"};
        waitForTask(words.store.save(state));
        // The sealed bytes are kept, so the comparison covers the file itself and not just the
        // words in it.
        const QByteArray before = box.raw("words.enc");
        state << "c";
        {
            // The limit is too small for the sealed list, so the write breaks off partway. It ends
            // with the block, and from then on there is room again.
            FileSizeLimit full(10);
            QVERIFY_THROWS_EXCEPTION(SaveError, waitForTask(words.store.save(state)));
        }
        QCOMPARE(box.raw("words.enc"), before);
        // Hidden files are listed as well, so a temporary file with a leading dot would not go
        // unnoticed.
        QCOMPARE(QDir(box.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"words.enc"});
        QCOMPARE(spy.size(), 1);
        QCOMPARE(alertsOf(spy).front().kind, StorageAlert::Kind::saveFailed);
        QCOMPARE(alertsOf(spy).front().fileName, QStringLiteral("words.enc"));
        QCOMPARE(box.read("words.enc"), QStringLiteral("a,b"));

        // With room again, quitting writes what the store holds.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        // "c" is written without a new save: the store kept it after the failure, and the flush at
        // quit delivers it.
        QCOMPARE(box.read("words.enc"), QStringLiteral("a,b,c"));
        state << "d";
        waitForTask(words.store.save(state));
        QCOMPARE(box.read("words.enc"), QStringLiteral("a,b,c,d"));
    }

    void unreadableFileIsSetAsideAndShownOnce_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("sealed"); // written through the cipher (then it decrypts)
        QTest::newRow("garbage") << QByteArray("\x01\x02garbage") << false;
        // The content column is left empty here, because the body builds this file from a good
        // one.
        QTest::newRow("trailing newline") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("another password") << QByteArray("x") << false;
        // This one passes the cipher; decodeWords then refuses it for its "!".
        QTest::newRow("undecodable") << QByteArray("!bad") << true;
    }
    void unreadableFileIsSetAsideAndShownOnce() {
        QFETCH(QByteArray, content);
        QFETCH(bool, sealed);
        SecureStorageSandbox box;
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        if (sealed) {
            box.write("words.enc", QString::fromUtf8(content));
        } else if (tag == "trailing newline") {
            box.write("words.enc", "a,b");
            // The sealed line itself is whole, yet one byte more makes the file differ from what
            // was written, and it counts as unreadable.
            box.writeRaw("words.enc", box.raw("words.enc") + "\n");
        } else if (tag == "another password") {
            // Another file opens with the key, so the key is right and this file is damaged.
            box.write("other.enc", "x");
            box.writeRaw("words.enc", SecureStorageService::encryptLine("a,b", QStringLiteral("another")));
        } else {
            // Raw bytes for "garbage" and "empty". A file of no bytes is treated as damage, not as
            // an empty list.
            box.writeRaw("words.enc", content);
        }
        // Taken before the container opens the file, since loading moves it away.
        const QByteArray original = box.raw("words.enc");
        TestContainer c;
        QSignalSpy spy(&c->read(storageAlertsProvider), &StorageAlertsNotifier::alert);
        WordStore words(*c);
        // The store goes on with an empty list, so the program remains usable.
        QVERIFY(words.load().isEmpty());
        const QStringList aside = box.setAside("words.enc");
        QCOMPARE(aside.size(), 1);
        QCOMPARE(box.raw(aside.front()), original); // byte for byte
        QCOMPARE(spy.size(), 1);
        const StorageAlert alert = alertsOf(spy).front();
        QCOMPARE(alert.kind, StorageAlert::Kind::setAside);
        QCOMPARE(QFileInfo(alert.detail).fileName(), aside.front());
        // With the old file out of the way, writing under the normal name is allowed again.
        waitForTask(words.store.save({"new"}));
        QCOMPARE(box.read("words.enc"), QStringLiteral("new"));
        // The later save raises no second alert about the same file.
        QCOMPARE(spy.size(), 1);
    }

    void unusableKeySetsNothingAsideAndWritesNothing() {
        // Every file was sealed with another key than the one the program has: none is damaged.
        SecureStorageSandbox box;
        // The sandbox seals both files with its own password, while the container below gets
        // another one. That no file opens is what puts the blame on the key.
        box.write(TodoListNotifier::kFileName, "[]");
        box.write(TodoNotifier::kFileName, "[]");
        const QByteArray tasks = box.raw(TodoNotifier::kFileName);
        const QByteArray lists = box.raw(TodoListNotifier::kFileName);
        TestContainer c;
        c->overrideWith(secureStorageProvider, [path = box.dir.path()](Ref&) {
            return std::make_unique<SecureStorageService>(path, QStringLiteral("another password"));
        });
        QSignalSpy spy(&c->read(storageAlertsProvider), &StorageAlertsNotifier::alert);
        auto& todos = c->read(todoProvider);
        auto& taskLists = c->read(todoListProvider);
        waitForTask(todos.ensureLoaded());
        waitForTask(taskLists.ensureLoaded());
        // Without this grouping, each store would raise its own alert for one and the same cause.
        QCOMPARE(spy.size(), 1); // told once for both files
        StorageAlert alert = alertsOf(spy).front();
        QCOMPARE(alert.kind, StorageAlert::Kind::saveFailed);
        QCOMPARE(alert.reason, FileFailure::Kind::keyUnusable);
        QCOMPARE(alert.fileName, QStringLiteral("storage.key"));

        // The change is refused: a file sealed with the wrong key would replace data that the
        // right key can still open.
        QVERIFY_THROWS_EXCEPTION(SaveError, waitForTask(todos.addTodo("new")));
        QCOMPARE(spy.size(), 2); // the refused change says why
        QCOMPARE(alertsOf(spy).back().reason, FileFailure::Kind::keyUnusable);
        QCOMPARE(box.raw(TodoNotifier::kFileName), tasks);
        QCOMPARE(box.raw(TodoListNotifier::kFileName), lists);
        // No set-aside copies and no new files. The listing is sorted by name, which puts the
        // lists before the tasks.
        QCOMPARE(QDir(box.dir.path()).entryList(QDir::Files),
                 QStringList({TodoListNotifier::kFileName, TodoNotifier::kFileName}));
    }

    void damagedOnlyStoreIsSetAsideWhenTheKeyPassesItsCheck_data() {
        QTest::addColumn<bool>("fromEnvironment"); // the password: the environment's, or the key file's
        QTest::addColumn<QString>("damage");
        // Tells the two outcomes apart: with a valid check the file counts as damaged and is set
        // aside; without one the key is blamed and the file stays.
        QTest::addColumn<bool>("keyChecked"); // false: the check is gone, so the key is blamed as before
        QTest::newRow("key file, bit flipped") << false << "flip" << true;
        QTest::newRow("key file, cut") << false << "cut" << true;
        QTest::newRow("environment, bit flipped") << true << "flip" << true;
        QTest::newRow("environment, cut") << true << "cut" << true;
        QTest::newRow("key file, no check") << false << "flip" << false;
        QTest::newRow("environment, checked for another folder only") << true << "flip" << false;
        // The workspace copied to another folder, as a restore or a move does: the check names the
        // workspace, not its folder.
        QTest::newRow("key file, workspace copied elsewhere") << false << "flip" << true;
        QTest::newRow("environment, workspace copied elsewhere") << true << "cut" << true;
        // A check an older version wrote, naming the folder's path, is still taken at home and
        // then names the workspace too, so that the copy keeps it.
        QTest::newRow("key file, older check, then copied elsewhere") << false << "flip" << true;
    }
    // Works through whole program starts: two runs make the store and the key's check, the row's
    // tag then alters the check, the folder or both, the tasks file is damaged, and one more run
    // has to judge whether the file or the key is at fault.
    void damagedOnlyStoreIsSetAsideWhenTheKeyPassesItsCheck() {
        QFETCH(bool, fromEnvironment);
        QFETCH(QString, damage);
        QFETCH(bool, keyChecked);
        // In test mode the configuration folder is a separate one, so a key the person really uses
        // is not touched.
        QStandardPaths::setTestModeEnabled(true);
        const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        const QString keyPath = config + "/storage.key";
        const QString checkPath = config + "/storage.key.check";
        // A destructor does the cleaning because a failed check returns from the test early; the
        // key files and the environment variable would otherwise influence the tests that follow.
        struct Cleanup {
            QString key, check;
            ~Cleanup() {
                QFile::remove(key);
                QFile::remove(check);
                qunsetenv("KALMO_VESSA_STORAGE_PASSWORD");
                QStandardPaths::setTestModeEnabled(false);
            }
        } cleanup{keyPath, checkPath};
        // An interrupted earlier run may have left a key and a check behind.
        QFile::remove(keyPath);
        QFile::remove(checkPath);
        // Set before the first run, because the service built from the folder alone has to find
        // its password by itself.
        if (fromEnvironment) qputenv("KALMO_VESSA_STORAGE_PASSWORD", "a password of the person's own");
        QTemporaryDir dir;
        QString folder = dir.filePath("data");
        QString tasksPath = folder + "/" + TodoNotifier::kFileName;
        // A run of the program on `folder`, with the key where the program finds it.
        const auto run = [](const QString& on, const std::function<void(ProviderContainer&)>& body) {
            TestContainer c;
            c->overrideWith(secureStorageProvider,
                            [on](Ref&) { return std::make_unique<SecureStorageService>(on); });
            body(*c);
            // An empty result means that no store has writes left, so the next run finds finished
            // files.
            QVERIFY(c->read(saveChainsProvider).flushAll(5000).isEmpty());
        };
        // The only store: written in a first run, opened in a second (which makes the key's check
        // when no key was made here).
        run(folder,
            [](ProviderContainer& c) { waitForTask(c.read(todoProvider).addTodo("written before")); });
        // The size of 1 also proves that the second start can open what the first one wrote.
        run(folder, [](ProviderContainer& c) {
            waitForTask(c.read(todoProvider).ensureLoaded());
            QCOMPARE(c.read(todoProvider).state().size(), 1);
        });
        // Without the check and with a single damaged store, nothing is left that could prove the
        // key right.
        if (QTest::currentDataTag() == QByteArray("key file, no check")) QVERIFY(QFile::remove(checkPath));
        if (QTest::currentDataTag() == QByteArray("environment, checked for another folder only")) {
            // The password opened a store elsewhere; here it meets a folder written with another key.
            QVERIFY(QFile::remove(checkPath));
            const QString other = dir.filePath("other");
            run(other, [](ProviderContainer& c) { waitForTask(c.read(todoProvider).addTodo("elsewhere")); });
            // The second start makes the check, this time for the other folder's workspace, where
            // the password did open a store.
            run(other, [](ProviderContainer& c) { waitForTask(c.read(todoProvider).ensureLoaded()); });
            QFile tasks(tasksPath);
            QVERIFY(tasks.open(QIODevice::WriteOnly));
            tasks.write(SecureStorageService::encryptLine("[]", "another key"));
        }
        // Compares two truth values: the check must exist in every row except the one that has
        // just removed it.
        QVERIFY(QFileInfo::exists(checkPath) ==
                (QTest::currentDataTag() != QByteArray("key file, no check")));
        const QByteArray tag = QTest::currentDataTag();
        if (tag.contains("older check")) {
            // As an older version left it: one line sealing the folder's path, no identity.
            QFile key(keyPath);
            QVERIFY(key.open(QIODevice::ReadOnly));
            // The AES key is the SHA-256 of the key file's text without surrounding white space,
            // so the test can seal a line the program accepts.
            const QByteArray aesKey = AesGcm::sha256(key.readAll().trimmed());
            QFile check(checkPath);
            QVERIFY(check.open(QIODevice::WriteOnly | QIODevice::Truncate));
            check.write(AesGcm::sealUtf8ToLine(aesKey, QByteArrayLiteral("KalmoVessa storage key check\n") +
                                                           QDir::cleanPath(folder).toUtf8()));
            check.close();
            // With the identity gone, the folder looks as it did before workspaces had one; the
            // run that follows has to create it and renew the check.
            QVERIFY(QFile::remove(folder + "/.kalmo_workspace_id"));
            run(folder, [](ProviderContainer& c) { waitForTask(c.read(todoProvider).ensureLoaded()); });
        }
        if (tag.contains("copied elsewhere")) {
            // Every file of the data folder, hidden ones too, into a folder of another path.
            const QString moved = dir.filePath("restored/data");
            QVERIFY(QDir().mkpath(moved));
            // The workspace's identity is a hidden file. A copy without it would no longer match
            // the check.
            for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
                QVERIFY(QFile::copy(f.filePath(), moved + "/" + f.fileName()));
            // Removes the original so that the last runs can only work with the copy.
            QVERIFY(QDir(folder).removeRecursively());
            folder = moved;
            tasksPath = folder + "/" + TodoNotifier::kFileName;
        }

        QByteArray stored;
        {
            QFile tasks(tasksPath);
            QVERIFY(tasks.open(QIODevice::ReadOnly));
            stored = tasks.readAll();
        }
        QByteArray damaged = stored;
        if (damage == "flip") {
            // The sealed text follows the colon; the part up to it is put back unchanged, so the
            // damage lies within the encrypted data alone.
            const qsizetype colon = damaged.indexOf(':');
            QByteArray sealed = QByteArray::fromBase64(damaged.mid(colon + 1));
            // Flips one bit of the middle byte, for example 0x41 to 0x45. Length and base64 form
            // stay valid, so only the cipher's authentication can notice.
            sealed[sealed.size() / 2] = char(sealed[sealed.size() / 2] ^ 0x04);
            damaged = damaged.left(colon + 1) + sealed.toBase64();
        } else {
            // Eight characters are two complete base64 groups of four.
            damaged.chop(8); // still whole base64: only the tag check can tell
        }
        // In the excepted row the file already is sealed with another key and serves as it is.
        if (QTest::currentDataTag() != QByteArray("environment, checked for another folder only")) {
            QFile tasks(tasksPath);
            QVERIFY(tasks.open(QIODevice::WriteOnly));
            tasks.write(damaged);
        } else {
            // Lets the comparisons below use one name for the bytes expected on disk in either
            // case.
            damaged = stored;
        }

        run(folder, [&](ProviderContainer& c) {
            // Attached before the store is loaded, since the alert comes during loading.
            QSignalSpy spy(&c.read(storageAlertsProvider), &StorageAlertsNotifier::alert);
            auto& todos = c.read(todoProvider);
            waitForTask(todos.ensureLoaded());
            QCOMPARE(spy.size(), 1);
            const StorageAlert alert = alertsOf(spy).front();
            const QStringList aside = QDir(folder).entryList({"todos.enc.unreadable-*"}, QDir::Files);
            if (keyChecked) {
                // The key is right: the file is damaged, kept aside under its own name, and the
                // person goes on.
                QCOMPARE(alert.kind, StorageAlert::Kind::setAside);
                QCOMPARE(aside.size(), 1);
                QCOMPARE(QFileInfo(alert.detail).fileName(), aside.front());
                QFile kept(folder + "/" + aside.front());
                QVERIFY(kept.open(QIODevice::ReadOnly));
                // The damaged bytes are kept exactly, so whatever can still be rescued from them
                // is not lost.
                QCOMPARE(kept.readAll(), damaged);
                waitForTask(todos.addTodo("after the damage"));
            } else {
                // Nothing proves the key: it is blamed, and nothing is touched.
                QCOMPARE(alert.kind, StorageAlert::Kind::saveFailed);
                QCOMPARE(alert.reason, FileFailure::Kind::keyUnusable);
                QVERIFY(aside.isEmpty());
                // With the key in doubt, saving is refused and the tasks file keeps its bytes.
                QVERIFY_THROWS_EXCEPTION(SaveError, waitForTask(todos.addTodo("refused")));
                QFile same(tasksPath);
                QVERIFY(same.open(QIODevice::ReadOnly));
                QCOMPARE(same.readAll(), damaged);
            }
        });
        // Where the key was blamed, nothing was written, so there is no new state to open.
        if (!keyChecked) return;
        run(folder, [](ProviderContainer& c) {
            waitForTask(c.read(todoProvider).ensureLoaded());
            const auto& todos = c.read(todoProvider).state();
            // One task, not two: the new file starts afresh, and "written before" remains only in
            // the file set aside.
            QCOMPARE(todos.size(), 1);
            QCOMPARE(todos.front().title, QStringLiteral("after the damage"));
        });
    }

    // A backup that skipped hidden files, or one older than the workspace's identity, comes back
    // without ".kalmo_workspace_id": a damaged store is still set aside and named when the key
    // proves itself by its check or by another store, never blamed on the key; the identity is
    // made again, and the next start opens everything without a word.
    void withoutTheWorkspaceIdentityADamagedStoreIsStillSetAside_data() {
        QTest::addColumn<QString>("identity"); // what stands in the identity's place
        QTest::addColumn<bool>("listsToo");    // another store beside the damaged one
        // Four states of the identity, each with and without a second store, make eight rows.
        for (const char* identity : {"removed", "emptied", "a folder", "junk"})
            for (bool lists : {false, true})
                QTest::addRow("%s, %s", identity, lists ? "beside another store" : "the only store")
                    << QString::fromLatin1(identity) << lists;
    }
    // Creates a healthy workspace in two starts, spoils the identity and one bit of the tasks
    // file, and then expects one start that sets the tasks aside and another that has nothing to
    // report.
    void withoutTheWorkspaceIdentityADamagedStoreIsStillSetAside() {
        QFETCH(QString, identity);
        QFETCH(bool, listsToo);
        QStandardPaths::setTestModeEnabled(true);
        const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        const QString keyPath = config + "/storage.key";
        const QString checkPath = config + "/storage.key.check";
        // Runs on each way out, early returns of failed checks included. The paths are captured by
        // value, so the guard does not depend on the variables.
        const auto cleanup = qScopeGuard([=] {
            QFile::remove(keyPath);
            QFile::remove(checkPath);
            QStandardPaths::setTestModeEnabled(false);
        });
        QFile::remove(keyPath);
        QFile::remove(checkPath);
        QTemporaryDir dir;
        const QString folder = dir.filePath("data");
        const QString idPath = folder + "/.kalmo_workspace_id";
        const QString tasksPath = folder + "/" + TodoNotifier::kFileName;
        const auto run = [&](const std::function<void(ProviderContainer&)>& body) {
            TestContainer c;
            c->overrideWith(secureStorageProvider,
                            [folder](Ref&) { return std::make_unique<SecureStorageService>(folder); });
            body(*c);
            QVERIFY(c->read(saveChainsProvider).flushAll(5000).isEmpty());
        };
        run([&](ProviderContainer& c) {
            waitForTask(c.read(todoProvider).addTodo("written before"));
            if (listsToo) waitForTask(c.read(todoListProvider).addList("工作"));
        });
        run([](ProviderContainer& c) { waitForTask(c.read(todoProvider).ensureLoaded()); });
        // Both files must exist before they are tampered with; otherwise the rows would not test
        // what their names say.
        QVERIFY(QFileInfo(idPath).isFile());
        QVERIFY(QFileInfo(checkPath).isFile());

        // Common to all four variants; "removed" stops here, and the others put something in its
        // place.
        QVERIFY(QFile::remove(idPath));
        if (identity == "emptied") {
            // Opening for writing is enough to create a file of no bytes.
            QFile f(idPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (identity == "a folder") {
            // A folder of that name cannot be read as a file and also blocks the creation of one,
            // so the program has to clear it away first.
            QVERIFY(QDir().mkpath(idPath));
        } else if (identity == "junk") {
            QFile f(idPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("\x01\x02 not an identity at all \xff\n");
        }
        QByteArray damaged;
        {
            QFile tasks(tasksPath);
            QVERIFY(tasks.open(QIODevice::ReadOnly));
            damaged = tasks.readAll();
        }
        const qsizetype colon = damaged.indexOf(':');
        QByteArray sealed = QByteArray::fromBase64(damaged.mid(colon + 1));
        // The same single-bit damage as in the test above: only the authentication of the sealed
        // data can reveal it.
        sealed[sealed.size() / 2] = char(sealed[sealed.size() / 2] ^ 0x04);
        damaged = damaged.left(colon + 1) + sealed.toBase64();
        {
            QFile tasks(tasksPath);
            QVERIFY(tasks.open(QIODevice::WriteOnly));
            tasks.write(damaged);
        }

        run([&](ProviderContainer& c) {
            QSignalSpy spy(&c.read(storageAlertsProvider), &StorageAlertsNotifier::alert);
            auto& todos = c.read(todoProvider);
            waitForTask(todos.ensureLoaded());
            if (listsToo) waitForTask(c.read(todoListProvider).ensureLoaded());
            const QStringList aside = QDir(folder).entryList({"todos.enc.unreadable-*"}, QDir::Files);
            QCOMPARE(aside.size(), 1);
            // The number of alerts is left open, since the spoilt identity may cause one of its
            // own. What counts is that the tasks are named and that no alert blames the key.
            bool toldTasks = false;
            for (const StorageAlert& alert : alertsOf(spy)) {
                QVERIFY2(alert.reason != FileFailure::Kind::keyUnusable, qPrintable(alert.detail));
                if (alert.kind == StorageAlert::Kind::setAside && alert.fileName == TodoNotifier::kFileName) {
                    QCOMPARE(QFileInfo(alert.detail).fileName(), aside.front());
                    toldTasks = true;
                }
            }
            QVERIFY(toldTasks);
            // The damage leaves no store in the unsaved state, so changes can be written again.
            QVERIFY(c.read(storageAlertsProvider).unsavedStores().isEmpty());
            QFile kept(folder + "/" + aside.front());
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), damaged);
            // The undamaged store must open as usual next to the damaged one, with its list still
            // there.
            if (listsToo) {
                const auto& lists = c.read(todoListProvider).state();
                QVERIFY(
                    std::any_of(lists.begin(), lists.end(), [](const auto& l) { return l.name == "工作"; }));
            }
            // Writes a fresh tasks file, which the last run has to find.
            waitForTask(todos.addTodo("after the damage"));
        });
        // The identity is a file again, and the check names it: the next start is quiet.
        QVERIFY(QFileInfo(idPath).isFile());
        run([&](ProviderContainer& c) {
            QSignalSpy spy(&c.read(storageAlertsProvider), &StorageAlertsNotifier::alert);
            waitForTask(c.read(todoProvider).ensureLoaded());
            QCOMPARE(c.read(todoProvider).state().size(), 1);
            QCOMPARE(c.read(todoProvider).state().front().title, QStringLiteral("after the damage"));
            QCOMPARE(spy.size(), 0);
        });
    }

    // The key's check is a few lines: one grown far beyond (by another program, a fault) is never
    // read at start, but set aside and named; a new check is made and the stores open.
    void anOversizedKeyCheckIsSetAsideUnread() {
        QStandardPaths::setTestModeEnabled(true);
        const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        const QString keyPath = config + "/storage.key";
        const QString checkPath = config + "/storage.key.check";
        const auto cleanup = qScopeGuard([=] {
            QFile::remove(keyPath);
            QFile::remove(checkPath);
            // The file set aside lies in the configuration folder, not in the temporary one, so it
            // has to be removed by hand.
            for (const QString& f : QDir(config).entryList({"storage.key.check.unreadable-*"}))
                QFile::remove(config + "/" + f);
            QStandardPaths::setTestModeEnabled(false);
        });
        QFile::remove(keyPath);
        QFile::remove(checkPath);
        QTemporaryDir dir;
        const QString folder = dir.filePath("data");
        const auto run = [&](const std::function<void(ProviderContainer&)>& body) {
            TestContainer c;
            c->overrideWith(secureStorageProvider,
                            [folder](Ref&) { return std::make_unique<SecureStorageService>(folder); });
            body(*c);
            QVERIFY(c->read(saveChainsProvider).flushAll(5000).isEmpty());
        };
        run([](ProviderContainer& c) { waitForTask(c.read(todoProvider).addTodo("kept")); });
        // The second start opens the store and so leaves a valid check to start from.
        run([](ProviderContainer& c) { waitForTask(c.read(todoProvider).ensureLoaded()); });
        QByteArray grown;
        {
            QFile check(checkPath);
            QVERIFY(check.open(QIODevice::ReadOnly));
            grown = check.readAll();
        }
        // The file grows by repeating its own first line, so its beginning stays a valid check and
        // only the size is out of order. The loop ends at 2 MiB, that is 2,097,152 bytes, or a
        // little above.
        const QByteArray line = grown.split('\n').front();
        while (grown.size() < 2 * 1024 * 1024)
            grown += '\n' + line;
        {
            QFile check(checkPath);
            QVERIFY(check.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // write() returns the number of bytes taken, so a partial write would be noticed here.
            QCOMPARE(check.write(grown), grown.size());
        }
        run([&](ProviderContainer& c) {
            QSignalSpy spy(&c.read(storageAlertsProvider), &StorageAlertsNotifier::alert);
            waitForTask(c.read(todoProvider).ensureLoaded());
            QCOMPARE(c.read(todoProvider).state().size(), 1);
            // A single alert, and it concerns the check: the tasks themselves open without
            // complaint.
            QCOMPARE(spy.size(), 1);
            const StorageAlert alert = alertsOf(spy).front();
            QCOMPARE(alert.kind, StorageAlert::Kind::setAside);
            QCOMPARE(alert.fileName, QStringLiteral("storage.key.check"));
            // The alert's detail is the full path of the file set aside and can be opened as it
            // stands.
            QFile aside(alert.detail);
            QVERIFY(aside.open(QIODevice::ReadOnly));
            QCOMPARE(aside.size(), grown.size());
        });
        // The replacement is back to a few lines; the grown content was not carried over.
        QVERIFY(QFileInfo(checkPath).size() < 4096);
        // The new check proves the key: a damaged store is set aside, not blamed on the key.
        {
            QFile tasks(folder + "/" + TodoNotifier::kFileName);
            QVERIFY(tasks.open(QIODevice::ReadWrite));
            QByteArray bytes = tasks.readAll();
            bytes.chop(8);
            // readAll() has moved the position to the end. Without going back to the start, the
            // shortened text would be written behind a gap.
            tasks.seek(0);
            tasks.resize(0);
            tasks.write(bytes);
        }
        run([&](ProviderContainer& c) {
            QSignalSpy spy(&c.read(storageAlertsProvider), &StorageAlertsNotifier::alert);
            waitForTask(c.read(todoProvider).ensureLoaded());
            // With a single store, only the new check can speak for the key, so being set aside
            // here proves that the check works.
            QCOMPARE(spy.size(), 1);
            QCOMPARE(alertsOf(spy).front().kind, StorageAlert::Kind::setAside);
            QCOMPARE(alertsOf(spy).front().fileName, TodoNotifier::kFileName);
        });
    }

    void unreadableFileThatCannotBeSetAsideIsNeverWritten_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("tasks") << TodoNotifier::kFileName;
        QTest::newRow("lists") << TodoListNotifier::kFileName;
    }
    // When the rename fails, the damaged file is the only copy there is. The program must then
    // refuse to save instead of writing over it.
    void unreadableFileThatCannotBeSetAsideIsNeverWritten() {
        QFETCH(QString, file);
        SecureStorageSandbox box;
        // Plain text that was never sealed, so neither store can open it.
        box.writeRaw(file, "damaged");
        TestContainer c;
        c->overrideWith(secureStorageProvider, [path = box.dir.path()](Ref&) {
            return std::make_unique<NoRenameStorage>(path, QStringLiteral("test-password"));
        });
        QSignalSpy spy(&c->read(storageAlertsProvider), &StorageAlertsNotifier::alert);
        if (file == TodoNotifier::kFileName) {
            auto& todos = c->read(todoProvider);
            waitForTask(todos.ensureLoaded());
            // The save fails for the caller, but the new task is kept in memory.
            QVERIFY_THROWS_EXCEPTION(SaveError, waitForTask(todos.addTodo("new")));
            QCOMPARE(todos.state().size(), 1); // the change stays on screen
        } else {
            auto& lists = c->read(todoListProvider);
            waitForTask(lists.ensureLoaded());
            // Both stores follow the same rule, so the lists have to refuse as well.
            QVERIFY_THROWS_EXCEPTION(SaveError, waitForTask(lists.addList("new")));
        }
        QCOMPARE(box.raw(file), QByteArray("damaged"));
        QVERIFY(box.setAside(file).isEmpty());
        QVERIFY(!spy.isEmpty());
        // The first alert reports a failed save under the file's own name, since nothing could be
        // set aside.
        QCOMPARE(alertsOf(spy).front().kind, StorageAlert::Kind::saveFailed);
        QCOMPARE(alertsOf(spy).front().fileName, file);
    }

    void unparsablePreferencesAreSetAsideOrLeftAlone() {
        QTemporaryDir dir;
        const QString path = dir.filePath("preferences.json");
        // Both outcomes run in one folder: first a rename that works, then one that is refused.
        for (const bool renameWorks : {true, false}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Cut off after the comma, so it cannot be parsed.
            f.write("{\"a\": 1,");
            f.close();
            PreferenceStore::Rename refuse = [](const QString&, const QString&) { return false; };
            // An empty function leaves the store with its normal way of renaming; the other one
            // refuses each time.
            PreferenceStore prefs(path, nullptr, renameWorks ? PreferenceStore::Rename() : refuse);
            QSignalSpy failed(&prefs, &PreferenceStore::writeFailed);
            const bool written = waitForTask(prefs.setBool("b", true));
            // The value is held in memory and readable in both cases, even when it cannot reach
            // the file.
            QCOMPARE(prefs.getBool("b"), std::optional<bool>(true));
            if (renameWorks) {
                // The name is the path, ".unreadable-", eight digits, a hyphen and six digits. The
                // path is escaped because its dots would match any character, and the pattern is
                // anchored so that nothing may follow.
                QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(
                                                QRegularExpression::escape(path + ".unreadable-") + R"(\d{8}-\d{6})"))
                             .match(prefs.setAsidePath())
                             .hasMatch(),
                         qPrintable(prefs.setAsidePath()));
                QVERIFY(written);
                QVERIFY(prefs.writeBlockedReason().isEmpty());
                QFile aside(prefs.setAsidePath());
                QVERIFY(aside.open(QIODevice::ReadOnly));
                QCOMPARE(aside.readAll(), QByteArray("{\"a\": 1,"));
                // Clears the file written in the first round, so the second starts with the broken
                // text alone.
                QVERIFY(QFile::remove(path));
            } else {
                QVERIFY(prefs.setAsidePath().isEmpty());
                QVERIFY(!written);
                // The store gives a reason why it does not write, so the refusal can be explained.
                QVERIFY(!prefs.writeBlockedReason().isEmpty());
                QCOMPARE(failed.size(), 1);
                QFile same(path);
                QVERIFY(same.open(QIODevice::ReadOnly));
                QCOMPARE(same.readAll(), QByteArray("{\"a\": 1,")); // nothing written over it
            }
        }
    }

    // A flush must also take in a save that is still in its waiting time, as happens when the
    // program ends right after a change.
    void flushWritesWhatIsQueued() {
        SecureStorageSandbox box;
        TestContainer c;
        WordStore words(*c);
        words.load();
        auto pending = words.store.save({"late"}); // waits 10 ms, then writes on the storage thread
        // The chain counts as busy from the moment of the save, before anything is written.
        QVERIFY(c->read(saveChainsProvider).anyBusy());
        QVERIFY(c->read(saveChainsProvider).flushAll(5000).isEmpty());
        QVERIFY(!c->read(saveChainsProvider).anyBusy());
        QCOMPARE(box.read("words.enc"), QStringLiteral("late"));
        // The caller's own task is awaited too, so it ends before the store and the container it
        // uses are destroyed.
        waitForTask(std::move(pending));
    }
};

// The saves and timers need an event loop but no display, so an application object without a user
// interface is enough.
QTEST_GUILESS_MAIN(TestEncryptedStore)
#include "tst_encrypted_store.moc"
