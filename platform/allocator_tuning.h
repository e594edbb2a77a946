#pragma once

namespace kv {

/// Sets the C library's allocator up for a long-running desktop program; call first thing in
/// `main`, before any thread starts. All threads share one heap, so memory freed after a burst of
/// work on the workers (a sync's snapshots) is used again by any thread instead of being kept in a
/// heap of its own. Does nothing where the allocator offers no such settings.
void tuneAllocator();

} // namespace kv
