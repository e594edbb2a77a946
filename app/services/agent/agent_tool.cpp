#include "services/agent/agent_tool.h"

#include "platform/error_hooks.h"
#include "utils/js_text.h"

#include <QDebug>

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
    return QStringLiteral("forbidden");
}

ToolExecutionResult ToolExecutionResult::ok(Json data, std::optional<QString> undoToken) {
    ToolExecutionResult r;
    r.success = true;
    r.data = std::move(data);
    r.undoToken = std::move(undoToken);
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
    if (undoToken) out["undoToken"] = json::toStd(*undoToken);
    return out;
}

QString ToolExecutionResult::toString() const {
    return QString::fromStdString(agentJsonText(toJson()));
}

ToolArguments::ToolArguments(const Json& arguments) : m_args(arguments) {}

bool ToolArguments::has(const char* key) const {
    return m_args.is_object() && m_args.contains(key);
}

const Json* ToolArguments::value(const char* key) const {
    if (!m_args.is_object()) return nullptr;
    return json::find(m_args, key);
}

namespace {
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
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) typeError(key, "整数");
    return v->get<std::int64_t>();
}

std::optional<double> ToolArguments::number(const char* key) const {
    const Json* v = value(key);
    if (!v) return std::nullopt;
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
    return *v;
}

QString ToolArguments::requireText(const char* key) const {
    const auto t = text(key);
    if (!t || js::trim(*t).isEmpty())
        throw ToolArgumentError(QString::fromUtf8(key) + QStringLiteral(" 不能为空"));
    return *t;
}

void rethrowAsToolFailure(const QString& what, std::exception_ptr error) {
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
        qWarning().noquote() << QStringLiteral("[Agent] %1: %2").arg(what, reason);
        throw ToolFailure(QStringLiteral("%1：%2").arg(what, reason));
    }
}

QCoro::Task<bool> AdvancedAgentTool::rollback(QString undoToken) {
    (void)undoToken;
    co_return false;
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
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json schemaProperty(const char* type, const QString& description, const char* extraKey, Json extra) {
    Json p = Json::object();
    p["type"] = type;
    if (extraKey) p[extraKey] = std::move(extra);
    p["description"] = json::toStd(description);
    return p;
}

Json objectSchema(Json properties, Json required) {
    Json schema = Json::object();
    schema["type"] = "object";
    schema["properties"] = std::move(properties);
    schema["required"] = std::move(required);
    return schema;
}

} // namespace kv
