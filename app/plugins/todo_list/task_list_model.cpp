/*
 * Presents the tasks of a page to Qt views as one flat run of rows: the open tasks with an
 * optional add tile, or a panel in their place, then a footer, an optional completed section and a
 * spacer. Setters that change the lists or the layout go through applyState, which plans the new
 * rows and signals the difference as removals, insertions and changes; one reordered task goes
 * through applySingleMove instead. Row content and measured heights are cached in vectors parallel
 * to the task lists, filled on demand, so whatever replaces or reorders the lists must carry or
 * drop these entries too.
 */
#include "task_list_model.h"

#include <algorithm>
#include <limits>

namespace kv {

namespace {

/// Equal texts; a text shared by both records (the usual case: the store hands on the records
/// it did not change) is equal without reading it.
bool sameText(const QString& a, const QString& b) {
    // The size is compared first because it is cheapest, then the storage pointer; the characters
    // are read only when both leave the question open.
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}
// Two missing texts are equal, but a missing text and an empty one are not, since has_value()
// differs.
bool sameText(const std::optional<QString>& a, const std::optional<QString>& b) {
    return a.has_value() == b.has_value() && (!a || sameText(*a, *b));
}

} // namespace

// Decides whether a row keeps its cached content and height. A field that a row shows but that is
// not compared here could change without the row being worked out again.
bool sameTodo(const Todo& a, const Todo& b) {
    return sameText(a.id, b.id) && a.updatedAt == b.updatedAt && sameText(a.title, b.title) &&
           a.isCompleted == b.isCompleted && a.isDeleted == b.isDeleted && a.dueDate == b.dueDate &&
           a.dueDay == b.dueDay && a.priority == b.priority && a.createdAt == b.createdAt &&
           sameText(a.listId, b.listId) && sameText(a.taskTime, b.taskTime) &&
           sameText(a.description, b.description) &&
           (a.tags.constData() == b.tags.constData() || a.tags == b.tags);
}

namespace {
/// The same tasks with the same records, in the same order.
bool sameRecords(const QList<Todo>& a, const QList<Todo>& b) {
    // Must come before the loop, which reads b at the positions of a.
    if (a.size() != b.size()) return false;
    if (a.constData() == b.constData()) return true;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameTodo(a.at(i), b.at(i))) return false;
    return true;
}
} // namespace

// Even a model without tasks has rows: one for the empty state, the tile or the panel, then the
// footer and the spacer. Building them here gives the row lookups valid values before the first
// setter runs.
TaskListModel::TaskListModel(QObject* parent) : QAbstractListModel(parent) {
    m_rows = buildRows(m_tasks, m_completed, shape());
    indexTail();
}

// A row has no children, so a valid parent gets 0, as Qt expects of a flat list model.
int TaskListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

// Unlike taskAt and isTaskRow, this takes no row outside the list: at() throws for it, also for
// -1, which turns into a huge size_t.
TaskListModel::RowKind TaskListModel::rowKind(int row) const {
    return m_rows.at(size_t(row)).kind;
}

bool TaskListModel::isTaskRow(int row) const {
    if (row < 0 || row >= rowCount()) return false;
    const RowKind kind = m_rows[size_t(row)].kind;
    return kind == RowKind::task || kind == RowKind::completedTask;
}

// The pointer leads into the stored lists, so it must not be held across a call that replaces or
// reorders them. Rows without a task, and rows out of range, give null.
const Todo* TaskListModel::taskAt(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    const Row& r = m_rows[size_t(row)];
    if (r.kind == RowKind::task) return &m_tasks.at(r.taskIndex);
    if (r.kind == RowKind::completedTask) return &m_completed.at(r.taskIndex);
    return nullptr;
}

