// The fast task-list reader against the general one: same records, or the same failure.
#include "models/todo.h"
#include "models/todo_json_decoder.h"
#include "models/todo_list_model.h"

#include <QTest>
#include <QUuid>
#include <random>
#include <variant>

using namespace kv;

namespace {

/// What a reader made of a text: the records and the assigned-ids flag, or the error.
struct Decoded {
    // Stays empty when the reader throws, because the assignment in decodeWith then never happens.
    QList<Todo> todos;
    // Filled by the reader through a pointer. Compared only when both readers succeeded, so its
    // value after a failure does not matter.
    bool idsAssigned = false;
    QString error; // "<kind>: <message>", empty on success
};

// Runs one reader and turns a failure into text, so that two failures can be compared like two
// results. Handlers are tried in order and Json::exception derives from std::exception, so the
// general handler has to stay last or the id of a JSON error would be lost.
template <typename Read> Decoded decodeWith(Read read, std::string_view text) {
    Decoded d;
    try {
        d.todos = read(text, &d.idsAssigned);
    } catch (const JsonFormatError& e) {
        d.error = QStringLiteral("format: ") + QString::fromUtf8(e.what());
    } catch (const Json::exception& e) {
        // The message is added after arg() has run, so a percent sign inside it is not taken for a
        // placeholder.
        d.error = QStringLiteral("json %1: ").arg(e.id) + QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        d.error = QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    return d;
}

// The reference side of the comparisons: what this reader makes of a text is what the other two
// are held to.
Decoded generic(std::string_view text) {
    return decodeWith([](std::string_view t, bool* a) { return Todo::decodeListGeneric(t, a); }, text);
}
// The list entry point, which has to agree with the reference for valid and invalid texts, whether
// or not tryDecodeList takes them.
Decoded viaDecodeList(std::string_view text) {
    return decodeWith([](std::string_view t, bool* a) { return Todo::decodeList(t, a); }, text);
}

// fromString gives the null UUID for a text it cannot read, so the all-zero UUID also counts as no
// UUID here.
bool isUuid(const QString& s) {
    return !QUuid::fromString(s).isNull();
}

/// Empty when the records are the same; otherwise what differs. Ids given by the readers (fresh
/// UUIDs for a task without one) only need to be UUIDs on both sides.
QString difference(const QList<Todo>& a, const QList<Todo>& b) {
    // Checked first because the loop indexes both lists by the size of the first one.
    if (a.size() != b.size()) return QStringLiteral("sizes %1 / %2").arg(a.size()).arg(b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        const Todo& x = a.at(i);
        const Todo& y = b.at(i);
        // Names the record and the field, for example "[1].tags" for the second record.
        auto at = [i](const char* field) { return QStringLiteral("[%1].%2").arg(i).arg(field); };
        // Two different ids pass only if both are UUIDs. "id-1" against "id-2" is reported, and so
        // is a UUID against "t", which would mean that only one reader gave out an id.
        if (x.id != y.id && !(isUuid(x.id) && isUuid(y.id))) return at("id");
        if (x.title != y.title) return at("title");
        if (x.description != y.description) return at("description");
        if (x.isCompleted != y.isCompleted) return at("isCompleted");
        if (x.isDeleted != y.isDeleted) return at("isDeleted");
        if (x.dueDate != y.dueDate) return at("dueDate");
        if (x.dueDay != y.dueDay) return at("dueDay");
        if (x.priority != y.priority) return at("priority");
        if (x.createdAt != y.createdAt) return at("createdAt");
        if (x.updatedAt != y.updatedAt) return at("updatedAt");
        if (x.listId != y.listId) return at("listId");
        if (x.tags != y.tags) return at("tags");
        if (x.taskTime != y.taskTime) return at("taskTime");
    }
    return {};
}

// Errors are compared first, with kind, id and message, so failing for different reasons counts as
// a difference. Once they are equal, a non-empty error means both readers failed and there are no
// records to compare.
QString difference(const Decoded& a, const Decoded& b) {
    if (a.error != b.error) return QStringLiteral("errors '%1' / '%2'").arg(a.error, b.error);
    if (!a.error.isEmpty()) return {};
    if (a.idsAssigned != b.idsAssigned) return QStringLiteral("idsAssigned");
    return difference(a.todos, b.todos);
}

// Builds a complete task and puts the given fields behind the basic ones. A field that repeats a
// basic key therefore comes later and replaces it: task() with "title":null tests a null title,
// although "title":"a" stands before it.
QByteArray task(const QByteArray& fields) {
    return R"({"id":"t","title":"a","createdAt":1,"updatedAt":2)" + (fields.isEmpty() ? "" : "," + fields) +
           "}";
}
QByteArray list(const QByteArray& fields) {
    return "[" + task(fields) + "]";
}

// Tasks whose optional fields come and go at different intervals, so that many combinations of
// present and missing fields occur. The values depend on the index alone, which keeps every run
// the same.
QList<Todo> sampleTodos() {
    // Each title needs other treatment in JSON: quotes and a backslash, a character that takes two
    // UTF-16 units, an empty text, a control character, a line break. With 24 tasks and six titles
    // each one is used four times.
    const QStringList titles{"整理季度报告 9:30",
                             "say \"hi\"\\ \t tab",
                             "emoji 😀 and é",
                             "",
                             "控制\x01"
                             "字符",
                             "line\nbreak / slash"};
    QList<Todo> todos;
    for (int i = 0; i < 24; ++i) {
        // Priorities run through 0, 1 and 2, the values the readers accept. updatedAt goes from -5
        // down to -28, so times before 1970 are written and read as well.
        Todo t{.id = QStringLiteral("id-%1").arg(i),
               .title = titles.at(i % titles.size()),
               .isCompleted = i % 3 == 0,
               .isDeleted = i % 5 == 0,
               .priority = static_cast<Priority>(i % 3),
               .createdAt = Timestamp::fromMs(1700000000000 + i),
               .updatedAt = Timestamp::fromMs(-5 - i)};
        if (i % 2) t.description = QStringLiteral("说明 %1").arg(i);
        if (i % 4 == 1) t.dueDate = Timestamp::fromMs(i * 86400000LL - 3);
        // i is 5, 13 or 21 here, which are all days of December. Each of them also leaves 1 when
        // divided by 4, so a task with a due day has a due time too.
        if (i % 8 == 5) t.dueDay = QDate(2026, 12, i);
        if (i % 3 == 1) t.listId = QStringLiteral("list-%1").arg(i);
        if (i % 4 == 2) t.tags = {QStringLiteral("工作"), QStringLiteral("a\"b")};
        if (i % 5 == 3) t.taskTime = QStringLiteral("下午3点");
        todos.push_back(t);
    }
    return todos;
}

// fastTakes says whether tryDecodeList returns a list, valid whether the general reader succeeds.
// False with true marks a text the fast reader declines and leaves to the general one. No row has
// true with false, since the fast reader must not take what the general one rejects.
void addReaderRows() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("fastTakes");
    QTest::addColumn<bool>("valid");

    // Texts the fast reader takes.
    QTest::newRow("full record") << list(R"("description":"d","isCompleted":true,"isDeleted":false,)"
                                         R"("dueDate":1700000000123,"priority":2,"listId":"L",)"
                                         R"("tags":["x","工作"],"taskTime":"9:30")")
                                 << true << true;
    QTest::newRow("due day") << list(R"("dueDate":1797523200000,"dueDay":"2026-12-18")") << true << true;
    // Month 13 does not exist, yet the record is still valid: a dueDay that cannot be used is no
    // error, and both readers must end up with the same due day.
    QTest::newRow("unusable due day") << list(R"("dueDate":1,"dueDay":"2026-13-01")") << true << true;
    QTest::newRow("due day not a text") << list(R"("dueDate":1,"dueDay":{"d":[18]})") << true << true;
    QTest::newRow("empty list") << QByteArray(" \r\n[ \t]\n ") << true << true;
    QTest::newRow("several") << "[" + task("") + " , " + task(R"("priority":1)") + "]" << true << true;
    // All eight two-character escapes of JSON in one title. The task has no id, so the
    // assigned-ids flag is compared here as well.
    QTest::newRow("simple escapes")
        << QByteArray("[{\"title\":\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\",\"createdAt\":1,\"updatedAt\":2}]")
        << true << true;
    // Hex digits in both cases, and two escapes that make one character: D83D and DE00 combine to
    // U+1F600.
    QTest::newRow("unicode escapes") << list(
                                            "\"description\":\"\\u00e9\\u4E2D\\uD83D\\uDE00\\ud83d\\ude00x\"")
                                     << true << true;
    // The text has three characters. A reader that treats the NUL as an end would return only "a".
    QTest::newRow("escaped nul") << list("\"description\":\"a\\u0000b\"") << true << true;
    // Halves of a UTF-16 pair without their partner are kept.
    QTest::newRow("lone high surrogate") << list("\"description\":\"\\uD800\"") << true << true;
    QTest::newRow("lone low surrogate") << list("\"title\":\"\\udc00 \\uDBFF\"") << true << true;
    // The second escape is no low half, so it has to be read as its own character, "A", after the
    // kept half.
    QTest::newRow("high then not low") << list("\"description\":\"\\uD800\\u0041\"") << true << true;
    // E000 is the first value after the low halves, DC00 to DFFF, so this row catches an upper
    // bound that is off by one.
    QTest::newRow("high then private use") << list("\"description\":\"\\uD800\\uE000\"") << true << true;
    // The first half stays alone and the second one pairs with the low half. Joining or dropping
    // the first two would lose the emoji.
    QTest::newRow("high then high then low") << list("\"tags\":[\"\\ud83d\\ud83d\\ude00\"]") << true << true;
    // The last four bytes are U+10FFFF, the highest code point. The row "above U+10FFFF" holds the
    // next value, which is rejected.
    QTest::newRow("raw utf-8") << list("\"description\":\"岚栖 😀 é \xF4\x8F\xBF\xBF\"") << true << true;
    // The key spells "title" once its escape is decoded. Comparing the raw bytes of the key would
    // leave the task without a title, which is an error.
    QTest::newRow("escaped key") << QByteArray("[{\"\\u0074itle\":\"k\",\"createdAt\":1,\"updatedAt\":2}]")
                                 << true << true;
    QTest::newRow("minus zero") << QByteArray(R"([{"title":"a","createdAt":-0,"updatedAt":-12}])") << true
                                << true;
    QTest::newRow("18 digits")
        << QByteArray(R"([{"title":"a","createdAt":999999999999999,"updatedAt":-999999999999999}])") << true
        << true;
    QTest::newRow("only required keys")
        << QByteArray(R"([{"title":"","createdAt":1,"updatedAt":2}])") << true << true;
    // The task already has the id "t". The readers have to agree on what a later null does to it,
    // including the assigned-ids flag.
    QTest::newRow("null id") << list(R"("id":null)") << true << true;
    QTest::newRow("nulls everywhere") << list(R"("description":null,"isCompleted":null,"isDeleted":null,)"
                                              R"("dueDate":null,"priority":null,"listId":null,"tags":null,)"
                                              R"("taskTime":null)")
                                      << true << true;
    QTest::newRow("timeRange") << list(R"("timeRange":"9:00-10:00")") << true << true;
    QTest::newRow("null taskTime, timeRange") << list(R"("taskTime":null,"timeRange":"x")") << true << true;
    QTest::newRow("taskTime over timeRange") << list(R"("timeRange":"x","taskTime":"8:00")") << true << true;
    QTest::newRow("extra keys") << list(R"("x":{"a":[1,-2.5,0.0,{"b":null}],"c":{}},"y":[],"z":true,)"
                                        "\"w\":false,\"v\":\"s\\\"\\u00e9\",\"u\":-0.25,\"t\":null,\"键\":1")
                                << true << true;
    // Together with the basic fields this task has three titles, "a", "first" and "b", and the
    // last one counts. Priority likewise ends at 0, not 2.
    QTest::newRow("repeated key, last wins")
        << list(R"("title":"first","priority":2,"priority":0,"title":"b")") << true << true;
    QTest::newRow("repeated id, then null")
        << list(R"("id":null,"id":"x","listId":"L","listId":null)") << true << true;
    QTest::newRow("empty tags") << list(R"("tags":[ ])") << true << true;

    // Valid texts left to the general reader.
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + list("") << false << true;
    // The fast reader declines an exponent even in a value nobody reads, and the general reader
    // decides whether the number fits: 1e3 passes, 1e400 further down is an error.
    QTest::newRow("exponent in extra key") << list(R"("x":1e3)") << false << true;
    // Above the int64 maximum of 9223372036854775807 but still within uint64, so the general
    // reader accepts it.
    QTest::newRow("long integer in extra key") << list(R"("x":12345678901234567890)") << false << true;
    QTest::newRow("deep extra value")
        << list("\"x\":" + QByteArray(300, '[') + QByteArray(300, ']')) << false << true;
    // The type of timeRange matters only when taskTime gives no value: 5 passes here beside
    // "8:00", but is rejected in the row "timeRange number", where it stands alone.
    QTest::newRow("unread timeRange of another type")
        << list(R"("taskTime":"8:00","timeRange":5)") << false << true;
    // Only the last title counts for the general reader, so the 5 does no harm. The fast reader
    // may decline such a text but must not report it as an error.
    QTest::newRow("bad value replaced by a good one") << list(R"("title":5,"title":"b")") << false << true;

    // Texts both reject.
    QTest::newRow("exponent time") << QByteArray(R"([{"title":"a","createdAt":1e3,"updatedAt":2}])") << false
                                   << false;
    // A whole value is not enough: a time written with a decimal point is rejected, even 1.0.
    QTest::newRow("decimal time") << QByteArray(R"([{"title":"a","createdAt":1.0,"updatedAt":2}])") << false
                                  << false;
    QTest::newRow("20 digit time") << QByteArray(
                                          R"([{"title":"a","createdAt":99999999999999999999,"updatedAt":2}])")
                                   << false << false;
    QTest::newRow("priority 3") << list(R"("priority":3)") << false << false;
    QTest::newRow("priority -1") << list(R"("priority":-1)") << false << false;
    QTest::newRow("priority decimal") << list(R"("priority":1.0)") << false << false;
    QTest::newRow("no title") << QByteArray(R"([{"createdAt":1,"updatedAt":2}])") << false << false;
    QTest::newRow("null title") << list(R"("title":null)") << false << false;
    QTest::newRow("no updatedAt") << QByteArray(R"([{"title":"a","createdAt":1}])") << false << false;
    QTest::newRow("title number") << list(R"("title":5)") << false << false;
    QTest::newRow("id number") << list(R"("id":5)") << false << false;
    QTest::newRow("bool as text") << list(R"("isDeleted":"true")") << false << false;
    QTest::newRow("bool as number") << list(R"("isCompleted":0)") << false << false;
    QTest::newRow("null tag") << list(R"("tags":[null])") << false << false;
    QTest::newRow("tags text") << list(R"("tags":"x")") << false << false;
    QTest::newRow("timeRange number") << list(R"("timeRange":5)") << false << false;
    QTest::newRow("not a list") << task("") << false << false;
    // The first task is fine. An error in a later element still fails the whole list, and no
    // partial result is returned.
    QTest::newRow("element not a map") << "[" + task("") + ",1]" << false << false;
    QTest::newRow("trailing comma") << "[" + task("") + ",]" << false << false;
    QTest::newRow("comma in map") << QByteArray(R"([{"title":"a",,"createdAt":1,"updatedAt":2}])") << false
                                  << false;
    QTest::newRow("unterminated string") << QByteArray(R"([{"title":"a)") << false << false;
    QTest::newRow("bad escape") << list("\"description\":\"\\x\"") << false << false;
    QTest::newRow("short unicode escape") << list("\"description\":\"\\u12\"") << false << false;
    // Times a record cannot hold are errors of the field, never wrapped values.
    QTest::newRow("createdAt at int64 max") << list(R"("createdAt":9223372036854775807)") << false << false;
    QTest::newRow("createdAt above int64") << list(R"("createdAt":18446744073709551615)") << false << false;
    // Fits an int64 as milliseconds, but not once multiplied by 1000. The limit in "latest time",
    // 9223372036854775, is the int64 maximum divided by 1000.
    QTest::newRow("dueDate beyond times, 18 digits")
        << list(R"("dueDate":999999999999999999)") << false << false;
    // One below the lowest whole millisecond that still fits an int64 after multiplying by 1000:
    // the product -9223372036854776000 lies under the minimum of -9223372036854775808.
    QTest::newRow("updatedAt below times") << list(R"("updatedAt":-9223372036854776)") << false << false;
    QTest::newRow("latest time") << list(R"("dueDate":9223372036854775)") << true << true;
    QTest::newRow("overlong utf-8") << list("\"description\":\"\xC0\x80\"") << false << false;
    // These bytes stand for U+D800. As an escape a lone half is kept, as raw bytes it is not valid
    // UTF-8 and fails.
    QTest::newRow("encoded surrogate") << list("\"description\":\"\xED\xA0\x80\"") << false << false;
    QTest::newRow("above U+10FFFF") << list("\"description\":\"\xF4\x90\x80\x80\"") << false << false;
    // E4 opens a sequence of three bytes, but the closing quote comes where the third should be.
    QTest::newRow("cut utf-8") << list("\"description\":\"\xE4\xB8\"") << false << false;
    QTest::newRow("stray byte") << list("\"description\":\"\xFF\"") << false << false;
    QTest::newRow("raw control char") << list("\"description\":\"a\tb\"") << false << false;
    QTest::newRow("leading zero") << list(R"("x":01)") << false << false;
    QTest::newRow("lone minus") << list(R"("x":-)") << false << false;
    QTest::newRow("dot without digits") << list(R"("x":1.)") << false << false;
    QTest::newRow("overflowing extra number") << list(R"("x":1e400)") << false << false;
    QTest::newRow("cut literal") << list(R"("x":nul)") << false << false;
    QTest::newRow("literal with tail") << list(R"("x":truex)") << false << false;
    QTest::newRow("single quotes") << QByteArray(R"([{'title':'a','createdAt':1,'updatedAt':2}])") << false
                                   << false;
    QTest::newRow("trailing text") << QByteArray("[] x") << false << false;
    QTest::newRow("two lists") << QByteArray("[][]") << false << false;
    QTest::newRow("empty text") << QByteArray("") << false << false;
    // The length is given because the constructor would otherwise stop at the NUL and leave only
    // "[".
    QTest::newRow("nul byte") << QByteArray("[\0]", 3) << false << false;
    QTest::newRow("comment") << QByteArray("[/**/]") << false << false;
}

} // namespace

