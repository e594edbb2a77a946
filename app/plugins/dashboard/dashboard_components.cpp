/*
 * Animates and paints the dashboard's gauges, bars, metric cards, wave chart and milestone items,
 * and fades its cards in. Two kinds of clock drive it: a tween that runs once from one value to
 * another, with a keyed count-up built on it, and an endless loop that starts when its widget is
 * first shown. A widget's setData() stores what to show and hands its count-up a key built from
 * that data, so new data replays the growth while a plain refresh only repaints. Each tick asks
 * the owning widget for an update, and paintEvent() reads the current clock values. Heights that
 * depend on the text are measured with the same fonts the painting uses, so the two have to change
 * together.
 */
#include "dashboard_components.h"

#include "core/text_scale.h"
#include "platform/automated_test_run.h"
#include "platform/time_scale.h"
#include "plugins/dashboard/core/dashboard_geometry.h"
#include "plugins/dashboard/core/dashboard_stats.h"
#include "widgets/accessible_roles.h"

#include <QAccessible>
#include <QConicalGradient>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <cmath>

namespace kv {

using namespace dashboard;

namespace {

// Multiplies the alpha the colour already has instead of replacing it: a colour at alpha 0.92 with
// opacity 0.5 ends at 0.46. Opacity outside 0..1 is clamped.
QColor scaleAlpha(QColor c, double opacity) {
    c.setAlphaF(std::clamp(opacity, 0.0, 1.0) * c.alphaF());
    return c;
}

// Blends each channel in a straight line, alpha included, so mixing an opaque colour with a
// translucent one also passes through the alphas between. At t = 0 the result is a, at t = 1 it is
// b.
QColor mix(const QColor& a, const QColor& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t,
                            a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// Both measuring and painting get their fonts here, which keeps computed heights equal to the
// drawn text. Without a widget the default QFont is the base.
QFont sized(const QWidget* w, double px, QFont::Weight weight = QFont::Normal) {
    QFont f = TextScale::font(w, w ? w->font() : QFont(), px);
    f.setWeight(weight);
    return f;
}

// The opacity is a factor on a base alpha of 0.92, so the default of 1.0 still gives slightly
// translucent text and 0.5 gives 0.46.
QColor textColor(bool dark, double opacity = 1.0) {
    return dark ? QColor::fromRgbF(1, 1, 1, 0.92 * opacity)
                : QColor::fromRgbF(0.07, 0.09, 0.15, 0.92 * opacity);
}

const QColor kComponentCyan(0xFF06B6D4);

} // namespace

// ---- tweens --------------------------------------------------------------------------------

DashboardTween::DashboardTween(QWidget* owner, int durationMs, QEasingCurve curve, double initial)
    : QObject(owner), m_owner(owner), m_durationMs(durationMs), m_animation(new QVariantAnimation(this)),
      m_value(initial), m_end(initial) {
    m_animation->setEasingCurve(curve);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Changing the duration or the end values of a stopped QVariantAnimation can also emit
        // valueChanged. Such values belong to the setup in start() and must not reach m_value or
        // the listeners.
        if (m_animation->state() != QAbstractAnimation::Running) return;
        m_value = v.toDouble();
        m_owner->update();
        emit stepped(m_value);
    });
    // Reached when the run plays to its end, not when stop() interrupts it. The value is set to
    // the exact target before the last stepped, so listeners of finished already see the final
    // state.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_value = m_end;
        m_owner->update();
        emit stepped(m_value);
        emit finished();
    });
}

// Starts a run from `from` to `to`, replacing one in progress. To turn round in mid-flight without
// a jump, callers pass the current value() as `from`.
void DashboardTween::start(double from, double to) {
    m_animation->stop();
    m_end = to;
    // The duration follows the owner's time scale where there is one; otherwise the base duration
    // holds.
    const TimeScale* scale = TimeScale::of(m_owner);
    const int ms = scale ? scale->ms(m_durationMs) : m_durationMs;
    // With nothing to animate the run ends inside this call: stepped and finished are emitted
    // before start() returns. Callers must have their own state ready beforehand.
    if (ms <= 0 || from == to) {
        m_value = to;
        m_owner->update();
        emit stepped(m_value);
        emit finished();
        return;
    }
    // Set before the first tick, so a paint that comes in between shows the start of the run and
    // not the end of the last one.
    m_value = from;
    m_animation->setDuration(ms);
    m_animation->setStartValue(from);
    m_animation->setEndValue(to);
    m_animation->start();
}

// Jumps to a value and ends any run. Unlike start(), it emits no stepped or finished of its own,
// so listeners are not told; only the owner is repainted.
void DashboardTween::set(double value) {
    m_animation->stop();
    m_value = m_end = value;
    m_owner->update();
}

bool DashboardTween::isRunning() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

// The key decides whether to count again, not the target: a new target under an unchanged key is
// ignored, so the key must contain whatever the target depends on. m_hasKey lets the first call
// through even when its key is empty. A new key counts from 0, not from the number on show.
void DashboardCountUp::setTarget(const QString& key, double target) {
    if (m_hasKey && key == m_key) return;
    m_hasKey = true;
    m_key = key;
    start(0, target);
}

DashboardLoop::DashboardLoop(QWidget* owner, int periodMs, bool pingPong, double stillValue)
    : QObject(owner), m_owner(owner), m_periodMs(periodMs), m_pingPong(pingPong), m_value(stillValue) {
    // Without the event filter the animation is never created, so in an automated test run the
    // value rests at stillValue and painting is repeatable.
    if (AutomatedTestRun::active()) return;
    owner->installEventFilter(this);
}

