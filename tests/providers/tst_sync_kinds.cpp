/*
 * Runs the sync notifier end to end against a local test server and checks what travels between
 * the device and the account's records for tasks, lists, notes, plugin configuration and home
 * decoration. A test builds a SyncEnv, signs in and lets the first full sync finish, then alters
 * local state or the server's record and starts a full or single-kind sync. It judges the outcome
 * by the result's message, the sync state, the requests the server counted and the stored records.
 * Because the first sync makes requests of its own, counts are mostly taken after it and compared
 * as differences. Messages are compared as text, so the language has to be set before the sync
 * that produces them.
 */
#include "core/app_strings.h"
#include "core/slot_manager.h"
#include "providers/locale_provider.h"
#include "providers/markdown_home_decor_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "support/file_size_limit.h"
#include "support/sync_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUrl>
#include <nlohmann/json.hpp>

using namespace kv;
using namespace kv::test;
using Json = nlohmann::ordered_json;

namespace {

// The expected request prefix in pushesAreOrderedJson spells this address out again, so the two
// must change together.
const QString kEmail = QStringLiteral("a@b.c");

// Builds a task whose creation time is fixed at 1000 ms. The caller picks only the update time,
// which is the value the merge weighs for two copies with the same id.
Todo task(const QString& id, const QString& title, qint64 updated, bool deleted = false) {
    Todo t;
    t.id = id;
    t.title = title;
    t.isDeleted = deleted;
    t.createdAt = Timestamp::fromMs(1000);
    t.updatedAt = Timestamp::fromMs(updated);
    return t;
}

// Expected lists go through the same encoder as the records put on the server, so comparisons do
// not depend on hand-written JSON.
QString encode(const QList<Todo>& todos) {
    return QString::fromStdString(Todo::encodeList(todos));
}

/// id → title (with " †" for tombstones) of a task snapshot.
QStringList summary(const QList<Todo>& todos) {
    // The list order is kept, so comparing two summaries also fails when tasks are reordered.
    // Times are left out and need a check of their own.
    QStringList out;
    for (const Todo& t : todos)
        out << t.id + ":" + t.title + (t.isDeleted ? " †" : "");
    return out;
}

} // namespace

// Qt Test runs the private slots as tests and feeds a slot the rows of its namesake ending in
// _data. The static helpers stand outside the slots section so that they are not run as tests
// themselves.
class TestSyncKinds : public QObject {
    Q_OBJECT

    /// Signed in with a passcode, the first full sync done and the queue idle.
    static void ready(SyncEnv& e) {
        QVERIFY(e.signInWithPasscode(kEmail));
        drain(e);
    }
    // Waits for the running sync to end, then asks for a kind named "drain", which no test stores.
    // Its result is ignored: what counts is that the request has finished, so that earlier work
    // does not add requests to a count taken afterwards.
    static void drain(SyncEnv& e) {
        QVERIFY(waitUntil([&] { return !e.sync().state().isSyncing; }, 10000));
        waitForTask(e.sync().syncPlugin("drain"));
    }
    // Returns the live notifier, not a copy. Loading is awaited on each call, so a test can import
    // into it or read its state straight away.
    static TodoNotifier& todos(SyncEnv& e) {
        TodoNotifier& t = e.c().read(todoProvider);
        waitForTask(t.ensureLoaded());
        return t;
    }

private slots:
    void taskPushNeedsARecordOrLocalTasks_data() {
        QTest::addColumn<bool>("record");
        QTest::addColumn<int>("pushes");
        // With nothing on either side, the first sync must not create an empty record.
        QTest::newRow("no record, no tasks") << false << 0;
        // A record that exists but has neither payload nor time is filled with an empty list,
        // which takes one push.
        QTest::newRow("record without payload") << true << 1;
    }
    void taskPushNeedsARecordOrLocalTasks() {
        QFETCH(bool, record);
        QFETCH(int, pushes);
        SyncEnv e;
        // This has to happen before ready(), because the first full sync inside ready() is the one
        // under test.
        if (record) e.server.setRecord(kEmail, "todos", {std::nullopt, std::nullopt});
        ready(e);
        // The server is new and has seen just the first sync, so the total can be compared
        // directly, without a count taken beforehand.
        QCOMPARE(e.server.pushes("todos").size(), pushes);
        // The stored text is compared after decryption; what went over the wire is an encrypted
        // payload.
        if (pushes) QCOMPARE(e.stored(kEmail, "todos"), QString("[]"));
    }

    // Looks at the raw bytes of the push, since parsing the body would hide the order of its keys.
    void pushesAreOrderedJson() {
        SyncEnv e;
        ready(e);
        waitForTask(todos(e).importTodos({task("t1", "One", 5000)}));
        QVERIFY(waitForTask(e.sync().syncPlugin("todos")).success);
        const QByteArray body = e.server.pushes("todos").last().body;
        // Fixes the first two keys, the compact form without spaces and the "gcm:" mark at the
        // start of the encrypted payload. A failure prints the first 60 bytes.
        QVERIFY2(body.startsWith("{\"email\":\"a@b.c\",\"payload\":\"gcm:"), body.left(60).constData());
        // The leading quote closes a string value, so this finds updatedAt following the payload
        // and not standing inside it.
        QVERIFY(body.contains("\",\"updatedAt\":"));
        QCOMPARE(e.server.pushes("todos").last().headers.value("content-type"),
                 QByteArray("application/json"));
        QCOMPARE(e.stored(kEmail, "todos"), encode({task("t1", "One", 5000)}));
    }

