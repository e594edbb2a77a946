/*
 * Paints a round button and sorts each left-button press into a tap or a hold. The press starts a
 * single-shot timer; if it fires first, a hold begins and the release ends it, otherwise the
 * release stops the timer and may count as a tap. Mode and glow affect only the drawing, and keys
 * tap without going through the timer.
 */
#include "widgets/voice_orb_button.h"

#include "platform/time_scale.h"
#include "widgets/busy_spinner.h"
#include "widgets/material_icon.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTimer>

namespace kv {

namespace {
const QColor kBlue(0xFF3B82F6);
const QColor kRed(0xFFEF4444);
/// The glow reaches this far outside the circle at its peak.
constexpr int kGlowMargin = 6;
} // namespace

VoiceOrbButton::VoiceOrbButton(QWidget* parent)
    : QAbstractButton(parent), m_holdTimer(new QTimer(this)),
      m_spinner(new BusySpinner(18, this, QColor(Qt::white))) {
    setObjectName(QStringLiteral("voice_orb_btn"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
    m_spinner->hide();
    m_holdTimer->setSingleShot(true);
    connect(m_holdTimer, &QTimer::timeout, this, [this] {
        m_holding = true;
        emit holdStarted();
    });
}

QSize VoiceOrbButton::sizeHint() const {
    // 38 + 2 * 6 gives a 50-pixel square, so the halo at its widest is not clipped.
    return QSize(kDiameter + 2 * kGlowMargin, kDiameter + 2 * kGlowMargin);
}

void VoiceOrbButton::setMode(Mode mode) {
    if (mode == m_mode) return;
    m_mode = mode;
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    m_spinner->setVisible(mode == Mode::busy);
    update();
}

void VoiceOrbButton::setGlow(double glow) {
    if (glow == m_glow) return;
    m_glow = glow;
    // The halo shows only while listening; in other modes the value is just kept for the next
    // paint that needs it.
    if (m_mode == Mode::listening) update();
}

void VoiceOrbButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    const double r = kDiameter / 2.0;
    const QColor fill = m_mode == Mode::listening ? kRed : kBlue;
    if (m_mode == Mode::listening) {
        QColor halo = kRed;
        halo.setAlphaF(0.18 + 0.22 * m_glow);
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        // At glow 0 the radius is 19 + 2 = 21, at 1 it is 25, which just reaches the widget's
        // edge.
        p.drawEllipse(c, r + 2 + (kGlowMargin - 2) * m_glow, r + 2 + (kGlowMargin - 2) * m_glow);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? fill.darker(115) : fill);
    p.drawEllipse(c, r, r);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        // A 2-pixel pen at radius 21 covers 20 to 22, leaving a 1-pixel gap around the circle.
        p.drawEllipse(c, r + 2, r + 2);
    }
    if (m_mode == Mode::busy) return;
    const QString icon = m_mode == Mode::listening ? QStringLiteral("stop") : QStringLiteral("mic");
    const QPixmap pm = MaterialIcon::pixmap(icon, Qt::white, 20, devicePixelRatioF());
    p.drawPixmap(QPointF(c.x() - 10, c.y() - 10), pm);
}

void VoiceOrbButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractButton::mousePressEvent(event);
    m_holding = false;
    // The platform's hold time, on the time scale of the screen that holds the orb.
    const int hold = QGuiApplication::styleHints()->mousePressAndHoldInterval();
    const TimeScale* scale = TimeScale::of(this);
    // A scaled time of 0 becomes 1 ms; without a scale the platform's interval applies unchanged.
    m_holdTimer->start(scale ? std::max(1, scale->ms(hold)) : hold);
    setDown(true);
    event->accept();
}

void VoiceOrbButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractButton::mouseReleaseEvent(event);
    setDown(false);
    event->accept();
    // A hold ends wherever the pointer is released, while a tap needs the release inside the
    // widget's square.
    if (m_holding) {
        m_holding = false;
        emit holdEnded();
        return;
    }
    if (!m_holdTimer->isActive()) return;
    // Stopped before the tap is emitted, so no hold can start after the release.
    m_holdTimer->stop();
    if (rect().contains(event->position().toPoint())) emit tapped();
}

void VoiceOrbButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A key kept down taps once; its repeats are accepted but do nothing.
        if (!event->isAutoRepeat()) emit tapped();
        event->accept();
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

} // namespace kv
