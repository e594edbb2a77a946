#include "models/json_fields.h"
#include "platform/async.h"
#include "services/ai_service.h"
#include "support/local_http_server.h"
#include "support/task_store_env.h"

#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {
QList<Todo> tasks(const QStringList& titles) {
    QList<Todo> out;
    for (const auto& t : titles)
        out << Todo{.id = "id-" + t, .title = t};
    return out;
}
} // namespace

class TestAIService : public QObject {
    Q_OBJECT
private slots:
    void localSentences_data() {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        QTest::newRow("none") << QStringList{} << "暂无已完成任务。"
                              << "No completed tasks yet.";
        QTest::newRow("blank titles") << QStringList{" ", ""} << "已完成 2 项任务。"
                                      << "Completed 2 tasks.";
        QTest::newRow("one") << QStringList{" 写周报 ", " "} << "已完成「写周报」这 1 项任务。"
                             << "Completed 1 task: \"写周报\".";
        QTest::newRow("two") << QStringList{"a", "b"} << "已完成 「a」、「b」 共 2 项任务。"
                             << "Completed 2 tasks: \"a\", \"b\".";
        QTest::newRow("four") << QStringList{"a", "b", "c", "d"}
                              << "已完成 「a」、「b」、「c」 等共 4 项任务。"
                              << "Completed 4 tasks including \"a\", \"b\", \"c\".";
        // Titles are user text: a placeholder in one is never filled in.
        QTest::newRow("placeholder, one") << QStringList{"A%1"} << "已完成「A%1」这 1 项任务。"
                                          << "Completed 1 task: \"A%1\".";
        QTest::newRow("placeholders, two") << QStringList{"A%1", "B"} << "已完成 「A%1」、「B」 共 2 项任务。"
                                           << "Completed 2 tasks: \"A%1\", \"B\".";
        QTest::newRow("placeholders, three")
            << QStringList{"%2", "%L1", "%%"} << "已完成 「%2」、「%L1」、「%%」 共 3 项任务。"
            << "Completed 3 tasks: \"%2\", \"%L1\", \"%%\".";
        QTest::newRow("placeholders, four")
            << QStringList{"%1", "%2", "%L1", "%%"} << "已完成 「%1」、「%2」、「%L1」 等共 4 项任务。"
            << "Completed 4 tasks including \"%1\", \"%2\", \"%L1\".";
    }
    void localSentences() {
        QFETCH(QStringList, titles);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        QCOMPARE(AIService::buildLocalCompletedOneLineSummary(tasks(titles), true), zh);
        QCOMPARE(AIService::buildLocalCompletedOneLineSummary(tasks(titles), false), en);
    }

    void answerCleanup_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("clean");
        QTest::newRow("numbered, blank lines") << "1. 完成了\n\n报告"
                                               << "完成了 报告";
        QTest::newRow("bullet") << "• - * Done it.\r\n"
                                << "Done it.";
        QTest::newRow("plain") << "  全部完成  "
                               << "全部完成";
    }
    void answerCleanup() {
        QFETCH(QString, answer);
        QFETCH(QString, clean);
        QCOMPARE(AIService::cleanOneLineAnswer(answer), clean);
    }

    void chatCompletionsUrl() {
        QCOMPARE(AIService::chatCompletionsUrl("https://x.test/"),
                 QString("https://x.test/v1/chat/completions"));
        QCOMPARE(AIService::chatCompletionsUrl("https://x.test/v1"),
                 QString("https://x.test/v1/chat/completions"));
        QCOMPARE(AIService::chatCompletionsUrl("https://x.test/api/chat/completions"),
                 QString("https://x.test/api/chat/completions"));
    }

    void oneChatCompletion() {
        LocalHttpServer server;
        QVERIFY(server.start());
        server.setResponse(
            {200, R"({"choices":[{"message":{"role":"assistant","content":"1. 完成了\n\n报告"}}]})"});
        const AIConfig config{.baseUrl = server.baseUrl(), .apiKey = "k", .model = "m", .temperature = 0.2};
        const QString sentence = kv::waitForTask(
            AIService::instance().generateCompletedTasksOneLineSummary(tasks({"t1", "t2"}), config, true));
        QCOMPARE(sentence, QString("完成了 报告"));
        QCOMPARE(server.requests().size(), 1);
        const auto& request = server.requests().front();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/v1/chat/completions"));
        QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer k"));
        const Json body = Json::parse(request.body.toStdString());
        QCOMPARE(body["model"].get<std::string>(), std::string("m"));
        QCOMPARE(body["stream"].get<bool>(), false);
        QCOMPARE(body["messages"][0]["role"].get<std::string>(), std::string("system"));
        QCOMPARE(QString::fromStdString(body["messages"][1]["content"].get<std::string>()),
                 QString("请用一句话总结我已完成的以下 2 项任务：t1；t2"));

        const QString english = kv::waitForTask(
            AIService::instance().generateCompletedTasksOneLineSummary(tasks({"t1", "t2"}), config, false));
        QCOMPARE(english, QString("完成了 报告"));
        QCOMPARE(QString::fromStdString(
                     Json::parse(server.requests().at(1).body.toStdString())["messages"][1]["content"]
                         .get<std::string>()),
                 QString("Summarize in one sentence the following 2 completed tasks: t1; t2"));

        server.setResponse({200, R"({"choices":[{"message":{"content":"  \n "}}]})"});
        QCOMPARE(kv::waitForTask(
                     AIService::instance().generateCompletedTasksOneLineSummary(tasks({"a"}), config, true)),
                 QString("已完成「a」这 1 项任务。"));
    }

    void errorsReachTheCaller() {
        LocalHttpServer server;
        QVERIFY(server.start());
        server.setResponse({500, R"({"error":"boom"})"});
        const AIConfig config{.baseUrl = server.baseUrl(), .model = "m"};
        QVERIFY(waitCatching(
            AIService::instance().generateCompletedTasksOneLineSummary(tasks({"a"}), config, true)));
        QVERIFY(waitCatching(
            AIService::instance().generateCompletedTasksOneLineSummary(tasks({"a"}), AIConfig{}, true)));
        const int before = server.requests().size();
        // No tasks: the local sentence, no request.
        QCOMPARE(
            kv::waitForTask(AIService::instance().generateCompletedTasksOneLineSummary({}, config, false)),
            QString("No completed tasks yet."));
        QCOMPARE(server.requests().size(), before);
    }
};

QTEST_GUILESS_MAIN(TestAIService)
#include "tst_ai_service.moc"
