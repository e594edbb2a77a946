// What writes cut short by a kill leave behind is removed at start: the writer's own new files
// beside their real ones, older than the start, in the notes folder and the data folders; nothing
// else, however alike its name.
#include "platform/async.h"
#include "platform/preference_store.h"
#include "providers/shared_preferences_provider.h"
#include "services/unfinished_writes.h"
#include "support/notes_store_env.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {

void putFile(const QString& path, qint64 ageSecs = 60) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.flush();
    if (ageSecs)
        QVERIFY(
            f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSecs), QFileDevice::FileModificationTime));
}

QStringList filesUnder(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace

class TestUnfinishedWrites : public QObject {
    Q_OBJECT
private slots:
    void removesOnlyTheWritersLeftoversFromBeforeTheStart() {
        // The notes folder holds the data folder's files too (a workspace set to it), and the
        // preferences lie in a folder of their own.
        NotesStoreEnv env;
        const QString notes = env.root();
        QTemporaryDir prefsDir;
        const QString prefsPath = prefsDir.filePath("preferences.json");
        env.c().overrideWithValue(sharedPreferencesProvider, std::make_unique<PreferenceStore>(prefsPath));
        env.c().overrideWith(secureStorageProvider, [notes](Ref&) {
            return std::make_unique<SecureStorageService>(notes, QStringLiteral("test-password"));
        });
        // The writer's leftover: its real name with the writer's mark.
        const auto leftover = [](const QString& realName) { return realName + ".~kv3f9a0c1d2e4b5a69.tmp"; };
        const QStringList kept = {
            "n001.md",
            "Sub/n002.md",
            "todos.enc",
            "notes.md.bak",  // a person's own backup
            "backup.tar",    // and an archive beside its tar
            "backup.tar.gz", //
            // A person's files beside their real ones, whatever their last extension.
            "README.md",
            "README.md.translation",
            "data.csv",
            "data.csv.backupcopy1",
            "sub/thesis.md",
            "sub/thesis.md.supervisors",
            "shop.md",
            "shop.md.finalversion",
            "todos.enc.finalversion",
            // Named as an older version named its new files: never taken, however alike.
            "n001.md.je4xy53zvkr3", "Sub/big50.md.s0aqkqc8zixn", "todos.enc.3w5e11264sgsf",
            leftover("photo.png"),               // the writer's name, but no such file is written here
            leftover("recent.md"),               // a write of this run
            leftover(".assets/not an id!.png"),  // no picture the notes would name so
            leftover("Sub/.kalmo_workspace_id"), // the identity lives in the data folder only
        };
        const QStringList leftovers = {
            leftover("n001.md"),                       // beside its note
            leftover("Sub/big50.md"),                  // a new note that never took its place
            leftover("assets/pic.png"),                // beside its real file
            leftover("todos.enc"),                     // the store's file
            leftover("ai_config_data.enc"),            // a store that does not exist (yet)
            leftover(".kalmo_workspace_id"),           // the workspace's identity
            leftover(".assets/img_1718000000000.png"), // a new picture that never took its place
        };
        for (const QString& f : kept)
            putFile(env.abs(f), f.startsWith("recent") ? 0 : 3600);
        putFile(env.abs("assets/pic.png"));
        for (const QString& f : leftovers)
            putFile(env.abs(f));
        putFile(prefsPath);
        putFile(leftover(prefsPath));
        // The conversations beside the preferences, big as a long history makes them.
        putFile(leftover(prefsDir.filePath("kalmo_vessa_ai_sessions_v1.json")));
        // The storage key and its check, in the configuration folder.
        QStandardPaths::setTestModeEnabled(true);
        const auto testMode = qScopeGuard([] { QStandardPaths::setTestModeEnabled(false); });
        const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        const QStringList configLeftovers = {leftover("storage.key.check"), leftover("storage.key")};
        for (const QString& f : configLeftovers)
            putFile(config + "/" + f);
        putFile(config + "/" + leftover("other.conf"));
        const auto configCleanup = qScopeGuard([config, configLeftovers, leftover] {
            for (const QString& f : configLeftovers)
                QFile::remove(config + "/" + f);
            QFile::remove(config + "/" + leftover("other.conf"));
        });
        putFile(prefsPath + ".je4xy53zvkr3");
        putFile(prefsDir.filePath(leftover("other.json")));
        // A link with the writer's name is not followed nor removed.
        QVERIFY(QFile::link(env.abs("n001.md"), env.abs(leftover("link.md"))));

        env.ready();
        const qint64 startedMs = QDateTime::currentMSecsSinceEpoch() - 5000;
        QStringList removed = waitForTask(removeUnfinishedWritesOf(env.c(), startedMs));
        for (QString& path : removed)
            path = path.startsWith(notes) ? QDir(notes).relativeFilePath(path) : QFileInfo(path).fileName();
        removed.sort();
        QStringList expected = leftovers;
        expected << leftover("preferences.json") << leftover("kalmo_vessa_ai_sessions_v1.json")
                 << configLeftovers;
        expected.sort();
        QCOMPARE(removed, expected);

        QStringList remaining = kept;
        remaining << "assets/pic.png"
                  << leftover("link.md");
        remaining.sort();
        QCOMPARE(filesUnder(notes), remaining);
        QVERIFY(QFileInfo::exists(config + "/" + leftover("other.conf")));
        QCOMPARE(filesUnder(prefsDir.path()),
                 (QStringList{leftover("other.json"), "preferences.json", "preferences.json.je4xy53zvkr3"}));
    }
};

QTEST_GUILESS_MAIN(TestUnfinishedWrites)
#include "tst_unfinished_writes.moc"
