#include "plugins/copilot/core/copilot_rules.h"

#include "models/ai_config.h"

#include <algorithm>

namespace kv::copilot {

double clampInWindow(double value, double low, double high) {
    if (low > high) return std::max(high, 0.0);
    return value < low ? low : (value > high ? high : value);
}

QSizeF panelSize(double w, double h) {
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

QString modelLabel(const AIConfig& config) {
    return config.providerName == QLatin1String("DeepSeek") ? QStringLiteral("DeepSeek-V3") : config.modelName;
}

} // namespace kv::copilot
