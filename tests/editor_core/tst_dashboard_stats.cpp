/*
 * Pins down the numbers, texts and shapes behind a dashboard. Task lists built by small helpers go
 * through computeStats, whose result then feeds the percentage and inspiration checks, while card
 * choice, greeting and daily trend are tested from their own inputs. The second half covers pure
 * geometry: wave chart, capsule bar, progress rings and entrance timing, all computed from plain
 * sizes and progress values without a window. Most expectations sit on both sides of a limit, so
 * moving a limit in the code means moving the matching rows here.
 */
#include "models/todo.h"
#include "plugins/dashboard/core/dashboard_geometry.h"
#include "plugins/dashboard/core/dashboard_stats.h"
#include "support/zone_scope.h"

#include <QTest>
#include <ctime>

using namespace kv;
using namespace kv::dashboard;

// Test data columns hold their values through Qt's meta-type system, so these types are declared
// to it; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(kv::DashboardViewFilter)
Q_DECLARE_METATYPE(QList<kv::Todo>)

namespace {

// Builds one task from just the fields that the statistics read. Without a valid date updatedAt
// keeps its default, which is enough for tests that only count; the trend tests must pass a date.
Todo task(bool completed, Priority p = Priority::low, bool deleted = false, QDateTime updated = {}) {
    Todo t{.title = QStringLiteral("t"), .isCompleted = completed, .isDeleted = deleted, .priority = p};
    if (updated.isValid()) t.updatedAt = Timestamp::fromDateTime(updated);
    return t;
}

// Puts the completed tasks first, then the pending ones. All have low priority, so they never
// trigger the high priority message by themselves.
QList<Todo> tasks(int completed, int pending) {
    QList<Todo> out;
    for (int i = 0; i < completed; ++i)
        out << task(true);
    for (int i = 0; i < pending; ++i)
        out << task(false);
    return out;
}

// Turns a card list into text such as "header@0 capsule@60", so that one comparison covers which
// cards appear, their order and their delays.
QString cards(const QList<DashboardCardSlot>& list) {
    // Indexed by the numeric value of the card, so the order must match the enum. A new card needs
    // a name here, or the lookup reads past the array.
    static const char* names[] = {"header",  "capsule", "launchpad", "rings",
                                  "pending", "trend",   "milestones"};
    QStringList out;
    for (const auto& s : list)
        out << QStringLiteral("%1@%2").arg(names[int(s.card)]).arg(s.delayMs);
    return out.join(' ');
}

} // namespace

class TestDashboardStats : public QObject {
    Q_OBJECT

private slots:
    void countsLeaveDeletedTasksOut() {
        QList<Todo> list{task(true),
                         task(true, Priority::high, true),  // deleted and completed
                         task(false, Priority::high, true), // deleted and pending
                         task(false, Priority::high),
                         task(false, Priority::medium),
                         task(false, Priority::medium),
                         task(false, Priority::low)};
        // Seven tasks go in and the two deleted ones drop out, which leaves 5. The priority counts
        // cover pending tasks only: the completed task is low as well, yet low is 1, and 1 + 2 + 1
        // gives the 4 pending. The rate is 1 / 5 = 0.2.
        const DashboardStats s = computeStats(list, 3, 45);
        QCOMPARE(s.total, 5);
        QCOMPARE(s.completed, 1);
        QCOMPARE(s.high, 1);
        QCOMPARE(s.medium, 2);
        QCOMPARE(s.low, 1);
        QCOMPARE(s.pending, 4);
        QCOMPARE(s.rate, 0.2);
        QCOMPARE(s.focusMinutes, 45);
        QCOMPARE(s.focusRatio, 45.0 / 120);

        // With no tasks the rate must be a plain 0; dividing 0 by 0 would give NaN and spread into
        // the gauges.
        const DashboardStats none = computeStats({}, 0, 0);
        QCOMPARE(none.total, 0);
        QCOMPARE(none.rate, 0.0);
        QCOMPARE(none.completionPercent(), 0);
    }

