// Labels of the smart views: records, editor dialog, cards, sidebar search.
#include "core/app_strings.h"

namespace kv {

// Most labels of the smart views are fixed pairs for pick(); the ones with a count fill a "%1"
// marker, and the one with a user's text joins it on with +. Keep that split when adding labels: a
// typed name must not pass through a template that is filled again afterwards.
QString AppStrings::smartViewToday() const {
    return pick("今天", "Today");
}
QString AppStrings::smartViewScheduled() const {
    return pick("计划", "Scheduled");
}
QString AppStrings::smartViewAll() const {
    return pick("全部", "All");
}
// Separate from smartViewAll(): that one is the bare word "All", while this names the tasks and
// can stand alone as a title.
QString AppStrings::allTasksTitle() const {
    return pick("所有待办", "All Tasks");
}
QString AppStrings::smartViewFlagged() const {
    return pick("旗标", "Flagged");
}

QString AppStrings::viewsCaption() const {
    return pick("视图", "Views");
}
QString AppStrings::restoreDefaultViews() const {
    return pick("恢复默认视图", "Restore Default Views");
}
QString AppStrings::navSearch() const {
    return pick("搜索", "Search");
}
QString AppStrings::newView() const {
    return pick("新建视图", "New View");
}
QString AppStrings::searchClear() const {
    return pick("清空", "Clear");
}
QString AppStrings::searchNoMatch() const {
    return pick("未找到匹配的任务或清单", "No matching tasks or lists");
}
// The Chinese wording equals the "Edit View" labels used elsewhere only in part, so check
// editCurrentView() and editViewButton() before sharing one method between them.
QString AppStrings::editView() const {
    return pick("编辑视图", "Edit View");
}
// Full wording in both languages. hideViewButton() has the same Chinese but shortens the English
// to "Hide", and deleteView() and deleteViewButton() differ in the same way, so merging either
// pair would change the English text.
QString AppStrings::hideView() const {
    return pick("隐藏视图", "Hide View");
}
QString AppStrings::deleteView() const {
    return pick("删除视图", "Delete View");
}
QString AppStrings::newSmartView() const {
    return pick("新建自定义视图", "New Smart View");
}
QString AppStrings::viewNameSection() const {
    return pick("视图名称", "View Name");
}
QString AppStrings::viewNameHint() const {
    return pick("例如：图书、本周重要工作...", "e.g. Books, Weekly Focus...");
}
QString AppStrings::iconAndColorSection() const {
    return pick("图标与颜色", "Icon & Color");
}
// Turns a colour code into its display name by a linear search of a small table. "#2196f3" matches
// the "#2196F3" row and gives "Blue" in English. The leading "#" is part of the key, so "2196F3"
// finds no row and comes back unchanged.
QString AppStrings::colorName(const QString& hex) const {
    // The fields are raw pointers to string literals, which live as long as the program, so the
    // static table owns nothing and needs no cleanup.
    struct Name {
        const char* hex;
        const char* zh;
        const char* en;
    };
    // A colour added here needs its code with "#" and both names; without a row its code is what
    // the user sees.
    static const Name names[] = {
        {"#2196F3", "蓝色", "Blue"},        {"#F44336", "红色", "Red"},
        {"#607D8B", "蓝灰色", "Blue Grey"}, {"#6366F1", "靛蓝色", "Indigo"},
        {"#10B981", "翠绿色", "Emerald"},   {"#F59E0B", "琥珀色", "Amber"},
        {"#8B5CF6", "紫色", "Violet"},      {"#EC4899", "粉色", "Pink"},
        {"#14B8A6", "青色", "Teal"},        {"#FF5722", "深橙色", "Deep Orange"},
    };
    // The codes are plain ASCII, so QLatin1String can wrap them for the comparison without
    // building a QString per row. The Chinese names are not Latin-1 and go through pick() instead.
    for (const Name& n : names)
        if (hex.compare(QLatin1String(n.hex), Qt::CaseInsensitive) == 0) return pick(n.zh, n.en);
    // An unknown or empty code is returned as given, so the result is empty only when the input
    // was.
    return hex;
}
// The wording tells the user that no selection means every list; the filter behind it has to treat
// an empty selection that way for the label to stay true.
QString AppStrings::viewListsSection() const {
    return pick("归属列表（不选则查看全部列表）", "Lists (leave unselected for all)");
}
QString AppStrings::allLists() const {
    return pick("全部列表", "All Lists");
}
// States that high priority and flagged are the same thing. priorityHighFlaggedChip() repeats this
// on the chip, so the two texts belong together if that rule changes.
QString AppStrings::viewPrioritySection() const {
    return pick("优先级 / 旗标（高优先级即旗标）", "Priority / Flag (High = Flagged)");
}
QString AppStrings::priorityAny() const {
    return pick("不限", "Any");
}
QString AppStrings::priorityLowChip() const {
    return pick("低优先级", "Low");
}
QString AppStrings::priorityMediumChip() const {
    return pick("中优先级", "Medium");
}
QString AppStrings::priorityHighFlaggedChip() const {
    return pick("高优 / 旗标", "High / Flagged");
}
QString AppStrings::scheduleSection() const {
    return pick("排期状态（Scheduled）", "Schedule Status");
}
// Same words as priorityAny(), kept as its own method so that one filter's wording can change
// without the other's.
QString AppStrings::scheduledAny() const {
    return pick("不限", "Any");
}
QString AppStrings::scheduledOnly() const {
    return pick("仅看已排期", "Scheduled Only");
}
QString AppStrings::unscheduledOnly() const {
    return pick("仅看未排期", "Unscheduled Only");
}
QString AppStrings::timeRangeSection() const {
    return pick("时间范围筛选", "Time Range");
}
QString AppStrings::byDueDate() const {
    return pick("按截止日期", "By Due Date");
}
QString AppStrings::byCreatedDate() const {
    return pick("按创建时间", "By Created Date");
}
QString AppStrings::rangeAnyTime() const {
    return pick("不限时间", "Any Time");
}
QString AppStrings::rangeToday() const {
    return pick("今天", "Today");
}
// The text names a span of dates, everything before today, and says nothing about whether a task
// is done.
QString AppStrings::rangeOverdue() const {
    return pick("今天之前", "Before Today");
}
// The 7 is written into both texts, so a change to the length of the range needs a change here
// too.
QString AppStrings::rangeNext7Days() const {
    return pick("未来 7 天", "Next 7 Days");
}
QString AppStrings::rangeThisWeek() const {
    return pick("本周", "This Week");
}
QString AppStrings::rangeThisMonth() const {
    return pick("本月", "This Month");
}
QString AppStrings::rangeCustom() const {
    return pick("自定义区间", "Custom Range");
}
QString AppStrings::startDate() const {
    return pick("开始日期", "Start Date");
}
QString AppStrings::endDate() const {
    return pick("结束日期", "End Date");
}
QString AppStrings::showCompletedSwitch() const {
    return pick("在下方显示已完成列表", "Show Completed Section Below");
}
QString AppStrings::showCompletedLine() const {
    return pick("开启后将在视图底部展示并总结该视图范围内的已完成任务",
                "Display and summarize completed tasks matching this view");
}
QString AppStrings::hideViewButton() const {
    return pick("隐藏视图", "Hide");
}
QString AppStrings::deleteViewButton() const {
    return pick("删除视图", "Delete");
}
QString AppStrings::viewEditorCancel() const {
    return pick("取消", "Cancel");
}
QString AppStrings::viewEditorSave() const {
    return pick("保存", "Save");
}
QString AppStrings::viewEditorCreate() const {
    return pick("创建", "Create");
}
QString AppStrings::viewCreated(const QString& name) const {
    // Concatenated: the name is told exactly as typed, "%1" included.
    return pick("已创建视图: ", "Created view: ") + name;
}
QString AppStrings::enterViewName() const {
    return pick("请输入视图名称", "Please enter a view name");
}
// The parentheses around the conditional matter: a member call binds tighter than ?:, so without
// them arg() would apply to the English text alone and Chinese users would see a bare "%1".
QString AppStrings::searchResults(int count) const {
    return (m_isZh ? QStringLiteral("搜索结果 (%1)") : QStringLiteral("Search Results (%1)")).arg(count);
}
// The count is what remains beyond the entries already shown, not the total: with 12 matches and 5
// shown, pass 7 to get "+7 more shown in main list". The Chinese text also places the main list on
// the right.
QString AppStrings::searchMoreInMainList(int count) const {
    return (m_isZh ? QStringLiteral("还有 %1 项，已在右侧主列表展示")
                   : QStringLiteral("+%1 more shown in main list"))
        .arg(count);
}
// Builds the line in two steps so that the completed part can be left out. With open 3 and done 2
// it gives "Matches 3 active · 2 done", or just "Matches 3 active" when withDone is false.
QString AppStrings::viewMatchCount(int open, int done, bool withDone) const {
    QString s =
        (m_isZh ? QStringLiteral("当前匹配 %1 条待办") : QStringLiteral("Matches %1 active")).arg(open);
    // Each part has its own "%1" and is filled before being joined, so the two counts cannot land
    // in each other's place. A done count of 0 is still shown when withDone is true, since the
    // flag decides and not the number.
    if (withDone) s += (m_isZh ? QStringLiteral(" · %1 条已完成") : QStringLiteral(" · %1 done")).arg(done);
    return s;
}

} // namespace kv
