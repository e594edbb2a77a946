// Audio transcription of AIService: a multipart upload to an OpenAI-compatible endpoint.

#include "models/json_parse.h"
#include "services/ai_service.h"
#include "services/ai_service_network.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>

namespace kv {

using namespace ai_network;

namespace {

// Decides how readAudio gets its bytes: a path without one of these prefixes is opened as a local
// file.
bool isRemoteAudio(const QString& path) {
    return path.startsWith(QLatin1String("blob:")) || path.startsWith(QLatin1String("http://")) ||
           path.startsWith(QLatin1String("https://"));
}

// The name goes into the header unescaped, so pass a plain literal without quotes; the value
// travels in the body and may hold any text.
QHttpPart textPart(const char* name, const QString& value) {
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=\"") + name + '"');
    part.setBody(value.toUtf8());
    return part;
}

/// The readable form of an "error" value: a text as it is, anything else as JSON text.
QString textForm(const Json& value) {
    return value.is_string() ? json::toQString(value) : QString::fromStdString(value.dump());
}

// Picks the most specific text the body offers. {"error":{"message":"bad model"}} gives "bad
// model", {"error":"busy"} gives "busy", and {"error":{"code":5}} gives the inner object as JSON.
// A body that is not a JSON object, or has no "error", comes back whole.
QString errorDetail(const QByteArray& body) {
    const QString text = QString::fromUtf8(body);
    const Json parsed = json::tryParse(std::string_view(body.constData(), size_t(body.size())));
    if (parsed.is_discarded() || !parsed.is_object()) return text;
    const Json* error = json::find(parsed, "error");
    if (!error) return text;
    if (!error->is_object()) return textForm(*error);
    const Json* message = json::find(*error, "message");
    return message ? textForm(*message) : textForm(*error);
}

} // namespace

QString AIService::noAsrKeyMessage() {
    return QStringLiteral(
        "请先在「设置 - 模型助手 - 高级云端 ASR」中配置语音转录 API Key（或开启自建免密钥端点）");
}

std::pair<QString, QString> AIService::resolveAudioFileMeta(const QString& path, const QString& fileName,
                                                            const QString& mimeType) {
    // Parameters are cut off before matching, so "audio/mp4;codecs=opus" is not mistaken for Ogg
    // because of its codec.
    const QString m = mimeType.toLower().section(u';', 0, 0).trimmed();
    const QString f = fileName.toLower();
    const QString p = path.toLower();
    auto endsWith = [&](const char* suffix) {
        return f.endsWith(QLatin1String(suffix)) || p.endsWith(QLatin1String(suffix));
    };
    // Stays in force when nothing below matches. The first match wins, and each test accepts the
    // MIME type or a suffix of either name, so a ".wav" file declared as "audio/webm" is sent as
    // audio/wav.
    QString type = QStringLiteral("audio/mp4");
    if (m.contains(QLatin1String("wav")) || endsWith(".wav"))
        type = QStringLiteral("audio/wav");
    else if (m.contains(QLatin1String("webm")) || endsWith(".webm"))
        type = QStringLiteral("audio/webm");
    else if (m.contains(QLatin1String("ogg")) || m.contains(QLatin1String("opus")) || endsWith(".ogg") ||
             endsWith(".opus"))
        type = QStringLiteral("audio/ogg");
    else if (m.contains(QLatin1String("mpeg")) || m.contains(QLatin1String("mp3")) || endsWith(".mp3"))
        type = QStringLiteral("audio/mpeg");
    return {fileName, type};
}

// Both branches refuse empty audio, so the caller has at least one byte to upload.
QCoro::Task<QByteArray> AIService::readAudio(QString path) {
    if (isRemoteAudio(path)) {
        ThreadedReply* reply = m_network->get(QNetworkRequest(QUrl(path)));
        // Time-outs and transport failures are thrown by the exchange itself; an error status
        // comes back as a normal result and has to be checked here.
        auto step = exchange(reply, m_timeouts.audioFetchMs, TimeoutScope::WholeExchange);
        const Exchange result = co_await step;
        if (!isSuccess(result.status) || result.body.isEmpty())
            throw AIRequestError(
                QStringLiteral("读取浏览器录音数据失败 (HTTP %1)").arg(result.status).toStdString());
        co_return result.body;
    }
    // Tested before opening so that a missing file is reported with its path; other failures to
    // open carry Qt's error text.
    if (!QFileInfo::exists(path))
        throw AIRequestError((QStringLiteral("未找到待转录的音频文件: ") + path).toStdString());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw AIRequestError(file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) throw AIRequestError("录制的音频文件为空，请检查麦克风输入后重试");
    co_return bytes;
}

