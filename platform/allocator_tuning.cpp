#include "allocator_tuning.h"

#include <cstdlib> // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kv {

void tuneAllocator() {
#if defined(__GLIBC__)
    // One heap per thread that ever allocated keeps each one's freed memory apart; two are enough
    // for the window thread and the few worker, storage and network threads.
    mallopt(M_ARENA_MAX, 2);
#endif
}

} // namespace kv
