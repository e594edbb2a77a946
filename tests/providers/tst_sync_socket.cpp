/*
 * Runs the sync notifier against a test server and checks its web socket: the address and
 * handshake, pings, pulls set off by announcements, reopening after a close, and silence after
 * sign-out. Each test builds its own SyncEnv, whose number scales the notifier's timers so that
 * long intervals pass quickly. Tests that count requests first let the initial sync settle, then
 * take a baseline and compare differences, because the server's record also holds what the sign-in
 * caused.
 */
#include "support/sync_env.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

using namespace kv;
using namespace kv::test;

namespace {
const QString kEmail = QStringLiteral("a@b.c");

// Counts GET requests since the server began recording, not since the last call, so callers
// subtract an earlier count.
int pullsOf(SyncEnv& e, const QString& route) {
    return e.server.requestsTo("GET", route).size();
}
} // namespace

class TestSyncSocket : public QObject {
    Q_OBJECT

    static void ready(SyncEnv& e) {
        QVERIFY(e.signInWithPasscode(kEmail));
        // The first full sync and the opening of the socket can end in either order, so both are
        // awaited.
        QVERIFY(waitUntil([&] { return !e.sync().state().isSyncing && !e.server.openSockets().isEmpty(); },
                          10000));
        // Waiting on one more queued sync lets the work queued before it finish, so that counts
        // taken afterwards hold still.
        waitForTask(e.sync().syncPlugin("drain"));
    }

private slots:
    void addressFollowsTheOrigin_data() {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("address");
        // The scheme follows the origin: https gives wss, http gives ws. The plus sign must become
        // %2B, since a bare + in a query is often read as a space, which would name another
        // account.
        QTest::newRow("https") << "https://sync.example.org/"
                               << "wss://sync.example.org/ws/sync?email=a%2Bb%40c.d";
        QTest::newRow("http") << "http://127.0.0.1:9"
                              << "ws://127.0.0.1:9/ws/sync?email=a%2Bb%40c.d";
    }
    void addressFollowsTheOrigin() {
        QFETCH(QString, origin);
        QFETCH(QString, address);
        QCOMPARE(syncSocketAddress(origin, "a+b@c.d"), address);
    }

    void theHandshakeCarriesTheCredential() {
        SyncEnv e;
        QVERIFY(e.signIn("a+b@c.d"));
        QVERIFY(waitUntil([&] { return e.server.socketConnections() == 1; }));
        const auto handshakes = e.server.requestsTo("GET", "/ws/sync");
        QCOMPARE(handshakes.size(), 1);
        // The exact match also shows that the address carries the email alone; the token travels
        // in the Authorization header.
        QCOMPARE(handshakes.first().path, QByteArray("/ws/sync?email=a%2Bb%40c.d"));
        QCOMPARE(handshakes.first().headers.value("authorization"),
                 "Bearer " + e.sync().syncCredential()->toUtf8());
    }

    void pingsEvery15Seconds() {
        SyncEnv e(0.01); // 15 s → 150 ms
        ready(e);
        // Two pings take about 300 ms at this scale, so the 3 s limit leaves ample room for a slow
        // machine.
        QVERIFY(waitUntil([&] { return e.server.socketMessages().size() >= 2; }, 3000));
        for (const QString& m : e.server.socketMessages())
            QCOMPARE(m, QString("{\"type\":\"ping\"}"));
    }

