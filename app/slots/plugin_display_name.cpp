/*
 * Finds a plugin's translated name by comparing its id with the built-in ids one after the other.
 */
#include "plugin_display_name.h"

#include "core/app_strings.h"
#include "core/built_in_plugin.h"

namespace kv {

// Nothing is remembered between calls: after a language change a caller has to ask again with the
// new texts.
QString getPluginDisplayName(const KalmoPlugin& plugin, const AppStrings& t) {
    namespace ids = plugin_ids;
    const QString id = plugin.id();
    if (id == ids::pomodoro) return t.pluginNamePomodoro();
    if (id == ids::calendar) return t.pluginNameCalendar();
    if (id == ids::systemList) return t.pluginNameSystemList();
    if (id == ids::systemNav) return t.pluginNameSystemNav();
    if (id == ids::modeSwitcher) return t.pluginNameModeSwitcher();
    if (id == ids::storeEntry) return t.pluginNameStoreEntry();
    if (id == ids::settingsEntry) return t.pluginNameSettingsEntry();
    if (id == ids::omniNote) return t.pluginNameOmniNote();
    if (id == ids::markdownWorkspace) return t.pluginNameMarkdownWorkspace();
    if (id == ids::markdownNav) return t.pluginNameMarkdownNav();
    if (id == ids::dashboard) return t.pluginNameDashboard();
    if (id == ids::floatingCopilot) return t.pluginNameFloatingCopilot();
    if (id == ids::aiHistory) return t.pluginNameAiHistory();
    if (id == ids::aiChatWorkspace) return t.pluginNameAiChatWorkspace();
    if (id == ids::settingsWorkspace) return t.pluginNameSettingsWorkspace();
    // A built-in id without a line above ends here too and shows a name that does not depend on
    // `t`, so a new built-in plugin needs its own line.
    return plugin.name();
}

} // namespace kv
