#include "allocator_tuning.h"

#include <cstdint>
#include <cstdlib> // defines __GLIBC__ on the GNU C library
#include <cstring>
#include <new>
#include <utility>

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
/// Free memory at the heap's end is given back once there is this much of it.
constexpr std::size_t kTrimFrom = 8 * kMiB;
#endif

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::uintptr_t alignUp(std::uintptr_t p) {
    return (p + kHugePage - 1) & ~(kHugePage - 1);
}
std::uintptr_t alignDown(std::uintptr_t p) {
    return p & ~(kHugePage - 1);
}

/// A private anonymous mapping of `length` bytes (a multiple of `kHugePage`) starting on a 2 MiB
/// boundary and advised for huge pages; null when the system refuses the mapping.
char* mapHuge(std::size_t length) {
    // Map one huge page more than asked and cut the unaligned ends off.
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = alignUp(start);
    if (aligned > start) munmap(raw, aligned - start);
    const std::size_t tail = kHugePage - (aligned - start);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
    // Refused (no transparent huge pages): the mapping is used with ordinary pages.
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(aligned);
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
    // allocation), advised, and given back with a small block left in use above it: it stays a
    // free block inside the heap, which later allocations are cut from before the heap grows, and
    // which no trim of the heap's end gives back before it has been used. Nothing of it is touched
    // now, and untouched parts cost no memory.
    mallopt(M_MMAP_THRESHOLD, int(kHugeHeapSpan + kMiB));
    if (void* span = std::malloc(kHugeHeapSpan)) {
        const auto at = reinterpret_cast<std::uintptr_t>(span);
        // The block above it, kept for the life of the process. Small free blocks lower down may
        // serve the first tries; they are given back afterwards.
        static void* above = nullptr;
        void* tries[8] = {};
        for (void*& t : tries) {
            t = std::malloc(64);
            if (reinterpret_cast<std::uintptr_t>(t) > at) {
                above = std::exchange(t, nullptr);
                break;
            }
        }
        for (void* t : tries)
            std::free(t);
        if (above) {
            const std::uintptr_t start = alignUp(at);
            const std::uintptr_t end = alignDown(at + kHugeHeapSpan);
            // Refused where the system has no transparent huge pages: the heap stays as it is.
            if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
        }
        std::free(span);
    }
#endif
    // Fixed thresholds instead of the allocator's own adjustment after the first large free.
    mallopt(M_MMAP_THRESHOLD, int(kOwnMappingFrom));
    mallopt(M_TRIM_THRESHOLD, int(kTrimFrom));
#endif
}

LargeBuffer::LargeBuffer(std::size_t size) {
    grow(size);
}

LargeBuffer::~LargeBuffer() {
    release();
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_mapped(std::exchange(other.m_mapped, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = std::exchange(other.m_mapped, 0);
    }
    return *this;
}

void LargeBuffer::release() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (m_mapped > 0) {
        munmap(m_data, m_mapped);
        m_data = nullptr;
    }
#endif
    std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_mapped = 0;
}

void LargeBuffer::grow(std::size_t size) {
    if (size <= m_size && m_data) return;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size >= kHugeFrom) {
        const std::size_t length = (size + kHugePage - 1) & ~(kHugePage - 1);
        if (length <= m_mapped) {
            m_size = size;
            return;
        }
        if (char* mapped = mapHuge(length)) {
            if (m_size > 0) std::memcpy(mapped, m_data, m_size);
            release();
            m_data = mapped;
            m_size = size;
            m_mapped = length;
            return;
        }
    }
#endif
    if (m_mapped > 0) {
        // A mapping the system would not enlarge: its content moves to ordinary memory.
        char* moved = static_cast<char*>(std::malloc(size));
        if (!moved) throw std::bad_alloc();
        std::memcpy(moved, m_data, m_size);
        release();
        m_data = moved;
        m_size = size;
        return;
    }
    char* grown = static_cast<char*>(std::realloc(m_data, size > 0 ? size : 1));
    if (!grown) throw std::bad_alloc();
    m_data = grown;
    m_size = size;
}

} // namespace kv
