#include "task_list_model.h"

namespace kv {

namespace {
const QString kAddKey = QStringLiteral("\x01"
                                       "add");
const QString kEmptyKey = QStringLiteral("\x01"
                                         "empty");
const QString kFooterKey = QStringLiteral("\x01"
                                          "footer");
} // namespace

namespace {

/// Equal texts; a text shared by both records (the usual case: the store hands on the records
/// it did not change) is equal without reading it.
bool sameText(const QString& a, const QString& b) {
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}
bool sameText(const std::optional<QString>& a, const std::optional<QString>& b) {
    return a.has_value() == b.has_value() && (!a || sameText(*a, *b));
}

} // namespace

bool sameTodo(const Todo& a, const Todo& b) {
    return sameText(a.id, b.id) && a.updatedAt == b.updatedAt && sameText(a.title, b.title) &&
           a.isCompleted == b.isCompleted && a.isDeleted == b.isDeleted && a.dueDate == b.dueDate &&
           a.priority == b.priority && a.createdAt == b.createdAt && sameText(a.listId, b.listId) &&
           sameText(a.taskTime, b.taskTime) && sameText(a.description, b.description) &&
           (a.tags.constData() == b.tags.constData() || a.tags == b.tags);
}

TaskListModel::TaskListModel(QObject* parent) : QAbstractListModel(parent) {
    m_rows = buildRows(m_tasks, m_adding, m_addPosition);
}

int TaskListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

TaskListModel::RowKind TaskListModel::rowKind(int row) const {
    return m_rows.at(size_t(row)).kind;
}

const Todo* TaskListModel::taskAt(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    const Row& r = m_rows[size_t(row)];
    return r.kind == RowKind::task ? &m_tasks.at(r.taskIndex) : nullptr;
}

const TaskRowContent* TaskListModel::contentAt(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    const Row& r = m_rows[size_t(row)];
    if (r.kind != RowKind::task) return nullptr;
    auto& slot = m_content[size_t(r.taskIndex)];
    if (!slot) slot = describeTaskRow(m_tasks.at(r.taskIndex), m_context);
    return &*slot;
}

int TaskListModel::rowOfTask(const QString& id) const {
    const auto it = m_taskIndexById.constFind(id);
    if (it == m_taskIndexById.constEnd()) return -1;
    const bool addAbove = m_adding && m_addPosition == AddPosition::top;
    return *it + (addAbove ? 1 : 0);
}

int TaskListModel::addTileRow() const {
    if (!m_adding) return -1;
    return m_addPosition == AddPosition::top ? 0 : int(m_tasks.size());
}

int TaskListModel::emptyRow() const {
    return (!m_adding && m_tasks.isEmpty()) ? 0 : -1;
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
    case TaskIdRole:
        return r.kind == RowKind::task ? QVariant(m_tasks.at(r.taskIndex).id) : QVariant();
    case IsEditingRole:
        return r.kind == RowKind::task && m_editingId == m_tasks.at(r.taskIndex).id;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        switch (r.kind) {
        case RowKind::task: {
            if (role == Qt::DisplayRole) return m_tasks.at(r.taskIndex).title;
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
            return QString();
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
    if (kind == RowKind::task || kind == RowKind::addTile) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled;
}

QHash<int, QByteArray> TaskListModel::roleNames() const {
    auto names = QAbstractListModel::roleNames();
    names.insert(RowKindRole, "rowKind");
    names.insert(TaskIdRole, "taskId");
    names.insert(IsEditingRole, "isEditing");
    return names;
}

std::vector<TaskListModel::Row> TaskListModel::buildRows(const QList<Todo>& tasks, bool adding,
                                                         AddPosition position) const {
    std::vector<Row> rows;
    rows.reserve(size_t(tasks.size()) + 3);
    if (adding && position == AddPosition::top) rows.push_back({RowKind::addTile, -1});
    for (int i = 0; i < tasks.size(); ++i)
        rows.push_back({RowKind::task, i});
    if (adding && position == AddPosition::bottom) rows.push_back({RowKind::addTile, -1});
    if (!adding && tasks.isEmpty()) rows.push_back({RowKind::empty, -1});
    rows.push_back({RowKind::footer, -1});
    return rows;
}

QString TaskListModel::rowKey(const std::vector<Row>& rows, const QList<Todo>& tasks, int row) const {
    const Row& r = rows[size_t(row)];
    switch (r.kind) {
    case RowKind::task:
        return tasks.at(r.taskIndex).id;
    case RowKind::addTile:
        return kAddKey;
    case RowKind::empty:
        return kEmptyKey;
    case RowKind::footer:
        return kFooterKey;
    }
    return {};
}

void TaskListModel::applyState(QList<Todo> tasks, bool adding, AddPosition position) {
    const std::vector<Row> newRows = buildRows(tasks, adding, position);
    const int oldN = int(m_rows.size());
    const int newN = int(newRows.size());
    // The same row: the same kind, and for a task the same id.
    const auto sameRow = [&](int oldRow, int newRow) {
        const Row& a = m_rows[size_t(oldRow)];
        const Row& b = newRows[size_t(newRow)];
        if (a.kind != b.kind) return false;
        return a.kind != RowKind::task || sameText(m_tasks.at(a.taskIndex).id, tasks.at(b.taskIndex).id);
    };

    int prefix = 0;
    while (prefix < oldN && prefix < newN && sameRow(prefix, prefix))
        ++prefix;
    int suffix = 0;
    while (suffix < oldN - prefix && suffix < newN - prefix && sameRow(oldN - 1 - suffix, newN - 1 - suffix))
        ++suffix;
    const int oldMid = oldN - prefix - suffix;
    const int newMid = newN - prefix - suffix;

    const std::vector<Row> oldRows = m_rows;
    if (oldMid > 0) {
        beginRemoveRows({}, prefix, prefix + oldMid - 1);
        m_rows.erase(m_rows.begin() + prefix, m_rows.begin() + prefix + oldMid);
        endRemoveRows();
    }

    // Kept rows now refer to the new records; the content of a record that did not change is kept.
    // Rows kept in place pair up by position; only the rows in between are looked up by id.
    std::vector<std::optional<TaskRowContent>> content(size_t(tasks.size()));
    QList<int> changedRows;
    QHash<QString, int> indexById;
    indexById.reserve(tasks.size());
    for (int i = 0; i < tasks.size(); ++i)
        indexById.insert(tasks.at(i).id, i);
    const auto carry = [&](int oldIndex, int newIndex) {
        if (oldIndex < 0 || newIndex < 0 || !sameTodo(m_tasks.at(oldIndex), tasks.at(newIndex))) return false;
        content[size_t(newIndex)] = std::move(m_content[size_t(oldIndex)]);
        return true;
    };
    // A kept row whose record changed is reported as changed once the rows are in place.
    for (int r = 0; r < prefix; ++r)
        if (newRows[size_t(r)].kind == RowKind::task &&
            !carry(oldRows[size_t(r)].taskIndex, newRows[size_t(r)].taskIndex))
            changedRows << r;
    for (int k = 1; k <= suffix; ++k)
        if (newRows[size_t(newN - k)].kind == RowKind::task &&
            !carry(oldRows[size_t(oldN - k)].taskIndex, newRows[size_t(newN - k)].taskIndex))
            changedRows << newN - k;
    for (int r = prefix; r < oldN - suffix; ++r) {
        if (oldRows[size_t(r)].kind != RowKind::task) continue;
        const int oldIndex = oldRows[size_t(r)].taskIndex;
        carry(oldIndex, indexById.value(m_tasks.at(oldIndex).id, -1));
    }
    std::vector<Row> kept;
    kept.reserve(size_t(prefix + suffix));
    for (int i = 0; i < prefix; ++i)
        kept.push_back(newRows[size_t(i)]);
    for (int i = newN - suffix; i < newN; ++i)
        kept.push_back(newRows[size_t(i)]);
    m_tasks = std::move(tasks);
    m_content = std::move(content);
    m_taskIndexById = std::move(indexById);
    m_adding = adding;
    m_addPosition = position;
    m_rows = std::move(kept);

    if (newMid > 0) {
        beginInsertRows({}, prefix, prefix + newMid - 1);
        m_rows = newRows;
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
    applyState(std::move(tasks), m_adding, m_addPosition);
}

void TaskListModel::setAddTile(bool shown, AddPosition position) {
    if (shown == m_adding && (!shown || position == m_addPosition)) {
        m_addPosition = position;
        return;
    }
    applyState(m_tasks, shown, position);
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
    if (!m_tasks.isEmpty()) {
        const int first = rowOfTask(m_tasks.first().id);
        emit dataChanged(index(first), index(first + int(m_tasks.size()) - 1));
    }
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
