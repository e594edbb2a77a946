/*
 * Runs the first-run pages from the first build to the move to the home screen. The constructor
 * creates the card, the pager, the buttons and the indicator before it calls rebuildPages, because
 * that call ends in refreshControls and resizeEvent, which use them. Buttons and arrow keys go
 * through setPage and drags through the tracker; both move the pager, and its change signal makes
 * onPosition place the page widgets. m_page is the page the controls show, and m_followsStrip
 * decides whether the strip's position may change it. Get Started writes the seen flag, and a
 * successful write leads on.
 */
#include "onboarding_screen.h"

#include "core/built_in_plugin.h"
#include "core/slot_manager.h"
#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/bar_clearance.h"
#include "platform/error_hooks.h"
#include "platform/navigator.h"
#include "platform/time_scale.h"
#include "providers/shared_preferences_provider.h"
#include "providers/strings_provider.h"
#include "providers/workspace_page_controller.h"
#include "root/home_screen.h"
#include "slots/drag_arbiter.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

namespace kv {

namespace {

// Plain text format keeps a "<" in a translation from being read as markup. An invalid colour,
// such as the one made by {}, skips the palette change, so the label keeps the colour it inherits.
QLabel* textLabel(const QString& text, int px, bool bold, const QColor& color, QWidget* parent) {
    auto l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    setScaledFont(l, px, bold ? QFont::Bold : QFont::Normal);
    if (color.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, color);
        l->setPalette(p);
    }
    return l;
}

QLabel* onboardingIcon(const QString& icon, const QColor& color, int size, QWidget* parent) {
    auto l = new QLabel(parent);
    l->setPixmap(MaterialIcon::pixmap(icon, color, size));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

/// The card itself: a rounded surface, so its shadow follows the card's outline.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // A window colour with a lightness below 128 counts as a dark theme.
    // OnboardingScreen::paintEvent makes the same test for the background behind the card, so the
    // two thresholds have to change together.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = palette().color(QPalette::Window).lightness() < 128;
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 24, 24);
        p.fillPath(path, dark ? QColor(0x1E, 0x1E, 0x22) : QColor(Qt::white));
    }
};

/// The four-mark page indicator.
class PageIndicator : public QWidget {
public:
    // Keeps a reference to the caller's page number, not a copy, so an update() is enough after
    // the number changes, and the number must exist as long as the indicator paints. The width
    // fits one 20-pixel mark, three of 8, three gaps of 8 and 4 pixels at each end: 20 + 24 + 24 +
    // 8 = 76.
    PageIndicator(const int& page, QWidget* parent) : QWidget(parent), m_page(page) {
        setFixedSize(4 * 16 + 12, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        int x = 4;
        for (int i = 0; i < OnboardingScreen::kPageCount; ++i) {
            const int w = i == m_page ? 20 : 8;
            p.setPen(Qt::NoPen);
            p.setBrush(i == m_page ? palette().color(QPalette::Highlight) : QColor(0x9E, 0x9E, 0x9E, 140));
            p.drawRoundedRect(QRectF(x, 0, w, 8), 4, 4);
            x += w + 8;
        }
    }

private:
    const int& m_page;
};

/// A page's column in a vertical scroll area named after `name`; the card shows through it.
QScrollArea* scrollingPage(QWidget* content, const QString& name, QWidget* parent) {
    // The style sheet clears the backgrounds of the scroll area, its viewport and the column by
    // object name, so the labels inside aren't matched. The introductory pages can share one name
    // because each sheet applies only within its own scroll area.
    auto scroll = new QScrollArea(parent);
    scroll->setFocusPolicy(Qt::NoFocus); // its controls are the stops
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setObjectName(name + QStringLiteral("_scroll"));
    scroll->viewport()->setObjectName(name + QStringLiteral("_viewport"));
    content->setObjectName(name);
    scroll->setStyleSheet(QStringLiteral("#%1_scroll, #%1_viewport, #%1{background:transparent;border:none;}").arg(name));
    scroll->setWidget(content);
    return scroll;
}

/// One information card of the closing page.
QWidget* infoCard(const QString& icon, const QColor& color, const QString& name, const QString& line,
                  const QString& mark, bool border, QWidget* parent) {
    auto card = new QFrame(parent);
    card->setObjectName("onboarding_info_card");
    // The selector by object name keeps the border off the labels inside: QLabel is a QFrame too,
    // and a bare border rule would reach them. The fill is the card's colour at alpha 20 of 255,
    // written as #AARRGGBB, so 2196F3 becomes #142196f3.
    card->setStyleSheet(
        QStringLiteral("#onboarding_info_card{border-radius:12px;border:%1;background:%2;}")
            .arg(border ? QStringLiteral("1px solid %1").arg(color.name()) : QStringLiteral("none"))
            .arg(QColor(color.red(), color.green(), color.blue(), 20).name(QColor::HexArgb)));
    auto row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(onboardingIcon(icon, color, 24, card));
    auto col = new QVBoxLayout;
    col->setSpacing(2);
    auto n = textLabel(name, 14, true, {}, card);
    n->setAlignment(Qt::AlignLeft);
    auto l = textLabel(line, 12, false, QColor(0x8A, 0x8F, 0x98), card);
    l->setAlignment(Qt::AlignLeft);
    col->addWidget(n);
    col->addWidget(l);
    row->addLayout(col, 1);
    row->addWidget(onboardingIcon(mark, color, 18, card));
    return card;
}

} // namespace