    // The notes goal moves up as soon as it is reached: 9 notes aim at 10, but 10 notes aim at 20,
    // so the ratio drops from 0.9 to 0.5. From 50 notes on it stays at 100, where 150 notes are
    // capped at 1. Focus is measured against 120 minutes with the same cap.
    void ratiosAndGoals_data() {
        QTest::addColumn<int>("notes");
        QTest::addColumn<int>("goal");
        QTest::addColumn<double>("notesRatio");
        QTest::addColumn<int>("focus");
        QTest::addColumn<double>("focusRatio");
        QTest::newRow("none") << 0 << 10 << 0.0 << 0 << 0.0;
        QTest::newRow("9 notes") << 9 << 10 << 0.9 << 60 << 0.5;
        QTest::newRow("10 notes") << 10 << 20 << 0.5 << 120 << 1.0;
        QTest::newRow("49 notes") << 49 << 50 << 0.98 << 119 << 119.0 / 120;
        QTest::newRow("50 notes") << 50 << 100 << 0.5 << 150 << 1.0;
        QTest::newRow("150 notes") << 150 << 100 << 1.0 << 150 << 1.0;
    }
    void ratiosAndGoals() {
        QFETCH(int, notes);
        QFETCH(int, goal);
        QFETCH(double, notesRatio);
        QFETCH(int, focus);
        QFETCH(double, focusRatio);
        const DashboardStats s = computeStats({}, notes, focus);
        QCOMPARE(s.notesGoal, goal);
        QCOMPARE(s.notesRatio, notesRatio);
        QCOMPARE(s.focusRatio, focusRatio);
    }

    // Percentages round down, so 2 of 3 gives 66. The rows 29 and 57 of 100 catch floating point
    // loss: 0.29 · 100 is slightly below 29 in a double, and plain truncation would show 28.
    void percentagesAreExact_data() {
        QTest::addColumn<int>("completed");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("percent");
        QTest::newRow("29 of 100") << 29 << 100 << 29;
        QTest::newRow("2 of 3") << 2 << 3 << 66;
        QTest::newRow("4 of 5") << 4 << 5 << 80;
        QTest::newRow("57 of 100") << 57 << 100 << 57;
        QTest::newRow("all") << 7 << 7 << 100;
        QTest::newRow("none done") << 0 << 7 << 0;
    }
    void percentagesAreExact() {
        QFETCH(int, completed);
        QFETCH(int, total);
        QFETCH(int, percent);
        const DashboardStats s = computeStats(tasks(completed, total - completed), 0, 0);
        QCOMPARE(s.completionPercent(), percent);
        // The gauges show the same number from the ratio itself.
        QCOMPARE(gaugePercent(s.rate), percent);
    }

    // Values outside 0 to 1 are clamped and NaN counts as 0. 0.999 gives 99, so a gauge does not
    // show 100 before everything is done.
    void gaugePercentClamps() {
        QCOMPARE(gaugePercent(0), 0);
        QCOMPARE(gaugePercent(-0.5), 0);
        QCOMPARE(gaugePercent(1.25), 100);
        QCOMPARE(gaugePercent(0.999), 99);
        QCOMPARE(gaugePercent(std::numeric_limits<double>::quiet_NaN()), 0);
    }

    void cardList_data() {
        QTest::addColumn<DashboardViewFilter>("mode");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("expected");
        const auto A = DashboardViewFilter::automatic, C = DashboardViewFilter::compact,
                   F = DashboardViewFilter::full;
        const QString basic = "header@0 capsule@60";
        const QString middle = basic + " rings@120 pending@180";
        const QString all = middle + " trend@240 milestones@300";
        // Automatic mode has limits between 2 and 3 and between 20 and 21 tasks. Below 3 the
        // launchpad takes the place of the rings; compact and full ignore the total. Each card
        // starts 60 ms after the one before it.
        QTest::newRow("auto 0") << A << 0 << basic + " launchpad@120";
        QTest::newRow("auto 2") << A << 2 << basic + " launchpad@120";
        QTest::newRow("auto 3") << A << 3 << middle;
        QTest::newRow("auto 20") << A << 20 << middle;
        QTest::newRow("auto 21") << A << 21 << all;
        QTest::newRow("compact 0") << C << 0 << middle;
        QTest::newRow("compact 2") << C << 2 << middle;
        QTest::newRow("compact 500") << C << 500 << middle;
        QTest::newRow("full 0") << F << 0 << all;
        QTest::newRow("full 21") << F << 21 << all;
    }
    void cardList() {
        QFETCH(DashboardViewFilter, mode);
        QFETCH(int, total);
        QFETCH(QString, expected);
        QCOMPARE(cards(cardsFor(mode, total)), expected);
    }

