#pragma once

#include "platform/provider_container.h"
#include "providers/shared_preferences_provider.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

/// The order of tasks in lists. Stored by value name.
enum class TodoSortOrder { manual, newestFirst, oldestFirst };
/// Where a task goes when its caller gives no placement. Stored by value name.
enum class NewTaskPosition { top, bottom };
/// Task row paddings, loosest first (rows read the position). Stored by value name.
enum class TaskDensity { loose, standard, compact };

QString todoSortOrderName(TodoSortOrder v);
QString newTaskPositionName(NewTaskPosition v);
QString taskDensityName(TaskDensity v);
/// Read-back rules: names compare exactly (with case); an unknown text gives the default.
TodoSortOrder todoSortOrderFromName(const QString& name);
NewTaskPosition newTaskPositionFromName(const QString& name);
TaskDensity taskDensityFromName(const QString& name);

/// The user's preferences for the task domain and the layout.
struct GeneralSettings {
    bool keepCompletedTasks = true;
    TodoSortOrder sortOrder = TodoSortOrder::manual;
    NewTaskPosition newTaskPosition = NewTaskPosition::bottom;
    TaskDensity taskDensity = TaskDensity::standard;
    /// 0..1 when set through the setter; a hand-written stored value is read as it stands.
    double swipeSensitivity = 0.5;
    bool mobileImmersiveLayout = false;
    bool showWorkspaceCapsule = true;

    GeneralSettings
    copyWith(std::optional<bool> keepCompletedTasks = {}, std::optional<TodoSortOrder> sortOrder = {},
             std::optional<NewTaskPosition> newTaskPosition = {}, std::optional<TaskDensity> taskDensity = {},
             std::optional<double> swipeSensitivity = {}, std::optional<bool> mobileImmersiveLayout = {},
             std::optional<bool> showWorkspaceCapsule = {}) const;
    bool operator==(const GeneralSettings&) const = default;
};

/// Holds the general settings, one preference key per field. Each setter publishes the new state
/// first, then writes its key; the task completes when the write has finished and answers
/// whether it succeeded (the published state stays either way).
class GeneralSettingsNotifier : public StateNotifier<GeneralSettings> {
    Q_OBJECT
public:
    static inline const QString kKeepCompletedKey = QStringLiteral("kalmo_vessa_keep_completed");
    static inline const QString kSortOrderKey = QStringLiteral("kalmo_vessa_sort_order");
    static inline const QString kNewTaskPositionKey = QStringLiteral("kalmo_vessa_new_task_pos");
    static inline const QString kTaskDensityKey = QStringLiteral("kalmo_vessa_task_density");
    static inline const QString kSwipeSensitivityKey = QStringLiteral("kalmo_vessa_swipe_sensitivity");
    static inline const QString kMobileImmersiveKey = QStringLiteral("kalmo_vessa_mobile_immersive");
    static inline const QString kShowWorkspaceCapsuleKey =
        QStringLiteral("kalmo_vessa_show_workspace_capsule");

    explicit GeneralSettingsNotifier(PreferenceStore& prefs);

    QCoro::Task<bool> setKeepCompletedTasks(bool value);
    QCoro::Task<bool> setSortOrder(TodoSortOrder value);
    QCoro::Task<bool> setNewTaskPosition(NewTaskPosition value);
    QCoro::Task<bool> setTaskDensity(TaskDensity value);
    /// Clamps to 0..1 before publishing and storing.
    QCoro::Task<bool> setSwipeSensitivity(double value);
    QCoro::Task<bool> setMobileImmersiveLayout(bool value);
    QCoro::Task<bool> setShowWorkspaceCapsule(bool value);

private:
    static GeneralSettings load(const PreferenceStore& prefs);
    PreferenceStore& m_prefs;
};

inline const Provider<GeneralSettingsNotifier> generalSettingsProvider{
    "generalSettingsProvider",
    [](Ref& ref) { return std::make_unique<GeneralSettingsNotifier>(ref.read(sharedPreferencesProvider)); }};

} // namespace kv