    // Gives each id one case of the merge. "same" ties at 5000 and the local copy stays; "older"
    // has 1000 against 2000 and takes the cloud's; "known" has a local deletion at 9000 that beats
    // the live cloud copy of 3000.
    void tasksMergeByIdAndTime() {
        SyncEnv e;
        ready(e);
        waitForTask(todos(e).importTodos({
            task("same", "local wins a tie", 5000),
            task("older", "local older", 1000),
            task("gone", "created and deleted here", 2000, true),
            task("known", "deleted here", 9000, true),
        }));
        // "ghost" is a tombstone the device has never seen, and "gone" above is one the server has
        // never seen. Neither has a live copy to delete on the other side, so both vanish from the
        // result. "new" exists here alone and is taken over.
        e.putRecord(kEmail, "todos",
                    encode({task("same", "cloud tie", 5000), task("older", "cloud newer", 2000),
                            task("known", "deleted here", 3000), task("ghost", "cloud tombstone", 1, true),
                            task("new", "from the cloud", 4000)}));
        const SyncResult r = waitForTask(e.sync().syncPlugin("todos"));
        QVERIFY2(r.success, qPrintable(r.message));
        // Local tasks come first in their own order, then those known only to the cloud. "known"
        // keeps its tombstone, because the server still held the task as live.
        const QStringList expected{"same:local wins a tie", "older:cloud newer", "known:deleted here †",
                                   "new:from the cloud"};
        // Device and server must end with the same list, so both are held against the same
        // expectation.
        QCOMPARE(summary(todos(e).state()), expected);
        QCOMPARE(summary(Todo::decodeList(e.stored(kEmail, "todos").toStdString())), expected);
    }

    void listsDeletedForGoodStayDeleted() {
        SyncEnv e(1.0); // the store's own list push comes 300 ms after the deletion
        ready(e);
        TodoListNotifier& lists = e.c().read(todoListProvider);
        waitForTask(lists.ensureLoaded());
        const TodoListModel gone = waitForTask(lists.addList("Gone"));
        const TodoListModel kept = waitForTask(lists.addList("Kept"));
        // Both lists have to reach the server first; otherwise the deletion below would have
        // nothing to remove there.
        QVERIFY(waitForTask(e.sync().syncPlugin("todolists")).success);
        QVERIFY(e.stored(kEmail, "todolists").contains("Gone"));
        waitForTask(lists.hardDeleteList(gone.id));
        // The id is remembered after the list is gone. This is how a pull can tell a list deleted
        // here from one that is new on the server.
        QVERIFY(lists.hardDeletedIds().contains(gone.id));
        // A pull (the server still holds it) does not bring it back, and sends the deletion the
        // server lacks in the same job.
        QVERIFY(waitForTask(e.sync().syncPlugin("todolists", true)).success);
        QCOMPARE(lists.state().size(), 1);
        QVERIFY(!e.stored(kEmail, "todolists").contains("Gone"));
        // The remembered id is dropped once the server's record no longer holds the list.
        QVERIFY(lists.hardDeletedIds().isEmpty());
        // Runs again after the id has been forgotten: the list must now stay away because neither
        // side has it any more.
        QVERIFY(waitForTask(e.sync().syncPlugin("todolists")).success);
        QCOMPARE(lists.state().size(), 1);
        QCOMPARE(lists.state().first().id, kept.id);
        QVERIFY(!e.stored(kEmail, "todolists").contains("Gone"));
        QVERIFY(lists.hardDeletedIds().isEmpty());
        const Json plain = Json::parse(e.stored(kEmail, "todolists").toStdString());
        // Json is the ordered variant and keeps the keys as they were written, so the first key
        // here is the first key in the stored text.
        QCOMPARE(QString::fromStdString(plain.begin().key()), QString("defaultListName"));
        QVERIFY(plain.contains("defaultListNameUpdatedAt") && plain.contains("lists"));
    }

    // A refused upload of one kind must surface in the result of the full sync, under the lead-in
    // for partial failures.
    void aFailedUploadIsReportedInTheFullSync() {
        SyncEnv e;
        ready(e);
        e.c().read(localeProvider).setLocale("zh"); // the messages compared below
        waitForTask(todos(e).importTodos({task("t1", "One", 5000)}));
        // Replaces the answer to POST alone. The pull of the tasks still works, so the failure can
        // come from the upload and nowhere else.
        e.server.route("POST", "/api/sync/todos", [](const auto&) {
            return LocalHttpServer::Response{500, "{}"};
        });
        const auto lastBefore = e.sync().state().lastSynced;
        const SyncResult r = waitForTask(e.sync().syncNow());
        QVERIFY(!r.success);
        // The whole message is compared, which also shows that the other kinds added no failure of
        // their own.
        QCOMPARE(r.message, QString("部分插件同步受阻: 待办上传失败 (500)"));
        QVERIFY(!r.decryptionFailed);
        // A sync some kind of which failed is not the last sync.
        QCOMPARE(e.sync().state().lastSynced, lastBefore);
    }

    // Puts a record sealed with another passcode's key under each of the five kinds. The sync must
    // report each one, keep the local task and send nothing over the records.
    void aWrongPasscodeDecryptsNothingAndPushesNothing() {
        SyncEnv e;
        ready(e);
        e.c().read(localeProvider).setLocale("zh"); // the messages compared below
        waitForTask(todos(e).importTodos({task("t1", "Mine", 5000)}));
        const int before = e.server.pushes("todos").size() + e.server.pushes("todolists").size() +
                           e.server.pushes("markdown").size() + e.server.pushes("plugins_config").size() +
                           e.server.pushes("markdown_home_decor").size();
        // The account's own salt is used for the foreign key, so the two keys differ by the
        // passcode alone.
        const auto v = e.server.verifier(kEmail);
        const qint64 later = 99999999999999; // newer than anything here
        const QByteArray otherKey = CryptoUtils::deriveKey("another-pass", v->salt);
        const auto sealed = [&](const QString& plain) {
            return CryptoUtils::encryptDataSync(plain, otherKey);
        };
        // The sealed texts are empty but well formed. A failure can therefore come from the key
        // and not from the content.
        e.server.setRecord(kEmail, "todos", {sealed("[]"), later});
        e.server.setRecord(kEmail, "todolists", {sealed("[]"), later});
        e.server.setRecord(kEmail, "markdown", {sealed("[]"), later});
        e.server.setRecord(kEmail, "plugins_config", {sealed("{}"), later});
        e.server.setRecord(kEmail, "markdown_home_decor", {sealed("{}"), later});
        const SyncResult r = waitForTask(e.sync().syncNow());
        QVERIFY(!r.success);
        QVERIFY(r.decryptionFailed);
        // A full sync joins the failures of its kinds into one message, so each text is looked for
        // inside it.
        for (const char* text : {"解密云端待办数据失败", "解密云端清单数据失败", "解密 Markdown 数据失败",
                                 "解密个人箴言与主页装扮失败", "解密插件配置失败"})
            QVERIFY2(r.message.contains(QString::fromUtf8(text)), qPrintable(r.message));
        const int after = e.server.pushes("todos").size() + e.server.pushes("todolists").size() +
                          e.server.pushes("markdown").size() + e.server.pushes("plugins_config").size() +
                          e.server.pushes("markdown_home_decor").size();
        // Had a kind treated an unreadable record as an absent one, its push would have raised
        // this sum.
        QCOMPARE(after, before);
        QCOMPARE(summary(todos(e).state()), QStringList{"t1:Mine"});
        const SyncResult one = waitForTask(e.sync().syncPlugin("todos"));
        QVERIFY(one.decryptionFailed);
        // A single-kind sync gives the bare reason, without the lead-in that a full sync puts in
        // front.
        QCOMPARE(one.message, QString("解密云端待办数据失败"));
    }

