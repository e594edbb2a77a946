/*
 * Shows the plugin store as a frameless window laid over the host window, with one stack of three
 * pages and a frame that is either a side column or a top bar with segments. The stack is made
 * once; buildFrame throws away the frame around it and makes a new one when the width class, the
 * language or the palette changes. Choosing a tab goes through setCurrentTab to showTabPage, which
 * switches the page and then the tab marks. Host resizes and moves arrive through the event filter
 * and place the hub again. A marketplace sync runs beside all this as a coroutine and shares only
 * its busy flag with the frame.
 */
#include "storefront_dialog.h"

#include "core/store_catalog.h"
#include "core/storefront_rules.h"
#include "platform/async.h"
#include "platform/dialogs.h"
#include "platform/provider_container.h"
#include "platform/time_scale.h"
#include "providers/strings_provider.h"
#include "screens/installed_plugins_tab.h"
#include "screens/store_widgets.h"
#include "screens/storefront_browse_view.h"
#include "screens/storefront_themes_tab.h"
#include "widgets/accessible_roles.h"
#include "widgets/busy_spinner.h"
#include "widgets/focus_in_view.h"
#include "widgets/material_icon.h"
#include "widgets/segmented_control.h"
#include "widgets/single_choice_keys.h"

#include <QAccessible>
#include <QDebug>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

using namespace store_ui;

namespace {

// Upper limits for the wide hub; wideGeometry shrinks below them when the host has less room.
constexpr int kWideWidth = 1000;
constexpr int kWideHeight = 680;
constexpr int kSideWidth = 220;
/// Room the wide hub leaves around itself inside its window.
constexpr int kSideMargin = 32;
constexpr int kEndMargin = 24;
// Shared by the mask and the painted edge, so that the line follows the cut corner.
constexpr qreal kCornerRadius = 20;
constexpr int kFadeMs = 200;

// The values double as indexes into the stack, so they must match the order in which the
// constructor inserts the pages.
enum Page { browsePage = 0, themesPage = 1, installedPage = 2 };

// Maps the tabs onto three pages: every tab other than themes and installed lands on the browse
// page, which is told separately which tab it stands for.
int pageOf(int tab) {
    if (tab == storefront::themes) return themesPage;
    if (tab == storefront::installed) return installedPage;
    return browsePage;
}

// The icons stand in tab order. The clamp is against kTabCount, so the array needs at least that
// many entries.
const char* tabIcon(int tab) {
    static const char* icons[] = {"auto_awesome", "extension", "palette", "psychology", "tune"};
    return icons[std::clamp(tab, 0, storefront::kTabCount - 1)];
}


QLabel* storefrontTile(QWidget* parent, int size) {
    return iconTile(QStringLiteral("storefront"), kBlue, size, parent);
}

} // namespace

// The pages and m_wide must be set before buildFrame, which moves the stack into the frame and
// passes the width class to the browse view. An initial tab out of range is clamped to the nearest
// valid one.
StorefrontDialog::StorefrontDialog(ProviderContainer& container, int initialTab, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_container(container),
      m_host(parent ? parent->window() : nullptr),
      m_tab(std::clamp(initialTab, 0, storefront::kTabCount - 1)) {
    setObjectName("storefront_dialog");
    setModal(true);
    // Its lists are longer than it: the control Tab reaches is scrolled into view.
    FocusInView::ensureInstalled();
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);

    // The stack belongs to the dialog and not to a frame, so the pages keep their state through
    // every rebuild.
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("storefront_stack"));
    m_browse = new StorefrontBrowseView(container, m_stack);
    m_themes = new StorefrontThemesTab(container, m_stack);
    m_installed = new InstalledPluginsTab(container, m_stack);
    m_stack->insertWidget(browsePage, m_browse);
    m_stack->insertWidget(themesPage, m_themes);
    m_stack->insertWidget(installedPage, m_installed);

    m_wide = hostWidth() >= storefront::kWideFromWidth;
    buildFrame();
    showTabPage();
    // A separate window doesn't follow its host by itself; the filter reports each resize and
    // move.
    if (m_host) m_host->installEventFilter(this);
    Ref(container).listen(stringsProvider, this, [this] { buildFrame(); });

    // Started once the frame stands, as the sync switches the frame's refresh control on its way.
    fireAndForget(syncRemoteMarketplace());
}

StorefrontDialog::~StorefrontDialog() = default;

