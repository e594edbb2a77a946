#pragma once

#include "json_fields.h"
#include "priority.h"
#include "timestamp.h"
#include "todo.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

namespace kv {

enum class ViewScheduledFilter { any, scheduledOnly, unscheduledOnly };
enum class ViewTimeRangeType { any, today, overdue, next7Days, thisWeek, thisMonth, customRange };
enum class ViewTimeField { dueDate, createdAt };

/// What a task created while a view is shown gets from the view.
struct NewTaskDefaults {
    /// New tasks are due on this day (a due date without a time of day).
    std::optional<QDate> dueDay{};
    std::optional<QString> listId{};
    Priority priority = Priority::low;
};

/// A smart view: a saved, named task filter with an icon key and a colour. The four system views
/// stand behind the built-in filters; the user adds custom ones.
struct TodoViewModel {
    static inline const QString kDefaultListId = QStringLiteral("__default__");
    static inline const QString kTodayId = QStringLiteral("system_today");
    static inline const QString kScheduledId = QStringLiteral("system_scheduled");
    static inline const QString kAllId = QStringLiteral("system_all");
    static inline const QString kFlaggedId = QStringLiteral("system_flagged");

    QString id = newUuid();
    QString name{};
    bool isNameCustomized = true;
    QString iconKey{};
    QString colorHex{};
    bool isSystem = false;
    bool isHidden = false;
    /// List ids the view is limited to ("__default__" is the default list); empty means all.
    QStringList listIds{};
    /// Priorities the view is limited to; empty means any.
    QList<Priority> priorities{};
    ViewScheduledFilter scheduledFilter = ViewScheduledFilter::any;
    ViewTimeRangeType timeRangeType = ViewTimeRangeType::any;
    ViewTimeField timeField = ViewTimeField::dueDate;
    std::optional<Timestamp> customStartDate{};
    std::optional<Timestamp> customEndDate{};
    bool showCompleted = true;
    Timestamp createdAt = Timestamp::now();
    Timestamp updatedAt = createdAt;

    QColor color() const;
    QString iconData() const;

    Json toMap() const;
    std::string toJson() const { return toMap().dump(); }
    /// Reads leniently (unknown enum texts and priorities fall back or are skipped); throws
    /// JsonFormatError when a value has the wrong kind.
    static TodoViewModel fromMap(const Json& map);

    /// A copy stamped with `newUpdatedAt`, optionally with a new hidden flag.
    TodoViewModel copyWith(Timestamp newUpdatedAt, std::optional<bool> hidden = std::nullopt) const;

    /// Today, Scheduled, All and Flagged, in this order.
    static QList<TodoViewModel> defaultSystemViews();

    /// The localized built-in label for an uncustomized system view, else the stored name.
    QString resolveDisplayName(const QString& allLabel, const QString& flaggedLabel,
                               const QString& scheduledLabel, const QString& todayLabel) const;

    /// Whether the task belongs to the view. `applyShowCompleted` makes `showCompleted` count. Day
    /// bounds are local calendar days counted from `today`.
    bool matchesTodo(const Todo& todo, bool applyShowCompleted, QDate today) const;

    /// The fields of a task added while the view is shown, with day ranges counted from `today`.
    NewTaskDefaults buildNewTaskDefaults(QDate today) const;
};

QString toString(ViewScheduledFilter v);
QString toString(ViewTimeRangeType v);
QString toString(ViewTimeField v);

} // namespace kv
