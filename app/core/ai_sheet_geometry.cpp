/*
 * Sizes the AI sheet and its message bubbles by stateless arithmetic; resolving and dragging both
 * clamp to bounds derived from the window's width.
 */
#include "core/ai_sheet_geometry.h"

#include <algorithm>

namespace kv {

AiSheetWidthBounds computeAiSheetWidthBounds(double windowWidth) {
    AiSheetWidthBounds b;
    b.maxWidth = std::clamp(windowWidth - 48, 520.0, 1160.0);
    b.minWidth = std::min(520.0, b.maxWidth);
    // The outer clamp matters below 688: at 600 the inner one gives 640, but maxWidth is 552.
    b.defaultWidth = std::clamp(std::clamp(0.64 * windowWidth, 640.0, 900.0), b.minWidth, b.maxWidth);
    return b;
}

double resolveAiSheetWidth(double windowWidth, std::optional<double> chosenWidth) {
    if (windowWidth <= kAiSheetNarrowWidth) return windowWidth;
    const AiSheetWidthBounds b = computeAiSheetWidthBounds(windowWidth);
    return std::clamp(chosenWidth.value_or(b.defaultWidth), b.minWidth, b.maxWidth);
}

double dragAiSheetWidth(const AiSheetWidthBounds& bounds, double startWidth, double dx, bool leftHandle) {
    // Clamped first so an out-of-range start responds at once: from 1000 with maximum 900, dx -10
    // on the right handle gives 880.
    const double start = std::clamp(startWidth, bounds.minWidth, bounds.maxWidth);
    return std::clamp(start + 2 * (leftHandle ? -dx : dx), bounds.minWidth, bounds.maxWidth);
}

double aiSheetBubbleMaxWidth(double available, bool isUser) {
    const double width = available > 0 ? available : 600;
    // The floor can exceed the space: 200 available still yields 260 or 280.
    return isUser ? std::clamp(width * 0.8, 260.0, 880.0) : std::clamp(width * 0.92, 280.0, 980.0);
}

} // namespace kv
