#pragma once

#include <QMap>
#include <QString>
#include <span>

namespace kv {

/// One row of the built-in holiday table: "YYYY-MM-DD" and the entry ("1|春节", "work|元旦",
/// "0|情人节").
struct HolidayEntry {
    const char* date;
    const char* entry;
};

/// China's holidays, make-up working days and festivals for 2024 to 2035: 348 rows in date order,
/// one per date.
std::span<const HolidayEntry> builtinHolidays();

/// The built-in entries of `year` (empty outside 2024..2035).
QMap<QString, QString> getBuiltinHolidaysForYear(int year);

} // namespace kv
