// The agent's notes tools (confined to the notes folder) and pomodoro tools.

#include "platform/worker.h"
#include "plugins/ai_chat/core/agent_chat_rules.h"
#include "providers/locale_provider.h"
#include "providers/pomodoro_provider.h"
#include "providers/shared_preferences_provider.h"
#include "services/agent/markdown_agent_tools.h"
#include "services/agent/pomodoro_agent_tools.h"
#include "services/agent/tool_registry.h"
#include "services/secure_storage_service.h"
#include "support/agent_fakes.h"
#include "support/notes_store_env.h"
#include "utils/note_name.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {

// Runs the agent's note and pomodoro tools against a temporary notes folder and checks the answer
// JSON, the undo tokens and the bytes left on disk. A typical note case writes files, runs a tool
// by name, changes the note through the store or behind its back, then passes the token to that
// tool's rollback or to an AgentUndoRecord. Env carries the state these steps share: the folder,
// the container holding the store, and a second folder that must stay untouched. The container can
// be replaced midway to imitate a restart, so from then on an undo has just its token and the
// files to go by. The order matters throughout: the store has to be ready before a tool runs, and
// a change made directly on disk is followed by a reload or a restart.
QString str(const Json& v) {
    return QString::fromStdString(v.get<std::string>());
}

// Gives the JSON as written text, so a string keeps its quotes ("\"Work/b.md\"") and an object can
// be compared in one go, key order included. Use str() for the bare value of a string.
QString text(const Json& v) {
    return QString::fromStdString(agentJsonText(v));
}

/// A notes tool's undo token without the note identity it carries after its prefix ("restore:#3:…"
/// reads "restore:…"); a token without one reads as "<no identity>".
QString withoutIdentity(const QString& token) {
    // Group 1 keeps the kind of token, such as "restore:", while "#\\d+:" matches the identity
    // that gets dropped. The anchor ties the match to the start, so a "#3:" later in a path or a
    // note's text is left alone.
    static const QRegularExpression identity(QStringLiteral("^([a-z_]+:)#\\d+:"));
    const auto m = identity.match(token);
    // Because the match starts at position 0, its length is also the offset of what follows: in
    // "delete:#12:/n/a.md" it covers 11 characters, and the rest is "/n/a.md".
    return m.hasMatch() ? m.captured(1) + token.mid(m.capturedLength()) : QStringLiteral("<no identity>");
}

/// A notes folder in a temporary workspace, with a sentinel folder beside it that no tool may touch.
struct Env : NotesStoreEnv {
    QTemporaryDir outside;
    // Plants the file that the hostile path cases look for afterwards. A failed open is not
    // reported here; it shows up there, when the sentinel cannot be opened for reading.
    Env() {
        QFile f(outsidePath("sentinel.md"));
        if (f.open(QIODevice::WriteOnly)) f.write("sentinel");
    }
    QString outsidePath(const QString& rel) const { return QDir(outside.path()).filePath(rel); }
    // Hidden entries are listed too, so a dot file dropped outside the notes folder would also
    // change the result.
    QStringList outsideEntries() const {
        return QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // Makes the store read the folder again and waits until it is done. Needed after files or
    // folders were changed with QFile or QDir, which the store does not take part in.
    void reload() { waitForTask(md().loadFiles()); }
    /// The program starting again on the same files: a new container, whose store knows of the
    /// earlier run only what that run left on disk.
    void restart() {
        // The old container goes first. Assigning the new one directly would build it while the
        // old was still alive, leaving two containers over one notes folder for a moment.
        env.container.reset();
        env.container = std::make_unique<ProviderContainer>();
        auto prefs = std::make_unique<PreferenceStore>(QString());
        // The raw pointer is taken before the unique_ptr is moved away, and it must be renewed
        // here so that env.prefs names the store the new container uses. Settings made before the
        // restart are not relied on: the cases set their locale again.
        env.prefs = prefs.get();
        env->overrideWithValue(sharedPreferencesProvider, std::move(prefs));
        // The same root as before, so the new store meets the notes and records the earlier run
        // left there.
        env->overrideWithValue(workspaceProvider, std::make_unique<WorkspaceNotifier>(root()));
        const QString folder = secure.dir.path();
        // The factory holds its own copy of the folder path and no reference to this Env, so it
        // does not matter when the container calls it. Folder and password stay the same across
        // restarts, so the stored files remain readable.
        env->overrideWith(secureStorageProvider, [folder](Ref&) {
            return std::make_unique<SecureStorageService>(folder, QStringLiteral("test-password"));
        });
        auto s = std::make_unique<RecordingSync>();
        // As with env.prefs, the pointer is taken before ownership moves into the container;
        // otherwise sync would go on naming the object of the earlier run.
        sync = s.get();
        env->overrideWithValue(syncProvider, std::unique_ptr<SyncNotifier>(std::move(s)));
    }
    /// Every note below the root as "relative path: text", in path order.
    QStringList notes() const {
        QStringList out;
        QDirIterator it(root(), {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString rel = QDir(root()).relativeFilePath(it.next());
            out << rel + QStringLiteral(": ") + QString::fromUtf8(get(rel));
        }
        // QDirIterator promises no order. The sort compares code units, so capitals come first:
        // "Sub/keep.md: k" stands before "b.md: moved one". Expected lists in the tables have to
        // follow that order.
        out.sort();
        return out;
    }
    // Builds the tools anew on each call, so the object that undoes is not the one that ran. An
    // undo therefore cannot lean on anything kept in the tool object, just on the token, the
    // container and the disk. An unknown name gives a null pointer, which run() and undo()
    // dereference, so names must match exactly.
    AgentToolPtr tool(const QString& name) {
        for (const auto& t : buildMarkdownAgentTools(c()))
            if (t->name() == name) return t;
        for (const auto& t : buildPomodoroAgentTools(c()))
            if (t->name() == name) return t;
        return nullptr;
    }
    // Waits for the tool's task to finish. A refused argument leaves here as an exception, while a
    // tool that ran and failed returns a result with success false; cases must pick the matching
    // check.
    ToolExecutionResult run(const QString& name, const Json& args) {
        ready();
        return waitForTask(tool(name)->execute(args));
    }
    // Returns false when the tool undid nothing, as for a malformed token or a note that is gone.
    // For the reason, or the notice of a text kept beside the note, use rollbackReporting or an
    // AgentUndoRecord instead.
    bool undo(const QString& name, const QString& token) {
        ready();
        return waitForTask(tool(name)->rollback(token));
    }
    // Turns the expected exception into its message. If the tool does not throw, the placeholder
    // text makes the comparison fail readably; an exception of another type passes through and
    // fails the case.
    QString argumentError(const QString& name, const Json& args) {
        try {
            run(name, args);
        } catch (const ToolArgumentError& e) {
            return e.message();
        }
        return QStringLiteral("<no argument error>");
    }
};

} // namespace

// Qt Test calls each private slot as a case, and a slot ending in _data fills the rows for the one
// it is named after. The check macros return from the enclosing function when they fail, which
// matters inside lambdas: the case itself goes on.
class TestAgentNotesPomodoroTools : public QObject {
    Q_OBJECT

private slots:
    void registryHoldsAllNineteenToolsInOrder() {
        NotesStoreEnv env;
        const ToolRegistry registry = env.c().read(toolRegistryProvider).value();
        QStringList names;
        QStringList levels;
        for (const auto& t : registry.tools()) {
            names << t->name();
            levels << toolPermissionLevelName(t->permissionLevel());
        }
        // The order is compared as well as the names, so adding a tool means placing it here at
        // the position it takes in the registry.
        QCOMPARE(names, QStringList({"todolist_query_items", "todolist_query_lists", "todolist_create_list",
                                     "todolist_rename_list", "todolist_delete_list", "todolist_create_item",
                                     "todolist_update_item", "todolist_batch_update", "todolist_delete_item",
                                     "dashboard_query_stats", "pomodoro_get_status", "pomodoro_control",
                                     "markdown_list_notes", "markdown_read_note", "markdown_write_document",
                                     "markdown_move_note", "markdown_delete_note", "markdown_create_folder",
                                     "markdown_delete_folder"}));
        // mid(10) skips the nine to-do tools and dashboard_query_stats, so these nine levels run
        // from pomodoro_get_status to markdown_delete_folder. A tool inserted before them shifts
        // the whole list.
        QCOMPARE(levels.mid(10),
                 QStringList({"readOnly", "idempotentWrite", "readOnly", "readOnly", "idempotentWrite",
                              "idempotentWrite", "destructiveWrite", "idempotentWrite", "destructiveWrite"}));
        // The level depends on the arguments for this tool: it is listed above as idempotentWrite,
        // yet a call with mode "overwrite" counts as destructiveWrite. Code that decides on
        // approval has to ask permissionLevelFor with the actual arguments, not permissionLevel.
        const auto write = registry.getTool("markdown_write_document");
        QCOMPARE(write->permissionLevelFor(Json{{"mode", "overwrite"}}),
                 ToolPermissionLevel::destructiveWrite);
        QCOMPARE(write->permissionLevelFor(Json{{"mode", "append"}}), ToolPermissionLevel::idempotentWrite);
    }

