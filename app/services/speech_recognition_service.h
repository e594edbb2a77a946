#pragma once

#include "platform/default_messenger.h"
#include "platform/provider_container.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

class ChannelMessenger;
class EventSubscription;

/// A locale the recogniser offers; only the id is used.
struct SpeechLocale {
    QString localeId;
    QString name;
};

/// An error the recogniser reported while listening.
struct SpeechRecognitionError {
    QString errorMsg;
    bool permanent = false;
};

/// The operating system's speech recogniser, reached through the host's speech recognition
/// plugin: initialisation, the best locale for a language, one dictation with partial results,
/// and short user-facing error texts. Where no plugin is registered, recognition is unavailable.
/// No operation throws; failures land in `lastError`.
class SpeechRecognitionService {
public:
    using ErrorCallback = std::function<void(const SpeechRecognitionError&)>;
    using StatusCallback = std::function<void(const QString&)>;
    using ResultCallback = std::function<void(const QString& recognizedWords, bool isFinal)>;

    /// `messenger`: the container's (`defaultMessengerProvider`); null: none, every call fails.
    explicit SpeechRecognitionService(ChannelMessenger* messenger = nullptr);
    ~SpeechRecognitionService();
    SpeechRecognitionService(const SpeechRecognitionService&) = delete;
    SpeechRecognitionService& operator=(const SpeechRecognitionService&) = delete;

    /// Stores both callbacks (replacing earlier ones) and initialises the recogniser when needed;
    /// true when recognition is available.
    QCoro::Task<bool> initialize(ErrorCallback onError, StatusCallback onStatus);
    /// Starts one dictation in the best locale for `localeId` ("zh", "en", …), cancelling a
    /// running one first; `onResult` gets every partial and the final result.
    QCoro::Task<bool> startListening(ResultCallback onResult, QString localeId);
    QCoro::Task<> stopListening();
    QCoro::Task<> cancelListening();
    void clearCallbacks();
    QCoro::Task<QList<SpeechLocale>> getAvailableLocales();
    QCoro::Task<QString> resolveLocaleId(QString preferred);

    bool isListening() const { return m_isListening; }
    bool isInitialized() const { return m_isInitialized; }
    bool isAvailable() const { return m_isAvailable; }
    const std::optional<QString>& lastError() const { return m_lastError; }

    /// The id of `availableIds` (returned as written there) that fits `preferred` best: Chinese
    /// for a preference starting with "zh" or "cmn", English otherwise; "zh-CN" or "en-US" when
    /// none fits.
    static QString selectBestLocaleId(const QStringList& availableIds, const QString& preferred);
    /// The text shown for a recogniser error (its message, or any error text).
    static QString formatErrorMessage(const QString& error, bool isZh);
    static QString formatErrorMessage(const SpeechRecognitionError& error, bool isZh) {
        return formatErrorMessage(error.errorMsg, isZh);
    }

private:
    QCoro::Task<QVariant> invoke(const char* method, QVariant arguments = {});
    void onEvent(const QVariant& event);

    ChannelMessenger* m_messenger;
    std::unique_ptr<EventSubscription> m_events;
    bool m_isInitialized = false;
    bool m_isAvailable = false;
    bool m_isListening = false;
    std::optional<QString> m_lastError;
    QList<SpeechLocale> m_localeCache;
    ErrorCallback m_onError;
    StatusCallback m_onStatus;
    ResultCallback m_onResult;
};

inline const Provider<SpeechRecognitionService> speechRecognitionServiceProvider{
    "speechRecognitionServiceProvider", [](Ref& ref) {
        return std::make_unique<SpeechRecognitionService>(ref.read(defaultMessengerProvider).messenger());
    }};

} // namespace kv
