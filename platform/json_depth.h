#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kv {

/// The deepest nesting of arrays and objects accepted in JSON read from outside the program (files,
/// servers, packages, models). No record the program reads comes near it, and it keeps every
/// recursive walk over a parsed value (copies, dumps, conversions) far from the end of the stack.
inline constexpr int kJsonMaxDepth = 512;

/// Where the first array or object that opens deeper than `maxDepth` levels starts in `text` (a
/// byte offset), or none when the text stays within it. Brackets inside strings do not count; the
/// text need not be well-formed (the parser decides that), so this only answers whether parsing it
/// is safe.
std::optional<std::size_t> jsonTooDeepAt(std::string_view text, int maxDepth = kJsonMaxDepth) noexcept;

} // namespace kv
