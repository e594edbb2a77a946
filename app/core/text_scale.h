#pragma once

#include <QFont>

namespace kv {

/// The user's text scale as the running application applies it; it replaces the system's text
/// scaling. Sizes are given in logical pixels, as the design gives them (body text is 14), and go
/// through `px` or `font` so they follow the scale. The root window sets it (1.0 before that) and,
/// when it changes, re-applies every widget font set with `setScaledFont` and repaints everything,
/// so painters that size their fonts with `px` at paint time follow too.
class TextScale {
public:
    /// The design's body text size in logical pixels: the application font at scale 1.
    static constexpr double kBodyPx = 14.0;

    static double current();
    /// A scale that is not a positive finite number counts as 1.
    static void setCurrent(double scale);
    /// `logicalPx` at the current scale, rounded, at least 1.
    static int px(double logicalPx);
    static int px(double logicalPx, double scale);
    /// `base` with its pixel size set to `px(logicalPx)`.
    static QFont font(QFont base, double logicalPx);
};

} // namespace kv
