#pragma once

class QDate;
class QString;

namespace kv {

class ProviderContainer;

/// What a screen reader hears for a day of a calendar: its full date with its weekday in the
/// interface's language, that it is today when it is, and its holiday, make-up work day or
/// festival with the holiday's name when it has one.
QString spokenCalendarDay(ProviderContainer& container, const QDate& date);

} // namespace kv
