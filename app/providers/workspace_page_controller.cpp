/*
 * Moves one horizontal scroll position by drags, timed curves, springs and jumps. The position
 * changes only in `setPixels`, which also updates the kept page and signals listeners. One timer
 * drives `tick` for both kinds of motion, and a spring, when set, takes precedence over the curve.
 * A new motion or drag calls `stop` first, so two never run together. Drags and motions need
 * `attach` first and do nothing without it.
 */
#include "workspace_page_controller.h"

#include "core/slot_manager.h"
#include "platform/time_scale.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {
// Affects smoothness only: `tick` works from elapsed time, so late or skipped ticks do not slow a
// motion.
constexpr int kFrameMs = 16;
} // namespace

WorkspacePageController::WorkspacePageController(int initialPage, const TimeScale* timeScale, QObject* parent)
    : Listenable(parent), m_timeScale(timeScale), m_initialPage(initialPage), m_keptPage(initialPage) {
    m_timer.setInterval(kFrameMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &WorkspacePageController::tick);
}

WorkspacePageController::~WorkspacePageController() = default;

std::optional<double> WorkspacePageController::page() const {
    if (!m_attached || m_viewport <= 0) return std::nullopt;
    return m_pixels / m_viewport;
}

double WorkspacePageController::pageOrInitial() const {
    if (auto p = page()) return *p;
    return m_keptPage;
}

void WorkspacePageController::attach(double viewport, const WorkspaceMultiPageScrollPhysics& physics) {
    m_attached = true;
    m_everAttached = true;
    m_physics = physics;
    m_viewport = std::max(0.0, viewport);
    // With a width of 0 this gives 0 pixels but leaves the kept page alone, so the first real
    // width still opens on it.
    setPixels(m_keptPage * m_viewport);
}

void WorkspacePageController::setViewport(double viewport) {
    if (!m_attached || viewport == m_viewport) return;
    // Read before the width changes: 800 px at width 400 is page 2, but against a new width of 600
    // it would read as 1.33 and settle on page 1.
    const double page = pageOrInitial();
    stop();
    m_viewport = std::max(0.0, viewport);
    // A resize mid-motion rests on the nearest page.
    setPixels((m_dragging ? page : std::round(page)) * m_viewport);
    releaseHoldAtRest();
}

void WorkspacePageController::setPhysics(const WorkspaceMultiPageScrollPhysics& physics) {
    m_physics = physics;
}

void WorkspacePageController::detach() {
    if (!m_attached) return;
    stop();
    // Must run while still attached with the old width. A carousel leaving at page 1.6 comes back
    // on page 2.
    m_keptPage = pageOrInitial();
    if (m_viewport > 0) m_keptPage = std::round(m_keptPage);
    m_attached = false;
    m_dragging = false;
    m_channelHeld = false;
    m_viewport = 0;
}

void WorkspacePageController::setPixels(double pixels) {
    if (pixels == m_pixels) return;
    m_pixels = pixels;
    // Updated before the signal, so listeners read a page that matches the pixels.
    if (m_viewport > 0) m_keptPage = m_pixels / m_viewport;
    emit changed();
}

void WorkspacePageController::stop() {
    m_motionFrame = false;
    m_timer.stop();
    m_spring.reset();
}

void WorkspacePageController::animateToPage(int page, int durationMs, QEasingCurve curve) {
    if (!m_attached) return;
    m_dragging = false;
    stop();
    // Page 7 with a last page of 4 and a width of 400 goes to 1600 px.
    const double target = std::clamp(double(page), 0.0, m_physics.maxPage()) * m_viewport;
    if (timeFactor() <= 0 || durationMs <= 0) {
        setPixels(target);
        releaseHoldAtRest();
        return;
    }
    m_from = m_pixels;
    m_to = target;
    m_durationMs = durationMs;
    m_curve = curve;
    m_clock.start();
    m_timer.start();
}

int WorkspacePageController::animationTargetPage() const {
    return isAnimating() && m_viewport > 0 ? int(std::lround(m_to / m_viewport)) : -1;
}

