#pragma once

namespace kv {

class PomodoroNotifier;

/// Shows the focus timer's completion: the green snack bar through the root messenger and the
/// "Time is up!" dialog over the root navigator (each skipped when none is mounted).
void presentPomodoroAnnouncements(PomodoroNotifier& timer);

} // namespace kv
