/*
 * Answers the speech channel on a test messenger from the object's public settings and passes
 * scripted events back to the subscriber. The constructor installs a method handler and a stream
 * handler that both capture the object, and the destructor takes them off again. Subscribing
 * stores the sink in m_sink, and the send methods push maps through it that differ by their event
 * kind. Listen, stop and cancel send their status the same way, so the flag and the events move
 * together.
 */
#include "scripted_speech_recognizer.h"

#include "services/speech_recognition_channel.h"

namespace kv::test {

namespace channel = speech_recognition_channel;

ScriptedSpeechRecognizer::ScriptedSpeechRecognizer(ChannelMessenger& messenger) : m_messenger(messenger) {
    const QString name = QString::fromLatin1(channel::kName);
    messenger.setPlatformHandler(
        name, [this](const QString& method, const QVariant& args) -> QCoro::Task<QVariant> {
            // Recorded before the branches, so calls that fail or are unknown are in the list too.
            calls << method;
            if (method == QLatin1String(channel::kInitialize)) {
                // Thrown inside a coroutine, the exception is kept in the task and reaches whoever
                // awaits it.
                if (initializeError) throw PlatformException(QStringLiteral("init_failed"), *initializeError);
                co_return available;
            }
            if (method == QLatin1String(channel::kLocales)) {
                if (localesFail)
                    throw PlatformException(QStringLiteral("locales_failed"), QStringLiteral("no locales"));
                QVariantList list;
                for (const auto& [id, label] : std::as_const(locales))
                    list << QVariantMap{{channel::kLocaleId, id}, {channel::kLocaleName, label}};
                co_return list;
            }
            if (method == QLatin1String(channel::kListen)) {
                // Stored before the error check, so a refused listen still shows what was asked
                // for, while m_listening stays as it was.
                lastListenArguments = args.toMap();
                if (listenError) throw PlatformException(QStringLiteral("listen_failed"), *listenError);
                m_listening = true;
                sendStatus(QString::fromLatin1(channel::kStatusListening));
                co_return QVariant();
            }
            if (method == QLatin1String(channel::kStop) || method == QLatin1String(channel::kCancel)) {
                // A failing cancel throws before the flag and the status change, so listening goes
                // on; cancelFails has no effect on stop.
                if (method == QLatin1String(channel::kCancel) && cancelFails)
                    throw PlatformException(QStringLiteral("cancel_failed"), QStringLiteral("cancel failed"));
                m_listening = false;
                sendStatus(QString::fromLatin1(channel::kStatusNotListening));
                co_return QVariant();
            }
            if (method == QLatin1String(channel::kIsListening)) co_return m_listening;
            throw MissingPluginException(QString::fromLatin1(channel::kName), method);
        });
    messenger.setStreamHandler(name, QString::fromLatin1(channel::kEvents),
                               [this](const QVariant&, EventSink sink) -> std::function<void()> {
                                   calls << QStringLiteral("subscribe");
                                   m_sink = sink;
                                   // Cancelling puts back an empty sink, as before the first
                                   // subscription.
                                   return [this] { m_sink = EventSink(); };
                               });
}

ScriptedSpeechRecognizer::~ScriptedSpeechRecognizer() {
    const QString name = QString::fromLatin1(channel::kName);
    // Both handlers capture this object, so they must go before it does; the messenger has to
    // outlive it.
    m_messenger.setPlatformHandler(name, nullptr);
    m_messenger.setStreamHandler(name, QString::fromLatin1(channel::kEvents), nullptr);
}

void ScriptedSpeechRecognizer::sendStatus(const QString& status) const {
    m_sink.success(QVariantMap{{channel::kEventKind, QString::fromLatin1(channel::kKindStatus)},
                               {channel::kStatus, status}});
}

void ScriptedSpeechRecognizer::sendError(const QString& message, bool permanent) const {
    // A recogniser error travels as an ordinary event of the error kind, not as a failure of the
    // stream.
    m_sink.success(QVariantMap{{channel::kEventKind, QString::fromLatin1(channel::kKindError)},
                               {channel::kErrorMessage, message},
                               {channel::kErrorPermanent, permanent}});
}

void ScriptedSpeechRecognizer::sendResult(const QString& words, bool isFinal) const {
    m_sink.success(QVariantMap{{channel::kEventKind, QString::fromLatin1(channel::kKindResult)},
                               {channel::kWords, words},
                               {channel::kFinal, isFinal}});
}

} // namespace kv::test
