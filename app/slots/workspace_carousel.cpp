#include "workspace_carousel.h"

#include "core/slot_manager.h"
#include "platform/focus_scope.h"
#include "providers/general_settings_provider.h"
#include "providers/strings_provider.h"
#include "providers/workspace_page_controller.h"
#include "screens/storefront_dialog.h"
#include "slots/plugin_container_content.h"
#include "widgets/accessible_roles.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QApplication>
#include <QGraphicsEffect>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <cmath>

namespace kv {

namespace {
const QColor kOrange(0xFF, 0x98, 0x00);

/// How long the position must rest before the pages are drawn live again.
constexpr int kMotionEndMs = 150;

/// Draws its widget from one rendering of it, taken before the frame is painted (`capture`), never
/// while the window is being painted: a page drawn through an effect of its own inside the window's
/// paint would have the effects inside the page (faded gutters, shadows) open a second painter on
/// the window's paint device.
///
/// The effect's source keeps the rendering in the pixmap cache and drops it from there as soon as
/// the widget or anything inside it is marked dirty; the copy held here is then the only one left,
/// which tells that the picture no longer shows the page (`isCurrent`).
class PagePicture : public QGraphicsEffect {
public:
    bool isCurrent() const { return !m_picture.isNull() && !m_picture.isDetached(); }

