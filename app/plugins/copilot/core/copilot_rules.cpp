/*
 * Works out sizes and positions for a bubble and a panel from the window's size, keeping no state.
 * The placing functions rest on one clamp that tolerates windows too small for its bounds, and
 * those for the panel compute its size anew, so callers pass just the window and a wanted point.
 */
#include "plugins/copilot/core/copilot_rules.h"

#include "models/ai_config.h"

#include <algorithm>
#include <cmath>

namespace kv::copilot {

double clampInWindow(double value, double low, double high) {
    // A window 70 wide gives bubbleWithin() the bounds 8 and 4, hence 4; one 60 wide gives 8 and
    // -6, hence 0.
    if (low > high) return std::max(high, 0.0);
    return value < low ? low : (value > high ? high : value);
}

QSizeF panelSize(double w, double h) {
    // A 400 × 600 window gives 368 × 432.
    return {clampInWindow(w - 32, 260, 420), clampInWindow(0.72 * h, 240, 560)};
}

QPointF bubbleStart(double w, double h) {
    return {clampInWindow(w - 76, 16, w - 76), clampInWindow(h - 130, 16, h - 76)};
}

QPointF panelStart(double w, double h) {
    const QSizeF p = panelSize(w, h);
    return {clampInWindow(w - p.width() - 20, 8, w - p.width() - 8),
            clampInWindow(h - p.height() - 30, 8, h - p.height() - 8)};
}

QPointF bubbleWithin(QPointF wanted, double w, double h) {
    return {clampInWindow(wanted.x(), 8, w - 66), clampInWindow(wanted.y(), 8, h - 66)};
}

QPointF panelWithin(QPointF wanted, double w, double h) {
    const QSizeF p = panelSize(w, h);
    return {clampInWindow(wanted.x(), 8, w - p.width() - 8), clampInWindow(wanted.y(), 8, h - p.height() - 8)};
}

QPointF panelAtBubble(QPointF bubble, double w, double h) {
    const QSizeF p = panelSize(w, h);
    return panelWithin({bubble.x() - p.width() + kBubbleSize, bubble.y() - p.height() + kBubbleSize}, w, h);
}

QRectF clearOfLine(QRectF box, double usualHeight, QRectF line, QRectF room, double minHeight) {
    constexpr double kGap = 8;
    if (!box.intersects(line)) return box;
    struct Side {
        double top;
        double height;
    };
    const double belowTop = line.bottom() + kGap;
    const double aboveBottom = line.top() - kGap;
    const Side below{belowTop, std::min(usualHeight, room.bottom() - belowTop)};
    const double aboveHeight = std::min(usualHeight, aboveBottom - room.top());
    // Anchored by its bottom edge, 8 above the line, so a lack of room cuts it at the top.
    const Side above{aboveBottom - aboveHeight, aboveHeight};
    const auto moved = [&](const Side& side) { return std::abs(side.top - box.top()); };
    const Side* best = nullptr;
    for (const Side* side : {&below, &above}) {
        if (side->height < minHeight) continue;
        if (!best) {
            best = side;
            continue;
        }
        const bool whole = side->height >= usualHeight;
        const bool bestWhole = best->height >= usualHeight;
        // A side that holds the usual height beats one that does not. Between two whole sides the
        // shorter move wins, between two cut ones the taller. On a tie the lower side stays, as it
        // is tried first.
        if (whole != bestWhole ? whole : (whole ? moved(*side) < moved(*best) : side->height > best->height))
            best = side;
    }
    if (!best) return box;
    return {box.left(), best->top, box.width(), best->height};
}

QString modelLabel(const AIConfig& config) {
    return config.providerName == QLatin1String("DeepSeek") ? QStringLiteral("DeepSeek-V3") : config.modelName;
}

} // namespace kv::copilot
