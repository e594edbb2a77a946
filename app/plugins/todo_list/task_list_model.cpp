#include "task_list_model.h"

namespace kv {

namespace {
const QString kAddKey = QStringLiteral("\x01"
                                       "add");
const QString kEmptyKey = QStringLiteral("\x01"
                                         "empty");
const QString kFooterKey = QStringLiteral("\x01"
                                          "footer");
const QString kHeaderKey = QStringLiteral("\x01"
                                          "completed");
const QString kSummaryKey = QStringLiteral("\x01"
                                           "summary");
const QString kPanelKey = QStringLiteral("\x01"
                                         "panel");
const QString kSpacerKey = QStringLiteral("\x01"
                                          "spacer");
/// Completed rows are told apart from open rows of the same task (it moves between them).
const QChar kCompletedPrefix = QChar(0x02);
} // namespace

bool sameTodo(const Todo& a, const Todo& b) {
    return a.id == b.id && a.updatedAt == b.updatedAt && a.title == b.title &&
           a.isCompleted == b.isCompleted && a.isDeleted == b.isDeleted && a.dueDate == b.dueDate &&
           a.priority == b.priority && a.createdAt == b.createdAt && a.listId == b.listId &&
           a.taskTime == b.taskTime && a.description == b.description && a.tags == b.tags;
}

TaskListModel::TaskListModel(QObject* parent) : QAbstractListModel(parent) {
    m_rows = buildRows(m_tasks, m_completed, shape());
    indexTail();
}

int TaskListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

TaskListModel::RowKind TaskListModel::rowKind(int row) const {
    return m_rows.at(size_t(row)).kind;
}

bool TaskListModel::isTaskRow(int row) const {
    if (row < 0 || row >= rowCount()) return false;
    const RowKind kind = m_rows[size_t(row)].kind;
    return kind == RowKind::task || kind == RowKind::completedTask;
}

const Todo* TaskListModel::taskAt(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    const Row& r = m_rows[size_t(row)];
    if (r.kind == RowKind::task) return &m_tasks.at(r.taskIndex);
    if (r.kind == RowKind::completedTask) return &m_completed.at(r.taskIndex);
    return nullptr;
}

const TaskRowContent* TaskListModel::contentAt(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    const Row& r = m_rows[size_t(row)];
    if (r.kind == RowKind::task) {
        auto& slot = m_content[size_t(r.taskIndex)];
        if (!slot) slot = describeTaskRow(m_tasks.at(r.taskIndex), m_context);
        return &*slot;
    }
    if (r.kind == RowKind::completedTask) {
        auto& slot = m_completedContent[size_t(r.taskIndex)];
        if (!slot) slot = describeTaskRow(m_completed.at(r.taskIndex), m_context);
        return &*slot;
    }
    return nullptr;
}

int TaskListModel::rowOfTask(const QString& id) const {
    const auto it = m_taskIndexById.constFind(id);
    if (it != m_taskIndexById.constEnd()) {
        const bool addAbove = m_adding && m_addPosition == AddPosition::top;
        return *it + (addAbove ? 1 : 0);
    }
    if (m_completedFirstRow < 0) return -1;
    const auto c = m_completedIndexById.constFind(id);
    return c == m_completedIndexById.constEnd() ? -1 : m_completedFirstRow + *c;
}

int TaskListModel::panelRow() const {
    return m_panel ? m_footerRow - 1 : -1;
}

bool TaskListModel::opensCard(int row) const {
    if (row == 0) return true;
    return row == m_completedFirstRow;
}

bool TaskListModel::closesCard(int row) const {
    if (row == m_footerRow - 1) return true;
    return m_completedFirstRow >= 0 && row == spacerRow() - 1;
}

void TaskListModel::indexTail() {
    m_headerRow = m_summaryRow = m_completedFirstRow = -1;
    m_footerRow = 0;
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        const RowKind kind = m_rows[size_t(row)].kind;
        if (kind == RowKind::footer) {
            m_footerRow = row;
            break;
        }
        if (kind == RowKind::completedTask) m_completedFirstRow = row;
        if (kind == RowKind::completedHeader) m_headerRow = row;
        if (kind == RowKind::completedSummary) m_summaryRow = row;
    }
}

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
            if (role == Qt::DisplayRole) return taskAt(index.row())->title;
            const TaskRowContent* c = contentAt(index.row());
            QStringList parts{c->shownTitle};
            if (c->dueText) parts << *c->dueText;
            if (c->timeText) parts << *c->timeText;
            if (c->listName) parts << *c->listName;
            return parts.join(QStringLiteral(", "));
        }
        case RowKind::empty:
            return m_loading ? QString() : m_emptyMessage;
        case RowKind::addTile:
        case RowKind::footer:
        case RowKind::completedHeader:
        case RowKind::completedSummary:
        case RowKind::panel:
        case RowKind::spacer:
            return QString(); // widgets on these rows speak for themselves
        }
        return {};
    }
    default:
        return {};
    }
}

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

