/*
 * Builds the side panel of the notes tree and keeps it in step with the notes store. Changes of
 * the store or of the language are gathered into one queued refreshNow, which rebuilds or
 * re-expands the tree, picks the page to show and updates the recycle-bin badge. Clicks, menu
 * entries and drops go the other way: they call the store or open a dialog, often as coroutines,
 * and their result comes back through that same refresh. The search text bypasses the queue and
 * refreshes at once. Code that goes on after a wait checks a QPointer first, since the panel may
 * be gone by then.
 */
#include "plugins/markdown/nav/markdown_nav_widget.h"

#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/automated_test_run.h"
#include "platform/haptics.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/markdown/core/markdown_nav_tree_model.h"
#include "plugins/markdown/nav/markdown_nav_dialogs.h"
#include "plugins/markdown/nav/markdown_nav_style.h"
#include "plugins/markdown/nav/markdown_nav_tree_view.h"
#include "plugins/markdown/nav/notes_frame_report.h"
#include "plugins/markdown/nav/recycle_bin_dialog.h"
#include "providers/strings_provider.h"
#include "widgets/action_menu.h"
#include "widgets/flow_layout.h"
#include "widgets/literal_text.h"
#include "widgets/markdown_export_dialog.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QAbstractButton>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kv {

using notes_nav::pick;
using Kind = MarkdownNavTreeModel::Kind;

// The default runner enters QDrag::exec, which returns when the drag has ended. onDragRequested
// relies on that: what it does after calling the runner is the cleanup of a finished drag. Move is
// both the one action offered and the default one.
const Provider<MarkdownNavWidget::DragRunner> markdownNavDragRunnerProvider{
    "markdownNavDragRunnerProvider", [](Ref&) {
        return std::make_unique<MarkdownNavWidget::DragRunner>(
            [](QDrag* drag) { drag->exec(Qt::MoveAction, Qt::MoveAction); });
    }};

namespace {

constexpr int kMoveSnackMs = 2000;
// Length of the cross-fade between the two toolbar forms before TimeScale is applied; a scaled
// value of zero or less makes showToolbarForm switch at once.
constexpr int kFadeMs = 180;
/// Room kept free below the recycle-bin bar for the floating AI bar (no on-screen keyboard or
/// safe-area inset on a desktop).
constexpr int kBottomSpace = 76;

/// The theme of the window `w` lies in (the panel's own parts paint transparent backgrounds).
bool darkPalette(const QWidget* w) {
    // The window's palette is asked, not the widget's own. Lightness runs from 0 to 255, so a
    // window colour of #222225, with a lightness of about 35, counts as dark.
    return w->window()->palette().color(QPalette::Window).lightness() < 128;
}

// Both colours are translucent (28 of 255 is about 11 %, 26 about 10 %), so the line takes on the
// tone of whatever it is drawn over.
QColor faintLine(bool dark) {
    return dark ? QColor(255, 255, 255, 28) : QColor(0, 0, 0, 26);
}

QColor iconColor(bool dark) {
    return dark ? QColor(255, 255, 255, 190) : QColor(0x4B, 0x55, 0x63);
}

/// The toolbar strip: a thin bottom line, orange with a tint while it holds a droppable item.
class ToolbarFrame : public QFrame {
public:
    using QFrame::QFrame;
    // A plain field: whoever sets it must also call update(), as setZoneHover does, or the strip
    // keeps its old look.
    bool hover = false;

protected:
    // The base class paints first, so the tint and the line lie over its frame and under the child
    // buttons, which paint themselves later.
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        QPainter p(this);
        const bool dark = darkPalette(this);
        if (hover) {
            QColor tint = notes_nav::orange();
            tint.setAlpha(dark ? 36 : 26);
            p.fillRect(rect(), tint);
        }
        // The line's centre lies half its width above the bottom edge, so the full stroke stays
        // inside the widget. With a height of 46 and a width of 1.2 the centre is at 45.4 and the
        // stroke covers 44.8 to 46; centred on the edge itself, half of it would be cut off.
        const qreal w = hover ? 1.2 : 0.5;
        p.setPen(QPen(hover ? notes_nav::orange() : faintLine(dark), w));
        p.drawLine(QPointF(0, height() - w / 2), QPointF(width(), height() - w / 2));
    }
};

/// The recycle-bin bar: the whole bar is one button (mouse, Enter or Space), heard as a button and
/// pressed by a reader's press action too.
class RecycleBarFrame : public QAbstractButton {
public:
    // The bar is sender and context of the connection at once, so the callback is released
    // together with the bar. Mouse, keys and a reader's press action all end in clicked, which
    // leaves a single way to open the bin.
    RecycleBarFrame(QWidget* parent, std::function<void()> onOpen) : QAbstractButton(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // As tall as its wrapped label needs, not a button's fixed height.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        connect(this, &QAbstractButton::clicked, this, std::move(onOpen));
    }
    // Set once by buildRecycleBar; when false the bar draws its top line alone.
    bool bottomLine = true;

protected:
    // QAbstractButton draws nothing itself, so background, lines and focus ring are all painted
    // here; the icon, label and badge are child widgets and appear on top. The ring is the bar's
    // own sign of keyboard focus, so it has to stay if the painting is changed.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const bool dark = darkPalette(this);
        p.fillRect(rect(), dark ? QColor(0xFF222225) : QColor(0xFFEAEAEE));
        p.setPen(QPen(faintLine(dark), 0.8));
        p.drawLine(QPointF(0, 0.4), QPointF(width(), 0.4));
        if (bottomLine) p.drawLine(QPointF(0, height() - 0.4), QPointF(width(), height() - 0.4));
        if (hasFocus()) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(notes_nav::orange(), 1.2));
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
        }
    }
    // Return and the keypad's Enter are turned into click(), which emits the same clicked signal
    // as the mouse. Other keys, Space among them, are left to the base class, which has its own
    // press and release handling.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
};

/// The loading indicator: a turning arc while shown (held still in automated test runs).
class BusyIndicator : public QWidget {
public:
    // A tick comes every 30 ms and turns the arc by 10 degrees, so 36 ticks, a little over a
    // second, make a full turn. The modulo keeps the angle between 0 and 350.
    explicit BusyIndicator(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
        setObjectName(QStringLiteral("markdown_nav_progress"));
        setFixedSize(32, 32);
        m_timer->setInterval(30);
        connect(m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 10) % 360;
            update();
        });
    }

protected:
    // The timer runs from show to hide, so the indicator costs no repaints while another page of
    // the body is on top. In an automated run it is not started and the arc stays at angle 0,
    // which gives the same picture each time.
    void showEvent(QShowEvent*) override {
        if (!AutomatedTestRun::active()) m_timer->start();
    }
    void hideEvent(QHideEvent*) override { m_timer->stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(notes_nav::orange(), 3, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree and counter-clockwise, so the negated
        // start makes the arc turn clockwise. An angle of 10 gives a start of -160; the span of
        // 270 * 16 leaves a quarter of the circle open. The inset of 4 pixels keeps the 3 pixel
        // pen and its round caps inside the widget.
        p.drawArc(QRectF(rect()).adjusted(4, 4, -4, -4), -m_angle * 16, 270 * 16);
    }

private:
    QTimer* m_timer;
    int m_angle = 0;
};

