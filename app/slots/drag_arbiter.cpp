/*
 * Decides which control owns a mouse drag, by filtering the mouse events of the whole application.
 * A press gathers candidate trackers from the pressed widget outwards and is then claimed at once,
 * left pending, or passive until the next press. A pending press is settled by the first moves
 * that show a direction, after which the owner's tracker receives begin, move and release and
 * turns them into its callbacks. Scroll areas join in through a tracker of their own that moves
 * the scroll bar and lets it glide after the release. The phase, the candidates and the press
 * point are shared by the press, move and release handlers, so each press must start from a reset.
 */
#include "drag_arbiter.h"

#include "platform/time_scale.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMultiHash>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <cmath>

namespace kv {

// --- DragTracker ----------------------------------------------------------------------------

void DragTracker::begin(QPoint globalStart, quint64 timestamp) {
    m_dragging = true;
    m_last = globalStart;
    m_lastTime = timestamp;
    m_velocity = 0;
    m_samples.clear();
    addSample(timestamp, along(globalStart));
}

void DragTracker::addSample(quint64 timestamp, double position) {
    if (velocityWindowMs <= 0) return;
    m_samples.append({timestamp, position});
    const quint64 newest = m_samples.last().first;
    // The oldest samples go until the rest fit the window. With 100 ms and samples at 0, 50, 120
    // and 160, the first two are dropped (160 > 0 + 100, then 160 > 50 + 100). Adding on the right
    // rather than subtracting keeps the unsigned times from wrapping.
    while (m_samples.size() > 2 && newest > m_samples.first().first + quint64(velocityWindowMs))
        m_samples.removeFirst();
}

double DragTracker::windowVelocity() const {
    // Two samples are always kept, so a lone step after a pause is measured from the one before.
    if (m_samples.size() < 2) return 0;
    const auto& [t0, p0] = m_samples.first();
    const auto& [t1, p1] = m_samples.last();
    // Samples with equal times would divide by zero. Otherwise 30 pixels in 60 ms give 30 * 1000 /
    // 60 = 500 px/s.
    if (t1 <= t0) return 0;
    return (p1 - p0) * 1000.0 / double(t1 - t0);
}

void DragTracker::move(QPoint global, quint64 timestamp) {
    if (!m_dragging) return;
    const bool moved = global != m_last;
    const double delta = along(global) - along(m_last);
    // A step counts only if time advanced, since the unsigned difference must be above zero. The
    // newest step weighs 60 %: from rest, two steps of 10 pixels in 10 ms each (1000 px/s) give
    // 600, then 0.6 * 1000 + 0.4 * 600 = 840.
    if (timestamp > m_lastTime)
        m_velocity = 0.6 * (delta * 1000.0 / double(timestamp - m_lastTime)) + 0.4 * m_velocity;
    // Time never runs backwards here, so the samples stay in order even if an event carries an
    // older stamp.
    m_lastTime = std::max(m_lastTime, timestamp);
    m_last = global;
    addSample(m_lastTime, along(global));
    if (delta != 0 && onUpdate) onUpdate(delta);
    if (moved && onPointer) onPointer(global);
}

void DragTracker::release(QPoint global, quint64 timestamp) {
    if (!m_dragging) return;
    // Only a real step along the axis goes through move(). An unchanged position must not, because
    // move() would set m_lastTime to the release time and the rest check below could no longer see
    // the pause.
    if (along(global) != along(m_last)) {
        move(global, timestamp);
    } else if (global != m_last) {
        // A last step across the axis: no distance (nor velocity), only the pointer.
        m_last = global;
        if (onPointer) onPointer(global);
    }
    // Cleared before onEnd, so the callback already sees isDragging() as false and a cancel() from
    // inside it does nothing.
    m_dragging = false;
    // A pointer that rested before letting go has no velocity left.
    const double velocity = timestamp > m_lastTime + DragRules::kRestMs ? 0
                            : velocityWindowMs > 0                      ? windowVelocity()
                                                                        : m_velocity;
    if (onEnd) onEnd(velocity);
}

void DragTracker::cancel() {
    if (!m_dragging) return;
    m_dragging = false;
    if (onCancel) onCancel();
}

// --- DragRules ------------------------------------------------------------------------------

DragRules::Direction DragRules::direction(QPoint delta, int slop) {
    const int ax = std::abs(delta.x()), ay = std::abs(delta.y());
    // With a slop of 10, a delta of (7, -12) is vertical, while (9, 9) is still undecided although
    // the pointer has travelled further than 10 pixels diagonally.
    if (std::max(ax, ay) < slop) return Direction::undecided;
    return ax > ay ? Direction::horizontal : Direction::vertical;
}

bool DragRules::contends(DragAxis axis, Direction direction) {
    // An undecided direction matches neither axis, so a tracker still waiting for its distance
    // cannot win.
    return (axis == DragAxis::horizontal && direction == Direction::horizontal) ||
           (axis == DragAxis::vertical && direction == Direction::vertical);
}

// --- DragArbiter ----------------------------------------------------------------------------

namespace {

constexpr const char* kArbiterProperty = "kvDragArbiter";

/// The arbiter attached to `w` or its nearest ancestor in its window; null when none is.
DragArbiter* attachedArbiter(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        const QVariant v = w->property(kArbiterProperty);
        // The property holds a QPointer, which turns null when its arbiter is destroyed; the walk
        // then goes on to the ancestors as if nothing were attached.
        if (v.isValid())
            if (DragArbiter* arbiter = v.value<QPointer<DragArbiter>>()) return arbiter;
        if (w->isWindow()) break;
    }
    return nullptr;
}

// Ancestors count too, because a press in a text editor or item view lands on its viewport, which
// is a child of the control that has to be recognised.
bool keepsOwnDrag(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        if (w->property("kvOwnsDrag").toBool()) return true;
        if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
            qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
            qobject_cast<const QAbstractSlider*>(w))
            return true;
        if (auto view = qobject_cast<const QAbstractItemView*>(w); view && view->dragEnabled()) return true;
        if (w->isWindow()) break;
    }
    return false;
}

