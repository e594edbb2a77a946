#pragma once

namespace kv {

/// Decides, from the page's scroll notifications, when the pull-down search bar opens and when
/// an empty one hides. Positions are the page's scroll offset (0 at the top); an overscroll is
/// the distance a scroll would have gone past an edge (negative past the top). The screen turns
/// wheel steps and mouse drags into these calls and ignores them during a reorder drag.
class PullDownSearchGesture {
public:
    enum class Action { none, open, hide };

    /// Pulled this far past the top in one gesture, the bar opens.
    static constexpr double kOpenDistance = 56;
    /// An empty open bar hides when the page moves down more than this in one update, or is
    /// pushed past its end by more.
    static constexpr double kHideStep = 10;
    /// An empty open bar hides when the page is further than this from its top.
    static constexpr double kHideOffset = 16;

    void scrollStart() { reset(); }
    void scrollEnd() { reset(); }
    /// The page was pushed `amount` past an edge at `position`.
    Action overscroll(double amount, double position, bool barOpen, bool hasQuery);
    /// The page moved by `delta` to `position`.
    Action scrollUpdate(double position, double delta, bool barOpen, bool hasQuery);

    /// The bar opened: the rest of this gesture opens nothing more.
    void opened() {
        m_pullDistance = 0;
        m_openedThisGesture = true;
    }
    /// The bar closed (or hid).
    void reset() {
        m_pullDistance = 0;
        m_openedThisGesture = false;
    }

    double pullDistance() const { return m_pullDistance; }
    bool openedThisGesture() const { return m_openedThisGesture; }

private:
    double m_pullDistance = 0;
    bool m_openedThisGesture = false;
};

} // namespace kv
