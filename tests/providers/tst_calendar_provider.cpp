/*
 * Drives the calendar notifier against a local HTTP server that plays three holiday sources, two
 * mirrors and a service, and compares its state, its cache and the requests made. A test fills
 * m_answers by path, builds a container through calendar() and waits for a fetch. The container
 * and a second PreferenceStore work on the same prefs.json, so the helpers flush the container's
 * writes before they open the file. A second call of calendar() within a test stands for a restart
 * and must find what the first container stored. init() writes the holidays-off preference first,
 * so a test that wants start-up downloads has to turn it on before calendar().
 */
#include "core/holiday_data.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "providers/calendar_provider.h"
#include "support/local_http_server.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;
using Response = test::LocalHttpServer::Response;
using Request = test::LocalHttpServer::Request;

namespace {

// Joins the JSON by hand and does not escape, so dates and names must hold no quotes or
// backslashes. One tuple ("2027-02-20", "春节", false) becomes
// {"date":"2027-02-20","name":"春节","isOffDay":false}. The year member is 2027 whatever the dates
// say.
QByteArray mirrorFile(const QList<std::tuple<QString, QString, bool>>& days) {
    QByteArray out = "{\"year\":2027,\"days\":[";
    for (int i = 0; i < days.size(); ++i) {
        const auto& [date, name, off] = days[i];
        // The comma goes before each entry but the first, so an empty list still gives valid JSON
        // with "days":[].
        if (i) out += ',';
        out += "{\"date\":\"" + date.toUtf8() + "\",\"name\":\"" + name.toUtf8() +
               "\",\"isOffDay\":" + (off ? "true" : "false") + "}";
    }
    return out + "]}";
}

/// A port on 127.0.0.1 where nothing listens.
quint16 closedPort() {
    QTcpServer s;
    // Without a port argument the system picks a free one. It has to be read before close(), after
    // which serverPort() returns 0.
    s.listen(QHostAddress::LocalHost);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

} // namespace

class TestCalendarProvider : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Null from init() until a test calls calendar(), which is why flushPrefs() checks it.
    std::unique_ptr<test::TestContainer> m_env;
    test::LocalHttpServer* m_server = nullptr;
    QMap<QByteArray, Response> m_answers; ///< by path; anything else answers 404

    QString prefsPath() const { return m_dir.filePath("prefs.json"); }

