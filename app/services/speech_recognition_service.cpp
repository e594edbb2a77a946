/*
 * Drives the host's speech recogniser over a method channel and folds its event stream back into
 * flags and callbacks. Commands go out through invoke as awaited calls, while status, errors and
 * recognised words come back separately through onEvent, so both paths write m_isListening and
 * m_lastError. startListening initialises on demand, cancels a running dictation, picks a locale
 * from the cached list and then sends the listen call. Exceptions from the channel are caught in
 * the operation that made the call and become a false result, an empty list or a log line.
 */
#include "services/speech_recognition_service.h"

#include "platform/method_channel.h"
#include "services/speech_recognition_channel.h"

#include <QDebug>
#include <QVariantMap>

namespace kv {

namespace ch = speech_recognition_channel;

namespace {

QString errorText(const std::exception& e) {
    return QString::fromStdString(e.what());
}

void log(const QString& text) {
    qDebug().noquote() << text;
}

// Brings locale ids to one form for comparing: "zh_Hans_CN" becomes "zh-hans-cn". The tests in
// selectBestLocaleId expect this form, so a new one must be written in lower case with hyphens.
QString normalized(const QString& id) {
    return id.trimmed().toLower().replace(u'_', u'-');
}

/// One dictation with partial results, punctuation, no haptics, ending after a pause of 5 s or
/// at most 60 s of listening. (Built outside the coroutine: GCC 12 cannot keep a braced list's
/// array in a coroutine frame.)
QVariantMap listenSettings(const QString& locale) {
    return {{ch::kListenLocaleId, locale},
            {ch::kPartialResults, true},
            {ch::kListenMode, QString::fromLatin1(ch::kListenModeDictation)},
            {ch::kOnDevice, false},
            {ch::kAutoPunctuation, true},
            {ch::kEnableHaptics, false},
            {ch::kCancelOnError, false},
            {ch::kPauseForMs, 5000},
            {ch::kListenForMs, 60000}};
}

} // namespace

SpeechRecognitionService::SpeechRecognitionService(ChannelMessenger* messenger) : m_messenger(messenger) {}

SpeechRecognitionService::~SpeechRecognitionService() = default;

QCoro::Task<QVariant> SpeechRecognitionService::invoke(const char* method, QVariant arguments) {
    const MethodChannel channel(QString::fromLatin1(ch::kName), m_messenger);
    co_return co_await channel.invokeMethod(QString::fromLatin1(method), std::move(arguments));
}

// Updates the service's own state before calling out, so a callback that asks isListening or
// lastError already sees the new value. An unknown status changes no flag but is still handed to
// the status callback; an unknown kind is ignored.
void SpeechRecognitionService::onEvent(const QVariant& event) {
    const QVariantMap map = event.toMap();
    const QString kind = map.value(ch::kEventKind).toString();
    if (kind == QLatin1String(ch::kKindStatus)) {
        const QString status = map.value(ch::kStatus).toString();
        if (status == QLatin1String(ch::kStatusListening))
            m_isListening = true;
        else if (status == QLatin1String(ch::kStatusNotListening) || status == QLatin1String(ch::kStatusDone))
            m_isListening = false;
        if (m_onStatus) m_onStatus(status);
    } else if (kind == QLatin1String(ch::kKindError)) {
        const SpeechRecognitionError error{map.value(ch::kErrorMessage).toString(),
                                           map.value(ch::kErrorPermanent).toBool()};
        m_lastError = error.errorMsg;
        if (m_onError) m_onError(error);
    } else if (kind == QLatin1String(ch::kKindResult)) {
        const bool isFinal = map.value(ch::kFinal).toBool();
        if (m_onResult) m_onResult(map.value(ch::kWords).toString(), isFinal);
    }
}

QCoro::Task<bool> SpeechRecognitionService::initialize(ErrorCallback onError, StatusCallback onStatus) {
    m_onError = std::move(onError);
    m_onStatus = std::move(onStatus);
    // The callbacks above are replaced even when the recogniser is already up, so a later caller
    // takes over its events without a second round trip.
    if (m_isInitialized && m_isAvailable) co_return true;
    m_lastError.reset();
    try {
        // The recogniser's error and status handlers: its event stream, subscribed once.
        if (!m_events) {
            ChannelMessenger* m = m_messenger;
            if (!m)
                throw MissingPluginException(QString::fromLatin1(ch::kName),
                                             QString::fromLatin1(ch::kEvents));
            m_events = m->subscribe(QString::fromLatin1(ch::kName), QString::fromLatin1(ch::kEvents));
            // The subscription is sender and context object at once, so the connection ends with
            // it. It is made before the initialise call, so events sent while that call is pending
            // already reach onEvent.
            QObject::connect(m_events.get(), &EventSubscription::received, m_events.get(),
                             [this](const QVariant& event) { onEvent(event); });
        }
        const QVariant answer = co_await invoke(ch::kInitialize);
        // An answer that does not convert to true clears both flags, so the next call asks again.
        // This path sets no lastError, because nothing was thrown.
        m_isInitialized = m_isAvailable = answer.toBool();
        co_return m_isAvailable;
    } catch (const std::exception& e) {
        log(QStringLiteral("[SpeechRecognitionService] 初始化失败: ") + errorText(e));
        m_lastError = errorText(e);
    }
    m_isInitialized = m_isAvailable = false;
    co_return false;
}

QCoro::Task<bool> SpeechRecognitionService::startListening(ResultCallback onResult, QString localeId) {
    if (!m_isAvailable) {
        // initialize takes its callbacks by value, so the members are copied in and stored again:
        // the handlers in place survive the retry.
        const bool ready = co_await initialize(m_onError, m_onStatus);
        if (!ready) co_return false;
    }
    std::optional<QString> failure;
    try {
        if (m_isListening) {
            try {
                co_await invoke(ch::kCancel);
            } catch (const std::exception&) {
                // A failed cancel does not keep the new dictation from starting.
            }
            m_isListening = false;
        }
        // A failed lookup does not stop the dictation: getAvailableLocales then answers an empty
        // list, and resolveLocaleId falls back to a fixed id.
        const QString locale = co_await resolveLocaleId(localeId);
        m_onResult = std::move(onResult);
        co_await invoke(ch::kListen, listenSettings(locale));
        // Set only once the listen call has returned without throwing; status events can change
        // the flag at other times.
        m_isListening = true;
        co_return true;
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    log(QStringLiteral("[SpeechRecognitionService] 开启录音异常: ") + *failure);
    m_lastError = failure;
    if (m_onError) m_onError(SpeechRecognitionError{*failure, false});
    co_return false;
}

QCoro::Task<> SpeechRecognitionService::stopListening() {
    if (!m_isListening) co_return;
    try {
        co_await invoke(ch::kStop);
    } catch (const std::exception& e) {
        log(QStringLiteral("[SpeechRecognitionService] 停止录音异常: ") + errorText(e));
    }
    // Cleared even when the stop call threw, so a failed stop does not leave the service believing
    // that it still listens.
    m_isListening = false;
}

QCoro::Task<> SpeechRecognitionService::cancelListening() {
    if (!m_isListening) co_return;
    try {
        co_await invoke(ch::kCancel);
    } catch (const std::exception& e) {
        log(QStringLiteral("[SpeechRecognitionService] 取消录音异常: ") + errorText(e));
    }
    m_isListening = false;
}

// Drops the status and error handlers; the result handler stays until a later startListening
// replaces it.
void SpeechRecognitionService::clearCallbacks() {
    m_onStatus = nullptr;
    m_onError = nullptr;
}

QCoro::Task<QList<SpeechLocale>> SpeechRecognitionService::getAvailableLocales() {
    // A copy: the task's result is moved from what co_return is given, which would empty the cache.
    if (!m_localeCache.isEmpty()) co_return QList<SpeechLocale>(m_localeCache);
    try {
        const QVariant answer = co_await invoke(ch::kLocales);
        QList<SpeechLocale> locales;
        for (const QVariant& entry : answer.toList()) {
            const QVariantMap map = entry.toMap();
            locales.append({map.value(ch::kLocaleId).toString(), map.value(ch::kLocaleName).toString()});
        }
        // An empty answer is not cached, so the next call asks the recogniser again.
        if (!locales.isEmpty()) m_localeCache = locales;
        co_return locales;
    } catch (const std::exception& e) {
        log(QStringLiteral("[SpeechRecognitionService] 获取设备语种列表失败: ") + errorText(e));
    }
    co_return {};
}

QCoro::Task<QString> SpeechRecognitionService::resolveLocaleId(QString preferred) {
    const QList<SpeechLocale> locales = co_await getAvailableLocales();
    QStringList ids;
    for (const SpeechLocale& l : locales)
        ids << l.localeId;
    co_return selectBestLocaleId(ids, preferred);
}

QString SpeechRecognitionService::selectBestLocaleId(const QStringList& availableIds,
                                                     const QString& preferred) {
    // The tests run from best to weakest, and each goes through all ids before the next is tried,
    // so quality beats list order. For "zh" and the ids "zh_TW", "zh_Hans_CN" the first test
    // matches neither, the second matches "zh-hans-cn", and "zh_Hans_CN" is returned.
    const QString want = normalized(preferred);
    const bool chinese = want.startsWith(QLatin1String("zh")) || want.startsWith(QLatin1String("cmn"));
    using Test = std::function<bool(const QString&)>;
    QList<Test> tests;
    if (chinese) {
        tests = {
            [](const QString& id) { return id == u"zh-cn" || id == u"cmn-hans-cn"; },
            [](const QString& id) { return id.startsWith(u"zh-hans") || id == u"zh-sg" || id == u"cmn-cn"; },
            [](const QString& id) {
                // Any mainland-like variant comes before Hong Kong and Taiwan ids, which only the
                // last test accepts.
                return (id.startsWith(u"zh-") || id.startsWith(u"cmn-")) && !id.contains(u"hk") &&
                       !id.contains(u"tw");
            },
            [](const QString& id) { return id == u"zh" || id.startsWith(u"zh-") || id.startsWith(u"cmn-"); },
        };
    } else {
        tests = {
            [](const QString& id) { return id == u"en-us"; },
            [](const QString& id) { return id == u"en-gb"; },
            [](const QString& id) { return id == u"en" || id.startsWith(u"en-"); },
        };
    }
    for (const Test& test : tests) {
        for (const QString& id : availableIds) {
            if (test(normalized(id))) return id;
        }
    }
    return chinese ? QStringLiteral("zh-CN") : QStringLiteral("en-US");
}

QString SpeechRecognitionService::formatErrorMessage(const QString& error, bool isZh) {
    struct Row {
        QList<const char*> keys;
        const char* zh;
        const char* en;
    };
    // Rows are tried from the top and the first key found wins, so their order matters:
    // "error_recognizer_busy" must meet "busy" before the "recognizer" of the last row. Keys are
    // compared with the lower-cased error, so they have to be in lower case themselves.
    static const QList<Row> rows{
        {{"no_match", "no-speech", "nomatch"},
         "未识别到清晰语音，请靠近麦克风重试",
         "No clear speech recognized. Please try again."},
        {{"speech_timeout", "timeout"},
         "等待说话超时，请点击麦克风重新开始",
         "Speech timed out. Tap the mic to retry."},
        {{"not-allowed", "permission", "denied"},
         "麦克风或语音识别权限未开启，请在系统设置中授权",
         "Microphone or speech permission denied."},
        {{"network"},
         "系统语音服务网络异常，请检查网络或切换云端 ASR",
         "Speech service network error. Check connection or switch to Cloud ASR."},
        {{"audio", "capture"},
         "麦克风采集失败，请检查设备输入源",
         "Audio capture failed. Check your microphone."},
        {{"busy"}, "语音识别服务正忙，请稍后重试", "Speech recognizer is busy. Please retry shortly."},
        {{"not supported", "notavailable", "recognizer"},
         "当前环境不支持系统原生听写，请切换至云端 ASR",
         "System speech recognition is unavailable here. Switch to Cloud ASR."},
    };
    const QString lower = error.toLower();
    for (const Row& row : rows) {
        for (const char* key : row.keys) {
            if (lower.contains(QLatin1String(key))) return QString::fromUtf8(isZh ? row.zh : row.en);
        }
    }
    // An empty error leaves the brackets out instead of showing an empty pair.
    const QString detail = error.isEmpty() ? QString() : QStringLiteral(" (") + error + QStringLiteral(")");
    return isZh ? QStringLiteral("语音识别中断") + detail + QStringLiteral("，请重试")
                : QStringLiteral("Speech recognition interrupted") + detail +
                      QStringLiteral(". Please retry.");
}

} // namespace kv
