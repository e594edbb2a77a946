#pragma once

#include "core/app_strings.h"
#include "models/todo.h"
#include "models/todo_list_model.h"

#include <QFrame>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace kv {

class ProviderContainer;

/// The task card's content in the archive and in the recycle bin's lists segment: one row per
/// archived list ("archived_list_item_<id>": opens it; unarchive, rename and delete buttons) or
/// per deleted list ("deleted_list_item_<id>": restore and delete-for-good buttons), or the
/// empty hint. The rows act on the stores themselves.
class ListsPanel : public QFrame {
    Q_OBJECT
public:
    enum class Kind { archived, deleted };

    explicit ListsPanel(ProviderContainer& container, QWidget* parent = nullptr);

    /// Shows `lists` (in store order) with their task counts taken from `allTasks`.
    void setContent(Kind kind, const QList<TodoListModel>& lists, const QList<Todo>& allTasks,
                    const AppStrings& strings);
    Kind kind() const { return m_kind; }

    /// The task counts a row shows: every task of the list (deleted lists), or its open and
    /// completed tasks that are not deleted (archived lists).
    static int taskCount(const QString& listId, const QList<Todo>& allTasks);
    static std::pair<int, int> openAndDone(const QString& listId, const QList<Todo>& allTasks);

signals:
    /// The rows changed: the panel may need another height.
    void heightChanged();
    /// The focused row went and no row is left to take the keyboard: the screen puts it next to
    /// the panel.
    void focusLeft();

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Entry {
        QString id;
        QString name;
        QString subtitle;
        QColor color;
        int count = 0;
        bool operator==(const Entry&) const = default;
    };
    void rebuild();
    QWidget* makeRow(const Entry& e);
    void restyle();
    /// Restyles once on a later turn, when a theme switch has reached every widget of the window.
    void queueRestyle();
    void openList(const QString& id);
    void unarchive(const QString& id, const QString& name);
    void rename(const QString& id, const QString& name);
    QCoro::Task<> confirmDeleteArchived(QString id, QString name);
    void restore(const QString& id, const QString& name);
    QCoro::Task<> confirmDeleteForever(QString id, QString name, int count);

    ProviderContainer& m_container;
    QVBoxLayout* m_rows;
    Kind m_kind = Kind::archived;
    QList<Entry> m_entries;
    AppStrings m_strings;
    bool m_built = false;
    bool m_restyleQueued = false;
};

/// Asks whether the recycle bin's segment (0: tasks, 1: lists) is emptied for good, and does it:
/// every deleted task, or the deleted lists shown when the question was asked with all the tasks
/// of exactly the lists removed (a list deleted while the question is open stays, tasks and all).
QCoro::Task<> emptyTrashWithConfirmation(QWidget* parent, ProviderContainer& container, int segment);

} // namespace kv
