/*
 * Paints the three-part capsule and turns taps, keys and horizontal drags on it into carousel
 * moves and channel switches. The segments are buttons that take the input, while paintEvent draws
 * the capsule, thumb and icons underneath from position(). Taps go through selectWorkspaceChannel.
 * Drags come in through m_tracker as dragStart, dragUpdate, then dragEnd or dragCancel, and the
 * later steps do nothing unless a drag is under way. Changes in the providers or the page
 * controller lead to a refresh or a repaint, which keeps the thumb on the carousel's page.
 */
#include "mode_switcher_widget.h"

#include "core/built_in_plugin.h"
#include "core/mode_switcher_rules.h"
#include "core/slot_manager.h"
#include "platform/haptics.h"
#include "platform/scaffold_messenger.h"
#include "providers/general_settings_provider.h"
#include "providers/strings_provider.h"
#include "providers/workspace_page_controller.h"
#include "screens/storefront_dialog.h"
#include "widgets/accessible_roles.h"
#include "widgets/material_icon.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace kv {

using R = ModeSwitcherRules;

namespace {
const QColor kOrange(0xFF, 0x98, 0x00);
// Indexed by channel, so the order must match the tips in refresh() and the indexes given to
// switchChannel.
const char* const kIcons[3] = {"check_box", "article", "dashboard"};
constexpr int kIconSize = 17;
} // namespace

void CapsuleSegment::paintEvent(QPaintEvent*) {
    // Without focus nothing is painted, and the capsule below shows through.
    if (!hasFocus()) return;
    // The keyboard focus: a ring inside the segment.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight));
    pen.setWidthF(1.5);
    p.setPen(pen);
    p.drawRoundedRect(QRectF(rect()).adjusted(3, 4, -3, -4), 10, 10);
}

ModeSwitcherWidget::ModeSwitcherWidget(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container),
      m_controller(&container.read(workspacePageControllerProvider)) {
    setObjectName("mode_switcher");
    setAttribute(Qt::WA_TranslucentBackground);
    // For a reader: a row of tabs, the current channel's the selected one.
    ensureAccessibleRoles();
    setProperty("kvAccessibleRole", int(QAccessible::PageTabList));
    for (int i = 0; i < 3; ++i) {
        auto seg = new CapsuleSegment(this);
        seg->setObjectName(QStringLiteral("mode_switcher_segment_%1").arg(i));
        seg->setProperty("kvAccessibleRole", int(QAccessible::PageTab));
        // Tab reaches the segment but a click does not focus it, so a tap leaves no focus ring
        // behind.
        seg->setFocusPolicy(Qt::TabFocus);
        seg->setCursor(Qt::PointingHandCursor);
        connect(seg, &QAbstractButton::clicked, this, [this, i] { handleChannelSelection(i); });
        m_segments[i] = seg;
    }

    m_tracker.axis = DragAxis::horizontal;
    m_tracker.onStart = [this](QPoint start) {
        dragStart(start.x());
        return true;
    };
    // The tracker reports steps, while dragUpdate wants a position. m_x holds the last one: a
    // start at 50 followed by steps of 4 and 6 gives 54, then 60.
    m_tracker.onUpdate = [this](double delta) { dragUpdate(m_x + delta); };
    m_tracker.onEnd = [this](double v) { dragEnd(v); };
    m_tracker.onCancel = [this] { dragCancel(); };
    container.read(dragArbiterProvider).registerOwner(this, &m_tracker);

    Ref ref(container);
    ref.listen(slotManagerProvider, this, [this] { refresh(); });
    ref.listen(stringsProvider, this, [this] { refresh(); });
    ref.listen(generalSettingsProvider, this, [this] { update(); });
    connect(m_controller, &Listenable::changed, this, qOverload<>(&QWidget::update));
    // Needs all three segments to exist, since it writes to each of them.
    refresh();
}

ModeSwitcherWidget::~ModeSwitcherWidget() = default;

// While the widget has no parent, window() is the widget itself, so its own width counts.
double ModeSwitcherWidget::windowWidth() const {
    return window() ? window()->width() : width();
}

double ModeSwitcherWidget::capsuleWidth() const {
    return R::capsuleWidth(windowWidth());
}

QSize ModeSwitcherWidget::sizeHint() const {
    return QSize(int(capsuleWidth()), int(R::kHeight));
}

double ModeSwitcherWidget::sensitivity() const {
    return m_container.read(generalSettingsProvider).state().swipeSensitivity;
}

// Fractional while the carousel is between pages: 1.5 is halfway from notes to the dashboard.
double ModeSwitcherWidget::position() const {
    if (m_controller) {
        if (auto p = m_controller->page()) return *p;
    }
    return m_container.read(slotManagerProvider).state().activeChannelIndex;
}

