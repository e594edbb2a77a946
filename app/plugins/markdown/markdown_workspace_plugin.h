#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The markdown notes editor pane (`MarkdownWorkspaceWidget`).
class MarkdownWorkspacePlugin : public BuiltInPlugin, public AgentCapablePlugin {
public:
    MarkdownWorkspacePlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
    /// The pane offers no agent tools.
    QList<std::shared_ptr<AdvancedAgentTool>> agentTools() const override { return {}; }
};

} // namespace kv
