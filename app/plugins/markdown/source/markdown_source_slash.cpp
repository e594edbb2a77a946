/*
 * Computes the next slash menu state from the current one without storing anything, so the caller
 * must keep what is returned. Text and caret changes go through sourceSlashAfterChange and keys
 * through sourceSlashAfterKey, whose Escape case shares sourceSlashDismissed with the close
 * button.
 */
#include "markdown_source_slash.h"

#include <algorithm>

namespace kv {

QList<PellumBlockCommandItem> sourceSlashRows(const QList<PellumBlockCommandItem>& commands,
                                              const QString& query) {
    QList<PellumBlockCommandItem> rows;
    for (const PellumBlockCommandItem& item : commands)
        if (item.matchesQuery(query)) rows.append(item);
    return rows;
}

SourceSlashState sourceSlashAfterChange(const SourceSlashState& state,
                                        const std::optional<SlashCommandMatch>& found, int rowCount) {
    if (!found) {
        if (!state.match && !state.dismissedStart) return state;
        return SourceSlashState{};
    }
    // The "/" that was dismissed stays closed however its query grows; a match starting elsewhere
    // goes on and opens the menu.
    if (state.dismissedStart == found->start) return state;
    // A shorter row list pulls the highlight back: index 5 with 3 rows becomes 2, and no rows give
    // 0.
    const int h = rowCount <= 0 ? 0 : std::clamp(state.highlightIndex, 0, rowCount - 1);
    if (state.match && state.match->start == found->start && state.match->query == found->query &&
        h == state.highlightIndex)
        return state;
    SourceSlashState next = state;
    next.match = found;
    next.highlightIndex = h;
    return next;
}

SourceSlashKeyOutcome sourceSlashAfterKey(const SourceSlashState& state, SourceSlashKey key,
                                          const QList<PellumBlockCommandItem>& rows) {
    SourceSlashKeyOutcome out{false, state, std::nullopt};
    if (!state.match) return out;
    const int n = int(rows.size());
    switch (key) {
    case SourceSlashKey::escape:
        out.handled = true;
        out.state = sourceSlashDismissed(state);
        return out;
    case SourceSlashKey::down:
        if (n == 0) return out;
        out.handled = true;
        // Wraps at the end: with 3 rows, index 2 goes to 3 % 3 = 0.
        out.state.highlightIndex = (std::clamp(state.highlightIndex, 0, n - 1) + 1) % n;
        return out;
    case SourceSlashKey::up:
        if (n == 0) return out;
        out.handled = true;
        // Adding n - 1 steps back without going negative: with 3 rows, index 0 goes to 2.
        out.state.highlightIndex = (std::clamp(state.highlightIndex, 0, n - 1) + n - 1) % n;
        return out;
    case SourceSlashKey::enter:
        if (n == 0) return out;
        out.handled = true;
        // Only the action is reported; the returned state still has the menu open.
        out.run = rows.at(std::clamp(state.highlightIndex, 0, n - 1)).action;
        return out;
    }
    return out;
}

SourceSlashState sourceSlashDismissed(const SourceSlashState& state) {
    if (!state.match) return state;
    SourceSlashState next;
    next.dismissedStart = state.match->start;
    return next;
}

} // namespace kv