QCoro::Task<QString> AIService::transcribeAudio(QString path, AIConfig config, QString fileName,
                                                QString language, QString mimeType) {
    const QString key = config.effectiveAsrApiKey();
    // Checked before any audio is read, so a refused call touches neither disk nor network. Where
    // the configuration permits an empty key, setBearer adds no Authorization header.
    if (key.isEmpty() && !config.canUseEmptyKeyForHttpAsr())
        throw AIRequestError(noAsrKeyMessage().toStdString());
    QByteArray audio;
    {
        // The enclosing block ends the task's life once its bytes are taken, rather than keeping
        // it until the upload is over.
        auto step = readAudio(path);
        audio = co_await step;
    }
    const auto [sentName, contentType] = resolveAudioFileMeta(path, fileName, mimeType);

    QNetworkRequest request(buildTranscriptionsUri(config.effectiveAsrBaseUrl()));
    setBearer(request, key);
    // Normalised so that " Auto " compares equal to "auto" when the form is built.
    const QString lang = language.trimmed().toLower();
    // Logs the model and host alone; the key, file name and audio must stay out of the log.
    qDebug().noquote() << "[AIService] transcription model" << config.effectiveAsrModel() << "host"
                       << request.url().host();
    // The form is built where it is sent, on the network thread.
    ThreadedReply* reply = m_network->start(
        [request, audio = std::move(audio), name = sentName, type = contentType,
         model = config.effectiveAsrModel(), lang](QNetworkAccessManager& manager) {
            // Held by a unique_ptr until a reply exists to own it, so an early exit while the form
            // is being built frees it.
            auto multiPart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
            QHttpPart file;
            QString quotedName = name;
            // A bare quote would end the filename parameter early: a"b.wav is sent as a%22b.wav.
            quotedName.replace(u'"', QLatin1String("%22"));
            file.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QByteArray("form-data; name=\"file\"; filename=\"") + quotedName.toUtf8() + '"');
            file.setHeader(QNetworkRequest::ContentTypeHeader, type.toUtf8());
            // The audio goes out once: a connection lost before the answer fails the request
            // instead of having it sent again.
            file.setBodyDevice(NetworkThread::sendOnceBody(audio, multiPart.get()));
            multiPart->append(file);
            multiPart->append(textPart("model", model));
            multiPart->append(textPart("response_format", QStringLiteral("json")));
            // For an empty language or "auto" the field is left out altogether.
            if (!lang.isEmpty() && lang != QLatin1String("auto")) multiPart->append(textPart("language", lang));
            QNetworkReply* sent = manager.post(request, multiPart.get());
            // post() does not take ownership, and the form must live as long as the reply reads
            // from it. As a child of the reply it is deleted together with it.
            multiPart.release()->setParent(sent);
            return sent;
        });
    Exchange result;
    {
        // The limit runs until the headers arrive, so the upload and the server's work before
        // answering must fit into transcribeMs, 40 seconds by default.
        auto step = exchange(reply, m_timeouts.transcribeMs, TimeoutScope::UntilHeaders);
        result = co_await step;
    }
    if (isSuccess(result.status)) {
        // The lambda lets parsed be const while a JSON parse error is turned into the
        // AIRequestError that callers expect.
        const Json parsed = [&] {
            try {
                return json::parse(std::string_view(result.body.constData(), size_t(result.body.size())));
            } catch (const Json::exception& e) {
                throw AIRequestError(e.what());
            }
        }();
        // Valid JSON without a usable "text" counts as an empty transcript, not as a failure. A
        // "text" that is not a string is returned as its JSON form, so 12 gives "12".
        if (!parsed.is_object()) co_return QString();
        const auto text = parsed.find("text");
        if (text == parsed.end() || text->is_null()) co_return QString();
        co_return js::trim(textForm(*text));
    }
    // These statuses get advice on what to change in the settings, in place of the server's own
    // wording.
    if (result.status == 401 || result.status == 403)
        throw AIRequestError((QStringLiteral("云端语音密钥认证失败 (HTTP ") + QString::number(result.status) +
                              QStringLiteral(")：请检查「高级云端 ASR 端点设置」中的密钥与端点是否匹配"))
                                 .toStdString());
    if (result.status == 404)
        throw AIRequestError(
            "当前 ASR 端点不支持语音转写接口 (HTTP 404)：请配置硅基流动、Groq 或 OpenAI 端点");
    // Any other status outside 200 to 299 ends here with the server's explanation: a 500 whose
    // error message is "busy" yields a text ending in "(HTTP 500): busy".
    throw AIRequestError((QStringLiteral("语音转写服务响应失败 (HTTP ") + QString::number(result.status) +
                          QStringLiteral("): ") + errorDetail(result.body))
                             .toStdString());
}

} // namespace kv
