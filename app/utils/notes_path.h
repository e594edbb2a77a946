#pragma once

#include <QString>
#include <optional>

namespace kv {

/// `path` with backslashes as forward slashes (either counts as a separator in notes paths).
QString notesPathPosix(QString path);
/// Whether the cleaned absolute `path` is the cleaned absolute `root` or lies below it.
bool isSameOrInsidePath(const QString& path, const QString& root);

/// The one decision whether a path lies inside the notes folder `root`, used by the notes store
/// and by the agent's notes tools. Backslashes are separators; a relative path is joined to the
/// root; the cleaned result must be the root or below it, and the canonical form (symbolic links
/// resolved) of the path, or of its nearest existing parent, must lie inside the canonical root.
/// Answers the cleaned absolute path, or none when there is no root or the path leads outside.
std::optional<QString> confineNotesPath(const std::optional<QString>& root, const QString& path);

/// Whether the entry `path` itself (a link included, not what it points to) lies inside the notes
/// folder: its folder is confined, so renaming, moving or removing the entry changes nothing
/// outside. The root itself is no entry of it.
bool notesEntryConfined(const std::optional<QString>& root, const QString& path);

} // namespace kv