// Finds the cache entries of a task row. They are written through from const methods, and the
// index is valid because each cache vector has the length of its task list.
std::pair<std::optional<TaskRowContent>*, TaskListModel::Measure*> TaskListModel::slotAt(int row) const {
    if (row < 0 || row >= rowCount()) return {nullptr, nullptr};
    const Row& r = m_rows[size_t(row)];
    const size_t i = size_t(r.taskIndex);
    if (r.kind == RowKind::task) return {&m_content[i], &m_measures[i]};
    if (r.kind == RowKind::completedTask) return {&m_completedContent[i], &m_completedMeasures[i]};
    return {nullptr, nullptr};
}

// Works the content out on the first request and keeps it until the record changes or
// setRowContext marks it stale. This is also what clears the stale mark, so a row's height can be
// remembered or recalled again only after this call.
const TaskRowContent* TaskListModel::contentAt(int row) const {
    const auto [content, measure] = slotAt(row);
    if (!content) return nullptr;
    if (!*content || measure->stale) {
        TaskRowContent fresh = describeTaskRow(*taskAt(row), m_context);
        if (*content && !(fresh == **content)) {
            // The row shows something else: its height is that of the earlier content when the
            // context came back to it, else unknown. The replaced content is kept for the way back.
            auto replaced =
                std::make_unique<Measure::Earlier>(Measure::Earlier{std::move(**content), measure->height});
            // Say content X was 40 high and a new context turned it into Y, measured at 60. When
            // the context goes back, X equals the earlier content, so 40 is restored without
            // measuring, and Y with 60 becomes the earlier content in turn.
            if (measure->earlier && measure->earlier->content == fresh)
                measure->height = measure->earlier->height;
            else
                measure->height = {};
            // Comes after the comparison above, which still needs the previous earlier content.
            // Content that was never measured has a negative height and is not worth keeping.
            measure->earlier = replaced->height.height >= 0 ? std::move(replaced) : nullptr;
        }
        *content = std::move(fresh);
        measure->stale = false;
    }
    return &**content;
}

// Tells whether the row's spoken name differs from the one last given out. Asking data() also
// records the new name, so a second call without a further change returns false. A task whose name
// was never asked for has nothing to compare with and returns false.
bool TaskListModel::takeSpokenNameChange(int row) {
    const Todo* t = taskAt(row);
    if (!t) return false;
    const auto told = m_spokenNames.constFind(t->id);
    if (told == m_spokenNames.cend()) return false;
    // A copy is needed: data() below inserts the new name under the same id, which overwrites the
    // value that the iterator points to.
    const QString before = *told;
    return data(index(row), Qt::AccessibleTextRole).toString() != before;
}

// Reports only that content has been worked out, without working it out; it may be stale.
bool TaskListModel::hasContent(int row) const {
    const auto [content, measure] = slotAt(row);
    return content && *content;
}

// Returns -1 when the height is unknown, belongs to another key or width, or is stale because the
// row context changed.
int TaskListModel::rememberedHeight(int row, quint64 key, int width) const {
    const auto [content, measure] = slotAt(row);
    return content && !measure->stale && measure->height.holds(key, width) ? measure->height.height : -1;
}

// Stores a height with the range of widths it holds for. Measured at width 300 with sameHeightFrom
// 240, it holds from 240 upwards without limit; with sameHeightFrom -1 or 320, for 300 alone. A
// stale row is ignored, as its new content has not been worked out yet.
void TaskListModel::rememberHeight(int row, quint64 key, int width, int height, int sameHeightFrom) const {
    const auto [content, measure] = slotAt(row);
    if (!content || measure->stale) return;
    const bool wider = sameHeightFrom >= 0 && sameHeightFrom <= width;
    measure->height = {key, wider ? sameHeightFrom : width, wider ? std::numeric_limits<int>::max() : width,
                       height};
}

