#include "platform/clock.h"
#include "plugins/todo_list/system_list_screen.h"
#include "plugins/todo_list/task_list_model.h"
#include "plugins/todo_list/task_row_content.h"
#include "plugins/todo_list/task_row_delegate.h"
#include "support/zone_scope.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

using namespace kv;

namespace {

Todo task(const QString& id, const QString& title = {}) {
    return Todo{.id = id, .title = title.isEmpty() ? id : title};
}

// Keeps the order of the ids, and each title equals its id. Two calls with the same id therefore
// give equal records, which the model tests rely on when they pass a list again and expect the row
// to stay.
QList<Todo> tasks(const QStringList& ids) {
    QList<Todo> out;
    for (const QString& id : ids)
        out << task(id);
    return out;
}

/// The model's rows as short keys: "+" add tile, "0" empty card, "_" footer, "P" lists panel,
/// "C" completed header, "c:<id>" completed row, "S" summary card, else the task id. The page's
/// closing spacer row is left out.
QStringList rowKeys(const TaskListModel& m) {
    // The list can be shorter than rowCount(), because the spacer adds no key. The keys before it
    // still line up with the model's row numbers, so a test may count positions in the list and
    // use them as rows.
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) {
        // There is no default branch, so a compiler that warns about unhandled enum values can
        // point here when a row kind is added. Without a new case such a row would silently be
        // missing from the keys.
        switch (m.rowKind(r)) {
        case TaskListModel::RowKind::task:
            out << m.taskAt(r)->id;
            break;
        case TaskListModel::RowKind::addTile:
            out << "+";
            break;
        case TaskListModel::RowKind::empty:
            out << "0";
            break;
        case TaskListModel::RowKind::footer:
            out << "_";
            break;
        case TaskListModel::RowKind::panel:
            out << "P";
            break;
        case TaskListModel::RowKind::completedHeader:
            out << "C";
            break;
        case TaskListModel::RowKind::completedTask:
            out << "c:" + m.taskAt(r)->id;
            break;
        case TaskListModel::RowKind::completedSummary:
            out << "S";
            break;
        case TaskListModel::RowKind::spacer:
            break;
        }
    }
    return out;
}

/// Calls `check(style, density)` for the row style at two text sizes and every density, up to the
/// first failure.
template <typename Check> void forEachStyleAndDensity(Check check) {
    // Gives six calls: two text sizes times three densities. The font is built anew for each size,
    // so 1.6 applies to the default font's own size and not to a size already scaled.
    for (const double scale : {1.0, 1.6}) {
        QFont base;
        base.setPointSizeF(base.pointSizeF() * scale);
        const TaskRowStyle style = TaskRowStyle::fromBase(base, 1.0);
        for (const TaskDensity density : {TaskDensity::loose, TaskDensity::standard, TaskDensity::compact}) {
            check(style, density);
            // QCOMPARE and QVERIFY only return from the function they stand in. When `check` is a
            // lambda, a failure ends that one call, and this test is what keeps the remaining
            // combinations from running and reporting again.
            if (QTest::currentTestFailed()) return;
        }
    }
}

} // namespace

// Qt Test runs the private slots in order and calls each test once for every row its `_data`
// partner adds. The class has no fields, so nothing carries over from one test or row to the next;
// each test builds its own model, style and context.
class TestTaskRow : public QObject {
    Q_OBJECT
private slots:
    // The five numbers are in the order in which densityTable() lists the metrics: content
    // padding, horizontal and vertical circle padding, gap between circle and title, minimum
    // vertical padding. The "standard" numbers 12, 4 and 10 turn up again as literals in
    // rowGeometry(), so a change here has to be made there too.
    void densityTable_data() {
        QTest::addColumn<int>("density");
        QTest::addColumn<QList<int>>("values");
        QTest::newRow("loose") << int(TaskDensity::loose) << QList<int>{16, 6, 12, 16, 12};
        QTest::newRow("standard") << int(TaskDensity::standard) << QList<int>{12, 4, 10, 10, 10};
        QTest::newRow("compact") << int(TaskDensity::compact) << QList<int>{8, 3, 8, 4, 7};
    }
    void densityTable() {
        QFETCH(int, density);
        QFETCH(QList<int>, values);
        const TaskRowMetrics m = taskRowMetrics(TaskDensity(density));
        QCOMPARE((QList<int>{m.contentPadding, m.circlePaddingH, m.circlePaddingV, m.circleTitleGap,
                             m.minVerticalPadding}),
                 values);
    }