    // The schemas are compared as whole strings, so the wording of a description and the order of
    // the keys are fixed too. Changing either in a tool means changing the row here.
    void schemasAreExact_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("expected");
        // The range 1-99 stands in the description alone, with no minimum or maximum in the
        // schema. A model can therefore send 0 or 120, and the tool has to clamp it, as the
        // pomodoro rows below check.
        QTest::newRow("control")
            << "pomodoro_control"
            << "{\"type\":\"object\",\"properties\":{\"action\":{\"type\":\"string\",\"enum\":[\"start\","
               "\"toggle\",\"reset\"],"
               "\"description\":\"操作类型：start=按指定时长启动新计时, "
               "toggle=暂停或继续当前计时（若已在运行则暂停，若暂停则继续）, reset=重置归零\"},"
               "\"durationMinutes\":{\"type\":\"integer\",\"description\":\"倒计时分钟数（action=start "
               "时有效，范围 1-99，默认 25）\"}},"
               "\"required\":[\"action\"]}";
        QTest::newRow("status") << "pomodoro_get_status"
                                << "{\"type\":\"object\",\"properties\":{},\"required\":[]}";
        // mode is not required: a call without it creates a new note, as writeAppendAndRestore
        // shows by the "delete:" token it gets back.
        QTest::newRow("write")
            << "markdown_write_document"
            << "{\"type\":\"object\",\"properties\":{\"fileName\":{\"type\":\"string\",\"description\":"
               "\"文件名（例如: Daily_2026-10-23.md, 会议记录.md）\"},"
               "\"content\":{\"type\":\"string\",\"description\":\"标准的 Markdown 格式正文内容\"},"
               "\"mode\":{\"type\":\"string\",\"enum\":[\"create_new\",\"append\",\"overwrite\"],"
               "\"description\":\"写入模式：create_new=新建文档（若同名自动加序号）, "
               "append=追加到现有文档末尾, overwrite=完全覆盖现有文档（覆盖属于高危操作）\"},"
               "\"folder\":{\"type\":\"string\",\"description\":\"可选的存放子文件夹名，如 "
               "\\\"DailyNotes\\\" 或 \\\"Work\\\"\"}},"
               "\"required\":[\"fileName\",\"content\"]}";
        // Nothing is listed as required because either fileName or fileNames will do, which this
        // schema does not state. The tool enforces it when run; readNotes checks the error for a
        // call that names no note.
        QTest::newRow("read")
            << "markdown_read_note"
            << "{\"type\":\"object\",\"properties\":{\"fileName\":{\"type\":\"string\",\"description\":"
               "\"要读取的单个文件名或相对路径，如 \\\"2026-10-23_日报.md\\\" 或 \\\"Daily/Notes.md\\\"\"},"
               "\"fileNames\":{\"type\":\"array\",\"items\":{\"type\":\"string\"},\"description\":"
               "\"可选：批量读取多个笔记正文的文件名列表，如 [\\\"a.md\\\", "
               "\\\"b.md\\\"]。批量读取有助于一次性理解多篇文档进行归类整理。\"},"
               "\"maxLength\":{\"type\":\"integer\",\"description\":\"每篇文档读取的最大字符数（默认 "
               "4000，防止超长文档占用过多上下文）\"}},"
               "\"required\":[]}";
        QTest::newRow("move")
            << "markdown_move_note"
            << "{\"type\":\"object\",\"properties\":{\"fileName\":{\"type\":\"string\",\"description\":"
               "\"要移动的文档名称或相对路径（例如 \\\"Daily_2026-10-23.md\\\" 或 "
               "\\\"Work/Project.md\\\"）\"},"
               "\"targetFolder\":{\"type\":\"string\",\"description\":\"目标文件夹名称或路径（例如 "
               "\\\"Archive\\\", \\\"Work\\\"；若传入 \\\"\\\" 或 \\\"root\\\" 则移动至根目录）\"}},"
               "\"required\":[\"fileName\"]}";
        QTest::newRow("create folder")
            << "markdown_create_folder"
            << "{\"type\":\"object\",\"properties\":{\"folderName\":{\"type\":\"string\",\"description\":"
               "\"要创建的新文件夹名称（例如: \\\"技术总结\\\"、\\\"游泳\\\"、\\\"日记\\\"）\"},"
               "\"parentFolderPath\":{\"type\":\"string\",\"description\":"
               "\"可选的父文件夹路径，不传或传空表示在知识库根目录创建\"}},"
               "\"required\":[\"folderName\"]}";
        // As with the timer's minutes, the bounds of limit are told to the model in words, and the
        // tool has to cope with numbers outside them.
        QTest::newRow("list") << "markdown_list_notes"
                              << "{\"type\":\"object\",\"properties\":{\"keyword\":{\"type\":\"string\","
                                 "\"description\":\"可选的过滤关键词，模糊匹配文档名称或路径\"},"
                                 "\"limit\":{\"type\":\"integer\",\"description\":\"最大返回条数（默认 "
                                 "30，最大 100）\"}},\"required\":[]}";
        QTest::newRow("delete note")
            << "markdown_delete_note"
            << "{\"type\":\"object\",\"properties\":{\"fileName\":{\"type\":\"string\",\"description\":"
               "\"要删除的文件名或相对路径，如 \\\"2026-10-23_日报.md\\\"\"}},\"required\":[\"fileName\"]}";
        QTest::newRow("delete folder")
            << "markdown_delete_folder"
            << "{\"type\":\"object\",\"properties\":{\"folderPath\":{\"type\":\"string\",\"description\":"
               "\"要删除的文件夹名称或相对路径（例如: "
               "\\\"日记\\\"、\\\"游泳\\\"、\\\"Archive/Temp\\\"）\"}},\"required\":[\"folderPath\"]}";
    }
    void schemasAreExact() {
        QFETCH(QString, tool);
        QFETCH(QString, expected);
        Env env;
        QCOMPARE(text(env.tool(tool)->parametersSchema()), expected);
    }

    // ---- pomodoro ----

    void pomodoroStartClampsAndUndoes_data() {
        QTest::addColumn<QString>("args");
        QTest::addColumn<int>("minutes");
        // The fraction is cut off, not rounded: 12.9 gives 12 minutes, so the timer runs 720
        // seconds.
        QTest::newRow("fraction") << R"({"action":"start","durationMinutes":12.9})" << 12;
        // Values are brought into 1 to 99 instead of being refused: 0 becomes 1, and 120 in the
        // next row becomes 99.
        QTest::newRow("zero") << R"({"action":"start","durationMinutes":0})" << 1;
        QTest::newRow("too long") << R"({"action":"start","durationMinutes":120})" << 99;
        // Without a duration the tool takes its own 25 minutes. The timer's default is set to 10
        // minutes in the case, so a tool that asked the timer would give 10 here.
        QTest::newRow("absent") << R"({"action":"start"})" << 25;
    }
    void pomodoroStartClampsAndUndoes() {
        QFETCH(QString, args);
        QFETCH(int, minutes);
        NotesStoreEnv env;
        auto& timer = env.c().read(pomodoroProvider);
        timer.setDefaultTime(10 * 60);
        // Sets the remaining time to something other than the default of 600 seconds. The token
        // has to carry this 1500, the state just before the start, so that an undo does not fall
        // back to the default.
        timer.resetTimer(1500);
        PomodoroControlTool tool(AgentRefReader::from(env.c()));
        const ToolExecutionResult r = waitForTask(tool.execute(Json::parse(args.toStdString())));
        QCOMPARE(str(r.data.at("message")), QStringLiteral("已启动 %1 分钟专注计时").arg(minutes));
        QCOMPARE(r.data.at("durationMinutes").get<int>(), minutes);
        QVERIFY(timer.state().isRunning);
        QCOMPARE(timer.state().sessionTotalSeconds, minutes * 60);
        QCOMPARE(*r.undoToken, QStringLiteral("reset:1500"));
        // The undo stops the timer and puts back the 1500 seconds from the token, whatever length
        // the started session had.
        QVERIFY(waitForTask(tool.rollback(*r.undoToken)));
        QVERIFY(!timer.state().isRunning);
        QCOMPARE(timer.state().secondsRemaining, 1500);
        // A token with no number after "reset:", or with another prefix, is answered with false
        // and not with an exception.
        QVERIFY(!waitForTask(tool.rollback("reset:abc")));
        QVERIFY(!waitForTask(tool.rollback("start:5")));
    }

    void pomodoroToggleResetAndStatus() {
        {
            // Stopped at 0 s: toggling changes nothing.
            NotesStoreEnv env;
            // The remaining seconds go into the preferences before the case first touches the
            // timer, which then starts out with them.
            env.env.prefs->setInt(PomodoroNotifier::kRemainingKey, 0);
            PomodoroControlTool control(AgentRefReader::from(env.c()));
            PomodoroStatusTool status(AgentRefReader::from(env.c()));
            // The answer tells the state after the toggle, not what was attempted: with 0 seconds
            // left the timer stays stopped, so the action reads "paused".
            const ToolExecutionResult r = waitForTask(control.execute(Json{{"action", "toggle"}}));
            QCOMPARE(str(r.data.at("action")), QStringLiteral("paused"));
            QCOMPARE(str(r.data.at("message")), QStringLiteral("计时已暂停"));
            QVERIFY(!env.c().read(pomodoroProvider).state().isRunning);
            QCOMPARE(str(waitForTask(status.execute(Json::object())).data.at("status")),
                     QStringLiteral("未开始或已结束"));
        }
        {
            NotesStoreEnv env;
            env.env.prefs->setInt(PomodoroNotifier::kRemainingKey, 61);
            PomodoroControlTool control(AgentRefReader::from(env.c()));
            PomodoroStatusTool status(AgentRefReader::from(env.c()));
            // Minutes are rounded up: 61 seconds read as 2. The end time is null as long as the
            // timer stands still, and a stopped timer with time left counts as paused, unlike the
            // one at 0 seconds above.
            QCOMPARE(text(waitForTask(status.execute(Json::object())).data),
                     QStringLiteral("{\"isRunning\":false,\"remainingSeconds\":61,\"remainingMinutes\":2,"
                                    "\"targetEndTimeMs\":null,\"status\":\"已暂停\"}"));
            const ToolExecutionResult r = waitForTask(control.execute(Json{{"action", "toggle"}}));
            QCOMPARE(str(r.data.at("action")), QStringLiteral("resumed"));
            QCOMPARE(str(r.data.at("message")), QStringLiteral("计时已继续"));
            QCOMPARE(str(waitForTask(status.execute(Json::object())).data.at("status")),
                     QStringLiteral("专注计时中，还剩 2 分钟"));
            // Stops the timer again, so it is not still running when env is destroyed at the end
            // of this block.
            env.c().read(pomodoroProvider).toggleTimer();
        }
        {
            NotesStoreEnv env;
            env.c().read(pomodoroProvider).setDefaultTime(20 * 60);
            PomodoroControlTool control(AgentRefReader::from(env.c()));
            PomodoroStatusTool status(AgentRefReader::from(env.c()));
            const ToolExecutionResult r = waitForTask(control.execute(Json{{"action", "reset"}}));
            // The whole answer is compared, which also shows that a reset carries neither an error
            // nor anything beyond its action and message.
            QCOMPARE(text(r.toJson()),
                     QStringLiteral(
                         "{\"success\":true,\"data\":{\"action\":\"reset\",\"message\":\"计时器已重置\"}}"));
            // A reset goes to the timer's own default, here 20 minutes or 1200 seconds, and not to
            // the 25 minutes that a start without a duration uses. Since time is left and nothing
            // runs, the status then reads as paused.
            QCOMPARE(env.c().read(pomodoroProvider).state().secondsRemaining, 1200);
            QCOMPARE(str(waitForTask(status.execute(Json::object())).data.at("status")),
                     QStringLiteral("已暂停"));
        }
    }