// Computes the row from the task's place in its list instead of searching the rows. With three
// open tasks and the add tile on top, the second task is at 1 + 1 = row 2; the footer is row 4,
// the completed header row 5, and the first completed task row 6.
int TaskListModel::rowOfTask(const QString& id) const {
    const auto it = m_taskIndexById.constFind(id);
    if (it != m_taskIndexById.constEnd()) {
        const bool addAbove = m_adding && m_addPosition == AddPosition::top;
        return *it + (addAbove ? 1 : 0);
    }
    // Without listed completed rows, as when the section shows its summary, a completed task has
    // no row even though its record is stored.
    if (m_completedFirstRow < 0) return -1;
    const auto c = m_completedIndexById.constFind(id);
    return c == m_completedIndexById.constEnd() ? -1 : m_completedFirstRow + *c;
}

int TaskListModel::panelRow() const {
    return m_panel ? m_footerRow - 1 : -1;
}

// The first card starts at row 0 and the second at the first completed task. When that is -1 it
// matches no real row.
bool TaskListModel::opensCard(int row) const {
    if (row == 0) return true;
    return row == m_completedFirstRow;
}

bool TaskListModel::closesCard(int row) const {
    if (row == m_footerRow - 1) return true;
    return m_completedFirstRow >= 0 && row == spacerRow() - 1;
}

// Finds the rows from the footer down, walking up from the end so that the cost does not grow with
// the number of open tasks. It must run after every change of m_rows and before the matching end
// call, because views ask for rows as soon as that signal arrives.
void TaskListModel::indexTail() {
    m_headerRow = m_summaryRow = m_completedFirstRow = -1;
    m_footerRow = 0;
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        const RowKind kind = m_rows[size_t(row)].kind;
        if (kind == RowKind::footer) {
            m_footerRow = row;
            break;
        }
        // Overwritten on each step upwards, so the value left at the end is the topmost completed
        // row.
        if (kind == RowKind::completedTask) m_completedFirstRow = row;
        if (kind == RowKind::completedHeader) m_headerRow = row;
        if (kind == RowKind::completedSummary) m_summaryRow = row;
    }
}

// At the bottom the tile follows the tasks: with three tasks in rows 0 to 2 it is row 3.
int TaskListModel::addTileRow() const {
    if (!m_adding) return -1;
    return m_addPosition == AddPosition::top ? 0 : int(m_tasks.size());
}

int TaskListModel::emptyRow() const {
    return (!m_panel && !m_adding && m_tasks.isEmpty()) ? 0 : -1;
}

int TaskListModel::taskIndexOfRow(int row) const {
    if (row < 0 || row >= rowCount()) return -1;
    const Row& r = m_rows[size_t(row)];
    return r.kind == RowKind::task ? r.taskIndex : -1;
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& r = m_rows[size_t(index.row())];
    switch (role) {
    case RowKindRole:
        return int(r.kind);
    case TaskIdRole: {
        const Todo* t = taskAt(index.row());
        return t ? QVariant(t->id) : QVariant();
    }
    case IsEditingRole: {
        const Todo* t = taskAt(index.row());
        return t && m_editingId == t->id;
    }
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        switch (r.kind) {
        case RowKind::task:
        case RowKind::completedTask: {
            // The display text is the stored title, while the spoken name below is put together
            // from the content the row shows.
            if (role == Qt::DisplayRole) return taskAt(index.row())->title;
            const TaskRowContent* c = contentAt(index.row());
            QStringList parts{c->shownTitle};
            // The flag's colour is the priority: a reader hears it as a word.
            if (c->flag == Priority::high && !m_readerTexts.priorityHigh.isEmpty())
                parts << m_readerTexts.priorityHigh;
            else if (c->flag == Priority::medium && !m_readerTexts.priorityMedium.isEmpty())
                parts << m_readerTexts.priorityMedium;
            if (c->dueText) parts << *c->dueText;
            if (c->timeText) parts << *c->timeText;
            if (c->listName) parts << *c->listName;
            if (readsDone(index.row()) && !m_readerTexts.done.isEmpty())
                parts << m_readerTexts.done;
            QString name = parts.join(QStringLiteral(", "));
            // Remembered by task id, not by row, so that takeSpokenNameChange can still compare
            // after the row has moved.
            m_spokenNames.insert(taskAt(index.row())->id, name);
            return name;
        }
        case RowKind::empty:
            return m_loading ? QString() : m_emptyMessage;
        case RowKind::addTile:
            return role == Qt::AccessibleTextRole ? m_readerTexts.addTile : QString();
        case RowKind::footer:
            // The footer is announced only while adding is allowed, which is why setAddAllowed
            // reports that row as changed.
            return role == Qt::AccessibleTextRole && m_addAllowed ? m_readerTexts.footer : QString();
        case RowKind::completedHeader:
            return role == Qt::AccessibleTextRole ? m_readerTexts.completedHeader : QString();
        // The widgets on these rows speak for themselves; the rows are named for a reader that
        // walks the list row by row.
        case RowKind::completedSummary:
            return role == Qt::AccessibleTextRole ? m_readerTexts.completedSummary : QString();
        case RowKind::panel:
            return role == Qt::AccessibleTextRole ? m_readerTexts.panel : QString();
        case RowKind::spacer:
            return role == Qt::AccessibleTextRole ? m_readerTexts.end : QString();
        }
        return {};
    }
    case Qt::CheckStateRole: {
        // A task's row carries its done state, which a screen reader reads as checked.
        if (!taskAt(index.row())) return {};
        return readsDone(index.row()) ? Qt::Checked : Qt::Unchecked;
    }
    default:
        return {};
    }
}