bool DashboardLoop::isRunning() const {
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

// Creates the animation at the owner's first Show event and leaves it alone on later ones, since
// m_animation is then set. Returning false lets the owner handle the event as usual.
bool DashboardLoop::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_owner && event->type() == QEvent::Show && !m_animation) {
        m_animation = new QVariantAnimation(this);
        // A ping-pong loop takes one period for each direction. With 2200 ms the cycle lasts 4400
        // ms: 0 at the start, 1 at 2200 ms, and 0 again at the end, so the restart shows no jump.
        m_animation->setDuration(m_pingPong ? 2 * m_periodMs : m_periodMs);
        m_animation->setStartValue(0.0);
        if (m_pingPong) m_animation->setKeyValueAt(0.5, 1.0);
        m_animation->setEndValue(m_pingPong ? 0.0 : 1.0);
        m_animation->setLoopCount(-1);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_value = v.toDouble();
            // The value keeps advancing while the owner is hidden; just the repaint is left out,
            // so the loop is in mid-cycle when the owner comes back.
            if (m_owner->isVisible()) m_owner->update();
        });
        m_animation->start();
    }
    return false;
}

// ---- entrance -----------------------------------------------------------------------------

AnimatedDashboardCard::AnimatedDashboardCard(QWidget* child, int delayMs, QWidget* parent)
    : QWidget(parent), m_child(child), m_delayMs(delayMs),
      m_t(new DashboardTween(this, delayMs + 500, QEasingCurve::OutCubic)) {
    // The wrapper takes over the child. The tween runs for the delay plus 500 ms, and progress()
    // passes the same delay to entranceProgress(), so both have to use one number: a delay of 120
    // gives a run of 620 ms.
    m_child->setParent(this);
    m_child->show();
    // Starts fully transparent, so nothing shows before the entrance begins. place() raises the
    // opacity from here.
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
    connect(m_t, &DashboardTween::stepped, this, [this] { place(); });
    connect(m_t, &DashboardTween::finished, this, [this] {
        // A finish that arrives while the card is neither visible nor started does not count as
        // its entrance.
        if (!isVisible() && !m_started) return;
        // m_done comes first so that place() sees a progress of 1. m_opacity is cleared before
        // place() because removing the effect has deleted the object it points to.
        m_done = true;
        setGraphicsEffect(nullptr); // the effect is deleted with it
        m_opacity = nullptr;
        place();
    });
}

// Swaps the content and deletes the old child, so pointers to it end here. Passing the current
// child does nothing; going on would delete the very widget handed in. The entrance is not
// replayed: the new child takes the position and opacity reached so far.
void AnimatedDashboardCard::setChild(QWidget* child) {
    if (child == m_child) return;
    delete m_child;
    m_child = child;
    m_child->setParent(this);
    // setParent() hides a widget, so it has to be shown again explicitly.
    m_child->show();
    place();
    updateGeometry();
}

double AnimatedDashboardCard::progress() const {
    return m_done ? 1.0 : entranceProgress(m_t->value(), m_delayMs);
}

QSize AnimatedDashboardCard::sizeHint() const {
    return m_child->sizeHint();
}

QSize AnimatedDashboardCard::minimumSizeHint() const {
    return m_child->minimumSizeHint();
}

// Passes the child's height-for-width on to the surrounding list, and falls back to its size hint
// when its height does not depend on the width.
int AnimatedDashboardCard::heightForWidth(int w) const {
    return m_child->hasHeightForWidth() ? m_child->heightForWidth(w) : m_child->sizeHint().height();
}

