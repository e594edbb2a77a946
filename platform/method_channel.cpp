#include "method_channel.h"

namespace kv {

namespace {
ChannelMessenger* g_default = nullptr;
}

void ChannelMessenger::setPlatformHandler(const QString& channel, MethodHandler handler) {
    if (handler) m_platform.insert(channel, std::move(handler));
    else m_platform.remove(channel);
}

void ChannelMessenger::setAppHandler(const QString& channel, MethodHandler handler) {
    if (handler) m_app.insert(channel, std::move(handler));
    else m_app.remove(channel);
}

QCoro::Task<QVariant> ChannelMessenger::invokeOnPlatform(QString channel, QString method, QVariant arguments) {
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

MethodChannel::MethodChannel(QString name, ChannelMessenger* messenger)
    : m_name(std::move(name)), m_messenger(messenger) {}

QCoro::Task<QVariant> MethodChannel::invokeMethod(QString method, QVariant arguments) const {
    ChannelMessenger* m = m_messenger ? m_messenger : g_default;
    if (!m) throw MissingPluginException(m_name, method);
    co_return co_await m->invokeOnPlatform(m_name, method, arguments);
}

void MethodChannel::setMethodCallHandler(MethodHandler handler) const {
    ChannelMessenger* m = m_messenger ? m_messenger : g_default;
    if (m) m->setAppHandler(m_name, std::move(handler));
}

ChannelMessenger* MethodChannel::defaultMessenger() { return g_default; }
void MethodChannel::setDefaultMessenger(ChannelMessenger* messenger) { g_default = messenger; }

} // namespace kv
