#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>

namespace kv {

/// A call on a channel that no handler answers.
class MissingPluginException : public std::runtime_error {
public:
    explicit MissingPluginException(const QString& channel, const QString& method)
        : std::runtime_error(("No implementation found for method " + method + " on channel " + channel).toStdString()) {}
};

/// An error answered by the other side of a channel.
class PlatformException : public std::runtime_error {
public:
    PlatformException(QString code, const QString& message, QVariant details = {})
        : std::runtime_error(message.toStdString()), m_code(std::move(code)), m_details(std::move(details)) {}
    const QString& code() const { return m_code; }
    const QVariant& details() const { return m_details; }

private:
    QString m_code;
    QVariant m_details;
};

using MethodHandler = std::function<QCoro::Task<QVariant>(const QString& method, const QVariant& arguments)>;

/// Carries method calls between the application and the host's native plugins, by channel name,
/// in both directions. The engine owns the one instance; tests make their own.
class ChannelMessenger {
public:
    /// Handlers that the host's native plugins register (the platform side).
    void setPlatformHandler(const QString& channel, MethodHandler handler);
    /// Handlers that the application registers for calls pushed by the host.
    void setAppHandler(const QString& channel, MethodHandler handler);

    QCoro::Task<QVariant> invokeOnPlatform(QString channel, QString method, QVariant arguments);
    QCoro::Task<QVariant> invokeOnApp(QString channel, QString method, QVariant arguments);

    bool hasPlatformHandler(const QString& channel) const { return m_platform.contains(channel); }

private:
    QHash<QString, MethodHandler> m_platform;
    QHash<QString, MethodHandler> m_app;
};

/// The application's side of a named channel.
class MethodChannel {
public:
    explicit MethodChannel(QString name, ChannelMessenger* messenger = nullptr);

    const QString& name() const { return m_name; }
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments = {}) const;
    void setMethodCallHandler(MethodHandler handler) const;

    /// The messenger the running application was given by the engine.
    static ChannelMessenger* defaultMessenger();
    static void setDefaultMessenger(ChannelMessenger* messenger);

private:
    QString m_name;
    ChannelMessenger* m_messenger;
};

} // namespace kv
