/*
 * Keeps the installed plugins, their enabled flags, their slots and the active tab of each slot in
 * one state that is replaced as a whole on each change. The constructor builds it from the stored
 * JSON configuration. The user operations copy the parts they change, publish the result with
 * setState and then call save, which stamps the time, writes the preference and, for changes meant
 * for the cloud, starts a delayed push. That order matters, because the written text is exported
 * from the published state. importConfig merges a configuration from elsewhere and writes it
 * without a push.
 */
#include "slot_manager.h"

#include "core/built_in_plugin.h"
#include "core/plugin_registry.h"
#include "core/store_catalog.h"
#include "models/json_parse.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/preference_store.h"
#include "platform/time_scale.h"
#include "providers/shared_preferences_provider.h"
#include "providers/sync_provider.h"

#include <QHash>
#include <QTimer>
#include <algorithm>

namespace kv {

using Json = nlohmann::ordered_json;
namespace ids = plugin_ids;

namespace {

/// Created on every build, in this order.
const QStringList& builtInOrder() {
    // Unless a stored pluginOrder rearranges it, this is also the order in which activeLayout
    // lists the plugins of a slot.
    static const QStringList list{ids::systemNav,       ids::systemList,        ids::dashboard,
                                  ids::markdownNav,     ids::markdownWorkspace, ids::pomodoro,
                                  ids::modeSwitcher,    ids::storeEntry,        ids::floatingCopilot,
                                  ids::aiChatWorkspace, ids::settingsWorkspace, ids::aiHistory};
    return list;
}

/// Optional plugins made from their class when a configuration names them.
const QStringList& optionalBuiltIns() {
    // Entries that builtInOrder also lists already exist when buildInitialState reads the stored
    // ids. They matter in importConfig, which may run after such a plugin was uninstalled.
    static const QStringList list{ids::markdownNav,       ids::markdownWorkspace, ids::omniNote,
                                  ids::floatingCopilot,   ids::aiHistory,         ids::aiChatWorkspace,
                                  ids::settingsWorkspace, ids::settingsEntry};
    return list;
}

// Consulted only when the stored configuration has no boolean flag for the id.
bool disabledByDefault(const QString& id) {
    return id == ids::floatingCopilot || id == ids::settingsEntry || id == ids::aiHistory;
}

// The positions match the indexes repairChannels answers: 0 for systemList, 1 for
// markdownWorkspace, 2 for dashboard.
const QStringList& defaultChannels() {
    static const QStringList list{ids::systemList, ids::markdownWorkspace, ids::dashboard};
    return list;
}

// These are switched off together before a channel is chosen, so that at most one of them is on
// right afterwards.
const QStringList& workspacePlugins() {
    static const QStringList list{ids::systemList, ids::dashboard, ids::markdownWorkspace,
                                  ids::aiChatWorkspace, ids::settingsWorkspace};
    return list;
}

/// The core layout that stays on each device and never travels through the cloud.
const QStringList& protectedIds() {
    // exportCloudConfig and importConfig both filter by this list: adding an id keeps its slot
    // assignment out of the export and makes an import ignore the flag and assignment that arrive
    // for it.
    static const QStringList list{ids::systemList,        ids::systemNav,   ids::dashboard,
                                  ids::markdownWorkspace, ids::markdownNav, ids::aiChatWorkspace,
                                  ids::settingsWorkspace, ids::aiHistory};
    return list;
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string s(const QString& q) {
    return q.toStdString();
}

/// A JSON value "taken as text": texts as they are, anything else in its JSON spelling.
QString asText(const Json& v) {
    return v.is_string() ? q(v.get<std::string>()) : q(v.dump());
}

/// The member `key` of an object, or null when absent (JSON null counts as absent too).
const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    // The pointer refers into `obj`, so it is valid only while that JSON value lives unchanged.
    return &*it;
}

/// A member expected to have one type; one of another type is treated as absent.
const Json* typedMember(const Json& obj, const char* key, Json::value_t type) {
    const Json* m = member(obj, key);
    if (!m) return nullptr;
    // The parser stores non-negative whole numbers as number_unsigned, a different type tag, so
    // comparing tags would drop a value such as 5; is_number_integer accepts both kinds.
    if (type == Json::value_t::number_integer) return m->is_number_integer() ? m : nullptr;
    return m->type() == type ? m : nullptr;
}

/// Stable sort by each id's position in `order` (later duplicates win); unlisted ids count as 999.
void sortByOrder(QList<PluginPtr>& plugins, const Json& order) {
    // For plugins x, a, b and the order ["b", "a"], b gets 0, a gets 1 and x counts as 999, which
    // gives b, a, x. With ["a", "b", "a"], a ends at 2 and b at 1, so b comes first.
    QHash<QString, int> position;
    int i = 0;
    for (const auto& entry : order)
        position.insert(asText(entry), i++);
    std::stable_sort(plugins.begin(), plugins.end(), [&](const PluginPtr& a, const PluginPtr& b) {
        return position.value(a->id(), 999) < position.value(b->id(), 999);
    });
}

/// Enables the plugins of the channel the workspace tab W belongs to and answers its index.
int repairChannels(OrderedMap<QString, bool>& enabled, OrderedMap<KalmoSlot, QString>& activeTabs,
                   const QStringList& channels) {
    // Callers switch the workspace plugins off first; this turns on the one for the chosen channel
    // together with its navigation plugin, and rewrites both tabs to agree with them.
    const QString w = activeTabs.valueOr(KalmoSlot::workspace, QString());
    const bool hasW = activeTabs.contains(KalmoSlot::workspace);
    // Tested first, so a configured second channel that names the dashboard still leads to index
    // 2. A settingsWorkspace tab is not restored but becomes the dashboard.
    if (hasW && (w == ids::dashboard || w == ids::settingsWorkspace)) {
        enabled.set(ids::dashboard, true);
        enabled.set(ids::systemNav, true);
        enabled.set(ids::aiHistory, false);
        enabled.set(ids::markdownNav, false);
        activeTabs.set(KalmoSlot::navigation, ids::systemNav);
        activeTabs.set(KalmoSlot::workspace, ids::dashboard);
        return 2;
    }
    // The size test guards channels[1] against a shorter list.
    if (hasW && (w == ids::markdownWorkspace || (channels.size() > 1 && w == channels[1]))) {
        enabled.set(ids::markdownWorkspace, true);
        enabled.set(ids::markdownNav, true);
        enabled.set(ids::systemNav, false);
        enabled.set(ids::aiHistory, false);
        activeTabs.set(KalmoSlot::navigation, ids::markdownNav);
        activeTabs.set(KalmoSlot::workspace, ids::markdownWorkspace);
        return 1;
    }
    // Everything else lands here, including a missing tab and an aiChatWorkspace tab that is not
    // the second channel.
    enabled.set(ids::systemList, true);
    enabled.set(ids::systemNav, true);
    enabled.set(ids::aiHistory, false);
    enabled.set(ids::markdownNav, false);
    activeTabs.set(KalmoSlot::workspace, ids::systemList);
    activeTabs.set(KalmoSlot::navigation, ids::systemNav);
    return 0;
}

bool containsId(const QList<PluginPtr>& plugins, const QString& id) {
    return std::any_of(plugins.begin(), plugins.end(), [&](const PluginPtr& p) { return p->id() == id; });
}

} // namespace

// ---- PluginState ----

PluginState PluginState::copyWith(std::optional<QList<PluginPtr>> installedPlugins_,
                                  std::optional<OrderedMap<QString, bool>> enabled_,
                                  std::optional<OrderedMap<QString, KalmoSlot>> assignments_,
                                  std::optional<OrderedMap<KalmoSlot, QString>> activeTabs_,
                                  std::optional<int> activeChannelIndex_) const {
    // A part given as nullopt keeps its present value, while an empty container replaces it.
    // workspaceChannels has no parameter, so it is carried over unchanged.
    PluginState s = *this;
    if (installedPlugins_) s.installedPlugins = std::move(*installedPlugins_);
    if (enabled_) s.enabled = std::move(*enabled_);
    if (assignments_) s.assignments = std::move(*assignments_);
    if (activeTabs_) s.activeTabs = std::move(*activeTabs_);
    if (activeChannelIndex_) s.activeChannelIndex = *activeChannelIndex_;
    return s;
}

// The fallback covers plugins without an entry, such as one that importConfig added with no usable
// assignment.
KalmoSlot PluginState::slotOf(const KalmoPlugin& plugin) const {
    return assignments.valueOr(plugin.id(), plugin.defaultSlot());
}

QMap<KalmoSlot, QList<PluginPtr>> PluginState::activeLayout() const {
    QMap<KalmoSlot, QList<PluginPtr>> layout;
    // Each slot gets a list even when no plugin is in it, so a reader of the map finds all five
    // keys. Within a slot the plugins keep their installedPlugins order, which is what
    // reorderPlugin changes.
    for (KalmoSlot slot : kAllSlots)
        layout.insert(slot, {});
    for (const auto& p : installedPlugins)
        if (isEnabled(p->id())) layout[slotOf(*p)].append(p);
    return layout;
}

// Applies the same test and order as activeLayout, for a single slot.
QList<PluginPtr> PluginState::pluginsIn(KalmoSlot slot) const {
    QList<PluginPtr> list;
    for (const auto& p : installedPlugins)
        if (isEnabled(p->id()) && slotOf(*p) == slot) list.append(p);
    return list;
}

PluginPtr PluginState::plugin(const QString& id) const {
    for (const auto& p : installedPlugins)
        if (p->id() == id) return p;
    return nullptr;
}

// The index refers to the full installed list, disabled plugins included, as reorderPlugin
// expects. The -1 for an unknown id is refused there.
int PluginState::indexOf(const QString& id) const {
    for (int i = 0; i < installedPlugins.size(); ++i)
        if (installedPlugins[i]->id() == id) return i;
    return -1;
}

// ---- SlotManagerNotifier ----

SlotManagerNotifier::SlotManagerNotifier(Ref ref)
    : m_ref(ref), m_registry(ref.read(pluginRegistryProvider)), m_prefs(ref.read(sharedPreferencesProvider)),
      m_timeScale(ref.read(timeScaleProvider)) {
    // Single-shot, and restarted by each save that syncs, so a burst of changes ends in one push
    // after the last of them.
    m_pushTimer = new QTimer(this);
    m_pushTimer->setSingleShot(true);
    connect(m_pushTimer, &QTimer::timeout, this, &SlotManagerNotifier::pushToCloud);
    // Set directly, without save: loading neither rewrites the preference nor schedules a push.
    setState(buildInitialState());
}

SlotManagerNotifier::~SlotManagerNotifier() = default;

// Tries the optional built-ins, then the calendar under either of its ids, then the store catalog.
// Answers null for an unknown id. The result may carry another id than the one asked for, so
// callers check for duplicates again by the plugin's own id.
PluginPtr SlotManagerNotifier::createOptionalPlugin(const QString& id, bool includeMarketplace) const {
    if (optionalBuiltIns().contains(id)) return m_registry.create(id);
    if (id == ids::calendar || id == ids::legacyCalendar) return m_registry.create(ids::calendar);
    const StoreCatalog& catalog = m_ref.read(storeCatalogProvider);
    // The flag decides which catalog lookup runs: a start from the device's own configuration
    // passes true, an import passes false.
    const auto item = includeMarketplace ? catalog.findById(id) : catalog.findStaticById(id);
    if (!item || !item->createPlugins) return nullptr;
    const QList<PluginPtr> made = item->createPlugins();
    // Only the first plugin of a store item is used; further ones are created and dropped here.
    return made.isEmpty() ? nullptr : made.first();
}

// The plugin list has to be complete before flags and slots are read, because both are looked up
// per installed plugin. Channel repair comes after the stored flags and tabs, since it overrides
// them.
PluginState SlotManagerNotifier::buildInitialState() {
    // A configuration that is absent, not JSON or not an object reads as empty: every lookup
    // below finds nothing. Members of the wrong type count as absent.
    Json config = Json::object();
    if (auto text = m_prefs.getString(kPreferenceKey)) {
        Json parsed = json::tryParse(s(*text));
        if (!parsed.is_discarded() && parsed.is_object()) config = std::move(parsed);
    }

    QList<PluginPtr> plugins;
    // An id for which the registry has no factory is skipped without failing the start.
    for (const QString& id : builtInOrder())
        if (auto p = m_registry.create(id)) plugins.append(p);

    if (const Json* installed = typedMember(config, "installedPluginIds", Json::value_t::array)) {
        for (const auto& entry : *installed) {
            const QString id = asText(entry);
            if (containsId(plugins, id)) continue;
            // The legacy calendar id (or a store item) can yield a plugin under another id that may
            // already be present: never install a second copy.
            if (auto p = createOptionalPlugin(id, true); p && !containsId(plugins, p->id()))
                plugins.append(p);
        }
    }

    const Json* storedEnabled = typedMember(config, "enabled", Json::value_t::object);
    const Json* storedAssignments = typedMember(config, "assignments", Json::value_t::object);
    OrderedMap<QString, bool> enabled;
    OrderedMap<QString, KalmoSlot> assignments;
    // Walking the plugins rather than the stored members gives each plugin a flag and a slot, and
    // leaves out stored entries whose plugin is not installed.
    for (const auto& p : plugins) {
        const QString id = p->id();
        const Json* e = storedEnabled ? member(*storedEnabled, s(id).c_str()) : nullptr;
        // Only a real boolean counts: a stored "true" in quotes or a 1 falls back to the default.
        enabled.set(id, e && e->is_boolean() ? e->get<bool>() : !disabledByDefault(id));

        KalmoSlot slot = p->defaultSlot();
        const Json* a = storedAssignments ? member(*storedAssignments, s(id).c_str()) : nullptr;
        // A stored slot must be in range and allowed by the plugin. With a default of inspector, a
        // stored 7 is out of range and a stored 1 is refused if the plugin does not allow
        // workspace; both leave inspector.
        if (a && a->is_number_integer()) {
            if (auto stored = slotFromIndex(a->get<qint64>()); stored && p->allows(*stored)) slot = *stored;
        }
        assignments.set(id, slot);
    }

    OrderedMap<KalmoSlot, QString> activeTabs;
    if (const Json* tabs = typedMember(config, "activeTabs", Json::value_t::object)) {
        // JSON object keys are texts, so exportConfig writes the slot index as one. Here "1"
        // becomes workspace, while "9" and "abc" are ignored.
        for (auto it = tabs->begin(); it != tabs->end(); ++it) {
            bool ok = false;
            const int index = q(it.key()).toInt(&ok);
            const auto slot = ok ? slotFromIndex(index) : std::nullopt;
            if (slot && it.value().is_string()) activeTabs.set(*slot, q(it.value().get<std::string>()));
        }
    }

    if (const Json* order = typedMember(config, "pluginOrder", Json::value_t::array))
        sortByOrder(plugins, *order);

    // A stored list is taken only with exactly three entries, which keeps the indexes 0 to 2 that
    // repairChannels answers inside it.
    QStringList channels = defaultChannels();
    if (const Json* stored = typedMember(config, "workspaceChannels", Json::value_t::array);
        stored && stored->size() == 3) {
        channels.clear();
        for (const auto& entry : *stored)
            channels.append(asText(entry));
    }

    // Stored flags of workspace plugins are dropped here, and the active tab alone decides which
    // comes back on. Clearing after the repair would switch off the plugin just chosen.
    for (const QString& id : workspacePlugins())
        enabled.set(id, false);
    // The index is worked out from the workspace tab; the stored activeChannelIndex is not read.
    const int channelIndex = repairChannels(enabled, activeTabs, channels);

    const Json* stamp = typedMember(config, "updatedAt", Json::value_t::number_integer);
    m_updatedAt = stamp ? stamp->get<qint64>() : m_ref.read(clockProvider).nowMs();

    PluginState state;
    state.installedPlugins = std::move(plugins);
    state.enabled = std::move(enabled);
    state.assignments = std::move(assignments);
    state.activeTabs = std::move(activeTabs);
    state.workspaceChannels = std::move(channels);
    state.activeChannelIndex = channelIndex;
    return state;
}

// An index outside the channel list is ignored, with no state change and no save.
void SlotManagerNotifier::switchChannel(int index) {
    const PluginState& cur = state();
    if (index < 0 || index >= cur.workspaceChannels.size()) return;
    const QString channel = cur.workspaceChannels[index];

    auto enabled = cur.enabled;
    // Both lists are cleared because a configured channel may name a plugin that workspacePlugins
    // does not hold. The chosen channel is enabled afterwards, or the loops would turn it off
    // again.
    for (const QString& id : cur.workspaceChannels)
        enabled.set(id, false);
    for (const QString& id : workspacePlugins())
        enabled.set(id, false);
    enabled.set(channel, true);

    auto tabs = cur.activeTabs;
    tabs.set(KalmoSlot::workspace, channel);

    if (index == 1) {
        // Without markdownNav installed, the navigation flags and tab stay as they were, so the
        // navigation slot is not pointed at an absent plugin.
        if (isPluginInstalled(ids::markdownNav)) {
            enabled.set(ids::markdownNav, true);
            enabled.set(ids::systemNav, false);
            enabled.set(ids::aiHistory, false);
            tabs.set(KalmoSlot::navigation, ids::markdownNav);
        }
    } else {
        enabled.set(ids::systemNav, true);
        enabled.set(ids::aiHistory, false);
        enabled.set(ids::markdownNav, false);
        tabs.set(KalmoSlot::navigation, ids::systemNav);
    }
    setState(cur.copyWith(std::nullopt, std::move(enabled), std::nullopt, std::move(tabs), index));
    save(false);
}

// A workspace tab set here also decides the channel at the next start, through repairChannels.
// activeChannelIndex itself stays as it is.
void SlotManagerNotifier::setActiveTab(KalmoSlot slot, const QString& id) {
    auto tabs = state().activeTabs;
    tabs.set(slot, id);
    setState(state().copyWith(std::nullopt, std::nullopt, std::nullopt, std::move(tabs)));
    save(false);
}

// Changes only the flag: the plugin stays installed and keeps its slot, so switching it on again
// brings it back to the same place.
void SlotManagerNotifier::togglePlugin(const QString& id, bool on) {
    auto enabled = state().enabled;
    enabled.set(id, on);
    setState(state().copyWith(std::nullopt, std::move(enabled)));
    save(true);
}

// The slot is not compared with allowedSlots here; at the next start buildInitialState puts a
// plugin with a disallowed slot back in its default one.
void SlotManagerNotifier::movePlugin(const QString& id, KalmoSlot slot) {
    auto assignments = state().assignments;
    assignments.set(id, slot);
    setState(state().copyWith(std::nullopt, std::nullopt, std::move(assignments)));
    save(true);
}

// newIndex is a gap in the list before the removal, so it may equal the size, meaning the end.
void SlotManagerNotifier::reorderPlugin(int oldIndex, int newIndex) {
    auto plugins = state().installedPlugins;
    if (oldIndex < 0 || oldIndex >= plugins.size() || newIndex < 0 || newIndex > plugins.size()) return;
    const PluginPtr moved = plugins.takeAt(oldIndex);
    // Taking the plugin out shifts later gaps down by one. In [a, b, c], moving 0 to 3 inserts at
    // 2 and gives [b, c, a]; moving 2 to 0 needs no correction and gives [c, a, b].
    plugins.insert(oldIndex < newIndex ? newIndex - 1 : newIndex, moved);
    setState(state().copyWith(std::move(plugins)));
    save(true);
}

// A plugin that is already installed is not added twice, but it is enabled, returned to its
// default slot and made the active tab there. When several share a default slot, the last one in
// the list gets the tab.
void SlotManagerNotifier::installPlugins(const QList<PluginPtr>& toInstall) {
    const PluginState& cur = state();
    auto plugins = cur.installedPlugins;
    auto enabled = cur.enabled;
    auto assignments = cur.assignments;
    auto tabs = cur.activeTabs;
    for (const auto& p : toInstall) {
        if (!p) continue;
        if (!containsId(plugins, p->id())) plugins.append(p);
        enabled.set(p->id(), true);
        assignments.set(p->id(), p->defaultSlot());
        tabs.set(p->defaultSlot(), p->id());
    }
    setState(cur.copyWith(std::move(plugins), std::move(enabled), std::move(assignments), std::move(tabs)));
    save(true);
}

// Flags and assignments go along with the plugin, so a later install does not find old entries.
void SlotManagerNotifier::uninstallPlugins(const QStringList& removed) {
    const PluginState& cur = state();
    QList<PluginPtr> plugins;
    for (const auto& p : cur.installedPlugins)
        if (!removed.contains(p->id())) plugins.append(p);
    auto enabled = cur.enabled;
    auto assignments = cur.assignments;
    for (const QString& id : removed) {
        enabled.remove(id);
        assignments.remove(id);
    }
    // A tab that names a removed plugin must not stay behind: navigation and workspace fall back
    // to a core plugin, while the other slots are left with no active tab.
    auto tabs = cur.activeTabs;
    for (KalmoSlot slot : {KalmoSlot::navigation, KalmoSlot::workspace, KalmoSlot::inspector,
                           KalmoSlot::header, KalmoSlot::overlay}) {
        auto tab = tabs.value(slot);
        if (!tab || !removed.contains(*tab)) continue;
        if (slot == KalmoSlot::navigation)
            tabs.set(slot, ids::systemNav);
        else if (slot == KalmoSlot::workspace)
            tabs.set(slot, ids::systemList);
        else
            tabs.remove(slot);
    }
    setState(cur.copyWith(std::move(plugins), std::move(enabled), std::move(assignments), std::move(tabs)));
    save(true);
}

bool SlotManagerNotifier::isPluginInstalled(const QString& id) const {
    return containsId(state().installedPlugins, id);
}

bool SlotManagerNotifier::isStoreItemInstalled(const QStringList& pluginIds) const {
    // std::all_of is true for an empty range, so without this test an item with no plugins would
    // count as installed.
    if (pluginIds.isEmpty()) return false;
    return std::all_of(pluginIds.begin(), pluginIds.end(),
                       [this](const QString& id) { return isPluginInstalled(id); });
}

// Writes the form that buildInitialState reads back. m_updatedAt goes in as it stands, so callers
// that change it do so before exporting.
Json SlotManagerNotifier::exportConfig() const {
    const PluginState& st = state();
    Json out = Json::object();
    Json enabled = Json::object();
    for (const auto& [id, on] : st.enabled)
        enabled[s(id)] = on;
    Json assignments = Json::object();
    for (const auto& [id, slot] : st.assignments)
        assignments[s(id)] = slotIndex(slot);
    Json tabs = Json::object();
    for (const auto& [slot, id] : st.activeTabs)
        tabs[std::to_string(slotIndex(slot))] = s(id);
    Json channels = Json::array();
    for (const QString& id : st.workspaceChannels)
        channels.push_back(s(id));
    Json order = Json::array();
    for (const auto& p : st.installedPlugins)
        order.push_back(s(p->id()));

    out["enabled"] = std::move(enabled);
    out["assignments"] = std::move(assignments);
    out["activeTabs"] = std::move(tabs);
    out["workspaceChannels"] = std::move(channels);
    out["activeChannelIndex"] = st.activeChannelIndex;
    // The same list serves both members; it is copied here first because the next line moves it
    // away.
    out["pluginOrder"] = order;
    out["installedPluginIds"] = std::move(order);
    out["updatedAt"] = m_updatedAt;
    return out;
}

// Differs from exportConfig by leaving out the device's own layout: tabs are empty, channels are
// absent and protected plugins have no assignment.
Json SlotManagerNotifier::exportCloudConfig() const {
    const PluginState& st = state();
    auto enabledMap = st.enabled;
    // Installed protected plugins are sent as enabled whatever their local flag, so the channel
    // now open on this device does not show in the export.
    for (const QString& id : protectedIds())
        if (isPluginInstalled(id)) enabledMap.set(id, true);
    Json enabled = Json::object();
    for (const auto& [id, on] : enabledMap)
        enabled[s(id)] = on;
    Json assignments = Json::object();
    for (const auto& [id, slot] : st.assignments)
        if (!protectedIds().contains(id)) assignments[s(id)] = slotIndex(slot);
    Json order = Json::array();
    for (const auto& p : st.installedPlugins)
        order.push_back(s(p->id()));

    Json out = Json::object();
    out["enabled"] = std::move(enabled);
    out["assignments"] = std::move(assignments);
    out["activeTabs"] = Json::object();
    out["pluginOrder"] = order;
    out["installedPluginIds"] = std::move(order);
    out["updatedAt"] = m_updatedAt;
    return out;
}

// Merges rather than replaces: plugins are added but not removed, and flags or assignments the map
// does not mention keep their local values. Tabs and channels in the map are not read.
void SlotManagerNotifier::importConfig(const Json& map) {
    // Check every member first, so a bad map leaves the state untouched.
    if (!map.is_object()) throw SlotConfigError("plugin configuration is not an object");
    // member answers null for a JSON null too, so a null member passes these checks as absent.
    const Json* stamp = member(map, "updatedAt");
    if (stamp && !stamp->is_number_integer()) throw SlotConfigError("updatedAt is not an integer");
    const Json* installedIds = member(map, "installedPluginIds");
    if (installedIds && !installedIds->is_array()) throw SlotConfigError("installedPluginIds is not a list");
    const Json* order = member(map, "pluginOrder");
    if (order && !order->is_array()) throw SlotConfigError("pluginOrder is not a list");
    const Json* remoteEnabled = member(map, "enabled");
    if (remoteEnabled && !remoteEnabled->is_object()) throw SlotConfigError("enabled is not an object");
    const Json* remoteAssignments = member(map, "assignments");
    if (remoteAssignments) {
        if (!remoteAssignments->is_object()) throw SlotConfigError("assignments is not an object");
        // Checking the values here lets the later loop call get<qint64> without a type error
        // halfway through the merge.
        for (const auto& [id, value] : remoteAssignments->items())
            if (!value.is_null() && !value.is_number_integer())
                throw SlotConfigError("assignment of " + id + " is not an integer");
    }

    // A missing stamp reads as 0 and skips the age test. With a local stamp of 500, a map stamped
    // 400 is ignored, while one stamped 500 or not stamped at all is applied.
    const qint64 remote = stamp ? stamp->get<qint64>() : 0;
    if (remote >= 1 && remote < m_updatedAt) return;

    const PluginState& cur = state();
    auto plugins = cur.installedPlugins;
    if (installedIds) {
        for (const auto& entry : *installedIds) {
            const QString id = asText(entry);
            if (containsId(plugins, id)) continue;
            // Never from the marketplace: a configuration from elsewhere must not fetch code.
            if (auto p = createOptionalPlugin(id, false); p && !containsId(plugins, p->id()))
                plugins.append(p);
        }
    }

    auto enabled = cur.enabled;
    if (remoteEnabled) {
        for (const auto& [id, value] : remoteEnabled->items()) {
            const QString qid = q(id);
            if (protectedIds().contains(qid)) continue;
            // Any value other than true, including null or a number, switches the plugin off.
            enabled.set(qid, value.is_boolean() && value.get<bool>());
        }
    }

    auto assignments = cur.assignments;
    if (remoteAssignments) {
        for (const auto& [id, value] : remoteAssignments->items()) {
            const QString qid = q(id);
            if (protectedIds().contains(qid) || value.is_null()) continue;
            const auto slot = slotFromIndex(value.get<qint64>());
            if (!slot) continue;
            // Searches the merged list, so a plugin added just above can take its assignment from
            // the same map. Assignments for absent plugins are dropped.
            auto it = std::find_if(plugins.begin(), plugins.end(),
                                   [&](const PluginPtr& p) { return p->id() == qid; });
            if (it == plugins.end() || !(*it)->allows(*slot)) continue;
            assignments.set(qid, *slot);
        }
    }

    // The import may have enabled a workspace plugin, so the flags are cleared and rebuilt from
    // the local tab. A plugin that is a local channel thus cannot be opened from outside.
    auto tabs = cur.activeTabs;
    for (const QString& id : cur.workspaceChannels)
        enabled.set(id, false);
    for (const QString& id : workspacePlugins())
        enabled.set(id, false);
    const int channelIndex = repairChannels(enabled, tabs, cur.workspaceChannels);

    if (order) sortByOrder(plugins, *order);
    // Taking the larger value keeps the local stamp when the map has none.
    m_updatedAt = std::max(m_updatedAt, remote);

    setState(cur.copyWith(std::move(plugins), std::move(enabled), std::move(assignments), std::move(tabs),
                          channelIndex));
    // Written directly because save would stamp the import as a new local change.
    m_prefs.setString(kPreferenceKey, q(exportConfig().dump()));
}

// Call it after setState. The stamp is taken before the export, so the stored text carries the new
// time that importConfig later compares against.
void SlotManagerNotifier::save(bool syncToCloud) {
    m_updatedAt = m_ref.read(clockProvider).nowMs();
    m_prefs.setString(kPreferenceKey, q(exportConfig().dump()));
    // A local-only save (channel, active tab) leaves a pending push alone: the push reads the
    // configuration as it is when it fires, so an earlier change still reaches the cloud.
    if (!syncToCloud) return;
    // Starting a running timer begins the delay anew, so the push waits for a pause in the
    // changes.
    m_pushTimer->start(m_timeScale.ms(kCloudPushDelayMs));
}

bool SlotManagerNotifier::isCloudPushPending() const {
    return m_pushTimer->isActive();
}

// Runs when the timer fires, and does nothing unless the user is logged in, has a passcode and no
// sync is under way.
void SlotManagerNotifier::pushToCloud() {
    auto& sync = m_ref.read(syncProvider);
    const SyncState& st = sync.state();
    if (!st.isLoggedIn || !st.hasPasscode || st.isSyncing) return;
    // The notifier is passed as a parameter and not captured: a coroutine copies its parameters
    // into its frame, whereas captures live in the lambda object, which is gone once this
    // statement ends.
    fireAndForget([](SyncNotifier* n) -> QCoro::Task<> {
        co_await n->syncPlugin(QStringLiteral("plugins_config"));
    }(&sync));
}

} // namespace kv
