/*
 * Fills the plugin registry with one factory per built-in plugin class, plus a single factory for
 * marketplace plugins. The factories only run when the registry calls them, so no screen is built
 * here.
 */
#include "built_in_plugins.h"

#include "core/plugin_registry.h"
#include "plugins/ai_chat_workspace_plugin.h"
#include "plugins/ai_history_plugin.h"
#include "plugins/calendar_plugin.h"
#include "plugins/dashboard_plugin.h"
#include "plugins/dynamic_marketplace_plugin.h"
#include "plugins/floating_copilot_plugin.h"
#include "plugins/markdown/markdown_nav_plugin.h"
#include "plugins/markdown/markdown_workspace_plugin.h"
#include "plugins/mode_switcher_plugin.h"
#include "plugins/omni_note_plugin.h"
#include "plugins/pomodoro_plugin.h"
#include "plugins/settings_entry_plugin.h"
#include "plugins/settings_workspace_plugin.h"
#include "plugins/store_entry_plugin.h"
#include "plugins/system_list_plugin.h"
#include "plugins/system_nav_plugin.h"

namespace kv {

namespace {
// A throwaway P supplies the id, so the id is written only in the plugin's own class. P therefore
// needs a default constructor, and each factory call makes a fresh shared instance.
template <class P> void add(PluginRegistry& r) {
    const QString id = P().id();
    r.registerFactory(id, [] { return std::make_shared<const P>(); });
}
} // namespace

void installBuiltInPlugins(PluginRegistry& r) {
    add<SystemNavPlugin>(r);
    add<SystemListPlugin>(r);
    add<DashboardPlugin>(r);
    add<MarkdownNavPlugin>(r);
    add<MarkdownWorkspacePlugin>(r);
    add<PomodoroPlugin>(r);
    add<ModeSwitcherPlugin>(r);
    add<StoreEntryPlugin>(r);
    add<FloatingCopilotPlugin>(r);
    add<AiChatWorkspacePlugin>(r);
    add<SettingsWorkspacePlugin>(r);
    add<AiHistoryPlugin>(r);
    add<OmniNotePlugin>(r);
    add<SettingsEntryPlugin>(r);
    add<CalendarPlugin>(r);
    // Marketplace plugins have no class of their own: one class serves them, told apart by the
    // info passed in.
    r.setMarketplaceFactory(
        [](const MarketplacePluginInfo& info) { return std::make_shared<const DynamicMarketplacePlugin>(info); });
}

} // namespace kv
