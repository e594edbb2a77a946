#include "core/pellum_ai_sheet_state.h"

#include "core/app_strings.h"
#include "models/json_parse.h"
#include "models/todo.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/worker.h"
#include "providers/ai_config_provider.h"
#include "providers/ai_session_provider.h"
#include "providers/markdown_provider.h"
#include "providers/strings_provider.h"
#include "providers/todo_provider.h"
#include "services/agent/agent_tool_titles.h"
#include "services/agent/tool_registry.h"
#include "services/ai_attachment_service.h"
#include "services/ai_service.h"
#include "utils/completion.h"
#include "utils/js_text.h"
#include "utils/streamed_text.h"

#include <QDebug>

namespace kv {

/// One turn: whom it answers and what it has gathered. The live fields of the sheet are those of
/// its running turn.
struct PellumAiSheetState::Turn {
    /// Null once the sheet closed: nothing is shown or stored any more.
    PellumAiSheetState* sheet = nullptr;
    QString sessionId;
    AIMode mode = AIMode::chat;
    bool isZh = true;
    /// The answer so far, in the pieces it arrived in (the live bubble reads what it has not shown).
    StreamedText answer;
    QString thinking;
    QString status;
    /// No longer the running turn (stopped or finished).
    bool ended = false;
    /// Where the unreadable configuration went when the turn runs on the defaults that replaced
    /// it; empty otherwise.
    QString configResetFrom;
    /// Destroyed to cancel the chat stream.
    std::unique_ptr<QObject> guard = std::make_unique<QObject>();
    /// What an agent turn recorded for its undo.
    std::shared_ptr<AgentUndoRecord> undo;
    /// Requested by stop and by closing the sheet: the agent asks the model nothing more and runs
    /// no further tool.
    std::shared_ptr<AgentRunStop> stop = std::make_shared<AgentRunStop>();
};

/// One approval question and its one answer.
struct PellumAiSheetState::Question {
    HitlApprovalRequest request;
    const Turn* turn = nullptr;
    std::shared_ptr<Completion> answered = std::make_shared<Completion>();
    bool approved = false;
};

namespace {

QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

bool hasImage(const QList<AIAttachment>& attachments) {
    return std::any_of(attachments.begin(), attachments.end(),
                       [](const AIAttachment& a) { return a.type == AIAttachmentType::image; });
}

/// A text part followed by one image part per image whose data URL can be built; the plain text
/// when there is no image.
Json contentWithImages(const QString& text, const QList<AIAttachment>& attachments) {
    if (!hasImage(attachments)) return Json(text.toStdString());
    Json parts = Json::array();
    parts.push_back(Json{{"type", "text"}, {"text", text.toStdString()}});
    for (const AIAttachment& a : attachments) {
        if (a.type != AIAttachmentType::image) continue;
        std::optional<std::string> url = AiAttachmentService::buildBase64DataUrlUtf8(a);
        if (!url) continue;
        // Moved, never copied: a picture's text runs to megabytes.
        Json image = Json::object();
        image["url"] = std::move(*url);
        Json part = Json::object();
        part["type"] = "image_url";
        part["image_url"] = std::move(image);
        parts.push_back(std::move(part));
    }
    return parts;
}

/// An undo as it is stored with its answer: `{"order": n, "entries": [...]}`, where `order`
/// counts on from every undo stored before it, so that the one stored last is known without
/// trusting the clock. An older form is the bare array of entries, without an order.
struct StoredUndo {
    std::optional<qint64> order;
    Json entries;
};

StoredUndo readStoredUndo(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    Json parsed = json::tryParse(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    if (!parsed.is_object()) return {std::nullopt, std::move(parsed)};
    StoredUndo out;
    if (const auto order = parsed.find("order"); order != parsed.end() && order->is_number_integer())
        out.order = order->get<qint64>();
    if (const auto entries = parsed.find("entries"); entries != parsed.end())
        out.entries = std::move(*entries);
    return out;
}

} // namespace

QList<AIAttachment> PellumAiSheetState::storedAttachments(const AIMessage& message) {
    const QString text = message.value(QStringLiteral("attachments")).value_or(QString());
    QList<AIAttachment> out;
    if (text.isEmpty()) return out;
    try {
        const QByteArray utf8 = text.toUtf8();
        const Json list = json::parse(std::string_view(utf8.constData(), size_t(utf8.size())));
        if (!list.is_array()) return {};
        for (const Json& item : list)
            out.push_back(AIAttachment::fromJson(item));
    } catch (const std::exception&) {
        return {};
    }
    return out;
}

PellumAiSheetState::PellumAiSheetState(ProviderContainer& container, QObject* parent)
    : QObject(parent), m_container(container) {}

PellumAiSheetState::~PellumAiSheetState() {
    close();
}

bool PellumAiSheetState::isZh() const {
    return m_container.read(stringsProvider).value().isZh();
}

// Composing ------------------------------------------------------------------------------------

void PellumAiSheetState::setIncludeNoteContext(bool on) {
    if (m_includeNoteContext == on) return;
    m_includeNoteContext = on;
    emit composingChanged();
}

void PellumAiSheetState::setIncludeTodayTodos(bool on) {
    if (m_includeTodayTodos == on) return;
    m_includeTodayTodos = on;
    emit composingChanged();
}

void PellumAiSheetState::toggleOrganizeMode() {
    m_organizeMode = !m_organizeMode;
    if (m_organizeMode) {
        auto& mode = m_container.read(aiModeProvider);
        if (mode.state() != AIMode::agent) fireAndForget(mode.setMode(AIMode::agent));
    }
    emit composingChanged();
}

void PellumAiSheetState::toggleMode() {
    auto& mode = m_container.read(aiModeProvider);
    const AIMode next = mode.state() == AIMode::agent ? AIMode::chat : AIMode::agent;
    fireAndForget(mode.setMode(next));
    if (next == AIMode::chat && m_organizeMode) {
        m_organizeMode = false;
        emit composingChanged();
    }
}

void PellumAiSheetState::addPendingAttachment(AIAttachment attachment) {
    m_pendingAttachments.push_back(std::move(attachment));
    emit composingChanged();
}

void PellumAiSheetState::removePendingAttachment(int index) {
    if (index < 0 || index >= m_pendingAttachments.size()) return;
    m_pendingAttachments.removeAt(index);
    emit composingChanged();
}

bool PellumAiSheetState::canSend(const QString& inputText) const {
    return !isGenerating() && (!js::trim(inputText).isEmpty() || !m_pendingAttachments.isEmpty());
}

QString PellumAiSheetState::defaultPrompt(const QList<AIAttachment>& attachments, bool isZh) {
    const AppStrings strings(isZh);
    if (hasImage(attachments)) return strings.aiImagePrompt();
    const bool document = std::any_of(attachments.begin(), attachments.end(), [](const AIAttachment& a) {
        return a.type == AIAttachmentType::pdf || a.type == AIAttachmentType::document;
    });
    return document ? strings.aiDocumentPrompt() : strings.aiContextPrompt();
}

QString PellumAiSheetState::attachmentBlocks(const QList<AIAttachment>& attachments) {
    QString out;
    for (const AIAttachment& a : attachments) {
        if (!a.extractedText || a.extractedText->isEmpty()) continue;
        out += QStringLiteral("\n\n--- [附件: ") + a.name + QStringLiteral("] ---") + u'\n' + *a.extractedText + u'\n';
        if (a.isTruncated) out += QStringLiteral("\n[提示: 附件文本过长，已截取前 25000 字符]") + u'\n';
        out += QStringLiteral("--- [附件结束] ---") + u'\n';
    }
    return out;
}

QString PellumAiSheetState::noteContextBlock(const QString& noteText) {
    if (js::trim(noteText).isEmpty()) return {};
    return QStringLiteral("\n\n--- [当前笔记上下文] ---\n") + noteText + u'\n';
}

QString PellumAiSheetState::todayTodosBlock(const QList<Todo>& todos, const QDate& today) {
    QString lines;
    for (const Todo& t : todos) {
        if (t.isDeleted) continue;
        const bool dueToday = t.dueLocalDay() == today;
        if (!dueToday && t.isCompleted) continue;
        lines += (t.isCompleted ? QStringLiteral("- [x] ") : QStringLiteral("- [ ] ")) + t.title + u'\n';
    }
    if (lines.isEmpty()) return {};
    return QStringLiteral("\n\n--- [今日待办清单上下文] ---") + u'\n' + lines;
}

QString PellumAiSheetState::organizeDirective(bool isZh) {
    static const QStringList zh{
        QStringLiteral("--- [智能整理模式指令] ---"),
        QStringLiteral("用户开启了【整理】按钮，请你自动分析用户以上输入的资料、文本、图片或附件内容，完成结构化整理并直接调用工具落地归档："),
        QStringLiteral("1. 若内容属于知识沉淀、常用命令、学习笔记、参考资料、会议纪要、方案或想法记录：请先调用 markdown_list_notes 查看现有知识库文档；若存在主题高度相关的已有文档（可按需调用 markdown_read_note 查看），请将整理后的内容规范排版（标题、列表、代码块等）补充写入该文档；否则创建一篇命名清晰的 Markdown 文档（调用 markdown_write_document）保存。"),
        QStringLiteral("2. 若内容属于待办事项、行动项、日程计划、提醒或需要跟进的任务：请先调用 todolist_query_lists 了解现有清单，提取清晰的待办条目（含合理优先级、截止时间与目标清单），调用 todolist_create_item 写入 TodoList。"),
        QStringLiteral("3. 若内容同时包含知识资料与待办事项：请同时分别整理归档到 Markdown 文档和 TodoList。"),
        QStringLiteral("4. 整理落地完成后，请在回复中简洁清晰地展示整理摘要，并说明已归档到的具体文档路径或待办清单。"),
        QStringLiteral("--- [指令结束] ---"),
    };
    static const QStringList en{
        QStringLiteral("--- [Smart Organize Mode Directive] ---"),
        QStringLiteral("The user enabled the [Organize] toggle. Automatically analyze the user's input material, text, images, or attachments, structure the content cleanly, and execute the appropriate tools:"),
        QStringLiteral("1. If the content is knowledge, reference commands, study notes, meeting minutes, or ideas: first call markdown_list_notes to inspect existing documents. If a closely related document exists (optionally read via markdown_read_note), cleanly format and append/update it; otherwise create a clearly named Markdown document via markdown_write_document."),
        QStringLiteral("2. If the content contains actionable tasks, errands, plans, deadlines, or reminders: call todolist_query_lists to check existing lists, extract clear tasks (with sensible priority, due date, and target list), and add them via todolist_create_item."),
        QStringLiteral("3. If the content contains BOTH reference material and actionable tasks: file the structured knowledge into a Markdown document AND create the corresponding TodoList items."),
        QStringLiteral("4. After completing the actions, provide a concise summary stating the exact document path and/or TodoList items created."),
        QStringLiteral("--- [End Directive] ---"),
    };
    return QStringLiteral("\n\n") + (isZh ? zh : en).join(u'\n');
}

bool PellumAiSheetState::_sendMessage(const QString& text) {
    const QString trimmed = js::trim(text);
    if (isGenerating() || (trimmed.isEmpty() && m_pendingAttachments.isEmpty())) return false;
    const QList<AIAttachment> attachments = m_pendingAttachments;
    const bool zh = isZh();
    const QString display = trimmed.isEmpty() ? defaultPrompt(attachments, zh) : trimmed;

    QString body = display;
    AIMode mode = m_container.read(aiModeProvider).state();
    if (const std::optional<AIMode> asked = takeModePrefix(body))
        mode = *asked;
    else if (m_organizeMode)
        mode = AIMode::agent;

    QString modelText = body + attachmentBlocks(attachments);
    if (m_includeNoteContext) modelText += noteContextBlock(m_container.read(markdownProvider).activeContent());
    if (m_includeTodayTodos)
        modelText += todayTodosBlock(m_container.read(todoProvider).state(),
                                     m_container.read(clockProvider).now().date());
    if (m_organizeMode) modelText += organizeDirective(zh);

    m_container.read(aiSessionProvider)
        .addMessageToActive(QStringLiteral("user"), display,
                            attachments.isEmpty() ? std::nullopt : std::optional(attachments));
    m_includeNoteContext = false;
    m_includeTodayTodos = false;
    m_pendingAttachments.clear();
    emit composingChanged();
    _runGenerationFromActiveSession(mode, modelText, attachments);
    return true;
}

void PellumAiSheetState::_startNewChat() {
    // An agent turn ends here as stopped: its questions are refused and it runs nothing more; its
    // answer still goes to the session that asked. A chat answer goes on there.
    if (m_turn && m_turn->mode == AIMode::agent) _stopStreaming();
    m_container.read(aiSessionProvider)
        .createNewSession(AppStrings(isZh()).aiNewChat());
    m_includeNoteContext = false;
    m_includeTodayTodos = false;
    m_organizeMode = false;
    m_pendingAttachments.clear();
    emit composingChanged();
    // The live bubble belongs to the session that asked.
    emit liveChanged();
}

// Turns ----------------------------------------------------------------------------------------

QString PellumAiSheetState::liveAnswer() const {
    return m_turn ? m_turn->answer.toString() : QString();
}
qsizetype PellumAiSheetState::liveAnswerSize() const {
    return m_turn ? m_turn->answer.size() : 0;
}
QList<QString> PellumAiSheetState::liveAnswerFrom(qsizetype from) const {
    return m_turn ? m_turn->answer.partsFrom(from) : QList<QString>();
}
QString PellumAiSheetState::liveThinking() const {
    return m_turn ? m_turn->thinking : QString();
}
qsizetype PellumAiSheetState::liveThinkingSize() const {
    return m_turn ? m_turn->thinking.size() : 0;
}
QString PellumAiSheetState::liveThinkingFrom(qsizetype from) const {
    return m_turn ? m_turn->thinking.mid(from) : QString();
}
QString PellumAiSheetState::liveStatus() const {
    if (!m_turn) return QString();
    // While the turn waits for the person, the line names the call they are asked about, not the
    // last one that asked.
    for (const auto& q : m_questions)
        if (q->turn == m_turn.get() && q->request.tool)
            return AppStrings(m_turn->isZh)
                .agentAwaitingApproval(agentToolTitle(*q->request.tool, m_turn->isZh));
    return m_turn->status;
}
QString PellumAiSheetState::turnSessionId() const {
    return m_turn ? m_turn->sessionId : QString();
}
bool PellumAiSheetState::showsLiveTurn() const {
    return m_turn && m_turn->sessionId == m_container.read(aiSessionProvider).state().activeSession().id;
}

void PellumAiSheetState::notifyLive(const Turn& turn) {
    if (m_turn.get() == &turn) emit liveChanged();
}

void PellumAiSheetState::store(const Turn& turn, const QString& content, const QString& thinking) {
    storeIn(m_container, turn, content, thinking);
}

void PellumAiSheetState::storeIn(ProviderContainer& container, const Turn& turn, const QString& content,
                                 const QString& thinking, std::optional<QString> undo) {
    container.read(aiSessionProvider)
        .addMessageToSession(turn.sessionId, QStringLiteral("assistant"), content, std::nullopt, thinking,
                             std::move(undo));
}

void PellumAiSheetState::endTurn(const std::shared_ptr<Turn>& turn) {
    turn->ended = true;
    if (m_turn != turn) return;
    m_turn.reset();
    emit liveChanged();
}

Json PellumAiSheetState::buildModelMessages(const QList<AIMessage>& history, const QString& modelText,
                                            const QList<AIAttachment>& attachments) {
    Json messages = Json::array();
    for (const AIMessage& m : history) {
        const QString role = m.value(QStringLiteral("role")).value_or(QStringLiteral("user"));
        const QString text = m.content();
        messages.push_back(Json{{"role", role.toStdString()}, {"content", contentWithImages(text, storedAttachments(m))}});
    }
    messages.push_back(Json{{"role", "user"}, {"content", contentWithImages(modelText, attachments)}});
    return messages;
}

void PellumAiSheetState::_runGenerationFromActiveSession(AIMode mode, QString modelText,
                                                         QList<AIAttachment> attachments) {
    if (!m_open) return;
    auto turn = std::make_shared<Turn>();
    turn->sheet = this;
    turn->mode = mode;
    turn->isZh = isZh();
    const AISession& active = m_container.read(aiSessionProvider).state().activeSession();
    turn->sessionId = active.id;
    QList<AIMessage> history = active.messages;
    if (!history.isEmpty()) history.removeLast();
    if (mode == AIMode::agent) {
        turn->status = AppStrings(turn->isZh).aiAnalyzingStatus();
        turn->thinking = QStringLiteral("• ") + turn->status;
    }
    m_turn = turn;
    m_working.push_back(turn);
    emit liveChanged();
    emit turnStarted();
    const AIConfig config = m_container.read(aiConfigProvider).state();
    fireAndForget(runTurn(m_container, turn, config, std::move(history), std::move(modelText),
                          std::move(attachments)));
}

QCoro::Task<> PellumAiSheetState::runTurn(ProviderContainer& container, std::shared_ptr<Turn> turn, AIConfig config,
                                          QList<AIMessage> history, QString modelText,
                                          QList<AIAttachment> attachments) {
    // A turn sent right after start-up may come before the stored configuration is read: it
    // waits for it rather than going out with the defaults (another endpoint, no key).
    AIConfigNotifier& configs = container.read(aiConfigProvider);
    if (!configs.isLoaded()) {
        auto loaded = configs.ensureLoaded();
        co_await loaded;
        if (turn->sheet) config = configs.state();
    }
    turn->configResetFrom = configs.resetFrom();
    // Images are read and encoded off the window's thread.
    Json messages;
    std::exception_ptr buildError;
    try {
        // Handed back through a pointer: a worker's result is copied on the way, and these
        // messages carry every picture of the conversation.
        auto build = runOnWorker([history = std::move(history), modelText, attachments = std::move(attachments)] {
            return std::make_shared<Json>(buildModelMessages(history, modelText, attachments));
        });
        const std::shared_ptr<Json> built = co_await build;
        messages = std::move(*built);
    } catch (...) {
        buildError = std::current_exception();
    }
    if (turn->sheet && buildError) {
        const AppStrings strings(turn->isZh);
        const QString error = errorText(buildError);
        turn->sheet->store(*turn,
                           turn->mode == AIMode::chat ? strings.aiCannotSendRequest(error)
                                                      : strings.aiAgentStartFailed(error),
                           turn->thinking);
        turn->sheet->endTurn(turn);
    } else if (turn->sheet && turn->mode == AIMode::chat) {
        if (!turn->ended) co_await runChat(container, turn, std::move(config), std::move(messages));
    } else if (turn->sheet) {
        co_await runAgentTurn(container, turn, std::move(config), std::move(messages), std::move(modelText));
    }
    if (turn->sheet) turn->sheet->m_working.removeOne(turn);
}

QCoro::Task<> PellumAiSheetState::runChat(ProviderContainer& container, std::shared_ptr<Turn> turn, AIConfig config,
                                          Json messages) {
    AIService& ai = container.read(aiServiceProvider);
    const QString reasoningLabel = AppStrings(turn->isZh).aiReasoningStatus();
    auto onDelta = [turn, reasoningLabel](const AIStreamDelta& delta) {
        if (!turn->sheet || turn->ended) return false;
        if (!delta.reasoning.isEmpty()) {
            turn->thinking += delta.reasoning;
            if (turn->answer.isEmpty()) turn->status = reasoningLabel;
        }
        if (!delta.content.isEmpty()) {
            turn->answer.append(delta.content);
            turn->status.clear();
        }
        turn->sheet->notifyLive(*turn);
        return true;
    };
    std::optional<QString> failure;
    bool notStarted = false;
    bool unreadable = false;
    try {
        auto stream = ai.streamChatWithReasoning(std::move(config), std::move(messages), onDelta, turn->guard.get());
        co_await stream;
    } catch (const AIRequestError& e) {
        unreadable = QString::fromUtf8(e.what()) == AIService::replyUnreadableMessage();
        failure = AIService::failureInLanguage(QString::fromUtf8(e.what()), turn->isZh);
    } catch (...) {
        failure = errorText(std::current_exception());
        notStarted = true;
    }
    // Closed: nothing is stored. Stopped: the stop stored what had arrived.
    if (!turn->sheet || turn->ended) co_return;
    PellumAiSheetState* sheet = turn->sheet;
    const AppStrings strings(turn->isZh);
    QString failureText;
    if (failure && notStarted)
        failureText = strings.aiCannotSendRequest(*failure);
    else if (failure && unreadable)
        // The answer came, but a part of it could not be read: what was read stays, and neither
        // the key nor the network is to blame.
        failureText = (turn->answer.isEmpty() ? QString() : turn->answer.toString() + QStringLiteral("\n\n")) +
                      strings.aiRequestFailed(*failure);
    else if (failure && !turn->configResetFrom.isEmpty())
        // On the defaults that replaced an unreadable configuration: say so, not "check the key".
        failureText = strings.aiRequestFailed(*failure) + u'\n' + strings.aiConfigWasReset(turn->configResetFrom);
    else if (failure)
        failureText = strings.aiRequestFailedCheckKey(*failure);
    if (failure)
        sheet->store(*turn, failureText, turn->thinking);
    else if (!turn->answer.isEmpty())
        sheet->store(*turn, turn->answer.toString(), turn->thinking);
    const QPointer<PellumAiSheetState> alive(sheet);
    const QString answer = failure ? QString() : turn->answer.toString();
    sheet->endTurn(turn);
    if (!alive) co_return;
    if (failure)
        emit sheet->turnFailed(failureText);
    else if (!answer.isEmpty())
        emit sheet->turnAnswered(answer);
}

QCoro::Task<> PellumAiSheetState::runAgentTurn(ProviderContainer& container, std::shared_ptr<Turn> turn,
                                               AIConfig config, Json messages, QString modelText) {
    PellumAiSheetState* sheet = turn->sheet;
    std::optional<QCoro::Task<QString>> running;
    try {
        AgentOrchestrator orchestrator(container.read(toolRegistryProvider).value(), turn->isZh);
        orchestrator.setStop(turn->stop);
        Json history = Json::array();
        history.push_back(Json{{"role", "system"},
                               {"content", buildAgentSystemPrompt(container.read(clockProvider).now(), true)
                                               .toStdString()}});
        // The question is the last message; the run adds it itself, with its pictures, so that the
        // model reads it once.
        if (!messages.empty()) {
            const Json& question = messages.back();
            const auto content = question.find("content");
            if (content != question.end() && content->is_array()) {
                Json images = Json::array();
                for (const Json& part : *content)
                    if (part.value("type", std::string()) == "image_url") images.push_back(part);
                orchestrator.setUserImages(std::move(images));
            }
            messages.erase(messages.end() - 1);
        }
        for (Json& m : messages)
            history.push_back(std::move(m));
        AIService* ai = &container.read(aiServiceProvider);
        AgentOrchestrator::LlmCall llmCall = [turn, ai, config](Json msgs, Json tools) {
            return agentModelCall(turn, ai, config, std::move(msgs), std::move(tools));
        };
        // The log goes on after the sheet closed: it is stored with the turn's answer.
        AgentOrchestrator::StatusHandler onStatus = [turn](const QString& line) {
            turn->status = line;
            turn->thinking += (turn->thinking.isEmpty() ? QStringLiteral("• ") : QStringLiteral("\n• ")) + line;
            if (turn->sheet) turn->sheet->notifyLive(*turn);
        };
        AgentOrchestrator::ApprovalHandler approval = [turn](AgentToolPtr tool, Json arguments, Json) {
            return askApproval(turn, std::move(tool), std::move(arguments));
        };
        AgentOrchestrator::UndoReadyHandler undoReady = [turn](std::shared_ptr<AgentUndoRecord> record) {
            turn->undo = std::move(record);
        };
        AgentOrchestrator::StepHandler onStep = [turn](const AgentActionStep& step) {
            // An English interface reads an English colon.
            const QString line = QStringLiteral("  ") + (step.success ? QStringLiteral("✓") : QStringLiteral("✗")) +
                                 u' ' + step.toolDescription + (turn->isZh ? QStringLiteral("：") : QStringLiteral(": ")) +
                                 step.message;
            if (!turn->thinking.isEmpty()) turn->thinking += u'\n';
            turn->thinking += line;
            if (turn->sheet) turn->sheet->notifyLive(*turn);
        };
        running.emplace(sheet->runAgent(std::move(orchestrator), std::move(history), modelText, std::move(llmCall),
                                        std::move(onStep), std::move(onStatus), std::move(approval),
                                        std::move(undoReady)));
    } catch (...) {
        sheet->store(*turn, AppStrings(turn->isZh).aiAgentStartFailed(errorText(std::current_exception())),
                     turn->thinking);
        sheet->endTurn(turn);
        co_return;
    }
    QString answer;
    std::exception_ptr failure;
    try {
        answer = co_await std::move(*running);
    } catch (...) {
        failure = std::current_exception();
    }
    // Stored whether or not the sheet is still open: what the turn did stays in its conversation,
    // with its steps and its undo.
    const QString stored = failure ? AppStrings(turn->isZh).aiAgentRunFailed(errorText(failure)) : answer;
    std::optional<QString> storedUndo;
    if (turn->undo && !turn->undo->isEmpty()) {
        // The turn's changes can be undone from the answer it is about to store, also after a
        // restart: the answer carries them.
        for (const AISession& s : container.read(aiSessionProvider).state().sessions)
            if (s.id == turn->sessionId) {
                container.read(aiSheetUndoProvider).set({turn->sessionId, int(s.messages.size()), stored, turn->undo});
                storedUndo = container.read(aiSheetUndoProvider).storedText(*turn->undo);
                break;
            }
    }
    storeIn(container, *turn, stored, turn->thinking, std::move(storedUndo));
    if (!turn->sheet) co_return;
    const QPointer<PellumAiSheetState> alive(turn->sheet);
    const bool stopped = turn->ended;
    turn->sheet->endTurn(turn);
    if (alive && !stopped && !stored.isEmpty()) emit alive->turnAnswered(stored);
}

QCoro::Task<bool> PellumAiSheetState::askApproval(std::shared_ptr<Turn> turn, AgentToolPtr tool, Json arguments) {
    PellumAiSheetState* sheet = turn->sheet;
    // A stopped turn, or one whose sheet closed, has nobody to ask: nothing destructive runs.
    if (!sheet || turn->ended) co_return false;
    auto question = std::make_shared<Question>();
    question->request = HitlApprovalRequest{std::move(tool), std::move(arguments)};
    question->turn = turn.get();
    sheet->m_questions.push_back(question);
    emit sheet->approvalChanged();
    auto answered = Completion::wait(question->answered);
    co_await answered;
    co_return question->approved;
}

std::optional<HitlApprovalRequest> PellumAiSheetState::pendingApproval() const {
    if (m_questions.isEmpty()) return std::nullopt;
    return m_questions.first()->request;
}

void PellumAiSheetState::answerApproval(bool approved) {
    // Nothing asked: a stale button changes nothing.
    if (m_questions.isEmpty()) return;
    const std::shared_ptr<Question> question = m_questions.takeFirst();
    question->approved = approved;
    emit approvalChanged();
    // The turn goes on after the card that asked is gone, not inside its button's click.
    QMetaObject::invokeMethod(this, [question] { question->answered->complete(); }, Qt::QueuedConnection);
}

void PellumAiSheetState::refuseQuestions(const Turn* turn) {
    QList<std::shared_ptr<Question>> refused;
    for (auto it = m_questions.begin(); it != m_questions.end();) {
        if (!turn || (*it)->turn == turn) {
            refused.push_back(*it);
            it = m_questions.erase(it);
        } else {
            ++it;
        }
    }
    if (refused.isEmpty()) return;
    emit approvalChanged();
    for (const auto& q : refused) {
        q->approved = false;
        q->answered->complete();
    }
}

AiSheetUndoNotifier::AiSheetUndoNotifier(ProviderContainer& container) : m_container(container) {
    // The undo stored with an answer. Of two (a write cut short between storing the new one and
    // dropping the one before), the one stored last; undos of the older form, stored without an
    // order, count as stored before any with one, and among themselves go by their session's time.
    const AISessionState& sessions = container.read(aiSessionProvider).state();
    const AISession* newest = nullptr;
    int index = -1;
    StoredUndo stored;
    const auto later = [&](const StoredUndo& undo, const AISession& session) {
        if (!newest) return true;
        if (undo.order || stored.order) return undo.order.value_or(-1) > stored.order.value_or(-1);
        return session.updatedAt > newest->updatedAt;
    };
    for (const AISession& s : sessions.sessions)
        for (int i = 0; i < s.messages.size(); ++i)
            if (const std::optional<QString> text = s.messages.at(i).value(QStringLiteral("undo"))) {
                StoredUndo undo = readStoredUndo(*text);
                m_lastOrder = std::max(m_lastOrder, undo.order.value_or(0));
                if (!later(undo, s)) continue;
                newest = &s;
                index = i;
                stored = std::move(undo);
            }
    if (!newest) return;
    std::optional<ToolRegistry> registry;
    const auto toolNamed = [&](const QString& name) -> AgentToolPtr {
        if (!registry) registry = container.read(toolRegistryProvider).value();
        return registry->getTool(name);
    };
    if (auto record = AgentUndoRecord::fromJson(stored.entries, toolNamed))
        setState({newest->id, index, newest->messages.at(index).content(), std::move(record)});
}

QString AiSheetUndoNotifier::storedText(const AgentUndoRecord& undo) {
    Json out = Json::object();
    out["order"] = ++m_lastOrder;
    out["entries"] = undo.toJson();
    return QString::fromStdString(json::dump(out));
}

void AiSheetUndoNotifier::set(AiSheetUndo undo) {
    const AiSheetUndo& before = state();
    // The stored undo goes with the one it was: replaced by another answer's, or used (the
    // answer keeps its chip, which then says so, but a restart offers nothing to undo again).
    if (before.record && (before.sessionId != undo.sessionId || before.index != undo.index || !undo.record))
        m_container.read(aiSessionProvider)
            .removeMessageValue(before.sessionId, before.index, QStringLiteral("undo"));
    setState(std::move(undo));
}

bool PellumAiSheetState::offersUndoAt(int index) const {
    const AiSheetUndo& undo = m_container.read(aiSheetUndoProvider).state();
    if ((!undo.record && !undo.undone) || undo.index != index) return false;
    const AISession& active = m_container.read(aiSessionProvider).state().activeSession();
    return active.id == undo.sessionId && index < active.messages.size() &&
           active.messages.at(index).role() == u"assistant" && active.messages.at(index).content() == undo.content;
}

QCoro::Task<AgentUndoOutcome> PellumAiSheetState::undoAgentTurn(ProviderContainer& container) {
    const AiSheetUndo undo = container.read(aiSheetUndoProvider).state();
    if (!undo.record) co_return AgentUndoOutcome{};
    // Taken at once: a second press while this undo runs finds nothing to undo. The answer keeps
    // its chip, which says so.
    container.read(aiSheetUndoProvider).set({undo.sessionId, undo.index, undo.content, nullptr, true});
    auto rollback = undo.record->rollbackAll();
    const AgentUndoOutcome outcome = co_await rollback;
    AISessionNotifier& sessions = container.read(aiSessionProvider);
    const QString assistant = QStringLiteral("assistant");
    for (const QString& text : agentUndoOutcomeTexts(container.read(stringsProvider).value(), outcome))
        sessions.addMessageToSession(undo.sessionId, assistant, text);
    co_return outcome;
}

QCoro::Task<LlmResponse> PellumAiSheetState::agentModelCall(std::shared_ptr<Turn> turn, AIService* ai,
                                                            AIConfig config, Json messages, Json tools) {
    auto request = ai->completeChatWithTools(std::move(config), std::move(messages), std::move(tools));
    std::optional<AgentLlmResponse> answered;
    std::optional<QString> refused;
    try {
        answered = co_await request;
    } catch (const AIRequestError& e) {
        if (turn->configResetFrom.isEmpty()) throw;
        refused = QString::fromUtf8(e.what());
    }
    // On the defaults that replaced an unreadable configuration, the failure the run reports says so.
    if (refused)
        throw AIRequestError(
            (*refused + u'\n' + AppStrings(turn->isZh).aiConfigWasReset(turn->configResetFrom))
                .toStdString());
    AgentLlmResponse reply = std::move(*answered);
    const QString reasoning = js::trim(reply.reasoningContent.value_or(QString()));
    if (!reasoning.isEmpty()) {
        if (!turn->thinking.isEmpty()) turn->thinking += QStringLiteral("\n\n");
        turn->thinking += reasoning;
        if (turn->sheet) turn->sheet->notifyLive(*turn);
    }
    co_return LlmResponse::fromAgentResponse(std::move(reply));
}

QCoro::Task<QString> PellumAiSheetState::runAgent(AgentOrchestrator orchestrator, Json history, QString userText,
                                                  AgentOrchestrator::LlmCall llmCall,
                                                  AgentOrchestrator::StepHandler onStep,
                                                  AgentOrchestrator::StatusHandler onStatus,
                                                  AgentOrchestrator::ApprovalHandler requestApproval,
                                                  AgentOrchestrator::UndoReadyHandler onUndoReady) {
    auto run = orchestrator.run(true, std::move(llmCall), std::move(history), std::move(onStep),
                                std::move(requestApproval), std::move(onStatus), std::move(userText),
                                std::move(onUndoReady));
    co_return co_await run;
}

void PellumAiSheetState::_stopStreaming() {
    if (!m_turn) return;
    const std::shared_ptr<Turn> turn = m_turn;
    if (!turn->answer.isEmpty()) store(*turn, turn->answer.toString(), turn->thinking);
    endTurn(turn);
    // Stopped, the turn asks nobody any more: what waits for the person is refused, and the agent
    // asks the model nothing more and runs no further tool. A tool already running finishes, and
    // the run then stores its answer with what it did.
    turn->stop->request();
    refuseQuestions(turn.get());
    if (turn->mode == AIMode::chat) turn->guard.reset();
}

void PellumAiSheetState::_regenerateAt(int index) {
    if (isGenerating() || !m_open) return;
    const AISession& active = m_container.read(aiSessionProvider).state().activeSession();
    if (index < 0 || index >= active.messages.size()) return;
    if (active.messages.at(index).role() != u"assistant") return;
    int question = index - 1;
    while (question >= 0 && active.messages.at(question).role() != u"user")
        --question;
    if (question < 0) return;
    const AIMessage& asked = active.messages.at(question);
    QString text = asked.content();
    const QList<AIAttachment> attachments = storedAttachments(asked);
    AIMode mode = m_container.read(aiModeProvider).state();
    if (const std::optional<AIMode> prefixed = takeModePrefix(text)) mode = *prefixed;
    const QString modelText = text + attachmentBlocks(attachments);
    m_container.read(aiSessionProvider).truncateMessagesFrom(index);
    _runGenerationFromActiveSession(mode, modelText, attachments);
}

void PellumAiSheetState::close() {
    if (!m_open) return;
    m_open = false;
    const auto working = m_working;
    m_working.clear();
    m_turn.reset();
    for (const auto& turn : working) {
        turn->sheet = nullptr;
        turn->guard.reset();
        // An agent turn ends as a stopped one: it stores its answer with what it already did.
        turn->stop->request();
    }
    // Every question still open is refused, so no destructive call runs after the sheet is gone.
    refuseQuestions(nullptr);
}

} // namespace kv
