#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <optional>

namespace kv::dashboard {

/// Visible progress of a card's entrance: `t` (0..1, already eased) runs over delay + 500 ms and the
/// card shows only after the delay's share of it.
double entranceProgress(double t, int delayMs);
/// How far an entering card is drawn below its place at progress `p`.
inline double entranceOffset(double p) {
    return (1 - p) * 14;
}

/// The ring gauge in a box: its centre and radius, the arc's sweep (degrees, clockwise from the
/// top) and the end marker's centre.
struct RingGeometry {
    QPointF center;
    double radius = 0;
    double sweepDegrees = 0; ///< 0 draws no arc
    QPointF endPoint;
};
RingGeometry ringGeometry(const QSizeF& box, double progress);
/// The glow factor of a pulse value 0..1: 0.5 + 0.5 × sin(2π × pulse).
double pulseFactor(double pulse);

/// One segment of the priority capsule bar.
struct CapsuleSegment {
    int priority; ///< 2 high, 1 medium, 0 low
    int weight;   ///< 1..1000
    QRectF rect;
};
/// The segments for the counts (high, medium, low), their ratios and the growth `g`, laid out over
/// `width` × `height`; segments of a zero count are left out.
QList<CapsuleSegment> capsuleSegments(const int counts[3], const double ratios[3], double g, double width,
                                      double height);

/// The wave chart's points for `values` in a `width` × `height` box at progress `a` and phase `phase`.
QList<QPointF> wavePoints(const QList<int>& values, double width, double height, double a, double phase);
/// The hovered index for a pointer at `x` over a chart `width` wide with `n` values; none for n = 0.
std::optional<int> waveHoverIndex(double x, double width, int n);
/// The hover point's x for `index`.
double waveHoverX(int index, double width, int n);
/// The left edge of the floating tooltip (110 wide) for a hover at `hoverX`: kept within 4..W − 114.
double waveTooltipLeft(double hoverX, double width);
/// More than 15 values: smaller dots and zero-value dots hidden.
inline bool waveDense(int n) {
    return n > 15;
}
/// How far the dot of point `i` has appeared (0..1) at progress `a`.
double waveDotEmergence(int i, int n, double a);
/// The dot of point `i`, or none when it is not drawn: its radius and ring width.
struct WaveDot {
    double radius;
    double ringWidth;
};
std::optional<WaveDot> waveDot(const QList<int>& values, int i, double a, std::optional<int> hovered);
/// Whether point `i` shows its value label.
bool waveLabelVisible(const QList<int>& values, int i, double a, std::optional<int> hovered);

} // namespace kv::dashboard
