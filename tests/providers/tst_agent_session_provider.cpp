// The agent chat session against the local test server: modes and slash prefixes, the system
// prompt with its context, the growing conversation, run states, the approval queue, undo,
// regeneration and starting over.

#include "models/todo.h"
#include "platform/clock.h"
#include "providers/agent_session_provider.h"
#include "providers/ai_config_provider.h"
#include "providers/ai_mode_provider.h"
#include "providers/locale_provider.h"
#include "providers/markdown_provider.h"
#include "providers/open_note_document.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "services/agent/agent_orchestrator.h"
#include "support/ai_test_env.h"
#include "support/task_store_env.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace kv;
using namespace kv::test;
using Response = LocalHttpServer::Response;

namespace {

QString text(const Json& v) {
    return QString::fromStdString(v.get<std::string>());
}

// A reply without tool calls ends the turn, so a test queues one of these last for each turn that
// should finish.
Response textReply(const QString& content) {
    Json body{
        {"choices",
         Json::array({Json{{"message", {{"role", "assistant"}, {"content", content.toStdString()}}}}})}};
    return Response{.body = QByteArray::fromStdString(body.dump())};
}

/// A reply asking for the calls {id, name, arguments JSON text}.
Response callsReply(const QList<std::array<QString, 3>>& calls) {
    // Starting from an explicit empty array keeps "tool_calls" an array even when `calls` is
    // empty; a default Json would stay null.
    Json list = Json::array();
    // The third element goes in as a string, not as nested JSON, so it is escaped again when the
    // body is dumped. The session has to parse that text itself, just as the rows write it, for
    // example "{}".
    for (const auto& c : calls)
        list.push_back(Json{{"id", c[0].toStdString()},
                            {"type", "function"},
                            {"function", {{"name", c[1].toStdString()}, {"arguments", c[2].toStdString()}}}});
    // The content is null because the message carries calls instead of words. The turn does not
    // end here: the session answers the calls and sends another request, so a further reply must
    // be queued.
    Json message{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", list}};
    Json body{{"choices", Json::array({Json{{"message", message}}})}};
    return Response{.body = QByteArray::fromStdString(body.dump())};
}

using Seen = QList<std::pair<AgentRunState, std::optional<QString>>>;

/// A Chinese interface with a default list never renamed, stores in a sandbox, a fixed clock and
/// the AI configuration pointing at the local server.
struct Env {
    // Members are built in this order and destroyed in reverse. The sandbox therefore exists
    // before the container opens any store, and is still there while the container is torn down.
    SecureStorageSandbox box;
    TestContainer c;
    LocalHttpServer server;
    // One entry per change notification, repeats included. runStates compares the whole list, so
    // an extra notification fails it just as a missing one does.
    Seen seen;

    Env() {
        c->read(localeProvider).setLocale("zh");
        // The expected texts depend on this moment down to its milliseconds: the system prompt
        // shows 2026-10-31T09:30:00.005, and the copy an undo leaves beside a note is named with
        // 2026-10-31 09.30.
        c->read(clockProvider).setFixed(QDateTime(QDate(2026, 10, 31), QTime(9, 30, 0, 5)));
        // qFatal stops the program. A QVERIFY would merely return from the constructor, and the
        // test would run on with a half-built Env.
        if (!server.start()) qFatal("no local server");
        waitForTask(c->read(todoProvider).ensureLoaded());
        waitForTask(c->read(todoListProvider).ensureLoaded());
        // The configuration is made from the running server, so this has to come after start().
        waitForTask(c->read(aiConfigProvider).updateConfig(localConfig(server, "k")));
        // Connected last, so `seen` starts with the first message and not with the setup above.
        // The lambda holds `this`, so an Env must not be copied or moved.
        QObject::connect(&session(), &Listenable::changed, &session(), [this] {
            seen.push_back({state().runState, state().statusText});
        });
    }
    AgentSessionNotifier& session() { return c->read(agentSessionProvider); }
    const AgentSessionState& state() { return session().state(); }
    // Sets the stored mode. A slash prefix overrides it for one message and leaves this setting as
    // it was.
    void setMode(AIMode mode) { waitForTask(c->read(aiModeProvider).setMode(mode)); }
    // Waits for the whole turn. A turn that stops to ask for approval cannot end under this call,
    // since nobody answers; use sendApproving, or keep the task and answer the question before
    // waiting.
    void send(const QString& message) { waitForTask(session().sendMessage(message)); }
    // `i` counts requests from 0 over the life of the Env, not within a turn. A turn with one
    // round of tool calls takes two requests, so the next turn's first body is body(2).
    Json body(int i) const { return Json::parse(server.requests().at(i).body.toStdString()); }
    int requests() const { return int(server.requests().size()); }
    // Returns the new list's id, which the system message test needs for its expected text.
    QString addList(const QString& name) { return waitForTask(c->read(todoListProvider).addList(name)).id; }
    // Deleted lists drop out and the default list is not counted: with two lists added and one
    // deleted, the size is 1.
    QList<TodoListModel> activeLists() { return c->read(activeTodoListsProvider).value(); }
};

/// The notes store of `env`, loaded.
MarkdownNotifier& notesOf(Env& env) {
    // notePath dereferences vaultPath, so everything that needs the notes folder comes through
    // here and waits for the initialisation first.
    auto& notes = env.c->read(markdownProvider);
    waitForTask(notes.ensureInitialized());
    return notes;
}

// Gives the absolute path without asking whether the file exists, so it also serves for notes
// still to be written and for those already deleted.
QString notePath(Env& env, const QString& relative) {
    return QDir(*notesOf(env).state().vaultPath).filePath(relative);
}

/// Writes the notes (relative path → text) as files and rescans.
void writeNotes(Env& env, const QList<std::pair<QString, QString>>& notes) {
    // The files are written straight to disk, past the store, which learns of them from
    // loadFiles() at the end.
    for (const auto& [relative, content] : notes) {
        const QString path = notePath(env, relative);
        // QFile does not create folders, so a note such as 日记/Journal.md needs its folder made
        // first. For a note at the top this is the notes folder itself, where mkpath succeeds
        // without doing anything.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // `file` is destroyed at the end of each round, which flushes and closes it, so the rescan
        // below finds the full text.
        file.write(content.toUtf8());
    }
    waitForTask(notesOf(env).loadFiles());
}

// Reads the disk and not the store. No value means that the file could not be opened, which the
// tests take as deleted; an empty note gives an empty string instead.
std::optional<QString> readNote(Env& env, const QString& relative) {
    QFile f(notePath(env, relative));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(f.readAll());
}

/// Every note's relative path, sorted.
QStringList notesIn(Env& env) {
    // Lists what the store knows, not what the disk holds. Separators are turned to slashes and
    // the names sorted, so a comparison depends neither on the platform nor on the scan order.
    QStringList out;
    for (const NoteFile& f : notesOf(env).state().files)
        out << QDir::fromNativeSeparators(f.relativePath);
    out.sort();
    return out;
}

// The record carries the note's present path, so look it up again after a rename or a move. qFatal
// does not return, so no value is needed for a note that is not found.
NoteFile noteAt(Env& env, const QString& relative) {
    for (const NoteFile& f : notesOf(env).state().files)
        if (QDir::cleanPath(f.path) == QDir::cleanPath(notePath(env, relative))) return f;
    qFatal("no note %s", qPrintable(relative));
}

/// The JSON text of a tool call's arguments.
QString argsText(const Json& arguments) {
    return QString::fromStdString(arguments.dump());
}

/// Sends `message`, approves the one question the model's call asks and waits for the turn.
void sendApproving(Env& env, const QString& message) {
    // The task is kept instead of awaited: the turn halts at its question, and waiting for it here
    // would block the approval below.
    auto turn = env.session().sendMessage(message);
    // QTRY_COMPARE keeps the event loop running while it polls, so the request and its reply can
    // get through. A turn that asks nothing fails here.
    QTRY_COMPARE(env.state().runState, AgentRunState::waiting);
    env.session().approveHitl();
    waitForTask(std::move(turn));
}

// The last line of the system message when no custom list exists. The tests add the newline that
// closes it.
const QString kContextNoLists = QStringLiteral(
    "当前系统默认待办列表名称为：「岚栖·待做」（listId 为 \"default\" 或 null）。当前自定义待办列表：无。");

} // namespace

// Each test function builds its own Env, so no test or data row sees another's stores, requests or
// conversation. Replies are queued before the message that uses them and are handed out in that
// order.
class TestAgentSessionProvider : public QObject {
    Q_OBJECT

private slots:
    void modeAndPrefixes_data() {
        // `agentMode` is the stored setting, `tools` tells whether this one message runs as an
        // agent turn, and `sent` is the user text that reaches the model.
        QTest::addColumn<bool>("agentMode");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("tools");
        QTest::addColumn<QString>("sent");
        QTest::newRow("agent prefix in chat mode") << false << "/agent 整理待办" << true << "整理待办";
        // A prefix with no text after it is not a prefix: the words go out as they are and the
        // stored mode decides.
        QTest::newRow("bare /ask") << false << "/ask" << false << "/ask";
        // The outer spaces are cut first, leaving "/ask" with nothing after it. It is then sent as
        // plain text, and in agent mode it still gets the tools.
        QTest::newRow("bare /ask in agent mode") << true << " /ask " << true << "/ask";
        QTest::newRow("ask prefix") << true << "/ask 你好" << false << "你好";
        // Spaces before the prefix, after it and at the end all go: "  /chat   你好  " reaches the
        // model as "你好".
        QTest::newRow("chat prefix, spaces after") << true << "  /chat   你好  " << false << "你好";
        QTest::newRow("do prefix") << false << "/do 开始番茄钟" << true << "开始番茄钟";
        QTest::newRow("act prefix") << false << "/act 开始" << true << "开始";
        // A tab does not end a prefix. The whole text is sent, tab included, and the agent mode
        // stays.
        QTest::newRow("prefix needs a space") << true << "/chat\t你好" << true << "/chat\t你好";
        QTest::newRow("case-sensitive") << false << "/Agent 整理" << false << "/Agent 整理";
        QTest::newRow("plain chat") << false << "你好" << false << "你好";
        QTest::newRow("plain agent") << true << "你好" << true << "你好";
    }
    void modeAndPrefixes() {
        QFETCH(bool, agentMode);
        QFETCH(QString, typed);
        QFETCH(bool, tools);
        QFETCH(QString, sent);
        Env env;
        env.setMode(agentMode ? AIMode::agent : AIMode::chat);
        env.server.queueResponses({textReply("好的")});
        env.send(typed);

        // The reply asks for no tools, so the turn is done after a single request.
        QCOMPARE(env.requests(), 1);
        const Json body = env.body(0);
        // The queued replies are whole JSON bodies, so the request must not ask for a stream.
        QVERIFY(body.at("stream") == false);
        // In a chat turn both keys are missing altogether, not sent empty.
        QCOMPARE(body.contains("tools"), tools);
        QCOMPARE(body.contains("tool_choice"), tools);
        if (tools) {
            // The exact number of tools offered to the model. Adding or removing one means
            // changing this number too.
            QCOMPARE(body.at("tools").size(), std::size_t(19));
            QVERIFY(body.at("tool_choice") == "auto");
        }
        const Json& messages = body.at("messages");
        QCOMPARE(messages.size(), std::size_t(2));
        const QString system = text(messages.at(0).at("content"));
        QVERIFY(system.startsWith(tools ? agentModePrompt() : chatModePrompt()));
        // The check above compares with the prompt functions themselves. This one pins their
        // opening words, so it still fails if the two prompts are swapped at their source.
        QVERIFY(system.startsWith(
            tools ? QStringLiteral("你是 KalmoVessa 的 AI 大脑")
                  : QStringLiteral("你是 KalmoVessa 的 AI 效率顾问。你当前处于【纯问答/咨询模式】。")));
        // The context comes last in the system message, under its own heading and closed by one
        // newline.
        QVERIFY(system.endsWith(QStringLiteral("## 额外上下文\n") + kContextNoLists + u'\n'));
        QVERIFY(system.contains(QStringLiteral("2026-10-31T09:30:00.005")));
        // Compares the whole object, so an additional key in the message fails as well as a wrong
        // text.
        QVERIFY(messages.at(1) == (Json{{"role", "user"}, {"content", sent.toStdString()}}));

        // The visible conversation has no system message, and it keeps the prefix that the model
        // never sees.
        const auto& visible = env.state().messages;
        QCOMPARE(visible.size(), 2);
        QCOMPARE(visible.at(0).role, QStringLiteral("user"));
        QCOMPARE(visible.at(0).content, typed); // exactly as typed
        QCOMPARE(visible.at(1).content, QStringLiteral("好的"));
        // The mode setting itself is unchanged by a prefix.
        QCOMPARE(env.c->read(aiModeProvider).state() == AIMode::agent, agentMode);
    }

