#pragma once

#include <QCalendarWidget>
#include <QDate>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace kv {

class ProviderContainer;
class CalendarNotifier;
class TodoNotifier;

/// The month grid: holiday days styled, each day with an entry marked at its top right, and the
/// year of every page it turns to downloaded.
class HolidayCalendarWidget : public QCalendarWidget {
    Q_OBJECT
public:
    explicit HolidayCalendarWidget(ProviderContainer& container, QWidget* parent = nullptr);

    /// The mark drawn on `date` ("休"/"Off", "班"/"Work", "节"/"Fest"), empty for none.
    QString markFor(const QDate& date) const;
    QColor markColor(const QDate& date) const;
    /// Re-applies the holiday styles and the language.
    void refresh();
    /// Where the mark of `date` stands in a cell `cell`: its top right, 2 from the top and 4 from
    /// the right (empty without a mark); and where the day's number stands then, clear of it.
    QRect markRect(const QRect& cell, const QDate& date) const;
    QRect dayNumberRect(const QRect& cell, const QDate& date) const;
    /// What a screen reader hears for the grid's cell at `row`, `column` (of the grid's model): a
    /// day's full date with its weekday, and its holiday or festival when it has one, in the
    /// interface's language, and that it is today on today's cell; empty for a heading cell (which
    /// keeps its own text).
    Q_INVOKABLE QString accessibleCellName(int row, int column) const;

protected:
    void paintCell(QPainter* painter, const QRect& rect, QDate date) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Shows the weekdays by their short names where the widest fits its column at the grid's
    /// font, else by one letter.
    void fitWeekdayNames();
    QRect centredNumberRect(const QRect& cell, const QDate& date) const;
    /// The font the day's number is drawn with (bold on days off).
    QFont numberFont(const QDate& date) const;
    ProviderContainer& m_container;
    CalendarNotifier& m_calendar;
};

/// The month view: the calendar, the selected day's holiday banner and its open tasks, each of
/// which can be completed with one click. Other screens embed it as it is.
class CalendarMonthView : public QWidget {
    Q_OBJECT
public:
    /// `topInset` keeps the grid's navigation clear of a button floated over the view's top edge.
    explicit CalendarMonthView(ProviderContainer& container, QWidget* parent = nullptr, int topInset = 0);

    HolidayCalendarWidget* calendar() const { return m_calendarWidget; }
    /// "2025-03-08": the holiday map's key of a day.
    static QString formatDate(const QDate& date);
    /// The titles of the tasks listed for the selected day (for tests and benchmarks).
    QStringList listedTitles() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void refreshBanner();
    void refreshTasks();
    void scheduleRefresh();

    ProviderContainer& m_container;
    CalendarNotifier& m_calendar;
    TodoNotifier& m_todos;
    HolidayCalendarWidget* m_calendarWidget = nullptr;
    QLabel* m_banner = nullptr;
    QWidget* m_tasks = nullptr;
    QVBoxLayout* m_tasksLayout = nullptr;
    QLabel* m_empty = nullptr;
    QStringList m_shown; ///< what the task rows show: the language, then each task's id, title, list
    bool m_refreshQueued = false;
};

/// The calendar settings: holidays on or off and their region.
class CalendarSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit CalendarSettingsView(ProviderContainer& container, QWidget* parent = nullptr);
};

} // namespace kv
