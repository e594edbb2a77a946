/*
 * Checks how tasks and task lists are stored as JSON and read back: key order, defaults, older
 * keys, rejected values, and the stamps that copyWith sets. It also follows due dates across time
 * zones, writing a record in one zone and reading it in another. Table tests take their rows from
 * the _data function of the same name. Where the current time is involved, it is taken before and
 * after the call and the stamp must lie in between; other tests pass fixed times so that whole
 * texts can be compared.
 */
#include "models/todo.h"
#include "models/todo_list_model.h"
#include "platform/clock.h"
#include "support/zone_scope.h"

#include <QTest>

using namespace kv;

namespace {
Json parse(const char* text) {
    return Json::parse(text);
}
} // namespace

class TestTodo : public QObject {
    Q_OBJECT
private slots:

    void serialisesEveryKeyInOrder() {
        // Unset optionals are written as null and an empty tag list as [], so these keys are
        // present even without a value; dueDay is the exception, left out when unset.
        const Todo t{.id = "t1",
                     .title = "a",
                     .createdAt = Timestamp::fromMs(1700000000000),
                     .updatedAt = Timestamp::fromMs(1700000000000)};
        QCOMPARE(QString::fromStdString(t.toJson()),
                 QStringLiteral(
                     R"({"id":"t1","title":"a","description":null,"isCompleted":false,"isDeleted":false,)"
                     R"("dueDate":null,"priority":0,"listId":null,"tags":[],"taskTime":null,)"
                     R"("createdAt":1700000000000,"updatedAt":1700000000000})"));
    }

    void fullRecordRoundTrips() {
        // The Timestamp constructor takes microseconds, while fromMs and the stored form use
        // milliseconds: 1700000000123456 is stored as 1700000000123, and 5 as 0.
        const Todo t{.id = "x",
                     .title = "开会 9:30",
                     .description = "带\"引号\"",
                     .isCompleted = true,
                     .isDeleted = true,
                     .dueDate = Timestamp(1700000000123456),
                     .priority = Priority::medium,
                     .createdAt = Timestamp(5),
                     .updatedAt = Timestamp(-1),
                     .listId = "L",
                     .tags = {"a", "b"},
                     .taskTime = "9:30"};
        const Json m = t.toMap();
        QCOMPARE(m["dueDate"].get<qint64>(), 1700000000123);
        QCOMPARE(m["createdAt"].get<qint64>(), 0);
        QCOMPARE(m["updatedAt"].get<qint64>(), -1); // floors towards minus infinity
        const Todo back = Todo::fromMap(Json::parse(m.dump()));
        // Texts are compared, not objects: the microseconds cut off in writing can't come back, so
        // t and back differ in their times.
        QCOMPARE(back.toJson(), m.dump());
    }

    void timestampFloorsToMilliseconds_data() {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("zero") << qint64(0) << qint64(0);
        QTest::newRow("1us before epoch") << qint64(-1) << qint64(-1);
        QTest::newRow("-1000us") << qint64(-1000) << qint64(-1);
        // Plain integer division would round towards zero and give -1 here; flooring gives -2.
        QTest::newRow("-1001us") << qint64(-1001) << qint64(-2);
        QTest::newRow("999us") << qint64(999) << qint64(0);
        QTest::newRow("1500us") << qint64(1500) << qint64(1);
    }
    void timestampFloorsToMilliseconds() {
        QFETCH(qint64, micros);
        QFETCH(qint64, ms);
        QCOMPARE(Timestamp(micros).toMs(), ms);
    }

    void fromMapReadsDefaultsAndOlderKeys_data() {
        QTest::addColumn<QString>("map");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        const QString base = R"("title":"a","createdAt":1,"updatedAt":2)";
        // The older timeRange key fills taskTime only if that one is missing or null.
        QTest::newRow("timeRange fallback") << "{" + base + R"(,"timeRange":"9:00-10:00"})"
                                            << "taskTime"
                                            << "9:00-10:00";
        QTest::newRow("taskTime wins") << "{" + base + R"(,"timeRange":"x","taskTime":"8:00"})"
                                       << "taskTime"
                                       << "8:00";
        QTest::newRow("null taskTime falls back") << "{" + base + R"(,"timeRange":"x","taskTime":null})"
                                                  << "taskTime"
                                                  << "x";
        QTest::newRow("priority 2") << "{" + base + R"(,"priority":2})"
                                    << "priority"
                                    << "2";
        QTest::newRow("no priority") << "{" + base + "}"
                                     << "priority"
                                     << "0";
        QTest::newRow("null flags") << "{" + base + R"(,"isCompleted":null})"
                                    << "isCompleted"
                                    << "false";
        QTest::newRow("null tags") << "{" + base + R"(,"tags":null})"
                                   << "tags"
                                   << "";
    }
    void fromMapReadsDefaultsAndOlderKeys() {
        QFETCH(QString, map);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const Todo t = Todo::fromMap(Json::parse(map.toStdString()));
        const Json m = t.toMap();
        // The older key is read but not written again, so saving moves a record to taskTime.
        QVERIFY(!m.contains("timeRange"));
        const Json& v = m[field.toStdString()];
        // Turns the value into text so that one column can hold the expectation for fields of
        // several kinds. An empty array becomes an empty text, which the null tags row relies on.
        const QString got = v.is_string()    ? QString::fromStdString(v.get<std::string>())
                            : v.is_array()   ? QString::fromStdString(v.empty() ? "" : v.dump())
                            : v.is_boolean() ? QString(v.get<bool>() ? "true" : "false")
                                             : QString::number(v.get<qint64>());
        QCOMPARE(got, expected);
    }

