#include "slot_layout.h"

#include "core/built_in_plugin.h"
#include "core/slot_manager.h"
#include "platform/async.h"
#include "platform/bar_clearance.h"
#include "platform/bottom_sheet.h"
#include "platform/dialogs.h"
#include "platform/focus_scope.h"
#include "platform/haptics.h"
#include "platform/navigator.h"
#include "platform/time_scale.h"
#include "plugins/markdown/core/markdown_nav_tree_model.h"
#include "plugins/markdown/nav/markdown_nav_dialogs.h"
#include "plugins/mode_switcher_widget.h"
#include "providers/general_settings_provider.h"
#include "providers/markdown_provider.h"
#include "providers/workspace_page_controller.h"
#include "screens/ai_bottom_sheet.h"
#include "screens/quick_add_sheets.h"
#include "screens/settings_page.h"
#include "screens/voice_control_sheet.h"
#include "slots/header_bar.h"
#include "slots/overlay_window.h"
#include "slots/panel_card.h"
#include "slots/panel_controller.h"
#include "slots/slot_container.h"
#include "slots/voice_sheet_controller.h"
#include "widgets/accessible_roles.h"
#include "widgets/button_names_from_tips.h"
#include "widgets/focus_in_view.h"
#include "widgets/pellum_ai_bottom_bar.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <algorithm>
#include <array>
#include <functional>
#include <memory>