bool AnimatedDashboardCard::event(QEvent* event) {
    // The card is placed by hand, not by a layout: when its content asks for another size (a new
    // text size, a longer text), the list around this wrapper has to ask again.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

void AnimatedDashboardCard::showEvent(QShowEvent*) {
    // The content may have been laid out again while out of sight (a text size picked on another
    // page): its layout then told no one, as nothing around it was visible. The list asks again.
    updateGeometry();
    // The entrance plays on the first show alone; coming back to the page must not fade the card
    // in again. m_started is set before start() because a run of zero length emits finished at
    // once, and that handler reads the flag.
    if (m_started || m_done) return;
    m_started = true;
    m_t->start(0, 1);
}

void AnimatedDashboardCard::resizeEvent(QResizeEvent*) {
    place();
}

// Applies the current progress to opacity and vertical offset. The child keeps the full size of
// the wrapper and is only shifted, so its inner layout does not change during the entrance. Runs
// on every tween step, resize, layout request and child swap.
void AnimatedDashboardCard::place() {
    const double p = progress();
    if (m_opacity) m_opacity->setOpacity(p);
    m_child->setGeometry(0, int(std::round(entranceOffset(p))), width(), height());
}

// ---- ring gauge ---------------------------------------------------------------------------

void paintRingGauge(QPainter& p, const QRectF& box, double progress, const QColor& color, bool dark,
                    double pulse) {
    static constexpr double kStroke = 5.8;
    const RingGeometry g = ringGeometry(box.size(), progress);
    // The geometry is worked out from the size of the box alone, so the centre here and the end
    // point below need the box's top-left corner added.
    const QPointF c = box.topLeft() + g.center;
    const QRectF circle(c.x() - g.radius, c.y() - g.radius, 2 * g.radius, 2 * g.radius);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(dark ? QColor::fromRgbF(1, 1, 1, 0.08) : QColor::fromRgbF(0, 0, 0, 0.08), kStroke));
    p.drawEllipse(circle);
    // With no progress only the track is drawn, without arc or end dot. The painter has to be
    // restored on this way out too.
    if (g.sweepDegrees <= 0) {
        p.restore();
        return;
    }
    // The arc runs clockwise from the top, fading in from 45 % to the full colour. Qt's conical
    // gradient runs counter-clockwise from its start angle, so a point θ degrees clockwise from the
    // top sits at 1 − θ / 360: the arc's start at 1 (and 0), its end at 1 − share. The gap between
    // them keeps the nearer end's colour, as a clamped sweep does.
    const double share = g.sweepDegrees / 360.0;
    const QColor faint = scaleAlpha(color, 0.45);
    QConicalGradient grad(c, 90);
    // A full ring leaves no gap to split: the colour runs from faint just after the top (position
    // 1) round to full just before it (position 0).
    if (share >= 1) {
        grad.setColorAt(0, color);
        grad.setColorAt(1, faint);
    } else {
        // For a share of 0.25, end is 0.75 and mid 0.375. The arc covers positions 0.75 to 1, full
        // colour at its end and faint at the top. The gap from 0 to 0.75 is split in the middle,
        // because the round caps reach a little into it: the start cap picks up the faint half,
        // the end cap the full half.
        const double end = 1 - share, mid = end / 2;
        grad.setColorAt(0, faint);
        grad.setColorAt(mid, faint);
        // Two stops almost on top of each other make a hard edge. The min keeps the second one
        // from passing the end when the gap is tiny.
        grad.setColorAt(std::min(end, mid + 1e-4), color);
        grad.setColorAt(end, color);
        grad.setColorAt(1, faint);
    }
    QPen arc(QBrush(grad), kStroke, Qt::SolidLine, Qt::RoundCap);
    p.setPen(arc);
    // drawArc: angles in 1/16 degree, counter-clockwise positive; negative span draws clockwise.
    p.drawArc(circle, 90 * 16, -int(std::round(g.sweepDegrees * 16)));
    // The dot at the arc's end has a translucent halo and a white core, both growing with the
    // pulse: at f = 1 the halo has radius 6.6 and opacity 0.5, the core radius 2.7.
    const double f = pulseFactor(pulse);
    p.setPen(Qt::NoPen);
    p.setBrush(scaleAlpha(color, std::clamp(0.28 + 0.22 * f, 0.0, 1.0)));
    const QPointF end = box.topLeft() + g.endPoint;
    p.drawEllipse(end, 4.2 + 2.4 * f, 4.2 + 2.4 * f);
    p.setBrush(Qt::white);
    p.drawEllipse(end, 2.4 + 0.3 * f, 2.4 + 0.3 * f);
    p.restore();
}

// ---- pressable ----------------------------------------------------------------------------

DashboardPressable::DashboardPressable(double hoverScale, QWidget* parent)
    : QWidget(parent), m_hoverScale(hoverScale),
      m_scale(new DashboardTween(this, 180, QEasingCurve::OutCubic, 1.0)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus); // reachable by Tab; a click does not leave a focus ring behind
    setAttribute(Qt::WA_Hover);
    // It acts when pressed: a button for a reader (the ring or card names itself).
    ensureAccessibleRoles();
    setProperty("kvAccessibleRole", int(QAccessible::Button));
}

// Repeated calls with the same state are dropped, so the scale tween is not restarted. It starts
// from the current scale, which lets a quick leave reverse smoothly. m_hovered is updated before
// hoverChanged(), where subclasses read it.
void DashboardPressable::setHovered(bool hovered) {
    if (hovered == m_hovered) return;
    m_hovered = hovered;
    m_scale->start(m_scale->value(), hovered ? m_hoverScale : 1.0);
    hoverChanged();
    update();
}

void DashboardPressable::enterEvent(QEnterEvent*) {
    setHovered(true);
}
// Leaving also forgets the press, so a release that comes later does not activate.
void DashboardPressable::leaveEvent(QEvent*) {
    setHovered(false);
    m_pressed = false;
}
void DashboardPressable::focusInEvent(QFocusEvent*) {
    update();
}
void DashboardPressable::focusOutEvent(QFocusEvent*) {
    update();
}

void DashboardPressable::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    m_pressed = true;
    update();
}

// Activation needs a left press and a left release, both inside the widget; dragging out before
// letting go cancels it. The pressed state is copied and cleared first, so handlers of activated()
// find the widget already back at rest.
void DashboardPressable::mouseReleaseEvent(QMouseEvent* e) {
    const bool wasPressed = m_pressed;
    m_pressed = false;
    update();
    if (e->button() == Qt::LeftButton && wasPressed && rect().contains(e->position().toPoint()))
        emit activated();
}

// Return, Enter and Space activate on key press. Other keys go to the base class, so they can
// still reach the parent.
void DashboardPressable::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit activated();
        return;
    default:
        QWidget::keyPressEvent(e);
    }
}

// Scales around the widget's centre. The painter is not saved here, so the scale holds for
// everything painted afterwards; call it before drawing.
void DashboardPressable::applyScale(QPainter& p) const {
    const double s = m_scale->value();
    if (s == 1.0) return;
    const QPointF c = QRectF(rect()).center();
    p.translate(c);
    p.scale(s, s);
    p.translate(-c);
}

// The frame is inset by 1 so that the 1.5 wide pen stays within r. Draws nothing without keyboard
// focus.
void DashboardPressable::paintFocus(QPainter& p, const QRectF& r, double radius, const QColor& color) const {
    if (!hasFocus()) return;
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(scaleAlpha(color, 0.8), 1.5, Qt::DashLine));
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
    p.restore();
}

AnimatedRingGauge::AnimatedRingGauge(QWidget* parent)
    : DashboardPressable(1.06, parent), m_value(new DashboardCountUp(this, 1100, QEasingCurve::OutCubic)),
      m_pulse(new DashboardLoop(this, 2200, true, 0.5)) {
    setMinimumWidth(84);
}

