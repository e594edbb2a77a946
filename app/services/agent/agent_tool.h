#pragma once

#include "models/json_fields.h"
#include "platform/provider_container.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <exception>
#include <stdexcept>
#include <type_traits>

namespace kv {

/// How much an agent tool may do without the person. Only identity and the name are used.
enum class ToolPermissionLevel {
    /// Runs without asking; an undo token it returns is not recorded.
    readOnly,
    /// Runs without asking; its undo token is recorded.
    idempotentWrite,
    /// Runs only after the person approves the call; its undo token is recorded.
    destructiveWrite,
    /// Never runs.
    forbidden,
};

/// The value's name ("readOnly", "idempotentWrite", "destructiveWrite", "forbidden").
QString toolPermissionLevelName(ToolPermissionLevel level);

/// A text of a tool in both languages: the Chinese one goes to the model (and to a Chinese
/// interface), the English one to an English interface.
struct ToolText {
    QString zh;
    QString en;
    ToolText arg(const QString& a) const { return {zh.arg(a), en.arg(a)}; }
    ToolText arg(const QString& a, const QString& b) const { return {zh.arg(a, b), en.arg(a, b)}; }
    ToolText arg(qint64 a) const { return {zh.arg(a), en.arg(a)}; }
};

/// The outcome of one tool execution, as the model receives it.
struct ToolExecutionResult {
    bool success = false;
    /// The result for the model; empty on failure.
    Json data = Json::object();
    /// The Chinese failure text; none on success.
    std::optional<QString> error{};
    /// What this same tool's `rollback` needs to undo the action; none when it cannot be undone.
    std::optional<QString> undoToken{};
    /// What an English interface shows of the outcome (the message or the failure); not sent to
    /// the model.
    std::optional<QString> englishMessage{};

    static ToolExecutionResult ok(Json data, std::optional<QString> undoToken = std::nullopt);
    static ToolExecutionResult failure(const QString& error);
    static ToolExecutionResult failure(const ToolText& error);

    /// {"success", then "data" (success only) or "error" (failure only), then "undoToken" when set}.
    Json toJson() const;
    /// `toJson` as JSON text.
    QString toString() const;
};

/// A text in both languages (Chinese for the model, English for an English interface).
inline ToolText toolText(const char* zh, const char* en) {
    return ToolText{QString::fromUtf8(zh), QString::fromUtf8(en)};
}

/// `result` with what an English interface shows of it.
inline ToolExecutionResult withEnglish(ToolExecutionResult result, QString english) {
    result.englishMessage = std::move(english);
    return result;
}

/// An argument a tool cannot use (missing, blank, naming nothing). The message is Chinese and goes
/// back to the model as a correction prompt.
class ToolArgumentError : public std::runtime_error {
public:
    explicit ToolArgumentError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    explicit ToolArgumentError(const ToolText& message)
        : std::runtime_error(message.zh.toStdString()), m_message(message.zh), m_english(message.en) {}
    QString message() const { return m_message; }
    /// The English text, or the message when there is none.
    QString englishMessage() const { return m_english.isEmpty() ? m_message : m_english; }

private:
    QString m_message;
    QString m_english;
};

/// An argument of the wrong JSON type. Reported to the model as an execution failure, not as a
/// correction prompt.
class ToolArgumentTypeError : public std::runtime_error {
public:
    explicit ToolArgumentTypeError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

/// The one reader of a tool call's arguments. Absent and null values read as none; a value of
/// another JSON type throws `ToolArgumentTypeError`. Integers are JSON integers only (50.0 and
/// "50" are type errors).
class ToolArguments {
public:
    /// Arguments that are not a JSON object read as empty.
    explicit ToolArguments(const Json& arguments);