quint64 eventTime(const QMouseEvent* e) {
    // Events built in code may carry a zero time stamp; those are timed by a clock that starts at
    // its first use.
    if (e->timestamp()) return e->timestamp();
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return quint64(clock.elapsed());
}

} // namespace

DragArbiter::DragArbiter(QObject* parent) : QObject(parent) {
    // A filter on the application object sees events before their receivers do, and returning true
    // from it withholds them. Without an application object nothing is installed.
    if (qApp) qApp->installEventFilter(this);
}

void DragArbiter::attach(QWidget* root, DragArbiter* arbiter) {
    root->setProperty(kArbiterProperty, QVariant::fromValue(QPointer<DragArbiter>(arbiter)));
}

void DragArbiter::registerOwner(QWidget* owner, DragTracker* tracker) {
    if (!owner || !tracker) return;
    // One connection serves all trackers of an owner. The widget pointer is only a key in the
    // handler and is never dereferenced there.
    if (!m_owners.contains(owner))
        QObject::connect(owner, &QObject::destroyed, this, [this, owner] { m_owners.remove(owner); });
    m_owners.insert(owner, tracker);
    attach(owner, this);
}

void DragArbiter::unregisterOwner(QWidget* owner, DragTracker* tracker) {
    // The owner stays attached to this arbiter, so presses under it are still decided here.
    m_owners.remove(owner, tracker);
}

DragTracker* DragArbiter::currentOwner() const {
    return m_phase == Phase::claimed ? m_owner.tracker : nullptr;
}

// Tells the owning tracker nothing, and leaves the press point and last position as they were.
void DragArbiter::reset() {
    m_phase = Phase::idle;
    m_candidates.clear();
    m_owner = {};
    m_pressed.clear();
}