// Without a host a fixed width stands in, so the choice between wide and narrow still has a value
// to compare.
int StorefrontDialog::hostWidth() const {
    if (m_host) return m_host->width();
    return 1280;
}

// Single entry for the side buttons and the segments. Pressing the tab already shown changes no
// page, but the marks are set again so that the pressed button still shows as checked.
void StorefrontDialog::setCurrentTab(int tab) {
    tab = std::clamp(tab, 0, storefront::kTabCount - 1);
    if (tab == m_tab) {
        refreshTabMarks();
        return;
    }
    // The picture must be taken before showTabPage switches the page, or it would show the new
    // content. A hidden hub needs no fade and skips it.
    if (isVisible() && m_stack->isVisible()) {
        // Cross-fade: a picture of the old content fades out over the new one.
        auto* veil = new QLabel(m_stack);
        veil->setObjectName(QStringLiteral("storefront_fade"));
        veil->setPixmap(m_stack->grab());
        veil->setGeometry(m_stack->rect());
        // Clicks during the fade reach the new page beneath.
        veil->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* effect = new QGraphicsOpacityEffect(veil);
        veil->setGraphicsEffect(effect);
        veil->show();
        veil->raise();
        // The animation and the effect belong to the veil, so deleting the veil at the end frees
        // all three. A second switch during a fade simply adds another veil with its own end.
        auto* fade = new QPropertyAnimation(effect, "opacity", veil);
        fade->setDuration(m_container.read(timeScaleProvider).ms(kFadeMs));
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        // Connected before the start, because an animation of zero duration finishes inside
        // start().
        connect(fade, &QPropertyAnimation::finished, veil, &QObject::deleteLater);
        fade->start();
    }
    m_tab = tab;
    showTabPage();
}

// Tabs that share the browse page leave the stack's index unchanged; between them setTab alone
// makes the difference.
void StorefrontDialog::showTabPage() {
    if (pageOf(m_tab) == browsePage) m_browse->setTab(m_tab);
    m_stack->setCurrentIndex(pageOf(m_tab));
    refreshTabMarks();
}

// Works for both frames: in the narrow one the button list is empty and the loop does nothing, in
// the wide one m_segments is null.
void StorefrontDialog::refreshTabMarks() {
    const QColor ink = palette().color(QPalette::WindowText);
    for (int i = 0; i < m_tabButtons.size(); ++i) {
        setButtonChecked(m_tabButtons[i], i == m_tab);
        m_tabButtons[i]->setIcon(MaterialIcon::icon(QString::fromLatin1(tabIcon(i)), i == m_tab ? kBlue : ink, 20));
    }
    if (m_segments) m_segments->setSelectedValue(m_tab);
}

// Replaces the whole frame and can be called at any time after the pages exist. It ends by
// applying the state kept in the dialog (tab, width class, running sync) to the new controls, so
// nothing is lost with the old ones.
void StorefrontDialog::buildFrame() {
    const AppStrings texts = m_container.read(stringsProvider).value();
    setWindowTitle(texts.storeHubTitle());
    m_root->removeWidget(m_stack);
    // Takes the stack out of the old frame first; as its child it would be deleted with it, and
    // the pages too.
    m_stack->setParent(this);
    if (m_frame) {
        m_frame->hide();
        // Deletion waits for the event loop, since the rebuild may run while events of the old
        // frame are still being handled. Hidden, the old frame takes no room in the layout until
        // then.
        m_frame->deleteLater();
    }
    // These point into the old frame. The refresh functions read null or an empty list as a
    // control the current frame doesn't have.
    m_tabButtons.clear();
    m_segments = nullptr;
    m_refresh = nullptr;
    m_spinner = nullptr;

    m_frame = new QWidget(this);
    m_frame->setObjectName(m_wide ? QStringLiteral("storefront_wide_frame") : QStringLiteral("storefront_narrow_frame"));
    if (m_wide) {
        auto* row = new QHBoxLayout(m_frame);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(buildSideColumn());
        auto* right = new QVBoxLayout;
        right->setContentsMargins(0, 8, 8, 0);
        right->setSpacing(0);
        auto* closeRow = new QHBoxLayout;
        closeRow->addStretch(1);
        auto* close = new QToolButton(m_frame);
        close->setObjectName(QStringLiteral("storefront_close"));
        styleIconButton(close);
        close->setToolTip(texts.close());
        close->setAccessibleName(texts.close());
        close->setIcon(MaterialIcon::icon(QStringLiteral("close"), palette().color(QPalette::WindowText), 22));
        connect(close, &QToolButton::clicked, this, &QDialog::reject);
        closeRow->addWidget(close);
        right->addLayout(closeRow);
        right->addWidget(m_stack, 1);
        row->addLayout(right, 1);
    } else {
        auto* col = new QVBoxLayout(m_frame);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        col->addWidget(buildTopBar());
        m_segments = new SegmentedControl(m_frame);
        m_segments->setObjectName(QStringLiteral("storefront_segments"));
        QList<SegmentedControl::Segment> segments;
        for (int i = 0; i < storefront::kTabCount; ++i)
            segments.append({texts.storeTabLabel(i), i, QStringLiteral("storefront_segment_%1").arg(i)});
        m_segments->setSegments(segments);
        // Each segment's value is its tab number, so the signal can go straight to setCurrentTab.
        connect(m_segments, &SegmentedControl::segmentTapped, this, &StorefrontDialog::setCurrentTab);
        auto* strip = new QHBoxLayout;
        strip->setContentsMargins(12, 4, 12, 8);
        strip->addWidget(m_segments);
        col->addLayout(strip);
        col->addWidget(m_stack, 1);
    }
    m_root->addWidget(m_frame);
    m_frame->show();
    // Changing a widget's parent hides it, so the stack has to be shown again.
    m_stack->show();
    m_browse->setWide(m_wide);
    refreshTabMarks();
    refreshSyncControl();
    placeOverHost();
}

