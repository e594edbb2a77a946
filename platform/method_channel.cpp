/*
 * Looks up handlers by channel name to carry method calls in both directions, and passes stream
 * events from a source to a subscriber through a relay that both sides share. Subscribing points
 * the relay at the new subscription and hands the source a sink on it; each event is queued to the
 * subscription's thread and checked again on arrival. Cancelling or deleting the subscription
 * clears the relay's target, after which the sinks the source still holds do nothing.
 */
#include "method_channel.h"

#include <QMutex>
#include <QMutexLocker>

namespace kv {

namespace {
// The line break keeps the two names apart: channel "ab" with stream "c" and channel "a" with
// stream "bc" would otherwise share the key "abc".
QString streamKey(const QString& channel, const QString& stream) {
    return channel + QChar(u'\n') + stream;
}
} // namespace

namespace detail {

/// Shared by a subscription and every copy of its sink. The subscription clears `target` before
/// it goes, under the lock, so a sink on another thread never posts to a deleted object.
struct EventRelay {
    QMutex mutex;
    EventSubscription* target = nullptr;
    bool ended = false;

    template <class F> void post(F&& deliver, bool end = false) {
        QMutexLocker lock(&mutex);
        if (!target || ended) return;
        if (end) ended = true;
        // Queued even when the caller is on the subscription's own thread, so nothing is delivered
        // inside the handler's call in `subscribe`, before the subscriber can connect its signals.
        // Posting under the lock keeps the events in call order, with the end last.
        QMetaObject::invokeMethod(target, std::forward<F>(deliver), Qt::QueuedConnection);
    }
};

} // namespace detail

void EventSink::success(const QVariant& event) const {
    if (!m_relay) return;
    m_relay->post([relay = m_relay, event] {
        // An event queued before `cancel` finds the target cleared here and is dropped, even if
        // the subscription object itself lives on.
        if (EventSubscription* s = relay->target; s && !s->isDone()) emit s->received(event);
    });
}

void EventSink::error(const QString& code, const QString& message, const QVariant& details) const {
    if (!m_relay) return;
    m_relay->post([relay = m_relay, code, message, details] {
        if (EventSubscription* s = relay->target; s && !s->isDone()) emit s->error(code, message, details);
    });
}

void EventSink::endOfStream() const {
    if (!m_relay) return;
    m_relay->post(
        [relay = m_relay] {
            if (EventSubscription* s = relay->target) s->deliverEnd();
        },
        true);
}

bool EventSink::isActive() const {
    if (!m_relay) return false;
    QMutexLocker lock(&m_relay->mutex);
    return m_relay->target && !m_relay->ended;
}

EventSubscription::~EventSubscription() {
    cancel();
}

void EventSubscription::cancel() {
    if (m_relay) {
        // The lock is let go before `stop` runs: a source that uses its sink while stopping would
        // lock the same mutex again and hang. A stream already marked ended is not stopped, even
        // when its end is still queued.
        bool stopSource = false;
        {
            QMutexLocker lock(&m_relay->mutex);
            stopSource = !m_relay->ended;
            m_relay->target = nullptr;
        }
        // With the relay gone, a `cancel` made from inside `stop`, or later by the destructor,
        // skips this block, so the source is stopped once.
        m_relay.reset();
        m_done = true;
        if (stopSource && m_stop) {
            auto stop = std::move(m_stop);
            stop();
        }
    }
    m_stop = nullptr;
}

void EventSubscription::deliverEnd() {
    if (m_done) return;
    m_done = true;
    m_stop = nullptr;
    emit done();
}

void ChannelMessenger::setPlatformHandler(const QString& channel, MethodHandler handler) {
    if (handler)
        m_platform.insert(channel, std::move(handler));
    else
        m_platform.remove(channel);
}

void ChannelMessenger::setAppHandler(const QString& channel, MethodHandler handler) {
    if (handler)
        m_app.insert(channel, std::move(handler));
    else
        m_app.remove(channel);
}

// A coroutine, so the exception for an absent handler reaches the caller through the awaited task.
// The parameters are values because the handler gets references to them, which must stay valid in
// this frame while it is suspended.
QCoro::Task<QVariant> ChannelMessenger::invokeOnPlatform(QString channel, QString method,
                                                         QVariant arguments) {
    auto it = m_platform.constFind(channel);
    if (it == m_platform.constEnd()) throw MissingPluginException(channel, method);
    MethodHandler handler = *it; // a copy: the handler may be replaced while it runs
    co_return co_await handler(method, arguments);
}

QCoro::Task<QVariant> ChannelMessenger::invokeOnApp(QString channel, QString method, QVariant arguments) {
    auto it = m_app.constFind(channel);
    if (it == m_app.constEnd()) throw MissingPluginException(channel, method);
    MethodHandler handler = *it;
    co_return co_await handler(method, arguments);
}

void ChannelMessenger::setStreamHandler(const QString& channel, const QString& stream,
                                        StreamHandler handler) {
    if (handler)
        m_streams.insert(streamKey(channel, stream), std::move(handler));
    else
        m_streams.remove(streamKey(channel, stream));
}

bool ChannelMessenger::hasStreamHandler(const QString& channel, const QString& stream) const {
    return m_streams.contains(streamKey(channel, stream));
}

std::unique_ptr<EventSubscription> ChannelMessenger::subscribe(const QString& channel, const QString& stream,
                                                               const QVariant& arguments) {
    auto it = m_streams.constFind(streamKey(channel, stream));
    if (it == m_streams.constEnd()) throw MissingPluginException(channel, stream);
    StreamHandler handler = *it;
    std::unique_ptr<EventSubscription> subscription(new EventSubscription);
    auto relay = std::make_shared<detail::EventRelay>();
    // Set before the handler runs, or events the source sends while starting would find no target
    // and be lost.
    relay->target = subscription.get();
    subscription->m_relay = relay;
    // A refusal unwinds here; the subscription's destructor then has no source to stop.
    subscription->m_stop = handler(arguments, EventSink(relay));
    return subscription;
}

MethodChannel::MethodChannel(QString name, ChannelMessenger* messenger)
    : m_name(std::move(name)), m_messenger(messenger) {}

QCoro::Task<QVariant> MethodChannel::invokeMethod(QString method, QVariant arguments) const {
    if (!m_messenger) throw MissingPluginException(m_name, method);
    co_return co_await m_messenger->invokeOnPlatform(m_name, method, arguments);
}

void MethodChannel::setMethodCallHandler(MethodHandler handler) const {
    if (m_messenger) m_messenger->setAppHandler(m_name, std::move(handler));
}

std::unique_ptr<EventSubscription> MethodChannel::subscribe(const QString& stream,
                                                            const QVariant& arguments) const {
    if (!m_messenger) throw MissingPluginException(m_name, stream);
    return m_messenger->subscribe(m_name, stream, arguments);
}

} // namespace kv