// The caller still has to put the button into a layout and give it its icon, tooltip and
// accessible name. The buttons show no text, so without the names set in retext a reader would
// have nothing to say for them.
QToolButton* toolbarButton(QWidget* parent, const QString& objectName) {
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setFixedSize(30, 30);
    b->setIconSize(QSize(19, 19));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

/// Where the pointer holds the drag card: at the point of the row it grabbed (the row's card
/// starts 10 pixels in and 1 down, the drag card's body 8 pixels into its shadow), kept inside
/// the card.
QPoint dragHotSpot(const QPoint& grabOffset, const QSize& card) {
    // A grab at (50, 10) gives the hot spot (48, 17); a grab at x = 0 gives -2, which is clamped
    // to 0. The inner max keeps the upper bound from falling below the lower one for a card of no
    // size, as std::clamp requires.
    return QPoint(std::clamp(grabOffset.x() - 10 + 8, 0, std::max(0, card.width() - 1)),
                  std::clamp(grabOffset.y() - 1 + 8, 0, std::max(0, card.height() - 1)));
}

// Without a messenger on screen the text is dropped silently; the move it reports has already
// happened, so nothing depends on the bar.
void showMoveBar(const QString& text) {
    if (ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState()) {
        SnackBar bar;
        bar.text = text;
        bar.durationMs = kMoveSnackMs;
        messenger->showSnackBar(bar); // in place of the bar shown
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

MarkdownNavWidget::MarkdownNavWidget(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    // The object name is the one the style sheet in applyLook selects for the panel's background.
    // A QWidget subclass does not paint a sheet's background by itself, so WA_StyledBackground is
    // needed with it.
    setObjectName(QStringLiteral("markdown_nav"));
    setAttribute(Qt::WA_StyledBackground);
    m_strings = container.read(stringsProvider).value();

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The build steps create the members that the layout takes below, and buildRecycleBar also
    // makes m_bottomSpace, so they have to come before the addWidget calls. Only the body gets a
    // stretch factor and takes the height left over by the others.
    buildToolbar();
    buildBody();
    buildRecycleBar();
    col->addWidget(m_toolbar);
    col->addWidget(m_body, 1);
    col->addWidget(m_recycleBar);
    col->addWidget(m_bottomSpace);

    // Both sources lead to the same queued refresh. The panel is the context of the connections,
    // so they end when it is destroyed.
    connect(&container.read(markdownProvider), &Listenable::changed, this,
            &MarkdownNavWidget::scheduleRefresh);
    connect(&container.read(stringsProvider), &Listenable::changed, this,
            &MarkdownNavWidget::scheduleRefresh);

    // These calls need the widgets built above. retext fills in the labels before refreshNow
    // composes the recycle bar's accessible name from one of them. restyle does nothing while the
    // panel is hidden, and showToolbarForm puts the two stacked forms into their first state
    // without a fade.
    retext();
    restyle();
    showToolbarForm(false, false);
    refreshNow();
    reportNotesFrames(m_tree, container);
}

MarkdownNavWidget::~MarkdownNavWidget() = default;

MarkdownNavTreeModel* MarkdownNavWidget::treeModel() const {
    return m_tree->navModel();
}

// Both forms lie on top of each other in one stack, which is what lets showToolbarForm fade one
// into the other; it also hides the one not in use. The strip accepts drops and passes its drag
// events to eventFilter, where they count as Zone::toolbar.
void MarkdownNavWidget::buildToolbar() {
    auto* bar = new ToolbarFrame(this);
    m_toolbar = bar;
    m_toolbar->setObjectName(QStringLiteral("markdown_nav_toolbar"));
    m_toolbar->setAcceptDrops(true);
    m_toolbar->installEventFilter(this);
    auto* stack = new QStackedLayout(m_toolbar);
    stack->setStackingMode(QStackedLayout::StackAll);
    // The stack places its pages over its whole area: each form keeps the strip's inset itself.

    m_iconForm = new QWidget(m_toolbar);
    m_iconForm->setObjectName(QStringLiteral("markdown_nav_toolbar_icons"));
    auto* icons = new QHBoxLayout(m_iconForm);
    icons->setContentsMargins(12, 8, 12, 8);
    icons->setSpacing(0);
    // The order of this list is a contract: the connections below pick buttons by position, and
    // retext (tips) and applyLook (icons and colours) hold parallel arrays. A button added,
    // removed or moved here must be changed in each of them, or it gets another button's text,
    // icon or action.
    const QStringList names{
        QStringLiteral("markdown_nav_home_btn"),     QStringLiteral("markdown_nav_search_toggle_btn"),
        QStringLiteral("markdown_nav_new_file_btn"), QStringLiteral("markdown_nav_new_folder_btn"),
        QStringLiteral("markdown_nav_import_btn"),   QStringLiteral("markdown_nav_export_all_btn"),
        QStringLiteral("markdown_nav_refresh_btn")};
    for (int i = 0; i < names.size(); ++i) {
        // A stretch goes between neighbours but not at the ends, so the buttons spread over the
        // strip's width with equal gaps while the outer ones sit at the margins.
        if (i > 0) icons->addStretch(1);
        auto* b = toolbarButton(m_iconForm, names[i]);
        m_iconButtons << b;
        icons->addWidget(b);
    }
    // The click handlers below hold this reference rather than reading the provider again, so the
    // notifier must outlive the buttons.
    auto& md = m_container.read(markdownProvider);
    connect(m_iconButtons[0], &QToolButton::clicked, this, [&md] { md.clearActiveFile(); });
    connect(m_iconButtons[1], &QToolButton::clicked, this, &MarkdownNavWidget::openSearchBar);
    connect(m_iconButtons[2], &QToolButton::clicked, this,
            [this] { fireAndForget(createQuickNewFile(m_container)); });
    connect(m_iconButtons[3], &QToolButton::clicked, this,
            [this] { fireAndForget(showNewFolderDialog(this, m_container)); });
    connect(m_iconButtons[4], &QToolButton::clicked, this,
            [this] { fireAndForget(importMarkdownOrTextFiles(this, m_container)); });
    connect(m_iconButtons[5], &QToolButton::clicked, this,
            [this] { fireAndForget(exportMarkdownFolderAsZip(this, m_container)); });
    connect(m_iconButtons[6], &QToolButton::clicked, this, [&md] { fireAndForget(md.loadFiles()); });

    m_searchForm = new QWidget(m_toolbar);
    m_searchForm->setObjectName(QStringLiteral("markdown_nav_toolbar_search"));
    auto* search = new QHBoxLayout(m_searchForm);
    search->setContentsMargins(12, 8, 12, 8);
    search->setSpacing(6);
    m_searchHome = toolbarButton(m_searchForm, QStringLiteral("markdown_nav_search_home_btn"));
    connect(m_searchHome, &QToolButton::clicked, this, [&md] { md.clearActiveFile(); });
    search->addWidget(m_searchHome);
    m_searchBox = new QFrame(m_searchForm);
    m_searchBox->setObjectName(QStringLiteral("markdown_nav_search_box"));
    m_searchBox->setFixedHeight(30);
    auto* box = new QHBoxLayout(m_searchBox);
    box->setContentsMargins(8, 0, 4, 0);
    box->setSpacing(4);
    m_searchIcon = new QLabel(m_searchBox);
    // The filter lets eventFilter see the label's first Show and draw its picture then. Its size
    // is fixed, so the search box does not shift when the picture arrives.
    m_searchIcon->installEventFilter(this);
    m_searchIcon->setFixedSize(15, 15);
    m_searchInput = new QLineEdit(m_searchBox);
    m_searchInput->setObjectName(QStringLiteral("markdown_nav_search_input"));
    m_searchInput->setFrame(false);
    setScaledFont(m_searchInput, 12.5);
    m_searchClose = new QToolButton(m_searchBox);
    m_searchClose->setObjectName(QStringLiteral("markdown_nav_search_close_btn"));
    m_searchClose->setAutoRaise(true);
    m_searchClose->setFixedSize(22, 22);
    m_searchClose->setIconSize(QSize(15, 15));
    m_searchClose->setCursor(Qt::PointingHandCursor);
    box->addWidget(m_searchIcon);
    box->addWidget(m_searchInput, 1);
    box->addWidget(m_searchClose);
    search->addWidget(m_searchBox, 1);
    // textChanged also fires when code changes the text, which is why closeSearchBar blocks the
    // field's signals while it clears it.
    connect(m_searchInput, &QLineEdit::textChanged, this, &MarkdownNavWidget::onSearchTextChanged);
    connect(m_searchClose, &QToolButton::clicked, this, &MarkdownNavWidget::closeSearchBar);

    stack->addWidget(m_iconForm);
    stack->addWidget(m_searchForm);
    // The animation only delivers a progress from 0 to 1. Duration and handlers are set anew by
    // showToolbarForm for each fade, since they depend on which form comes in.
    m_fade = new QVariantAnimation(this);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
}

// Creates the four pages of the body: loading, no match, empty store and tree. They exist from the
// start and refreshNow picks one by pointer, so the order in which they are added below decides
// just which page shows before the first refresh.
void MarkdownNavWidget::buildBody() {
    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("markdown_nav_body"));

    m_loading = new QWidget(m_body);
    m_loading->setObjectName(QStringLiteral("markdown_nav_loading"));
    auto* loading = new QVBoxLayout(m_loading);
    loading->addStretch(1);
    loading->addWidget(new BusyIndicator(m_loading), 0, Qt::AlignCenter);
    loading->addStretch(1);

    m_noMatch = new QWidget(m_body);
    m_noMatch->setObjectName(QStringLiteral("markdown_nav_no_match"));
    auto* noMatch = new QVBoxLayout(m_noMatch);
    noMatch->addStretch(1);
    m_noMatchIcon = new QLabel(m_noMatch);
    m_noMatchIcon->installEventFilter(this);
    m_noMatchIcon->setAlignment(Qt::AlignCenter);
    m_noMatchText = new QLabel(m_noMatch);
    m_noMatchText->setObjectName(QStringLiteral("markdown_nav_no_match_text"));
    m_noMatchText->setTextFormat(Qt::PlainText);
    m_noMatchText->setAlignment(Qt::AlignCenter);
    m_noMatchText->setWordWrap(true);
    setScaledFont(m_noMatchText, 13);
    noMatch->addWidget(m_noMatchIcon);
    noMatch->addSpacing(8);
    noMatch->addWidget(m_noMatchText);
    noMatch->addStretch(1);

    m_emptyState = new QWidget(m_body);
    m_emptyState->setObjectName(QStringLiteral("markdown_nav_empty_state"));
    // With no rows there is still a place to drop on: the page takes drag events through
    // eventFilter as Zone::empty, for which dropTargetAt has no folder to offer.
    m_emptyState->setAcceptDrops(true);
    m_emptyState->installEventFilter(this);
    auto* empty = new QVBoxLayout(m_emptyState);
    empty->setContentsMargins(16, 16, 16, 16);
    empty->setSpacing(0);
    empty->addStretch(1);
    m_emptyIcon = new QLabel(m_emptyState);
    m_emptyIcon->installEventFilter(this);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    m_emptyText = new QLabel(m_emptyState);
    m_emptyText->setObjectName(QStringLiteral("markdown_nav_empty_text"));
    m_emptyText->setTextFormat(Qt::PlainText);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    setScaledFont(m_emptyText, 13);
    auto* buttons = new QWidget(m_emptyState);
    auto* flow = new FlowLayout(buttons, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    m_emptyNewFile = new QPushButton(buttons);
    m_emptyNewFile->setObjectName(QStringLiteral("markdown_nav_empty_new_file_btn"));
    m_emptyNewFolder = new QPushButton(buttons);
    m_emptyNewFolder->setObjectName(QStringLiteral("markdown_nav_empty_new_folder_btn"));
    m_emptyImport = new QPushButton(buttons);
    m_emptyImport->setObjectName(QStringLiteral("markdown_nav_empty_import_btn"));
    for (QPushButton* b : {m_emptyNewFile, m_emptyNewFolder, m_emptyImport}) {
        b->setAutoDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        flow->addWidget(b);
    }
    connect(m_emptyNewFile, &QPushButton::clicked, this,
            [this] { fireAndForget(createQuickNewFile(m_container)); });
    connect(m_emptyNewFolder, &QPushButton::clicked, this,
            [this] { fireAndForget(showNewFolderDialog(this, m_container)); });
    connect(m_emptyImport, &QPushButton::clicked, this,
            [this] { fireAndForget(importMarkdownOrTextFiles(this, m_container)); });
    empty->addWidget(m_emptyIcon);
    empty->addSpacing(12);
    empty->addWidget(m_emptyText);
    empty->addSpacing(16);
    empty->addWidget(buttons);
    empty->addStretch(1);

    m_tree = new MarkdownNavTreeView(m_body);
    // Drag events of a scrolling view arrive at its viewport, so the filter sits there and not on
    // the tree. Their positions are then in viewport coordinates, the ones indexAt expects in
    // dropTargetAt.
    m_tree->viewport()->installEventFilter(this);
    connect(m_tree, &MarkdownNavTreeView::itemTapped, this, &MarkdownNavWidget::onItemTapped);
    connect(m_tree, &MarkdownNavTreeView::menuRequested, this, &MarkdownNavWidget::onMenuRequested);
    connect(m_tree, &MarkdownNavTreeView::dragRequested, this, &MarkdownNavWidget::onDragRequested);
    // Scrolls the list while an item is held near its upper or lower edge: 14 units per 40 ms
    // tick, which makes 350 a second. The direction is read at each tick, so it can turn round
    // without restarting the timer, and setValue clamps to the bar's range, so the list stops at
    // its ends by itself.
    m_dragScroll = new QTimer(this);
    m_dragScroll->setInterval(40);
    connect(m_dragScroll, &QTimer::timeout, this, [this] {
        QScrollBar* bar = m_tree->verticalScrollBar();
        bar->setValue(bar->value() + m_dragScrollDirection * 14);
    });

    m_body->addWidget(m_loading);
    m_body->addWidget(m_noMatch);
    m_body->addWidget(m_emptyState);
    m_body->addWidget(m_tree);
}

void MarkdownNavWidget::buildRecycleBar() {
    auto* bar = new RecycleBarFrame(this, [this] { showRecycleBinDialog(this, m_container); });
    m_recycleBar = bar;
    m_recycleBar->setObjectName(QStringLiteral("markdown_recycle_bin_bar"));
    auto* row = new QHBoxLayout(m_recycleBar);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(0);
    m_recycleIcon = new QLabel(m_recycleBar);
    m_recycleIcon->setFixedSize(18, 18);
    m_recycleLabel = new QLabel(m_recycleBar);
    m_recycleLabel->setObjectName(QStringLiteral("markdown_recycle_bin_label"));
    m_recycleLabel->setTextFormat(Qt::PlainText);
    // A narrow panel or a large text size takes the label onto a second line rather than cut it.
    m_recycleLabel->setWordWrap(true);
    setScaledFont(m_recycleLabel, 13.5, QFont::Medium);
    m_recycleBadge = new QLabel(m_recycleBar);
    m_recycleBadge->setObjectName(QStringLiteral("markdown_recycle_bin_badge"));
    m_recycleBadge->setTextFormat(Qt::PlainText);
    m_recycleBadge->setAlignment(Qt::AlignCenter);
    setScaledFont(m_recycleBadge, 11, QFont::Bold);
    // Hidden until refreshNow has read a count above zero from the store.
    m_recycleBadge->hide();
    row->addWidget(m_recycleIcon);
    row->addSpacing(10);
    row->addWidget(m_recycleLabel, 1);
    row->addWidget(m_recycleBadge);

    m_bottomSpace = new QWidget(this);
    m_bottomSpace->setObjectName(QStringLiteral("markdown_nav_bottom_space"));
    m_bottomSpace->setFixedHeight(kBottomSpace);
    // With no space below, the bar's lower edge would be the panel's own edge and needs no line.
    bar->bottomLine = kBottomSpace > 0;
}

// ---------------------------------------------------------------------------------------------
// Texts and look

void MarkdownNavWidget::retext() {
    // A reference to m_strings, so the member must hold the new language before this is called;
    // the constructor and refreshNow both assign it first.
    const AppStrings& s = m_strings;
    // In the order of m_iconButtons. The first two texts serve twice: as tooltips here and for the
    // home button and the input field of the search form below.
    const QString tips[] = {pick(s, "工作区主页", "Workspace Home"),
                            pick(s, "搜索知识库笔记...", "Search notes..."),
                            pick(s, "新建文件", "New File"),
                            pick(s, "新建目录", "New Folder"),
                            pick(s, "导入 TXT / Markdown 文件", "Import TXT / Markdown files"),
                            pick(s, "打包导出全部笔记 (ZIP)", "Export All Notes (ZIP)"),
                            pick(s, "刷新", "Refresh")};
    for (int i = 0; i < m_iconButtons.size(); ++i) {
        m_iconButtons[i]->setToolTip(tips[i]);
        m_iconButtons[i]->setAccessibleName(tips[i]);
    }
    m_searchHome->setToolTip(tips[0]);
    m_searchHome->setAccessibleName(tips[0]);
    m_searchInput->setPlaceholderText(tips[1]);
    m_searchInput->setAccessibleName(tips[1]);
    m_searchClose->setToolTip(m_strings.close());
    m_searchClose->setAccessibleName(m_strings.close());
    m_noMatchText->setText(pick(s, "未找到匹配的笔记", "No matching notes found"));
    m_emptyText->setText(pick(s, "暂无笔记，点击上方按钮创建第一篇笔记",
                              "No notes yet. Click the button above to create one."));
    m_emptyNewFile->setText(pick(s, "新建文件", "New File"));
    m_emptyNewFolder->setText(pick(s, "新建目录", "New Folder"));
    m_emptyImport->setText(pick(s, "导入文件", "Import Files"));
    m_recycleLabel->setText(pick(s, "回收站 (默认保留 7 天)", "Recycle Bin (7d retention)"));
    // Must follow the label's new text, because the bar's accessible name is put together from it.
    nameRecycleBar();
    m_tree->navModel()->setPlaceholderText(pick(s, "(空目录)", "(Empty)"));
    m_tree->navModel()->setUnreadableText(s.folderCannotBeRead());
    m_tree->navDelegate()->setMoveHereText(pick(s, "移至此", "Move here"),
                                           pick(s, "释放至此空目录", "Drop into empty folder"));
    m_tree->setAccessibleName(pick(s, "笔记目录", "Notes"));
}

bool MarkdownNavWidget::event(QEvent* event) {
    // The look is set right before the panel is polished (as it is first shown): its children are
    // then polished once, with the panel's sheet, instead of again when a sheet arrives later.
    if (event->type() == QEvent::Polish) applyLook();
    return QWidget::event(event);
}

void MarkdownNavWidget::restyle() {
    // Style sheets are costly to apply: a hidden panel gets its look when it is shown, from the
    // window it shows in.
    if (isVisible()) applyLook();
}

void MarkdownNavWidget::applyLook() {
    const bool dark = darkPalette(this);
    // Setting style sheets changes palettes: restyle once per change of the theme only.
    if (m_styledDark == std::optional<bool>(dark)) return;
    // Stored before the sheet is set, not after: setStyleSheet below can raise a PaletteChange,
    // which comes back here through changeEvent and restyle and then has to find the look already
    // marked as done. The optional is empty until the first call, so that call goes through for a
    // light window as well as for a dark one.
    m_styledDark = dark;
    const QColor fg = iconColor(dark);
    const QString iconsOf[] = {QStringLiteral("home_outlined"),
                               QStringLiteral("search"),
                               QStringLiteral("note_add_outlined"),
                               QStringLiteral("create_new_folder_outlined"),
                               QStringLiteral("upload_file_outlined"),
                               QStringLiteral("folder_zip_outlined"),
                               QStringLiteral("refresh")};
    // Parallel to iconsOf and to the buttons made in buildToolbar: orange marks the new note and
    // amber the new folder, the same pair as on the drag card's border.
    const QColor colours[] = {fg, fg, notes_nav::orange(), notes_nav::amberInk(dark), fg, fg, fg};
    for (int i = 0; i < m_iconButtons.size(); ++i)
        m_iconButtons[i]->setIcon(MaterialIcon::icon(iconsOf[i], colours[i], 19));
    m_searchHome->setIcon(MaterialIcon::icon(QStringLiteral("home_outlined"), fg, 19));
    m_searchClose->setIcon(MaterialIcon::icon(QStringLiteral("close"), notes_nav::grey(), 15));
    // Each icon size is a font of its own to load: the pictures of states not shown yet (search,
    // no match, empty folder) are drawn when they first show.
    for (QLabel* label : {m_searchIcon, m_noMatchIcon, m_emptyIcon, m_recycleIcon})
        if (label->isVisibleTo(this) || !label->pixmap().isNull()) paintStateIcon(label);

    const QString text = notes_nav::css(dark ? QColor(255, 255, 255, 222) : QColor(0x1F, 0x23, 0x28));
    const QString muted = notes_nav::css(notes_nav::grey());
    // One sheet on the panel reaches its children by object name, so the names given in the build
    // functions are part of this code: renaming a widget there loses its look without an error.
    // The multi-argument arg() fills the eight places in one pass, so an inserted value is not
    // searched for place markers again. %3 and %5 are used by several rules.
    setStyleSheet(
        QStringLiteral(
            "QWidget#markdown_nav{background:%1;}"
            "#markdown_nav_body,#markdown_nav_tree,#markdown_nav_loading,#markdown_nav_no_match,"
            "#markdown_nav_empty_state{background:transparent;}"
            "#markdown_nav_toolbar "
            "QToolButton{border:none;border-radius:8px;padding:0;background:transparent;}"
            "#markdown_nav_toolbar QToolButton:hover,#markdown_nav_toolbar QToolButton:focus{background:%2;}"
            "QFrame#markdown_nav_search_box{border:1px solid %3;border-radius:7px;background:%4;}"
            "QFrame#markdown_nav_search_box QLineEdit{border:none;background:transparent;padding:0;color:%5;}"
            "#markdown_nav_no_match_text,#markdown_nav_empty_text{color:%6;}"
            "#markdown_recycle_bin_label{color:%5;}"
            "#markdown_recycle_bin_badge{color:%7;background:%8;border-radius:9px;padding:1px 7px;}"
            "#markdown_nav_empty_state QPushButton{border:1px solid %3;border-radius:16px;padding:6px "
            "14px;color:%5;}")
            .arg(notes_nav::css(notes_nav::panelBackground(dark)),
                 notes_nav::css(dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 14)),
                 notes_nav::css(dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 36)),
                 notes_nav::css(dark ? QColor(255, 255, 255, 10) : QColor(Qt::white)), text, muted,
                 notes_nav::css(notes_nav::orange()),
                 notes_nav::css(dark ? QColor(0xFF, 0x98, 0x00, 46) : QColor(0xFF, 0xF3, 0xE0))));
    notes_nav::styleFilledButton(m_emptyNewFile, notes_nav::orange());
    // These parts paint themselves with colours chosen from the theme at paint time and not from
    // the sheet, so they are asked to repaint.
    m_toolbar->update();
    m_recycleBar->update();
    m_tree->viewport()->update();
}

// A palette change can be a change of theme. It can also be the result of the panel's own style
// sheet, in which case applyLook sees the same theme and returns.
void MarkdownNavWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

void MarkdownNavWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The panel may have been built inside a window that was later placed into another one (the
    // application's root view goes into the host window): no palette change reaches the panel
    // then, so the look is checked against the window it shows in.
    restyle();
}

// ---------------------------------------------------------------------------------------------
// Following the store

void MarkdownNavWidget::scheduleRefresh() {
    // However many changes arrive before the event loop runs again, one refresh is queued for
    // them. Expanding a folder, loading notes and switching the language can each notify several
    // times without the tree being compared each time.
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct refreshNow in between, from typing in the search field for instance, clears
            // the flag and has already read the latest state, so the queued call then has nothing
            // left to do.
            if (m_refreshQueued) refreshNow();
        },
        Qt::QueuedConnection);
}