namespace kv {

using G = SlotLayoutGeometry;

namespace {

/// The soft shadow on the inner side of a drawer card.
class DrawerShadow : public QWidget {
public:
    DrawerShadow(bool left, QWidget* parent) : QWidget(parent), m_left(left) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setStrength(double s) {
        m_strength = s;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const bool dark = palette().color(QPalette::Window).lightness() < 128;
        QLinearGradient g(m_left ? rect().topLeft() : rect().topRight(),
                          m_left ? rect().topRight() : rect().topLeft());
        g.setColorAt(0, QColor(0, 0, 0, int(255 * (dark ? 0.6 : 0.25) * 0.5 * m_strength)));
        g.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(rect(), g);
    }

private:
    bool m_left;
    double m_strength = 1;
};

constexpr int kShadowWidth = 14;

} // namespace

SlotLayout::SlotLayout(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName("slot_layout");
    setFocusPolicy(Qt::StrongFocus);
    // Tab walks the panes in reading order (focusNextPrevChild); controls that move the focus on
    // their own (the note editor's Ctrl+Tab) ask this layout for the next stop.
    setProperty("kvOrdersTabStops", true);
    ButtonNamesFromTips::ensureInstalled();
    ensureAccessibleRoles();
    FocusInView::ensureInstalled();
    for (const bool forward : {true, false}) {
        auto* pane = new QShortcut(QKeySequence(forward ? Qt::Key_F6 : (Qt::SHIFT | Qt::Key_F6)), this);
        pane->setContext(Qt::WindowShortcut);
        connect(pane, &QShortcut::activated, this, [this, forward] { focusNextPane(forward); });
    }
    installDesktopKeys();
    const TimeScale* timeScale = &container.read(timeScaleProvider);
    TimeScale::attach(this, timeScale);
    m_left = new PanelController(timeScale, this);
    m_right = new PanelController(timeScale, this);
    for (PanelController* panel : {m_left, m_right})
        connect(panel, &PanelController::valueChanged, this, [this] {
            if (!m_applyingFirstBuild) m_panelsTouched = true;
        });

    m_header = new HeaderBar(container, this);
    m_header->setToggles([this] { toggleLeft(); }, [this] { toggleRight(); });
    m_workspace = new SlotContainer(container, KalmoSlot::workspace, nullptr, nullptr, this);
    m_leftCard = new PanelCard(
        container, true, [this] { openSettings(); }, [this] { togglePin(true); }, this);
    m_rightCard = new PanelCard(
        container, false, [] {}, [this] { togglePin(false); }, this);
    m_leftTrap = new FocusTrap(m_leftCard, false);
    m_rightTrap = new FocusTrap(m_rightCard, false);
    for (PanelCard* card : {m_leftCard, m_rightCard})
        (card == m_leftCard ? m_leftTrap : m_rightTrap)->entry = [card]() -> QWidget* {
            if (QWidget* first = firstFocusInside(card)) return first;
            // The panel's screen is built on its first showing, after the drawer engages: the
            // card holds the keyboard unheard until its first control takes it (it has no name).
            if (card->focusPolicy() == Qt::NoFocus) card->setFocusPolicy(Qt::ClickFocus);
            holdFocusQuietly(card);
            return card;
        };
    for (FocusTrap* trap : {m_leftTrap, m_rightTrap})
        trap->onNothingToReturnTo = [this] {
            // The card hides after its last frame: the workspace takes the focus once it has.
            QTimer::singleShot(0, this, [self = QPointer<SlotLayout>(this)] {
                if (self) self->focusWorkspace();
            });
        };
    m_leftShadow = new DrawerShadow(true, this);
    m_rightShadow = new DrawerShadow(false, this);

    m_scrim = new DragSurface(container.read(dragArbiterProvider), this);
    m_scrim->setObjectName("slot_layout_scrim");
    auto& scrim = m_scrim->tracker();
    scrim.onTap = [this] {
        const auto m = metrics();
        if (m.leftIsDrawer) m_left->animateTo(0);
        if (m.rightIsDrawer) m_right->animateTo(0);
    };
    scrim.onStart = [this](QPoint) {
        const auto m = metrics();
        m_draggingLeft = m.leftIsDrawer && m_left->value() > 0;
        m_draggingRight = m.rightIsDrawer && m_right->value() > 0;
        return m_draggingLeft || m_draggingRight;
    };
    scrim.onUpdate = [this](double d) {
        updateDragLeft(d);
        updateDragRight(d);
    };
    scrim.onEnd = [this](double v) {
        settleLeft(v);
        settleRight(v);
    };
    scrim.onCancel = [this] {
        cancelLeft();
        cancelRight();
    };

    m_leftEdge = new DragSurface(container.read(dragArbiterProvider), this);
    m_leftEdge->setObjectName("slot_layout_left_edge");
    m_leftEdge->tracker().startOnPress = true;
    // The zone lies over the workspace's edge, where a list's scroll bar may stand: a press on the
    // bar scrolls the list, the rest of the zone still pulls the drawer.
    m_leftEdge->setPassesToScrollBars(true);
    m_leftEdge->tracker().onStart = [this](QPoint start) {
        if (m_leftEdge->pressesScrollBarAt(start)) return false;
        startDragLeft();
        return true;
    };
    m_leftEdge->tracker().onUpdate = [this](double d) { updateDragLeft(d); };
    m_leftEdge->tracker().onEnd = [this](double v) { settleLeft(v); };
    m_leftEdge->tracker().onCancel = [this] { cancelLeft(); };

    m_rightEdge = new DragSurface(container.read(dragArbiterProvider), this);
    m_rightEdge->setObjectName("slot_layout_right_edge");
    m_rightEdge->tracker().startOnPress = true;
    // The zone lies over the workspace's edge, where a list's scroll bar may stand: a press on the
    // bar scrolls the list, the rest of the zone still pulls the drawer.
    m_rightEdge->setPassesToScrollBars(true);
    m_rightEdge->tracker().onStart = [this](QPoint start) {
        if (m_rightEdge->pressesScrollBarAt(start)) return false;
        startDragRight();
        return true;
    };
    m_rightEdge->tracker().onUpdate = [this](double d) { updateDragRight(d); };
    m_rightEdge->tracker().onEnd = [this](double v) { settleRight(v); };
    m_rightEdge->tracker().onCancel = [this] { cancelRight(); };

    // Horizontal drags over the whole screen that no inner control takes (the arbiter asks the
    // innermost owners first).
    container.read(dragArbiterProvider).registerOwner(this, &m_screenDrag);
    m_screenDrag.onStart = [this](QPoint start) {
        switch (G::dragStartSide(metrics(), width(), m_left->value(), m_right->value(), start.x())) {
        case G::Side::left:
            startDragLeft();
            return true;
        case G::Side::right:
            startDragRight();
            return true;
        case G::Side::none:
            return false;
        }
        return false;
    };
    m_screenDrag.onUpdate = [this](double d) {
        if (m_draggingLeft)
            updateDragLeft(d);
        else if (m_draggingRight)
            updateDragRight(d);
    };
    m_screenDrag.onEnd = [this](double v) {
        settleLeft(v);
        settleRight(v);
    };
    m_screenDrag.onCancel = [this] {
        cancelLeft();
        cancelRight();
    };

    m_overlay = new SlotContainer(container, KalmoSlot::overlay, nullptr, nullptr, this);
    // The floating windows lie over the drawers: an open drawer lets the keyboard go to them.
    m_overlay->setProperty("kvAboveCovers", true);

    PellumAiBottomBar::Actions actions;
    actions.micTap = [this] { showVoiceControlSheet(m_container, this); };
    actions.micHoldStart = [this] {
        if (m_voiceController) m_voiceController->deleteLater();
        m_voiceController = new VoiceSheetController(this);
        showVoiceControlSheet(m_container, this, true, m_voiceController);
    };
    actions.micHoldEnd = [this] {
        if (m_voiceController) m_voiceController->requestReleaseExecute();
    };
    actions.askAi = [this] { fireAndForget(showKalmoAiBottomSheet(m_container, this)); };
    actions.toggleNavigation = [this] { toggleLeft(); };
    actions.toggleInspector = [this] { toggleRight(); };
    actions.quickAddTodo = [this] { fireAndForget(showQuickAddTodoSheet(m_container, this)); };
    actions.quickAddNote = [this] { fireAndForget(showQuickAddNoteSheet(m_container, this)); };
    actions.openSettings = [this] { fireAndForget(openSettingsPage(m_container, this)); };
    m_dockBar = new PellumAiBottomBar(container, std::move(actions), this);
    setFloatingControl(m_dockBar);
    // It floats over the pages' bottom: a control taking the keyboard there scrolls above it.
    m_dockBar->setProperty(FocusInView::kFloatsOverPagesProperty, true);
    // A message bar on the window stands above it, never over its buttons.
    keepClearOfBars(m_dockBar);

    connect(m_left, &PanelController::valueChanged, this, &SlotLayout::relayout);
    connect(m_right, &PanelController::valueChanged, this, &SlotLayout::relayout);
    Ref ref(container);
    ref.listen(slotManagerProvider, this, [this] { relayout(); });
    ref.listen(generalSettingsProvider, this, [this] { relayout(); });
    const MarkdownState& md = ref.listen(markdownProvider, this, [this] { onMarkdownChanged(); }).state();
    m_lastNotePath = md.activeFile ? md.activeFile->path : QString();
    m_lastTitleFocusId = md.titleFocusRequestId;
    relayout();
}

SlotLayout::~SlotLayout() {
    // The window-wide keys may hang on the page stack, which outlives this layout.
    for (const QPointer<QObject>& key : std::as_const(m_windowKeys))
        delete key.data();
    if (m_voiceController) delete m_voiceController;
    m_left->stop();
    m_right->stop();
}

SlotLayoutInput SlotLayout::input() const {
    const PluginState& st = m_container.read(slotManagerProvider).state();
    SlotLayoutInput in;
    in.width = width();
    in.height = height();
    in.immersiveSetting = m_container.read(generalSettingsProvider).state().mobileImmersiveLayout;
    in.hasNavigation = !st.pluginsIn(KalmoSlot::navigation).isEmpty();
    in.hasInspector = !st.pluginsIn(KalmoSlot::inspector).isEmpty();
    in.leftPinned = m_leftPinned;
    in.rightPinned = m_rightPinned;
    in.leftValue = m_left->value();
    in.rightValue = m_right->value();
    return in;
}

SlotLayoutMetrics SlotLayout::metrics() const {
    return G::compute(input());
}

bool SlotLayout::leftCardInMainRow() const {
    return metrics().leftDocked;
}

void SlotLayout::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The panels start as the first width wants. A window opening passes through sizes that are
    // not the person's choice (its restored size, then maximised by the window manager a moment
    // later): until a panel is moved or pinned, a window grown wider starts over as if it had
    // opened at that width.
    if (width() > 0 && (m_lastWidth == 0 || (!m_panelsTouched && width() > m_firstBuildWidth))) {
        const auto first = G::firstBuild(width());
        m_firstBuildWidth = width();
        m_applyingFirstBuild = true;
        m_leftPinned = first.leftPinned;
        m_rightPinned = first.rightPinned;
        m_left->setValue(first.leftValue);
        m_right->setValue(first.rightValue);
        m_applyingFirstBuild = false;
    }
    m_lastWidth = width();
    relayout();
}

