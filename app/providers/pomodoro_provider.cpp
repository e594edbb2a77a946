#include "pomodoro_provider.h"

namespace kv {

void PomodoroNotifier::checkTimer() {
    // Nothing runs yet: a session without a running flag and a target end time is left alone.
    if (!state().isRunning || !state().targetEndTimeMs) return;
}

} // namespace kv
