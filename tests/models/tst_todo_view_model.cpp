/*
 * Checks how a task view is read from and written to JSON, which tasks it shows, and what a new
 * task created in it starts with. Views come from fromMap or the system defaults, get single
 * fields changed, and are then put to matchesTodo or buildNewTaskDefaults. Both take the current
 * day as an argument, so the range checks hold on whatever date the tests run. The helpers build
 * tasks and views that are neutral apart from the one property under test. Colours, icons and
 * display names are tested on their own.
 */
#include "models/todo_view_model.h"
#include "models/todo_view_registry.h"
#include "platform/clock.h"

#include <QTest>

using namespace kv;

namespace {
// Wednesday 2024-03-13 15:00 local.
const QDateTime kNow(QDate(2024, 3, 13), QTime(15, 0));
// A QDateTime made from a date and a time is in the local zone, so the day borders in these tests
// are those of the machine they run on.
Timestamp local(const QDate& d, const QTime& t) {
    return Timestamp::fromDateTime(QDateTime(d, t));
}

// A task with no list that is neither completed nor deleted, so that a view's answer depends on
// the due time or on what a test sets afterwards.
Todo due(std::optional<Timestamp> d) {
    return Todo{.id = "t",
                .title = "t",
                .dueDate = d,
                .createdAt = Timestamp::fromMs(0),
                .updatedAt = Timestamp::fromMs(0)};
}
// A view read from an empty map has no lists or priorities to filter by, which leaves the time
// range to decide.
TodoViewModel rangeView(ViewTimeRangeType type) {
    TodoViewModel v = TodoViewModel::fromMap(Json::object());
    v.timeRangeType = type;
    return v;
}
} // namespace

class TestTodoViewModel : public QObject {
    Q_OBJECT
    /// The day the views count from.
    QDate m_today;

private slots:
    // Qt Test calls this before every test and every data row, so a test that moves m_today does
    // not affect the next one.
    void init() { m_today = kNow.date(); }

    // A missing key takes a default instead of failing. The creation time has no fixed value, so
    // it is held between two clock readings, and the id is only checked to be present and
    // different on a second read.
    void fromEmptyMapGivesUserNamedView() {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const auto v = TodoViewModel::fromMap(Json::object());
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(v.name, QString("View"));
        QVERIFY(v.isNameCustomized);
        QCOMPARE(v.iconKey, QString("filter"));
        QCOMPARE(v.colorHex, QString("#6366F1"));
        QVERIFY(v.showCompleted && !v.isSystem && !v.isHidden);
        QVERIFY(v.listIds.isEmpty() && v.priorities.isEmpty());
        QVERIFY(v.timeRangeType == ViewTimeRangeType::any);
        QVERIFY(!v.id.isEmpty());
        QVERIFY(TodoViewModel::fromMap(Json::object()).id != v.id);
        QVERIFY(v.createdAt.toMs() >= before && v.createdAt.toMs() <= after);
    }

    // Unknown values are dropped or replaced, wrong JSON types throw. Of the priorities "high", 0,
    // 5 and "x" only high and low remain, the list id 7 becomes the text "7", the unknown range
    // becomes any, and the time 1700000000000.9 loses its fraction.
    void fromMapIsLenientButRejectsWrongKinds() {
        const auto v = TodoViewModel::fromMap(Json::parse(
            R"({"priorities":["high",0,5,"x"],"listIds":["a",7],"timeRangeType":"nope","timeField":"createdAt",)"
            R"("scheduledFilter":"unscheduledOnly","customStartDate":1700000000000.9})"));
        QCOMPARE(v.priorities, (QList<Priority>{Priority::high, Priority::low}));
        QCOMPARE(v.listIds, (QStringList{"a", "7"}));
        QVERIFY(v.timeRangeType == ViewTimeRangeType::any);
        QVERIFY(v.timeField == ViewTimeField::createdAt);
        QVERIFY(v.scheduledFilter == ViewScheduledFilter::unscheduledOnly);
        QCOMPARE(v.customStartDate, std::optional(Timestamp::fromMs(1700000000000)));
        // The large numbers are of the right type but out of range. -1e300 fits no integer, and
        // converting such a double is undefined in C++, so the range has to be checked before the
        // conversion.
        for (const char* bad : {R"({"name":5})", R"({"priorities":"high"})", R"({"listIds":{}})",
                                R"({"customEndDate":"2024"})", R"({"isHidden":"yes"})",
                                // times a record cannot hold
                                R"({"customStartDate":1e19})", R"({"createdAt":9223372036854775807})",
                                R"({"customEndDate":18446744073709551615})", R"({"customEndDate":-1e300})"})
            QVERIFY_THROWS_EXCEPTION(JsonFormatError, TodoViewModel::fromMap(Json::parse(bad)));
    }

