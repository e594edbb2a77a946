#pragma once

#include <optional>

namespace kv {

/// A damped spring: mass, stiffness and damping coefficient.
struct SpringDescription {
    double mass = 1;
    double stiffness = 100;
    double damping = 20;
};

/// The motion of a mass on a damped spring from `start` towards `end`, starting with `velocity`
/// (units per second). Under-, critically and over-damped springs are solved in closed form, so
/// the position at any time is exact and frame rate does not change the path.
class SpringSimulation {
public:
    SpringSimulation(const SpringDescription& spring, double start, double end, double velocity,
                     double distanceTolerance = 0.5, double velocityTolerance = 20);

    double x(double seconds) const;
    double dx(double seconds) const;
    /// At rest within the tolerances (the caller then snaps to `end()`).
    bool isDone(double seconds) const;
    double end() const { return m_end; }

private:
    enum class Kind { critical, over, under };
    Kind m_kind;
    double m_end;
    double m_r1 = 0, m_r2 = 0, m_c1 = 0, m_c2 = 0; ///< roots and coefficients of the solution
    double m_w = 0;                                ///< under-damped angular frequency
    double m_distanceTolerance;
    double m_velocityTolerance;
};

/// The carousel's paging physics. `sensitivity` is the general swipe sensitivity (0..1), `maxPage`
/// the last page index (channels − 1, 0..10). Positions are pixels of a horizontal scroll whose
/// extent is 0..maxPage × viewport.
class WorkspaceMultiPageScrollPhysics {
public:
    /// Speeds above this (px/s) count as a fling that moves to the next page.
    static constexpr double kMinFlingSpeed = 50.0;

    WorkspaceMultiPageScrollPhysics(double sensitivity, double maxPage);

    double sensitivity() const { return m_s; }
    double maxPage() const { return m_maxPage; }

    /// How much of the pointer's movement the page follows: 1 − 0.3·s.
    double dragFactor() const;
    /// The scroll offset change for a pointer movement of `offset` (scroll units, positive moves the
    /// content towards larger pixels), with the resistance beyond the ends.
    double applyPhysicsToUserOffset(double offset, double pixels, double viewport) const;
    SpringDescription spring() const;
    /// The resting page's pixels for a release at `pixels` with `velocity` (px/s, positive towards
    /// larger pixels).
    double targetPixels(double pixels, double viewport, double velocity) const;
    /// The motion after a release; none when the position stays where it is.
    std::optional<SpringSimulation> createBallisticSimulation(double pixels, double viewport,
                                                              double velocity) const;

private:
    double m_s;
    double m_maxPage;
};

/// The round used by the paging rules: halves away from zero.
int roundHalfAway(double v);

} // namespace kv
