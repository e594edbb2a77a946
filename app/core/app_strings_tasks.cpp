// Labels of the task workspace: task list, rows, details, time dialog, completed section,
// recycle bin.
#include "core/app_strings.h"

namespace kv {

QString AppStrings::dueDate() const {
    return pick("截止日期", "Due Date");
}

QString AppStrings::daysRemaining(int count) const {
    const QString n = QString::number(count);
    return m_isZh ? QStringLiteral("还剩 ") + n + QStringLiteral(" 天") : n + QStringLiteral(" days left");
}

QString AppStrings::taskListEmpty() const {
    return pick("暂无待做任务", "No tasks yet");
}

QString AppStrings::taskListNoMatch(const QString& query) const {
    return m_isZh ? QStringLiteral("未找到匹配「") + query + QStringLiteral("」的任务")
                  : QStringLiteral("No tasks matching \"") + query + QStringLiteral("\"");
}

QString AppStrings::taskListNoDeleted() const {
    return pick("回收站暂无已删除任务", "No deleted tasks");
}

QString AppStrings::taskListAllCompleted() const {
    return pick("今日任务全部达成", "All tasks completed");
}

QString AppStrings::taskListMotto() const {
    return pick("一次只做好一件事", "One thing at a time, done well.");
}

QString AppStrings::addTaskHint() const {
    return pick("添加新任务", "Add a new task");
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

QString AppStrings::priorityHighTapToSwitch() const {
    return pick("重要 (点击切换)", "High priority (click to switch)");
}

QString AppStrings::priorityMediumTapToSwitch() const {
    return pick("中等 (点击切换)", "Medium priority (click to switch)");
}

QString AppStrings::priorityHighRed() const {
    return pick("重要 (红色)", "High (Red)");
}

QString AppStrings::priorityMediumGreen() const {
    return pick("中等 (绿色)", "Medium (Green)");
}

QString AppStrings::priorityLowGrey() const {
    return pick("不重要 (灰色)", "Low (Grey)");
}

} // namespace kv
