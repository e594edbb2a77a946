#pragma once

#include "models/ai_config.h"
#include "models/todo.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace kv {

/// A failed AI request; the message is the text to show.
class AIRequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Talks to the configured OpenAI-compatible chat endpoint.
class AIService {
public:
    static AIService& instance();

    /// One sentence about the completed tasks, built without the network.
    static QString buildLocalCompletedOneLineSummary(const QList<Todo>& tasks, bool isZh);

    /// One sentence about the completed tasks from one non-streaming chat completion. No tasks
    /// give the local sentence; an empty answer too. Throws AIRequestError on a missing endpoint,
    /// a network failure, a time-out or an error status.
    QCoro::Task<QString> generateCompletedTasksOneLineSummary(QList<Todo> tasks, AIConfig config, bool isZh);

    /// The chat-completions address for a base address ("…/v1/chat/completions").
    static QString chatCompletionsUrl(const QString& baseUrl);
    /// Line breaks become one blank; a leading list marker or numbering is removed; trimmed.
    static QString cleanOneLineAnswer(const QString& answer);

    /// The request time-out in milliseconds.
    static constexpr int kTimeoutMs = 30000;

private:
    AIService() = default;
    QNetworkAccessManager& network();
    QNetworkAccessManager* m_network = nullptr;
};

} // namespace kv
