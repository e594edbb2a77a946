// The chat-completions calls of AIService: streamed, complete and tool-enabled answers and the
// connection probe, over the service's one network access manager.

#include "models/json_parse.h"
#include "platform/async.h"
#include "platform/worker.h"
#include "services/ai_service.h"
#include "services/ai_service_network.h"
#include "utils/completion.h"
#include "utils/js_text.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace kv {

using namespace ai_network;

namespace {

/// How much of a streamed body is decoded in one turn of the event loop (a few milliseconds).
constexpr qsizetype kFeedSlice = 256 * 1024;

QString jsonText(const Json& value) {
    return json::toQString(value);
}

/// The part of an error response's body a failure message carries: an endpoint or a proxy may
/// answer with a whole HTML page of megabytes, which would then be shown, laid out and stored with
/// the chat. The first 2,000 characters stay, followed by "…" when the body went on; a character
/// made of two UTF-16 units is never cut in half.
QString errorBodyText(const QByteArray& body) {
    constexpr qsizetype kShown = 2000;
    // Decoding more than the part kept would only cost time: four bytes make at most one character.
    QString text = QString::fromUtf8(body.left(kShown * 4 + 4));
    if (text.size() <= kShown && body.size() <= kShown * 4 + 4) return text;
    qsizetype cut = std::min(kShown, text.size());
    if (cut > 0 && cut < text.size() && text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate())
        --cut;
    text.truncate(cut);
    return text + QChar(0x2026);
}

std::string errorText(const char* prefix, int status, const QByteArray& body) {
    return (QString::fromLatin1(prefix) + QString::number(status) + QStringLiteral("): ") +
            errorBodyText(body))
        .toStdString();
}

bool mayGoWithoutKey(const AIConfig& config) {
    return config.baseUrl.contains(QLatin1String("localhost")) ||
           config.baseUrl.contains(QLatin1String("127.0.0.1"));
}

QNetworkRequest chatRequest(const AIConfig& config, bool streamed) {
    QNetworkRequest request(AIService::buildCompletionsUri(config.baseUrl));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/json; charset=utf-8"));
    if (streamed) request.setRawHeader("Accept", "text/event-stream");
    setBearer(request, config.effectiveApiKey());
    return request;
}

/// Whether `model` reads pictures: its messages go out as they are.
bool readsPictures(const QString& model) {
    const QString id = model.toLower();
    return id == QLatin1String("deepseek-flash") || id.contains(QLatin1String("vision")) ||
           id.contains(QLatin1String("4o")) || id.contains(QLatin1String("gemini")) ||
           id.contains(QLatin1String("vl"));
}

/// The body of a chat request; `messages` (with pictures, tens of megabytes) are moved in, not
/// copied, when the model takes them as they are.
Json chatBody(const AIConfig& config, Json messages, bool stream) {
    const QString model = AIService::resolveEffectiveModel(config, messages);
    Json body = Json::object();
    body["model"] = model.toStdString();
    body["messages"] =
        readsPictures(model) ? std::move(messages) : AIService::sanitizeMessagesForModel(messages, model);
    body["temperature"] = config.temperature;
    body["stream"] = stream;
    return body;
}

/// Writes a JSON text straight into a byte array, so that a body of tens of megabytes is written
/// once instead of into a string and then copied.
class ByteArrayOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit ByteArrayOutput(QByteArray& out) : m_out(out) {}
    void write_character(char c) override { m_out.append(c); }
    void write_characters(const char* s, std::size_t length) override { m_out.append(s, qsizetype(length)); }

private:
    QByteArray& m_out;
};

/// About the length of `value`'s JSON text (its strings unescaped), to reserve it at once.
qsizetype textLengthGuess(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string:
        return qsizetype(value.get_ref<const std::string&>().size()) + 2;
    case Json::value_t::object: {
        qsizetype n = 2;
        for (auto it = value.begin(); it != value.end(); ++it)
            n += qsizetype(it.key().size()) + 4 + textLengthGuess(it.value());
        return n;
    }
    case Json::value_t::array: {
        qsizetype n = 2;
        for (const Json& v : value)
            n += 1 + textLengthGuess(v);
        return n;
    }
    default:
        return 24;
    }
}

