/*
 * Translates the general settings between their typed form and the preference store, and publishes
 * changes to them. Enum settings are stored as text, so each pair of name functions must stay
 * inverse to each other for a choice to survive a restart. The whole state is loaded before the
 * notifier's base class is built, which makes the stored values its very first state. Each setter
 * then follows one path: copy the state with one field changed, publish it, start the write and
 * await its result.
 */
#include "providers/general_settings_provider.h"

#include "platform/preference_store.h"

#include <algorithm>
#include <cmath>

namespace kv {

QString todoSortOrderName(TodoSortOrder v) {
    // There is no default label, so a compiler can warn when a new enumerator is not handled here.
    // The manual case leaves the switch and shares the final return.
    switch (v) {
    case TodoSortOrder::newestFirst:
        return QStringLiteral("newestFirst");
    case TodoSortOrder::oldestFirst:
        return QStringLiteral("oldestFirst");
    case TodoSortOrder::manual:
        break;
    }
    return QStringLiteral("manual");
}

QString newTaskPositionName(NewTaskPosition v) {
    // These texts are the stored format; changing one makes choices saved earlier read back as the
    // default.
    return v == NewTaskPosition::top ? QStringLiteral("top") : QStringLiteral("bottom");
}

QString taskDensityName(TaskDensity v) {
    switch (v) {
    case TaskDensity::loose:
        return QStringLiteral("loose");
    case TaskDensity::compact:
        return QStringLiteral("compact");
    case TaskDensity::standard:
        break;
    }
    return QStringLiteral("standard");
}

TodoSortOrder todoSortOrderFromName(const QString& name) {
    // load() passes an empty text for a missing key; it matches neither name and so ends at
    // manual, the same result as for an unknown name.
    if (name == QLatin1String("newestFirst")) return TodoSortOrder::newestFirst;
    if (name == QLatin1String("oldestFirst")) return TodoSortOrder::oldestFirst;
    return TodoSortOrder::manual;
}

NewTaskPosition newTaskPositionFromName(const QString& name) {
    // Only "top" needs a test, since bottom is both the other value and the default.
    return name == QLatin1String("top") ? NewTaskPosition::top : NewTaskPosition::bottom;
}

TaskDensity taskDensityFromName(const QString& name) {
    if (name == QLatin1String("loose")) return TaskDensity::loose;
    if (name == QLatin1String("compact")) return TaskDensity::compact;
    return TaskDensity::standard;
}

GeneralSettings GeneralSettings::copyWith(std::optional<bool> keepCompletedTasks_,
                                          std::optional<TodoSortOrder> sortOrder_,
                                          std::optional<NewTaskPosition> newTaskPosition_,
                                          std::optional<TaskDensity> taskDensity_,
                                          std::optional<double> swipeSensitivity_,
                                          std::optional<bool> mobileImmersiveLayout_,
                                          std::optional<bool> showWorkspaceCapsule_) const {
    // The checks ask whether an argument was given, not what it holds, so an optional containing
    // false does switch a setting off. Arguments go by position and three of them are bools: one
    // {} too few in a call could set the wrong switch and still compile.
    GeneralSettings s = *this;
    if (keepCompletedTasks_) s.keepCompletedTasks = *keepCompletedTasks_;
    if (sortOrder_) s.sortOrder = *sortOrder_;
    if (newTaskPosition_) s.newTaskPosition = *newTaskPosition_;
    if (taskDensity_) s.taskDensity = *taskDensity_;
    if (swipeSensitivity_) s.swipeSensitivity = *swipeSensitivity_;
    if (mobileImmersiveLayout_) s.mobileImmersiveLayout = *mobileImmersiveLayout_;
    if (showWorkspaceCapsule_) s.showWorkspaceCapsule = *showWorkspaceCapsule_;
    return s;
}

// load() is static because it runs while the base class is being initialised, before m_prefs
// exists; it therefore takes the store as a parameter.
GeneralSettingsNotifier::GeneralSettingsNotifier(PreferenceStore& prefs)
    : StateNotifier(load(prefs)), m_prefs(prefs) {}

GeneralSettings GeneralSettingsNotifier::load(const PreferenceStore& prefs) {
    GeneralSettings s;
    // These fallbacks repeat the member defaults of GeneralSettings, so a change to one belongs in
    // the other too.
    s.keepCompletedTasks = prefs.getBool(kKeepCompletedKey).value_or(true);
    s.sortOrder = todoSortOrderFromName(prefs.getString(kSortOrderKey).value_or(QString()));
    s.newTaskPosition = newTaskPositionFromName(prefs.getString(kNewTaskPositionKey).value_or(QString()));
    s.taskDensity = taskDensityFromName(prefs.getString(kTaskDensityKey).value_or(QString()));
    s.swipeSensitivity = prefs.getDouble(kSwipeSensitivityKey).value_or(0.5);
    s.mobileImmersiveLayout = prefs.getBool(kMobileImmersiveKey).value_or(false);
    s.showWorkspaceCapsule = prefs.getBool(kShowWorkspaceCapsuleKey).value_or(true);
    return s;
}

QCoro::Task<bool> GeneralSettingsNotifier::setKeepCompletedTasks(bool value) {
    // A QCoro task runs at once up to its first real suspension, so the new state is visible and
    // the write is started by the time the caller gets the task back, whether or not it awaits it.
    setState(state().copyWith(value));
    auto write = m_prefs.setBool(kKeepCompletedKey, value);
    const bool written = co_await write;
    co_return written;
}

QCoro::Task<bool> GeneralSettingsNotifier::setSortOrder(TodoSortOrder value) {
    setState(state().copyWith({}, value));
    // Storing the name rather than the number lets the enumerators be reordered without changing
    // the meaning of saved values.
    auto write = m_prefs.setString(kSortOrderKey, todoSortOrderName(value));
    const bool written = co_await write;
    co_return written;
}

QCoro::Task<bool> GeneralSettingsNotifier::setNewTaskPosition(NewTaskPosition value) {
    setState(state().copyWith({}, {}, value));
    auto write = m_prefs.setString(kNewTaskPositionKey, newTaskPositionName(value));
    const bool written = co_await write;
    co_return written;
}

QCoro::Task<bool> GeneralSettingsNotifier::setTaskDensity(TaskDensity value) {
    setState(state().copyWith({}, {}, {}, value));
    auto write = m_prefs.setString(kTaskDensityKey, taskDensityName(value));
    const bool written = co_await write;
    co_return written;
}

QCoro::Task<bool> GeneralSettingsNotifier::setSwipeSensitivity(double value) {
    // NaN is handled first because std::clamp compares with < and would pass it through. Examples:
    // 1.7 becomes 1.0, -0.2 becomes 0.0 and NaN becomes 0.5. The state and the store both get this
    // adjusted value.
    const double clamped = std::isnan(value) ? 0.5 : std::clamp(value, 0.0, 1.0);
    setState(state().copyWith({}, {}, {}, {}, clamped));
    auto write = m_prefs.setDouble(kSwipeSensitivityKey, clamped);
    const bool written = co_await write;
    co_return written;
}

QCoro::Task<bool> GeneralSettingsNotifier::setMobileImmersiveLayout(bool value) {
    // Five placeholders reach the sixth parameter; the setter below needs six for the seventh.
    setState(state().copyWith({}, {}, {}, {}, {}, value));
    auto write = m_prefs.setBool(kMobileImmersiveKey, value);
    const bool written = co_await write;
    co_return written;
}

QCoro::Task<bool> GeneralSettingsNotifier::setShowWorkspaceCapsule(bool value) {
    setState(state().copyWith({}, {}, {}, {}, {}, {}, value));
    auto write = m_prefs.setBool(kShowWorkspaceCapsuleKey, value);
    const bool written = co_await write;
    co_return written;
}

} // namespace kv
