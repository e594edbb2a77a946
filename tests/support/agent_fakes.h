#pragma once

// Shared pieces of the agent tests: a configurable fake tool, a scripted model call and a
// recording approval callback.

#include "platform/async.h"
#include "services/agent/agent_orchestrator.h"

#include <QElapsedTimer>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>

namespace kv::test {

/// A tool whose behaviour the test sets. `events` (when given) receives "start:<name>" and
/// "end:<name>" around each execution and "rollback:<token>" for each undo.
class FakeTool : public AdvancedAgentTool {
public:
    FakeTool(QString name, ToolPermissionLevel level = ToolPermissionLevel::readOnly,
             QString description = {})
        : m_name(std::move(name)), m_level(level),
          m_description(description.isEmpty() ? QStringLiteral("测试工具 ") + m_name : description) {}

    QString name() const override { return m_name; }
    QString description() const override { return m_description; }
    Json parametersSchema() const override {
        return Json{{"type", "object"}, {"properties", Json::object()}, {"required", Json::array()}};
    }
    ToolPermissionLevel permissionLevel() const override { return m_level; }
    ToolPermissionLevel permissionLevelFor(const Json& arguments) const override {
        return levelFor ? levelFor(arguments) : m_level;
    }
    QCoro::Task<ToolExecutionResult> execute(Json arguments) override {
        ++executions;
        lastArguments = arguments;
        if (events) *events << QStringLiteral("start:") + m_name;
        if (delayMs > 0) co_await delay(delayMs);
        if (events) *events << QStringLiteral("end:") + m_name;
        if (behaviour) co_return behaviour(arguments);
        co_return ToolExecutionResult::ok(Json{{"message", "完成 " + m_name.toStdString()}});
    }
    QCoro::Task<bool> rollback(QString undoToken) override {
        if (events) *events << QStringLiteral("rollback:") + undoToken;
        if (onRollback) co_return onRollback(undoToken);
        co_return false;
    }
    QCoro::Task<RollbackReport> rollbackReporting(QString undoToken) override {
        if (!onRollbackReport) co_return co_await AdvancedAgentTool::rollbackReporting(std::move(undoToken));
        if (events) *events << QStringLiteral("rollback:") + undoToken;
        co_return onRollbackReport(undoToken);
    }

    /// Runs after the delay; may throw.
    std::function<ToolExecutionResult(const Json&)> behaviour;
    std::function<ToolPermissionLevel(const Json&)> levelFor;
    std::function<bool(const QString&)> onRollback;
    /// When set, answers the undo with its report (what it tells beside undone); may throw.
    std::function<RollbackReport(const QString&)> onRollbackReport;
    int delayMs = 0;
    QStringList* events = nullptr;
    int executions = 0;
    Json lastArguments;

private:
    QString m_name;
    ToolPermissionLevel m_level;
    QString m_description;
};

/// A model reply asking for tools: each call is {id, name, arguments text as the model sent it}.
struct ScriptedCall {
    QString id;
    QString name;
    QString argumentsText;
};

inline LlmResponse toolReply(const QList<ScriptedCall>& calls) {
    LlmResponse r;
    r.hasToolCalls = true;
    Json toolCalls = Json::array();
    for (const auto& c : calls) {
        const Json decoded = Json::parse(c.argumentsText.toStdString(), nullptr, false);
        r.toolCalls.push_back(LlmToolCall{
            c.id, c.name, (!decoded.is_discarded() && decoded.is_object()) ? decoded : Json::object()});
        toolCalls.push_back(Json{
            {"id", c.id.toStdString()},
            {"type", "function"},
            {"function", {{"name", c.name.toStdString()}, {"arguments", c.argumentsText.toStdString()}}}});
    }
    r.assistantMessage = Json{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", toolCalls}};
    return r;
}

inline LlmResponse textReply(std::optional<QString> content) {
    LlmResponse r;
    r.content = content;
    r.assistantMessage =
        Json{{"role", "assistant"}, {"content", content ? Json(content->toStdString()) : Json()}};
    return r;
}

/// A model call that answers scripted replies in order and records what it was sent. A reply
/// slot with `failure` set throws that text instead.
class ScriptedModel {
public:
    struct Step {
        LlmResponse reply;
        QString failure;
    };
    QList<Step> script;
    QList<Json> sentMessages;
    QList<Json> sentSchemas;

    void add(LlmResponse reply) { script.push_back(Step{std::move(reply), {}}); }
    void fail(const QString& text) { script.push_back(Step{{}, text}); }

    QCoro::Task<LlmResponse> call(Json messages, Json schemas) {
        sentMessages.push_back(messages);
        sentSchemas.push_back(schemas);
        if (script.isEmpty()) throw std::runtime_error("script exhausted");
        Step next = script.takeFirst();
        co_await delay(0);
        if (!next.failure.isEmpty()) throw std::runtime_error(next.failure.toStdString());
        co_return next.reply;
    }
    AgentOrchestrator::LlmCall llmCall() {
        return [this](Json messages, Json schemas) { return call(std::move(messages), std::move(schemas)); };
    }
};

/// An approval callback that records each question and answers after `delayMs` with `answer`.
class RecordingApprover {
public:
    bool answer = true;
    int delayMs = 0;
    QList<Json> previews;
    QStringList* events = nullptr;

    QCoro::Task<bool> ask(AgentToolPtr tool, Json preview) {
        previews.push_back(preview);
        if (events) *events << QStringLiteral("ask:") + tool->name();
        if (delayMs > 0) co_await delay(delayMs);
        if (events) *events << QStringLiteral("answered:") + tool->name();
        co_return answer;
    }
    AgentOrchestrator::ApprovalHandler handler() {
        return [this](AgentToolPtr tool, Json, Json preview) {
            return ask(std::move(tool), std::move(preview));
        };
    }
};

/// Everything one run reported.
struct RunRecord {
    QString reply;
    QList<AgentActionStep> steps;
    QStringList statuses;
    std::shared_ptr<AgentUndoRecord> undo;
    int undoReadyCalls = 0;
};

inline RunRecord runAgent(const ToolRegistry& registry, ScriptedModel& model,
                          RecordingApprover* approver = nullptr, bool allowTools = true,
                          const QString& userText = QStringLiteral("帮我处理"),
                          Json history = Json::array({Json{{"role", "system"}, {"content", "sys"}}}),
                          bool isZh = true) {
    RunRecord rec;
    AgentOrchestrator orchestrator(registry, isZh);
    AgentOrchestrator::ApprovalHandler approval;
    if (approver) approval = approver->handler();
    rec.reply = waitForTask(orchestrator.run(
        allowTools, model.llmCall(), std::move(history), [&rec](const AgentActionStep& s) { rec.steps << s; },
        approval, [&rec](const QString& s) { rec.statuses << s; }, userText,
        [&rec](std::shared_ptr<AgentUndoRecord> r) {
            rec.undo = std::move(r);
            ++rec.undoReadyCalls;
        }));
    return rec;
}

/// The "content" of a tool answer, parsed.
inline Json toolContent(const Json& message) {
    return Json::parse(message.at("content").get<std::string>());
}

} // namespace kv::test
