#include "providers/agent_session_provider.h"

#include "models/agent_llm_response.h"
#include "platform/clock.h"
#include "providers/strings_provider.h"
#include "providers/ai_config_provider.h"
#include "providers/ai_mode_provider.h"
#include "providers/todo_list_provider.h"
#include "services/agent/agent_tool_titles.h"
#include "services/agent/tool_registry.h"
#include "services/ai_service.h"
#include "utils/completion.h"
#include "utils/js_regex.h"
#include "utils/js_text.h"

#include <QDebug>
#include <QPointer>
#include <QStringList>
#include <stdexcept>

namespace kv {

AgentSessionState AgentSessionState::copyWith(Changes c) const {
    AgentSessionState s;
    s.messages = c.messages ? std::move(*c.messages) : messages;
    s.runState = c.runState.value_or(runState);
    s.statusText = std::move(c.statusText);
    s.lastUndoRecord = c.clearUndo ? nullptr : (c.lastUndoRecord ? c.lastUndoRecord : lastUndoRecord);
    if (c.clearHitl)
        s.pendingHitlRequest = std::nullopt;
    else
        s.pendingHitlRequest = c.pendingHitlRequest ? std::move(c.pendingHitlRequest) : pendingHitlRequest;
    return s;
}

/// One turn: what its run reports, and whether it still belongs to the conversation.
struct AgentSessionNotifier::Turn {
    /// Set by `clearHistory` (and on destruction): the turn ends unseen.
    bool detached = false;
    /// The language the turn was asked in; its notices stay in it.
    AppStrings strings;
    QList<AgentActionStep> steps;
    std::shared_ptr<AgentUndoRecord> undo;
};

/// One approval question and its one answer.
struct AgentSessionNotifier::Question {
    HitlApprovalRequest request;
    std::shared_ptr<Turn> turn;
    std::shared_ptr<Completion> answered = std::make_shared<Completion>();
    bool approved = false;
};

namespace {

QString detachedText() {
    return QStringLiteral("对话已清空");
}

} // namespace

AgentSessionNotifier::AgentSessionNotifier(ProviderContainer& container) : m_container(container) {
    m_modelHistory.push_back(systemMessage(true));
}

AgentSessionNotifier::~AgentSessionNotifier() {
    // A running turn ends unseen; every question still open is refused, so no tool runs after the
    // session is gone.
    if (m_turn) m_turn->detached = true;
    const auto open = m_questions + m_resuming;
    m_questions.clear();
    m_resuming.clear();
    for (const auto& q : open) {
        q->turn->detached = true;
        q->approved = false;
        q->answered->complete();
    }
}

QString AgentSessionNotifier::_buildRuntimeContext() const {
    try {
        const QString name = m_container.read(effectiveDefaultListNameProvider).value();
        QStringList lists;
        for (const TodoListModel& l : m_container.read(activeTodoListsProvider).value())
            lists << l.name + QStringLiteral("(id:") + l.id + u')';
        return QStringLiteral("当前系统默认待办列表名称为：「") + name +
               QStringLiteral("」（listId 为 \"default\" 或 null）。当前自定义待办列表：") +
               (lists.isEmpty() ? QStringLiteral("无") : lists.join(QStringLiteral("、"))) +
               QStringLiteral("。");
    } catch (const std::exception& e) {
        qWarning().noquote() << "[AgentSession] The task lists for the prompt cannot be read:" << e.what();
    }
    return {};
}

Json AgentSessionNotifier::systemMessage(bool allowTools) const {
    Json message = Json::object();
    message["role"] = "system";
    message["content"] = json::toStd(
        buildAgentSystemPrompt(m_container.read(clockProvider).now(), allowTools, _buildRuntimeContext()));
    return message;
}

std::optional<HitlApprovalRequest> AgentSessionNotifier::pendingApproval() const {
    if (m_questions.isEmpty()) return std::nullopt;
    return m_questions.first()->request;
}

QCoro::Task<> AgentSessionNotifier::sendMessage(QString text) {
    if (isBusy(state().runState)) co_return;
    QPointer<AgentSessionNotifier> self(this);

    bool agent = m_container.read(aiModeProvider).state() == AIMode::agent;
    QString userText = js::trim(text);
    if (const std::optional<AIMode> prefixed = takeModePrefix(userText)) agent = *prefixed == AIMode::agent;

    auto turn = std::make_shared<Turn>();
    turn->strings = m_container.read(stringsProvider).value();

    QList<AgentMessage> messages = state().messages;
    messages.push_back(AgentMessage{QStringLiteral("user"), text, nullptr, {}});
    setState(state().copyWith(
        {.messages = std::move(messages),
         .runState = AgentRunState::thinking,
         .statusText = agent ? turn->strings.agentSessionThinking() : turn->strings.agentSessionAnswering(),
         .clearUndo = true}));

    m_turn = turn;

    // The configuration and the lists are read once they are loaded from their files.
    auto configLoaded = m_container.read(aiConfigProvider).ensureLoaded();
    co_await configLoaded;
    if (!self || turn->detached) co_return;
    auto listsLoaded = m_container.read(todoListProvider).ensureLoaded();
    co_await listsLoaded;
    if (!self || turn->detached) co_return;

    const AIConfig config = m_container.read(aiConfigProvider).state();
    AgentOrchestrator orchestrator(m_container.read(toolRegistryProvider).value(), turn->strings.isZh());

    // Every turn tells the model the current time, mode and lists.
    if (!m_modelHistory.empty() && m_modelHistory.at(0).value("role", std::string()) == "system")
        m_modelHistory[0] = systemMessage(agent);

    auto llmCall = [this, turn, config](Json sent, Json schemas) {
        return callModel(turn, config, std::move(sent), std::move(schemas));
    };
    auto onStep = [turn](const AgentActionStep& step) {
        if (!turn->detached) turn->steps.push_back(step);
    };
    auto approval = [this, turn](AgentToolPtr tool, Json arguments, Json) {
        return requestApproval(turn, std::move(tool), std::move(arguments));
    };
    auto status = [this, turn](const QString& line) { onStatus(*turn, line); };
    auto undoReady = [turn](std::shared_ptr<AgentUndoRecord> record) {
        if (!turn->detached) turn->undo = std::move(record);
    };
    auto run =
        orchestrator.run(agent, llmCall, m_modelHistory, onStep, approval, status, userText, undoReady);
    const QString reply = co_await run;
    if (!self || turn->detached) co_return;

    m_turn.reset();
    messages = state().messages;
    messages.push_back(AgentMessage{QStringLiteral("assistant"), reply, turn->undo, turn->steps});
    setState(state().copyWith({.messages = std::move(messages),
                               .runState = AgentRunState::done,
                               .lastUndoRecord = turn->undo,
                               .clearUndo = !turn->undo,
                               .clearHitl = true}));
}

QCoro::Task<LlmResponse> AgentSessionNotifier::callModel(std::shared_ptr<Turn> turn, AIConfig config,
                                                         Json sent, Json schemas) {
    // A turn left behind by `clearHistory` asks the model nothing more.
    if (turn->detached) throw std::runtime_error(detachedText().toStdString());
    QPointer<AgentSessionNotifier> self(this);
    // The history follows the run's conversation up to this reply, so that later turns send the
    // whole exchange, tool calls and tool answers included. Only what the run added since the
    // history was last brought up to date is kept for that: the conversation itself, old tool
    // calls and all, goes to the request without another copy.
    Json added = Json::array();
    for (std::size_t i = m_modelHistory.size(); i < sent.size(); ++i)
        added.push_back(sent.at(i));
    auto request = m_container.read(aiServiceProvider)
                       .completeChatWithTools(config, std::move(sent), std::move(schemas));
    AgentLlmResponse reply = co_await request;
    if (!self || turn->detached) throw std::runtime_error(detachedText().toStdString());

    for (Json& message : added)
        m_modelHistory.push_back(std::move(message));
    if (!reply.message.empty()) {
        bool repeated = false;
        if (!m_modelHistory.empty()) {
            // Compared in place: an answer's text can run to megabytes.
            static const Json none;
            const auto content = [](const Json& message) -> const Json& {
                const auto it = message.find("content");
                return it == message.end() ? none : *it;
            };
            const Json& last = m_modelHistory.back();
            repeated =
                last.value("role", std::string()) == "assistant" && content(last) == content(reply.message);
        }
        if (!repeated) m_modelHistory.push_back(reply.message);
    }
    co_return LlmResponse::fromAgentResponse(std::move(reply));
}

QCoro::Task<bool> AgentSessionNotifier::requestApproval(std::shared_ptr<Turn> turn, AgentToolPtr tool,
                                                        Json arguments) {
    if (turn->detached) co_return false;
    auto question = std::make_shared<Question>();
    question->request = HitlApprovalRequest{std::move(tool), std::move(arguments)};
    question->turn = turn;
    m_questions.push_back(question);
    // A later question never hides the one that waits longest.
    showPendingQuestion();
    auto answered = Completion::wait(question->answered);
    co_await answered;
    co_return question->approved;
}

void AgentSessionNotifier::showPendingQuestion() {
    const std::shared_ptr<Question>& first = m_questions.first();
    const HitlApprovalRequest& pending = first->request;
    setState(state().copyWith({.runState = AgentRunState::waiting,
                               .statusText = first->turn->strings.agentWaitingForYou(
                                   agentToolTitle(*pending.tool, first->turn->strings.isZh())),
                               .pendingHitlRequest = pending}));
}

void AgentSessionNotifier::onStatus(const Turn& turn, const QString& text) {
    if (turn.detached) return;
    // While a question waits, the session stays waiting on it.
    if (!m_questions.isEmpty()) return;
    // The run's notice that a tool runs, in either language, means executing; any other is thinking.
    const bool executing =
        text.contains(QStringLiteral("执行")) || text.startsWith(AppStrings::english().agentExecutingPrefix());
    const AgentRunState next = executing ? AgentRunState::executing : AgentRunState::thinking;
    setState(state().copyWith({.runState = next, .statusText = text}));
}

void AgentSessionNotifier::approveHitl() {
    answer(true);
}

void AgentSessionNotifier::rejectHitl() {
    answer(false);
}

void AgentSessionNotifier::answer(bool approved) {
    // Nothing asked: a stale button changes nothing.
    if (m_questions.isEmpty()) return;
    const std::shared_ptr<Question> question = m_questions.takeFirst();
    question->approved = approved;
    if (!m_questions.isEmpty()) {
        showPendingQuestion();
    } else {
        const AppStrings& strings = question->turn->strings;
        setState(state().copyWith({.runState = AgentRunState::executing,
                                   .statusText = approved ? strings.agentApprovedRunning() : strings.agentRejected(),
                                   .clearHitl = true}));
    }
    // The turn resumes after this answer is shown, so what it reports next comes after it.
    m_resuming.push_back(question);
    QMetaObject::invokeMethod(
        this,
        [this, question] {
            m_resuming.removeOne(question);
            question->answered->complete();
        },
        Qt::QueuedConnection);
}

QCoro::Task<> AgentSessionNotifier::regenerateAssistantMessage(int index) {
    if (isBusy(state().runState)) co_return;
    const QList<AgentMessage>& messages = state().messages;
    if (index < 0 || index >= messages.size() || messages.at(index).role != u"assistant") co_return;
    int user = index - 1;
    while (user >= 0 && messages.at(user).role != u"user")
        --user;
    if (user < 0) co_return;

    const QString text = messages.at(user).content;
    const QList<AgentMessage> kept = messages.mid(0, user);
    // Earlier tool calls and tool answers are not sent again.
    m_modelHistory = Json::array();
    m_modelHistory.push_back(systemMessage(true));
    for (const AgentMessage& m : kept) {
        Json entry = Json::object();
        entry["role"] = json::toStd(m.role);
        entry["content"] = json::toStd(m.content);
        m_modelHistory.push_back(std::move(entry));
    }
    setState(state().copyWith({.messages = kept, .runState = AgentRunState::idle, .clearUndo = true}));
    auto resend = sendMessage(text);
    co_await resend;
}

QCoro::Task<int> AgentSessionNotifier::undoLastAction() {
    const std::shared_ptr<AgentUndoRecord> record = state().lastUndoRecord;
    if (!record) co_return 0;
    QPointer<AgentSessionNotifier> self(this);
    // Taken at once: a second undo while this one runs finds nothing to undo.
    setState(state().copyWith({.clearUndo = true}));
    auto rollback = record->rollbackAll();
    const AgentUndoOutcome outcome = co_await rollback;
    if (!self) co_return outcome.undone;
    const AppStrings strings = m_container.read(stringsProvider).value();
    QList<AgentMessage> messages = state().messages;
    if (outcome.undone > 0)
        messages.push_back(AgentMessage{QStringLiteral("assistant"),
                                        strings.agentUndoneMessage(outcome.undone, outcome.notices),
                                        nullptr,
                                        {}});
    if (!outcome.failures.isEmpty())
        messages.push_back(
            AgentMessage{QStringLiteral("assistant"), strings.agentNotUndone(outcome.failures), nullptr, {}});
    if (messages.size() != state().messages.size())
        setState(state().copyWith({.messages = std::move(messages), .statusText = state().statusText}));
    co_return outcome.undone;
}

void AgentSessionNotifier::clearHistory() {
    if (m_turn) {
        m_turn->detached = true;
        m_turn.reset();
    }
    // Every waiting question is answered, with a refusal; its turn resumes and ends unseen.
    const auto open = m_questions;
    m_questions.clear();
    for (const auto& q : open) {
        q->turn->detached = true;
        q->approved = false;
        m_resuming.push_back(q);
        QMetaObject::invokeMethod(
            this,
            [this, q] {
                m_resuming.removeOne(q);
                q->answered->complete();
            },
            Qt::QueuedConnection);
    }
    m_modelHistory = Json::array();
    m_modelHistory.push_back(systemMessage(true));
    setState(AgentSessionState{});
}

} // namespace kv