    /// A container whose downloads go to the local server (or to `origin` when given).
    CalendarNotifier& calendar(const QString& origin = {}) {
        m_env.reset(); // a restart: the running one writes its preferences and goes first
        // make_unique runs before the assignment destroys the old value, so without the reset
        // above two containers would share the file for a moment and the new one could read it too
        // early.
        m_env = std::make_unique<test::TestContainer>(prefsPath());
        (*m_env)->overrideWithValue(clockProvider, Clock::fixedAt(QDateTime(QDate(2026, 6, 1), QTime(9, 0))));
        // A given origin replaces the local server for all three sources at once, which is how a
        // test cuts off the whole network.
        const QString base = origin.isEmpty() ? m_server->baseUrl() : origin;
        (*m_env)->overrideWith(holidaySourcesProvider, [base](Ref&) {
            // The mirror prefixes end in a slash because a file name such as 2027.json follows
            // directly; the service address has none, and its requests arrive as
            // /svc/api/v3/PublicHolidays/2027/CN.
            HolidaySources s{base + "/m1/", base + "/m2/", base + "/svc", 1.0};
            return std::make_unique<ValueNotifier<HolidaySources>>(s);
        });
        // Read only after the overrides are in place, so the notifier works with the fixed date in
        // June 2026 and the local addresses.
        return (*m_env)->read(calendarProvider);
    }
    // Keeps the server's order of requests, so comparing with a list checks both which sources
    // were asked and in what sequence.
    QStringList paths() const {
        QStringList out;
        for (const Request& r : m_server->requests())
            out << QString::fromUtf8(r.path);
        return out;
    }
    /// Waits until the running container's preferences are in the file.
    void flushPrefs() {
        // init() calls setPref() before there is a container; then there is nothing to flush.
        if (m_env) m_env->prefs->flush();
    }
    // Writes through a store of its own, beside the container's. Tests call it before calendar(),
    // so that the new container starts from the changed file.
    void setPref(const std::function<void(PreferenceStore&)>& fn) {
        flushPrefs();
        PreferenceStore store(prefsPath());
        fn(store);
    }
    // Reads the cache as it stands on disk, not the notifier's state. A missing key, broken JSON
    // or a document that is no object all give an empty map, and a value that is no string comes
    // out as an empty string.
    QMap<QString, QString> cache() {
        flushPrefs();
        PreferenceStore store(prefsPath());
        QMap<QString, QString> out;
        const QJsonObject obj =
            QJsonDocument::fromJson(store.getString(CalendarNotifier::kCacheKey).value_or("").toUtf8())
                .object();
        for (auto it = obj.begin(); it != obj.end(); ++it)
            out.insert(it.key(), it.value().toString());
        return out;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void init() {
        m_server = new test::LocalHttpServer(this);
        QVERIFY(m_server->start());
        m_answers.clear();
        // The map is consulted at each request, so answers a test adds after init() count. A path
        // without an answer acts as a failing source.
        m_server->setHandler([this](const Request& r) {
            return m_answers.value(r.path, Response{404, "not found", "text/plain"});
        });
        // The folder is shared by all tests of the class, so the previous test's preferences would
        // otherwise leak into this one. cleanup() has already destroyed the container that wrote
        // them.
        QFile::remove(prefsPath());
        // Most tests start with holidays off so no start-up download runs, then fetch by hand.
        setPref([](PreferenceStore& p) { p.setBool(CalendarNotifier::kEnableKey, false); });
    }
    // The container goes before the server it downloads from.
    void cleanup() {
        m_env.reset();
        delete m_server;
    }

    // Pins the built-in table: its size, its years, sample entries, its order and its set of
    // texts.
    void builtinTable() {
        int total = 0;
        for (int year = 2020; year <= 2040; ++year)
            total += getBuiltinHolidaysForYear(year).size();
        QCOMPARE(total, 348);
        // The sum over the years 2020 to 2040 equals the size of the whole table, so the per-year
        // lookup neither loses an entry nor counts one twice.
        QCOMPARE(builtinHolidays().size(), std::size_t(348));
        QCOMPARE(getBuiltinHolidaysForYear(2033).size(), 20);
        // 2023 and 2036 lie inside the range and yet have no entries; the lookup then gives an
        // empty map.
        QVERIFY(getBuiltinHolidaysForYear(2023).isEmpty());
        QVERIFY(getBuiltinHolidaysForYear(2036).isEmpty());
        // An entry is a kind, a bar and a name: "work" marks a working day, "1" a day off and "0"
        // a festival without a day off.
        QCOMPARE(getBuiltinHolidaysForYear(2026).value("2026-01-04"), QStringLiteral("work|元旦"));
        QCOMPARE(getBuiltinHolidaysForYear(2029).value("2029-02-14"), QStringLiteral("0|情人节"));
        QCOMPARE(getBuiltinHolidaysForYear(2024).value("2024-02-14"), QStringLiteral("1|春节"));
        QCOMPARE(getBuiltinHolidaysForYear(2025).value("2025-10-08"), QStringLiteral("1|国庆节、中秋节"));
        QSet<QString> texts;
        // The empty string sorts before any date, so the first comparison passes. ISO dates sort
        // as text in calendar order, and the strict comparison also catches a repeated date.
        QString previous;
        for (const HolidayEntry& e : builtinHolidays()) {
            QVERIFY2(previous < QLatin1String(e.date), e.date); // date order, one entry per date
            previous = QLatin1String(e.date);
            texts << QString::fromUtf8(e.entry);
        }
        // 348 dates share 28 distinct texts, so a single mistyped name would show up as a 29th.
        QCOMPARE(texts.size(), 28);
    }

    void firstStateFromTableAndCache_data() {
        QTest::addColumn<QString>("cache");
        QTest::addColumn<QString>("entry0220");
        QTest::newRow("no cache") << QString() << "0|元宵节";
        QTest::newRow("cache overrides") << "{\"2027-02-20\":\"work|春节\",\"2099-01-01\":\"1|x\"}"
                                         << "work|春节";
        QTest::newRow("cache not an object") << "[1,2]"
                                             << "0|元宵节";
        QTest::newRow("cache not JSON") << "{oops"
                                        << "0|元宵节";
    }
    void firstStateFromTableAndCache() {
        QFETCH(QString, cache);
        QFETCH(QString, entry0220);
        // The "no cache" row leaves the key unset instead of storing an empty text.
        if (!cache.isEmpty())
            setPref([&](PreferenceStore& p) { p.setString(CalendarNotifier::kCacheKey, cache); });
        // Starts before the container so that messages from its start are caught too; even a
        // damaged cache is passed over without a log line.
        test::LogCapture log;
        auto& c = calendar();
        QCOMPARE(c.state().holidays.value("2027-02-20"), entry0220);
        // A lower bound, because a cached date outside the table, such as 2099-01-01, may add to
        // the 348.
        QVERIFY(c.state().holidays.size() >= 348);
        QVERIFY(!c.state().enableHolidays);
        QCOMPARE(c.state().countryCode, QStringLiteral("CN"));
        QVERIFY(log.lines().isEmpty());
    }

    // An answer with status 200 but no days counts as no result, so the second mirror is asked.
    // That one delivers, so the service is left alone.
    void secondMirrorAfterAnEmptyFirst() {
        m_answers["/m1/2027.json"] = Response{200, "{\"days\":[]}"};
        m_answers["/m2/2027.json"] =
            Response{200, mirrorFile({{"2027-02-20", "春节", false}, {"2027-02-21", "春节", true}})};
        auto& c = calendar();
        // The spy is attached after the start, so it counts only what the fetch causes.
        QSignalSpy spy(&c, &Listenable::changed);
        waitForTask(c.fetchHolidays("CN", 2027));
        QCOMPARE(paths(), (QStringList{"/m1/2027.json", "/m2/2027.json"}));
        QCOMPARE(c.state().holidays.value("2027-02-20"), QStringLiteral("work|春节"));
        QCOMPARE(c.state().holidays.value("2027-02-21"), QStringLiteral("1|春节"));
        // The mirror file says nothing about this date: downloaded entries are merged over the
        // table and do not replace it.
        QCOMPARE(c.state().holidays.value("2027-01-01"), QStringLiteral("1|元旦"));
        // Two entries arrived, but listeners are told once for the whole fetch.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(cache().value("2027-02-20"), QStringLiteral("work|春节"));

        // After a restart the cached entry again wins over the built-in one.
        auto& again = calendar();
        QCOMPARE(again.state().holidays.value("2027-02-20"), QStringLiteral("work|春节"));
    }

    // The second entry has a string where a boolean belongs. Reading stops there: the first entry
    // is kept, the third is never taken, and the file still counts as failed, so the next mirror
    // is asked and its entries are added to the first one's.
    void wrongMemberTypeEndsTheFile() {
        m_answers["/m1/2027.json"] =
            Response{200, "{\"days\":[{\"date\":\"2027-03-01\",\"name\":\"甲\",\"isOffDay\":true},{\"date\":"
                          "\"2027-03-02\",\"name\":\"乙\",\"isOffDay\":\"yes\"},{\"date\":\"2027-03-03\","
                          "\"name\":\"丙\",\"isOffDay\":true}]}"};
        m_answers["/m2/2027.json"] = Response{200, mirrorFile({{"2027-03-05", "丁", true}})};
        auto& c = calendar();
        waitForTask(c.fetchHolidays("CN", 2027));
        QCOMPARE(paths(), (QStringList{"/m1/2027.json", "/m2/2027.json"}));
        QCOMPARE(c.state().holidays.value("2027-03-01"), QStringLiteral("1|甲"));
        QVERIFY(!c.state().holidays.contains("2027-03-02"));
        QVERIFY(!c.state().holidays.contains("2027-03-03"));
        QCOMPARE(c.state().holidays.value("2027-03-05"), QStringLiteral("1|丁"));
    }

    // For CN the service adds missing dates but overrides none: 2027-01-01 keeps the table's name
    // "元旦" instead of "元旦新", while 2027-07-07, absent from the table, is added. Its null localName
    // makes the plain name step in.
    void serviceOnlyFillsWhenBothMirrorsFail() {
        m_answers["/m1/2027.json"] = Response{200, "<html>not json</html>", "text/html"};
        // m2 answers 404
        m_answers["/svc/api/v3/PublicHolidays/2027/CN"] =
            Response{200, "[{\"date\":\"2027-01-01\",\"localName\":\"元旦新\",\"name\":\"New "
                          "Year\"},{\"date\":\"2027-07-07\",\"localName\":null,\"name\":\"Seventh\"}]"};
        auto& c = calendar();
        waitForTask(c.fetchHolidays("CN", 2027));
        QCOMPARE(paths(),
                 (QStringList{"/m1/2027.json", "/m2/2027.json", "/svc/api/v3/PublicHolidays/2027/CN"}));
        QCOMPARE(c.state().holidays.value("2027-01-01"), QStringLiteral("1|元旦"));
        QCOMPARE(c.state().holidays.value("2027-07-07"), QStringLiteral("1|Seventh"));
    }

    void charsetOfTheAnswer_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        const QByteArray utf8 = mirrorFile({{"2027-02-20", "春节", true}});
        QTest::newRow("no charset") << QByteArray("application/json") << utf8 << "1|春节";
        QTest::newRow("utf-8 named") << QByteArray("application/json; charset=utf-8") << utf8 << "1|春节";
        // The byte 0xEA is ê in ISO-8859-1 but starts a longer sequence in UTF-8, so the name
        // comes out right only if the header's charset, here in quotes, is followed. The escape
        // ends before "t", which is no hex digit.
        QTest::newRow("latin-1 named")
            << QByteArray("application/json; charset=\"ISO-8859-1\"")
            << QByteArray("{\"days\":[{\"date\":\"2027-02-20\",\"name\":\"F\xEAte\","
                          "\"isOffDay\":true}]}")
            << QStringLiteral("1|Fête");
    }
    void charsetOfTheAnswer() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        m_answers["/m1/2027.json"] = Response{200, body, contentType};
        auto& c = calendar();
        waitForTask(c.fetchHolidays("CN", 2027));
        QCOMPARE(c.state().holidays.value("2027-02-20"), expected);
    }

    // Another region goes straight to the service, without the mirrors, and here the download wins
    // over the table: 2027-01-01 changes its name. An entry without localName takes its name
    // member, and Chinese dates the answer does not mention stay.
    void otherRegionOverridesAndKeepsChineseEntries() {
        m_answers["/svc/api/v3/PublicHolidays/2027/US"] =
            Response{200, "[{\"date\":\"2027-01-01\",\"localName\":\"New Year's "
                          "Day\",\"name\":\"x\"},{\"date\":\"2027-07-04\",\"name\":\"Independence Day\"}]"};
        auto& c = calendar();
        c.setCountryCode("US"); // holidays off: nothing downloads
        QVERIFY(m_server->requests().isEmpty());
        waitForTask(c.fetchHolidays("US", 2027));
        QCOMPARE(paths(), (QStringList{"/svc/api/v3/PublicHolidays/2027/US"}));
        QCOMPARE(c.state().holidays.value("2027-01-01"), QStringLiteral("1|New Year's Day"));
        QCOMPARE(c.state().holidays.value("2027-07-04"), QStringLiteral("1|Independence Day"));
        QCOMPARE(c.state().holidays.value("2027-02-20"), QStringLiteral("0|元宵节"));

        // After a restart the region and the downloaded entries come back from the cache.
        auto& again = calendar();
        QCOMPARE(again.state().countryCode, QStringLiteral("US"));
        QCOMPARE(again.state().holidays.value("2027-07-04"), QStringLiteral("1|Independence Day"));
    }

    // The region is percent-encoded as a whole: the space becomes %20 and each slash %2F, so
    // "/../" cannot move the request to another path.
    void regionIsOnePathSegment() {
        auto& c = calendar();
        waitForTask(c.fetchHolidays("U S/../x", 2027));
        QCOMPARE(paths(), (QStringList{"/svc/api/v3/PublicHolidays/2027/U%20S%2F..%2Fx"}));
    }

    void failingOtherRegionChangesNothing() {
        test::LogCapture log;
        auto& c = calendar(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        // A copy, not a reference, so that a change of the state would show in the comparison.
        const auto before = c.state().holidays;
        QSignalSpy spy(&c, &Listenable::changed);
        waitForTask(c.fetchHolidays("US", 2027));
        QVERIFY(!log.lines().filter("Failed to fetch holidays: ").isEmpty());
        QCOMPARE(spy.count(), 0);
        QCOMPARE(c.state().holidays, before);
        // The failed fetch does not write even the unchanged entries to the cache.
        QVERIFY(cache().isEmpty());
    }

    void noNetworkAtStartAppliesTheBuiltinYear() {
        setPref([](PreferenceStore& p) {
            p.setBool(CalendarNotifier::kEnableKey, true);
            // "x|gone" differs from the table's "work|元旦" for this date, so the test can tell
            // which of the two was kept.
            p.setString(CalendarNotifier::kCacheKey, "{\"2026-01-04\":\"x|gone\"}");
        });
        auto& c = calendar(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        QCOMPARE(c.state().holidays.value("2026-01-04"), QStringLiteral("x|gone"));
        // Both years (2026 and 2027) end up written; the cached entry is kept.
        QTRY_VERIFY(cache().contains("2027-02-20"));
        QCOMPARE(cache().value("2026-01-04"), QStringLiteral("x|gone"));
        // The cache takes the whole merged state, not just the years that were tried.
        QCOMPARE(cache().size(), c.state().holidays.size());
    }

    void startupAndSwitchingDownloadTheCurrentYear() {
        setPref([](PreferenceStore& p) { p.setBool(CalendarNotifier::kEnableKey, true); });
        auto& c = calendar();
        // No answers are set, so each source replies 404 and each year runs through all three: 2 ×
        // 3 = 6 requests.
        QTRY_COMPARE(m_server->requests().size(), 6); // 2026 and 2027, each: two mirrors, the service
        QCOMPARE(paths().filter("2026").size(), 3);
        // Waits until the start-up work has reached the file, so that none of its requests falls
        // into the count taken next.
        QTRY_VERIFY(cache().contains("2027-01-01"));

        const int before = m_server->requests().size();
        c.setEnableHolidays(false);
        // The key's text is part of the stored format; under another name, saved settings would no
        // longer be found.
        QCOMPARE(CalendarNotifier::kEnableKey, QStringLiteral("calendar_enable_holidays"));
        waitForTask(c.fetchYear(2030));
        QCOMPARE(m_server->requests().size(), before);
        c.setEnableHolidays(true);
        // Switching on fetches the current year alone: three requests for 2026, none for 2027.
        QTRY_COMPARE(m_server->requests().size(), before + 3);
        QVERIFY(paths().last().contains("2026"));
        flushPrefs();
        QCOMPARE(PreferenceStore(prefsPath()).getBool(CalendarNotifier::kEnableKey),
                 std::optional<bool>(true));
    }

    void entryKinds_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        using K = CalendarNotifier::Kind;
        QTest::newRow("day off") << "1|春节" << int(K::dayOff) << "春节";
        QTest::newRow("work") << "work|元旦" << int(K::workDay) << "元旦";
        // Kind "0" is normally a festival, but a name containing the make-up text turns it into a
        // working day.
        QTest::newRow("festival with make-up text") << "0|国庆调休" << int(K::workDay) << "国庆调休";
        QTest::newRow("festival") << "0|妇女节" << int(K::festival) << "妇女节";
        // Without a bar the whole text is the name and the kind falls back to festival.
        QTest::newRow("no bar") << "odd" << int(K::festival) << "odd";
        // Only the first bar separates; later ones belong to the name.
        QTest::newRow("two bars") << "1|a|b" << int(K::dayOff) << "a|b";
    }
    void entryKinds() {
        QFETCH(QString, entry);
        QFETCH(int, kind);
        QFETCH(QString, name);
        QCOMPARE(int(CalendarNotifier::kindOf(entry)), kind);
        QCOMPARE(CalendarNotifier::nameOf(entry), name);
    }
};

QTEST_GUILESS_MAIN(TestCalendarProvider)
#include "tst_calendar_provider.moc"