// Brings the whole panel in line with the store: texts, rows, expansion, current row, scroll
// position, page and badge. It may be called at any moment and repeated freely; when nothing
// changed it does comparisons and a few cheap setters.
void MarkdownNavWidget::refreshNow() {
    // Cleared before the work, so a change notified while this runs queues another refresh and is
    // not lost.
    m_refreshQueued = false;
    const AppStrings strings = m_container.read(stringsProvider).value();
    if (!(strings == m_strings)) {
        m_strings = strings;
        retext();
    }
    // A copy, so the steps below work on one consistent state even if a signal they cause makes
    // the store change meanwhile.
    const MarkdownState state = m_container.read(markdownProvider).state();

    // The tree: rebuilt when the store's tree or the query changed, else only its expansion.
    const bool searching = !m_searchQuery.isEmpty();
    // The first run has to build even if the store is empty and the trees compare equal;
    // m_modelBuilt covers that case. The query is compared in its normalized form.
    const bool rebuild =
        !m_modelBuilt || m_shownQuery != m_searchQuery || !notes_nav::sameTree(m_shownRoots, state.rootItems);
    QList<FileSystemItem> filtered;
    if (rebuild) {
        filtered = notes_nav::filterRootItems(state.rootItems, m_searchQuery);
        // Scroll position, current path and the neighbour's path are read here because setItems
        // replaces the rows, after which the old indexes mean nothing. Paths survive the change
        // and are looked up again below.
        const int scroll = m_tree->verticalScrollBar()->value();
        const QString currentPath = m_tree->currentIndex().data(MarkdownNavTreeModel::PathRole).toString();
        // Should the current row go, the one that takes its place on screen becomes current (the
        // one chosen when a deletion was answered, while no row was current).
        const bool comesBack = currentPath.isEmpty() && m_tree->leftRowComesBack();
        // With a current row, its neighbour is worked out now, while the old rows still exist.
        // With none, the path kept by leaveRow is used: the neighbour chosen at a deletion, or the
        // row's own old path when it is coming back.
        const QString besidePath = currentPath.isEmpty() ? m_tree->pathAfterLeaving()
                                                         : m_tree->rowTakingPlaceOf(m_tree->currentIndex())
                                                               .data(MarkdownNavTreeModel::PathRole)
                                                               .toString();
        // For a deletion the kept path is consumed by this rebuild, whether or not its row is
        // found, so it cannot pull the keyboard to an old place later. For a row coming back it
        // stays kept, because this rebuild may be one that happens before the rename or move.
        if (currentPath.isEmpty() && !comesBack) m_tree->takePathAfterLeaving();
        m_tree->setSearching(searching);
        m_tree->navModel()->setItems(filtered);
        // Kept from before the overwrite on the next line: replacementPath needs the old and the
        // new tree side by side to tell where a renamed or moved item went.
        const QList<FileSystemItem> previousRoots = m_shownRoots;
        m_shownRoots = state.rootItems;
        m_shownQuery = m_searchQuery;
        m_modelBuilt = true;
        // Comes before the current row and the scroll position are restored, since both depend on
        // which folders are open.
        syncExpansion(state, true);
        if (currentPath.isEmpty()) {
            QModelIndex beside = m_tree->navModel()->indexForPath(besidePath);
            if (comesBack) {
                // A row renamed or moved by its menu comes back under its new name or place; while
                // it is still under its old one, it waits.
                const auto moved = beside.isValid()
                                       ? std::nullopt
                                       : notes_nav::replacementPath(previousRoots, state.rootItems, besidePath);
                // Three outcomes: the old path still has a row, so the index is emptied and the
                // wait goes on; a new path is found and its row becomes current; or neither, as
                // when a search hides the row, and it waits too. The kept path is given up only
                // once the row is found.
                beside = moved ? m_tree->navModel()->indexForPath(*moved) : QModelIndex();
                if (beside.isValid()) m_tree->takePathAfterLeaving();
            }
            // The keyboard just came back to the tree and its current row is about to be told
            // (accessible_roles): the row comes back quietly, to be heard then, once.
            if (beside.isValid() && m_tree->property("kvCurrentRowAnnounceQueued").toBool())
                m_tree->setCurrentQuietly(beside);
            else if (beside.isValid())
                m_tree->setCurrentIndex(beside);
        } else {
            // For example, the current note a.md was renamed b.md: a.md has no row any more,
            // replacementPath names b.md, and the path of that row differs from currentPath, so it
            // is made current in the normal way. Had a.md still been there, it would have been set
            // quietly. If both lookups fail, the neighbour takes over.
            QModelIndex again = m_tree->navModel()->indexForPath(currentPath);
            // A renamed or moved row stays current under its new path.
            if (!again.isValid())
                if (const auto moved =
                        notes_nav::replacementPath(previousRoots, state.rootItems, currentPath))
                    again = m_tree->navModel()->indexForPath(*moved);
            if (again.isValid() && again.data(MarkdownNavTreeModel::PathRole).toString() == currentPath)
                m_tree->setCurrentQuietly(again);
            else if (again.isValid())
                m_tree->setCurrentIndex(again);
            else if (const QModelIndex beside = m_tree->navModel()->indexForPath(besidePath); beside.isValid())
                m_tree->setCurrentIndex(beside);
        }
        // Restored last, because making a row current can scroll the view to that row.
        m_tree->verticalScrollBar()->setValue(scroll);
    } else {
        // The rows are the same, so only folders whose state differs are touched; selection and
        // scroll position need no care.
        syncExpansion(state, false);
    }
    m_tree->setActivePath(state.activeFile ? state.activeFile->path : QString());

    // The first match wins. Loading covers everything else, and a search without a hit shows the
    // no-match page even when the store is empty, since that test comes before the one for an
    // empty store. The tree is what remains.
    QWidget* page = m_tree;
    if (state.isLoading)
        page = m_loading;
    else if (searching && m_tree->navModel()->rowCount() == 0)
        page = m_noMatch;
    else if (state.rootItems.isEmpty())
        page = m_emptyState;
    if (m_body->currentWidget() != page) m_body->setCurrentWidget(page);

    // The badge's visibility and number are set before nameRecycleBar, which reads both from the
    // badge.
    m_recycleBadge->setVisible(state.deletedNotesCount > 0);
    m_recycleBadge->setText(QString::number(state.deletedNotesCount));
    nameRecycleBar();
}

