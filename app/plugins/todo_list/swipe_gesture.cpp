/*
 * Decides how far a row follows a horizontal drag, where it settles on release and how opaque its
 * action panel is, from numbers alone. A drag that began open follows other limits than one that
 * began closed, so callers pass the starting offset each time.
 */
#include "swipe_gesture.h"

#include <algorithm>

namespace kv {

SwipeRules::Update SwipeRules::update(double offset, double startOffset, double dx, double windowWidth) {
    Update u{offset, false, false};
    if (dx == 0 || (startOffset == 0 && offset == 0 && dx < 0)) return u;
    const double next = offset + dx;
    if (next > 0) {
        // In a 400 px window a row that began open may reach 450, while one that began closed
        // stops at the panel's 160.
        const double limit = startOffset >= kOpenedThreshold ? windowWidth + kOverdrag : kPanelWidth;
        u.offset = std::clamp(next, 0.0, limit);
        u.changed = u.offset != offset;
        u.claimsSlot = u.offset > kClaimSlot;
    } else if (offset != 0) {
        u.offset = 0;
        u.changed = true;
    }
    return u;
}

SwipeRules::Release SwipeRules::release(double offset, double startOffset, double velocity) {
    if (startOffset >= kOpenedThreshold) {
        // Closing is tested first: a row let go at 200 with velocity -100 closes although 200 is
        // past the delete offset.
        if (velocity < kCloseVelocity || offset < kKeepOpenOffset) return Release::close;
        if (offset > kDeleteOffset || velocity > kDeleteVelocity) return Release::confirmDelete;
        return Release::openQuietly;
    }
    if (offset >= kOpenOffset || velocity > kOpenVelocity) return Release::open;
    return Release::close;
}

double SwipeRules::panelOpacity(double offset) {
    if (offset <= kPanelWidth) return 1;
    // At offset 185 the panel is 25 px into its 50 px fade, so its opacity is 0.5.
    return std::clamp(1 - (offset - kPanelWidth) / kPanelFade, 0.0, 1.0);
}

} // namespace kv
