#pragma once

#include <QString>
#include <optional>

namespace kv {

class MarkdownNotifier;

/// A number naming the note at `path` (absolute or relative to the notes root) for as long as the
/// store lives: it follows the note through the store's renames and moves of it and of the folders
/// around it and through a deletion into the store's recycle bin and the restore from there, and
/// goes when the note leaves the bin otherwise or a rescan finds its file gone (a rename or move
/// made outside the program is not followed). The same note answers the same number;
/// none when no note file is there.
std::optional<quint64> noteIdentity(MarkdownNotifier& store, const QString& path);
/// Whether this store gave the number `identity` (the note may have gone since). A number written
/// down by an earlier run of the program is not one of them.
bool noteIdentityGiven(const MarkdownNotifier& store, quint64 identity);
/// Where the note named by `identity` is now; none once it went, or for a number never given.
std::optional<QString> notePathOf(const MarkdownNotifier& store, quint64 identity);
/// The recycle-bin entry (a `MarkdownNote::id` of `getDeletedNotes`) that holds the note named by
/// `identity`, which the store deleted; none otherwise. Restoring the entry (`restoreNote`) gives
/// the note its identity back, and dropping it from the bin ends the identity.
std::optional<QString> binnedNoteOf(const MarkdownNotifier& store, quint64 identity);

} // namespace kv
