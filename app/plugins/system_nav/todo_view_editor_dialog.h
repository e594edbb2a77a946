#pragma once

#include "core/app_strings.h"
#include "models/todo_view_model.h"

#include <QDialog>
#include <QHash>
#include <optional>
#include <qcoro/qcorotask.h>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace kv {

class ProviderContainer;

/// Opens the smart-view editor over `context`'s window: creating a view, or editing
/// `existingView` (system views included). Completes with the saved view, or none when the person
/// cancels, closes, hides or deletes.
QCoro::Task<std::optional<TodoViewModel>>
showTodoViewEditorDialog(QWidget* context, ProviderContainer& container,
                         std::optional<TodoViewModel> existingView = {});

/// The editor itself. All edits stay in the dialog until "Save"/"Create" or "Hide"/"Delete";
/// the header counts live how many tasks the candidate view matches.
class TodoViewEditorDialog : public QDialog {
    Q_OBJECT
public:
    TodoViewEditorDialog(ProviderContainer& container, std::optional<TodoViewModel> existingView,
                         QWidget* parent = nullptr);
    ~TodoViewEditorDialog() override;

    static constexpr int kMaxWidth = 480;
    static constexpr int kNameSnackMs = 2000;

    /// The view the dialog would save now.
    TodoViewModel buildCandidateView() const;
    /// What was saved, once saved.
    const std::optional<TodoViewModel>& savedView() const { return m_saved; }
    QLabel* countLabel() const { return m_count; }

    /// The custom dates; setting one keeps the range ordered (an end before the start moves the
    /// other end along).
    void setCustomStart(const QDate& date);
    void setCustomEnd(const QDate& date);
    std::optional<QDate> customStart() const { return m_customStart; }
    std::optional<QDate> customEnd() const { return m_customEnd; }

    void handleSave();
    void handleDelete();

signals:
    void viewSaved(const TodoViewModel& view);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildUi();
    /// Updates every control from the state: the header, the checked chips, the date row.
    void rebuild();
    void rebuildListChips();
    QPushButton* addChip(QWidget* row, const QString& key, const QString& text);
    void pickCustomDate(bool start);

    ProviderContainer& m_container;
    std::optional<TodoViewModel> m_existing;
    AppStrings m_strings;

    QString m_iconKey = QStringLiteral("menu_book");
    QString m_colorHex = QStringLiteral("#6366F1");
    QStringList m_selectedListIds;
    QList<Priority> m_selectedPriorities;
    ViewScheduledFilter m_scheduledFilter = ViewScheduledFilter::any;
    ViewTimeRangeType m_timeRangeType = ViewTimeRangeType::any;
    ViewTimeField m_timeField = ViewTimeField::dueDate;
    std::optional<QDate> m_customStart;
    std::optional<QDate> m_customEnd;
    bool m_showCompleted = true;
    QString m_initialResolvedName;
    std::optional<TodoViewModel> m_saved;

    QLabel* m_badge = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_count = nullptr;
    QLineEdit* m_name = nullptr;
    QHash<QString, QToolButton*> m_colorButtons;
    QHash<QString, QToolButton*> m_iconButtons;
    QWidget* m_listRow = nullptr;
    QHash<QString, QPushButton*> m_chips;
    QWidget* m_dateRow = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_endButton = nullptr;
    QCheckBox* m_showCompletedSwitch = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QStringList m_listChipIds;
};

} // namespace kv
