// The speech recognition plugin: the speech channel served by this system's recogniser. The
// plugin keeps the listening rules the channel promises on top of any backend: a dictation ends
// after the asked pause without speech and after the asked longest time, and every end is told as
// "notListening" then "done".

#include "app/services/speech_recognition_channel.h"
#include "host/plugins/native_plugins.h"
#include "platform/method_channel.h"

#include <QTimer>
#include <QVariantMap>

namespace kv {

namespace channel = speech_recognition_channel;

namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Serves the method calls in handle() and reports progress through the sink set by subscribe().
// m_listening is the plugin's own state, kept apart from the backend's: it gates the callbacks and
// guards against ending twice. While the plugin lives, a dictation ends through finish(), whether
// by timer, call, backend or permanent error, and finish() alone sends the closing statuses.
class SpeechRecognitionPlugin : public QObject {
public:
    SpeechRecognitionPlugin(QObject* owner, std::unique_ptr<speech::SpeechRecognizer> recognizer)
        : QObject(owner), m_recognizer(std::move(recognizer)) {
        m_pause.setSingleShot(true);
        m_limit.setSingleShot(true);
        connect(&m_pause, &QTimer::timeout, this, [this] { finish(true); });
        connect(&m_limit, &QTimer::timeout, this, [this] { finish(true); });
    }
    ~SpeechRecognitionPlugin() override {
        if (m_recognizer->isListening()) m_recognizer->cancel();
    }

    // The parameters are taken by value so that they live in the coroutine frame. Stop and cancel
    // outside a dictation return without sending any event.
    QCoro::Task<QVariant> handle(QString method, QVariant arguments) {
        if (method == QLatin1String(channel::kInitialize)) co_return initialize();
        if (method == QLatin1String(channel::kLocales)) co_return locales();
        if (method == QLatin1String(channel::kListen)) {
            listen(arguments.toMap());
            co_return QVariant();
        }
        if (method == QLatin1String(channel::kStop)) {
            if (m_listening) finish(true);
            co_return QVariant();
        }
        if (method == QLatin1String(channel::kCancel)) {
            if (m_listening) finish(false);
            co_return QVariant();
        }
        if (method == QLatin1String(channel::kIsListening)) co_return m_listening;
        throw MissingPluginException(QString::fromLatin1(channel::kName), method);
    }

    std::function<void()> subscribe(EventSink sink) {
        m_sink = sink;
        const int id = ++m_subscription;
        return [this, id] {
            // Only the subscription still in place is dropped; a newer one keeps its sink.
            if (id == m_subscription) m_sink = EventSink();
        };
    }

private:
    bool initialize() {
        if (m_initialized) return true;
        std::string error;
        // A failure leaves m_initialized false, so the next call tries again.
        if (!m_recognizer->initialize(error))
            throw PlatformException(QStringLiteral("speech_unavailable"), fromUtf8(error));
        m_initialized = true;
        return true;
    }

    QVariantList locales() {
        QVariantList list;
        if (!m_initialized) return list;
        for (const speech::RecognizerLocale& l : m_recognizer->locales())
            list.append(
                QVariantMap{{channel::kLocaleId, fromUtf8(l.id)}, {channel::kLocaleName, fromUtf8(l.name)}});
        return list;
    }

