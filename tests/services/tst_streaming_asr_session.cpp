// The streaming speech connection probe against WebSocket servers on 127.0.0.1: the ready
// message, a silent server, a server error, a closed port, the key as "token", unusable addresses.

#include "platform/async.h"
#include "services/streaming_asr_session.h"

#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <nlohmann/json.hpp>

using namespace kv;

namespace {

/// Accepts connections and answers each one with `greeting` (nothing when empty).
class AsrServer : public QObject {
public:
    explicit AsrServer(QString greeting) : m_greeting(std::move(greeting)) {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                lastRequestUrl = socket->requestUrl();
                if (!m_greeting.isEmpty()) socket->sendTextMessage(m_greeting);
            }
        });
    }
    QString address() const {
        return QStringLiteral("ws://127.0.0.1:%1/ws/asr/stream").arg(m_server.serverPort());
    }
    QUrl lastRequestUrl;

private:
    QWebSocketServer m_server{QStringLiteral("asr"), QWebSocketServer::NonSecureMode};
    QString m_greeting;
};

} // namespace

class TestStreamingAsrSession : public QObject {
    Q_OBJECT

private slots:
    void serverAnswers_data() {
        QTest::addColumn<QString>("greeting");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("ready") << QStringLiteral("{\"type\":\"ready\"}") << true
                               << QStringLiteral("连接成功！已收到 ready 握手 (") << QStringLiteral("ms)");
        QTest::newRow("ready, other case")
            << QStringLiteral(" {\"type\":\" READY \"} ") << true
            << QStringLiteral("连接成功！已收到 ready 握手 (") << QStringLiteral("ms)");
        QTest::newRow("server error") << QStringLiteral("{\"type\":\"error\",\"message\":\"bad token\"}")
                                      << false << QStringLiteral("流式语音连接失败: bad token") << QString();
        QTest::newRow("error without text")
            << QStringLiteral("{\"type\":\"error\"}") << false
            << QStringLiteral("流式语音连接失败: 流式语音服务认证或初始化失败") << QString();
    }
    void serverAnswers() {
        QFETCH(QString, greeting);
        QFETCH(bool, success);
        QFETCH(QString, prefix);
        QFETCH(QString, suffix);
        AsrServer server(greeting);
        const auto result = waitForTask(StreamingAsrSession::testConnection(server.address()));
        QCOMPARE(result.success, success);
        QVERIFY2(result.message.startsWith(prefix), qPrintable(result.message));
        QVERIFY(result.message.endsWith(suffix));
        if (success) {
            QVERIFY(result.message.contains(QString::number(result.latencyMs) + "ms)"));
            QCOMPARE(result.normalizedUrl, server.address());
            QCOMPARE(QString::fromStdString(result.toMap()["normalizedUrl"].get<std::string>()),
                     server.address());
        } else {
            QVERIFY(!result.toMap().contains("normalizedUrl"));
        }
    }

    void silentServerIsReadyAfterTheGracePeriod() {
        AsrServer server({});
        const auto result =
            waitForTask(StreamingAsrSession::testConnection(server.address(), QStringLiteral(" k y ")));
        QVERIFY(result.success);
        QVERIFY2(result.message.startsWith(QStringLiteral("连接成功！WebSocket 通道已就绪 (")),
                 qPrintable(result.message));
        // Ready only once the grace period has passed without the server refusing.
        QVERIFY(result.latencyMs >= StreamingAsrSession::kReadyGraceMs - 50);
        QCOMPARE(QUrlQuery(server.lastRequestUrl).queryItemValue("token", QUrl::FullyDecoded),
                 QStringLiteral("k y"));
    }

    void closedPortFails() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        const auto result =
            waitForTask(StreamingAsrSession::testConnection(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
        QVERIFY(!result.success);
        QVERIFY2(result.message.startsWith(QStringLiteral("流式语音连接失败: ")), qPrintable(result.message));
        QVERIFY(result.message.size() > QStringLiteral("流式语音连接失败: ").size());
    }

    void unusableAddress_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << QString();
        QTest::newRow("blank") << QStringLiteral("   ");
        QTest::newRow("ftp") << QStringLiteral("ftp://host/x");
    }
    void unusableAddress() {
        QFETCH(QString, url);
        const auto result = waitForTask(StreamingAsrSession::testConnection(url));
        QVERIFY(!result.success);
        QCOMPARE(result.latencyMs, 0);
        QCOMPARE(result.message,
                 QStringLiteral("请先填写有效的实时流式语音地址（如 wss://... 或 https://...）"));
    }

    void endpointToken_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no key") << QString() << "wss://h/ws/asr/stream?a=1"
                                << "wss://h/ws/asr/stream?a=1";
        QTest::newRow("key added") << "abc"
                                   << "wss://h/ws/asr/stream?a=1"
                                   << "wss://h/ws/asr/stream?a=1&token=abc";
        QTest::newRow("token kept") << "abc"
                                    << "wss://h/s?token=x"
                                    << "wss://h/s?token=x";
        QTest::newRow("escaped") << "a&b=c"
                                 << "wss://h/s"
                                 << "wss://h/s?token=a%26b%3Dc";
    }
    void endpointToken() {
        QFETCH(QString, key);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(StreamingAsrSession::buildEndpointUrl(url, key), expected);
    }
};

QTEST_GUILESS_MAIN(TestStreamingAsrSession)
#include "tst_streaming_asr_session.moc"
