// Requests run on the network thread and are mirrored on the calling thread: bodies arrive whole
// and in order, cancelling reaches the server, and a mirror or the thread may go first.
#include "services/network_thread.h"
#include "support/local_http_server.h"

#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace kv;
using kv::test::LocalHttpServer;

class TestNetworkThread : public QObject {
    Q_OBJECT
private slots:
    void largeUploadAndStreamedAnswerArriveWhole();
    void cancelling_data();
    void cancelling();
    void threadGoingFirstLeavesTheMirrorUsable();
    void refusedConnectionIsReported();
};

namespace {

QNetworkRequest requestTo(const LocalHttpServer& server, const char* path) {
    return QNetworkRequest(QUrl(server.baseUrl() + QLatin1String(path)));
}

} // namespace

void TestNetworkThread::largeUploadAndStreamedAnswerArriveWhole() {
    LocalHttpServer server;
    QVERIFY(server.start());
    LocalHttpServer::Response response;
    // The body is "0;" to "19;" as twenty separate chunks, and only chunk 10 carries a nonzero
    // second value. Joining them in the wrong order or losing one changes the expected text.
    for (int i = 0; i < 20; ++i) response.chunks.append({QByteArray::number(i) + ';', i == 10 ? 30 : 0});
    server.setResponse(response);

    QByteArray upload(8 * 1024 * 1024, Qt::Uninitialized);
    // The letters repeat every 26 bytes, which no power of two is a multiple of. A 64 KiB block
    // lost or swapped in transit shifts the pattern by 65536 % 26 = 16 letters, so the final
    // comparison notices it.
    for (qsizetype i = 0; i < upload.size(); ++i) upload[i] = char('a' + i % 26);
    NetworkThread network;
    // post() hands over a raw pointer that the caller owns. Locals are destroyed in reverse order,
    // so here the mirror goes first, then the network thread, then the server.
    std::unique_ptr<ThreadedReply> reply(network.post(requestTo(server, "/up"), upload));
    QByteArray received;
    int metaBeforeData = 0;
    // Adds 1 while no body byte has been read and 0 afterwards, so the expected total of 1 means
    // exactly one metadata signal came ahead of the data.
    connect(reply.get(), &ThreadedReply::metaDataChanged, this, [&] { metaBeforeData += received.isEmpty(); });
    connect(reply.get(), &ThreadedReply::readyRead, this, [&] { received += reply->readAll(); });
    QSignalSpy finished(reply.get(), &ThreadedReply::finished);
    QVERIFY(finished.wait(20000));

    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->httpStatus(), 200);
    QCOMPARE(metaBeforeData, 1);
    QByteArray expected;
    for (int i = 0; i < 20; ++i) expected += QByteArray::number(i) + ';';
    // readyRead has drained the reply each time; readAll() here picks up whatever was left after
    // the last signal.
    QCOMPARE(received + reply->readAll(), expected);
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(server.requests().front().body == upload);
}

void TestNetworkThread::cancelling_data() {
    QTest::addColumn<bool>("deleteInstead");
    QTest::newRow("abort") << false;
    QTest::newRow("mirror deleted") << true;
}

void TestNetworkThread::cancelling() {
    QFETCH(bool, deleteInstead);
    LocalHttpServer server;
    QVERIFY(server.start());
    LocalHttpServer::Response response;
    // The long value on the second chunk keeps the answer unfinished while the first one triggers
    // readyRead, so the cancel hits a running transfer.
    response.chunks = {{"first;", 0}, {"never;", 5000}};
    server.setResponse(response);

    NetworkThread network;
    auto* reply = network.post(requestTo(server, "/slow"), "x");
    QSignalSpy finished(reply, &ThreadedReply::finished);
    QSignalSpy ready(reply, &ThreadedReply::readyRead);
    QVERIFY(ready.wait(5000));
    if (deleteInstead) {
        delete reply;
    } else {
        reply->abort();
        // Finished at once, like a reply cancelled on its own thread, and nothing arrives after it.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        QVERIFY(reply->isFinished());
    }
    // The server sees the closed connection some time after the cancel, so its count is polled
    // instead of read once.
    QTRY_COMPARE_WITH_TIMEOUT(server.clientClosures(), 1, 5000);
    if (!deleteInstead) {
        // Runs the event loop a little longer so that a second finished signal still on its way
        // would be counted.
        QTest::qWait(50);
        QCOMPARE(finished.size(), 1);
        delete reply;
    }
}

void TestNetworkThread::threadGoingFirstLeavesTheMirrorUsable() {
    LocalHttpServer server;
    QVERIFY(server.start());
    LocalHttpServer::Response response;
    response.silent = true;
    server.setResponse(response);

    // Declared outside the block so that the mirror outlives the NetworkThread that made it.
    std::unique_ptr<ThreadedReply> reply;
    {
        NetworkThread network;
        reply.reset(network.get(requestTo(server, "/hang")));
        // Leaving the block before the server has the request would test a thread that ends with
        // nothing under way.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 5000);
    }
    QVERIFY(!reply->isFinished());
    reply->abort(); // the request is gone with its thread; this only ends the mirror
    QVERIFY(reply->isFinished());
}

void TestNetworkThread::refusedConnectionIsReported() {
    // The probe exists to learn a port number; once its block ends, the server that listened there
    // is gone and a connection is expected to be refused.
    quint16 port = 0;
    {
        LocalHttpServer probe;
        QVERIFY(probe.start());
        port = probe.port();
    }
    NetworkThread network;
    std::unique_ptr<ThreadedReply> reply(
        network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)))));
    QSignalSpy finished(reply.get(), &ThreadedReply::finished);
    QVERIFY(finished.wait(5000));
    QCOMPARE(reply->error(), QNetworkReply::ConnectionRefusedError);
    QCOMPARE(reply->httpStatus(), 0);
    QVERIFY(!reply->errorString().isEmpty());
}

QTEST_MAIN(TestNetworkThread)
#include "tst_network_thread.moc"
