#pragma once

#include "services/agent/agent_tool.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace kv {

/// The agent tools by name, in registration order.
class ToolRegistry {
public:
    /// At most this many tools are offered to the model for one request.
    static constexpr int kMaxOfferedTools = 30;

    /// Puts the tool under its name; a name registered before keeps its position and gets the new
    /// tool.
    void registerTool(AgentToolPtr tool);
    /// The tool registered under `name`, or null.
    AgentToolPtr getTool(const QString& name) const;
    /// Every tool in registration order.
    const QList<AgentToolPtr>& tools() const { return m_tools; }
    int size() const { return static_cast<int>(m_tools.size()); }

    /// The tools to offer for one request: all of them (in order) up to 30; beyond that the core
    /// tools first, then the others by how many keywords of `userText` their name and description
    /// hold (ties in registration order) until 30 are chosen.
    QList<AgentToolPtr> matchRelevantTools(const QString& userText) const;

    /// The tools always offered first when there are more than 30, in this order.
    static const QStringList& coreToolNames();

private:
    QList<AgentToolPtr> m_tools;
    QHash<QString, qsizetype> m_index;
};

/// Builds the registry: the built-in tool sets, then the tools of every installed plugin that
/// offers agent tools (a plugin tool with a built-in name replaces it). Watches the slot manager,
/// so every plugin change rebuilds it with fresh tools.
ToolRegistry buildToolRegistry(Watch& watch);

inline const ComputedProvider<ToolRegistry> toolRegistryProvider{
    "toolRegistryProvider", [](Watch& w) { return buildToolRegistry(w); }};

} // namespace kv
