#pragma once

#include "models/todo.h"
#include "providers/general_settings_provider.h"
#include "utils/task_time_parser.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace kv {

/// The spacings of a task row for one density, in logical pixels.
struct TaskRowMetrics {
    int contentPadding = 12; ///< left and right of the row content
    int circlePaddingH = 4;  ///< around the leading circle, horizontally
    int circlePaddingV = 10; ///< around the leading circle, vertically
    int circleTitleGap = 10; ///< between the circle's padding box and the title
    int minVerticalPadding = 10;
    bool operator==(const TaskRowMetrics&) const = default;
};

/// The density table of the task rows.
TaskRowMetrics taskRowMetrics(TaskDensity density);
/// The add tile's fixed spacings; it does not follow the density.
TaskRowMetrics addTileMetrics();

/// What the row needs to know of its surroundings besides the task.
struct TaskRowContext {
    /// The list the screen shows (none: the default list or a smart view).
    std::optional<QString> activeListId{};
    /// The search text; blank means no search.
    QString searchQuery{};
    /// The default list's shown name.
    QString defaultListName{};
    /// Names of every list, deleted and archived ones included.
    QHash<QString, QString> listNames{};
    /// The local calendar day the overdue rule compares with.
    QDate today{};
    bool operator==(const TaskRowContext&) const = default;
};

/// Everything a task row shows besides its circle, decided from the task alone.
struct TaskRowContent {
    /// The most characters of a title a row lays out: a longer one (an agent may write a title of
    /// hundreds of thousands) shows its start and "…". About a screen of lines at the usual
    /// widths; the whole title stays in the task and opens in the editor and the details.
    static constexpr qsizetype kMaxShownTitle = 2000;

    /// The title text as shown: one time expression stripped, or the whole title; at most
    /// `kMaxShownTitle` characters of it, then "…".
    QString shownTitle{};
    /// Time expressions to highlight in `shownTitle` (only when there are two or more).
    QList<TimeMatch> highlightedTimes{};
    /// Priority flag badge: shown for medium and high.
    std::optional<Priority> flag{};
    /// Due date badge text ("3/7"), and whether it is shown as overdue.
    std::optional<QString> dueText{};
    bool overdue = false;
    /// Time-of-day badge text.
    std::optional<QString> timeText{};
    /// List name badge text.
    std::optional<QString> listName{};

    int badgeCount() const {
        return int(flag.has_value()) + int(dueText.has_value()) + int(timeText.has_value()) +
               int(listName.has_value());
    }
    bool operator==(const TaskRowContent&) const = default;
};

/// The title as shown and the times to highlight: one time expression is stripped (the whole
/// title stays when nothing else remains); two or more are highlighted in place.
void resolveTitleTimes(const QString& title, const QList<TimeMatch>& matches, QString& shownTitle,
                       QList<TimeMatch>& highlighted);
/// The time badge's text: none when the title holds two or more times; else the stored
/// `taskTime`, or the title's single expression when none is stored; none when empty.
std::optional<QString> timeBadgeText(const Todo& todo, const QList<TimeMatch>& matches);
/// Overdue: not completed and the due date's day lies before `today` (a task due today is not).
bool isOverdue(const Todo& todo, const QDate& today);
/// "M/d" without leading zeros.
QString dueBadgeText(const QDate& date);
/// The list badge's name: the default list's name only while searching; another list's name while
/// searching or while a different list is shown; none for a list id that names no list.
std::optional<QString> rowListName(const Todo& todo, const TaskRowContext& context);
/// Cuts a shown title longer than `TaskRowContent::kMaxShownTitle` there (never inside a
/// surrogate pair) and ends it with "…"; highlighted times that do not end before the cut go.
void boundShownTitle(QString& shownTitle, QList<TimeMatch>& highlighted);
/// The full content of a row.
TaskRowContent describeTaskRow(const Todo& todo, const TaskRowContext& context);

/// low → medium → high → low.
Priority nextPriority(Priority p);

/// The changes that store an inline title edit. When the stored time of day is the one read from
/// the old title (none read and none stored counts too), it is read again from the new title and
/// cleared when the new title names none; a time set on its own stays.
TodoChanges titleEditChanges(const Todo& todo, const QString& newTitle);

} // namespace kv