// Only tasks and the add tile can be selected; the remaining rows are enabled but passed over by
// selection.
Qt::ItemFlags TaskListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const RowKind kind = m_rows[size_t(index.row())].kind;
    if (kind == RowKind::task || kind == RowKind::completedTask || kind == RowKind::addTile)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled;
}

QHash<int, QByteArray> TaskListModel::roleNames() const {
    auto names = QAbstractListModel::roleNames();
    names.insert(RowKindRole, "rowKind");
    names.insert(TaskIdRole, "taskId");
    names.insert(IsEditingRole, "isEditing");
    return names;
}

// Plans the rows for a given state without touching the stored one, so applyState can compare the
// two. At least one row always precedes the footer: the panel, a tile, a task or the empty row.
// The panel hides the open tasks but leaves the footer and the completed section in place.
std::vector<TaskListModel::Row>
TaskListModel::buildRows(const QList<Todo>& tasks, const QList<Todo>& completed, const Shape& shape) const {
    std::vector<Row> rows;
    const bool completedRows = shape.section == CompletedSection::list;
    // Besides the tasks there are at most five rows: one of panel, tile or empty, then footer,
    // completed header, summary and spacer.
    rows.reserve(size_t(tasks.size() + (completedRows ? completed.size() : 0)) + 6);
    if (shape.panel) {
        rows.push_back({RowKind::panel, -1});
    } else {
        if (shape.adding && shape.position == AddPosition::top) rows.push_back({RowKind::addTile, -1});
        for (int i = 0; i < tasks.size(); ++i)
            rows.push_back({RowKind::task, i});
        if (shape.adding && shape.position == AddPosition::bottom) rows.push_back({RowKind::addTile, -1});
        if (!shape.adding && tasks.isEmpty()) rows.push_back({RowKind::empty, -1});
    }
    rows.push_back({RowKind::footer, -1});
    if (shape.section != CompletedSection::none) {
        rows.push_back({RowKind::completedHeader, -1});
        if (completedRows) {
            for (int i = 0; i < completed.size(); ++i)
                rows.push_back({RowKind::completedTask, i});
        } else {
            rows.push_back({RowKind::completedSummary, -1});
        }
    }
    rows.push_back({RowKind::spacer, -1});
    return rows;
}

namespace {
// Should an id occur twice, the later position wins, because insert replaces the earlier value.
QHash<QString, int> indexTasks(const QList<Todo>& tasks) {
    QHash<QString, int> indexById;
    indexById.reserve(tasks.size());
    for (int i = 0; i < tasks.size(); ++i)
        indexById.insert(tasks.at(i).id, i);
    return indexById;
}
} // namespace