OnboardingScreen::OnboardingScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName("onboarding_screen");
    // Keys reach it from its buttons; it is no Tab stop of its own.
    setFocusPolicy(Qt::ClickFocus);
    m_card = new Card(this);
    m_card->setObjectName("onboarding_card");
    auto shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setBlurRadius(36);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(0, 0, 0, 70));
    m_card->setGraphicsEffect(shadow);

    m_pages = new QWidget(m_card);
    m_pages->setObjectName("onboarding_pages");
    // The pager has no client until resizeEvent attaches it with a positive width. Until then the
    // tracker refuses drags and placePages works from m_page alone.
    m_pager = std::make_unique<WorkspacePageController>(0, &container.read(timeScaleProvider));
    connect(m_pager.get(), &Listenable::changed, this, &OnboardingScreen::onPosition);
    m_tracker = std::make_unique<DragTracker>();
    m_tracker->axis = DragAxis::horizontal;
    m_tracker->onStart = [this](QPoint) {
        if (!m_pager->hasClients()) return false;
        // Set before beginDrag, so that position changes from the drag's first step on may move
        // m_page.
        m_followsStrip = true;
        m_pager->beginDrag();
        return true;
    };
    m_tracker->onUpdate = [this](double d) { m_pager->dragUpdate(d); };
    m_tracker->onEnd = [this](double v) { m_pager->endDrag(v); };
    m_tracker->onCancel = [this] { m_pager->cancelDrag(); };
    container.read(dragArbiterProvider).registerOwner(m_pages, m_tracker.get());
    m_skip = new QPushButton(m_card);
    m_skip->setObjectName("onboarding_skip");
    m_skip->setFlat(true);
    m_skip->setCursor(Qt::PointingHandCursor);
    m_next = new QPushButton(m_card);
    m_next->setObjectName("onboarding_next");
    m_next->setFlat(true);
    m_next->setCursor(Qt::PointingHandCursor);
    m_start = new QPushButton(m_card);
    m_start->setObjectName("onboarding_get_started");
    m_start->setCursor(Qt::PointingHandCursor);
    m_indicator = new PageIndicator(m_page, m_card);

    connect(m_skip, &QPushButton::clicked, this, [this] { setPage(kPageCount - 1, 400); });
    connect(m_next, &QPushButton::clicked, this, [this] { setPage(m_page + 1, 300); });
    connect(m_start, &QPushButton::clicked, this, &OnboardingScreen::finish);
    // A message shown over these pages leaves their buttons clear.
    for (QWidget* button : {static_cast<QWidget*>(m_skip), static_cast<QWidget*>(m_next), static_cast<QWidget*>(m_start)})
        keepClearOfBars(button);
    // Ctrl+Q quits from the welcome pages as from the home screen (whose layout holds its own key
    // once these pages are gone): the window closes as its close button closes it.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quit->setContext(Qt::WindowShortcut);
    connect(quit, &QShortcut::activated, this, [this] { window()->close(); });
    // New strings rebuild the pages in place. m_page and the pager are left alone, so the reader
    // stays on the same page.
    Ref(container).listen(stringsProvider, this, [this] { rebuildPages(); });
    rebuildPages();
}

