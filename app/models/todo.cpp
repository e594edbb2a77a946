#include "todo.h"

#include "todo_json_decoder.h"

#include <QUuid>

namespace kv {

QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

namespace {
constexpr const char* kRecord = "Todo";

QStringList readTags(const Json& map) {
    const Json* v = json::find(map, "tags");
    QStringList tags;
    // An absent or null list reads as no tags, whereas a wrong type, or one element that is not a
    // string, rejects the record.
    if (!v) return tags;
    if (!v->is_array()) json::fail(kRecord, "tags", "a list", v);
    tags.reserve(static_cast<qsizetype>(v->size()));
    for (const auto& e : *v) {
        if (!e.is_string()) json::fail(kRecord, "tags[]", "a string", &e);
        tags << json::toQString(e);
    }
    return tags;
}

/// A due day as stored: "yyyy-MM-dd" exactly. Anything else reads as no due day, so the record
/// keeps its due instant (a key of a newer writer must not make the whole task unreadable).
std::optional<QDate> readDueDay(const Json& map) {
    const Json* v = json::find(map, "dueDay");
    if (!v || !v->is_string()) return std::nullopt;
    return parseDueDay(json::toQString(*v));
}

Timestamp requireTime(const Json& map, const char* key) {
    auto time = json::optionalTime(map, kRecord, key);
    // `optionalTime` gives none for both an absent and a null field, so both are reported as "got
    // nothing".
    if (!time) json::fail(kRecord, key, "an integer", nullptr);
    return *time;
}
} // namespace

std::optional<QDate> parseDueDay(const QString& text) {
    // The shape is checked before Qt parses the text: "2024-2-03" fails on its length.
    // "2024-02-30" has the right shape and is refused by `isValid` below.
    if (text.size() != 10 || text.at(4) != u'-' || text.at(7) != u'-') return std::nullopt;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text.at(i) < u'0' || text.at(i) > u'9') return std::nullopt;
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (!day.isValid()) return std::nullopt;
    return day;
}

QString formatDueDay(QDate day) {
    // Empty for a year outside 0..9999, which is then not written at all.
    return day.toString(Qt::ISODate);
}

// Uses the system's time zone, so the same day gives different instants on differently set
// machines. Where a clock change skips midnight, `startOfDay` gives the first moment that exists.
Timestamp dueDayStart(QDate day) {
    return Timestamp::fromDateTime(day.startOfDay());
}

// The stored day survives a change of time zone. For 2024-05-01 set at UTC+8 the instant is 16:00
// UTC on 30 April; read at UTC, `localDate` alone would say 30 April, while `dueDay` still says 1
// May.
std::optional<QDate> Todo::dueLocalDay() const {
    if (!dueDate) return std::nullopt;
    if (dueDay) return dueDay;
    return dueDate->localDate();
}

// With a due day, the instant is worked out anew for the current time zone and the stored
// `dueDate` serves just as the sign that a date is set.
std::optional<Timestamp> Todo::dueInstant() const {
    if (!dueDate) return std::nullopt;
    if (dueDay) return dueDayStart(*dueDay);
    return dueDate;
}

// `Json` keeps keys in insertion order, so the order of these assignments is the order in the
// output. Unset optional fields are written as null, except `dueDay`, which is left out.
Json Todo::toMap() const {
    Json tagList = Json::array();
    for (const auto& t : tags)
        tagList.push_back(json::toStd(t));
    Json m = Json::object();
    m["id"] = json::toStd(id);
    m["title"] = json::toStd(title);
    m["description"] = json::fromOptional(description);
    m["isCompleted"] = isCompleted;
    m["isDeleted"] = isDeleted;
    m["dueDate"] = json::fromOptional(dueDate);
    if (dueDate && dueDay && !formatDueDay(*dueDay).isEmpty())
        m["dueDay"] = json::toStd(formatDueDay(*dueDay));
    m["priority"] = priorityIndex(priority);
    m["listId"] = json::fromOptional(listId);
    m["tags"] = std::move(tagList);
    m["taskTime"] = json::fromOptional(taskTime);
    m["createdAt"] = createdAt.toMs();
    m["updatedAt"] = updatedAt.toMs();
    return m;
}

