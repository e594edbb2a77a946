/*
 * Works out and draws the dot grid and the stardust sky, and builds the gradients of the aura and
 * banner backdrops. Both painters first compute their shapes from the area's size and then paint
 * that list, so the geometry can be had without a QPainter. Nothing is kept between calls: the
 * same size and colours give the same picture. Coordinates start at the area's top-left corner.
 */
#include "plugins/markdown/home/markdown_home_painters.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <random>

namespace kv {

namespace {

// The alpha is brought into 0 to 1 before it reaches setAlphaF, so a computed value outside that
// range still gives a valid colour.
QColor withClampedAlpha(QColor c, double alpha) {
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

/// Uniform numbers in [0, 1) from a 32-bit Mersenne twister. The mapping is our own (the standard
/// distributions differ between libraries), so the sky is the same on every platform.
class UnitRandom {
public:
    explicit UnitRandom(unsigned seed) : m_gen(seed) {}
    // The generator yields 0 to 4294967295, so dividing by 2 to the 32nd can give 0 but not 1.
    double next() { return double(m_gen()) / 4294967296.0; }

private:
    std::mt19937 m_gen;
};

} // namespace

QList<DotMatrixPainter::Dot> DotMatrixPainter::dots(const QSizeF& size) {
    QList<Dot> out;
    const double w = size.width();
    const double h = size.height();
    const double cx = w / 2;
    const double cy = h / 2;
    const double reach = std::sqrt(cx * cx + cy * cy);
    // An area without extent has no half-diagonal, and the fade below divides by it.
    if (reach <= 0) return out;
    for (double y = kFirst; y < h; y += kPitch) {
        for (double x = kFirst; x < w; x += kPitch) {
            const double d = std::hypot(x - cx, y - cy);
            // In a 36 by 36 area the dot at (9, 9) lies halfway along the half-diagonal, so its
            // alpha is (1 - 0.575) * 0.13, about 0.055.
            const double alpha = std::clamp((1.0 - 1.15 * d / reach) * kMaxAlpha, 0.0, kMaxAlpha);
            if (alpha <= 0.005) continue;
            out.append({QPointF(x, y), alpha});
        }
    }
    return out;
}

void DotMatrixPainter::paint(QPainter& painter, const QSizeF& size) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const Dot& dot : dots(size)) {
        painter.setBrush(withClampedAlpha(m_dotColor, dot.alpha));
        painter.drawEllipse(dot.centre, kRadius, kRadius);
    }
    painter.restore();
}

void StardustPainter::shapes(const QSizeF& size, QList<Shape>* dust, QList<Shape>* sparkles) const {
    UnitRandom random(kSeed);
    const double w = size.width();
    const double h = size.height();
    const double dustBase = m_dark ? 0.10 : 0.12;
    for (int i = 0; i < kDustCount; ++i) {
        // The draws are made in this order whatever the caller asks for, so the sky stays the same.
        const double x = random.next() * w;
        const double y = random.next() * h;
        const double radius = 0.6 + 1.3 * random.next();
        const double alpha = dustBase + 0.22 * random.next();
        if (dust) dust->append({QPointF(x, y), radius, alpha});
    }
    // These draws go on where the dust's 184 ended (46 specks, four each), so changing the dust
    // count or the draws per speck moves the sparkles too.
    for (int i = 0; i < kSparkleCount; ++i) {
        const double x = random.next() * w;
        const double y = random.next() * h * 0.9;
        const double arm = 3.5 + 4.5 * random.next();
        const double alpha = 0.3 + 0.25 * random.next();
        if (sparkles) sparkles->append({QPointF(x, y), arm, alpha});
    }
}

void StardustPainter::paint(QPainter& painter, const QSizeF& size) const {
    QList<Shape> dust;
    QList<Shape> sparkles;
    dust.reserve(kDustCount);
    sparkles.reserve(kSparkleCount);
    shapes(size, &dust, &sparkles);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor dustColor = m_dark ? QColor(Qt::white) : QColor::fromRgba(0xFF6B6B70u);
    for (const Shape& s : dust) {
        painter.setBrush(withClampedAlpha(dustColor, s.alpha));
        painter.drawEllipse(s.centre, s.size, s.size);
    }
    for (const Shape& s : sparkles) {
        const QPointF c = s.centre;
        const double a = s.size;
        // Four curves join the tips, and each takes the centre as its control point; that pulls
        // the sides inwards and leaves thin points.
        QPainterPath star(QPointF(c.x(), c.y() - a));
        star.quadTo(c, QPointF(c.x() + a, c.y()));
        star.quadTo(c, QPointF(c.x(), c.y() + a));
        star.quadTo(c, QPointF(c.x() - a, c.y()));
        star.quadTo(c, QPointF(c.x(), c.y() - a));
        star.closeSubpath();
        painter.fillPath(star, withClampedAlpha(m_accent, s.alpha));
    }
    painter.restore();
}

namespace home_backdrop {

QRadialGradient aura(const QSizeF& size, const QColor& accent, bool dark, const QColor& page) {
    const double halfHeight = size.height() / 2;
    // The centre sits at 42.5 % of the height: an 800 by 340 header gets its glow around (400,
    // 144.5) with a radius of 306.
    const QPointF centre(size.width() / 2, halfHeight - 0.15 * halfHeight);
    const double radius = 0.9 * std::min(size.width(), size.height());
    QRadialGradient g(centre, radius);
    g.setColorAt(0.0, withClampedAlpha(accent, dark ? 0.20 : 0.16));
    g.setColorAt(0.45, withClampedAlpha(accent, dark ? 0.06 : 0.05));
    g.setColorAt(1.0, withClampedAlpha(page, 0.0));
    g.setSpread(QGradient::PadSpread);
    return g;
}

QLinearGradient bannerShade(const QSizeF& size, const QColor& page) {
    QLinearGradient g(QPointF(0, 0), QPointF(0, size.height()));
    g.setColorAt(0.0, withClampedAlpha(Qt::black, 0.18));
    g.setColorAt(0.6, withClampedAlpha(Qt::black, 0.12));
    // The last stop is the page colour at its own alpha, so with an opaque page no edge shows
    // where the picture ends.
    g.setColorAt(1.0, page);
    return g;
}

QLinearGradient bannerFallback(const QSizeF& size, const QColor& accent, bool dark, const QColor& page) {
    QLinearGradient g(QPointF(0, 0), QPointF(0, size.height()));
    g.setColorAt(0.0, withClampedAlpha(accent, dark ? 0.25 : 0.18));
    g.setColorAt(1.0, withClampedAlpha(page, 0.0));
    return g;
}

} // namespace home_backdrop

} // namespace kv
