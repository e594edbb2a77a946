#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>

class QPainter;
class QLinearGradient;
class QRadialGradient;

namespace kv {

/// The journal dot grid behind the notes home header: one dot per 18 × 18 cell, the first 9 px from
/// the top-left corner, fading out from the centre so that none is drawn beyond about 84 % of the
/// half-diagonal.
class DotMatrixPainter {
public:
    static constexpr double kPitch = 18.0;
    static constexpr double kFirst = 9.0;
    static constexpr double kRadius = 1.1;
    static constexpr double kMaxAlpha = 0.13;

    struct Dot {
        QPointF centre;
        double alpha = 0;
    };

    explicit DotMatrixPainter(QColor dotColor) : m_dotColor(dotColor) {}

    /// The dots drawn in an area of `size`, row by row.
    static QList<Dot> dots(const QSizeF& size);
    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const DotMatrixPainter& previous) const { return previous.m_dotColor != m_dotColor; }
    QColor dotColor() const { return m_dotColor; }

private:
    QColor m_dotColor;
};

/// The stardust sky: 46 specks of dust, then 6 four-pointed sparkles in the accent colour. The
/// generator is seeded afresh on every paint, so every repaint of one size draws the same sky, and
/// positions scale with the area.
class StardustPainter {
public:
    static constexpr unsigned kSeed = 20261104u;
    static constexpr int kDustCount = 46;
    static constexpr int kSparkleCount = 6;

    struct Shape {
        QPointF centre;
        /// The dust's radius, or the sparkle's arm length.
        double size = 0;
        double alpha = 0;
    };

    StardustPainter(QColor accent, bool dark) : m_accent(accent), m_dark(dark) {}

    /// The dust circles and the sparkles for an area of `size`, in drawing order.
    void shapes(const QSizeF& size, QList<Shape>* dust, QList<Shape>* sparkles) const;
    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const StardustPainter& previous) const {
        return previous.m_accent != m_accent || previous.m_dark != m_dark;
    }

private:
    QColor m_accent;
    bool m_dark;
};

/// The gradients of the header backdrops, for an area of `size`; `page` is the colour of the page
/// the backdrop fades into.
namespace home_backdrop {
/// The aura: a soft radial glow of the accent a little above the centre.
QRadialGradient aura(const QSizeF& size, const QColor& accent, bool dark, const QColor& page);
/// The shade laid over a banner picture so that it melts into the page.
QLinearGradient bannerShade(const QSizeF& size, const QColor& page);
/// The banner backdrop without a picture: the accent fading down into the page.
QLinearGradient bannerFallback(const QSizeF& size, const QColor& accent, bool dark, const QColor& page);
} // namespace home_backdrop

} // namespace kv