    void fromMapRejectsBadMaps_data() {
        QTest::addColumn<QString>("map");
        // Unlike the null and missing keys above, a wrong type or range throws instead of falling
        // back to a default. The missing id in these rows isn't the cause, as reading gives such a
        // record a new one.
        QTest::newRow("priority 3") << R"({"title":"a","priority":3,"createdAt":1,"updatedAt":2})";
        QTest::newRow("priority -1") << R"({"title":"a","priority":-1,"createdAt":1,"updatedAt":2})";
        // 1.0 is refused although its value is in range: a priority has to be stored as an
        // integer.
        QTest::newRow("priority decimal") << R"({"title":"a","priority":1.0,"createdAt":1,"updatedAt":2})";
        QTest::newRow("no createdAt") << R"({"title":"a","updatedAt":2})";
        QTest::newRow("no updatedAt") << R"({"title":"a","createdAt":2})";
        QTest::newRow("decimal time") << R"({"title":"a","createdAt":1.5,"updatedAt":2})";
        QTest::newRow("no title") << R"({"createdAt":1,"updatedAt":2})";
        QTest::newRow("title number") << R"({"title":5,"createdAt":1,"updatedAt":2})";
        QTest::newRow("bool as text") << R"({"title":"a","isDeleted":"true","createdAt":1,"updatedAt":2})";
        QTest::newRow("tag not text") << R"({"title":"a","tags":["x",1],"createdAt":1,"updatedAt":2})";
        QTest::newRow("dueDate text") << R"({"title":"a","dueDate":"2024","createdAt":1,"updatedAt":2})";
        QTest::newRow("not a map") << R"([1])";
        // Fits in 64 bits as milliseconds, but not once multiplied by 1000 for Timestamp's
        // microseconds.
        QTest::newRow("createdAt overflows ms to µs")
            << R"({"title":"a","createdAt":9223372036854775807,"updatedAt":2})";
        // This is 2^64 - 1; converted to a signed 64-bit value it would wrap to -1 and pass as a
        // time.
        QTest::newRow("createdAt above int64")
            << R"({"title":"a","createdAt":18446744073709551615,"updatedAt":2})";
        // Just past the lower end: times 1000 it is 192 below the smallest signed 64-bit value.
        QTest::newRow("dueDate beyond times")
            << R"({"title":"a","dueDate":-9223372036854776,"createdAt":1,"updatedAt":2})";
        QTest::newRow("priority above int64")
            << R"({"title":"a","priority":18446744073709551615,"createdAt":1,"updatedAt":2})";
    }
    void fromMapRejectsBadMaps() {
        QFETCH(QString, map);
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, Todo::fromMap(Json::parse(map.toStdString())));
    }

    void missingIdGetsAFreshIdEachRead() {
        const Json m = parse(R"({"title":"a","createdAt":1,"updatedAt":2})");
        // Two reads of one map give different ids, so an id lasts only if the record is stored
        // after reading. decodeList reports through assigned that it made one up.
        const Todo a = Todo::fromMap(m), b = Todo::fromMap(m);
        QVERIFY(!a.id.isEmpty());
        QVERIFY(a.id != b.id);
        bool assigned = false;
        Todo::decodeList(R"([{"title":"a","createdAt":1,"updatedAt":2}])", &assigned);
        QVERIFY(assigned);
        // assigned is still true from the call above, so this also shows that decodeList resets
        // it.
        Todo::decodeList(R"([{"id":"k","title":"a","createdAt":1,"updatedAt":2}])", &assigned);
        QVERIFY(!assigned);
    }

    void copyWithKeepsIdentityStampsNowAndClears() {
        const Todo t{.id = "t",
                     .title = "a",
                     .description = "d",
                     .dueDate = Timestamp::fromMs(9),
                     .createdAt = Timestamp::fromMs(1),
                     .updatedAt = Timestamp::fromMs(1),
                     .listId = "L",
                     .taskTime = "9:00"};
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        // Without a time argument copyWith stamps updatedAt from the clock, even when nothing else
        // changes; t's own stamp of 1 ms would fall outside the range.
        const Todo same = t.copyWith();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(same.id, t.id);
        QCOMPARE(same.createdAt, t.createdAt);
        QVERIFY(same.updatedAt.toMs() >= before && same.updatedAt.toMs() <= after);
        QCOMPARE(same.description, t.description);
        QCOMPARE(same.dueDate, t.dueDate);

        // A clear flag wins over a new value given in the same call: dueDate is 50 ms here and
        // still ends up empty. Clearing needs flags of its own because a field left out means
        // keep.
        const Todo cleared = t.copyWith({.dueDate = Timestamp::fromMs(50),
                                         .clearDescription = true,
                                         .clearDueDate = true,
                                         .clearListId = true,
                                         .clearTaskTime = true});
        QVERIFY(!cleared.dueDate && !cleared.description && !cleared.listId && !cleared.taskTime);
        QCOMPARE(cleared.title, QString("a"));
        const Todo changed = t.copyWith({.title = "b", .isCompleted = true, .priority = Priority::high});
        QCOMPARE(changed.title, QString("b"));
        QVERIFY(changed.isCompleted);
        QCOMPARE(changed.priority, Priority::high);
        QCOMPARE(changed.listId, t.listId);
    }

    // A day chosen in Shanghai is the same day read further west or east; a record written
    // before due days were kept reads its instant as a local day, and a time of day keeps its
    // instant.
    void dueDayIsTheChosenDayInEveryZone_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<bool>("withDay");
        QTest::addColumn<QDate>("shown");
        const QDate chosen(2026, 12, 18);
        for (const char* zone : {"Asia/Shanghai", "Europe/Berlin", "America/New_York"}) {
            QTest::addRow("%s, due day", zone) << QByteArray(zone) << true << chosen;
        }
        QTest::newRow("Shanghai, older record") << QByteArray("Asia/Shanghai") << false << chosen;
        // Midnight of 18 December in Shanghai is 16:00 UTC on the 17th and 17:00 in Berlin, so the
        // instant alone gives the day before.
        QTest::newRow("Berlin, older record") << QByteArray("Europe/Berlin") << false << chosen.addDays(-1);
    }
    void dueDayIsTheChosenDayInEveryZone() {
        QFETCH(QByteArray, zone);
        QFETCH(bool, withDay);
        QFETCH(QDate, shown);
        const Todo base{
            .id = "t", .title = "a", .createdAt = Timestamp::fromMs(1), .updatedAt = Timestamp::fromMs(1)};
        std::string written;
        {
            const ZoneScope shanghai("Asia/Shanghai");
            // Choosing a due day also sets dueDate, to that day's midnight in the current zone.
            const Todo picked = base.copyWith(Timestamp::fromMs(2), {.dueDay = QDate(2026, 12, 18)});
            QCOMPARE(picked.dueDate, std::optional(Timestamp::fromMs(1797523200000))); // Shanghai midnight
            // Both branches start from the same instant. Giving dueDate explicitly drops the due
            // day, which yields the older form. toJson returns one record and encodeList a whole
            // array, hence the brackets added for list further down.
            written =
                withDay
                    ? picked.toJson()
                    : Todo::encodeList({picked.copyWith(Timestamp::fromMs(2), {.dueDate = *picked.dueDate})});
        }
        if (withDay)
            QCOMPARE(QString::fromStdString(written),
                     QStringLiteral(
                         R"({"id":"t","title":"a","description":null,"isCompleted":false,"isDeleted":false,)"
                         R"("dueDate":1797523200000,"dueDay":"2026-12-18","priority":0,"listId":null,)"
                         R"("tags":[],"taskTime":null,"createdAt":1,"updatedAt":2})"));
        else
            QVERIFY(written.find("dueDay") == std::string::npos);
        const std::string list = withDay ? "[" + written + "]" : written;

        const ZoneScope here(zone.constData());
        // decodeList and decodeListGeneric are held to the same results.
        for (const Todo& read : {Todo::decodeList(list).first(), Todo::decodeListGeneric(list).first()}) {
            QCOMPARE(read.dueDate, std::optional(Timestamp::fromMs(1797523200000)));
            QCOMPARE(read.dueLocalDay(), std::optional(shown));
            // dueInstant is not simply dueDate: in the Berlin row with a due day, dueDate falls on
            // the 17th there, yet this has to be the 18th.
            QCOMPARE(read.dueInstant()->localDate(), shown);
            // Written again here, the record keeps both keys as they were.
            QCOMPARE(read.toJson(), Todo::decodeListGeneric(list).first().toJson());
            // Equal text shows that saving in another zone neither moves dueDate to the local
            // midnight nor changes dueDay.
            QCOMPARE(Todo::encodeList({read}), list);
            // A time of day is an instant: it leaves the due day behind.
            const Todo timed =
                read.copyWith(Timestamp::fromMs(3), {.dueDate = Timestamp::fromMs(1797566400000)});
            // 1797566400000 is 12 hours after the Shanghai midnight, so noon of the 18th there.
            QVERIFY(!timed.dueDay);
            QCOMPARE(timed.dueInstant(), std::optional(Timestamp::fromMs(1797566400000)));
            QVERIFY(!read.copyWith(Timestamp::fromMs(3), {.clearDueDate = true}).dueLocalDay());
        }
    }

    // What another writer may put in "dueDay" never makes the task unreadable: anything but a
    // valid "yyyy-MM-dd" (or a day without a due date) reads as no due day.
    void unusableDueDaysReadAsNone_data() {
        // A wrong type in dueDay is tolerated, while the same mistake in dueDate throws, as the
        // rejected maps above show. "2026-02-30" has the right shape but is no day in the
        // calendar, and the last row is a valid day without the dueDate it needs.
        QTest::addColumn<QByteArray>("fields");
        QTest::newRow("not a date") << QByteArray(R"("dueDate":5,"dueDay":"18 Dec")");
        QTest::newRow("no such day") << QByteArray(R"("dueDate":5,"dueDay":"2026-02-30")");
        QTest::newRow("with a time") << QByteArray(R"("dueDate":5,"dueDay":"2026-12-18T00:00")");
        QTest::newRow("a number") << QByteArray(R"("dueDate":5,"dueDay":20261218)");
        QTest::newRow("null") << QByteArray(R"("dueDate":5,"dueDay":null)");
        QTest::newRow("without dueDate") << QByteArray(R"("dueDate":null,"dueDay":"2026-12-18")");
    }
    void unusableDueDaysReadAsNone() {
        QFETCH(QByteArray, fields);
        const std::string text =
            R"([{"title":"a","createdAt":1,"updatedAt":2,)" + fields.toStdString() + "}]";
        for (const Todo& read : {Todo::decodeList(text).first(), Todo::decodeListGeneric(text).first()}) {
            QVERIFY(!read.dueDay);
            QVERIFY(read.toJson().find("dueDay") == std::string::npos);
        }
    }

    void listRecordFormatAndDefaults() {
        const TodoListModel l{
            .id = "l1", .name = "工作", .createdAt = Timestamp::fromMs(1), .updatedAt = Timestamp::fromMs(2)};
        QCOMPARE(
            QString::fromStdString(l.toJson()),
            QStringLiteral(R"({"id":"l1","name":"工作","colorHex":null,"isDeleted":false,"isArchived":false,)"
                           R"("createdAt":1,"updatedAt":2})"));
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const TodoListModel read = TodoListModel::fromMap(parse("{\"name\":\"x\",\"colorHex\":\"#fff\"}"));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(read.createdAt.toMs() >= before && read.createdAt.toMs() <= after);
        QCOMPARE(read.updatedAt, read.createdAt);
        QVERIFY(!read.id.isEmpty());
        // With a time passed in, updatedAt is exactly that time, createdAt stays, and fields not
        // named, such as colorHex, are kept.
        const TodoListModel copy = read.copyWith(Timestamp::fromMs(900), {.name = "y", .isArchived = true});
        QCOMPARE(copy.colorHex, std::optional<QString>("#fff"));
        QCOMPARE(copy.updatedAt, Timestamp::fromMs(900));
        QCOMPARE(copy.createdAt, read.createdAt);
        QVERIFY(copy.isArchived && !copy.isDeleted);
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, TodoListModel::fromMap(parse(R"({"name":1})")));
        // 0 isn't taken for false; the flag must be a JSON boolean.
        QVERIFY_THROWS_EXCEPTION(JsonFormatError,
                                 TodoListModel::fromMap(parse(R"({"name":"a","isDeleted":0})")));
    }
};

QTEST_GUILESS_MAIN(TestTodo)
#include "tst_todo.moc"
