#pragma once

#include "core/plugin_system.h"
#include "platform/haptics.h"
#include "slots/drag_arbiter.h"

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

namespace kv {

class WorkspacePageController;

/// Picks the haptic of a page change by its distance and the swipe sensitivity: heavy above two
/// pages or s > 0.75, medium above one page or s > 0.45, else light.
Haptics::Kind workspacePageHaptic(int distance, double sensitivity);

/// The workspace slot as one horizontal carousel of the workspace channels, one page per channel
/// as wide as the view. Pages are built the first time they come into view and kept, so paging
/// never rebuilds a channel's screen; a channel whose plugin is not installed shows a card that
/// leads to the extension hub. The position belongs to `workspacePageControllerProvider`: drags
/// (through the drag arbiter), the header capsule and other gestures all move the same position;
/// animation frames only move the page widgets.
///
/// When the position's nearest page changes the active channel follows (with a haptic tick), except
/// while a gesture that switches the channel itself holds it; when the active channel changes
/// elsewhere the carousel pages to it.
///
/// While the position moves, each page is drawn from a picture of itself, taken in the motion's
/// early frames (one a frame) and taken again as soon as anything inside the page asks to be
/// repainted; the live widgets are drawn again once the position has come to rest. Pictures are
/// taken when the window is about to paint a frame, never while it paints.
class WorkspaceCarousel : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceCarousel(ProviderContainer& container, QWidget* parent = nullptr);
    ~WorkspaceCarousel() override;

    /// The channel ids, one per page.
    QStringList channels() const;
    /// The page widget for channel `id` (the plugin's content or the card), once built.
    QWidget* pageFor(const QString& id) const;
    /// How many channel screens were built since creation (cards not counted).
    int screensBuilt() const { return m_screensBuilt; }

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Page {
        QString id;
        PluginPtr plugin;         ///< null: the uninstalled-channel card
        QPointer<QWidget> holder; ///< what the carousel moves; holds `widget`, filling it
        QPointer<QWidget> widget;
    };
    void refresh();
    void onActiveChannel(int index);
    void onPosition();
    void placePages();
    QWidget* buildPage(Page& page);
    QWidget* buildCard(QWidget* holder);
    void reportPage(int page);
    void attach();
    /// Draws the pages in view from their pictures until the motion ends.
    void beginMotion();
    void endMotionWhenAtRest();
    /// Before a frame in motion is painted: takes the pictures that are missing or stale, within
    /// the frame's budget; the pages left without one are drawn live.
    void preparePictures();

    ProviderContainer& m_container;
    WorkspacePageController& m_controller;
    QPointer<WorkspacePageController> m_controllerAlive; ///< the container may go first
    QList<Page> m_pages;
    int m_lastActive = -1;
    int m_lastReported = 0;
    bool m_quiet = false; ///< position changes from layout, not from scrolling
    bool m_reporting = false; ///< the carousel is switching the channel to a page it reached
    int m_screensBuilt = 0;
    bool m_inMotion = false;
    int m_framesInMotion = 0;
    QPointer<QWidget> m_paintingWindow; ///< watched for the frames while in motion
    QSet<QWidget*> m_drawnLive;         ///< pages whose pictures the cache cannot keep
    QTimer m_motionEnd;
    double m_sensitivity = 0.5;
    DragTracker m_tracker;
};

} // namespace kv
