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

} // namespace kv
