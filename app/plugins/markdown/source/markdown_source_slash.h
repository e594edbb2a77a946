#pragma once

#include "plugins/markdown/core/pellum_block_commands.h"

#include <QList>
#include <optional>

namespace kv {

/// The slash menu of the source editor: closed (no match, nothing dismissed), open (a match is
/// shown) or dismissed (the user closed the menu of the "/" at `dismissedStart`, and it stays
/// closed while the caret stays behind that "/").
struct SourceSlashState {
    enum class Phase { closed, open, dismissed };

    std::optional<SlashCommandMatch> match;
    int highlightIndex = 0;
    std::optional<qsizetype> dismissedStart;

    Phase phase() const {
        if (match) return Phase::open;
        return dismissedStart ? Phase::dismissed : Phase::closed;
    }
    friend bool operator==(const SourceSlashState&, const SourceSlashState&) = default;
};

/// The rows of the menu for `query`: the commands whose `matchesQuery` holds, in menu order.
QList<PellumBlockCommandItem> sourceSlashRows(const QList<PellumBlockCommandItem>& commands,
                                              const QString& query);

/// The state after the field's text, selection or composing range changed and the detector found
/// `found` (none while nothing matches). `rowCount` is the number of rows matching `found`'s query.
SourceSlashState sourceSlashAfterChange(const SourceSlashState& state,
                                        const std::optional<SlashCommandMatch>& found, int rowCount);

/// The keys the open menu takes.
enum class SourceSlashKey { escape, up, down, enter };

struct SourceSlashKeyOutcome {
    bool handled = false;
    SourceSlashState state;
    /// Enter on a row: the action to run with the match shown.
    std::optional<PellumInsertAction> run;
};

/// What a key press does to the menu; `rows` are the rows of the shown match. Keys the menu does
/// not take (any key while it is not open, arrows and Enter without rows) come back unhandled with
/// the state unchanged.
SourceSlashKeyOutcome sourceSlashAfterKey(const SourceSlashState& state, SourceSlashKey key,
                                          const QList<PellumBlockCommandItem>& rows);

/// The state after the card's close button: dismissed at the shown "/".
SourceSlashState sourceSlashDismissed(const SourceSlashState& state);

} // namespace kv
