#pragma once

#include "json_fields.h"
#include "priority.h"
#include "timestamp.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

/// A new random version-4 UUID in its usual lower-case text form.
QString newUuid();

/// A stored due day: "yyyy-MM-dd" (four-digit year), a valid date; none for any other text.
std::optional<QDate> parseDueDay(const QString& text);
/// The stored form of a due day.
QString formatDueDay(QDate day);
/// The instant of a due day's local midnight in this device's zone (its first moment when a
/// time change skips midnight): the `dueDate` written with a due day.
Timestamp dueDayStart(QDate day);

/// The changes of `Todo::copyWith`. A field that is given replaces the old value; the clear flags
/// empty their field and win over a value given for it.
struct TodoChanges {
    std::optional<QString> title{};
    std::optional<QString> description{};
    std::optional<bool> isCompleted{};
    std::optional<bool> isDeleted{};
    /// A due date with a time of day: the instant. Clears the task's due day.
    std::optional<Timestamp> dueDate{};
    /// A due date chosen as a day: that calendar day in every time zone; `dueDate` becomes the
    /// day's local midnight. Wins over `dueDate` when both are given.
    std::optional<QDate> dueDay{};
    std::optional<Priority> priority{};
    std::optional<QString> listId{};
    std::optional<QStringList> tags{};
    std::optional<QString> taskTime{};
    bool clearDescription = false;
    bool clearDueDate = false;
    bool clearListId = false;
    bool clearTaskTime = false;
};

/// One task. An immutable value: every change makes a new record; stores look records up by `id`.
/// Build with designated initializers; fields left out take the defaults below.
struct Todo {
    QString id = newUuid();
    QString title{};
    std::optional<QString> description{};
    bool isCompleted = false;
    bool isDeleted = false;
    std::optional<Timestamp> dueDate{};
    /// Set when the due date was chosen as a day (no time of day): the calendar day itself, which
    /// readers show and filter by wherever the program runs, while `dueDate` keeps the instant of
    /// that day's midnight where it was chosen. Stored as "dueDay": "yyyy-MM-dd" after "dueDate",
    /// only when set; never set without `dueDate`.
    std::optional<QDate> dueDay{};
    Priority priority = Priority::low;
    Timestamp createdAt = Timestamp::now();
    Timestamp updatedAt = createdAt;
    /// None means the default list.
    std::optional<QString> listId{};
    QStringList tags{};
    /// The time of day as text (set by the user, or the single time expression of the title).
    std::optional<QString> taskTime{};

    /// The day the task is due as this device shows it: `dueDay` when set, else the local day of
    /// `dueDate`; none without a due date.
    std::optional<QDate> dueLocalDay() const;
    /// The instant used to compare and order due dates here: a due day's local midnight in this
    /// device's zone, else `dueDate`.
    std::optional<Timestamp> dueInstant() const;

    /// The JSON map: every key present, in a fixed order, times as epoch milliseconds; "dueDay"
    /// follows "dueDate" only for a due day.
    Json toMap() const;
    std::string toJson() const { return toMap().dump(); }
    /// Reads a task map; throws JsonFormatError on a map that breaks the format. A missing "id"
    /// gives a fresh id; "taskTime" falls back to the older key "timeRange".
    static Todo fromMap(const Json& map);

    /// A copy with the given changes; keeps `id` and `createdAt`, sets `updatedAt` to now (the
    /// system clock).
    Todo copyWith(const TodoChanges& changes = {}) const;
    /// The same, stamped `updatedAt`: stores pass their container's clock, so a test's fixed clock
    /// governs their changes.
    Todo copyWith(Timestamp updatedAt, const TodoChanges& changes) const;

    /// The JSON text of an array of task maps, in list order.
    static std::string encodeList(const QList<Todo>& todos);
    /// Decodes the JSON text of an array of task maps; throws on bad JSON, a non-array, an element
    /// that is not a map, or a map that `fromMap` rejects. `idsAssigned` tells whether an element
    /// had no "id" and was given a new one. Reads with the fast `TodoJsonDecoder` and hands any
    /// text it does not take to `decodeListGeneric`, so both accept and reject the same texts.
    static QList<Todo> decodeList(std::string_view text, bool* idsAssigned = nullptr);
    /// `decodeList` through the JSON document tree and `fromMap`: the reference reader.
    static QList<Todo> decodeListGeneric(std::string_view text, bool* idsAssigned = nullptr);
};

} // namespace kv
