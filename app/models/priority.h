#pragma once

#include <QString>
#include <optional>

namespace kv {

/// A task's priority. JSON stores the index (0 low, 1 medium, 2 high); a task of priority `high`
/// is "flagged".
enum class Priority { low = 0, medium = 1, high = 2 };

inline int priorityIndex(Priority p) {
    return static_cast<int>(p);
}

/// The priority with the given index, or none outside 0…2.
inline std::optional<Priority> priorityFromIndex(long long index) {
    if (index < 0 || index > 2) return std::nullopt;
    return static_cast<Priority>(index);
}

inline QString priorityName(Priority p) {
    switch (p) {
    case Priority::low:
        return QStringLiteral("low");
    case Priority::medium:
        return QStringLiteral("medium");
    case Priority::high:
        return QStringLiteral("high");
    }
    return QStringLiteral("low");
}

/// The priority whose value name is `name` ("low", "medium", "high"), or none.
inline std::optional<Priority> priorityFromName(const QString& name) {
    if (name == QLatin1String("low")) return Priority::low;
    if (name == QLatin1String("medium")) return Priority::medium;
    if (name == QLatin1String("high")) return Priority::high;
    return std::nullopt;
}

} // namespace kv
