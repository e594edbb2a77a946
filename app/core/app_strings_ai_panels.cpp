// Labels of the chat history panel and the floating copilot.
#include "core/app_strings.h"

namespace kv {

QString AppStrings::historyJustNow() const { return pick("刚刚", "Just now"); }
// Joins the number and the suffix as they are: 5 gives "5m ago", with no space because the English
// suffix has none. Nothing is converted or limited, so the caller must choose the unit; 90 stays
// "90m ago" and does not become hours.
QString AppStrings::historyMinutesAgo(int minutes) const { return QString::number(minutes) + pick("分钟前", "m ago"); }
QString AppStrings::historyHoursAgo(int hours) const { return QString::number(hours) + pick("小时前", "h ago"); }
QString AppStrings::historyDaysAgo(int days) const { return QString::number(days) + pick("天前", "d ago"); }
// Unlike the time suffixes, both literals begin with a space, giving "12 msgs". The English is
// always plural, and large numbers get no digit grouping.
QString AppStrings::historyMessageCount(int count) const { return QString::number(count) + pick(" 条消息", " msgs"); }
QString AppStrings::historySessionCount(int count) const { return QString::number(count) + pick(" 个会话", " sessions"); }
QString AppStrings::historyMore() const { return pick("更多", "More"); }
QString AppStrings::historyRename() const { return pick("重命名", "Rename"); }
QString AppStrings::historyDelete() const { return pick("删除", "Delete"); }
QString AppStrings::historyRenameTitle() const { return pick("重命名对话", "Rename Session"); }
QString AppStrings::historyRenameHint() const { return pick("输入对话标题...", "Enter session title..."); }
QString AppStrings::historyDeleteTitle() const { return pick("删除对话", "Delete Session"); }
// Names no session, so the dialog around it has to make clear which one is about to go.
QString AppStrings::historyDeleteMessage() const {
    return pick("确定要删除此对话记录吗？", "Are you sure you want to delete this session?");
}
QString AppStrings::copilotInputHint() const {
    return pick("向模型助手提问或探讨想法...", "Ask Model Assistant anything...");
}

} // namespace kv
