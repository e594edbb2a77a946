/*
 * Turns data and animation progress into coordinates for an entrance, a ring, a segmented capsule
 * and a wave chart. The functions keep no state, so a caller passes the same values, width and
 * progress to those that must agree. For the wave, points, hover index and hover x share one even
 * spacing, and dots and labels share one staggered emergence.
 */
#include "dashboard_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kv::dashboard {

// `t` runs over delay plus 500 ms. With a delay of 500, c is 0.5, so t = 0.75 gives 0.5.
double entranceProgress(double t, int delayMs) {
    const double total = std::max(0, delayMs) + 500.0;
    const double c = std::max(0, delayMs) / total;
    return std::clamp((t - c) / (1 - c), 0.0, 1.0);
}

RingGeometry ringGeometry(const QSizeF& box, double progress) {
    RingGeometry g;
    g.center = QPointF(box.width() / 2, box.height() / 2);
    g.radius = (box.width() - 7) / 2;
    // Written as `> 0` so that NaN also becomes 0.
    const double p = progress > 0 ? std::min(progress, 1.0) : 0.0;
    g.sweepDegrees = p * 360;
    // Minus 90 starts the sweep at the top; with y pointing down it runs clockwise.
    const double angle = (-90 + g.sweepDegrees) * std::numbers::pi / 180;
    g.endPoint = g.center + QPointF(std::cos(angle), std::sin(angle)) * g.radius;
    return g;
}

double pulseFactor(double pulse) {
    return 0.5 + 0.5 * std::sin(2 * std::numbers::pi * pulse);
}

QList<CapsuleSegment> capsuleSegments(const int counts[3], const double ratios[3], double g, double width,
                                      double height) {
    static constexpr double kGap = 1.5;
    QList<CapsuleSegment> out;
    const int order[3] = {0, 1, 2}; // high, medium, low in the inputs
    double sum = 0;
    for (int k : order) {
        if (counts[k] <= 0) continue;
        const double raw = ratios[k] * 1000 * g;
        // The floor of 1 keeps a counted segment visible and `sum` above zero. At g = 0 all
        // weights are 1, so the shares start equal and move towards the ratios as g grows.
        const int w = std::clamp(std::isfinite(raw) ? int(std::trunc(raw)) : 1, 1, 1000);
        out.append({2 - k, w, {}});
        sum += w;
    }
    double x = 0;
    for (CapsuleSegment& s : out) {
        const double share = width * s.weight / sum;
        // The high and the medium segment keep a gap on their right.
        const double gap = s.priority > 0 ? kGap : 0;
        s.rect = QRectF(x, 0, std::max(0.0, share - gap), height);
        x += share;
    }
    return out;
}

QList<QPointF> wavePoints(const QList<int>& values, double width, double height, double a, double phase) {
    QList<QPointF> out;
    const int n = int(values.size());
    if (n == 0) return out;
    // The floor of 4 keeps small values low: a lone 2 reaches half height at a = 1.
    const double scale = std::max(4, *std::max_element(values.begin(), values.end()));
    const double q = std::max(1, n - 1);
    const double pi = std::numbers::pi;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double x = n > 1 ? i * width / (n - 1) : width / 2;
        const double d = std::clamp(values[i] / scale * a, 0.0, 1.0);
        // Leaves 14 above and below the curve; the first ripple fades out as `a` nears 1 while the
        // phase-driven one fades in.
        const double y = height - d * (height - 28) - 14 + std::sin(2 * pi * i / q + pi * a) * (1 - a) * 6 +
                         std::sin(2 * pi * i / q + 2 * pi * phase) * a * 2.2;
        out.append({x, y});
    }
    return out;
}

// Inverse of `waveHoverX`: with width 300 and n = 4 the step is 100, so x = 160 picks index 2.
std::optional<int> waveHoverIndex(double x, double width, int n) {
    if (n <= 0) return std::nullopt;
    if (n < 2) return 0;
    const double step = width / (n - 1);
    if (!(step > 0)) return 0;
    return int(std::clamp<double>(std::round(x / step), 0, n - 1));
}

double waveHoverX(int index, double width, int n) {
    if (n < 2) return width / 2;
    return index * (width / (n - 1));
}

double waveTooltipLeft(double hoverX, double width) {
    const double hi = width - 114;
    // `std::clamp` needs its low bound not above its high one, so narrow widths return early.
    if (hi < 4) return 4;
    return std::clamp(hoverX - 55, 4.0, hi);
}

double waveDotEmergence(int i, int n, double a) {
    if (n <= 0) return 0;
    // Later dots start later, yet all finish by a = 1: for n = 7, dot 6 runs from 0.3 to 0.95.
    return std::clamp((a - 0.35 * i / n) / 0.65, 0.0, 1.0);
}

// `i` must be a valid index unless `values` is empty, where zero emergence returns first.
std::optional<WaveDot> waveDot(const QList<int>& values, int i, double a, std::optional<int> hovered) {
    const int n = int(values.size());
    const double e = waveDotEmergence(i, n, a);
    if (e <= 0) return std::nullopt;
    const bool dense = waveDense(n);
    const bool isHovered = hovered == i;
    if (dense && values[i] == 0 && i != 0 && i != n - 1 && !isHovered) return std::nullopt;
    return WaveDot{(dense ? 2.5 : 4.0) * (isHovered ? 1.5 : e),
                   (dense ? 1.5 : 2.0) * (isHovered ? 1.3 : 1.0)};
}

bool waveLabelVisible(const QList<int>& values, int i, double a, std::optional<int> hovered) {
    const int n = int(values.size());
    if (i < 0 || i >= n) return false;
    // A hovered zero gets its label too, but not before its dot has mostly emerged.
    return (values[i] > 0 || hovered == i) && waveDotEmergence(i, n, a) >= 0.7;
}

} // namespace kv::dashboard
