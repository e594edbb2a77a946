#pragma once

#include <QString>

namespace kv {

/// What `renameWithoutReplacing` did.
struct RenameResult {
    enum class Outcome { renamed, targetExists, failed };
    Outcome outcome = Outcome::failed;
    QString error; ///< why it failed, for the log
    bool ok() const { return outcome == Outcome::renamed; }
    bool targetExists() const { return outcome == Outcome::targetExists; }
};

/// Renames or moves the file or folder `from` to `to`, failing (never replacing) when `to`
/// exists at the moment of the rename, so a check made earlier cannot be overtaken. A path
/// holding a NUL is refused. A file moved to another file system is copied into a file that
/// must not exist yet and then removed at its old place.
RenameResult renameWithoutReplacing(const QString& from, const QString& to);

} // namespace kv