// Qt Test runs the private slots as tests and feeds a test the rows of the slot with the same name
// plus _data.
class TestTodoJsonDecoder : public QObject {
    Q_OBJECT
private slots:
    void fastReaderMatchesGeneralReader_data() { addReaderRows(); }
    // Judges each row in three steps: the general reader against the table, the fast reader
    // against the general one, and decodeList against the general one. The last step also runs
    // when the fast reader declines, so it covers the way back to the general reader with its
    // exact error text.
    void fastReaderMatchesGeneralReader() {
        QFETCH(QByteArray, text);
        QFETCH(bool, fastTakes);
        QFETCH(bool, valid);
        // The size is passed along so that a NUL byte inside the text does not end it.
        const std::string_view view(text.constData(), static_cast<size_t>(text.size()));
        const Decoded reference = generic(view);
        // Checks the row itself first: a wrong expectation in the table fails here and not as a
        // fault of the fast reader.
        QCOMPARE(reference.error.isEmpty(), valid);

        bool assigned = false;
        const auto fast = TodoJsonDecoder::tryDecodeList(view, &assigned);
        QCOMPARE(fast.has_value(), fastTakes);
        if (fast) {
            QCOMPARE(assigned, reference.idsAssigned);
            QCOMPARE(difference(*fast, reference.todos), QString());
        }
        QCOMPARE(difference(viaDecodeList(view), reference), QString());
    }

