#pragma once

#include "core/plugin_system.h"

#include <QList>
#include <QString>

namespace kv {

/// Ids of the plugins the application itself ships.
namespace plugin_ids {
inline const QString systemNav = QStringLiteral("core.system_nav");
inline const QString systemList = QStringLiteral("core.system_list");
inline const QString dashboard = QStringLiteral("core.dashboard");
inline const QString markdownNav = QStringLiteral("core.markdown_nav");
inline const QString markdownWorkspace = QStringLiteral("core.markdown_workspace");
inline const QString pomodoro = QStringLiteral("community.pomodoro");
inline const QString modeSwitcher = QStringLiteral("core.mode_switcher");
inline const QString storeEntry = QStringLiteral("core.store_entry");
inline const QString floatingCopilot = QStringLiteral("core.floating_copilot");
inline const QString aiChatWorkspace = QStringLiteral("core.ai_chat_workspace");
inline const QString settingsWorkspace = QStringLiteral("core.settings_workspace");
inline const QString aiHistory = QStringLiteral("core.ai_history");
inline const QString omniNote = QStringLiteral("core.omni_note");
inline const QString settingsEntry = QStringLiteral("core.settings_entry");
inline const QString calendar = QStringLiteral("official.calendar");
/// The calendar's former id, still found in older configurations.
inline const QString legacyCalendar = QStringLiteral("plugin.super_calendar");
} // namespace plugin_ids

/// The fixed description of a built-in plugin: every value of its descriptive operations.
struct PluginInfo {
    QString id;
    QString name;
    QString icon;
    QList<KalmoSlot> allowedSlots;
    KalmoSlot defaultSlot = KalmoSlot::workspace;
    bool centeredInHeader = false;
    bool handlesOwnScroll = true;
    bool isCore = true;
};

/// The description of the built-in plugin with this id, or null.
const PluginInfo* builtInPluginInfo(const QString& id);
/// Every built-in plugin's description.
const QList<PluginInfo>& builtInPluginInfos();

/// A built-in plugin described by its `PluginInfo`. On its own it has no screen (`build` answers
/// null), which is what the logic library and its tests use; the screen library derives the real
/// plugin classes from it.
class BuiltInPlugin : public KalmoPlugin {
public:
    explicit BuiltInPlugin(PluginInfo info) : m_info(std::move(info)) {}
    /// The plugin described under `id`; the id must be a built-in one.
    explicit BuiltInPlugin(const QString& id);

    QString id() const override { return m_info.id; }
    QString name() const override { return m_info.name; }
    QString icon() const override { return m_info.icon; }
    QList<KalmoSlot> allowedSlots() const override { return m_info.allowedSlots; }
    KalmoSlot defaultSlot() const override { return m_info.defaultSlot; }
    bool centeredInHeader() const override { return m_info.centeredInHeader; }
    bool handlesOwnScroll() const override { return m_info.handlesOwnScroll; }
    bool isCore() const override { return m_info.isCore; }
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;

    const PluginInfo& info() const { return m_info; }

private:
    PluginInfo m_info;
};

} // namespace kv