bool DragArbiter::eventFilter(QObject* watched, QEvent* event) {
    // The release that claim() sends passes through this filter as well; handled here, it would
    // end the drag that is just being claimed.
    if (m_sending) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto e = static_cast<QMouseEvent*>(event);
        auto w = qobject_cast<QWidget*>(watched);
        if (!w) return false;
        // The same press seen again while it travels up to the parents.
        if (m_phase != Phase::idle && eventTime(e) == m_startTime &&
            e->globalPosition().toPoint() == m_startGlobal) {
            // Handed on to a control that takes its own drags (a scroll bar beneath a thin strip):
            // the press is that control's, as if it had been pressed itself.
            if (m_phase == Phase::pending && keepsOwnDrag(w)) {
                m_candidates.clear();
                m_phase = Phase::passive;
            }
            // A pending or passive press travels on without another onPress, which would collect
            // candidates from the parent upwards and lose the inner ones.
            return m_phase == Phase::claimed;
        }
        if (m_phase == Phase::claimed) {
            // Another button during a drag ends it.
            if (m_owner.tracker) m_owner.tracker->cancel();
            reset();
            return true;
        }
        // Also true when the left button goes down while another is held; the phase becomes idle,
        // so the moves that follow are ignored.
        if (e->button() != Qt::LeftButton || e->buttons() != Qt::LeftButton) {
            reset();
            return false;
        }
        return onPress(w, e);
    }
    case QEvent::MouseMove:
        return onMove(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
        return onRelease(static_cast<QMouseEvent*>(event));
    default:
        return false;
    }
}

bool DragArbiter::onPress(QWidget* receiver, QMouseEvent* e) {
    reset();
    m_startGlobal = m_lastGlobal = e->globalPosition().toPoint();
    m_startTime = m_lastTime = eventTime(e);
    m_pressed = receiver;
    // Another container's press is left to its arbiter (also while it travels up to the
    // parents); a press that no arbiter has taken yet makes its window this one's.
    const DragArbiter* decider = attachedArbiter(receiver);
    if (!decider) {
        attach(receiver->window(), this);
    } else if (decider != this) {
        // Passive rather than idle, so the same press is recognised at the parents and not decided
        // afresh there.
        m_phase = Phase::passive;
        return false;
    }
    if (keepsOwnDrag(receiver)) {
        m_phase = Phase::passive;
        return false;
    }
    // The order of the list is the priority: inner widgets before outer ones, and on one widget
    // the registered trackers before its scrolling.
    for (QWidget* w = receiver; w; w = w->parentWidget()) {
        const QList<DragTracker*> trackers = m_owners.values(w);
        // `values` lists the latest registration first; registration order reads better.
        for (auto it = trackers.crbegin(); it != trackers.crend(); ++it)
            m_candidates.append({w, *it});
        if (auto area = qobject_cast<QAbstractScrollArea*>(w)) {
            if (auto scroll = AppScrollBehavior::of(area)) {
                // A press stops a gliding list where it is.
                scroll->stopGliding();
                m_candidates.append({w, scroll->tracker()});
            }
        }
        if (w->isWindow()) break;
    }
    if (m_candidates.isEmpty()) {
        m_phase = Phase::passive;
        return false;
    }
    // This pass comes before any direction is known, so an outer tracker with startOnPress beats
    // an inner one without it. The pressed widget never receives such a press, so no release has
    // to be sent to it as in claim().
    for (const Candidate& c : std::as_const(m_candidates)) {
        if (!c.tracker->startOnPress) continue;
        const QPoint local = c.widget->mapFromGlobal(m_startGlobal);
        if (c.tracker->onStart && !c.tracker->onStart(local)) continue;
        m_owner = c;
        m_phase = Phase::claimed;
        c.tracker->begin(m_startGlobal, m_startTime);
        return true; // nobody else sees this press
    }
    // The control gets the press as usual, and its click too if no drag follows.
    m_phase = Phase::pending;
    return false;
}

void DragArbiter::claim(const Candidate& c, QMouseEvent* e) {
    m_owner = c;
    m_phase = Phase::claimed;
    // The pressed control lets go: a release far outside it, which clicks nothing.
    if (m_pressed) {
        const QPointF far(-1e6, -1e6);
        QMouseEvent release(QEvent::MouseButtonRelease, far, far, Qt::LeftButton, Qt::NoButton,
                            e->modifiers());
        // The phase is already claimed at this point, so code run by the release sees the new
        // owner.
        m_sending = true;
        QCoreApplication::sendEvent(m_pressed, &release);
        m_sending = false;
    }
    // Starts at the press point, not at the current position, so the move that follows delivers
    // the whole distance: pressed at x = 100 and claimed at 112, the first update is 12.
    c.tracker->begin(m_startGlobal, m_startTime);
}

