/*
 * Converts a tab's drag position into a strip insertion index, then that index into a move within
 * the installed list.
 */
#include "slot_tab_reorder.h"

namespace kv {

std::optional<std::pair<int, int>> reorderForTabDrop(const QStringList& slotIds, int oldIndex,
                                                     int insertionIndex, const QStringList& installedIds) {
    const int n = int(slotIds.size());
    if (oldIndex < 0 || oldIndex >= n || insertionIndex < 0 || insertionIndex > n) return std::nullopt;
    // Both gaps beside the dragged tab leave it in place.
    if (insertionIndex == oldIndex || insertionIndex == oldIndex + 1) return std::nullopt;
    const bool movedRight = insertionIndex > oldIndex;
    const QString& target = slotIds[movedRight ? insertionIndex - 1 : insertionIndex];
    const int from = int(installedIds.indexOf(slotIds[oldIndex]));
    const int to = int(installedIds.indexOf(target));
    if (from < 0 || to < 0) return std::nullopt;
    return std::make_pair(from, movedRight ? to + 1 : to);
}

int insertionIndexForDrag(const QList<double>& tabCenters, int oldIndex, double left, double right) {
    int before = 0; // tabs other than the dragged one that end up left of it
    for (int i = 0; i < tabCenters.size(); ++i) {
        if (i < oldIndex && !(left < tabCenters[i])) ++before;
        if (i > oldIndex && right > tabCenters[i]) ++before;
    }
    // Adds the dragged tab's own slot back: from index 0 past two tabs, before is 2 and the result
    // 3. It therefore never returns oldIndex + 1.
    return before > oldIndex ? before + 1 : before;
}

} // namespace kv
