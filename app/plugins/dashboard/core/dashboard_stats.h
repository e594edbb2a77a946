#pragma once

#include "models/priority.h"

#include <QDate>
#include <QList>
#include <QRgb>
#include <QString>
#include <QStringList>

namespace kv {

struct Todo;

/// Which cards the dashboard shows: chosen by the number of tasks, the essentials only, or all.
enum class DashboardViewFilter { automatic, compact, full };

/// Every number the dashboard shows, computed from the task list, the note count and today's
/// focus minutes. Deleted tasks are not counted anywhere.
struct DashboardStats {
    int total = 0;         ///< T: counted tasks, completed or not
    int completed = 0;     ///< C
    int high = 0;          ///< H: pending high-priority tasks
    int medium = 0;        ///< M
    int low = 0;           ///< L
    int pending = 0;       ///< P = H + M + L
    int focusMinutes = 0;  ///< F
    int notes = 0;         ///< N
    int notesGoal = 10;    ///< G
    double rate = 0;       ///< R = C / T in 0..1, 0 without tasks
    double focusRatio = 0; ///< F / 120 in 0..1
    double notesRatio = 0; ///< N / G in 0..1

    /// ⌊100 × C / T⌋ in integers (0 without tasks): the completion as a whole percent.
    int completionPercent() const;
};

namespace dashboard {

/// The daily focus goal in minutes.
inline constexpr int kFocusGoalMinutes = 120;
/// Layout of the card list: gap between cards, inset of the list, free space after the last card.
inline constexpr int kCardGap = 16;
inline constexpr int kListInset = 20;
inline constexpr int kTrailingSpace = 80;
inline constexpr int kMinTrendDays = 1;
inline constexpr int kMaxTrendDays = 31;

DashboardStats computeStats(const QList<Todo>& todos, int noteCount, int focusMinutes);

/// The notes goal of `noteCount` notes: 10, 20, 50 or 100.
int notesGoal(int noteCount);
/// A ratio shown as a whole percent: ⌊clamp(value, 0, 1) × 100 + 10⁻⁹⌋, so that 0.29 reads 29.
int gaugePercent(double value);

/// The completions of the last `days` calendar days (clamped to 1..31), oldest first; the last
/// position is `today`. A completed task is dated by the local calendar day of its last update.
struct TrendSeries {
    int days = 0;
    QList<int> counts;
    QStringList labels;
    int sum = 0;
};
TrendSeries computeTrend(const QList<Todo>& todos, int days, const QDate& today, bool zh);
/// The label of the day `daysBack` days before `today`: "今日"/"Today", "昨日"/"Yest", else "M/D".
QString trendLabel(const QDate& today, int daysBack, bool zh);
/// Whether the cell `index` of a trend of `days` cells shows its label: every cell up to 7 days,
/// else only the first, the quarters, the middle and the last.
bool trendCellLabelled(int index, int days);

enum class DashboardCard { header, capsule, launchpad, rings, pending, trend, milestones };
struct DashboardCardSlot {
    DashboardCard card;
    int delayMs; ///< the entrance delay of this list position
    bool operator==(const DashboardCardSlot&) const = default;
};
/// The cards of the list, top to bottom, for the view mode and T counted tasks.
QList<DashboardCardSlot> cardsFor(DashboardViewFilter mode, int total);

struct Greeting {
    QString icon;
    QRgb color;
    QString text;
};
/// The greeting for the local hour 0..23.
Greeting greetingFor(int hour, bool zh);

/// The inspiration capsule's line: the first rule (1..4) that holds, its accent and its text.
struct InspirationLine {
    int rule;
    QRgb accent;
    QString text;
};
InspirationLine inspirationFor(const DashboardStats& stats, bool zh);

} // namespace dashboard
} // namespace kv
