#pragma once

#include <QFont>

class QWidget;

namespace kv {

/// The user's text scale; it replaces the system's text scaling. Sizes are given in logical
/// pixels, as the design gives them (body text is 14), and go through `px` or `font` so they follow
/// the scale. Each root window holds the scale its widgets are sized with (`setOf`, from the font
/// settings of its container); a widget reads it through its window (`of`), so two windows in one
/// process can show two scales. When the scale changes, the root window re-applies the fonts set
/// with `setScaledFont` and repaints its widgets, so painters that size their fonts with `px` at
/// paint time follow too.
///
/// The widget forms (`of`, `setOf`, `px`/`font` of a widget) are defined with the widgets
/// (widgets/scaled_font.cpp); the logic library uses only the forms given a scale.
class TextScale {
public:
    /// The design's body text size in logical pixels: the application font at scale 1.
    static constexpr double kBodyPx = 14.0;

    /// The scale of `widget`'s window; for a dialog, menu or popup without a scale of its own, that
    /// of the window it was opened from; 1 for a widget in no window with a scale.
    static double of(const QWidget* widget);
    /// Gives the top-level `window` (and what it opens) `scale`; one that is not a positive finite
    /// number counts as 1.
    static void setOf(QWidget* window, double scale);

    /// `logicalPx` at the scale of `widget`'s window, rounded, at least 1.
    static int px(const QWidget* widget, double logicalPx);
    /// `logicalPx` at `scale`, rounded, at least 1.
    static int px(double logicalPx, double scale);
    /// `base` with its pixel size set to `px(widget, logicalPx)`.
    static QFont font(const QWidget* widget, QFont base, double logicalPx);
    /// `base` with its pixel size set to `px(logicalPx, scale)`.
    static QFont font(QFont base, double logicalPx, double scale);
    /// `scale` when it is a positive finite number, else 1.
    static double sane(double scale);
};

} // namespace kv
