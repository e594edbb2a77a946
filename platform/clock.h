#pragma once

#include "provider_container.h"

#include <QDateTime>
#include <functional>
#include <memory>

namespace kv {

/// The injectable clock: code that lives in a state container asks its container's clock
/// (`clockProvider`) for "now"; a test overrides the provider, or sets the clock, in its own
/// container. Pure functions take the time they need from their caller.
class Clock {
public:
    using Source = std::function<QDateTime()>;

    /// The system clock.
    Clock() = default;
    explicit Clock(Source source) : m_source(std::move(source)) {}
    /// A clock standing still at `t`.
    static std::unique_ptr<Clock> fixedAt(const QDateTime& t) {
        return std::make_unique<Clock>([t] { return t; });
    }

    QDateTime now() const { return m_source ? m_source() : QDateTime::currentDateTime(); }
    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }

    /// Replaces the time source; an empty function restores the system clock.
    void set(Source source) { m_source = std::move(source); }
    void setFixed(const QDateTime& t) {
        m_source = [t] { return t; };
    }

private:
    Source m_source;
};

inline const Provider<Clock> clockProvider{"clockProvider", [](Ref&) { return std::make_unique<Clock>(); }};

} // namespace kv
