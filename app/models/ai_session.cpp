/*
 * Saves chat sessions as JSON and reads them back strictly, so that a damaged record raises an
 * error instead of losing content unnoticed. A session's own keys are fixed, but a message is an
 * ordered list of keys and texts, so keys without a special meaning here survive a load and a save
 * in their places. Titles and times are the lenient part and fall back to defaults.
 */
#include "models/ai_session.h"

#include <algorithm>
#include <string>

namespace kv {

std::optional<QString> AIMessage::value(const QString& key) const {
    for (const auto& [k, v] : entries)
        if (k == key) return v;
    return std::nullopt;
}

void AIMessage::insert(const QString& key, const QString& text) {
    // Replacing the entry keeps each key single. A second entry under the same key would have no
    // effect on value, which returns the first match.
    for (auto& entry : entries)
        if (entry.first == key) {
            entry.second = text;
            return;
        }
    entries.emplace_back(key, text);
}

// The text names no zone, so it keeps the clock reading and not the moment: 09:00 saved in one
// time zone is read as 09:00 in another.
QString AISession::isoLocal(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

Json AISession::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["title"] = json::toStd(title);
    out["createdAt"] = json::toStd(isoLocal(createdAt));
    out["updatedAt"] = json::toStd(isoLocal(updatedAt));
    Json list = Json::array();
    for (const AIMessage& m : messages) {
        Json message = Json::object();
        for (const auto& [key, text] : m.entries)
            message[json::toStd(key)] = json::toStd(text);
        list.push_back(std::move(message));
    }
    out["messages"] = std::move(list);
    return out;
}

namespace {

QDateTime parseTime(const Json& map, const char* key, const QDateTime& fallback) {
    const Json* v = json::find(map, key);
    if (!v || !v->is_string()) return fallback;
    // A text without a zone, as isoLocal writes it, is taken as local time; one with an offset or
    // "Z" is converted to local time below.
    const QDateTime parsed = QDateTime::fromString(json::toQString(*v), Qt::ISODateWithMs);
    return parsed.isValid() ? parsed.toLocalTime() : fallback;
}

} // namespace

AISession AISession::fromJson(const Json& map, const QDateTime& loadTime) {
    static constexpr const char* kRecord = "AISession";
    if (!map.is_object()) throw JsonFormatError("AISession: expected an object");
    // A session is read whole or not at all: a missing "messages" or a key of another name (a
    // damaged "mersages") would otherwise read as a conversation without its messages, and the
    // next save would write it back empty.
    if (!map.contains("messages")) json::fail(kRecord, "messages", "a list", nullptr);
    for (auto it = map.begin(); it != map.end(); ++it) {
        // This list has to match the keys toJson writes. A field added there but not here would
        // make every newly saved session fail to load.
        static const std::string kKnown[] = {"id", "title", "createdAt", "updatedAt", "messages"};
        if (std::find(std::begin(kKnown), std::end(kKnown), it.key()) == std::end(kKnown))
            throw JsonFormatError("AISession: unknown key " + it.key());
    }
    AISession s;
    s.id = json::requireString(map, kRecord, "id");
    s.title = json::optionalString(map, kRecord, "title").value_or(kDefaultTitle);
    s.createdAt = parseTime(map, "createdAt", loadTime);
    s.updatedAt = parseTime(map, "updatedAt", loadTime);
    if (const Json* list = json::find(map, "messages")) {
        if (!list->is_array()) json::fail(kRecord, "messages", "a list", list);
        s.messages.reserve(static_cast<qsizetype>(list->size()));
        for (const Json& element : *list) {
            if (!element.is_object()) json::fail(kRecord, "messages[]", "an object", &element);
            AIMessage m;
            m.entries.reserve(static_cast<qsizetype>(element.size()));
            for (auto it = element.begin(); it != element.end(); ++it) {
                if (!it->is_string()) json::fail(kRecord, "messages[].value", "a string", &*it);
                // Keys within a JSON object are unique, so entries are appended without the search
                // that insert makes.
                m.entries.emplace_back(QString::fromStdString(it.key()), json::toQString(*it));
            }
            s.messages.push_back(std::move(m));
        }
    }
    return s;
}

AISession AISession::copyWith(const QDateTime& newUpdatedAt, std::optional<QString> newTitle,
                              std::optional<QList<AIMessage>> newMessages) const {
    AISession s = *this;
    s.updatedAt = newUpdatedAt;
    if (newTitle) s.title = std::move(*newTitle);
    // An empty list counts as given and removes all messages; only nullopt keeps them.
    if (newMessages) s.messages = std::move(*newMessages);
    return s;
}

} // namespace kv