std::vector<TaskListModel::Row>
TaskListModel::buildRows(const QList<Todo>& tasks, const QList<Todo>& completed, const Shape& shape) const {
    std::vector<Row> rows;
    const bool completedRows = shape.section == CompletedSection::list;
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

QString TaskListModel::rowKey(const std::vector<Row>& rows, const QList<Todo>& tasks,
                              const QList<Todo>& completed, int row) const {
    const Row& r = rows[size_t(row)];
    switch (r.kind) {
    case RowKind::task:
        return tasks.at(r.taskIndex).id;
    case RowKind::completedTask:
        return kCompletedPrefix + completed.at(r.taskIndex).id;
    case RowKind::addTile:
        return kAddKey;
    case RowKind::empty:
        return kEmptyKey;
    case RowKind::footer:
        return kFooterKey;
    case RowKind::completedHeader:
        return kHeaderKey;
    case RowKind::completedSummary:
        return kSummaryKey;
    case RowKind::panel:
        return kPanelKey;
    case RowKind::spacer:
        return kSpacerKey;
    }
    return {};
}

namespace {
/// Carries the computed content of records that did not change over to the new list.
std::vector<std::optional<TaskRowContent>> keptContent(const QList<Todo>& oldTasks,
                                                       std::vector<std::optional<TaskRowContent>>& oldContent,
                                                       const QList<Todo>& tasks,
                                                       const QHash<QString, int>& indexById) {
    std::vector<std::optional<TaskRowContent>> content(size_t(tasks.size()));
    for (int i = 0; i < oldTasks.size(); ++i) {
        const auto it = indexById.constFind(oldTasks.at(i).id);
        if (it != indexById.constEnd() && sameTodo(oldTasks.at(i), tasks.at(*it)))
            content[size_t(*it)] = std::move(oldContent[size_t(i)]);
    }
    return content;
}

QHash<QString, int> indexTasks(const QList<Todo>& tasks) {
    QHash<QString, int> indexById;
    indexById.reserve(tasks.size());
    for (int i = 0; i < tasks.size(); ++i)
        indexById.insert(tasks.at(i).id, i);
    return indexById;
}
} // namespace

void TaskListModel::applyState(QList<Todo> tasks, QList<Todo> completed, Shape next) {
    const std::vector<Row> newRows = buildRows(tasks, completed, next);
    const int oldN = int(m_rows.size());
    const int newN = int(newRows.size());

    int prefix = 0;
    while (prefix < oldN && prefix < newN &&
           rowKey(m_rows, m_tasks, m_completed, prefix) == rowKey(newRows, tasks, completed, prefix))
        ++prefix;
    int suffix = 0;
    while (suffix < oldN - prefix && suffix < newN - prefix &&
           rowKey(m_rows, m_tasks, m_completed, oldN - 1 - suffix) ==
               rowKey(newRows, tasks, completed, newN - 1 - suffix))
        ++suffix;
    const int oldMid = oldN - prefix - suffix;
    const int newMid = newN - prefix - suffix;

    if (oldMid > 0) {
        beginRemoveRows({}, prefix, prefix + oldMid - 1);
        m_rows.erase(m_rows.begin() + prefix, m_rows.begin() + prefix + oldMid);
        indexTail();
        endRemoveRows();
    }

    // Kept rows now refer to the new records; the content of a record that did not change is kept.
    QHash<QString, int> indexById = indexTasks(tasks);
    QHash<QString, int> completedIndexById = indexTasks(completed);
    std::vector<std::optional<TaskRowContent>> content = keptContent(m_tasks, m_content, tasks, indexById);
    std::vector<std::optional<TaskRowContent>> completedContent =
        keptContent(m_completed, m_completedContent, completed, completedIndexById);
    std::vector<Row> kept;
    kept.reserve(size_t(prefix + suffix));
    for (int i = 0; i < prefix; ++i)
        kept.push_back(newRows[size_t(i)]);
    for (int i = newN - suffix; i < newN; ++i)
        kept.push_back(newRows[size_t(i)]);
    QList<int> changedRows;
    for (int i = 0; i < int(kept.size()); ++i) {
        const Row& r = kept[size_t(i)];
        const bool open = r.kind == RowKind::task;
        if (!open && r.kind != RowKind::completedTask) continue;
        const Todo& now = open ? tasks.at(r.taskIndex) : completed.at(r.taskIndex);
        const QHash<QString, int>& oldIndex = open ? m_taskIndexById : m_completedIndexById;
        const QList<Todo>& oldList = open ? m_tasks : m_completed;
        const int old = oldIndex.value(now.id, -1);
        if (old < 0 || !sameTodo(oldList.at(old), now)) changedRows << (i < prefix ? i : i + newMid);
    }
    m_tasks = std::move(tasks);
    m_completed = std::move(completed);
    m_content = std::move(content);
    m_completedContent = std::move(completedContent);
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
        m_rows = newRows;
        indexTail();
        endInsertRows();
    }
    for (int row : changedRows)
        emitRowChanged(row);
}

