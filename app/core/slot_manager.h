#pragma once

#include "core/ordered_map.h"
#include "core/plugin_system.h"
#include "platform/provider_container.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

class QTimer;

namespace kv {

class TimeScale;

class PluginRegistry;
class PreferenceStore;

/// The slot manager's immutable state. Published states are never mutated: every change works on
/// a copy. The channel list is fixed once the state is built.
struct PluginState {
    /// Every installed plugin in the user's order, at most one per id.
    QList<PluginPtr> installedPlugins;
    /// Whether a plugin is shown; an id without an entry counts as not enabled.
    OrderedMap<QString, bool> enabled;
    /// The slot of each plugin.
    OrderedMap<QString, KalmoSlot> assignments;
    /// The plugin in front in each slot that shows tabs.
    OrderedMap<KalmoSlot, QString> activeTabs;
    /// The plugins of workspace channels 0, 1 and 2.
    QStringList workspaceChannels;
    /// The channel in front: 0 tasks, 1 notes, 2 dashboard.
    int activeChannelIndex = 0;

    PluginState copyWith(std::optional<QList<PluginPtr>> installedPlugins = std::nullopt,
                         std::optional<OrderedMap<QString, bool>> enabled = std::nullopt,
                         std::optional<OrderedMap<QString, KalmoSlot>> assignments = std::nullopt,
                         std::optional<OrderedMap<KalmoSlot, QString>> activeTabs = std::nullopt,
                         std::optional<int> activeChannelIndex = std::nullopt) const;

    bool isEnabled(const QString& id) const { return enabled.valueOr(id, false); }
    /// The plugin's assigned slot, or its default slot without an assignment.
    KalmoSlot slotOf(const KalmoPlugin& plugin) const;
    /// All five slots, each with the enabled plugins placed there in installed order.
    QMap<KalmoSlot, QList<PluginPtr>> activeLayout() const;
    /// One slot's entry of `activeLayout`.
    QList<PluginPtr> pluginsIn(KalmoSlot slot) const;
    /// The installed plugin with this id, or null.
    PluginPtr plugin(const QString& id) const;
    /// Position of the plugin with this id in `installedPlugins`, or -1.
    int indexOf(const QString& id) const;
};

/// Raised by `importConfig` when a member of the map has the wrong JSON type.
class SlotConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Decides which plugins exist, which are enabled, where each sits, which is in front in each
/// slot and which workspace channel shows. Restores itself from "kalmo_vessa_plugin_config_v2",
/// writes it after every change and, after most changes, asks cloud sync to push the plugin
/// configuration once things have been quiet for 1500 ms.
class SlotManagerNotifier : public StateNotifier<PluginState> {
    Q_OBJECT
public:
    static inline const QString kPreferenceKey = QStringLiteral("kalmo_vessa_plugin_config_v2");
    static constexpr int kCloudPushDelayMs = 1500;

    explicit SlotManagerNotifier(Ref ref);
    ~SlotManagerNotifier() override;

    /// Brings workspace channel `index` to the front; out-of-range indexes are ignored. Saved
    /// locally only.
    void switchChannel(int index);
    /// Saved locally only.
    void setActiveTab(KalmoSlot slot, const QString& id);
    void togglePlugin(const QString& id, bool enabled);
    /// Does not check `slot` against the plugin's allowed slots.
    void movePlugin(const QString& id, KalmoSlot slot);
    /// Moves the plugin at `oldIndex` to `newIndex` with the reorderable-list convention: the
    /// target index counts positions before the removal.
    void reorderPlugin(int oldIndex, int newIndex);
    /// Appends plugins not yet installed; every given plugin is enabled, reset to its default slot
    /// and brought to the front of that slot.
    void installPlugins(const QList<PluginPtr>& plugins);
    void uninstallPlugins(const QStringList& ids);

    bool isPluginInstalled(const QString& id) const;
    bool isStoreItemInstalled(const QStringList& ids) const;

    /// The local form, as stored in the preference.
    nlohmann::ordered_json exportConfig() const;
    /// The form pushed to the cloud: no channel, no active tabs, core layout left out.
    nlohmann::ordered_json exportCloudConfig() const;
    /// Merges a configuration from the cloud under the time-stamp rule. The whole map is checked
    /// first: a member of the wrong type raises `SlotConfigError` and nothing changes. Only plugins
    /// that ship with the application are ever created from it; other unknown ids are skipped.
    void importConfig(const nlohmann::ordered_json& map);

    /// The configuration's time stamp, epoch milliseconds.
    qint64 updatedAt() const { return m_updatedAt; }

    bool isCloudPushPending() const;

private:
    PluginState buildInitialState();
    /// A plugin for a stored id: the optional built-ins by class, the legacy calendar id, then
    /// (when `catalogue` allows) the store catalogue. Null when none can be made.
    PluginPtr createOptionalPlugin(const QString& id, bool includeMarketplace) const;
    void save(bool syncToCloud);
    void pushToCloud();

    Ref m_ref;
    PluginRegistry& m_registry;
    PreferenceStore& m_prefs;
    qint64 m_updatedAt = 0;
    QTimer* m_pushTimer = nullptr;
    const TimeScale& m_timeScale;
};

inline const Provider<SlotManagerNotifier> slotManagerProvider{
    "slotManagerProvider", [](Ref& ref) { return std::make_unique<SlotManagerNotifier>(ref); }};

} // namespace kv
