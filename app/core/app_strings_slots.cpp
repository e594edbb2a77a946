// Labels of the slot framework: slot manager, slot container, plugin contract.
#include "core/app_strings.h"

namespace kv {

// Fixed labels hand pick() the Chinese wording first and the English second; both are plain
// literals, so a swapped pair would still compile and show up only on screen.
QString AppStrings::pluginNamePomodoro() const {
    return pick("番茄钟", "Pomodoro");
}

QString AppStrings::pluginNameCalendar() const {
    return pick("超级日历", "Super Calendar");
}

QString AppStrings::pluginNameSystemList() const {
    return pick("待办清单", "Todo List");
}

QString AppStrings::pluginNameSystemNav() const {
    return pick("侧边导航", "Navigation");
}

QString AppStrings::pluginNameModeSwitcher() const {
    return pick("模式切换", "Mode Switcher");
}

QString AppStrings::pluginNameStoreEntry() const {
    return pick("扩展中心", "Extension Hub");
}

QString AppStrings::pluginNameSettingsEntry() const {
    return pick("设置入口", "Settings Entry");
}

QString AppStrings::pluginNameOmniNote() const {
    return pick("随手记", "OmniNote");
}

QString AppStrings::pluginNameMarkdownWorkspace() const {
    return pick("Markdown 笔记", "Markdown Notes");
}

QString AppStrings::pluginNameMarkdownNav() const {
    return pick("笔记目录", "Note Directory");
}

QString AppStrings::pluginNameDashboard() const {
    return pick("数据看板", "Dashboard");
}

QString AppStrings::pluginNameFloatingCopilot() const {
    return pick("悬浮 AI 助手", "Floating Copilot");
}

QString AppStrings::pluginNameAiHistory() const {
    return pick("会话历史", "Chat History");
}

QString AppStrings::pluginNameAiChatWorkspace() const {
    return pick("模型助手", "Model Assistant");
}

QString AppStrings::pluginNameSettingsWorkspace() const {
    return pick("设置", "Settings");
}

// Has the same two wordings as pluginNameSystemList(), as channelNotes() has with
// pluginNameMarkdownWorkspace() and channelDashboard() with pluginNameDashboard(). The literals
// are separate copies, so renaming a plugin leaves its channel name unchanged until that is edited
// too.
QString AppStrings::channelTasks() const {
    return pick("待办清单", "Todo List");
}

QString AppStrings::channelNotes() const {
    return pick("Markdown 笔记", "Markdown Notes");
}

QString AppStrings::channelDashboard() const {
    return pick("数据看板", "Dashboard");
}

QString AppStrings::availableInExtensionHub() const {
    return pick("可在功能扩展中心启用", "Available in Extension Hub");
}

QString AppStrings::goEnable() const {
    return pick("去启用", "Hub");
}

// The two-argument arg() fills both markers in one pass, so marker-like text inside the file name
// is left alone. With "a%2.txt" and "denied" the English result is "Could not import a%2.txt:
// denied"; chained arg() calls would put the reason into the file name as well.
QString AppStrings::incomingFileNotImported(const QString& fileName, const QString& reason) const {
    return m_isZh ? QStringLiteral("无法导入文件 %1：%2").arg(fileName, reason)
                  : QStringLiteral("Could not import %1: %2").arg(fileName, reason);
}

QString AppStrings::savedToWorkspaceAndOpened(const QString& fileName) const {
    return QStringLiteral("已保存至工作区并打开：") + fileName;
}

} // namespace kv
