#include "allocator_tuning.h"

#include <algorithm>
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

#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr std::size_t kMiB = std::size_t(1) << 20;
/// How much of the heap's growth, from where it stands when `main` begins, faults in huge pages:
/// about what a start with a large task list fills.
constexpr std::size_t kHugeHeapSpan = 24 * kMiB;
/// The pieces the span is taken in: below the allocator's first threshold for blocks of their own
/// (128 KiB), so that they come from the heap without changing its thresholds.
constexpr std::size_t kSpanPiece = 96 * 1024;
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
    // The span is taken from the heap's end in pieces, advised, and given back with a small block
    // left in use above it: the pieces join into one free block inside the heap, which later
    // allocations are cut from before the heap grows, and which no trim of the heap's end gives
    // back before it has been used. Nothing of it is touched now (untouched parts cost no memory),
    // and the allocator's own thresholds are left as they are.
    constexpr std::size_t kPieces = kHugeHeapSpan / kSpanPiece;
    void* pieces[kPieces] = {};
    std::uintptr_t low = UINTPTR_MAX, high = 0;
    bool together = true;
    for (std::size_t i = 0; i < kPieces; ++i) {
        pieces[i] = std::malloc(kSpanPiece);
        const auto at = reinterpret_cast<std::uintptr_t>(pieces[i]);
        // Each piece right after the one before: the heap's end, not a free block lower down.
        if (!pieces[i] || (i > 0 && at < reinterpret_cast<std::uintptr_t>(pieces[i - 1]))) together = false;
        low = std::min(low, at);
        high = std::max(high, at + kSpanPiece);
    }
    // The block above the span, kept for the life of the process. Small free blocks lower down may
    // serve the first tries; they are given back afterwards.
    static void* above = nullptr;
    void* tries[8] = {};
    for (void*& t : tries) {
        t = std::malloc(64);
        if (reinterpret_cast<std::uintptr_t>(t) > high) {
            above = std::exchange(t, nullptr);
            break;
        }
    }
    for (void* t : tries)
        std::free(t);
    for (void* piece : pieces)
        std::free(piece);
    // The pieces' headers touched a page in every piece; those pages are dropped again (as a trim
    // of free memory does), keeping the free block's own header and the end, so that every 2 MiB
    // of the span is untouched and can fault as one huge page.
    const std::uintptr_t start = alignUp(low + 64);
    const std::uintptr_t end = alignDown(high - 64);
    if (together && above && end > start) {
        madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
        // Refused where the system has no transparent huge pages: the heap stays as it is.
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
#endif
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
