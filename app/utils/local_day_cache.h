#pragma once

#include "models/timestamp.h"

#include <QDate>
#include <QDateTime>
#include <QHash>

namespace kv {

/// Local calendar days of many instants, for one pass over a task list. Every time zone offset
/// and every offset change since 1980 falls on whole quarter hours, so all instants of one
/// quarter-hour share a local day; each quarter-hour is converted once. Make one per pass, so a
/// change of the system time zone is seen by the next pass.
class LocalDayCache {
public:
    QDate dateOf(Timestamp t) {
        const qint64 ms = t.toMs();
        if (ms < kCachedFromMs) return t.localDate();
        const qint64 bucket = ms / kBucketMs;
        auto it = m_days.constFind(bucket);
        if (it != m_days.cend()) return *it;
        const QDate d = t.localDate();
        m_days.insert(bucket, d);
        return d;
    }

    /// The instant of a day's local midnight (its first moment when a time change skips it).
    Timestamp startOf(QDate day) {
        auto it = m_starts.constFind(day);
        if (it != m_starts.cend()) return *it;
        const Timestamp start = Timestamp::fromDateTime(day.startOfDay());
        m_starts.insert(day, start);
        return start;
    }

private:
    static constexpr qint64 kBucketMs = 15 * 60 * 1000;
    static constexpr qint64 kCachedFromMs = 315532800000; // 1980-01-01
    QHash<qint64, QDate> m_days;
    QHash<QDate, Timestamp> m_starts;
};

} // namespace kv