Todo Todo::fromMap(const Json& map) {
    if (!map.is_object()) throw JsonFormatError(std::string("Todo: expected a map, got ") + map.type_name());
    auto id = json::optionalString(map, kRecord, "id");
    QString title = json::requireString(map, kRecord, "title");
    auto description = json::optionalString(map, kRecord, "description");
    const bool isCompleted = json::boolOr(map, kRecord, "isCompleted", false);
    const bool isDeleted = json::boolOr(map, kRecord, "isDeleted", false);
    std::optional<Timestamp> dueDate;
    dueDate = json::optionalTime(map, kRecord, "dueDate");
    // A due day without a due instant is dropped on reading, matching `toMap`, which does not
    // write one.
    const std::optional<QDate> dueDay = dueDate ? readDueDay(map) : std::nullopt;
    Priority priority = Priority::low;
    // A missing or null priority stays low; an index such as 3 is an error rather than being
    // clamped.
    if (auto index = json::optionalInt(map, kRecord, "priority")) {
        auto p = priorityFromIndex(*index);
        if (!p)
            throw JsonFormatError("Todo.priority: value " + std::to_string(*index) + " not in range 0..2");
        priority = *p;
    }
    auto listId = json::optionalString(map, kRecord, "listId");
    QStringList tags = readTags(map);
    auto taskTime = json::optionalString(map, kRecord, "taskTime");
    // `timeRange` is read when `taskTime` is absent or null. `toMap` writes the value back under
    // `taskTime`, so the other key disappears on the next save.
    if (!taskTime) taskTime = json::optionalString(map, kRecord, "timeRange");
    const Timestamp createdAt = requireTime(map, "createdAt");
    const Timestamp updatedAt = requireTime(map, "updatedAt");
    // A record without an id gets a different UUID on every read until it is saved, which is why
    // the list readers report it through `idsAssigned`. An empty string counts as an id and is
    // kept.
    return Todo{.id = id ? std::move(*id) : newUuid(),
                .title = std::move(title),
                .description = std::move(description),
                .isCompleted = isCompleted,
                .isDeleted = isDeleted,
                .dueDate = dueDate,
                .dueDay = dueDay,
                .priority = priority,
                .createdAt = createdAt,
                .updatedAt = updatedAt,
                .listId = std::move(listId),
                .tags = std::move(tags),
                .taskTime = std::move(taskTime)};
}

Todo Todo::copyWith(const TodoChanges& c) const {
    return copyWith(Timestamp::now(), c);
}

// Applies set values first and the clear flags last, so a clear flag wins when both are given for
// one field. `updatedAt` is replaced even when `c` changes nothing.
Todo Todo::copyWith(Timestamp updatedAt, const TodoChanges& c) const {
    Todo t = *this;
    if (c.title) t.title = *c.title;
    if (c.description) t.description = c.description;
    if (c.isCompleted) t.isCompleted = *c.isCompleted;
    if (c.isDeleted) t.isDeleted = *c.isDeleted;
    // A new day also sets the instant to its start, and takes precedence over a `dueDate` in the
    // same change.
    if (c.dueDay) {
        t.dueDay = c.dueDay;
        t.dueDate = dueDayStart(*c.dueDay);
    } else if (c.dueDate) {
        t.dueDate = c.dueDate;
        // The old day would otherwise override the new instant in `dueLocalDay` and `dueInstant`.
        t.dueDay.reset();
    }
    if (c.priority) t.priority = *c.priority;
    if (c.listId) t.listId = c.listId;
    if (c.tags) t.tags = *c.tags;
    if (c.taskTime) t.taskTime = c.taskTime;
    if (c.clearDescription) t.description.reset();
    if (c.clearDueDate) {
        t.dueDate.reset();
        t.dueDay.reset();
    }
    if (c.clearListId) t.listId.reset();
    if (c.clearTaskTime) t.taskTime.reset();
    t.updatedAt = updatedAt;
    return t;
}

