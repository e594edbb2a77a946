#pragma once

#include <QDate>
#include <QDateTime>
#include <QtGlobal>
#include <compare>
#include <limits>

namespace kv {

/// A point in time as microseconds since the epoch. Records keep the clock's precision in memory;
/// JSON holds whole milliseconds, floored towards minus infinity (1 µs before the epoch is -1 ms).
class Timestamp {
public:
    constexpr Timestamp() = default;
    constexpr explicit Timestamp(qint64 micros) : m_micros(micros) {}

    /// The milliseconds a `Timestamp` can hold (about ±292,000 years).
    static constexpr qint64 kMaxMs = std::numeric_limits<qint64>::max() / 1000;
    static constexpr qint64 kMinMs = -kMaxMs;

    /// `ms` must lie within kMinMs..kMaxMs; readers of stored records check it first.
    static constexpr Timestamp fromMs(qint64 ms) { return Timestamp(ms * 1000); }
    static Timestamp fromDateTime(const QDateTime& dt) { return fromMs(dt.toMSecsSinceEpoch()); }
    /// Now, from the system clock: the default stamp of values made anywhere. Code that lives in a
    /// state container stamps with its container's `Clock` where a test must fix the time.
    static Timestamp now();

    constexpr qint64 micros() const { return m_micros; }
    /// Whole milliseconds since the epoch, floored.
    constexpr qint64 toMs() const { return m_micros >= 0 ? m_micros / 1000 : -((-m_micros + 999) / 1000); }
    /// The local date-time of this instant (millisecond precision).
    QDateTime toDateTime() const { return QDateTime::fromMSecsSinceEpoch(toMs()); }
    /// The local calendar day of this instant.
    QDate localDate() const { return toDateTime().date(); }

    constexpr auto operator<=>(const Timestamp&) const = default;

private:
    qint64 m_micros = 0;
};

} // namespace kv