    // A missing stored time and an empty one are different inputs. With none stored, the single
    // time in the title becomes the badge; an empty stored text suppresses the badge, yet the time
    // is still taken out of the shown title.
    void timeHandling_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<QString>>("taskTime");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("highlighted");
        QTest::addColumn<std::optional<QString>>("badge");
        using O = std::optional<QString>;
        QTest::newRow("no time") << "买牛奶" << O() << "买牛奶" << 0 << O();
        QTest::newRow("one time, stored")
            << "买牛奶 下午3点" << O("下午3点") << "买牛奶" << 0 << O("下午3点");
        QTest::newRow("one time, none stored: the expression")
            << "买牛奶 下午3点" << O() << "买牛奶" << 0 << O("下午3点");
        // The title's "3pm" is removed although the badge reads "16:00": stripping depends on the
        // title having exactly one time, and the badge's text on what is stored.
        QTest::newRow("one time, other stored time wins")
            << "call Ann 3pm" << O("16:00") << "call Ann" << 0 << O("16:00");
        QTest::newRow("one time, empty stored text: no badge")
            << "call Ann 3pm" << O("") << "call Ann" << 0 << O();
        // Removing the only time would leave an empty title, so the title stays whole and the
        // badge repeats it.
        QTest::newRow("only a time: whole title shows") << "9:30" << O() << "9:30" << 0 << O("9:30");
        // With two times neither can be singled out as the task's time. Both stay in the title,
        // both are highlighted, and even the stored "9:00" gives no badge.
        QTest::newRow("two times: highlighted, no badge")
            << "开会 9:00 和 14:00" << O("9:00") << "开会 9:00 和 14:00" << 2 << O();
        QTest::newRow("stored time without one in the title")
            << "report" << O("上午10点") << "report" << 0 << O("上午10点");
    }
    void timeHandling() {
        QFETCH(QString, title);
        QFETCH(std::optional<QString>, taskTime);
        QFETCH(QString, shown);
        QFETCH(int, highlighted);
        QFETCH(std::optional<QString>, badge);
        Todo t{.title = title, .taskTime = taskTime};
        const TaskRowContent c = describeTaskRow(t, {});
        QCOMPARE(c.shownTitle, shown);
        QCOMPARE(c.highlightedTimes.size(), highlighted);
        QCOMPARE(c.timeText, badge);
    }

    void longTitleShowsItsStart_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("highlighted");
        const qsizetype max = TaskRowContent::kMaxShownTitle;
        const QString words = QStringLiteral("agent 写的 ");
        // One repetition more than the whole-number quotient makes the text at least `max` long
        // before the cut. For a limit of 100 and this 9-character phrase, 100 / 9 + 1 = 12 copies
        // give 108 characters, cut to 100. The phrase holds no time, so nothing is highlighted or
        // stripped.
        const QString full = words.repeated(max / words.size() + 1).left(max);
        const QString ellipsis(QChar(0x2026));
        QTest::newRow("at the limit: whole") << full << full << 0;
        // The ellipsis comes on top of the limit: a cut title is `max` characters followed by "…",
        // so it can be one longer than the longest title shown whole.
        QTest::newRow("one over") << full + u'x' << full + ellipsis << 0;
        QTest::newRow("200,000 characters") << words.repeated(200000 / words.size()) << full + ellipsis << 0;
        // The emoji takes two UTF-16 units, here at positions max - 1 and max. A cut at exactly
        // `max` would keep the first half alone, so the expected text stops one unit earlier,
        // before the emoji.
        QTest::newRow("never half an emoji")
            << full.left(max - 1) + QStringLiteral("😀 more") << full.left(max - 1) + ellipsis << 0;
        // Two times before the cut stay highlighted; one past it goes.
        QTest::newRow("times before the cut")
            << QStringLiteral("开会 9:00 和 14:00 ") + full + QStringLiteral(" 16:00")
            << (QStringLiteral("开会 9:00 和 14:00 ") + full).left(max) + ellipsis << 2;
    }
    void longTitleShowsItsStart() {
        // A row lays out a bounded start of any title: its height and every paint stay cheap.
        QFETCH(QString, title);
        QFETCH(QString, shown);
        QFETCH(int, highlighted);
        const TaskRowContent c = describeTaskRow(Todo{.title = title}, {});
        QCOMPARE(c.shownTitle, shown);
        QCOMPARE(c.highlightedTimes.size(), highlighted);
    }

    // The text is month and day with no leading zeros and no year, as the 2024 date shows. Only
    // the day counts for overdue: 23:00 on the 6th is late on the 7th, while 0:00 on the 7th is
    // not, although that moment has passed for nearly the whole day.
    void dueDateAndOverdue_data() {
        QTest::addColumn<QDateTime>("due");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("overdue");
        QTest::newRow("yesterday") << QDateTime(QDate(2025, 3, 6), QTime(23, 0)) << false << "3/6" << true;
        QTest::newRow("today's midnight is not overdue")
            << QDateTime(QDate(2025, 3, 7), QTime(0, 0)) << false << "3/7" << false;
        QTest::newRow("tomorrow") << QDateTime(QDate(2025, 3, 8), QTime(0, 0)) << false << "3/8" << false;
        QTest::newRow("completed is never overdue")
            << QDateTime(QDate(2024, 12, 25), QTime(0, 0)) << true << "12/25" << false;
    }
    void dueDateAndOverdue() {
        QFETCH(QDateTime, due);
        QFETCH(bool, completed);
        QFETCH(QString, text);
        QFETCH(bool, overdue);
        Todo t{.title = "x", .isCompleted = completed, .dueDate = Timestamp::fromDateTime(due)};
        TaskRowContext ctx;
        // "Today" comes from the context, so the expected results don't depend on the day the test
        // runs.
        ctx.today = QDate(2025, 3, 7);
        const TaskRowContent c = describeTaskRow(t, ctx);
        QCOMPARE(c.dueText, std::optional<QString>(text));
        QCOMPARE(c.overdue, overdue);
    }

    // The 17th and 18th picked in Shanghai read "12/17" and "12/18" on the 17th in any zone, and
    // neither is overdue.
    void dueDaysShowTheirOwnDay_data() {
        // Berlin and New York lie west of Shanghai. Midnight of 17 December in Shanghai is 17:00
        // on the 16th in Berlin and 11:00 on the 16th in New York, so a due day kept as a bare
        // moment and read in local time would show "12/16" and count as overdue there.
        QTest::addColumn<QByteArray>("zone");
        for (const char* zone : {"Asia/Shanghai", "Europe/Berlin", "America/New_York"})
            QTest::newRow(zone) << QByteArray(zone);
    }
    void dueDaysShowTheirOwnDay() {
        QFETCH(QByteArray, zone);
        // Declared outside the block so that the picked tasks outlive the Shanghai scope. The
        // block ends that scope before the reading zone's begins, so the two never overlap.
        QList<Todo> picked;
        {
            const ZoneScope shanghai("Asia/Shanghai");
            for (int day : {17, 18})
                picked << Todo{.title = "x"}.copyWith(Timestamp::fromMs(1), {.dueDay = QDate(2026, 12, day)});
        }
        // The scope object needs a name: an unnamed temporary would be destroyed at the end of
        // this statement, before the rows are described.
        const ZoneScope here(zone.constData());
        TaskRowContext ctx;
        ctx.today = QDate(2026, 12, 17);
        for (int i = 0; i < 2; ++i) {
            const TaskRowContent c = describeTaskRow(picked.at(i), ctx);
            QCOMPARE(c.dueText, std::optional<QString>(QStringLiteral("12/%1").arg(17 + i)));
            QVERIFY(!c.overdue);
        }
    }

    // Each row varies the task's list, the list being viewed and the search text. The name appears
    // where the view doesn't already tell it: in a search, or when the task's own list is not the
    // active one. A task without a list id gets the default list's name in a search only, and a
    // query of blanks counts as no search.
    void listName_data() {
        QTest::addColumn<std::optional<QString>>("listId");
        QTest::addColumn<std::optional<QString>>("activeList");
        QTest::addColumn<QString>("query");
        QTest::addColumn<std::optional<QString>>("name");
        using O = std::optional<QString>;
        QTest::newRow("default list, no search") << O() << O() << "" << O();
        QTest::newRow("default list, search") << O() << O() << "milk" << O("Inbox");
        QTest::newRow("default list, blank search") << O() << O() << "  " << O();
        QTest::newRow("own list shown") << O("L1") << O("L1") << "" << O();
        QTest::newRow("own list, search") << O("L1") << O("L1") << "milk" << O("Work");
        QTest::newRow("smart view") << O("L1") << O() << "" << O("Work");
        // An id with no entry in listNames gives no badge at all, neither the raw id nor the
        // default list's name.
        QTest::newRow("unknown list") << O("gone") << O() << "" << O();
    }
    void listName() {
        QFETCH(std::optional<QString>, listId);
        QFETCH(std::optional<QString>, activeList);
        QFETCH(QString, query);
        QFETCH(std::optional<QString>, name);
        TaskRowContext ctx;
        ctx.activeListId = activeList;
        ctx.searchQuery = query;
        ctx.defaultListName = "Inbox";
        // Every row gets the same two names, so the differences in the results come only from the
        // three varied inputs.
        ctx.listNames.insert("L1", "Work");
        QCOMPARE(rowListName(Todo{.title = "x", .listId = listId}, ctx), name);
    }

    // The three steps close the circle, so repeated presses pass through every level named here
    // and come back to the start.
    void priorityCycle() {
        QCOMPARE(nextPriority(Priority::low), Priority::medium);
        QCOMPARE(nextPriority(Priority::medium), Priority::high);
        QCOMPARE(nextPriority(Priority::high), Priority::low);
    }

    // Whether a stored time follows the title depends on whether it matches the time in the old
    // title. "9:00" beside "开会 9:00" matches and is read again from the new title; "15:00" beside
    // the same title was set separately and survives the edit.
    void titleEditKeepsOrRereadsTheTime_data() {
        QTest::addColumn<QString>("oldTitle");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("newTitle");
        QTest::addColumn<std::optional<QString>>("expected");
        using O = std::optional<QString>;
        QTest::newRow("read from the old title: read again")
            << "开会 9:00" << O("9:00") << "开会 10:30" << O("10:30");
        QTest::newRow("read from the old title, new names none: cleared")
            << "开会 9:00" << O("9:00") << "开会" << O();
        QTest::newRow("set on its own: stays") << "开会 9:00" << O("15:00") << "开会 10:30" << O("15:00");
        QTest::newRow("none before, none read: read from the new title")
            << "开会" << O() << "开会 3pm" << O("3pm");
        QTest::newRow("two times in the new title: none")
            << "开会 9:00" << O("9:00") << "9:00 和 14:00" << O();
    }
    void titleEditKeepsOrRereadsTheTime() {
        QFETCH(QString, oldTitle);
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, newTitle);
        QFETCH(std::optional<QString>, expected);
        const Todo t{.title = oldTitle, .taskTime = stored};
        // The changes have to tell "clear the time" apart from "leave it alone", since both would
        // otherwise be a missing value. The second data row shows it: the copy must end with no
        // time, although the original had "9:00".
        const Todo edited = t.copyWith(titleEditChanges(t, newTitle));
        QCOMPARE(edited.title, newTitle);
        QCOMPARE(edited.taskTime, expected);
    }

    // The targets fit offset + rowTop - 280, with rowTop counted from the top of the view, then
    // held between 0 and max. Row one: 0 + 500 - 280 = 220. Row two: 100 + 50 - 280 = -130, so 0.
    // Row three: 1900 + 600 - 280 = 2220, so 2000. Row four gives 4, too small a move from offset
    // 0 to scroll.
    void scrollTarget_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("rowTop");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("target"); // -1: no scroll
        QTest::newRow("row low in view") << 0 << 500 << 2000 << 220;
        QTest::newRow("clamped at the top") << 100 << 50 << 2000 << 0;
        QTest::newRow("clamped at the end") << 1900 << 600 << 2000 << 2000;
        QTest::newRow("within 4 px: stays") << 0 << 284 << 2000 << -1;
    }
    void scrollTarget() {
        QFETCH(int, offset);
        QFETCH(int, rowTop);
        QFETCH(int, max);
        QFETCH(int, target);
        const auto t = scrollTargetForRow(offset, rowTop, 1000, max);
        // -1 can stand for "no scroll" because a real target is clamped to 0 or more.
        QCOMPARE(t.value_or(-1), target);
    }

    // "dated" adds the flag, due and time badges, which come before the list badge and leave the
    // least room for its name. The narrow rows use 360 px, where the long name can't fit beside a
    // title at full length.
    void longListNameGivesWay_data() {
        QTest::addColumn<QString>("listName");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dated");
        const QString longEn =
            QStringLiteral("Household chores and errands for the whole family this spring");
        const QString longZh = QStringLiteral("家庭日常事务与全家人这个春天要跑的各种差事清单");
        QTest::newRow("en, narrow") << longEn << QStringLiteral("Schedule the dentist") << 360 << false;
        QTest::newRow("en, dated, narrow") << longEn << QStringLiteral("Schedule the dentist") << 360 << true;
        QTest::newRow("en, wide") << longEn << QStringLiteral("Schedule") << 600 << true;
        QTest::newRow("zh, narrow") << longZh << QStringLiteral("预约牙医复查") << 360 << true;
    }
    void longListNameGivesWay() {
        // In a smart view a task shows its list's name before the title; a long name shrinks (its
        // text ends in "…", the whole name is the badge's tooltip) so that the badge stays in the
        // row and the title starts on the first line from its first letter.
        QFETCH(QString, listName);
        QFETCH(QString, title);
        QFETCH(int, width);
        QFETCH(bool, dated);
        const TaskRowStyle style = TaskRowStyle::fromBase(QFont(), 1.0);
        // The content is filled in by hand and doesn't come from describeTaskRow(), so a failure
        // here points at the layout and not at how titles or list names are worked out.
        TaskRowContent c;
        c.shownTitle = title;
        c.listName = listName;
        if (dated) {
            c.flag = Priority::high;
            c.dueText = QStringLiteral("3/7");
            c.timeText = QStringLiteral("9:00");
        }
        const TaskRowGeometry g =
            layoutTaskRow(width, taskRowMetrics(TaskDensity::standard), &c, style, false, 0);
        const QRect badge = g.rectOf(RowControl::listBadge);
        // Needed before the bounds check: a default QRect has right() == -1, so a badge that was
        // left out altogether would pass the comparison below.
        QVERIFY(badge.isValid());
        // Without an editor the title box also spans the area of the badges, which sit in the
        // indent of its first line. The box's right edge is therefore the limit for badges as well
        // as for text.
        QVERIFY2(
            badge.right() <= g.title.right(),
            qPrintable(
                QStringLiteral("badge ends at %1, title box at %2").arg(badge.right()).arg(g.title.right())));
        QVERIFY(g.firstLineIndent < g.title.width());
        // The first line, as wide as the row leaves it, holds the title's first word whole.
        QTextLayout layout(title, style.titleFont);
        QTextOption option;
        // This mode breaks between words where it can and inside a word where it must. A first
        // line that is too narrow thus shows up as a line ending within the first word, which the
        // length check further down detects.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        // The first line loses the indent taken by the badges. The lower bound of 1 keeps the line
        // width positive whatever the geometry says.
        first.setLineWidth(std::max(1, g.title.width() - g.firstLineIndent));
        layout.endLayout();
        // A line takes at least one character even when that character is too wide. A natural
        // width above the line's width therefore means that not even the first letter fits after
        // the badges.
        QVERIFY2(first.naturalTextWidth() <= first.width(),
                 qPrintable(QStringLiteral("first line of %1 px holds \"%2\" (%3 px)")
                                .arg(first.width())
                                .arg(title.mid(first.textStart(), first.textLength()))
                                .arg(first.naturalTextWidth())));
        // For "Schedule the dentist" the first space is at 8, so the line must hold at least 8
        // characters. Titles without a space, such as the Chinese one, may break between any of
        // their characters and are covered by the width check alone.
        QVERIFY(first.textLength() >= title.indexOf(u' ') || title.indexOf(u' ') < 0);
        // The editor's row keeps the same badges, the editor after them inside the row.
        const TaskRowGeometry edited =
            layoutTaskRow(width, taskRowMetrics(TaskDensity::standard), &c, style, false, 30);
        // In the editor's row the title box starts after the last badge, with no indent inside a
        // shared box, so the comparison is with the box's left edge here and not its right edge as
        // above.
        QVERIFY(edited.rectOf(RowControl::listBadge).right() < edited.title.left());
        QVERIFY(edited.title.width() > 60);
    }

    // Pins the pixel arithmetic of one 600 px row at standard density. The literals come from that
    // density's metrics: 12 is the content padding, 4 the circle's horizontal padding, 10 the gap
    // between circle and title.
    void rowGeometry() {
        const TaskRowStyle style = TaskRowStyle::fromBase(QFont(), 1.0);
        TaskRowContent c;
        c.shownTitle = "title";
        c.flag = Priority::high;
        c.dueText = "3/7";
        c.timeText = "9:00";
        c.listName = "Work";
        const TaskRowGeometry g =
            layoutTaskRow(600, taskRowMetrics(TaskDensity::standard), &c, style, true, 0);
        // Badges in their fixed order, left to right, before the title's first line.
        QCOMPARE(g.badges.size(), 4);
        const RowControl order[] = {RowControl::flag, RowControl::dueBadge, RowControl::timeBadge,
                                    RowControl::listBadge};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(g.badges[i].control, order[i]);
            // QRect::right() is the last pixel inside the rectangle, so a strict "greater than"
            // means that neighbouring badges share no pixel.
            if (i) QVERIFY(g.badges[i].rect.left() > g.badges[i - 1].rect.right());
        }
        // The indent is measured from the title's left edge to 4 px past the last badge; the + 1
        // steps from the badge's last pixel to the first one after it. With a title starting at 54
        // and a last badge ending on pixel 199, the indent is 199 + 1 - 54 + 4 = 150.
        QCOMPARE(g.firstLineIndent, g.badges.last().rect.right() + 1 - g.title.left() + 4);
        QCOMPARE(g.circle.size(), QSize(24, 24));
        QCOMPARE(g.circle.left(), kCardMargin + 12 + 4);
        // 32 is the 24 px circle with its 4 px padding on both sides. The title thus starts 12 +
        // 32 + 10 = 54 px after the card margin, and the circle itself 12 + 4 = 16 px after it.
        QCOMPARE(g.title.left(), kCardMargin + 12 + 32 + 10);
        QCOMPARE(g.hoverButtons.size(), 4);
        // The buttons end where the right padding begins. The final - 1 is there because right()
        // names the last pixel covered, not the edge after it.
        QCOMPARE(g.hoverButtons.last().second.right(), 600 - kCardMargin - 12 - 1);
        // Hit testing must agree with the rectangles handed out for the controls: the centre of a
        // control's own rectangle has to lead back to that control, or a click would act on
        // something else.
        QCOMPARE(g.controlAt(g.rectOf(RowControl::flag).center()), RowControl::flag);
        QCOMPARE(g.controlAt(g.circle.center()), RowControl::circle);

        // Not hovered: no actions; a long title wraps and makes the row taller.
        const TaskRowGeometry plain =
            layoutTaskRow(600, taskRowMetrics(TaskDensity::standard), &c, style, false, 0);
        QVERIFY(plain.hoverButtons.isEmpty());
        // Hovering must not change the height, otherwise the rows below would shift as the pointer
        // moves over the list.
        QCOMPARE(plain.height, g.height);
        c.shownTitle = QString("long words ").repeated(40);
        const TaskRowGeometry wrapped =
            layoutTaskRow(600, taskRowMetrics(TaskDensity::standard), &c, style, false, 0);
        QVERIFY(wrapped.lineCount > 2);
        // The title now takes at least three lines, so the row has to grow by more than a single
        // line height.
        QVERIFY(wrapped.height > plain.height + wrapped.lineHeight);
    }

    // The titles vary what makes a line count hard to predict: characters of different widths,
    // scripts that break between any two characters, clusters of several code points, forced
    // breaks, tabs, and spaces that may or may not end a line. A new shortcut in the row measure
    // should get a title here that sits just outside its limits.
    void rowHeightMatchesTheFullTitleLayout_data() {
        QTest::addColumn<QString>("title");
        QTest::newRow("short") << "Buy milk";
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "   ";
        QTest::newRow("latin-1 accents") << "Café crème à côté, déjà vu";
        QTest::newRow("long wrapping") << QString("long words ").repeated(40);
        QTest::newRow("one long word") << QString("x").repeated(300);
        QTest::newRow("near the edge") << QString("Wm").repeated(24);
        QTest::newRow("cjk") << "买牛奶，然后去图书馆还书";
        QTest::newRow("cjk long") << QString("整理季度报告并发给团队，").repeated(12);
        QTest::newRow("mixed cjk and latin") << "明天 9:00 和 Alice 开会 WWWWWWWWWWWW";
        QTest::newRow("kana") << "カタカナとひらがなのタスク";
        QTest::newRow("emoji") << "Party 🎉🎉🎉 with friends 👨‍👩‍👧";
        QTest::newRow("emoji long") << QString("🎉 fun ").repeated(40);
        QTest::newRow("line feed") << "first line\nsecond line";
        QTest::newRow("line separator") << QString("first") + QChar::LineSeparator + "second";
        QTest::newRow("tab") << "a\tb";
        QTest::newRow("arabic") << "مرحبا بالعالم";
        QTest::newRow("combining") << "e\u0301te\u0301";
        QTest::newRow("soft hyphen") << QString("hyphen\u00ADation ").repeated(30);
        QTest::newRow("em dash") << "Call Bob — about the plan…";
        QTest::newRow("long sentence")
            << "Review pull request #42 before lunch, then send notes to the whole team "
               "so that everybody knows what changed 4321";
        QTest::newRow("hyphens and slashes") << QString("well-known/long-hyphenated-words ").repeated(8);
        QTest::newRow("runs of spaces") << QString("double  spaces   between    words ").repeated(8);
        QTest::newRow("leading space") << QString(" leading space then words").repeated(10);
        QTest::newRow("no-break spaces") << QString("non\u00A0breaking\u00A0spaces ").repeated(12);
        QTest::newRow("cjk with spaces") << QString("整理 季度报告 发给 团队 ").repeated(10);
    }
    void rowHeightMatchesTheFullTitleLayout() {
        // The row measure's shortcuts for plain titles give the line count a full text layout of
        // the title gives, with and without badges before the first line, at every density and
        // at two text sizes and across widths. Each width measures the title bare, then with
        // badges, then bare again: a count known from the last layout of the same title is
        // taken only where it still holds.
        QFETCH(QString, title);
        TaskRowContent c;
        c.shownTitle = title;
        TaskRowContent badged = c;
        badged.flag = Priority::high;
        badged.dueText = "12/31";
        badged.timeText = "23:59";
        badged.listName = "工作 Work";
        forEachStyleAndDensity([&](const TaskRowStyle& style, TaskDensity density) {
            // 25 widths from 200 to 896. With three contents and six style and density pairs, that
            // is 450 comparisons for each title, enough to move the wrap point across many
            // positions in the text.
            for (int width = 200; width <= 900; width += 29) {
                for (const TaskRowContent* content : {&c, &badged, &c}) {
                    const TaskRowGeometry g =
                        layoutTaskRow(width, taskRowMetrics(density), content, style, false, 0);
                    // The reference uses the indent and width the geometry itself reports. Only
                    // the line count is judged here, not where the title box was placed.
                    const int full =
                        titleLineCountLaidOut(title, style.titleFont, g.firstLineIndent, g.title.width());
                    QCOMPARE(g.lineCount, full);
                    // The narrowest width said to keep the height keeps the title on one line.
                    if (g.sameHeightFrom < 0) continue;
                    QCOMPARE(g.lineCount, 1);
                    QVERIFY(g.sameHeightFrom <= width);
                    // The row is laid out again at the told width, not just compared with it:
                    // badges may take a different share of a narrower row, so both the indent and
                    // the title width have to come from the new geometry.
                    const TaskRowGeometry narrow =
                        layoutTaskRow(g.sameHeightFrom, taskRowMetrics(density), content, style, false, 0);
                    QCOMPARE(titleLineCountLaidOut(title, style.titleFont, narrow.firstLineIndent,
                                                   narrow.title.width()),
                             1);
                    QCOMPARE(narrow.height, g.height);
                }
            }
        });
    }

    // The end of a row's name is part of its data: the test expects no width to be told for names
    // ending in "not bounded" and a width for all others. Renaming a row can therefore change what
    // it checks.
    void rowHeightKnownBeforeItsContent_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("taskTime"); // empty: none stored
        QTest::addColumn<bool>("badges");      // priority, due date and list as well
        QTest::newRow("plain") << "Buy milk"
                               << "" << false;
        QTest::newRow("time stripped") << "任务 12 下午3点 和产品开会"
                                       << "" << false;
        QTest::newRow("time stripped, badges") << "任务 12 下午3点 和产品开会"
                                               << "" << true;
        QTest::newRow("time is the title") << "下午3点"
                                           << "" << false;
        QTest::newRow("two times") << "9点和10点开会"
                                   << "" << true;
        QTest::newRow("range") << "上午9:00-11:30 评审 Review"
                               << "" << false;
        QTest::newRow("stored time") << "开会"
                                     << "下午3点半到5点" << false;
        QTest::newRow("stored time beside another") << "9:30 standup"
                                                    << "10:00" << true;
        QTest::newRow("ideographic space folds") << "买\u3000\u30009:30\u3000牛奶"
                                                 << "" << false;
        QTest::newRow("no-break spaces fold") << "buy\u00a0\u00a09:30\u00a0milk"
                                              << "" << false;
        QTest::newRow("blank runs") << "a    9:30     b"
                                    << "" << true;
        QTest::newRow("brackets emptied") << "开会 (9:30) 记录 WWWW"
                                          << "" << false;
        QTest::newRow("wide latin") << "WWWWWWWWWWWWWWWWWWWWWWWW 10am"
                                    << "" << true;
        QTest::newRow("long cjk") << "整理季度报告并发给团队，下午3点前完成并抄送给所有相关同事"
                                  << "" << true;
        QTest::newRow("emoji: not bounded") << "Party 🎉 at 8pm"
                                            << "" << false;
        QTest::newRow("tab: not bounded") << "a\t9:30\tb"
                                          << "" << false;
    }
    void rowHeightKnownBeforeItsContent() {
        // A row whose height is told before its content is worked out (the title and badges
        // bounded from the task alone) gets the height its content gives, and its title stays on
        // one line in a full text layout, at every width from the one told up.
        QFETCH(QString, title);
        QFETCH(QString, taskTime);
        QFETCH(bool, badges);
        Todo todo{.title = title};
        if (!taskTime.isEmpty()) todo.taskTime = taskTime;
        if (badges) {
            todo.dueDate = Timestamp::fromDateTime(QDateTime(QDate(2031, 12, 31), QTime(9, 0)));
            todo.priority = Priority::high;
            // The context below has no active list, so this id brings the list badge, as in a
            // smart view. Together with the priority, the due date and the time this gives the row
            // all four badges.
            todo.listId = QStringLiteral("L1");
        }
        TaskRowContext ctx;
        ctx.listNames.insert("L1", "工作 Work");
        ctx.today = QDate(2031, 1, 1);
        // Worked out once, since it depends on neither font nor density. The width asked for in
        // the loop below is computed from the task and the context only; the content is used just
        // to check the answer.
        const TaskRowContent content = describeTaskRow(todo, ctx);
        bool told = false;
        forEachStyleAndDensity([&](const TaskRowStyle& style, TaskDensity density) {
            const TaskRowMetrics metrics = taskRowMetrics(density);
            const auto from = oneLineRowWidthFrom(todo, ctx, metrics, style);
            // No answer is allowed for a single style and density; the row is then simply measured
            // the usual way. `told` records whether at least one of the six combinations gave a
            // width.
            if (!from) return;
            told = true;
            // Starts exactly at the told width, the tightest case, and goes on in steps of 13 to
            // 390 px above it.
            for (int width = *from; width <= *from + 400; width += 13) {
                const TaskRowGeometry g = layoutTaskRow(width, metrics, &content, style, false, 0);
                QCOMPARE(g.lineCount, 1);
                QCOMPARE(g.height, oneLineRowHeight(metrics, style));
                QCOMPARE(titleLineCountLaidOut(content.shownTitle, style.titleFont, g.firstLineIndent,
                                               g.title.width()),
                         1);
            }
        });
        // A failed check inside the lambda has only left the lambda. Without this return the
        // comparison below would run too and could add a second, misleading failure.
        if (QTest::currentTestFailed()) return;
        const QString tag = QTest::currentDataTag();
        QCOMPARE(told, !tag.endsWith("not bounded"));
    }

    void modelKeepsHeightsMeasuredBeforeTheContent() {
        // A height measured before the row's content was worked out holds until the record or
        // the row context changes; working the content out later keeps it.
        TaskListModel m;
        QList<Todo> list{Todo{.id = "a", .title = "a", .listId = QStringLiteral("L1")}, task("b")};
        TaskRowContext ctx;
        ctx.listNames.insert("L1", "Work");
        m.setRowContext(ctx);
        m.setTasks(list);
        constexpr quint64 key = 3;
        // Stores 44 for both rows as measured at 300 px and valid from 250 px up, then reads it at
        // 280, which lies in that range. The -1 expected before storing makes the second call a
        // test of its own: it passes only if the context change has dropped both heights.
        const auto measureBare = [&] {
            for (int row : {m.rowOfTask("a"), m.rowOfTask("b")}) {
                QVERIFY(!m.hasContent(row));
                QCOMPARE(m.rememberedHeight(row, key, 300), -1);
                m.rememberHeight(row, key, 300, 44, 250);
                QCOMPARE(m.rememberedHeight(row, key, 280), 44);
            }
        };
        measureBare();
        ctx.listNames.insert("L1", "A much longer list name");
        m.setRowContext(ctx);
        // Row b shows no list name, yet its height is dropped as well. Its content has not been
        // worked out, so there is nothing to compare that would prove the new list name leaves it
        // unchanged.
        measureBare();
        // Asking for the content is what creates it, and only for row a. The height stored before
        // that must still be found afterwards.
        QVERIFY(m.contentAt(m.rowOfTask("a")));
        QVERIFY(m.hasContent(m.rowOfTask("a")));
        QCOMPARE(m.rememberedHeight(m.rowOfTask("a"), key, 300), 44);
        // Only b's record differs in the new list. Its height goes, while a keeps its 44 because
        // its record is equal to the one before.
        list[1] = list[1].copyWith({.title = QStringLiteral("b, now much longer")});
        m.setTasks(list);
        QCOMPARE(m.rememberedHeight(m.rowOfTask("a"), key, 300), 44);
        QCOMPARE(m.rememberedHeight(m.rowOfTask("b"), key, 300), -1);
    }

    void modelKeepsRowIdentityAcrossUpdates() {
        TaskListModel m;
        // The tester follows the model's signals for the rest of the test and reports a broken
        // insert, remove or move as a test failure. It is declared after the model, so it is
        // destroyed first.
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(rowKeys(m), QStringList({"0", "_"}));
        QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);

        m.setAddTile(true, AddPosition::top);
        QCOMPARE(rowKeys(m), QStringList({"+", "_"}));
        m.setTasks(tasks({"a"}));
        QCOMPARE(rowKeys(m), QStringList({"+", "a", "_"}));
        // A persistent index follows its row through inserts and moves and becomes invalid when
        // the row is removed or the model is reset. Reading row 0 from it later shows that the
        // tile was never taken out and put back.
        const QPersistentModelIndex tile = m.index(0);
        m.setTasks(tasks({"b", "a"}));
        QCOMPARE(rowKeys(m), QStringList({"+", "b", "a", "_"}));
        QCOMPARE(tile.row(), 0); // the tile (and its editor) stays
        // One signal for each step so far: the tile, then a, then b. Rows that were already there
        // are not inserted again.
        QCOMPARE(inserted.size(), 3);

        // Moving the tile to the bottom; closing it brings no empty card while tasks exist.
        m.setAddTile(true, AddPosition::bottom);
        QCOMPARE(rowKeys(m), QStringList({"b", "a", "+", "_"}));
        QCOMPARE(m.addTileRow(), 2);
        m.setAddTile(false, AddPosition::bottom);
        QCOMPARE(rowKeys(m), QStringList({"b", "a", "_"}));

        // A changed record touches its row only; an unchanged list sends nothing.
        const QPersistentModelIndex a = m.index(1);
        changed.clear();
        QList<Todo> next = m.tasks();
        next[1] = next[1].copyWith({.title = QStringLiteral("a2")});
        m.setTasks(next);
        QCOMPARE(changed.size(), 1);
        // The first argument of dataChanged is the top left index, so this is the row that was
        // touched.
        QCOMPARE(changed.first().first().value<QModelIndex>().row(), 1);
        QCOMPARE(a.data().toString(), QStringLiteral("a2"));
        changed.clear();
        // The list is equal by value to the one the model has, which must be enough to send
        // nothing; otherwise every refresh of the data would repaint rows that look the same.
        m.setTasks(next);
        QCOMPARE(changed.size(), 0);

        // Removal in the middle, then everything replaced, then nothing: the empty card returns.
        m.setTasks(tasks({"b", "x", "y", "a"}));
        m.setTasks(tasks({"b", "a"}));
        QCOMPARE(rowKeys(m), QStringList({"b", "a", "_"}));
        // No id is shared with the old list, the case where a reset would be the easy way out. The
        // count checked below covers the whole test, as a reset would invalidate every persistent
        // index and any editor attached to one.
        m.setTasks(tasks({"p", "q", "r"}));
        QCOMPARE(rowKeys(m), QStringList({"p", "q", "r", "_"}));
        m.setTasks({});
        QCOMPARE(rowKeys(m), QStringList({"0", "_"}));
        QCOMPARE(reset.size(), 0);
        QVERIFY(removed.size() > 0);

        // Editing flag and row lookup.
        m.setTasks(tasks({"p", "q"}));
        // The row being edited is named by task id, not by row number, so it doesn't depend on
        // where the task sits in the list.
        m.setEditingId(QStringLiteral("q"));
        QVERIFY(m.index(m.rowOfTask("q")).data(TaskListModel::IsEditingRole).toBool());
        QVERIFY(!m.index(m.rowOfTask("p")).data(TaskListModel::IsEditingRole).toBool());
        QCOMPARE(m.rowOfTask("nope"), -1);
    }

    void modelPlacesTheCompletedSectionAndThePanel() {
        TaskListModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        m.setTasks(tasks({"a", "b"}));
        QList<Todo> done = tasks({"x", "y"});
        for (Todo& t : done)
            t.isCompleted = true;
        m.setCompleted(done, CompletedSection::list);
        QCOMPARE(rowKeys(m), QStringList({"a", "b", "_", "C", "c:x", "c:y"}));
        // rowKeys() leaves the spacer out, so its place is checked through spacerRow().
        QCOMPARE(m.rowKind(m.spacerRow()), TaskListModel::RowKind::spacer);
        QCOMPARE(m.rowOfTask("y"), 5);
        QCOMPARE(m.taskIndexOfRow(5), -1); // completed rows are not among the reorderable ones
        // Cards are runs of rows: b at row 1 ends the open tasks' card, x at row 4 starts the
        // completed one and y at row 5 ends it. The header at row 3 is not the first row of that
        // card.
        QVERIFY(m.opensCard(4) && m.closesCard(5) && m.closesCard(1));

        // A task moving from the open rows into the section keeps the rows around it.
        const QPersistentModelIndex header = m.index(m.completedHeaderRow());
        // b has to be read from the model before the next call removes it from the open tasks.
        // Between the two calls it is in neither part, and the header must live through that state
        // too: it moves from row 3 to row 2 but stays the same row.
        done.prepend(m.tasks().at(1).copyWith({.isCompleted = true}));
        m.setTasks(tasks({"a"}));
        m.setCompleted(done, CompletedSection::list);
        QCOMPARE(rowKeys(m), QStringList({"a", "_", "C", "c:b", "c:x", "c:y"}));
        QCOMPARE(header.row(), m.completedHeaderRow());
        QCOMPARE(m.taskAt(m.rowOfTask("b"))->isCompleted, true);

        // Summary mode: one card in place of the rows; no completed tasks: no section.
        m.setCompleted(done, CompletedSection::summary);
        QCOMPARE(rowKeys(m), QStringList({"a", "_", "C", "S"}));
        // In summary mode completed tasks have no rows of their own, so looking one up gives -1
        // even though the model was handed its record.
        QCOMPARE(m.rowOfTask("x"), -1);
        // Without completed tasks the header goes as well, not just the card under it.
        m.setCompleted({}, CompletedSection::summary);
        QCOMPARE(rowKeys(m), QStringList({"a", "_"}));

        // The panel stands in for the task rows and the empty card.
        m.setTasks({});
        m.setPanel(true);
        QCOMPARE(rowKeys(m), QStringList({"P", "_"}));
        QCOMPARE(m.panelRow(), 0);
        // With no tasks and no panel the empty card would be row 0. The panel takes its place, so
        // the lookup has to report -1 and not a leftover row.
        QCOMPARE(m.emptyRow(), -1);
        m.setPanel(false);
        QCOMPARE(rowKeys(m), QStringList({"0", "_"}));
    }

    void modelContentFollowsTheContext() {
        TaskListModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        m.setTasks({Todo{.id = "t", .title = "x", .listId = QStringLiteral("L1")}});
        // L1 has no name in the context yet, so no badge is shown. The content worked out here
        // must not be reused once the name arrives.
        QCOMPARE(m.contentAt(0)->listName, std::nullopt);
        TaskRowContext ctx;
        ctx.listNames.insert("L1", "Work");
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        m.setRowContext(ctx);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(m.contentAt(0)->listName, std::optional<QString>("Work"));
        // An equal context sends no second signal, so setting it again on every refresh costs no
        // repaint.
        m.setRowContext(ctx);
        QCOMPARE(changed.size(), 1);
    }

    void modelKeepsMeasuredHeightsWithTheirContent_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("kept"); // rows whose height is still remembered
        QTest::newRow("same records again") << "same" << QStringList{"a", "b", "c"};
        QTest::newRow("title of b changed") << "title" << QStringList{"a", "c"};
        QTest::newRow("c moved to the top") << "move" << QStringList{"a", "b", "c"};
        QTest::newRow("task inserted before") << "insert" << QStringList{"a", "b", "c"};
        QTest::newRow("context, same content") << "today" << QStringList{"a", "b", "c"};
        QTest::newRow("context, b's list badge") << "list" << QStringList{"a", "c"};
        QTest::newRow("completed section shown") << "completed" << QStringList{"a", "b", "c"};
        // A search shows the default list's badge on a and c; when it ends they look as before.
        QTest::newRow("search, then no search") << "searchEnded" << QStringList{"a", "b", "c"};
        QTest::newRow("search, then another list name") << "searchThenList" << QStringList{"a", "c"};
    }

    void modelKeepsMeasuredHeightsWithTheirContent() {
        // A height measured for a row holds only while the row shows the same content: a stale
        // height would clip or overlap a row whose title or badges changed.
        QFETCH(QString, change);
        QFETCH(QStringList, kept);
        TaskListModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<Todo> list{task("a"), Todo{.id = "b", .title = "b", .listId = QStringLiteral("L1")}, task("c")};
        TaskRowContext ctx;
        ctx.listNames.insert("L1", "Work");
        m.setRowContext(ctx);
        m.setTasks(list);
        constexpr quint64 key = 7;
        constexpr int width = 400;
        const QStringList ids{"a", "b", "c"};
        // The content is asked for first, so the heights stored here belong to known content. That
        // is what lets them survive a context change that leaves the content equal, unlike heights
        // stored for rows whose content was never worked out.
        for (const QString& id : ids) {
            const int row = m.rowOfTask(id);
            QVERIFY(m.contentAt(row));
            QCOMPARE(m.rememberedHeight(row, key, width), -1);
            // a's height holds from 50 narrower up (a title on one line), the others' at this width.
            m.rememberHeight(row, key, width, 40 + row, id == "a" ? width - 50 : -1);
        }
        const QHash<QString, int> measured{{"a", 40}, {"b", 41}, {"c", 42}};

        if (change == "same") {
            QList<Todo> copy;
            // The records are new but equal, so this checks that the model compares values.
            for (const Todo& t : list)
                copy << Todo(t);
            m.setTasks(copy);
        } else if (change == "title") {
            list[1] = list[1].copyWith({.title = QStringLiteral("b, now much longer")});
            m.setTasks(list);
        } else if (change == "move") {
            // c is now at row 0 but must still report 42, the height measured when it was at row
            // 2.
            m.setTasks({list[2], list[0], list[1]});
        } else if (change == "insert") {
            m.setTasks({task("z"), list[0], list[1], list[2]});
        } else if (change == "today") {
            // No task has a due date, so a new day changes the context and none of the contents.
            // Every height has to survive.
            ctx.today = QDate(2030, 1, 2);
            m.setRowContext(ctx);
        } else if (change == "list") {
            ctx.listNames.insert("L1", "Home");
            m.setRowContext(ctx);
        } else if (change == "searchEnded" || change == "searchThenList") {
            ctx.defaultListName = QStringLiteral("Inbox");
            // The query doesn't filter the model: all three rows stay. It only makes a and c,
            // which have no list id, show "Inbox", while b goes on showing "Work".
            ctx.searchQuery = QStringLiteral("b");
            m.setRowContext(ctx);
            for (const QString& id : ids) {
                const int row = m.rowOfTask(id);
                QVERIFY(m.contentAt(row));
                if (m.contentAt(row)->listName == std::optional<QString>("Inbox")) {
                    QCOMPARE(m.rememberedHeight(row, key, width), -1); // a badge more: measured again
                    // Stores 60 for a and 62 for c, for the content with the extra badge. After
                    // the search the rows must give 40 and 42 again, so a second measure may not
                    // overwrite the one made for the earlier content.
                    m.rememberHeight(row, key, width, 60 + row, width - 50);
                }
            }
            ctx.defaultListName.clear();
            ctx.searchQuery.clear();
            // The new name goes in with the same update that ends the search. Rows a and c return
            // to known content, but b now shows "Home", for which nothing was measured.
            if (change == "searchThenList") ctx.listNames.insert("L1", "Home");
            m.setRowContext(ctx);
        } else if (change == "completed") {
            Todo done = task("d");
            done.isCompleted = true;
            m.setCompleted({done}, CompletedSection::list);
        }

        for (const QString& id : ids) {
            const int row = m.rowOfTask(id);
            // Brings the content up to date before the height is read; whether the old height
            // still applies is decided by what the row shows now.
            QVERIFY(m.contentAt(row));
            const int expected = kept.contains(id) ? measured.value(id) : -1;
            QCOMPARE(m.rememberedHeight(row, key, width), expected);
            // Other settings, or a width the height is not known to hold for: measured again.
            QCOMPARE(m.rememberedHeight(row, key + 1, width), -1);
            // 349 is one pixel below the range stored for a, so even a has no height there. 350
            // and 900 lie inside it, while b and c were measured for 400 alone and report -1 at
            // every other width.
            QCOMPARE(m.rememberedHeight(row, key, width - 51), -1);
            QCOMPARE(m.rememberedHeight(row, key, width - 50), id == "a" ? expected : -1);
            QCOMPARE(m.rememberedHeight(row, key, width + 500), id == "a" ? expected : -1);
        }
    }
};

// Creates the application object before any test runs, which the fonts and text layouts used above
// need. The class is declared in a .cpp file, so its generated meta-object code has to be included
// after it.
QTEST_MAIN(TestTaskRow)
#include "tst_task_row.moc"
