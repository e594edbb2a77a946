/*
 * Exercises encrypted storage on real files: round trips, damaged content, moving files out of an
 * older subfolder, setting unreadable files aside, and where the password comes from. The tests
 * share one global service, which init() builds on a fresh temporary folder and many tests replace
 * through reopen() to change folder or password or to act as a restarted process. Small helpers
 * run the asynchronous calls to their end and place or inspect the files directly. Where possible,
 * results are checked against a separate implementation. The key file lies outside the temporary
 * folder, so tests that depend on it must clear it themselves.
 */
#include "platform/async.h"
#include "platform/clock.h"
#include "services/secure_storage_service.h"
#include "support/gcm_reference.h"
#include "support/test_env.h"
#include "utils/aes_gcm.h"
#include "utils/file_failure.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

using namespace kv;
using kv::test::GcmReference;
using kv::test::LogCapture;
using Status = SecureStorageService::ReadStatus;

namespace {

// Made by tests/support/gcm_reference.py (`/usr/bin/python3 tests/support/gcm_reference.py vectors`),
// an AES-256-GCM implementation that shares no code with the application: key
// SHA-256(UTF-8("fixture-password")), fixed IVs.
const QString kFixturePassword = QStringLiteral("fixture-password");
const QByteArray kFixtureLine = "AAECAwQFBgcICQoLDA0ODw==:M+nkJ/qmL2pLj24/G+/"
                                "GmHCPT5ncb7urTRkwiK7g4FCadEIxfxi8bmg6BaYP1GpjvUqjrvZf1hgssJHgiQ==";
const QString kFixtureText = QStringLiteral(R"([{"id":"1","title":"买牛奶 buy milk ✓"}])");
const QByteArray kFixtureEmptyListLine = "8OHSw7Sllod4aVpLPC0eDw==:WpWggNcEuWOa3sa2iLTj/PD2";

const QString kPassword = QStringLiteral("unit-test-password");
const QString kName = QStringLiteral("todos.enc");
const char kErrorLine[] = "Error reading secure data: ";

// Owned here so that the free helpers below can reach it. It is null between cleanup() and the
// next init(), and store() dereferences it without a check.
std::unique_ptr<SecureStorageService> g_store;

SecureStorageService& store() {
    return *g_store;
}

/// A new service, as a new process (or container) makes it.
void reopen(std::optional<QString> folder, std::optional<QString> password = std::nullopt) {
    // The new service is complete before the assignment releases the old one, so both exist for a
    // moment. Without a password, the service has to find one in the environment or the key file.
    g_store = std::make_unique<SecureStorageService>(std::move(folder), std::move(password));
}

/// A service whose renames fail.
class NoRenameStorage : public SecureStorageService {
public:
    using SecureStorageService::SecureStorageService;

protected:
    // Everything else is inherited, so a failure seen with this class comes from the rename step
    // alone.
    bool renameFile(const QString&, const QString&) override { return false; }
};

// Gives nullopt for a missing file, a damaged one and an unusable key alike; tests that must tell
// these apart use readDetailed().
std::optional<QString> read(const QString& name = kName) {
    return waitForTask(store().readSecureData(name));
}
SecureStorageService::ReadResult readDetailed(const QString& name = kName) {
    return waitForTask(store().readSecureDataDetailed(name));
}
// A failure inside the task comes out of this call as an exception, which the key tests catch as
// FileFailure.
void write(const QString& text, const QString& name = kName) {
    waitForTask(store().writeSecureData(name, text));
}

QByteArray fileContent(const QString& path) {
    QFile f(path);
    // A marker instead of an empty result, so a file that is absent cannot pass for one that is
    // empty.
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}
void putFile(const QString& path, const QByteArray& content) {
    // Creates the parent folders first, since neither the base folder nor its KalmoNotes subfolder
    // exists when a test starts. An existing file is overwritten.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Changes one bit inside the decoded data and encodes it again. The line keeps its length and
// stays valid base64, so it can only be rejected by the authentication check.
QByteArray flipByteOfSecondPart(QByteArray line) {
    const qsizetype colon = line.indexOf(':');
    QByteArray data = QByteArray::fromBase64(line.mid(colon + 1));
    data[3] = char(data[3] ^ 0x20);
    return line.left(colon + 1) + data.toBase64();
}

// The line with the last byte of its ciphertext (before the tag) changed.
QByteArray flipLastCipherByte(const QByteArray& line) {
    const qsizetype colon = line.indexOf(':');
    QByteArray data = QByteArray::fromBase64(line.mid(colon + 1));
    // The tag takes the last 16 bytes, so the byte before it is at size - 17. For 3145728 bytes of
    // text the data has 3145744 bytes, and index 3145727 is changed.
    data[data.size() - 17] = char(data[data.size() - 17] ^ 0x20);
    return line.left(colon + 1) + data.toBase64();
}

// A well-sealed line whose plaintext is not UTF-8.
QByteArray sealedLineOf(const QByteArray& plain) {
    const QByteArray iv(16, '\x05');
    // Builds the stored format by hand: base64 of the IV, a colon, then base64 of ciphertext and
    // tag. The key is the hash of the same text as kFixturePassword, so a test has to open the
    // service with that password.
    return iv.toBase64() + ':' + AesGcm::seal(AesGcm::sha256("fixture-password"), iv, plain).toBase64();
}

// Adds entries until the text reaches 500000 bytes, then swaps the last comma for the closing
// bracket so that the result is valid JSON.
QByteArray bigJson() {
    QByteArray s = "[";
    for (int i = 0; s.size() < 500000; ++i)
        s += R"({"id":")" + QByteArray::number(i) + R"(","title":"任务 task"},)";
    s.chop(1);
    return s + "]";
}

} // namespace

class TestSecureStorageService : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    // A subfolder that QTemporaryDir does not create, so the first write has to make it.
    QString base() const { return m_dir->path() + "/base"; }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Runs before every test and every data row. The variable is cleared because a value inherited
    // from the shell, or left by an earlier test, would be picked up by services opened without a
    // password.
    void init() {
        qunsetenv("KALMO_VESSA_STORAGE_PASSWORD");
        m_dir = std::make_unique<QTemporaryDir>();
        reopen(base(), kPassword);
    }
    void cleanup() {
        g_store.reset();
    }

