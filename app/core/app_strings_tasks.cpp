// Labels of the task workspace: task list, rows, details, time dialog, completed section,
// recycle bin.
#include "core/app_strings.h"

namespace kv {

// English says "Due Date" here and in dueTime(), while the Chinese tells a date from a point in
// time. Choose between the two by the Chinese meaning, as the English gives no hint that the wrong
// one is used.
QString AppStrings::dueDate() const {
    return pick("截止日期", "Due Date");
}

// Chinese wraps the number in words and English starts with it, so the branches are built
// separately: 3 gives "3 days left". The number is printed as passed, and a negative one keeps its
// minus sign, so the caller decides when this wording fits.
QString AppStrings::daysRemaining(int count) const {
    const QString n = QString::number(count);
    return m_isZh ? QStringLiteral("还剩 ") + n + QStringLiteral(" 天") : n + QStringLiteral(" days left");
}

QString AppStrings::taskListEmpty() const {
    return pick("暂无待做任务", "No tasks yet");
}

// Quotes the search text back to the user exactly as typed, inside Chinese brackets or straight
// quotes. It is the message for a search without hits; taskListEmpty() and taskListNoDeleted()
// cover lists that have nothing in them.
QString AppStrings::taskListNoMatch(const QString& query) const {
    return m_isZh ? QStringLiteral("未找到匹配「") + query + QStringLiteral("」的任务")
                  : QStringLiteral("No tasks matching \"") + query + QStringLiteral("\"");
}

QString AppStrings::taskListNoDeleted() const {
    return pick("回收站暂无已删除任务", "No deleted tasks");
}

// The Chinese text speaks of today's tasks, while the English speaks of all tasks, so it suits a
// list that had tasks and has none open any more.
QString AppStrings::taskListAllCompleted() const {
    return pick("今日任务全部达成", "All tasks completed");
}

QString AppStrings::taskListMotto() const {
    return pick("一次只做好一件事", "One thing at a time, done well.");
}

QString AppStrings::addTaskHint() const {
    return pick("添加新任务", "Add a new task");
}

QString AppStrings::editTaskTitle() const {
    return pick("编辑任务标题", "Edit task title");
}

QString AppStrings::addTask() const {
    return pick("添加任务", "Add Task");
}

QString AppStrings::editCurrentView() const {
    return pick("编辑当前视图", "Edit View");
}

QString AppStrings::taskCopied() const {
    return pick("已复制任务内容", "Task copied to clipboard");
}

// Shares the English "Copy" with copyLink(), but the Chinese here says that the content is copied,
// so the two stay separate.
QString AppStrings::copyContent() const {
    return pick("复制内容", "Copy");
}

QString AppStrings::priority() const {
    return pick("优先级", "Priority");
}

QString AppStrings::dueTime() const {
    return pick("截止时间", "Due Date");
}

QString AppStrings::taskDetails() const {
    return pick("任务信息", "Task Details");
}

// States the current priority and, in brackets, that a click changes it. The text fits only a
// control that really switches on a click.
QString AppStrings::priorityHighTapToSwitch() const {
    return pick("重要 (点击切换)", "High priority (tap to switch)");
}

QString AppStrings::priorityMediumTapToSwitch() const {
    return pick("中等 (点击切换)", "Medium priority (tap to switch)");
}

// The colour is spelled out in the text, as in the medium and low variants. A change to the colour
// shown for a priority has to be repeated in these words.
QString AppStrings::priorityHighRed() const {
    return pick("重要 (红色)", "High (Red)");
}

QString AppStrings::priorityMediumGreen() const {
    return pick("中等 (绿色)", "Medium (Green)");
}

QString AppStrings::priorityLowGrey() const {
    return pick("不重要 (灰色)", "Low (Grey)");
}

QString AppStrings::deleteAction() const {
    return pick("删除", "Delete");
}

QString AppStrings::deletePermanently() const {
    return pick("永久删除", "Delete Permanently");
}

QString AppStrings::deleteTaskTitle() const {
    return pick("删除任务", "Delete Task");
}

// The title is joined in between quotes, so it is shown as typed. This question does not mention
// that the step is final; deleteTaskPermanentlyQuestion() does, and belongs to the deletion that
// cannot be undone.
QString AppStrings::deleteTaskQuestion(const QString& title) const {
    return m_isZh ? QStringLiteral("确定要删除任务\"") + title + QStringLiteral("\"吗？")
                  : QStringLiteral("Are you sure you want to delete \"") + title + QStringLiteral("\"?");
}

QString AppStrings::deleteTaskPermanentlyQuestion(const QString& title) const {
    return m_isZh ? QStringLiteral("确定要永久删除任务\"") + title + QStringLiteral("\"吗？此操作无法撤销。")
                  : QStringLiteral("Are you sure you want to permanently delete \"") + title +
                        QStringLiteral("\"? This cannot be undone.");
}

QString AppStrings::taskDialogCancel() const {
    return pick("取消", "Cancel");
}

QString AppStrings::copyLink() const {
    return pick("复制", "Copy");
}

QString AppStrings::taskNotes() const {
    return pick("任务备注", "Notes");
}

QString AppStrings::taskNoteHint() const {
    return pick("添加或修改任务备注...", "Add or edit task notes...");
}

QString AppStrings::noteCopied() const {
    return pick("备注已复制到剪贴板", "Note copied to clipboard");
}

QString AppStrings::noteEmpty() const {
    return pick("备注内容为空", "Note is empty");
}

QString AppStrings::listLabel() const {
    return pick("归属列表", "List");
}

QString AppStrings::switchList() const {
    return pick("点击切换归属列表", "Switch list");
}

// A higher number means a higher priority: 3 is high and 2 is medium. Everything else is labelled
// as level 1, so 0 or 7 also reads "1 (Low)", and the digit shown is then not the one passed in.
QString AppStrings::priorityNumbered(int level) const {
    switch (level) {
    case 3:
        return pick("3 (高优先级)", "3 (High)");
    case 2:
        return pick("2 (中优先级)", "2 (Medium)");
    default:
        return pick("1 (低优先级)", "1 (Low)");
    }
}

QString AppStrings::priorityChipLow() const {
    return pick("不重要", "Low");
}

QString AppStrings::priorityChipMedium() const {
    return pick("中等", "Medium");
}

QString AppStrings::priorityChipHigh() const {
    return pick("重要", "High");
}

// Same Chinese as priorityChipMedium(), but the English adds the word "priority", so it makes
// sense without a heading beside it. priorityHeardHigh() relates to priorityChipHigh() in the same
// way.
QString AppStrings::priorityHeardMedium() const {
    return pick("中等", "Medium priority");
}

QString AppStrings::priorityHeardHigh() const {
    return pick("重要", "High priority");
}

QString AppStrings::flagLabel() const {
    return pick("旗标", "Flag");
}

// Describes a state, with unflagged() as its opposite; flagLabel() is the name of the field that
// the state belongs to.
QString AppStrings::flagged() const {
    return pick("已标记", "Flagged");
}

QString AppStrings::unflagged() const {
    return pick("未标记", "Unflagged");
}

QString AppStrings::notSet() const {
    return pick("未设置", "Not set");
}

QString AppStrings::taskTimeLabel() const {
    return pick("任务时间", "Task Time");
}

// The leading "+ " is part of the text in both languages, so a button using it needs no plus sign
// of its own. The Chinese also mentions a time span.
QString AppStrings::addTaskTime() const {
    return pick("+ 添加时间 / 时间段", "+ Add Time");
}
QString AppStrings::editTaskTime() const {
    return pick("编辑任务时间", "Edit Task Time");
}
QString AppStrings::clearDueDate() const {
    return pick("清除截止时间", "Clear Due Date");
}

QString AppStrings::createdTime() const {
    return pick("创建时间", "Created Time");
}

QString AppStrings::updatedTime() const {
    return pick("更新时间", "Updated Time");
}

QString AppStrings::setTaskTime() const {
    return pick("设置任务时间", "Set Task Time");
}

// Shows by example a single time, a span and a spoken form, the last one written the way each
// language says it. If the accepted input changes, the examples in both texts need to follow.
QString AppStrings::taskTimeHint() const {
    return pick("例如：14:00、14:00 - 15:30、下午2点", "e.g. 14:00, 14:00 - 15:30, 2:00 PM");
}

QString AppStrings::selectTime() const {
    return pick("选择时间", "Select Time");
}

// Refers to the time, whereas clearDueDate() refers to the deadline as a whole; the two labels
// name different actions and should not be swapped.
QString AppStrings::clearTime() const {
    return pick("清除时间", "Clear Time");
}

QString AppStrings::timePickerOk() const {
    return pick("确定", "OK");
}

QString AppStrings::taskDialogSave() const {
    return pick("保存", "Save");
}

} // namespace kv
