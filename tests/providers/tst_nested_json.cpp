// JSON from outside the program nested deeper than any record: every reader refuses it as it
// refuses other unreadable input, before building it (a copy or a dump of such a value would run
// off the stack), and the depth check itself is not fooled by brackets inside strings.
#include "core/store_catalog.h"
#include "models/agent_llm_response.h"
#include "models/json_parse.h"
#include "models/todo.h"
#include "models/todo_list_model.h"
#include "platform/async.h"
#include "platform/json_depth.h"
#include "platform/preference_store.h"
#include "providers/storage_alerts_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "services/ai_service.h"
#include "services/sse_delta_decoder.h"
#include "support/ai_test_env.h"
#include "support/task_store_env.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;
using namespace kv::test;

Q_DECLARE_METATYPE(kv::StorageAlert)

namespace {

/// What a tools request fails with when the model answers `body`; empty when it is read.
QString toolReplyFailure(const QByteArray& body) {
    LocalHttpServer server;
    if (!server.start()) return QStringLiteral("no local server");
    server.setResponse({200, body});
    AIService service;
    try {
        waitForTask(service.completeChatWithTools(localConfig(server, "k"), userMessage("q"), Json::array()));
    } catch (const AIRequestError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

constexpr int kDeep = 100000;

QByteArray nested(int levels, const QByteArray& inner = {}) {
    return QByteArray(levels, '[') + inner + QByteArray(levels, ']');
}

/// The two shapes that were seen: a valid object holding the nesting, and a nested top-level array.
void addShapes(const char* reader) {
    QTest::addRow("%s, object holding %d arrays", reader, kDeep)
        << QString(reader) << QByteArray("{\"a\":" + nested(kDeep) + "}");
    QTest::addRow("%s, top-level array of %d", reader, kDeep) << QString(reader) << nested(kDeep);
}

} // namespace

class TestNestedJson : public QObject {
    Q_OBJECT
private slots:
    void depthBound_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("at the bound") << nested(kJsonMaxDepth) << true;
        QTest::newRow("one past the bound") << nested(kJsonMaxDepth + 1) << false;
        QTest::newRow("objects count as arrays do")
            << QByteArray("[" + nested(kJsonMaxDepth - 1, "{\"a\":1}") + "]") << false;
        QTest::newRow("brackets inside a string")
            << QByteArray("{\"a\":\"" + QByteArray(2000, '[') + "\"}") << true;
        QTest::newRow("escaped quote keeps the string open")
            << QByteArray("{\"a\":\"\\\"" + QByteArray(2000, '{') + "\"}") << true;
        QTest::newRow("escaped backslash ends the string")
            << QByteArray("{\"a\":\"\\\\\",\"b\":" + nested(kJsonMaxDepth) + "}") << false;
        QTest::newRow("closed levels are given back")
            << QByteArray("[" + nested(kJsonMaxDepth - 1) + "," + nested(kJsonMaxDepth - 1) + "]") << true;
    }
    void depthBound() {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        const std::string_view view(text.constData(), size_t(text.size()));
        QCOMPARE(!jsonTooDeepAt(view).has_value(), accepted);
        QCOMPARE(!json::tryParse(view).is_discarded(), accepted);
        if (!accepted) QVERIFY_THROWS_EXCEPTION(json::TooDeepError, json::parse(view));
    }

    // Closing brackets before anything opens (not JSON at all) cannot be saved up to allow deeper
    // nesting later.
    void strayClosersBuyNoDepth() {
        const QByteArray text = QByteArray(1000, ']') + nested(kJsonMaxDepth + 1);
        QVERIFY(jsonTooDeepAt(std::string_view(text.constData(), size_t(text.size()))).has_value());
    }

    void deepInputIsRefused_data() {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QByteArray>("text");
        for (const char* reader :
             {"preferences file", "task store", "list store", "task records", "list records", "model reply",
              "tool call arguments", "stream delta", "store catalogue"})
            addShapes(reader);
    }
    void deepInputIsRefused() {
        QFETCH(QString, reader);
        QFETCH(QByteArray, text);
        const std::string_view view(text.constData(), size_t(text.size()));
        if (reader == "preferences file") {
            // Set aside as it is, and the store starts empty and writable.
            QTemporaryDir dir;
            const QString path = dir.filePath("preferences.json");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
            f.close();
            PreferenceStore prefs(path);
            QVERIFY(prefs.keys().isEmpty());
            QVERIFY(!prefs.setAsidePath().isEmpty());
            QFile aside(prefs.setAsidePath());
            QVERIFY(aside.open(QIODevice::ReadOnly));
            QCOMPARE(aside.readAll(), text);
            QVERIFY(waitForTask(prefs.setBool("b", true)));
        } else if (reader == "task store" || reader == "list store") {
            // The encrypted file opens with the key but holds no records: it is set aside and named,
            // and the next change is saved.
            const bool tasks = reader == "task store";
            const QString file = tasks ? TodoNotifier::kFileName : TodoListNotifier::kFileName;
            SecureStorageSandbox box;
            box.write(file, QString::fromUtf8(text));
            TestContainer c;
            QSignalSpy spy(&c->read(storageAlertsProvider), &StorageAlertsNotifier::alert);
            if (tasks) {
                auto& todos = c->read(todoProvider);
                waitForTask(todos.ensureLoaded());
                QVERIFY(todos.state().isEmpty());
                waitForTask(todos.addTodo("new"));
            } else {
                auto& lists = c->read(todoListProvider);
                waitForTask(lists.ensureLoaded());
                waitForTask(lists.addList("new"));
            }
            QCOMPARE(box.setAside(file).size(), 1);
            QCOMPARE(spy.size(), 1);
            const auto alert = spy.front().at(0).value<StorageAlert>();
            QCOMPARE(alert.kind, StorageAlert::Kind::setAside);
            QCOMPARE(alert.fileName, file);
            QVERIFY(box.read(file).contains("new"));
        } else if (reader == "task records") {
            // What a sync pull decodes.
            QVERIFY_THROWS_EXCEPTION(std::exception, Todo::decodeList(view));
        } else if (reader == "list records") {
            QVERIFY_THROWS_EXCEPTION(std::exception, TodoListModel::decodeList(view));
        } else if (reader == "model reply") {
            // The request fails as unreadable, which the agent's turn shows as its answer.
            QCOMPARE(toolReplyFailure(text), AIService::replyUnreadableMessage());
        } else if (reader == "tool call arguments") {
            // A model reply whose call carries such arguments fails and says why; no tool runs on
            // a call whose arguments could not be read.
            Json reply = Json::parse(R"({"choices":[{"message":{"role":"assistant","content":null,)"
                                     R"("tool_calls":[{"id":"c1","type":"function",)"
                                     R"("function":{"name":"markdown_read_note","arguments":""}}]}}]})");
            reply["choices"][0]["message"]["tool_calls"][0]["function"]["arguments"] = std::string(view);
            const QByteArray body = QByteArray::fromStdString(reply.dump());
            try {
                AgentLlmResponse::fromOpenAIJson(std::move(reply));
                QFAIL("the reply was read");
            } catch (const JsonFormatError& e) {
                QVERIFY2(
                    QByteArray(e.what()).contains("markdown_read_note are nested deeper than 512 levels"),
                    e.what());
            }
            // Through the service, the agent's turn is told the reply could not be read, in words
            // of its own rather than the reader's English.
            QCOMPARE(toolReplyFailure(body), AIService::replyUnreadableMessage());
        } else if (reader == "stream delta") {
            QVERIFY(!SseDeltaDecoder::deltaOfPayload(text));
            // The part is lost, so the stream ends as unreadable rather than going on without it.
            SseDeltaDecoder decoder;
            QStringList seen;
            const auto step =
                decoder.feed("data: {\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\ndata: " + text +
                                 "\ndata: {\"choices\":[{\"delta\":{\"content\":\"more\"}}]}\n",
                             [&](const AIStreamDelta& d) {
                                 seen << d.content;
                                 return true;
                             });
            QCOMPARE(step, SseDeltaDecoder::Step::Unreadable);
            QCOMPARE(seen, QStringList{"ok"});
        } else if (reader == "store catalogue") {
            TestContainer c;
            auto& catalog = c->read(storeCatalogProvider);
            QVERIFY_THROWS_EXCEPTION(std::exception, catalog.applyMarketplaceList(text, "application/json"));
        } else {
            QFAIL("unknown reader");
        }
    }
};

QTEST_MAIN(TestNestedJson)
#include "tst_nested_json.moc"