namespace {

// The gauge's ring and the lines under it: title, value, caption.
constexpr double kGaugeRingTop = 4, kGaugeRing = 62, kGaugeRingGap = 6;
// One table for contentHeight() and paintEvent(), so that the measured and the drawn lines cannot
// drift apart.
struct GaugeLine {
    double px;
    QFont::Weight weight;
};
constexpr GaugeLine kGaugeLines[] = {{12, QFont::Medium}, {13, QFont::Bold}, {10.5, QFont::Normal}};

} // namespace

// Adds ring and gaps (4 + 62 + 6 = 72) to the line heights, each plus 1. Lines of 15, 16 and 13
// give 72 + 47 + 2 = 121, which the minimum lifts to 128; lines of 20, 22 and 18 give 137 and the
// gauge grows.
int AnimatedRingGauge::contentHeight() const {
    double h = kGaugeRingTop + kGaugeRing + kGaugeRingGap;
    for (const GaugeLine& l : kGaugeLines)
        h += QFontMetricsF(sized(this, l.px, l.weight)).height() + 1;
    return std::max(128, int(std::ceil(h)) + 2);
}

void AnimatedRingGauge::changeEvent(QEvent* event) {
    DashboardPressable::changeEvent(event);
    // A new text scale comes with a new application font: the lines need another height.
    if (event->type() == QEvent::FontChange) updateGeometry();
}

void AnimatedRingGauge::setData(const QString& title, const QString& valueText, double value,
                                const QColor& color, bool dark, const QString& caption,
                                const QString& detail) {
    // NaN and infinity become 0 before the clamp, as they would otherwise spoil the ring geometry
    // and the count-up key.
    const double v = std::clamp(std::isfinite(value) ? value : 0.0, 0.0, 1.0);
    m_title = title;
    m_valueText = valueText;
    m_color = color;
    m_dark = dark;
    m_caption = caption;
    setToolTip(detail);
    setAccessibleName(title);
    setAccessibleDescription(detail);
    // The key holds title and clamped value, so a change of colour, theme or caption repaints
    // without counting again.
    m_value->setTarget(QStringLiteral("gauge_%1_%2").arg(title).arg(v), v);
    update();
}

// Reads the running count-up and not the target, so the number climbs together with the ring.
int AnimatedRingGauge::shownPercent() const {
    return gaugePercent(m_value->value());
}

void AnimatedRingGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    applyScale(p);
    const QRectF ring((width() - kGaugeRing) / 2.0, kGaugeRingTop, kGaugeRing, kGaugeRing);
    paintRingGauge(p, ring, m_value->value(), m_color, m_dark, m_pulse->value());
    p.setPen(m_color);
    p.setFont(sized(this, 13, QFont::Bold));
    p.drawText(ring, Qt::AlignCenter, QStringLiteral("%1%").arg(shownPercent()));
    double y = ring.bottom() + kGaugeRingGap;
    // Draws one line at y and moves y down by its height plus 1, the same step contentHeight()
    // adds. Text wider than the gauge is elided.
    auto line = [&](const QString& text, double px, QFont::Weight w, const QColor& c) {
        const QFont f = sized(this, px, w);
        const QFontMetricsF fm(f);
        p.setFont(f);
        p.setPen(c);
        const QRectF r(0, y, width(), fm.height());
        p.drawText(r, Qt::AlignHCenter | Qt::AlignTop, fm.elidedText(text, Qt::ElideRight, width()));
        y += fm.height() + 1;
    };
    line(m_title, kGaugeLines[0].px, kGaugeLines[0].weight, textColor(m_dark, 0.85));
    line(m_valueText, kGaugeLines[1].px, kGaugeLines[1].weight, textColor(m_dark));
    line(m_caption, kGaugeLines[2].px, kGaugeLines[2].weight, textColor(m_dark, 0.5));
    paintFocus(p, QRectF(rect()), 12, m_color);
}

// ---- capsule bar --------------------------------------------------------------------------

AnimatedPriorityCapsuleBar::AnimatedPriorityCapsuleBar(QWidget* parent)
    : QWidget(parent), m_growth(new DashboardCountUp(this, 850, QEasingCurve::OutCubic)),
      m_shimmer(new DashboardLoop(this, 3200, false, 0.5)) {
    // The painting below uses the same height of 14 for track and segments.
    setFixedHeight(14);
    // Pointer events pass through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AnimatedPriorityCapsuleBar::setData(int high, int medium, int low, int total, double highRatio,
                                         double mediumRatio, double lowRatio, bool dark, AppStrings strings) {
    m_counts[0] = high;
    m_counts[1] = medium;
    m_counts[2] = low;
    m_ratios[0] = highRatio;
    m_ratios[1] = mediumRatio;
    m_ratios[2] = lowRatio;
    m_total = total;
    m_dark = dark;
    m_strings = strings;
    const QString empty =
        strings.isZh() ? QStringLiteral("暂无进行中待办") : QStringLiteral("No active tasks");
    setAccessibleName(total == 0 ? empty : QStringLiteral("%1 / %2 / %3").arg(high).arg(medium).arg(low));
    // The target is a growth factor from 0 to 1, not a count. The ratios are not part of the key:
    // if they alone change, the bar is repainted at its current growth.
    m_growth->setTarget(QStringLiteral("seg_%1_%2_%3_%4").arg(high).arg(medium).arg(low).arg(total), 1.0);
    update();
}

void AnimatedPriorityCapsuleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, width(), 14);
    QPainterPath clip;
    clip.addRoundedRect(track, 8, 8);
    p.fillPath(clip, m_dark ? QColor(0xFF26262D) : QColor(0xFFE5E7EB));
    // With no tasks the track carries a short text instead of segments, and the shimmer is left
    // out.
    if (m_total == 0) {
        p.setPen(textColor(m_dark, 0.5));
        p.setFont(sized(this, 9.5));
        p.drawText(track, Qt::AlignCenter,
                   m_strings.isZh() ? QStringLiteral("暂无进行中待办") : QStringLiteral("No active tasks"));
        return;
    }
    // Segments are plain rectangles; the clip gives the bar its round ends. It also confines the
    // shimmer.
    p.setClipPath(clip);
    const double g = m_growth->value();
    static const QColor colors[3] = {QColor(0xFF6B7280), QColor(0xFF10B981), QColor(0xFFEF4444)};
    // The segment's priority indexes the colour table directly, so it must stay within 0 to 2.
    for (const CapsuleSegment& s : capsuleSegments(m_counts, m_ratios, g, width(), 14))
        p.fillRect(s.rect, colors[s.priority]);
    // A band of light centred on s, fading out 0.2 to either side. The clamp keeps the stops in
    // the range a gradient accepts: at s = 0.1 they lie at 0, 0.1 and 0.3.
    const double s = m_shimmer->value();
    QLinearGradient shine(0, 0, width(), 0);
    shine.setColorAt(std::clamp(s - 0.2, 0.0, 1.0), QColor::fromRgbF(1, 1, 1, 0));
    shine.setColorAt(s, QColor::fromRgbF(1, 1, 1, 0.45));
    shine.setColorAt(std::clamp(s + 0.2, 0.0, 1.0), QColor::fromRgbF(1, 1, 1, 0));
    // The shimmer fades in with the growth. At full growth its brightest point has an opacity of
    // 0.45 × 0.35, about 0.16.
    p.setOpacity(g * 0.35);
    p.fillRect(track, shine);
}

// ---- metric card --------------------------------------------------------------------------

