#include "services/agent/agent_orchestrator.h"

#include "core/app_strings.h"
#include "models/agent_llm_response.h"
#include "platform/error_hooks.h"
#include "services/agent/agent_tool_titles.h"
#include "services/ai_service.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <vector>

namespace kv {

LlmResponse LlmResponse::fromAgentResponse(AgentLlmResponse reply) {
    LlmResponse out;
    out.content = std::move(reply.content);
    out.hasToolCalls = reply.hasToolCalls;
    // Moved: arguments may run to megabytes.
    for (AgentToolCall& call : reply.toolCalls)
        out.toolCalls.push_back(LlmToolCall{call.id, call.name, std::move(call.arguments)});
    out.assistantMessage = std::move(reply.message);
    return out;
}

void AgentUndoRecord::addEntry(AgentToolPtr tool, QString undoToken) {
    m_entries.push_back(Entry{std::move(tool), std::move(undoToken)});
}

QStringList agentUndoOutcomeTexts(const AppStrings& strings, const AgentUndoOutcome& outcome) {
    QStringList texts;
    if (outcome.undone > 0) texts << strings.agentUndoneMessage(outcome.undone, outcome.notices);
    if (!outcome.failures.isEmpty())
        texts << strings.agentNotUndone(outcome.failures);
    else if (outcome.undone == 0)
        texts << agentNothingUndone(strings.isZh());
    return texts;
}

Json AgentUndoRecord::toJson() const {
    Json out = Json::array();
    for (const Entry& e : m_entries)
        if (e.tool)
            out.push_back(Json{{"tool", json::toStd(e.tool->name())}, {"token", json::toStd(e.undoToken)}});
    return out;
}

std::shared_ptr<AgentUndoRecord>
AgentUndoRecord::fromJson(const Json& stored, const std::function<AgentToolPtr(const QString&)>& toolNamed) {
    if (!stored.is_array()) return nullptr;
    const auto textOf = [](const Json& entry, const char* key) {
        const auto it = entry.find(key);
        return it != entry.end() && it->is_string() ? json::toQString(*it) : QString();
    };
    auto record = std::make_shared<AgentUndoRecord>();
    for (const Json& entry : stored)
        if (entry.is_object())
            if (AgentToolPtr tool = toolNamed(textOf(entry, "tool")))
                record->addEntry(std::move(tool), textOf(entry, "token"));
    return record->isEmpty() ? nullptr : record;
}

QCoro::Task<AgentUndoOutcome> AgentUndoRecord::rollbackAll() {
    // A copy: the walk must not see entries added while it waits.
    const QList<Entry> entries = m_entries;
    AgentUndoOutcome outcome;
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        std::exception_ptr error;
        try {
            auto step = it->tool->rollbackReporting(it->undoToken);
            const RollbackReport report = co_await step;
            if (report.undone) ++outcome.undone;
            if (report.notice) outcome.notices.push_back(*report.notice);
        } catch (...) {
            error = std::current_exception();
        }
        if (!error) continue;
        QString reason;
        try {
            std::rethrow_exception(error);
        } catch (const ToolFailure& e) {
            reason = e.message(); // logged where it was made
        } catch (...) {
            reason = ErrorHooks::describe(std::current_exception());
            qWarning().noquote() << QStringLiteral("[Agent] undo of %1 failed: %2").arg(it->tool->name(), reason);
        }
        outcome.failures.push_back(reason);
    }
    co_return outcome;
}

namespace {

/// Texts up to this many bytes stand in a fingerprint as they are.
constexpr std::size_t kFingerprintTextBytes = 1024;

/// `value` with every longer text replaced by its length and a 64-bit hash of its bytes, so that a
/// call whose arguments run to megabytes (a whole note) is told apart from another without copying
/// and converting them whole; objects keep their key order.
Json condensed(const Json& value) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text.size() <= kFingerprintTextBytes) return value;
        const QByteArrayView bytes(text.data(), qsizetype(text.size()));
        return "\u0001text:" + std::to_string(text.size()) + ':' + std::to_string(qHash(bytes, 0));
    }
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            out[it.key()] = condensed(it.value());
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& element : value)
            out.push_back(condensed(element));
        return out;
    }
    return value;
}

} // namespace