    void agentTurnSystemMessageEndsWithTheLists() {
        Env env;
        // The system message is already in the history before anything has been sent. The + 1
        // takes in the newline after the context line.
        QCOMPARE(text(env.session().modelHistory().at(0).at("content")).right(kContextNoLists.size() + 1),
                 kContextNoLists + u'\n');
        // The lists are expected in the order they were added, each with its id and joined by 、,
        // so the model can name a list by id.
        const QString work = env.addList(QStringLiteral("工作"));
        const QString life = env.addList(QStringLiteral("生活"));
        env.server.queueResponses({textReply("好")});
        env.send("/agent 看看");
        const QString system = text(env.body(0).at("messages").at(0).at("content"));
        QVERIFY2(system.endsWith(
                     QStringLiteral("## 额外上下文\n当前系统默认待办列表名称为：「岚栖·待做」（listId 为 "
                                    "\"default\" 或 null）。当前自定义待办列表：工作(id:%1)、生活(id:%2)。\n")
                         .arg(work, life)),
                 qPrintable(system.right(200)));
    }

    void conversationGrowsAcrossTurns() {
        Env env;
        // Two replies serve the first turn, the call and then the text after the tool's answer,
        // and one serves the second. Hence the three requests below.
        env.server.queueResponses({callsReply({{"c1", "todolist_query_items", "{}"}}),
                                   textReply("你没有待办"), textReply("你好呀")});
        env.send("/agent 整理待办");
        env.send("/ask 你好");
        QCOMPARE(env.requests(), 3);

        // The second turn resends the first turn's tool call and tool answer.
        const Json messages = env.body(2).at("messages");
        // Six messages: system, question, assistant with the call, tool answer, assistant text and
        // the new question.
        QCOMPARE(messages.size(), std::size_t(6));
        // The system message is made anew for the turn. The first turn ran as agent, yet the
        // resent conversation now opens with the chat prompt.
        QVERIFY(text(messages.at(0).at("content")).startsWith(chatModePrompt()));
        QVERIFY(messages.at(1) == (Json{{"role", "user"}, {"content", "整理待办"}}));
        QVERIFY(messages.at(2).at("tool_calls").at(0).at("id") == "c1");
        QVERIFY(messages.at(3).at("role") == "tool" && messages.at(3).at("tool_call_id") == "c1");
        QVERIFY(messages.at(4) == (Json{{"role", "assistant"}, {"content", "你没有待办"}}));
        QVERIFY(messages.at(5) == (Json{{"role", "user"}, {"content", "你好"}}));
        // Earlier tool calls in the conversation do not bring the tools back: a chat turn offers
        // none.
        QVERIFY(!env.body(2).contains("tools"));

        // The model history is the conversation up to the last reply.
        const Json& history = env.session().modelHistory();
        // The six messages just sent plus the reply to them.
        QCOMPARE(history.size(), std::size_t(7));
        for (std::size_t i = 0; i < 6; ++i)
            QVERIFY(history.at(i) == messages.at(i));
        QVERIFY(history.at(6) == (Json{{"role", "assistant"}, {"content", "你好呀"}}));

        const auto& visible = env.state().messages;
        // The call and the tool's answer are no messages of their own here. They show as one step
        // on the first turn's reply, so two turns make four messages.
        QCOMPARE(visible.size(), 4);
        QCOMPARE(visible.at(1).steps.size(), 1);
        QCOMPARE(visible.at(1).steps.first().toolName, QStringLiteral("todolist_query_items"));
        QVERIFY(visible.at(3).steps.isEmpty());
    }