void MarkdownNavWidget::nameRecycleBar() {
    // A reader hears the count the badge shows with the bar's name.
    QString name = m_recycleLabel->text();
    // Asks whether the badge would show within the bar, not whether it is on screen: isVisible()
    // would be false while the whole panel is hidden, and the count would be missing from the
    // name. With 3 deleted notes the English name becomes "Recycle Bin (7d retention), 3 notes".
    if (m_recycleBadge->isVisibleTo(m_recycleBar))
        name += pick(m_strings, "，%1 篇", ", %1 notes").arg(m_recycleBadge->text());
    // Set on a real change only, since setting the name raises an accessibility event even if a
    // refresh brought nothing new for the bar.
    if (m_recycleBar->accessibleName() != name) m_recycleBar->setAccessibleName(name);
}

// Carries the store's open folders over to the view. `reset` must be true after setItems, when the
// view has forgotten its expansion; otherwise the difference to m_appliedExpanded, the set applied
// last, is enough.
void MarkdownNavWidget::syncExpansion(const MarkdownState& state, bool reset) {
    MarkdownNavTreeModel* model = m_tree->navModel();
    if (!m_searchQuery.isEmpty()) {
        // Every folder shows expanded while searching, whatever the store holds.
        if (reset) m_tree->expandAll();
        // Recorded though the view shows everything open. Nothing is lost: ending the search
        // changes the query, which makes refreshNow rebuild and apply the stored set in full.
        m_appliedExpanded = state.expandedFolders;
        return;
    }
    if (reset) {
        // After a reset nothing is expanded; expanding before the next layout costs little.
        for (const QString& path : state.expandedFolders) {
            const QModelIndex idx = model->indexForPath(path);
            if (idx.isValid() && model->kindAt(idx) == Kind::folder) m_tree->setExpanded(idx, true);
        }
    } else {
        // With a and b applied before and b and c in the store now, a is closed here, c is opened
        // by the next loop and b is left alone. A path whose row is gone gives an invalid index,
        // which QTreeView ignores.
        for (const QString& path : m_appliedExpanded)
            if (!state.expandedFolders.contains(path)) m_tree->setExpanded(model->indexForPath(path), false);
        for (const QString& path : state.expandedFolders)
            if (!m_appliedExpanded.contains(path)) {
                const QModelIndex idx = model->indexForPath(path);
                if (idx.isValid() && model->kindAt(idx) == Kind::folder) m_tree->setExpanded(idx, true);
            }
    }
    // Paths that have no row are recorded too. Their rows can appear only through setItems, and
    // the reset that follows it goes through the whole set again.
    m_appliedExpanded = state.expandedFolders;
}