// Recognises one task moved within an otherwise equal order and signals it as a move, so views
// keep the row instead of seeing it removed and inserted. Returns false, with nothing changed,
// when the lists differ in any other way, and setTasks then takes the general path.
bool TaskListModel::applySingleMove(const QList<Todo>& tasks) {
    const int n = int(tasks.size());
    if (n != int(m_tasks.size()) || m_panel) return false;
    int first = 0;
    while (first < n && sameText(m_tasks.at(first).id, tasks.at(first).id))
        ++first;
    // The order is the same, which also covers two empty lists; changed records are left to the
    // general path.
    if (first == n) return false;
    int last = n - 1;
    while (last > first && sameText(m_tasks.at(last).id, tasks.at(last).id))
        --last;
    // A single differing position means that one id was replaced by another, which is not a move.
    if (last - first < 1) return false;
    // Down: the old first of the range is now its last, the others moved up by one; up: the reverse.
    bool down = sameText(m_tasks.at(first).id, tasks.at(last).id);
    for (int i = first; down && i < last; ++i)
        down = sameText(m_tasks.at(i + 1).id, tasks.at(i).id);
    bool up = !down && sameText(m_tasks.at(last).id, tasks.at(first).id);
    for (int i = first; up && i < last; ++i)
        up = sameText(m_tasks.at(i).id, tasks.at(i + 1).id);
    if (!down && !up) return false;

    const int offset = m_adding && m_addPosition == AddPosition::top ? 1 : 0;
    const int source = (down ? first : last) + offset;
    // Qt counts the destination in the order before the move and places the row in front of it.
    // Moving A from 0 to 2 in the example therefore needs destination 3, while a move up uses the
    // target position itself.
    const int destination = (down ? last + 1 : first) + offset;
    if (rowKind(source) != RowKind::task || !beginMoveRows({}, source, source, {}, destination)) return false;
    // m_rows needs no change, since task rows merely hold the indexes 0, 1, 2 and so on. What
    // moves is the record with its cached content, height and index entry, and all of it must be
    // in place before endMoveRows.
    const QList<Todo> old = std::exchange(m_tasks, tasks);
    const auto rotate = [&](auto& v) {
        if (down)
            std::rotate(v.begin() + first, v.begin() + first + 1, v.begin() + last + 1);
        else
            std::rotate(v.begin() + first, v.begin() + last, v.begin() + last + 1);
    };
    rotate(m_content);
    rotate(m_measures);
    for (int i = first; i <= last; ++i)
        m_taskIndexById.insert(m_tasks.at(i).id, i);
    endMoveRows();

    // Records that changed besides their place.
    for (int i = 0; i < n; ++i) {
        int was = i;
        // Maps the new position back to the old one. In the example, new position 2 was 0, and new
        // positions 0 and 1 were 1 and 2.
        if (i >= first && i <= last) was = down ? (i == last ? first : i + 1) : (i == first ? last : i - 1);
        if (sameTodo(old.at(was), m_tasks.at(i))) continue;
        m_content[size_t(i)].reset();
        m_measures[size_t(i)] = {};
        emitRowChanged(i + offset);
    }
    return true;
}