QByteArray bytesOf(const Json& body) {
    QByteArray out;
    out.reserve(textLengthGuess(body) + 1024);
    nlohmann::detail::serializer<Json> serializer(std::make_shared<ByteArrayOutput>(out), ' ');
    serializer.dump(body, false, false, 0);
    return out;
}

void logRequest(const char* kind, const QNetworkRequest& request, const QString& model) {
    qDebug().noquote() << "[AIService]" << kind << "model" << model << "host" << request.url().host();
}

void logRequest(const char* kind, const QNetworkRequest& request, const Json& body) {
    const auto model = body.find("model");
    logRequest(kind, request, model != body.end() && model->is_string() ? jsonText(*model) : QString());
}

/// A request body ready to send, with the model it asks.
struct EncodedBody {
    QString model;
    QByteArray bytes;
};

/// Builds and encodes a chat body; the messages are moved into it (the model's text-only form
/// replaces them for a model without pictures).
EncodedBody encodeChatBody(const AIConfig& config, Json messages, bool stream, Json tools = Json()) {
    Json body = chatBody(config, std::move(messages), stream);
    if (tools.is_array() && !tools.empty()) {
        body["tools"] = std::move(tools);
        body["tool_choice"] = "auto";
    }
    EncodedBody out;
    out.model = jsonText(body["model"]);
    out.bytes = bytesOf(body);
    return out;
}

/// The reply body as a JSON object; the parser's message when it is not one.
Json replyObject(const QByteArray& body) {
    Json reply;
    try {
        reply = json::parse(std::string_view(body.constData(), size_t(body.size())));
    } catch (const Json::exception& e) {
        qDebug().noquote() << "[AIService] unreadable reply: " << e.what();
        throw AIRequestError(AIService::replyUnreadableMessage().toStdString());
    }
    if (!reply.is_object()) {
        qDebug().noquote() << "[AIService] unreadable reply: not a JSON object";
        throw AIRequestError(AIService::replyUnreadableMessage().toStdString());
    }
    return reply;
}

/// `choices[0].message.content` as text ("" for null); any other shape fails.
QString answerContent(const Json& reply) {
    const Json* choices = json::find(reply, "choices");
    if (!choices || !choices->is_array() || choices->empty() || !choices->front().is_object())
        throw AIRequestError("AI response has no choices");
    const Json* message = json::find(choices->front(), "message");
    if (!message || !message->is_object()) throw AIRequestError("AI response has no message");
    const auto content = message->find("content");
    if (content == message->end() || content->is_null()) return {};
    if (!content->is_string()) throw AIRequestError("AI response content is not a text");
    return jsonText(*content);
}

} // namespace

AIService::AIService(Timeouts timeouts)
    : m_timeouts(timeouts), m_network(std::make_unique<NetworkThread>()) {}
AIService::AIService() : AIService(Timeouts{}) {}
AIService::~AIService() = default;

Json AIConnectionResult::toMap() const {
    return Json{{"success", success}, {"latencyMs", latencyMs}, {"message", message.toStdString()}};
}

QString AIService::noKeyMessage() {
    return QStringLiteral("请先在「设置 - 模型助手」中配置您的 API Key 后使用");
}

QString AIService::noOfficialChannelMessage() {
    return QStringLiteral("官方通道未在此安装中提供 (Official channel not available in this installation)");
}

QString AIService::replyUnreadableMessage() {
    return QStringLiteral("模型的回复中有无法读取的内容（格式有误或嵌套过深），这部分未显示也未执行");
}

QString AIService::failureInLanguage(const QString& error, bool zh) {
    if (error == replyUnreadableMessage())
        return zh ? error
                  : QStringLiteral("Part of the model's reply could not be read (malformed or nested too "
                                   "deeply); it was neither shown nor run");
    if (error == noKeyMessage())
        return zh ? error : QStringLiteral("Set up your API Key in “Settings - Model Assistant” first");
    if (error == noOfficialChannelMessage())
        return zh ? QStringLiteral("官方通道未在此安装中提供")
                  : QStringLiteral("Official channel not available in this installation");
    return error;
}

