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

namespace detail {
/// Called by `setFloatingControl`: the control's changes reach the watchers.
void watchFloatingControl(QWidget* control);
} // namespace detail

} // namespace kv