void SlotLayout::relayout() {
    if (m_lastWidth == 0) return; // laid out once the window has a size
    const SlotLayoutInput in = input();
    const SlotLayoutMetrics m = G::compute(in);
    const int W = width(), H = height();
    const double lv = in.leftValue, rv = in.rightValue;
    const int lw = int(m.leftWidth), rw = int(m.rightWidth);
    const int top = int(m.contentTop);

    // Main row.
    const int x0 = m.leftDocked ? lw : 0;
    const int x1 = W - (m.rightDocked ? rw : 0);
    m_header->setVisible(!m.immersive);
    if (!m.immersive) {
        m_header->setGeometry(x0, 0, x1 - x0, G::kHeaderHeight);
        m_header->place(G::header(m, W, lv, rv, in.hasNavigation, in.hasInspector), W, in.hasNavigation,
                        in.hasInspector, lv > 0.5, rv > 0.5);
    }
    m_workspace->setGeometry(x0, top, x1 - x0, H - top);
    // The dock bar's toggles are named for what they do now before a closing drawer hands the
    // keyboard back to one of them: it is heard by its new name.
    m_dockBar->setPanels(in.hasNavigation, in.hasInspector, lv > 0.5, rv > 0.5);

    // Cards: docked in the main row, or drawers over it.
    auto placeCard = [&](PanelCard* card, QWidget* shadow, bool has, bool docked, bool drawer, double v,
                         int w, bool left, bool pinned) {
        card->setWide(m.wide);
        card->setPinned(pinned && m.wide);
        if (docked) {
            card->setDocked(true);
            card->setGeometry(left ? 0 : W - w, 0, w, H);
            card->show();
            shadow->hide();
            // A drawer that docks (pinned) stays in view: the keyboard stays where it is in it.
            (left ? m_leftTrap : m_rightTrap)->releaseInPlace();
        } else if (has && drawer && v > 0.001) {
            card->setDocked(false);
            const int x = int(left ? G::leftDrawerX(w, v) : G::rightDrawerX(W, w, v));
            card->setGeometry(x, 0, w, H);
            card->show();
            // An open drawer covers the page: Tab stays inside it until it closes. Engaged once
            // shown, when the panel's screen is built (on its first showing): the keyboard goes to
            // its first control, not to the card, which shows no focus and has no name.
            bool& letGo = left ? m_leftLetGo : m_rightLetGo;
            if (v < 0.5) letGo = false;
            if (v >= 0.5 && !letGo) (left ? m_leftTrap : m_rightTrap)->engage();
            shadow->setGeometry(left ? x + w : x - kShadowWidth, 0, kShadowWidth, H);
            static_cast<DrawerShadow*>(shadow)->setStrength(v);
            shadow->show();
        } else {
            (left ? m_leftLetGo : m_rightLetGo) = false;
            (left ? m_leftTrap : m_rightTrap)->release();
            card->hide();
            shadow->hide();
        }
        if (drawer && v < 0.5) (left ? m_leftTrap : m_rightTrap)->release();
    };
    placeCard(m_leftCard, m_leftShadow, in.hasNavigation, m.leftDocked, m.leftIsDrawer, lv, lw, true,
              m_leftPinned);
    placeCard(m_rightCard, m_rightShadow, in.hasInspector, m.rightDocked, m.rightIsDrawer, rv, rw, false,
              m_rightPinned);

    // Scrim under the drawers; the header stays usable.
    const bool scrim = m.scrim > 0.001;
    m_scrim->setVisible(scrim);
    if (scrim) {
        m_scrim->setGeometry(0, top, W, H - top);
        m_scrim->setDim(0.25 * m.scrim);
    }

    // Edge zones of closed drawers.
    const bool leftEdge = m.leftIsDrawer && lv == 0;
    m_leftEdge->setVisible(leftEdge);
    if (leftEdge) m_leftEdge->setGeometry(0, top, int(m.leftEdgeZone), H - top);
    const bool rightEdge = m.rightIsDrawer && rv == 0;
    m_rightEdge->setVisible(rightEdge);
    if (rightEdge) m_rightEdge->setGeometry(W - int(m.rightEdgeZone), top, int(m.rightEdgeZone), H - top);

    m_overlay->setGeometry(0, 0, W, H);
    m_overlay->setVisible(m_overlay->mode() != SlotContainer::Mode::empty);

    const int bw = std::min(PellumAiBottomBar::kMaxWidth, W - 2 * PellumAiBottomBar::kEdgeMargin);
    m_dockBar->setGeometry((W - bw) / 2, H - PellumAiBottomBar::kHeight - PellumAiBottomBar::kEdgeMargin, bw,
                           PellumAiBottomBar::kHeight);

    // Stacking order, bottom to top.
    m_workspace->raise();
    m_header->raise();
    if (m.leftDocked) m_leftCard->raise();
    if (m.rightDocked) m_rightCard->raise();
    m_scrim->raise();
    m_leftShadow->raise();
    m_rightShadow->raise();
    if (!m.leftDocked) m_leftCard->raise();
    if (!m.rightDocked) m_rightCard->raise();
    m_leftEdge->raise();
    m_rightEdge->raise();
    // The floating windows and the floating assistant lie over the dock bar where they reach it
    // (the assistant's panel, moved to the bottom, holds its input field there); the overlay is
    // cut to what it shows, so the bar takes the pointer everywhere else.
    m_dockBar->raise();
    m_overlay->raise();
}

