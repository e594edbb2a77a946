#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace kv {

/// A call on a channel that no handler answers.
class MissingPluginException : public std::runtime_error {
public:
    explicit MissingPluginException(const QString& channel, const QString& method)
        : std::runtime_error(
              ("No implementation found for method " + method + " on channel " + channel).toStdString()) {}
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

namespace detail {
struct EventRelay;
}

/// The platform side's handle on one subscription of an event stream. Copies share the one
/// subscription; every call may come from any thread and is delivered, in call order, on the
/// thread the subscription was made on (the UI thread). After `endOfStream`, or once the
/// application has unsubscribed, every call does nothing.
class EventSink {
public:
    EventSink() = default;
    explicit EventSink(std::shared_ptr<detail::EventRelay> relay) : m_relay(std::move(relay)) {}
    void success(const QVariant& event) const;
    /// An error event; the stream goes on until `endOfStream` or the unsubscription.
    void error(const QString& code, const QString& message, const QVariant& details = {}) const;
    void endOfStream() const;
    /// Whether the application still listens.
    bool isActive() const;

private:
    std::shared_ptr<detail::EventRelay> m_relay;
};

/// What the platform side does when the application subscribes to a named event stream: start
/// the source with `arguments` and feed `sink`; answer the function that stops the source. It is
/// called once when the application unsubscribes before the stream ended. Throwing (a
/// `PlatformException`) refuses the subscription; the application's `subscribe` rethrows it.
using StreamHandler = std::function<std::function<void()>(const QVariant& arguments, EventSink sink)>;

/// The application's side of one subscription. Events, errors and the end arrive as signals on
/// the thread that subscribed. Deleting the object, or `cancel`, unsubscribes and stops the
/// source; the end signal comes only when the source ends the stream itself.
class EventSubscription : public QObject {
    Q_OBJECT
public:
    ~EventSubscription() override;
    /// Stops the source (once) and drops every event still on its way.
    void cancel();
    bool isDone() const { return m_done; }

signals:
    void received(const QVariant& event);
    void error(const QString& code, const QString& message, const QVariant& details);
    void done();

private:
    friend class ChannelMessenger;
    friend struct detail::EventRelay;
    friend class EventSink;
    EventSubscription() = default;
    void deliverEnd();
    std::shared_ptr<detail::EventRelay> m_relay;
    std::function<void()> m_stop;
    bool m_done = false;
};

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

    /// Registers (or, with an empty handler, removes) the source of the event stream `stream` of
    /// `channel`. Subscriptions already made keep their source.
    void setStreamHandler(const QString& channel, const QString& stream, StreamHandler handler);
    bool hasStreamHandler(const QString& channel, const QString& stream) const;
    /// Subscribes to an event stream. Throws `MissingPluginException` when no source is
    /// registered, and whatever the source throws when it refuses.
    std::unique_ptr<EventSubscription> subscribe(const QString& channel, const QString& stream,
                                                 const QVariant& arguments = {});

private:
    QHash<QString, MethodHandler> m_platform;
    QHash<QString, MethodHandler> m_app;
    QHash<QString, StreamHandler> m_streams;
};

/// The application's side of a named channel. A caller in a container talks through the
/// container's `defaultMessengerProvider` (platform/default_messenger.h). Without a messenger
/// every call fails with `MissingPluginException` and a method call handler is not installed.
class MethodChannel {
public:
    MethodChannel(QString name, ChannelMessenger* messenger);

    const QString& name() const { return m_name; }
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments = {}) const;
    void setMethodCallHandler(MethodHandler handler) const;
    /// Subscribes to the channel's event stream `stream` (see `ChannelMessenger::subscribe`).
    std::unique_ptr<EventSubscription> subscribe(const QString& stream, const QVariant& arguments = {}) const;
    /// The messenger this channel talks through, or null when it has none.
    ChannelMessenger* messenger() const { return m_messenger; }

private:
    QString m_name;
    ChannelMessenger* m_messenger;
};

} // namespace kv
