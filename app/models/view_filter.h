#pragma once

namespace kv {

/// What the task list shows. The first four stand on the system smart views.
enum class ViewFilter {
    today,
    scheduled,
    all,
    flagged,
    kalmoVessa,
    completed,
    deleted,
    customList,
    customView,
    archived
};

} // namespace kv
