#pragma once

#include "models/todo.h"
#include "plugins/todo_list/task_row_content.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

/// Where the inline add tile stands.
enum class AddPosition { top, bottom };

/// What the page shows of the completed tasks below the footer: nothing, their rows, or the one
/// summary card. Both shown forms begin with the section's header line.
enum class CompletedSection { none, list, summary };

/// The rows of the page, top to bottom: the add tile when it stands at the top, the open tasks in
/// the order given, the add tile when it stands at the bottom, the empty-state card when there is
/// neither a task nor the add tile (or, in its place, the panel row whose widget lists archived
/// or deleted lists), the footer row (the bottom plus button), the completed section (its header
/// line, then the completed tasks' rows or the summary card), and always the spacer row at the
/// end of the page.
///
/// Updates keep row identity: a new task list is compared with the old one by id, so an insert,
/// a removal, a single move or a changed record touches only its rows and open editors stay where
/// they are.
/// Each task row's shown content (`TaskRowContent`) is computed once per record and context.
class TaskListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class RowKind {
        task,
        addTile,
        empty,
        footer,
        completedHeader,
        completedTask,
        completedSummary,
        panel,
        spacer
    };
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
    /// What a screen reader hears for rows that show no task: the add tile, the footer with the
    /// plus button, the completed section's header; and the word that follows a done task's title.
    struct ReaderTexts {
        QString addTile;
        QString footer;
        QString completedHeader;
        QString done;
        QString priorityMedium; ///< said after the title of a task of medium priority
        QString priorityHigh;
        QString completedSummary;
        QString panel;
        QString end;
    };
    void setReaderTexts(ReaderTexts texts);
    /// The task reads as done (`done`) or not from now on, ahead of its record: a change the person
    /// made that is on its way to the store (a completion still folding its row away). It shows
    /// in the row's checked state and name until the record says the same or the task has no row
    /// (or `done` is none).
    void setDoneAhead(const QString& taskId, std::optional<bool> done);
    /// The completed tasks, in order, and how the section shows them (`none`: no section).
    void setCompleted(QList<Todo> tasks, CompletedSection section);
    /// The card holds the panel row instead of task rows and the empty card.
    void setPanel(bool shown);
    /// Whether the footer shows the bottom plus button.
    void setAddAllowed(bool allowed);
    /// While the stored tasks are still loading, the empty row stays (same height) but shows
    /// nothing: no "no tasks" card for a person who has tasks.
    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }

    /// The open tasks (the reorderable rows).
    const QList<Todo>& tasks() const { return m_tasks; }
    const QList<Todo>& completedTasks() const { return m_completed; }
    CompletedSection completedSection() const { return m_section; }
    bool panelShown() const { return m_panel; }
    bool isAdding() const { return m_adding; }
    AddPosition addPosition() const { return m_addPosition; }
    const std::optional<QString>& editingId() const { return m_editingId; }
    bool addAllowed() const { return m_addAllowed; }
    QString emptyMessage() const { return m_emptyMessage; }
    QString emptyMotto() const { return m_emptyMotto; }

    RowKind rowKind(int row) const;
    /// Whether the row shows a task (open or completed).
    bool isTaskRow(int row) const;
    /// The task of a task row (open or completed), or null.
    const Todo* taskAt(int row) const;
    /// The content of a task row (computed on first use), or null.
    const TaskRowContent* contentAt(int row) const;
    /// Whether a task row's content was worked out (perhaps for an earlier row context).
    bool hasContent(int row) const;
    /// Whether the task row's name for a screen reader (its title, priority, due day, state) is
    /// not the one it last gave for that task; from now on that one is the new name. False for a
    /// task whose name was never asked for: no reader knows an older one.
    bool takeSpokenNameChange(int row);
    const TaskRowContext& rowContext() const { return m_context; }
    /// The height the view measured for a task row at `width` under `key` (the settings it laid
    /// the row out with), or -1. It is kept with the row's content and goes with it, when the
    /// record or the row context changes; a row measured before its content was worked out keeps
    /// it until then.
    int rememberedHeight(int row, quint64 key, int width) const;
    /// Remembers a row's height at `width`; with `sameHeightFrom` >= 0 the height holds for every
    /// width from there up as well.
    void rememberHeight(int row, quint64 key, int width, int height, int sameHeightFrom = -1) const;
    /// The row of the task with this id (open or completed), or -1.
    int rowOfTask(const QString& id) const;
    int addTileRow() const;
    int footerRow() const { return m_footerRow; }
    int spacerRow() const { return rowCount() - 1; }
    int emptyRow() const;
    /// Rows of the completed section and the panel, or -1.
    int completedHeaderRow() const { return m_headerRow; }
    int completedSummaryRow() const { return m_summaryRow; }
    int panelRow() const;
    /// Whether a card row opens or closes its card (rounded corners there).
    bool opensCard(int row) const;
    bool closesCard(int row) const;
    /// The row's number in the task list (its index among `tasks()`), or -1.
    int taskIndexOfRow(int row) const;