    // The pulls column is the expected rise in GET requests on the row's route, not a total.
    void announcementsQueuePulls_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("pulls");
        QTest::newRow("one kind") << R"({"type":"plugin_update","pluginId":"todos","timestamp":5})"
                                  << "/api/sync/todos" << 1;
        QTest::newRow("one kind, others untouched") << R"({"type":"plugin_update","pluginId":"todos"})"
                                                    << "/api/sync/markdown" << 0;
        QTest::newRow("no kind") << R"({"type":"plugin_update"})"
                                 << "/api/sync/todos" << 0;
        QTest::newRow("everything") << R"({"type":"update_available"})"
                                    << "/api/sync/markdown" << 1;
        QTest::newRow("other type") << R"({"type":"hello"})"
                                    << "/api/sync/todos" << 0;
        // The text contains a known type name but doesn't parse as JSON, so it must be ignored
        // rather than matched as a string.
        QTest::newRow("not JSON") << "plugin_update"
                                  << "/api/sync/todos" << 0;
    }
    void announcementsQueuePulls() {
        QFETCH(QString, message);
        QFETCH(QString, route);
        QFETCH(int, pulls);
        SyncEnv e(1.0); // no poll during the test
        ready(e);
        const int pushesBefore = e.server.pushes("todos").size() + e.server.pushes("markdown").size();
        const int before = pullsOf(e, route);
        QWebSocket* socket = e.connectedSocket();
        QVERIFY(socket);
        // The spy is set up before the broadcast so that the message can't arrive unseen.
        QSignalSpy received(socket, &QWebSocket::textMessageReceived);
        e.server.broadcast(message);
        QVERIFY(received.wait()); // the notifier has handled it by now
        waitForTask(e.sync().syncPlugin("drain"));
        QCOMPARE(pullsOf(e, route) - before, pulls);
        // An announcement may only fetch. If it also pushed, two devices could keep announcing to
        // each other without end.
        QCOMPARE(e.server.pushes("todos").size() + e.server.pushes("markdown").size(), pushesBefore);
    }

    void aServerThatClosesAtOnceIsReopenedEvery3Seconds() {
        SyncEnv e(0.1); // 3 s → 300 ms; the 25 s poll → 2.5 s
        // Set before signing in, so that the very first socket is closed as well and the reopening
        // cycle starts by itself.
        e.server.setCloseSocketsAtOnce(true);
        QVERIFY(e.signInWithPasscode(kEmail));
        QVERIFY(waitUntil([&] { return !e.sync().state().isSyncing; }, 10000));
        waitForTask(e.sync().syncPlugin("drain"));
        const int connections = e.server.socketConnections();
        const int pulls = pullsOf(e, "/api/sync/todos");
        // Each closed socket is reopened by this timer, after 3 s of the scale.
        QVERIFY(waitUntil([&] { return e.server.socketConnections() - connections >= 3; }, 10000));
        // (The timer is made anew for each closed socket: looked at while one waits.)
        QTimer* reopen = nullptr;
        // The lookup is repeated on each try because a pointer kept from an earlier one could
        // belong to a timer already replaced.
        QTRY_VERIFY((reopen = e.sync().findChild<QTimer*>("sync_reconnect_timer")) && reopen->isActive());
        QVERIFY(reopen->isSingleShot());
        QCOMPARE(reopen->interval(), 300);
        waitForTask(e.sync().syncPlugin("drain"));
        const int reopened = e.server.socketConnections() - connections;
        // An opening pulls (the full sync reads the tasks once), unless a sync still runs: at
        // least one pull, and never more than one per opening.
        const int newPulls = pullsOf(e, "/api/sync/todos") - pulls;
        // With three reopenings counted, one to four pulls pass. The lower bound proves that a
        // reopened socket does fetch what was missed; the upper one catches pulls piling up with
        // each opening.
        QVERIFY2(newPulls >= 1 && newPulls <= reopened + 1,
                 qPrintable(QString("%1 pulls, %2 openings").arg(newPulls).arg(reopened)));
    }

    void signOutLeavesNoTimer() {
        SyncEnv e(0.01);
        ready(e);
        // Without this check, the inactive state after logout would prove nothing.
        QVERIFY(e.sync().isSocketActive());
        waitForTask(e.sync().logout(false));
        QVERIFY(!e.sync().isSocketActive());
        // Baselines are taken once logout has finished, so requests made while signing out don't
        // count.
        const int connections = e.server.socketConnections();
        const int requests = e.server.requests().size();
        // Not active: no socket, and no ping, poll or reopening timer that could connect later.
        waitForTask(e.sync().syncPlugin("drain"));
        // The sync asked for just above runs without an account, so it too must neither connect
        // nor send a request.
        QCOMPARE(e.server.socketConnections(), connections);
        QCOMPARE(e.server.requests().size(), requests);
        QVERIFY(e.server.openSockets().isEmpty());
    }
};

QTEST_MAIN(TestSyncSocket)
#include "tst_sync_socket.moc"
