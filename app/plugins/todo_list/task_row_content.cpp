/*
 * Decides what one row of the list shows from the task and its surroundings, without measuring or
 * painting. `describeTaskRow` finds the title's time expressions once and passes the same matches
 * to the title and to the time badge, so both agree on whether a single time left the title. The
 * title is resolved before it is bounded, because bounding also drops highlights that no longer
 * fit. `titleEditChanges` works the other way and turns an edited title into the changes to store.
 */
#include "task_row_content.h"

#include "utils/js_text.h"

namespace kv {

TaskRowMetrics taskRowMetrics(TaskDensity density) {
    switch (density) {
    case TaskDensity::loose:
        return {16, 6, 12, 16, 12};
    case TaskDensity::standard:
        return {12, 4, 10, 10, 10};
    case TaskDensity::compact:
        return {8, 3, 8, 4, 7};
    }
    // A value outside the enum gets the struct's own defaults, which equal the standard row.
    return {};
}

TaskRowMetrics addTileMetrics() {
    return {12, 4, 12, 10, 12};
}

void resolveTitleTimes(const QString& title, const QList<TimeMatch>& matches, QString& shownTitle,
                       QList<TimeMatch>& highlighted) {
    highlighted.clear();
    if (matches.size() == 1) {
        const QString stripped = TaskTimeParser::stripSingleTime(title, matches.first());
        shownTitle = stripped.isEmpty() ? title : stripped;
        return;
    }
    shownTitle = title;
    if (matches.size() >= 2) highlighted = matches;
}

void boundShownTitle(QString& shownTitle, QList<TimeMatch>& highlighted) {
    if (shownTitle.size() <= TaskRowContent::kMaxShownTitle) return;
    qsizetype cut = TaskRowContent::kMaxShownTitle;
    // A high surrogate at index 1999 would be parted from its low half by a cut at 2000, so the
    // cut moves to 1999 and the pair goes whole.
    if (shownTitle.at(cut - 1).isHighSurrogate()) --cut;
    shownTitle.truncate(cut);
    shownTitle += QChar(0x2026);
    // `cut` still leaves out the "…" just added: a match ending exactly at the cut stays.
    highlighted.removeIf([cut](const TimeMatch& m) { return m.end > cut; });
}

std::optional<QString> timeBadgeText(const Todo& todo, const QList<TimeMatch>& matches) {
    if (matches.size() >= 2) return std::nullopt;
    QString text;
    if (todo.taskTime)
        text = *todo.taskTime;
    else if (matches.size() == 1)
        text = js::trim(matches.first().text);
    if (text.isEmpty()) return std::nullopt;
    return text;
}

bool isOverdue(const Todo& todo, const QDate& today) {
    if (todo.isCompleted || !todo.dueDate) return false;
    return *todo.dueLocalDay() < today;
}

QString dueBadgeText(const QDate& date) {
    return QString::number(date.month()) + u'/' + QString::number(date.day());
}

std::optional<QString> rowListName(const Todo& todo, const TaskRowContext& context) {
    const bool searching = !js::trim(context.searchQuery).isEmpty();
    if (!todo.listId) {
        if (searching) return context.defaultListName;
        return std::nullopt;
    }
    // An unset `activeListId` never equals a set `listId`, so a task with a list of its own gets
    // its badge in the default list and the smart views too.
    if (!searching && context.activeListId == todo.listId) return std::nullopt;
    const auto it = context.listNames.constFind(*todo.listId);
    if (it == context.listNames.constEnd()) return std::nullopt;
    return *it;
}

TaskRowContent describeTaskRow(const Todo& todo, const TaskRowContext& context) {
    TaskRowContent c;
    const QList<TimeMatch> matches = TaskTimeParser::findTimeMatches(todo.title);
    resolveTitleTimes(todo.title, matches, c.shownTitle, c.highlightedTimes);
    boundShownTitle(c.shownTitle, c.highlightedTimes);
    if (todo.priority != Priority::low) c.flag = todo.priority;
    if (todo.dueDate) {
        c.dueText = dueBadgeText(*todo.dueLocalDay());
        c.overdue = isOverdue(todo, context.today);
    }
    c.timeText = timeBadgeText(todo, matches);
    c.listName = rowListName(todo, context);
    return c;
}

Priority nextPriority(Priority p) {
    switch (p) {
    case Priority::low:
        return Priority::medium;
    case Priority::medium:
        return Priority::high;
    case Priority::high:
        return Priority::low;
    }
    return Priority::low;
}

TodoChanges titleEditChanges(const Todo& todo, const QString& newTitle) {
    TodoChanges changes;
    changes.title = newTitle;
    const std::optional<QString> readFromOld = TaskTimeParser::extractTime(todo.title);
    const std::optional<QString> stored =
        todo.taskTime ? std::optional<QString>(js::trim(*todo.taskTime)) : std::nullopt;
    // With a stored time the old title does not name, the new title's time is ignored; two unset
    // values compare equal and go on.
    if (stored != readFromOld) return changes; // a time the user set on its own stays
    if (const auto readFromNew = TaskTimeParser::extractTime(newTitle))
        changes.taskTime = *readFromNew;
    else
        changes.clearTaskTime = true;
    return changes;
}

} // namespace kv