bool DragArbiter::onMove(QMouseEvent* e) {
    if (m_phase == Phase::idle || m_phase == Phase::passive) return false;
    const QPoint global = e->globalPosition().toPoint();
    const quint64 time = eventTime(e);
    // The drag ends at the last position and time known while the button was down, not where the
    // pointer has since come back.
    if (!(e->buttons() & Qt::LeftButton)) {
        // The release was lost (for example to another window).
        if (m_phase == Phase::claimed && m_owner.tracker) m_owner.tracker->release(m_lastGlobal, m_lastTime);
        reset();
        return false;
    }
    if (m_phase == Phase::claimed) {
        if (!m_owner.widget) {
            reset();
            return true;
        }
        if (global == m_lastGlobal && time == m_lastTime) return true;
        m_lastGlobal = global;
        m_lastTime = time;
        m_owner.tracker->move(global, time);
        return true;
    }
    // Pending: wait for the pointer to show its direction.
    m_lastGlobal = global;
    m_lastTime = time;
    const QPoint moved = global - m_startGlobal;
    const auto direction = DragRules::direction(moved, QApplication::startDragDistance());
    // A tracker with its own claim distance may take the drag before the common one is reached.
    const auto directionFor = [&](const DragTracker* t) {
        // DragRules::direction decides at the slop itself, while claimDistance must be exceeded,
        // hence the + 1: with 4, a move of 4 pixels is undecided and 5 decides.
        return t->claimDistance > 0 ? DragRules::direction(moved, t->claimDistance + 1) : direction;
    };
    bool anyDecided = direction != DragRules::Direction::undecided;
    for (const Candidate& c : std::as_const(m_candidates))
        anyDecided = anyDecided || directionFor(c.tracker) != DragRules::Direction::undecided;
    if (!anyDecided) return false;
    // A copy, so the loop and the reference handed to claim() stay valid even if a callback leads
    // to reset(), which clears the member list.
    const QList<Candidate> candidates = m_candidates;
    for (const Candidate& c : candidates) {
        if (!c.widget || !DragRules::contends(c.tracker->axis, directionFor(c.tracker))) continue;
        const QPoint local = c.widget->mapFromGlobal(m_startGlobal);
        if (c.tracker->onStart && !c.tracker->onStart(local)) continue;
        claim(c, e);
        m_owner.tracker->move(global, time);
        return true;
    }
    // Only an early claim distance was passed: the others still wait for theirs.
    if (direction == DragRules::Direction::undecided) return false;
    // The direction is known and nobody took it, so the press is given up for good: a list does
    // not begin to scroll when a sideways movement later turns downwards.
    m_phase = Phase::passive;
    return false;
}

bool DragArbiter::onRelease(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return m_phase == Phase::claimed;
    const bool claimed = m_phase == Phase::claimed;
    if (claimed && m_owner.widget && m_owner.tracker)
        m_owner.tracker->release(e->globalPosition().toPoint(), eventTime(e));
    else if (claimed && m_owner.tracker)
        m_owner.tracker->cancel();
    // If the same release is seen again on its way to a widget, it finds the idle phase and
    // passes.
    reset();
    return claimed;
}

// --- AppScrollBehavior ----------------------------------------------------------------------

namespace {
constexpr double kGlideDecay = 4.0;      // per second: the glide covers v / 4 pixels
constexpr double kGlideStopSpeed = 20.0; // px/s
} // namespace

