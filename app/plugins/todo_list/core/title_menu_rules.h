#pragma once

#include "models/todo.h"
#include "models/todo_list_model.h"
#include "models/todo_view_model.h"
#include "models/view_filter.h"
#include "utils/todo_smart_sorter.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace kv {

/// One row of the title menu's "My Lists" section before it becomes a menu item.
struct QuickSwitchEntry {
    int clickCount = 0;
    /// Open tasks, shown as a badge when above 0.
    int count = 0;
    QString icon;
    QColor iconColor;
    bool isSelected = false;
    /// 0 for the default list, then the active lists in store order; breaks click-count ties.
    int originalIndex = 0;
    QString title;
    /// The menu value handed to the selection handler.
    QString value;
};

/// What the "My Lists" section is computed from.
struct QuickSwitchInput {
    ViewFilter filter = ViewFilter::kalmoVessa;
    std::optional<QString> activeListId;
    /// Active lists (neither deleted nor archived) in store order.
    QList<TodoListModel> activeLists;
    QMap<QString, int> clickCounts;
    QList<Todo> todos;
    QString defaultListTitle;
    bool dark = false;
};

/// The default list, then one entry per active list, most-clicked first (the default list and
/// then store order win ties).
QList<QuickSwitchEntry> buildQuickSwitchEntries(const QuickSwitchInput& in);

/// A list's icon colour: "#RRGGBB" read as opaque, "#AARRGGBB" with its alpha; no colour, or a
/// text of any other form, gives teal (teal accent on dark themes).
QColor listIconColor(const std::optional<QString>& colorHex, bool dark);

/// The value names of the sort entries, in menu order.
QString smartSortModeName(SmartSortMode mode);
/// The mode named after "action_sort_"; `smart` for any other text.
SmartSortMode smartSortModeFromName(const QString& name);

/// The tasks a view's badge counts: open tasks the view matches.
int openTasksMatching(const TodoViewModel& view, const QList<Todo>& todos, QDate today);

} // namespace kv
