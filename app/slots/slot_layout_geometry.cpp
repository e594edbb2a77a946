/*
 * Pure arithmetic behind the panel layout: window size and panel openness go in, and widths,
 * drawer states, drag results and header offsets come out. compute() runs first, since
 * dragStartSide(), backAction() and header() read the metrics it returns. Openness runs from 0
 * (closed) to 1 (open), and nothing is stored between calls.
 */
#include "slot_layout_geometry.h"

#include <algorithm>
#include <cmath>

namespace kv {

using G = SlotLayoutGeometry;

double G::leftPanelWidth(double w) {
    if (w < kMediumWidth) return std::clamp(0.85 * w, 280.0, 360.0);
    if (w >= kWideWidth) return 280;
    // Between the two width classes the share is clamped: 700 px gives 245, raised to 260, while
    // 800 px gives 280.
    return std::clamp(0.35 * w, 260.0, 300.0);
}

double G::rightPanelWidth(double w) {
    if (w < kMediumWidth) return std::clamp(0.85 * w, 280.0, 360.0);
    if (w >= kWideWidth) return 300;
    return std::clamp(0.38 * w, 280.0, 320.0);
}

bool G::isImmersive(bool setting, double w, double h) {
    return (setting && w < kMediumWidth) || (w >= kMediumWidth && w < kWideWidth && h < 600);
}

SlotLayoutMetrics G::compute(const SlotLayoutInput& in) {
    SlotLayoutMetrics m;
    m.wide = in.width >= kWideWidth;
    m.mediumOrWider = in.width >= kMediumWidth;
    m.narrow = !m.mediumOrWider;
    m.leftWidth = leftPanelWidth(in.width);
    m.rightWidth = rightPanelWidth(in.width);
    m.immersive = isImmersive(in.immersiveSetting, in.width, in.height);
    m.leftEdgeZone = std::max(20.0, in.leftSafeArea + 4);
    m.rightEdgeZone = std::max(20.0, in.rightSafeArea + 4);
    // A pinned panel on a wide window is not a drawer, so at openness 0 it is neither drawer nor
    // docked.
    m.leftIsDrawer = in.hasNavigation && (!m.wide || !in.leftPinned);
    m.rightIsDrawer = in.hasInspector && (!m.wide || !in.rightPinned);
    m.leftDocked = in.hasNavigation && m.wide && in.leftPinned && in.leftValue > 0;
    m.rightDocked = in.hasInspector && m.wide && in.rightPinned && in.rightValue > 0;
    // A docked panel counts as 0 here, so only drawers dim the page.
    m.scrim = std::max(m.leftIsDrawer ? in.leftValue : 0.0, m.rightIsDrawer ? in.rightValue : 0.0);
    m.contentTop = m.immersive ? 0 : kHeaderHeight;
    m.leftDrawerOpen = m.leftIsDrawer && in.leftValue > 0.01;
    m.rightDrawerOpen = m.rightIsDrawer && in.rightValue > 0.01;
    return m;
}

G::FirstBuild G::firstBuild(double w) {
    return {w >= kWideWidth, w > kMediumWidth ? 1.0 : 0.0, false, 0.0};
}

G::Side G::dragStartSide(const SlotLayoutMetrics& m, double w, double leftValue, double rightValue,
                         double x) {
    // The edge zones of closed drawers are tested before the open drawers, so a drag from the
    // right edge can open the right drawer while the left one is open.
    if (m.leftIsDrawer && leftValue == 0 && x <= m.leftEdgeZone) return Side::left;
    if (m.rightIsDrawer && rightValue == 0 && x >= w - m.rightEdgeZone) return Side::right;
    if (m.leftIsDrawer && leftValue > 0 && x <= m.leftWidth + m.leftEdgeZone) return Side::left;
    if (m.rightIsDrawer && rightValue > 0 && x >= w - m.rightWidth - m.rightEdgeZone) return Side::right;
    return Side::none;
}

double G::draggedLeft(double value, double delta, double panelWidth) {
    // The width must not be zero. A 70 px drag over a 280 px panel adds 0.25.
    return std::clamp(value + delta / panelWidth, 0.0, 1.0);
}

double G::draggedRight(double value, double delta, double panelWidth) {
    return std::clamp(value - delta / panelWidth, 0.0, 1.0);
}

bool G::settleOpensLeft(double value, double velocity) {
    // A fling faster than 100 px/s decides by direction alone; a slower release goes by position,
    // and a quarter open is enough.
    if (velocity > 100) return true;
    if (velocity < -100) return false;
    return value >= 0.25;
}

bool G::settleOpensRight(double value, double velocity) {
    if (velocity < -100) return true;
    if (velocity > 100) return false;
    return value >= 0.25;
}

bool G::cancelOpens(double value) {
    return value >= 0.35;
}

int G::animationMs(double distance, double timeScale) {
    // The time shrinks with the distance left: half the travel at scale 1 takes 120 ms.
    return int(std::lround(kAnimationMs * std::clamp(std::abs(distance), 0.0, 1.0) * timeScale));
}

double G::leftDrawerX(double panelWidth, double value) {
    return -panelWidth * (1 - value);
}

double G::rightDrawerX(double windowWidth, double panelWidth, double value) {
    return windowWidth - panelWidth + panelWidth * (1 - value);
}

G::BackAction G::backAction(const SlotLayoutMetrics& m, bool notesChannel, bool noteOpen) {
    // The right drawer is tested first, so with both open each step back closes one, and a note is
    // cleared only once no drawer is open.
    if (m.rightDrawerOpen) return BackAction::closeRight;
    if (m.leftDrawerOpen) return BackAction::closeLeft;
    if (notesChannel && noteOpen) return BackAction::clearNote;
    return BackAction::none;
}

int G::trailingGap(double w) {
    return w < 600 ? 4 : (w < 1024 ? 6 : 8);
}

G::Header G::header(const SlotLayoutMetrics& m, double w, double leftValue, double rightValue,
                    bool hasNavigation, bool hasInspector) {
    Header h;
    // Only a drawer on a window of at least 700 px shifts the header; otherwise the shift is 0.
    h.leftShift = (w >= kMediumWidth && hasNavigation && m.leftIsDrawer) ? m.leftWidth * leftValue : 0;
    h.rightShift = (w >= kMediumWidth && hasInspector && m.rightIsDrawer) ? m.rightWidth * rightValue : 0;
    h.avatarLeft = h.leftShift + 8;
    h.inspectorRightInset = h.rightShift + 8;
    // The larger side is used for both, which keeps the centre symmetric: shifts of 280 and 0 give
    // 328.
    h.centreInset = std::max(h.leftShift + 48, h.rightShift + 48);
    h.trailingRightInset = 48 + h.rightShift;
    h.trailingGap = trailingGap(w);
    return h;
}

QString G::avatarLetter(const std::optional<QString>& email) {
    // The empty check must precede at(0) below, which needs a character.
    if (!email || email->isEmpty()) return QStringLiteral("U");
    // The first character, a surrogate pair kept whole.
    const int n = email->at(0).isHighSurrogate() && email->size() > 1 ? 2 : 1;
    return email->left(n).toUpper();
}

} // namespace kv