bool ModeSwitcherWidget::notesAvailable() const {
    return m_container.read(slotManagerProvider).isPluginInstalled(plugin_ids::markdownWorkspace);
}

void ModeSwitcherWidget::refresh() {
    const AppStrings texts = m_container.read(stringsProvider).value();
    const QString tips[3] = {texts.channelTasks(),
                             notesAvailable() ? texts.channelNotes() : texts.availableInExtensionHub(),
                             texts.channelDashboard()};
    const int current = m_container.read(slotManagerProvider).state().activeChannelIndex;
    for (int i = 0; i < 3; ++i) {
        m_segments[i]->setToolTip(tips[i]);
        m_segments[i]->setAccessibleName(tips[i]);
        // Goes by the active channel and not by position(), so a reader does not hear the
        // selection change while the thumb is only being dragged.
        setAccessibleSelected(m_segments[i], i == current);
    }
    setAccessibleName(texts.generalWorkspaceSwitcher());
    updateGeometry();
    update();
}

void ModeSwitcherWidget::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The capsule's width follows the window's.
    if (window() != m_watchedWindow) {
        // Moves the filter along when the widget lands in another window, so resizes of the old
        // one no longer count. The QPointer is null if that window is already gone.
        if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
}

bool ModeSwitcherWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::Resize) {
        // The layout needs the new size hint, and the segments are placed at once because the
        // capsule's width can change while the widget's own size, and so resizeEvent, does not.
        updateGeometry();
        placeSegments();
    }
    return QWidget::eventFilter(watched, event);
}

void ModeSwitcherWidget::handleChannelSelection(int index) {
    selectWorkspaceChannel(m_container, this, index);
}

bool selectWorkspaceChannel(ProviderContainer& container, QWidget* context, int index) {
    auto& manager = container.read(slotManagerProvider);
    if (index != 1 || manager.isPluginInstalled(plugin_ids::markdownWorkspace)) {
        Haptics::selectionClick(context);
        auto& controller = container.read(workspacePageControllerProvider);
        // With no carousel attached there is nothing to animate, but the channel below still
        // switches.
        if (controller.hasClients()) controller.animateToPage(index, 260, QEasingCurve::OutCubic);
        manager.switchChannel(index);
        return true;
    }
    ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState();
    if (!messenger) return false;
    messenger->hideCurrentSnackBar();
    const AppStrings texts = container.read(stringsProvider).value();
    const double w = context && context->window() ? context->window()->width() : 800;
    SnackBar bar;
    bar.text = texts.availableInExtensionHub();
    bar.icon = MaterialIcon::icon("storefront", kOrange, 20);
    bar.actionLabel = texts.goEnable();
    bar.actionColor = kOrange;
    // Windows wider than 400 get a bar of 340; others keep 32 free, so 360 gives 328. With no
    // window the assumed 800 leads to 340.
    bar.width = int(w > 400 ? 340 : w - 32);
    bar.durationMs = 4000;
    bar.persistent = true;
    bar.elideText = true;
    ProviderContainer* c = &container;
    // The bar can outlive the widget that asked for it; the QPointer then turns null and does not
    // dangle. The container is held by plain pointer and must outlive the bar.
    QPointer<QWidget> from = context;
    bar.onAction = [c, from] { showStorefrontDialog(*c, from, 0); };
    messenger->showSnackBar(bar);
    return false;
}

void ModeSwitcherWidget::dragStart(double x) {
    m_isDragging = true;
    m_dragStartX = m_lastDragX = m_x = x;
    m_lastUpdateTime.start();
    const double start = position();
    // Taken from the page shown, which may be fractional if the carousel is still moving, so the
    // scrub starts without a jump.
    m_dragStartPage = m_dragPage = start;
    // The nearest page counts as already felt, so the first tick comes when the drag reaches
    // another one.
    m_lastHapticIndex = int(std::lround(start));
}

void ModeSwitcherWidget::dragUpdate(double x) {
    if (!m_isDragging) return;
    m_x = x;
    // Time since the previous step, in seconds; 12 pixels in 0.016 s make a speed of 750. The zero
    // check avoids a division by zero when two steps share one clock reading.
    const double dt = m_lastUpdateTime.nsecsElapsed() / 1e9;
    const double speed = dt > 0 ? std::abs(x - m_lastDragX) / dt : 0;
    m_lastDragX = x;
    m_lastUpdateTime.start();
    const double s = sensitivity();
    // Worked out from the whole distance since the start and not added up step by step, so errors
    // do not build up and moving back to the start point undoes the shift.
    const double page =
        R::scrubPage(m_dragStartPage, x - m_dragStartX, segmentWidth(), s, R::overshootLimit(speed, s));
    m_dragPage = page;
    if (m_controller && m_controller->hasClients() && m_controller->viewport() > 0) {
        // Page to scroll offset: a viewport of 800 at page 1.25 gives 1000. The clamp lets the
        // carousel go at most 60 pixels past either end.
        const double pixels = std::clamp(m_controller->viewport() * page, m_controller->minExtent() - 60,
                                         m_controller->maxExtent() + 60);
        m_controller->jumpTo(pixels);
    }
    // Clamped before rounding so that overshoot gives no extra tick: -0.7 counts as page 0 and 2.6
    // as page 2.
    const int k = int(std::lround(std::clamp(page, 0.0, 2.0)));
    if (k != m_lastHapticIndex) {
        m_lastHapticIndex = k;
        Haptics::impact(this, R::scrubTick(speed, s));
    }
    update();
}

