#pragma once

#include "models/ai_attachment.h"
#include "models/ai_config.h"
#include "models/ai_session.h"
#include "models/json_fields.h"
#include "providers/agent_session_provider.h"
#include "providers/ai_mode_provider.h"
#include "services/agent/agent_orchestrator.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

class AppStrings;
class ProviderContainer;
struct Todo;

/// What was typed in the AI sheet's input and not sent. It outlives the sheet, so a sheet closed
/// with Escape or a tap beside it opens again with the draft, for as long as the program runs.
class AiSheetDraftNotifier : public StateNotifier<QString> {
public:
    void set(const QString& text) {
        if (text != state()) setState(text);
    }
};

inline const Provider<AiSheetDraftNotifier> aiSheetDraftProvider{
    "aiSheetDraftProvider", [](Ref&) { return std::make_unique<AiSheetDraftNotifier>(); }};

/// The undo of the AI sheet's last agent turn that changed something: the answer it belongs to (its
/// session, its index there and its text) and the turn's record. It outlives the sheet, so the
/// sheet opened again still offers it; none once a later agent turn recorded its own. Once used,
/// it keeps its answer without a record and `undone` set: the chip stays where it was pressed.
struct AiSheetUndo {
    QString sessionId;
    int index = -1;
    QString content;
    std::shared_ptr<AgentUndoRecord> record;
    bool undone = false;
};

/// The AI sheet's undo. It is stored with the answer it belongs to (that message's "undo" in the
/// AI sessions), so that it is offered again after a restart: the first read finds it there.
class AiSheetUndoNotifier : public StateNotifier<AiSheetUndo> {
public:
    explicit AiSheetUndoNotifier(ProviderContainer& container);
    /// Makes `undo` the one offered (an empty one once it was used); the answer that offered the
    /// one before no longer keeps it. The new answer carries its own when it is stored.
    void set(AiSheetUndo undo);
    /// The text `undo` is stored as with its answer: its entries and an order that counts on from
    /// every undo stored before it, so that the one stored last is known without the clock.
    QString storedText(const AgentUndoRecord& undo);

private:
    ProviderContainer& m_container;
    qint64 m_lastOrder = 0; ///< the highest order stored so far
};

inline const Provider<AiSheetUndoNotifier> aiSheetUndoProvider{
    "aiSheetUndoProvider", [](Ref& ref) { return std::make_unique<AiSheetUndoNotifier>(ref.container()); }};

/// The state of the AI bottom sheet without its widgets: what is being composed (context toggles,
/// organize mode, pending attachments) and the turn in progress (its live fields), with sending,
/// stopping, regenerating and starting a new chat. The sheet creates one when it opens and calls
/// `close()` when it closes.
///
/// A turn answers the session that asked: it remembers the active session's id when it starts and
/// stores everything it produces there, whichever session is active by then (nothing when that
/// session was deleted). The live fields show the running turn; `showsLiveTurn` tells whether
/// the active session is the one it answers. Sending and regenerating are refused while a turn
/// runs. A chat turn is cancelled by stop and by closing. Stop and closing end an agent turn too: it
/// asks the model nothing more and runs no further tool; a tool already running finishes, and the
/// turn's answer is stored with its steps and its undo, also when the sheet has closed.
///
/// An agent turn asks the person before each destructive call (`pendingApproval`, answered with
/// `answerApproval`), as the agent workspace does; a question still open when the turn is stopped
/// or the sheet closes is answered no. The changes of the last agent turn can be undone from its
/// answer (`aiSheetUndoProvider`, `undoAgentTurn`).
class PellumAiSheetState : public QObject {
    Q_OBJECT
public:
    explicit PellumAiSheetState(ProviderContainer& container, QObject* parent = nullptr);
    ~PellumAiSheetState() override;

    // Composing -------------------------------------------------------------------------------
    bool includeNoteContext() const { return m_includeNoteContext; }
    bool includeTodayTodos() const { return m_includeTodayTodos; }
    bool organizeMode() const { return m_organizeMode; }
    const QList<AIAttachment>& pendingAttachments() const { return m_pendingAttachments; }
    void setIncludeNoteContext(bool on);
    void setIncludeTodayTodos(bool on);
    /// The organize toggle; turning it on switches the stored mode to the agent.
    void toggleOrganizeMode();
    /// The mode pill: switches the stored mode; back to chat also turns organize mode off.
    void toggleMode();
    void addPendingAttachment(AIAttachment attachment);
    void removePendingAttachment(int index);
    /// Whether `_sendMessage` with this input would send.
    bool canSend(const QString& inputText) const;

    /// Sends `text` (the input field's or a suggestion's) with the pending attachments and the
    /// context toggles; answers false, changing nothing, when there is nothing to send or a turn
    /// runs.
    bool _sendMessage(const QString& text);
    /// A new empty session, made active; the composing fields are cleared. A running agent turn is
    /// stopped; a chat answer goes on. Either answers the session that asked.
    void _startNewChat();

    // Turns -------------------------------------------------------------------------------------
    bool isGenerating() const { return bool(m_turn); }
    /// The live fields of the running turn ("" when none). The answer is put together on each call:
    /// a view that follows it reads its size and what was added since it last looked.
    QString liveAnswer() const;
    qsizetype liveAnswerSize() const;
    /// The answer from `from` on, as the pieces it arrived in.
    QList<QString> liveAnswerFrom(qsizetype from) const;
    QString liveThinking() const;
    /// The reasoning from `from` on (it only grows while a turn runs).
    qsizetype liveThinkingSize() const;
    QString liveThinkingFrom(qsizetype from) const;
    QString liveStatus() const;
    /// The session the running turn answers ("" when none).
    QString turnSessionId() const;
    /// A turn runs and answers the session that is active now (its live bubble shows).
    bool showsLiveTurn() const;

