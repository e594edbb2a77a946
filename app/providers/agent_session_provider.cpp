#include "providers/agent_session_provider.h"

#include "models/agent_llm_response.h"
#include "models/json_fields.h"
#include "platform/atomic_write.h"
#include "platform/clock.h"
#include "platform/preference_store.h"
#include "platform/set_aside.h"
#include "platform/worker.h"
#include "providers/ai_config_provider.h"
#include "providers/ai_mode_provider.h"
#include "providers/shared_preferences_provider.h"
#include "providers/storage_alerts_provider.h"
#include "providers/strings_provider.h"
#include "providers/todo_list_provider.h"
#include "services/agent/agent_tool_titles.h"
#include "services/agent/tool_registry.h"
#include "services/ai_service.h"
#include "utils/completion.h"
#include "utils/js_regex.h"
#include "utils/js_text.h"
#include "utils/save_chain.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <functional>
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

/// One turn: what its run reports, and whether it still belongs to the conversation shown.
struct AgentSessionNotifier::Turn {
    /// Set by `clearHistory` (and on destruction): the turn's conversation is no longer shown.
    bool detached = false;
    /// The conversation the turn answers.
    QString conversationId;
    /// Requested with `detached`: the run asks the model nothing more and runs no further tool.
    std::shared_ptr<AgentRunStop> stop = std::make_shared<AgentRunStop>();
    /// The language the turn was asked in; its notices stay in it.
    AppStrings strings;
    QList<AgentActionStep> steps;
    std::shared_ptr<AgentUndoRecord> undo;
};

/// What is written to the conversations file: the one shown, then the earlier ones.
struct StoredConversations {
    QString shownId;
    QList<AgentMessage> shown;
    std::shared_ptr<const Json> away;
};

/// The writes of the conversations file, one after another on the storage thread.
struct AgentSessionNotifier::Writer {
    SaveChain chain;
    /// The newest conversations not yet handed to a write.
    std::optional<StoredConversations> pending;
    bool writeQueued = false;
    WorkerFuture<AtomicWriteResult> inFlight;

    explicit Writer(SaveChains* chains) : chain(chains) {}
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

QString newConversationId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

Json encodeMessage(const AgentMessage& m) {
    Json out = Json::object();
    out["role"] = json::toStd(m.role);
    out["content"] = json::toStd(m.content);
    if (!m.steps.isEmpty()) {
        Json steps = Json::array();
        for (const AgentActionStep& step : m.steps)
            steps.push_back(Json{{"toolName", json::toStd(step.toolName)},
                                 {"toolDescription", json::toStd(step.toolDescription)},
                                 {"success", step.success},
                                 {"message", json::toStd(step.message)},
                                 {"ran", step.ran}});
        out["steps"] = std::move(steps);
    }
    if (m.undone) out["undone"] = true;
    if (m.undoRecord && !m.undoRecord->isEmpty() && !m.undone) out["undo"] = m.undoRecord->toJson();
    return out;
}

Json encodeConversation(const QString& id, const QList<AgentMessage>& messages) {
    Json list = Json::array();
    for (const AgentMessage& m : messages)
        list.push_back(encodeMessage(m));
    return Json{{"id", json::toStd(id)}, {"messages", std::move(list)}};
}

AtomicWriteResult writeConversations(const QString& path, const StoredConversations& stored) {
    Json all = Json::array();
    all.push_back(encodeConversation(stored.shownId, stored.shown));
    for (const Json& c : *stored.away)
        all.push_back(c);
    const std::string text = json::dump(all);
    return writeFileAtomically(path, QByteArrayView(text.data(), qsizetype(text.size())));
}

QString textOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? json::toQString(*it) : QString();
}

bool flagOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

/// A stored message; the undo entries name their tools, found in `registry` (an entry whose tool
/// is gone is left out).
AgentMessage decodeMessage(const Json& m, const std::function<AgentToolPtr(const QString&)>& toolNamed) {
    AgentMessage out;
    out.role = textOf(m, "role") == u"user" ? QStringLiteral("user") : QStringLiteral("assistant");
    out.content = textOf(m, "content");
    out.undone = flagOf(m, "undone");
    if (const auto steps = m.find("steps"); steps != m.end() && steps->is_array())
        for (const Json& step : *steps)
            if (step.is_object())
                out.steps.push_back(AgentActionStep{textOf(step, "toolName"), textOf(step, "toolDescription"),
                                                    flagOf(step, "success"), textOf(step, "message"),
                                                    !step.contains("ran") || flagOf(step, "ran")});
    if (const auto undo = m.find("undo"); undo != m.end() && !out.undone)
        out.undoRecord = AgentUndoRecord::fromJson(*undo, toolNamed);
    return out;
}

} // namespace

