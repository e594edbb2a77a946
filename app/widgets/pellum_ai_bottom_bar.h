#pragma once

#include "platform/haptics.h"
#include "slots/drag_arbiter.h"

#include <QWidget>
#include <functional>
#include <optional>

class QTimer;
class QToolButton;
class QPushButton;
class QSpacerItem;

namespace kv {

class ProviderContainer;
class DockChannelStrip;

/// The rules of the dock bar's channel drag. Offsets are the pointer's horizontal travel since the
/// drag began (negative: to the left, which moves forward to higher channels); steps are channels
/// to move by (negative: towards the first channel).
struct DockDragRules {
    /// Pointer travel that moves the carousel by one channel while dragging.
    static constexpr double kPixelsPerChannel = 85;
    static constexpr int kSettleMs = 260;
    static constexpr int kCancelMs = 200;

    /// The step the offset alone stands for: ±1 beyond 30 px, ±2 beyond 105 px.
    static int rawStep(double offset);
    /// `step` limited so that start + step stays a channel (none when there are no channels).
    static int clampStep(int start, int step, int channelCount);
    /// The step of a release: a fling counts as much as the distance (±2 beyond 600 px/s, ±1
    /// beyond 160 px/s), tested forward first.
    static int releaseStep(double velocity, double offset);
    static int target(int start, int step, int channelCount);
    /// The carousel's page while dragging: the start channel moved by offset / 85, within range.
    static double page(int start, double offset, int channelCount);
    /// The channel a drag starts on: the carousel's nearest page, else the active channel.
    static int startChannel(std::optional<double> page, int activeChannel);
    /// The feedback when the pending step changes to `step`.
    static Haptics::Kind stepHaptic(int step);
    /// The feedback of a release that lands `target` from `start` (none when it stays).
    static std::optional<Haptics::Kind> releaseHaptic(int start, int target);
};

/// The floating AI dock bar at the bottom of the slot layout: an optional navigation toggle, the
/// voice button (tap, or press and hold), the "Ask AI" pill, the quick action of the active
/// channel and an optional inspector toggle. A horizontal drag anywhere on the bar pages the
/// workspace carousel between the channels, the pill showing the channel strip meanwhile; the bar
/// holds no state beyond one drag.
class PellumAiBottomBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 440;
    static constexpr int kHeight = 52;
    /// Distance of the bar from the window's left, right and bottom edges.
    static constexpr int kEdgeMargin = 10;
    static constexpr int kButtonSize = 38;
    static constexpr int kIconSize = 19;
    static constexpr int kPillHeight = 42;
    /// How long the voice button must be held for a press-and-hold.
    static constexpr int kHoldMs = 400;

    struct Actions {
        std::function<void()> micTap, micHoldStart, micHoldEnd, askAi, toggleNavigation, toggleInspector;
        /// The quick action's three targets (tasks, notes and any other channel, dashboard).
        std::function<void()> quickAddTodo, quickAddNote, openSettings;
    };

    PellumAiBottomBar(ProviderContainer& container, Actions actions, QWidget* parent = nullptr);
    ~PellumAiBottomBar() override;

    /// Which toggles show and whether each panel is open (icon and tooltip follow).
    void setPanels(bool showNavigation, bool showInspector, bool navigationOpen, bool inspectorOpen);

    bool isDragging() const { return m_dragging; }
    /// The channel the strip highlights while dragging.
    int highlightedChannel() const;
    DragTracker* dragTracker() { return &m_drag; }

protected:
    void paintEvent(QPaintEvent*) override;
    /// A theme switched while running: the icons take the new colours.
    void changeEvent(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void retranslate();
    void refreshQuickAction();
    void runQuickAction();
    int channelCount() const;
    bool startDrag();
    void updateDrag(double delta);
    void endDrag(double velocity);
    void cancelDrag();
    void resetDrag();
    void showStrip(bool shown);

    ProviderContainer& m_container;
    Actions m_actions;
    QToolButton* m_navToggle;
    QToolButton* m_mic;
    QPushButton* m_askAi;
    QToolButton* m_quickAction;
    QToolButton* m_inspectorToggle;
    QSpacerItem* m_navGap;
    QSpacerItem* m_inspectorGap;
    DockChannelStrip* m_strip;
    QTimer* m_holdTimer;
    bool m_holding = false;
    bool m_navOpen = false;
    bool m_inspectorOpen = false;
    int m_quickChannel = -1;

    DragTracker m_drag;
    QPointer<DragArbiter> m_arbiter;
    double m_offset = 0;
    int m_startChannel = 0;
    int m_pendingStep = 0;
    bool m_dragging = false;
};

} // namespace kv
