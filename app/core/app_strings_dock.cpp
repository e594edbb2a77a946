/*
 * Supplies the Chinese and English texts for the dock, its quick-add forms for tasks and notes,
 * and the notices shown once something has been created. Each method passes a pair of literals to
 * pick and keeps nothing between calls. Notices that carry a title, name or folder join the user's
 * text on after the language is chosen, so it never acts as a template.
 */
#include "app_strings.h"

namespace kv {

// Spells out two gestures, tap and hold, so it has to change together with the way the voice
// button reacts.
QString AppStrings::dockVoiceTip() const {
    return pick("轻触语音控制 · 长按说话松手执行", "Tap for voice · Hold to talk");
}

QString AppStrings::dockNewTask() const {
    return pick("新增待办", "New Task");
}

QString AppStrings::dockNewNote() const {
    return pick("新建笔记", "New Note");
}

QString AppStrings::dockChannelTodos() const {
    return pick("待办", "Todos");
}

QString AppStrings::dockChannelNotes() const {
    return pick("笔记", "Notes");
}

QString AppStrings::dockChannelDashboard() const {
    return pick("仪表盘", "Dashboard");
}

// The title comes last and is joined on, so it appears exactly as given, percent signs included.
QString AppStrings::scratchpadTaskCreated(const QString& title) const {
    return pick("已提取为任务：", "Zap! Task created: ") + title;
}

QString AppStrings::quickAddTaskHint() const {
    return pick("准备做点什么？", "What needs to be done?");
}

QString AppStrings::quickAddPriorityLow() const {
    return pick("不重要", "Low");
}

QString AppStrings::quickAddPriorityMedium() const {
    return pick("中等", "Medium");
}

QString AppStrings::quickAddPriorityHigh() const {
    return pick("重要", "High");
}

QString AppStrings::quickAddAdd() const {
    return pick("添加", "Add");
}

QString AppStrings::quickAddTaskAdded(const QString& title) const {
    // Concatenated: the title is shown exactly as typed, "%1" included.
    return pick("已添加待办: ", "Added task: ") + title;
}

QString AppStrings::quickAddNoteHint() const {
    return pick("输入笔记名称 (如: 会议纪要、方案设计)", "Enter note name (e.g. Project Plan)...");
}

QString AppStrings::quickAddSaveLocation() const {
    return pick("存放路径", "Save Location");
}

QString AppStrings::quickAddCustomPath() const {
    return pick("+ 自定义新路径", "+ Custom Path");
}

QString AppStrings::quickAddSelectFolder() const {
    return pick("选择已有文件夹", "Select Folder");
}

// Carries a folder icon for use as a list entry; quickAddRoot is the same place without the icon,
// for use inside running text.
QString AppStrings::quickAddRootEntry() const {
    return pick("📁 根目录", "📁 Root Directory");
}

// The example shows the expected form: folder names separated by a forward slash, with no leading
// slash.
QString AppStrings::quickAddPathHint() const {
    return pick("输入新路径 (例如: 2026/生活)", "Folder path (e.g. Work/2026)...");
}

QString AppStrings::quickAddCancel() const {
    return pick("取消", "Cancel");
}

QString AppStrings::quickAddCreateNote() const {
    return pick("创建笔记", "Create Note");
}

QString AppStrings::quickAddRoot() const {
    return pick("根目录", "Root");
}

// Name and folder are joined in turn: "Plan" and "Work" give "Created note: Plan (saved to:
// Work)". An empty folder would leave nothing after the second colon, so a note in the top folder
// needs a readable name such as quickAddRoot.
QString AppStrings::quickAddNoteCreated(const QString& name, const QString& folder) const {
    // The closing bracket is shared by both languages, which is why each literal opens with a
    // matching plain "(" and not a full-width one.
    return pick("已创建笔记: ", "Created note: ") + name + pick(" (保存至: ", " (saved to: ") + folder +
           QStringLiteral(")");
}

// States the rule to the user, a relative path inside the notes folder, but does not name the
// rejected path.
QString AppStrings::quickAddInvalidLocation() const {
    return pick("存放路径无效：请填写笔记目录内的相对路径",
                "Invalid location: enter a folder inside your notes folder");
}

} // namespace kv
