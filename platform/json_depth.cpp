#include "json_depth.h"

#include <cstring>

namespace kv {

std::optional<std::size_t> jsonTooDeepAt(std::string_view text, int maxDepth) noexcept {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    int depth = 0;
    for (const char* p = begin; p < end; ++p) {
        switch (*p) {
        case '[':
        case '{':
            if (++depth > maxDepth) return std::size_t(p - begin);
            break;
        case ']':
        case '}':
            // Unbalanced closers are the parser's to refuse; they must not buy depth back.
            if (depth > 0) --depth;
            break;
        case '"': {
            // Skip the string: its end is the next quote not escaped by an odd run of backslashes.
            const char* q = p + 1;
            for (;;) {
                q = static_cast<const char*>(std::memchr(q, '"', std::size_t(end - q)));
                if (!q) return std::nullopt; // unterminated: nothing after it opens anything
                const char* b = q;
                while (b > p + 1 && b[-1] == '\\')
                    --b;
                if ((q - b) % 2 == 0) break;
                ++q;
            }
            p = q;
            break;
        }
        default:
            break;
        }
    }
    return std::nullopt;
}

} // namespace kv