// Moves the model to new lists and a new layout in a fixed order: remove the rows in the middle,
// swap in the new records under the kept rows, insert the new middle, then report changed records.
// Rows equal at the top and at the bottom stay. For open tasks A B C becoming A C, the prefix is
// A, the suffix is C with the rows below it, and only B is removed.
void TaskListModel::applyState(QList<Todo> tasks, QList<Todo> completed, Shape next) {
    const std::vector<Row> newRows = buildRows(tasks, completed, next);
    // A copy, because m_rows is cut down below while the old rows are still needed to find the
    // cached content.
    const std::vector<Row> oldRows = m_rows;
    const int oldN = int(oldRows.size());
    const int newN = int(newRows.size());
    const auto isTask = [](const Row& r) {
        return r.kind == RowKind::task || r.kind == RowKind::completedTask;
    };
    const auto oldTask = [&](const Row& r) -> const Todo& {
        return r.kind == RowKind::task ? m_tasks.at(r.taskIndex) : m_completed.at(r.taskIndex);
    };
    const auto newTask = [&](const Row& r) -> const Todo& {
        return r.kind == RowKind::task ? tasks.at(r.taskIndex) : completed.at(r.taskIndex);
    };
    // The same row: the same kind, and for a task the same id.
    const auto sameRow = [&](int oldRow, int newRow) {
        const Row& a = oldRows[size_t(oldRow)];
        const Row& b = newRows[size_t(newRow)];
        if (a.kind != b.kind) return false;
        return !isTask(a) || sameText(oldTask(a).id, newTask(b).id);
    };

    int prefix = 0;
    while (prefix < oldN && prefix < newN && sameRow(prefix, prefix))
        ++prefix;
    int suffix = 0;
    // The bounds keep the suffix from overlapping the prefix, so no row is counted as kept twice.
    while (suffix < oldN - prefix && suffix < newN - prefix && sameRow(oldN - 1 - suffix, newN - 1 - suffix))
        ++suffix;
    const int oldMid = oldN - prefix - suffix;
    const int newMid = newN - prefix - suffix;

    if (oldMid > 0) {
        beginRemoveRows({}, prefix, prefix + oldMid - 1);
        // The remaining rows still point into the old lists, which stay in place until after this
        // signal, so a view that reads the model meanwhile gets matching records.
        m_rows.erase(m_rows.begin() + prefix, m_rows.begin() + prefix + oldMid);
        indexTail();
        endRemoveRows();
    }

    // Kept rows now refer to the new records; the content of a record that did not change is kept.
    // Rows kept in place pair up by position; only the rows in between are looked up by id.
    std::vector<std::optional<TaskRowContent>> content(size_t(tasks.size()));
    std::vector<std::optional<TaskRowContent>> completedContent(size_t(completed.size()));
    std::vector<Measure> measures(size_t(tasks.size()));
    std::vector<Measure> completedMeasures(size_t(completed.size()));
    QList<int> changedRows;
    // A list handed on unchanged (the other list of the page changed) keeps its index.
    const auto sameList = [](const QList<Todo>& a, const QList<Todo>& b) {
        return a.size() == b.size() && a.constData() == b.constData();
    };
    // Setters that change only the layout hand the stored lists back. These share storage with the
    // members, so the existing index is reused instead of being built again.
    QHash<QString, int> indexById = sameList(tasks, m_tasks) ? m_taskIndexById : indexTasks(tasks);
    QHash<QString, int> completedIndexById =
        sameList(completed, m_completed) ? m_completedIndexById : indexTasks(completed);
    // Moves cached content and height to the record's new index and returns whether the record is
    // unchanged. It reads the old lists and empties the old cache entries, so it has to run before
    // the members are replaced.
    const auto carry = [&](const Row& from, const Row& to) {
        if (from.kind != to.kind || from.taskIndex < 0 || to.taskIndex < 0 ||
            !sameTodo(oldTask(from), newTask(to)))
            return false;
        const bool open = to.kind == RowKind::task;
        auto& target = open ? content : completedContent;
        auto& source = open ? m_content : m_completedContent;
        target[size_t(to.taskIndex)] = std::move(source[size_t(from.taskIndex)]);
        (open ? measures : completedMeasures)[size_t(to.taskIndex)] =
            std::move((open ? m_measures : m_completedMeasures)[size_t(from.taskIndex)]);
        return true;
    };
    // A kept row whose record changed is reported as changed once the rows are in place.
    for (int r = 0; r < prefix; ++r)
        if (isTask(newRows[size_t(r)]) && !carry(oldRows[size_t(r)], newRows[size_t(r)])) changedRows << r;
    // Counted from the end, because the suffix rows have different numbers in the old and new
    // lists whenever the middle changes in length.
    for (int k = 1; k <= suffix; ++k)
        if (isTask(newRows[size_t(newN - k)]) && !carry(oldRows[size_t(oldN - k)], newRows[size_t(newN - k)]))
            changedRows << newN - k;
    for (int r = prefix; r < oldN - suffix; ++r) {
        const Row& from = oldRows[size_t(r)];
        if (!isTask(from)) continue;
        const QHash<QString, int>& index = from.kind == RowKind::task ? indexById : completedIndexById;
        // A task that is gone gets index -1, which carry refuses. One that went from open to
        // completed is missing from the index of its old kind, so its content is worked out
        // afresh.
        carry(from, Row{from.kind, index.value(oldTask(from).id, -1)});
    }
    // The kept rows are taken from the new plan, not the old one, because their task indexes must
    // fit the new lists as soon as those are swapped in.
    std::vector<Row> kept;
    kept.reserve(size_t(prefix + suffix));
    for (int i = 0; i < prefix; ++i)
        kept.push_back(newRows[size_t(i)]);
    for (int i = newN - suffix; i < newN; ++i)
        kept.push_back(newRows[size_t(i)]);
    m_tasks = std::move(tasks);
    m_completed = std::move(completed);
    m_content = std::move(content);
    m_completedContent = std::move(completedContent);
    m_measures = std::move(measures);
    m_completedMeasures = std::move(completedMeasures);
    m_taskIndexById = std::move(indexById);
    m_completedIndexById = std::move(completedIndexById);
    m_adding = next.adding;
    m_addPosition = next.position;
    m_section = next.section;
    m_panel = next.panel;
    m_rows = std::move(kept);
    indexTail();

    if (newMid > 0) {
        beginInsertRows({}, prefix, prefix + newMid - 1);
        // The full plan can be assigned at once, since it equals the kept rows with the announced
        // middle inserted.
        m_rows = newRows;
        indexTail();
        endInsertRows();
    }
    for (int row : changedRows)
        emitRowChanged(row);
    // A done state shown ahead of the store ends once the record has caught up, or the row went.
    for (auto it = m_doneAhead.begin(); it != m_doneAhead.end();) {
        // A task without a row gives -1, for which taskAt returns null, so its entry is dropped.
        const Todo* t = taskAt(rowOfTask(it.key()));
        if (!t || t->isCompleted == it.value())
            it = m_doneAhead.erase(it);
        else
            ++it;
    }
}