QString AgentOrchestrator::_buildFingerprint(const QString& name, const Json& arguments) {
    if (!arguments.is_object())
        return name + u':' + QString::fromStdString(agentJsonText(condensed(arguments)));
    std::vector<std::pair<QString, const Json*>> entries;
    entries.reserve(arguments.size());
    for (auto it = arguments.begin(); it != arguments.end(); ++it)
        entries.emplace_back(QString::fromStdString(it.key()), &it.value());
    // QString compares UTF-16 code units, the order the fingerprint is defined in.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Json sorted = Json::object();
    for (const auto& [key, value] : entries)
        sorted[json::toStd(key)] = condensed(*value);
    return name + u':' + QString::fromStdString(agentJsonText(sorted));
}

namespace {

/// What the calls of one run share.
struct RunState {
    ToolRegistry registry;
    bool allowTools = true;
    /// The language of the texts the person reads.
    AppStrings strings;
    AgentOrchestrator::StepHandler onStep;
    AgentOrchestrator::ApprovalHandler requestApproval;
    AgentOrchestrator::StatusHandler onStatus;
    std::shared_ptr<AgentUndoRecord> undo = std::make_shared<AgentUndoRecord>();
    QSet<QString> fingerprints;
    QHash<QString, int> corrections;
    std::shared_ptr<const AgentRunStop> stop;

    bool stopped() const { return stop && stop->requested(); }

    // Callbacks belong to the caller; one that throws must not end the run.
    void status(const QString& text) const {
        if (!onStatus) return;
        try {
            onStatus(text);
        } catch (...) {
            qWarning() << "Agent status callback failed";
        }
    }
    void step(const QString& name, const QString& description, bool success, const QString& message,
              bool ran = true) const {
        if (!onStep) return;
        try {
            onStep(AgentActionStep{name, description, success, message, ran});
        } catch (...) {
            qWarning() << "Agent step callback failed";
        }
    }
};

std::string toStd(const QString& s) {
    return s.toStdString();
}

Json toolFeedback(const QString& callId, const Json& payload) {
    Json message = Json::object();
    message["role"] = "tool";
    message["tool_call_id"] = toStd(callId);
    message["content"] = agentJsonText(payload);
    return message;
}

Json statusPayload(const char* status, const QString& message) {
    Json p = Json::object();
    p["status"] = status;
    p["message"] = toStd(message);
    return p;
}

/// The error's text; one without a text is an unknown error, in Chinese for the model and the
/// Chinese interface, in English for the English one.
QString errorText(const std::exception_ptr& error, bool isZh = true) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return isZh ? QStringLiteral("未知错误") : QStringLiteral("Unknown error");
    }
}

/// The size of the first top-level list argument longer than the blast radius, or 0.
qsizetype oversizedList(const Json& args) {
    if (!args.is_object()) return 0;
    for (const auto& value : args)
        if (value.is_array() && value.size() > std::size_t(AgentOrchestrator::kBlastRadius))
            return static_cast<qsizetype>(value.size());
    return 0;
}

/// The step message of a completed execution.
QString resultMessage(const ToolExecutionResult& result, const AppStrings& strings) {
    // An English interface reads the tool's English text where it gives one.
    if (!strings.isZh() && result.englishMessage) return *result.englishMessage;
    if (!result.success) return result.error.value_or(strings.agentStepFailed());
    if (result.data.is_object()) {
        const auto it = result.data.find("message");
        if (it != result.data.end() && !it->is_null())
            return it->is_string() ? json::toQString(*it) : QString::fromStdString(agentJsonText(*it));
    }
    return strings.agentStepDone();
}

