/*
 * Moves task views between memory and JSON, tests tasks against a view, and derives the starting
 * fields of a task created in one. toMap writes enums as the texts of the toString overloads, and
 * fromMap finds them again by calling the same overloads, so the two directions share one
 * vocabulary. matchesTodo and buildNewTaskDefaults read the same filter fields and take the
 * current day as an argument, so their results depend on no clock. fromMap does read the clock,
 * and makes a new id, for values the map lacks.
 */
#include "todo_view_model.h"

#include "todo_view_registry.h"

#include <QTime>
#include <cmath>

namespace kv {

namespace {
constexpr const char* kViewModelRecord = "TodoViewModel";

// Compares the stored text with toString of each candidate, so no second table of names has to be
// kept. A missing key, a value that is no string and an unknown text all give the fallback. An
// enumerator left out of `values` can be written but not read back, so a new one must also join
// the list in fromMap.
template <class E>
E enumFromText(const Json& map, const char* key, std::initializer_list<E> values, E fallback) {
    const Json* v = json::find(map, key);
    if (!v || !v->is_string()) return fallback;
    const QString text = json::toQString(*v);
    for (E e : values)
        if (toString(e) == text) return e;
    return fallback;
}

// The fallback stands in only when optionalString gives no value; a string it does return, even an
// empty one, is kept.
QString stringOr(const Json& map, const char* key, const QString& fallback) {
    auto s = json::optionalString(map, kViewModelRecord, key);
    return s ? *s : fallback;
}

// Reads a time in milliseconds. Integers go to optionalTime, while decimals lose their fraction
// toward zero: 1500.9 becomes 1500 and -1.5 becomes -1. A value that is found but is no number
// fails instead of counting as absent.
std::optional<Timestamp> optionalDate(const Json& map, const char* key) {
    const Json* v = json::find(map, key);
    if (!v) return std::nullopt;
    if (!v->is_number()) json::fail(kViewModelRecord, key, "a number", v);
    if (v->is_number_integer()) return json::optionalTime(map, kViewModelRecord, key);
    // A decimal outside the range (or not finite) has no integer value to convert to.
    const double ms = std::trunc(v->get<double>());
    // The range test has to come before the cast, because converting a double that does not fit
    // into qint64 is undefined behaviour. NaN would pass both comparisons, so it needs the
    // isfinite test.
    if (!std::isfinite(ms) || ms < double(Timestamp::kMinMs) || ms > double(Timestamp::kMaxMs))
        json::fail(kViewModelRecord, key, "a time in range", v);
    return Timestamp::fromMs(static_cast<qint64>(ms));
}

// QDate::startOfDay gives the first moment that exists on the local day, which is later than 00:00
// where a clock change skips midnight.
QDateTime startOfDay(const QDate& d) {
    return d.startOfDay();
}
// The last whole millisecond of the day, meant as an inclusive upper bound: callers compare with
// <=.
QDateTime endOfDay(const QDate& d) {
    return QDateTime(d, QTime(23, 59, 59, 999));
}
Timestamp ts(const QDateTime& dt) {
    return Timestamp::fromDateTime(dt);
}
} // namespace

// These texts are the stored form. Changing one makes maps saved earlier read as the fallback.
// `any` leaves the switch for the shared return, so a compiler can still warn about an enumerator
// without a case.
QString toString(ViewScheduledFilter v) {
    switch (v) {
    case ViewScheduledFilter::scheduledOnly:
        return QStringLiteral("scheduledOnly");
    case ViewScheduledFilter::unscheduledOnly:
        return QStringLiteral("unscheduledOnly");
    case ViewScheduledFilter::any:
        break;
    }
    return QStringLiteral("any");
}

QString toString(ViewTimeRangeType v) {
    switch (v) {
    case ViewTimeRangeType::today:
        return QStringLiteral("today");
    case ViewTimeRangeType::overdue:
        return QStringLiteral("overdue");
    case ViewTimeRangeType::next7Days:
        return QStringLiteral("next7Days");
    case ViewTimeRangeType::thisWeek:
        return QStringLiteral("thisWeek");
    case ViewTimeRangeType::thisMonth:
        return QStringLiteral("thisMonth");
    case ViewTimeRangeType::customRange:
        return QStringLiteral("customRange");
    case ViewTimeRangeType::any:
        break;
    }
    return QStringLiteral("any");
}

// Whatever is not createdAt is written as dueDate, which is also the fallback fromMap uses for
// this key.
QString toString(ViewTimeField v) {
    return v == ViewTimeField::createdAt ? QStringLiteral("createdAt") : QStringLiteral("dueDate");
}

// Parsed from the text at each call, so nothing cached has to follow a change of colorHex, and
// text that cannot be parsed stays stored as it is.
QColor TodoViewModel::color() const {
    return TodoViewRegistry::colorFromHex(colorHex);
}
QString TodoViewModel::iconData() const {
    return TodoViewRegistry::iconForKey(iconKey);
}

// Priorities are stored as indexes, though fromMap accepts names as well. Renumbering them would
// change the meaning of saved views.
Json TodoViewModel::toMap() const {
    Json lists = Json::array();
    for (const auto& l : listIds)
        lists.push_back(json::toStd(l));
    Json prios = Json::array();
    for (Priority p : priorities)
        prios.push_back(priorityIndex(p));
    Json m = Json::object();
    m["id"] = json::toStd(id);
    m["name"] = json::toStd(name);
    m["isNameCustomized"] = isNameCustomized;
    m["iconKey"] = json::toStd(iconKey);
    m["colorHex"] = json::toStd(colorHex);
    m["isSystem"] = isSystem;
    m["isHidden"] = isHidden;
    m["listIds"] = std::move(lists);
    m["priorities"] = std::move(prios);
    m["scheduledFilter"] = json::toStd(toString(scheduledFilter));
    m["timeRangeType"] = json::toStd(toString(timeRangeType));
    m["timeField"] = json::toStd(toString(timeField));
    m["customStartDate"] = json::fromOptional(customStartDate);
    m["customEndDate"] = json::fromOptional(customEndDate);
    m["showCompleted"] = showCompleted;
    // Milliseconds are the unit optionalDate expects when it reads these keys back.
    m["createdAt"] = createdAt.toMs();
    m["updatedAt"] = updatedAt.toMs();
    return m;
}

TodoViewModel TodoViewModel::fromMap(const Json& map) {
    if (!map.is_object())
        throw JsonFormatError(std::string("TodoViewModel: expected a map, got ") + map.type_name());
    // An entry that is neither an integer nor a string, or that matches no priority, is dropped
    // without an error. Order and duplicates of the others are kept.
    QList<Priority> priorities;
    if (const Json* v = json::find(map, "priorities")) {
        if (!v->is_array()) json::fail(kViewModelRecord, "priorities", "a list", v);
        for (const auto& e : *v) {
            std::optional<Priority> p;
            if (e.is_number_integer())
                p = priorityFromIndex(e.get<std::int64_t>());
            else if (e.is_string())
                p = priorityFromName(json::toQString(e));
            if (p) priorities.push_back(*p);
        }
    }
    // An element that is not a string is kept as its JSON text, so the number 7 becomes the id
    // "7".
    QStringList listIds;
    if (const Json* v = json::find(map, "listIds")) {
        if (!v->is_array()) json::fail(kViewModelRecord, "listIds", "a list", v);
        for (const auto& e : *v)
            listIds << (e.is_string() ? json::toQString(e) : QString::fromStdString(e.dump()));
    }
    // Without a stored id the view gets a fresh one, so reading the same map twice then gives two
    // views with different ids.
    auto id = json::optionalString(map, kViewModelRecord, "id");
    // The initializers must stay in the order of the struct's fields, as C++ requires. A map
    // without isNameCustomized counts as customized, so even a system view read from it shows its
    // stored name. Missing createdAt and updatedAt each read the clock separately and may differ
    // slightly.
    TodoViewModel view{
        .id = id ? *id : newUuid(),
        .name = stringOr(map, "name", QStringLiteral("View")),
        .isNameCustomized = json::boolOr(map, kViewModelRecord, "isNameCustomized", true),
        .iconKey = stringOr(map, "iconKey", QStringLiteral("filter")),
        .colorHex = stringOr(map, "colorHex", QStringLiteral("#6366F1")),
        .isSystem = json::boolOr(map, kViewModelRecord, "isSystem", false),
        .isHidden = json::boolOr(map, kViewModelRecord, "isHidden", false),
        .listIds = listIds,
        .priorities = priorities,
        .scheduledFilter = enumFromText(map, "scheduledFilter",
                                        {ViewScheduledFilter::any, ViewScheduledFilter::scheduledOnly,
                                         ViewScheduledFilter::unscheduledOnly},
                                        ViewScheduledFilter::any),
        .timeRangeType =
            enumFromText(map, "timeRangeType",
                         {ViewTimeRangeType::any, ViewTimeRangeType::today, ViewTimeRangeType::overdue,
                          ViewTimeRangeType::next7Days, ViewTimeRangeType::thisWeek,
                          ViewTimeRangeType::thisMonth, ViewTimeRangeType::customRange},
                         ViewTimeRangeType::any),
        .timeField = enumFromText(map, "timeField", {ViewTimeField::dueDate, ViewTimeField::createdAt},
                                  ViewTimeField::dueDate),
        .customStartDate = optionalDate(map, "customStartDate"),
        .customEndDate = optionalDate(map, "customEndDate"),
        .showCompleted = json::boolOr(map, kViewModelRecord, "showCompleted", true),
        .createdAt = optionalDate(map, "createdAt").value_or(Timestamp::now()),
        .updatedAt = optionalDate(map, "updatedAt").value_or(Timestamp::now()),
    };
    return view;
}

// Everything else, the id and createdAt included, is carried over. An empty `hidden` leaves the
// flag alone, while false shows a hidden view again.
TodoViewModel TodoViewModel::copyWith(Timestamp newUpdatedAt, std::optional<bool> hidden) const {
    TodoViewModel v = *this;
    v.updatedAt = newUpdatedAt;
    if (hidden) v.isHidden = *hidden;
    return v;
}

QList<TodoViewModel> TodoViewModel::defaultSystemViews() {
    // The stamps are the fixed time 0, so repeated calls build equal views. Filters not named here
    // keep the struct's defaults, which limit nothing; the lines below narrow each view from
    // there.
    auto system = [](const QString& id, const char* name, const char* icon, const char* color) {
        return TodoViewModel{.id = id,
                             .name = QString::fromLatin1(name),
                             .isNameCustomized = false,
                             .iconKey = QString::fromLatin1(icon),
                             .colorHex = QString::fromLatin1(color),
                             .isSystem = true,
                             .isHidden = false,
                             .showCompleted = true,
                             .createdAt = Timestamp(0),
                             .updatedAt = Timestamp(0)};
    };
    TodoViewModel today = system(kTodayId, "Today", "calendar_today", "#2196F3");
    today.timeRangeType = ViewTimeRangeType::today;
    today.timeField = ViewTimeField::dueDate;
    TodoViewModel scheduled = system(kScheduledId, "Scheduled", "calendar_month", "#F44336");
    scheduled.scheduledFilter = ViewScheduledFilter::scheduledOnly;
    TodoViewModel all = system(kAllId, "All", "inbox", "#607D8B");
    TodoViewModel flagged = system(kFlaggedId, "Flagged", "flag", "#F44336");
    // Flagged has no field of its own: it means high priority, and a task created in this view
    // starts with that priority through buildNewTaskDefaults.
    flagged.priorities = {Priority::high};
    return {today, scheduled, all, flagged};
}

// The four labels share one type, so a call with two of them swapped still compiles; the order is
// all, flagged, scheduled, today. A system view with some other id falls through to its stored
// name.
QString TodoViewModel::resolveDisplayName(const QString& allLabel, const QString& flaggedLabel,
                                          const QString& scheduledLabel, const QString& todayLabel) const {
    if (isSystem && !isNameCustomized) {
        if (id == kTodayId) return todayLabel;
        if (id == kScheduledId) return scheduledLabel;
        if (id == kAllId) return allLabel;
        if (id == kFlaggedId) return flaggedLabel;
    }
    return name;
}

// The conditions are joined by "and": the first that fails ends the test. Deleted tasks are out
// whatever the view says, and an empty list of ids or priorities is skipped as no limit.
bool TodoViewModel::matchesTodo(const Todo& todo, bool applyShowCompleted, QDate today) const {
    if (todo.isDeleted) return false;
    if (applyShowCompleted && !showCompleted && todo.isCompleted) return false;
    if (!listIds.isEmpty()) {
        // A task with no list, an empty list id or "default" is looked up as "__default__". With
        // listIds {"__default__"}, a task whose listId is "default" therefore matches, and one
        // with listId "work" does not.
        const bool ownList =
            todo.listId && !todo.listId->isEmpty() && *todo.listId != QLatin1String("default");
        if (!listIds.contains(ownList ? *todo.listId : kDefaultListId)) return false;
    }
    if (!priorities.isEmpty() && !priorities.contains(todo.priority)) return false;
    if (scheduledFilter == ViewScheduledFilter::scheduledOnly && !todo.dueDate) return false;
    if (scheduledFilter == ViewScheduledFilter::unscheduledOnly && todo.dueDate) return false;
    if (timeRangeType == ViewTimeRangeType::any) return true;

    // A due day counts as its own calendar day here, wherever it was chosen.
    const bool byDue = timeField == ViewTimeField::dueDate;
    const std::optional<Timestamp> tested = byDue ? todo.dueInstant() : todo.createdAt;
    // Past this point a date is required, so a task without a due date is outside every range on
    // dueDate, even a custom range with no bounds.
    if (!tested) return false;
    const Timestamp date = *tested;
    // Dereferenced without a test of its own: it relies on dueLocalDay having a value whenever
    // dueInstant has one.
    const QDate day = byDue ? *todo.dueLocalDay() : date.localDate();
    switch (timeRangeType) {
    case ViewTimeRangeType::any:
        return true;
    case ViewTimeRangeType::today:
        return day == today;
    case ViewTimeRangeType::overdue:
        // Strictly before the start of today, so a task due earlier today is not overdue yet.
        // Completion plays no part here; only the showCompleted test above can drop finished
        // tasks.
        return date < ts(startOfDay(today));
    case ViewTimeRangeType::next7Days:
        // Today counts as the first of the seven days, hence six are added: from 10 March the
        // range runs to the end of 16 March.
        return date >= ts(startOfDay(today)) && date <= ts(endOfDay(today.addDays(6)));
    case ViewTimeRangeType::thisWeek: {
        // Qt numbers Monday 1 to Sunday 7. A Wednesday goes back 3 - 1 = 2 days, a Sunday 6 and a
        // Monday none.
        const QDate monday = today.addDays(-(today.dayOfWeek() - 1));
        const Timestamp start = ts(startOfDay(monday));
        // 1000 microseconds, one millisecond, before the next Monday begins, which suits the
        // inclusive comparison below. Counting back from that day's real start stays right in
        // weeks with a clock change.
        const Timestamp end = Timestamp(ts(startOfDay(monday.addDays(7))).micros() - 1000);
        return date >= start && date <= end;
    }
    case ViewTimeRangeType::thisMonth:
        return day.year() == today.year() && day.month() == today.month();
    case ViewTimeRangeType::customRange:
        // Bounds are widened to whole local days: a start stored as 15:00 still admits a task at
        // 09:00 that day. Either bound may be missing, which leaves that side open.
        if (customStartDate && date < ts(startOfDay(customStartDate->localDate()))) return false;
        if (!customEndDate) return true;
        return date <= ts(endOfDay(customEndDate->localDate()));
    }
    return true;
}

// A field is filled from the view when the filter points to one value; otherwise it keeps the
// default of NewTaskDefaults.
NewTaskDefaults TodoViewModel::buildNewTaskDefaults(QDate today) const {
    NewTaskDefaults d;
    // A view on the default list alone leaves listId unset, and matchesTodo counts a task without
    // a list as belonging there. With two or more lists there is no single choice, so none is
    // made.
    if (listIds.size() == 1 && listIds.front() != kDefaultListId) d.listId = listIds.front();
    if (priorities.size() == 1) d.priority = priorities.front();
    const bool scheduledOnly = scheduledFilter == ViewScheduledFilter::scheduledOnly;
    // This outranks the time range: a view that is both unscheduledOnly and today gives no due
    // day, since one would shut the new task out.
    if (scheduledFilter == ViewScheduledFilter::unscheduledOnly) {
        d.dueDay.reset();
    } else if (timeField == ViewTimeField::createdAt) {
        // A range on the creation time says nothing about the due day, so only scheduledOnly asks
        // for one.
        if (scheduledOnly) d.dueDay = today;
    } else {
        switch (timeRangeType) {
        case ViewTimeRangeType::today:
        case ViewTimeRangeType::next7Days:
        case ViewTimeRangeType::thisWeek:
        case ViewTimeRangeType::thisMonth:
            // Today lies inside all four ranges, so one answer serves them all.
            d.dueDay = today;
            break;
        case ViewTimeRangeType::customRange:
            // The start is preferred to the end: a range from 5 to 9 June gives 5 June.
            if (const auto bound = customStartDate ? customStartDate : customEndDate)
                d.dueDay = bound->localDate();
            break;
        case ViewTimeRangeType::any:
        case ViewTimeRangeType::overdue:
            if (scheduledOnly) d.dueDay = today;
            break;
        }
    }
    return d;
}

} // namespace kv
