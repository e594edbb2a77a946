/*
 * Holds one process-wide atomic flag, false until it is set.
 */
#include "automated_test_run.h"

#include <atomic>

namespace kv {

namespace {
std::atomic<bool>& flag() {
    static std::atomic<bool> value{false};
    return value;
}
} // namespace

bool AutomatedTestRun::active() {
    // Relaxed order keeps the flag itself atomic but publishes no other data.
    return flag().load(std::memory_order_relaxed);
}

void AutomatedTestRun::setActive(bool active) {
    flag().store(active, std::memory_order_relaxed);
}

} // namespace kv
