#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The focus timer: its timer view in a slot and its settings.
class PomodoroPlugin : public BuiltInPlugin, public AgentCapablePlugin {
public:
    PomodoroPlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
    /// The pomodoro settings panel.
    QWidget* buildSettings(ProviderContainer& container, QWidget* parent) const override;
    /// The timer is driven by the agent through its own tools, not through this plugin.
    QList<std::shared_ptr<AdvancedAgentTool>> agentTools() const override { return {}; }
};

} // namespace kv