    /// Starts a turn for the active session, whose last message is the question.
    void _runGenerationFromActiveSession(AIMode mode, QString modelText, QList<AIAttachment> attachments);
    /// Ends the running turn: a chat answer is cancelled and what arrived of it stored.
    void _stopStreaming();
    /// Answers the question before the assistant message at `index` of the active session again.
    void _regenerateAt(int index);
    /// The sheet closes: the chat stream is cancelled and nothing running stores anything more.
    void close();
    bool isOpen() const { return m_open; }

    // Approval and undo of agent turns ------------------------------------------------------------
    /// The destructive call the person is asked about now (the oldest waiting one).
    std::optional<HitlApprovalRequest> pendingApproval() const;
    /// Answers the pending question; the next waiting one, if any, becomes pending.
    void answerApproval(bool approved);
    /// Whether the answer at `index` of the active session offers the undo of its turn.
    bool offersUndoAt(int index) const;
    /// Undoes the changes of the last agent turn that recorded any and tells the outcome in that
    /// turn's session: how many were undone, and which could not be and why.
    static QCoro::Task<AgentUndoOutcome> undoAgentTurn(ProviderContainer& container);

    // The texts sent to the model ---------------------------------------------------------------
    /// The prompt of a message sent without text.
    static QString defaultPrompt(const QList<AIAttachment>& attachments, bool isZh);
    /// The block of every attachment with extracted text, in order.
    static QString attachmentBlocks(const QList<AIAttachment>& attachments);
    /// The open note's block; "" for a blank note.
    static QString noteContextBlock(const QString& noteText);
    /// The block of today's tasks (due on `today`, or open); "" when there is none.
    static QString todayTodosBlock(const QList<Todo>& todos, const QDate& today);
    static QString organizeDirective(bool isZh);
    /// The stored attachments of a message; empty when there are none or they cannot be read.
    static QList<AIAttachment> storedAttachments(const AIMessage& message);
    /// The model messages of a turn: the session's earlier messages (`history`, images read from
    /// their files) and the question. Reads files; run it on a worker.
    static Json buildModelMessages(const QList<AIMessage>& history, const QString& modelText,
                                   const QList<AIAttachment>& attachments);

signals:
    /// A composing field changed.
    void composingChanged();
    /// A live field changed, or a turn started or ended.
    void liveChanged();
    /// A turn started (the conversation scrolls to its end).
    void turnStarted();
    /// A turn ended in a failure, stored as the answer `text`.
    void turnFailed(const QString& text);
    /// A turn ended with its answer whole, stored as `text` (not when it was stopped).
    void turnAnswered(const QString& text);
    /// A question for the person came or went (`pendingApproval`).
    void approvalChanged();

protected:
    /// Runs the agent of an agent turn; tests replace it.
    virtual QCoro::Task<QString> runAgent(AgentOrchestrator orchestrator, Json history, QString userText,
                                          AgentOrchestrator::LlmCall llmCall,
                                          AgentOrchestrator::StepHandler onStep,
                                          AgentOrchestrator::StatusHandler onStatus,
                                          AgentOrchestrator::ApprovalHandler requestApproval,
                                          AgentOrchestrator::UndoReadyHandler onUndoReady);

public:
    struct Turn;

private:
    static QCoro::Task<> runTurn(ProviderContainer& container, std::shared_ptr<Turn> turn, AIConfig config,
                                 QList<AIMessage> history, QString modelText, QList<AIAttachment> attachments);
    static QCoro::Task<> runChat(ProviderContainer& container, std::shared_ptr<Turn> turn, AIConfig config,
                                 Json messages);
    static QCoro::Task<> runAgentTurn(ProviderContainer& container, std::shared_ptr<Turn> turn, AIConfig config,
                                      Json messages, QString modelText);
    /// One model request of an agent turn; the reply's reasoning joins the turn's log.
    static QCoro::Task<LlmResponse> agentModelCall(std::shared_ptr<Turn> turn, class AIService* ai, AIConfig config,
                                                   Json messages, Json tools);
    struct Question;
    /// Asks the person about a destructive call of `turn`; no when the turn no longer shows.
    static QCoro::Task<bool> askApproval(std::shared_ptr<Turn> turn, AgentToolPtr tool, Json arguments);
    /// Answers no to every open question of `turn` (of every turn when none).
    void refuseQuestions(const Turn* turn);
    bool isZh() const;
    /// Stores a result of `turn` in the session that asked (with the stored form of its undo when
    /// given).
    void store(const Turn& turn, const QString& content, const QString& thinking);
    static void storeIn(ProviderContainer& container, const Turn& turn, const QString& content,
                        const QString& thinking, std::optional<QString> undo = std::nullopt);
    /// Ends `turn` as the running one (nothing when another runs).
    void endTurn(const std::shared_ptr<Turn>& turn);
    void notifyLive(const Turn& turn);

    ProviderContainer& m_container;
    bool m_includeNoteContext = false;
    bool m_includeTodayTodos = false;
    bool m_organizeMode = false;
    QList<AIAttachment> m_pendingAttachments;
    bool m_open = true;
    /// The running turn; its fields are the live fields.
    std::shared_ptr<Turn> m_turn;
    /// Every turn still working, the stopped agent runs included.
    QList<std::shared_ptr<Turn>> m_working;
    /// The questions not answered yet, oldest first.
    QList<std::shared_ptr<Question>> m_questions;
};

} // namespace kv
