#include "platform/clock.h"
#include "support/zone_scope.h"
#include "utils/todo_filter.h"

#include <QTest>

using namespace kv;

namespace {
// Only the date is used: due days in the fixture count from it and onToday() passes it as today.
// Both must use the same day, or the today rows would stop matching.
const QDateTime kNow(QDate(2024, 3, 13), QTime(15, 0));

/// `in` on the fixture's day.
TodoFilterInput onToday(TodoFilterInput in) {
    in.today = kNow.date();
    return in;
}

struct Row {
    QString id;
    QString title;
    std::optional<QString> list;
    bool done = false;
    bool deleted = false;
    // Days from kNow's date: 0 is due today, 1 tomorrow.
    int dueDays = 99; // 99: none
    Priority priority = Priority::low;
    // Milliseconds since the epoch, used for both createdAt and updatedAt. The values differ from
    // row to row, so newest-first and oldest-first orders have no ties.
    qint64 created = 0;
};

QList<Todo> fixture() {
    // Each row differs from its neighbours in what hides or shows it: done, trashed, in archived
    // list A, due or not. Four titles contain "milk" in varying case, so a search has to tell them
    // apart by state.
    const Row rows[] = {
        {"inbox", "buy milk", std::nullopt, false, false, 0, Priority::low, 30},
        {"inboxDone", "Milk done", std::nullopt, true, false, 99, Priority::low, 10},
        {"work", "report", QString("W"), false, false, 1, Priority::high, 20},
        {"archivedMilk", "MILK in archive", QString("A"), false, false, 0, Priority::high, 50},
        {"trash", "milk trash", std::nullopt, false, true, 99, Priority::low, 40},
        {"defaultId", "x", QString("default"), false, false, 99, Priority::low, 60},
    };
    QList<Todo> todos;
    for (const auto& r : rows) {
        Todo t{.id = r.id,
               .title = r.title,
               .isCompleted = r.done,
               .isDeleted = r.deleted,
               .priority = r.priority,
               .createdAt = Timestamp::fromMs(r.created),
               .updatedAt = Timestamp::fromMs(r.created),
               .listId = r.list};
        if (r.dueDays != 99)
            t.dueDate = Timestamp::fromDateTime(QDateTime(kNow.date().addDays(r.dueDays), QTime(8, 0)));
        todos << t;
    }
    return todos;
}

// Keeps the order of the list, so comparing ids checks sorting as well as selection.
QStringList ids(const QList<Todo>& list) {
    QStringList out;
    for (const auto& t : list)
        out << t.id;
    return out;
}
} // namespace

// Makes the enums known to Qt's meta-type system, through which addColumn and QFETCH store and
// read them. The macros belong outside any namespace and before the first use of the types.
Q_DECLARE_METATYPE(ViewFilter)
Q_DECLARE_METATYPE(TodoSortOrder)

class TestTodoFilter : public QObject {
    Q_OBJECT
private slots:

    void filters_data() {
        QTest::addColumn<ViewFilter>("filter");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("keepCompleted");
        QTest::addColumn<TodoSortOrder>("order");
        QTest::addColumn<QStringList>("expected");
        const auto manual = TodoSortOrder::manual;
        QTest::newRow("search spans archive, completed last")
            << ViewFilter::kalmoVessa << "  MILK " << false << manual
            << QStringList{"inbox", "archivedMilk", "inboxDone"};
        QTest::newRow("search newest first")
            << ViewFilter::all << "milk" << true << TodoSortOrder::newestFirst
            << QStringList{"archivedMilk", "inbox", "inboxDone"};
        QTest::newRow("search in trash only")
            << ViewFilter::deleted << "milk" << true << manual << QStringList{"trash"};
        QTest::newRow("search by default list name") << ViewFilter::completed << "inbox" << true << manual
                                                     << QStringList{"inbox", "defaultId", "inboxDone"};
        // The title is "report", so the match comes from the name Work that listIdToName gives for
        // W.
        QTest::newRow("search by list name")
            << ViewFilter::today << "work" << true << manual << QStringList{"work"};
        // U+3000 is the full-width space and counts as blank, so the query is treated as absent
        // and the view's own filter applies.
        QTest::newRow("blank search is none")
            << ViewFilter::archived << " \u3000 " << true << manual << QStringList{};
        QTest::newRow("archived newest")
            << ViewFilter::archived << "" << true << TodoSortOrder::newestFirst << QStringList{};
        QTest::newRow("default list")
            << ViewFilter::kalmoVessa << "" << true << manual << QStringList{"inbox", "inboxDone"};
        QTest::newRow("default list hides done")
            << ViewFilter::kalmoVessa << "" << false << manual << QStringList{"inbox"};
        // inbox and archivedMilk are both due on day 0; the second drops out because its list is
        // archived.
        QTest::newRow("today skips archived")
            << ViewFilter::today << "" << true << manual << QStringList{"inbox"};
        QTest::newRow("completed") << ViewFilter::completed << "" << false << manual
                                   << QStringList{"inboxDone"};
        QTest::newRow("deleted") << ViewFilter::deleted << "" << false << manual << QStringList{"trash"};
        QTest::newRow("all, completed last") << ViewFilter::all << "" << true << manual
                                             << QStringList{"inbox", "work", "defaultId", "inboxDone"};
        QTest::newRow("all oldest first") << ViewFilter::all << "" << false << TodoSortOrder::oldestFirst
                                          << QStringList{"inboxDone", "work", "inbox", "defaultId"};
        QTest::newRow("flagged") << ViewFilter::flagged << "" << true << manual << QStringList{"work"};
        // Age decides, not the due day: work was created at 20 and inbox at 30, though inbox is
        // due a day earlier.
        QTest::newRow("scheduled oldest") << ViewFilter::scheduled << "" << true << TodoSortOrder::oldestFirst
                                          << QStringList{"work", "inbox"};
        QTest::newRow("custom view without view")
            << ViewFilter::customView << "" << false << manual << QStringList{"inbox", "work", "defaultId"};
    }
    void filters() {
        QFETCH(ViewFilter, filter);
        QFETCH(QString, search);
        QFETCH(bool, keepCompleted);
        QFETCH(TodoSortOrder, order);
        QFETCH(QStringList, expected);
        // The id "default" has no entry in listIdToName; its name comes from defaultListName.
        TodoFilterInput in{.filter = filter,
                           .archivedListIds = {"A"},
                           .keepCompletedTasks = keepCompleted,
                           .sortOrder = order,
                           .searchQuery = search,
                           .defaultListName = "Inbox",
                           .listIdToName = {{"W", "Work"}, {"A", "Archive"}}};
        QCOMPARE(ids(filterTodosForView(fixture(), onToday(in))), expected);
    }

    void searchIgnoresHowAccentsAreComposed_data() {
        // "é" as one letter (U+00E9) or as "e" and a combining acute accent (U+0301), as a name
        // made on another system may hold it.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("listName");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("found");
        const QString composed = QString::fromUtf8("caf\u00e9");
        const QString decomposed = QString::fromUtf8("cafe\u0301");
        QTest::newRow("decomposed title, composed query")
            << "Order " + decomposed << "Work" << composed << true;
        QTest::newRow("composed title, decomposed query") << composed + " order"
                                                          << "Work" << decomposed << true;
        QTest::newRow("capital decomposed title") << "CAFE\u0301 order"
                                                  << "Work" << composed << true;
        QTest::newRow("decomposed list name") << "Order" << decomposed + " list" << composed << true;
        // Bringing both forms of é together must not strip the accent: a plain e still does not
        // match.
        QTest::newRow("the plain letter is another letter") << "Order cafe"
                                                            << "Work" << composed << false;
    }
    void searchIgnoresHowAccentsAreComposed() {
        QFETCH(QString, title);
        QFETCH(QString, listName);
        QFETCH(QString, query);
        QFETCH(bool, found);
        const QList<Todo> todos{Todo{.id = "t", .title = title, .listId = QString("L")}};
        TodoFilterInput in{
            .searchQuery = query, .defaultListName = "Inbox", .listIdToName = {{"L", listName}}};
        QCOMPARE(filterTodosForView(todos, onToday(in)).size(), found ? 1 : 0);
    }

