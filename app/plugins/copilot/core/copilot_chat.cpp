/*
 * Holds a conversation with the AI service and streams one answer at a time. Sending appends a
 * question and regenerating cuts the list back; both then make a fresh run, mark it as the current
 * one and launch a detached coroutine that adds pieces to the partial text. The chat and the
 * coroutine share the run, and the coroutine reaches the chat only through the run's back pointer,
 * so clearing that pointer makes late pieces and results fall away. A completed, failed or stopped
 * answer goes through the same finishing step, while clearing skips it.
 */
#include "plugins/copilot/core/copilot_chat.h"

#include "core/app_strings.h"
#include "platform/async.h"
#include "providers/ai_config_provider.h"
#include "providers/strings_provider.h"
#include "services/ai_service.h"
#include "utils/js_text.h"

namespace kv {

/// One streamed answer. `chat` is cleared when the chat stops caring about it (stop, clear, the
/// chat's end); destroying `guard` cancels the request.
struct CopilotChat::Run {
    CopilotChat* chat = nullptr;
    std::unique_ptr<QObject> guard = std::make_unique<QObject>();
};

CopilotChat::CopilotChat(ProviderContainer& container, QObject* parent) : QObject(parent), m_container(container) {}

CopilotChat::~CopilotChat() {
    // The coroutine may hold its share of the run longer than this object lives. The pointer goes
    // first, so whatever the cancellation sets off already finds no chat.
    if (m_run) {
        m_run->chat = nullptr;
        m_run->guard.reset();
    }
}

QString CopilotChat::stoppedSuffix(bool isZh) {
    return isZh ? QStringLiteral("\n\n*(已终止生成)*") : QStringLiteral("\n\n*(Generation stopped)*");
}

bool CopilotChat::send(const QString& text) {
    const QString trimmed = js::trim(text);
    if (trimmed.isEmpty() || m_run) return false;
    m_messages.append({QStringLiteral("user"), trimmed});
    startStreaming();
    return true;
}

void CopilotChat::startStreaming() {
    auto run = std::make_shared<Run>();
    run->chat = this;
    // Set before changed() is emitted, so that listeners see isStreaming() as true, and before the
    // stream starts, so that finish() recognises the run even when the request fails at once.
    m_run = run;
    m_partial.clear();
    Json messages = Json::array();
    // The whole history is sent. Failure texts and stop notes go with it, since they are stored as
    // ordinary assistant messages.
    for (const Message& m : m_messages)
        messages.push_back(Json{{"role", m.role.toStdString()}, {"content", m.content.toStdString()}});
    emit changed();
    const AIConfig config = m_container.read(aiConfigProvider).state();
    fireAndForget(stream(run, &m_container.read(aiServiceProvider), config, std::move(messages),
                         m_container.read(stringsProvider).value()));
}

QCoro::Task<> CopilotChat::stream(std::shared_ptr<Run> run, AIService* ai, AIConfig config, Json messages,
                                  AppStrings strings) {
    // Captures the run and not the chat: a piece that comes late finds a null pointer instead of a
    // destroyed object.
    auto onText = [run](const QString& piece) {
        if (!run->chat) return false;
        run->chat->m_partial.append(piece);
        emit run->chat->partialChanged();
        return true;
    };
    QString failure;
    try {
        co_await ai->streamChat(std::move(config), std::move(messages), onText, run->guard.get());
    } catch (const AIRequestError& e) {
        const QString error = AIService::failureInLanguage(QString::fromUtf8(e.what()), strings.isZh());
        // A reply that came but could not be read wholly is no fault of the key or the network.
        failure = QString::fromUtf8(e.what()) == AIService::replyUnreadableMessage()
                      ? strings.aiRequestFailed(error)
                      : strings.aiRequestFailedCheckKey(error);
        // The defaults that replaced an unreadable configuration: say so rather than ask for a key.
        if (run->chat) {
            const QString& resetFrom = run->chat->m_container.read(aiConfigProvider).resetFrom();
            if (!resetFrom.isEmpty())
                failure = strings.aiRequestFailed(error) + u'\n' + strings.aiConfigWasReset(resetFrom);
        }
    } catch (const std::exception& e) {
        failure = strings.aiCannotSendRequest(QString::fromUtf8(e.what()));
    } catch (...) {
        failure = strings.aiCannotSendRequest(strings.isZh() ? QStringLiteral("未知错误") : QStringLiteral("Unknown error"));
    }
    // stop(), clear() and the destructor may have cleared the pointer while the coroutine was
    // suspended.
    if (!run->chat) co_return;
    // An error drops what had arrived: only the failure is kept.
    run->chat->finish(run, failure.isEmpty() ? run->chat->m_partial.toString() : failure);
}

void CopilotChat::finish(const std::shared_ptr<Run>& run, const QString& answer) {
    // The run is dropped and the message stored before changed() is emitted, so listeners see both
    // together.
    if (m_run != run) return;
    run->chat = nullptr;
    m_run.reset();
    if (!answer.isEmpty()) m_messages.append({QStringLiteral("assistant"), answer});
    m_partial.clear();
    emit changed();
}

void CopilotChat::stop() {
    if (!m_run) return;
    // A copy of its own is needed: finish() resets m_run, and the guard is released only after
    // that.
    const std::shared_ptr<Run> run = m_run;
    finish(run, m_partial.isEmpty() ? QString()
                                    : m_partial.toString() + stoppedSuffix(m_container.read(stringsProvider).value().isZh()));
    run->guard.reset();
}

void CopilotChat::regenerate(int index) {
    if (m_run || index < 0 || index >= m_messages.size()) return;
    if (m_messages[index].role != QLatin1String("assistant")) return;
    bool asked = false;
    for (int i = 0; i < index && !asked; ++i)
        asked = m_messages[i].role == QLatin1String("user");
    if (!asked) return;
    // With question, answer, question, answer, index 1 leaves just the first question to be
    // answered again.
    m_messages.erase(m_messages.begin() + index, m_messages.end());
    startStreaming();
}

void CopilotChat::clear() {
    // Does not go through finish(), which would emit changed() before the messages are gone.
    if (m_run) {
        m_run->chat = nullptr;
        m_run->guard.reset();
        m_run.reset();
    }
    m_messages.clear();
    m_partial.clear();
    emit changed();
}

} // namespace kv