    /// Renders `page`, which carries this effect, into the picture. Runs outside any paint. False
    /// when the cache did not keep the picture: it can then never be known to be current.
    bool capture(QWidget* page) {
        // Drawing one pixel of the page's parent into a probe runs `draw` with the source ready;
        // `draw` then renders the whole page into a picture of its own and leaves the probe blank.
        // (Rendering the page itself would not do: a widget that is being rendered renders nothing
        // more of itself, and the picture would come out blank.)
        QWidget* parent = page->parentWidget();
        if (!parent) return false;
        const qreal dpr = page->devicePixelRatioF();
        const int side = int(std::ceil(dpr));
        QPixmap probe(side, side);
        probe.setDevicePixelRatio(dpr);
        probe.fill(Qt::transparent);
        m_capturing = true;
        parent->render(&probe, QPoint(), QRegion(QRect(page->pos(), QSize(1, 1))), QWidget::DrawChildren);
        m_capturing = false;
        return isCurrent();
    }

protected:
    void draw(QPainter* painter) override {
        if (m_capturing) {
            m_picture = sourcePixmap(Qt::LogicalCoordinates, &m_offset, QGraphicsEffect::NoPad);
            return;
        }
        // A page marked dirty after the frame's pictures were taken shows its last picture for
        // this frame; the next frame takes it again.
        if (!m_picture.isNull()) painter->drawPixmap(m_offset, m_picture);
    }

private:
    QPixmap m_picture;
    QPoint m_offset;
    bool m_capturing = false;
};
} // namespace

Haptics::Kind workspacePageHaptic(int distance, double s) {
    if (distance > 2 || s > 0.75) return Haptics::Kind::heavy;
    if (distance > 1 || s > 0.45) return Haptics::Kind::medium;
    return Haptics::Kind::light;
}

WorkspaceCarousel::WorkspaceCarousel(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_controller(container.read(workspacePageControllerProvider)),
      m_controllerAlive(&m_controller) {
    setObjectName("workspace_carousel");
    setAttribute(Qt::WA_StyledBackground, false);

    m_tracker.axis = DragAxis::horizontal;
    m_tracker.onStart = [this](QPoint) {
        if (!m_controller.hasClients() || width() <= 0) return false;
        m_controller.beginDrag();
        return true;
    };
    m_tracker.onUpdate = [this](double d) { m_controller.dragUpdate(d); };
    m_tracker.onEnd = [this](double v) { m_controller.endDrag(v); };
    m_tracker.onCancel = [this] { m_controller.cancelDrag(); };
    container.read(dragArbiterProvider).registerOwner(this, &m_tracker);

    Ref ref(container);
    auto& manager = ref.listen(slotManagerProvider, this, [this] { refresh(); });
    ref.listen(stringsProvider, this, [this] {
        // The cards carry texts: rebuild them in the new language.
        for (Page& p : m_pages)
            if (!p.plugin && p.holder) delete p.holder;
        placePages();
    });
    auto& settings = ref.listen(generalSettingsProvider, this, [this] {
        const double s = m_container.read(generalSettingsProvider).state().swipeSensitivity;
        if (s == m_sensitivity) return;
        m_sensitivity = s;
        m_controller.setPhysics(WorkspaceMultiPageScrollPhysics(s, double(m_pages.size() - 1)));
    });
    m_sensitivity = settings.state().swipeSensitivity;
    connect(&m_controller, &Listenable::changed, this, &WorkspaceCarousel::onPosition);
    m_motionEnd.setSingleShot(true);
    m_motionEnd.setInterval(kMotionEndMs);
    connect(&m_motionEnd, &QTimer::timeout, this, &WorkspaceCarousel::endMotionWhenAtRest);
    m_lastActive = manager.state().activeChannelIndex;
    refresh();
}

WorkspaceCarousel::~WorkspaceCarousel() {
    if (!m_controllerAlive) return;
    disconnect(m_controllerAlive, nullptr, this, nullptr);
    m_controllerAlive->detach();
}

QStringList WorkspaceCarousel::channels() const {
    QStringList ids;
    for (const Page& p : m_pages)
        ids << p.id;
    return ids;
}

QWidget* WorkspaceCarousel::pageFor(const QString& id) const {
    for (const Page& p : m_pages)
        if (p.id == id) return p.widget;
    return nullptr;
}

void WorkspaceCarousel::refresh() {
    const PluginState& st = m_container.read(slotManagerProvider).state();
    // Pages follow the channel list; a page whose plugin stays the same keeps its screen.
    QList<Page> pages;
    for (const QString& id : st.workspaceChannels) {
        PluginPtr plugin;
        for (const auto& p : st.installedPlugins)
            if (p->id() == id) {
                plugin = p;
                break;
            }
        Page page{id, plugin, nullptr, nullptr};
        for (Page& old : m_pages)
            if (old.id == id && old.plugin == plugin && old.widget) {
                page.holder = old.holder;
                page.widget = old.widget;
                old.holder = nullptr;
                break;
            }
        pages.append(page);
    }
    for (Page& old : m_pages)
        if (old.holder) delete old.holder;
    m_pages = pages;
    m_controller.setPhysics(WorkspaceMultiPageScrollPhysics(m_sensitivity, double(m_pages.size() - 1)));

    if (st.activeChannelIndex != m_lastActive) {
        m_lastActive = st.activeChannelIndex;
        onActiveChannel(st.activeChannelIndex);
    }
    placePages();
}

void WorkspaceCarousel::onActiveChannel(int index) {
    // A channel the carousel reported itself is where the position is going, or has been.
    if (m_reporting || !m_controller.hasClients()) return;
    const int current = roundHalfAway(m_controller.pageOrInitial());
    if (current != index) m_controller.animateToPage(index, 280, QEasingCurve::OutCubic);
}

void WorkspaceCarousel::attach() {
    if (m_controller.hasClients()) {
        m_quiet = true;
        m_controller.setViewport(width());
        m_quiet = false;
        return;
    }
    m_quiet = true;
    // A carousel shown for the first time opens on the active channel, which may have changed
    // since the controller was made.
    if (!m_controller.wasEverAttached())
        m_controller.setInitialPage(m_container.read(slotManagerProvider).state().activeChannelIndex);
    m_controller.attach(width(), WorkspaceMultiPageScrollPhysics(m_sensitivity, double(m_pages.size() - 1)));
    m_lastReported = roundHalfAway(m_controller.pageOrInitial());
    m_quiet = false;
    placePages();
}

void WorkspaceCarousel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (width() > 0) attach();
    placePages();
}

void WorkspaceCarousel::onPosition() {
    if (!m_quiet) beginMotion();
    placePages();
    if (m_quiet || !m_controller.page()) return;
    const int page = roundHalfAway(*m_controller.page());
    if (m_controller.channelHeld()) {
        // The gesture moving the position switches the channel itself when it ends.
        m_lastReported = page;
        return;
    }
    if (page == m_lastReported || m_reporting) return;
    // A motion passes every page between where it was and where it is, even when a late frame
    // moves it by more than a page: each one is reported on the way. A jump reports where it lands.
    const bool passing = m_controller.isMotionFrame();
    const QPointer<WorkspaceCarousel> alive(this);
    m_reporting = true;
    for (int now = page; now != m_lastReported; now = roundHalfAway(m_controller.pageOrInitial())) {
        m_lastReported = passing ? m_lastReported + (now > m_lastReported ? 1 : -1) : now;
        reportPage(m_lastReported);
        if (!alive) return;
    }
    m_reporting = false;
}

void WorkspaceCarousel::reportPage(int page) {
    auto& manager = m_container.read(slotManagerProvider);
    const int active = manager.state().activeChannelIndex;
    if (page == active || page < 0 || page >= m_pages.size()) return;
    Haptics::impact(this, workspacePageHaptic(std::abs(page - active), m_sensitivity));
    manager.switchChannel(page);
}

void WorkspaceCarousel::beginMotion() {
    m_motionEnd.start();
    if (m_inMotion) return;
    m_inMotion = true;
    m_framesInMotion = 0;
    m_drawnLive.clear();
    // The pictures of the pages in view must stay in the pixmap cache while the position moves.
    const qreal dpr = devicePixelRatioF();
    const qint64 pictureKb = qint64(width() * dpr) * qint64(height() * dpr) * 4 / 1024;
    const qint64 wantedKb = 10240 + 3 * pictureKb;
    if (QPixmapCache::cacheLimit() < wantedKb)
        QPixmapCache::setCacheLimit(int(std::min<qint64>(wantedKb, 1 << 20)));
    // The pictures are taken when the window is about to paint a frame, before it paints.
    m_paintingWindow = window();
    m_paintingWindow->installEventFilter(this);
}

bool WorkspaceCarousel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::UpdateRequest && watched == m_paintingWindow && m_inMotion) preparePictures();
    return QWidget::eventFilter(watched, event);
}