void SlotLayout::openLeft() {
    m_leftLetGo = false;
    m_left->animateTo(1);
    if (G::openingClosesOther(width())) m_right->animateTo(0);
}

void SlotLayout::closeLeft() {
    m_left->animateTo(0);
}

void SlotLayout::openRight() {
    m_rightLetGo = false;
    m_right->animateTo(1);
    if (G::openingClosesOther(width())) m_left->animateTo(0);
}

void SlotLayout::closeRight() {
    m_right->animateTo(0);
}

void SlotLayout::toggleLeft() {
    if (m_left->value() > 0.5)
        closeLeft();
    else
        openLeft();
}

void SlotLayout::toggleRight() {
    if (m_right->value() > 0.5)
        closeRight();
    else
        openRight();
}

void SlotLayout::startDragLeft() {
    m_leftLetGo = false;
    m_left->stop();
    m_draggingLeft = true;
}

void SlotLayout::startDragRight() {
    m_rightLetGo = false;
    m_right->stop();
    m_draggingRight = true;
}

void SlotLayout::updateDragLeft(double delta) {
    if (!m_draggingLeft) return;
    m_left->setValue(G::draggedLeft(m_left->value(), delta, metrics().leftWidth));
}

void SlotLayout::updateDragRight(double delta) {
    if (!m_draggingRight) return;
    m_right->setValue(G::draggedRight(m_right->value(), delta, metrics().rightWidth));
}

