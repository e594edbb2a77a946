#pragma once

namespace kv {

/// The rules of a task row's horizontal slide, kept free of widgets. Offsets are in pixels,
/// velocities in pixels per second, both positive to the right.
struct SwipeRules {
    static constexpr int kClaimDistance = 8;        ///< a drag is the row's once it moved above this
    static constexpr double kPanelWidth = 160;      ///< open position and width of the action panel
    static constexpr double kOpenedThreshold = 150; ///< a drag that starts here or beyond began open
    static constexpr double kClaimSlot = 10;        ///< beyond this the row is the one open row
    static constexpr double kOpenOffset = 25;
    static constexpr double kOpenVelocity = 70;
    static constexpr double kKeepOpenOffset = 130;
    static constexpr double kCloseVelocity = -80;
    static constexpr double kDeleteOffset = 195;
    static constexpr double kDeleteVelocity = 120;
    static constexpr double kOverdrag = 50;       ///< beyond the window width, for a row that began open
    static constexpr double kPanelFade = 50;      ///< beyond the panel width the panel fades over this
    static constexpr double kConfirmShare = 0.85; ///< of the window width, while the delete question shows
    static constexpr int kSlideMs = 200;

    struct Update {
        double offset = 0;
        bool changed = false;
        bool claimsSlot = false; ///< the row now holds the one open slot
    };
    /// One step of a drag by `dx` from `offset`, for a drag that started at `startOffset`.
    static Update update(double offset, double startOffset, double dx, double windowWidth);

    enum class Release { close, open, openQuietly, confirmDelete };
    /// Where a row released at `offset` with `velocity` goes.
    static Release release(double offset, double startOffset, double velocity);

    /// Whether a drag that leaves a closed row to the left belongs to the workspace instead.
    static bool pagesWorkspace(double offset, double firstDx) { return offset == 0 && firstDx < 0; }
    /// The action panel's opacity at `offset`: full up to the panel width, then fading out.
    static double panelOpacity(double offset);
    static bool panelShown(double offset) { return offset > 0; }
    /// The red delete layer shows while a row that began open is dragged beyond the panel.
    static bool deleteLayerShown(double offset, double startOffset) {
        return startOffset >= kOpenedThreshold && offset > kPanelWidth;
    }
};

} // namespace kv
