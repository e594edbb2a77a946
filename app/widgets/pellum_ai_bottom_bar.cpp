/*
 * Turns presses, drags and state changes on the dock bar into channel changes and callbacks. A
 * sideways drag runs through startDrag, updateDrag and then endDrag or cancelDrag; these share the
 * start channel, the summed offset and the pending step, and leave the arithmetic to the stateless
 * DockDragRules. Meanwhile the channel strip covers the "Ask AI" pill and shows where a release by
 * distance would land. Outside a drag, the icons and texts are rebuilt from the strings, the
 * palette and the active channel.
 */
#include "pellum_ai_bottom_bar.h"

#include "core/slot_manager.h"
#include "core/text_scale.h"
#include "core/workspace_page_physics.h"
#include "platform/provider_container.h"
#include "platform/time_scale.h"
#include "providers/strings_provider.h"
#include "providers/workspace_page_controller.h"
#include "widgets/material_icon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace kv {

// --- Rules ----------------------------------------------------------------------------------

int DockDragRules::rawStep(double offset) {
    // The wider limit is tested first, because an offset of -120 also passes the -30 test. The
    // comparisons are strict, so exactly -30 is still no step.
    if (offset < -105) return 2;
    if (offset < -30) return 1;
    if (offset > 105) return -2;
    if (offset > 30) return -1;
    return 0;
}

// Clamps the resulting channel and gives back the difference. From channel 1 of 3, a step of 2
// becomes 1; from channel 2 it becomes 0, so updateDrag sees no new step at the end of the row.
int DockDragRules::clampStep(int start, int step, int channelCount) {
    if (channelCount <= 0) return 0;
    return std::clamp(start + step, 0, channelCount - 1) - start;
}

// The double steps come before the single ones, and in each pair forward comes before back. When
// speed and distance disagree the order decides: velocity -200 with offset 120 fails both tests of
// the first line and passes the second, giving 1 although the distance alone means -2.
int DockDragRules::releaseStep(double velocity, double offset) {
    if (velocity < -600 || offset < -105) return 2;
    if (velocity < -160 || offset < -30) return 1;
    if (velocity > 600 || offset > 105) return -2;
    if (velocity > 160 || offset > 30) return -1;
    return 0;
}

// The inner max keeps the upper bound from falling below 0, which std::clamp does not allow. With
// no channels the result is therefore 0.
int DockDragRules::target(int start, int step, int channelCount) {
    return std::clamp(start + step, 0, std::max(0, channelCount - 1));
}

double DockDragRules::page(int start, double offset, int channelCount) {
    return std::clamp(start - offset / kPixelsPerChannel, 0.0, double(std::max(0, channelCount - 1)));
}

// The carousel's page wins over the active channel because a drag may begin while the carousel is
// still between two pages.
int DockDragRules::startChannel(std::optional<double> page, int activeChannel) {
    return page ? roundHalfAway(*page) : activeChannel;
}

// Step 0 has its own feedback, since the pending step can return to 0 when the pointer is moved
// back towards where it began.
Haptics::Kind DockDragRules::stepHaptic(int step) {
    const int magnitude = std::abs(step);
    if (magnitude >= 2) return Haptics::Kind::medium;
    if (magnitude == 1) return Haptics::Kind::selection;
    return Haptics::Kind::light;
}

std::optional<Haptics::Kind> DockDragRules::releaseHaptic(int start, int target) {
    const int distance = std::abs(target - start);
    if (distance > 1) return Haptics::Kind::medium;
    if (distance == 1) return Haptics::Kind::light;
    return std::nullopt;
}

// --- Channel strip --------------------------------------------------------------------------

