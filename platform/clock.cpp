/*
 * Answers the time from one replaceable process-wide function, or from the system clock while that
 * function is empty.
 */
#include "clock.h"

namespace kv {

namespace {
std::function<QDateTime()>& source() {
    static std::function<QDateTime()> fn;
    return fn;
}
} // namespace

QDateTime Clock::now() { return source() ? source()() : QDateTime::currentDateTime(); }
qint64 Clock::nowMs() { return now().toMSecsSinceEpoch(); }
void Clock::set(std::function<QDateTime()> fn) { source() = std::move(fn); }
void Clock::setFixed(const QDateTime& t) {
    // The lambda keeps its own copy of `t`, which outlives the call.
    source() = [t] { return t; };
}

} // namespace kv