// ---------------------------------------------------------------------------------------------
// Search

void MarkdownNavWidget::showToolbarForm(bool search, bool animate) {
    // m_formsReady lets the first call through: the flags would already agree then, but both
    // stacked forms would still be visible.
    if (m_formsReady && m_searchFormShown == search) return;
    m_formsReady = true;
    m_searchFormShown = search;
    QWidget* in = search ? m_searchForm : m_iconForm;
    QWidget* out = search ? m_iconForm : m_searchForm;
    // The former fade may still be running. Its handlers hold pointers to the effects it made, and
    // setGraphicsEffect deletes a widget's previous effect, so they have to be disconnected before
    // new effects are set. Stopping midway does not run the finished handler either, so both paths
    // below put the two forms in order themselves.
    m_fade->stop();
    m_fade->disconnect(this);
    const TimeScale* scale = TimeScale::of(this);
    const int ms = scale ? scale->ms(kFadeMs) : kFadeMs;
    // Also the way out when the time scale brings the duration down to zero. The effects are
    // removed because an interrupted fade may have left a form half transparent.
    if (!animate || ms <= 0) {
        in->setGraphicsEffect(nullptr);
        out->setGraphicsEffect(nullptr);
        out->hide();
        in->show();
        in->raise();
        return;
    }
    // Each effect belongs to its form from setGraphicsEffect on, so there is nothing to delete
    // here. The incoming form starts at opacity 0 before it is shown, otherwise it could flash up
    // in full for a moment.
    auto* inFx = new QGraphicsOpacityEffect(in);
    auto* outFx = new QGraphicsOpacityEffect(out);
    inFx->setOpacity(0.0);
    in->setGraphicsEffect(inFx);
    out->setGraphicsEffect(outFx);
    in->show();
    out->show();
    in->raise();
    m_fade->setDuration(ms);
    // The incoming form rises fast and the outgoing one fades late. Half way through, OutCubic
    // gives 0.875 for the one and 1 - 0.125 = 0.875 for the other, so the strip does not look
    // empty in the middle of the change.
    const QEasingCurve inCurve(QEasingCurve::OutCubic);
    const QEasingCurve outCurve(QEasingCurve::InCubic);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [inFx, outFx, inCurve, outCurve](const QVariant& v) {
                const double t = v.toDouble();
                inFx->setOpacity(inCurve.valueForProgress(t));
                outFx->setOpacity(1.0 - outCurve.valueForProgress(t));
            });
    // Removing the effects lets the forms paint directly again, and hiding the outgoing form takes
    // its buttons out of the Tab order and away from the mouse.
    connect(m_fade, &QVariantAnimation::finished, this, [in, out] {
        in->setGraphicsEffect(nullptr);
        out->setGraphicsEffect(nullptr);
        out->hide();
    });
    m_fade->start();
}

