#pragma once

#include "models/todo_view_model.h"
#include "platform/clock.h"
#include "platform/preference_store.h"
#include "platform/provider_container.h"
#include "providers/shared_preferences_provider.h"

#include <QList>
#include <QString>
#include <optional>

namespace kv {

/// The ordered smart views (system views first, then custom views in the order they were added),
/// kept on this device only in the preference "kalmo_vessa_todo_views_v1". Every change publishes
/// the new list first and then writes the whole list.
class TodoViewNotifier : public StateNotifier<QList<TodoViewModel>> {
    Q_OBJECT
public:
    static inline const QString kPrefKey = QStringLiteral("kalmo_vessa_todo_views_v1");

    TodoViewNotifier(PreferenceStore& prefs, const Clock& clock);

    TodoViewModel addView(const TodoViewModel& view);
    /// Replaces the view with the same id, stamped now; nothing when the id is unknown.
    void updateView(const TodoViewModel& view);
    /// Hides a system view in place; removes a custom view.
    void deleteView(const QString& id);
    /// The four system views as built in, followed by the custom views.
    void restoreDefaultViews();
    /// Whether a restore would change anything visible.
    bool hasModifiedOrHiddenSystemViews() const;

private:
    static QList<TodoViewModel> load(PreferenceStore& prefs, const Clock& clock);
    void apply(QList<TodoViewModel> views);

    PreferenceStore& m_prefs;
    const Clock& m_clock;
};

inline const Provider<TodoViewNotifier> todoViewProvider{
    "todoViewProvider",
    [](Ref& ref) {
        return std::make_unique<TodoViewNotifier>(ref.read(sharedPreferencesProvider), ref.read(clockProvider));
    }};

/// The id of the custom view the task list shows under the custom-view filter. Not stored.
class ActiveViewIdNotifier : public StateNotifier<std::optional<QString>> {
    Q_OBJECT
public:
    using StateNotifier::StateNotifier;
    void set(std::optional<QString> id) { setState(std::move(id)); }
};

inline const Provider<ActiveViewIdNotifier> activeViewIdProvider{
    "activeViewIdProvider", [](Ref&) { return std::make_unique<ActiveViewIdNotifier>(); }};

/// The views that are not hidden, in list order.
inline const ComputedProvider<QList<TodoViewModel>> visibleTodoViewsProvider{
    "visibleTodoViewsProvider", [](Watch& w) {
        QList<TodoViewModel> visible;
        for (const auto& v : w.watch(todoViewProvider).state())
            if (!v.isHidden) visible.push_back(v);
        return visible;
    }};

} // namespace kv
