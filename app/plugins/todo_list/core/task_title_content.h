#pragma once

#include "models/todo.h"
#include "utils/task_time_parser.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace kv {

/// What a task row shows of its title. It depends on the title alone, so it can be worked out
/// wherever the title is known, e.g. on the thread that reads the stored tasks.
struct TaskTitleContent {
    /// Every time expression of the title, left to right.
    QList<TimeMatch> times{};
    /// The title as shown: its one time expression stripped, or the whole title.
    QString shownTitle{};
    bool operator==(const TaskTitleContent&) const = default;
};

/// The title's time expressions and its shown text: one time expression is stripped (the whole
/// title stays when nothing else remains); two or more stay in place (the row highlights them).
TaskTitleContent describeTaskTitle(const QString& title);

/// The title contents of a list of tasks, worked out before their rows are shown (on the thread
/// that read them) and handed to the rows on the screen thread. A content is handed out once for
/// each task with that title: the row keeps it from then on, and what was handed out no longer
/// takes memory here.
/// Not locked: it is filled on one thread and used only after it has been passed to another.
class TaskTitlesAhead {
public:
    /// The contents of the titles of the open tasks of `todos` (the rows shown at start; completed
    /// and deleted tasks have sections of their own).
    static std::shared_ptr<TaskTitlesAhead> describeOpen(const QList<Todo>& todos);

    /// The content of `title` when it was worked out ahead and not handed out yet.
    std::optional<TaskTitleContent> take(const QString& title);
    bool isEmpty() const { return m_byTitle.isEmpty(); }

private:
    struct Entry {
        TaskTitleContent content;
        int left = 0; ///< tasks with this title not handed their content yet
    };
    QHash<QString, Entry> m_byTitle;
};

} // namespace kv