    void readsBackWhatItWrites() {
        const QList<Todo> todos = sampleTodos();
        const std::string text = Todo::encodeList(todos);
        // Starts as true so that the check below proves the reader sets it to false when every
        // task has its own id.
        bool assigned = true;
        const auto fast = TodoJsonDecoder::tryDecodeList(text, &assigned);
        QVERIFY(fast);
        QVERIFY(!assigned);
        QCOMPARE(difference(*fast, todos), QString());
        QCOMPARE(fast->at(1).title, todos.at(1).title);
    }

    // The list writer prints exactly what the general JSON writer prints for the records' maps,
    // byte for byte, so files written before and after read the same everywhere.
    void writerMatchesTheGeneralWriter() {
        QList<Todo> todos = sampleTodos();
        // A high half begins the title and a low half ends it, with text between them, so neither
        // finds a partner. The times are built from raw values instead of fromMs, and both writers
        // must print the same digits for them.
        Todo odd{.id = QStringLiteral("odd"),
                 .title = QString(QChar(0xD83D)) + QStringLiteral("\x7f\x1f end ") + QString(QChar(0xDE00)),
                 .createdAt = Timestamp(-1),
                 .updatedAt = Timestamp(Timestamp::kMaxMs * 1000)};
        odd.description = QString();
        odd.tags = {QString(), QStringLiteral("\r\n\f\b")};
        odd.dueDate = Timestamp::fromMs(Timestamp::kMinMs);
        todos << odd;
        // Built from the maps of the records and printed by the general writer. The comparison is
        // by bytes, so key order, escapes and spacing all have to match.
        Json reference = Json::array();
        for (const Todo& t : todos)
            reference.push_back(t.toMap());
        QCOMPARE(QByteArray::fromStdString(Todo::encodeList(todos)),
                 QByteArray::fromStdString(json::dump(reference)));
        QCOMPARE(Todo::encodeList({}), std::string("[]"));
    }