// Builds the wide frame's left column and fills m_tabButtons; buildFrame must have emptied that
// list before.
QWidget* StorefrontDialog::buildSideColumn() {
    const AppStrings texts = m_container.read(stringsProvider).value();
    const QColor ink = palette().color(QPalette::WindowText);
    auto* side = new QFrame(m_frame);
    side->setObjectName(QStringLiteral("storefront_side"));
    side->setFixedWidth(kSideWidth);
    // The rule is tied to the object name because QLabel is a QFrame too: a plain QFrame rule
    // would also give the labels inside this background and border.
    side->setStyleSheet(QStringLiteral("QFrame#storefront_side { background: %1; border-right: 1px solid %2; }")
                            .arg(translucent(ink, 8), translucent(ink, 20)));
    auto* lay = new QVBoxLayout(side);
    lay->setContentsMargins(16, 20, 16, 16);
    lay->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(storefrontTile(side, 36));
    QLabel* title = text(texts.storeHubTitle(), side, 17, true);
    title->setObjectName(QStringLiteral("storefront_title"));
    head->addWidget(title, 1);
    lay->addLayout(head);
    lay->addSpacing(14);
    for (int i = 0; i < storefront::kTabCount; ++i) {
        auto* button = new QPushButton(side);
        // The tabs are one choice of several: radio buttons to a reader, the shown page checked.
        // (Set before its text, whose change makes its interface.)
        button->setProperty("kvAccessibleRole", int(QAccessible::RadioButton));
        button->setText(texts.storeTabLabel(i));
        button->setObjectName(QStringLiteral("storefront_tab_%1").arg(i));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        // The border is there at all times, only transparent, so that the text doesn't shift when
        // focus colours it.
        button->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding: 7px 10px; "
                           "border: 2px solid transparent; border-radius: 10px; "
                           "background: transparent; }"
                           "QPushButton:checked { background: %1; color: %2; font-weight: bold; }"
                           "QPushButton:hover:!checked { background: %3; }"
                           "QPushButton:focus { border-color: %2; }")
                .arg(translucent(kBlue, 36), kBlue.name(), translucent(ink, 14)));
        connect(button, &QPushButton::clicked, this, [this, i] { setCurrentTab(i); });
        lay->addWidget(button);
        // A button's place in the list is its tab number; refreshTabMarks compares it with m_tab.
        m_tabButtons << button;
    }
    makeSingleChoice(m_tabButtons);
    lay->addStretch(1);
    auto* card = new QFrame(side);
    card->setObjectName(QStringLiteral("storefront_sandbox_card"));
    card->setStyleSheet(QStringLiteral("QFrame#storefront_sandbox_card { background: %1; border-radius: 12px; }")
                            .arg(translucent(kGreen, 26)));
    auto* cardLay = new QVBoxLayout(card);
    cardLay->setContentsMargins(12, 10, 12, 12);
    cardLay->setSpacing(4);
    auto* cardHead = new QHBoxLayout;
    cardHead->setSpacing(6);
    auto* dot = new QLabel(card);
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(kGreen.name()));
    cardHead->addWidget(dot);
    QLabel* sandboxTitle = text(texts.storeSandboxTitle(), card, 12, true);
    sandboxTitle->setObjectName(QStringLiteral("storefront_sandbox_title"));
    sandboxTitle->setWordWrap(true); // whole, on two lines if the column is too narrow for it
    cardHead->addWidget(sandboxTitle, 1);
    cardLay->addLayout(cardHead);
    QLabel* line = muted(texts.storeSandboxText(), card, 11);
    line->setWordWrap(true);
    cardLay->addWidget(line);
    lay->addWidget(card);
    return side;
}

