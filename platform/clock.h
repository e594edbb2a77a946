#pragma once

#include <QDateTime>

#include <functional>

namespace kv {

/// The injectable clock: logic that depends on "now" asks it, tests set a fixed time.
class Clock {
public:
    static QDateTime now();
    static qint64 nowMs();
    /// Replaces the clock; an empty function restores the system clock.
    static void set(std::function<QDateTime()> fn);
    static void setFixed(const QDateTime& t);
};

} // namespace kv
