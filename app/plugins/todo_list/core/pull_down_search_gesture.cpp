/*
 * Turns scroll movements into open, hide or none. While the bar is closed, pulls add up across
 * `overscroll` calls; the caller confirms an opening through `opened`, which blocks another until
 * `reset`.
 */
#include "pull_down_search_gesture.h"

namespace kv {

PullDownSearchGesture::Action PullDownSearchGesture::overscroll(double amount, double position, bool barOpen,
                                                                bool hasQuery) {
    if (!barOpen) {
        if (m_openedThisGesture || position > 0.5) return Action::none;
        if (amount < 0) {
            // Amounts of -20, -20 and -16 add up to 56 and open the bar; a positive amount in
            // between sets the sum back to 0.
            m_pullDistance += -amount;
            if (m_pullDistance >= kOpenDistance) return Action::open;
        } else if (amount > 0) {
            m_pullDistance = 0;
        }
        return Action::none;
    }
    if (hasQuery) return Action::none;
    return amount > kHideStep ? Action::hide : Action::none;
}

PullDownSearchGesture::Action PullDownSearchGesture::scrollUpdate(double position, double delta, bool barOpen,
                                                                  bool hasQuery) {
    if (!barOpen) {
        if (!m_openedThisGesture && position < -kOpenDistance) return Action::open;
        return Action::none;
    }
    if (hasQuery) return Action::none;
    return delta > kHideStep || position > kHideOffset ? Action::hide : Action::none;
}

} // namespace kv