    // One view is compared with its full text, which fixes key order, explicit nulls and the
    // number 2 for high priority. All views must then give the same text after being read back,
    // which covers each field that is written.
    void systemViewsRoundTripInKeyOrder() {
        const auto views = TodoViewModel::defaultSystemViews();
        QCOMPARE(views.size(), 4);
        QCOMPARE(QString::fromStdString(views.at(3).toJson()),
                 QStringLiteral(
                     R"({"id":"system_flagged","name":"Flagged","isNameCustomized":false,"iconKey":"flag",)"
                     R"("colorHex":"#F44336","isSystem":true,"isHidden":false,"listIds":[],"priorities":[2],)"
                     R"("scheduledFilter":"any","timeRangeType":"any","timeField":"dueDate",)"
                     R"("customStartDate":null,"customEndDate":null,"showCompleted":true,"createdAt":0,)"
                     R"("updatedAt":0})"));
        for (const auto& v : views)
            QCOMPARE(TodoViewModel::fromMap(v.toMap()).toJson(), v.toJson());
    }

    // Six digits get full opacity, with or without the hash. Eight digits carry the opacity first,
    // so 80FF0000 is half-transparent red. Anything else falls back to #ff2196f3.
    void colorFromHex_data() {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("argb");
        QTest::newRow("six") << "#6366F1"
                             << "#ff6366f1";
        QTest::newRow("no hash") << "F44336"
                                 << "#fff44336";
        QTest::newRow("three") << "#abc"
                               << "#ff2196f3";
        QTest::newRow("not hex") << "#zzzzzz"
                                 << "#ff2196f3";
        // Blanks around the value are ignored, unlike the one inside "#12 456" below.
        QTest::newRow("eight with blank") << " #80FF0000"
                                          << "#80ff0000";
        QTest::newRow("empty") << ""
                               << "#ff2196f3";
        // Six characters follow the hash if the blank is counted, so checking the length alone
        // would let this through.
        QTest::newRow("inner blank") << "#12 456"
                                     << "#ff2196f3";
    }
    void colorFromHex() {
        QFETCH(QString, hex);
        QFETCH(QString, argb);
        QCOMPARE(TodoViewRegistry::colorFromHex(hex).name(QColor::HexArgb), argb);
    }

    // An unknown key gets the filter icon. The number of options is fixed here, so adding or
    // removing one means changing this test too.
    void iconForKeyFallsBackToFilter() {
        QCOMPARE(TodoViewRegistry::iconForKey("inbox"), QString("all_inbox"));
        QCOMPARE(TodoViewRegistry::iconForKey("nope"), QString("filter_list"));
        QCOMPARE(TodoViewRegistry::iconOptions().size(), 20);
    }