    // The rows hold the first and last hour of each period: morning is 5 to 11, afternoon 12 to
    // 17, and the evening text runs from 18 over midnight to 4.
    void greetingByHour_data() {
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        const QString night = "nights_stay_rounded", evening = "Good evening, day well spent",
                      eveningZh = "晚间好，高效充实的一天";
        QTest::newRow("0") << 0 << night << evening << eveningZh;
        QTest::newRow("4") << 4 << night << evening << eveningZh;
        QTest::newRow("5") << 5 << "wb_sunny_rounded"
                           << "Good morning, ready to focus"
                           << "早安，今日已整装待发";
        QTest::newRow("11") << 11 << "wb_sunny_rounded"
                            << "Good morning, ready to focus"
                            << "早安，今日已整装待发";
        QTest::newRow("12") << 12 << "light_mode_rounded"
                            << "Good afternoon, maintain flow"
                            << "午后好，保持高效心流";
        QTest::newRow("17") << 17 << "light_mode_rounded"
                            << "Good afternoon, maintain flow"
                            << "午后好，保持高效心流";
        QTest::newRow("18") << 18 << night << evening << eveningZh;
        QTest::newRow("23") << 23 << night << evening << eveningZh;
    }
    void greetingByHour() {
        QFETCH(int, hour);
        QFETCH(QString, icon);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        QCOMPARE(greetingFor(hour, false).icon, icon);
        QCOMPARE(greetingFor(hour, false).text, english);
        QCOMPARE(greetingFor(hour, true).text, chinese);
    }

    // The rules are tried in order and the first match wins: no counted task, a pending high
    // priority task, a rate of at least 0.8, and otherwise the general tip.
    void inspirationRules_data() {
        QTest::addColumn<QList<Todo>>("list");
        QTest::addColumn<int>("rule");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        // The only task is deleted, so the total is 0 although the list is not empty, and its high
        // priority must not lead to rule 2.
        QTest::newRow("no counted task") << QList<Todo>{task(true, Priority::high, true)} << 1
                                         << "Start fresh: Add your first task and build momentum."
                                         << "轻装上阵：添加今天的第 1 个待办，开启充实高效的一天。";
        // 9 of 10 done is a rate of 0.9, enough for rule 3, but the one pending high priority task
        // comes first.
        QList<Todo> highWins = tasks(9, 0);
        highWins << task(false, Priority::high);
        QTest::newRow("high beats great flow")
            << highWins << 2 << "🎯 Core Focus: You have 1 high priority tasks pending."
            << "🎯 核心聚焦：你有 1 项高优先待办，建议优先攻坚！";
        QTest::newRow("exactly 0.8") << tasks(4, 1) << 3 << "🔥 Great flow: 80% completion reached!"
                                     << "🔥 势如破竹：今日达成率已达 80%，保持心流节奏！";
        QTest::newRow("0.79") << tasks(79, 21) << 4 << "💡 Flow State: Focus on the smallest next step."
                              << "💡 心流法则：专注当下最小一步，日拱一卒，功不唐捐。";
        QTest::newRow("nothing done") << tasks(0, 3) << 4 << "💡 Flow State: Focus on the smallest next step."
                                      << "💡 心流法则：专注当下最小一步，日拱一卒，功不唐捐。";
        QTest::newRow("all done") << tasks(3, 0) << 3 << "🔥 Great flow: 100% completion reached!"
                                  << "🔥 势如破竹：今日达成率已达 100%，保持心流节奏！";
    }
    void inspirationRules() {
        QFETCH(QList<Todo>, list);
        QFETCH(int, rule);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        const DashboardStats s = computeStats(list, 0, 0);
        QCOMPARE(inspirationFor(s, false).rule, rule);
        QCOMPARE(inspirationFor(s, false).text, english);
        QCOMPARE(inspirationFor(s, true).text, chinese);
    }