AppScrollBehavior* AppScrollBehavior::of(QAbstractScrollArea* area) {
    if (!area || area->property("kvOwnsDrag").toBool()) return nullptr;
    if (qobject_cast<QTextEdit*>(area) || qobject_cast<QPlainTextEdit*>(area)) return nullptr;
    // In views that select several rows, a drag extends the selection, so it must not scroll.
    if (auto view = qobject_cast<QAbstractItemView*>(area)) {
        if (view->dragEnabled() || view->selectionMode() == QAbstractItemView::ExtendedSelection ||
            view->selectionMode() == QAbstractItemView::MultiSelection)
            return nullptr;
    }
    if (auto existing = area->findChild<AppScrollBehavior*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new AppScrollBehavior(area);
}

AppScrollBehavior::AppScrollBehavior(QAbstractScrollArea* area)
    : QObject(area), m_area(area), m_timeScale(TimeScale::of(area)) {
    m_timer = new QTimer(this);
    m_timer->setInterval(16);
    m_tracker.axis = DragAxis::vertical;
    m_tracker.onStart = [this](QPoint) {
        m_timer->stop();
        QScrollBar* bar = m_area->verticalScrollBar();
        // Refusing passes the drag to the next candidate, so an outer area can scroll when this
        // one has nothing to scroll.
        if (bar->maximum() <= bar->minimum() && !m_reportsOverscroll) return false;
        emit dragStarted();
        return true;
    };
    m_tracker.onUpdate = [this](double delta) {
        QScrollBar* bar = m_area->verticalScrollBar();
        // The content follows the pointer, so dragging down lowers the bar's value. From 5 with a
        // minimum of 0 and no carry, a delta of 12 wants -7; the bar stops at 0 and the overscroll
        // is -7.
        m_carry -= delta;
        const int step = int(m_carry);
        m_carry -= step;
        const int wanted = bar->value() + step;
        bar->setValue(wanted);
        if (m_reportsOverscroll && wanted != bar->value()) emit overscrolled(double(wanted - bar->value()));
    };
    m_tracker.onEnd = [this](double velocity) {
        emit dragEnded();
        glide(-velocity);
    };
    m_tracker.onCancel = [this] {
        m_timer->stop();
        emit dragEnded();
    };
    connect(m_timer, &QTimer::timeout, this, [this] {
        const qint64 now = m_clock.elapsed();
        // A factor of 2 halves the speed: 16 ms count as 0.008 s. If the factor drops to 0 during
        // a glide, the lower bound makes dt huge and the rest is covered in one tick.
        const double dt = std::max<qint64>(1, now - m_lastTick) / 1000.0 / std::max(1e-6, timeFactor());
        m_lastTick = now;
        QScrollBar* bar = m_area->verticalScrollBar();
        const double next = m_velocity * std::exp(-kGlideDecay * dt);
        // The distance covered in dt under exponential decay.
        m_carry += (m_velocity - next) / kGlideDecay;
        m_velocity = next;
        // The bar takes whole pixels and the fraction waits in m_carry. At 1000 px/s and 16 ms the
        // speed falls to about 938, which covers 15.5 pixels: 15 now, 0.5 kept.
        const int step = int(m_carry);
        m_carry -= step;
        const int before = bar->value();
        bar->setValue(before + step);
        // A bar that did not move has reached its end, but only if a step was due, as a slow glide
        // has ticks of less than one pixel.
        if (std::abs(m_velocity) < kGlideStopSpeed || (step != 0 && bar->value() == before)) m_timer->stop();
    });
}

double AppScrollBehavior::timeFactor() const {
    return m_timeScale ? m_timeScale->factor() : 1.0;
}

bool AppScrollBehavior::isGliding() const {
    return m_timer->isActive();
}

void AppScrollBehavior::stopGliding() {
    m_timer->stop();
}

void AppScrollBehavior::glide(double velocity) {
    m_carry = 0;
    if (std::abs(velocity) < kGlideStopSpeed) return;
    // With animations scaled to nothing, the whole distance is jumped at once: 1000 px/s moves the
    // bar by 250.
    if (timeFactor() <= 0) {
        QScrollBar* bar = m_area->verticalScrollBar();
        bar->setValue(bar->value() + int(velocity / kGlideDecay));
        return;
    }
    m_velocity = velocity;
    // The clock restarts together with m_lastTick = 0; otherwise the first tick would count the
    // time since an earlier glide.
    m_clock.start();
    m_lastTick = 0;
    m_timer->start();
}

} // namespace kv