void WorkspaceCarousel::preparePictures() {
    // The first frame of a motion draws the pages live, as at rest; then one picture a frame. A
    // page whose picture is missing or stale and finds the budget spent is drawn live in that
    // frame, which paints only its visible part.
    int budget = m_framesInMotion++ == 0 ? 0 : 1;
    for (const Page& p : m_pages) {
        QWidget* page = p.widget;
        if (!page || !p.holder || !p.holder->isVisible() || m_drawnLive.contains(page)) continue;
        auto* picture = dynamic_cast<PagePicture*>(page->graphicsEffect());
        // A page with an effect of its own is drawn live.
        if (!picture && page->graphicsEffect()) continue;
        if (picture && picture->isCurrent()) continue;
        if (budget <= 0) {
            if (picture) page->setGraphicsEffect(nullptr);
            continue;
        }
        --budget;
        if (!picture) {
            picture = new PagePicture;
            page->setGraphicsEffect(picture);
        }
        if (!picture->capture(page)) {
            // A picture the cache did not keep can never be known to be current: draw live.
            page->setGraphicsEffect(nullptr);
            m_drawnLive.insert(page);
        }
    }
}

void WorkspaceCarousel::endMotionWhenAtRest() {
    if (m_controller.isDragging() || m_controller.isAnimating()) {
        m_motionEnd.start();
        return;
    }
    m_inMotion = false;
    if (m_paintingWindow) m_paintingWindow->removeEventFilter(this);
    m_paintingWindow = nullptr;
    m_drawnLive.clear();
    for (const Page& p : m_pages)
        if (p.widget && dynamic_cast<PagePicture*>(p.widget->graphicsEffect()))
            p.widget->setGraphicsEffect(nullptr);
}