AgentSessionNotifier::AgentSessionNotifier(ProviderContainer& container) : m_container(container) {
    m_conversationId = newConversationId();
    loadConversations();
    if (m_modelHistory.empty()) m_modelHistory.push_back(systemMessage(true));
}

void AgentSessionNotifier::loadConversations() {
    const QString prefsFile = m_container.read(sharedPreferencesProvider).filePath();
    if (prefsFile.isEmpty()) return;
    m_filePath = QFileInfo(prefsFile).absoluteDir().filePath(kFileName);
    m_writer = std::make_unique<Writer>(&m_container.read(saveChainsProvider));
    QFile file(m_filePath);
    if (!file.exists()) return;
    Json stored;
    bool readable = file.open(QIODevice::ReadOnly);
    if (readable) {
        const QByteArray bytes = file.readAll();
        file.close();
        try {
            stored = json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
            readable = stored.is_array();
        } catch (const std::exception& e) {
            qWarning().noquote() << "[AgentSession] Stored conversations cannot be read:" << e.what();
            readable = false;
        }
    }
    if (!readable) {
        // Never written over: moved aside first, or no write at all.
        const SetAsideResult aside = setAsideFile(m_filePath);
        if (aside.ok()) {
            m_container.read(storageAlertsProvider).reportSetAside(kFileName, aside.path);
        } else {
            m_writeBlocked = true;
            m_container.read(storageAlertsProvider).reportSaveFailed(kFileName, aside.error);
        }
        return;
    }
    if (stored.empty() || !stored.at(0).is_object()) return;
    const Json& shown = stored.at(0);
    QList<AgentMessage> messages;
    if (const auto list = shown.find("messages"); list != shown.end() && list->is_array()) {
        std::optional<ToolRegistry> registry;
        const auto toolNamed = [this, &registry](const QString& name) -> AgentToolPtr {
            if (!registry) registry = m_container.read(toolRegistryProvider).value();
            return registry->getTool(name);
        };
        for (const Json& m : *list)
            if (m.is_object()) messages.push_back(decodeMessage(m, toolNamed));
    }
    if (const QString id = textOf(shown, "id"); !id.isEmpty()) m_conversationId = id;
    Json away = Json::array();
    for (std::size_t i = 1; i < stored.size(); ++i)
        away.push_back(std::move(stored.at(i)));
    m_storedAway = std::make_shared<const Json>(std::move(away));
    // The model is sent the conversation's texts again; earlier tool calls are not kept.
    m_modelHistory = Json::array();
    m_modelHistory.push_back(systemMessage(true));
    for (const AgentMessage& m : messages) {
        Json entry = Json::object();
        entry["role"] = json::toStd(m.role);
        entry["content"] = json::toStd(m.content);
        m_modelHistory.push_back(std::move(entry));
    }
    // The last turn's changes can still be undone from its answer.
    std::shared_ptr<AgentUndoRecord> last;
    if (!messages.isEmpty() && messages.last().role == u"assistant" && !messages.last().undone)
        last = messages.last().undoRecord;
    AgentSessionState initial;
    initial.messages = std::move(messages);
    initial.lastUndoRecord = std::move(last);
    setState(std::move(initial));
}

void AgentSessionNotifier::saveConversations() {
    if (!m_writer || m_writeBlocked) return;
    m_writer->pending = StoredConversations{m_conversationId, state().messages, m_storedAway};
    if (m_writer->writeQueued) return;
    m_writer->writeQueued = true;
    m_writer->chain.enqueue([this] { return writePending(); }, kFileName);
}

QCoro::Task<> AgentSessionNotifier::writePending() {
    const QPointer<AgentSessionNotifier> self(this);
    m_writer->writeQueued = false;
    if (!m_writer->pending) co_return;
    StoredConversations stored = std::move(*m_writer->pending);
    m_writer->pending.reset();
    // Encoded and written on the storage thread: long answers never hold up the window.
    m_writer->inFlight = startOnWorker(
        [path = m_filePath, stored] { return writeConversations(path, stored); }, storageThread());
    auto outcome = awaitWorker(m_writer->inFlight);
    const AtomicWriteResult written = co_await outcome;
    if (!self) co_return;
    StorageAlertsNotifier& alerts = m_container.read(storageAlertsProvider);
    if (written.ok()) {
        alerts.storeSaved(kFileName);
        co_return;
    }
    qWarning().noquote() << "[AgentSession] Conversations not written:" << written.reason;
    const FileFailure::Kind reason = FileFailure::writeKind(written);
    // Written again with the next change, or when the session goes at quit.
    if (!m_writer->pending) m_writer->pending = std::move(stored);
    alerts.reportSaveFailed(kFileName, written.reason, reason);
    alerts.storeNotSaved(kFileName, reason);
}

