#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The markdown notes editor. Until the feature is built its screen is a plain placeholder.
class MarkdownWorkspacePlugin : public BuiltInPlugin, public AgentCapablePlugin {
public:
    MarkdownWorkspacePlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
    /// Offers no tools of its own yet.
    QList<std::shared_ptr<AdvancedAgentTool>> agentTools() const override { return {}; }
};

} // namespace kv
