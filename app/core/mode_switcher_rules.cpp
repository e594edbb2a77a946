/*
 * Computes the capsule's geometry, its scrub feedback and the outcome of a released drag, all from
 * the arguments alone with no stored state. While dragging, scrubPage turns pointer travel into a
 * page and passes it through rubberBand, whose limit comes from overshootLimit. On release,
 * classifyDragEnd tries the strong, medium and small cases in that order.
 */
#include "mode_switcher_rules.h"

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

int roundAway(double v) {
    return int(std::lround(v));
}

int clampPage(int page) {
    return std::clamp(page, 0, ModeSwitcherRules::kSegments - 1);
}

} // namespace

double ModeSwitcherRules::capsuleWidth(double w) {
    if (w < 450) return 165;
    if (w < 900) return 190;
    return 220;
}

double ModeSwitcherRules::thumbLeft(double p, double innerWidth) {
    // With an inner width of 180 the thumb is 60 wide, and page 2 gives 118 instead of 120,
    // keeping a 2 px margin. The inner max keeps the clamp's bounds in order when the capsule is
    // very narrow.
    const double thumb = innerWidth / kSegments;
    return std::clamp(p * thumb, 2.0, std::max(2.0, innerWidth - thumb - 2));
}

double ModeSwitcherRules::closeness(double p, int index) {
    return std::max(0.0, std::min(1.0, 1 - std::abs(p - index)));
}

double ModeSwitcherRules::overshootLimit(double speed, double s) {
    return speed > 500 ? 0.45 - 0.15 * s : 0.25 - 0.1 * s;
}

double ModeSwitcherRules::rubberBand(double page, double limit) {
    const double last = kSegments - 1;
    // The curve starts at 0, so there is no jump at the edge, and flattens towards the limit: page
    // -1 with limit 0.25 shows about -0.19.
    if (page < 0) return -limit * (1 - std::exp(1.5 * page));
    if (page > last) return last + limit * (1 - std::exp(-1.5 * (page - last)));
    return page;
}

double ModeSwitcherRules::scrubPage(double startPage, double dx, double segmentWidth, double s,
                                    double limit) {
    const double page = startPage + dx / segmentWidth * (1.05 - 0.45 * s);
    return rubberBand(page, limit);
}

Haptics::Kind ModeSwitcherRules::scrubTick(double speed, double s) {
    return speed > 500 || s > 0.65 ? Haptics::Kind::medium : Haptics::Kind::selection;
}

ModeSwitcherRules::DragEnd ModeSwitcherRules::classifyDragEnd(double cur, double start, double v, double s) {
    const double d = cur - start;
    // Velocity is projected into extra pages: v = 300 with s = 0.5 adds 300 / 290, about 1.03.
    const double bonus = std::abs(v) > 40 ? v / (280 * s + 150) : 0;
    const bool forward = v > 0 || d > 0;
    const int startPage = roundAway(start);
    int step = clampPage(roundAway(cur + bonus));
    // A drag that rounds back to its start still moves one page, unless the clamp holds it at an
    // end.
    if (step == startPage) step = clampPage(startPage + (forward ? 1 : -1));

    const double v1 = 550 * s + 420;
    const double d1 = 0.9 * s + 1.3;
    if (std::abs(v) >= v1 || std::abs(d) >= d1) {
        // Well past the strong threshold the target is an end page, whatever the projection says.
        // With s = 0.5 that takes a speed of about 938 or a travel of 2.275 pages.
        const int target = std::abs(v) >= 1.35 * v1 || std::abs(d) >= 1.3 * d1 ? (forward ? 2 : 0) : step;
        // The time grows with the distance left: s = 0.5 from 1.2 to 2 gives 0.8 * 70 + 210 = 266
        // ms.
        const double ms = std::clamp(std::abs(target - cur) * (40 * s + 50) + (100 * s + 160), 200.0, 500.0);
        return {Strength::strong, target, Haptics::Kind::heavy,
                s > 0.6 ? QEasingCurve::OutQuart : QEasingCurve::OutCubic, int(ms)};
    }
    if (std::abs(v) >= 320 * s + 160 || std::abs(d) >= 0.5 * s + 0.5) {
        return {Strength::medium, step, s > 0.6 ? Haptics::Kind::medium : Haptics::Kind::light,
                s > 0.6 ? QEasingCurve::OutQuart : QEasingCurve::OutQuad, int(120 * s + 200)};
    }
    int direction = 0;
    // Speed decides first; a slow release needs enough travel, over 0.5 page at s = 0.5, or it
    // returns to the start page.
    if (std::abs(v) > 40 * s + 30) {
        direction = v > 0 ? 1 : -1;
    } else {
        const double t = 0.3 * s + 0.35;
        direction = d > t ? 1 : (d < -t ? -1 : 0);
    }
    return {Strength::small, clampPage(startPage + direction),
            s > 0.6 ? Haptics::Kind::light : Haptics::Kind::selection, QEasingCurve::OutCubic,
            int(90 * s + 180)};
}

} // namespace kv