    void pomodoroRefusals() {
        NotesStoreEnv env;
        PomodoroControlTool control(AgentRefReader::from(env.c()));
        // Reduces each outcome to one text: the message of an argument error, "type" for a value
        // of the wrong JSON type, "none" if nothing was thrown. The two exceptions are caught
        // separately because a wrong type is reported by its own class.
        const auto message = [&](const Json& args) -> QString {
            try {
                waitForTask(control.execute(args));
            } catch (const ToolArgumentError& e) {
                return e.message();
            } catch (const ToolArgumentTypeError&) {
                return "type";
            }
            return "none";
        };
        QCOMPARE(message(Json{{"action", "x"}}),
                 QStringLiteral("action 无效，可选值为: start, toggle, reset"));
        QCOMPARE(message(Json::object()), QStringLiteral("action 为必填字段"));
        // The string "5" is not converted to the number 5. It is refused before the timer is
        // touched, as the check after it confirms.
        QCOMPARE(message(Json{{"action", "start"}, {"durationMinutes", "5"}}), QStringLiteral("type"));
        QVERIFY(!env.c().read(pomodoroProvider).state().isRunning);
    }

    // ---- notes: list and read ----

    void listNotesLimitsAndFolders() {
        Env env;
        env.put("a.md", "a");
        env.put("Work/b.md", "b");
        env.put("Only/Sub/c.md", "c");
        QDir().mkpath(env.abs("Empty"));
        // A limit of 0 is raised to 1. The total is also 1 although three notes exist: it counts
        // the notes returned, not those in the folder.
        Json data = env.run("markdown_list_notes", Json{{"limit", 0}}).data;
        QVERIFY(data.at("total") == 1);
        QCOMPARE(data.at("notes").size(), std::size_t(1));
        // 500 lies above the documented maximum of 100. It is accepted without an error, and the
        // three notes come back.
        data = env.run("markdown_list_notes", Json{{"limit", 500}}).data;
        QVERIFY(data.at("total") == 3);
        // Folders are listed even if they hold no note themselves: "Empty" has nothing and "Only"
        // just a subfolder. Searching with the quotes included keeps "Only/Sub" from passing for
        // "Only".
        const QString folders = text(data.at("folders"));
        for (const char* f : {"\"Empty\"", "\"Only\"", "\"Only/Sub\"", "\"Work\""})
            QVERIFY2(folders.contains(QString::fromUtf8(f)), f);
        QCOMPARE(str(data.at("vaultPath")), env.root());
        // The keyword ignores case and is matched against the path too: "WORK" finds Work/b.md by
        // its folder, as the file name does not contain it.
        data = env.run("markdown_list_notes", Json{{"keyword", "WORK"}}).data;
        QCOMPARE(text(data.at("notes")[0].at("relativePath")), QStringLiteral("\"Work/b.md\""));
        QVERIFY(data.at("total") == 1);
    }

    void readNotes() {
        Env env;
        // Each of these characters takes three bytes in UTF-8, so the file has 15000 bytes. Length
        // and limit are nevertheless counted in characters: 5000 in full, cut to the default 4000.
        env.put("long.md", QString(5000, u'字').toUtf8());
        env.put("a.md", "AAA");
        env.put("b.md", "BBB");
        Json data = env.run("markdown_read_note", Json{{"fileName", "long"}}).data;
        QVERIFY(data.at("length") == 5000);
        QVERIFY(data.at("truncated") == true);
        QCOMPARE(str(data.at("content")).size(), 4000);
        // When both arguments are given, fileNames wins and fileName is ignored: b.md does not
        // appear in the answer, and count is 1.
        data = env.run("markdown_read_note", Json::parse(R"({"fileNames":["a.md"],"fileName":"b.md"})")).data;
        QCOMPARE(text(data), QStringLiteral("{\"count\":1,\"notes\":[{\"fileName\":\"a.md\",\"length\":3,"
                                            "\"truncated\":false,\"content\":\"AAA\"}]}"));
        // In a batch, a missing note becomes an entry with an error while the others are still
        // read, so the call as a whole succeeds. Names are trimmed: " a " finds a.md.
        data = env.run("markdown_read_note", Json::parse(R"({"fileNames":["nope"," a "]})")).data;
        QCOMPARE(text(data.at("notes")[0]),
                 QStringLiteral("{\"fileName\":\"nope\",\"error\":\"未找到此文件\"}"));
        QCOMPARE(str(data.at("notes")[1].at("content")), QStringLiteral("AAA"));
        // Blank names are dropped first. If none is left, the call counts as having named no note
        // at all and is refused.
        QCOMPARE(env.argumentError("markdown_read_note", Json::parse(R"({"fileNames":[""," "]})")),
                 QStringLiteral("必须提供 fileName 或 fileNames 参数以读取文档内容"));
        // A single missing note makes the call fail with a result that has an error text. It is
        // neither an exception nor a successful answer with an error entry, as in a batch.
        const ToolExecutionResult missing = env.run("markdown_read_note", Json{{"fileName", "zz"}});
        QCOMPARE(
            *missing.error,
            QStringLiteral("未找到名为 \"zz\" 的 Markdown 笔记，请先用 markdown_list_notes 查询可用笔记。"));
    }

    // ---- notes: write ----

    void writeAppendAndRestore() {
        Env env;
        ToolExecutionResult r =
            env.run("markdown_write_document", Json{{"fileName", "周报"}, {"content", "A"}});
        QCOMPARE(str(r.data.at("message")), QStringLiteral("文档 \"周报.md\" 保存成功"));
        QCOMPARE(withoutIdentity(*r.undoToken), "delete:" + env.abs("周报.md"));
        // Kept for later: r is overwritten by the append, and the two undos are run newest first,
        // so the create's token is needed once the note is back at "A".
        const QString createToken = *r.undoToken;
        r = env.run("markdown_write_document",
                    Json{{"fileName", "周报"}, {"content", "B"}, {"mode", "append"}});
        QCOMPARE(env.get("周报.md"), QByteArray("A\n\nB"));
        // The token holds the path, the text before the write and the text the write left, parted
        // by colons. Both texts are percent-encoded, so their own colons and line breaks cannot be
        // taken for separators: "A\\n\\nB" becomes "A%0A%0AB". The second text lets the undo tell
        // whether the note was changed afterwards.
        QCOMPARE(withoutIdentity(*r.undoToken), "restore:" + env.abs("周报.md") + ":A:A%0A%0AB");
        QVERIFY(env.undo("markdown_write_document", *r.undoToken));
        QCOMPARE(env.get("周报.md"), QByteArray("A"));
        // The create's undo bins the note.
        QVERIFY(env.undo("markdown_write_document", createToken));
        QVERIFY(!env.exists("周报.md"));
        // The deleted note is recorded under its name without ".md", which is how the store
        // remembers it after the file has gone.
        QVERIFY(env.recordIds().contains("周报"));
        // Undoing the same creation again reports false, because the note is no longer there to be
        // binned.
        QVERIFY(!env.undo("markdown_write_document", createToken));
        // Append onto a note that does not exist writes it and has nothing to undo.
        r = env.run("markdown_write_document",
                    Json{{"fileName", "新"}, {"content", "x"}, {"mode", "append"}});
        QVERIFY(r.success);
        QVERIFY(!r.undoToken);
        QCOMPARE(env.argumentError("markdown_write_document", Json{{"fileName", "a"}}),
                 QStringLiteral("content 不能为空"));
        // Both values are blank here, and the error concerns the name, so a missing name is what
        // the caller hears about first.
        QCOMPARE(env.argumentError("markdown_write_document", Json{{"fileName", " "}, {"content", ""}}),
                 QStringLiteral("fileName 不能为空"));
    }

    // An append leaves exactly one blank line between the note's text and the agent's, whatever
    // line breaks either brings.
    void appendLeavesOneBlankLine_data() {
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("bare texts") << QByteArray("A") << "B" << QByteArray("A\n\nB");
        QTest::newRow("note ends with a line break") << QByteArray("A\n") << "B" << QByteArray("A\n\nB");
        // Blank lines are cut at the end of the note and at the start of the agent's text, even
        // those holding a space. The line break after "B" stays, as the end of the new text is not
        // touched.
        QTest::newRow("both bring blank lines") << QByteArray("A\n\n \n") << "\n\n\nB\n"
                                                << QByteArray("A\n\nB\n");
        // Carriage returns count as part of the blank lines removed, and the gap put in their
        // place is two plain line feeds.
        QTest::newRow("Windows line ends") << QByteArray("A\r\n\r\n") << "\r\nB" << QByteArray("A\n\nB");
        // Blank lines are dropped as a whole, but not the spaces in front of the first real line:
        // four of them make a code block in Markdown, so trimming them would change the meaning.
        QTest::newRow("first line's indent stays")
            << QByteArray("A") << "\n    code" << QByteArray("A\n\n    code");
        // A note without any text counts as empty, so no separating blank line is placed before
        // the appended text.
        QTest::newRow("note of blanks only") << QByteArray(" \n\n") << "\nB" << QByteArray("B");
    }
    void appendLeavesOneBlankLine() {
        QFETCH(QByteArray, old);
        QFETCH(QString, content);
        QFETCH(QByteArray, expected);
        Env env;
        env.put("n.md", old);
        const ToolExecutionResult r =
            env.run("markdown_write_document",
                    Json{{"fileName", "n"}, {"content", content.toStdString()}, {"mode", "append"}});
        QVERIFY(r.success);
        QCOMPARE(env.get("n.md"), expected);
        QVERIFY(env.undo("markdown_write_document", *r.undoToken));
        // The undo returns the old bytes exactly, including the trailing blanks and the Windows
        // line ends that the append had removed. That works because the token holds the old text
        // as it was, not as trimmed.
        QCOMPARE(env.get("n.md"), old);
    }

