#pragma once

#include "core/app_strings.h"
#include "models/todo.h"

#include <QDialog>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QHBoxLayout;

namespace kv {

class ProviderContainer;
struct TodoChanges;

/// "yyyy-MM-dd" and "yyyy-MM-dd hh:mm:ss" in local time (the year unpadded).
QString formatTaskDate(const QDateTime& time);
QString formatTaskDateTime(const QDateTime& time);

/// The details of one task: its note, list, priority, due date and time of day, with its creation
/// and update times. Every edit is saved at once, as a change of that one field to the task as it
/// is stored at that moment, so a change made meanwhile elsewhere (sync, another screen, the
/// assistant) is never undone; such changes show in the dialog while it is open. The title is
/// not shown (it is edited in the list).
class TaskDetailsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kNoteMaxLength = 5000;

    TaskDetailsDialog(ProviderContainer& container, QString taskId, QWidget* parent);

    const QString& taskId() const { return m_taskId; }
    /// The task as stored now (none once it is gone).
    std::optional<Todo> storedTask() const;
    /// Saves the note field's text when it differs from the stored note (blank: no note).
    void persistNote(const QString& text);
    /// Applies one field's change to the stored task.
    void applyChange(const TodoChanges& changes);

protected:
    void done(int result) override;

private:
    void buildUi();
    void refresh();
    void onNoteChanged();
    void fitNoteHeight();
    void copyNote();
    void showListMenu();
    void pickDueDate();
    void openTimeDialog();
    QString shownListName(const Todo& todo) const;
    QWidget* metaRow(const char* icon, const QColor& color, const QString& label, QWidget* value);

    ProviderContainer& m_container;
    QString m_taskId;
    AppStrings m_strings;
    bool m_dark = false;
    QPlainTextEdit* m_note = nullptr;
    QLabel* m_noteCounter = nullptr;
    QToolButton* m_listButton = nullptr;
    QLabel* m_priorityBadge = nullptr;
    QList<QPushButton*> m_priorityChips;
    QLabel* m_flag = nullptr;
    QPushButton* m_dueButton = nullptr;
    QToolButton* m_clearDue = nullptr;
    QPushButton* m_addTime = nullptr;
    QLabel* m_timeBadge = nullptr;
    QToolButton* m_editTime = nullptr;
    QToolButton* m_clearTime = nullptr;
    QLabel* m_created = nullptr;
    QLabel* m_updated = nullptr;
    bool m_settingNote = false;
    int m_noteMinHeight = 56;
    int m_noteMaxHeight = 400;
};

/// Opens the details of the task `taskId` as a modal dialog over `parent` and returns at once.
/// The one way in: the row's hover action, its action panel and other screens all come here.
TaskDetailsDialog* showTaskDetailsDialog(ProviderContainer& container, const QString& taskId,
                                         QWidget* parent);

} // namespace kv
