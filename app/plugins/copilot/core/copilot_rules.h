#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace kv {

struct AIConfig;

/// Where the floating copilot's bubble and panel may go in a window of w × h logical pixels.
/// Every position is a top-left corner.
namespace copilot {

inline constexpr double kBubbleSize = 56;

/// The usual clamp when low ≤ high; when the window is too small (low > high) the high bound,
/// but never below 0. (std::clamp is undefined for low > high.)
double clampInWindow(double value, double low, double high);

/// The panel: clamp(w − 32, 260, 420) wide and clamp(0.72 h, 240, 560) high.
QSizeF panelSize(double w, double h);

/// The bubble's first place, near the bottom-right corner.
QPointF bubbleStart(double w, double h);
/// The panel's first place, near the bottom-right corner.
QPointF panelStart(double w, double h);
/// The bubble dragged to `wanted`: x and y kept within [8, w − 66] and [8, h − 66].
QPointF bubbleWithin(QPointF wanted, double w, double h);
/// The panel dragged to `wanted`: kept within [8, w − panel width − 8] × [8, h − panel height − 8].
QPointF panelWithin(QPointF wanted, double w, double h);
/// The panel opened from the bubble at `bubble`: its bottom-right corner on the bubble's.
QPointF panelAtBubble(QPointF bubble, double w, double h);

/// Where the bubble or the panel at `box` goes to leave the caret's line clear: `line` is the band
/// of the line being typed across the editor, `room` the part of the editor the person sees (inside
/// the area). `box` itself when it does not cover the line; else right below or right above the
/// line, `usualHeight` tall (the nearer side that holds it whole), or, when neither side holds it
/// whole, on the side with more room and as tall as that room, down to `minHeight`. `box` again
/// when neither side has `minHeight`.
QRectF clearOfLine(QRectF box, double usualHeight, QRectF line, QRectF room, double minHeight);

/// The model label of the header's chip: "DeepSeek-V3" for the DeepSeek provider, else the
/// configured model name.
QString modelLabel(const AIConfig& config);

} // namespace copilot
} // namespace kv
