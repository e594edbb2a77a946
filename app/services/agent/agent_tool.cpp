/*
 * Shared groundwork of the agent tools: typed reading of call arguments, results and schemas as
 * JSON, conversion of exceptions into described failures, default undo behaviour and the wording a
 * person sees. A tool reads its arguments through the typed readers, answers with a success or
 * failure result, and that result is turned into JSON text for the model. Argument errors keep
 * their own type all the way, while other exceptions from a step are logged and become a tool
 * failure.
 */
#include "services/agent/agent_tool.h"
#include "services/agent/agent_tool_titles.h"

#include "platform/error_hooks.h"
#include "utils/js_text.h"

#include <QDebug>
#include <QHash>

namespace kv {

QString toolPermissionLevelName(ToolPermissionLevel level) {
    switch (level) {
    case ToolPermissionLevel::readOnly:
        return QStringLiteral("readOnly");
    case ToolPermissionLevel::idempotentWrite:
        return QStringLiteral("idempotentWrite");
    case ToolPermissionLevel::destructiveWrite:
        return QStringLiteral("destructiveWrite");
    case ToolPermissionLevel::forbidden:
        return QStringLiteral("forbidden");
    }
    // Reached only by a value outside the enumerators, such as one cast from a number; it then
    // reads as the strictest level.
    return QStringLiteral("forbidden");
}

ToolExecutionResult ToolExecutionResult::ok(Json data, std::optional<QString> undoToken) {
    ToolExecutionResult r;
    r.success = true;
    r.data = std::move(data);
    r.undoToken = std::move(undoToken);
    return r;
}

// The Chinese text goes into the error field, which the JSON form carries; the English one is kept
// beside it and is left out of that form.
ToolExecutionResult ToolExecutionResult::failure(const ToolText& error) {
    ToolExecutionResult r = failure(error.zh);
    r.englishMessage = error.en;
    return r;
}

ToolExecutionResult ToolExecutionResult::failure(const QString& error) {
    ToolExecutionResult r;
    r.success = false;
    r.error = error;
    return r;
}

Json ToolExecutionResult::toJson() const {
    Json out = Json::object();
    out["success"] = success;
    if (success)
        out["data"] = data;
    else
        out["error"] = json::fromOptional(error);
    // Written independently of success. A plain failure "x" without a token gives success false
    // and error "x", nothing more.
    if (undoToken) out["undoToken"] = json::toStd(*undoToken);
    return out;
}

QString ToolExecutionResult::toString() const {
    return QString::fromStdString(agentJsonText(toJson()));
}

// Keeps a reference, not a copy, so the arguments must outlive this reader; do not pass a
// temporary.
ToolArguments::ToolArguments(const Json& arguments) : m_args(arguments) {}

// With the key set to null this answers true while the typed readers answer none, which lets a
// tool tell an explicit null from a missing key.
bool ToolArguments::has(const char* key) const {
    return m_args.is_object() && m_args.contains(key);
}

// The typed readers all start here, so a null pointer means "none" to each of them and the type
// check follows only for a real value.
const Json* ToolArguments::value(const char* key) const {
    if (!m_args.is_object()) return nullptr;
    return json::find(m_args, key);
}

namespace {
// Never returns, so the readers can go straight on to convert the value after their check.
[[noreturn]] void typeError(const char* key, const char* expected) {
    throw ToolArgumentTypeError(QStringLiteral("参数 %1 的类型不正确，应为%2")
                                    .arg(QString::fromUtf8(key), QString::fromUtf8(expected)));
}
} // namespace

std::optional<QString> ToolArguments::text(const char* key) const {
    const Json* v = value(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) typeError(key, "文本");
    return json::toQString(*v);
}

std::optional<qint64> ToolArguments::integer(const char* key) const {
    const Json* v = value(key);
    if (!v) return std::nullopt;
    if (!v->is_number_integer()) typeError(key, "整数");
    // The JSON library holds large positive integers as unsigned. 9223372036854775807 still fits,
    // but 9223372036854775808 would turn negative in the conversion below, so it is refused.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) typeError(key, "整数");
    return v->get<std::int64_t>();
}

std::optional<double> ToolArguments::number(const char* key) const {
    const Json* v = value(key);
    if (!v) return std::nullopt;
    // Accepts integers as well as fractions: 3 reads as 3.0.
    if (!v->is_number()) typeError(key, "数字");
    return v->get<double>();
}

std::optional<bool> ToolArguments::boolean(const char* key) const {
    const Json* v = value(key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) typeError(key, "布尔值");
    return v->get<bool>();
}

std::optional<Json> ToolArguments::list(const char* key) const {
    const Json* v = value(key);
    if (!v) return std::nullopt;
    if (!v->is_array()) typeError(key, "数组");
    // Answers a copy of the array; the types of its elements are left for the tool to check.
    return *v;
}

QString ToolArguments::requireText(const char* key) const {
    const auto t = text(key);
    // Trims only for the test. The caller gets the text as sent, so " a " keeps its blanks. A
    // value of another type has already thrown in the text reader.
    if (!t || js::trim(*t).isEmpty())
        throw ToolArgumentError(ToolText{QString::fromUtf8(key) + QStringLiteral(" 不能为空"),
                                         QString::fromUtf8(key) + QStringLiteral(" must not be empty")});
    return *t;
}

void rethrowAsToolFailure(const QString& what, std::exception_ptr error) {
    rethrowAsToolFailure(ToolText{what, what}, error);
}

// Throws the stored exception again to sort it by type, so `error` must hold one. The bare throws
// pass the same exception on, which means nested steps keep the innermost description and log it
// once.
void rethrowAsToolFailure(const ToolText& what, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ToolArgumentError&) {
        throw;
    } catch (const ToolArgumentTypeError&) {
        throw;
    } catch (const ToolFailure&) {
        throw;
    } catch (...) {
        const QString reason = ErrorHooks::describe(std::current_exception());
        qWarning().noquote() << QStringLiteral("[Agent] %1: %2").arg(what.zh, reason);
        // For the English text "Save failed" and the reason "disk full" this gives "Save failed:
        // disk full"; the Chinese form uses a full-width colon.
        throw ToolFailure(ToolText{QStringLiteral("%1：%2").arg(what.zh, reason), QStringLiteral("%1: %2").arg(what.en, reason)});
    }
}

