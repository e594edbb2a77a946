// Labels of the task list's menus and panels: list settings panel, title menu.
#include "core/app_strings.h"

namespace kv {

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

QString AppStrings::keepCompletedTasksHint() const {
    return pick("已完成任务保留在列表底部", "Keep completed tasks at bottom");
}

QString AppStrings::sortOrderHeading() const {
    return pick("任务排序规则", "Sort order for tasks");
}

QString AppStrings::sortOrderHint() const {
    return pick("默认排序方式", "Default sorting order");
}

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

} // namespace kv
