/*
 * Draws two small brand marks with QPainter, in fractions of the box's side, so one set of numbers
 * serves any size. The Google mark is a static routine that its icon widget calls from the paint
 * event; the Apple silhouette is built from paths in its own paint event and filled with a colour
 * that can be replaced later. Both widgets have a fixed size and let mouse events through to what
 * lies beneath.
 */
#include "screens/sync_settings_google_logo.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace kv {

namespace {

struct Arc {
    QRgb color;
    double start; ///< radians, clockwise from the rightward axis
    double sweep;
};

constexpr Arc kArcs[] = {
    {0xFFEA4335, -2.55, 1.85},
    {0xFFFBBC05, 2.35, 1.38},
    {0xFF34A853, 0.72, 1.65},
    {0xFF4285F4, -0.08, 0.85},
};

/// Qt measures arcs counter-clockwise in sixteenths of a degree.
int qtAngle(double clockwiseRadians) {
    // The minus turns clockwise into counter-clockwise: a sweep of 1.85 radians is about 106
    // degrees and gives -1696.
    return int(std::lround(-clockwiseRadians * 180.0 / M_PI * 16.0));
}

} // namespace

void GoogleLogoPainter::paint(QPainter& p, const QRectF& box) {
    const double s = box.width();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    // Inset by 0.1 of the side, half the pen's width, so the stroke reaches the box's edge and
    // does not cross it.
    const QRectF circle(box.x() + 0.1 * s, box.y() + 0.1 * s, 0.8 * s, 0.8 * s);
    for (const Arc& a : kArcs) {
        p.setPen(QPen(QColor::fromRgba(a.color), 0.2 * s, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(circle, qtAngle(a.start), qtAngle(a.sweep));
    }
    // The square cap adds 0.1 of the side at both ends, so the bar covers 0.42 to 1.0.
    p.setPen(QPen(QColor::fromRgba(0xFF4285F4), 0.2 * s, Qt::SolidLine, Qt::SquareCap));
    const double y = box.y() + 0.5 * s;
    p.drawLine(QPointF(box.x() + 0.52 * s, y), QPointF(box.x() + 0.9 * s, y));
    p.restore();
}

GoogleLogoIcon::GoogleLogoIcon(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GoogleLogoIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    GoogleLogoPainter::paint(p, QRectF(rect()));
}

AppleLogoIcon::AppleLogoIcon(int size, QColor color, QWidget* parent) : QWidget(parent), m_color(color) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AppleLogoIcon::setColor(const QColor& color) {
    m_color = color;
    update();
}

void AppleLogoIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = width();
    QPainterPath body;
    body.addEllipse(QRectF(0.12 * s, 0.28 * s, 0.42 * s, 0.66 * s));
    body.addEllipse(QRectF(0.46 * s, 0.28 * s, 0.42 * s, 0.66 * s));
    body.addRect(QRectF(0.33 * s, 0.32 * s, 0.34 * s, 0.55 * s));
    // With the default odd-even rule the overlaps of the three shapes would become holes, so this
    // has to precede simplified().
    body.setFillRule(Qt::WindingFill);
    QPainterPath bite;
    bite.addEllipse(QRectF(0.74 * s, 0.42 * s, 0.26 * s, 0.26 * s));
    QPainterPath apple = body.simplified().subtracted(bite);
    QPainterPath leaf;
    leaf.moveTo(0.5 * s, 0.26 * s);
    leaf.cubicTo(0.5 * s, 0.12 * s, 0.6 * s, 0.04 * s, 0.7 * s, 0.04 * s);
    leaf.cubicTo(0.7 * s, 0.16 * s, 0.62 * s, 0.25 * s, 0.5 * s, 0.26 * s);
    p.fillPath(apple, m_color);
    p.fillPath(leaf, m_color);
}

} // namespace kv
