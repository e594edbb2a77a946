#pragma once

#include <QStringList>
#include <optional>
#include <utility>

namespace kv {

/// Turns a tab drop in a slot's strip into a `reorderPlugin(from, to)` call on the installed list.
/// `slotIds` are the strip's plugins in order, `oldIndex` the dragged tab's position and
/// `insertionIndex` its drop position counted before the removal. Moving right places the plugin
/// right after the tab it was dropped behind, moving left right before the tab it was dropped in
/// front of. None when the drop moves nothing or a plugin is not installed.
std::optional<std::pair<int, int>> reorderForTabDrop(const QStringList& slotIds, int oldIndex,
                                                     int insertionIndex, const QStringList& installedIds);

/// The insertion index (counted before the removal) of a tab dragged from `oldIndex` that now
/// spans `left` to `right`, given the centres of the tabs where they stood before the drag: the
/// dragged tab passes a tab on its right once its right edge is past that tab's centre, and one
/// on its left once its left edge is before that tab's centre.
int insertionIndexForDrag(const QList<double>& tabCenters, int oldIndex, double left, double right);

} // namespace kv
