// Labels of the task list's header buttons, its pull-down search and the smart sort.
#include "core/app_strings.h"

namespace kv {

// Takes the mode as finished display text, not as a number: "Smart Sort" gives "Switch sort: Smart
// Sort". The caller therefore has to supply the name in the language in use, for instance from
// sortModeTitle().
QString AppStrings::quickSortTooltip(const QString& mode) const {
    return (m_isZh ? QStringLiteral("切换排序: ") : QStringLiteral("Switch sort: ")) + mode;
}

QString AppStrings::editViewButton() const {
    return pick("编辑当前视图", "Edit View");
}

QString AppStrings::taskSearchHint() const {
    return pick("搜索待办、标签或清单...", "Search tasks, tags or lists...");
}

QString AppStrings::taskSearchCancel() const {
    return pick("取消", "Cancel");
}

QString AppStrings::taskSearchClear() const {
    return pick("清除搜索", "Clear search");
}

// The query is typed by the user and is joined in with +, so a "%1" in it stays visible as typed.
// Searching "milk" with 3 hits gives: Global search "milk" · 3 tasks.
QString AppStrings::taskSearchStatus(const QString& query, int count) const {
    const QString n = QString::number(count);
    return m_isZh ? QStringLiteral("全局搜索「") + query + QStringLiteral("」· 共 ") + n +
                        QStringLiteral(" 项任务")
                  : QStringLiteral("Global search \"") + query + QStringLiteral("\" · ") + n +
                        QStringLiteral(" tasks");
}

// Built like taskSearchStatus(), but names the recycle bin and counts entries instead of tasks.
QString AppStrings::trashSearchStatus(const QString& query, int count) const {
    const QString n = QString::number(count);
    return m_isZh ? QStringLiteral("回收站搜索「") + query + QStringLiteral("」· 共 ") + n +
                        QStringLiteral(" 项")
                  : QStringLiteral("Trash search \"") + query + QStringLiteral("\" · ") + n +
                        QStringLiteral(" found");
}

} // namespace kv