QString AIService::noKeyMessage(const AIConfig& config) {
    // With the official channel on, the missing key is the installation's, not the person's.
    return config.useOfficialKey ? noOfficialChannelMessage() : noKeyMessage();
}

QUrl AIService::buildCompletionsUri(const QString& baseUrl) {
    return QUrl(apiAddress(baseUrl, QStringLiteral("/chat/completions")));
}

QUrl AIService::buildTranscriptionsUri(const QString& asrBaseUrl) {
    return QUrl(apiAddress(asrBaseUrl, QStringLiteral("/audio/transcriptions")));
}

bool AIService::hasImagePayload(const Json& messages) {
    if (!messages.is_array()) return false;
    for (const Json& message : messages) {
        if (!message.is_object()) continue;
        const auto content = message.find("content");
        if (content == message.end() || !content->is_array()) continue;
        for (const Json& part : *content) {
            if (!part.is_object()) continue;
            const auto type = part.find("type");
            if (type != part.end() && type->is_string() && type->get_ref<const std::string&>() == "image_url")
                return true;
            if (json::find(part, "image_url")) return true;
        }
    }
    return false;
}

QString AIService::resolveEffectiveModel(const AIConfig& config, const Json& messages) {
    QString model = js::trim(config.modelName);
    if (hasImagePayload(messages) &&
        (config.baseUrl.toLower().contains(DeploymentSettings::visionRoutingDomain()) ||
         model.startsWith(QLatin1String("deepseek-")))) {
        const QString vision = QStringLiteral("deepseek-flash");
        if (model != vision) {
            qDebug().noquote() << QStringLiteral("[AIService] 发现图片附件，自动将模型 \"") + model +
                                      QStringLiteral("\" 路由至支持视觉的 \"deepseek-flash\"");
            model = vision;
        }
        return model;
    }
    return model.isEmpty() ? QStringLiteral("deepseek-chat") : model;
}

Json AIService::sanitizeMessagesForModel(const Json& messages, const QString& model) {
    if (readsPictures(model) || !messages.is_array()) return messages;
    Json out = Json::array();
    for (const Json& message : messages) {
        const auto content = message.is_object() ? message.find("content") : message.end();
        if (!message.is_object() || content == message.end() || !content->is_array()) {
            out.push_back(message);
            continue;
        }
        QString text;
        for (const Json& part : *content) {
            if (!part.is_object()) continue;
            const auto type = part.find("type");
            const std::string kind =
                type != part.end() && type->is_string() ? type->get<std::string>() : std::string();
            if (kind == "text") {
                const Json* t = json::find(part, "text");
                if (t && t->is_string()) text += jsonText(*t);
            } else if (kind == "image_url" || json::find(part, "image_url")) {
                text += QStringLiteral("\n[图片附件]\n");
            }
        }
        Json copy = message;
        copy["content"] = js::trim(text).toStdString();
        out.push_back(std::move(copy));
    }
    return out;
}

QCoro::Task<AIService::Exchange> AIService::exchange(ThreadedReply* started, int timeoutMs,
                                                     TimeoutScope scope) {
    ReplyPtr reply(started);
    auto done = std::make_shared<Completion>();
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&timer, &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
        timedOut = true;
        r->abort();
    });
    if (scope == TimeoutScope::UntilHeaders)
        QObject::connect(reply.get(), &ThreadedReply::metaDataChanged, &timer, &QTimer::stop);
    QObject::connect(reply.get(), &ThreadedReply::finished, done.get(), &Completion::complete);
    timer.start(timeoutMs);
    if (!reply->isFinished()) {
        auto step = Completion::wait(done);
        co_await step;
    }
    timer.stop();
    if (timedOut) throw AIRequestError(timeoutText().toStdString());
    const int status = statusOf(*reply);
    if (status == 0 || isTransportError(reply->error()))
        throw AIRequestError(reply->errorString().toStdString());
    Exchange result{status, reply->readAll()};
    const QVariant length = reply->contentLength();
    if (length.isValid() && result.body.size() < length.toLongLong())
        throw AIRequestError(closedText().toStdString());
    co_return result;
}