// Builds the narrow frame's head, the only place where m_refresh and m_spinner are made; the wide
// frame leaves both null.
QWidget* StorefrontDialog::buildTopBar() {
    const AppStrings texts = m_container.read(stringsProvider).value();
    const QColor ink = palette().color(QPalette::WindowText);
    auto* bar = new QWidget(m_frame);
    bar->setObjectName(QStringLiteral("storefront_top_bar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 10, 8, 6);
    row->setSpacing(10);
    row->addWidget(storefrontTile(bar, 32));
    QLabel* title = text(texts.storeHubTitle(), bar, 17, true);
    title->setObjectName(QStringLiteral("storefront_title"));
    row->addWidget(title, 1);
    m_refresh = new QToolButton(bar);
    m_refresh->setObjectName(QStringLiteral("storefront_refresh_btn"));
    styleIconButton(m_refresh);
    m_refresh->setToolTip(texts.storeSyncStore());
    m_refresh->setAccessibleName(texts.storeSyncStore());
    m_refresh->setIcon(MaterialIcon::icon(QStringLiteral("refresh"), ink, 22));
    connect(m_refresh, &QToolButton::clicked, this, [this] {
        if (!m_isSyncing) fireAndForget(syncRemoteMarketplace());
    });
    row->addWidget(m_refresh);
    // Stands next to the refresh button in the row; refreshSyncControl shows one of the two at a
    // time.
    m_spinner = new BusySpinner(18, bar, kBlue);
    m_spinner->setObjectName(QStringLiteral("storefront_refresh_spinner"));
    row->addWidget(m_spinner);
    auto* close = new QToolButton(bar);
    close->setObjectName(QStringLiteral("storefront_mobile_close_btn"));
    styleIconButton(close);
    close->setToolTip(texts.close());
    close->setAccessibleName(texts.close());
    close->setIcon(MaterialIcon::icon(QStringLiteral("close"), ink, 22));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    row->addWidget(close);
    return bar;
}

// One null test covers both controls, as they are made together. A frame built during a sync gets
// the spinner at once, because buildFrame calls this too.
void StorefrontDialog::refreshSyncControl() {
    if (!m_refresh) return;
    // While a refresh runs the button gives way to a spinner and takes no presses.
    m_refresh->setVisible(!m_isSyncing);
    m_refresh->setEnabled(!m_isSyncing);
    m_spinner->setVisible(m_isSyncing);
}

// Runs up to the first suspension inside the caller, so the busy flag is set before anyone else
// can start a second sync; a call during a running one returns at once.
QCoro::Task<> StorefrontDialog::syncRemoteMarketplace() {
    if (m_isSyncing) co_return;
    // The dialog can be deleted while the coroutine is suspended. After the co_await no member may
    // be touched until this pointer has been tested.
    QPointer<StorefrontDialog> self = this;
    StoreCatalog* catalog = &m_container.read(storeCatalogProvider);
    m_isSyncing = true;
    refreshSyncControl();
    // A failed sync is only logged, and the code after it still runs, so the flag is cleared and
    // the button comes back.
    try {
        co_await catalog->syncRemoteMarketplacePlugins();
    } catch (const std::exception& e) {
        qDebug().noquote() << "[StorefrontDialog] Error syncing remote marketplace:" << QString::fromUtf8(e.what());
    }
    // The hub may have closed meanwhile; the catalogue keeps what came.
    if (!self) co_return;
    self->m_isSyncing = false;
    self->refreshSyncControl();
}

// Returns the hub's place in the window's own coordinates, centred in the room inside the margins.
// In a window of 1280 by 800 the room is 1216 by 752, so the hub is 1000 by 680 at left 32 + 108 =
// 140 and top 24 + 36 = 60. If dialogArea ends at 699, the room is 676 high and the hub fills it
// from top 24.
QRect StorefrontDialog::wideGeometry(const QWidget* window) {
    QRect room = window->rect().adjusted(kSideMargin, kEndMargin, -kSideMargin, -kEndMargin);
    // The lower bound of 0 matters in a window smaller than its margins, where the room's width is
    // negative.
    const int width = std::clamp(room.width(), 0, kWideWidth);
    const int left = room.left() + (room.width() - width) / 2;
    // Nothing of the hub lies where the window's dock bar or floating assistant is.
    room.setBottom(std::min(room.bottom(), dialogArea(window, left, left + width - 1).bottom()));
    const int height = std::clamp(room.height(), 0, kWideHeight);
    return QRect(left, room.top() + (room.height() - height) / 2, width, height);
}

// The hub is a window of its own, so the host's coordinates are mapped to the screen before the
// move. In the narrow layout it covers the host completely.
void StorefrontDialog::placeOverHost() {
    if (!m_host) {
        if (m_wide) setFixedSize(kWideWidth, kWideHeight);
    } else if (m_wide) {
        const QRect area = wideGeometry(m_host);
        setFixedSize(area.size());
        move(m_host->mapToGlobal(area.topLeft()));
    } else {
        setFixedSize(m_host->size());
        move(m_host->mapToGlobal(QPoint(0, 0)));
    }
    // Called here as well as on resize: a switch between wide and narrow that leaves the size
    // unchanged sends no resize event.
    updateMask();
}

void StorefrontDialog::updateMask() {
    // The wide hub has rounded corners; the corners are cut from the window itself, as a
    // see-through window shows black where no compositor runs. The full-window panel is square.
    if (!m_wide) {
        clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void StorefrontDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    updateMask();
}

// Draws the thin edge of the wide hub; the narrow one fills its host and has none.
void StorefrontDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (!m_wide) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel inwards puts the one-pixel line on pixel centres and inside the mask.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlpha(40);
    p.setPen(QPen(edge, 1));
    p.drawPath(path);
}

// Rebuilds only when the host crosses the threshold; other resizes and moves just place the hub
// again. The rebuild needs no extra placing, as buildFrame ends with it.
void StorefrontDialog::applyWidth() {
    const bool wide = hostWidth() >= storefront::kWideFromWidth;
    if (wide != m_wide) {
        m_wide = wide;
        buildFrame();
    } else {
        placeOverHost();
    }
}

// Only watches: the event goes on to the host, unless the base class takes it.
bool StorefrontDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) applyWidth();
    return QDialog::eventFilter(watched, event);
}