    void aConfigurationThisPasscodeCannotOpenIsNeverReplaced() {
        SyncEnv e;
        ready(e);
        e.c().read(localeProvider).setLocale("zh"); // the messages compared below
        // Another passcode's configuration, older than the one this device made at its start.
        const QByteArray otherKey = CryptoUtils::deriveKey("another-pass", e.server.verifier(kEmail)->salt);
        // A time of 1000 makes the foreign configuration older than the local one. Going by time
        // alone, the device would be entitled to push, so this shows that failed decryption
        // outranks the comparison of times.
        const SyncTestServer::Record theirs{CryptoUtils::encryptDataSync("{}", otherKey), 1000};
        e.server.setRecord(kEmail, "plugins_config", theirs);
        const int configPushes = e.server.pushes("plugins_config").size();
        // Posts to this second route are counted too, because it must stay as quiet as the record
        // itself when the configuration cannot be opened.
        const int listPosts = e.server.requestsTo("POST", "/api/user/plugins").size();
        const SyncResult full = waitForTask(e.sync().syncNow());
        QVERIFY(!full.success);
        QVERIFY(full.decryptionFailed);
        QVERIFY2(full.message.contains("解密插件配置失败"), qPrintable(full.message));
        const SyncResult one = waitForTask(e.sync().syncPlugin("plugins_config"));
        QVERIFY(one.decryptionFailed);
        QCOMPARE(one.message, QString("解密插件配置失败"));
        QCOMPARE(e.server.pushes("plugins_config").size(), configPushes);
        QCOMPARE(e.server.requestsTo("POST", "/api/user/plugins").size(), listPosts);
        // Compares the encrypted text itself, so re-sealing the same content would count as a
        // change as well.
        QCOMPARE(e.server.record(kEmail, "plugins_config")->payload, theirs.payload);
    }

    // A pull sends only the kinds whose record lacks what this device holds, and takes a newer
    // configuration.
    void aPullSendsOnlyWhatTheServerLacks() {
        SyncEnv e;
        ready(e);
        SlotManagerNotifier& slotManager = e.c().read(slotManagerProvider);
        Json config = slotManager.exportCloudConfig();
        // The device's own stamp is the base for the server's copy below, which has to be newer
        // than it.
        const qint64 stamp = config.value("updatedAt", qint64(0));
        // A configuration of the same stamp that differs: one plugin switched.
        QString flipped;
        // The loop variable refers into config, so the assignment flips the first entry whose id
        // does not start with "core." in place, and the loop stops there. Those with that prefix
        // are passed over.
        for (auto& [id, on] : config["enabled"].items()) {
            if (QString::fromStdString(id).startsWith("core.")) continue;
            on = !on.get<bool>();
            flipped = QString::fromStdString(id);
            break;
        }
        if (flipped.isEmpty()) QSKIP("no optional plugin in the configuration");
        const bool wanted = config["enabled"][flipped.toStdString()].get<bool>();
        // The stamp inside the configuration and the time of the record both become one
        // millisecond later than the device's. The pull then has to take the server's copy and has
        // no reason to push its own.
        config["updatedAt"] = stamp + 1;
        e.putRecord(kEmail, "plugins_config", QString::fromStdString(config.dump()), stamp + 1);
        // This task exists on the device alone, which makes the tasks the one kind with something
        // to send.
        waitForTask(todos(e).importTodos({task("t1", "One", 5000)}));
        const auto posts = [&](const QString& kind) { return e.server.pushes(kind).size(); };
        const qsizetype taskPosts = posts("todos");
        const qsizetype configPosts = posts("plugins_config");
        const qsizetype notePosts = posts("markdown");
        const SyncResult r = waitForTask(e.sync().syncNow(true));
        QVERIFY2(r.success, qPrintable(r.message));
        // Exactly one push for the tasks, while configuration and notes stay at their earlier
        // counts.
        QCOMPARE(posts("todos"), taskPosts + 1);
        QVERIFY(e.stored(kEmail, "todos").contains("One"));
        QCOMPARE(posts("plugins_config"), configPosts);
        QCOMPARE(posts("markdown"), notePosts);
        // Read back through the slot manager, which shows that the pulled configuration was
        // applied and not just downloaded.
        QCOMPARE(slotManager.exportCloudConfig()["enabled"][flipped.toStdString()].get<bool>(), wanted);
        // Nothing lacks now: the next pull sends nothing.
        const int all = e.server.recordRequestCount();
        QVERIFY(waitForTask(e.sync().syncNow(true)).success);
        // The second pull must have asked the server something. Without this, the unchanged push
        // count would also hold for a sync that did nothing.
        QVERIFY(e.server.recordRequestCount() > all);
        QCOMPARE(posts("todos"), taskPosts + 1);
    }