    // An unpaired half read from a peer is stored and sent again as the same escape.
    void loneHalvesSurviveAReadAndAWrite_data() {
        // "escaped" is the title as it stands in the JSON text, "text" the title it must decode
        // to.
        QTest::addColumn<QByteArray>("escaped");
        QTest::addColumn<QString>("text");
        QTest::newRow("high") << QByteArray("开会 \\ud83d") << QString("开会 ") + QChar(0xD83D);
        QTest::newRow("low first") << QByteArray("\\udc00x") << QString(QChar(0xDC00)) + "x";
        QTest::newRow("pair stays a pair") << QByteArray("\\ud83d\\ude00") << QString::fromUtf8("😀");
        QTest::newRow("two highs") << QByteArray("\\ud83d\\ud83d\\ude00")
                                   << QString(QChar(0xD83D)) + QString::fromUtf8("😀");
    }
    void loneHalvesSurviveAReadAndAWrite() {
        QFETCH(QByteArray, escaped);
        QFETCH(QString, text);
        const QByteArray stored =
            "[{\"id\":\"a\",\"title\":\"" + escaped + "\",\"createdAt\":1,\"updatedAt\":2}]";
        const QList<Todo> read = Todo::decodeList(stored.toStdString());
        QCOMPARE(read.first().title, text);
        QCOMPARE(Todo::decodeListGeneric(stored.toStdString()).first().title, text);
        const std::string written = Todo::encodeList(read);
        const QByteArray expectedTitle = text == QString::fromUtf8("😀")     ? QByteArray("😀")
                                         : escaped.contains("ud83d\\ud83d") ? "\\ud83d😀"
                                                                            : escaped;
        QVERIFY2(QByteArray::fromStdString(written).contains("\"title\":\"" + expectedTitle + "\""),
                 written.c_str());
        QCOMPARE(Todo::decodeList(written).first().title, text);
        // Lists go through the general JSON layer.
        TodoListModel list{.id = "l", .name = text};
        QCOMPARE(TodoListModel::decodeList(TodoListModel::encodeList({list})).first().name, text);
    }

