#pragma once

namespace kv {

/// Sets the C library's allocator up for a long-running desktop program; call first thing in
/// `main`, before any thread starts. All threads share one heap, so memory freed after a burst of
/// work on the workers (a sync's snapshots) is used again by any thread instead of being kept in a
/// heap of its own. The first tens of megabytes the heap grows by are backed by 2 MiB pages where
/// the system offers them, and blocks of 4 MiB and more get mappings of their own. Does nothing
/// where the allocator offers no such settings.
void tuneAllocator();

} // namespace kv
