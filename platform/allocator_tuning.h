#pragma once

#include <cstddef>

namespace kv {

/// Sets the C library's allocator up for a long-running desktop program; call first thing in
/// `main`, before any thread starts. All threads share one heap, so memory freed after a burst of
/// work on the workers (a sync's snapshots) is used again by any thread instead of being kept in a
/// heap of its own. The first tens of megabytes the heap grows by are backed by 2 MiB pages where
/// the system offers them. Does nothing where the allocator offers no such settings.
void tuneAllocator();

/// Room for a large working copy that lives only as long as one job (a stored file read whole
/// and decrypted where it lies). From `kHugeFrom` bytes on it is a mapping of its own, aligned to
/// and asked to be backed by 2 MiB pages: filling it then costs one page fault per 2 MiB instead
/// of one per 4 KiB, and page faults are what such a first fill mostly costs. Smaller sizes (and
/// systems without such pages) get ordinary memory. The content is uninitialised.
class LargeBuffer {
public:
    static constexpr std::size_t kHugeFrom = std::size_t(1) << 20;

    LargeBuffer() = default;
    explicit LargeBuffer(std::size_t size);
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    char* data() { return m_data; }
    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    /// Grows to at least `size` bytes, keeping the content.
    void grow(std::size_t size);

private:
    void release();

    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_mapped = 0; ///< the mapping's length; 0 when the memory came from malloc
};

} // namespace kv