bool TaskListModel::readsDone(int row) const {
    const Todo* t = taskAt(row);
    return t && m_doneAhead.value(t->id, t->isCompleted);
}

// Makes a row read as done or not done before the stored record says so. An entry exists only
// while it differs from the record; passing no value drops it.
void TaskListModel::setDoneAhead(const QString& taskId, std::optional<bool> done) {
    if (!done) {
        m_doneAhead.remove(taskId);
        return;
    }
    const Todo* t = taskAt(rowOfTask(taskId));
    if (!t || t->isCompleted == *done)
        m_doneAhead.remove(taskId);
    else
        m_doneAhead.insert(taskId, *done);
}

void TaskListModel::emitRowChanged(int row) {
    const QModelIndex i = index(row);
    emit dataChanged(i, i);
}

// The move is tried first; when it succeeds the list is already stored. Otherwise equal records
// end the call without any signal.
void TaskListModel::setTasks(QList<Todo> tasks) {
    if (applySingleMove(tasks) || sameRecords(m_tasks, tasks)) return;
    applyState(std::move(tasks), m_completed, shape());
}

// An empty list overrides the requested section, so the completed header never stands above
// nothing.
void TaskListModel::setCompleted(QList<Todo> tasks, CompletedSection section) {
    Shape next = shape();
    next.section = tasks.isEmpty() ? CompletedSection::none : section;
    if (next == shape() && sameRecords(m_completed, tasks)) return;
    applyState(m_tasks, std::move(tasks), next);
}

