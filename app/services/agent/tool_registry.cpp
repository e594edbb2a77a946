/*
 * Keeps the agent's tools under unique names and picks a limited set to offer for a request.
 * buildToolRegistry fills the registry with the built-in tools first and those of installed
 * plugins after them. matchRelevantTools then starts from the core tools and fills the places left
 * with the tools whose name and description share the most keywords with the user's text.
 */
#include "services/agent/tool_registry.h"

#include "core/plugin_system.h"
#include "core/slot_manager.h"
#include "services/agent/markdown_agent_tools.h"
#include "services/agent/pomodoro_agent_tools.h"
#include "services/agent/todo_agent_tools.h"
#include "utils/js_regex.h"

#include <QSet>
#include <algorithm>

namespace kv {

// m_index maps a name to its position in m_tools. A second tool of the same name takes over the
// old position, so the other positions stay valid and the order is kept.
void ToolRegistry::registerTool(AgentToolPtr tool) {
    if (!tool) return;
    const QString name = tool->name();
    if (const auto it = m_index.constFind(name); it != m_index.cend()) {
        m_tools[*it] = std::move(tool);
        return;
    }
    // Inserted before the push, while size() is still the position the new tool will get.
    m_index.insert(name, m_tools.size());
    m_tools.push_back(std::move(tool));
}

AgentToolPtr ToolRegistry::getTool(const QString& name) const {
    const auto it = m_index.constFind(name);
    return it == m_index.cend() ? nullptr : m_tools.at(*it);
}

const QStringList& ToolRegistry::coreToolNames() {
    static const QStringList names{
        QStringLiteral("todolist_query_items"),    QStringLiteral("todolist_query_lists"),
        QStringLiteral("todolist_update_item"),    QStringLiteral("pomodoro_control"),
        QStringLiteral("markdown_list_notes"),     QStringLiteral("markdown_read_note"),
        QStringLiteral("markdown_write_document"), QStringLiteral("markdown_move_note"),
        QStringLiteral("markdown_create_folder"),  QStringLiteral("markdown_delete_folder"),
    };
    return names;
}

namespace {

/// The request's keywords: every piece of two or more UTF-16 units, then its two-unit substrings,
/// each once, in first-seen order.
QStringList keywordsOf(const QString& userText) {
    // "add task" splits into "add" and "task" and yields add, ad, dd, task, ta, as, sk. The
    // two-unit parts let Chinese text, which has no spaces between words, match as well.
    static const js::Regex separators = js::regex(QStringLiteral("[\\s,，。！？、\\n\\-_]+"));
    const QString lower = userText.toLower();
    QStringList pieces;
    qsizetype from = 0;
    auto it = separators.globalMatch(lower);
    while (it.hasNext()) {
        const auto m = it.next();
        pieces << lower.mid(from, m.capturedStart() - from);
        from = m.capturedEnd();
    }
    pieces << lower.mid(from);

    QStringList keywords;
    QSet<QString> seen;
    const auto add = [&](const QString& k) {
        if (!seen.contains(k)) {
            seen.insert(k);
            keywords << k;
        }
    };
    for (const QString& piece : pieces) {
        if (piece.size() < 2) continue;
        add(piece);
        for (qsizetype i = 0; i + 2 <= piece.size(); ++i)
            add(piece.mid(i, 2));
    }
    return keywords;
}

} // namespace

QList<AgentToolPtr> ToolRegistry::matchRelevantTools(const QString& userText) const {
    if (m_tools.size() <= kMaxOfferedTools) return m_tools;

    const QStringList& core = coreToolNames();
    QList<AgentToolPtr> answer;
    // Core tools come first in the order of the list, and names that are not registered are
    // skipped.
    for (const QString& name : core)
        if (auto tool = getTool(name)) answer << tool;

    const QStringList keywords = keywordsOf(userText);
    struct Scored {
        AgentToolPtr tool;
        int score;
    };
    std::vector<Scored> others;
    for (const auto& tool : m_tools) {
        const QString name = tool->name();
        if (core.contains(name)) continue;
        const QString text = name.toLower() + u' ' + tool->description().toLower();
        int score = 0;
        // Each keyword counts once per tool, however often it occurs in the text.
        for (const QString& k : keywords)
            if (text.contains(k)) ++score;
        others.push_back({tool, score});
    }
    // A stable sort keeps registration order among equal scores, so the choice is repeatable even
    // when nothing matches.
    std::stable_sort(others.begin(), others.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });
    for (const auto& s : others) {
        if (answer.size() >= kMaxOfferedTools) break;
        answer << s.tool;
    }
    return answer;
}

ToolRegistry buildToolRegistry(Watch& watch) {
    ProviderContainer& container = watch.container();
    ToolRegistry registry;
    for (auto& tool : buildTodoAgentTools(container))
        registry.registerTool(std::move(tool));
    for (auto& tool : buildPomodoroAgentTools(container))
        registry.registerTool(std::move(tool));
    for (auto& tool : buildMarkdownAgentTools(container))
        registry.registerTool(std::move(tool));

    // Read through watch, unlike the container used above, so the caller depends on the plugin
    // state. As plugins register last, a plugin tool named like a built-in one replaces it.
    const PluginState& plugins = watch.watch(slotManagerProvider).state();
    for (const PluginPtr& plugin : plugins.installedPlugins) {
        const auto* capable = dynamic_cast<const AgentCapablePlugin*>(plugin.get());
        if (!capable) continue;
        for (auto& tool : capable->agentTools())
            registry.registerTool(std::move(tool));
    }
    return registry;
}

} // namespace kv
