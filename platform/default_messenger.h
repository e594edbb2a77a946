#pragma once

#include "provider_container.h"

namespace kv {

class ChannelMessenger;

/// The messenger through which a container's services call the platform. In the running program
/// start-up sets the engine's; by default there is none, and every call of a channel without a
/// messenger fails with `MissingPluginException`. A test sets a messenger of its own.
class DefaultMessenger {
public:
    ChannelMessenger* messenger() const { return m_messenger; }
    void set(ChannelMessenger* messenger) { m_messenger = messenger; }

private:
    ChannelMessenger* m_messenger = nullptr;
};

inline const Provider<DefaultMessenger> defaultMessengerProvider{
    "defaultMessengerProvider", [](Ref&) { return std::make_unique<DefaultMessenger>(); }};

} // namespace kv
