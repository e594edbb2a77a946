// Compiled into every test executable (an interface source of the test support library): marks
// the process as an automated test run before main starts.
#include "platform/automated_test_run.h"

namespace {
const bool kMarked = [] {
    kv::AutomatedTestRun::setActive(true);
    return true;
}();
} // namespace