void SlotLayout::settleLeft(double velocity) {
    if (!m_draggingLeft) return;
    m_draggingLeft = false;
    if (G::settleOpensLeft(m_left->value(), velocity)) {
        Haptics::mediumImpact(this);
        openLeft();
    } else {
        Haptics::lightImpact(this);
        closeLeft();
    }
}

void SlotLayout::settleRight(double velocity) {
    if (!m_draggingRight) return;
    m_draggingRight = false;
    if (G::settleOpensRight(m_right->value(), velocity)) {
        Haptics::mediumImpact(this);
        openRight();
    } else {
        Haptics::lightImpact(this);
        closeRight();
    }
}

void SlotLayout::cancelLeft() {
    if (!m_draggingLeft) return;
    m_draggingLeft = false;
    if (G::cancelOpens(m_left->value())) {
        Haptics::mediumImpact(this);
        openLeft();
    } else {
        Haptics::lightImpact(this);
        closeLeft();
    }
}

void SlotLayout::cancelRight() {
    if (!m_draggingRight) return;
    m_draggingRight = false;
    if (G::cancelOpens(m_right->value())) {
        Haptics::mediumImpact(this);
        openRight();
    } else {
        Haptics::lightImpact(this);
        closeRight();
    }
}

void SlotLayout::togglePin(bool left) {
    if (!metrics().wide) return;
    bool& pinned = left ? m_leftPinned : m_rightPinned;
    pinned = !pinned;
    m_panelsTouched = true;
    // Pinning docks the panel fully shown; unpinning turns it into a fully open drawer.
    (left ? m_left : m_right)->setValue(1);
    relayout();
}

QString SlotLayout::activeChannel() const {
    const PluginState& st = m_container.read(slotManagerProvider).state();
    if (st.activeChannelIndex >= 0 && st.activeChannelIndex < st.workspaceChannels.size())
        return st.workspaceChannels[st.activeChannelIndex];
    return st.activeTabs.valueOr(KalmoSlot::workspace, QString());
}

bool SlotLayout::notesChannelActive() const {
    return activeChannel() == plugin_ids::markdownWorkspace;
}

Navigator* SlotLayout::holdingNavigator() const {
    for (QWidget* p = parentWidget(); p; p = p->parentWidget())
        if (auto* navigator = qobject_cast<Navigator*>(p)) return navigator;
    return nullptr;
}

bool SlotLayout::closePagesAbove() {
    Navigator* navigator = holdingNavigator();
    if (!navigator) return false;
    bool closed = false;
    while (navigator->canPop() && navigator->currentWidget() &&
           !navigator->currentWidget()->isAncestorOf(this)) {
        navigator->pop();
        closed = true;
    }
    return closed;
}

void SlotLayout::installDesktopKeys() {
    installWindowKeys();
    // Ctrl+W closes the open note, as Escape's back step does with the drawers closed; it belongs
    // to this layout's own page.
    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, [this] {
        if (!notesChannelActive() || !noteOpen()) return;
        const QString closing = m_container.read(markdownProvider).state().activeFile->path;
        m_container.read(markdownProvider).clearActiveFile();
        keepFocusVisible(closing);
    });
}