    // The undo of a write never loses what was written after it, nor the text the write replaced:
    // a note changed since gets its earlier text joined with the change, line by line; where the
    // change touched the lines the write changed, the note keeps it and the earlier text goes
    // beside it as a note of its own, which the undo names.
    void undoOfAWriteKeepsLaterChanges_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("changedTo"); // empty: not changed
        QTest::addColumn<QByteArray>("afterUndo");
        QTest::addColumn<bool>("keptBeside");
        QTest::newRow("append, unchanged") << "append" << QByteArray() << QByteArray("mine\n") << false;
        // The write turned the lines "mine", "" into "mine", "", "agent". The person then edited
        // the first line and the undo removes the last one, so the two do not meet and both take
        // effect.
        QTest::newRow("append, changed above")
            << "append" << QByteArray("mine, edited\n\nagent") << QByteArray("mine, edited\n") << false;
        // The undo takes out the line "agent" and leaves "more" below the old lines "mine" and "",
        // which joined read "mine\\n\\nmore".
        QTest::newRow("append, typed below")
            << "append" << QByteArray("mine\n\nagent\nmore") << QByteArray("mine\n\nmore") << false;
        // The person edited the very line the undo would remove. The note is left as it is and
        // "mine\\n" is saved as a separate note, which keptBeside stands for.
        QTest::newRow("append, agent's text edited")
            << "append" << QByteArray("mine\n\nagent!") << QByteArray("mine\n\nagent!") << true;
        QTest::newRow("overwrite, unchanged") << "overwrite" << QByteArray() << QByteArray("mine\n") << false;
        // The overwrite replaced the lines "mine", "" by "agent". Undoing it swaps that line back
        // and keeps the added "more", hence the blank line between the two in the result.
        QTest::newRow("overwrite, a line added")
            << "overwrite" << QByteArray("agent\nmore") << QByteArray("mine\n\nmore") << false;
        QTest::newRow("overwrite, changed")
            << "overwrite" << QByteArray("agent, edited") << QByteArray("agent, edited") << true;
    }
    void undoOfAWriteKeepsLaterChanges() {
        QFETCH(QString, mode);
        QFETCH(QByteArray, changedTo);
        QFETCH(QByteArray, afterUndo);
        QFETCH(bool, keptBeside);
        Env env;
        // Both the notice and the name of the note saved beside are in the interface's language.
        // The pattern and the message compared below are Chinese, so the locale is set before the
        // undo.
        env.c().read(localeProvider).setLocale("zh");
        env.put("草稿.md", "mine\n");
        const ToolExecutionResult r =
            env.run("markdown_write_document",
                    Json{{"fileName", "草稿"}, {"content", "agent"}, {"mode", mode.toStdString()}});
        QVERIFY(r.success);
        if (!changedTo.isEmpty()) env.put("草稿.md", changedTo);
        env.ready();
        // Unlike rollback, this returns a report: whether the write was undone, and an optional
        // notice for the person.
        const RollbackReport report =
            waitForTask(env.tool("markdown_write_document")->rollbackReporting(*r.undoToken));
        // Holds in the conflicting rows as well: saving the earlier text beside the note counts as
        // undone, and the notice tells the person what happened.
        QVERIFY(report.undone);
        QCOMPARE(env.get("草稿.md"), afterUndo);
        // The star covers the part of the name between the fixed words and the closing bracket,
        // which the case does not predict.
        const QStringList beside =
            QDir(env.root()).entryList({QStringLiteral("草稿 (代理修改前 *).md")}, QDir::Files);
        QCOMPARE(beside.size(), keptBeside ? 1 : 0);
        QCOMPARE(bool(report.notice), keptBeside);
        if (keptBeside) {
            QCOMPARE(env.get(beside.first()), QByteArray("mine\n"));
            // The notice names the note without its extension. completeBaseName cuts at the last
            // dot only, so a dot inside the name would be kept.
            QCOMPARE(*report.notice, QStringLiteral("「草稿」在代理修改后被改过同样的几行，保留了你的版本；"
                                                    "代理修改前的内容另存为「%1」")
                                         .arg(QFileInfo(beside.first()).completeBaseName()));
        }
    }

    // The undo of an approved overwrite follows its note through the renames and moves made
    // after it, and leaves alone a note that now stands under the old name; a note the store lost
    // track of (renamed outside the program) is named with the reason, never passed by in silence.
    void undoOfAnOverwriteFollowsItsNote_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("now"); // where the note stands at the undo; empty: lost
        QTest::newRow("renamed") << "rename" << "Work/Ideas 2.md";
        QTest::newRow("moved") << "move" << "Archive/Ideas.md";
        QTest::newRow("its folder renamed") << "folder" << "Done/Ideas.md";
        QTest::newRow("moved, then renamed") << "move+rename" << "Archive/Later.md";
        QTest::newRow("renamed outside") << "outside" << "";
    }
    void undoOfAnOverwriteFollowsItsNote() {
        QFETCH(QString, change);
        QFETCH(QString, now);
        Env env;
        env.c().read(localeProvider).setLocale("zh");
        env.put("Work/Ideas.md", "original ideas");
        env.put("Archive/keep.md", "k");
        auto& md = env.ready();
        const ToolExecutionResult r = env.run(
            "markdown_write_document",
            Json{{"fileName", "Ideas"}, {"content", "replaced"}, {"mode", "overwrite"}, {"folder", "Work"}});
        QVERIFY(r.success);
        QCOMPARE(env.get("Work/Ideas.md"), QByteArray("replaced"));

        if (change == "rename") {
            // This and the other changes made through md let the store follow the note, so the
            // identity in the token still leads to it.
            QVERIFY(waitForTask(md.renameFile(env.note("Work/Ideas.md"), "Ideas 2")));
        } else if (change == "move" || change == "move+rename") {
            QVERIFY(waitForTask(md.moveItem(env.item("Work/Ideas.md", FileSystemItemType::file), env.abs("Archive"))));
            if (change == "move+rename")
                QVERIFY(waitForTask(md.renameFile(env.note("Archive/Ideas.md"), "Later")));
        } else if (change == "folder") {
            QVERIFY(waitForTask(md.renameFolder(env.abs("Work"), "Done")));
        } else {
            // Renaming the file with QFile bypasses the store. After the reload it sees one note
            // gone and another one present, with nothing linking the two.
            QVERIFY(QFile::rename(env.abs("Work/Ideas.md"), env.abs("Work/Elsewhere.md")));
            env.reload();
        }
        // Someone else's note now stands under the old name.
        if (change != "folder") env.put("Work/Ideas.md", "a new note");

        // The record pairs a tool with its token. rollbackAll counts the entries undone and
        // collects a message for each one that failed.
        AgentUndoRecord record;
        record.addEntry(env.tool("markdown_write_document"), *r.undoToken);
        const AgentUndoOutcome outcome = waitForTask(record.rollbackAll());
        if (!now.isEmpty()) {
            QCOMPARE(outcome.undone, 1);
            QVERIFY(outcome.failures.isEmpty());
            QCOMPARE(env.get(now), QByteArray("original ideas"));
        } else {
            // A lost note is counted as a failure and nothing is written: the text the agent left
            // stays under its new name, and the stranger under the old name is not touched.
            QCOMPARE(outcome.undone, 0);
            QCOMPARE(outcome.failures, QStringList{QStringLiteral("「Ideas」已被删除，或在程序之外被改名或移动，未撤销")});
            QCOMPARE(env.get("Work/Elsewhere.md"), QByteArray("replaced"));
        }
        if (change != "folder") QCOMPARE(env.get("Work/Ideas.md"), QByteArray("a new note"));
    }

    // A token kept from an earlier run of the program carries a note identity this run never
    // gave: the undo finds its note by the token's path, never by the number, which may name
    // another note now.
    void aTokenOfAnEarlierRunNamesItsNoteByPath() {
        Env env;
        env.put("x.md", "x, as the agent left it");
        env.put("y.md", "y, as the agent left it");
        const ToolExecutionResult r =
            env.run("markdown_write_document",
                    Json{{"fileName", "x"}, {"content", "x again"}, {"mode", "overwrite"}});
        // The overwrite of x makes this run hand out an identity of its own, so that one of the
        // numbers tried below may well belong to x.
        QVERIFY(r.success);
        const QString now = withoutIdentity(*r.undoToken);
        // withoutIdentity gives "<no identity>" for a token lacking one, so this also proves that
        // current tokens do carry a number.
        QVERIFY(now.startsWith("restore:"));
        // Several low numbers are tried, as the case does not know which one this run gave to
        // which note. For each of them the path must decide.
        for (const char* earlier : {"#1", "#2", "#3"}) {
            // The previous round left "y before" in the note. The text must again match the one
            // the token says was left, or the undo would treat the difference as a later change.
            env.put("y.md", "y, as the agent left it");
            const QString token = QStringLiteral("restore:%1:").arg(earlier) + env.abs("y.md") +
                                  QStringLiteral(":y%20before:y%2C%20as%20the%20agent%20left%20it");
            QVERIFY(env.undo("markdown_write_document", token));
            QCOMPARE(env.get("y.md"), QByteArray("y before"));
            // If the number were followed, the undo would land in x.md. Its text must therefore be
            // unchanged after each round.
            QCOMPARE(env.get("x.md"), QByteArray("x again"));
        }
    }

    // After a restart the undo of an approved overwrite still finds its note: the store's records
    // of renames and moves lead from the place the undo names to where the note is now, and a
    // note in the recycle bin comes back from there first. A note the records lose track of is
    // named with the reason.
    void undoOfAnOverwriteFollowsItsNoteAfterARestart_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("now"); // where the note stands at the undo; empty: lost
        QTest::newRow("renamed") << "rename" << "Work/Ideas 2.md";
        QTest::newRow("moved into a folder") << "move" << "Archive/Ideas.md";
        QTest::newRow("renamed twice") << "rename+rename" << "Work/Ideas 3.md";
        QTest::newRow("its folder renamed") << "folder" << "Done/Ideas.md";
        QTest::newRow("deleted, restored from the bin") << "delete+restore" << "Work/Ideas.md";
        QTest::newRow("deleted, restored, renamed") << "delete+restore+rename" << "Work/Ideas 2.md";
        // The row without a restore: the undo itself has to take the note out of the bin and then
        // put back the text from before the overwrite.
        QTest::newRow("deleted, still in the bin") << "delete" << "Work/Ideas.md";
        QTest::newRow("renamed outside") << "outside" << "";
    }
    void undoOfAnOverwriteFollowsItsNoteAfterARestart() {
        QFETCH(QString, change);
        QFETCH(QString, now);
        Env env;
        env.put("Work/Ideas.md", "original ideas\n");
        env.put("Archive/keep.md", "k");
        auto& md = env.ready();
        const ToolExecutionResult r = env.run(
            "markdown_write_document",
            Json{{"fileName", "Ideas"}, {"content", "replaced"}, {"mode", "overwrite"}, {"folder", "Work"}});
        QVERIFY(r.success);

        const auto restoreFromBin = [&] {
            const QList<MarkdownNote> bin = md.getDeletedNotes();
            // The bin has to hold exactly the one note deleted here. A failing check leaves just
            // this lambda, which is why the case looks at currentTestFailed afterwards.
            QCOMPARE(bin.size(), 1);
            QVERIFY(waitForTask(md.restoreNote(bin.first())));
        };
        // Matches both "rename" and "rename+rename"; the second rename follows in the next step.
        // The steps are written in the order in which the combined rows need them.
        if (change.startsWith("rename"))
            QVERIFY(waitForTask(md.renameFile(env.note("Work/Ideas.md"), "Ideas 2")));
        if (change == "rename+rename")
            QVERIFY(waitForTask(md.renameFile(env.note("Work/Ideas 2.md"), "Ideas 3")));
        if (change == "move")
            QVERIFY(waitForTask(
                md.moveItem(env.item("Work/Ideas.md", FileSystemItemType::file), env.abs("Archive"))));
        if (change == "folder") QVERIFY(waitForTask(md.renameFolder(env.abs("Work"), "Done")));
        // No reload is needed here, since the store is replaced by the restart and the new one
        // reads the folder afresh.
        if (change == "outside")
            QVERIFY(QFile::rename(env.abs("Work/Ideas.md"), env.abs("Work/Elsewhere.md")));
        if (change.startsWith("delete")) QVERIFY(waitForTask(md.deleteFile(env.note("Work/Ideas.md"))));
        if (change.startsWith("delete+restore")) restoreFromBin();
        if (change == "delete+restore+rename")
            QVERIFY(waitForTask(md.renameFile(env.note("Work/Ideas.md"), "Ideas 2")));
        // Stops here if a check inside restoreFromBin failed, as that one merely ended the lambda
        // and the case would go on with a wrong starting point.
        QVERIFY(!QTest::currentTestFailed());

        env.restart();
        // The failure messages compared below are Chinese, and the new container has preferences
        // of its own.
        env.c().read(localeProvider).setLocale("zh");
        env.ready();
        AgentUndoRecord record;
        record.addEntry(env.tool("markdown_write_document"), *r.undoToken);
        const AgentUndoOutcome outcome = waitForTask(record.rollbackAll());
        QCOMPARE(outcome.failures,
                 now.isEmpty()
                     ? QStringList{QStringLiteral("「Ideas」已被删除，或在程序之外被改名或移动，未撤销")}
                     : QStringList());
        QCOMPARE(outcome.undone, now.isEmpty() ? 0 : 1);
        QStringList expected{"Archive/keep.md: k", now.isEmpty()
                                                       ? QStringLiteral("Work/Elsewhere.md: replaced")
                                                       : now + ": original ideas\n"};
        expected.sort();
        // Comparing the whole folder also rules out a second copy: a note restored under its old
        // name next to the renamed one would show up as an extra entry.
        QCOMPARE(env.notes(), expected);
        // In the row where the note was still in the bin, this shows it was taken out and not
        // copied. In the others it shows that the records of renames and moves do not count as
        // deleted notes.
        QVERIFY(env.md().getDeletedNotes().isEmpty());
    }

    // Records that lead in a circle (a sync may bring such) end the walk: the undo names the
    // note as lost instead of going round.
    void recordsInACircleEndTheWalk() {
        Env env;
        env.c().read(localeProvider).setLocale("zh");
        // The template takes two passes: arg with two values fills %1 and %2 together, the next
        // one fills %3 with the time. The result is a record that a became b and another that b
        // became a.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QString moved = QStringLiteral(
            R"({"id":"%1","title":"%1","content":"","updatedAt":%3,"isDeleted":true,"removal":"rename","movedTo":"%2"})");
        env.put(MarkdownNotifier::kRecordFileName,
                ("[" + moved.arg("a", "b").arg(now) + "," + moved.arg("b", "a").arg(now) + "]").toUtf8());
        env.put("keep.md", "k");
        env.ready();
        // Makes sure both records were read. Without them the undo would also report the note as
        // lost, and the case would pass without any circle to walk.
        QCOMPARE(env.recordIds().size(), 2);
        AgentUndoRecord record;
        // This token has no identity, so the undo starts from the path. No a.md exists, which
        // sends it to the records.
        record.addEntry(env.tool("markdown_write_document"), "restore:" + env.abs("a.md") + ":before:after");
        const AgentUndoOutcome outcome = waitForTask(record.rollbackAll());
        QCOMPARE(outcome.undone, 0);
        QCOMPARE(outcome.failures, QStringList{QStringLiteral("「a」已被删除，或在程序之外被改名或移动，未撤销")});
        QCOMPARE(env.notes(), QStringList{"keep.md: k"});
    }

    // The undos of the other notes tools follow their note after a restart the same way, put back
    // nothing that is there already, and name a note they lost track of with the reason.
    void undosOfAnEarlierRunFollowTheirNote_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("later"); // what happened to the note before the restart
        QTest::addColumn<QStringList>("after"); // the notes once undone
        QTest::addColumn<QString>("failure");
        // The note ends up in the root as b.md: the undo reverses the move, while the name given
        // later is kept.
        QTest::newRow("move, then renamed") << "markdown_move_note" << "rename"
                                            << QStringList{"Sub/keep.md: k", "b.md: moved one"} << "";
        QTest::newRow("move, then renamed outside")
            << "markdown_move_note" << "outside" << QStringList{"Sub/b.md: moved one", "Sub/keep.md: k"}
            << "「a」已被删除，或在程序之外被改名或移动，未撤销";
        // The undo of a creation bins the note under the name it has now, "Plan 2.md", which is
        // why it is missing from the list. a.md plays no part in this row.
        QTest::newRow("create, then renamed") << "markdown_write_document" << "rename"
                                              << QStringList{"Sub/keep.md: k", "a.md: moved one"} << "";
        // The person had already restored the note and renamed it to b.md. The undo must not
        // create a second a.md from the text in the token; it counts as done, though nothing
        // changes.
        QTest::newRow("delete, restored, renamed") << "markdown_delete_note" << "rename"
                                                   << QStringList{"Sub/keep.md: k", "b.md: moved one"} << "";
    }
    void undosOfAnEarlierRunFollowTheirNote() {
        QFETCH(QString, tool);
        QFETCH(QString, later);
        QFETCH(QStringList, after);
        QFETCH(QString, failure);
        Env env;
        env.c().read(localeProvider).setLocale("zh");
        env.put("a.md", "moved one");
        env.put("Sub/keep.md", "k");
        auto& md = env.ready();
        // A placeholder until one of the branches below stores the real result.
        ToolExecutionResult r = ToolExecutionResult::ok(Json::object());
        QString at; // where the tool left the note
        if (tool == "markdown_move_note") {
            r = env.run(tool, Json{{"fileName", "a"}, {"targetFolder", "Sub"}});
            at = "Sub/a.md";
        } else if (tool == "markdown_write_document") {
            r = env.run(tool, Json{{"fileName", "Plan"}, {"content", "made by the agent"}});
            at = "Plan.md";
        } else {
            r = env.run(tool, Json{{"fileName", "a"}});
            // value(0) gives a default-constructed note if the bin is empty, where indexing with
            // [0] would reach past the end of the list.
            QVERIFY(waitForTask(md.restoreNote(md.getDeletedNotes().value(0))));
            at = "a.md";
        }
        QVERIFY(r.success && r.undoToken);
        // For a note in the root, path() is ".", which makes "./b.md"; for "Sub/a.md" it gives
        // "Sub/b.md". The note thus stays in its folder, and only its name changes.
        const QString renamed = QFileInfo(at).path() + (tool == "markdown_write_document" ? "/Plan 2.md" : "/b.md");
        if (later == "rename")
            QVERIFY(waitForTask(md.renameFile(env.note(at), QFileInfo(renamed).completeBaseName())));
        else
            QVERIFY(QFile::rename(env.abs(at), env.abs(renamed)));

        env.restart();
        env.c().read(localeProvider).setLocale("zh");
        env.ready();
        AgentUndoRecord record;
        record.addEntry(env.tool(tool), *r.undoToken);
        const AgentUndoOutcome outcome = waitForTask(record.rollbackAll());
        QCOMPARE(outcome.failures, failure.isEmpty() ? QStringList() : QStringList{failure});
        QCOMPARE(outcome.undone, failure.isEmpty() ? 1 : 0);
        // The full list shows where the note ended up and that nothing was added, in the rows with
        // a failure too.
        QCOMPARE(env.notes(), after);
    }

    // The undo of a move brings back the note it moved, though it was renamed since.
    void undoOfAMoveFollowsItsNote() {
        Env env;
        env.put("a.md", "moved one");
        env.put("Sub/keep.md", "k");
        auto& md = env.ready();
        const ToolExecutionResult r = env.run("markdown_move_note", Json{{"fileName", "a"}, {"targetFolder", "Sub"}});
        QVERIFY(r.success);
        QVERIFY(waitForTask(md.renameFile(env.note("Sub/a.md"), "b")));
        // Takes the place the move's token names. An undo going by the path would bring this note
        // to the root instead of the one that was moved.
        env.put("Sub/a.md", "not the moved one");
        QVERIFY(env.undo("markdown_move_note", *r.undoToken));
        // The note returns to the root under its present name b, not as a.md.
        QCOMPARE(env.get("b.md"), QByteArray("moved one"));
        QCOMPARE(env.get("Sub/a.md"), QByteArray("not the moved one"));
        QVERIFY(!env.exists("Sub/b.md"));
    }

    void createTokenNamesTheNoteWritten() {
        Env env;
        // Its name begins with "Plan". The new note has to get a file of its own, and neither the
        // token nor its undo may settle for this similar name.
        env.put("Planning.md", "p");
        const ToolExecutionResult r =
            env.run("markdown_write_document", Json{{"fileName", "Plan"}, {"content", "x"}});
        QCOMPARE(withoutIdentity(*r.undoToken), "delete:" + env.abs("Plan.md"));
        QVERIFY(env.undo("markdown_write_document", *r.undoToken));
        QVERIFY(!env.exists("Plan.md"));
        QCOMPARE(env.get("Planning.md"), QByteArray("p"));
    }

    void restoreNeverTouchesASameNamedNoteElsewhere() {
        Env env;
        // The third argument is the note's age: a larger number means older. B therefore holds the
        // newest note called 周报, and the root the oldest.
        env.put("周报.md", "at root", 100);
        env.put("A/周报.md", "in A", 50);
        env.put("B/周报.md", "in B", 10);
        env.ready();
        // The note of the token's path, not the newest note of that name (in B).
        QVERIFY(env.undo("markdown_write_document", "restore:" + env.abs("周报.md") + ":old:at%20root"));
        QCOMPARE(env.get("B/周报.md"), QByteArray("in B"));
        QCOMPARE(env.get("周报.md"), QByteArray("old"));
        // Puts the root note back to its first text, so the next undo can be seen to leave it
        // alone.
        env.put("周报.md", "at root");
        // The colon inside the old text is written as %3A. Left plain, it would split the field,
        // and the text could not come back as "old:1".
        QVERIFY(env.undo("markdown_write_document", "restore:" + env.abs("A/周报.md") + ":old%3A1:in%20A"));
        QCOMPARE(env.get("A/周报.md"), QByteArray("old:1"));
        QCOMPARE(env.get("B/周报.md"), QByteArray("in B"));
        QCOMPARE(env.get("周报.md"), QByteArray("at root"));
    }

    void overwriteAsksApprovalFirst() {
        Env env;
        env.put("n.md", "keep");
        env.ready();
        const auto tool = env.tool("markdown_write_document");
        QCOMPARE(tool->permissionLevelFor(Json{{"fileName", "n"}, {"content", "x"}, {"mode", "overwrite"}}),
                 ToolPermissionLevel::destructiveWrite);
        // Here the tool is run directly and writes at once. It merely states its level; asking the
        // person is left to the agent loop that reads it, as the next case shows.
        const ToolExecutionResult r = env.run(
            "markdown_write_document", Json{{"fileName", "n"}, {"content", "new"}, {"mode", "overwrite"}});
        QCOMPARE(env.get("n.md"), QByteArray("new"));
        QCOMPARE(withoutIdentity(*r.undoToken), "restore:" + env.abs("n.md") + ":keep:new");
    }

    void refusedOverwriteLeavesTheNote() {
        Env env;
        env.put("n.md", "keep");
        env.ready();
        const ToolRegistry registry = env.c().read(toolRegistryProvider).value();
        ScriptedModel model;
        // The model's replies are played in order: first the call to overwrite, then, once it has
        // been told the outcome, a closing sentence.
        model.add(toolReply({{"c1", "markdown_write_document",
                              "{\"fileName\":\"n\",\"content\":\"x\",\"mode\":\"overwrite\"}"}}));
        model.add(textReply(QStringLiteral("好的")));
        RecordingApprover approver;
        approver.answer = false;
        const RunRecord rec = runAgent(registry, model, &approver);
        // The person was asked once, and the refusal did not end the run: the model still got to
        // give its reply.
        QCOMPARE(approver.previews.size(), 1);
        QCOMPARE(env.get("n.md"), QByteArray("keep"));
        QCOMPARE(rec.reply, QStringLiteral("好的"));
    }

    // The person reads the agent's steps in the interface's language: the tool's title and what it
    // did, or why not; the model is sent the same Chinese answers in both. A step the person
    // refused never ran, so it leads to no channel.
    void stepsReadInThePersonsLanguage_data() {
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QStringList>("steps");
        // Each entry reads "title|success|ran|message". "0|0" is the refused step, which never
        // ran; "0|1" is the read that ran and failed.
        QTest::newRow("zh") << true << QStringList();
        // Left empty because the Chinese titles are the tools' own descriptions, which are taken
        // from the registry in the case.
        QTest::newRow("en") << false
                            << QStringList{"Create, append to or overwrite a note|1|1|Note \"n.md\" saved",
                                           "Delete a Markdown note (can be undone)|0|0|You rejected this high-risk action",
                                           "Read notes|0|1|No note named \"zz\" was found"};
    }
    void stepsReadInThePersonsLanguage() {
        QFETCH(bool, zh);
        QFETCH(QStringList, steps);
        Env env;
        env.put("n.md", "a");
        env.put("gone.md", "g");
        env.ready();
        const ToolRegistry registry = env.c().read(toolRegistryProvider).value();
        if (zh) {
            const auto desc = [&](const char* name) { return registry.getTool(name)->description(); };
            steps = QStringList{desc("markdown_write_document") + "|1|1|文档 \"n.md\" 保存成功",
                                desc("markdown_delete_note") + "|0|0|用户已驳回此高危操作",
                                desc("markdown_read_note") + "|0|1|未找到名为 \"zz\" 的 Markdown 笔记，请先用 "
                                                             "markdown_list_notes 查询可用笔记。"};
        }
        ScriptedModel model;
        model.add(toolReply({{"c1", "markdown_write_document", R"({"fileName":"n","content":"b","mode":"append"})"},
                             {"c2", "markdown_delete_note", R"({"fileName":"gone"})"},
                             {"c3", "markdown_read_note", R"({"fileName":"zz"})"}}));
        model.add(textReply(QStringLiteral("好的")));
        RecordingApprover approver;
        approver.answer = false;
        const RunRecord rec = runAgent(registry, model, &approver, true, QStringLiteral("帮我处理"),
                                       Json::array({Json{{"role", "system"}, {"content", "sys"}}}), zh);
        QStringList seen;
        for (const AgentActionStep& s : rec.steps)
            seen << QStringLiteral("%1|%2|%3|%4").arg(s.toolDescription).arg(int(s.success)).arg(int(s.ran)).arg(s.message);
        // Both lists are sorted, so the order in which the steps were recorded is not checked.
        seen.sort();
        steps.sort();
        QCOMPARE(seen, steps);
        QVERIFY(rec.statuses.contains(zh ? QStringLiteral("正在执行: ") + registry.getTool("markdown_read_note")->description() + "..."
                                         : QStringLiteral("Executing: Read notes...")));
        // The model reads the Chinese answers whatever the interface's language.
        const Json sent = model.sentMessages.at(1);
        QStringList answers;
        for (const Json& m : sent)
            if (m.value("role", std::string()) == "tool") answers << QString::fromStdString(m.at("content").get<std::string>());
        // The answers are sent as JSON text, so the quotes around the file name appear with a
        // backslash before them.
        QVERIFY(answers.join(u'\n').contains(QStringLiteral("文档 \\\"n.md\\\" 保存成功")));
        QVERIFY(answers.join(u'\n').contains(QStringLiteral("未找到名为 \\\"zz\\\" 的 Markdown 笔记")));
        // Only the steps that ran lead to a channel: a refused delete alone leads nowhere.
        QCOMPARE(agentStepChannels(rec.steps), QList<int>{1});
        QList<AgentActionStep> refused;
        for (const AgentActionStep& s : rec.steps)
            if (!s.ran) refused << s;
        QCOMPARE(refused.size(), 1);
        QVERIFY(agentStepChannels(refused).isEmpty());
    }

    void agentWriteToTheOpenNoteIsNotLost() {
        Env env;
        env.put("open.md", "start");
        auto& md = env.ready();
        waitForTask(md.setActiveFile(env.note("open.md")));
        md.updateContent("typed by hand");
        // Confirms that the typing is still unsaved when the agent writes. Had it been saved
        // already, the case would show nothing about a late save.
        QVERIFY(md.hasPendingSave());
        QVERIFY(env.run("markdown_write_document",
                        Json{{"fileName", "open"}, {"content", "agent"}, {"mode", "overwrite"}})
                    .success);
        // A save still pending from the typing does not bring the typed text back.
        QTRY_VERIFY(!md.hasPendingSave());
        QCOMPARE(env.get("open.md"), QByteArray("agent"));
        // The text held for the open note has to change along with the file; otherwise the next
        // save would write the old one back.
        QCOMPARE(env.md().activeContent(), QStringLiteral("agent"));
    }

    // The undo of a write to the open note takes back what the write itself replaced and left:
    // typing saved in the moment after the write, before the tool answers, stays the person's.
    void undoOfAWriteToTheOpenNoteKeepsTypingSavedRightAfterIt_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("typedAbove");
        QTest::addColumn<QString>("typedBelow");
        QTest::addColumn<QByteArray>("afterWrite");
        QTest::addColumn<QByteArray>("afterUndo");
        // The undo has to start from "mine\\n\\nagent", the text the write itself produced. If it
        // took the file as found when the tool answered, the line "typed" would count as the
        // agent's and be removed as well.
        QTest::newRow("append, a line typed above")
            << "append" << "typed\n" << "" << QByteArray("typed\nmine\n\nagent") << QByteArray("typed\nmine\n");
        // The overwrite swapped the lines "mine", "" for "agent". The undo swaps them back above
        // the typed line, which gives "mine\\n\\ntyped".
        QTest::newRow("overwrite, a line typed below")
            << "overwrite" << "" << "\ntyped" << QByteArray("agent\ntyped") << QByteArray("mine\n\ntyped");
    }
    void undoOfAWriteToTheOpenNoteKeepsTypingSavedRightAfterIt() {
        QFETCH(QString, mode);
        QFETCH(QString, typedAbove);
        QFETCH(QString, typedBelow);
        QFETCH(QByteArray, afterWrite);
        QFETCH(QByteArray, afterUndo);
        Env env;
        env.put("open.md", "mine\n", 60); // written a while ago: the agent's write shows in the list
        auto& md = env.ready();
        waitForTask(md.setActiveFile(env.note("open.md")));
        env.reload();
        // The store lists the notes again once its write is done: the person types then, and the
        // typing is saved before the tool goes on.
        bool typed = false;
        QObject::connect(&md, &Listenable::changed, &md, [&] {
            // Waits for the signal that comes when the agent's text is already in the file, and
            // acts once. The flag is set before the typing, because updateContent and flush may
            // raise the same signal again.
            if (typed || !env.get("open.md").contains("agent")) return;
            typed = true;
            md.updateContent(typedAbove + md.activeContent() + typedBelow);
            QVERIFY(waitForTask(md.document().flush()));
        });
        const ToolExecutionResult r = env.run(
            "markdown_write_document",
            Json{{"fileName", "open"}, {"content", "agent"}, {"mode", mode.toStdString()}});
        QVERIFY(r.success);
        // Proves that the typing took place between the write and the answer. Without it, a missed
        // signal would leave the case testing a plain write.
        QVERIFY(typed);
        QCOMPARE(env.get("open.md"), afterWrite);
        QVERIFY(env.undo("markdown_write_document", *r.undoToken));
        QCOMPARE(env.get("open.md"), afterUndo);
        QCOMPARE(md.activeContent(), QString::fromUtf8(afterUndo));
    }

    // The agent's write lands in a note the person closes while the write waits for the typing
    // before it to be saved, and its undo leaves that typing.
    void aWriteToANoteClosedWhileItWaitsLands() {
        Env env;
        env.put("open.md", "mine\n");
        auto& md = env.ready();
        waitForTask(md.setActiveFile(env.note("open.md")));
        md.updateContent("mine\nfirst\n");
        // The storage thread is busy, so the first typing's save waits, and the second typing
        // needs a save of its own before the write takes its turn; once that one lands, the
        // person closes the note.
        startOnWorker([] { QThread::msleep(150); }, storageThread());
        std::optional<ToolExecutionResult> r;
        // The coroutine outlives this statement, but the lambda object does not, so captured
        // values would be gone after the first suspension. The tool is passed as a parameter,
        // which the coroutine keeps; r is a reference to the variable above, so the case has to
        // wait for the result before it ends.
        fireAndForget([](AgentToolPtr tool, std::optional<ToolExecutionResult>& r) -> QCoro::Task<> {
            auto running = tool->execute(
                Json{{"fileName", "open"}, {"content", "agent"}, {"mode", "append"}});
            r = co_await running;
        }(env.tool("markdown_write_document"), r));
        // Lets the event loop run for 50 ms, less than the 150 ms the storage thread sleeps, so
        // the tool gets going while the first save is still held up.
        QTest::qWait(50);
        md.updateContent("mine\nfirst\nsecond\n");
        // Closes the note as soon as the second typing is in the file. The isOpen check keeps it
        // from being closed twice.
        QObject::connect(&md.document(), &OpenNoteDocument::saved, &md, [&] {
            if (md.document().isOpen() && env.get("open.md").contains("second")) md.clearActiveFile();
        });
        QVERIFY(waitUntil([&] { return r.has_value(); }, 5000));
        // Shows that the close really happened; otherwise this would be an ordinary write to an
        // open note.
        QVERIFY(!md.document().isOpen());
        QVERIFY(r->success);
        QCOMPARE(env.get("open.md"), QByteArray("mine\nfirst\nsecond\n\nagent"));
        QVERIFY(env.undo("markdown_write_document", *r->undoToken));
        // Both typed lines remain, including the one entered after the tool was called. The undo's
        // starting point is thus the text at the moment of writing, not at the moment of the call.
        QCOMPARE(env.get("open.md"), QByteArray("mine\nfirst\nsecond\n"));
    }

    // ---- notes: move, delete, folders ----

    void moveToRootAndBack() {
        Env env;
        env.put("Sub/a.md", "moved one", 100);
        env.put("Other/a.md", "other one", 10);
        env.ready();
        // The word for the root folder is accepted in any case: the schema says "root", the call
        // says "ROOT".
        const ToolExecutionResult r =
            env.run("markdown_move_note", Json{{"fileName", "Sub/a.md"}, {"targetFolder", "ROOT"}});
        QCOMPARE(str(r.data.at("message")), QStringLiteral("文档 \"a.md\" 已成功移动至 根目录"));
        QCOMPARE(env.get("a.md"), QByteArray("moved one"));
        // The token names where the note is now, followed by the folder it came from.
        QCOMPARE(withoutIdentity(*r.undoToken), "move:" + env.abs("a.md") + ":Sub");
        QVERIFY(env.undo("markdown_move_note", *r.undoToken));
        QCOMPARE(env.get("Sub/a.md"), QByteArray("moved one"));
        QCOMPARE(env.get("Other/a.md"), QByteArray("other one"));
        QVERIFY(!env.exists("a.md"));
        // By bare name the first note of the tree moves (folders in name order), and its undo
        // returns that very note while the other "a.md" stays.
        const ToolExecutionResult byName =
            env.run("markdown_move_note", Json{{"fileName", "a"}, {"targetFolder", "ROOT"}});
        QCOMPARE(str(byName.data.at("message")), QStringLiteral("文档 \"a.md\" 已成功移动至 根目录"));
        QCOMPARE(env.get("a.md"), QByteArray("other one"));
        QVERIFY(env.undo("markdown_move_note", *byName.undoToken));
        QCOMPARE(env.get("Other/a.md"), QByteArray("other one"));
        QCOMPARE(env.get("Sub/a.md"), QByteArray("moved one"));
        // Here an unknown name is an argument error, whereas markdown_read_note answers with a
        // failed result.
        QCOMPARE(env.argumentError("markdown_move_note", Json{{"fileName", "zz"}}),
                 QStringLiteral("未找到名为 \"zz\" 的笔记文件，请先调用 markdown_list_notes 查询"));
    }

    // The undo of a deletion puts the note back in its folder under its name: from the recycle bin
    // while it is there, else from the text the deletion kept.
    void deleteNoteAndRestoreInItsFolder_data() {
        QTest::addColumn<bool>("binEmptied");
        QTest::newRow("from the bin") << false;
        QTest::newRow("the bin emptied meanwhile") << true;
    }
    void deleteNoteAndRestoreInItsFolder() {
        QFETCH(bool, binEmptied);
        Env env;
        env.put("Sub/d.md", "text: 1");
        // A note of the same name in the root. A restore that forgot the folder would collide with
        // it and leave a numbered "d (1).md".
        env.put("d.md", "another d at the top");
        QCOMPARE(env.tool("markdown_delete_note")->permissionLevel(), ToolPermissionLevel::destructiveWrite);
        const ToolExecutionResult r = env.run("markdown_delete_note", Json{{"fileName", "Sub/d"}});
        QCOMPARE(str(r.data.at("message")), QStringLiteral("文档 \"d.md\" 已删除"));
        QVERIFY(!env.exists("Sub/d.md"));
        // Emptying the bin leaves the token as the only source of the text. The colon in "text: 1"
        // also tests that the text survives being stored in a token, where colons separate the
        // fields.
        if (binEmptied) QVERIFY(waitForTask(env.ready().emptyRecycleBin()));
        QVERIFY(env.undo("markdown_delete_note", *r.undoToken));
        QCOMPARE(env.get("Sub/d.md"), QByteArray("text: 1"));
        QCOMPARE(env.get("d.md"), QByteArray("another d at the top"));
        QVERIFY(!env.exists("d (1).md") && !env.exists("Sub/d (1).md"));
        // A note taken from the bin must not stay listed there as well.
        QVERIFY(env.ready().getDeletedNotes().isEmpty());
    }

    void namesThatCannotBeFilesAreRefusedOrMadeVisible() {
        Env env;
        env.put("b.md", "B");
        // A path handed on as a C string ends at the zero character, so this name could reach the
        // existing b.md. It has to be refused outright, and the checks below see that b.md kept
        // its text.
        const QString nul = QStringLiteral("b.md") + QChar(0);
        QVERIFY_THROWS_EXCEPTION(
            InvalidNoteNameError,
            env.run("markdown_write_document", Json{{"fileName", json::toStd(nul)}, {"content", "new"}}));
        QVERIFY_THROWS_EXCEPTION(InvalidNoteNameError,
                                 env.run("markdown_create_folder", Json{{"folderName", json::toStd(nul)}}));
        QCOMPARE(QDir(env.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"b.md"});
        QCOMPARE(env.get("b.md"), QByteArray("B"));

        // The leading dot, which would hide the file, is turned into an underscore: ".plan"
        // becomes "_plan.md". For the folder "..", both dots are replaced, giving "__" instead of
        // the parent directory.
        QVERIFY(env.run("markdown_write_document", Json{{"fileName", ".plan"}, {"content", "p"}}).success);
        QVERIFY(env.run("markdown_create_folder", Json{{"folderName", ".."}}).success);
        env.reload();
        QStringList listed;
        for (const FileSystemItem& item : env.state().rootItems)
            listed << item.name;
        QCOMPARE(listed, (QStringList{"__", "_plan.md", "b.md"}));
    }

    // The answer names the folder that was made, as the navigator shows it, not the name asked for.
    void createFolderAnswerNamesTheFolderMade_data() {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("parent");
        QTest::newRow("climbing out") << "../../evilfolder" << "";
        // The separator does not create nested folders. The case counts what was made, and "a"
        // plus "a/b" would be two.
        QTest::newRow("separators") << "a/b" << "";
        QTest::newRow("plain, under a parent") << "新" << "日记";
        // The parent may be written with "./", but the answer must give the plain path from the
        // root, as it is compared with relativeFilePath.
        QTest::newRow("parent with a dot") << "x" << "./日记";
    }
    void createFolderAnswerNamesTheFolderMade() {
        QFETCH(QString, asked);
        QFETCH(QString, parent);
        Env env;
        QDir().mkpath(env.abs("日记"));
        const auto folders = [&] {
            QStringList out;
            QDirIterator it(env.root(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                out << QDir(env.root()).relativeFilePath(it.next());
            return out;
        };
        const QStringList before = folders();
        Json args{{"folderName", json::toStd(asked)}};
        if (!parent.isEmpty()) args["parentFolderPath"] = json::toStd(parent);
        const ToolExecutionResult r = env.run("markdown_create_folder", args);
        QVERIFY(r.success);
        // The folders present before are taken out of the new list. What is left is the folder the
        // tool made, under its real name, which the answer is then compared with.
        QStringList made = folders();
        for (const QString& f : before)
            made.removeAll(f);
        QCOMPARE(made.size(), 1);
        QCOMPARE(str(r.data.at("folderPath")), made.first());
        QCOMPARE(str(r.data.at("folderName")), made.first().section(u'/', -1));
        QCOMPARE(str(r.data.at("message")), QStringLiteral("文件夹 \"%1\" 创建成功").arg(made.first()));
    }

    void createFolderUndoKeepsWhatWasThere() {
        Env env;
        QDir().mkpath(env.abs("日记"));
        ToolExecutionResult r = env.run("markdown_create_folder", Json{{"folderName", "日记"}});
        QVERIFY(r.success);
        // The folder existed already, so the call succeeds but gives no token. Undoing it would
        // delete a folder that the agent did not create.
        QVERIFY(!r.undoToken);
        r = env.run("markdown_create_folder", Json{{"folderName", "新"}, {"parentFolderPath", "日记"}});
        QCOMPARE(str(r.data.at("message")), QStringLiteral("文件夹 \"日记/新\" 创建成功"));
        QCOMPARE(*r.undoToken, QStringLiteral("delete_folder:日记/新"));
        env.put("日记/新/n.md", "n");
        env.reload();
        // The undo refuses to remove a folder that has gained a note since it was created.
        QVERIFY(!env.undo("markdown_create_folder", *r.undoToken));
        QVERIFY(env.exists("日记/新/n.md"));
        QFile::remove(env.abs("日记/新/n.md"));
        env.reload();
        // The same token works once the folder is empty again, so a refused undo does not use it
        // up. The parent folder stays in place.
        QVERIFY(env.undo("markdown_create_folder", *r.undoToken));
        QVERIFY(!env.exists("日记/新"));
        QVERIFY(env.exists("日记"));
    }

    void deleteFolderAndRecreate() {
        Env env;
        env.put("Old/x.md", "x");
        QCOMPARE(env.tool("markdown_delete_folder")->permissionLevel(),
                 ToolPermissionLevel::destructiveWrite);
        // The argument is a single backslash. It is read as a path separator and so means the
        // root, as does "Old/.." in the next call.
        ToolExecutionResult r = env.run("markdown_delete_folder", Json{{"folderPath", "\\"}});
        QCOMPARE(*r.error, QStringLiteral("不能删除知识库根目录"));
        r = env.run("markdown_delete_folder", Json{{"folderPath", "Old/.."}});
        QCOMPARE(*r.error, QStringLiteral("不能删除知识库根目录"));
        r = env.run("markdown_delete_folder", Json{{"folderPath", "Old"}});
        QCOMPARE(str(r.data.at("message")), QStringLiteral("文件夹 \"Old\" 已成功删除"));
        QVERIFY(!env.exists("Old"));
        QVERIFY(env.undo("markdown_delete_folder", *r.undoToken));
        QVERIFY(QFileInfo(env.abs("Old")).isDir());
        // The undo brings back the folder alone; the note that was in it does not return with it.
        QVERIFY(!env.exists("Old/x.md"));
        r = env.run("markdown_delete_folder", Json{{"folderPath", "Nope"}});
        QCOMPARE(*r.error, QStringLiteral("删除文件夹 \"Nope\" 失败，请检查文件夹是否存在。"));
    }

    // ---- hostile paths ----

    void hostilePathsStayOutside_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent") << "../x.md";
        QTest::newRow("climbing") << "a/../../x.md";
        QTest::newRow("backslash parent") << "..\\x.md";
        QTest::newRow("absolute outside") << "<outside>/sentinel.md";
        // The path begins with the same characters as the root but names a neighbouring folder. A
        // check for a common beginning that ignores the separator would let it pass.
        QTest::newRow("sibling with root prefix") << "<root>-evil/x.md";
        // Spelled out, this path lies inside the notes folder; it is the link that leads out. It
        // can be recognised only by resolving the link, not by looking at the text.
        QTest::newRow("link leading outside") << "link/sentinel.md";
        QTest::newRow("dot dot") << "..";
    }
    void hostilePathsStayOutside() {
        QFETCH(QString, path);
        Env env;
        QVERIFY(QFile::link(env.outside.path(), env.abs("link")));
        env.put("keep.md", "keep");
        env.put("Sub/s.md", "s");
        QDir().mkpath(env.root() + "-evil");
        // The folder lies beside the root. The guard removes it however the case ends, including
        // the early return of a failed check.
        const auto cleanup = qScopeGuard([&] { QDir(env.root() + "-evil").removeRecursively(); });
        // The temporary folders get their names at run time, so the rows carry placeholders that
        // are filled in here.
        path.replace("<outside>", env.outside.path()).replace("<root>", env.root());
        const QString outsideBefore = env.outsideEntries().join(',');
        // Looks in each place a stray write could reach: the outside folder with its sentinel, the
        // folder with the similar name, and the root's parent, where "../x.md" would land. It runs
        // after the tools and again after the undos.
        const auto outsideUnchanged = [&] {
            QCOMPARE(env.outsideEntries().join(','), outsideBefore);
            QFile f(env.outsidePath("sentinel.md"));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("sentinel"));
            QVERIFY(QDir(env.root() + "-evil").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
            QVERIFY(!QFileInfo::exists(QFileInfo(env.root()).path() + "/x.md"));
        };
        const std::string p = path.toStdString();
        // Accepts two ways of saying no: a failed result or an argument error. Any other exception
        // ends the case as a failure.
        const auto failsOrRefuses = [&](const QString& tool, const Json& args) {
            try {
                const ToolExecutionResult r = env.run(tool, args);
                if (tool == "markdown_read_note" && r.success) {
                    // A batch read reports the entry as not found.
                    QVERIFY2(r.data.at("notes")[0].contains("error"), qPrintable(tool));
                    return;
                }
                QVERIFY2(!r.success, qPrintable(tool));
            } catch (const ToolArgumentError&) {
            }
        };
        failsOrRefuses("markdown_read_note", Json{{"fileName", p}});
        failsOrRefuses("markdown_read_note", Json{{"fileNames", Json::array({p})}});
        failsOrRefuses("markdown_write_document", Json{{"fileName", "w"}, {"content", "x"}, {"folder", p}});
        failsOrRefuses("markdown_move_note", Json{{"fileName", "keep"}, {"targetFolder", p}});
        failsOrRefuses("markdown_move_note", Json{{"fileName", p}});
        failsOrRefuses("markdown_delete_note", Json{{"fileName", p}});
        failsOrRefuses("markdown_delete_folder", Json{{"folderPath", p}});
        failsOrRefuses("markdown_create_folder", Json{{"folderName", "n"}, {"parentFolderPath", p}});
        // A folder name loses its separators and leading dots to the store's sanitising: ".." is
        // made as "__" inside the notes folder.
        if (path == "..") {
            QVERIFY(env.run("markdown_create_folder", Json{{"folderName", p}}).success);
            QVERIFY(QFileInfo(env.abs("__")).isDir());
        }
        outsideUnchanged();
        // A write whose folder was refused must not fall back to the root and leave its note
        // there.
        QVERIFY(!env.exists("w.md"));
        QCOMPARE(env.get("keep.md"), QByteArray("keep"));
        QCOMPARE(env.get("Sub/s.md"), QByteArray("s"));

        // Undo tokens naming such a place do nothing.
        QVERIFY(!env.undo("markdown_write_document", "delete:" + path));
        QVERIFY(!env.undo("markdown_write_document", "restore:" + path + ":x:x"));
        QVERIFY(!env.undo("markdown_move_note", "move:" + path + ":"));
        // The note named here is a valid one and the destination is the hostile part, so both ends
        // of a move have to be checked.
        QVERIFY(!env.undo("markdown_move_note", "move:" + env.abs("keep.md") + ":" + path));
        QVERIFY(!env.undo("markdown_delete_note", "restore:" + path + ":x"));
        QVERIFY(!env.undo("markdown_create_folder", "delete_folder:" + path));
        QVERIFY(!env.undo("markdown_delete_folder", "create_folder:" + path));
        outsideUnchanged();
        QCOMPARE(env.get("keep.md"), QByteArray("keep"));
    }

    // An absolute path is not refused for being absolute: if it lies below the root it works, for
    // a note to read as well as for a parent folder.
    void absolutePathInsideWorks() {
        Env env;
        env.put("Sub/in.md", "inside");
        const Json data =
            env.run("markdown_read_note", Json{{"fileName", env.abs("Sub/in.md").toStdString()}}).data;
        QCOMPARE(str(data.at("content")), QStringLiteral("inside"));
        QVERIFY(env.run("markdown_create_folder",
                        Json{{"folderName", "n"}, {"parentFolderPath", env.abs("Sub").toStdString()}})
                    .success);
        QVERIFY(QFileInfo(env.abs("Sub/n")).isDir());
    }
};

// Runs the cases with a QCoreApplication and no user interface, which still provides the event
// loop the waits depend on. The .moc file is included after it because the class with Q_OBJECT is
// defined in this .cpp file and not in a header.
QTEST_GUILESS_MAIN(TestAgentNotesPomodoroTools)
#include "tst_agent_notes_pomodoro_tools.moc"