    void listen(const QVariantMap& args) {
        if (!m_initialized) initialize();
        // The earlier dictation's closing statuses go out before the new one's listening status.
        // Its backend run is cancelled, not stopped, so no final result is asked for.
        if (m_listening) finish(false);
        speech::RecognizerEvents events;
        events.result = [this](const std::string& words, bool isFinal) {
            // finish() clears m_listening before it asks for the final result; m_finishing is what
            // lets that result through. Other results outside a dictation are dropped.
            if (!m_listening && !m_finishing) return;
            send({{channel::kEventKind, channel::kKindResult},
                  {channel::kWords, fromUtf8(words)},
                  {channel::kFinal, isFinal}});
            if (m_listening && !isFinal) restartPause();
        };
        events.soundHeard = [this] {
            if (m_listening) restartPause();
        };
        events.ended = [this] {
            if (m_listening) finish(true);
        };
        events.error = [this](const std::string& message, bool permanent) {
            // The error is sent first, so the listener has the reason before the closing statuses.
            // One that is not permanent leaves the dictation and its timers running.
            send({{channel::kEventKind, channel::kKindError},
                  {channel::kErrorMessage, fromUtf8(message)},
                  {channel::kErrorPermanent, permanent}});
            if (permanent && m_listening) finish(false);
        };
        std::string error;
        const std::string locale = args.value(channel::kListenLocaleId).toString().toStdString();
        if (!m_recognizer->listen(locale, args.value(channel::kPartialResults, true).toBool(),
                                  std::move(events), error))
            throw PlatformException(QStringLiteral("listen_failed"), fromUtf8(error));
        // Set only once the backend has accepted, so a failed start throws without sending the
        // listening status or starting a timer.
        m_listening = true;
        // The defaults apply when the argument is absent; zero or a negative value switches that
        // timer off.
        m_pauseMs = args.value(channel::kPauseForMs, 5000).toInt();
        const int limitMs = args.value(channel::kListenForMs, 60000).toInt();
        send({{channel::kEventKind, channel::kKindStatus}, {channel::kStatus, channel::kStatusListening}});
        restartPause();
        if (limitMs > 0) m_limit.start(limitMs);
    }

    void restartPause() {
        // Starting a running timer restarts it: with 5000 ms, words heard at 3 s move the end from
        // 5 s to 8 s. Speech does not restart m_limit, so it caps the whole dictation.
        if (m_pauseMs > 0) m_pause.start(m_pauseMs);
    }

    /// Ends the dictation: with the recogniser's final result, or without one.
    void finish(bool withResult) {
        m_pause.stop();
        m_limit.stop();
        // Cleared before the backend is stopped, so an ended or permanent error callback raised
        // during the stop cannot enter finish() again. m_finishing is true only around an end that
        // wants its result.
        m_listening = false;
        m_finishing = withResult;
        // The backend may have ended by itself already, in which case only the statuses remain to
        // be sent.
        if (m_recognizer->isListening()) {
            if (withResult) m_recognizer->stop();
            else m_recognizer->cancel();
        }
        m_finishing = false;
        send({{channel::kEventKind, channel::kKindStatus}, {channel::kStatus, channel::kStatusNotListening}});
        send({{channel::kEventKind, channel::kKindStatus}, {channel::kStatus, channel::kStatusDone}});
    }

    void send(const QVariantMap& event) const { m_sink.success(event); }

    std::unique_ptr<speech::SpeechRecognizer> m_recognizer;
    EventSink m_sink;
    QTimer m_pause;
    QTimer m_limit;
    int m_pauseMs = 5000;
    int m_subscription = 0;
    bool m_initialized = false;
    bool m_listening = false;
    bool m_finishing = false;
};

} // namespace

void registerSpeechRecognitionPlugin(const PluginRegistrar& registrar, QObject* owner,
                                     std::unique_ptr<speech::SpeechRecognizer> recognizer) {
    if (!recognizer) recognizer = speech::createSystemSpeechRecognizer();
    auto plugin = new SpeechRecognitionPlugin(owner, std::move(recognizer));
    const QString name = QString::fromLatin1(channel::kName);
    // Both handlers hold a bare pointer to the plugin, which its QObject parent deletes; owner
    // must therefore outlive their use.
    registrar.messenger()->setPlatformHandler(
        name, [plugin](const QString& method, const QVariant& arguments) { return plugin->handle(method, arguments); });
    registrar.messenger()->setStreamHandler(
        name, QString::fromLatin1(channel::kEvents),
        [plugin](const QVariant&, EventSink sink) { return plugin->subscribe(sink); });
}

} // namespace kv
