#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The task list workspace: its screen is `SystemListScreen`. The list settings panel is still a
/// placeholder.
class SystemListPlugin : public BuiltInPlugin, public AgentCapablePlugin {
public:
    SystemListPlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
    /// The list settings panel.
    QWidget* buildSettings(ProviderContainer& container, QWidget* parent) const override;
    /// Offers no tools of its own yet.
    QList<std::shared_ptr<AdvancedAgentTool>> agentTools() const override { return {}; }
};

} // namespace kv
