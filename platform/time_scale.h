#pragma once

#include "provider_container.h"

#include <algorithm>
#include <memory>

namespace kv {

/// How fast the program's own timers run: animations, debounces, delays and snack-bar display
/// times are multiplied by `factor()`. The program runs at 1; a test overrides the provider in its
/// own container (or sets the factor) so the same waits end sooner, or at once with 0.
class TimeScale {
public:
    explicit TimeScale(double factor = 1.0) : m_factor(std::max(0.0, factor)) {}
    double factor() const { return m_factor; }
    void setFactor(double factor) { m_factor = std::max(0.0, factor); }
    /// `ms` at this scale (truncated, never negative).
    int ms(int ms) const { return std::max(0, int(ms * m_factor)); }

private:
    double m_factor;
};

inline const Provider<TimeScale> timeScaleProvider{"timeScaleProvider",
                                                   [](Ref&) { return std::make_unique<TimeScale>(); }};

} // namespace kv
