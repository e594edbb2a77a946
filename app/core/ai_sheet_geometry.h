#pragma once

#include <optional>

namespace kv {

/// The widths a wide window allows the AI sheet, in logical pixels.
struct AiSheetWidthBounds {
    double defaultWidth = 0;
    double maxWidth = 0;
    double minWidth = 0;
};

/// A window up to this wide is narrow: the sheet takes its whole width and cannot be resized.
inline constexpr double kAiSheetNarrowWidth = 720;

/// The bounds for a window wider than 720: the widest is the window less 48 (520 to 1160), the
/// narrowest 520, the default 64 % of the window (640 to 900) within the two.
AiSheetWidthBounds computeAiSheetWidthBounds(double windowWidth);

/// The sheet's width in a window: the chosen width (the default when none) within the bounds;
/// the window's width when it is narrow.
double resolveAiSheetWidth(double windowWidth, std::optional<double> chosenWidth);

/// The width during a resize drag that started at `startWidth` and has moved `dx` pixels: twice
/// the movement (negated for the left handle, the sheet stays centred), within the bounds.
double dragAiSheetWidth(const AiSheetWidthBounds& bounds, double startWidth, double dx, bool leftHandle);

/// The widest a message bubble may be in a conversation `available` wide (600 when it is not
/// bounded, `available` <= 0): a user bubble 0.8 of it within 260 to 880, an assistant bubble 0.92
/// of it within 280 to 980.
double aiSheetBubbleMaxWidth(double available, bool isUser);

} // namespace kv