QCoro::Task<bool> AdvancedAgentTool::rollback(QString undoToken) {
    (void)undoToken;
    co_return false;
}

// Calls the virtual rollback, so a tool that overrides only that one is reported correctly here.
// What it throws passes on to the caller.
QCoro::Task<RollbackReport> AdvancedAgentTool::rollbackReporting(QString undoToken) {
    auto undoing = rollback(std::move(undoToken));
    co_return RollbackReport{co_await undoing, std::nullopt};
}

// Success means the call may go on; its empty data carries nothing.
QCoro::Task<ToolExecutionResult> AdvancedAgentTool::settleCall(Json& arguments) {
    (void)arguments;
    co_return ToolExecutionResult::ok(Json::object());
}

Json AdvancedAgentTool::toOpenAISchema() const {
    Json function = Json::object();
    function["name"] = json::toStd(name());
    function["description"] = json::toStd(description());
    function["parameters"] = parametersSchema();
    Json out = Json::object();
    out["type"] = "function";
    out["function"] = std::move(function);
    return out;
}

std::string agentJsonText(const Json& value) {
    // No indent gives one line, and the false leaves non-ASCII text such as Chinese unescaped. The
    // library's default handler would throw on invalid UTF-8.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json schemaProperty(const char* type, const QString& description, const char* extraKey, Json extra) {
    Json p = Json::object();
    p["type"] = type;
    // Without an extra key the `extra` value is ignored.
    if (extraKey) p[extraKey] = std::move(extra);
    p["description"] = json::toStd(description);
    return p;
}

// Takes both parts as given; names in `required` are not compared with the properties.
Json objectSchema(Json properties, Json required) {
    Json schema = Json::object();
    schema["type"] = "object";
    schema["properties"] = std::move(properties);
    schema["required"] = std::move(required);
    return schema;
}

// ---- titles and texts the person reads ----


namespace {

/// The English titles of the built-in tools, by name.

const QHash<QString, QString>& englishTitles() {
    // Keys must equal the tools' names exactly. A tool missing here shows its own description in
    // an English interface, so add an entry with each new built-in tool.
    static const QHash<QString, QString> titles{
        {QStringLiteral("todolist_query_items"), QStringLiteral("Look up tasks")},
        {QStringLiteral("todolist_query_lists"), QStringLiteral("Look up task lists")},
        {QStringLiteral("todolist_create_list"), QStringLiteral("Create a task list")},
        {QStringLiteral("todolist_rename_list"), QStringLiteral("Rename a task list")},
        {QStringLiteral("todolist_delete_list"), QStringLiteral("Delete a task list (can be undone)")},
        {QStringLiteral("todolist_create_item"), QStringLiteral("Create a task")},
        {QStringLiteral("todolist_update_item"), QStringLiteral("Update a task")},
        {QStringLiteral("todolist_batch_update"), QStringLiteral("Update several tasks at once")},
        {QStringLiteral("todolist_delete_item"), QStringLiteral("Move a task to the trash (can be undone)")},
        {QStringLiteral("dashboard_query_stats"), QStringLiteral("Read the dashboard statistics")},
        {QStringLiteral("pomodoro_get_status"), QStringLiteral("Read the pomodoro timer")},
        {QStringLiteral("pomodoro_control"), QStringLiteral("Start, pause or reset the pomodoro timer")},
        {QStringLiteral("markdown_list_notes"), QStringLiteral("List the notes and folders")},
        {QStringLiteral("markdown_read_note"), QStringLiteral("Read notes")},
        {QStringLiteral("markdown_write_document"), QStringLiteral("Create, append to or overwrite a note")},
        {QStringLiteral("markdown_move_note"), QStringLiteral("Move a note to another folder")},
        {QStringLiteral("markdown_delete_note"), QStringLiteral("Delete a Markdown note (can be undone)")},
        {QStringLiteral("markdown_create_folder"), QStringLiteral("Create a folder")},
        {QStringLiteral("markdown_delete_folder"), QStringLiteral("Delete a folder")},
    };
    return titles;
}

} // namespace

QString agentToolTitle(const QString& name, const QString& description, bool isZh) {
    if (isZh) return description;
    return englishTitles().value(name, description);
}

QString agentToolTitle(const AdvancedAgentTool& tool, bool isZh) {
    return agentToolTitle(tool.name(), tool.description(), isZh);
}

// The title is inserted as it stands; a "%1" inside it is not replaced again.
QString agentNoteGoneNotUndone(const QString& title, bool isZh) {
    return isZh ? QStringLiteral("「%1」已被删除，或在程序之外被改名或移动，未撤销").arg(title)
                : QStringLiteral("“%1” was deleted, or renamed or moved outside the program, and was not undone").arg(title);
}

QString agentNothingUndone(bool isZh) {
    return isZh ? QStringLiteral("没有可撤销的更改：本次操作的结果已不在原处。")
                : QStringLiteral("Nothing was undone: what this turn changed is no longer there.");
}

} // namespace kv
