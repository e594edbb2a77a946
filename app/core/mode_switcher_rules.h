#pragma once

#include "platform/haptics.h"

#include <QEasingCurve>

namespace kv {

/// The pure rules of the header capsule that switches workspace channels: its size, the thumb,
/// the scrub that drags the carousel along and the classification of a drag's end.
struct ModeSwitcherRules {
    static constexpr int kSegments = 3;
    static constexpr double kHeight = 34;

    /// 165 px below a 450 px window, 190 px below 900 px, else 220 px.
    static double capsuleWidth(double windowWidth);
    /// The thumb's left edge for page `p` inside a capsule of inner width `innerWidth`.
    static double thumbLeft(double p, double innerWidth);
    /// How close page `p` is to segment `index`, 0..1.
    static double closeness(double p, int index);

    /// How far past an end a scrub may go, in pages: more when the pointer moves fast.
    static double overshootLimit(double speed, double s);
    /// The page a scrub shows, from its start page and the pointer's travel `dx` over segments of
    /// width `segmentWidth`, with the resisting band beyond both ends (never past −L or 2 + L).
    static double scrubPage(double startPage, double dx, double segmentWidth, double s, double limit);
    static double rubberBand(double page, double limit);
    /// The tick when the scrub crosses into another segment.
    static Haptics::Kind scrubTick(double speed, double s);

    enum class Strength { strong, medium, small };
    struct DragEnd {
        Strength strength;
        int target;
        Haptics::Kind haptic;
        QEasingCurve::Type curve;
        int durationMs;
        bool operator==(const DragEnd&) const = default;
    };
    /// Where a scrub released at page `current` (it started at `start`) with velocity `v` (px/s,
    /// positive to the right) goes, and how.
    static DragEnd classifyDragEnd(double current, double start, double v, double s);
};

} // namespace kv
