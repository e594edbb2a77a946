#pragma once

#include "provider_container.h"

#include <QObject>
#include <QVariant>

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

    /// Makes `scale` the time scale of `root` and of every object under it, for code that has an
    /// object of the tree but not its container (a behaviour attached to any scroll area).
    static void attach(QObject* root, const TimeScale* scale) {
        root->setProperty(kProperty, QVariant::fromValue(reinterpret_cast<quintptr>(scale)));
    }
    /// The time scale attached to `object` or its nearest ancestor; none: real time.
    static const TimeScale* of(const QObject* object) {
        for (; object; object = object->parent()) {
            const QVariant v = object->property(kProperty);
            if (v.isValid()) return reinterpret_cast<const TimeScale*>(v.value<quintptr>());
        }
        return nullptr;
    }

private:
    static constexpr const char* kProperty = "kvTimeScale";
    double m_factor;
};

inline const Provider<TimeScale> timeScaleProvider{"timeScaleProvider",
                                                   [](Ref&) { return std::make_unique<TimeScale>(); }};

} // namespace kv
