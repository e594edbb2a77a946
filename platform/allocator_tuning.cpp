#include "allocator_tuning.h"

#include <cstdlib> // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kv {

void tuneAllocator() {
#if defined(__GLIBC__)
    // One heap for every thread. With a heap per thread (or even two shared ones) the memory a
    // worker frees after a sync stays in its heap, where the window thread's next allocations
    // cannot use it, and each sync leaves the process larger. Small blocks still come from each
    // thread's own cache, so the threads seldom wait on one another.
    mallopt(M_ARENA_MAX, 1);
#endif
}

} // namespace kv
