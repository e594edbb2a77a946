/*
 * Paints a switch from the checked, enabled and focus state that `QAbstractButton` keeps; the
 * class stores nothing of its own. The whole rectangle takes clicks, including the margin around
 * the track.
 */
#include "toggle_switch.h"

#include <QPainter>
#include <QPainterPath>

namespace kv {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    return {44, 26};
}

bool ToggleSwitch::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The margin leaves room for the focus ring. At the hinted 44 by 26 pixels the track is 40 by
    // 20 with a radius of 10.
    const QRectF track = QRectF(rect()).adjusted(2, 3, -2, -3);
    const qreal radius = track.height() / 2;
    QColor on = palette().color(QPalette::Highlight);
    QColor off = palette().color(QPalette::Mid);
    QColor fill = isChecked() ? on : off;
    if (!isEnabled()) fill.setAlphaF(0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);
    const qreal d = track.height() - 4;
    // The thumb keeps 2 pixels from the track's edge: at the hinted size it is 16 wide and starts
    // at 4 when off and at 42 - 2 - 16 = 24 when on.
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    QColor thumb = Qt::white;
    if (!isEnabled()) thumb.setAlphaF(0.8);
    p.setBrush(thumb);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    if (hasFocus()) {
        QColor ring = on;
        ring.setAlphaF(0.6);
        p.setPen(QPen(ring, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 1.25, -0.75, -1.25), radius + 2, radius + 2);
    }
}

} // namespace kv