// m_pages and m_tracker both still exist here: members are destroyed after this body, and child
// widgets after them, in QWidget's destructor.
OnboardingScreen::~OnboardingScreen() {
    // The tracker goes with the screen; the arbiter must not hand it another drag.
    m_container.read(dragArbiterProvider).unregisterOwner(m_pages, m_tracker.get());
}

// Replaces the page widgets but keeps the buttons, so their connections survive and only texts and
// styles change. It ends in refreshControls because new texts change the buttons' size hints and
// the new pages have no geometry yet.
void OnboardingScreen::rebuildPages() {
    const AppStrings t = m_container.read(stringsProvider).value();
    qDeleteAll(m_pageWidgets);
    m_pageWidgets.clear();
    const QColor primary = palette().color(QPalette::Highlight);
    const QColor grey = palette().color(QPalette::PlaceholderText);
    struct Intro {
        const char* icon;
        QString title, body;
    };
    const Intro intros[] = {
        {"flight_takeoff", t.onboardingWelcomeTitle(), t.onboardingWelcomeBody()},
        {"extension", t.onboardingPluginsTitle(), t.onboardingPluginsBody()},
        {"lock", t.onboardingSyncTitle(), t.onboardingSyncBody()},
    };
    for (const auto& intro : intros) {
        // Each page scrolls: in a short window at a large text size its lines need more than the card's height.
        auto page = new QWidget;
        auto col = new QVBoxLayout(page);
        col->setContentsMargins(32, 40, 32, 40);
        col->addStretch(1);
        col->addWidget(onboardingIcon(intro.icon, primary, 80, page));
        col->addSpacing(32);
        col->addWidget(textLabel(intro.title, 24, true, {}, page));
        col->addSpacing(16);
        auto body = textLabel(intro.body, 14, false, grey, page);
        col->addWidget(body);
        col->addSpacing(40);
        col->addStretch(1);
        m_pageWidgets << scrollingPage(page, QStringLiteral("onboarding_intro"), m_pages);
    }
    auto closing = new QWidget;
    auto col = new QVBoxLayout(closing);
    col->setContentsMargins(24, 20, 24, 20);
    col->addWidget(onboardingIcon("dashboard_customize", primary, 52, closing));
    col->addSpacing(16);
    col->addWidget(textLabel(t.onboardingCoreTitle(), 20, true, {}, closing));
    col->addSpacing(10);
    col->addWidget(textLabel(t.onboardingCoreDescription(), 13, false, grey, closing));
    col->addSpacing(18);
    col->addWidget(infoCard("check_box", QColor(0x21, 0x96, 0xF3), t.onboardingTodoName(),
                            t.onboardingTodoLine(), "check_circle", true, closing));
    col->addSpacing(8);
    col->addWidget(infoCard("article", QColor(0x4C, 0xAF, 0x50), t.onboardingNotesName(),
                            t.onboardingNotesLine(), "check_circle", true, closing));
    col->addSpacing(8);
    col->addWidget(infoCard("storefront", QColor(0xFF, 0x98, 0x00), t.onboardingStoreName(),
                            t.onboardingStoreLine(), "explore", false, closing));
    col->addSpacing(50);
    col->addStretch(1);
    m_pageWidgets << scrollingPage(closing, QStringLiteral("onboarding_closing"), m_pages);
    // A child added to a parent that is already visible stays hidden until shown, which matters
    // when a language change rebuilds the pages on screen.
    for (QWidget* page : m_pageWidgets)
        page->show();

    m_skip->setText(t.onboardingSkip());
    m_next->setText(t.onboardingNext());
    m_start->setText(t.onboardingGetStarted());
    setScaledFont(m_start, TextScale::kBodyPx, QFont::Bold);
    setScaledFont(m_skip, TextScale::kBodyPx);
    setScaledFont(m_next, TextScale::kBodyPx, QFont::DemiBold);
    // Each button shows a ring while it holds the keyboard focus.
    const QString ring = palette().color(QPalette::WindowText).name();
    m_start->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:20px;"
                                          "padding:12px 24px;}"
                                          "QPushButton:focus{border:2px solid %3;}")
                               .arg(primary.name(), palette().color(QPalette::HighlightedText).name(), ring));
    m_skip->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;border:none;padding:6px 10px;border-radius:8px;}"
                       "QPushButton:focus{border:2px solid %2;}")
            .arg(grey.name(), ring));
    m_next->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;border:none;padding:8px 14px;border-radius:8px;}"
                       "QPushButton:focus{border:2px solid %2;}")
            .arg(primary.name(), ring));
    refreshControls();
}

