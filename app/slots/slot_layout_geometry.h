#pragma once

#include <QString>
#include <optional>

namespace kv {

/// What the slot layout is built from at one moment: the window and the panels' state.
struct SlotLayoutInput {
    double width = 0;
    double height = 0;
    bool immersiveSetting = false; ///< the general setting `mobileImmersiveLayout`
    bool hasNavigation = false;
    bool hasInspector = false;
    bool leftPinned = true;
    bool rightPinned = false;
    double leftValue = 0;  ///< openness of the left panel, 0..1
    double rightValue = 0; ///< openness of the right panel, 0..1
    double leftSafeArea = 0;
    double rightSafeArea = 0;
};

/// Everything the slot layout derives from `SlotLayoutInput`.
struct SlotLayoutMetrics {
    bool wide = false;          ///< W ≥ 1100
    bool mediumOrWider = false; ///< W ≥ 700
    bool narrow = false;        ///< W < 700
    double leftWidth = 0;
    double rightWidth = 0;
    bool immersive = false;
    double leftEdgeZone = 20;
    double rightEdgeZone = 20;
    bool leftIsDrawer = false;
    bool rightIsDrawer = false;
    bool leftDocked = false;
    bool rightDocked = false;
    /// Strength of the scrim, 0..1 (none at ≤ 0.001).
    double scrim = 0;
    /// Where the scrim and the edge zones start: below the 56 px header, or at the top.
    double contentTop = 56;
    /// A drawer counts as open (back key, Escape, notes reactions) above 0.01.
    bool leftDrawerOpen = false;
    bool rightDrawerOpen = false;
};

/// The pure rules of the slot layout: widths, width classes, drawers, drags and the header's
/// geometry. The widget only applies them.
class SlotLayoutGeometry {
public:
    static constexpr double kWideWidth = 1100;
    static constexpr double kMediumWidth = 700;
    static constexpr double kHeaderHeight = 56;
    static constexpr int kAnimationMs = 240;

    static double leftPanelWidth(double w);
    static double rightPanelWidth(double w);
    static bool isImmersive(bool setting, double w, double h);
    static SlotLayoutMetrics compute(const SlotLayoutInput& in);

    /// The panel state of the first build: the left panel is pinned on wide windows and starts
    /// open above 700 px; the right panel starts unpinned and closed.
    struct FirstBuild {
        bool leftPinned;
        double leftValue;
        bool rightPinned;
        double rightValue;
    };
    static FirstBuild firstBuild(double w);

    enum class Side { none, left, right };
    /// Which drawer a horizontal drag starting at `x` moves (the screen-wide rules).
    static Side dragStartSide(const SlotLayoutMetrics& m, double w, double leftValue, double rightValue,
                              double x);
    /// A drag by `delta` pixels over a drawer of width `panelWidth`.
    static double draggedLeft(double value, double delta, double panelWidth);
    static double draggedRight(double value, double delta, double panelWidth);
    /// Whether a released drag opens the drawer; velocity in px/s, positive to the right.
    static bool settleOpensLeft(double value, double velocity);
    static bool settleOpensRight(double value, double velocity);
    /// Whether a cancelled drag opens the drawer.
    static bool cancelOpens(double value);
    /// Opening one panel closes the other on windows narrower than 1000 px.
    static bool openingClosesOther(double w) { return w < 1000; }
    /// The duration of an animation over `distance` (0..1) of a panel's travel.
    static int animationMs(double distance, double timeScale);
    /// A drawer's left edge: the left drawer at −w·(1−v), the right one mirrored from the
    /// window's right edge.
    static double leftDrawerX(double panelWidth, double value);
    static double rightDrawerX(double windowWidth, double panelWidth, double value);

    /// What Escape (and a refused back action) does, first match wins.
    enum class BackAction { none, closeRight, closeLeft, clearNote };
    static BackAction backAction(const SlotLayoutMetrics& m, bool notesChannel, bool noteOpen);

    /// The header bar's horizontal geometry.
    struct Header {
        double leftShift = 0;  ///< a
        double rightShift = 0; ///< b
        double avatarLeft = 8;
        double inspectorRightInset = 8;
        double centreInset = 48;
        double trailingRightInset = 48;
        int trailingGap = 8;
    };
    static Header header(const SlotLayoutMetrics& m, double w, double leftValue, double rightValue,
                         bool hasNavigation, bool hasInspector);
    static int trailingGap(double w);
    /// The avatar's letter: the e-mail's first character in upper case, "U" without one.
    static QString avatarLetter(const std::optional<QString>& email);
};

} // namespace kv