// Several palette changes in a row lead to one rebuild, since the flag holds back further timers.
// Changes that come before the first frame exists are ignored.
void StorefrontDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_frame && !m_framePending) {
        // Colours of the frame come from the palette: rebuild it once the change has settled.
        m_framePending = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the rebuild, so a palette change during it can schedule another.
            m_framePending = false;
            buildFrame();
        });
    }
}

// Returns at once with the hub open. The dialog deletes itself on closing, so a caller that keeps
// the pointer must expect it to become invalid.
StorefrontDialog* showStorefrontDialog(ProviderContainer& container, QWidget* context, int initialTab) {
    QWidget* window = context ? context->window() : nullptr;
    auto dialog = new StorefrontDialog(container, initialTab, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (window) {
        auto barrier = showDialogBarrier(window, QStringLiteral("storefront_barrier"), 0.6);
        // The barrier belongs to the host window and would stay there, dimming it, after the hub
        // had closed.
        QObject::connect(dialog, &QDialog::finished, barrier, &QObject::deleteLater);
        // A click on the dimmed window beside the hub closes it.
        closeOnBarrierClick(barrier, dialog);
        // Undoes the modality set in the constructor: a modal hub would keep clicks from the host,
        // and the barrier lying in it could not close the hub.
        dialog->setWindowModality(Qt::NonModal);
        dialog->show();
        // Nothing blocks the window, so the hub asks for the keyboard itself: where no window
        // manager hands it over, keys would go on acting on the window behind it.
        if (window->isActiveWindow()) dialog->activateWindow();
    } else {
        // With no window to dim there is no barrier, so the dialog keeps its own modality; open()
        // doesn't wait for it to close.
        dialog->open();
    }
    return dialog;
}

} // namespace kv
