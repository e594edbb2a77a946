#pragma once

#include "platform/provider_container.h"

#include <QElapsedTimer>
#include <QMultiHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractScrollArea;
class QMouseEvent;

namespace kv {

class TimeScale;

enum class DragAxis { horizontal, vertical };

/// One control's drag recogniser: what the control does with a drag once the drag arbiter gives
/// it one. Deltas and the release velocity are measured along `axis`, in pixels and pixels per
/// second, positive to the right (or down). A control registers its tracker with its container's
/// arbiter (`DragArbiter::registerOwner`); the tracker must live as long as the registration.
class DragTracker {
public:
    DragAxis axis = DragAxis::horizontal;
    /// Claims the press at once, before the pointer moves (the drawers' edge zones).
    bool startOnPress = false;
    /// Claims once the pointer moved more than this many pixels along `axis` (0: the
    /// application's drag distance).
    int claimDistance = 0;
    /// Answers whether the drag is taken; `start` is the press point in the owner's coordinates.
    std::function<bool(QPoint start)> onStart;
    std::function<void(double delta)> onUpdate;
    /// The pointer's global position at each movement of the drag, along both axes (for a drag
    /// that follows the pointer itself rather than a distance, such as a text selection).
    std::function<void(QPoint global)> onPointer;
    std::function<void(double velocity)> onEnd;
    std::function<void()> onCancel;
    /// A press released without a drag (used by surfaces that also take taps).
    std::function<void()> onTap;
    /// When above 0, the release velocity is the pointer's average speed over the samples of the
    /// last this many milliseconds (else a smoothed speed of the last steps).
    int velocityWindowMs = 0;

    bool isDragging() const { return m_dragging; }

    // Driven by the arbiter with global positions and event time stamps (milliseconds).
    void begin(QPoint globalStart, quint64 timestamp);
    void move(QPoint global, quint64 timestamp);
    void release(QPoint global, quint64 timestamp);
    void cancel();

private:
    double along(QPoint p) const { return axis == DragAxis::horizontal ? p.x() : p.y(); }
    bool m_dragging = false;
    QPoint m_last;
    quint64 m_lastTime = 0;
    double m_velocity = 0;
    /// Pointer samples (time, position along the axis) of the last `velocityWindowMs`.
    QList<QPair<quint64, double>> m_samples;
    void addSample(quint64 timestamp, double position);
    double windowVelocity() const;
};

/// The pure rules of drag arbitration.
struct DragRules {
    enum class Direction { undecided, horizontal, vertical };
    /// The direction of a pointer that moved `delta` from its press: undecided until it passed
    /// `slop` pixels along one axis, then the axis it moved further along (ties go vertical).
    static Direction direction(QPoint delta, int slop);
    /// Whether a tracker of `axis` contends for a drag going `direction`.
    static bool contends(DragAxis axis, Direction direction);
    /// A release this long (ms) after the last movement carries no velocity.
    static constexpr quint64 kRestMs = 100;
};

/// The one place of a container that decides, per press, which control owns a drag
/// (`dragArbiterProvider`). While it lives it watches the mouse events of the whole application
/// and takes the presses in its container's windows: those under a control registered with it or
/// under a root it was attached to (the root window attaches its container's). A press under
/// neither goes to the first arbiter that sees it, which then takes that window. At a press it
/// collects the trackers registered on the pressed widget and its ancestors (innermost first),
/// plus vertical list scrolling
/// (`AppScrollBehavior`) for scroll areas among them. A tracker with `startOnPress` takes the
/// press at once; otherwise, once the pointer has moved past the drag distance, the innermost
/// tracker of the pointer's direction that accepts takes the drag. The pressed widget then gets a
/// release far outside itself (so buttons do not click and rows do not open), and every further
/// event of the press goes to the owner only.
///
/// A press in a text field, or on a control that takes its own drags (scroll bars, sliders, item
/// views that drag items or select ranges, widgets marked with the property "kvOwnsDrag"), is left
/// alone; so is a press that a strip hands on to such a control beneath it.
class DragArbiter : public QObject {
    Q_OBJECT
public:
    /// Watches the application's mouse events while it lives.
    explicit DragArbiter(QObject* parent = nullptr);

    /// Gives `owner`'s drags to `tracker` (with the other trackers of `owner` and its ancestors)
    /// until the owner is destroyed or the tracker unregistered.
    void registerOwner(QWidget* owner, DragTracker* tracker);
    void unregisterOwner(QWidget* owner, DragTracker* tracker);
    /// The tracker that owns the drag in progress, if any.
    DragTracker* currentOwner() const;
    /// How far the pointer of the press being decided has moved from the press point (global
    /// pixels): a tracker's `onStart` reads it to accept one direction of its axis only.
    QPoint pendingDelta() const { return m_lastGlobal - m_startGlobal; }

    /// Makes `arbiter` decide the presses under `root`.
    static void attach(QWidget* root, DragArbiter* arbiter);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Candidate {
        QPointer<QWidget> widget;
        DragTracker* tracker;
    };
    void reset();
    bool onPress(QWidget* receiver, QMouseEvent* e);
    bool onMove(QMouseEvent* e);
    bool onRelease(QMouseEvent* e);
    void claim(const Candidate& c, QMouseEvent* e);

    enum class Phase { idle, pending, claimed, passive };
    Phase m_phase = Phase::idle;
    QList<Candidate> m_candidates;
    Candidate m_owner{};
    QPointer<QWidget> m_pressed;
    QPoint m_startGlobal;
    quint64 m_startTime = 0;
    quint64 m_lastTime = 0;
    QPoint m_lastGlobal;
    bool m_sending = false;
    QMultiHash<const QWidget*, DragTracker*> m_owners;
};

inline const Provider<DragArbiter> dragArbiterProvider{"dragArbiterProvider",
                                                       [](Ref&) { return std::make_unique<DragArbiter>(); }};

/// Vertical mouse-drag scrolling of scroll areas, as on touch screens: the content follows the
/// pointer and keeps gliding after a quick release. The arbiter gives every vertical scroll area
/// one of these on demand.
class AppScrollBehavior : public QObject {
    Q_OBJECT
public:
    /// The behaviour of `area` (made on first use, owned by the area); none when the area takes its
    /// own drags or cannot scroll vertically.
    static AppScrollBehavior* of(QAbstractScrollArea* area);
    DragTracker* tracker() { return &m_tracker; }
    bool isGliding() const;
    void stopGliding();
    /// Takes drags also when there is nothing to scroll, and reports how far each drag step
    /// would have gone past an edge (`overscrolled`), for a page that reacts to being pulled.
    void setReportsOverscroll(bool reports) { m_reportsOverscroll = reports; }

signals:
    /// A mouse drag began to scroll the area.
    void dragStarted();
    /// A drag step went `amount` pixels past an edge of the scroll range (negative: past the top).
    void overscrolled(double amount);
    /// The drag let go (a glide may follow).
    void dragEnded();

private:
    explicit AppScrollBehavior(QAbstractScrollArea* area);
    void glide(double velocity);
    double timeFactor() const;
    QAbstractScrollArea* m_area;
    /// The time scale of the container the area was built in (none: real time).
    const TimeScale* m_timeScale;
    DragTracker m_tracker;
    class QTimer* m_timer;
    double m_velocity = 0;
    QElapsedTimer m_clock;
    qint64 m_lastTick = 0;
    double m_carry = 0;
    bool m_reportsOverscroll = false;
};

} // namespace kv