    // A completed task counts on the calendar day of its updatedAt, not by hours elapsed. The
    // times lie close to midnight on purpose: 23:59 yesterday belongs to yesterday even though
    // today's entry is only a minute later.
    void trendDatesByCalendarDay() {
        const QDate today(2026, 3, 10);
        const QList<Todo> list{
            task(true, Priority::low, false, QDateTime(today, QTime(0, 0))),
            task(true, Priority::low, false, QDateTime(today.addDays(-1), QTime(23, 59))),
            task(true, Priority::low, false, QDateTime(today.addDays(-1), QTime(0, 0, 1))),
            task(true, Priority::low, false, QDateTime(today.addDays(-30), QTime(8, 0))),
            task(true, Priority::low, false, QDateTime(today.addDays(-31), QTime(23, 59))), // outside 31 days
            task(true, Priority::low, false, QDateTime(today.addDays(1), QTime(0, 0))),     // after today
            task(false, Priority::low, false, QDateTime(today, QTime(9, 0))),               // pending
            task(true, Priority::low, true, QDateTime(today, QTime(9, 0))),                 // deleted
        };
        const TrendSeries week = computeTrend(list, 7, today, false);
        QCOMPARE(week.days, 7);
        // Counts run from the oldest day to today, so the last entry is today. The two tasks of 9
        // March land in slot 5 and the one at midnight in slot 6.
        QCOMPARE(week.counts, (QList<int>{0, 0, 0, 0, 0, 2, 1}));
        QCOMPARE(week.labels, (QStringList{"3/4", "3/5", "3/6", "3/7", "3/8", "Yest", "Today"}));
        QCOMPARE(week.sum, 3);
        QCOMPARE(computeTrend(list, 7, today, true).labels.mid(5), (QStringList{"昨日", "今日"}));

        const TrendSeries month = computeTrend(list, 31, today, false);
        QCOMPARE(month.counts.first(), 1); // 30 days back is the window's first day
        QCOMPARE(month.sum, 4);

        const TrendSeries one = computeTrend(list, 1, today, true);
        QCOMPARE(one.labels, QStringList{"今日"});
        QCOMPARE(one.counts, QList<int>{1});
        // The number of days is clamped to 1 to 31, so 0 still yields today and 99 yields a month.
        QCOMPARE(computeTrend(list, 0, today, false).days, 1);
        QCOMPARE(computeTrend(list, 99, today, false).days, 31);
    }

    void trendAcrossDaylightSavingChange() {
        // Central European rule: clocks go forward on 29 March 2026 and back on 25 October 2026.
        ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
        QCOMPARE(QDateTime(QDate(2026, 3, 30), QTime(12, 0)).offsetFromUtc(), 7200); // the rule is in force
        QCOMPARE(QDateTime(QDate(2026, 3, 28), QTime(12, 0)).offsetFromUtc(), 3600);
        // Both windows contain a clock change: 25 to 31 March holds the 23-hour day, 21 to 27
        // October the 25-hour one. Tasks at 00:30 and 23:30 would slip into a neighbouring day if
        // days were counted as blocks of 24 hours.
        for (const QDate today : {QDate(2026, 3, 31), QDate(2026, 10, 27)}) {
            QList<Todo> list;
            for (int back = 0; back < 7; ++back) {
                const QDate day = today.addDays(-back);
                list << task(true, Priority::low, false, QDateTime(day, QTime(0, 30)));
                list << task(true, Priority::low, false, QDateTime(day, QTime(23, 30)));
            }
            const TrendSeries t = computeTrend(list, 7, today, false);
            QCOMPARE(t.counts, (QList<int>{2, 2, 2, 2, 2, 2, 2}));
            // Slot i lies 6 - i days before today, so slot 2 is four days back. Its label shows
            // that the day names do not shift either.
            QCOMPARE(t.labels.at(2),
                     QStringLiteral("%1/%2").arg(today.addDays(-4).month()).arg(today.addDays(-4).day()));
        }
    }

    // Up to 7 days every cell has a label. The longer rows fit k · days / 4 in integer division
    // for k = 0 to 3, plus the last day: for 31 that is 0, 7, 15, 23 and 30.
    void trendCellLabels_data() {
        QTest::addColumn<int>("days");
        QTest::addColumn<QList<int>>("labelled");
        QTest::newRow("1") << 1 << QList<int>{0};
        QTest::newRow("7") << 7 << QList<int>{0, 1, 2, 3, 4, 5, 6};
        QTest::newRow("8") << 8 << QList<int>{0, 2, 4, 6, 7};
        QTest::newRow("30") << 30 << QList<int>{0, 7, 15, 22, 29};
        QTest::newRow("31") << 31 << QList<int>{0, 7, 15, 23, 30};
    }
    void trendCellLabels() {
        QFETCH(int, days);
        QFETCH(QList<int>, labelled);
        QList<int> got;
        for (int i = 0; i < days; ++i)
            if (trendCellLabelled(i, days)) got << i;
        QCOMPARE(got, labelled);
    }

