// Labels of the plugin store: installing and uninstalling, the Installed tab, the plugin window.
#include "core/app_strings.h"
#include "core/plugin_system.h"

namespace kv {

namespace {
// Decodes a UTF-8 literal into a QString at run time. It gives the Chinese branches below a short
// form for pieces that are joined with +, where two bare char pointers could not be added. The
// anonymous namespace keeps the short name private to these labels.
QString zh(const char* text) {
    return QString::fromUtf8(text);
}
} // namespace

// The name stands inside the sentence and is joined in, so it appears exactly as passed, percent
// signs included. The brackets or quotes around it belong to the text pieces; callers should pass
// the bare name.
QString AppStrings::storeDownloading(const QString& name) const {
    return m_isZh ? zh("正在下载并部署「") + name + zh("」安装包...")
                  : QStringLiteral("Downloading and deploying \"") + name + QStringLiteral("\"...");
}
QString AppStrings::storeEnabledInWorkspace(const QString& name) const {
    return m_isZh ? zh("已成功启用「") + name + zh("」，已在工作区就绪")
                  : QStringLiteral("Successfully enabled \"") + name + QStringLiteral("\" in workspace");
}
QString AppStrings::storePackageRefused() const {
    return pick("插件包已损坏或不安全，未安装", "The package is damaged or unsafe and was not installed");
}
// English leaves the name without quotes: "Markdown Notes" gives "Uninstall Markdown Notes?". The
// Chinese form brackets the name and ends in a full-width question mark.
QString AppStrings::storeUninstallTitle(const QString& name) const {
    return m_isZh ? zh("确认卸载「") + name + zh("」？") : QStringLiteral("Uninstall ") + name + u'?';
}
QString AppStrings::storeUninstallEntryMessage() const {
    return pick("此操作将从当前布局中移除该插件视图。您在工作区中的本地文件不会被删除。",
                "This will remove the plugin views from your active layout. Your local files in your workspace "
                "will NOT be deleted.");
}
QString AppStrings::storeUninstall() const {
    return pick("卸载", "Uninstall");
}
// The word order differs by language: Chinese puts the message ahead of the name, while English
// begins with the name, so no common prefix can be shared. storePluginUninstalled() is a similar
// notice with its own wording in both languages.
QString AppStrings::storeEntryUninstalled(const QString& name) const {
    return m_isZh ? zh("已成功卸载「") + name + zh("」") : name + QStringLiteral(" has been uninstalled.");
}
QString AppStrings::storeManagePlugins() const {
    return pick("插件管理", "Manage Plugins");
}
QString AppStrings::storeManageSubtitle() const {
    return pick("查看详细信息、配置槽位及管理扩展", "Manage slots, settings & extensions");
}
// The number comes first in both languages and the unit text brings its own leading space, so 12
// gives "12 total". Dropping that space would run the two together.
QString AppStrings::storeInstalledCount(int n) const {
    return QString::number(n) + (m_isZh ? zh(" 个组件") : QStringLiteral(" total"));
}
// Here the opening parenthesis is part of the translated text and the code adds only the number
// and the closing one: 8 gives "All (8)". The core and extension filters work the same way, so an
// edit to any of these texts must keep its trailing " (".
QString AppStrings::storeFilterAll(int n) const {
    return pick("全部 (", "All (") + QString::number(n) + u')';
}
QString AppStrings::storeFilterCore(int n) const {
    return pick("核心组件 (", "Core (") + QString::number(n) + u')';
}
QString AppStrings::storeFilterExtensions(int n) const {
    return pick("扩展插件 (", "Extensions (") + QString::number(n) + u')';
}
QString AppStrings::storeNoMatchingPlugins() const {
    return pick("暂无匹配的插件", "No matching plugins");
}
// Short form for a badge. storeCoreComponent() is also "Core" in English but has a longer Chinese
// text, so the two are not interchangeable; storeExtensionBadge() and storeExtensionPlugin()
// differ in both languages.
QString AppStrings::storeCoreBadge() const {
    return pick("内置", "Core");
}
QString AppStrings::storeExtensionBadge() const {
    return pick("扩展", "Ext");
}
QString AppStrings::storeActive() const {
    return pick("运行中", "Active");
}
QString AppStrings::storeDisabled() const {
    return pick("已停用", "Disabled");
}
// Maps a slot to its display name. The switch has no default, so a compiler that checks enum
// switches can point out a slot added later without a label.
QString AppStrings::storeSlotLabel(KalmoSlot slot) const {
    switch (slot) {
    case KalmoSlot::navigation: return pick("侧边栏", "Navigation");
    case KalmoSlot::workspace: return pick("主工作区", "Workspace");
    case KalmoSlot::inspector: return pick("检查栏", "Inspector");
    case KalmoSlot::header: return pick("顶部栏", "Header");
    case KalmoSlot::overlay: return pick("悬浮窗", "Overlay");
    }
    return QString();
}
QString AppStrings::storeManageAndSettings() const {
    return pick("管理与设置", "Settings");
}
QString AppStrings::storeCoreComponent() const {
    return pick("核心组件", "Core");
}
QString AppStrings::storeExtensionPlugin() const {
    return pick("扩展插件", "Extension");
}
QString AppStrings::storeRunStatus() const {
    return pick("运行状态", "Status");
}
// Explains why a core component offers no way to switch it off. The rule itself is not applied
// here; this is just the wording shown for it.
QString AppStrings::storeCoreCannotBeDisabled() const {
    return pick("系统核心组件不可停用", "Core component cannot be disabled");
}
QString AppStrings::storeActiveInWorkspace() const {
    return pick("当前在工作区活跃运行", "Active in workspace");
}
QString AppStrings::storeDisabledAndHidden() const {
    return pick("当前已停用，不占用界面", "Disabled and hidden");
}
QString AppStrings::storeSlotAssignment() const {
    return pick("挂载槽位设置", "Slot Assignment");
}
QString AppStrings::storeSlotAssignmentHint() const {
    return pick("选择组件在界面上的呈现区域", "Choose where this component is displayed");
}
// In English this reads the same as storeManageAndSettings(), but the Chinese texts name different
// things, so each place needs its own method.
QString AppStrings::storeSettings() const {
    return pick("个性化设置", "Settings");
}
QString AppStrings::storeInfoAndSecurity() const {
    return pick("组件信息与安全审计", "Information & Security");
}
QString AppStrings::storeNativeComponentInfo() const {
    return pick("这是 KalmoVessa 的原生内建组件，专注于高效本地生产力协同，绝无广告或遥测。",
                "A native component built for local-first productivity with zero telemetry.");
}
// Ends in a colon and a space in both languages so that a value can be appended directly; the
// Chinese text calls the figure an estimate.
QString AppStrings::storeMemory() const {
    return pick("预估内存: ", "Memory: ");
}
QString AppStrings::storeLocalFirstVerified() const {
    return pick("本地纯净 · 零网络泄露", "Local-First Verified");
}
QString AppStrings::storeUninstallExtension() const {
    return pick("卸载此扩展插件", "Uninstall Extension");
}
// Longer than storeUninstallEntryMessage() in Chinese, where it also mentions notes and task data.
// Both promise that local files stay, so uninstalling must leave them in place for either text to
// hold.
QString AppStrings::storeUninstallPluginMessage() const {
    return pick("卸载后该插件将从工作区移除。您的本地笔记或待办数据依然安全保存在设备上，不会被删除。",
                "This will remove the plugin views from your layout. Your local files and data will not be deleted.");
}
QString AppStrings::storeConfirmUninstall() const {
    return pick("确认卸载", "Uninstall");
}
QString AppStrings::storePluginUninstalled(const QString& name) const {
    return m_isZh ? zh("「") + name + zh("」已成功卸载") : name + QStringLiteral(" uninstalled.");
}

} // namespace kv
