#pragma once

#include "timestamp.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace kv {

using Json = nlohmann::ordered_json;

/// Thrown when a stored or received record breaks its format.
class JsonFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json {

inline QString toQString(const Json& v) {
    const auto& s = v.get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string toStd(const QString& s) {
    return s.toStdString();
}

inline const Json* find(const Json& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end() || it->is_null()) return nullptr;
    return &*it;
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
