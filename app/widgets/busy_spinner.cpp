#include "widgets/busy_spinner.h"

#include "core/text_scale.h"
#include "platform/automated_test_run.h"

#include <QPainter>
#include <QTimer>

namespace kv {

namespace {
/// Degrees the arc turns per frame; a full turn takes 360 / kStep frames.
constexpr int kStep = 12;
} // namespace

BusySpinner::BusySpinner(int logicalSize, QWidget* parent, QColor color)
    : QWidget(parent), m_timer(new QTimer(this)), m_color(color) {
    const int side = int(TextScale::px(this, logicalSize));
    setFixedSize(side, side);
    m_timer->setInterval(40);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + kStep) % 360;
        // Painted now: a posted update would wake the event loop a second time for each frame.
        repaint();
    });
}

void BusySpinner::setBackground(const QColor& fill) {
    m_background = fill;
    setAttribute(Qt::WA_OpaquePaintEvent, fill.isValid() && fill.alpha() == 255);
    m_frames.clear();
    update();
}

void BusySpinner::showEvent(QShowEvent*) {
    // Repeating decoration: held still in automated test runs.
    if (!AutomatedTestRun::active()) m_timer->start();
}

void BusySpinner::hideEvent(QHideEvent*) { m_timer->stop(); }

void BusySpinner::resizeEvent(QResizeEvent*) { m_frames.clear(); }

QPixmap BusySpinner::frame(int angle) {
    // Each frame is drawn once (antialiased arcs are slow to stroke) and then only copied; a new
    // screen's pixel ratio draws them again.
    const qreal dpr = devicePixelRatioF();
    if (m_frames.isEmpty() || m_framesRatio != dpr) {
        m_frames = QList<QPixmap>(360 / kStep);
        m_framesRatio = dpr;
    }
    QPixmap& cached = m_frames[(angle / kStep) % m_frames.size()];
    if (cached.isNull()) {
        cached = QPixmap(size() * dpr);
        cached.setDevicePixelRatio(dpr);
        cached.fill(m_background.isValid() ? m_background : QColor(Qt::transparent));
        QPainter p(&cached);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_color, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(rect()).adjusted(3, 3, -3, -3), -angle * 16, 270 * 16);
    }
    return cached;
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, frame(m_angle));
}

} // namespace kv