void MarkdownNavWidget::openSearchBar() {
    // Keeps the search form in place while its field is empty; without it onSearchTextChanged
    // would switch back to the icons as soon as the last letter is deleted.
    m_isSearchBarOpen = true;
    showToolbarForm(true, true);
    // The field takes the focus once it has been drawn.
    QPointer<MarkdownNavWidget> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->m_searchInput->setFocus(Qt::OtherFocusReason);
    });
}

void MarkdownNavWidget::closeSearchBar() {
    {
        // Without the blocker, clear() would run onSearchTextChanged in the middle of this, while
        // the bar still counts as open, and refresh the tree once more than needed.
        const QSignalBlocker block(m_searchInput);
        m_searchInput->clear();
    }
    m_searchInput->clearFocus();
    m_searchQuery.clear();
    m_isSearchBarOpen = false;
    showToolbarForm(false, true);
    // The cleared query differs from the one shown, so this rebuilds the full tree and brings back
    // the store's own expansion. If no query had been typed, it is just an ordinary refresh.
    refreshNow();
}

void MarkdownNavWidget::onSearchTextChanged(const QString& text) {
    // Only the normalized query counts: an edit that leaves it the same neither rebuilds the tree
    // nor replaces the rows.
    m_searchQuery = notes_nav::normalizeQuery(text);
    showToolbarForm(m_isSearchBarOpen || !m_searchQuery.isEmpty(), true);
    refreshNow();
}

// ---------------------------------------------------------------------------------------------
// Taps and menus

NoteFile MarkdownNavWidget::noteFileFor(const FileSystemItem& item) const {
    // The store's own entry is preferred. A path that is not in its list gets a NoteFile put
    // together from the tree item, so callers have something to work with in both cases.
    for (const NoteFile& f : m_container.read(markdownProvider).state().files)
        if (f.path == item.path) return f;
    return NoteFile{item.path, item.modified, item.relativePath};
}

void MarkdownNavWidget::onItemTapped(const QModelIndex& index) {
    const MarkdownNavTreeModel* model = m_tree->navModel();
    const FileSystemItem* item = model->itemAt(index);
    if (!item) return;
    auto& md = m_container.read(markdownProvider);
    // Decided by the row's kind and not by the item's type, because a placeholder row hands out
    // the item of the folder it stands in and would otherwise toggle that folder.
    switch (model->kindAt(index)) {
    case Kind::folder:
        // Changes the store alone. The view follows when the store's notification reaches
        // syncExpansion, so the two cannot drift apart.
        md.toggleFolder(item->path);
        break;
    case Kind::note:
        fireAndForget(md.setActiveFile(noteFileFor(*item)));
        break;
    case Kind::placeholder:
        break;
    }
}

