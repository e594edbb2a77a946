#pragma once

namespace kv {

/// Sets the C library's allocator up for a long-running desktop program; call first thing in
/// `main`, before any thread starts. The worker threads share a small number of heaps, so memory
/// freed after a burst of work on them (a sync's snapshots) is not kept in a heap per thread. Does nothing
/// where the allocator offers no such settings.
void tuneAllocator();

} // namespace kv
