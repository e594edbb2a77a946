#pragma once

#include "models/todo_view_model.h"
#include "models/view_filter.h"
#include "platform/provider_container.h"
#include "providers/todo_view_provider.h"
#include "utils/todo_filter.h"
#include "utils/todo_smart_sorter.h"

#include <QString>
#include <optional>

namespace kv {

// The shared view state of the task list and the navigation. None of it is stored; every start
// begins at the initial values. Callers assign a new value with `set`.

/// The current filter; starts at the default list.
class ViewFilterNotifier : public StateNotifier<ViewFilter> {
    Q_OBJECT
public:
    ViewFilterNotifier() : StateNotifier(ViewFilter::kalmoVessa) {}
    void set(ViewFilter f) { setState(f); }
};
inline const Provider<ViewFilterNotifier> viewFilterProvider{
    "viewFilterProvider", [](Ref&) { return std::make_unique<ViewFilterNotifier>(); }};

/// The open list's id under the `customList` filter.
class ActiveListIdNotifier : public StateNotifier<std::optional<QString>> {
    Q_OBJECT
public:
    void set(std::optional<QString> id) { setState(std::move(id)); }
};
inline const Provider<ActiveListIdNotifier> activeListIdProvider{
    "activeListIdProvider", [](Ref&) { return std::make_unique<ActiveListIdNotifier>(); }};

/// The search text shared by the sidebar search and the task list's pull-down search.
class SearchQueryNotifier : public StateNotifier<QString> {
    Q_OBJECT
public:
    void set(QString query) { setState(std::move(query)); }
};
inline const Provider<SearchQueryNotifier> searchQueryProvider{
    "searchQueryProvider", [](Ref&) { return std::make_unique<SearchQueryNotifier>(); }};

/// The smart-sort mode of the title menu.
class SmartSortModeNotifier : public StateNotifier<SmartSortMode> {
    Q_OBJECT
public:
    SmartSortModeNotifier() : StateNotifier(SmartSortMode::smart) {}
    void set(SmartSortMode m) { setState(m); }
    /// smart → quick → oldest → timeline → smart; the new mode becomes the state.
    SmartSortMode cycleNext();
};
inline const Provider<SmartSortModeNotifier> smartSortModeProvider{
    "smartSortModeProvider", [](Ref&) { return std::make_unique<SmartSortModeNotifier>(); }};

/// The task whose row has its swipe panel open.
class ActiveSwipedTaskIdNotifier : public StateNotifier<std::optional<QString>> {
    Q_OBJECT
public:
    void set(std::optional<QString> id) { setState(std::move(id)); }
    void clear() { setState(std::nullopt); }
    void clearIfMatches(const QString& taskId) {
        if (state() == taskId) setState(std::nullopt);
    }
};
inline const Provider<ActiveSwipedTaskIdNotifier> activeSwipedTaskIdProvider{
    "activeSwipedTaskIdProvider", [](Ref&) { return std::make_unique<ActiveSwipedTaskIdNotifier>(); }};

/// The smart view behind the current filter, or none.
inline const ComputedProvider<std::optional<TodoViewModel>> activeSmartViewProvider{
    "activeSmartViewProvider", [](Watch& w) {
        return resolveSmartViewForFilter(w.watch(activeViewIdProvider).state(),
                                         w.watch(viewFilterProvider).state(),
                                         w.watch(todoViewProvider).state());
    }};

} // namespace kv
