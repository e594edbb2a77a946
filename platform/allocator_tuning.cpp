#include "allocator_tuning.h"

#include <cstdint>
#include <cstdlib> // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kv {

namespace {

#if defined(__GLIBC__)
constexpr std::size_t kMiB = std::size_t(1) << 20;
/// Blocks from this size on get a mapping of their own, which goes back to the system when freed.
constexpr std::size_t kOwnMappingFrom = 4 * kMiB;
/// How much of the heap's growth, from where it stands when `main` begins, faults in huge pages:
/// about what a start with a large task list fills.
constexpr std::size_t kHugeHeapSpan = 24 * kMiB;
/// Free memory at the heap's end is given back once there is this much of it; more than the span,
/// so that the span stays reserved until it has been used.
constexpr std::size_t kTrimFrom = kHugeHeapSpan + 8 * kMiB;
#endif

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::uintptr_t alignUp(std::uintptr_t p) {
    return (p + kHugePage - 1) & ~(kHugePage - 1);
}
std::uintptr_t alignDown(std::uintptr_t p) {
    return p & ~(kHugePage - 1);
}
#endif

} // namespace

void tuneAllocator() {
#if defined(__GLIBC__)
    // One heap for every thread. With a heap per thread (or even two shared ones) the memory a
    // worker frees after a sync stays in its heap, where the window thread's next allocations
    // cannot use it, and each sync leaves the process larger. Small blocks still come from each
    // thread's own cache, so the threads seldom wait on one another.
    mallopt(M_ARENA_MAX, 1);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // The heap the start grows into is asked for 2 MiB pages: each first touch of fresh memory is
    // a page fault, and on virtual machines a fault costs about as much as filling a whole huge
    // page, so a start that fills tens of megabytes spends a large part of its time in faults.
    // The span is taken from the heap's end in one block (hence the higher threshold for this
    // allocation), advised, and given back, where it stays as the heap's free end: nothing of it
    // is touched now, and untouched parts cost no memory.
    mallopt(M_MMAP_THRESHOLD, int(kHugeHeapSpan + kMiB));
    mallopt(M_TRIM_THRESHOLD, int(kTrimFrom));
    if (void* span = std::malloc(kHugeHeapSpan)) {
        const std::uintptr_t start = alignUp(reinterpret_cast<std::uintptr_t>(span));
        const std::uintptr_t end = alignDown(reinterpret_cast<std::uintptr_t>(span) + kHugeHeapSpan);
        // Refused where the system has no transparent huge pages: the heap stays as it is.
        if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
        std::free(span);
    }
#endif
    // Fixed thresholds instead of the allocator's own adjustment after the first large free.
    mallopt(M_MMAP_THRESHOLD, int(kOwnMappingFrom));
    mallopt(M_TRIM_THRESHOLD, int(kTrimFrom));
#endif
}

} // namespace kv