    /// Whether the key is present, even with the value null.
    bool has(const char* key) const;
    std::optional<QString> text(const char* key) const;
    std::optional<qint64> integer(const char* key) const;
    std::optional<double> number(const char* key) const;
    std::optional<bool> boolean(const char* key) const;
    /// The JSON array under the key.
    std::optional<Json> list(const char* key) const;
    /// The text under the key; absent, null or blank throws `ToolArgumentError` "<key> 不能为空".
    QString requireText(const char* key) const;

private:
    const Json* value(const char* key) const;
    const Json& m_args;
};

/// A step of a tool that failed (a store that cannot be read or written). The tool's caller turns it
/// into the tool's failed result, so the text reaches the model and the person.
class ToolFailure : public std::runtime_error {
public:
    explicit ToolFailure(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    explicit ToolFailure(const ToolText& message)
        : std::runtime_error(message.zh.toStdString()), m_message(message.zh), m_english(message.en) {}
    QString message() const { return m_message; }
    /// The English text, or the message when there is none.
    QString englishMessage() const { return m_english.isEmpty() ? m_message : m_english; }

private:
    QString m_message;
    QString m_english;
};

/// Logs `error` with `what` and throws it again as a `ToolFailure` "<what>：<reason>". Argument
/// errors and failures already described pass unchanged.
[[noreturn]] void rethrowAsToolFailure(const QString& what, std::exception_ptr error);
/// The same with `what` in both languages: "<what.en>: <reason>" for an English interface.
[[noreturn]] void rethrowAsToolFailure(const ToolText& what, std::exception_ptr error);

/// Runs one step of a tool (`fn()`, or awaits `step`) and answers its value; what it throws becomes
/// a `ToolFailure` saying what could not be done and why.
template <class F>
auto toolStep(const QString& what, F&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (...) {
        rethrowAsToolFailure(what, std::current_exception());
    }
}
template <class F>
auto toolStep(const ToolText& what, F&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (...) {
        rethrowAsToolFailure(what, std::current_exception());
    }
}
template <class T, class What>
QCoro::Task<T> toolStep(What what, QCoro::Task<T> step) {
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(step);
            co_return;
        } else {
            co_return co_await std::move(step);
        }
    } catch (...) {
        error = std::current_exception();
    }
    rethrowAsToolFailure(what, error);
}

/// The handle through which a tool reads application state at execution time, without
/// subscribing. Each tool gets its own, made from the container that builds the registry.
class AgentRefReader {
public:
    static AgentRefReader from(ProviderContainer& container) { return AgentRefReader(container); }

    /// A holder (notifier) as it is.
    template <class T> T& read(const Provider<T>& p) const { return m_container->read(p); }
    /// The current value of a derived provider.
    template <class V> V read(const Provider<Computed<V>>& p) const { return m_container->read(p).value(); }
    ProviderContainer& container() const { return *m_container; }

private:
    explicit AgentRefReader(ProviderContainer& container) : m_container(&container) {}
    ProviderContainer* m_container;
};

/// What one undo did: whether it undid the action, and a text for the person about how.
struct RollbackReport {
    bool undone = false;
    std::optional<QString> notice{};
};

/// One action the AI agent can take. A tool holds no state between calls: it reads what it needs
/// through its reader when it runs, and everything an undo needs travels in the undo token.
class AdvancedAgentTool {
public:
    virtual ~AdvancedAgentTool() = default;

    /// Unique snake_case name with a domain prefix, as the model calls it.
    virtual QString name() const = 0;
    /// The Chinese description sent to the model and shown in step reports.
    virtual QString description() const = 0;
    /// {"type": "object", "properties": {...}, "required": [...]}.
    virtual Json parametersSchema() const = 0;
    virtual ToolPermissionLevel permissionLevel() const = 0;
    /// The level of one call; a tool whose risk depends on its arguments raises it here.
    virtual ToolPermissionLevel permissionLevelFor(const Json& arguments) const {
        (void)arguments;
        return permissionLevel();
    }
    /// Performs the action. Expected failures are failed results; unusable arguments throw
    /// `ToolArgumentError`, wrong JSON types `ToolArgumentTypeError`.
    virtual QCoro::Task<ToolExecutionResult> execute(Json arguments) = 0;
    /// Undoes one earlier execution of this tool; answers whether it did (false: the token names
    /// nothing this tool can undo). An undo that fails throws, with the reason, mostly a
    /// `ToolFailure` made by `toolStep`. By default nothing is undone.
    virtual QCoro::Task<bool> rollback(QString undoToken);
    /// `rollback`, with what the person should hear besides about how it was undone (in the
    /// interface's language). By default `rollback` with nothing to tell.
    virtual QCoro::Task<RollbackReport> rollbackReporting(QString undoToken);
    /// Before a call is asked about or run: makes `arguments` name exactly what the call will
    /// change (a note by its path in the notes folder), so that the person approves, and the tool
    /// does, that one thing. A failed result stops the call and is the model's answer (a name
    /// that several notes answer). The caller keeps `arguments` alive until the task ends. By
    /// default the arguments stay as they are.
    virtual QCoro::Task<ToolExecutionResult> settleCall(Json& arguments);

    /// {"type": "function", "function": {"name", "description", "parameters"}}.
    Json toOpenAISchema() const;
};

/// A tool that reads the container's holders through its own reader.
class ReaderAgentTool : public AdvancedAgentTool {
public:
    explicit ReaderAgentTool(AgentRefReader reader) : m_reader(std::move(reader)) {}

protected:
    AgentRefReader m_reader;
};

using AgentToolPtr = std::shared_ptr<AdvancedAgentTool>;

/// JSON text of `value` (compact; invalid UTF-8 replaced rather than thrown).
std::string agentJsonText(const Json& value);

/// One schema property: {"type", then `extraKey` ("enum" or "items") when given, then "description"}.
Json schemaProperty(const char* type, const QString& description, const char* extraKey = nullptr,
                    Json extra = nullptr);
/// The schema of a tool's arguments: {"type": "object", "properties", "required"}.
Json objectSchema(Json properties, Json required);

} // namespace kv