void SlotLayout::installWindowKeys() {
    // These keys work on every page of the window: they hang on the page stack holding this layout,
    // which stays shown under a page pushed over the layout (the settings page). Such a page closes
    // first, and the key acts once it has handed the keyboard back (a queued step of its own).
    // A layout made before it is placed in its stack (the home screen the welcome pages put in
    // their place) hangs them on itself until it is shown there.
    Navigator* navigator = holdingNavigator();
    QWidget* owner = navigator ? static_cast<QWidget*>(navigator) : this;
    if (m_windowKeysOn == owner) return;
    for (const QPointer<QObject>& key : std::as_const(m_windowKeys))
        delete key.data();
    m_windowKeys.clear();
    m_windowKeysOn = owner;
    const auto key = [this, owner](const QKeySequence& keys) {
        auto* shortcut = new QShortcut(keys, owner);
        shortcut->setContext(Qt::WindowShortcut);
        m_windowKeys << shortcut;
        return shortcut;
    };
    const auto add = [this, key](const QKeySequence& keys, std::function<void()> action) {
        connect(key(keys), &QShortcut::activated, this, [this, action = std::move(action)] {
            if (closePagesAbove())
                QTimer::singleShot(0, this, action);
            else
                action();
        });
    };
    // Ctrl+1, Ctrl+2, Ctrl+3: the tasks, notes and dashboard channels, also on layouts that show
    // no header (and so no channel switcher).
    // From a page over the layout (the settings page) the keyboard goes straight to the channel: the
    // page hands it back to the control that opened it as it closes, and the channel's content
    // takes it once shown; a reader hears only that content, and the channel shows without the
    // slide, at once.
    for (int i = 0; i < 3; ++i)
        connect(key(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i))), &QShortcut::activated, this, [this, i] {
            auto heardOnce = std::make_shared<FocusMovesHeardOnce>();
            if (!closePagesAbove()) {
                heardOnce.reset();
                switchChannelFromKeyboard(i);
                return;
            }
            switchChannelFromKeyboard(i, true);
            // Let go of once the channel's content has the keyboard, a step queued just before.
            QTimer::singleShot(0, [heardOnce] {});
        });
    // Ctrl+N: what "new" means where the person is: a task in the tasks channel (the list's add
    // tile, as its plus button opens it), a note in the notes channel.
    add(QKeySequence(Qt::CTRL | Qt::Key_N), [this] {
        const QString channel = activeChannel();
        if (channel == plugin_ids::markdownWorkspace) {
            fireAndForget(createQuickNewFile(m_container, std::nullopt));
        } else if (channel == plugin_ids::systemList) {
            auto* plus = m_workspace->findChild<QAbstractButton*>(QStringLiteral("todolist_add_top_button"));
            if (plus && plus->isVisible() && plus->isEnabled()) plus->click();
        }
    });
    // Ctrl+Q quits the way closing the window does: an unsaved note asks first, and the queued
    // writes reach the disk on the way out.
    connect(key(QKeySequence(Qt::CTRL | Qt::Key_Q)), &QShortcut::activated, this, [this] { window()->close(); });
}

void SlotLayout::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    installWindowKeys();
}

bool SlotLayout::noteOpen() const {
    return m_container.read(markdownProvider).state().activeFile.has_value();
}

bool SlotLayout::handleBack(bool haptics) {
    switch (G::backAction(metrics(), notesChannelActive(), noteOpen())) {
    case G::BackAction::closeRight:
        closeRight();
        break;
    case G::BackAction::closeLeft:
        closeLeft();
        break;
    case G::BackAction::clearNote:
        m_container.read(markdownProvider).clearActiveFile();
        break;
    case G::BackAction::none:
        return false;
    }
    if (haptics) Haptics::lightImpact(this);
    return true;
}

void SlotLayout::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        // An open sheet takes Escape first.
        if (auto sheet = window()->findChild<BottomSheet*>(); sheet && sheet->isVisible()) {
            sheet->close();
            return;
        }
        const auto& open = m_container.read(markdownProvider).state().activeFile;
        const QString closing = open ? open->path : QString();
        if (handleBack(false)) keepFocusVisible(closing);
        return;
    }
    QWidget::keyPressEvent(e);
}

void SlotLayout::switchChannelFromKeyboard(int index, bool atOnce) {
    // A sheet over the page keeps the keys for itself.
    if (auto sheet = window()->findChild<BottomSheet*>(); sheet && sheet->isVisible()) return;
    if (!selectWorkspaceChannel(m_container, this, index)) return;
    // The keyboard follows to the channel's content once its page is the one shown, also from a
    // side panel; an open drawer gives it up then and closes.
    auto* controller = &m_container.read(workspacePageControllerProvider);
    if (atOnce && controller->hasClients()) controller->jumpTo(index * controller->viewport());
    auto focusWhenShown = [self = QPointer<SlotLayout>(this), controller = QPointer(controller)] {
        if (!self) return true;
        if (controller && controller->isAnimating()) return false;
        // The carousel places its pages on the same change: the page left behind hides first.
        QTimer::singleShot(0, self, [self] {
            if (self) self->focusWorkspaceOverDrawers();
        });
        return true;
    };
    if (focusWhenShown()) return;
    auto* wait = new QObject(this);
    connect(controller, &Listenable::changed, wait, [wait, focusWhenShown] {
        if (focusWhenShown()) wait->deleteLater();
    });
}