// The clamp makes Right on page 3 stay on 3. m_followsStrip is cleared before the slide starts:
// Skip on page 0 sets m_page to 3 at once, and without the clearing onPosition would take it back
// to 0 while the strip is still at 0.3. With no client attached, resizeEvent later starts the
// strip at m_page.
void OnboardingScreen::setPage(int page, int durationMs) {
    m_page = std::clamp(page, 0, kPageCount - 1);
    m_followsStrip = false;
    if (m_pager->hasClients()) m_pager->animateToPage(m_page, durationMs, QEasingCurve::InOutCubic);
    refreshControls();
}

void OnboardingScreen::onPosition() {
    if (m_followsStrip) {
        // The position counts in pages: 1.4 rounds to 1, 1.6 to 2, and an overshoot of 3.6 rounds
        // to 4 and is clamped to 3. Controls are refreshed only when the nearest page differs, not
        // at each step of the motion.
        if (const std::optional<double> page = m_pager->page()) {
            const int nearest = std::clamp(int(std::lround(*page)), 0, kPageCount - 1);
            if (nearest != m_page) {
                m_page = nearest;
                refreshControls();
            }
        }
        // The flag outlasts the release, so m_page goes on following while the strip settles, and
        // drops once the pager neither drags nor animates.
        if (!m_pager->isDragging() && !m_pager->isAnimating()) m_followsStrip = false;
    }
    placePages();
}

// With pages 400 wide and the strip at 600 pixels, page 1 lies at -200 and page 2 at 200, each
// half in view. The offset is rounded once for the whole strip, so neighbouring pages keep
// touching.
void OnboardingScreen::placePages() {
    const int w = m_pages->width(), h = m_pages->height();
    const int offset = int(std::lround(m_pager->hasClients() ? m_pager->pixels() : double(m_page * w)));
    for (int i = 0; i < m_pageWidgets.size(); ++i)
        m_pageWidgets[i]->setGeometry(i * w - offset, 0, w, h);
}

// Brings buttons, focus and indicator in line with m_page. A focused button that remains keeps the
// focus: going from page 0 to 1 with Skip focused, focusedGoes is false and Skip holds on to it.
void OnboardingScreen::refreshControls() {
    // Read before the buttons change: hiding the focused one hands the focus elsewhere.
    QWidget* focusedBefore = focusWidget();
    const bool last = m_page == kPageCount - 1;
    QPushButton* primary = last ? m_start : m_next;
    const bool focusedGoes = last ? focusedBefore == m_skip || focusedBefore == m_next : focusedBefore == m_start;
    // The page's main button takes the keyboard unless another button that stays holds it. It
    // takes it before the others hide: hiding the focused button would first hand the focus to
    // the next one in the chain, which a screen reader announces although it is going too.
    primary->setVisible(true);
    if (isVisible() &&
        (!focusedBefore || focusedBefore == this || !focusedBefore->isVisible() || focusedGoes))
        primary->setFocus(Qt::OtherFocusReason);
    m_skip->setVisible(!last);
    m_next->setVisible(!last);
    m_start->setVisible(last);
    m_indicator->update();
    // Runs the layout again for changed button texts. resizeEvent doesn't look at its argument,
    // which is what allows the null event.
    resizeEvent(nullptr);
}