/// The pill's face while a channel drag is under way: one chip per channel, the target's chip
/// highlighted. It paints over the pill and lets every pointer event through.
class DockChannelStrip : public QWidget {
public:
    DockChannelStrip(const TimeScale* timeScale, QWidget* parent)
        : QWidget(parent), m_timeScale(timeScale), m_animation(new QVariantAnimation(this)) {
        setObjectName("bottom_bar_channel_strip");
        // The strip lies over the pill as its child, so without this it would take the presses
        // meant for the pill.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        // Each tick blends from the fixed snapshot m_from, not from the last tick's weights, so
        // the easing curve is followed exactly. A chip going from 0.4 to 1 stands at 0.7 when t is
        // 0.5. Both lists must have the same length here.
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            const double t = v.toDouble();
            for (int i = 0; i < m_weights.size(); ++i)
                m_weights[i] = m_from[i] + (target(i) - m_from[i]) * t;
            update();
        });
    }

    /// Starts a drag's strip: `count` chips, `highlighted` lit at once.
    void reset(const AppStrings& texts, int count, int highlighted) {
        // Stopped before the weights are replaced: a late tick would read m_from, still as long as
        // in the previous drag, with the new count.
        m_animation->stop();
        m_texts = texts;
        m_highlighted = highlighted;
        m_weights = QList<double>(count, 0.0);
        // An index outside the row lights no chip, which also covers a count of 0.
        if (highlighted >= 0 && highlighted < count) m_weights[highlighted] = 1;
        update();
    }
    /// Moves the highlight, animating each chip's look.
    void setHighlighted(int index) {
        if (index == m_highlighted) return;
        m_highlighted = index;
        const int ms = m_timeScale ? m_timeScale->ms(140) : 140;
        // With no time to animate, the weights go straight to their final values.
        if (ms <= 0) {
            for (int i = 0; i < m_weights.size(); ++i)
                m_weights[i] = target(i);
            update();
            return;
        }
        // Taking the weights as they stand lets a change in mid-animation go on from the look on
        // screen instead of jumping. The copy must be made before the start, because the ticks
        // read it.
        m_from = m_weights;
        m_animation->stop();
        m_animation->setDuration(ms);
        m_animation->start();
    }
    int highlighted() const { return m_highlighted; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = palette().color(QPalette::Highlight);
        const QColor fg = palette().color(QPalette::WindowText);
        QColor muted = fg;
        muted.setAlphaF(0.55);

        // The pill itself, with the accent border of a drag.
        const QRectF pill = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
        QColor tint = accent;
        tint.setAlphaF(0.08);
        p.setPen(QPen(accent, 1.2));
        p.setBrush(tint);
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);

        const int n = int(m_weights.size());
        if (n == 0) return;
        struct Chip {
            QString label;
            QString icon;
            double weight;
            QFont font;
            double width;
        };
        // The chips are measured in a first pass and drawn in a second, because both the centring
        // and the shrinking need the width of the whole row.
        QList<Chip> chips;
        double total = 0;
        constexpr double kPadding = 8, kIconGap = 4, kRule = 6, kRuleGap = 4;
        for (int i = 0; i < n; ++i) {
            const double w = m_weights[i];
            QFont f = font();
            // The weight drives the look without a break, the text going from 10.5 to 11.5 and the
            // icon from 11 to 13, except for bold, which switches at the halfway point. The label
            // must be measured with this same font, or the chip would not fit it.
            f.setPixelSize(TextScale::px(this, 10.5 + w));
            f.setBold(w > 0.5);
            const QString label = i == 0   ? m_texts.dockChannelTodos()
                                  : i == 1 ? m_texts.dockChannelNotes()
                                           : m_texts.dockChannelDashboard();
            const QString icon = i == 0 ? "checklist" : i == 1 ? "description" : "dashboard";
            const double iconSize = 11 + 2 * w;
            const double width =
                kPadding * 2 + iconSize + kIconGap + QFontMetricsF(f).horizontalAdvance(label);
            chips.append({label, icon, w, f, width});
            total += width;
        }
        // Each gap between chips takes 6 + 2 * 4 = 14, so three chips add 28. The drawing loop
        // below advances x by the same amounts.
        total += (n - 1) * (kRule + 2 * kRuleGap);
        // The row shrinks to fit the pill.
        const double available = width() - 12;
        // The scale never goes above 1, so a short row keeps its size. A row of 300 in 240
        // available pixels is drawn at 0.8.
        const double scale = total > available && total > 0 ? available / total : 1.0;
        // The origin moves to the pill's centre before scaling. The row can then start at -total /
        // 2 and stay centred at whatever scale, with y = 0 as the middle line of chips, icons and
        // rules.
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(scale, scale);
        double x = -total / 2;
        const double chipHeight = 28;
        for (int i = 0; i < n; ++i) {
            const Chip& c = chips[i];
            const QRectF box(x, -chipHeight / 2, c.width, chipHeight);
            if (c.weight > 0.01) {
                QColor border = accent;
                border.setAlphaF(c.weight);
                QColor fill = accent;
                fill.setAlphaF(0.15 * c.weight);
                p.setPen(QPen(border, 1));
                p.setBrush(fill);
                p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), chipHeight / 2, chipHeight / 2);
            }
            // Mixes from the muted text colour at weight 0 to the opaque accent at weight 1. The
            // opacity rises with it: at weight 0.5 it is 0.55 + 0.45 * 0.5 = 0.775.
            QColor color = muted;
            color.setRedF(muted.redF() + (accent.redF() - muted.redF()) * c.weight);
            color.setGreenF(muted.greenF() + (accent.greenF() - muted.greenF()) * c.weight);
            color.setBlueF(muted.blueF() + (accent.blueF() - muted.blueF()) * c.weight);
            color.setAlphaF(muted.alphaF() + (1 - muted.alphaF()) * c.weight);
            const double iconSize = 11 + 2 * c.weight;
            const QRectF iconRect(box.left() + kPadding, -iconSize / 2, iconSize, iconSize);
            // The pixmap is asked for in whole pixels and fitted into the fractional rectangle: an
            // icon of 12.4 is drawn from one of 13. The empty source rectangle stands for the
            // whole pixmap.
            p.drawPixmap(iconRect, MaterialIcon::pixmap(c.icon, color, int(std::ceil(iconSize))), QRectF());
            p.setFont(c.font);
            p.setPen(color);
            p.drawText(
                QRectF(iconRect.right() + kIconGap, box.top(), box.right() - iconRect.right(), chipHeight),
                Qt::AlignLeft | Qt::AlignVCenter, c.label);
            x += c.width;
            if (i < n - 1) {
                QColor rule = fg;
                rule.setAlphaF(0.25);
                p.fillRect(QRectF(x + kRuleGap, -0.75, kRule, 1.5), rule);
                x += kRule + 2 * kRuleGap;
            }
        }
    }