void SlotLayout::focusWorkspace() {
    focusPane(m_workspace);
}

void SlotLayout::focusShownPane() {
    if (m_leftTrap->isEngaged() && focusPane(m_leftCard)) return;
    if (m_rightTrap->isEngaged() && focusPane(m_rightCard)) return;
    focusWorkspace();
}

bool SlotLayout::reachable(const QWidget* w) const {
    // The layout and its panes hold the keyboard only for a moment, unheard: they have no name.
    if (!w || w == this || w == m_leftCard || w == m_rightCard || w == m_workspace) return false;
    const bool left = m_leftTrap->isEngaged(), right = m_rightTrap->isEngaged();
    if (!left && !right) return true;
    return (left && m_leftCard->isAncestorOf(w)) || (right && m_rightCard->isAncestorOf(w));
}

void SlotLayout::focusWorkspaceOverDrawers() {
    const bool left = m_leftTrap->isEngaged();
    const bool right = m_rightTrap->isEngaged();
    if (!left && !right) return focusWorkspace();
    QWidget* target = m_workspace->isVisible() ? paneFocusTarget(m_workspace) : nullptr;
    if (!target) return;
    // The drawer lets the keyboard go where it is, straight to the page, and closes after: the
    // control it held before opening is not given the keyboard (and heard) on the way, and the
    // drawer hides holding nothing.
    for (FocusTrap* trap : {m_leftTrap, m_rightTrap})
        trap->releaseInPlace();
    target->setFocus(Qt::ShortcutFocusReason);
    if (left) {
        m_leftLetGo = true;
        closeLeft();
    }
    if (right) {
        m_rightLetGo = true;
        closeRight();
    }
}

bool SlotLayout::focusPane(QWidget* pane) {
    if (!pane->isVisible()) return false;
    QWidget* target = paneFocusTarget(pane);
    if (!target) return false;
    target->setFocus(Qt::ShortcutFocusReason);
    return true;
}

