#pragma once

#include <QDate>
#include <QFrame>
#include <functional>

class QCalendarWidget;

namespace kv {

/// The due-date picker of a task row: a month calendar in the theme's colours (no week numbers,
/// the locale's first day of the week) on a popup that stays inside the window. Arrow keys move
/// the day, Page Up/Down the month, Enter or a click chooses, Escape or a click outside closes.
class DueDatePicker : public QFrame {
    Q_OBJECT
public:
    DueDatePicker(const QDate& initial, const QLocale& locale, QWidget* parent);

    /// Shows the picker at `globalPos`, inside the window of `parent`.
    void popupAt(const QPoint& globalPos);
    QCalendarWidget* calendar() const { return m_calendar; }
    /// Names the days for a screen reader by `name` (otherwise by their full date alone).
    void setDayNames(std::function<QString(const QDate&)> name);
    /// What a reader hears for the grid's cell at `row`, `column`: the day's name; empty for a
    /// heading cell (which keeps its own text).
    Q_INVOKABLE QString accessibleCellName(int row, int column) const;

    static inline const QDate kFirstDate{2000, 1, 1};
    static inline const QDate kLastDate{2100, 1, 1};

signals:
    void chosen(const QDate& date);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyPalette();
    QCalendarWidget* m_calendar;
    std::function<QString(const QDate&)> m_dayName;
};

} // namespace kv