    // The day is Wednesday, 13 March. The next seven days include today, so they run from the 13th
    // to the end of the 19th, and the week runs from Monday the 11th to Sunday the 17th. Types are
    // passed as int and cast back in the test.
    void timeRanges_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<bool>("matches");
        const QDate today = kNow.date();
        const int next7 = int(ViewTimeRangeType::next7Days), week = int(ViewTimeRangeType::thisWeek);
        QTest::newRow("next7 last ms") << next7 << today.addDays(6) << QTime(23, 59, 59, 999) << true;
        QTest::newRow("next7 day 7 midnight") << next7 << today.addDays(7) << QTime(0, 0) << false;
        QTest::newRow("next7 yesterday") << next7 << today.addDays(-1) << QTime(23, 59) << false;
        QTest::newRow("next7 start of today") << next7 << today << QTime(0, 0) << true;
        QTest::newRow("week monday") << week << QDate(2024, 3, 11) << QTime(0, 0) << true;
        QTest::newRow("week sunday end") << week << QDate(2024, 3, 17) << QTime(23, 59, 59, 999) << true;
        QTest::newRow("week next monday") << week << QDate(2024, 3, 18) << QTime(0, 0) << false;
        QTest::newRow("week last sunday") << week << QDate(2024, 3, 10) << QTime(23, 0) << false;
        QTest::newRow("overdue yesterday")
            << int(ViewTimeRangeType::overdue) << today.addDays(-1) << QTime(23, 59) << true;
        // 01:00 lies before the 15:00 of kNow, but a task is overdue only from the following day
        // on.
        QTest::newRow("overdue this morning")
            << int(ViewTimeRangeType::overdue) << today << QTime(1, 0) << false;
        QTest::newRow("today late") << int(ViewTimeRangeType::today) << today << QTime(23, 59) << true;
        QTest::newRow("month first") << int(ViewTimeRangeType::thisMonth) << QDate(2024, 3, 1) << QTime(0, 0)
                                     << true;
        QTest::newRow("month other") << int(ViewTimeRangeType::thisMonth) << QDate(2024, 4, 1) << QTime(0, 0)
                                     << false;
    }
    void timeRanges() {
        QFETCH(int, type);
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        QFETCH(bool, matches);
        QCOMPARE(rangeView(ViewTimeRangeType(type)).matchesTodo(due(local(date, time)), true, m_today),
                 matches);
        // A task without a due time is in none of the ranges, checked again for the type of each
        // row.
        QVERIFY(!rangeView(ViewTimeRangeType(type)).matchesTodo(due(std::nullopt), true, m_today));
    }

    // Sunday is the last day of its week. The range has to reach back six days to Monday the 11th;
    // a week starting on Sunday would drop that day.
    void thisWeekOnASunday() {
        m_today = QDate(2024, 3, 17);
        const auto v = rangeView(ViewTimeRangeType::thisWeek);
        QVERIFY(v.matchesTodo(due(local(QDate(2024, 3, 11), QTime(0, 0))), true, m_today));
        QVERIFY(!v.matchesTodo(due(local(QDate(2024, 3, 18), QTime(0, 0))), true, m_today));
    }

    // Bounds count as whole days and their time of day is ignored: an end of 08:00 on the 13th
    // includes 23:59:59.999 of that day, a start of 18:00 on the 10th includes its midnight. A
    // missing bound leaves that side open.
    void customRanges() {
        auto v = rangeView(ViewTimeRangeType::customRange);
        QVERIFY(v.matchesTodo(due(Timestamp::fromMs(0)), true, m_today)); // neither bound
        v.customEndDate = local(QDate(2024, 3, 13), QTime(8, 0));
        QVERIFY(v.matchesTodo(due(local(QDate(2020, 1, 1), QTime(0, 0))), true, m_today));
        QVERIFY(v.matchesTodo(due(local(QDate(2024, 3, 13), QTime(23, 59, 59, 999))), true, m_today));
        QVERIFY(!v.matchesTodo(due(local(QDate(2024, 3, 14), QTime(0, 0))), true, m_today));
        v.customStartDate = local(QDate(2024, 3, 10), QTime(18, 0));
        QVERIFY(v.matchesTodo(due(local(QDate(2024, 3, 10), QTime(0, 0))), true, m_today));
        QVERIFY(!v.matchesTodo(due(local(QDate(2024, 3, 9), QTime(23, 59))), true, m_today));
    }

    // With createdAt as the time field the missing due time does not matter. Created on the 12th
    // counts as overdue, created at midnight on the 13th does not.
    void createdAtOverdue() {
        auto v = rangeView(ViewTimeRangeType::overdue);
        v.timeField = ViewTimeField::createdAt;
        Todo t = due(std::nullopt);
        t.createdAt = local(QDate(2024, 3, 12), QTime(10, 0));
        QVERIFY(v.matchesTodo(t, true, m_today));
        t.createdAt = local(QDate(2024, 3, 13), QTime(0, 0));
        QVERIFY(!v.matchesTodo(t, true, m_today));
    }

    void listsCompletionAndDeletion() {
        auto defaultOnly = TodoViewModel::fromMap(Json::object());
        defaultOnly.listIds = {TodoViewModel::kDefaultListId};
        auto realList = defaultOnly;
        realList.listIds = {"L1"};
        // No list id, an empty one and "default" all mean the default list, so a view of that list
        // shows such tasks and a view of "L1" does not.
        for (std::optional<QString> listId :
             {std::optional<QString>(), std::optional<QString>(""), std::optional<QString>("default")}) {
            Todo t = due(std::nullopt);
            t.listId = listId;
            QVERIFY(defaultOnly.matchesTodo(t, true, m_today));
            QVERIFY(!realList.matchesTodo(t, true, m_today));
        }
        Todo done = due(std::nullopt);
        done.isCompleted = true;
        auto hideDone = TodoViewModel::fromMap(Json::object());
        hideDone.showCompleted = false;
        // The second argument decides whether showCompleted is applied: with false the completed
        // task matches although the view hides completed ones.
        QVERIFY(hideDone.matchesTodo(done, false, m_today));
        QVERIFY(!hideDone.matchesTodo(done, true, m_today));
        Todo deleted = due(std::nullopt);
        deleted.isDeleted = true;
        // Deleted tasks stay out even when the completed filter is off.
        QVERIFY(!TodoViewModel::fromMap(Json::object()).matchesTodo(deleted, false, m_today));
        const auto flagged = TodoViewModel::defaultSystemViews().at(3);
        QVERIFY(!flagged.matchesTodo(due(std::nullopt), true, m_today));
        Todo high = due(std::nullopt);
        high.priority = Priority::high;
        QVERIFY(flagged.matchesTodo(high, true, m_today));
        const auto scheduled = TodoViewModel::defaultSystemViews().at(1);
        QVERIFY(!scheduled.matchesTodo(due(std::nullopt), true, m_today));
        // The scheduled view only asks for a due time, however long ago: the start of 1970 is
        // enough.
        QVERIFY(scheduled.matchesTodo(due(Timestamp::fromMs(0)), true, m_today));
    }

    // A new task should show up in the view it was made in, so the defaults follow the filters:
    // the flagged view gives high priority, the today and scheduled views give today as the due
    // day.
    void newTaskDefaults() {
        const auto views = TodoViewModel::defaultSystemViews();
        const auto flagged = views.at(3).buildNewTaskDefaults(m_today);
        QVERIFY(!flagged.dueDay && !flagged.listId);
        QCOMPARE(flagged.priority, Priority::high);
        const auto today = views.at(0).buildNewTaskDefaults(m_today);
        QCOMPARE(today.dueDay, std::optional(m_today));
        QCOMPARE(today.priority, Priority::low);
        QCOMPARE(views.at(1).buildNewTaskDefaults(m_today).dueDay, std::optional(m_today));
        QVERIFY(!views.at(2).buildNewTaskDefaults(m_today).dueDay);

        auto v = TodoViewModel::fromMap(Json::object());
        v.listIds = {TodoViewModel::kDefaultListId};
        // The default list is expressed by leaving the list id unset, not by storing its constant.
        QVERIFY(!v.buildNewTaskDefaults(m_today).listId);
        v.listIds = {"L1"};
        QCOMPARE(v.buildNewTaskDefaults(m_today).listId, std::optional<QString>("L1"));
        v.timeRangeType = ViewTimeRangeType::customRange;
        v.customEndDate = Timestamp::fromMs(5);
        // With only an end bound, the due day is the end's local day. 5 ms after the epoch is 1
        // January 1970 or the day before, depending on the zone, so the expected day is computed
        // and not written out.
        QCOMPARE(v.buildNewTaskDefaults(m_today).dueDay, std::optional(Timestamp::fromMs(5).localDate()));
        v.scheduledFilter = ViewScheduledFilter::unscheduledOnly;
        // The filter for unscheduled tasks outweighs the custom range, which is still set; a due
        // day would hide the new task from this view.
        QVERIFY(!v.buildNewTaskDefaults(m_today).dueDay);
        v.scheduledFilter = ViewScheduledFilter::scheduledOnly;
        v.timeRangeType = ViewTimeRangeType::overdue;
        // An overdue view offers today, not a past day, so the new task is not overdue from the
        // start.
        QCOMPARE(v.buildNewTaskDefaults(m_today).dueDay, std::optional(m_today));
    }

    // A system view shows the translated name passed in, the fourth one for today, until its name
    // is customized. A view that is not a system view shows its own name even when the flag is
    // false, and markup in it is returned unchanged.
    void displayNames() {
        auto today = TodoViewModel::defaultSystemViews().at(0);
        QCOMPARE(today.resolveDisplayName("全部", "旗标", "计划", "今天"), QString("今天"));
        today.isNameCustomized = true;
        today.name = "我的今天";
        QCOMPARE(today.resolveDisplayName("全部", "旗标", "计划", "今天"), QString("我的今天"));
        auto custom = TodoViewModel::fromMap(Json::parse(R"({"name":"<b>x</b>","isNameCustomized":false})"));
        QCOMPARE(custom.resolveDisplayName("a", "b", "c", "d"), QString("<b>x</b>"));
    }
};

QTEST_GUILESS_MAIN(TestTodoViewModel)
#include "tst_todo_view_model.moc"
