#pragma once

#include <functional>

class QWidget;

namespace kv {

/// The height at the bottom of `widget` that the visible floating controls of its window (see
/// `setFloatingControl`) take from it: from `gap` above the top of the highest such control that
/// lies over the widget's columns and reaches into its lowest `band` pixels, down to its bottom
/// edge. 0 when no control does.
int floatingControlsClearance(const QWidget* widget, int band, int gap = 8);

/// Runs `onChange` whenever a floating control is shown, hidden, moved or resized, and whenever
/// `widget` or one of its ancestors is moved or resized, until `widget` is destroyed. Call it once
/// `widget` has its place in its window (its ancestors are watched as they are then).
void watchFloatingControls(QWidget* widget, std::function<void()> onChange);

/// Marks `notice` (a lasting notice along the top of its window) as one that nothing opened over
/// the window covers while it is shown: bottom sheets, dialogs placed in the window and snack bars
/// leave it in sight. Its changes of size and visibility reach the watchers of
/// `watchFloatingControls`.
void setLastingNotice(QWidget* notice);

/// The first row of `window` (in its coordinates) that sheets and dialogs may cover: `gap` below
/// the bottom of its visible lasting notices, or 0 when none is shown.
int coverableTop(const QWidget* window, int gap = 0);

namespace detail {
/// Called by `setFloatingControl`: the control's changes reach the watchers.
void watchFloatingControl(QWidget* control);
} // namespace detail

} // namespace kv