private:
    struct Row {
        RowKind kind = RowKind::task;
        int taskIndex = -1;
    };
    struct Shape {
        bool adding = false;
        AddPosition position = AddPosition::top;
        CompletedSection section = CompletedSection::none;
        bool panel = false;
        bool operator==(const Shape&) const = default;
    };
    /// Beside a task row's content: the height last measured for it, and whether the content is
    /// stale. A new row context marks every content stale: it is computed again on its next use,
    /// and the height stays when the content comes out the same.
    /// The widths a remembered height holds for, under the settings `key`.
    struct Height {
        quint64 key = 0;
        int fromWidth = 0;
        int toWidth = 0;
        int height = -1;
        bool holds(quint64 k, int width) const {
            return height >= 0 && key == k && width >= fromWidth && width <= toWidth;
        }
    };
    struct Measure {
        bool stale = false;
        Height height;
        /// The content a new row context replaced, with its height: when the context goes back
        /// (a search that showed list badges ends), the row takes it again without measuring.
        struct Earlier {
            TaskRowContent content;
            Height height;
        };
        std::unique_ptr<Earlier> earlier;
    };
    /// A task row's content and measure, or nulls.
    std::pair<std::optional<TaskRowContent>*, Measure*> slotAt(int row) const;
    std::vector<Row> buildRows(const QList<Todo>& tasks, const QList<Todo>& completed,
                               const Shape& shape) const;
    /// Moves the model from the current rows to those of the new state: the rows between the
    /// longest common head and tail are removed and the new ones inserted; kept task rows whose
    /// record changed get `dataChanged`.
    void applyState(QList<Todo> tasks, QList<Todo> completed, Shape shape);
    /// When `tasks` is the shown order with one task moved, moves that row (rows keep their
    /// editors and view state) and answers true.
    bool applySingleMove(const QList<Todo>& tasks);
    /// Finds the footer and the rows after it again (the section at the end of the page).
    void indexTail();
    void emitRowChanged(int row);
    /// Whether the task of a task row reads as done.
    bool readsDone(int row) const;
    Shape shape() const { return {m_adding, m_addPosition, m_section, m_panel}; }

    QList<Todo> m_tasks;
    QList<Todo> m_completed;
    std::vector<Row> m_rows;
    mutable std::vector<std::optional<TaskRowContent>> m_content;          ///< per open task index
    mutable std::vector<std::optional<TaskRowContent>> m_completedContent; ///< per completed index
    mutable std::vector<Measure> m_measures;                               ///< per open task index
    mutable std::vector<Measure> m_completedMeasures;                      ///< per completed index
    QHash<QString, int> m_taskIndexById;
    QHash<QString, int> m_completedIndexById;
    bool m_adding = false;
    AddPosition m_addPosition = AddPosition::top;
    CompletedSection m_section = CompletedSection::none;
    bool m_panel = false;
    int m_footerRow = 0;
    int m_headerRow = -1;
    int m_summaryRow = -1;
    int m_completedFirstRow = -1;
    std::optional<QString> m_editingId;
    QHash<QString, bool> m_doneAhead; ///< by task id: the done state shown ahead of the record
    TaskRowContext m_context;
    QString m_emptyMessage;
    QString m_emptyMotto;
    ReaderTexts m_readerTexts;
    /// Per task id, the name a task row last gave a screen reader.
    mutable QHash<QString, QString> m_spokenNames;
    bool m_addAllowed = true;
    bool m_loading = false;
};

/// Whether two records hold the same values in every field.
bool sameTodo(const Todo& a, const Todo& b);

} // namespace kv
