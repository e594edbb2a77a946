#pragma once

#include <QDate>
#include <QHash>
#include <QString>

#include "platform/provider_container.h"

namespace kv {

struct CalendarState {
    bool showHolidays = true;
    QString countryCode = QStringLiteral("CN");
    QHash<QDate, QString> holidays;
};

/// The calendar's state holder. Reading it creates the state; it never fails the reader.
class CalendarNotifier : public StateNotifier<CalendarState> {
    Q_OBJECT
public:
    using StateNotifier::StateNotifier;
};

inline const Provider<CalendarNotifier> calendarProvider{
    "calendarProvider", [](Ref&) { return std::make_unique<CalendarNotifier>(); }};

} // namespace kv
