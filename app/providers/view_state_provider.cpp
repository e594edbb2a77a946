/*
 * Cycles the smart-sort mode by enum value, wrapping from 3 to 0.
 */
#include "view_state_provider.h"

namespace kv {

SmartSortMode SmartSortModeNotifier::cycleNext() {
    const SmartSortMode next = static_cast<SmartSortMode>((static_cast<int>(state()) + 1) % 4);
    setState(next);
    return next;
}

} // namespace kv
