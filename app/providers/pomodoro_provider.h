#pragma once

#include "platform/provider_container.h"

namespace kv {

struct PomodoroState {
    int remainingSeconds = 25 * 60;
    bool isRunning = false;
    std::optional<qint64> targetEndTimeMs;
    std::optional<qint64> sessionStartTimeMs;
    int sessionSeconds = 25 * 60;
};

/// The focus timer's state holder. Until the pomodoro timer is built no session ever runs, so
/// `checkTimer` has nothing to catch up with.
class PomodoroNotifier : public StateNotifier<PomodoroState> {
    Q_OBJECT
public:
    using StateNotifier::StateNotifier;
    virtual void checkTimer();
};

inline const Provider<PomodoroNotifier> pomodoroProvider{
    "pomodoroProvider", [](Ref&) { return std::make_unique<PomodoroNotifier>(); }};

} // namespace kv
