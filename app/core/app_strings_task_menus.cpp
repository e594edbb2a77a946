// Labels of the task list's menus and panels: list settings panel, title menu.
#include "core/app_strings.h"

namespace kv {

// A heading with a matching hint below it; the sorting and new-task settings are worded in the
// same pair of heading and hint, so edit both halves together.
QString AppStrings::taskDensityHeading() const {
    return pick("任务空间密度", "Task Space Density");
}

QString AppStrings::taskDensityHint() const {
    return pick("调整任务行内元素间距", "Adjust task item spacing");
}

QString AppStrings::densityLoose() const {
    return pick("宽松", "Spacious");
}

QString AppStrings::densityStandard() const {
    return pick("标准", "Standard");
}

QString AppStrings::densityCompact() const {
    return pick("密集", "Compact");
}

QString AppStrings::keepCompletedTasks() const {
    return pick("保留已完成任务", "Keep completed tasks");
}

// The hint says that completed tasks stay at the bottom of the list, which ties the wording to how
// the list orders them.
QString AppStrings::keepCompletedTasksHint() const {
    return pick("已完成任务保留在列表底部", "Keep completed tasks at bottom");
}

QString AppStrings::sortOrderHeading() const {
    return pick("任务排序规则", "Sort order for tasks");
}

QString AppStrings::sortOrderHint() const {
    return pick("默认排序方式", "Default sorting order");
}

// Names the order by creation time in Chinese, while the English just says "Oldest first";
// sortNewestFirst() is its mirror image. Neither refers to the due date.
QString AppStrings::sortOldestFirst() const {
    return pick("最早创建优先", "Oldest first");
}

QString AppStrings::sortNewestFirst() const {
    return pick("最新创建优先", "Newest first");
}

QString AppStrings::sortManual() const {
    return pick("手动拖动排序", "Manual (Drag to reorder)");
}

QString AppStrings::newTaskPositionHeading() const {
    return pick("新任务添加位置", "New task position");
}

QString AppStrings::newTaskPositionHint() const {
    return pick("新任务默认添加位置", "Default position for new tasks");
}

QString AppStrings::positionTop() const {
    return pick("列表顶部", "Top of list");
}

QString AppStrings::positionBottom() const {
    return pick("列表底部", "Bottom of list");
}

QString AppStrings::switchListTooltip() const {
    return pick("快速切换清单", "Switch list");
}

// Has the same Chinese as editCurrentView() and editViewButton(), but the English is "Edit Current
// View" where they say "Edit View". Replacing one by another would change the English text alone,
// which is easy to miss when testing in Chinese.
QString AppStrings::editCurrentViewEntry() const {
    return pick("编辑当前视图", "Edit Current View");
}

QString AppStrings::viewsAndFilters() const {
    return pick("视图与筛选", "Views & Filters");
}

QString AppStrings::sortModes() const {
    return pick("排序方式", "Sort Modes");
}

QString AppStrings::customListFallback() const {
    return pick("自定义清单", "Custom List");
}

// Modes 1 to 3 have names of their own; 0 and any other number count as the smart sort, so an
// unknown stored value still gets a readable title. For example, 2 gives "Clear Backlog" and 9
// gives "Smart Sort".
QString AppStrings::sortModeTitle(int mode) const {
    switch (mode) {
    case 1:
        return pick("速清排序", "Quick Clear");
    case 2:
        return pick("除旧排序", "Clear Backlog");
    case 3:
        return pick("时间排序", "Timeline Sort");
    default:
        return pick("智能排序", "Smart Sort");
    }
}

// Must use the same numbers as sortModeTitle(), since nothing but the matching case labels ties a
// title to its description. A mode added to one switch alone would show its own name next to the
// smart sort's text, or the other way round.
QString AppStrings::sortModeSubtitle(int mode) const {
    switch (mode) {
    case 1:
        return pick("短小轻量无负担任务优先，极速扫清积压事项",
                    "Short, low-friction tasks first for rapid progress");
    case 2:
        return pick("陈旧积压与逾期任务置顶，攻坚破除拖延顽疾",
                    "Oldest pending and overdue tasks pushed to the top");
    case 3:
        return pick("今日具体时段、逾期与未来计划线性流水排列",
                    "Chronological sequence of today, overdue, and upcoming");
    default:
        return pick("综合截止日期、具体时间点与优先级加权优选",
                    "Weighted balance of urgency, time, and priority");
    }
}

} // namespace kv