    // Days picked in Shanghai filter as those days in any zone: on the 18th, "today" holds the
    // task due on the 18th and "overdue" the one due on the 17th, also in Berlin and New York.
    void dueDaysFilterAsTheirOwnDay_data() {
        QTest::addColumn<QByteArray>("zone");
        for (const char* zone : {"Asia/Shanghai", "Europe/Berlin", "America/New_York"})
            QTest::newRow(zone) << QByteArray(zone);
    }
    void dueDaysFilterAsTheirOwnDay() {
        QFETCH(QByteArray, zone);
        QList<Todo> todos;
        {
            // The inner block ends the Shanghai scope before the next one starts, so the due days
            // are set under one zone and filtered under another.
            const ZoneScope shanghai("Asia/Shanghai");
            for (int day : {17, 18}) {
                const Todo t{.id = QStringLiteral("d%1").arg(day), .title = "x"};
                todos << t.copyWith(Timestamp::fromMs(1), {.dueDay = QDate(2026, 12, day)});
            }
        }
        const ZoneScope here(zone.constData());
        // onToday() is not used here because its day lies in 2024, far from these due dates.
        TodoFilterInput in{.filter = ViewFilter::today, .today = QDate(2026, 12, 18)};
        QCOMPARE(ids(filterTodosForView(todos, in)), QStringList{"d18"});
        in.filter = ViewFilter::customView;
        in.smartView = TodoViewModel::defaultSystemViews().at(0); // today
        QCOMPARE(ids(filterTodosForView(todos, in)), QStringList{"d18"});
        // From here one view is reused with only its time range changed, so each result depends on
        // the range alone. The next 7 days include today, which keeps d18 and leaves out d17.
        in.smartView->timeRangeType = ViewTimeRangeType::overdue;
        QCOMPARE(ids(filterTodosForView(todos, in)), QStringList{"d17"});
        in.smartView->timeRangeType = ViewTimeRangeType::next7Days;
        QCOMPARE(ids(filterTodosForView(todos, in)), QStringList{"d18"});
    }

    void customListShowsItsArchivedList() {
        TodoFilterInput in{
            .filter = ViewFilter::customList, .activeListId = QString("A"), .archivedListIds = {"A"}};
        QCOMPARE(ids(filterTodosForView(fixture(), onToday(in))), QStringList{"archivedMilk"});
    }

    // The two settings are set against each other in both halves, so the results show that the
    // view's showCompleted wins over keepCompletedTasks.
    void smartViewDecidesCompletion() {
        auto view = TodoViewModel::fromMap(Json::object());
        view.showCompleted = false;
        TodoFilterInput in{.filter = ViewFilter::customView,
                           .smartView = view,
                           .archivedListIds = {"A"},
                           .keepCompletedTasks = true};
        QVERIFY(!ids(filterTodosForView(fixture(), onToday(in))).contains("inboxDone"));
        view.showCompleted = true;
        // The input was filled before showCompleted changed, so the view has to be assigned again.
        in.smartView = view;
        in.keepCompletedTasks = false;
        const QStringList expected{"inbox", "work", "defaultId", "inboxDone"};
        QCOMPARE(ids(filterTodosForView(fixture(), onToday(in))), expected);
    }

    void resolveSmartView() {
        QList<TodoViewModel> views = TodoViewModel::defaultSystemViews();
        // The first default view is the one for today. Renaming it shows below that a view from
        // the given list is preferred to the built-in one, which steps in when the list is empty.
        views[0].name = "Mine";
        QCOMPARE(resolveSmartViewForFilter(std::nullopt, ViewFilter::today, views)->name, QString("Mine"));
        QCOMPARE(resolveSmartViewForFilter(std::nullopt, ViewFilter::flagged, {})->id,
                 QString("system_flagged"));
        // These three give no view: a custom view without an id, an id combined with the completed
        // filter, and an id that no view has.
        QVERIFY(!resolveSmartViewForFilter(std::nullopt, ViewFilter::customView, views));
        QVERIFY(!resolveSmartViewForFilter(QString("system_all"), ViewFilter::completed, views));
        QVERIFY(!resolveSmartViewForFilter(QString("gone"), ViewFilter::customView, views));
    }
};

QTEST_GUILESS_MAIN(TestTodoFilter)
#include "tst_todo_filter.moc"