// Returns null for a row that has no menu. Otherwise the menu belongs to the panel, deletes itself
// when closed and reports the chosen entry to runMenuAction.
QMenu* MarkdownNavWidget::buildMenuFor(const QModelIndex& index) {
    const MarkdownNavTreeModel* model = m_tree->navModel();
    const FileSystemItem* found = model->itemAt(index);
    const Kind kind = model->kindAt(index);
    if (!found || kind == Kind::placeholder) return nullptr;
    // A copy, because a refresh may replace the model's items while the menu is open; the
    // triggered handler below carries this copy on.
    const FileSystemItem item = *found;
    const bool folder = kind == Kind::folder;
    const bool dark = darkPalette(this);
    const AppStrings& s = m_strings;

    auto* menu = new ActionMenu(this);
    menu->setObjectName(folder ? QStringLiteral("markdown_nav_folder_menu")
                               : QStringLiteral("markdown_nav_note_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A screen reader names the menu after its row, as the tree shows it.
    menu->setAccessibleName(index.data(Qt::DisplayRole).toString());
    menu->setMinimumWidth(folder ? 120 : 100);
    menu->setMaximumWidth(folder ? 185 : 140);
    setScaledFont(menu, 13);
    menu->setStyleSheet(
        QStringLiteral("QMenu::item{padding:8px 14px 8px 10px;}QMenu::icon{padding-left:10px;}"));
    // `value` is the key that runMenuAction compares against and also the end of the action's
    // object name. A new entry needs a branch there, or choosing it does nothing.
    struct Entry {
        const char* value;
        const char* zh;
        const char* en;
        const char* icon;
        bool red;
    };
    static const Entry noteEntries[] = {{"export", "分享与导出", "Share & Export", "ios_share", false},
                                        {"rename", "重命名", "Rename", "drive_file_rename_outline", false},
                                        {"move", "移动到…", "Move to…", "drive_file_move", false},
                                        {"delete", "删除", "Delete", "delete_outline", true}};
    static const Entry folderEntries[] = {
        {"new_file", "新建文件", "New File", "note_add", false},
        {"new_folder", "新建目录", "New Folder", "create_new_folder", false},
        {"import_files", "导入文件", "Import Files", "upload_file", false},
        {"export_zip", "打包导出 ZIP", "Export as ZIP", "folder_zip", false},
        {"rename", "重命名", "Rename", "drive_file_rename_outline", false},
        {"move", "移动到…", "Move to…", "drive_file_move", false},
        {"delete", "删除目录", "Delete Folder", "delete_outline", true}};
    const Entry* begin = folder ? std::begin(folderEntries) : std::begin(noteEntries);
    const Entry* end = folder ? std::end(folderEntries) : std::end(noteEntries);
    for (const Entry* e = begin; e != end; ++e) {
        const QColor color = e->red ? notes_nav::red() : iconColor(dark);
        QAction* action = menu->addAction(MaterialIcon::icon(QString::fromLatin1(e->icon), color, 16),
                                          literalText(pick(s, e->zh, e->en)));
        action->setData(QString::fromLatin1(e->value));
        action->setObjectName(QStringLiteral("markdown_nav_menu_") + QString::fromLatin1(e->value));
        if (e->red) ActionMenu::setTextColor(action, notes_nav::red());
    }
    QPointer<MarkdownNavWidget> self(this);
    connect(menu, &QMenu::triggered, this, [self, item](QAction* action) {
        if (self) self->runMenuAction(action->data().toString(), item);
    });
    return menu;
}

void MarkdownNavWidget::onMenuRequested(const QModelIndex& index, const QPoint& globalPos, bool byKeyboard) {
    QMenu* menu = buildMenuFor(index);
    // popup() below returns at once instead of waiting for a choice, so the result arrives through
    // the connection made in buildMenuFor.
    if (!menu) return;
    menu->popup(globalPos);
    // Opened by a key: the first entry is highlighted, so Enter acts on it and a reader hears it at
    // once instead of nothing until the first arrow key.
    if (byKeyboard && !menu->actions().isEmpty()) menu->setActiveAction(menu->actions().constFirst());
}

// The same values (rename, move, delete) occur in both menus, so notes and folders are told apart
// first; the note branch returns before the folder values are compared. A value that matches
// nothing is ignored.
void MarkdownNavWidget::runMenuAction(const QString& value, const FileSystemItem& item) {
    const bool folder = item.type == FileSystemItemType::folder;
    // A deletion answered yes: the keyboard leaves the row before the question's window gives it
    // back, so the row going is not heard.
    const auto leaving = [tree = QPointer<MarkdownNavTreeView>(m_tree)](const QString& path) {
        return [tree, path] {
            if (tree) tree->leaveRow(path);
        };
    };
    if (!folder) {
        if (value == QLatin1String("export"))
            fireAndForget(exportNote(item));
        else if (value == QLatin1String("rename"))
            fireAndForget(renameByDialog(item));
        else if (value == QLatin1String("delete"))
            fireAndForget(confirmDeleteFile(this, m_container, noteFileFor(item), leaving(item.path)));
        else if (value == QLatin1String("move"))
            fireAndForget(moveToChosenFolder(item));
        return;
    }
    if (value == QLatin1String("new_file"))
        fireAndForget(createQuickNewFile(m_container, item.path));
    else if (value == QLatin1String("new_folder"))
        fireAndForget(showNewFolderDialog(this, m_container, item.path));
    else if (value == QLatin1String("import_files"))
        fireAndForget(importMarkdownOrTextFiles(this, m_container, item.path, item.name));
    else if (value == QLatin1String("export_zip"))
        fireAndForget(exportMarkdownFolderAsZip(this, m_container, item.relativePath, item.name));
    else if (value == QLatin1String("rename"))
        fireAndForget(renameByDialog(item));
    else if (value == QLatin1String("delete"))
        fireAndForget(confirmDeleteFolder(this, m_container, item, leaving(item.path)));
    else if (value == QLatin1String("move"))
        fireAndForget(moveToChosenFolder(item));
}

// The item is taken by value: the coroutine goes on after its caller has returned, and a reference
// to the caller's item would dangle across the first co_await. The same holds for the other
// coroutines below.
QCoro::Task<> MarkdownNavWidget::exportNote(FileSystemItem item) {
    QPointer<MarkdownNavWidget> self(this);
    ProviderContainer* container = &m_container;
    auto& md = container->read(markdownProvider);
    QString text;
    // For the open note the text comes from the store's memory and not from a read of its path, so
    // the export has what the store currently holds for it. Other notes are read, and a read
    // without a result yields an empty text.
    if (md.state().activeFile && md.state().activeFile->path == item.path) {
        text = md.activeContent();
    } else {
        auto reading = md.readNoteContent(item.path);
        const std::optional<QString> read = co_await reading;
        text = read.value_or(QString());
    }
    // Reading may have taken a while; the sheet needs the panel as its parent, so nothing opens
    // once the panel is gone.
    if (!self) co_return;
    const QString name = notes_nav::displayName(item);
    auto showing = showMarkdownExportSheet(self, *container, text, name);
    co_await showing;
}

std::function<void()> MarkdownNavWidget::leavingToComeBack(const QString& path) {
    // A rename or move answered: the keyboard leaves the row before the dialog's window gives it
    // back, so the row is not heard under its old name; it comes back under the new one.
    return [tree = QPointer<MarkdownNavTreeView>(m_tree), path] {
        // The `true` marks the row as coming back, so the kept path is its old one. refreshNow
        // then waits for the new path instead of moving to a neighbour.
        if (tree) tree->leaveRow(path, true);
    };
}

// Waits for the dialog, then looks at the store to learn how it ended. If the old path is gone,
// the rename went through and refreshNow takes the keyboard to the new row; if it is still there,
// the row left earlier is given back here.
QCoro::Task<> MarkdownNavWidget::renameByDialog(FileSystemItem item) {
    QPointer<MarkdownNavWidget> self(this);
    QPointer<MarkdownNavTreeView> tree(m_tree);
    if (item.type == FileSystemItemType::folder) {
        auto renaming = showRenameFolderDialog(this, m_container, item, leavingToComeBack(item.path));
        co_await renaming;
    } else {
        auto renaming = showRenameFileDialog(this, m_container, noteFileFor(item), leavingToComeBack(item.path));
        co_await renaming;
    }
    // Still under its old name (refused, failed or the same name): its row is current again.
    if (self && tree && notes_nav::findItem(m_container.read(markdownProvider).state().rootItems, item.path))
        tree->returnToLeftRow();
}

QCoro::Task<> MarkdownNavWidget::moveToChosenFolder(FileSystemItem item) {
    QPointer<MarkdownNavWidget> self(this);
    QPointer<MarkdownNavTreeView> tree(m_tree);
    ProviderContainer* container = &m_container;
    auto choosing = chooseMoveTarget(this, *container, item, leavingToComeBack(item.path));
    const std::optional<QString> target = co_await choosing;
    // No value means that no target was chosen. A value that is empty stands for the root, and
    // anything else is a folder's path, which is looked up again below because the tree may have
    // changed while the dialog was open; if the folder is gone, nothing is moved.
    if (!target || !self) co_return;
    if (target->isEmpty()) {
        auto moving = moveDroppedItemToRoot(item);
        co_await moving;
    } else if (const auto folder =
                   notes_nav::findItem(container->read(markdownProvider).state().rootItems, *target)) {
        // The folder opens, so the keyboard stays on the row in its new place.
        MarkdownNotifier& md = container->read(markdownProvider);
        // toggleFolder flips the state, so it must be called for a closed folder only; an open one
        // would be shut just as the item arrives in it.
        if (!md.state().expandedFolders.contains(folder->path)) md.toggleFolder(folder->path);
        auto moving = onDropOnFolder(item, *folder);
        co_await moving;
    }
    if (self && tree && notes_nav::findItem(container->read(markdownProvider).state().rootItems, item.path))
        tree->returnToLeftRow();
}

// ---------------------------------------------------------------------------------------------
// Drag and drop

void MarkdownNavWidget::onDragRequested(const QModelIndex& index, const QPoint& grabOffset) {
    const FileSystemItem* found = m_tree->navModel()->itemAt(index);
    if (!found || m_tree->navModel()->kindAt(index) == Kind::placeholder) return;
    // A copy, since events go on being handled during the drag and a refresh may replace the
    // model's items.
    const FileSystemItem item = *found;
    Haptics::mediumImpact(this);
    const bool dark = darkPalette(this);
    const qreal dpr = devicePixelRatioF();
    const QPixmap card = buildDragFeedback(item, dark, dpr, TextScale::of(this));
    auto* drag = new QDrag(m_tree);
    drag->setMimeData(notes_nav::makeItemMimeData(item));
    drag->setPixmap(card);
    // The pixmap is drawn at the screen's pixel ratio, while the hot spot counts in logical
    // pixels, so the card's size is converted first. On a 2x screen a card of 400 by 80 device
    // pixels counts as 200 by 40.
    drag->setHotSpot(dragHotSpot(grabOffset, card.deviceIndependentSize().toSize()));
    QPointer<MarkdownNavWidget> self(this);
    m_tree->setDraggedPath(item.path);
    if (const DragRunner& run = m_container.read(markdownNavDragRunnerProvider))
        run(drag);
    else
        drag->exec(Qt::MoveAction, Qt::MoveAction);
    // The drag ran its own event loop, in which the panel may have been destroyed. No member may
    // be touched before this check.
    if (!self) return;
    // Reached after a drop as well as after a cancelled drag, so the dimmed row and a hover mark
    // left over from either are cleared.
    m_tree->setDraggedPath(QString());
    clearDropHover();
}

notes_nav::DropTarget MarkdownNavWidget::dropTargetAt(Zone zone, const QMimeData* data, const QPoint& pos,
                                                      std::optional<FileSystemItem>* dragged,
                                                      QModelIndex* row) const {
    *row = QModelIndex();
    // Works out what a drop at `pos` would do. `row` gets the row to highlight, or an invalid
    // index. `dragged` is filled as soon as the item is known, even if no target comes out of it:
    // handleDragEvent still needs it to scroll the list.
    const std::optional<QString> path = notes_nav::itemPathFromMime(data);
    if (!path) return {};
    // Only an item of the tree the store holds moves, found by its path.
    *dragged = notes_nav::findItem(m_container.read(markdownProvider).state().rootItems, *path);
    if (!*dragged) return {};
    // Stays empty over a note, over the blank part of the list and in the other two zones;
    // chooseDropTarget then decides without a folder.
    std::optional<FileSystemItem> folderUnder;
    if (zone == Zone::tree) {
        const QModelIndex idx = m_tree->indexAt(pos);
        const MarkdownNavTreeModel* model = m_tree->navModel();
        if (idx.isValid() && model->kindAt(idx) != Kind::note) {
            folderUnder = *model->itemAt(idx); // a folder row, or the folder of a placeholder
            *row = idx;
        }
    }
    return notes_nav::chooseDropTarget(**dragged, folderUnder, true);
}

// Sets the three hover marks (toolbar, list frame, folder row) in one go, so the mark of the zone
// just left disappears when another one is set.
void MarkdownNavWidget::setZoneHover(Zone zone, bool rootHover, const QModelIndex& folderRow) {
    const bool toolbarHover = zone == Zone::toolbar && rootHover;
    if (m_toolbarHover != toolbarHover) {
        m_toolbarHover = toolbarHover;
        // The cast relies on buildToolbar having created m_toolbar as a ToolbarFrame.
        static_cast<ToolbarFrame*>(m_toolbar)->hover = toolbarHover;
        m_toolbar->update();
    }
    m_tree->setListDropHover(zone == Zone::tree && rootHover);
    m_tree->setDropHoverIndex(folderRow);
}

void MarkdownNavWidget::clearDropHover() {
    // The empty page has no hover mark of its own, so this zone together with false and an invalid
    // row switches every mark off.
    setZoneHover(Zone::empty, false, QModelIndex());
    setDragScroll(0);
}

void MarkdownNavWidget::setDragScroll(int direction) {
    // -1 scrolls up, 1 down and 0 stops. A running timer is not started again: moves arrive faster
    // than its 40 ms, and restarting it at each one would keep it from ever firing.
    m_dragScrollDirection = direction;
    if (direction == 0)
        m_dragScroll->stop();
    else if (!m_dragScroll->isActive())
        m_dragScroll->start();
}

// Handles the drag events of the three zones alike. Returning true ends the event here, so the
// watched widget's own drag handling, the tree view's included, does not see it.
bool MarkdownNavWidget::handleDragEvent(Zone zone, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // One cast serves both cases, as QDragEnterEvent derives from QDragMoveEvent.
        auto* e = static_cast<QDragMoveEvent*>(event);
        std::optional<FileSystemItem> dragged;
        QModelIndex row;
        const notes_nav::DropTarget target =
            dropTargetAt(zone, e->mimeData(), e->position().toPoint(), &dragged, &row);
        using K = notes_nav::DropTarget::Kind;
        setZoneHover(zone, target.kind == K::root, target.kind == K::folder ? row : QModelIndex());
        if (zone == Zone::tree && dragged) {
            // Height in pixels of the strips at the top and bottom of the list that make it
            // scroll. In a viewport 400 high, y = 20 scrolls up, y = 380 scrolls down and anything
            // from 28 to 372 stands still.
            constexpr int kEdge = 28;
            const int y = e->position().toPoint().y();
            setDragScroll(y < kEdge ? -1 : y > m_tree->viewport()->height() - kEdge ? 1 : 0);
        }
        if (target.kind != K::none) {
            e->setDropAction(Qt::MoveAction);
            e->accept();
        } else if (event->type() == QEvent::DragEnter && zone == Zone::tree && dragged) {
            // Rows below may still take it: keep receiving moves, refusing this point.
            e->setDropAction(Qt::IgnoreAction);
            e->accept();
        } else {
            e->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        clearDropHover();
        return true;
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        std::optional<FileSystemItem> dragged;
        QModelIndex row;
        // Worked out afresh from the drop's own position instead of taken from the last hover,
        // because the store's tree may have changed since the last move.
        const notes_nav::DropTarget target =
            dropTargetAt(zone, e->mimeData(), e->position().toPoint(), &dragged, &row);
        clearDropHover();
        using K = notes_nav::DropTarget::Kind;
        if (target.kind == K::none || !dragged) {
            e->ignore();
            return true;
        }
        e->setDropAction(Qt::MoveAction);
        // The drop is accepted before the move is carried out, as that runs on asynchronously. If
        // the store then refuses it, no bar is shown and the tree stays as it was.
        e->accept();
        if (target.kind == K::folder)
            fireAndForget(onDropOnFolder(*dragged, target.folder));
        else
            fireAndForget(moveDroppedItemToRoot(*dragged));
        return true;
    }
    default:
        return false;
    }
}

// Draws the picture for the panel's current pixel ratio. Called from applyLook for pictures that
// show or were drawn before, and from eventFilter for the others; a label that is none of the four
// is left unchanged.
void MarkdownNavWidget::paintStateIcon(QLabel* label) {
    const qreal dpr = devicePixelRatioF();
    if (label == m_searchIcon)
        label->setPixmap(MaterialIcon::pixmap(QStringLiteral("search"), notes_nav::grey(), 15, dpr));
    else if (label == m_noMatchIcon)
        label->setPixmap(MaterialIcon::pixmap(QStringLiteral("search_off"), notes_nav::grey(), 36, dpr));
    else if (label == m_emptyIcon)
        label->setPixmap(MaterialIcon::pixmap(QStringLiteral("folder_open"), notes_nav::grey(), 48, dpr));
    else if (label == m_recycleIcon)
        label->setPixmap(MaterialIcon::pixmap(QStringLiteral("auto_delete"), notes_nav::grey(), 18, dpr));
}

bool MarkdownNavWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show &&
        (watched == m_searchIcon || watched == m_noMatchIcon || watched == m_emptyIcon)) {
        auto* label = static_cast<QLabel*>(watched);
        // Only the first Show draws; later ones find a pixmap. The event is not consumed and goes
        // on to the base class below.
        if (label->pixmap().isNull()) paintStateIcon(label);
    }
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        if (watched == m_toolbar) return handleDragEvent(Zone::toolbar, event);
        if (watched == m_emptyState) return handleDragEvent(Zone::empty, event);
        if (watched == m_tree->viewport()) return handleDragEvent(Zone::tree, event);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Moves the item and reports it. The tree needs no update from here, since the store's change