QCoro::Task<QString> AIService::completeChat(AIConfig config, Json messages) {
    const QString key = config.effectiveApiKey();
    if (key.isEmpty() && !mayGoWithoutKey(config)) throw AIRequestError(noKeyMessage(config).toStdString());
    const bool image = hasImagePayload(messages);
    const QNetworkRequest request = chatRequest(config, false);
    // Built and encoded on a worker: with pictures the body runs to tens of megabytes.
    auto encode = runOnWorker([config, messages = std::move(messages)]() mutable {
        return encodeChatBody(config, std::move(messages), false);
    });
    EncodedBody body = co_await encode;
    logRequest("chat", request, body.model);
    ThreadedReply* reply = m_network->post(request, body.bytes);
    body.bytes = QByteArray();
    auto step =
        exchange(reply, image ? m_timeouts.imageMs : m_timeouts.completeMs, TimeoutScope::WholeExchange);
    const Exchange result = co_await step;
    if (!isSuccess(result.status))
        throw AIRequestError(errorText("AI API error (HTTP ", result.status, result.body));
    co_return answerContent(replyObject(result.body));
}

QCoro::Task<AgentLlmResponse> AIService::completeChatWithTools(AIConfig config, Json messages, Json tools) {
    // A step goes out without a key of the person's own, but not on an official channel that this
    // installation does not have: the answer would only be the endpoint's refusal.
    if (config.useOfficialKey && config.effectiveApiKey().isEmpty() && !mayGoWithoutKey(config))
        throw AIRequestError(noOfficialChannelMessage().toStdString());
    const bool image = hasImagePayload(messages);
    const QNetworkRequest request = chatRequest(config, false);
    auto encode = runOnWorker([config, messages = std::move(messages), tools = std::move(tools)]() mutable {
        return encodeChatBody(config, std::move(messages), false, std::move(tools));
    });
    EncodedBody body = co_await encode;
    logRequest("tools", request, body.model);
    ThreadedReply* reply = m_network->post(request, body.bytes);
    body.bytes = QByteArray();
    auto step = exchange(reply, image ? m_timeouts.imageMs : m_timeouts.toolsMs, TimeoutScope::WholeExchange);
    const Exchange result = co_await step;
    if (!isSuccess(result.status))
        throw AIRequestError(errorText("Agent API error (HTTP ", result.status, result.body));
    // Read on a worker: a tool call's arguments (a whole note to write) may run to megabytes, and
    // they are decoded twice (the body, then the arguments' own JSON text).
    auto read = runOnWorker([body = result.body] {
        Json answer = replyObject(body);
        try {
            return AgentLlmResponse::fromOpenAIJson(std::move(answer));
        } catch (const JsonFormatError& e) {
            qDebug().noquote() << "[AIService] unreadable tool reply: " << e.what();
            throw AIRequestError(replyUnreadableMessage().toStdString());
        }
    });
    co_return co_await read;
}

