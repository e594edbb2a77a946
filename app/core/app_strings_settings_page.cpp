// Labels of the settings page and the header's settings menu.
#include "core/app_strings.h"

namespace kv {

// Supplies the texts of the settings page: section headings, the account and sync card, and rows
// made of a title and a subtitle. Most are fixed pairs for pick, with the Chinese wording first,
// and the two wordings are not always literal translations of each other. The subtitle of the
// about row is put together from several pieces and takes the version from appVersionLabel, so
// that number is not repeated here. Which of the sync or mounting texts applies is left to the
// caller.
QString AppStrings::settingsPageSubtitle() const {
    return pick("系统配置 · 个性化定制 · 扩展能力", "System Configuration & Customization");
}
QString AppStrings::settingsSectionSync() const {
    return pick("同步与多端互联", "Sync & Multi-device");
}
QString AppStrings::settingsSectionAi() const {
    return pick("智能模型助手", "AI Model Assistant");
}
QString AppStrings::settingsSectionPermissions() const {
    return pick("大模型放权与任务授权", "AI Delegation & Permissions");
}
QString AppStrings::settingsSectionPlugins() const {
    return pick("插件与工作区通道", "Plugins & Workspaces");
}
QString AppStrings::settingsSectionAppearance() const {
    return pick("外观与排版", "Appearance & Typography");
}
QString AppStrings::settingsSectionAbout() const {
    return pick("关于与系统信息", "About & System");
}

// One of three account states with their own wording: not signed in, connected
// (settingsSyncConnected) and sync not turned on (settingsSyncInactive). The caller has to choose
// one, since nothing here knows the state.
QString AppStrings::settingsGuestLocalOnly() const {
    return pick("未登录 · 本地存储模式", "Guest · Local Only");
}
QString AppStrings::settingsSyncConnected() const {
    return pick("云同步已连接", "Connected");
}
QString AppStrings::settingsE2eeBadge() const {
    return pick("AES-256 E2EE", "AES-256 E2EE");
}
QString AppStrings::settingsSyncInactive() const {
    return pick("未开启多端同步", "Sync Inactive");
}
// Says that encryption is in effect and that a tap leads to syncing or security, so it suits the
// connected state and a card that reacts to a tap. For a guest, settingsSignInPitch has the
// matching text.
QString AppStrings::settingsE2eeActiveHint() const {
    return pick("端到端加密保护生效中，点击可管理口令或立即同步。",
                "E2EE active. Tap to sync now or manage security.");
}
QString AppStrings::settingsSignInPitch() const {
    return pick(
        "登录 KalmoVessa ID 即可开启零知识端到端加密云备份，随时随地在手机与电脑间无缝同步任务与笔记。",
        "Sign in to KalmoVessa ID to enable zero-knowledge cloud sync across devices.");
}
QString AppStrings::settingsSyncAndManage() const {
    return pick("同步设置 & 管理", "Sync & Settings");
}
QString AppStrings::settingsSignInNow() const {
    return pick("立即登录 / 注册", "Sign In / Register");
}

QString AppStrings::settingsModelAssistant() const {
    return pick("模型助手", "Model Assistant");
}
QString AppStrings::settingsCustomShortcuts() const {
    return pick("快捷指令设置", "Custom AI Shortcuts");
}
QString AppStrings::settingsCustomShortcutsSubtitle() const {
    return pick("自定义首页展示的智能梳理等快捷指令", "Customize prompt shortcuts on the AI screen");
}
QString AppStrings::settingsAllowTodoManagement() const {
    return pick("允许 AI 整理与优化待办任务", "Allow AI to Manage Todos");
}
// This is what the user reads before giving consent: the model may reword task titles and change
// priorities. If the permission comes to cover more than that, both wordings have to say so.
QString AppStrings::settingsAllowTodoManagementSubtitle() const {
    return pick("授权大模型重构精简待办标题，并按重要程度自动调整优先级",
                "Authorize AI to refine titles and reorganize tasks by priority");
}
QString AppStrings::settingsAllowMarkdownDrafts() const {
    return pick("允许 AI 自动保存草稿到 Markdown", "Allow AI to Save Drafts to Markdown");
}
// The consent covers saving without a further question, and the target is the Markdown vault. The
// Chinese wording also names summaries and reports as examples of what gets saved.
QString AppStrings::settingsAllowMarkdownDraftsSubtitle() const {
    return pick("授权大模型将生成的总结、汇报与草稿自动保存至知识库目录",
                "Authorize AI to automatically save generated drafts into Markdown vault");
}
QString AppStrings::settingsManagePluginsSubtitle() const {
    return pick("浏览插件市场、管理扩展与工作区", "Browse plugin marketplace & manage workspaces");
}
QString AppStrings::settingsChannelRow() const {
    return pick("阅读/笔记通道 (Channel 1)", "Reading/Notes Channel");
}
QString AppStrings::settingsManage() const {
    return pick("管理", "Manage");
}
QString AppStrings::settingsMountedMarkdownNotes() const {
    return pick("当前挂载: Markdown 笔记", "Mounted: Markdown Notes");
}
// The Chinese wording adds that the vault can be swapped for a reader while running, which the
// English one leaves out. An edit to that promise therefore concerns one language only.
QString AppStrings::settingsMountedMarkdownVault() const {
    return pick("当前挂载: Markdown 知识库 (可热替换为阅读器)", "Mounted: Markdown Vault");
}
QString AppStrings::settingsMountedPlugin(const QString& pluginId) const {
    return QStringLiteral("当前挂载: ") + pluginId;
}
QString AppStrings::settingsThemeSubtitle() const {
    return pick("切换明亮或沉浸深色视觉风格", "Toggle dark or light theme");
}
QString AppStrings::settingsGeneral() const {
    return pick("通用设置", "General Settings");
}
QString AppStrings::settingsFont() const {
    return pick("字体设置", "Font Settings");
}
// Same words as generalWorkspaceSwitcher in the general settings dialog, held as a separate
// string. The rows for general settings, fonts, immersive mode and release notes repeat dialog
// texts in the same way, so change each pair together.
QString AppStrings::settingsWorkspaceSwitcher() const {
    return pick("工作区切换栏", "Workspace Switcher");
}
QString AppStrings::settingsWorkspaceSwitcherSubtitle() const {
    return pick("在顶栏中央显示工作区切换滑块", "Show workspace mode switcher in top bar");
}
QString AppStrings::settingsMobileImmersive() const {
    return pick("移动端沉浸模式", "Mobile Immersive Mode");
}
QString AppStrings::settingsMobileImmersiveSubtitle() const {
    return pick("隐藏手机顶栏，侧边栏集成至底栏", "Hide top bar on mobile");
}
QString AppStrings::settingsReleaseNotes() const {
    return pick("更新说明", "Release Notes");
}
QString AppStrings::settingsReleaseNotesSubtitle() const {
    return pick("查看版本更新记录", "View release notes");
}
// The product name is the same in both languages here, so pick is not needed.
QString AppStrings::settingsAboutTitle() const {
    return QStringLiteral("KalmoVessa");
}
// In English this gives "Version 1.0.141 (Beta) · Local-first Productivity". The version comes
// from appVersionLabel, so a new number there shows up here without an edit.
QString AppStrings::settingsAboutSubtitle() const {
    return QStringLiteral("Version ") + appVersionLabel() + QStringLiteral(" · ") +
           pick("本地优先的高效生产力套件", "Local-first Productivity");
}

QString AppStrings::settingsLoginAndSync() const {
    return pick("登录同步", "Login & Sync");
}

} // namespace kv