// The card is at most 400 by 650 and leaves 16 pixels on each side: a screen of 1000 by 800 puts
// it at (300, 75), and one 360 wide makes it 328 wide. The lowest 80 pixels are kept from the
// pages for the bottom row.
void OnboardingScreen::resizeEvent(QResizeEvent*) {
    const int cw = std::min(400, width() - 32), ch = std::min(650, height() - 32);
    m_card->setGeometry((width() - cw) / 2, (height() - ch) / 2, cw, ch);
    m_pages->setGeometry(0, 0, cw, ch - 80);
    // The first layout with a positive width attaches the pager at m_page, so an earlier setPage
    // holds. placePages comes after this step because it reads the pager's pixels.
    if (cw > 0 && !m_pager->hasClients()) {
        m_pager->setInitialPage(m_page);
        m_pager->attach(cw, WorkspaceMultiPageScrollPhysics(0.5, kPageCount - 1));
    } else {
        m_pager->setViewport(cw);
    }
    placePages();
    const QSize skip = m_skip->sizeHint();
    m_skip->setGeometry(cw - 16 - skip.width(), 16, skip.width(), skip.height());
    m_skip->raise();
    const int rowY = ch - 30;
    m_indicator->move(24, rowY - m_indicator->height() / 2 - 20);
    for (QPushButton* b : {m_next, m_start}) {
        const QSize s = b->sizeHint();
        b->setGeometry(cw - 24 - s.width(), rowY - 20 - s.height() / 2, s.width(), s.height());
    }
}

void OnboardingScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    p.fillRect(rect(), dark ? QColor(0x12, 0x12, 0x14) : QColor(0xF2, 0xF3, 0xF7));
}

void OnboardingScreen::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Right) return setPage(m_page + 1);
    if (e->key() == Qt::Key_Left) return setPage(m_page - 1);
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Enter presses the focused button, else the page's main one.
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        QPushButton* target =
            focused && focused->isVisible() ? focused : (m_page == kPageCount - 1 ? m_start : m_next);
        target->click();
        return;
    }
    QWidget::keyPressEvent(e);
}

void OnboardingScreen::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Focus is shown from the start: the page's main button holds it.
    QTimer::singleShot(
        0, this, [this] { (m_page == kPageCount - 1 ? m_start : m_next)->setFocus(Qt::OtherFocusReason); });
}

// Ignores a second press while the write is under way. A QCoro task runs at once up to its first
// suspension, so m_finishing is already set when this returns.
void OnboardingScreen::finish() {
    if (m_finishing) return;
    fireAndForget(finishAfterWrite());
}

// The plugins and tabs are set before the write. m_finishing is cleared before the result is
// examined, so after a failed write Get Started can be pressed again and asks for the same plugin
// states.
QCoro::Task<> OnboardingScreen::finishAfterWrite() {
    m_finishing = true;
    auto& manager = m_container.read(slotManagerProvider);
    manager.togglePlugin(plugin_ids::systemNav, true);
    manager.togglePlugin(plugin_ids::systemList, true);
    manager.setActiveTab(KalmoSlot::navigation, plugin_ids::systemNav);
    manager.setActiveTab(KalmoSlot::workspace, plugin_ids::systemList);
    // The screen may be deleted during the wait. This pointer lives in the coroutine, so it can be
    // tested before a member is touched.
    QPointer<OnboardingScreen> self(this);
    auto write = m_container.read(sharedPreferencesProvider).setBool(kSeenKey, true);
    const bool written = co_await write;
    if (!self) co_return;
    m_finishing = false;
    if (!written) {
        // The screen stays; the error goes to the handler of uncaught errors.
        ErrorHooks::reportUncaught(
            std::make_exception_ptr(std::runtime_error("cannot write " + kSeenKey.toStdString())));
        co_return;
    }
    // A screen hidden during the write replaces nothing, and HomeScreen is created only when a
    // navigator is there to take it.
    if (!isVisible()) co_return;
    if (Navigator* nav = Navigator::of(this)) nav->replaceAll(new HomeScreen(m_container));
}

} // namespace kv