bool SlotLayout::focusNextPrevChild(bool next) {
    // An open drawer keeps the focus inside itself, also when a control steps on by itself (a
    // button's arrow keys).
    if (m_leftTrap->isEngaged() || m_rightTrap->isEngaged()) {
        for (FocusTrap* trap : {m_leftTrap, m_rightTrap})
            if (trap->moveFocus(next)) return true;
        return QWidget::focusNextPrevChild(next);
    }
    QWidget* f = QApplication::focusWidget();
    // The floating windows follow the dock bar.
    QList<QWidget*> panes{m_header, m_leftCard, m_workspace, m_rightCard, m_dockBar};
    panes += floatingWindows();
    QList<QList<QWidget*>> byPane(panes.size());
    // The window's focus chain gives each pane's own order; the panes are then taken in reading order.
    QWidget* w = this;
    while ((w = w->nextInFocusChain()) && w != this) {
        if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || w->focusProxy() || !w->isVisible() ||
            !w->isEnabled())
            continue;
        for (qsizetype i = 0; i < panes.size(); ++i) {
            if (panes[i] && panes[i]->isVisible() && (panes[i] == w || panes[i]->isAncestorOf(w))) {
                byPane[i] << w;
                break;
            }
        }
    }
    // The header is one row, filled by plugins at different times: left to right is its order.
    std::stable_sort(byPane[0].begin(), byPane[0].end(), [](const QWidget* a, const QWidget* b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    QList<QWidget*> stops;
    for (const QList<QWidget*>& pane : byPane)
        stops += pane;
    qsizetype at = stops.indexOf(f);
    // A control that takes no Tab focus itself (a block of the note editor) steps on from the
    // stop that holds it.
    for (QWidget* p = f ? f->parentWidget() : nullptr; at < 0 && p && p != this; p = p->parentWidget())
        at = stops.indexOf(p);
    // Focus outside the panes (a sheet, the overlay) keeps the usual chain.
    if (at < 0) return QWidget::focusNextPrevChild(next);
    QWidget* target = focusEntryOf(stops[(at + (next ? 1 : stops.size() - 1)) % stops.size()], !next);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QList<QWidget*> SlotLayout::floatingWindows() const {
    // In the order they are stacked, the one on top last.
    QList<QWidget*> windows;
    if (!m_overlay->isVisible()) return windows;
    for (OverlayWindow* w : m_overlay->findChildren<OverlayWindow*>())
        if (w->isVisible()) windows << w;
    return windows;
}

void SlotLayout::focusNextPane(bool forward) {
    QList<QWidget*> panes;
    // A sheet over the page keeps the keys for itself.
    if (auto sheet = window()->findChild<BottomSheet*>(); sheet && sheet->isVisible()) return;
    // The panes shown, in reading order: a docked panel, or a drawer open over the page (one that
    // is sliding shut is on its way out), the workspace, then the floating windows, which lie over
    // everything, drawers included.
    const SlotLayoutMetrics m = metrics();
    const bool leftDrawer = m_leftTrap->isEngaged(), rightDrawer = m_rightTrap->isEngaged();
    if (m_leftCard->isVisible() && (m.leftDocked || leftDrawer)) panes << m_leftCard;
    if (m_workspace->isVisible()) panes << m_workspace;
    if (m_rightCard->isVisible() && (m.rightDocked || rightDrawer)) panes << m_rightCard;
    panes += floatingWindows();
    if (panes.isEmpty()) return;
    const QWidget* f = QApplication::focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; i < panes.size(); ++i)
        if (f && (panes[i] == f || panes[i]->isAncestorOf(f))) at = i;
    const qsizetype n = panes.size();
    const qsizetype next = at < 0 ? (forward ? 0 : n - 1) : (at + (forward ? 1 : n - 1)) % n;
    for (qsizetype step = 0; step < n; ++step) {
        QWidget* pane = panes[(next + (forward ? step : n - step)) % n];
        if (at >= 0 && pane == panes[at]) return; // round the whole way: the focus stays
        // The page lies under an open drawer: the drawer lets the keyboard go there and closes.
        if (pane == m_workspace && (leftDrawer || rightDrawer)) {
            if (!paneFocusTarget(m_workspace)) continue;
            focusWorkspaceOverDrawers();
            return;
        }
        if (focusPane(pane)) return;
    }
}

void SlotLayout::keepFocusVisible(const QString& closedNote) {
    // The control that had the focus may be gone with what closed; once the screens have followed,
    // a visible control takes it: the navigator's row of the note just closed, else the notes pane,
    // else the layout itself.
    QTimer::singleShot(0, this, [self = QPointer<SlotLayout>(this), closedNote] {
        if (!self) return;
        const QWidget* f = QApplication::focusWidget();
        if (f && f->isVisible() && f->window() == self->window()) return;
        if (!closedNote.isEmpty()) {
            auto* tree = self->findChild<QAbstractItemView*>(QStringLiteral("markdown_nav_tree"));
            auto* model = tree ? dynamic_cast<MarkdownNavTreeModel*>(tree->model()) : nullptr;
            if (model && tree->isVisible()) {
                if (const QModelIndex row = model->indexForPath(closedNote); row.isValid()) {
                    tree->setCurrentIndex(row);
                    tree->setFocus(Qt::OtherFocusReason);
                    return;
                }
            }
        }
        if (auto* pane = self->findChild<QWidget*>(QStringLiteral("markdown_workspace"));
            pane && pane->isVisible()) {
            pane->setFocus(Qt::OtherFocusReason);
            return;
        }
        self->setFocus(Qt::OtherFocusReason);
    });
}

void SlotLayout::mousePressEvent(QMouseEvent*) {
    // A tap anywhere that nothing else took removes the keyboard focus.
    if (QWidget* f = QApplication::focusWidget(); f && isAncestorOf(f)) f->clearFocus();
    setFocus(Qt::MouseFocusReason);
}

void SlotLayout::onMarkdownChanged() {
    const MarkdownState& md = m_container.read(markdownProvider).state();
    const QString path = md.activeFile ? md.activeFile->path : QString();
    const bool focusRequested = md.titleFocusRequestId != m_lastTitleFocusId;
    const bool otherNote = !path.isEmpty() && path != m_lastNotePath;
    m_lastNotePath = path;
    m_lastTitleFocusId = md.titleFocusRequestId;
    // Opening a note from the drawer reveals the editor.
    if ((focusRequested || otherNote) && metrics().leftDrawerOpen) m_left->animateTo(0);
    relayout();
}

void SlotLayout::openSettings() {
    Haptics::lightImpact(this);
    const bool drawer = metrics().leftIsDrawer;
    fireAndForget(openSettingsPage(m_container, this));
    // The page covers the drawer at once, and has taken the keyboard: the drawer is closed behind
    // it straight away rather than sliding shut under the page (a drawer still closing when the
    // page is left would take the keyboard back, heard, and then lose it again).
    if (drawer) m_left->setValue(0);
}

} // namespace kv
