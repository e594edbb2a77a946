/*
 * Turns the task list, note count and focus minutes into the plain values the dashboard draws,
 * using no widgets and keeping no state between calls. computeStats() makes one pass over the
 * tasks, and its result feeds inspirationFor(), while its total is the kind of count cardsFor()
 * takes to pick the cards. computeTrend() is a separate pass that sorts completions into calendar
 * days. Percentages are floored, so 100 appears only when the goal is really reached, apart from a
 * tiny rounding allowance in gaugePercent().
 */
#include "dashboard_stats.h"

#include "models/todo.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kv {

// The 64-bit factor keeps 100 × C from overflowing, and the clamp keeps the result in 0..100. Two
// of three tasks give 200 / 3 = 66.
int DashboardStats::completionPercent() const {
    if (total <= 0) return 0;
    return int((100LL * std::clamp(completed, 0, total)) / total);
}

namespace dashboard {

namespace {
// A whole of zero or less gives 0 instead of a division by zero; a part beyond the whole stops at
// 1.
double ratio(double part, double whole) {
    return whole > 0 ? std::clamp(part / whole, 0.0, 1.0) : 0.0;
}
} // namespace

// Reaching a goal moves on to the next one: 9 notes aim at 10, but 10 notes aim at 20 and so read
// as half way.
int notesGoal(int noteCount) {
    if (noteCount < 10) return 10;
    if (noteCount < 20) return 20;
    if (noteCount < 50) return 50;
    return 100;
}

int gaugePercent(double value) {
    // Written as a negated comparison so that NaN also ends here and is never converted to int.
    if (!(value > 0)) return 0;
    return int(std::floor(std::min(value, 1.0) * 100 + 1e-9));
}

DashboardStats computeStats(const QList<Todo>& todos, int noteCount, int focusMinutes) {
    DashboardStats s;
    for (const Todo& t : todos) {
        if (t.isDeleted) continue;
        ++s.total;
        // Completed tasks leave before the switch, so the three priority counters hold pending
        // tasks only.
        if (t.isCompleted) {
            ++s.completed;
            continue;
        }
        switch (t.priority) {
        case Priority::high:
            ++s.high;
            break;
        case Priority::medium:
            ++s.medium;
            break;
        case Priority::low:
            ++s.low;
            break;
        }
    }
    s.pending = s.high + s.medium + s.low;
    s.rate = ratio(s.completed, s.total);
    s.focusMinutes = std::max(0, focusMinutes);
    s.focusRatio = ratio(s.focusMinutes, kFocusGoalMinutes);
    s.notes = std::max(0, noteCount);
    s.notesGoal = notesGoal(s.notes);
    s.notesRatio = ratio(s.notes, s.notesGoal);
    return s;
}

QString trendLabel(const QDate& today, int daysBack, bool zh) {
    if (daysBack == 0) return zh ? QStringLiteral("今日") : QStringLiteral("Today");
    if (daysBack == 1) return zh ? QStringLiteral("昨日") : QStringLiteral("Yest");
    const QDate d = today.addDays(-daysBack);
    return QStringLiteral("%1/%2").arg(d.month()).arg(d.day());
}

TrendSeries computeTrend(const QList<Todo>& todos, int days, const QDate& today, bool zh) {
    TrendSeries out;
    const int d = std::clamp(days, kMinTrendDays, kMaxTrendDays);
    out.days = d;
    out.counts = QList<int>(d, 0);
    out.labels.reserve(d);
    for (int j = 0; j < d; ++j)
        out.labels << trendLabel(today, d - 1 - j, zh);

    // The local midnights that start each day of the window and the one after it. Comparing
    // instants with them dates every completion by its calendar day without converting each
    // time stamp, and stays right across daylight-saving changes (days of 23 or 25 hours).
    std::vector<qint64> starts(d + 1);
    // The extra entry at j = d is tomorrow's midnight, the exclusive end of the window.
    for (int j = 0; j <= d; ++j)
        starts[j] = today.addDays(j - (d - 1)).startOfDay().toMSecsSinceEpoch();
    for (const Todo& t : todos) {
        if (t.isDeleted || !t.isCompleted) continue;
        const qint64 ms = t.updatedAt.toMs();
        if (ms < starts.front() || ms >= starts.back()) continue;
        // Finds the first midnight later than the completion; the entry before it starts its day.
        // A time between starts[2] and starts[3] lands in counts[2], and one exactly at midnight
        // belongs to the day that begins. The range check above keeps the index within 0..d − 1.
        const auto it = std::upper_bound(starts.begin(), starts.end(), ms);
        ++out.counts[int(it - starts.begin()) - 1];
    }
    for (int c : out.counts)
        out.sum += c;
    return out;
}

bool trendCellLabelled(int index, int days) {
    if (index < 0 || index >= days) return false;
    if (days <= 7) return true;
    // For 30 days this labels the indices 0, 7, 15, 22 and 29.
    return index == 0 || index == days / 4 || index == days / 2 || index == 3 * days / 4 || index == days - 1;
}

QList<DashboardCardSlot> cardsFor(DashboardViewFilter mode, int total) {
    using C = DashboardCard;
    QList<DashboardCardSlot> out{{C::header, 0}, {C::capsule, 60}};
    const bool automatic = mode == DashboardViewFilter::automatic;
    // Only the automatic mode can end in the launchpad; 3 to 20 tasks give it the same cards as
    // compact, and 21 or more the full list.
    if (automatic && total < 3) {
        out.append({C::launchpad, 120});
        return out;
    }
    out.append({C::rings, 120});
    out.append({C::pending, 180});
    if (mode == DashboardViewFilter::full || (automatic && total > 20)) {
        out.append({C::trend, 240});
        out.append({C::milestones, 300});
    }
    return out;
}

Greeting greetingFor(int hour, bool zh) {
    if (hour >= 5 && hour <= 11)
        return {QStringLiteral("wb_sunny_rounded"), 0xFFF59E0B,
                zh ? QStringLiteral("早安，今日已整装待发") : QStringLiteral("Good morning, ready to focus")};
    if (hour >= 12 && hour <= 17)
        return {QStringLiteral("light_mode_rounded"), 0xFF3B82F6,
                zh ? QStringLiteral("午后好，保持高效心流")
                   : QStringLiteral("Good afternoon, maintain flow")};
    // Takes the remaining hours, 18 to 23 and 0 to 4.
    return {QStringLiteral("nights_stay_rounded"), 0xFF818CF8,
            zh ? QStringLiteral("晚间好，高效充实的一天") : QStringLiteral("Good evening, day well spent")};
}

// The order of the tests is the priority: one pending high-priority task hides the praise of rule
// 3 even at a completion of 90%.
InspirationLine inspirationFor(const DashboardStats& s, bool zh) {
    if (s.pending == 0 && s.completed == 0)
        return {1, 0xFF06B6D4,
                zh ? QStringLiteral("轻装上阵：添加今天的第 1 个待办，开启充实高效的一天。")
                   : QStringLiteral("Start fresh: Add your first task and build momentum.")};
    if (s.high >= 1)
        return {2, 0xFFEF4444,
                zh ? QStringLiteral("🎯 核心聚焦：你有 %1 项高优先待办，建议优先攻坚！").arg(s.high)
                   : QStringLiteral("🎯 Core Focus: You have %1 high priority tasks pending.").arg(s.high)};
    // R ≥ 0.8 decided in integers: 5 × C ≥ 4 × T.
    if (s.completed > 0 && 5LL * s.completed >= 4LL * s.total)
        return {
            3, 0xFF10B981,
            zh ? QStringLiteral("🔥 势如破竹：今日达成率已达 %1%，保持心流节奏！").arg(s.completionPercent())
               : QStringLiteral("🔥 Great flow: %1% completion reached!").arg(s.completionPercent())};
    return {4, 0xFF6366F1,
            zh ? QStringLiteral("💡 心流法则：专注当下最小一步，日拱一卒，功不唐捐。")
               : QStringLiteral("💡 Flow State: Focus on the smallest next step.")};
}

} // namespace dashboard
} // namespace kv