    void roundTripWritesOneLineFile_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("chinese json") << kFixtureText;
        QTest::newRow("empty list") << QStringLiteral("[]");
        QTest::newRow("empty text") << QString();
        QTest::newRow("500 kB") << QString::fromUtf8(bigJson());
        // Lines of 2 MiB - 3 and 2 MiB + 1 bytes: large files are read into memory of their own,
        // in 2 MiB pages, and opened there; the last byte lies just inside, or just past, a page.
        QTest::newRow("line just under 2 MiB") << QString(1572827, QLatin1Char('x'));
        // With the 16-byte tag this is 1572846 bytes, or 524282 base64 groups of 4 characters:
        // 2097128. The 24 characters of the IV and the colon bring the line to 2097153, one past 2
        // MiB. The row above has one group less, giving 2097149.
        QTest::newRow("line just over 2 MiB") << QString(1572830, QLatin1Char('x'));
    }
    void roundTripWritesOneLineFile() {
        QFETCH(QString, text);
        write(text); // the base folder does not exist yet: the write creates it
        QCOMPARE(read(), std::optional<QString>(text));

        const QByteArray line = fileContent(base() + "/todos.enc");
        // Sixteen IV bytes always encode to 22 characters and "==", so the first part has a fixed
        // width; the second varies with the text.
        static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9+/]{22}==:[A-Za-z0-9+/]*={0,2}$"));
        QVERIFY2(shape.match(QString::fromLatin1(line)).hasMatch(), line.left(80).constData());
        const QList<QByteArray> parts = line.split(':');
        QCOMPARE(QByteArray::fromBase64(parts[0]).size(), 16);
        // GCM does not pad: the second part is as long as the UTF-8 text plus the 16-byte tag, so
        // "[]" gives 18 bytes and empty text gives 16.
        QCOMPARE(QByteArray::fromBase64(parts[1]).size(), text.toUtf8().size() + 16);

        // Where the reference cannot be run, the test ends here as passed, on the strength of the
        // checks above.
        if (!GcmReference::available()) return;
        QCOMPARE(GcmReference::run({"open-line", kPassword}, line).value_or("<did not open>"), text.toUtf8());
    }

    void freshIvEveryWrite() {
        write("same");
        const QByteArray first = fileContent(base() + "/todos.enc");
        write("same");
        const QByteArray second = fileContent(base() + "/todos.enc");
        QVERIFY(first != second);
        // The first 25 characters are the encoded IV and the colon, so this pins the difference on
        // the IV and not just on the data behind it. Reusing an IV with the same key would break
        // GCM's protection.
        QCOMPARE(first.left(25) == second.left(25), false);
        QCOMPARE(read(), std::optional<QString>("same"));
    }

    void readsFilesOfIndependentImplementation_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tasks") << kFixtureLine << kFixtureText;
        QTest::newRow("empty list") << kFixtureEmptyListLine << QStringLiteral("[]");
    }
    void readsFilesOfIndependentImplementation() {
        QFETCH(QByteArray, line);
        QFETCH(QString, expected);
        reopen(base(), kFixturePassword);
        putFile(base() + "/todos.enc", line);
        const auto r = readDetailed();
        QCOMPARE(r.status, Status::Ok);
        QCOMPARE(r.text, expected);
        QCOMPARE(r.filePath, base() + "/todos.enc");
    }

    void unreadableFileGivesNothingAndOneLogLine_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << kFixtureLine << QStringLiteral("fixture-passwore");
        QTest::newRow("no separator") << QByteArray("abc") << kFixturePassword;
        // The first two parts are intact, so a reader that ignored anything after them would
        // wrongly accept this line.
        QTest::newRow("three parts") << kFixtureLine + ":AAAA" << kFixturePassword;
        QTest::newRow("flipped byte") << flipByteOfSecondPart(kFixtureLine) << kFixturePassword;
        // "$" is not in the base64 alphabet. A lenient decoder would skip it, so this row expects
        // the text itself to be refused.
        QTest::newRow("bad base64") << QByteArray("AAECAwQFBgcICQoLDA0ODw==:M+nk$/qm") << kFixturePassword;
        // The reader does not trim: a line break added by an editor is enough to make the file
        // unreadable.
        QTest::newRow("trailing line break") << kFixtureLine + "\n" << kFixturePassword;
        QTest::newRow("not UTF-8") << sealedLineOf("[\"\xff\"]") << kFixturePassword;
        // The last two bytes begin a three-byte UTF-8 character. The line is sealed correctly, so
        // it decrypts, and the failure has to come from checking the text afterwards.
        QTest::newRow("ends inside a character") << sealedLineOf("[\"\xe4\xb8") << kFixturePassword;
        QTest::newRow("empty") << QByteArray() << kFixturePassword;
        // The second part decodes to 3 bytes, fewer than the 16 a tag needs, so the tag's position
        // must not be computed without checking the length.
        QTest::newRow("shorter than a tag")
            << QByteArray("AAECAwQFBgcICQoLDA0ODw==:AAAA") << kFixturePassword;
        // 3 MiB of text gives a line of about 4 MiB, which puts these rows on the path for large
        // files. The text is plain ASCII, so the cuts and the changed byte are what makes them
        // fail.
        const QByteArray large = sealedLineOf(QByteArray(3 << 20, 'x'));
        QTest::newRow("large file cut after a group") << large.left(large.size() / 8 * 4) << kFixturePassword;
        QTest::newRow("large file cut inside a group") << large.chopped(1) << kFixturePassword;
        // Length and encoding are right and the change sits just before the tag, so nothing but
        // the tag comparison over the whole text can reveal it.
        QTest::newRow("large file, damaged at the end") << flipLastCipherByte(large) << kFixturePassword;
    }
    void unreadableFileGivesNothingAndOneLogLine() {
        QFETCH(QByteArray, content);
        QFETCH(QString, password);
        reopen(base(), password);
        putFile(base() + "/todos.enc", content);
        // Another file opens with the key: this one is damaged, the key is not at fault.
        putFile(base() + "/todolists.enc", SecureStorageService::encryptLine("[]", password));
        LogCapture log;
        QCOMPARE(read(), std::nullopt);
        // Counted after a single read, before readDetailed() runs on the same file below.
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().startsWith(kErrorLine));
        // The error line may end up in a log that others see, so the password must not appear in
        // it.
        QVERIFY(!log.lines().first().contains(password));

        const auto r = readDetailed();
        QCOMPARE(r.status, Status::Unreadable);
        QVERIFY(r.text.isEmpty());
        QCOMPARE(fileContent(base() + "/todos.enc"), content); // a read never changes the file
    }

    void missingFileIsMissingWithoutLog() {
        LogCapture log;
        // A missing file is an ordinary state, as on a first start, so neither way of reading logs
        // an error for it.
        QCOMPARE(readDetailed().status, Status::Missing);
        QCOMPARE(read(), std::nullopt);
        QVERIFY(log.lines().isEmpty());
    }

    void migratesFromNotesSubfolderOnce() {
        reopen(base(), kFixturePassword);
        putFile(base() + "/KalmoNotes/todos.enc", kFixtureLine);
        LogCapture log;
        QCOMPARE(read(), std::optional<QString>(kFixtureText));
        QCOMPARE(log.lines(),
                 QStringList{"[SecureStorageService] Successfully migrated todos.enc from KalmoNotes to " +
                             base() + "/todos.enc"});
        QCOMPARE(fileContent(base() + "/todos.enc"), kFixtureLine);
        QCOMPARE(fileContent(base() + "/KalmoNotes/todos.enc"), kFixtureLine); // the older copy stays

        log.clear();
        // The file is now in its new place, so this read finds it there and has nothing to migrate
        // or log.
        QCOMPARE(read(), std::optional<QString>(kFixtureText));
        QVERIFY(log.lines().isEmpty());
    }

    // An empty file in the older folder counts as no file at all: the status is Missing and
    // nothing is copied. An empty file in the current folder is Unreadable instead, as the "empty"
    // row above shows.
    void emptyOlderFileIsNotMigrated() {
        putFile(base() + "/KalmoNotes/todos.enc", "");
        LogCapture log;
        QCOMPARE(readDetailed().status, Status::Missing);
        QVERIFY(log.lines().isEmpty());
        QVERIFY(!QFile::exists(base() + "/todos.enc"));
    }

    void failedMigrationKeepsWorkingInOlderFolder() {
        // A folder where the new file belongs makes the copy fail.
        reopen(base(), kFixturePassword);
        QVERIFY(QDir().mkpath(base() + "/todos.enc"));
        putFile(base() + "/KalmoNotes/todos.enc", kFixtureLine);
        LogCapture log;
        QCOMPARE(read(), std::optional<QString>(kFixtureText));
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().first().startsWith(
                     "[SecureStorageService] Error migrating todos.enc from KalmoNotes: "),
                 qPrintable(log.lines().first()));

        write("[1]"); // goes to the older file
        QCOMPARE(read(), std::optional<QString>("[1]"));
        // Together with the read before it, this shows that the new text went into the older file.
        // Reads and writes must agree on the folder, or the edit would seem lost.
        QVERIFY(fileContent(base() + "/KalmoNotes/todos.enc") != kFixtureLine);
    }

    void refusesNotesSubfolder_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("refused");
        // A path is refused when its last folder is exactly KalmoNotes, with or without a trailing
        // slash. A longer name or a folder further down is accepted.
        QTest::newRow("KalmoNotes") << QStringLiteral("/data/KalmoNotes") << true;
        QTest::newRow("KalmoNotes/") << QStringLiteral("/data/KalmoNotes/") << true;
        QTest::newRow("KalmoNotesArchive") << QStringLiteral("/data/KalmoNotesArchive") << false;
        QTest::newRow("KalmoNotes inside") << QStringLiteral("/data/KalmoNotes/work") << false;
    }
    void refusesNotesSubfolder() {
        QFETCH(QString, path);
        QFETCH(bool, refused);
        LogCapture log;
        // The folder under /data need not exist, since the test looks at the chosen path and
        // neither reads nor writes there.
        reopen(path, kPassword);
        if (refused) {
            QCOMPARE(log.lines(),
                     QStringList{"[SecureStorageService] Refusing to set workspacePath to notes subfolder: " +
                                 path});
            const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            // After a refusal the service falls back to the documents folder, or to the temporary
            // folder when the platform names none.
            QCOMPARE(store().workspacePath(), docs.isEmpty() ? QDir::tempPath() : docs);
        } else {
            QVERIFY(log.lines().isEmpty());
            QCOMPARE(store().workspacePath(), path);
        }
    }

    void refusedPathLeavesDocumentsFolder() {
        reopen(QStringLiteral("/data/KalmoNotes"));
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QCOMPARE(store().workspacePath(), docs.isEmpty() ? QDir::tempPath() : docs);
        QCOMPARE(store().filePathFor(kName), store().workspacePath() + "/todos.enc");
    }

    void setsAsideUnreadableFile() {
        putFile(base() + "/todos.enc", "garbage");
        QCOMPARE(readDetailed().status, Status::Unreadable);
        LogCapture log;
        const QString moved = store().setAsideUnreadable(kName).path;
        // The path is escaped because characters such as "." in it would otherwise act as pattern
        // signs. The stamp is eight digits, a dash and six digits, and anchoring rules out any
        // suffix on this first name.
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(
                                        QRegularExpression::escape(base() + "/todos.enc.unreadable-") +
                                        R"(\d{8}-\d{6})"))
                     .match(moved)
                     .hasMatch(),
                 qPrintable(moved));
        QCOMPARE(fileContent(moved), QByteArray("garbage"));
        QVERIFY(!QFile::exists(base() + "/todos.enc"));
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().contains(moved));
        QCOMPARE(readDetailed().status, Status::Missing);
        const SetAsideResult nothing = store().setAsideUnreadable(kName); // nothing left to move
        // Nothing to move is a success with moved false. The failed rename further down also has
        // moved false, so ok() is what tells the two apart.
        QVERIFY(nothing.ok() && !nothing.moved);

        // Within the same second the names get " (2)", " (3)"; nothing is replaced either way.
        putFile(base() + "/todos.enc", "garbage again");
        const QString second = store().setAsideUnreadable(kName).path;
        putFile(base() + "/todos.enc", "garbage 3");
        const QString third = store().setAsideUnreadable(kName).path;
        // If the clock reached the next second in between, the third name has a new stamp and need
        // not carry a number. An unchanged stamp on the third means the second had it too. The
        // content checks below hold in both cases.
        if (third.startsWith(moved)) {
            QCOMPARE(second, moved + " (2)");
            QCOMPARE(third, moved + " (3)");
        }
        QCOMPARE(fileContent(second), QByteArray("garbage again"));
        QCOMPARE(fileContent(third), QByteArray("garbage 3"));
        QCOMPARE(fileContent(moved), QByteArray("garbage"));

        // A rename that fails moves nothing, writes nothing and says why.
        NoRenameStorage stuck(base(), kPassword);
        putFile(base() + "/todos.enc", "stuck");
        const SetAsideResult failed = stuck.setAsideUnreadable(kName);
        QVERIFY(!failed.ok());
        QVERIFY(!failed.moved);
        QCOMPARE(fileContent(base() + "/todos.enc"), QByteArray("stuck"));
    }

    void generatesOwnerOnlyKeyFileOnce() {
        const QString keyPath = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                                QStringLiteral("/storage.key");
        // The key file is in the test-mode config folder, which outlives each test's temporary
        // folder, so one from an earlier test or run could still be there.
        QFile::remove(keyPath);
        reopen(base());

        LogCapture log;
        write(kFixtureText);
        const QByteArray key = fileContent(keyPath);
        QCOMPARE(QByteArray::fromBase64(key).size(), 32);
        // 32 bytes take 11 base64 groups, so 44 characters. The exact size also shows that no line
        // break follows the key.
        QCOMPARE(key.size(), 44);
        // Qt reports the current user's rights as the User flags next to the Owner ones, so those
        // two are masked out. Any right for group or others would remain and fail the comparison.
        QCOMPARE(QFile::permissions(keyPath) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        for (const QString& line : log.lines())
            QVERIFY(!line.contains(QString::fromLatin1(key)));

        // A new process (here: a reset) finds the same key and reads what was written.
        reopen(base());
        QCOMPARE(read(), std::optional<QString>(kFixtureText));
        QCOMPARE(fileContent(keyPath), key);
        // The reference gets the key file's text as its password: the 44 characters are used as
        // they stand, not the 32 bytes they decode to.
        if (GcmReference::available())
            QCOMPARE(
                GcmReference::run({"open-line", QString::fromLatin1(key)}, fileContent(base() + "/todos.enc"))
                    .value_or("<did not open>"),
                kFixtureText.toUtf8());
    }

    void unusableKeyLeavesEveryFileUntouched_data() {
        QTest::addColumn<QString>("key"); // the key file: "<none>", "<folder>" or its content
        QTest::addColumn<QString>("environment");
        const QString none;
        QTest::newRow("key file missing while data exists") << "<none>" << none;
        QTest::newRow("key file empty") << none << none;
        QTest::newRow("key file only blanks") << " \n" << none;
        QTest::newRow("key file is a folder") << "<folder>" << none;
        // A readable key that simply does not fit: it opens neither of the two files, so the key
        // is blamed and not the data.
        QTest::newRow("another key") << "another-key" << none;
        QTest::newRow("wrong password in the environment") << "<none>"
                                                           << "wrong-password";
    }
    void unusableKeyLeavesEveryFileUntouched() {
        QFETCH(QString, key);
        QFETCH(QString, environment);
        const QString keyPath = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                                QStringLiteral("/storage.key");
        QFile::remove(keyPath);
        // QFile::remove does not delete a folder, which the "<folder>" row leaves at this path if
        // a run was cut short.
        QDir(keyPath).removeRecursively();
        // A destructor does the clearing because a failed check returns early from the test. A
        // wrong key left behind would be found by later tests that open the service without a
        // password.
        struct Cleanup {
            QString keyPath;
            ~Cleanup() {
                QFile::remove(keyPath);
                QDir(keyPath).removeRecursively();
                qunsetenv("KALMO_VESSA_STORAGE_PASSWORD");
            }
        } cleanup{keyPath};
        // The two words in angle brackets are instructions to the test; any other value is written
        // to the key file as it stands.
        if (key == "<folder>")
            QVERIFY(QDir().mkpath(keyPath));
        else if (key != "<none>")
            putFile(keyPath, key.toUtf8());
        if (!environment.isEmpty()) qputenv("KALMO_VESSA_STORAGE_PASSWORD", environment.toUtf8());
        const QByteArray tasks = SecureStorageService::encryptLine(kFixtureText, "the-right-key");
        const QByteArray lists = SecureStorageService::encryptLine("[]", "the-right-key");
        putFile(base() + "/todos.enc", tasks);
        putFile(base() + "/todolists.enc", lists);
        // Taken before the service is opened, so that a file added by a refused write, such as
        // new.enc, shows up in the comparison at the end.
        const auto filesBefore = QDir(base()).entryList(QDir::Files);
        reopen(base());

        // One service handles all three names, so the verdict must hold across repeated reads and
        // refused writes. new.enc does not exist, yet it is reported as KeyUnusable and not as
        // Missing, because writing it would leave files under different keys.
        for (const QString& name : {QStringLiteral("todolists.enc"), kName, QStringLiteral("new.enc")}) {
            const auto r = readDetailed(name);
            QCOMPARE(r.status, Status::KeyUnusable);
            QCOMPARE(read(name), std::nullopt);
            try {
                write("[]", name);
                // QFAIL records the failure and returns from the test, so it is reached only if
                // write() did not throw.
                QFAIL("a file was written with an unusable key");
            } catch (const FileFailure& e) {
                QCOMPARE(e.kind(), FileFailure::Kind::keyUnusable);
                // The error names the key file and not the file being written, even in the row
                // where the password came from the environment.
                QCOMPARE(e.fileName(), QStringLiteral("storage.key"));
            }
        }
        QCOMPARE(fileContent(base() + "/todos.enc"), tasks);
        QCOMPARE(fileContent(base() + "/todolists.enc"), lists);
        QCOMPARE(QDir(base()).entryList(QDir::Files), filesBefore);
        if (key == "<none>") QVERIFY(!QFileInfo::exists(keyPath)); // no new key over the data
        if (key == "<folder>") QVERIFY(QFileInfo(keyPath).isDir());
    }

    void keyThatOpensOneFileMakesAnotherDamaged() {
        // The right key opens the lists: the tasks' file, sealed with another key, is damaged data.
        putFile(base() + "/todolists.enc", SecureStorageService::encryptLine("[]", kPassword));
        putFile(base() + "/todos.enc", SecureStorageService::encryptLine(kFixtureText, "another"));
        QCOMPARE(readDetailed().status, Status::Unreadable);
        QCOMPARE(readDetailed("todolists.enc").status, Status::Ok);
        // The key has proved itself on the lists, so writing is allowed and replaces the damaged
        // file.
        write("[1]");
        // Reading through a new service shows that the text reached the disk.
        reopen(base(), kPassword);
        QCOMPARE(read(), std::optional<QString>("[1]"));
    }

    void environmentGivesPassword() {
        const QString keyPath = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                                QStringLiteral("/storage.key");
        // With the key file removed first, its absence at the end shows that a password from the
        // environment keeps the service from generating one.
        QFile::remove(keyPath);
        qputenv("KALMO_VESSA_STORAGE_PASSWORD", kFixturePassword.toUtf8());
        reopen(base());
        putFile(base() + "/todos.enc", kFixtureLine);
        QCOMPARE(read(), std::optional<QString>(kFixtureText));
        QVERIFY(!QFile::exists(keyPath));
    }
};

QTEST_GUILESS_MAIN(TestSecureStorageService)
#include "tst_secure_storage_service.moc"
