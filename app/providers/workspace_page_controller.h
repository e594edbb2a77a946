#pragma once

#include "core/workspace_page_physics.h"
#include "platform/provider_container.h"
#include "platform/time_scale.h"

#include <QEasingCurve>
#include <QElapsedTimer>
#include <QTimer>
#include <optional>

namespace kv {

/// The one page controller of the workspace carousel, shared by everything that moves the
/// carousel (the carousel's own drags, the header capsule, the task row's swipe, the dock bar).
///
/// The carousel attaches itself as the controller's position (its viewport width and physics);
/// until then, and while it is away, the controller only remembers its page. Positions are
/// pixels of a horizontal scroll: page × viewport width. `changed()` is published on every
/// change of the position.
class WorkspacePageController : public Listenable {
    Q_OBJECT
public:
    /// Motion runs at `timeScale` (none: real time; 0 finishes every motion at once).
    explicit WorkspacePageController(int initialPage, const TimeScale* timeScale = nullptr,
                                     QObject* parent = nullptr);
    ~WorkspacePageController() override;

    int initialPage() const { return m_initialPage; }
    /// Whether a carousel is attached (every caller checks this before acting).
    bool hasClients() const { return m_attached; }
    /// The fractional page, once attached and laid out (viewport width above 0).
    std::optional<double> page() const;
    /// The page to show: the fractional page when there is one, else the kept page.
    double pageOrInitial() const;
    double pixels() const { return m_pixels; }
    double viewport() const { return m_viewport; }
    double minExtent() const { return 0; }
    double maxExtent() const { return m_physics.maxPage() * m_viewport; }
    const WorkspaceMultiPageScrollPhysics& physics() const { return m_physics; }

    // The carousel's side.
    bool wasEverAttached() const { return m_everAttached; }
    /// The page to open on at the first attach.
    void setInitialPage(int page) { m_keptPage = page; }
    void attach(double viewport, const WorkspaceMultiPageScrollPhysics& physics);
    /// A new viewport width or physics keeps the fractional page.
    void setViewport(double viewport);
    void setPhysics(const WorkspaceMultiPageScrollPhysics& physics);
    void detach();

    /// Animates to `page` (replacing any running motion); nothing when not attached.
    void animateToPage(int page, int durationMs, QEasingCurve curve = QEasingCurve::OutCubic);
    /// Moves the position at once (no limits here: callers limit it), stopping any motion.
    void jumpTo(double pixels);
    /// Lets the position come to rest on a page from where it is.
    void settle();

    // A drag on the position: pointer deltas and the release velocity are in pixels of the
    // pointer, positive to the right (which moves the content towards lower pages).
    void beginDrag();
    void dragUpdate(double pointerDelta);
    void endDrag(double pointerVelocity);
    void cancelDrag();
    bool isDragging() const { return m_dragging; }
    bool isAnimating() const { return m_timer.isActive(); }
    /// The page an animation is heading for; -1 when none runs.
    int animationTargetPage() const;
    /// Whether the change being published is a frame of a running animation or spring (its last
    /// frame included): the position moved continuously from where it was, though a frame that
    /// comes late may move it by more than a page.
    bool isMotionFrame() const { return m_motionFrame; }

    /// Called by a gesture that switches the channel itself when it ends (the dock bar's drag),
    /// after `beginDrag`: until the position comes to rest after that gesture, the pages it
    /// passes are not taken as channel changes. A new `beginDrag` or a jump made while no drag
    /// runs ends the hold.
    void holdChannel();
    bool channelHeld() const { return m_channelHeld; }

private:
    void setPixels(double pixels);
    void stop();
    void tick();
    void startBallistic(double velocity);
    /// Ends the channel hold once nothing moves the position any more.
    void releaseHoldAtRest();
    double timeFactor() const { return m_timeScale ? m_timeScale->factor() : 1.0; }

    const TimeScale* m_timeScale;
    int m_initialPage;
    double m_keptPage;
    bool m_attached = false;
    bool m_everAttached = false;
    double m_viewport = 0;
    double m_pixels = 0;
    WorkspaceMultiPageScrollPhysics m_physics{0.5, 0};
    bool m_dragging = false;
    bool m_channelHeld = false;
    bool m_motionFrame = false;

    // The running motion: a timed curve or a spring.
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::optional<SpringSimulation> m_spring;
    double m_from = 0, m_to = 0;
    int m_durationMs = 0;
    QEasingCurve m_curve;
};

/// Creates the controller on the slot manager's active channel at that moment (read once).
std::unique_ptr<WorkspacePageController> makeWorkspacePageController(Ref& ref);

inline const Provider<WorkspacePageController> workspacePageControllerProvider{
    "workspacePageControllerProvider", makeWorkspacePageController};

/// Pages the carousel to channel `index` (260 ms, ease-out cubic) when it is attached, then switches
/// the channel in every case. Returns at once.
void animateToWorkspaceChannel(ProviderContainer& container, int index);

} // namespace kv
