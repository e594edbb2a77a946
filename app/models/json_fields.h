#pragma once

#include "timestamp.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace kv {

using Json = nlohmann::ordered_json;

/// Thrown when a stored or received record breaks its format.
class JsonFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json {

// Unpaired UTF-16 halves. A JSON text may carry an escaped half without its partner ("\ud83d",
// from a peer that counts in UTF-16); the JSON library refuses it and UTF-8 cannot hold it. The
// readers below keep it: `parse` maps each such escape onto a private code point of the last
// plane (U+10F800 + (half - 0xD800)), `toQString` turns that code point back into the half,
// `toStd` maps a half of a QString onto it, and `dump` writes it as the escape again. The 2048
// code points U+10F800..U+10FFFF are therefore reserved for this.
constexpr char32_t kLoneSurrogateBase = 0x10F800;

/// `text` with every escaped lone half replaced by its private code point in UTF-8; none when
/// there is none.
std::optional<std::string> protectLoneSurrogates(std::string_view text);
/// Replaces every private code point of a half (in UTF-8) by its "\uXXXX" escape.
void restoreLoneSurrogates(std::string& text);
/// Whether UTF-8 `s` holds a private code point of a half.
inline bool hasProtectedSurrogate(std::string_view s) {
    for (size_t i = s.find('\xF4'); i != std::string_view::npos && i + 3 < s.size();
         i = s.find('\xF4', i + 1))
        if (static_cast<unsigned char>(s[i + 1]) == 0x8F && static_cast<unsigned char>(s[i + 2]) >= 0xA0)
            return true;
    return false;
}
QString restoreSurrogatesIn(QString s);
std::string protectSurrogatesIn(const QString& s);
inline bool hasSurrogate(const QString& s) {
    for (const QChar c : s)
        if (c.isSurrogate()) return true;
    return false;
}

/// Parses a JSON text, keeping escaped lone halves (see above). Throws like `Json::parse`.
Json parse(std::string_view text);
/// Compact JSON text of `value`, lone halves written as escapes.
std::string dump(const Json& value);

inline QString fromUtf8(std::string_view s) {
    QString out = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    return hasProtectedSurrogate(s) ? restoreSurrogatesIn(std::move(out)) : out;
}
inline QString toQString(const Json& v) {
    return fromUtf8(v.get_ref<const std::string&>());
}
inline std::string toStd(const QString& s) {
    return hasSurrogate(s) ? protectSurrogatesIn(s) : s.toStdString();
}

inline const Json* find(const Json& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end() || it->is_null()) return nullptr;
    return &*it;
}
inline Json* find(Json& map, const char* key) {
    return const_cast<Json*>(find(std::as_const(map), key));
}

[[noreturn]] inline void fail(const char* record, const char* key, const char* expected, const Json* v) {
    throw JsonFormatError(std::string(record) + "." + key + ": expected " + expected + ", got " +
                          (v ? v->type_name() : "nothing"));
}

inline QString requireString(const Json& map, const char* record, const char* key) {
    const Json* v = find(map, key);
    if (!v || !v->is_string()) fail(record, key, "a string", v);
    return toQString(*v);
}

inline std::optional<QString> optionalString(const Json& map, const char* record, const char* key) {
    const Json* v = find(map, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) fail(record, key, "a string or null", v);
    return toQString(*v);
}

inline bool boolOr(const Json& map, const char* record, const char* key, bool fallback) {
    const Json* v = find(map, key);
    if (!v) return fallback;
    if (!v->is_boolean()) fail(record, key, "a bool", v);
    return v->get<bool>();
}

inline std::optional<qint64> optionalInt(const Json& map, const char* record, const char* key) {
    const Json* v = find(map, key);
    if (!v) return std::nullopt;
    if (!v->is_number_integer()) fail(record, key, "an integer", v);
    // An unsigned value above the signed range would wrap to a negative number.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        fail(record, key, "an integer in range", v);
    return v->get<std::int64_t>();
}

/// Whether milliseconds since the epoch fit a `Timestamp` (microseconds in 64 bits).
inline bool msInRange(qint64 ms) {
    return ms >= Timestamp::kMinMs && ms <= Timestamp::kMaxMs;
}

/// A time in milliseconds since the epoch; a value a `Timestamp` cannot hold is an error of the
/// field, never a wrapped instant.
inline std::optional<Timestamp> optionalTime(const Json& map, const char* record, const char* key) {
    const auto ms = optionalInt(map, record, key);
    if (!ms) return std::nullopt;
    if (!msInRange(*ms)) fail(record, key, "a time in range", find(map, key));
    return Timestamp::fromMs(*ms);
}

inline Json fromOptional(const std::optional<QString>& s) {
    return s ? Json(toStd(*s)) : Json(nullptr);
}
inline Json fromOptional(const std::optional<Timestamp>& t) {
    return t ? Json(t->toMs()) : Json(nullptr);
}

} // namespace json
} // namespace kv
