#pragma once

#include "models/ai_config.h"
#include "platform/provider_container.h"
#include "services/agent/agent_orchestrator.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

/// Where the agent chat stands. Thinking, executing and waiting are busy.
enum class AgentRunState { idle, thinking, executing, waiting, done };

inline bool isBusy(AgentRunState s) {
    return s == AgentRunState::thinking || s == AgentRunState::executing || s == AgentRunState::waiting;
}

/// A destructive tool call waiting for the person's decision.
struct HitlApprovalRequest {
    AgentToolPtr tool;
    Json arguments = Json::object();
};

/// One visible message of the agent chat.
struct AgentMessage {
    /// "user" or "assistant".
    QString role;
    QString content;
    /// The undo record of the turn this reply ends, when it recorded actions.
    std::shared_ptr<AgentUndoRecord> undoRecord;
    /// The tool calls of that turn, in the order reported; empty for user messages and notices.
    QList<AgentActionStep> steps;
    /// The turn's changes were taken back.
    bool undone = false;
};

struct AgentSessionState {
    QList<AgentMessage> messages;
    AgentRunState runState = AgentRunState::idle;
    std::optional<QString> statusText;
    std::shared_ptr<AgentUndoRecord> lastUndoRecord;
    std::optional<HitlApprovalRequest> pendingHitlRequest;

    /// What `copyWith` changes. Messages and run state keep their value when not given; the status
    /// text is always the given one (none when not given); the undo record and the request keep
    /// theirs unless given or cleared.
    struct Changes {
        std::optional<QList<AgentMessage>> messages{};
        std::optional<AgentRunState> runState{};
        std::optional<QString> statusText{};
        std::shared_ptr<AgentUndoRecord> lastUndoRecord{};
        std::optional<HitlApprovalRequest> pendingHitlRequest{};
        bool clearUndo = false;
        bool clearHitl = false;
    };
    AgentSessionState copyWith(Changes changes) const;
};

/// The state behind the agent chat: visible messages, run state, status line, the approval the
/// person is asked for, and the undo of the last turn. Each sent message is one run of the agent
/// orchestrator, in agent or chat mode, over a model-side conversation that grows across turns.
///
/// Approval questions wait in a queue in the order they were asked; the oldest is the pending one,
/// and every question is answered exactly once.
///
/// The conversations are stored in a file beside the preferences (`kFileName`; kept in memory only
/// when the preferences have no file): the one shown first, then the earlier ones, each with its
/// messages, their steps and the undo entries of their turns (tool name and token), so that the
/// conversation and its undo are there again after a restart. Every change starts its write
/// without waiting for it: the file is encoded and written on the storage thread, one write after
/// another in the order of the changes (changes made while one runs go out together in the next),
/// through the container's save chains, so that a quit writes what is still unwritten. A failed
/// write is reported, and the next change writes again.
class AgentSessionNotifier : public StateNotifier<AgentSessionState> {
    Q_OBJECT
public:
    explicit AgentSessionNotifier(ProviderContainer& container);
    ~AgentSessionNotifier() override;

    /// Runs one turn; completes when it has ended. Dropped while a turn runs.
    QCoro::Task<> sendMessage(QString text);
    /// Answer the pending approval question; the next waiting one, if any, becomes pending.
    void approveHitl();
    void rejectHitl();
    /// Sends the user message before the assistant reply at `index` again, dropping both and
    /// everything after them.
    QCoro::Task<> regenerateAssistantMessage(int index);
    /// Undoes the last turn's actions; answers how many were undone.
    QCoro::Task<int> undoLastAction();
    /// Starts a new conversation: every waiting question is refused and a running turn is stopped
    /// (no further model request, no further tool); its answer, with its steps and undo, joins the
    /// conversation it belongs to, which stays stored.
    void clearHistory();

    static inline const QString kFileName = QStringLiteral("kalmo_vessa_agent_conversations_v1.json");

    /// The conversation the model is sent, system message first.
    const Json& modelHistory() const { return m_modelHistory; }
    /// The approval question the person is asked now.
    std::optional<HitlApprovalRequest> pendingApproval() const;
    /// What the system prompt says about the task lists; "" when they cannot be read.
    QString _buildRuntimeContext() const;

private:
    struct Turn;
    struct Question;

    Json systemMessage(bool allowTools) const;
    QCoro::Task<LlmResponse> callModel(std::shared_ptr<Turn> turn, AIConfig config, Json messages,
                                       Json schemas);
    QCoro::Task<bool> requestApproval(std::shared_ptr<Turn> turn, AgentToolPtr tool, Json arguments);
    void onStatus(const Turn& turn, const QString& text);
    void answer(bool approved);
    /// Shows the oldest waiting question.
    void showPendingQuestion();

    ProviderContainer& m_container;
    Json m_modelHistory = Json::array();
    /// The questions not answered yet, oldest first.
    QList<std::shared_ptr<Question>> m_questions;
    /// Answered questions whose turn has not resumed yet.
    QList<std::shared_ptr<Question>> m_resuming;
    std::shared_ptr<Turn> m_turn;

    /// Reads the stored conversations; the first becomes the one shown.
    void loadConversations();
    /// Starts the write of every conversation (nothing without a file, or while an unreadable file
    /// could not be set aside).
    void saveConversations();
    /// Writes the newest conversations not written yet, on the storage thread.
    QCoro::Task<> writePending();
    /// Adds the answer of a turn whose conversation is no longer shown to that conversation.
    void storeAwayAnswer(const QString& conversationId, const AgentMessage& answer);

    QString m_conversationId;
    /// The earlier conversations in their stored form, newest first. Shared with the writes that
    /// have not run yet: replaced, never changed in place.
    std::shared_ptr<const Json> m_storedAway = std::make_shared<const Json>(Json::array());
    QString m_filePath;
    bool m_writeBlocked = false;
    struct Writer;
    std::unique_ptr<Writer> m_writer;
};

inline const Provider<AgentSessionNotifier> agentSessionProvider{
    "agentSessionProvider", [](Ref& ref) { return std::make_unique<AgentSessionNotifier>(ref.container()); }};

} // namespace kv