QCoro::Task<AIConnectionResult> AIService::testConnection(AIConfig config) {
    QElapsedTimer stopwatch;
    stopwatch.start();
    if (config.effectiveApiKey().isEmpty() && !mayGoWithoutKey(config))
        co_return AIConnectionResult{false, 0, QStringLiteral("请先填写 API Key (Please enter an API Key)")};
    try {
        const QNetworkRequest request = chatRequest(config, false);
        Json body = Json::object();
        body["model"] = js::trim(config.modelName).toStdString();
        body["messages"] = Json::array({Json{{"role", "user"}, {"content", "Hi"}}});
        body["max_tokens"] = 5;
        logRequest("probe", request, body);
        ThreadedReply* reply = m_network->post(request, bytesOf(body));
        auto step = exchange(reply, m_timeouts.probeMs, TimeoutScope::WholeExchange);
        const Exchange result = co_await step;
        const qint64 elapsed = stopwatch.elapsed();
        if (isSuccess(result.status))
            co_return AIConnectionResult{true, elapsed,
                                         QStringLiteral("Connected successfully (") +
                                             QString::number(elapsed) + QStringLiteral("ms)")};
        QString detail = errorBodyText(result.body);
        const Json parsed =
            json::tryParse(std::string_view(result.body.constData(), size_t(result.body.size())));
        if (!parsed.is_discarded() && parsed.is_object()) {
            const Json* error = json::find(parsed, "error");
            const Json* message = error && error->is_object() ? json::find(*error, "message") : nullptr;
            if (message && message->is_string()) detail = jsonText(*message);
        }
        co_return AIConnectionResult{false, elapsed,
                                     QStringLiteral("HTTP ") + QString::number(result.status) +
                                         QStringLiteral(": ") + detail};
    } catch (const std::exception& e) {
        co_return AIConnectionResult{false, stopwatch.elapsed(), QString::fromUtf8(e.what())};
    }
}