/// Chat mode: the call is refused before any gate; nothing runs and nothing is recorded.
Json refuseInChatMode(const RunState& run, const LlmToolCall& call) {
    const AgentToolPtr tool = run.registry.getTool(call.name);
    if (tool)
        run.step(tool->name(), agentToolTitle(*tool, run.strings.isZh()), false, run.strings.agentBlockedInChatMode(),
                 false);
    else
        run.step(call.name, run.strings.agentUnknownTool(), false, run.strings.agentBlockedInChatMode(), false);
    return toolFeedback(
        call.id,
        statusPayload("forbidden", QStringLiteral("当前处于纯问答模式，工具 \"%1\" "
                                                  "不可调用，已被安全网关拒绝。请直接用文字回答用户。")
                                       .arg(call.name)));
}

/// One call through the gates; answers the tool message for the model.
QCoro::Task<Json> executeSingleToolCall(std::shared_ptr<RunState> run, LlmToolCall call) {
    const QString name = call.name;
    Json args = call.arguments.is_object() ? std::move(call.arguments) : Json::object();

    if (!run->allowTools) co_return refuseInChatMode(*run, call);

    // Gate 1: unknown tool.
    const AgentToolPtr tool = run->registry.getTool(name);
    if (!tool) {
        run->step(name, run->strings.agentUnknownTool(), false, run->strings.agentNoSuchTool(name), false);
        co_return toolFeedback(
            call.id,
            statusPayload("error",
                          QStringLiteral("未找到名为 \"%1\" 的工具，请检查工具名称后重试。").arg(name)));
    }
    const QString toolName = tool->name();
    // The model reads the description; the person reads the tool's title in the run's language.
    const QString description = tool->description();
    const QString title = agentToolTitle(*tool, run->strings.isZh());

    // A stopped run starts nothing.
    if (run->stopped()) {
        run->step(toolName, title, false, run->strings.agentStepStopped(), false);
        co_return toolFeedback(
            call.id, statusPayload("aborted", QStringLiteral("用户已停止本轮操作，此调用未执行。")));
    }

    std::exception_ptr failure;
    ToolPermissionLevel level = ToolPermissionLevel::forbidden;
    try {
        level = tool->permissionLevelFor(args);
    } catch (...) {
        failure = std::current_exception();
    }

    if (!failure) {
        // Gate 2: forbidden tools never run.
        if (level == ToolPermissionLevel::forbidden) {
            run->step(toolName, title, false, run->strings.agentBlockedForbidden(), false);
            co_return toolFeedback(
                call.id, statusPayload("forbidden", QStringLiteral("工具 \"%1\" 属于系统禁区操作，Agent "
                                                                   "无法自主调用，已被安全网关拒绝。")
                                                        .arg(toolName)));
        }

        // Gate 3: the same call twice in one run. Recorded at once, so a call stopped by a later
        // gate also blocks its repetition.
        const QString fingerprint = AgentOrchestrator::_buildFingerprint(name, args);
        if (run->fingerprints.contains(fingerprint)) {
            run->step(toolName, title, false, run->strings.agentBlockedRepeated(), false);
            co_return toolFeedback(
                call.id,
                statusPayload(
                    "cycle_detected",
                    QStringLiteral("检测到你正在重复执行完全相同的工具调用（%1），已被防死锁网关拦截。"
                                   "请停止重复并向用户说明你遇到的瓶颈，或提出澄清问题。")
                        .arg(name)));
        }
        run->fingerprints.insert(fingerprint);

        // Gate 4: too many records in one call.
        if (const qsizetype n = oversizedList(args)) {
            run->step(toolName, title, false, run->strings.agentBlockedTooMany(), false);
            const QString limit = QString::number(AgentOrchestrator::kBlastRadius);
            co_return toolFeedback(
                call.id,
                statusPayload(
                    "blast_radius_exceeded",
                    QStringLiteral("单次操作涉及 %1 条记录，超过安全阈值（%2 条）。请分批操作，每次不超过 "
                                   "%3 条，以确保数据安全。")
                        .arg(QString::number(n), limit, limit)));
        }

        // The call made exact: the person approves, and the tool then does, what it names now.
        std::optional<ToolExecutionResult> refused;
        try {
            auto settling = tool->settleCall(args);
            ToolExecutionResult settled = co_await settling;
            if (!settled.success) refused = std::move(settled);
        } catch (const ToolFailure& e) {
            // A store it could not read: the tool's failed result, as from the execution.
            const ToolExecutionResult result = ToolExecutionResult::failure(e.message());
            run->step(toolName, title, false, run->strings.isZh() ? e.message() : e.englishMessage());
            co_return toolFeedback(call.id, result.toJson());
        } catch (...) {
            failure = std::current_exception();
        }
        if (refused) {
            run->step(toolName, title, false, resultMessage(*refused, run->strings), false);
            co_return toolFeedback(call.id, refused->toJson());
        }
    }

    // Gate 5: the person approves every destructive call.
    if (!failure) {
        if (level == ToolPermissionLevel::destructiveWrite) {
            run->status(run->strings.agentAwaitingApproval(title));
            Json preview = Json::object();
            preview["tool"] = toStd(toolName);
            preview["description"] = toStd(description);
            preview["permissionLevel"] = toStd(toolPermissionLevelName(level));
            preview["arguments"] = args;
            bool approved = false;
            if (run->requestApproval) {
                try {
                    auto question = run->requestApproval(tool, args, preview);
                    approved = co_await question;
                } catch (...) {
                    // An approval that cannot be asked is a refusal.
                    qWarning() << "Agent approval callback failed";
                    approved = false;
                }
            }
            if (!approved || run->stopped()) {
                // A question answered after the run was stopped runs nothing, whatever the answer.
                run->step(toolName, title, false,
                          approved ? run->strings.agentStepStopped() : run->strings.agentRejectedByYou(),
                          false);
                Json payload = Json::object();
                payload["status"] = "aborted";
                payload["reason"] = "用户驳回了此高危操作，请尊重用户决定，不要再次尝试相同操作。";
                co_return toolFeedback(call.id, payload);
            }
        }

        // Gate 6: the execution itself.
        run->status(run->strings.agentExecuting(title));
        try {
            auto execution = tool->execute(args);
            ToolExecutionResult result = co_await execution;
            if (result.undoToken && level != ToolPermissionLevel::readOnly)
                run->undo->addEntry(tool, *result.undoToken);
            run->step(toolName, title, result.success, resultMessage(result, run->strings));
            co_return toolFeedback(call.id, result.toJson());
        } catch (const ToolFailure& e) {
            // A step the tool could not do (a store that failed) is the tool's failed result.
            const ToolExecutionResult result = ToolExecutionResult::failure(e.message());
            run->step(toolName, title, false, run->strings.isZh() ? e.message() : e.englishMessage());
            co_return toolFeedback(call.id, result.toJson());
        } catch (const ToolArgumentError& e) {
            // Gates 7 and 8: at most two correction prompts per tool and run.
            const QString message = e.message();
            run->step(toolName, title, false,
                      run->strings.agentInvalidArguments(run->strings.isZh() ? message : e.englishMessage()));
            const int granted = run->corrections.value(name, 0);
            if (granted >= AgentOrchestrator::kMaxCorrections) {
                co_return toolFeedback(
                    call.id,
                    statusPayload(
                        "error",
                        QStringLiteral(
                            "工具 \"%1\" 参数错误，已超过最大纠错次数，请直接告知用户发生了什么问题。")
                            .arg(toolName)));
            }
            run->corrections.insert(name, granted + 1);
            Json payload = statusPayload("validation_error",
                                         QStringLiteral("参数校验失败：%1。这是第 %2 次纠错提示（最多允许 %3 "
                                                        "次），请仔细检查参数 Schema 后修正并重新调用。")
                                             .arg(message, QString::number(granted + 1),
                                                  QString::number(AgentOrchestrator::kMaxCorrections)));
            payload["schema"] = tool->parametersSchema();
            co_return toolFeedback(call.id, payload);
        } catch (...) {
            failure = std::current_exception();
        }
    }

    // Gate 9: anything else the tool threw.
    const QString text = errorText(failure);
    run->step(toolName, title, false, run->strings.agentToolError(errorText(failure, run->strings.isZh())));
    co_return toolFeedback(
        call.id,
        statusPayload(
            "error", QStringLiteral(
                         "工具 \"%1\" 执行时发生异常：%2。请检查参数是否正确，或告知用户此操作暂时无法完成。")
                         .arg(toolName, text)));
}

} // namespace

