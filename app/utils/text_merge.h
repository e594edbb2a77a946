#pragma once

#include <QString>
#include <optional>

namespace kv {

/// Joins two texts made from the same `base` line by line: the lines `ours` changed and the lines
/// `theirs` changed both land in the result. Lines both inserted at the same place keep `ours`
/// first, then `theirs` (an identical insertion lands once). When both changed the same lines
/// differently, or one changed lines the other removed, the texts cannot be joined: none.
std::optional<QString> mergeTextEdits(const QString& base, const QString& ours, const QString& theirs);

} // namespace kv
