#pragma once

#include <QString>
#include <optional>

namespace kv {

/// Joins two texts made from the same `base` line by line: the lines `ours` changed and the lines
/// `theirs` changed both land in the result. Lines both inserted at the same place keep `ours`
/// first, then `theirs` (an identical insertion lands once); the first texts of an empty note are
/// both kept, `ours` first, a blank line between. When both changed the same lines differently,
/// or one changed lines the other removed, the texts cannot be joined: none. The work grows with
/// the changed stretches, not with the length of the text.
std::optional<QString> mergeTextEdits(const QString& base, const QString& ours, const QString& theirs);

/// Where `offset` in `before` lands in `after`, found by the text around it rather than by its
/// index: text unchanged around it keeps it in place; when its line is unchanged it keeps its line
/// and its column; when its line changed it goes to the new line most like the old one, at the
/// same text before or after it (else after what replaced the text it stood in); when its line was
/// removed it goes to the start of what follows.
qsizetype followOffset(const QString& before, const QString& after, qsizetype offset);

} // namespace kv