void TaskListModel::emitRowChanged(int row) {
    const QModelIndex i = index(row);
    emit dataChanged(i, i);
}

void TaskListModel::setTasks(QList<Todo> tasks) {
    applyState(std::move(tasks), m_completed, shape());
}

void TaskListModel::setCompleted(QList<Todo> tasks, CompletedSection section) {
    Shape next = shape();
    next.section = tasks.isEmpty() ? CompletedSection::none : section;
    applyState(m_tasks, std::move(tasks), next);
}

void TaskListModel::setPanel(bool shown) {
    if (shown == m_panel) return;
    Shape next = shape();
    next.panel = shown;
    applyState(m_tasks, m_completed, next);
}

void TaskListModel::setAddTile(bool shown, AddPosition position) {
    if (shown == m_adding && (!shown || position == m_addPosition)) {
        m_addPosition = position;
        return;
    }
    Shape next = shape();
    next.adding = shown;
    next.position = position;
    applyState(m_tasks, m_completed, next);
}

void TaskListModel::setEditingId(std::optional<QString> id) {
    if (id == m_editingId) return;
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
    for (auto& c : m_content)
        c.reset();
    for (auto& c : m_completedContent)
        c.reset();
    if (!m_tasks.isEmpty()) {
        const int first = rowOfTask(m_tasks.first().id);
        emit dataChanged(index(first), index(first + int(m_tasks.size()) - 1));
    }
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

void TaskListModel::setLoading(bool loading) {
    if (loading == m_loading) return;
    m_loading = loading;
    if (const int row = emptyRow(); row >= 0) emitRowChanged(row);
}

void TaskListModel::setAddAllowed(bool allowed) {
    if (allowed == m_addAllowed) return;
    m_addAllowed = allowed;
    emitRowChanged(footerRow());
}

} // namespace kv
