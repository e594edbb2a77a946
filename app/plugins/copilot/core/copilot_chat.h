#pragma once

#include "models/ai_config.h"
#include "utils/streamed_text.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kv {

class AIService;
class AppStrings;
class ProviderContainer;

/// The floating copilot's conversation: kept in memory only, one answer streamed at a time
/// through the AI service. Failures become assistant messages. Destroying the chat cancels the
/// running stream; nothing that arrives afterwards changes anything.
class CopilotChat : public QObject {
    Q_OBJECT
public:
    struct Message {
        QString role; ///< "user" or "assistant"
        QString content;
        bool operator==(const Message&) const = default;
    };

    explicit CopilotChat(ProviderContainer& container, QObject* parent = nullptr);
    ~CopilotChat() override;

    const QList<Message>& messages() const { return m_messages; }
    bool isStreaming() const { return bool(m_run); }
    /// The answer received so far while streaming, put together on each call; a view that follows
    /// it reads its size and what was added since it last looked.
    QString partialAnswer() const { return m_partial.toString(); }
    qsizetype partialSize() const { return m_partial.size(); }
    QString partialFrom(qsizetype from) const { return m_partial.from(from); }

    /// Sends the trimmed `text` and starts an answer; false (nothing done) when it is blank or an
    /// answer is streaming.
    bool send(const QString& text);
    /// Ends the running answer; what arrived is kept with a note that it was stopped.
    void stop();
    /// Answers again from the question before the assistant message at `index`, dropping that
    /// message and all after it; ignored while streaming or when there is no such question.
    void regenerate(int index);
    /// Removes every message and cancels the running answer.
    void clear();

    static QString stoppedSuffix(bool isZh = true);

signals:
    /// The messages or the streaming flag changed.
    void changed();
    /// A piece was added to the partial answer.
    void partialChanged();

private:
    struct Run;
    void startStreaming();
    /// Ends `run` as the running answer; `answer` (when not empty) becomes an assistant message.
    void finish(const std::shared_ptr<Run>& run, const QString& answer);
    /// Failures are written in the language of `strings`, the one the question was asked in.
    static QCoro::Task<> stream(std::shared_ptr<Run> run, AIService* ai, AIConfig config, Json messages,
                                AppStrings strings);

    ProviderContainer& m_container;
    QList<Message> m_messages;
    StreamedText m_partial;
    std::shared_ptr<Run> m_run;
};

} // namespace kv