    // ---- geometry -----------------------------------------------------------------------------

    void waveHover_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("n");
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("hoverX");
        QTest::newRow("149") << 300.0 << 4 << 149.0 << 1 << 100.0;
        QTest::newRow("151") << 300.0 << 4 << 151.0 << 2 << 200.0;
        QTest::newRow("left of first") << 300.0 << 4 << -20.0 << 0 << 0.0;
        QTest::newRow("right of last") << 300.0 << 4 << 400.0 << 3 << 300.0;
        QTest::newRow("one value") << 300.0 << 1 << 280.0 << 0 << 150.0;
    }
    void waveHover() {
        QFETCH(double, width);
        QFETCH(int, n);
        QFETCH(double, x);
        QFETCH(int, index);
        QFETCH(double, hoverX);
        QCOMPARE(waveHoverIndex(x, width, n), std::optional<int>(index));
        QCOMPARE(waveHoverX(index, width, n), hoverX);
        // The tooltip starts at least 4 px from the left and no further right than width - 114,
        // here 186.
        const double left = waveTooltipLeft(waveHoverX(index, width, n), width);
        QVERIFY(left >= 4 && left <= width - 114);
    }

    void waveHoverWithoutValues() {
        QCOMPARE(waveHoverIndex(50, 300, 0), std::nullopt);
        QVERIFY(wavePoints({}, 300, 124, 1, 0).isEmpty());
        QCOMPARE(waveTooltipLeft(0, 300), 4.0);
        QCOMPARE(waveTooltipLeft(300, 300), 186.0);
        // Here 100 - 114 is negative, so the two limits contradict each other and the left one
        // wins.
        QCOMPARE(waveTooltipLeft(50, 100), 4.0); // too narrow: pinned at 4
    }

    void wavePointsShape() {
        // One value: a single point in the middle.
        const auto one = wavePoints({5}, 300, 124, 1, 0);
        QCOMPARE(one.size(), 1);
        QCOMPARE(one[0].x(), 150.0);
        // Settled (a = 1, phase 0): the largest value 14 below the top, a zero 14 above the bottom,
        // each moved by at most the 2.2 ripple.
        const auto pts = wavePoints({0, 8, 4, 0}, 300, 124, 1, 0);
        QCOMPARE(pts.size(), 4);
        QCOMPARE(pts[3].x(), 300.0);
        QVERIFY(qAbs(pts[0].y() - 110) <= 2.2 + 1e-9);
        QVERIFY(qAbs(pts[1].y() - 14) <= 2.2 + 1e-9);
        QVERIFY(qAbs(pts[2].y() - 62) <= 2.2 + 1e-9);
        // All zero: the scale is 4 and the line lies 14 above the bottom.
        for (const QPointF& p : wavePoints({0, 0, 0}, 300, 124, 1, 0.3))
            QVERIFY(qAbs(p.y() - 110) <= 2.2 + 1e-9);
        // Before the growth: everything at the bottom line with the dying wave.
        for (const QPointF& p : wavePoints({9, 9}, 300, 124, 0, 0))
            QVERIFY(qAbs(p.y() - 110) <= 6 + 1e-9);
    }

    void waveDotsAndLabels() {
        QList<int> dense(16, 0);
        // From 16 values on a chart is dense: dots are smaller, and zeros between the ends are
        // dropped unless hovered. The single nonzero value at 3 provides the contrast.
        dense[3] = 2;
        QVERIFY(waveDense(16));
        QVERIFY(!waveDense(15));
        QCOMPARE(waveDot(dense, 0, 1, std::nullopt)->radius, 2.5); // first zero stays
        QVERIFY(waveDot(dense, 15, 1, std::nullopt).has_value());  // last zero stays
        QVERIFY(!waveDot(dense, 5, 1, std::nullopt).has_value());  // other zeros hidden
        QCOMPARE(waveDot(dense, 5, 1, 5)->radius, 2.5 * 1.5);      // unless hovered
        QCOMPARE(waveDot(dense, 3, 1, std::nullopt)->ringWidth, 1.5);
        QList<int> sparse(15, 0);
        QCOMPARE(waveDot(sparse, 5, 1, std::nullopt)->radius, 4.0);
        QCOMPARE(waveDot(sparse, 5, 1, 5)->ringWidth, 2.0 * 1.3);
        // Dots appear left to right while the chart grows.
        QVERIFY(waveDot(sparse, 14, 0.3, std::nullopt) == std::nullopt);
        QVERIFY(waveDot(sparse, 0, 0.3, std::nullopt).has_value());
        // Labels: nonzero values, or the hovered point, once the dot has mostly appeared.
        QVERIFY(waveLabelVisible(dense, 3, 1, std::nullopt));
        QVERIFY(!waveLabelVisible(dense, 4, 1, std::nullopt));
        QVERIFY(waveLabelVisible(dense, 4, 1, 4));
        QVERIFY(!waveLabelVisible(dense, 3, 0.2, std::nullopt));
    }

    // Arrays are ordered high, medium, low, while a segment carries its priority as a number with
    // high = 2. An empty priority gets no segment at all.
    void capsuleWeights() {
        const int counts[3] = {1, 0, 1999};
        const double ratios[3] = {1 / 2000.0, 0, 1999 / 2000.0};
        const auto segs = capsuleSegments(counts, ratios, 1, 300, 14);
        QCOMPARE(segs.size(), 2);
        QCOMPARE(segs[0].priority, 2);
        // Weights are thousandths of the ratio, rounded down but at least 1. 1 / 2000 gives 0.5
        // and is raised to 1, 1999 / 2000 gives 999.5 and becomes 999, so the sum is 1000 and the
        // sliver takes 0.3 of 300 px.
        QCOMPARE(segs[0].weight, 1);
        QCOMPARE(segs[1].priority, 0);
        QCOMPARE(segs[1].weight, 999);
        QCOMPARE(segs[1].rect.right(), 300.0);
        QCOMPARE(segs[1].rect.left(), 0.3); // the sliver of weight 1 keeps its share

        // At the start of the growth every segment has weight 1: equal widths.
        const int three[3] = {2, 1, 1};
        const double r3[3] = {0.5, 0.25, 0.25};
        const auto start = capsuleSegments(three, r3, 0, 300, 14);
        QCOMPARE(start.size(), 3);
        for (const auto& s : start)
            QCOMPARE(s.weight, 1);
        const auto end = capsuleSegments(three, r3, 1, 300, 14);
        QCOMPARE(end[0].weight, 500);
        // The gap comes out of the segment's own share: 500 / 1000 of 300 px is 150, less 1.5. The
        // segments therefore still end exactly at 300.
        QCOMPARE(end[0].rect.width(), 150 - 1.5);
        QCOMPARE(end[1].rect.left() - end[0].rect.right(), 1.5); // gaps right of high and medium
        QCOMPARE(end[2].rect.left() - end[1].rect.right(), 1.5);
        QCOMPARE(end[2].rect.right(), 300.0); // none after low
    }

    void ringGeometryAndEntrance() {
        const RingGeometry zero = ringGeometry({62, 62}, 0);
        QCOMPARE(zero.sweepDegrees, 0.0);
        // The radius stays 3.5 inside half the size, 31 - 3.5 = 27.5. Ratios above 1 stop at a
        // full turn instead of overlapping.
        QCOMPARE(zero.radius, 27.5);
        const RingGeometry over = ringGeometry({62, 62}, 1.7);
        QCOMPARE(over.sweepDegrees, 360.0);
        const RingGeometry quarter = ringGeometry({62, 62}, 0.25);
        QCOMPARE(quarter.endPoint.x(), 31 + 27.5); // a quarter clockwise from the top: the right
        QVERIFY(qAbs(quarter.endPoint.y() - 31) < 1e-9);

        QCOMPARE(entranceProgress(0, 0), 0.0);
        QCOMPARE(entranceProgress(1, 300), 1.0);
        // Progress is a share of one 800 ms run common to the cards. A delay of 300 ms ends at 300
        // / 800 = 0.375, where the card is still at 0, and it must reach 1 by the end of the same
        // run. 300 is also the largest delay in the card lists above.
        QCOMPARE(entranceProgress(300.0 / 800, 300), 0.0); // still waiting out its delay
        QCOMPARE(entranceProgress(0.5, 0), 0.5);
        QCOMPARE(entranceOffset(0), 14.0);
    }
};

QTEST_GUILESS_MAIN(TestDashboardStats)
#include "tst_dashboard_stats.moc"