    // Damaged copies of a real list: whatever the damage, both readers agree.
    void damagedTextsDecodeAlike() {
        // Each round damages a fresh copy with one to three edits: replace, delete or insert a
        // byte, or cut the end off. When the fast reader takes the result, the general one must
        // accept it with equal records; decodeList must match in any case.
        const std::string original = Todo::encodeList(sampleTodos());
        // Bytes that matter to a JSON reader, plus a control character and bytes that break UTF-8
        // when they land alone.
        const std::string bytes = "\"\\,:{}[]0.e-nt \x01\xFF\xC3\xA9x1u";
        // A fixed seed, with plain remainders instead of a library distribution, gives the same
        // texts on each run, so a failure can be repeated.
        std::mt19937 random(8);
        int taken = 0;
        for (int round = 0; round < 3000; ++round) {
            std::string text = original;
            const int edits = 1 + static_cast<int>(random() % 3);
            // A cut at position 0 leaves nothing, and the next remainder would then divide by
            // zero.
            for (int e = 0; e < edits && !text.empty(); ++e) {
                const size_t at = random() % text.size();
                switch (random() % 4) {
                case 0:
                    text[at] = bytes[random() % bytes.size()];
                    break;
                case 1:
                    text.erase(at, 1);
                    break;
                case 2:
                    text.insert(at, 1, bytes[random() % bytes.size()]);
                    break;
                default:
                    text.resize(at);
                    break;
                }
            }
            const Decoded reference = generic(text);
            const auto fast = TodoJsonDecoder::tryDecodeList(text);
            if (fast) {
                ++taken;
                QVERIFY2(reference.error.isEmpty(), qPrintable(QString::fromStdString(text)));
                QCOMPARE(difference(*fast, reference.todos), QString());
            }
            const QString diff = difference(viaDecodeList(text), reference);
            QVERIFY2(diff.isEmpty(), qPrintable(diff + " in " + QString::fromStdString(text)));
        }
        QVERIFY(taken > 100); // the damage often leaves valid JSON that the fast reader must take
    }
};

QTEST_GUILESS_MAIN(TestTodoJsonDecoder)
#include "tst_todo_json_decoder.moc"