void TaskListModel::setPanel(bool shown) {
    if (shown == m_panel) return;
    Shape next = shape();
    next.panel = shown;
    applyState(m_tasks, m_completed, next);
}

void TaskListModel::setAddTile(bool shown, AddPosition position) {
    // While the tile stays hidden, a new position is just remembered, as no row depends on it.
    if (shown == m_adding && (!shown || position == m_addPosition)) {
        m_addPosition = position;
        return;
    }
    Shape next = shape();
    next.adding = shown;
    next.position = position;
    // Moving a shown tile from top to bottom removes and reinserts the rows between the two
    // places; the tasks keep their cached content because applyState finds them again by id.
    applyState(m_tasks, m_completed, next);
}

void TaskListModel::setEditingId(std::optional<QString> id) {
    if (id == m_editingId) return;
    // The new id is stored before either row is reported, so a view reading IsEditingRole during
    // the signal sees the final state for both rows.
    const std::optional<QString> old = std::exchange(m_editingId, std::move(id));
    if (old) {
        if (int row = rowOfTask(*old); row >= 0) emitRowChanged(row);
    }
    if (m_editingId) {
        if (int row = rowOfTask(*m_editingId); row >= 0) emitRowChanged(row);
    }
}

void TaskListModel::setRowContext(TaskRowContext context) {
    if (context == m_context) return;
    m_context = std::move(context);
    // A height measured without content was for the old context: it goes. Content is compared
    // when it is next worked out, and its height kept when it comes out the same.
    const auto markStale = [](const auto& contents, auto& measures) {
        for (size_t i = 0; i < measures.size(); ++i) {
            if (contents[i])
                measures[i].stale = true;
            else
                measures[i] = {};
        }
    };
    markStale(m_content, m_measures);
    markStale(m_completedContent, m_completedMeasures);
    if (!m_tasks.isEmpty()) {
        const int first = rowOfTask(m_tasks.first().id);
        emit dataChanged(index(first), index(first + int(m_tasks.size()) - 1));
    }
    // Completed tasks form one unbroken run, so a single signal covers them; with the summary or
    // no section there is no first row and nothing is sent.
    if (m_completedFirstRow >= 0)
        emit dataChanged(index(m_completedFirstRow),
                         index(m_completedFirstRow + int(m_completed.size()) - 1));
}

void TaskListModel::setEmptyTexts(QString message, QString motto) {
    if (message == m_emptyMessage && motto == m_emptyMotto) return;
    m_emptyMessage = std::move(message);
    m_emptyMotto = std::move(motto);
    if (int row = emptyRow(); row >= 0) emitRowChanged(row);
}

void TaskListModel::setReaderTexts(ReaderTexts texts) {
    if (texts.addTile == m_readerTexts.addTile && texts.footer == m_readerTexts.footer &&
        texts.completedHeader == m_readerTexts.completedHeader && texts.done == m_readerTexts.done &&
        texts.completedSummary == m_readerTexts.completedSummary && texts.panel == m_readerTexts.panel &&
        texts.end == m_readerTexts.end)
        return;
    m_readerTexts = std::move(texts);
    // Limited to the accessible text role, as these texts do not change what the rows draw.
    if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1), {Qt::AccessibleTextRole});
}

void TaskListModel::setLoading(bool loading) {
    if (loading == m_loading) return;
    m_loading = loading;
    // The empty row's message is withheld while loading, so that row, if present, must be read
    // again.
    if (const int row = emptyRow(); row >= 0) emitRowChanged(row);
}

void TaskListModel::setAddAllowed(bool allowed) {
    if (allowed == m_addAllowed) return;
    m_addAllowed = allowed;
    emitRowChanged(footerRow());
}

} // namespace kv
