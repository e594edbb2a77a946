// The AI sheet's state without a window, against the local test server: what a send stores and
// sends, chat turns (streaming, errors, stop, closing), agent turns (progress log, stop, failure),
// regenerating, and answers going to the session that asked.

#include "core/pellum_ai_sheet_state.h"
#include "models/todo.h"
#include "platform/clock.h"
#include "providers/ai_config_provider.h"
#include "providers/ai_mode_provider.h"
#include "providers/ai_session_provider.h"
#include "providers/locale_provider.h"
#include "providers/markdown_provider.h"
#include "providers/todo_provider.h"
#include "services/agent/markdown_agent_tools.h"
#include "services/agent/tool_registry.h"
#include "support/agent_fakes.h"
#include "support/ai_test_env.h"
#include "support/notes_store_env.h"
#include "support/task_store_env.h"

#include <QImage>
#include <QTest>

using namespace kv;
using namespace kv::test;
using Chunk = LocalHttpServer::Chunk;
using Ending = LocalHttpServer::Ending;
using Response = LocalHttpServer::Response;
// Both list types are columns of data-driven tests below. The macro stands outside the anonymous
// namespace because it specialises a Qt template at global scope, hence the fully qualified names.
Q_DECLARE_METATYPE(QList<kv::test::LocalHttpServer::Chunk>)
Q_DECLARE_METATYPE(QList<kv::Todo>)

