#pragma once

#include "services/agent/agent_tool.h"
#include "services/agent/tool_registry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QDateTime;

namespace kv {

struct AgentLlmResponse;

/// One tool call of a model reply, as the orchestrator sees it.
struct LlmToolCall {
    /// The model's call id, echoed in the answer.
    QString id;
    QString name;
    /// Decoded arguments; empty when the model sent none or invalid JSON.
    Json arguments = Json::object();
};

/// One model reply, as the orchestrator sees it.
struct LlmResponse {
    std::optional<QString> content{};
    bool hasToolCalls = false;
    QList<LlmToolCall> toolCalls{};
    /// The assistant message exactly as the model returned it, appended to the conversation.
    Json assistantMessage = Json::object();

    /// The orchestrator's view of a reply of `AIService::completeChatWithTools`.
    static LlmResponse fromAgentResponse(AgentLlmResponse reply);
};

/// The report of one executed or refused tool call.
struct AgentActionStep {
    QString toolName;
    /// The tool as the person reads it, in the run's language.
    QString toolDescription;
    bool success = false;
    QString message;
    /// False when a gate stopped the call before the tool ran (refused by the person, forbidden,
    /// repeated, too many records, chat mode, an unknown tool): nothing changed.
    bool ran = true;
};

/// What undoing a run did: how many entries the tools report undone, and why the others failed.
struct AgentUndoOutcome {
    int undone = 0;
    QStringList failures;
    /// What the tools tell about how they undid (a text kept beside a note).
    QStringList notices;
};

/// The undo entries of one run, in the order they were recorded.
class AgentUndoRecord {
public:
    struct Entry {
        AgentToolPtr tool;
        QString undoToken;
    };

    void addEntry(AgentToolPtr tool, QString undoToken);
    const QList<Entry>& entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }

    /// The stored form: the entries in order, each as {"tool": its name, "token": its undo token}.
    Json toJson() const;
    /// The record of a stored form, its tools found by name with `toolNamed`; an entry whose tool
    /// is unknown (or that is no such object) is left out. None when no entry is left.
    static std::shared_ptr<AgentUndoRecord>
    fromJson(const Json& stored, const std::function<AgentToolPtr(const QString&)>& toolNamed);

    /// Undoes the entries newest first and answers how many the tools report undone; a rollback
    /// that throws counts as not undone, its reason is kept, and the others still run. The entries
    /// stay.
    QCoro::Task<AgentUndoOutcome> rollbackAll();

private:
    QList<Entry> m_entries;
};

/// The system prompt of agent mode (`allowTools`) or chat mode, ending with `now` as local time
/// (the caller's clock) and, when given, the extra context.
QString buildAgentSystemPrompt(const QDateTime& now, bool allowTools = true,
                               const std::optional<QString>& extraContext = std::nullopt);
/// The fixed opening parts of the two prompts, up to and including the time heading.
QString agentModePrompt();
QString chatModePrompt();
/// The user's text with the untrusted-data tags removed, trimmed.
QString _sanitizeUserInput(const QString& text);

/// Ends a run from outside. Once requested, the run asks the model nothing more and starts no
/// further tool, and a destructive call whose question is answered later does not run; a tool
/// already running finishes and is recorded, and the run then ends with `agentRunStopped`.
class AgentRunStop {
public:
    void request() { m_requested = true; }
    bool requested() const { return m_requested; }

private:
    bool m_requested = false;
};

/// Runs one user turn of the agent: model requests, tool calls behind the safety gates, approval
/// of destructive calls and the turn's undo record. Create one per turn.
class AgentOrchestrator {
public:
    /// One model request with the conversation and the offered tool schemas; may throw.
    using LlmCall = std::function<QCoro::Task<LlmResponse>(Json messages, Json toolSchemas)>;
    using StepHandler = std::function<void(const AgentActionStep&)>;
    /// Asked before each destructive call; answers whether it may go ahead. It may be asked again
    /// before an earlier question is answered (two destructive calls in one reply).
    using ApprovalHandler = std::function<QCoro::Task<bool>(AgentToolPtr tool, Json arguments, Json preview)>;
    using StatusHandler = std::function<void(const QString&)>;
    using UndoReadyHandler = std::function<void(std::shared_ptr<AgentUndoRecord>)>;

    static constexpr int kMaxIterations = 8;
    static constexpr int kBlastRadius = 20;
    static constexpr int kMaxCorrections = 2;

    /// The run's status lines and its own replies are in Chinese when `isZh`, else in English;
    /// what the model is sent stays the same.
    explicit AgentOrchestrator(ToolRegistry registry, bool isZh = true)
        : m_registry(std::move(registry)), m_isZh(isZh) {}

    /// Answers the text to show as the reply; never throws. `history` is the conversation so far
    /// (system message first) and is not changed. `onUndoReady` receives the run's undo record on
    /// every end when it holds entries.
    QCoro::Task<QString> run(bool allowTools, LlmCall llmCall, Json history, StepHandler onStep,
                             ApprovalHandler requestApproval, StatusHandler onStatus, QString userText,
                             UndoReadyHandler onUndoReady = {});

    /// "<name>:" + the arguments' JSON text with the top-level keys in UTF-16 code-unit order; a
    /// text longer than a kilobyte stands there as its length and a hash of its bytes.
    static QString _buildFingerprint(const QString& name, const Json& arguments);

    /// The run ends once `stop` is requested.
    void setStop(std::shared_ptr<const AgentRunStop> stop) { m_stop = std::move(stop); }
    /// Pictures the person's message carries (image parts of a chat message); the message is
    /// then sent as its text followed by them.
    void setUserImages(Json imageParts) { m_userImages = std::move(imageParts); }

private:
    ToolRegistry m_registry;
    bool m_isZh = true;
    std::shared_ptr<const AgentRunStop> m_stop;
    Json m_userImages = Json::array();
};

} // namespace kv
