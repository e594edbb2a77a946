#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kv {

/// One release of the built-in release notes. `itemsEn` has one line per line of `itemsZh`, in
/// the same order.
struct ReleaseLog {
    QString version; ///< "v1.0.106"
    QString date;    ///< year-month-day
    QString tagZh;
    QString tagEn;
    bool current = false; ///< the release being run; exactly one entry has it
    QStringList itemsZh;
    QStringList itemsEn;

    /// Every release, newest first (the display order).
    static const QList<ReleaseLog>& all();
};

} // namespace kv
