#pragma once

#include "slots/drag_arbiter.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

namespace kv {

class ProviderContainer;
class WorkspacePageController;

/// Switches the workspace to channel `index` (0 tasks, 1 notes, 2 dashboard), as a tap on the
/// capsule's segment does: without the notes workspace plugin the notes channel shows the way to
/// the extension hub instead. `context` is the widget the request came from. Answers whether the
/// channel changed.
bool selectWorkspaceChannel(ProviderContainer& container, QWidget* context, int index);

/// One segment of the capsule: a transparent button (tap, keyboard, tooltip); the capsule paints
/// its icon.
class CapsuleSegment : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override;
};

/// The header's capsule with one segment per workspace channel (tasks, notes, dashboard). Its
/// thumb follows the carousel's page while the carousel moves; a tap on a segment switches the
/// channel, and a horizontal drag across the capsule scrubs the carousel along and settles on a
/// channel when released. Without the notes workspace plugin the notes segment leads to the
/// extension hub instead.
class ModeSwitcherWidget : public QWidget {
    Q_OBJECT
public:
    explicit ModeSwitcherWidget(ProviderContainer& container, QWidget* parent = nullptr);
    ~ModeSwitcherWidget() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    double capsuleWidth() const;
    double segmentWidth() const { return capsuleWidth() / 3; }
    /// The page the thumb shows: the carousel's page once it is laid out, else the active channel.
    double position() const;
    bool notesAvailable() const;
    CapsuleSegment* segment(int index) const { return m_segments[index]; }
    bool isDragging() const { return m_isDragging; }

    /// A tap on segment `index` (also the end of a drag onto notes while notes are unavailable).
    void handleChannelSelection(int index);

    // The drag steps, in capsule coordinates; the drag arbiter drives them.
    void dragStart(double x);
    void dragUpdate(double x);
    void dragEnd(double velocity);
    void dragCancel();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    double sensitivity() const;
    double windowWidth() const;
    void refresh();
    void placeSegments();

    ProviderContainer& m_container;
    QPointer<WorkspacePageController> m_controller;
    CapsuleSegment* m_segments[3];
    DragTracker m_tracker;
    QPointer<QWidget> m_watchedWindow;

    // The scrub in progress.
    bool m_isDragging = false;
    double m_dragStartX = 0;
    double m_dragStartPage = 0;
    double m_dragPage = 0;
    int m_lastHapticIndex = 0;
    double m_lastDragX = 0;
    double m_x = 0; ///< the pointer's x during a drag
    QElapsedTimer m_lastUpdateTime;
};

} // namespace kv