namespace {

// Throws when the value is not a string, so a request of the wrong shape ends the test with an
// exception and never compares as empty text.
QString str(const Json& v) {
    return QString::fromStdString(v.get<std::string>());
}

/// One streamed event with an answer piece and a reasoning piece (either may be empty).
QByteArray sse(const QString& content, const QString& reasoning = {}) {
    // A key is left out when its piece is empty, so an event with reasoning alone carries no
    // "content" at all, which is a different case from an empty answer piece.
    Json delta = Json::object();
    if (!content.isEmpty()) delta["content"] = content.toStdString();
    if (!reasoning.isEmpty()) delta["reasoning_content"] = reasoning.toStdString();
    // Json::array is spelled out because nested braces that look like key and value pairs would be
    // read as an object.
    const Json payload{{"choices", Json::array({Json{{"delta", delta}}})}};
    // The blank line ends the event; without it a reader of the stream would go on collecting
    // lines and join the next event to this one.
    return "data: " + QByteArray::fromStdString(payload.dump()) + "\n\n";
}

// A whole reply in one JSON body, with "message" where a streamed event has "delta". Agent turns
// ask without streaming and need this form; chat turns need sse() pieces.
Response textAnswer(const QString& content, const QString& reasoning = {}) {
    Json message{{"role", "assistant"}, {"content", content.toStdString()}};
    if (!reasoning.isEmpty()) message["reasoning_content"] = reasoning.toStdString();
    Json body{{"choices", Json::array({Json{{"message", message}}})}};
    return Response{.body = QByteArray::fromStdString(body.dump())};
}

// A whole reply that asks for one tool and has no text, so "content" is null. "arguments" is a
// string holding JSON, not an object, as the chat completion format has it.
Response toolCallAnswer(const QString& tool, const QString& reasoning = {}) {
    Json calls = Json::array({Json{{"id", "c1"},
                                   {"type", "function"},
                                   {"function", {{"name", tool.toStdString()}, {"arguments", "{}"}}}}});
    Json message{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", calls}};
    if (!reasoning.isEmpty()) message["reasoning_content"] = reasoning.toStdString();
    Json body{{"choices", Json::array({Json{{"message", message}}})}};
    return Response{.body = QByteArray::fromStdString(body.dump())};
}

/// A reply asking for several tools at once: each call is {tool, arguments}.
Response toolCallsAnswer(const QList<std::pair<QString, Json>>& calls) {
    Json list = Json::array();
    // Ids count up in call order, so two calls become c1 and c2. Each needs its own id, because
    // the result of a call is matched to it by that id.
    int n = 0;
    for (const auto& [tool, arguments] : calls)
        list.push_back(Json{{"id", "c" + std::to_string(++n)},
                            {"type", "function"},
                            {"function", {{"name", tool.toStdString()}, {"arguments", arguments.dump()}}}});
    Json message{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", list}};
    Json body{{"choices", Json::array({Json{{"message", message}}})}};
    return Response{.body = QByteArray::fromStdString(body.dump())};
}

/// The sheet state whose agent run can be made to fail.
class FailingAgentState : public PellumAiSheetState {
public:
    using PellumAiSheetState::PellumAiSheetState;

protected:
    QCoro::Task<QString> runAgent(AgentOrchestrator, Json, QString, AgentOrchestrator::LlmCall,
                                  AgentOrchestrator::StepHandler, AgentOrchestrator::StatusHandler,
                                  AgentOrchestrator::ApprovalHandler, AgentOrchestrator::UndoReadyHandler) override {
        // The co_await makes this a coroutine, so the exception below is kept in the returned task
        // and reaches whoever awaits it. Without it the function would throw straight out of the
        // call, before there is a task.
        co_await delay(0);
        throw std::runtime_error("run broke");
    }
};

/// A Chinese interface, a fixed clock, notes and tasks in a sandbox, the AI configuration on the
/// local server and one fake tool in the registry.
struct Env {
    // Members are destroyed in reverse order, so the sheet goes first, then the tool, the files
    // and the server, and the container in `notes` last. Keep anything that uses the container or
    // the server below them.
    NotesStoreEnv notes;
    LocalHttpServer server;
    QTemporaryDir files;
    // Held here as well as in the registry, so that a test can set its delay and read its
    // execution count while the agent uses the same object. Its level makes a turn stop for
    // approval, and its display name stays Chinese in both languages.
    std::shared_ptr<FakeTool> tool =
        std::make_shared<FakeTool>("wipe", ToolPermissionLevel::destructiveWrite, QStringLiteral("清空工具"));
    std::unique_ptr<PellumAiSheetState> sheet;

    /// `notesTools`: the registry holds the real notes tools instead of the fake one.
    explicit Env(bool failingAgent = false, const char* language = "zh", bool notesTools = false) {
        // Language, clock and registry are put in place before the configuration is stored and the
        // sheet is built, so the sheet starts with them. The fixed date, 15 December 2026, is the
        // "today" that the task tests count from.
        ProviderContainer& c = notes.c();
        c.read(localeProvider).setLocale(language);
        c.read(clockProvider).setFixed(QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
        // The local copy lets the lambda hold the tool itself by shared ownership instead of
        // reaching it through this Env.
        auto t = tool;
        c.overrideWith(toolRegistryProvider, [t, notesTools](Ref& ref) {
            // The inner lambda is kept by the computed value and may run after this call has
            // returned, so it captures the address of the container and not the `ref` parameter.
            ProviderContainer* container = &ref.container();
            return std::make_unique<Computed<ToolRegistry>>(ref.container(), [t, notesTools, container](Watch&) {
                ToolRegistry r;
                if (notesTools)
                    for (const auto& tool : buildMarkdownAgentTools(*container))
                        r.registerTool(tool);
                else
                    r.registerTool(t);
                return r;
            });
        });
        // Started before the configuration is written, because localConfig builds that
        // configuration from the running server. Going on without a server would make the later
        // checks fail for the wrong reason, so this ends the program.
        if (!server.start()) qFatal("no local server");
        waitForTask(c.read(todoProvider).ensureLoaded());
        waitForTask(c.read(aiConfigProvider).updateConfig(localConfig(server, "k")));
        sheet = failingAgent ? std::make_unique<FailingAgentState>(c) : std::make_unique<PellumAiSheetState>(c);
    }
    ~Env() {
        // Cancelled streams finish on the event loop; let them before their client goes.
        sheet.reset();
        QTest::qWait(30);
    }
    ProviderContainer& c() { return notes.c(); }
    AISessionNotifier& sessions() { return c().read(aiSessionProvider); }
    const AISession& active() { return sessions().state().activeSession(); }
    // Null means that no session has this id, which is how a test sees that one was deleted. The
    // pointer leads into the provider's list, so use it before the sessions change again.
    const AISession* session(const QString& id) {
        for (const AISession& s : sessions().state().sessions)
            if (s.id == id) return &s;
        return nullptr;
    }
    void setMode(AIMode mode) { waitForTask(c().read(aiModeProvider).setMode(mode)); }
    // Gives up after 5 seconds and returns false, so wrap it in QVERIFY. It is true at once when
    // no turn is running, which means it proves nothing about a turn unless a send or a regenerate
    // was accepted first.
    bool idle() { return waitUntil([&] { return !sheet->isGenerating(); }, 5000); }
    /// A model that takes images as they are.
    void useVisionModel() {
        // Writes the configuration again with another model name, so the server and the key stay
        // those of the constructor.
        waitForTask(c().read(aiConfigProvider).updateConfig(localConfig(server, "k").copyWith({.modelName = "vision-m"})));
    }
    // Counts requests in order of arrival, whatever their kind, and needs `i` to be below their
    // number. Use it for agent turns, whose requests are not streamed and which chatBody would
    // skip.
    Json body(int i) const { return Json::parse(server.requests().at(i).body.toStdString()); }
    /// The `i`-th streamed chat request (other requests, such as a task summary, left out).
    Json chatBody(int i) const {
        for (const auto& r : server.requests()) {
            // `i` goes down for streamed requests alone, because the && stops before the decrement
            // for the others. With a streamed, a plain and a streamed request, chatBody(1) passes
            // the first (i becomes 0), skips the second and returns the third.
            const Json b = Json::parse(r.body.toStdString());
            if (b.value("stream", false) && i-- == 0) return b;
        }
        // An empty object when there are too few streamed requests; lastUser then throws on the
        // absent "messages" key.
        return Json::object();
    }
    Json lastUser(int request) const { return chatBody(request).at("messages").back(); }
    // Writes a real picture, in the format given by the suffix of the name, because the sheet
    // reads the file when it builds the request. The file lives in the temporary directory of this
    // Env, and a test may delete it to play a picture lost later.
    QString image(const QString& name) {
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(Qt::red);
        const QString path = files.filePath(name);
        img.save(path);
        return path;
    }
    AIAttachment imageAttachment(const QString& name) {
        AIAttachment a;
        a.id = name;
        a.type = AIAttachmentType::image;
        a.name = name;
        a.mimeType = "image/png";
        // The file has to be written first, since the size on the next line is read from it.
        a.localPath = image(name);
        a.sizeBytes = QFileInfo(*a.localPath).size();
        return a;
    }
    // Carries its text ready-made and has no local file, so nothing is extracted in these tests.
    // `truncated` makes the model text say that the attachment was cut.
    static AIAttachment pdf(const QString& name, const QString& text, bool truncated = false) {
        AIAttachment a;
        a.id = name;
        a.type = AIAttachmentType::pdf;
        a.name = name;
        a.mimeType = "application/pdf";
        a.extractedText = text;
        a.isTruncated = truncated;
        return a;
    }
    /// The role and content of the active session's messages.
    QStringList transcript() {
        // Leaves out attachments and the thinking text, so a comparison with it covers who said
        // what and in which order; the tests look at the rest separately.
        QStringList out;
        for (const AIMessage& m : active().messages)
            out << m.role() + ":" + m.content();
        return out;
    }
};

// A due date becomes 09:00 on that day, one hour before the fixed clock, so a task due "today" is
// already past its time. Without a date the field stays unset, which differs from being due today.
Todo task(const QString& title, std::optional<QDate> due, bool completed, bool deleted = false) {
    Todo t;
    t.title = title;
    if (due) t.dueDate = Timestamp::fromDateTime(QDateTime(*due, QTime(9, 0)));
    t.isCompleted = completed;
    t.isDeleted = deleted;
    return t;
}

} // namespace

// The usual course of a test is to give the server its responses, set the mode, send, wait with
// idle(), and then compare two sides: what the session stored and what the request body held. The
// two differ on purpose, as slash prefixes, attachment text and context blocks are handled only
// for the model. A send returns before the answer is there, so checks on the answer have to come
// after the wait.
class TestPellumAiSheetState : public QObject {
    Q_OBJECT
private slots:
    // Sending ---------------------------------------------------------------------------------

    void imagesAloneGetTheImagePrompt_data() {
        QTest::addColumn<bool>("withPdf");
        QTest::newRow("image") << false;
        QTest::newRow("pdf and image") << true;
    }
    // Blank text with a picture is still a message: a fixed prompt takes the place of the text, in
    // the stored message as well as in the request. A PDF next to the picture does not change
    // which prompt is used.
    void imagesAloneGetTheImagePrompt() {
        QFETCH(bool, withPdf);
        Env e;
        // With a model that takes images, the picture itself goes out as a data URL, which is what
        // the checks on the second part look for.
        e.useVisionModel();
        e.server.setResponse(LocalHttpServer::stream({{sse("好")}}));
        if (withPdf) e.sheet->addPendingAttachment(Env::pdf("a.pdf", "正文"));
        e.sheet->addPendingAttachment(e.imageAttachment("a.png"));
        QVERIFY(e.sheet->_sendMessage("  "));
        const QString prompt = QStringLiteral("请识别并详细分析这张图片中的内容。");
        QCOMPARE(e.active().messages.front().content(), prompt);
        QVERIFY(e.active().messages.front().value("attachments")->contains("a.png"));
        QVERIFY(e.idle());
        const Json content = e.lastUser(0).at("content");
        QVERIFY(content.is_array());
        // Two parts in both rows: with a PDF attached there is still one text part and one
        // picture, so an attached document does not add a part of its own.
        QCOMPARE(content.size(), 2u);
        QCOMPARE(str(content[0].at("type")), QStringLiteral("text"));
        QVERIFY(str(content[0].at("text")).startsWith(prompt));
        QCOMPARE(str(content[1].at("type")), QStringLiteral("image_url"));
        QVERIFY(str(content[1].at("image_url").at("url")).startsWith("data:image/png;base64,"));
    }

    void slashPrefixesChooseTheModeOfOneMessage_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("organize");
        QTest::addColumn<bool>("agent");
        QTest::addColumn<QString>("sentStart");
        // A prefix counts when it is in lower case and followed by text; it then rules this one
        // message and is cut from what the model gets. "/ASK x" and a bare "/ask" are sent as
        // typed. Organize adds its directive in either mode and makes an unprefixed message an
        // agent turn, but "/ask" still makes it a chat turn.
        QTest::newRow("/do in chat mode") << "/do 整理" << false << true << "整理";
        QTest::newRow("capitals are text") << "/ASK x" << false << false << "/ASK x";
        QTest::newRow("bare command is text") << "/ask" << false << false << "/ask";
        QTest::newRow("/ask with organize") << "/ask x" << true << false << "x\n\n--- [智能整理模式指令] ---";
        QTest::newRow("organize runs the agent") << "x" << true << true << "x\n\n--- [智能整理模式指令] ---";
    }
    void slashPrefixesChooseTheModeOfOneMessage() {
        QFETCH(QString, typed);
        QFETCH(bool, organize);
        QFETCH(bool, agent);
        QFETCH(QString, sentStart);
        Env e;
        e.setMode(AIMode::chat);
        if (organize) {
            // Turning organize on also switches the mode to agent, so the mode has to be put back
            // to chat afterwards; otherwise the last row would run the agent because of the mode
            // and prove nothing about organize.
            e.sheet->toggleOrganizeMode();
            e.setMode(AIMode::chat); // changed elsewhere: organize stays on
        }
        // The two kinds of turn read different replies: an agent turn expects one whole JSON body,
        // a chat turn a stream of events.
        if (agent)
            e.server.setResponse(textAnswer("完成"));
        else
            e.server.setResponse(LocalHttpServer::stream({{sse("好")}}));
        QVERIFY(e.sheet->_sendMessage(typed));
        QVERIFY(e.idle());
        QCOMPARE(e.active().messages.front().content(), typed);
        const Json request = e.body(0);
        // Tools in the request and no streaming mark an agent turn, so these two checks tell which
        // path the message took.
        QCOMPARE(request.contains("tools"), agent);
        QCOMPARE(request.at("stream").get<bool>(), !agent);
        // The question is the last message, for the agent too (once).
        const Json question = agent ? request.at("messages").back() : e.lastUser(0);
        QVERIFY2(str(question.at("content")).startsWith(sentStart), qPrintable(str(question.at("content"))));
        QCOMPARE(str(question.at("content")).contains("智能整理模式指令"), organize);
        // The prefix must not leak into the setting: the stored mode is still chat after an agent
        // turn, and organize is as it was.
        QCOMPARE(e.c().read(aiModeProvider).state(), AIMode::chat);
        QCOMPARE(e.sheet->organizeMode(), organize);
    }

    void nothingToSendOrATurnRunningSendsNothing() {
        Env e;
        QVERIFY(!e.sheet->_sendMessage("   "));
        // The context toggles alone are no message: with no note open and no tasks there would be
        // nothing to send, so the send is still refused.
        e.sheet->setIncludeNoteContext(true);
        e.sheet->setIncludeTodayTodos(true);
        QVERIFY(!e.sheet->_sendMessage(""));
        // The server sends one piece and leaves the connection open, so the turn is certain to be
        // running when the second send is tried. Nothing else would end it, hence the stop at the
        // end.
        e.server.setResponse(LocalHttpServer::stream({{sse("a")}}, Ending::KeepOpen));
        QVERIFY(e.sheet->_sendMessage("q"));
        QVERIFY(!e.sheet->_sendMessage("again"));
        QCOMPARE(e.transcript(), QStringList{"user:q"});
        e.sheet->_stopStreaming();
    }

    void todayTodos_data() {
        QTest::addColumn<QList<Todo>>("todos");
        QTest::addColumn<QString>("block");
        const QDate today(2026, 12, 15);
        const QString head = QStringLiteral("\n\n--- [今日待办清单上下文] ---\n");
        // An open task is listed whatever its date, whether overdue, later or without one; a
        // completed task is listed when it is due today; a deleted one is left out. When nothing
        // qualifies the block is an empty string without a heading, so the caller can append it as
        // it is.
        QTest::newRow("due yesterday, completed") << QList<Todo>{task("a", today.addDays(-1), true)} << "";
        QTest::newRow("due yesterday, open") << QList<Todo>{task("a", today.addDays(-1), false)} << head + "- [ ] a\n";
        QTest::newRow("due today, completed") << QList<Todo>{task("a", today, true)} << head + "- [x] a\n";
        QTest::newRow("no date, open; deleted left out")
            << QList<Todo>{task("a", {}, false), task("b", today, false, true), task("c", {}, true)}
            << head + "- [ ] a\n";
        QTest::newRow("stored order")
            << QList<Todo>{task("b", today.addDays(3), false), task("a", today, true)}
            << head + "- [ ] b\n- [x] a\n";
    }
    void todayTodos() {
        QFETCH(QList<Todo>, todos);
        QFETCH(QString, block);
        // The function is static and gets the day as an argument, so neither the fixed clock nor
        // an Env is needed here.
        QCOMPARE(PellumAiSheetState::todayTodosBlock(todos, QDate(2026, 12, 15)), block);
    }

    // Fixes the whole text the model gets when everything is switched on. The order is the typed
    // text without its prefix, the attachment, the open note, the tasks, and the organize
    // directive last. The comparison is exact, blank lines included, so a change to one block's
    // spacing fails here.
    void modelTextOfAttachmentNoteAndTasks() {
        Env e;
        auto& md = e.notes.ready(0);
        e.notes.put("计划.md", "# 计划\n周五交付");
        // The file was put on disk behind the provider's back, so the list has to be loaded before
        // the note can be made the active one.
        waitForTask(md.loadFiles());
        waitForTask(md.setActiveFile(e.notes.note("计划.md")));
        auto& todos = e.c().read(todoProvider);
        // Both tasks are added at the end of the list, so they are stored, and listed in the
        // block, in the order written here. The second is completed but due today and so appears
        // with a ticked box.
        waitForTask(todos.addTodo("买牛奶", NewTodo{.dueDate = Timestamp::fromDateTime(QDateTime(QDate(2026, 12, 15), QTime(8, 0))), .insertAtTop = false}));
        const Todo done = waitForTask(todos.addTodo("写周报", NewTodo{.dueDate = Timestamp::fromDateTime(QDateTime(QDate(2026, 12, 15), QTime(9, 0))), .insertAtTop = false}));
        waitForTask(todos.toggleComplete(done));
        e.server.setResponse(LocalHttpServer::stream({{sse("好")}}));
        e.setMode(AIMode::chat);
        e.sheet->addPendingAttachment(Env::pdf("报告.pdf", "第一页", true));
        e.sheet->setIncludeNoteContext(true);
        e.sheet->setIncludeTodayTodos(true);
        // This switches the mode to agent, but the "/ask" prefix below makes the message a chat
        // turn all the same. That is why its request is streamed and lastUser can find it.
        e.sheet->toggleOrganizeMode();
        QVERIFY(e.sheet->_sendMessage("/ask 总结"));
        QVERIFY(e.idle());
        const QString expected = QStringLiteral(
            "总结"
            "\n\n--- [附件: 报告.pdf] ---\n第一页\n"
            "\n[提示: 附件文本过长，已截取前 25000 字符]\n"
            "--- [附件结束] ---\n"
            "\n\n--- [当前笔记上下文] ---\n# 计划\n周五交付\n"
            "\n\n--- [今日待办清单上下文] ---\n- [ ] 买牛奶\n- [x] 写周报\n") +
                                 PellumAiSheetState::organizeDirective(true);
        QCOMPARE(str(e.lastUser(0).at("content")), expected);
        // Stored as typed, with its attachment; the blocks are not stored.
        QCOMPARE(e.active().messages.front().content(), QStringLiteral("/ask 总结"));
        // The organize pill stays on; the note and task tags and the attachment are used up.
        QVERIFY(e.sheet->organizeMode());
        QVERIFY(!e.sheet->includeNoteContext());
        QVERIFY(!e.sheet->includeTodayTodos());
        QVERIFY(e.sheet->pendingAttachments().isEmpty());
    }

    void noteToggleWithoutOpenNoteAddsNothing() {
        Env e;
        e.server.setResponse(LocalHttpServer::stream({{sse("好")}}));
        // The toggle is on but no note is open. The exact comparison below shows that not even an
        // empty block with its heading is added.
        e.sheet->setIncludeNoteContext(true);
        QVERIFY(e.sheet->_sendMessage("问题"));
        QVERIFY(e.idle());
        QCOMPARE(str(e.lastUser(0).at("content")), QStringLiteral("问题"));
    }

    void organizeDirectiveInBothLanguages() {
        const QString zh = PellumAiSheetState::organizeDirective(true);
        const QString en = PellumAiSheetState::organizeDirective(false);
        QVERIFY(zh.startsWith("\n\n--- [智能整理模式指令] ---\n用户开启了【整理】按钮"));
        QVERIFY(zh.endsWith("\n--- [指令结束] ---"));
        // The same number of line breaks is expected in both languages, two of them leading, so a
        // line added to or lost from one translation alone shows up.
        QCOMPARE(zh.count(u'\n'), 8);
        QVERIFY(en.startsWith("\n\n--- [Smart Organize Mode Directive] ---\nThe user enabled"));
        QVERIFY(en.endsWith("\n--- [End Directive] ---"));
        QCOMPARE(en.count(u'\n'), 8);
    }

    void modePillAndOrganizeToggle() {
        Env e;
        e.setMode(AIMode::chat);
        // Organize belongs to agent mode, so turning it on from chat switches the mode, and
        // switching back with the pill turns organize off. A mode set directly through the
        // provider does not do that, as the slash prefix test shows.
        e.sheet->toggleOrganizeMode();
        QCOMPARE(e.c().read(aiModeProvider).state(), AIMode::agent);
        e.sheet->toggleMode();
        QCOMPARE(e.c().read(aiModeProvider).state(), AIMode::chat);
        QVERIFY(!e.sheet->organizeMode());
    }

    // Chat turns ------------------------------------------------------------------------------

    void chatTurnOutcome_data() {
        QTest::addColumn<QList<Chunk>>("chunks");
        // The enum travels as an int, which QTest can store without a metatype declaration, and is
        // cast back when the response is built.
        QTest::addColumn<int>("ending");
        QTest::addColumn<QString>("action"); // "", "stop" or "close", after the last chunk
        QTest::addColumn<QString>("stored");   // "" when nothing is stored
        QTest::addColumn<QString>("thinking");

        // Shared by the rows for a broken connection, a stop and a closed sheet, so that these
        // differ just in what ends the turn and not in what had arrived by then.
        const QList<Chunk> reasonThenHalf{{sse({}, "想一想"), 0}, {sse("一半"), 20}};
        QTest::newRow("reasoning, then the answer")
            << QList<Chunk>{{sse({}, "想"), 0}, {sse({}, "一想"), 20}, {sse("答"), 20}, {sse("案"), 20}}
            << int(Ending::Finish) << "" << "答案" << "想一想";
        // Reasoning without answer text leaves no message at all, so the thinking is not stored
        // either and the question stays unanswered in the session.
        QTest::newRow("no answer text stores nothing")
            << QList<Chunk>{{sse({}, "只有思考"), 0}} << int(Ending::Finish) << "" << "" << "";
        QTest::newRow("error after half an answer") << reasonThenHalf << int(Ending::Reset) << "" << "failure"
                                                    << "想一想";
        QTest::newRow("stop during the answer") << reasonThenHalf << int(Ending::KeepOpen) << "stop" << "一半"
                                                << "想一想";
        QTest::newRow("closing mid-stream") << reasonThenHalf << int(Ending::KeepOpen) << "close" << "" << "";
    }
    // Runs one chat turn to its end in the way the row asks for. Stopping keeps the half answer
    // and its thinking, closing stores nothing, and a broken connection stores a failure text in
    // place of the half answer while keeping the thinking.
    void chatTurnOutcome() {
        QFETCH(QList<Chunk>, chunks);
        QFETCH(int, ending);
        QFETCH(QString, action);
        QFETCH(QString, stored);
        QFETCH(QString, thinking);
        Env e;
        e.setMode(AIMode::chat);
        e.server.setResponse(LocalHttpServer::stream(chunks, Ending(ending)));
        QStringList statuses;
        QObject::connect(e.sheet.get(), &PellumAiSheetState::liveChanged, e.sheet.get(), [&] {
            // Collects a status when it differs from the one before, since the signal also fires
            // for new text under an unchanged status. Changes after the turn are left out, so the
            // list ends with the status shown during the answer.
            if (e.sheet->isGenerating() && (statuses.isEmpty() || statuses.back() != e.sheet->liveStatus()))
                statuses << e.sheet->liveStatus();
        });
        QVERIFY(e.sheet->_sendMessage("q"));
        QVERIFY(e.sheet->isGenerating());
        QVERIFY(e.sheet->showsLiveTurn());
        if (!action.isEmpty()) {
            // Waits for the text and not for a time, so the stop or close surely comes after the
            // last piece was taken in.
            QVERIFY(waitUntil([&] { return e.sheet->liveAnswer() == "一半"; }));
            if (action == "stop")
                e.sheet->_stopStreaming();
            else
                e.sheet->close();
            // The turn counts as over at once, without waiting for the network. The server seeing
            // its client leave then shows that the request was really cancelled and not just
            // ignored.
            QVERIFY(!e.sheet->isGenerating());
            QVERIFY(waitUntil([&] { return e.server.clientClosures() == 1; }));
        }
        QVERIFY(e.idle());
        // Gives a late store the time to happen, so the rows that expect nothing stored would
        // notice an answer that arrives after the turn has ended.
        QTest::qWait(30);
        if (stored.isEmpty()) {
            QCOMPARE(e.transcript(), QStringList{"user:q"});
            return;
        }
        QCOMPARE(e.active().messages.size(), 2);
        const AIMessage& answer = e.active().messages.back();
        QCOMPARE(answer.role(), QStringLiteral("assistant"));
        // "failure" is a marker in the table and not the stored text. The middle of the message is
        // the network error, whose wording may vary, so the start and the end are compared, and
        // the half answer must not be in it.
        if (stored == "failure") {
            QVERIFY2(answer.content().startsWith(QStringLiteral("⚠️ 请求失败: ")), qPrintable(answer.content()));
            QVERIFY(answer.content().endsWith(QStringLiteral("\n请检查设置中的 API Key 或网络连通性。")));
            QVERIFY(!answer.content().contains("一半"));
        } else {
            QCOMPARE(answer.content(), stored);
        }
        QCOMPARE(answer.value("thinking").value_or(QString()), thinking);
        // Checked for the row that runs undisturbed: no status before the first piece, the
        // thinking status while reasoning arrives, and none again once the answer begins.
        if (QTest::currentDataTag() == QByteArray("reasoning, then the answer"))
            QCOMPARE(statuses, (QStringList{"", "深度思考中...", ""}));
    }

    // A streamed part nested too deeply to read is not dropped without a word: what arrived stays,
    // the loss is told in the person's language, and neither the key nor the network is blamed.
    void aStreamPartTooDeepToReadIsTold_data() {
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QString>("stored");
        QTest::newRow("zh") << true
                            << "一半\n\n⚠️ 请求失败: 模型的回复中有无法读取的内容（格式有误或嵌套过深），这部分未显示也未执行";
        QTest::newRow("en") << false
                            << "一半\n\n⚠️ Request failed: Part of the model's reply could not be read (malformed or "
                               "nested too deeply); it was neither shown nor run";
    }
    void aStreamPartTooDeepToReadIsTold() {
        QFETCH(bool, zh);
        QFETCH(QString, stored);
        Env e(false, zh ? "zh" : "en");
        e.setMode(AIMode::chat);
        // The brackets are balanced, so the part is well formed and the depth of 100000 levels is
        // its one fault. A reader that recursed once for each level could run out of stack here.
        const QByteArray deep = "data: " + QByteArray(100000, '[') + QByteArray(100000, ']') + "\n\n";
        // One readable piece stands before the deep part and one after it. The stored text holds
        // the first and the notice but not the last, so the answer ends at the part that could not
        // be read.
        e.server.setResponse(LocalHttpServer::stream({{sse("一半"), 0}, {deep, 10}, {sse("丢"), 10}}));
        QVERIFY(e.sheet->_sendMessage("q"));
        QVERIFY(e.idle());
        QCOMPARE(e.active().messages.size(), 2);
        QCOMPARE(e.active().messages.back().content(), stored);
    }

    void firstTurnAfterAStartUsesTheStoredConfiguration() {
        Env e; // stores the configuration naming the local server
        e.server.setResponse(LocalHttpServer::stream({{sse("好")}}));
        // The program started again on the same files: the sheet's first turn goes out at once.
        TestContainer restarted;
        ProviderContainer& c = *restarted;
        c.read(localeProvider).setLocale("zh");
        waitForTask(c.read(aiModeProvider).setMode(AIMode::chat));
        PellumAiSheetState sheet(c);
        // Sent without first waiting for the configuration to load, so the turn has to wait for
        // the stored one itself. Had it used the defaults, the request would not have reached the
        // local server, and the count below would be 0.
        QVERIFY(sheet._sendMessage("q"));
        QVERIFY(waitUntil([&] { return !sheet.isGenerating(); }, 5000));
        QCOMPARE(e.server.requests().size(), 1);
        const AISession& active = c.read(aiSessionProvider).state().activeSession();
        QCOMPARE(active.messages.size(), 2);
        QCOMPARE(active.messages.back().content(), QStringLiteral("好"));
    }

    void turnOnAConfigurationResetAtStartSaysSo_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("chat") << int(AIMode::chat);
        QTest::newRow("agent") << int(AIMode::agent);
    }
    void turnOnAConfigurationResetAtStartSaysSo() {
        // The stored configuration could not be read: the defaults have no key, and the reply
        // says the configuration was reset instead of asking for the key the person had entered.
        QFETCH(int, mode);
        SecureStorageSandbox box;
        // The damaged file has to be there before the configuration provider is first read, which
        // is why both lines stand above the container.
        box.writeRaw(AIConfigNotifier::kFileName, "damaged");
        TestContainer c;
        c->read(localeProvider).setLocale("zh");
        waitForTask(c->read(aiModeProvider).setMode(AIMode(mode)));
        waitForTask(c->read(aiConfigProvider).ensureLoaded());
        const QStringList aside = box.setAside(AIConfigNotifier::kFileName);
        // Exactly one copy of the damaged file is put aside. Its name is needed below, because the
        // reply has to tell the person where the original went.
        QCOMPARE(aside.size(), 1);
        PellumAiSheetState sheet(*c);
        QVERIFY(sheet._sendMessage("q"));
        QVERIFY(waitUntil([&] { return !sheet.isGenerating(); }, 5000));
        const AISession& active = c->read(aiSessionProvider).state().activeSession();
        QCOMPARE(active.messages.size(), 2);
        const QString answer = active.messages.back().content();
        QVERIFY2(answer.contains(QStringLiteral("AI 配置文件无法读取，已重置为默认配置（原文件已另存为 ") +
                                 aside.front()),
                 qPrintable(answer));
        // The usual advice about the key must be absent: it would send the person looking for a
        // mistake in a key that was entered correctly and then lost with the file.
        QVERIFY2(!answer.contains(QStringLiteral("请检查设置中的 API Key")), qPrintable(answer));
    }

    void connectionResetBeforeAnyByteAcceptsANewMessageAtOnce_data() {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("advice");
        QTest::newRow("zh") << QByteArray("zh") << QStringLiteral("assistant:⚠️ 请求失败: ")
                            << QStringLiteral("\n请检查设置中的 API Key 或网络连通性。");
        QTest::newRow("en") << QByteArray("en") << QStringLiteral("assistant:⚠️ Request failed: ")
                            << QStringLiteral("\nCheck the API key in Settings or the network connection.");
    }
    void connectionResetBeforeAnyByteAcceptsANewMessageAtOnce() {
        QFETCH(QByteArray, language);
        QFETCH(QString, failure);
        QFETCH(QString, advice);
        Env e(false, language.constData());
        e.setMode(AIMode::chat);
        // The first connection is reset before a byte; a second copy of the request would be
        // answered. The send fails, and it went out once.
        e.server.queueResponses({Response{.resetAtOnce = true}});
        // Answers whatever comes after the queued reset. Were the request repeated without a word,
        // the transcript would end with this answer and not with the failure, and the server would
        // have counted two requests.
        e.server.setResponse(LocalHttpServer::stream({{sse("好")}}));
        QVERIFY(e.sheet->_sendMessage("q"));
        QVERIFY(e.idle());
        QVERIFY2(e.transcript().back().startsWith(failure), qPrintable(e.transcript().join("|")));
        QVERIFY2(e.transcript().back().endsWith(advice), qPrintable(e.transcript().join("|")));
        QCOMPARE(e.server.requests().size(), 1);
        // Sent with no pause after the failure, to show that a failed turn leaves nothing behind
        // that blocks the next one.
        QVERIFY(e.sheet->_sendMessage("再试"));
        QVERIFY(e.idle());
        QCOMPARE(e.transcript().back(), QStringLiteral("assistant:好"));
        QCOMPARE(e.server.requests().size(), 2);
    }

    // Agent turns -----------------------------------------------------------------------------

    void agentTurnLogsItsProgressAndAsksBeforeADestructiveTool_data() {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QString>("thinking");
        // The log has one bullet for each status, with the model's reasoning set between them and
        // the result of the tool indented below its call. The name and the result of the tool come
        // from the fake tool, so they are the same in both rows; the colon after the name follows
        // the language.
        QTest::newRow("zh") << QByteArray("zh")
                            << QStringLiteral("• 正在解析指令并准备执行...\n"
                                              "• 思考决策中 (第 1 步)...\n\n"
                                              "先看看清单\n"
                                              "• ⚠️ 等待用户审批高危操作: 清空工具...\n"
                                              "• 正在执行: 清空工具...\n"
                                              "  ✓ 清空工具：完成 wipe\n"
                                              "• 思考决策中 (第 2 步)...");
        QTest::newRow("en") << QByteArray("en")
                            << QStringLiteral("• Analyzing request...\n"
                                              "• Deciding what to do (step 1)...\n\n"
                                              "先看看清单\n"
                                              "• ⚠️ Waiting for your approval of a high-risk action: 清空工具...\n"
                                              "• Executing: 清空工具...\n"
                                              "  ✓ 清空工具: 完成 wipe\n"
                                              "• Deciding what to do (step 2)...");
    }
    void agentTurnLogsItsProgressAndAsksBeforeADestructiveTool() {
        QFETCH(QByteArray, language);
        QFETCH(QString, thinking);
        Env e(false, language.constData());
        e.setMode(AIMode::agent);
        // Two replies make two steps: the first asks for the tool, the second is sent once the
        // tool's result is known and ends the turn. That is why the log reaches step 2.
        e.server.queueResponses({toolCallAnswer("wipe", "先看看清单"), textAnswer("都清空了")});
        QStringList statuses;
        QObject::connect(e.sheet.get(), &PellumAiSheetState::liveChanged, e.sheet.get(),
                         [&] { statuses << e.sheet->liveStatus(); });
        QVERIFY(e.sheet->_sendMessage("清空"));
        // The destructive tool waits for the person.
        QVERIFY(waitUntil([&] { return e.sheet->pendingApproval().has_value(); }));
        QCOMPARE(e.sheet->pendingApproval()->tool->name(), QStringLiteral("wipe"));
        // The question has to come before the run: the count is still 0 while the approval is
        // pending and 1 after the answer.
        QCOMPARE(e.tool->executions, 0);
        e.sheet->answerApproval(true);
        QVERIFY(e.idle());
        // The first status is the first line of the log without its bullet, so mid(2) drops the
        // bullet and the space. value(0) gives an empty string when no status came, so the
        // comparison fails cleanly where an index would assert.
        QCOMPARE(statuses.value(0), thinking.section(u'\n', 0, 0).mid(2));
        QCOMPARE(e.tool->executions, 1);
        const AIMessage& answer = e.active().messages.back();
        QCOMPARE(answer.content(), QStringLiteral("都清空了"));
        QCOMPARE(*answer.value("thinking"), thinking);
        // The system prompt first, then the question, once.
        const Json messages = e.body(0).at("messages");
        // The question is already stored in the session when the agent starts, so it could be
        // added a second time from there; a size of 2 rules that out.
        QCOMPARE(messages.size(), std::size_t(2));
        QCOMPARE(str(messages.front().at("role")), QStringLiteral("system"));
        QCOMPARE(str(messages.back().at("content")), QStringLiteral("清空"));
    }

    // An agent turn of the sheet asks before it overwrites or deletes a note, as the agent
    // workspace does, and changes nothing while it waits or when refused; what it changed can be
    // undone from its answer, and the undo says what it did.
    void agentAsksBeforeAnOverwriteAndADeleteAndUndoesThem_data() {
        QTest::addColumn<bool>("approve");
        QTest::newRow("approved, then undone") << true;
        QTest::newRow("refused") << false;
    }
    // Runs one reply with two calls, an overwrite and a delete, against real notes, then either
    // checks that a refusal left both alone or undoes both changes and checks that the first
    // contents are back.
    void agentAsksBeforeAnOverwriteAndADeleteAndUndoesThem() {
        QFETCH(bool, approve);
        Env e(false, "zh", true);
        e.notes.put("Ideas.md", "my ideas");
        e.notes.put("Old.md", "old text");
        waitForTask(e.c().read(markdownProvider).loadFiles());
        e.setMode(AIMode::agent);
        e.server.queueResponses(
            {toolCallsAnswer({{"markdown_write_document", Json{{"fileName", "Ideas"}, {"content", "replaced"}, {"mode", "overwrite"}}},
                              {"markdown_delete_note", Json{{"fileName", "Old"}}}}),
             textAnswer("好了")});
        QStringList asked;
        QVERIFY(e.sheet->_sendMessage("覆盖 Ideas 并删除 Old"));
        for (int i = 0; i < 2; ++i) {
            QVERIFY(waitUntil([&] { return e.sheet->pendingApproval().has_value(); }));
            asked << e.sheet->pendingApproval()->tool->name();
            // Holds in the second round as well, when the overwrite has already been approved:
            // nothing runs until the questions of the whole reply are answered. An agent that ran
            // each call right after its approval would fail here.
            QCOMPARE(e.notes.get("Ideas.md"), QByteArray("my ideas"));
            QVERIFY(e.notes.exists("Old.md"));
            e.sheet->answerApproval(approve);
        }
        QVERIFY(e.idle());
        QCOMPARE(asked, QStringList({"markdown_write_document", "markdown_delete_note"}));
        const int answer = int(e.active().messages.size()) - 1;
        QCOMPARE(e.transcript().back(), QStringLiteral("assistant:好了"));
        if (!approve) {
            QCOMPARE(e.notes.get("Ideas.md"), QByteArray("my ideas"));
            QCOMPARE(e.notes.get("Old.md"), QByteArray("old text"));
            // A turn that changed nothing has nothing to take back, so its answer gets no undo
            // chip.
            QVERIFY(!e.sheet->offersUndoAt(answer));
            return;
        }
        QCOMPARE(e.notes.get("Ideas.md"), QByteArray("replaced"));
        QVERIFY(!e.notes.exists("Old.md"));
        QVERIFY(e.sheet->offersUndoAt(answer));
        // Takes the container and no sheet, so the undo works from what the provider holds. It
        // counts operations, one for the overwrite and one for the delete, and adds its report to
        // the session as a further answer.
        const AgentUndoOutcome outcome = waitForTask(PellumAiSheetState::undoAgentTurn(e.c()));
        QCOMPARE(outcome.undone, 2);
        QCOMPARE(e.notes.get("Ideas.md"), QByteArray("my ideas"));
        QCOMPARE(e.notes.get("Old.md"), QByteArray("old text"));
        QCOMPARE(e.transcript().back(), QStringLiteral("assistant:✅ 已成功撤销 2 项操作。"));
        // Used once: the answer keeps its chip, marked as used (a second press says so), and a
        // second undo changes and tells nothing.
        QVERIFY(e.sheet->offersUndoAt(answer));
        QVERIFY(e.c().read(aiSheetUndoProvider).state().undone);
        const AgentUndoOutcome again = waitForTask(PellumAiSheetState::undoAgentTurn(e.c()));
        QCOMPARE(again.undone, 0);
        QCOMPARE(e.transcript().back(), QStringLiteral("assistant:✅ 已成功撤销 2 项操作。"));
        QCOMPARE(e.notes.get("Old.md"), QByteArray("old text"));
    }

    // Of two undos stored with their answers (the write that drops the earlier one cut short),
    // the next start offers the one stored last, whatever the clock said when each was stored; an
    // undo stored in the older form, without its order, still loads and counts as the earlier.
    void theUndoStoredLastIsOfferedAtTheNextStart_data() {
        QTest::addColumn<bool>("clockSetBack"); // between the two turns
        QTest::addColumn<bool>("earlierInOlderForm");
        QTest::addColumn<bool>("laterKept"); // false: only the earlier undo is stored
        QTest::newRow("clock set back") << true << false << true;
        QTest::newRow("clock going on") << false << false << true;
        QTest::newRow("earlier in the older form, clock set back") << true << true << true;
        QTest::newRow("only one, in the older form") << true << true << false;
    }
    // Makes two undos in two sessions, rebuilds by hand the stored state in which both are still
    // present, and starts a second container on it. The one it then offers is identified by
    // session, message index and token.
    void theUndoStoredLastIsOfferedAtTheNextStart() {
        QFETCH(bool, clockSetBack);
        QFETCH(bool, earlierInOlderForm);
        QFETCH(bool, laterKept);
        Env e(false, "zh", true);
        e.notes.put("Ideas.md", "my ideas");
        e.notes.put("Plan.md", "my plan");
        waitForTask(e.c().read(markdownProvider).loadFiles());
        e.setMode(AIMode::agent);
        // Overwrites one note through a complete approved turn, which leaves an undo for it. A
        // QVERIFY that fails in here returns from the lambda only, so the test itself goes on to
        // its later checks.
        const auto overwrite = [&e](const char* note) {
            e.server.queueResponses(
                {toolCallsAnswer({{"markdown_write_document",
                                   Json{{"fileName", note}, {"content", "replaced"}, {"mode", "overwrite"}}}}),
                 textAnswer("好了")});
            QVERIFY(e.sheet->_sendMessage(QStringLiteral("覆盖")));
            QVERIFY(waitUntil([&] { return e.sheet->pendingApproval().has_value(); }));
            e.sheet->answerApproval(true);
            QVERIFY(e.idle());
        };
        overwrite("Ideas");
        const QString earlier = e.active().id;
        const AiSheetUndo first = e.c().read(aiSheetUndoProvider).state();
        QVERIFY(first.record);
        QCOMPARE(first.sessionId, earlier);
        // The older form is the bare record as JSON. The newer one is taken as stored with the
        // message, so it includes whatever is kept there besides the record.
        const QString earlierUndo = earlierInOlderForm
            ? QString::fromStdString(json::dump(first.record->toJson()))
            : *e.active().messages.at(first.index).value(QStringLiteral("undo"));
        // The first turn ran at 10:00, so 9:00 gives the later undo the earlier time. Choosing by
        // time alone would then pick the wrong one, which the rows with the clock set back are
        // for.
        e.c().read(clockProvider).setFixed(QDateTime(QDate(2026, 12, 15), QTime(clockSetBack ? 9 : 11, 0)));
        e.sessions().createNewSession();
        overwrite("Plan");
        const QString later = e.active().id;
        const int laterIndex = e.c().read(aiSheetUndoProvider).state().index;
        QVERIFY(later != earlier);

        // What a cut-short write leaves: the earlier answer still holds its undo.
        QList<AISession> stored = e.sessions().state().sessions;
        for (AISession& s : stored) {
            // The second turn took the undo off the earlier answer, so it is put back here. The
            // change is made in a copy of the sessions, and the running sheet is not touched.
            if (s.id == earlier) s.messages[first.index].insert(QStringLiteral("undo"), earlierUndo);
            if (s.id == later && !laterKept)
                s.messages[laterIndex].entries.removeIf(
                    [](const std::pair<QString, QString>& v) { return v.first == u"undo"; });
        }
        TestContainer restarted;
        ProviderContainer& c = *restarted;
        c.overrideWith(toolRegistryProvider, [](Ref& ref) {
            ProviderContainer* container = &ref.container();
            return std::make_unique<Computed<ToolRegistry>>(ref.container(), [container](Watch&) {
                ToolRegistry r;
                for (const auto& tool : buildMarkdownAgentTools(*container))
                    r.registerTool(tool);
                return r;
            });
        });
        // Written straight into the preferences, and before the undo provider is first read below,
        // since the offer is worked out from the stored sessions at that point.
        waitForTask(restarted.prefs->setString(AISessionNotifier::kPrefKey, AISessionNotifier::encodeSessions(stored)));
        const AiSheetUndo offered = c.read(aiSheetUndoProvider).state();
        QVERIFY(offered.record);
        QCOMPARE(offered.sessionId, laterKept ? later : earlier);
        QCOMPARE(offered.index, laterKept ? laterIndex : first.index);
        // The offered record was read back from text and is another object than the one made in
        // the turn, so the two are compared by the token of their first entry.
        const auto tokenOf = [](const AgentUndoRecord& record) {
            return QString::fromStdString(record.toJson().at(0).at("token").get<std::string>());
        };
        QCOMPARE(tokenOf(*offered.record),
                 tokenOf(laterKept ? *e.c().read(aiSheetUndoProvider).state().record : *first.record));
    }

    // Stopping the turn, or closing the sheet, answers a waiting question with no and ends the
    // turn: the model is asked nothing more.
    void aQuestionLeftOpenIsRefused_data() {
        QTest::addColumn<bool>("close");
        QTest::newRow("stopped") << false;
        QTest::newRow("sheet closed") << true;
    }
    // Leaves the approval question open and ends the turn in one of two ways. An answer is still
    // stored in both, so the session ends with two messages, even when the sheet object no longer
    // exists.
    void aQuestionLeftOpenIsRefused() {
        QFETCH(bool, close);
        Env e;
        e.setMode(AIMode::agent);
        // The second reply is there as bait: if the model were asked again after the refusal, the
        // server would answer and count a second request.
        e.server.queueResponses({toolCallAnswer("wipe"), textAnswer("没有清空")});
        QVERIFY(e.sheet->_sendMessage("清空"));
        QVERIFY(waitUntil([&] { return e.sheet->pendingApproval().has_value(); }));
        if (close)
            e.sheet.reset();
        else
            e.sheet->_stopStreaming();
        QVERIFY(!close || !e.sheet);
        if (!close) QVERIFY(!e.sheet->pendingApproval());
        QVERIFY(waitUntil([&] { return e.active().messages.size() == 2; }));
        // Time for a request that should not come; without the wait the count could be read before
        // a wrong second request arrives.
        QTest::qWait(50);
        QCOMPARE(e.server.requests().size(), 1);
        QCOMPARE(e.tool->executions, 0);
    }

    // Stopped while a tool runs, the turn lets it finish, asks the model nothing more and stores
    // what it did.
    void stoppedAgentStoresWhatItDid() {
        Env e;
        e.setMode(AIMode::agent);
        // Keeps the tool busy long enough for the stop to arrive while it runs. The wait for the
        // executing status below makes sure that it has started.
        e.tool->delayMs = 150;
        e.server.queueResponses({toolCallAnswer("wipe"), textAnswer("后台完成")});
        QVERIFY(e.sheet->_sendMessage("清空"));
        QVERIFY(waitUntil([&] { return e.sheet->pendingApproval().has_value(); }));
        e.sheet->answerApproval(true);
        QVERIFY(waitUntil([&] { return e.sheet->liveStatus().startsWith(QStringLiteral("正在执行")); }));
        e.sheet->_stopStreaming();
        // The sheet is free at once, but the answer is stored when the tool has finished, so for
        // now the session holds the question alone.
        QVERIFY(!e.sheet->isGenerating());
        QCOMPARE(e.transcript(), QStringList{"user:清空"});
        QVERIFY(waitUntil([&] { return e.active().messages.size() == 2; }));
        QCOMPARE(e.transcript().back(), QStringLiteral("assistant:⏹️ 已停止：本轮未再执行后续步骤。"));
        // The log of the stopped turn has the result of the tool, so the person can see that the
        // action did take place despite the stop.
        QVERIFY(e.active().messages.back().value("thinking")->contains(QStringLiteral("✓ 清空工具：完成 wipe")));
        QCOMPARE(e.tool->executions, 1);
        QCOMPARE(e.server.requests().size(), 1);
    }

    void failingAgentRunStoresTheFailure_data() {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("thinking");
        QTest::newRow("zh") << QByteArray("zh") << QStringLiteral("assistant:⚠️ 执行失败: run broke")
                            << QStringLiteral("• 正在解析指令并准备执行...");
        QTest::newRow("en") << QByteArray("en") << QStringLiteral("assistant:⚠️ The run failed: run broke")
                            << QStringLiteral("• Analyzing request...");
    }
    void failingAgentRunStoresTheFailure() {
        QFETCH(QByteArray, language);
        QFETCH(QString, stored);
        QFETCH(QString, thinking);
        // The first argument picks the state whose run throws, so the server needs no response
        // here. The text of the exception ends up in the answer, and the log written so far is
        // kept as its thinking.
        Env e(true, language.constData());
        e.setMode(AIMode::agent);
        QVERIFY(e.sheet->_sendMessage("做点什么"));
        QVERIFY(e.idle());
        QCOMPARE(e.transcript().back(), stored);
        QCOMPARE(*e.active().messages.back().value("thinking"), thinking);
    }

    // Closed while a tool runs, the sheet's turn still stores what it did, and asks nothing more.
    void closedSheetStoresWhatTheAgentDid() {
        Env e;
        e.setMode(AIMode::agent);
        e.tool->delayMs = 100;
        e.server.queueResponses({toolCallAnswer("wipe"), textAnswer("后台完成")});
        QVERIFY(e.sheet->_sendMessage("清空"));
        QVERIFY(waitUntil([&] { return e.sheet->pendingApproval().has_value(); }));
        e.sheet->answerApproval(true);
        QVERIFY(waitUntil([&] { return e.sheet->liveStatus().startsWith(QStringLiteral("正在执行")); }));
        // Destroys the sheet while its turn is waiting for the tool. The turn must therefore
        // finish and store its answer without touching the sheet, which makes this harder than the
        // stop, where the object lives on.
        e.sheet.reset();
        QVERIFY(waitUntil([&] { return e.active().messages.size() == 2; }));
        QTest::qWait(50);
        QCOMPARE(e.transcript(), (QStringList{"user:清空", "assistant:⏹️ 已停止：本轮未再执行后续步骤。"}));
        QCOMPARE(e.tool->executions, 1);
        QCOMPARE(e.server.requests().size(), 1);
    }

    // Regenerate ------------------------------------------------------------------------------

    void regenerateCutsTheSessionAndAsksAgain() {
        Env e;
        e.setMode(AIMode::chat);
        auto& s = e.sessions();
        // The messages are put into the session directly, so no request is made for them and the
        // first one the server sees is the regenerated one.
        s.addMessageToActive("user", "第一问");
        s.addMessageToActive("assistant", "第一答");
        s.addMessageToActive("user", "第二问", QList<AIAttachment>{Env::pdf("b.pdf", "PDF内容")});
        s.addMessageToActive("assistant", "旧答");
        e.server.setResponse(LocalHttpServer::stream({{sse("新答")}}));
        // The index is that of the answer to replace. The session is cut back to the question
        // before it, at index 2, which is then asked again without being stored a second time.
        e.sheet->_regenerateAt(3);
        QVERIFY(e.sheet->isGenerating());
        e.sheet->_regenerateAt(3); // refused during the turn
        QVERIFY(e.idle());
        QCOMPARE(e.server.requests().size(), 1);
        QCOMPARE(e.transcript(), (QStringList{"user:第一问", "assistant:第一答", "user:第二问", "assistant:新答"}));
        const Json messages = e.body(0).at("messages");
        // Two questions and the first answer: the replaced answer is not shown to the model, and a
        // chat request has no system message in front.
        QCOMPARE(messages.size(), 3u);
        QCOMPARE(str(messages[1].at("content")), QStringLiteral("第一答"));
        // The stored message holds just the typed words, so the attachment block has to be built
        // again from the attachment kept with it.
        QCOMPARE(str(messages[2].at("content")),
                 QStringLiteral("第二问\n\n--- [附件: b.pdf] ---\nPDF内容\n--- [附件结束] ---\n"));
    }

    void regenerateRefusesWhatIsNoAnswer_data() {
        QTest::addColumn<int>("index");
        QTest::newRow("negative") << -1;
        // The session has the messages 0 and 1, so 2 is the first index past the end.
        QTest::newRow("beyond") << 2;
        QTest::newRow("a question") << 0;
    }
    void regenerateRefusesWhatIsNoAnswer() {
        QFETCH(int, index);
        Env e;
        e.sessions().addMessageToActive("user", "问");
        e.sessions().addMessageToActive("assistant", "答");
        e.sheet->_regenerateAt(index);
        QVERIFY(!e.sheet->isGenerating());
        QCOMPARE(e.transcript(), (QStringList{"user:问", "assistant:答"}));
    }

    void regeneratedSlashQuestionRunsItsMode() {
        Env e;
        e.setMode(AIMode::chat);
        // The prefix is stored as typed, so asking again reads it again: the turn runs as an agent
        // turn with the prefix cut off, although the mode is chat and stays so.
        e.sessions().addMessageToActive("user", "/do 清空");
        e.sessions().addMessageToActive("assistant", "旧");
        e.server.queueResponses({textAnswer("新")});
        e.sheet->_regenerateAt(1);
        QVERIFY(e.idle());
        QVERIFY(e.body(0).contains("tools"));
        QCOMPARE(str(e.body(0).at("messages").back().at("content")), QStringLiteral("清空"));
        QCOMPARE(e.c().read(aiModeProvider).state(), AIMode::chat);
    }

    void deletedImageOfAnEarlierMessageLeavesItsTextPart() {
        Env e;
        e.useVisionModel();
        e.setMode(AIMode::chat);
        const AIAttachment kept = e.imageAttachment("kept.png");
        const AIAttachment gone = e.imageAttachment("gone.png");
        e.sessions().addMessageToActive("user", "看图", QList<AIAttachment>{gone});
        e.sessions().addMessageToActive("assistant", "是红色");
        e.sessions().addMessageToActive("user", "再看", QList<AIAttachment>{kept});
        e.sessions().addMessageToActive("assistant", "旧");
        // Removed after the message was stored, so the session still names a file that is gone by
        // the time the history is built for the new request.
        QVERIFY(QFile::remove(*gone.localPath));
        e.server.setResponse(LocalHttpServer::stream({{sse("新")}}));
        e.sheet->_regenerateAt(3);
        QVERIFY(e.idle());
        const Json messages = e.chatBody(0).at("messages");
        // The message keeps its list form with the text as its one part, so a lost picture neither
        // fails the turn nor sends an empty image. The later message, whose file is still there,
        // has both parts.
        QVERIFY(messages[0].at("content") == Json::array({Json{{"type", "text"}, {"text", "看图"}}}));
        QCOMPARE(messages[2].at("content").size(), 2u);
    }

    // The session that asked ------------------------------------------------------------------

    void answerGoesToTheSessionThatAsked() {
        Env e;
        e.setMode(AIMode::chat);
        // The second piece comes late enough to switch sessions between the two, so the answer is
        // finished while another session is active.
        e.server.setResponse(LocalHttpServer::stream({{sse("答"), 0}, {sse("案"), 150}}));
        QVERIFY(e.sheet->_sendMessage("问"));
        const QString asking = e.active().id;
        QVERIFY(waitUntil([&] { return !e.sheet->liveAnswer().isEmpty(); }));
        e.sheet->_startNewChat();
        QCOMPARE(e.active().title, QStringLiteral("新建对话"));
        QVERIFY(e.active().id != asking);
        QVERIFY(e.sheet->isGenerating());
        // The turn goes on but belongs to the other session, so the new chat must not show its
        // text. isGenerating is about the sheet, showsLiveTurn about the active session.
        QVERIFY(!e.sheet->showsLiveTurn());
        QVERIFY(!e.sheet->_sendMessage("新问题")); // refused everywhere until the turn ends
        QVERIFY(e.idle());
        QVERIFY(e.active().messages.isEmpty());
        e.sessions().selectSession(asking);
        QCOMPARE(e.transcript(), (QStringList{"user:问", "assistant:答案"}));
    }

    void deletedAskingSessionReceivesNothing() {
        Env e;
        e.setMode(AIMode::chat);
        // A second session with one message, so that there is somewhere the answer could wrongly
        // land once the asking session is deleted.
        e.sessions().addMessageToActive("user", "别的会话");
        const QString other = e.active().id;
        e.sessions().createNewSession();
        e.server.setResponse(LocalHttpServer::stream({{sse("答"), 0}, {sse("案"), 150}}));
        QVERIFY(e.sheet->_sendMessage("问"));
        const QString asking = e.active().id;
        QVERIFY(waitUntil([&] { return !e.sheet->liveAnswer().isEmpty(); }));
        const QList<AISession> before = e.sessions().state().sessions;
        e.sessions().deleteSession(asking);
        const QList<AISession> after = e.sessions().state().sessions;
        QVERIFY(e.idle());
        QCOMPARE(e.session(asking), nullptr);
        QCOMPARE(e.sessions().state().sessions.size(), after.size());
        // Compares the messages of each remaining session with those right after the deletion,
        // which catches an answer stored in whichever session became active.
        for (int i = 0; i < after.size(); ++i)
            QCOMPARE(e.sessions().state().sessions[i].messages, after[i].messages);
        QCOMPARE(e.session(other)->messages.size(), 1);
        Q_UNUSED(before);
    }
};

// Runs with a core application and no window system: the event loop it provides is what the
// network replies, timers and coroutines need, and the sheet state draws nothing.
QTEST_GUILESS_MAIN(TestPellumAiSheetState)
#include "tst_pellum_ai_sheet_state.moc"
