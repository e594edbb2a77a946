#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The agent chat workspace: the full-height conversation with the agent.
class AiChatWorkspacePlugin : public BuiltInPlugin {
public:
    AiChatWorkspacePlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
