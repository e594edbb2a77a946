#pragma once

namespace kv {

/// Whether the process is an automated test run. The test executables set it before any test
/// starts; decorative repeating animations (pulses, shimmers, ambient waves) then stay still so
/// that frames are repeatable and no timer keeps the event loop busy.
class AutomatedTestRun {
public:
    static bool active();
    static void setActive(bool active);
};

} // namespace kv
