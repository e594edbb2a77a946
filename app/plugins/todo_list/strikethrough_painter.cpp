/*
 * Works out and paints the line that strikes a title through. textBoxesOf() turns a character
 * range of a laid-out paragraph into boxes, computeLineBoxes() merges boxes into visual lines, and
 * computeDrawnSegments() spreads the progress over those lines by width. paint() draws the
 * resulting segments at the given origin, so the geometry can be computed without a painter.
 */
#include "strikethrough_painter.h"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace kv {

QList<QRectF> StrikethroughPainter::computeLineBoxes(const QList<QRectF>& textBoxes) {
    struct LineBox {
        double left, right, top, bottom;
        double centre() const { return (top + bottom) / 2; }
        double height() const { return bottom - top; }
    };
    QList<LineBox> lines;
    for (const QRectF& box : textBoxes) {
        const double left = std::min(box.left(), box.right());
        const double right = std::max(box.left(), box.right());
        if (right - left <= 0.1) continue;
        const double top = std::min(box.top(), box.bottom());
        const double bottom = std::max(box.top(), box.bottom());
        const double h = bottom - top;
        const double c = (top + bottom) / 2;
        LineBox* match = nullptr;
        for (LineBox& line : lines) {
            // Two boxes share a line when their centres lie within 0.55 of the taller one's
            // height. For boxes 20 px high the limit is 11: centres 10 px apart merge, 12 px apart
            // start a new line. The first matching line wins, and its centre moves as it grows.
            if (std::abs(line.centre() - c) <= 0.55 * std::max(h, line.height())) {
                match = &line;
                break;
            }
        }
        if (match) {
            match->left = std::min(match->left, left);
            match->right = std::max(match->right, right);
            match->top = std::min(match->top, top);
            match->bottom = std::max(match->bottom, bottom);
        } else {
            lines.push_back({left, right, top, bottom});
        }
    }
    // The order of lines decides which is struck first, so they are sorted by centre whatever
    // order the boxes came in.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LineBox& a, const LineBox& b) { return a.centre() < b.centre(); });
    QList<QRectF> out;
    out.reserve(lines.size());
    for (const LineBox& l : lines)
        out << QRectF(QPointF(l.left, l.top), QPointF(l.right, l.bottom));
    return out;
}

QList<QRectF> StrikethroughPainter::textBoxesOf(const QTextLayout& layout, int start, int length) {
    QList<QRectF> boxes;
    if (length <= 0) return boxes;
    const int end = start + length;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const int from = std::max(start, line.textStart());
        // Trailing spaces of a wrapped line are not part of what is shown.
        const int to = std::min(end, line.textStart() + line.textLength());
        // A line that holds none of the wanted characters gives no box.
        if (from >= to) continue;
        const double x1 = line.cursorToX(from);
        const double x2 = std::min(line.cursorToX(to), line.x() + line.naturalTextWidth());
        boxes << QRectF(QPointF(std::min(x1, x2), line.y()),
                        QPointF(std::max(x1, x2), line.y() + line.height()));
    }
    return boxes;
}

QList<StrikeSegment> StrikethroughPainter::computeDrawnSegments(const QSizeF& size) const {
    const double p = std::clamp(m_progress, 0.0, 1.0);
    QList<StrikeSegment> segments;
    if (p <= 0) return segments;
    const QList<QRectF> boxes = computeLineBoxes(m_textBoxes);
    double total = 0;
    for (const QRectF& b : boxes)
        if (b.width() > 0) total += b.width();
    if (total > 0) {
        // Progress is a share of the total width, not of the number of lines. Lines of 100 and 50
        // px at 0.8 give 120 px: the first is struck whole, the second for 20 px.
        double remaining = total * p;
        for (const QRectF& b : boxes) {
            if (b.width() <= 0) continue;
            const double drawn = std::clamp(remaining, 0.0, b.width());
            const double y = b.top() + b.height() * 0.52;
            segments.push_back({QPointF(b.left(), y), QPointF(b.left() + drawn, y)});
            remaining -= b.width();
            if (remaining <= 0) break;
        }
        return segments;
    }
    // Without a usable text box the strike runs across the given size as if it were one line.
    const double y = size.height() * 0.52;
    segments.push_back({QPointF(0, y), QPointF(p * size.width(), y)});
    return segments;
}

void StrikethroughPainter::paint(QPainter* painter, const QPointF& origin, const QSizeF& size) const {
    if (m_progress <= 0) return;
    painter->save();
    QPen pen(m_color, kLineWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    for (const StrikeSegment& s : computeDrawnSegments(size))
        painter->drawLine(origin + s.start, origin + s.end);
    painter->restore();
}

} // namespace kv
