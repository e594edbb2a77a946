#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The focus timer. Until the feature is built its screen is a plain placeholder.
class PomodoroPlugin : public BuiltInPlugin, public AgentCapablePlugin {
public:
    PomodoroPlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
    /// The pomodoro settings panel.
    QWidget* buildSettings(ProviderContainer& container, QWidget* parent) const override;
    /// Offers no tools of its own yet.
    QList<std::shared_ptr<AgentTool>> agentTools() const override { return {}; }
};

} // namespace kv