void ModeSwitcherWidget::dragEnd(double velocity) {
    if (!m_isDragging) return;
    m_isDragging = false;
    const auto end = R::classifyDragEnd(m_dragPage, m_dragStartPage, velocity, sensitivity());
    Haptics::impact(this, end.haptic);
    // Without the plugin the drag ends like a tap on notes: the hint is shown and switchChannel is
    // not called, so the active channel stays.
    if (end.target == 1 && !notesAvailable()) {
        handleChannelSelection(1);
        // The carousel rests where it is: back on a page.
        if (m_controller) m_controller->settle();
        return;
    }
    if (m_controller && m_controller->hasClients())
        m_controller->animateToPage(end.target, end.durationMs, QEasingCurve(end.curve));
    // Runs even without a carousel, so the active channel always follows the chosen target here.
    m_container.read(slotManagerProvider).switchChannel(end.target);
}

// Leaves the active channel alone, as no target was chosen.
void ModeSwitcherWidget::dragCancel() {
    if (!m_isDragging) return;
    m_isDragging = false;
    // The carousel comes to rest by itself from where the scrub left it.
    if (m_controller) m_controller->settle();
}

void ModeSwitcherWidget::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    placeSegments();
}

void ModeSwitcherWidget::placeSegments() {
    // The segments sit over the capsule, centred in the widget.
    // The header may squeeze the capsule below its width when the window is crowded.
    const double C = std::min<double>(capsuleWidth(), width()), H = R::kHeight, S = C / 3;
    // Centres the capsule: 300 wide in a widget of 320 starts at 10, with segments at 10, 110 and
    // 210.
    const double left = (width() - C) / 2, top = (height() - H) / 2;
    for (int i = 0; i < 3; ++i)
        m_segments[i]->setGeometry(int(left + i * S), int(top), int(S), int(H));
}

void ModeSwitcherWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The same width as in placeSegments; the two must agree, or clicks would miss the painted
    // segments.
    const double C = std::min<double>(capsuleWidth(), width());
    const double H = R::kHeight;
    const QRectF capsule((width() - C) / 2, (height() - H) / 2, C, H);
    const double S = C / 3;

    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    p.setPen(QPen(dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 20), 1));
    p.setBrush(dark ? QColor(255, 255, 255, 18) : QColor(0, 0, 0, 12));
    // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it sharp and
    // inside the capsule.
    p.drawRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), H / 2, H / 2);

    const double inner = C - 2;
    const double pos = position();
    const double thumbW = inner / 3;
    // One pixel for the outline and two of gap on top, and the same below, hence a height of H -
    // 6. A capsule 302 wide gives an inner width of 300 and a thumb of 100.
    const QRectF thumb(capsule.left() + 1 + R::thumbLeft(pos, inner), capsule.top() + 1 + 2, thumbW,
                       H - 2 - 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, dark ? 60 : 18)); // a soft shadow under the thumb
    p.drawRoundedRect(thumb.translated(0, 1), thumb.height() / 2, thumb.height() / 2);
    p.setBrush(dark ? QColor(255, 255, 255, 40) : palette().color(QPalette::Base));
    p.drawRoundedRect(thumb, thumb.height() / 2, thumb.height() / 2);

    const QColor primary = palette().color(QPalette::Highlight);
    const QColor muted(0x9E, 0x9E, 0x9E);
    const bool notes = notesAvailable();
    for (int i = 0; i < 3; ++i) {
        // Follows the thumb and not the active channel, so the colours change during a drag.
        const QColor color = R::closeness(pos, i) > 0.6 ? primary : muted;
        const QRectF seg(capsule.left() + i * S, capsule.top(), S, H);
        const QRectF icon(seg.center().x() - kIconSize / 2.0, seg.center().y() - kIconSize / 2.0, kIconSize,
                          kIconSize);
        p.drawPixmap(icon.toRect(), MaterialIcon::pixmap(kIcons[i], color, kIconSize, devicePixelRatioF()));
        // An orange dot marks notes as not installed; it has no outline because the pen was
        // switched off for the thumb.
        if (i == 1 && !notes) {
            p.setBrush(kOrange);
            p.drawEllipse(QRectF(icon.right() + 3, icon.top() + 1, 5, 5));
        }
    }
}

} // namespace kv