    void homeDecoration_data() {
        QTest::addColumn<QString>("storedLocal");
        QTest::addColumn<bool>("takesCloud");
        QTest::addColumn<bool>("pushes");
        // An untouched decoration gives way to the cloud's, although the cloud's stamp is as low
        // as 10.
        QTest::newRow("never customised, never stamped") << QString() << true << false;
        // A decoration customised without a stamp has no time to compare, yet it must win over the
        // cloud's stamp of 10 and be uploaded.
        QTest::newRow("customised, never stamped") << R"({"title":"Mine"})" << false << true;
    }
    void homeDecoration() {
        QFETCH(QString, storedLocal);
        QFETCH(bool, takesCloud);
        QFETCH(bool, pushes);
        SyncEnv e;
        // The preference is written before ready(), so the decoration is already in place when the
        // first sync runs.
        if (!storedLocal.isEmpty())
            e.env->prefs->setString(MarkdownHomeDecorNotifier::kPreferenceKey, storedLocal);
        ready(e);
        // Taken after ready(), because the first sync may already have sent a customised
        // decoration.
        const int before = e.server.pushes("markdown_home_decor").size();
        e.putRecord(kEmail, "markdown_home_decor", R"({"title":"Cloud","updatedAt":10})", 10);
        const SyncResult r = waitForTask(e.sync().syncPlugin("markdown_home_decor"));
        QVERIFY2(r.success, qPrintable(r.message));
        const MarkdownHomeDecor& local = e.c().read(markdownHomeDecorProvider).state();
        QCOMPARE(local.title, std::optional<QString>(takesCloud ? "Cloud" : "Mine"));
        QCOMPARE(e.server.pushes("markdown_home_decor").size() - before, pushes ? 1 : 0);
        if (pushes) {
            // A decoration that had no stamp must have received one by now. The same value has to
            // appear in the payload, on the record and in the saved preference, or a later
            // comparison of times would go by different numbers.
            QVERIFY(local.updatedAt > 1000);
            const Json sent = Json::parse(e.stored(kEmail, "markdown_home_decor").toStdString());
            QCOMPARE(sent["updatedAt"].get<qint64>(), local.updatedAt);
            QCOMPARE(*e.server.record(kEmail, "markdown_home_decor")->updatedAt, local.updatedAt);
            QVERIFY(
                e.env->prefs->getString(MarkdownHomeDecorNotifier::kPreferenceKey)->contains("updatedAt"));
        }
    }