void WorkspaceCarousel::placePages() {
    const int W = width(), H = height();
    // Pages are built once the carousel has been laid out and holds the position.
    if (W <= 0 || !m_controller.hasClients()) return;
    const double pixels = m_controller.pixels();
    const double page = pixels / W;
    // Pages come into view before others leave it, so a page that leaves with the keyboard can hand
    // it to the one shown.
    QList<QWidget*> leaving;
    QWidget* shown = nullptr;
    // Where a switch is heading while the pages slide past others (the active channel changes
    // to each page passed on the way).
    const int heading = m_controller.animationTargetPage();
    const int destination = heading >= 0 ? heading : m_container.read(slotManagerProvider).state().activeChannelIndex;
    for (int i = 0; i < m_pages.size(); ++i) {
        Page& p = m_pages[i];
        // A page is in view when it overlaps the viewport.
        const bool inView = std::abs(i - page) < 1.0;
        if (!p.widget && !inView) continue;
        buildPage(p);
        QWidget* h = p.holder;
        if (!inView) {
            if (h->isVisible()) leaving << h;
            continue;
        }
        h->setGeometry(int(std::lround(i * W - pixels)), 0, W, H);
        if (!h->isVisible()) h->show();
        if (std::abs(i - page) < 0.5 && i == destination) shown = h;
    }
    for (QWidget* h : leaving) {
        // Hiding the page that holds the keyboard would make Qt pass the focus along the chain,
        // through controls of other panes that a screen reader announces on the way: the page in
        // view takes it now when it is the one the switch heads for (not a page slid past on the
        // way), else it is let go quietly and the channel's content takes it once shown.
        if (QWidget* f = QApplication::focusWidget(); f && h->isAncestorOf(f)) {
            if (QWidget* target = paneFocusTarget(shown)) {
                target->setFocus(Qt::OtherFocusReason);
            } else {
                // Letting go of the focus tells the bus that the control losing it is focused:
                // nothing of it is told (the control taking the keyboard next is heard).
                beginQuietBuild(nullptr);
                f->clearFocus();
                endQuietBuild();
            }
        }
        h->hide();
    }
}

QWidget* WorkspaceCarousel::buildPage(Page& page) {
    if (page.widget) return page.widget;
    // The page moves inside a holder of its own, so moving it never marks the page itself for
    // repainting and its picture stays valid.
    auto* holder = new QWidget(this);
    holder->setObjectName("workspace_page_holder");
    holder->hide();
    auto* fill = new QVBoxLayout(holder);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->setSpacing(0);
    QWidget* w;
    if (page.plugin) {
        w = buildPluginContainerContent(*page.plugin, m_container, holder);
        w->setParent(holder);
        if (w->objectName().isEmpty()) w->setObjectName("slot_content_" + page.plugin->id());
        ++m_screensBuilt;
    } else {
        w = buildCard(holder);
    }
    fill->addWidget(w);
    w->show();
    page.holder = holder;
    page.widget = w;
    return w;
}

QWidget* WorkspaceCarousel::buildCard(QWidget* holder) {
    const AppStrings texts = m_container.read(stringsProvider).value();
    auto card = new QWidget(holder);
    card->setObjectName("workspace_uninstalled_card");
    auto lay = new QVBoxLayout(card);
    lay->setContentsMargins(32, 32, 32, 32);
    lay->setSpacing(0);
    lay->addStretch(1);
    auto circle = new QLabel(card);
    circle->setFixedSize(64, 64);
    circle->setAlignment(Qt::AlignCenter);
    QColor tint = kOrange;
    tint.setAlphaF(0.15);
    circle->setStyleSheet(QString("background:%1;border-radius:32px;").arg(tint.name(QColor::HexArgb)));
    circle->setPixmap(MaterialIcon::pixmap("storefront", kOrange, 32));
    lay->addWidget(circle, 0, Qt::AlignHCenter);
    lay->addSpacing(16);
    auto title = new QLabel(texts.channelNotes(), card);
    title->setObjectName("workspace_uninstalled_title");
    title->setTextFormat(Qt::PlainText);
    setScaledFont(title, 18, QFont::Bold);
    lay->addWidget(title, 0, Qt::AlignHCenter);
    lay->addSpacing(8);
    auto hint = new QLabel(texts.availableInExtensionHub(), card);
    hint->setObjectName("workspace_uninstalled_hint");
    hint->setTextFormat(Qt::PlainText);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setForegroundRole(QPalette::PlaceholderText);
    setScaledFont(hint, 13);
    lay->addWidget(hint, 0, Qt::AlignHCenter);
    lay->addSpacing(24);
    auto button =
        new QPushButton(MaterialIcon::icon("shopping_bag", palette().color(QPalette::ButtonText), 18),
                        texts.goEnable(), card);
    button->setObjectName("workspace_uninstalled_hub_button");
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, [this] { showStorefrontDialog(m_container, this, 0); });
    lay->addWidget(button, 0, Qt::AlignHCenter);
    lay->addStretch(1);
    return card;
}

} // namespace kv