QCoro::Task<> AIService::streamChatWithReasoning(AIConfig config, Json messages, DeltaHandler onDelta,
                                                 QObject* guard) {
    const QString key = config.effectiveApiKey();
    if (key.isEmpty() && !mayGoWithoutKey(config)) throw AIRequestError(noKeyMessage(config).toStdString());
    const bool image = hasImagePayload(messages);
    const QNetworkRequest request = chatRequest(config, true);
    // With pictures as data URLs the body runs to tens of megabytes: it is built and encoded on a
    // worker, so the window's thread only hands it to the network.
    QPointer<QObject> guardAlive(guard);
    auto encode = runOnWorker([config, messages = std::move(messages)]() mutable {
        return encodeChatBody(config, std::move(messages), true);
    });
    EncodedBody body = co_await encode;
    if (guard && !guardAlive) co_return; // cancelled while the body was built
    logRequest("stream", request, body.model);

    ReplyPtr reply(m_network->post(request, body.bytes));
    body.bytes = QByteArray();
    auto done = std::make_shared<Completion>();
    SseDeltaDecoder decoder;
    bool ended = false; // [DONE], stopped by the handler, or cancelled by the guard
    bool timedOut = false;
    QString failure;
    std::exception_ptr handlerError;
    qint64 received = 0;

    QTimer timer;
    timer.setSingleShot(true);
    // Ends the exchange at once: nothing more is read and the response is cancelled.
    auto finish = [&, r = reply.get()] {
        timer.stop();
        QObject::disconnect(r, nullptr, done.get(), nullptr);
        QObject::disconnect(r, nullptr, &timer, nullptr);
        if (!r->isFinished()) r->abort();
        done->complete();
    };
    QObject::connect(&timer, &QTimer::timeout, reply.get(), [&] {
        timedOut = true;
        finish();
    });
    QObject::connect(reply.get(), &ThreadedReply::metaDataChanged, &timer, &QTimer::stop);
    // The body is decoded in slices, each in its own turn of the event loop: a fast server can
    // hand over a megabyte at once, and the window answers between the slices. What arrived and
    // is not decoded yet is kept as the pieces it came in (joining them would copy it all again).
    QList<QByteArray> pending;
    qsizetype pendingAt = 0; ///< in the first piece
    bool bodyEnded = false;
    bool feedQueued = false;
    std::function<void()> feedSome;
    auto queueFeed = [&] {
        if (feedQueued) return;
        feedQueued = true;
        // `done` is held here: once it is done, this exchange's locals may be gone.
        QTimer::singleShot(0, done.get(), [d = done, &feedSome, &feedQueued] {
            if (d->isDone()) return;
            feedQueued = false;
            feedSome();
        });
    };
    feedSome = [&] {
        if (done->isDone()) return;
        SseDeltaDecoder::Step step = SseDeltaDecoder::Step::More;
        for (qsizetype budget = kFeedSlice;
             step == SseDeltaDecoder::Step::More && budget > 0 && !pending.isEmpty();) {
            const QByteArray piece = pending.first(); // held while it is read
            const QByteArrayView slice(piece.constData() + pendingAt,
                                       std::min(budget, piece.size() - pendingAt));
            budget -= slice.size();
            pendingAt += slice.size();
            if (pendingAt == piece.size()) {
                pending.removeFirst();
                pendingAt = 0;
            }
            try {
                step = decoder.feed(slice, onDelta);
            } catch (...) {
                handlerError = std::current_exception();
                step = SseDeltaDecoder::Step::Stopped;
            }
            // Ended meanwhile (the guard went away while a delta was handled): nothing more is read.
            if (done->isDone()) return;
        }
        switch (step) {
        case SseDeltaDecoder::Step::More:
            if (!pending.isEmpty()) {
                queueFeed();
                return;
            }
            if (bodyEnded) finish();
            return;
        case SseDeltaDecoder::Step::Done:
        case SseDeltaDecoder::Step::Stopped:
            ended = true;
            break;
        case SseDeltaDecoder::Step::Malformed:
            failure = QStringLiteral("The AI response stream is not valid UTF-8");
            break;
        case SseDeltaDecoder::Step::Unreadable:
            qDebug().noquote() << "[AIService] unreadable stream part: nested too deeply";
            failure = AIService::replyUnreadableMessage();
            break;
        }
        finish();
    };
    auto readBody = [&, r = reply.get()] {
        if (done->isDone()) return;
        timer.stop();
        if (!isSuccess(statusOf(*r))) return; // an error body is read whole at the end
        const QByteArray chunk = r->readAll();
        if (chunk.isEmpty()) return;
        received += chunk.size();
        pending.append(chunk);
        if (!feedQueued) feedSome();
    };
    QObject::connect(reply.get(), &ThreadedReply::readyRead, done.get(), readBody);
    QObject::connect(reply.get(), &ThreadedReply::finished, done.get(), [&] {
        readBody(); // what arrived before the end, even a broken one
        if (done->isDone()) return;
        // What is still to be decoded is, slice by slice; the exchange ends after it.
        bodyEnded = true;
        if (pending.isEmpty()) finish();
    });
    if (guard) {
        // Tied to the timer, a local: the guard may outlive this exchange (or die only when the
        // handler holding it is released, after the locals are gone).
        QObject::connect(guard, &QObject::destroyed, &timer, [&] {
            ended = true;
            finish();
        });
    }
    timer.start(image ? m_timeouts.imageMs : m_timeouts.streamMs);
    {
        auto step = Completion::wait(done);
        co_await step;
    }
    if (handlerError) std::rethrow_exception(handlerError);
    if (ended) co_return;
    if (timedOut) throw AIRequestError(timeoutText().toStdString());
    if (!failure.isEmpty()) throw AIRequestError(failure.toStdString());
    const int status = statusOf(*reply);
    if (status == 0 || isTransportError(reply->error()))
        throw AIRequestError(reply->errorString().toStdString());
    if (!isSuccess(status)) throw AIRequestError(errorText("AI API error (HTTP ", status, reply->readAll()));
    // Qt 6.4 sometimes ends a body cut short without an error; a declared length still tells.
    const QVariant length = reply->contentLength();
    if (length.isValid() && received < length.toLongLong()) throw AIRequestError(closedText().toStdString());
    // The body ended without "data: [DONE]": a normal end; an unfinished last line is dropped.
}

QCoro::Task<> AIService::streamChat(AIConfig config, Json messages, TextHandler onText, QObject* guard) {
    DeltaHandler onDelta = [onText = std::move(onText)](const AIStreamDelta& delta) {
        return delta.content.isEmpty() || onText(delta.content);
    };
    auto step = streamChatWithReasoning(std::move(config), std::move(messages), std::move(onDelta), guard);
    co_await step;
}

} // namespace kv
