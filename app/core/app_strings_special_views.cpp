// Labels of the task list's own views: the completed section, the recycle bin and the archive.
#include "core/app_strings.h"

namespace kv {

// Joins the translated word, a space and the count in ASCII parentheses, which serve both
// languages: 5 gives "Completed (5)". Zero is printed as "(0)", so hiding an empty section is up
// to the caller.
QString AppStrings::completedHeader(int count) const {
    return pick("已完成", "Completed") + QStringLiteral(" (") + QString::number(count) + u')';
}
QString AppStrings::completedModeSummary() const {
    return pick("总结", "Summary");
}
QString AppStrings::completedModeList() const {
    return pick("列表", "List");
}
// Describes what a click leads to, not the present state, so it belongs to the summary mode;
// completedSwitchToSummary() is its counterpart for the list mode.
QString AppStrings::completedSwitchToList() const {
    return pick("点击切换为列表模式", "Switch to list mode");
}
QString AppStrings::completedSwitchToSummary() const {
    return pick("点击切换为总结模式", "Switch to summary mode");
}
QString AppStrings::completedSummaryGenerating() const {
    return pick("正在生成一句话总结...", "Generating one-line summary...");
}
QString AppStrings::taskListEnd() const {
    return pick("列表末尾", "End of list");
}
// Follows the same pattern as completedHeader(), with the opening parenthesis and its leading
// space added in code: 3 gives "Tasks (3)". trashListsTab() does the same, so a change of layout
// has to be made in each of them.
QString AppStrings::trashTasksTab(int count) const {
    return pick("待做", "Tasks") + QStringLiteral(" (") + QString::number(count) + u')';
}
QString AppStrings::trashListsTab(int count) const {
    return pick("清单列表", "Lists") + QStringLiteral(" (") + QString::number(count) + u')';
}
QString AppStrings::noDeletedLists() const {
    return pick("暂无已删除清单", "No deleted lists");
}
QString AppStrings::deletedListTaskCount(int count) const {
    return QString::number(count) + (count == 1 ? QStringLiteral(" task") : QStringLiteral(" tasks"));
}
QString AppStrings::restoreList() const {
    return pick("恢复清单", "Restore List");
}
// The opening quote is part of the translated text and the closing one is added for both
// languages. The name is joined on, not substituted, so percent signs in it appear as typed.
QString AppStrings::listRestored(const QString& name) const {
    return (m_isZh ? QStringLiteral("已恢复清单 \"") : QStringLiteral("Restored list \"")) + name + u'"';
}
// The name and the count sit at different points of a sentence, so each language has its own chain
// of pieces. The + operators bind tighter than ?:, which is why the branches need no parentheses
// here. The count is converted once, ahead of the choice, and used by both.
QString AppStrings::deleteListForeverMessage(const QString& name, int count) const {
    const QString n = QString::number(count);
    return m_isZh ? QStringLiteral("永久删除\"") + name + QStringLiteral("\"及其 ") + n +
                        QStringLiteral(" 个任务？此操作无法撤销。")
                  : QStringLiteral("Permanently delete \"") + name + QStringLiteral("\" and its ") + n +
                        QStringLiteral(" tasks? This action cannot be undone.");
}
QString AppStrings::emptyTrash() const {
    return pick("清空", "Empty");
}
QString AppStrings::emptyDeletedTasksTitle() const {
    return pick("清空已删除任务", "Empty Deleted Tasks");
}
QString AppStrings::emptyDeletedTasksMessage() const {
    return pick("确定要永久删除所有最近删除的任务吗？此操作无法撤销。",
                "Are you sure you want to permanently delete all recently deleted tasks? This action "
                "cannot be undone.");
}
// Title for emptying the deleted lists; its message, emptyDeletedListsMessage(), also warns that
// the tasks in those lists go with them, which the message for deleted tasks has no need to say.
QString AppStrings::emptyDeletedListsTitle() const {
    return pick("清空已删除清单", "Empty Deleted Lists");
}
QString AppStrings::emptyDeletedListsMessage() const {
    return pick("确定要永久删除所有最近删除的清单及其任务吗？此操作无法撤销。",
                "Are you sure you want to permanently delete all recently deleted lists and their "
                "tasks? This action cannot be undone.");
}
QString AppStrings::noArchivedLists() const {
    return pick("暂无已归档清单", "No archived lists");
}
// Chained arg() calls fill the lowest marker left, so open goes to "%1" and done to "%2": 4 and 7
// give "4 active · 7 completed". Chaining is harmless because a formatted number cannot contain a
// marker.
QString AppStrings::archivedListCounts(int open, int done) const {
    return m_isZh ? QStringLiteral("%1 项待办 · %2 项已完成").arg(open).arg(done)
                  : QStringLiteral("%1 active · %2 completed").arg(open).arg(done);
}
// Chinese uses a different opening and closing bracket, while English uses the same quote twice,
// so the language is tested once for each side of the name. Both tests need their parentheses, as
// + would otherwise join the name to the English opening alone.
QString AppStrings::listUnarchived(const QString& name) const {
    return (m_isZh ? QStringLiteral("已取消归档「") : QStringLiteral("Unarchived \"")) + name +
           (m_isZh ? QStringLiteral("」") : QStringLiteral("\""));
}
QString AppStrings::archivedListBanner() const {
    return pick("此清单已归档", "This list is archived");
}
QString AppStrings::archivedBannerBack() const {
    return pick("返回归档", "Back");
}

} // namespace kv
