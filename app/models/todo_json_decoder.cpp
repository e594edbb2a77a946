#include "todo_json_decoder.h"

#include <cstring>
#include <string>

namespace kv {

namespace {

/// Thrown inside the scanner when the text is not one it takes; caught in `tryDecodeList`.
struct NotTaken {};

// Marked noreturn so that value-returning functions such as `utf8Sequence` can end with this call,
// and code after a check may rely on the check having passed.
[[noreturn]] void notTaken() {
    throw NotTaken{};
}

/// Deeper nesting inside an unknown value is left to the general reader.
constexpr int kMaxDepth = 200;
/// Integers of up to 18 digits fit a signed 64-bit value; longer ones are left to the general reader.
constexpr std::ptrdiff_t kMaxIntegerDigits = 18;
/// A decimal without exponent overflows a double only past 308 integer digits.
constexpr std::ptrdiff_t kMaxDecimalDigits = 300;

enum class Field {
    other,
    id,
    title,
    description,
    isCompleted,
    isDeleted,
    dueDate,
    dueDay,
    priority,
    listId,
    tags,
    taskTime,
    timeRange,
    createdAt,
    updatedAt
};

// Picks by length first, so a key is compared with at most four names: "dueDay" has 6 bytes and is
// tested only against "listId" and itself. The case label must equal the length of the names under
// it; a name placed under a wrong length would never match and its field would be skipped as
// `other`. The match is exact and case-sensitive, on the key after unescaping.
Field fieldOf(std::string_view key) {
    switch (key.size()) {
    case 2:
        if (key == "id") return Field::id;
        break;
    case 4:
        if (key == "tags") return Field::tags;
        break;
    case 5:
        if (key == "title") return Field::title;
        break;
    case 6:
        if (key == "listId") return Field::listId;
        if (key == "dueDay") return Field::dueDay;
        break;
    case 7:
        if (key == "dueDate") return Field::dueDate;
        break;
    case 8:
        if (key == "priority") return Field::priority;
        if (key == "taskTime") return Field::taskTime;
        break;
    case 9:
        if (key == "isDeleted") return Field::isDeleted;
        if (key == "timeRange") return Field::timeRange;
        if (key == "createdAt") return Field::createdAt;
        if (key == "updatedAt") return Field::updatedAt;
        break;
    case 11:
        if (key == "description") return Field::description;
        if (key == "isCompleted") return Field::isCompleted;
        break;
    default:
        break;
    }
    return Field::other;
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Gives 0 to 15, or -1 for a byte that is no hex digit; `hex4` relies on the negative value to
// refuse the text.
int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// A field as read so far. A repeated key replaces the earlier value, as in the document tree
/// (the last one wins); null is the same as no value.
struct TodoFields {
    // `timeRange` is kept apart from `taskTime` so that the choice between them does not depend on
    // which key comes first in the text.
    std::optional<QString> id, title, description, listId, taskTime, timeRange, dueDay;
    std::optional<bool> isCompleted, isDeleted;
    // Raw numbers, not yet checked for range. The check waits until the whole map is read, so an
    // out-of-range `createdAt` followed by a valid repeated one is still accepted, as the last
    // value wins.
    std::optional<qint64> dueDate, priority, createdAt, updatedAt;
    std::optional<QStringList> tags;
};

// A one-way reader over text it does not own: the bytes must outlive it, and `list` can run once,
// since it leaves the position at the end. The reading functions share a contract: they are
// entered with the position on the first byte of their value, spaces already skipped, and leave it
// just past the value, so the caller skips spaces before and after.
class Scanner {
public:
    explicit Scanner(std::string_view text)
        : m_p(reinterpret_cast<const unsigned char*>(text.data())), m_end(m_p + text.size()) {}

    QList<Todo> list(bool& idsAssigned) {
        QList<Todo> todos;
        // Only a capacity: the loop below appends whatever records it finds, and the count does
        // not limit them.
        todos.reserve(expectedCount());
        skipSpace();
        expect('[');
        skipSpace();
        if (peek() == ']') {
            ++m_p;
        } else {
            for (;;) {
                skipSpace();
                todos.push_back(todo(idsAssigned));
                skipSpace();
                if (peek() == ',') {
                    ++m_p;
                    continue;
                }
                expect(']');
                break;
            }
        }
        skipSpace();
        // Anything but white space after the closing bracket makes the whole text refused, even
        // though all records were read.
        if (m_p != m_end) notTaken();
        return todos;
    }

private:
    /// At least the number of records the scanner takes from the text: the number of "updatedAt"
    /// keys, which every record it takes has (inside a string the same characters would have an
    /// escaped quote). Reserving it makes the list's block once, at its final size; a growing list
    /// would copy itself and keep up to as much room again unused.
    qsizetype expectedCount() const {
        // Found by its capital letter, which is rare in the text: one byte search over the whole
        // text and a comparison per hit.
        constexpr std::string_view key = "\"updatedAt\":";
        constexpr size_t capital = key.find('A');
        qsizetype count = 0;
        // The search starts 8 bytes in, at the place of the capital letter in the earliest
        // possible key, so `hit - capital` cannot point before the text.
        const auto* p = m_p + capital;
        while (p + (key.size() - capital) <= m_end) {
            const auto* hit = static_cast<const unsigned char*>(std::memchr(p, 'A', size_t(m_end - p)));
            // The key has 12 bytes and its capital letter is at index 8, so 4 bytes, from the
            // letter to the colon, must remain for the comparison to stay inside the text.
            if (!hit || hit + (key.size() - capital) > m_end) break;
            if (std::memcmp(hit - capital, key.data(), key.size()) == 0) ++count;
            p = hit + 1;
        }
        return count;
    }

    // The next byte to read; it stays between the start of the text and `m_end`, one past the last
    // byte.
    const unsigned char* m_p;
    const unsigned char* m_end;
    /// The unescaped bytes of the last string that held escapes.
    std::string m_buffer;

    // Gives 0 at the end of the text. A real zero byte looks the same, which is harmless because
    // no caller accepts 0: both lead to a refusal. A match with any other character proves that a
    // byte is there, so `++m_p` may follow without a bounds check.
    unsigned char peek() const { return m_p < m_end ? *m_p : 0; }

    void expect(unsigned char c) {
        if (m_p >= m_end || *m_p != c) notTaken();
        ++m_p;
    }

    void skipSpace() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    // Does not look at what follows the word. In "nullx" the word is consumed and the "x" is then
    // refused by the caller, which expects a comma or a closing bracket.
    void literal(std::string_view word) {
        if (static_cast<size_t>(m_end - m_p) < word.size() ||
            std::string_view(reinterpret_cast<const char*>(m_p), word.size()) != word)
            notTaken();
        m_p += word.size();
    }

    /// Past one well-formed multi-byte UTF-8 sequence starting at `q` (no overlong forms, no
    /// surrogates, nothing above U+10FFFF).
    const unsigned char* utf8Sequence(const unsigned char* q) const {
        // Bytes must be tested in order: the end check on `q + 1` throws before `q + 2` is looked
        // at, so a sequence cut off by the end of the text is refused without reading past it.
        auto need = [&](const unsigned char* r, unsigned char lo, unsigned char hi) {
            if (r >= m_end || *r < lo || *r > hi) notTaken();
        };
        const unsigned char c = *q;
        // Lead bytes C0 and C1 could only start overlong forms and fall through to the refusal at
        // the end, as do lone continuation bytes and F5 and above.
        if (c >= 0xC2 && c <= 0xDF) {
            need(q + 1, 0x80, 0xBF);
            return q + 2;
        }
        if (c >= 0xE0 && c <= 0xEF) {
            // The second byte carries the limits: after E0 it starts at A0, since lower values
            // would fit two bytes, and after ED it stops at 9F, since ED A0 would begin the
            // surrogates at U+D800.
            need(q + 1, c == 0xE0 ? 0xA0 : 0x80, c == 0xED ? 0x9F : 0xBF);
            need(q + 2, 0x80, 0xBF);
            return q + 3;
        }
        if (c >= 0xF0 && c <= 0xF4) {
            // After F0 the second byte starts at 90, which is U+10000; after F4 it stops at 8F,
            // which ends at U+10FFFF.
            need(q + 1, c == 0xF0 ? 0x90 : 0x80, c == 0xF4 ? 0x8F : 0xBF);
            need(q + 2, 0x80, 0xBF);
            need(q + 3, 0x80, 0xBF);
            return q + 4;
        }
        notTaken();
    }

    unsigned hex4() {
        if (m_end - m_p < 4) notTaken();
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hexValue(m_p[i]);
            if (h < 0) notTaken();
            v = v * 16 + static_cast<unsigned>(h);
        }
        m_p += 4;
        return v;
    }

    // Appends one code point as one to four bytes, chosen by its size; for 0xE9 that is C3 A9. It
    // does not check the code point: the caller must have replaced surrogate halves before.
    void appendUtf8(unsigned cp) {
        if (cp < 0x80) {
            m_buffer.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            m_buffer.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            m_buffer.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            m_buffer.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            m_buffer.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            m_buffer.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            m_buffer.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            m_buffer.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            m_buffer.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            m_buffer.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    /// The UTF-8 bytes of the string at the current position, unescaped. The view is valid until
    /// the next string is read.
    std::string_view string() {
        // Two stages: while no backslash appears, nothing is copied and the result is a view
        // straight into the text. At the first backslash the part read so far moves to `m_buffer`,
        // and the rest is appended there unescaped.
        expect('"');
        const unsigned char* start = m_p;
        for (;;) {
            if (m_p >= m_end) notTaken();
            const unsigned char c = *m_p;
            if (c == '"') {
                const std::string_view raw(reinterpret_cast<const char*>(start), size_t(m_p - start));
                ++m_p;
                return raw;
            }
            if (c == '\\') break;
            // JSON forbids raw control characters in strings, so a plain line break or tab inside
            // the quotes is refused; only its escaped form is taken.
            if (c < 0x20) notTaken();
            m_p = c < 0x80 ? m_p + 1 : utf8Sequence(m_p);
        }
        // The position still stands on the backslash, so the loop below handles this first escape
        // like any later one.
        m_buffer.assign(reinterpret_cast<const char*>(start), size_t(m_p - start));
        for (;;) {
            if (m_p >= m_end) notTaken();
            const unsigned char c = *m_p;
            if (c == '"') {
                ++m_p;
                return m_buffer;
            }
            if (c < 0x20) notTaken();
            if (c >= 0x80) {
                const unsigned char* next = utf8Sequence(m_p);
                m_buffer.append(reinterpret_cast<const char*>(m_p), size_t(next - m_p));
                m_p = next;
                continue;
            }
            ++m_p;
            if (c != '\\') {
                m_buffer.push_back(static_cast<char>(c));
                continue;
            }
            if (m_p >= m_end) notTaken();
            switch (*m_p++) {
            case '"':
                m_buffer.push_back('"');
                break;
            case '\\':
                m_buffer.push_back('\\');
                break;
            case '/':
                m_buffer.push_back('/');
                break;
            case 'b':
                m_buffer.push_back('\b');
                break;
            case 'f':
                m_buffer.push_back('\f');
                break;
            case 'n':
                m_buffer.push_back('\n');
                break;
            case 'r':
                m_buffer.push_back('\r');
                break;
            case 't':
                m_buffer.push_back('\t');
                break;
            case 'u': {
                unsigned cp = hex4();
                if (cp >= 0xD800 && cp <= 0xDBFF && m_end - m_p >= 6 && m_p[0] == '\\' && m_p[1] == 'u') {
                    const unsigned char* mark = m_p;
                    m_p += 2;
                    const unsigned low = hex4();
                    if (low >= 0xDC00 && low <= 0xDFFF)
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    else
                        m_p = mark; // the next escape is read on its own
                }
                // A half without its partner is kept as the JSON layer keeps it.
                if (cp >= 0xD800 && cp <= 0xDFFF) cp = json::kLoneSurrogateBase + (cp - 0xD800);
                appendUtf8(cp);
                break;
            }
            default:
                notTaken();
            }
        }
    }

    // Converts at once, before another call of `string` can overwrite `m_buffer`.
    QString qstring() { return json::fromUtf8(string()); }

    /// A number; its value when it is an integer, none when it has a fraction. Exponents and
    /// integers of more than 18 digits are left to the general reader.
    std::optional<qint64> number() {
        const bool negative = peek() == '-';
        if (negative) ++m_p;
        const unsigned char* digits = m_p;
        // A leading zero ends the integer part, as JSON demands: for "012" the number is 0, and
        // the caller then refuses the "1" where a separator belongs.
        if (peek() == '0') {
            ++m_p;
        } else if (peek() >= '1' && peek() <= '9') {
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        } else {
            notTaken();
        }
        const std::ptrdiff_t integerDigits = m_p - digits;
        bool fraction = false;
        if (peek() == '.') {
            fraction = true;
            ++m_p;
            if (!isDigit(peek())) notTaken();
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        }
        // Tested before the fraction is judged, so "1.5e3" is refused as well as "2e3".
        if (peek() == 'e' || peek() == 'E') notTaken();
        if (fraction) {
            if (integerDigits > kMaxDecimalDigits) notTaken();
            return std::nullopt;
        }
        // Must come before the loop below: with at most 18 digits neither the sum nor its negation
        // can overflow. Some 19-digit values would fit too, but they are refused without looking
        // closer.
        if (integerDigits > kMaxIntegerDigits) notTaken();
        qint64 v = 0;
        for (const unsigned char* q = digits; q < m_p; ++q)
            v = v * 10 + (*q - '0');
        return negative ? -v : v;
    }

    /// Skips one value of any type, checking it fully.
    void skipValue(int depth) {
        // Bounds the recursion, and with it the stack used by hostile-looking or merely odd input
        // such as thousands of opening brackets. Callers start at 0 and each level adds one, so a
        // value at depth 200 is still read and one at 201 is refused.
        if (depth > kMaxDepth) notTaken();
        switch (peek()) {
        case '"':
            string();
            return;
        case '{':
            ++m_p;
            skipSpace();
            if (peek() == '}') {
                ++m_p;
                return;
            }
            for (;;) {
                skipSpace();
                string();
                skipSpace();
                expect(':');
                skipSpace();
                skipValue(depth + 1);
                skipSpace();
                if (peek() == ',') {
                    ++m_p;
                    continue;
                }
                expect('}');
                return;
            }
        case '[':
            ++m_p;
            skipSpace();
            if (peek() == ']') {
                ++m_p;
                return;
            }
            for (;;) {
                skipSpace();
                skipValue(depth + 1);
                skipSpace();
                if (peek() == ',') {
                    ++m_p;
                    continue;
                }
                expect(']');
                return;
            }
        case 't':
            literal("true");
            return;
        case 'f':
            literal("false");
            return;
        case 'n':
            literal("null");
            return;
        default:
            // Whatever starts none of the other types must be a number; `number` refuses any other
            // byte, including the 0 that marks the end of the text.
            number();
            return;
        }
    }

    /// True for a null (consumed), false when a value of another type follows.
    bool null() {
        // An "n" commits to null: "nul" or "none" is refused by `literal` and does not come back
        // as false.
        if (peek() != 'n') return false;
        literal("null");
        return true;
    }

    void readString(std::optional<QString>& out) {
        if (null())
            out.reset();
        else if (peek() == '"')
            out = qstring();
        else
            notTaken();
    }

    void readBool(std::optional<bool>& out) {
        if (null()) {
            out.reset();
        } else if (peek() == 't') {
            literal("true");
            out = true;
        } else if (peek() == 'f') {
            literal("false");
            out = false;
        } else {
            notTaken();
        }
    }

    void readInteger(std::optional<qint64>& out) {
        if (null()) {
            out.reset();
            return;
        }
        const unsigned char c = peek();
        if (c != '-' && !isDigit(c)) notTaken();
        out = number();
        if (!out) notTaken(); // a decimal where an integer belongs
    }

    void readTags(std::optional<QStringList>& out) {
        if (null()) {
            out.reset();
            return;
        }
        expect('[');
        // Collected in a fresh list and moved out at the end, so a repeated "tags" key replaces
        // the earlier tags and does not add to them.
        QStringList tags;
        skipSpace();
        if (peek() == ']') {
            ++m_p;
        } else {
            for (;;) {
                skipSpace();
                // A null is allowed in place of the whole list but not as a tag.
                if (peek() != '"') notTaken();
                tags.push_back(qstring());
                skipSpace();
                if (peek() == ',') {
                    ++m_p;
                    continue;
                }
                expect(']');
                break;
            }
        }
        out = std::move(tags);
    }

    // Works in two steps: it collects the fields in whatever order they come, then checks them and
    // builds the record. An empty map passes the first step and fails the second, as title and
    // both times are required.
    Todo todo(bool& idsAssigned) {
        expect('{');
        TodoFields f;
        skipSpace();
        if (peek() == '}') {
            ++m_p;
        } else {
            for (;;) {
                skipSpace();
                const Field field = fieldOf(string());
                skipSpace();
                expect(':');
                skipSpace();
                switch (field) {
                case Field::id:
                    readString(f.id);
                    break;
                case Field::title:
                    readString(f.title);
                    break;
                case Field::description:
                    readString(f.description);
                    break;
                case Field::listId:
                    readString(f.listId);
                    break;
                case Field::taskTime:
                    readString(f.taskTime);
                    break;
                case Field::timeRange:
                    readString(f.timeRange);
                    break;
                case Field::isCompleted:
                    readBool(f.isCompleted);
                    break;
                case Field::isDeleted:
                    readBool(f.isDeleted);
                    break;
                case Field::dueDate:
                    readInteger(f.dueDate);
                    break;
                case Field::dueDay:
                    // Only a text can be a due day; any other value reads as none, as in fromMap.
                    if (peek() == '"')
                        f.dueDay = qstring();
                    else {
                        // Also drops the text of an earlier "dueDay", so that the last value wins
                        // here too.
                        f.dueDay.reset();
                        skipValue(0);
                    }
                    break;
                case Field::priority:
                    readInteger(f.priority);
                    break;
                case Field::createdAt:
                    readInteger(f.createdAt);
                    break;
                case Field::updatedAt:
                    readInteger(f.updatedAt);
                    break;
                case Field::tags:
                    readTags(f.tags);
                    break;
                case Field::other:
                    skipValue(0);
                    break;
                }
                skipSpace();
                if (peek() == ',') {
                    ++m_p;
                    // The next round must begin with a key, so a comma right before the closing
                    // brace is refused.
                    continue;
                }
                expect('}');
                break;
            }
        }
        // The rules of Todo::fromMap; a map it would reject is left to it for the error.
        if (!f.title || !f.createdAt || !f.updatedAt) notTaken();
        // Must stand before the `Timestamp::fromMs` calls below, which then see only values in
        // range. The due date is optional and is checked only when present.
        if (!json::msInRange(*f.createdAt) || !json::msInRange(*f.updatedAt) ||
            (f.dueDate && !json::msInRange(*f.dueDate)))
            notTaken();
        Priority priority = Priority::low;
        // No priority, or null, means low; a number that `priorityFromIndex` does not know refuses
        // the text and is not replaced by low.
        if (f.priority) {
            const auto p = priorityFromIndex(*f.priority);
            if (!p) notTaken();
            priority = *p;
        }
        // Missing and null ids count alike; an empty text is an id and is kept. The flag is not
        // lowered for later records, so one such record marks the whole list.
        if (!f.id) idsAssigned = true;
        std::optional<Timestamp> dueDate;
        std::optional<QDate> dueDay;
        // The day is looked at only when there is a due date, which keeps the rule that `dueDay`
        // is not set without `dueDate`. A text that is no valid day, such as "2024-02-30", gives
        // none and leaves the due date in place.
        if (f.dueDate) {
            dueDate = Timestamp::fromMs(*f.dueDate);
            if (f.dueDay) dueDay = parseDueDay(*f.dueDay);
        }
        // The strings are moved out of `f`, which is not used afterwards. `timeRange` counts only
        // when `taskTime` is absent or null; an empty `taskTime` text still wins over it.
        return Todo{.id = f.id ? std::move(*f.id) : newUuid(),
                    .title = std::move(*f.title),
                    .description = std::move(f.description),
                    .isCompleted = f.isCompleted.value_or(false),
                    .isDeleted = f.isDeleted.value_or(false),
                    .dueDate = dueDate,
                    .dueDay = dueDay,
                    .priority = priority,
                    .createdAt = Timestamp::fromMs(*f.createdAt),
                    .updatedAt = Timestamp::fromMs(*f.updatedAt),
                    .listId = std::move(f.listId),
                    .tags = f.tags ? std::move(*f.tags) : QStringList{},
                    .taskTime = f.taskTime ? std::move(f.taskTime) : std::move(f.timeRange)};
    }
};

} // namespace

// Only `NotTaken` is turned into an empty result; other exceptions, such as a failed allocation,
// pass through to the caller.
std::optional<QList<Todo>> TodoJsonDecoder::tryDecodeList(std::string_view text, bool* idsAssigned) {
    try {
        // A local flag, so a text refused halfway leaves the caller's flag as it was. On success
        // the flag is written either way, false included.
        bool assigned = false;
        QList<Todo> todos = Scanner(text).list(assigned);
        if (idsAssigned) *idsAssigned = assigned;
        return todos;
    } catch (const NotTaken&) {
        return std::nullopt;
    }
}

} // namespace kv
