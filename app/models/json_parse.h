#pragma once

#include "json_fields.h"

#include <cstddef>
#include <string_view>

namespace kv::json {

// Every JSON text from outside the program (files, servers, packages, models) is read through
// `json::parse` or `tryParse`: both refuse a text nested deeper than `kJsonMaxDepth` levels
// (platform/json_depth.h) before any of it is built, as the recursive walks over a parsed value
// (copies, dumps, conversions) would otherwise run off the stack.

/// What `json::parse` throws for a text nested too deep. It is a `Json::exception`, so every reader
/// that handles the library's parse errors handles it the same way.
class TooDeepError : public Json::exception {
public:
    explicit TooDeepError(std::size_t byte);
};

/// `json::parse` without exceptions: a discarded value (`is_discarded()`) for text it refuses.
Json tryParse(std::string_view text) noexcept;

} // namespace kv::json
