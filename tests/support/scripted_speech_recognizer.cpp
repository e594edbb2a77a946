#include "scripted_speech_recognizer.h"

#include "services/speech_recognition_channel.h"

namespace kv::test {

namespace ch = speech_recognition_channel;

ScriptedSpeechRecognizer::ScriptedSpeechRecognizer(ChannelMessenger& messenger) : m_messenger(messenger) {
    const QString name = QString::fromLatin1(ch::kName);
    messenger.setPlatformHandler(
        name, [this](const QString& method, const QVariant& args) -> QCoro::Task<QVariant> {
            calls << method;
            if (method == QLatin1String(ch::kInitialize)) {
                if (initializeError) throw PlatformException(QStringLiteral("init_failed"), *initializeError);
                co_return available;
            }
            if (method == QLatin1String(ch::kLocales)) {
                if (localesFail)
                    throw PlatformException(QStringLiteral("locales_failed"), QStringLiteral("no locales"));
                QVariantList list;
                for (const auto& [id, label] : std::as_const(locales))
                    list << QVariantMap{{ch::kLocaleId, id}, {ch::kLocaleName, label}};
                co_return list;
            }
            if (method == QLatin1String(ch::kListen)) {
                lastListenArguments = args.toMap();
                if (listenError) throw PlatformException(QStringLiteral("listen_failed"), *listenError);
                m_listening = true;
                sendStatus(QString::fromLatin1(ch::kStatusListening));
                co_return QVariant();
            }
            if (method == QLatin1String(ch::kStop) || method == QLatin1String(ch::kCancel)) {
                if (method == QLatin1String(ch::kCancel) && cancelFails)
                    throw PlatformException(QStringLiteral("cancel_failed"), QStringLiteral("cancel failed"));
                m_listening = false;
                sendStatus(QString::fromLatin1(ch::kStatusNotListening));
                co_return QVariant();
            }
            if (method == QLatin1String(ch::kIsListening)) co_return m_listening;
            throw MissingPluginException(QString::fromLatin1(ch::kName), method);
        });
    messenger.setStreamHandler(name, QString::fromLatin1(ch::kEvents),
                               [this](const QVariant&, EventSink sink) -> std::function<void()> {
                                   calls << QStringLiteral("subscribe");
                                   m_sink = sink;
                                   return [this] { m_sink = EventSink(); };
                               });
}

ScriptedSpeechRecognizer::~ScriptedSpeechRecognizer() {
    const QString name = QString::fromLatin1(ch::kName);
    m_messenger.setPlatformHandler(name, nullptr);
    m_messenger.setStreamHandler(name, QString::fromLatin1(ch::kEvents), nullptr);
}

void ScriptedSpeechRecognizer::sendStatus(const QString& status) const {
    m_sink.success(
        QVariantMap{{ch::kEventKind, QString::fromLatin1(ch::kKindStatus)}, {ch::kStatus, status}});
}

void ScriptedSpeechRecognizer::sendError(const QString& message, bool permanent) const {
    m_sink.success(QVariantMap{{ch::kEventKind, QString::fromLatin1(ch::kKindError)},
                               {ch::kErrorMessage, message},
                               {ch::kErrorPermanent, permanent}});
}

void ScriptedSpeechRecognizer::sendResult(const QString& words, bool isFinal) const {
    m_sink.success(QVariantMap{
        {ch::kEventKind, QString::fromLatin1(ch::kKindResult)}, {ch::kWords, words}, {ch::kFinal, isFinal}});
}

} // namespace kv::test
