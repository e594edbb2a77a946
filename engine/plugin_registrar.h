#pragma once

#include <QString>

namespace kv {

class ChannelMessenger;

/// What a native plugin gets to register itself: its name and the engine's messenger.
class PluginRegistrar {
public:
    PluginRegistrar(QString name, ChannelMessenger* messenger) : m_name(std::move(name)), m_messenger(messenger) {}
    const QString& name() const { return m_name; }
    ChannelMessenger* messenger() const { return m_messenger; }

private:
    QString m_name;
    ChannelMessenger* m_messenger;
};

} // namespace kv