AnimatedPriorityMetricCard::AnimatedPriorityMetricCard(QWidget* parent)
    : DashboardPressable(1.04, parent), m_countUp(new DashboardCountUp(this, 800, QEasingCurve::OutCubic)),
      m_look(new DashboardTween(this, 220, QEasingCurve::InOutQuad)),
      m_hoverLook(new DashboardTween(this, 220, QEasingCurve::InOutQuad)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

namespace {
// The metric card's frame stands 3 in from the top and 4 from the bottom; its dot row takes 12 +
// 14 above the count, and the subtitle under the count keeps this much room below it.
constexpr double kMetricTop = 3 + 12 + 14, kMetricBottom = 8 + 4;
} // namespace

// Follows the layout in paintEvent(): 29 above the count, the count line, the subtitle and 12
// below. Line heights of 32 and 13 give 86, raised to 96; 45 and 18 give 104.
int AnimatedPriorityMetricCard::contentHeight() const {
    const double h = kMetricTop + QFontMetricsF(sized(this, 26, QFont::Black)).height() +
                     QFontMetricsF(sized(this, 10)).height() + kMetricBottom;
    return std::max(96, int(std::ceil(h)));
}

// Another font changes the text heights, so the layout has to ask for the size again.
void AnimatedPriorityMetricCard::changeEvent(QEvent* event) {
    DashboardPressable::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateGeometry();
}

void AnimatedPriorityMetricCard::setData(const QString& label, int count, const QColor& color,
                                         const QString& subtitle, bool dark, bool selected) {
    m_label = label;
    m_count = count;
    m_color = color;
    m_subtitle = subtitle;
    m_dark = dark;
    // Starts the selection tween when the state changes or when the tween is heading elsewhere.
    // Once it aims at the right end, further calls with the same state leave it running
    // undisturbed.
    if (selected != m_selected || m_look->end() != (selected ? 1 : 0)) {
        m_selected = selected;
        m_look->start(m_look->value(), selected ? 1 : 0);
    }
    setAccessibleName(QStringLiteral("%1: %2").arg(label).arg(count));
    setAccessibleDescription(subtitle);
    // Keyed by label and count: the number counts up from 0 when either changes, but not when the
    // card is merely selected.
    m_countUp->setTarget(QStringLiteral("metric_%1_%2").arg(label).arg(count), count);
    update();
}

int AnimatedPriorityMetricCard::shownCount() const {
    return int(std::lround(m_countUp->value()));
}

void AnimatedPriorityMetricCard::hoverChanged() {
    m_hoverLook->start(m_hoverLook->value(), isHovered() ? 1 : 0);
}

void AnimatedPriorityMetricCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    applyScale(p);
    // The margins leave room for the selection shadow and are part of kMetricTop and
    // kMetricBottom; changing them here means changing those as well.
    const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -4);
    const double sel = m_look->value();
    const QColor plain = mix(m_dark ? QColor(0xFF22222A) : QColor(0xFFF3F4F8),
                             m_dark ? QColor(0xFF282832) : QColor(0xFFEAECEF), m_hoverLook->value());
    const QColor chosen = scaleAlpha(m_color, m_dark ? 0.22 : 0.12);
    const QColor plainBorder = m_dark ? QColor::fromRgbF(1, 1, 1, 0.10) : QColor::fromRgbF(0, 0, 0, 0.06);
    if (sel > 0) {
        // Four growing layers lie on top of each other, so the shadow is densest at the card's
        // edge. For an opaque colour at full selection, all four together cover about 0.19 there
        // (1 − 0.95⁴), and the outermost layer alone 0.05.
        for (int i = 1; i <= 4; ++i) { // the soft coloured shadow of the selected card
            p.setPen(Qt::NoPen);
            p.setBrush(scaleAlpha(m_color, 0.05 * sel));
            p.drawRoundedRect(r.translated(0, 2).adjusted(-i, -i, i, i), 14 + i, 14 + i);
        }
    }
    // Blend the unselected look into the selected one; the page colour keeps the tint opaque.
    p.setPen(QPen(mix(plainBorder, m_color, sel), 1 + 0.5 * sel));
    p.setBrush(mix(plain, chosen, sel));
    p.drawRoundedRect(r, 14, 14);
    if (m_pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(scaleAlpha(m_color, 0.10));
        p.drawRoundedRect(r, 14, 14);
    }

    const double x = r.left() + 12;
    double y = r.top() + 12;
    p.setPen(Qt::NoPen);
    // The halo of 12 is drawn 2 up and left of the dot of 8, which puts both on the same centre.
    p.setBrush(scaleAlpha(m_color, 0.35));
    p.drawEllipse(QRectF(x - 2, y - 2, 12, 12));
    p.setBrush(m_color);
    p.drawEllipse(QRectF(x, y, 8, 8));
    QFont f = sized(this, 11, QFont::DemiBold);
    QFontMetricsF fm(f);
    p.setFont(f);
    p.setPen(textColor(m_dark, 0.85));
    const double labelX = x + 14;
    p.drawText(QRectF(labelX, y - 4, r.right() - labelX - 8, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(m_label, Qt::ElideRight, r.right() - labelX - 8));
    // Together with the top inset of 3 and the padding of 12, this step makes up kMetricTop.
    y += 14;
    f = sized(this, 26, QFont::Black);
    fm = QFontMetricsF(f);
    p.setFont(f);
    p.setPen(textColor(m_dark));
    p.drawText(QRectF(x, y, r.width() - 24, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QString::number(shownCount()));
    y += fm.height();
    f = sized(this, 10);
    fm = QFontMetricsF(f);
    p.setFont(f);
    p.setPen(textColor(m_dark, 0.5));
    p.drawText(QRectF(x, y, r.width() - 24, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(m_subtitle, Qt::ElideRight, r.width() - 24));
    paintFocus(p, r, 14, m_color);
}

// ---- wave chart ---------------------------------------------------------------------------

AnimatedWaveChart::AnimatedWaveChart(QWidget* parent)
    : QWidget(parent), m_progress(new DashboardCountUp(this, 950, QEasingCurve::OutCubic)),
      m_phase(new DashboardLoop(this, 4000, false, 0.0)) {
    setFixedHeight(kHeight + kPadTop);
    // Without tracking, move events would arrive only while a button is held, and hovering would
    // not show a tooltip.
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AnimatedWaveChart::setData(const QList<int>& values, const QStringList& labels, bool dark, int days,
                                AppStrings strings) {
    m_values = values;
    m_labels = labels;
    m_dark = dark;
    m_days = days;
    m_strings = strings;
    // A shorter series may no longer have the hovered point, and its index would then lie past the
    // end.
    if (m_hovered && *m_hovered >= m_values.size()) clearHover();
    QStringList joined;
    for (int v : values)
        joined << QString::number(v);
    // The key lists the day count and the values, such as "wave_anim_3_1,0,3", so the wave rises
    // again when either changes but not on a change of theme or labels.
    m_progress->setTarget(QStringLiteral("wave_anim_%1_%2").arg(days).arg(joined.join(',')), 1.0);
    updateAccessibleText();
    update();
}

// Takes a point in chart coordinates, with the padding already removed. When no index comes back
// the previous hover stays. The x snaps to the data point while y keeps the pointer's height.
// m_hovered and m_hoverPoint are set together here and reset together in clearHover().
void AnimatedWaveChart::updateHover(const QPointF& point) {
    const int n = int(m_values.size());
    const auto index = waveHoverIndex(point.x(), chartWidth(), n);
    if (!index) return;
    m_hovered = index;
    m_hoverPoint = QPointF(waveHoverX(*index, chartWidth(), n), point.y());
    updateAccessibleText();
    update();
}

void AnimatedWaveChart::clearHover() {
    if (!m_hovered && !m_hoverPoint) return;
    m_hovered.reset();
    m_hoverPoint.reset();
    updateAccessibleText();
    update();
}

// An empty result means there is no tooltip, and tooltipRect() and updateAccessibleText() rely on
// that. The index is checked against both lists, since labels and values may differ in length.
QString AnimatedWaveChart::tooltipText() const {
    if (!m_hovered || !m_hoverPoint || *m_hovered >= m_labels.size() || *m_hovered >= m_values.size())
        return {};
    return QStringLiteral("%1 · %2 %3")
        .arg(m_labels[*m_hovered])
        .arg(m_values[*m_hovered])
        .arg(m_strings.isZh() ? QStringLiteral("项完成") : QStringLiteral("done"));
}

// The hover point can be read here because tooltipText() is non-empty only when one is set. The
// rectangle is in chart coordinates.
std::optional<QRectF> AnimatedWaveChart::tooltipRect() const {
    if (tooltipText().isEmpty()) return std::nullopt;
    const QFontMetricsF fm(sized(this, 11, QFont::Bold));
    return QRectF(waveTooltipLeft(m_hoverPoint->x(), chartWidth()), 0, 110, fm.height() + 12);
}

// The description lists every labelled value, while the name becomes the tooltip text during a
// hover. A screen reader thus hears the selected point first. It must run after any change to data
// or hover.
void AnimatedWaveChart::updateAccessibleText() {
    QStringList parts;
    for (int i = 0; i < m_values.size() && i < m_labels.size(); ++i)
        parts << QStringLiteral("%1 %2").arg(m_labels[i]).arg(m_values[i]);
    setAccessibleDescription(parts.join(QStringLiteral(", ")));
    const QString tip = tooltipText();
    setAccessibleName(
        tip.isEmpty() ? (m_strings.isZh() ? QStringLiteral("效率走势") : QStringLiteral("Efficiency wave"))
                      : tip);
}

// Paints from its arguments alone, in a chart area that starts at the painter's origin. The order
// matters: area, line, hover guide, then dots and numbers on top.
void AnimatedWaveChart::paintWave(QPainter& p, const QSizeF& size, const QList<int>& values, bool dark,
                                  double progress, std::optional<int> hovered, double phase,
                                  double textScale) {
    const int n = int(values.size());
    // Leaves before pts[0] is read, which needs at least one point.
    if (n == 0) return;
    const double W = size.width(), H = size.height();
    const QList<QPointF> pts = wavePoints(values, W, H, progress, phase);
    QPainterPath line(pts[0]);
    // A single value has no neighbour to curve to and is drawn as a level line to the right edge.
    if (n == 1) {
        line.lineTo(W, pts[0].y());
    } else {
        for (int i = 0; i + 1 < n; ++i) {
            // Both control points sit halfway across, each at the height of its own end. From (0,
            // 40) to (20, 10) they are (10, 40) and (10, 10). The curve is level at every data
            // point and never swings above or below the two values it joins.
            const double mx = (pts[i].x() + pts[i + 1].x()) / 2;
            line.cubicTo(QPointF(mx, pts[i].y()), QPointF(mx, pts[i + 1].y()), pts[i + 1]);
        }
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The fill reuses the curve and closes it along the bottom edge, so its upper border matches
    // the stroke exactly.
    QPainterPath area = line;
    area.lineTo(n == 1 ? W : pts[n - 1].x(), H);
    area.lineTo(pts[0].x(), H);
    area.closeSubpath();
    QLinearGradient fill(0, 0, 0, H);
    fill.setColorAt(0, scaleAlpha(kComponentCyan, (dark ? 0.38 : 0.22) * progress));
    fill.setColorAt(1, scaleAlpha(QColor(0xFF3B82F6), 0));
    p.fillPath(area, fill);
    QLinearGradient stroke(0, 0, W, 0);
    stroke.setColorAt(0, kComponentCyan);
    stroke.setColorAt(0.5, QColor(0xFF3B82F6));
    stroke.setColorAt(1, QColor(0xFF8B5CF6));
    p.strokePath(line, QPen(QBrush(stroke), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));

    if (hovered && *hovered < n) {
        const QPointF h = pts[*hovered];
        p.setPen(QPen(scaleAlpha(kComponentCyan, 0.45), 1.5));
        p.drawLine(QPointF(h.x(), 0), QPointF(h.x(), H));
        const double g = pulseFactor(phase);
        p.setPen(Qt::NoPen);
        p.setBrush(scaleAlpha(kComponentCyan, 0.2 + 0.15 * g));
        p.drawEllipse(h, 8.5 + 2.5 * g, 8.5 + 2.5 * g);
    }
    const bool dense = waveDense(n);
    const QColor surface = dark ? QColor(0xFF1B1B20) : QColor(Qt::white);
    QFont labelFont = TextScale::font(QFont(), dense ? 9 : 10, textScale);
    labelFont.setBold(true);
    const QFontMetricsF fm(labelFont);
    p.setFont(labelFont);
    for (int i = 0; i < n; ++i) {
        // No result means this point gets no dot, and then no number either.
        const auto dot = waveDot(values, i, progress, hovered);
        if (!dot) continue;
        const bool isHovered = hovered == i;
        // The ring as two filled discs: the same picture as a stroked circle, at a fraction of
        // the cost of stroking.
        const double outer = dot->radius + dot->ringWidth / 2,
                     inner = std::max(0.0, dot->radius - dot->ringWidth / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(isHovered ? QColor(0xFF38BDF8) : kComponentCyan);
        p.drawEllipse(pts[i], outer, outer);
        // The inner disc is filled with the surface colour, which also hides the curve running
        // behind the dot.
        p.setBrush(surface);
        p.drawEllipse(pts[i], inner, inner);
        if (waveLabelVisible(values, i, progress, hovered)) {
            const QString text = QString::number(values[i]);
            const double w = fm.horizontalAdvance(text);
            p.setPen(isHovered ? kComponentCyan
                               : (dark ? QColor::fromRgbF(1, 1, 1, 0.7) : QColor::fromRgbF(0, 0, 0, 0.87)));
            // Laid out on one line with its top-left corner above the point.
            p.drawText(QPointF(pts[i].x() - w / 2, pts[i].y() - (dense ? 14 : 16) + fm.ascent()), text);
        }
    }
    p.restore();
}

void AnimatedWaveChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hasFocus()) {
        p.setPen(QPen(scaleAlpha(kComponentCyan, 0.6), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
    // The mouse handlers subtract this same offset. If the two differ, the hover no longer lies
    // under the pointer. The focus frame is drawn before it, in widget coordinates.
    p.translate(kPadX, kPadTop);
    paintWave(p, QSizeF(chartWidth(), kHeight), m_values, m_dark, m_progress->value(), m_hovered,
              m_phase->value(), TextScale::of(this));
    if (const auto box = tooltipRect()) {
        // A soft glow of three growing outlines, weaker outwards: opacity 0.125, then 0.0625, then
        // about 0.04.
        for (int i = 1; i <= 3; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(scaleAlpha(kComponentCyan, 0.25 / (i * 2)));
            p.drawRoundedRect(box->adjusted(-i, -i, i, i), 8 + i, 8 + i);
        }
        p.setBrush(m_dark ? QColor(0xFF262630) : QColor(0xFF1E293B));
        p.setPen(QPen(scaleAlpha(kComponentCyan, 0.5), 1));
        p.drawRoundedRect(*box, 8, 8);
        const QFont f = sized(this, 11, QFont::Bold);
        p.setFont(f);
        p.setPen(Qt::white);
        // The elision width of 104 leaves 3 on either side of the 110 wide box from tooltipRect().
        p.drawText(*box, Qt::AlignCenter, QFontMetricsF(f).elidedText(tooltipText(), Qt::ElideRight, 104));
    }
}

void AnimatedWaveChart::mouseMoveEvent(QMouseEvent* e) {
    updateHover(e->position() - QPointF(kPadX, kPadTop));
}
// A press selects a point as well, so it works without a preceding move.
void AnimatedWaveChart::mousePressEvent(QMouseEvent* e) {
    updateHover(e->position() - QPointF(kPadX, kPadTop));
}
void AnimatedWaveChart::mouseReleaseEvent(QMouseEvent* e) {
    // The end of a drag clears the scrub; a plain click leaves the point hovered under the pointer.
    if (!rect().contains(e->position().toPoint())) clearHover();
}
void AnimatedWaveChart::leaveEvent(QEvent*) {
    clearHover();
}
void AnimatedWaveChart::focusOutEvent(QFocusEvent*) {
    clearHover();
}

// Moves the hover by keyboard. With nothing hovered, Left and Right both begin at the last point;
// after that they go one step and stop at the ends. With 7 points, Left gives index 6, then 5.
void AnimatedWaveChart::keyPressEvent(QKeyEvent* e) {
    const int n = int(m_values.size());
    if (n == 0) return QWidget::keyPressEvent(e);
    int index = m_hovered.value_or(n - 1);
    switch (e->key()) {
    case Qt::Key_Left:
        index = m_hovered ? std::max(0, index - 1) : n - 1;
        break;
    case Qt::Key_Right:
        index = m_hovered ? std::min(n - 1, index + 1) : n - 1;
        break;
    case Qt::Key_Home:
        index = 0;
        break;
    case Qt::Key_End:
        index = n - 1;
        break;
    case Qt::Key_Escape:
        // Escape is consumed only while there is a hover to clear; otherwise it goes to the base
        // class, so a parent can react to it.
        if (m_hovered) {
            clearHover();
            return;
        }
        return QWidget::keyPressEvent(e);
    default:
        return QWidget::keyPressEvent(e);
    }
    // Goes through updateHover() like the mouse, using the x of the chosen point and half the
    // chart height, so tooltip and accessible text are set in one place.
    updateHover(QPointF(waveHoverX(index, chartWidth(), n), kHeight / 2.0));
    // The name was changed in updateHover() just before, so a listening screen reader is told now
    // and reads the new point.
    if (QAccessible::isActive()) {
        QAccessibleEvent ev(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&ev);
    }
}

// ---- milestone item -----------------------------------------------------------------------

AnimatedMilestoneItem::AnimatedMilestoneItem(QWidget* parent)
    : QWidget(parent), m_scale(new DashboardTween(this, 180, QEasingCurve::OutCubic, 1.0)) {
    setMinimumHeight(52);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
}

void AnimatedMilestoneItem::setData(const QString& emoji, const QString& label, const QString& valueText,
                                    bool dark) {
    m_emoji = emoji;
    m_label = label;
    m_value = valueText;
    m_dark = dark;
    setAccessibleName(QStringLiteral("%1 %2").arg(label, valueText));
    update();
}

// Starts from the current scale, so entering and leaving in quick succession does not make the
// item jump.
void AnimatedMilestoneItem::enterEvent(QEnterEvent*) {
    m_scale->start(m_scale->value(), 1.08);
}
void AnimatedMilestoneItem::leaveEvent(QEvent*) {
    m_scale->start(m_scale->value(), 1.0);
}

void AnimatedMilestoneItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QPointF c = QRectF(rect()).center();
    p.translate(c);
    p.scale(m_scale->value(), m_scale->value());
    p.translate(-c);
    const QFont emojiFont = sized(this, 22);
    const QFont labelFont = sized(this, 10.5);
    const QFont valueFont = sized(this, 13, QFont::Bold);
    const QFontMetricsF fe(emojiFont), fl(labelFont), fv(valueFont);
    const double emojiW = fe.horizontalAdvance(m_emoji) + 8;
    const double textW = std::max(fl.horizontalAdvance(m_label), fv.horizontalAdvance(m_value));
    // Emoji and text are centred as one block, limited to the width so that x cannot turn
    // negative. With a width of 200, emojiW 36 and textW 60, the block is 96 wide and starts at
    // 52. With a width of 80 it starts at 0, leaving 44 for the text, which is elided.
    const double total = std::min<double>(width(), emojiW + textW);
    const double x = (width() - total) / 2;
    const double textH = fl.height() + fv.height();
    p.setFont(emojiFont);
    p.setPen(textColor(m_dark));
    p.drawText(QRectF(x, 0, emojiW, height()), Qt::AlignLeft | Qt::AlignVCenter, m_emoji);
    // The text may use everything up to the right edge, not just textW. The max keeps the width
    // from going negative when the emoji alone fills the item.
    const double tx = x + emojiW, ty = (height() - textH) / 2, tw = std::max(0.0, width() - tx);
    p.setFont(labelFont);
    p.setPen(textColor(m_dark, 0.55));
    p.drawText(QRectF(tx, ty, tw, fl.height()), Qt::AlignLeft | Qt::AlignVCenter,
               fl.elidedText(m_label, Qt::ElideRight, tw));
    p.setFont(valueFont);
    p.setPen(textColor(m_dark));
    p.drawText(QRectF(tx, ty + fl.height(), tw, fv.height()), Qt::AlignLeft | Qt::AlignVCenter,
               fv.elidedText(m_value, Qt::ElideRight, tw));
    if (hasFocus()) {
        p.setPen(QPen(scaleAlpha(kComponentCyan, 0.6), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
}

} // namespace kv
