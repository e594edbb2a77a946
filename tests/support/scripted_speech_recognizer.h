#pragma once

#include "platform/method_channel.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace kv::test {

/// The speech recognition plugin's stand-in on a test messenger: it answers the speech channel
/// by its contract from settings the test makes, and the test plays the recogniser's events
/// (status, errors, results) through it. Records every call.
class ScriptedSpeechRecognizer {
public:
    explicit ScriptedSpeechRecognizer(ChannelMessenger& messenger);
    ~ScriptedSpeechRecognizer();
    ScriptedSpeechRecognizer(const ScriptedSpeechRecognizer&) = delete;
    ScriptedSpeechRecognizer& operator=(const ScriptedSpeechRecognizer&) = delete;

    // Settings.
    /// "initialize" answers this, or fails with `initializeError` when set.
    bool available = true;
    std::optional<QString> initializeError;
    /// (id, name) pairs; `localesFail` makes the query fail.
    QList<QPair<QString, QString>> locales{{QStringLiteral("en-US"), QStringLiteral("English")},
                                           {QStringLiteral("zh-CN"), QStringLiteral("中文")}};
    bool localesFail = false;
    /// "listen" fails with this text when set.
    std::optional<QString> listenError;
    /// "cancel" fails.
    bool cancelFails = false;

    // What happened.
    QStringList calls;
    QVariantMap lastListenArguments;
    bool isListening() const { return m_listening; }
    bool isSubscribed() const { return m_sink.isActive(); }

    // The recogniser's events, delivered on the event loop.
    void sendStatus(const QString& status) const;
    void sendError(const QString& message, bool permanent = false) const;
    void sendResult(const QString& words, bool isFinal) const;

private:
    ChannelMessenger& m_messenger;
    EventSink m_sink;
    bool m_listening = false;
};

} // namespace kv::test
