#include "widgets/busy_spinner.h"

#include "core/text_scale.h"
#include "platform/automated_test_run.h"

#include <QPainter>
#include <QTimer>

namespace kv {

BusySpinner::BusySpinner(int logicalSize, QWidget* parent, QColor color)
    : QWidget(parent), m_timer(new QTimer(this)), m_color(color) {
    const int side = int(TextScale::px(logicalSize));
    setFixedSize(side, side);
    m_timer->setInterval(40);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

void BusySpinner::showEvent(QShowEvent*) {
    // Repeating decoration: held still in automated test runs.
    if (!AutomatedTestRun::active()) m_timer->start();
}

void BusySpinner::hideEvent(QHideEvent*) { m_timer->stop(); }

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_color, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(rect()).adjusted(3, 3, -3, -3), -m_angle * 16, 270 * 16);
}

} // namespace kv