void WorkspacePageController::jumpTo(double pixels) {
    if (!m_attached) return;
    stop();
    setPixels(pixels);
    releaseHoldAtRest();
}

void WorkspacePageController::settle() {
    if (!m_attached) return;
    m_dragging = false;
    startBallistic(0);
}

void WorkspacePageController::beginDrag() {
    if (!m_attached) return;
    stop();
    m_dragging = true;
    // Clears a hold left by an earlier gesture, which is why `holdChannel` has to come after this
    // call.
    m_channelHeld = false;
}

void WorkspacePageController::holdChannel() {
    if (m_attached) m_channelHeld = true;
}

void WorkspacePageController::releaseHoldAtRest() {
    // During a drag the hold survives, even when a jump or resize calls this.
    if (!m_dragging && !m_timer.isActive()) m_channelHeld = false;
}

void WorkspacePageController::dragUpdate(double pointerDelta) {
    if (!m_attached || !m_dragging) return;
    setPixels(m_pixels - m_physics.applyPhysicsToUserOffset(pointerDelta, m_pixels, m_viewport));
}

void WorkspacePageController::endDrag(double pointerVelocity) {
    if (!m_attached || !m_dragging) return;
    // Cleared before the ballistic step, which may finish at once and could not release the hold
    // while a drag still counted as active.
    m_dragging = false;
    // Content moves against the pointer: a rightward fling goes to lower pages.
    startBallistic(-pointerVelocity);
}

void WorkspacePageController::cancelDrag() {
    if (!m_dragging) return;
    m_dragging = false;
    startBallistic(0);
}

void WorkspacePageController::startBallistic(double velocity) {
    stop();
    auto sim = m_physics.createBallisticSimulation(m_pixels, m_viewport, velocity);
    if (!sim) {
        releaseHoldAtRest();
        return;
    }
    if (timeFactor() <= 0) {
        setPixels(sim->end());
        releaseHoldAtRest();
        return;
    }
    m_spring = sim;
    m_clock.start();
    m_timer.start();
}

void WorkspacePageController::tick() {
    // Seconds of motion time: at a factor of 2, 520 ms on the clock count as 260 ms.
    const double t = m_clock.nsecsElapsed() / 1e9 / timeFactor();
    // The positions published below are frames of this motion, unless a listener stops it.
    const auto frameEnd = qScopeGuard([this] { m_motionFrame = false; });
    if (m_spring) {
        if (m_spring->isDone(t)) {
            // Copied first because `stop` discards the spring.
            const double end = m_spring->end();
            stop();
            // `stop` lowered the flag, so it is raised again for the last frame. The timer is
            // already off, so listeners see `isAnimating()` as false here.
            m_motionFrame = true;
            setPixels(end);
            releaseHoldAtRest();
            return;
        }
        m_motionFrame = true;
        setPixels(m_spring->x(t));
        return;
    }
    // Linear share of the duration, capped at 1: 130 ms of 260 gives 0.5, which the curve then
    // eases.
    const double progress = m_durationMs > 0 ? std::min(1.0, t * 1000 / m_durationMs) : 1.0;
    if (progress >= 1) {
        const double end = m_to;
        stop();
        m_motionFrame = true;
        setPixels(end);
        releaseHoldAtRest();
        return;
    }
    m_motionFrame = true;
    setPixels(m_from + (m_to - m_from) * m_curve.valueForProgress(progress));
}

std::unique_ptr<WorkspacePageController> makeWorkspacePageController(Ref& ref) {
    return std::make_unique<WorkspacePageController>(ref.read(slotManagerProvider).state().activeChannelIndex,
                                                     &ref.read(timeScaleProvider));
}

void animateToWorkspaceChannel(ProviderContainer& container, int index) {
    auto& controller = container.read(workspacePageControllerProvider);
    if (controller.hasClients()) controller.animateToPage(index, 260, QEasingCurve::OutCubic);
    // Comes after the animation starts, so code reacting to the switch can already find the target
    // page of a timed motion.
    container.read(slotManagerProvider).switchChannel(index);
}

} // namespace kv
