#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QPainter;
class QTextLayout;

namespace kv {

/// One piece of the strike line, in the painter's coordinates.
struct StrikeSegment {
    QPointF start;
    QPointF end;
    bool operator==(const StrikeSegment&) const = default;
};

/// Draws the line that strikes a title through while its completion runs. The line grows with
/// `progress` across the title's visual lines in reading order, each struck at 52 % of its height;
/// the badges before the title are never crossed because only the title's own characters give
/// boxes. Kept free of widgets so the geometry can be checked on its own.
class StrikethroughPainter {
public:
    StrikethroughPainter(double progress, QColor color, QList<QRectF> textBoxes)
        : m_progress(progress), m_color(color), m_textBoxes(std::move(textBoxes)) {}

    /// Merges character boxes into one box per visual line, top line first. Boxes of 0.1 px or
    /// less are ignored; mirrored boxes (right-to-left runs) are normalised.
    static QList<QRectF> computeLineBoxes(const QList<QRectF>& textBoxes);
    /// The boxes of the characters `start` … `start + length` of a laid-out paragraph, one per
    /// line part, in the layout's coordinates.
    static QList<QRectF> textBoxesOf(const QTextLayout& layout, int start, int length);

    /// The segments drawn at the present progress in a painter of `size`.
    QList<StrikeSegment> computeDrawnSegments(const QSizeF& size) const;
    /// Draws the segments with a 1.5 px round-capped line; `origin` is the painter box's top left.
    void paint(QPainter* painter, const QPointF& origin, const QSizeF& size) const;

    static constexpr double kLineWidth = 1.5;

private:
    double m_progress;
    QColor m_color;
    QList<QRectF> m_textBoxes;
};

} // namespace kv