private:
    double target(int i) const { return i == m_highlighted ? 1.0 : 0.0; }
    const TimeScale* m_timeScale;
    QVariantAnimation* m_animation;
    AppStrings m_texts;
    int m_highlighted = -1;
    QList<double> m_weights, m_from;
};

// --- Bar ------------------------------------------------------------------------------------

namespace {
QToolButton* dockButton(QWidget* parent, const char* key) {
    auto b = new QToolButton(parent);
    b->setObjectName(key);
    b->setAutoRaise(true);
    b->setFixedSize(PellumAiBottomBar::kButtonSize, PellumAiBottomBar::kButtonSize);
    b->setIconSize(QSize(PellumAiBottomBar::kIconSize, PellumAiBottomBar::kIconSize));
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

// An action left unset is skipped, so the bar's creator may supply just some of them.
void run(const std::function<void()>& f) {
    if (f) f();
}
} // namespace

PellumAiBottomBar::PellumAiBottomBar(ProviderContainer& container, Actions actions, QWidget* parent)
    : QWidget(parent), m_container(container), m_actions(std::move(actions)) {
    setObjectName("pellum_ai_bottom_bar");
    setAttribute(Qt::WA_TranslucentBackground);
    auto lay = new QHBoxLayout(this);
    lay->setContentsMargins(5, 5, 5, 5);
    lay->setSpacing(0);
    m_navToggle = dockButton(this, "bottom_bar_sidebar_toggle");
    m_mic = dockButton(this, "bottom_bar_voice_btn");
    m_askAi = new QPushButton(this);
    m_askAi->setObjectName("bottom_bar_ask_ai");
    m_askAi->setCursor(Qt::PointingHandCursor);
    m_askAi->setFlat(true);
    m_askAi->setFixedHeight(kPillHeight);
    m_askAi->setMinimumWidth(0);
    // The pill ignores the width its text asks for and takes what the buttons leave. Otherwise
    // changing the text, as a drag and the eliding do, would move the controls beside it.
    m_askAi->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_quickAction = dockButton(this, "bottom_bar_quick_action");
    m_inspectorToggle = dockButton(this, "bottom_bar_inspector_toggle");
    // The gaps next to the two toggles are kept as pointers so that setPanels can close them
    // together with their toggle.
    m_navGap = new QSpacerItem(3, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    m_inspectorGap = new QSpacerItem(3, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    lay->addWidget(m_navToggle);
    lay->addItem(m_navGap);
    lay->addWidget(m_mic);
    lay->addSpacing(5);
    lay->addWidget(m_askAi, 1);
    lay->addSpacing(5);
    lay->addWidget(m_quickAction);
    lay->addItem(m_inspectorGap);
    lay->addWidget(m_inspectorToggle);

    m_strip = new DockChannelStrip(&container.read(timeScaleProvider), m_askAi);
    m_strip->hide();

    m_holdTimer = new QTimer(this);
    m_holdTimer->setSingleShot(true);
    m_holdTimer->setInterval(kHoldMs);
    connect(m_holdTimer, &QTimer::timeout, this, [this] {
        // Set before the action runs; the release reads it to end the hold instead of counting as
        // a tap, and startDrag reads it to refuse a drag.
        m_holding = true;
        Haptics::mediumImpact(this);
        run(m_actions.micHoldStart);
    });
    m_mic->installEventFilter(this);
    connect(m_mic, &QToolButton::clicked, this, [this] {
        Haptics::selectionClick(this);
        run(m_actions.micTap);
    });
    connect(m_askAi, &QPushButton::clicked, this, [this] {
        Haptics::lightImpact(this);
        run(m_actions.askAi);
    });
    connect(m_navToggle, &QToolButton::clicked, this, [this] {
        Haptics::selectionClick(this);
        run(m_actions.toggleNavigation);
    });
    connect(m_inspectorToggle, &QToolButton::clicked, this, [this] {
        Haptics::selectionClick(this);
        run(m_actions.toggleInspector);
    });
    connect(m_quickAction, &QToolButton::clicked, this, [this] {
        Haptics::selectionClick(this);
        runQuickAction();
    });

    // One tracker for the bar and everything on it: a press that moves sideways past the drag
    // distance pages the channels, and the pressed control does not click.
    m_drag.axis = DragAxis::horizontal;
    m_drag.velocityWindowMs = 100;
    m_drag.onStart = [this](QPoint) { return startDrag(); };
    m_drag.onUpdate = [this](double d) { updateDrag(d); };
    m_drag.onEnd = [this](double v) { endDrag(v); };
    m_drag.onCancel = [this] { cancelDrag(); };
    m_arbiter = &container.read(dragArbiterProvider);
    m_arbiter->registerOwner(this, &m_drag);

    Ref ref(container);
    ref.listen(stringsProvider, this, [this] { retranslate(); });
    ref.listen(slotManagerProvider, this, [this] { refreshQuickAction(); });
    // This first fill has to come after the strip is created, because it ends in resizeEvent,
    // which sets the strip's geometry.
    retranslate();
}

PellumAiBottomBar::~PellumAiBottomBar() {
    // The tracker is a member and goes away with the bar, so the arbiter must give it up first.
    // The guarded pointer is null if the arbiter was destroyed earlier.
    if (m_arbiter) m_arbiter->unregisterOwner(this, &m_drag);
}

void PellumAiBottomBar::setPanels(bool showNavigation, bool showInspector, bool navigationOpen,
                                  bool inspectorOpen) {
    // isVisibleTo asks whether a toggle would show if the bar did. isVisible would be false for
    // both as long as the bar itself is hidden.
    if (m_navToggle->isVisibleTo(this) != showNavigation ||
        m_inspectorToggle->isVisibleTo(this) != showInspector) {
        m_navToggle->setVisible(showNavigation);
        m_inspectorToggle->setVisible(showInspector);
        m_navGap->changeSize(showNavigation ? 3 : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        m_inspectorGap->changeSize(showInspector ? 3 : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        // A spacer's changeSize does not reach the layout by itself; invalidating makes it compute
        // the positions again.
        layout()->invalidate();
    }
    if (navigationOpen != m_navOpen || inspectorOpen != m_inspectorOpen) {
        m_navOpen = navigationOpen;
        m_inspectorOpen = inspectorOpen;
        retranslate();
    }
}

int PellumAiBottomBar::highlightedChannel() const {
    return m_dragging ? m_strip->highlighted() : -1;
}

namespace {
void setTip(QAbstractButton* b, const QString& tip) {
    b->setToolTip(tip);
    b->setAccessibleName(tip);
}
} // namespace

void PellumAiBottomBar::retranslate() {
    const AppStrings t = m_container.read(stringsProvider).value();
    const QColor fg = palette().color(QPalette::WindowText);
    const QColor primary = palette().color(QPalette::Highlight);
    m_navToggle->setIcon(MaterialIcon::icon(m_navOpen ? "menu_open" : "menu", fg, kIconSize));
    setTip(m_navToggle, m_navOpen ? t.hideNavigation() : t.showNavigation());
    m_inspectorToggle->setIcon(MaterialIcon::icon("view_sidebar", m_inspectorOpen ? primary : fg, kIconSize));
    setTip(m_inspectorToggle, m_inspectorOpen ? t.hideInspector() : t.showInspector());
    m_mic->setIcon(MaterialIcon::icon("mic", primary, kIconSize));
    setTip(m_mic, t.dockVoiceTip());
    m_askAi->setIcon(MaterialIcon::icon("auto_awesome", primary, 18));
    m_askAi->setAccessibleName(t.askAi());
    // No channel kind is -1, so refreshQuickAction gets past its early return and rebuilds the
    // button even though the channel is the same.
    m_quickChannel = -1;
    refreshQuickAction();
    resizeEvent(nullptr); // the pill's text is elided to its width
}

void PellumAiBottomBar::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::PaletteChange) return;
    m_quickChannel = -1; // painted again in the new colours
    // During a drag the pill has no icon, and retranslate puts one back, so this must be read
    // before that call.
    const bool askAiBare = m_askAi->icon().isNull();
    retranslate();
    if (askAiBare) m_askAi->setIcon(QIcon()); // the strip is shown over it
}

void PellumAiBottomBar::refreshQuickAction() {
    const int active = m_container.read(slotManagerProvider).state().activeChannelIndex;
    // Channels other than 0 and 2 share kind 1. Moving between two of those leaves the button as
    // it is.
    const int kind = active == 0 ? 0 : active == 2 ? 2 : 1;
    if (kind == m_quickChannel) return;
    m_quickChannel = kind;
    const AppStrings t = m_container.read(stringsProvider).value();
    const QColor fg = palette().color(QPalette::WindowText);
    const QString icon = kind == 0 ? "add_task" : kind == 2 ? "settings" : "edit_note";
    m_quickAction->setIcon(MaterialIcon::icon(icon, fg, kIconSize));
    setTip(m_quickAction, kind == 0 ? t.dockNewTask() : kind == 2 ? t.settings() : t.dockNewNote());
    // Also the sidebar's and the dashboard's gears open the settings page: this one tells where it sits.
    if (kind == 2) m_quickAction->setAccessibleName(t.settingsInDockBar());
}

void PellumAiBottomBar::runQuickAction() {
    const int active = m_container.read(slotManagerProvider).state().activeChannelIndex;
    if (active == 0) {
        run(m_actions.quickAddTodo);
    } else if (active == 2) {
        Haptics::lightImpact(this);
        run(m_actions.openSettings);
    } else {
        run(m_actions.quickAddNote);
    }
}

void PellumAiBottomBar::resizeEvent(QResizeEvent* e) {
    // A null event marks a direct call from retranslate or showStrip that wants just the text and
    // the strip renewed, so the base class is left out.
    if (e) QWidget::resizeEvent(e);
    // One line, cut with an ellipsis.
    const QString text = m_container.read(stringsProvider).value().askAi();
    // A pill 160 wide with an icon size of 16 leaves 160 - 16 - 28 = 116 for the text. On a very
    // narrow pill this turns negative, hence the max below.
    const int room = m_askAi->width() - m_askAi->iconSize().width() - 28;
    m_askAi->setText(m_askAi->fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, room)));
    m_strip->setGeometry(m_askAi->rect());
}

int PellumAiBottomBar::channelCount() const {
    return int(m_container.read(slotManagerProvider).state().workspaceChannels.size());
}

bool PellumAiBottomBar::startDrag() {
    // A press-and-hold on the voice button keeps its pointer.
    if (m_holding) return false;
    // A press on the voice button that turns into a drag must not become a hold halfway. With the
    // timer stopped, its release does not count as a tap either.
    m_holdTimer->stop();
    auto& pages = m_container.read(workspacePageControllerProvider);
    const int active = m_container.read(slotManagerProvider).state().activeChannelIndex;
    m_startChannel = DockDragRules::startChannel(pages.hasClients() ? pages.page() : std::nullopt, active);
    m_offset = 0;
    m_pendingStep = 0;
    m_dragging = true;
    // Without an attached carousel the drag still works: the strip follows the pointer and endDrag
    // switches the channel.
    if (pages.hasClients()) {
        // The channel switches once, at the release: the pages the carousel passes meanwhile
        // are not channel changes.
        pages.beginDrag();
        pages.holdChannel();
    }
    m_strip->reset(m_container.read(stringsProvider).value(), channelCount(),
                   DockDragRules::target(m_startChannel, 0, channelCount()));
    showStrip(true);
    return true;
}

void PellumAiBottomBar::updateDrag(double delta) {
    if (!m_dragging) return;
    m_offset += delta;
    const int count = channelCount();
    // From channel 1 of 3, an offset of -120 gives a raw step of 2, limited to 1, so channel 2 is
    // lit. Comparing the limited step means that pulling further past the end brings no more
    // feedback.
    const int step = DockDragRules::clampStep(m_startChannel, DockDragRules::rawStep(m_offset), count);
    if (step != m_pendingStep) {
        m_pendingStep = step;
        Haptics::impact(this, DockDragRules::stepHaptic(step));
        m_strip->setHighlighted(DockDragRules::target(m_startChannel, step, count));
    }
    auto& pages = m_container.read(workspacePageControllerProvider);
    if (pages.hasClients())
        pages.jumpTo(DockDragRules::page(m_startChannel, m_offset, count) * pages.viewport());
}

void PellumAiBottomBar::endDrag(double velocity) {
    if (!m_dragging) return;
    const int count = channelCount();
    // Worked out before resetDrag, which sets m_offset to 0. A short fling can reach further than
    // the strip showed: from channel 0, offset -20 lights no other chip, but velocity -700 gives
    // step 2 and lands on channel 2.
    const int target =
        DockDragRules::target(m_startChannel, DockDragRules::releaseStep(velocity, m_offset), count);
    const int start = m_startChannel;
    resetDrag();
    auto& pages = m_container.read(workspacePageControllerProvider);
    if (pages.hasClients()) pages.animateToPage(target, DockDragRules::kSettleMs, QEasingCurve::OutCubic);
    m_container.read(slotManagerProvider).switchChannel(target);
    if (const auto haptic = DockDragRules::releaseHaptic(start, target)) Haptics::impact(this, *haptic);
}

// Sends the carousel back to the start channel without switching channels or giving feedback.
void PellumAiBottomBar::cancelDrag() {
    if (!m_dragging) return;
    const int start = m_startChannel;
    resetDrag();
    auto& pages = m_container.read(workspacePageControllerProvider);
    if (pages.hasClients()) pages.animateToPage(start, DockDragRules::kCancelMs, QEasingCurve::OutCubic);
}

void PellumAiBottomBar::resetDrag() {
    // Once this is false, a further update, end or cancel returns at once, and highlightedChannel
    // gives -1.
    m_dragging = false;
    m_offset = 0;
    m_pendingStep = 0;
    showStrip(false);
}

void PellumAiBottomBar::showStrip(bool shown) {
    m_strip->setGeometry(m_askAi->rect());
    m_strip->setVisible(shown);
    // The pill's own face gives way to the strip.
    m_askAi->setIcon(shown ? QIcon()
                           : MaterialIcon::icon("auto_awesome", palette().color(QPalette::Highlight), 18));
    // Clearing the text keeps it from showing through the strip, whose fill is nearly transparent.
    // Afterwards resizeEvent puts the elided text back.
    if (shown)
        m_askAi->setText(QString());
    else
        resizeEvent(nullptr);
}

// Tells a tap from a hold on the voice button. A left press starts the timer and still goes on to
// the button. At the release there are three outcomes: a hold that has begun is ended, a release
// inside the button with the timer still running is a tap, and anything else, such as after a
// drag, does nothing.
bool PellumAiBottomBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_mic) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        m_holding = false;
        m_holdTimer->start();
    } else if (event->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Both flags are read before the lines below clear them.
        const bool wasHolding = m_holding;
        const bool timing = m_holdTimer->isActive();
        m_holdTimer->stop();
        m_holding = false;
        if (wasHolding) {
            run(m_actions.micHoldEnd);
        } else if (timing && m_mic->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            Haptics::selectionClick(this);
            run(m_actions.micTap);
        }
        // The button does not get to see this release, so its pressed look has to be undone by
        // hand.
        m_mic->setDown(false);
        return true; // the pointer's tap is decided here; `clicked` comes from the keyboard only
    }
    return QWidget::eventFilter(watched, event);
}

void PellumAiBottomBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    // A soft shadow under the capsule, then the capsule with its border.
    const QRectF body = QRectF(rect()).adjusted(1.5, 0.5, -1.5, -2.5);
    // The layers overlap, so the shadow is densest near the capsule. The widest, i = 3, grows by
    // 1.5 on each side and sinks by 1.8, which the margins of body just hold: it meets the left
    // and right edges and ends 0.7 above the bottom.
    for (int i = 3; i >= 1; --i) {
        QPainterPath shadow;
        const QRectF r = body.adjusted(-i * 0.5, i * 0.6, i * 0.5, i * 0.6);
        shadow.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.fillPath(shadow, QColor(0, 0, 0, dark ? 28 : 12));
    }
    QPainterPath path;
    path.addRoundedRect(body, body.height() / 2, body.height() / 2);
    p.fillPath(path, dark ? QColor(0x2A, 0x2A, 0x2E, 245) : QColor(255, 255, 255, 250));
    p.setPen(QPen(dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 22), 1));
    p.drawPath(path);
}

} // namespace kv
