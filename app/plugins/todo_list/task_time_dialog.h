#pragma once

#include "core/app_strings.h"

#include <QDialog>
#include <QTime>
#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace kv {

class Clock;
class ProviderContainer;
struct TodoChanges;

/// Sets or clears a task's time of day, the free text its row shows as the time badge: typed,
/// picked on a clock (a second pick makes a range) or taken from a preset. The text is stored as
/// typed, trimmed; it is not checked.
class TaskTimeDialog : public QDialog {
    Q_OBJECT
public:
    /// `apply` stores one change of the task (its time) on the task as it is stored then; `clock`
    /// (the opener's container's) gives the picker's present time of day.
    TaskTimeDialog(const AppStrings& strings, const Clock& clock, const std::optional<QString>& taskTime,
                   std::function<void(const TodoChanges&)> apply, QWidget* parent);

    static const QStringList& presets();
    /// The field's text after picking `time`: a plain start becomes "start - time"; a range, a
    /// text with "~" or an empty field gives the time alone.
    static QString withPickedTime(const QString& field, const QTime& time);

    QLineEdit* input() const { return m_input; }
    /// What the clock button does once a time is chosen.
    void applyPickedTime(const QTime& time);
    /// Opens the clock picker (a `QTimeEdit`) at the present time of day.
    void pickTime();
    void save();
    void clearTime();

signals:
    /// The time was saved or cleared: the dialog it was opened from closes too.
    void timeStored();

private:
    void updatePresets();

    AppStrings m_strings;
    const Clock& m_clock;
    std::function<void(const TodoChanges&)> m_apply;
    QLineEdit* m_input = nullptr;
    QList<QPushButton*> m_presetChips;
};

/// The clock picker of the time dialog: hours and minutes on the 24-hour clock.
class TimePickerDialog : public QDialog {
    Q_OBJECT
public:
    TimePickerDialog(const AppStrings& strings, const QTime& initial, QWidget* parent);
    QTimeEdit* timeEdit() const { return m_edit; }

private:
    QTimeEdit* m_edit;
};

} // namespace kv