QCoro::Task<QString> AgentOrchestrator::run(bool allowTools, LlmCall llmCall, Json history,
                                            StepHandler onStep, ApprovalHandler requestApproval,
                                            StatusHandler onStatus, QString userText,
                                            UndoReadyHandler onUndoReady) {
    // Everything the run needs is copied before the first wait: the orchestrator may go away.
    auto run = std::make_shared<RunState>();
    run->registry = m_registry;
    run->allowTools = allowTools;
    run->strings = AppStrings(m_isZh);
    run->onStep = std::move(onStep);
    run->requestApproval = std::move(requestApproval);
    run->onStatus = std::move(onStatus);
    run->stop = m_stop;

    Json conversation = history.is_array() ? std::move(history) : Json::array();
    Json userMessage = Json::object();
    userMessage["role"] = "user";
    if (m_userImages.is_array() && !m_userImages.empty()) {
        Json parts = Json::array();
        parts.push_back(Json{{"type", "text"}, {"text", toStd(_sanitizeUserInput(userText))}});
        for (const Json& part : m_userImages)
            parts.push_back(part);
        userMessage["content"] = std::move(parts);
    } else {
        userMessage["content"] = toStd(_sanitizeUserInput(userText));
    }
    conversation.push_back(std::move(userMessage));

    const auto finish = [&run, &onUndoReady](QString text) {
        if (!run->undo->isEmpty() && onUndoReady) {
            try {
                onUndoReady(run->undo);
            } catch (...) {
                qWarning() << "Agent undo callback failed";
            }
        }
        return text;
    };

    for (int i = 1; i <= kMaxIterations; ++i) {
        if (run->stopped()) co_return finish(run->strings.agentRunStopped());
        run->status(allowTools ? run->strings.agentDecidingStep(i) : run->strings.agentAnsweringStep(i));
        Json schemas = Json::array();
        if (allowTools)
            for (const auto& tool : run->registry.matchRelevantTools(userText))
                schemas.push_back(tool->toOpenAISchema());

        LlmResponse reply;
        std::exception_ptr failure;
        try {
            if (!llmCall) throw std::runtime_error("no model call");
            auto request = llmCall(conversation, std::move(schemas));
            reply = co_await request;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (run->stopped()) co_return finish(run->strings.agentRunStopped());
            const QString error = errorText(failure, run->strings.isZh());
            // A reply that came but could not be read is no fault of the network or the settings.
            if (error == AIService::replyUnreadableMessage())
                co_return finish(AIService::failureInLanguage(error, run->strings.isZh()));
            co_return finish(run->strings.agentModelRequestFailed(error));
        }
        // A reply that arrives after the stop is not acted on.
        if (run->stopped()) co_return finish(run->strings.agentRunStopped());

        conversation.push_back(std::move(reply.assistantMessage));
        if (!reply.hasToolCalls || reply.toolCalls.isEmpty()) {
            co_return finish(reply.content.value_or(run->strings.agentTaskDone()));
        }

        // Every call starts (and runs to its first wait) before any is awaited; the answers go
        // back in call order.
        std::vector<QCoro::Task<Json>> calls;
        calls.reserve(reply.toolCalls.size());
        for (LlmToolCall& call : reply.toolCalls)
            calls.push_back(executeSingleToolCall(run, std::move(call)));
        for (auto& call : calls) {
            Json answer = co_await std::move(call);
            conversation.push_back(std::move(answer));
        }
        // Stopped while the calls ran: their answers are not sent to the model.
        if (run->stopped()) co_return finish(run->strings.agentRunStopped());
    }
    co_return finish(run->strings.agentStepLimitReached(kMaxIterations));
}

} // namespace kv
