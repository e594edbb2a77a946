/*
 * Computes the data behind the title menu without touching widgets. buildQuickSwitchEntries()
 * counts open tasks per list, makes one entry for the default list and one for each list not
 * deleted, and sorts them by clicks. The sort mode names are converted both ways here, and
 * openTasksMatching() leaves the matching itself to the view model.
 */
#include "title_menu_rules.h"

#include <QRegularExpression>
#include <algorithm>

namespace kv {

namespace {

// A task belongs to the default list when its list id is unset, empty or "default"; past this
// check the id can be dereferenced.
bool inDefaultList(const Todo& t) {
    return !t.listId || t.listId->isEmpty() || *t.listId == QLatin1String("default");
}

} // namespace

QColor listIconColor(const std::optional<QString>& colorHex, bool dark) {
    const QColor fallback = dark ? QColor(0x64, 0xFF, 0xDA) : QColor(0x00, 0x96, 0x88);
    if (!colorHex) return fallback;
    static const QRegularExpression form(QStringLiteral("^#([0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})$"));
    if (!form.match(*colorHex).hasMatch()) return fallback;
    const uint v = colorHex->mid(1).toUInt(nullptr, 16);
    // Seven characters are the # and six digits, which carry no alpha. With eight digits the top
    // byte is the alpha: "#80FF0000" is half-transparent red, and fromRgba() keeps that byte where
    // fromRgb() would drop it.
    if (colorHex->size() == 7) return QColor::fromRgb(0xFF000000u | v);
    return QColor::fromRgba(v);
}

QList<QuickSwitchEntry> buildQuickSwitchEntries(const QuickSwitchInput& in) {
    QList<QuickSwitchEntry> entries;
    entries.reserve(in.activeLists.size() + 1);
    // One pass over the tasks fills all counts, so a list costs a lookup below instead of a scan.
    QHash<QString, int> openByList;
    int openDefault = 0;
    for (const Todo& t : in.todos) {
        if (t.isDeleted || t.isCompleted) continue;
        if (inDefaultList(t))
            ++openDefault;
        else
            ++openByList[*t.listId];
    }
    entries.push_back({.clickCount = in.clickCounts.value(TodoViewModel::kDefaultListId, 0),
                       .count = openDefault,
                       .icon = QStringLiteral("inbox"),
                       .iconColor = QColor(0x21, 0x96, 0xF3),
                       .isSelected = in.filter == ViewFilter::kalmoVessa,
                       .originalIndex = 0,
                       .title = in.defaultListTitle,
                       .value = QStringLiteral("filter_kalmoVessa")});
    int i = 0;
    for (const TodoListModel& l : in.activeLists) {
        if (l.isDeleted) continue;
        entries.push_back({.clickCount = in.clickCounts.value(l.id, 0),
                           .count = openByList.value(l.id, 0),
                           .icon = QStringLiteral("format_list_bulleted"),
                           .iconColor = listIconColor(l.colorHex, in.dark),
                           .isSelected = in.filter == ViewFilter::customList && in.activeListId == l.id,
                           .originalIndex = ++i,
                           .title = l.name,
                           .value = QStringLiteral("list_") + l.id});
    }
    // With clicks of 0 for the default list and 3 for both A and B, the order is A, B, default:
    // the tie falls back to the original index.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const QuickSwitchEntry& a, const QuickSwitchEntry& b) {
                         if (a.clickCount != b.clickCount) return a.clickCount > b.clickCount;
                         return a.originalIndex < b.originalIndex;
                     });
    return entries;
}

QString smartSortModeName(SmartSortMode mode) {
    switch (mode) {
    case SmartSortMode::smart:
        return QStringLiteral("smart");
    case SmartSortMode::quick:
        return QStringLiteral("quick");
    case SmartSortMode::oldest:
        return QStringLiteral("oldest");
    case SmartSortMode::timeline:
        return QStringLiteral("timeline");
    }
    return QStringLiteral("smart");
}

// Compares against smartSortModeName(), so the two directions cannot drift apart; a new mode must
// also be added to this list.
SmartSortMode smartSortModeFromName(const QString& name) {
    for (SmartSortMode m :
         {SmartSortMode::smart, SmartSortMode::quick, SmartSortMode::oldest, SmartSortMode::timeline})
        if (smartSortModeName(m) == name) return m;
    return SmartSortMode::smart;
}

int openTasksMatching(const TodoViewModel& view, const QList<Todo>& todos, QDate today) {
    return int(std::count_if(todos.begin(), todos.end(), [&](const Todo& t) {
        return !t.isCompleted && view.matchesTodo(t, false, today);
    }));
}

} // namespace kv