// brings a refresh by itself.
QCoro::Task<> MarkdownNavWidget::onDropOnFolder(FileSystemItem dragged, FileSystemItem targetFolder) {
    QPointer<MarkdownNavWidget> self(this);
    // Copied before the wait, so the text after it does not depend on the panel's member and stays
    // in the language in which the move was made.
    const AppStrings s = m_strings;
    auto moving = m_container.read(markdownProvider).moveItem(dragged, targetFolder.path);
    const bool moved = co_await moving;
    if (!moved || !self) co_return;
    const QString name = notes_nav::displayName(dragged);
    // The names are joined with + and not put in with arg(), so a note whose name contains
    // something like %1 shows up unchanged.
    showMoveBar(s.isZh() ? QStringLiteral("已将「") + name + QStringLiteral("」移动至「") +
                               targetFolder.name + QStringLiteral("」")
                         : QStringLiteral("Moved \"") + name + QStringLiteral("\" to \"") +
                               targetFolder.name + QStringLiteral("\""));
}

QCoro::Task<> MarkdownNavWidget::moveDroppedItemToRoot(FileSystemItem item) {
    QPointer<MarkdownNavWidget> self(this);
    const AppStrings s = m_strings;
    // The empty folder path is how the root is named as a target.
    auto moving = m_container.read(markdownProvider).moveItem(item, QString());
    const bool moved = co_await moving;
    if (!moved || !self) co_return;
    const QString name = notes_nav::displayName(item);
    showMoveBar(s.isZh() ? QStringLiteral("已将「") + name + QStringLiteral("」移至根目录")
                         : QStringLiteral("Moved \"") + name + QStringLiteral("\" to Root"));
}

} // namespace kv
