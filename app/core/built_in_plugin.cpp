/*
 * Holds the fixed table of built-in plugin descriptions and answers lookups by id from it. The
 * table is built once, on first use, and a plugin object constructed from an id keeps its own copy
 * of the entry. An unknown id yields null from the lookup but an exception from that constructor.
 */
#include "built_in_plugin.h"

#include <stdexcept>

namespace kv {

namespace {

using S = KalmoSlot;

QList<PluginInfo> makeInfos() {
    namespace ids = plugin_ids;
    // The trailing booleans are positional: centeredInHeader, handlesOwnScroll, isCore. Entries
    // that stop early keep the struct's defaults, so "false, true, false" changes only isCore,
    // while the calendar also gives up its own scrolling. Each default slot must also appear among
    // the allowed slots.
    return {
        {ids::systemNav, "Navigation", "explore", {S::overlay, S::navigation, S::inspector}, S::navigation},
        {ids::systemList, "Tasks", "check_circle_outline", {S::overlay, S::workspace}, S::workspace},
        {ids::dashboard,
         "Dashboard",
         "dashboard_rounded",
         {S::workspace, S::inspector, S::overlay},
         S::workspace},
        {ids::markdownNav, "Markdown Nav", "library_books", {S::navigation, S::overlay}, S::navigation},
        {ids::markdownWorkspace,
         "Markdown Editor",
         "edit_document",
         {S::workspace, S::overlay},
         S::workspace},
        {ids::pomodoro,
         QStringLiteral("番茄钟"),
         "timer",
         {S::overlay, S::navigation, S::inspector},
         S::inspector,
         false,
         true,
         false},
        {ids::modeSwitcher, "Mode Switcher", "swap_horiz", {S::header}, S::header, true},
        {ids::storeEntry, QStringLiteral("功能扩展中心"), "storefront", {S::overlay, S::header}, S::header},
        {ids::floatingCopilot,
         "KalmoCopilot",
         "auto_awesome",
         {S::overlay, S::workspace, S::inspector},
         S::overlay},
        {ids::aiChatWorkspace, "Model Assistant", "auto_awesome", {S::workspace}, S::workspace},
        {ids::settingsWorkspace, "Settings", "settings", {S::workspace}, S::workspace},
        {ids::aiHistory,
         "AI History",
         "auto_awesome_motion_rounded",
         {S::navigation, S::inspector},
         S::navigation},
        {ids::omniNote,
         "OmniNote",
         "edit_note",
         {S::overlay, S::workspace, S::inspector},
         S::overlay,
         false,
         true,
         false},
        {ids::settingsEntry, "Settings", "settings", {S::overlay, S::header}, S::header},
        {ids::calendar,
         QStringLiteral("超级日历"),
         "calendar_month",
         {S::overlay, S::inspector, S::navigation, S::workspace},
         S::inspector,
         false,
         false,
         false},
    };
}

} // namespace

const QList<PluginInfo>& builtInPluginInfos() {
    // A function-local static is initialised once, even with concurrent first calls. The list
    // never changes afterwards, so pointers into it stay valid.
    static const QList<PluginInfo> infos = makeInfos();
    return infos;
}

// Ids are compared exactly, case included. The table has no entry for legacyCalendar, so that id
// yields null and must be mapped to the current one beforehand.
const PluginInfo* builtInPluginInfo(const QString& id) {
    for (const auto& info : builtInPluginInfos())
        if (info.id == id) return &info;
    return nullptr;
}

// Runs inside the constructor's initialiser list, so an unknown id throws before a plugin object
// exists.
static PluginInfo requireInfo(const QString& id) {
    const PluginInfo* info = builtInPluginInfo(id);
    if (!info) throw std::invalid_argument("not a built-in plugin: " + id.toStdString());
    return *info;
}

BuiltInPlugin::BuiltInPlugin(const QString& id) : m_info(requireInfo(id)) {}

QWidget* BuiltInPlugin::build(ProviderContainer&, QWidget*) const {
    return nullptr;
}

} // namespace kv
