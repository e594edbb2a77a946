/*
 * Works out how a horizontal strip of pages follows a drag and settles after it. The scroll
 * physics first scales and damps drag offsets, then on release picks a target page or an end and
 * hands start, target and velocity to a spring simulation. That simulation fixes its constants
 * once at construction, after which position, speed and the finished test are pure functions of
 * time. Positions are pixels, and a page number is pixels divided by the viewport width.
 */
#include "workspace_page_physics.h"

#include <algorithm>
#include <cmath>

namespace kv {

// Solves the damped spring equation for the distance from `end`; the sign of c² - 4mk selects the
// form, and the constants are chosen so that x(0) is `start` and dx(0) is `velocity`.
SpringSimulation::SpringSimulation(const SpringDescription& spring, double start, double end, double velocity,
                                   double distanceTolerance, double velocityTolerance)
    : m_end(end), m_distanceTolerance(distanceTolerance), m_velocityTolerance(velocityTolerance) {
    const double m = spring.mass, k = spring.stiffness, c = spring.damping;
    const double distance = start - end;
    const double cmk = c * c - 4 * m * k;
    // A tolerance rather than equality: close to zero, `m_r2 - m_r1` or `m_w` would nearly vanish
    // and the divisions below would blow up.
    if (std::abs(cmk) < 1e-9) {
        m_kind = Kind::critical;
        m_r1 = -c / (2 * m);
        m_c1 = distance;
        m_c2 = velocity - m_r1 * distance;
    } else if (cmk > 0) {
        m_kind = Kind::over;
        m_r1 = (-c - std::sqrt(cmk)) / (2 * m);
        m_r2 = (-c + std::sqrt(cmk)) / (2 * m);
        // Follows from c1 + c2 = distance and r1·c1 + r2·c2 = velocity.
        m_c2 = (velocity - m_r1 * distance) / (m_r2 - m_r1);
        m_c1 = distance - m_c2;
    } else {
        m_kind = Kind::under;
        m_w = std::sqrt(4 * m * k - c * c) / (2 * m);
        m_r1 = -c / (2 * m);
        m_c1 = distance;
        m_c2 = (velocity - m_r1 * distance) / m_w;
    }
}

double SpringSimulation::x(double t) const {
    switch (m_kind) {
    case Kind::critical:
        return m_end + (m_c1 + m_c2 * t) * std::exp(m_r1 * t);
    case Kind::over:
        return m_end + m_c1 * std::exp(m_r1 * t) + m_c2 * std::exp(m_r2 * t);
    case Kind::under:
        return m_end + std::exp(m_r1 * t) * (m_c1 * std::cos(m_w * t) + m_c2 * std::sin(m_w * t));
    }
    return m_end;
}

double SpringSimulation::dx(double t) const {
    switch (m_kind) {
    case Kind::critical: {
        const double power = std::exp(m_r1 * t);
        return power * (m_c2 * m_r1 * t + m_r1 * m_c1 + m_c2);
    }
    case Kind::over:
        return m_c1 * m_r1 * std::exp(m_r1 * t) + m_c2 * m_r2 * std::exp(m_r2 * t);
    case Kind::under: {
        const double power = std::exp(m_r1 * t);
        const double cosine = std::cos(m_w * t), sine = std::sin(m_w * t);
        return power * (m_c2 * m_w * cosine - m_c1 * m_w * sine) +
               m_r1 * power * (m_c2 * sine + m_c1 * cosine);
    }
    }
    return 0;
}

// Both tests are needed: an under-damped spring crosses the end at speed, and stands still at each
// turning point away from it.
bool SpringSimulation::isDone(double t) const {
    return std::abs(x(t) - m_end) < m_distanceTolerance && std::abs(dx(t)) < m_velocityTolerance;
}

int roundHalfAway(double v) {
    return int(std::lround(v));
}

namespace {

/// The spring of the ends' bounce: mass 0.5, stiffness 100, damping ratio 1.1.
SpringDescription bounceSpring() {
    // A ratio above 1 gives the over-damped form: c is about 15.56, so c² - 4mk = 242 - 200 = 42.
    const double m = 0.5, k = 100;
    return {m, k, 1.1 * 2 * std::sqrt(m * k)};
}

// Falls quadratically with the overscroll: 0.52 at the edge, 0.13 at half a viewport, 0 from a
// full viewport on.
double frictionFactor(double overscrollFraction) {
    const double x = std::clamp(1 - overscrollFraction, 0.0, 1.0);
    return 0.52 * x * x;
}

// Scales the movement by `gamma` until it has covered `extentOutside`; the rest passes unscaled.
// With 20 outside, gamma 0.5 and a delta of 50, the first 40 yield 20 and the last 10 count fully,
// giving 30. `gamma` must be above zero.
double applyFriction(double extentOutside, double absDelta, double gamma) {
    double total = 0;
    if (extentOutside > 0) {
        const double deltaToLimit = extentOutside / gamma;
        if (absDelta < deltaToLimit) return absDelta * gamma;
        total += extentOutside;
        absDelta -= deltaToLimit;
    }
    return total + absDelta;
}

} // namespace

WorkspaceMultiPageScrollPhysics::WorkspaceMultiPageScrollPhysics(double sensitivity, double maxPage)
    : m_s(std::clamp(sensitivity, 0.0, 1.0)), m_maxPage(std::clamp(maxPage, 0.0, 10.0)) {}

double WorkspaceMultiPageScrollPhysics::dragFactor() const {
    return 1 - 0.3 * m_s;
}

double WorkspaceMultiPageScrollPhysics::applyPhysicsToUserOffset(double offset, double pixels,
                                                                 double viewport) const {
    offset *= dragFactor();
    const double maxPixels = m_maxPage * viewport;
    // The viewport test also guards the divisions by `viewport` below.
    if (viewport <= 0 || (pixels >= 0 && pixels <= maxPixels)) return offset;
    // Beyond an end the content resists more the further it is pulled.
    const double pastStart = std::max(-pixels, 0.0);
    const double pastEnd = std::max(pixels - maxPixels, 0.0);
    const double past = std::max(pastStart, pastEnd);
    // Offsets run against `pixels`, so a negative one leads back from before the start.
    const bool easing = (pastStart > 0 && offset < 0) || (pastEnd > 0 && offset > 0);
    const double friction =
        easing ? frictionFactor((past - std::abs(offset)) / viewport) : frictionFactor(past / viewport);
    const double direction = offset < 0 ? -1 : 1;
    // Friction reaches 0 a full viewport out, and `applyFriction` divides by it.
    return direction * applyFriction(past, std::abs(offset), std::max(friction, 1e-6));
}

SpringDescription WorkspaceMultiPageScrollPhysics::spring() const {
    // Higher sensitivity means a heavier, softer, more damped spring: the ratio runs from 0.95 to
    // 1.4, so only settings below about 0.11 can overshoot.
    const double mass = 0.35 + 0.5 * m_s;
    const double stiffness = 280 - 140 * m_s;
    const double damping = (0.95 + 0.45 * m_s) * 2 * std::sqrt(mass * stiffness);
    return {mass, stiffness, damping};
}

double WorkspaceMultiPageScrollPhysics::targetPixels(double pixels, double viewport, double velocity) const {
    if (viewport <= 0) return pixels;
    const double p = pixels / viewport;
    double target;
    if (std::abs(velocity) > kMinFlingSpeed) {
        // From 1.3 a fling goes to 2 or 1; from exactly 1 it goes to 2 or 0.
        target = velocity > 0 ? std::floor(p) + 1 : std::ceil(p) - 1;
    } else {
        target = std::floor(p);
        // The share of a page needed to advance grows from 0.35 to 0.65: at 1.5, sensitivity 0
        // settles on 2 and sensitivity 1 on 1.
        if (p - std::floor(p) > 0.35 + 0.3 * m_s) target += 1;
    }
    return std::clamp(target, 0.0, m_maxPage) * viewport;
}

std::optional<SpringSimulation>
WorkspaceMultiPageScrollPhysics::createBallisticSimulation(double pixels, double viewport,
                                                           double velocity) const {
    const double maxPixels = m_maxPage * viewport;
    if ((velocity <= 0 && pixels <= 0) || (velocity >= 0 && pixels >= maxPixels)) {
        // At or beyond an end: spring back to the end, or rest there.
        const double edge = pixels <= 0 ? 0.0 : maxPixels;
        if (std::abs(pixels - edge) < 0.5 && std::abs(velocity) <= kMinFlingSpeed) return std::nullopt;
        return SpringSimulation(bounceSpring(), pixels, edge, velocity);
    }
    const double target = std::clamp(targetPixels(pixels, viewport, velocity), 0.0, maxPixels);
    if (target == pixels) return std::nullopt;
    return SpringSimulation(spring(), pixels, target, velocity);
}

} // namespace kv
