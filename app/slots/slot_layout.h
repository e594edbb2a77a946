#pragma once

#include "slots/drag_surface.h"
#include "slots/slot_layout_geometry.h"
#include "slots/voice_sheet_controller.h"

#include <QPointer>
#include <QWidget>

namespace kv {

class HeaderBar;
class PanelCard;
class PanelController;
class PellumAiBottomBar;
class ProviderContainer;
class SlotContainer;

/// The main screen: the workspace with the header above it, the navigation and inspector panels
/// docked on wide windows or as drawers otherwise, the overlay layer and the AI dock bar. Panel
/// positions follow two controllers; their frames only move widgets, never rebuild slot contents.
class SlotLayout : public QWidget {
    Q_OBJECT
public:
    explicit SlotLayout(ProviderContainer& container, QWidget* parent = nullptr);
    ~SlotLayout() override;

    void toggleLeft();
    /// The workspace's content (the task list, the note) takes the keyboard focus.
    void focusWorkspace();
    /// Where the person looks: an open drawer's first control, else the workspace's content.
    void focusShownPane();
    /// Whether `w` is a control the person can reach now (not the layout or a pane itself): inside
    /// an open drawer while one covers the page, else anywhere in the window.
    bool reachable(const QWidget* w) const;
    void toggleRight();

    // The drag steps of the two drawers.
    void startDragLeft();
    void startDragRight();
    void updateDragLeft(double delta);
    void updateDragRight(double delta);
    void settleLeft(double velocity);
    void settleRight(double velocity);
    void cancelLeft();
    void cancelRight();

    /// The back rules: closes the right drawer, else the left one, else the open note of the notes
    /// channel. Answers whether one applied.
    bool handleBack(bool haptics = true);

    PanelController* leftController() const { return m_left; }
    PanelController* rightController() const { return m_right; }
    bool leftPinned() const { return m_leftPinned; }
    bool rightPinned() const { return m_rightPinned; }
    SlotLayoutMetrics metrics() const;
    HeaderBar* headerBar() const { return m_header; }
    PanelCard* leftCard() const { return m_leftCard; }
    PanelCard* rightCard() const { return m_rightCard; }
    DragSurface* scrim() const { return m_scrim; }
    VoiceSheetController* voiceSheetController() const { return m_voiceController; }
    /// Whether the left card currently sits in the main row (docked) rather than as a drawer.
    bool leftCardInMainRow() const;

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    /// Tab walks the panes in reading order (header, sidebar, workspace, inspector, dock bar),
    /// each pane's controls in their own order, so a pane's content follows its own header.
    bool focusNextPrevChild(bool next) override;
    /// After a back step: the focus stays on a visible control.
    void keepFocusVisible(const QString& closedNote);
    void mousePressEvent(QMouseEvent*) override;

private:
    SlotLayoutInput input() const;
    void relayout();
    void openLeft();
    void closeLeft();
    void openRight();
    void closeRight();
    void togglePin(bool left);
    void onMarkdownChanged();
    /// The id of the workspace plugin shown.
    QString activeChannel() const;
    bool notesChannelActive() const;
    /// Ctrl+1/2/3 (channels), Ctrl+N (a new task or note), Ctrl+W (closes the open note),
    /// Ctrl+Q (quits), on every page of the window.
    void installDesktopKeys();
    /// The keys of `installDesktopKeys` that work on every page, on the page stack holding this
    /// layout (on the layout itself while it is in none).
    void installWindowKeys();
    /// The page stack this layout is a page of (or is inside), if any.
    class Navigator* holdingNavigator() const;
    /// Closes the pages pushed over this layout; true when there were any.
    bool closePagesAbove();
    bool noteOpen() const;
    void openSettings();
    /// F6 and Shift+F6: the focus moves to the next (previous) pane shown: sidebar, workspace,
    /// inspector.
    void focusNextPane(bool forward);
    /// The workspace's content takes the keyboard also from an open drawer, which then closes.
    void focusWorkspaceOverDrawers();
    /// Ctrl+1, Ctrl+2, Ctrl+3: switches to the tasks, notes or dashboard channel and puts the
    /// keyboard on its content.
    /// `atOnce`: the channel is shown without the slide (the key came from a page over the layout,
    /// which the person sees close as the channel appears).
    void switchChannelFromKeyboard(int index, bool atOnce = false);
    bool focusPane(QWidget* pane);
    /// The floating windows of the overlay slot shown, which F6 and Tab reach after the panes.
    QList<QWidget*> floatingWindows() const;

    ProviderContainer& m_container;
    PanelController* m_left;
    PanelController* m_right;
    bool m_leftPinned = true;
    bool m_rightPinned = false;
    // A drawer that gave the keyboard to the page as it closes: it does not take it back while it
    // slides out over its half-open point.
    bool m_leftLetGo = false;
    bool m_rightLetGo = false;
    double m_lastWidth = 0;
    /// The width the panels' first state was taken for, and whether the person has moved or
    /// pinned a panel since (until then a wider window takes the first state of its width).
    double m_firstBuildWidth = 0;
    bool m_panelsTouched = false;
    bool m_applyingFirstBuild = false;
    bool m_draggingLeft = false;
    bool m_draggingRight = false;
    QPointer<VoiceSheetController> m_voiceController;
    QList<QPointer<QObject>> m_windowKeys; ///< the window-wide shortcuts, on m_windowKeysOn
    QPointer<QWidget> m_windowKeysOn;      ///< where they hang: the page stack, else this layout

    HeaderBar* m_header;
    SlotContainer* m_workspace;
    PanelCard* m_leftCard;
    PanelCard* m_rightCard;
    class FocusTrap* m_leftTrap = nullptr; ///< keeps Tab inside the left card while it is a drawer
    class FocusTrap* m_rightTrap = nullptr;
    QWidget* m_leftShadow;
    QWidget* m_rightShadow;
    DragSurface* m_scrim;
    DragSurface* m_leftEdge;
    DragSurface* m_rightEdge;
    SlotContainer* m_overlay;
    PellumAiBottomBar* m_dockBar;
    DragTracker m_screenDrag;

    QString m_lastNotePath;
    int m_lastTitleFocusId = 0;
};

} // namespace kv
