#pragma once

#include "models/agent_llm_response.h"
#include "models/ai_config.h"
#include "platform/provider_container.h"
#include "services/sse_delta_decoder.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <utility>

class QObject;

namespace kv {

class NetworkThread;
class ThreadedReply;
struct Todo;

/// A failed AI request; the message is the text to show.
class AIRequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The outcome of the connection probe.
struct AIConnectionResult {
    bool success = false;
    qint64 latencyMs = 0;
    QString message;
    /// {"success", "latencyMs", "message"}
    Json toMap() const;
};

/// The application's client of an OpenAI-compatible chat model and transcription endpoint. Every
/// call takes the configuration to use; the service keeps none and owns only its one network
/// access manager, on a thread of its own. Failures are AIRequestErrors whose message is the text to show (time-out and
/// transport texts are Qt's). Requests, bodies and keys are never logged.
///
/// Messages and tools are JSON arrays in the OpenAI form; keys the service does not know (such as
/// "tool_calls" and "tool_call_id") are sent unchanged.
class AIService {
public:
    /// How long each kind of request may take, in milliseconds.
    struct Timeouts {
        int streamMs = 45000;     ///< a stream, until its status and headers arrive
        int completeMs = 40000;   ///< `completeChat`, the whole exchange
        int toolsMs = 60000;      ///< `completeChatWithTools`, the whole exchange
        int imageMs = 75000;      ///< any chat call whose messages carry an image
        int probeMs = 15000;      ///< the connection probe, the whole exchange
        int transcribeMs = 40000; ///< a transcription, until its status and headers arrive
        int audioFetchMs = 15000; ///< fetching remote audio, the whole exchange
    };

    explicit AIService(Timeouts timeouts);
    AIService();
    virtual ~AIService();
    AIService(const AIService&) = delete;
    AIService& operator=(const AIService&) = delete;

    /// Called for every streamed delta as soon as its line is complete; answers false to stop
    /// (the response is then cancelled and the stream ends normally).
    using DeltaHandler = std::function<bool(const AIStreamDelta&)>;
    using TextHandler = std::function<bool(const QString&)>;

    /// Streams an answer with its reasoning. Completes at "data: [DONE]", at the end of the body, or
    /// when the handler stops it; when `guard` is given and destroyed, the response is cancelled at
    /// once and the handler is not called again. Throws AIRequestError (no key for a remote
    /// endpoint, an error status, a time-out before the headers, a broken connection, bytes that
    /// are not UTF-8).
    virtual QCoro::Task<> streamChatWithReasoning(AIConfig config, Json messages, DeltaHandler onDelta,
                                                  QObject* guard = nullptr);
    /// The same stream with only the non-empty answer texts.
    virtual QCoro::Task<> streamChat(AIConfig config, Json messages, TextHandler onText,
                                     QObject* guard = nullptr);
    /// The answer's content ("" when it has none).
    virtual QCoro::Task<QString> completeChat(AIConfig config, Json messages);
    /// An answer that may ask for tools; `tools` in the function-tool form, an empty list sends none.
    /// Sent without a key when none is set.
    virtual QCoro::Task<AgentLlmResponse> completeChatWithTools(AIConfig config, Json messages, Json tools);
    /// A short request that tells whether the endpoint answers; never throws.
    virtual QCoro::Task<AIConnectionResult> testConnection(AIConfig config);

    /// The transcript (trimmed, possibly "") of a local audio file or of a blob:/http(s) address.
    virtual QCoro::Task<QString> transcribeAudio(QString path, AIConfig config, QString fileName,
                                                 QString language, QString mimeType);

    /// One sentence about the completed tasks from the chat model; no tasks, or an empty answer,
    /// give the local sentence. Failures of the request reach the caller.
    virtual QCoro::Task<QString> generateCompletedTasksOneLineSummary(QList<Todo> tasks, AIConfig config,
                                                                      bool isZh);
    /// One sentence about the completed tasks, built without the network.
    static QString buildLocalCompletedOneLineSummary(const QList<Todo>& tasks, bool isZh);
    /// Line breaks become one blank; a leading list marker or numbering is removed; trimmed.
    static QString cleanOneLineAnswer(const QString& answer);

    /// The chat-completions address: trimmed, one trailing "/" dropped, then "/chat/completions"
    /// after a final "/v1", else "/v1/chat/completions".
    static QUrl buildCompletionsUri(const QString& baseUrl);
    /// The transcription address, by the same rule with "/audio/transcriptions".
    static QUrl buildTranscriptionsUri(const QString& asrBaseUrl);
    /// Whether any message carries an image part.
    static bool hasImagePayload(const Json& messages);
    /// The model to ask: image requests on the vision domain (or a "deepseek-" model) go to its
    /// vision model; an empty model becomes "deepseek-chat".
    static QString resolveEffectiveModel(const AIConfig& config, const Json& messages);
    /// Messages for `model`: unchanged for a vision-capable model, else list contents flattened to
    /// text with "[图片附件]" for each image.
    static Json sanitizeMessagesForModel(const Json& messages, const QString& model);
    /// The file name to send and the content type of the audio part.
    static std::pair<QString, QString> resolveAudioFileMeta(const QString& path, const QString& fileName,
                                                            const QString& mimeType);

    /// The texts of the no-key failures.
    static QString noKeyMessage();
    /// The official channel is on but this installation supplies no key for it.
    static QString noOfficialChannelMessage();
    /// The no-key failure for `config`: one of the two above.
    static QString noKeyMessage(const AIConfig& config);
    /// A model reply that could not be read (its tool call's arguments nested too deeply, or not of
    /// the reply's form): nothing of it was run. Not the network's or the key's fault.
    static QString replyUnreadableMessage();
    /// `error`, a failure this service raised, for a person reading in Chinese (`zh`) or English:
    /// the no-key failures worded in that language alone; any other text (a server's) as it came.
    static QString failureInLanguage(const QString& error, bool zh);
    static QString noAsrKeyMessage();

protected:
    const Timeouts& timeouts() const { return m_timeouts; }

private:
    struct Exchange;
    enum class TimeoutScope { WholeExchange, UntilHeaders };
    /// Runs one request to its end; throws AIRequestError on a time-out or a transport failure.
    QCoro::Task<Exchange> exchange(ThreadedReply* reply, int timeoutMs, TimeoutScope scope);
    QCoro::Task<QByteArray> readAudio(QString path);

    Timeouts m_timeouts;
    std::unique_ptr<NetworkThread> m_network;
};

/// The one AI client of the application; tests override it in their own container.
inline const Provider<AIService> aiServiceProvider{"aiServiceProvider",
                                                   [](Ref&) { return std::make_unique<AIService>(); }};

} // namespace kv
