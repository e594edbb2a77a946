#pragma once

#include "models/todo.h"
#include "plugins/todo_list/task_row_content.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace kv {

/// Where the inline add tile stands.
enum class AddPosition { top, bottom };

/// The rows of the task card, top to bottom: the add tile when it stands at the top, the open
/// tasks in the order given, the add tile when it stands at the bottom, the empty-state card when
/// there is neither a task nor the add tile, and always one footer row (the bottom plus button and
/// the page's bottom spacer).
///
/// Updates keep row identity: a new task list is compared with the old one by id, so an insert,
/// a removal, a single move or a changed record touches only its rows and open editors stay where
/// they are.
/// Each task row's shown content (`TaskRowContent`) is computed once per record and context.
class TaskListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class RowKind { task, addTile, empty, footer };
    enum Role {
        RowKindRole = Qt::UserRole + 1,
        TaskIdRole,
        IsEditingRole,
    };

    explicit TaskListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// The open tasks to show, in order.
    void setTasks(QList<Todo> tasks);
    /// Shows or hides the add tile and places it.
    void setAddTile(bool shown, AddPosition position);
    /// The task whose row shows the inline editor, or none.
    void setEditingId(std::optional<QString> id);
    /// What task rows read besides the task (list names, search, today); recomputes the content.
    void setRowContext(TaskRowContext context);
    /// The empty card's message and motto (empty motto: none).
    void setEmptyTexts(QString message, QString motto);
    /// Whether the footer shows the bottom plus button.
    void setAddAllowed(bool allowed);
    /// While the stored tasks are still loading, the empty row stays (same height) but shows
    /// nothing: no "no tasks" card for a person who has tasks.
    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }

    const QList<Todo>& tasks() const { return m_tasks; }
    bool isAdding() const { return m_adding; }
    AddPosition addPosition() const { return m_addPosition; }
    const std::optional<QString>& editingId() const { return m_editingId; }
    bool addAllowed() const { return m_addAllowed; }
    QString emptyMessage() const { return m_emptyMessage; }
    QString emptyMotto() const { return m_emptyMotto; }

    RowKind rowKind(int row) const;
    /// The task of a task row, or null.
    const Todo* taskAt(int row) const;
    /// The content of a task row (computed on first use), or null.
    const TaskRowContent* contentAt(int row) const;
    /// The row of the task with this id, or -1.
    int rowOfTask(const QString& id) const;
    int addTileRow() const;
    int footerRow() const { return rowCount() - 1; }
    int emptyRow() const;
    /// The row's number in the task list (its index among `tasks()`), or -1.
    int taskIndexOfRow(int row) const;

private:
    struct Row {
        RowKind kind = RowKind::task;
        int taskIndex = -1;
    };
    std::vector<Row> buildRows(const QList<Todo>& tasks, bool adding, AddPosition position) const;
    QString rowKey(const std::vector<Row>& rows, const QList<Todo>& tasks, int row) const;
    /// Moves the model from the current rows to those of the new state: the rows between the
    /// longest common head and tail are removed and the new ones inserted; kept task rows whose
    /// record changed get `dataChanged`.
    void applyState(QList<Todo> tasks, bool adding, AddPosition position);
    /// When `tasks` is the shown order with one task moved, moves that row (rows keep their
    /// editors and view state) and answers true.
    bool applySingleMove(const QList<Todo>& tasks);
    void emitRowChanged(int row);

    QList<Todo> m_tasks;
    std::vector<Row> m_rows;
    mutable std::vector<std::optional<TaskRowContent>> m_content; ///< per task index
    QHash<QString, int> m_taskIndexById;
    bool m_adding = false;
    AddPosition m_addPosition = AddPosition::top;
    std::optional<QString> m_editingId;
    TaskRowContext m_context;
    QString m_emptyMessage;
    QString m_emptyMotto;
    bool m_addAllowed = true;
    bool m_loading = false;
};

/// Whether two records hold the same values in every field.
bool sameTodo(const Todo& a, const Todo& b);

} // namespace kv