    void runStates_data() {
        QTest::addColumn<bool>("agent");
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<Seen>("expected");
        // Wraps UTF-8 text as an optional string, so the rows can tell a status text from none at
        // all.
        const auto some = [](const char* s) { return std::optional<QString>(QString::fromUtf8(s)); };
        // The first entry is the start of the turn and the second its first request. After the
        // tool has run the step number goes up to 2, and the end clears the status text.
        QTest::newRow("agent")
            << true << QByteArray("zh")
            << Seen{{AgentRunState::thinking, some("思考中...")},
                    {AgentRunState::thinking, some("思考决策中 (第 1 步)...")},
                    {AgentRunState::executing,
                     some("正在执行: "
                          "查询待办事项列表，支持按状态、优先级、清单、关键词、日期范围等条件筛选...")},
                    {AgentRunState::thinking, some("思考决策中 (第 2 步)...")},
                    {AgentRunState::done, std::nullopt}};
        QTest::newRow("chat") << false << QByteArray("zh")
                              << Seen{{AgentRunState::thinking, some("思考解答中...")},
                                      {AgentRunState::thinking, some("思考解答中 (第 1 步)...")},
                                      {AgentRunState::done, std::nullopt}};
        // In English the executing notice still moves the session to executing.
        QTest::newRow("agent, English")
            << true << QByteArray("en")
            << Seen{{AgentRunState::thinking, some("Thinking...")},
                    {AgentRunState::thinking, some("Deciding what to do (step 1)...")},
                    {AgentRunState::executing, some("Executing: ")},
                    {AgentRunState::thinking, some("Deciding what to do (step 2)...")},
                    {AgentRunState::done, std::nullopt}};
        QTest::newRow("chat, English") << false << QByteArray("en")
                                       << Seen{{AgentRunState::thinking, some("Working out the answer...")},
                                               {AgentRunState::thinking, some("Working out the answer (step 1)...")},
                                               {AgentRunState::done, std::nullopt}};
    }
    void runStates() {
        QFETCH(bool, agent);
        QFETCH(QByteArray, language);
        QFETCH(Seen, expected);
        Env env;
        // Env has set Chinese, so the row's language must replace it before the message is sent.
        env.c->read(localeProvider).setLocale(language);
        env.setMode(agent ? AIMode::agent : AIMode::chat);
        // The queue grows with each call: in agent mode the tool call comes first and the delayed
        // text below second, in chat mode the text is the only reply.
        if (agent) env.server.queueResponses({callsReply({{"c1", "todolist_query_items", "{}"}})});
        // The delay keeps the turn open for a while, so that the second message meets a session
        // still at work.
        env.server.queueResponses({Response{.body = textReply("好").body, .delayMs = 100}});
        auto turn = env.session().sendMessage("整理一下");
        // No event loop has run since sendMessage returned, so the session must have become busy
        // within that call. This is what lets the next message be refused.
        QVERIFY(isBusy(env.state().runState));
        // A message sent while a turn runs is dropped.
        waitForTask(env.session().sendMessage("再来一条"));
        waitForTask(std::move(turn));

        // A copy, because the loop below rewrites its executing entries.
        Seen got = env.seen;
        // The executing line names the tool's description; compare its start only.
        for (int i = 0; i < got.size() && i < expected.size(); ++i)
            for (const char* executing : {"正在执行: ", "Executing: "})
                if (got[i].second && expected[i].second &&
                    expected[i].second->startsWith(QString::fromUtf8(executing)) &&
                    got[i].second->startsWith(QString::fromUtf8(executing)))
                    got[i].second = expected[i].second;
        // The sizes come first, since the loop after it indexes `expected` by the positions in
        // `got`.
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].first, expected[i].first);
            QCOMPARE(got[i].second, expected[i].second);
        }
        QCOMPARE(env.state().messages.size(), 2);
        // The dropped message left no trace: no request beyond the turn's own and, above, no third
        // visible message.
        QCOMPARE(env.requests(), agent ? 2 : 1);
        QVERIFY(!env.state().pendingHitlRequest);
    }

    void approvalsWaitInAQueue_data() {
        QTest::addColumn<QByteArray>("language");
        // `waiting` stands before the tool's name in the status while a question is open,
        // `rejected` is the status right after a refusal, and `rejectedStep` is the message the
        // refused call leaves in its step.
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<QString>("rejected");
        QTest::addColumn<QString>("rejectedStep");
        QTest::newRow("zh") << QByteArray("zh") << QStringLiteral("⚠️ 等待你确认：") << QStringLiteral("🚫 操作已拒绝")
                            << QStringLiteral("用户已驳回此高危操作");
        QTest::newRow("en") << QByteArray("en") << QStringLiteral("⚠️ Waiting for your confirmation: ")
                            << QStringLiteral("🚫 Action rejected") << QStringLiteral("You rejected this high-risk action");
    }
    void approvalsWaitInAQueue() {
        QFETCH(QByteArray, language);
        QFETCH(QString, waiting);
        QFETCH(QString, rejected);
        QFETCH(QString, rejectedStep);
        Env env;
        env.c->read(localeProvider).setLocale(language);
        env.addList(QStringLiteral("工作"));
        env.addList(QStringLiteral("生活"));
        // Both calls come in one reply, so two questions arise in one turn. The second reply is
        // used once both calls have an answer.
        env.server.queueResponses({callsReply({{"d1", "todolist_delete_list", "{\"name\":\"工作\"}"},
                                               {"d2", "todolist_delete_list", "{\"name\":\"生活\"}"}}),
                                   textReply("删掉了工作")});
        auto turn = env.session().sendMessage("/agent 删掉两个清单");
        // Waits for the first question. The checks up to the approval then read a state that holds
        // still, as nothing goes on until someone answers.
        QTRY_COMPARE(env.state().runState, AgentRunState::waiting);
        // The tool as the person reads it: its description in Chinese, its English title in English.
        const QString description = language == "zh" ? env.state().pendingHitlRequest->tool->description()
                                                      : QStringLiteral("Delete a task list (can be undone)");
        QCOMPARE(env.state().statusText, std::optional<QString>(waiting + description));
        QVERIFY(env.state().pendingHitlRequest->arguments == (Json{{"name", "工作"}}));
        // The session's own pending approval and the request in the state must name the same call.
        QVERIFY(env.session().pendingApproval()->arguments == (Json{{"name", "工作"}}));

        env.session().approveHitl();
        // Checked without waiting: approving puts the next question in front at once, so the
        // session goes from waiting to waiting with no executing state between.
        QCOMPARE(env.state().runState, AgentRunState::waiting);
        QVERIFY(env.state().pendingHitlRequest->arguments == (Json{{"name", "生活"}}));
        QCOMPARE(env.state().statusText, std::optional<QString>(waiting + description));
        // The first call runs meanwhile; the second question stays in front.
        QTRY_COMPARE(env.activeLists().size(), 1);
        QCOMPARE(env.state().runState, AgentRunState::waiting);
        QVERIFY(env.state().pendingHitlRequest->arguments == (Json{{"name", "生活"}}));

        env.session().rejectHitl();
        // With the queue empty the turn goes on. The state changes within rejectHitl itself, so
        // nothing is awaited before this check.
        QCOMPARE(env.state().runState, AgentRunState::executing);
        QCOMPARE(env.state().statusText, std::optional<QString>(rejected));
        QVERIFY(!env.state().pendingHitlRequest && !env.session().pendingApproval());
        waitForTask(std::move(turn));

        QCOMPARE(env.state().runState, AgentRunState::done);
        QCOMPARE(env.state().messages.last().content, QStringLiteral("删掉了工作"));
        QCOMPARE(env.activeLists().size(), 1);
        QCOMPARE(env.activeLists().first().name, QStringLiteral("生活"));
        // After the system message, the question and the assistant's calls, the tool answers stand
        // at 3 and 4 in the order of the calls. The refused call is answered too, with the status
        // "aborted".
        const Json messages = env.body(1).at("messages");
        const Json first = Json::parse(messages.at(3).at("content").get<std::string>());
        const Json second = Json::parse(messages.at(4).at("content").get<std::string>());
        QVERIFY(first.at("success") == true);
        QVERIFY(second.at("status") == "aborted");
        const auto& steps = env.state().messages.last().steps;
        QCOMPARE(steps.size(), 2);
        // Steps come in the order the calls finish.
        const auto& refused = steps[0].success ? steps[1] : steps[0];
        // One call succeeded and the other did not. Without this check two failed steps could
        // pass, since the line above picks one of them in any case.
        QVERIFY(steps[0].success != steps[1].success);
        QCOMPARE(refused.message, rejectedStep);
        // A stray answer with nothing asked changes nothing.
        env.session().approveHitl();
        QCOMPARE(env.state().runState, AgentRunState::done);
    }

    void clearHistoryWhileWaiting() {
        Env env;
        env.addList(QStringLiteral("工作"));
        // The second reply must stay unused. If the session went on after the clearing, it would
        // show up as a second request and a visible message.
        env.server.queueResponses(
            {callsReply({{"d1", "todolist_delete_list", "{\"name\":\"工作\"}"}}), textReply("不该出现")});
        auto turn = env.session().sendMessage("/agent 删掉工作");
        QTRY_COMPARE(env.state().runState, AgentRunState::waiting);
        // Called while the question is still open. The checks that follow run before the old turn
        // is awaited, so the visible state has to be empty at once.
        env.session().clearHistory();
        QVERIFY(env.state().messages.isEmpty());
        QCOMPARE(env.state().runState, AgentRunState::idle);
        QVERIFY(!env.state().statusText && !env.state().pendingHitlRequest && !env.state().lastUndoRecord);
        // The old turn's task must still come to an end after the clearing; left waiting for an
        // answer, it would hang here.
        waitForTask(std::move(turn));

        // The refused turn ends unseen: nothing added, no further request, the list kept.
        QVERIFY(env.state().messages.isEmpty());
        QCOMPARE(env.state().runState, AgentRunState::idle);
        QCOMPARE(env.requests(), 1);
        QCOMPARE(env.activeLists().size(), 1);
        // The history falls back to the system message alone, so the next turn carries nothing
        // over.
        QCOMPARE(env.session().modelHistory().size(), std::size_t(1));
        QVERIFY(env.session().modelHistory().at(0).at("role") == "system");
    }

    void clearHistoryDuringAModelCall() {
        Env env;
        // The 300 ms leave room to clear the session and start a new turn while the first call is
        // still unanswered.
        env.server.queueResponses(
            {Response{.body = textReply("旧回复").body, .delayMs = 300}, textReply("新回复")});
        auto old = env.session().sendMessage("/ask 第一个问题");
        // Waits until the server has the request, so the clearing really falls inside the call and
        // not before it.
        QTRY_COMPARE(env.requests(), 1);
        env.session().clearHistory();
        // The new message has to be accepted although the old call is still open: clearing frees
        // the session and does not leave it busy.
        env.send("/ask 新问题");
        // Waiting for the old turn as well brings its late reply in before the checks, so they
        // would catch it if it were added to the new conversation.
        waitForTask(std::move(old));
        QCOMPARE(env.state().messages.size(), 2);
        QCOMPARE(env.state().messages.at(0).content, QStringLiteral("/ask 新问题"));
        QCOMPARE(env.state().messages.at(1).content, QStringLiteral("新回复"));
        QCOMPARE(env.state().runState, AgentRunState::done);
        const Json& history = env.session().modelHistory();
        // System, new question and new reply. Neither the old question nor its reply is in the
        // history.
        QCOMPARE(history.size(), std::size_t(3));
        QVERIFY(history.at(1) == (Json{{"role", "user"}, {"content", "新问题"}}));
        QVERIFY(history.at(2) == (Json{{"role", "assistant"}, {"content", "新回复"}}));
    }

    void undoOfTheLastTurn() {
        Env env;
        env.server.queueResponses({callsReply({{"c1", "todolist_create_item", "{\"title\":\"买菜\"}"}}),
                                   textReply("已创建"), textReply("随便聊聊")});
        env.send("/agent 提醒我买菜");
        auto open = [&env] {
            int n = 0;
            for (const Todo& t : env.c->read(todoProvider).state())
                if (!t.isDeleted && t.title == QStringLiteral("买菜")) ++n;
            return n;
        };
        QCOMPARE(open(), 1);
        QVERIFY(env.state().lastUndoRecord);
        // The reply that ended the turn carries the same record as the session, so the chat can
        // tie the undo to that message.
        QCOMPARE(env.state().messages.last().undoRecord, env.state().lastUndoRecord);

        // The result is the number of actions undone.
        QCOMPARE(waitForTask(env.session().undoLastAction()), 1);
        QCOMPARE(open(), 0);
        // The question, the reply and the notice about the undo, which is a message of its own
        // without record or steps.
        QCOMPARE(env.state().messages.size(), 3);
        QCOMPARE(env.state().messages.last().content, QStringLiteral("✅ 已成功撤销 1 项操作。"));
        QVERIFY(!env.state().messages.last().undoRecord && env.state().messages.last().steps.isEmpty());
        QVERIFY(!env.state().lastUndoRecord);
        // The record is used up by the first undo, so a second one returns 0.
        QCOMPARE(waitForTask(env.session().undoLastAction()), 0);

        // A turn without actions has nothing to undo.
        env.send("/ask 聊聊");
        QVERIFY(!env.state().lastUndoRecord);
        QCOMPARE(waitForTask(env.session().undoLastAction()), 0);
        // Three messages before this turn and two from it: the two undos that returned 0 added no
        // notice.
        QCOMPARE(env.state().messages.size(), 5);
    }

    void anUndoThatFailsSaysWhyInTheChat() {
        Env env;
        env.server.queueResponses({callsReply({{"c1", "todolist_create_item", "{\"title\":\"买菜\"}"}}),
                                   textReply("已创建")});
        env.send("/agent 提醒我买菜");
        QVERIFY(env.state().lastUndoRecord);
        // The storage folder becomes a plain file: the undo cannot write.
        const QString folder = env.box.dir.path();
        QVERIFY(QDir().rename(folder, folder + QStringLiteral(".away")));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The result is stored and checked later. A failing check returns from the test at once,
        // and the folder must be back in its place before that can happen.
        const int undone = waitForTask(env.session().undoLastAction());
        QFile::remove(folder);
        QVERIFY(QDir().rename(folder + QStringLiteral(".away"), folder));
        QCOMPARE(undone, 0);
        const QString said = env.state().messages.last().content;
        // The notice gives the number of actions that failed and then the reason. The text after
        // the last colon is left open, as the test does not fix the storage error's words.
        QVERIFY2(said.startsWith(QStringLiteral("⚠️ 有 1 项操作未能撤销：\n无法删除新建的待办：")), qPrintable(said));
    }

    // The agent appends to the note open in the editor, the person changes it and it is saved,
    // then the turn is undone: what the person wrote is never overwritten. Unchanged, the note
    // gets its earlier text back; changed above or below the agent's text, the agent's text goes
    // and the person's lines stay, the note ending as it did.
    void undoKeepsWhatThePersonWroteAfterTheAgent_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("personWrites"); // the open note's text after the person's edit
        QTest::addColumn<QString>("afterUndo");
        QTest::addColumn<QString>("chatSays");
        // What the file holds after the agent's turn: the old text ending in a newline, one blank
        // line, then the agent's text without a newline at its end.
        const QString agent = QStringLiteral("第一行\n\n代理追加的内容");
        QTest::newRow("not changed") << "zh" << agent << QStringLiteral("第一行\n")
                                     << QStringLiteral("✅ 已成功撤销 1 项操作。");
        QTest::newRow("changed above the agent's text")
            << "zh" << QStringLiteral("第一行，改过\n\n代理追加的内容") << QStringLiteral("第一行，改过\n")
            << QStringLiteral("✅ 已成功撤销 1 项操作。");
        QTest::newRow("not changed, in English")
            << "en" << agent << QStringLiteral("第一行\n") << QStringLiteral("✅ Undid 1 action.");
        // The undo takes out what the agent added, the blank line included. "第一行\n" followed by
        // the person's "\n\n我的新行" gives "第一行\n\n\n我的新行", hence the three newlines.
        QTest::newRow("typed below the agent's text")
            << "zh" << agent + QStringLiteral("\n\n我的新行") << QStringLiteral("第一行\n\n\n我的新行")
            << QStringLiteral("✅ 已成功撤销 1 项操作。");
        QTest::newRow("typed below, in English")
            << "en" << agent + QStringLiteral("\nmine") << QStringLiteral("第一行\n\nmine")
            << QStringLiteral("✅ Undid 1 action.");
    }
    void undoKeepsWhatThePersonWroteAfterTheAgent() {
        QFETCH(QString, language);
        QFETCH(QString, personWrites);
        QFETCH(QString, afterUndo);
        QFETCH(QString, chatSays);
        Env env;
        auto& notes = env.c->read(markdownProvider);
        waitForTask(notes.ensureInitialized());
        const QString path = QDir(*notes.state().vaultPath).filePath(QStringLiteral("草稿.md"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("第一行\n");
        file.close();
        waitForTask(notes.loadFiles());
        // The note is opened before the agent writes, so the test also covers the editor taking up
        // a change made behind it.
        waitForTask(
            notes.setActiveFile(NoteFile{path, QDateTime::currentDateTime(), QStringLiteral("草稿.md")}));
        QCOMPARE(notes.document().text(), QStringLiteral("第一行\n"));
        // Opens the file anew on each call, so every check sees what is on disk at that moment.
        const auto read = [&path] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };

        // The model's text starts with blank lines of its own: one blank line stays between.
        env.server.queueResponses(
            {callsReply(
                 {{"c1", "markdown_write_document",
                   "{\"fileName\":\"草稿\",\"content\":\"\\n\\n代理追加的内容\",\"mode\":\"append\"}"}}),
             textReply("已追加")});
        // Appending asks for no approval, which is why the plain send can wait for the whole turn;
        // the tests that overwrite a note go through sendApproving.
        env.send("/agent 在草稿末尾追加");
        QCOMPARE(read(), QStringLiteral("第一行\n\n代理追加的内容"));
        QCOMPARE(notes.document().text(), read()); // the editor shows what the agent left

        // Switched after the agent's turn, so the language affects the undo and its notice but not
        // what the agent wrote.
        env.c->read(localeProvider).setLocale(language);
        // In the rows without a change the text is already the agent's, and the editor is left
        // alone.
        if (personWrites != read()) {
            notes.document().edit(personWrites);
            // Saved before the undo, so here the undo meets the person's text on disk and not
            // merely in the editor.
            QVERIFY(waitForTask(notes.document().flush()));
            QCOMPARE(read(), personWrites);
        }
        const int undone = waitForTask(env.session().undoLastAction());
        QCOMPARE(undone, chatSays.startsWith(QStringLiteral("✅")) ? 1 : 0);
        QCOMPARE(read(), afterUndo);
        QCOMPARE(notes.document().text(), afterUndo);
        // Nothing may be left to save: a later save of an older text would write the undone lines
        // back.
        QVERIFY(!notes.document().isDirty());
        QCOMPARE(env.state().messages.last().content, chatSays);
    }

    // The agent overwrites a note, the person then types in it (not saved yet), and the turn is
    // undone: the text from before the agent comes back with the person's lines. Where the person
    // changed the agent's own lines, the note keeps the person's text and the earlier text goes
    // beside it as a note of its own, named in the chat.
    void undoAfterTypingJoinsOrKeepsTheEarlierTextBeside_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("personWrites");
        QTest::addColumn<QString>("afterUndo");
        QTest::addColumn<QString>("copy"); // the note beside it, empty when none
        QTest::addColumn<QString>("chatSays");
        // The agent turned the two lines 牛奶 and 鸡蛋 into 面包, and the person added 黄油 below. Undone,
        // 面包 becomes the two old lines again and 黄油 stays below them.
        QTest::newRow("a line added")
            << "zh" << QStringLiteral("面包\n黄油\n") << QStringLiteral("牛奶\n鸡蛋\n黄油\n") << QString()
            << QStringLiteral("✅ 已成功撤销 1 项操作。");
        QTest::newRow("a line added, in English")
            << "en" << QStringLiteral("黄油\n面包\n") << QStringLiteral("黄油\n牛奶\n鸡蛋\n") << QString()
            << QStringLiteral("✅ Undid 1 action.");
        // The person changed the very line the agent wrote, so the two texts cannot be joined. The
        // note keeps 全麦面包, and the old text goes into a copy named with the fixed clock's date and
        // time.
        QTest::newRow("the agent's line changed")
            << "zh" << QStringLiteral("全麦面包\n") << QStringLiteral("全麦面包\n")
            << QStringLiteral("shop (代理修改前 2026-10-31 09.30).md")
            << QStringLiteral(
                   "✅ 已成功撤销 1 项操作。\n「shop」在代理修改后被改过同样的几行，保留了你的版本；"
                   "代理修改前的内容另存为「shop (代理修改前 2026-10-31 09.30)」");
        QTest::newRow("the agent's line changed, in English")
            << "en" << QStringLiteral("全麦面包\n") << QStringLiteral("全麦面包\n")
            << QStringLiteral("shop (before the agent 2026-10-31 09.30).md")
            << QStringLiteral(
                   "✅ Undid 1 action.\n“shop” was changed in the same lines after the agent: your "
                   "version stays, and its text from before the agent is kept as “shop (before the "
                   "agent 2026-10-31 09.30)”");
    }
    void undoAfterTypingJoinsOrKeepsTheEarlierTextBeside() {
        QFETCH(QString, language);
        QFETCH(QString, personWrites);
        QFETCH(QString, afterUndo);
        QFETCH(QString, copy);
        QFETCH(QString, chatSays);
        Env env;
        env.c->read(localeProvider).setLocale(language);
        const QString before = QStringLiteral("牛奶\n鸡蛋\n");
        writeNotes(env, {{QStringLiteral("shop.md"), before}});
        env.server.queueResponses(
            {callsReply({{"c1", "markdown_write_document",
                          "{\"fileName\":\"shop\",\"content\":\"面包\\n\",\"mode\":\"overwrite\"}"}}),
             textReply("已覆盖")});
        // Overwriting a note asks first, so the turn needs its approval.
        sendApproving(env, QStringLiteral("/agent 把购物清单改成面包"));
        QCOMPARE(readNote(env, "shop.md"), std::optional(QStringLiteral("面包\n")));

        auto& notes = notesOf(env);
        waitForTask(notes.setActiveFile(noteAt(env, "shop.md")));
        // No flush follows: the person's text is in the editor alone, and the undo has to take it
        // from there and not from the disk.
        notes.document().edit(personWrites);
        // Counts as one action undone in every row, also where the earlier text ended up in a
        // copy.
        QCOMPARE(waitForTask(env.session().undoLastAction()), 1);
        QCOMPARE(readNote(env, "shop.md"), std::optional(afterUndo));
        QCOMPARE(notes.document().text(), afterUndo);
        QVERIFY(!notes.document().isDirty());
        // The full list of notes is compared, so a copy made where none is expected fails too.
        QStringList expected{QStringLiteral("shop.md")};
        if (!copy.isEmpty()) {
            expected << copy;
            QCOMPARE(readNote(env, copy), std::optional(before));
        }
        expected.sort();
        QCOMPARE(notesIn(env), expected);
        QCOMPARE(env.state().messages.last().content, chatSays);
    }

    // The note the agent overwrote is renamed, moved, deleted and restored from the notes' own
    // recycle bin before the undo: the undo finds it wherever it went (or takes it out of the bin,
    // back to its folder and name) and gives it its earlier text with what the person typed.
    void undoFollowsTheNoteThroughTheStore_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("endsAt");
        QTest::addColumn<QString>("afterUndo");
        // The earlier two lines with the person's 黄油 below them: the text expected wherever the
        // steps include typing.
        const QString typed = QStringLiteral("牛奶\n鸡蛋\n黄油\n");
        QTest::newRow("renamed") << "zh" << QStringList{"rename", "type"} << "清单/购物.md" << typed;
        QTest::newRow("moved") << "zh" << QStringList{"move", "type"} << "归档/shop.md" << typed;
        QTest::newRow("deleted and restored from the bin")
            << "zh" << QStringList{"delete", "restore", "type"} << "清单/shop.md" << typed;
        QTest::newRow("deleted and restored from the bin, in English")
            << "en" << QStringList{"delete", "restore", "type"} << "清单/shop.md" << typed;
        // Nobody typed here, so the note returns from the bin with its earlier text alone.
        QTest::newRow("still in the bin")
            << "zh" << QStringList{"delete"} << "清单/shop.md" << QStringLiteral("牛奶\n鸡蛋\n");
        QTest::newRow("typed, then renamed, deleted and restored")
            << "zh" << QStringList{"type", "rename", "delete", "restore"} << "清单/购物.md" << typed;
        QTest::newRow("renamed, moved, deleted and restored")
            << "en" << QStringList{"rename", "move", "delete", "restore", "type"} << "归档/购物.md" << typed;
    }
    void undoFollowsTheNoteThroughTheStore() {
        QFETCH(QString, language);
        QFETCH(QStringList, steps);
        QFETCH(QString, endsAt);
        QFETCH(QString, afterUndo);
        Env env;
        env.c->read(localeProvider).setLocale(language);
        // The second note makes the folder 归档 exist for the move, and the list at the end shows
        // that it is still there.
        writeNotes(env, {{QStringLiteral("清单/shop.md"), QStringLiteral("牛奶\n鸡蛋\n")},
                         {QStringLiteral("归档/别的.md"), QStringLiteral("别的\n")}});
        env.server.queueResponses(
            {callsReply({{"c1", "markdown_write_document",
                          "{\"fileName\":\"清单/shop.md\",\"content\":\"面包\\n\",\"mode\":\"overwrite\"}"}}),
             textReply("已覆盖")});
        sendApproving(env, QStringLiteral("/agent 把购物清单改成面包"));
        QCOMPARE(readNote(env, "清单/shop.md"), std::optional(QStringLiteral("面包\n")));

        auto& notes = notesOf(env);
        // Follows the note's relative path through the steps. Renaming and moving change it;
        // deleting and restoring do not, since a restored note returns to the path it had.
        QString at = QStringLiteral("清单/shop.md");
        for (const QString& step : steps) {
            if (step == u"rename") {
                // The new name is given without an ending, and the file is then expected with .md.
                QVERIFY(waitForTask(notes.renameFile(noteAt(env, at), QStringLiteral("购物"))));
                at = QFileInfo(at).path() + QStringLiteral("/购物.md");
            } else if (step == u"move") {
                FileSystemItem item;
                item.path = noteAt(env, at).path;
                item.name = QFileInfo(at).fileName();
                item.relativePath = at;
                // The target is the folder's absolute path. The note keeps its file name there.
                QVERIFY(waitForTask(notes.moveFile(item, notePath(env, QStringLiteral("归档")))));
                at = QStringLiteral("归档/") + QFileInfo(at).fileName();
            } else if (step == u"delete") {
                QVERIFY(waitForTask(notes.deleteFile(noteAt(env, at))));
                QVERIFY(!readNote(env, at));
            } else if (step == u"restore") {
                // With exactly one note in the bin, first() below is sure to be the one just
                // deleted.
                QCOMPARE(notes.getDeletedNotes().size(), 1);
                QVERIFY(waitForTask(notes.restoreNote(notes.getDeletedNotes().first())));
            } else if (step == u"type") {
                // The edit is not saved. In the row that types first, the rename after it has to
                // carry the unsaved text along.
                waitForTask(notes.setActiveFile(noteAt(env, at)));
                notes.document().edit(QStringLiteral("面包\n黄油\n"));
            }
        }
        // Checks the row against the path followed above, so a wrong table entry is not mistaken
        // for a failing undo.
        QCOMPARE(at, endsAt);
        QCOMPARE(waitForTask(env.session().undoLastAction()), 1);
        QCOMPARE(env.state().messages.last().content, language == "zh"
                                                          ? QStringLiteral("✅ 已成功撤销 1 项操作。")
                                                          : QStringLiteral("✅ Undid 1 action."));
        QCOMPARE(readNote(env, endsAt), std::optional(afterUndo));
        QStringList expected{endsAt, QStringLiteral("归档/别的.md")};
        expected.sort();
        QCOMPARE(notesIn(env), expected);
        // The bin is empty in every row, also in the one that left the note there: the undo takes
        // it out instead of writing a second one.
        QVERIFY(notes.getDeletedNotes().isEmpty());
    }

    // A tool names one note. A path in the notes folder wins over a file name, the approval card
    // shows the note by that path, and the undo of a deletion puts the note back in its folder
    // under its name. A name that several notes have changes nothing: no question is asked and
    // the model hears the notes' paths.
    void aToolNamesOneNote_data() {
        QTest::addColumn<QStringList>("notes");
        // The tool's name and its arguments stand in one string, split at the first bar.
        QTest::addColumn<QString>("call");    // the tool's arguments as the model sends them
        QTest::addColumn<QString>("card");    // the note the card names; empty: no card
        QTest::addColumn<QString>("changed"); // the note deleted or overwritten; empty: none
        const QStringList journals{"Journal.md", "日记/Journal.md"};
        // Both notes are called Journal.md, but only one has exactly that path, so the name is not
        // ambiguous here.
        QTest::newRow("delete: the path at the top wins over the folder's note")
            << journals << "markdown_delete_note|{\"fileName\":\"Journal.md\"}"
            << "Journal.md"
            << "Journal.md";
        QTest::newRow("delete: a note in a folder, by its path")
            << journals << "markdown_delete_note|{\"fileName\":\"日记/Journal.md\"}"
            << "日记/Journal.md"
            << "日记/Journal.md";
        // Neither folder nor ending is given. One note has this title, so the card must show its
        // full path, 工作/周报.md.
        QTest::newRow("delete: a title one note has")
            << QStringList{"工作/周报.md", "Journal.md"} << "markdown_delete_note|{\"fileName\":\"周报\"}"
            << "工作/周报.md"
            << "工作/周报.md";
        QTest::newRow("delete: a name two notes have")
            << QStringList{"甲/Plan.md", "乙/Plan.md"} << "markdown_delete_note|{\"fileName\":\"Plan.md\"}"
            << QString() << QString();
        QTest::newRow("overwrite: a note in a folder, by its path")
            << journals
            << "markdown_write_document|{\"fileName\":\"日记/Journal.md\",\"content\":\"新\\n\",\"mode\":"
               "\"overwrite\"}"
            << "日记/Journal.md"
            << "日记/Journal.md";
        QTest::newRow("overwrite: a name two notes have")
            << QStringList{"甲/Plan.md", "乙/Plan.md"}
            << "markdown_write_document|{\"fileName\":\"Plan\",\"content\":\"新\\n\",\"mode\":\"overwrite\"}"
            << QString() << QString();
    }
    void aToolNamesOneNote() {
        QFETCH(QStringList, notes);
        QFETCH(QString, call);
        QFETCH(QString, card);
        QFETCH(QString, changed);
        Env env;
        QList<std::pair<QString, QString>> files;
        // Each note holds its own path as text, so a change to the wrong note, or two notes mixed
        // up by the undo, shows in the contents.
        for (const QString& n : notes)
            files.push_back({n, n + QStringLiteral(" 的内容\n")});
        writeNotes(env, files);
        const QString tool = call.section(u'|', 0, 0);
        // section(u'|', 1) takes everything after the first bar, so a bar inside the arguments
        // would survive.
        env.server.queueResponses({callsReply({{"c1", tool, call.section(u'|', 1)}}), textReply("好了")});
        auto turn = env.session().sendMessage(QStringLiteral("/agent 处理笔记"));
        // Rows without a card must not wait here: no question comes, and the turn ends by itself.
        if (!card.isEmpty()) {
            QTRY_COMPARE(env.state().runState, AgentRunState::waiting);
            const Json shown = env.state().pendingHitlRequest->arguments;
            QVERIFY2(shown.at("fileName") == card.toStdString(), qPrintable(argsText(shown)));
            env.session().approveHitl();
        }
        waitForTask(std::move(turn));
        // Goes through the states recorded during the turn, so a question that came and went would
        // be noticed as well.
        for (const auto& [seenState, status] : env.seen)
            QVERIFY(!card.isEmpty() || seenState != AgentRunState::waiting);

        const bool deletes = tool == u"markdown_delete_note";
        // Looks at every note: the one named in the row is gone or overwritten, and the others
        // keep their text.
        for (const QString& n : notes) {
            const std::optional<QString> now = readNote(env, n);
            if (n != changed)
                QCOMPARE(now, std::optional(n + QStringLiteral(" 的内容\n")));
            else
                QCOMPARE(now, deletes ? std::nullopt : std::optional(QStringLiteral("新\n")));
        }
        // Index 3 is the tool's answer, after the system message, the question and the assistant's
        // call.
        const Json answer = Json::parse(env.body(1).at("messages").at(3).at("content").get<std::string>());
        if (changed.isEmpty()) {
            QVERIFY(answer.at("success") == false);
            const QString error = QString::fromStdString(answer.at("error").get<std::string>());
            QStringList paths = notes;
            // The error lists the paths in sorted order, whatever order the row has them in:
            // 甲/Plan.md and 乙/Plan.md become "乙/Plan.md、甲/Plan.md".
            paths.sort();
            QVERIFY2(error.contains(paths.join(QStringLiteral("、"))), qPrintable(error));
            QVERIFY(!env.state().lastUndoRecord);
            return;
        }
        QVERIFY(answer.at("success") == true);
        // The undo brings the note back where it was, under its name, and touches no other.
        QCOMPARE(waitForTask(env.session().undoLastAction()), 1);
        // After the undo the whole folder must be as it was, for a deletion and an overwriting
        // alike.
        for (const QString& n : notes)
            QCOMPARE(readNote(env, n), std::optional(n + QStringLiteral(" 的内容\n")));
        QStringList expected = notes;
        expected.sort();
        QCOMPARE(notesIn(env), expected);
    }

    void regenerate() {
        Env env;
        // The first turn uses two replies, the second one, and the regeneration the last.
        env.server.queueResponses({callsReply({{"c1", "todolist_query_items", "{}"}}), textReply("第一版"),
                                   textReply("第二个回答"), textReply("重来一版")});
        env.send("/agent 我的待办");
        env.send("再问一句");
        QCOMPARE(env.state().messages.size(), 4);

        // At a user message nothing happens; nor out of range.
        waitForTask(env.session().regenerateAssistantMessage(0));
        // Four messages have the indices 0 to 3, so 4 is the first one out of range.
        waitForTask(env.session().regenerateAssistantMessage(4));
        QCOMPARE(env.requests(), 3);

        // Index 1 is the first turn's reply. Regenerating it drops all that came after, the second
        // question and its answer included, and asks the first question again.
        waitForTask(env.session().regenerateAssistantMessage(1));
        QCOMPARE(env.requests(), 4);
        const Json messages = env.body(3).at("messages");
        QCOMPARE(messages.size(), std::size_t(2)); // earlier tool calls are not sent again
        QVERIFY(messages.at(1) == (Json{{"role", "user"}, {"content", "我的待办"}}));
        QVERIFY(env.body(3).contains("tools")); // the prefix chose the mode again
        const auto& visible = env.state().messages;
        QCOMPARE(visible.size(), 2);
        // The question stays as typed, prefix included; that is where the repeated turn gets its
        // mode from.
        QCOMPARE(visible.at(0).content, QStringLiteral("/agent 我的待办"));
        QCOMPARE(visible.at(1).content, QStringLiteral("重来一版"));
    }

    void startingOverKeepsTheModelHistoryFresh() {
        Env env;
        env.server.queueResponses({textReply("一"), textReply("二")});
        env.send("你好");
        QCOMPARE(env.session().modelHistory().size(), std::size_t(3));
        env.session().clearHistory();
        QCOMPARE(env.session().modelHistory().size(), std::size_t(1));
        env.send("再见");
        const Json messages = env.body(1).at("messages");
        // The system message and the new question. Nothing from before the clearing is sent again.
        QCOMPARE(messages.size(), std::size_t(2));
        QVERIFY(messages.at(1) == (Json{{"role", "user"}, {"content", "再见"}}));
    }

    void modelFailureEndsTheTurnWithItsText() {
        Env env;
        // The server answers with an error status, yet the turn's task must finish normally and
        // leave the session done, ready for the next message.
        env.server.queueResponses({Response{.status = 500, .body = "boom"}});
        env.send("你好");
        QCOMPARE(env.state().runState, AgentRunState::done);
        // The failure appears as the last message of the chat. Its details follow the colon and
        // are left open here.
        QVERIFY(env.state().messages.last().content.startsWith(
            QStringLiteral("大模型请求失败，请检查网络与 API 配置：")));
    }
};

// Runs the tests on a QCoreApplication: the tasks and QTRY_COMPARE need an event loop but no
// display. The moc file is included below because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestAgentSessionProvider)
#include "tst_agent_session_provider.moc"