    void kindIds_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("path");
        // An empty path marks a kind that must be refused; any other path is the one whose GET
        // must be seen.
        QTest::newRow("alias of the configuration") << "installed_plugins"
                                                    << "/api/sync/plugins_config";
        QTest::newRow("unknown") << "foo" << QString();
    }
    void kindIds() {
        QFETCH(QString, kind);
        QFETCH(QString, path);
        SyncEnv e;
        ready(e);
        e.c().read(localeProvider).setLocale("zh"); // the messages compared below
        // Counted on the one path that the alias row expects. A row with a different path would
        // need its count taken on that path.
        const int before = e.server.requestsTo("GET", "/api/sync/plugins_config").size();
        const SyncResult r = waitForTask(e.sync().syncPlugin(kind));
        if (path.isEmpty()) {
            QCOMPARE(r.message, QString("未知插件"));
            QVERIFY(!r.success);
        } else {
            QVERIFY2(r.success, qPrintable(r.message));
            QCOMPARE(e.server.requestsTo("GET", path).size(), before + 1);
        }
    }

    void faultsOnAPullChangeNothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fault");
        for (const char* kind : {"todos", "todolists", "markdown", "plugins_config", "markdown_home_decor"}) {
            for (const char* fault : {"500", "malformed", "wrong shape", "dropped", "stall"})
                QTest::addRow("%s %s", kind, fault) << QString(kind) << QString(fault);
        }
    }
    // Breaks the pull of one kind in the given way and checks that server and device stay as they
    // were. It then removes the fault and expects the same kind to succeed, so a failed job must
    // not block the ones after it.
    void faultsOnAPullChangeNothing() {
        QFETCH(QString, kind);
        QFETCH(QString, fault);
        // Newer than anything here, so that every kind opens the snapshot.
        const qint64 kStamp = 99999999999999;
        SyncEnv e; // a request without an answer for 600 ms times out
        ready(e);
        waitForTask(todos(e).importTodos({task("t1", "Local", 5000)}));
        const QString path = "/api/sync/" + kind;
        // Tasks, lists and notes get an empty array, the other two an empty object. Each is a
        // content its kind accepts, as the closing sync with this same record has to succeed.
        const SyncTestServer::Record serverCopy{
            e.seal(kEmail, kind == "todolists" || kind == "todos" || kind == "markdown" ? "[]" : "{}"),
            kStamp};
        e.server.setRecord(kEmail, kind, serverCopy);
        // Four of the faults spoil the answer of the route. "wrong shape" leaves the transport
        // alone and replaces the record by one that decrypts properly but holds a plain string.
        if (fault == "500")
            e.server.setFault(path, {.status = 500, .body = "oops"});
        else if (fault == "malformed")
            e.server.setFault(path, {.status = 200, .body = "{\"payload\":"});
        else if (fault == "wrong shape")
            e.server.setRecord(kEmail, kind, {e.seal(kEmail, "\"just a text\""), kStamp});
        else if (fault == "dropped")
            e.server.setFault(path, {.drop = true});
        else
            e.server.setFault(path, {.stall = true});
        const QList<Todo> localBefore = todos(e).state();
        // Read after the fault is set up, because "wrong shape" has just put a different record in
        // place.
        const auto copyBefore = e.server.record(kEmail, kind);
        const int pushesBefore = e.server.pushes(kind).size();
        // Only the stalled pull runs on the short scale (its 60 s last 60 ms), so that a busy
        // machine cannot time out the requests around it.
        if (fault == "stall") e.c().read(timeScaleProvider).setFactor(0.001);
        const SyncResult r = waitForTask(e.sync().syncPlugin(kind));
        // Put back before the checks, so the recovery sync at the end has its normal time to
        // answer.
        e.c().read(timeScaleProvider).setFactor(e.timeScale);
        QVERIFY(!r.success);
        // A transport or format fault must not be reported as a wrong passcode.
        QVERIFY(!r.decryptionFailed);
        QCOMPARE(e.server.pushes(kind).size(), pushesBefore);
        QCOMPARE(e.server.record(kEmail, kind)->payload, copyBefore->payload);
        QCOMPARE(e.server.record(kEmail, kind)->updatedAt, std::optional<qint64>(kStamp));
        QCOMPARE(summary(todos(e).state()), summary(localBefore));
        // The queue goes on.
        e.server.clearFaults();
        // Clearing the faults does not undo "wrong shape", which lives in the record, so the good
        // copy is stored again.
        e.server.setRecord(kEmail, kind, serverCopy);
        const SyncResult next = waitForTask(e.sync().syncPlugin(kind));
        QVERIFY2(next.success, qPrintable(next.message));
    }

    // Lets the server drop the connection during the upload of the tasks, which ends in an error
    // where a 500 would be an ordinary answer. The full sync must catch it, go on with the later
    // kinds and come to rest.
    void anErrorEscapingAKindLeavesTheOtherKindsToRun() {
        SyncEnv e;
        ready(e);
        e.c().read(localeProvider).setLocale("zh"); // the messages compared below
        waitForTask(todos(e).importTodos({task("t1", "One", 5000)}));
        // Removed so that its absence at the end proves that the failed sync saved no time.
        e.env->prefs->remove("sync_last_time");
        e.server.route("POST", "/api/sync/todos", [](const auto&) {
            LocalHttpServer::Response r;
            r.drop = true;
            return r;
        });
        const auto lastBefore = e.sync().state().lastSynced;
        const int decorPulls = e.server.requestsTo("GET", "/api/sync/markdown_home_decor").size();
        const SyncResult r = waitForTask(e.sync().syncNow());
        // The decoration is pulled after the tasks in a full sync, so one more GET here shows that
        // the run went past the failure.
        QCOMPARE(e.server.requestsTo("GET", "/api/sync/markdown_home_decor").size(), decorPulls + 1);
        QVERIFY(!r.success);
        QVERIFY2(r.message.contains("网络异常或连接失败: "), qPrintable(r.message));
        QVERIFY(!e.sync().state().isSyncing);
        QCOMPARE(e.sync().state().lastSynced, lastBefore);
        QVERIFY(!e.env->prefs->containsKey("sync_last_time"));
        const SyncResult one = waitForTask(e.sync().syncPlugin("todos"));
        // The same dropped upload has another lead-in when the kind is synced alone: it names the
        // tasks, where the full sync speaks of the network.
        QVERIFY2(one.message.startsWith("同步待办失败: "), qPrintable(one.message));
    }

    // A record that cannot be read fails its own kind, says so (it is no network failure), changes
    // nothing here and leaves the other kinds to run.
    void anUnreadableRecordFailsItsKindAlone_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("named"); // what the person calls the kind
        QTest::newRow("notes, not JSON") << "markdown" << "{not json" << "笔记";
        // Valid JSON with wrong types: numbers where texts belong, and an element that is no
        // object at all.
        QTest::newRow("notes, wrong types") << "markdown" << R"([{"id":1,"title":2}, 3])" << "笔记";
        QTest::newRow("tasks, not JSON") << "todos" << "{not json" << "待办";
        QTest::newRow("lists, not JSON") << "todolists" << "no" << "清单";
        // Nested deeper than any record: refused before it is built, as copying it would run off the stack.
        const QString deep = QString(100000, u'[') + QString(100000, u']');
        // The nesting sits in one field of an otherwise normal task, whereas the notes row below
        // makes the whole record nested. Both depths must be noticed.
        QTest::newRow("tasks, a task holding 100000 arrays")
            << "todos" << R"([{"id":"t","title":"x","tags":)" + deep + "}]" << "待办";
        QTest::newRow("notes, nested 100000 deep") << "markdown" << deep << "笔记";
        QTest::newRow("lists, a list holding 100000 arrays") << "todolists" << R"({"lists":)" + deep + "}"
                                                             << "清单";
    }
    void anUnreadableRecordFailsItsKindAlone() {
        QFETCH(QString, kind);
        QFETCH(QString, plain);
        QFETCH(QString, named);
        SyncEnv e;
        ready(e);
        e.c().read(localeProvider).setLocale("zh"); // the messages compared below
        const auto lastBefore = e.sync().state().lastSynced;
        // The far-off time makes the record newer than the local data, so the kind has to open it
        // and cannot pass it by as outdated.
        e.putRecord(kEmail, kind, plain, 99999999999999);
        const auto stored = e.server.record(kEmail, kind);
        const int decorPulls = e.server.requestsTo("GET", "/api/sync/markdown_home_decor").size();
        const SyncResult r = waitForTask(e.sync().syncNow());
        QVERIFY(!r.success);
        // The parser's own English words stay in the log.
        QVERIFY2(r.message.contains("云端数据无法读取: " + named) && !r.message.contains("网络") &&
                     !r.message.contains("json.exception"),
                 qPrintable(r.message));
        // Exactly this kind is marked as failed. A second key would mean that the error had
        // spread.
        QCOMPARE(e.sync().state().failedKinds.keys(), QStringList{kind});
        QCOMPARE(e.server.requestsTo("GET", "/api/sync/markdown_home_decor").size(), decorPulls + 1);
        QCOMPARE(e.server.record(kEmail, kind)->payload, stored->payload); // nothing sent over it
        // A single-kind sync says the same.
        const SyncResult single = waitForTask(e.sync().syncPlugin(kind));
        QCOMPARE(single.message, "云端数据无法读取: " + named);
        // Checked after both the full and the single-kind sync, neither of which may move the time
        // of the last success.
        QCOMPARE(e.sync().state().lastSynced, lastBefore);
        QVERIFY(!e.sync().state().isSyncing);
    }

    // Every failure says what failed in the person's language: in English no Chinese lead-in stays
    // in front of the reason, in Chinese the texts stay as they are.
    void failuresSayWhatFailedInThePersonsLanguage_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        const QString refusedZh = "同步服务器拒绝连接（服务器可能未运行）";
        const QString refusedEn = "The sync server refused the connection (it may not be running)";
        const QString closedZh = "同步服务器中断了连接";
        const QString closedEn = "The sync server closed the connection";
        // Holds one fault with the full message expected in each language. The fault's name also
        // selects the branch in the test, partly by its beginning or end, so renaming one can send
        // it elsewhere.
        struct Case {
            const char* fault;
            QString zh;
            QString en;
        };
        // With the server stopped, the five kinds fail one after the other and are joined by "; "
        // in the order configuration, tasks, lists, notes, decoration. The comparison is exact, so
        // this order is part of what is tested.
        const QList<Case> cases{
            {"server stopped",
             "部分插件同步受阻: 拉取插件配置失败，已中止推送: " + refusedZh +
                 "; 拉取远端待办失败，已中止推送以保护远端数据: " + refusedZh +
                 "; 拉取远端清单失败，已中止推送以保护远端数据: " + refusedZh +
                 "; 拉取远端 Markdown 笔记失败，已中止推送: " + refusedZh +
                 "; 拉取个人箴言与主页装扮失败: " + refusedZh,
             "Some data did not sync: Plugin configuration not fetched, upload stopped: " + refusedEn +
                 "; Tasks not fetched, upload stopped to protect the cloud data: " + refusedEn +
                 "; Lists not fetched, upload stopped to protect the cloud data: " + refusedEn +
                 "; Notes not fetched, upload stopped: " + refusedEn +
                 "; Fetching the motto and home decoration failed: " + refusedEn},
            {"task upload refused", "部分插件同步受阻: 待办上传失败 (500)",
             "Some data did not sync: Uploading the tasks failed (500)"},
            {"note upload refused", "Markdown 上传失败 (500)", "Uploading the notes failed (500)"},
            {"task pull refused",
             // The server's own words ("oops") stay in the log.
             "拉取远端待办失败，已中止推送以保护远端数据: 拉取云端待办失败 HTTP 500",
             "Tasks not fetched, upload stopped to protect the cloud data: Fetching the cloud tasks failed: "
             "HTTP 500"},
            {"note pull refused", "拉取远端 Markdown 异常 (500)", "Fetching the notes failed (500)"},
            {"configuration pull refused", "拉取插件配置异常 (500)",
             "Fetching the plugin configuration failed (500)"},
            {"wrong passcode", "解密云端待办数据失败", "Decrypting the cloud tasks failed"},
            {"unreadable record", "云端数据无法读取: 笔记", "The cloud record cannot be read: notes"},
            {"unknown kind", "未知插件", "Unknown data kind"},
            {"upload dropped", "同步待办失败: " + closedZh, "Syncing the tasks failed: " + closedEn},
            {"upload dropped, full sync", "部分插件同步受阻: 网络异常或连接失败: " + closedZh,
             "Some data did not sync: Network error or connection failure: " + closedEn},
            {"no usable address", "拉取远端待办失败，已中止推送以保护远端数据: 同步服务器地址不可用",
             "Tasks not fetched, upload stopped to protect the cloud data: No usable sync server address"},
            {"signed out", "请先登录并设置端到端加密口令",
             "Sign in and set the end-to-end encryption passcode first"},
        };
        // Each case becomes two rows, so the 13 cases run as 26 tests.
        for (const Case& c : cases) {
            QTest::addRow("%s, zh", c.fault) << QString(c.fault) << "zh" << c.zh;
            QTest::addRow("%s, en", c.fault) << QString(c.fault) << "en" << c.en;
        }
    }
    void failuresSayWhatFailedInThePersonsLanguage() {
        QFETCH(QString, fault);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        SyncEnv e;
        ready(e);
        e.c().read(localeProvider).setLocale(language);
        // Affects POST alone, so the pull before the upload still succeeds. With drop set, the
        // connection ends without an answer and the 500 is not seen.
        const auto refuse = [&](const QString& path, bool drop = false) {
            e.server.route("POST", path, [drop](const auto&) {
                LocalHttpServer::Response r{500, "{}"};
                r.drop = drop;
                return r;
            });
        };
        SyncResult r;
        if (fault == "server stopped") {
            e.server.stop();
            r = waitForTask(e.sync().syncNow());
        } else if (fault == "task upload refused" || fault.startsWith("upload dropped")) {
            waitForTask(todos(e).importTodos({task("t1", "One", 5000)}));
            refuse("/api/sync/todos", fault != "task upload refused");
            // "task upload refused" and the row ending in "full sync" go through syncNow and
            // expect its lead-in. Plain "upload dropped" syncs the tasks alone.
            r = waitForTask(fault.endsWith("full sync") || fault == "task upload refused"
                                ? e.sync().syncNow()
                                : e.sync().syncPlugin("todos"));
        } else if (fault == "note upload refused") {
            // The test adds no note of its own; a sync of the notes alone is expected to reach the
            // upload regardless.
            refuse("/api/sync/markdown");
            r = waitForTask(e.sync().syncPlugin("markdown"));
        } else if (fault.endsWith("pull refused")) {
            // The kind comes from the first word of the fault; "configuration" matches neither
            // test and falls through to plugins_config.
            const QString kind = fault.startsWith("task")   ? "todos"
                                 : fault.startsWith("note") ? "markdown"
                                                            : "plugins_config";
            e.server.setFault("/api/sync/" + kind, {.status = 500, .body = "oops"});
            r = waitForTask(e.sync().syncPlugin(kind));
        } else if (fault == "wrong passcode") {
            const QByteArray otherKey =
                CryptoUtils::deriveKey("another-pass", e.server.verifier(kEmail)->salt);
            e.server.setRecord(kEmail, "todos",
                               {CryptoUtils::encryptDataSync("[]", otherKey), 99999999999999});
            r = waitForTask(e.sync().syncPlugin("todos"));
        } else if (fault == "unreadable record") {
            e.putRecord(kEmail, "markdown", "{not json", 99999999999999);
            r = waitForTask(e.sync().syncPlugin("markdown"));
        } else if (fault == "unknown kind") {
            r = waitForTask(e.sync().syncPlugin("foo"));
        } else if (fault == "no usable address") {
            // The address itself must be turned down, with a message of its own that differs from
            // the one for a refused connection.
            e.c().read(syncBaseUrlProvider).set("http://sync.example.com");
            r = waitForTask(e.sync().syncPlugin("todos"));
        } else {
            // Reached by "signed out", and by any fault name that matches no branch above, so a
            // new row needs its own branch before this one.
            waitForTask(e.sync().logout(false));
            r = waitForTask(e.sync().syncNow());
        }
        QVERIFY(!r.success);
        QCOMPARE(r.message, expected);
        // The script test finds ideographs but not the punctuation used with them, hence the two
        // ranges. The bracket "（" in refusedZh, for example, is U+FF08 and falls into the second.
        // As the message already equals the expected text, this guards the English column of the
        // table itself.
        if (language == "en") {
            const bool chinese = std::any_of(r.message.cbegin(), r.message.cend(), [](QChar ch) {
                return ch.script() == QChar::Script_Han ||
                       (ch.unicode() >= 0x3000 && ch.unicode() <= 0x303F) ||
                       (ch.unicode() >= 0xFF00 && ch.unicode() <= 0xFFEF);
            });
            QVERIFY2(!chinese, qPrintable(r.message));
        }
    }

    // A request that reaches no answer says why in the person's language, never in Qt's English;
    // each kind keeps its failure until an attempt of it goes through.
    void aRequestWithoutAnswerSaysWhyInThePersonsLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("stall");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused, zh") << "zh" << false << "同步服务器拒绝连接（服务器可能未运行）";
        QTest::newRow("refused, en") << "en" << false << "The sync server refused the connection (it may not be running)";
        QTest::newRow("no answer, zh") << "zh" << true << "同步服务器长时间无应答";
        QTest::newRow("no answer, en") << "en" << true << "The sync server did not answer in time";
    }
    void aRequestWithoutAnswerSaysWhyInThePersonsLanguage() {
        QFETCH(QString, language);
        QFETCH(bool, stall);
        QFETCH(QString, reason);
        SyncEnv e;
        ready(e);
        e.c().read(localeProvider).setLocale(language);
        // Kept because the server is started again on the same port further down, where the
        // client's address still points.
        const quint16 port = QUrl(e.server.baseUrl()).port();
        // The stall hits one request for the tasks and is then used up, so a single kind fails. A
        // stopped server fails all five.
        if (stall)
            e.server.setFault("/api/sync/todos", {.stall = true, .times = 1});
        else
            e.server.stop();
        const SyncResult r = waitForTask(e.sync().syncNow(true));
        QVERIFY(!r.success);
        QVERIFY2(r.message.contains(reason), qPrintable(r.message));
        // Parts of English network error texts. They must not show up in either language, not even
        // appended to the translated reason.
        for (const char* english : {"Connection refused", "Operation canceled", "closed"})
            QVERIFY2(!r.message.contains(QLatin1String(english)), qPrintable(r.message));
        const SyncState failed = e.sync().state();
        QVERIFY(failed.failedKinds.contains("todos"));
        QCOMPARE(failed.failedKinds.size(), stall ? 1 : 5);
        // The state keeps the same text that the caller received.
        QCOMPARE(failed.lastFailure, r.message);
        QVERIFY(!failed.isUpToDate());
        // A failed pull leaves nothing marked as waiting to be sent. The plain syncNow below does
        // set the mark, since its purpose was to send.
        QVERIFY(!failed.pendingSince);

        if (!stall) {
            // "Sync Now" while the server is away: every kind waits to be sent.
            const SyncResult sent = waitForTask(e.sync().syncNow());
            QVERIFY(!sent.success);
            QVERIFY(e.sync().state().pendingSince);
            QVERIFY(e.server.start(port));
            // A kind that goes through clears its own failure only.
            QVERIFY(waitForTask(e.sync().syncPlugin("todos", true)).success);
            QVERIFY(!e.sync().state().failedKinds.contains("todos"));
            // Five kinds had failed and the tasks have now gone through, which leaves four.
            QCOMPARE(e.sync().state().failedKinds.size(), 4);
            // The remembered message is that of the last full sync and stays while other kinds are
            // still failing, even though the tasks it mentions are through.
            QCOMPARE(e.sync().state().lastFailure, sent.message);
        }
        // A pull that finds the server holding everything leaves nothing waiting to be sent.
        QVERIFY(waitForTask(e.sync().syncNow(true)).success);
        QVERIFY(e.sync().state().failedKinds.isEmpty());
        // With no failed kind left, the message and the waiting mark go as well, and only then
        // does the state count as up to date.
        QVERIFY(!e.sync().state().lastFailure);
        QVERIFY(!e.sync().state().pendingSince);
        QVERIFY(e.sync().state().isUpToDate());
    }

    // A pull whose notes cannot all be written here has failed: nothing is sent over the server's
    // record, the last sync stays where it was, and the next pull writes what is missing.
    void aNotesPullThatCannotBeWrittenFailsItsKind() {
        SyncEnv e;
        ready(e);
        e.c().read(localeProvider).setLocale("zh");
        Json notes = Json::array();
        const QString big(256 * 1024, u'x');
        // The oversized note stands between two small ones, so the pull meets the failure in the
        // middle of its work.
        for (const auto& [title, text] : {std::pair{QStringLiteral("First"), QStringLiteral("one")},
                                          {QStringLiteral("Big"), big},
                                          {QStringLiteral("Last"), QStringLiteral("three")}}) {
            MarkdownNote n;
            // Id and title are the same, and the files looked for below are the title with ".md"
            // added.
            n.id = n.title = title;
            n.content = text;
            n.updatedAt = QDateTime::fromMSecsSinceEpoch(5000);
            notes.push_back(n.toMap());
        }
        e.putRecord(kEmail, "markdown", QString::fromStdString(notes.dump()), 99999999999999);
        const auto record = e.server.record(kEmail, "markdown");
        const auto lastBefore = e.sync().state().lastSynced;
        const int pushesBefore = e.server.pushes("markdown").size();
        SyncResult r;
        {
            // The limit of 64 KiB lies below the 256 KiB of the big note and above the small ones.
            // It holds for this block alone, so the sync after it can write the file.
            const FileSizeLimit limit(64 * 1024); // the big note's file cannot be written
            r = waitForTask(e.sync().syncNow());
        }
        QVERIFY(!r.success);
        // The expected text is built from the same string functions, with the cause placed inside
        // the sentence about unwritten notes.
        QVERIFY2(r.message.contains(AppStrings(true).syncNotesNotWritten(AppStrings(true).fileCannotWrite())),
                 qPrintable(r.message));
        QVERIFY(e.sync().state().failedKinds.contains("markdown"));
        QVERIFY(!e.sync().state().isUpToDate());
        QCOMPARE(e.sync().state().lastSynced, lastBefore);
        // The device now holds fewer notes than the server. A push from this state would replace
        // the complete record by the incomplete one.
        QCOMPARE(e.server.pushes("markdown").size(), pushesBefore);
        QCOMPARE(e.server.record(kEmail, "markdown")->payload, record->payload);
        // A note that could be written stays on disk although the kind as a whole has failed.
        QVERIFY(QFile::exists(e.notesRoot() + "/First.md"));

        const SyncResult next = waitForTask(e.sync().syncNow());
        QVERIFY2(next.success, qPrintable(next.message));
        QVERIFY(e.sync().state().isUpToDate());
        QVERIFY(e.sync().state().lastSynced != lastBefore);
        // Sizes are in bytes and the texts are plain ASCII, so "one" gives 3, "three" gives 5 and
        // the big note 262144. A file cut short by the limit would show here.
        for (const auto& [file, size] :
             {std::pair{"First.md", 3}, {"Big.md", int(big.size())}, {"Last.md", 5}})
            QCOMPARE(QFileInfo(e.notesRoot() + "/" + file).size(), size);
    }

    // A pulled note that cannot be written here for a reason of its own says that reason, not
    // another one.
    void aNotesPullThatCannotBeWrittenNamesItsCause() {
        SyncEnv e;
        ready(e);
        e.c().read(localeProvider).setLocale("zh");
        MarkdownNote n;
        n.id = n.title = QString(300, u'n'); // longer than a file name may be
        n.content = "text";
        n.updatedAt = QDateTime::fromMSecsSinceEpoch(5000);
        Json notes = Json::array();
        // The record holds this one note, so the reason in the message can come from nothing else.
        notes.push_back(n.toMap());
        e.putRecord(kEmail, "markdown", QString::fromStdString(notes.dump()), 99999999999999);
        const SyncResult r = waitForTask(e.sync().syncNow());
        QVERIFY(!r.success);
        const AppStrings zh(true);
        // The message must carry the cause about the name's length, and the next check excludes
        // the general one about an unwritable file.
        QVERIFY2(r.message.contains(zh.syncNotesNotWritten(zh.fileNameTooLong())), qPrintable(r.message));
        QVERIFY2(!r.message.contains(zh.fileCannotWrite()), qPrintable(r.message));
    }

    void jobsNeverInterleave() {
        SyncEnv e(1.0); // real time: no poll or delayed push adds its own requests meanwhile
        ready(e);
        // Delays the first answer for the tasks by 30 ms, which gives the second job a chance to
        // be asked for while the full sync is still under way.
        e.server.setFault("/api/sync/todos", {.status = 404, .body = "{}", .delayMs = 30, .times = 1});
        // Requests made by ready() lie before this index and are left out of the order checked
        // below.
        const int start = e.server.requests().size();
        bool firstDone = false;
        bool secondDone = false;
        // The notifier and the flag are passed as parameters, not captured. The lambda is a
        // temporary that is gone once the statement ends, while its coroutine goes on and keeps
        // its parameters in its own frame.
        auto first = [](SyncNotifier* s, bool* done) -> QCoro::Task<> {
            co_await s->syncNow(true);
            *done = true;
        }(&e.sync(), &firstDone);
        auto second = [](SyncNotifier* s, bool* done) -> QCoro::Task<> {
            co_await s->syncPlugin("plugins_config", true);
            *done = true;
        }(&e.sync(), &secondDone);
        QVERIFY(waitUntil([&] { return firstDone && secondDone; }, 10000));
        // The second job's request comes after the last request of the full sync.
        QStringList routes;
        for (qsizetype i = start; i < e.server.requests().size(); ++i)
            routes << e.server.requests()[i].route;
        // One request belongs to the full sync and one to the single-kind job.
        QCOMPARE(routes.count("/api/sync/plugins_config"), 2);
        // The later configuration request must come after the full sync's decoration request,
        // which means that the second job waited for the first to finish.
        QVERIFY(routes.lastIndexOf("/api/sync/plugins_config") >
                routes.indexOf("/api/sync/markdown_home_decor"));
        // Places the full sync's own configuration request before its decoration request. It also
        // fails if the decoration was not requested at all: indexOf then gives -1, which the check
        // before would accept.
        QVERIFY(routes.indexOf("/api/sync/markdown_home_decor") > routes.indexOf("/api/sync/plugins_config"));
    }
};

// Supplies the main function that runs the slots. The moc include after it is needed because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestSyncKinds)
#include "tst_sync_kinds.moc"