namespace {

/// Appends `s` as a JSON string, escaped as the general JSON writer does (its compact form, UTF-8
/// kept as it is: only quotes, backslashes and control characters are escaped).
/// A lone UTF-16 half goes in as its private code point; `encodeList` turns it into the escape.
void appendJsonString(std::string& out, const QString& s) {
    const std::string utf8 = json::toStd(s);
    out.push_back('"');
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        // The run of bytes that need no escape goes in whole.
        const char* run = p;
        // Bytes of multi-byte UTF-8 characters are 0x80 and above; without the cast they could be
        // negative as `char` and be taken for control characters.
        while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\')
            ++p;
        out.append(run, size_t(p - run));
        if (p == end) break;
        const unsigned char c = static_cast<unsigned char>(*p++);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.append(escaped, sizeof escaped);
            break;
        }
        }
    }
    out.push_back('"');
}

void appendJsonOptional(std::string& out, const std::optional<QString>& s) {
    if (s)
        appendJsonString(out, *s);
    else
        out += "null";
}

void appendJsonInt(std::string& out, qint64 v) {
    out += std::to_string(v);
}

} // namespace

std::string Todo::encodeList(const QList<Todo>& todos) {
    // Written straight into one buffer, in the form (and key order) of `toMap` as the general
    // JSON writer prints it: a whole-list save makes no tree of 10,000 maps first.
    std::string out;
    // 256 bytes a task is an estimate to limit reallocation; longer tasks simply make the buffer
    // grow.
    out.reserve(size_t(todos.size()) * 256 + 2);
    out.push_back('[');
    bool first = true;
    for (const Todo& t : todos) {
        if (!first) out.push_back(',');
        first = false;
        out += "{\"id\":";
        appendJsonString(out, t.id);
        out += ",\"title\":";
        appendJsonString(out, t.title);
        out += ",\"description\":";
        appendJsonOptional(out, t.description);
        out += t.isCompleted ? ",\"isCompleted\":true" : ",\"isCompleted\":false";
        out += t.isDeleted ? ",\"isDeleted\":true" : ",\"isDeleted\":false";
        out += ",\"dueDate\":";
        if (t.dueDate) {
            appendJsonInt(out, t.dueDate->toMs());
            // Empty both without a due day and for a year that cannot be written, so one test
            // covers the two. The text holds digits and hyphens, which need no escaping.
            const QString day = t.dueDay ? formatDueDay(*t.dueDay) : QString();
            if (!day.isEmpty()) {
                out += ",\"dueDay\":\"";
                out += day.toStdString();
                out.push_back('"');
            }
        } else {
            out += "null";
        }
        out += ",\"priority\":";
        appendJsonInt(out, priorityIndex(t.priority));
        out += ",\"listId\":";
        appendJsonOptional(out, t.listId);
        out += ",\"tags\":[";
        for (qsizetype i = 0; i < t.tags.size(); ++i) {
            if (i > 0) out.push_back(',');
            appendJsonString(out, t.tags.at(i));
        }
        out += "],\"taskTime\":";
        appendJsonOptional(out, t.taskTime);
        out += ",\"createdAt\":";
        appendJsonInt(out, t.createdAt.toMs());
        out += ",\"updatedAt\":";
        appendJsonInt(out, t.updatedAt.toMs());
        out.push_back('}');
    }
    out.push_back(']');
    // Must follow the escaping of the strings: an escape inserted earlier would have its backslash
    // doubled by `appendJsonString` and be read back as plain text.
    json::restoreLoneSurrogates(out);
    return out;
}

QList<Todo> Todo::decodeList(std::string_view text, bool* idsAssigned) {
    if (auto todos = TodoJsonDecoder::tryDecodeList(text, idsAssigned)) return std::move(*todos);
    return decodeListGeneric(text, idsAssigned);
}

// Fails as a whole: the exception from one unreadable element discards the tasks already read and
// leaves `idsAssigned` untouched.
QList<Todo> Todo::decodeListGeneric(std::string_view text, bool* idsAssigned) {
    const Json array = json::parse(text);
    if (!array.is_array()) throw JsonFormatError(std::string("expected a list, got ") + array.type_name());
    QList<Todo> todos;
    todos.reserve(static_cast<qsizetype>(array.size()));
    bool assigned = false;
    for (const auto& element : array) {
        // A null id counts as missing, as it does in `fromMap`. An element that is not an object
        // is left for `fromMap` to reject.
        if (element.is_object() && !json::find(element, "id")) assigned = true;
        todos.push_back(fromMap(element));
    }
    if (idsAssigned) *idsAssigned = assigned;
    return todos;
}

} // namespace kv