void AgentSessionNotifier::storeAwayAnswer(const QString& conversationId, const AgentMessage& answer) {
    for (std::size_t i = 0; i < m_storedAway->size(); ++i)
        if (textOf(m_storedAway->at(i), "id") == conversationId) {
            auto away = std::make_shared<Json>(*m_storedAway);
            (*away)[i]["messages"].push_back(encodeMessage(answer));
            m_storedAway = std::move(away);
            saveConversations();
            return;
        }
}

AgentSessionNotifier::~AgentSessionNotifier() {
    // A running turn is stopped and ends unseen; every question still open is refused, so no tool
    // runs after the session is gone.
    if (m_turn) {
        m_turn->detached = true;
        m_turn->stop->request();
    }
    const auto open = m_questions + m_resuming;
    m_questions.clear();
    m_resuming.clear();
    for (const auto& q : open) {
        q->turn->detached = true;
        q->turn->stop->request();
        q->approved = false;
        q->answered->complete();
    }
    // What is not written yet goes now, after the write that runs.
    if (!m_writer) return;
    m_writer->inFlight.waitForFinished();
    if (m_writer->pending && !m_writeBlocked) {
        const AtomicWriteResult written = writeConversations(m_filePath, *m_writer->pending);
        if (!written.ok())
            qWarning().noquote() << "[AgentSession] Conversations not written:" << written.reason;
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
    turn->conversationId = m_conversationId;

    QList<AgentMessage> messages = state().messages;
    messages.push_back(AgentMessage{QStringLiteral("user"), text, nullptr, {}});
    setState(state().copyWith(
        {.messages = std::move(messages),
         .runState = AgentRunState::thinking,
         .statusText = agent ? turn->strings.agentSessionThinking() : turn->strings.agentSessionAnswering(),
         .clearUndo = true}));
    saveConversations();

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
    orchestrator.setStop(turn->stop);

    // Every turn tells the model the current time, mode and lists.
    if (!m_modelHistory.empty() && m_modelHistory.at(0).value("role", std::string()) == "system")
        m_modelHistory[0] = systemMessage(agent);

    auto llmCall = [this, turn, config](Json sent, Json schemas) {
        return callModel(turn, config, std::move(sent), std::move(schemas));
    };
    // Steps and undo are kept after the conversation was put away: they are stored with it.
    auto onStep = [turn](const AgentActionStep& step) { turn->steps.push_back(step); };
    auto approval = [this, turn](AgentToolPtr tool, Json arguments, Json) {
        return requestApproval(turn, std::move(tool), std::move(arguments));
    };
    auto status = [this, turn](const QString& line) { onStatus(*turn, line); };
    auto undoReady = [turn](std::shared_ptr<AgentUndoRecord> record) { turn->undo = std::move(record); };
    auto run =
        orchestrator.run(agent, llmCall, m_modelHistory, onStep, approval, status, userText, undoReady);
    const QString reply = co_await run;
    if (!self) co_return;
    const AgentMessage answer{QStringLiteral("assistant"), reply, turn->undo, turn->steps};
    if (turn->detached) {
        // A new conversation began meanwhile: the answer joins the one it belongs to.
        storeAwayAnswer(turn->conversationId, answer);
        co_return;
    }

    m_turn.reset();
    messages = state().messages;
    messages.push_back(answer);
    setState(state().copyWith({.messages = std::move(messages),
                               .runState = AgentRunState::done,
                               .lastUndoRecord = turn->undo,
                               .clearUndo = !turn->undo,
                               .clearHitl = true}));
    saveConversations();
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
    // Taken at once: a second undo while this one runs finds nothing to undo, and the answer
    // tells it was taken back. It keeps its steps.
    QList<AgentMessage> marked = state().messages;
    for (AgentMessage& m : marked)
        if (m.undoRecord == record) m.undone = true;
    setState(state().copyWith({.messages = std::move(marked), .clearUndo = true}));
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
    setState(state().copyWith({.messages = std::move(messages), .statusText = state().statusText}));
    saveConversations();
    co_return outcome.undone;
}

void AgentSessionNotifier::clearHistory() {
    if (m_turn) {
        m_turn->detached = true;
        m_turn->stop->request();
        m_turn.reset();
    }
    // Every waiting question is answered, with a refusal; its turn resumes and ends unseen.
    const auto open = m_questions;
    m_questions.clear();
    for (const auto& q : open) {
        q->turn->detached = true;
        q->turn->stop->request();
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
    // The conversation is stored away, and a new one begins.
    if (!state().messages.isEmpty()) {
        Json away = Json::array();
        away.push_back(encodeConversation(m_conversationId, state().messages));
        for (const Json& c : *m_storedAway)
            away.push_back(c);
        m_storedAway = std::make_shared<const Json>(std::move(away));
    }
    m_conversationId = newConversationId();
    m_modelHistory = Json::array();
    m_modelHistory.push_back(systemMessage(true));
    setState(AgentSessionState{});
    saveConversations();
}

} // namespace kv
