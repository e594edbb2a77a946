/*
 * Builds and paints a side panel's card around a `SlotContainer`. The left card puts the account
 * tile, settings button and pin button in a row above the slot; the right card hands its pin
 * button to the slot, which places it. `retranslate` is the one place that sets the buttons' tips,
 * names and icons, so changes of language, palette and pin state all end there. `paintEvent` reads
 * the docked state and the palette each time, so those need only a repaint.
 */
#include "panel_card.h"

#include "platform/provider_container.h"
#include "providers/strings_provider.h"
#include "slots/sidebar_account_header.h"
#include "slots/slot_container.h"
#include "widgets/material_icon.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {
// The button comes without icon, tip or accessible name; `retranslate` gives it those, so a new
// button needs its lines there.
QToolButton* compactButton(QWidget* parent, const QString& key) {
    auto b = new QToolButton(parent);
    b->setObjectName(key);
    b->setAutoRaise(true);
    b->setIconSize(QSize(18, 18));
    b->setMinimumSize(32, 32);
    b->setFixedSize(32, 32);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

/// The top row of the left card, with its hairline under it.
class TopRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The pen is 0.5 wide and centred 0.25 above the bottom edge, so it covers just the last half
    // pixel: in a row 56 high, from 55.5 to 56.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QPen pen(palette().color(QPalette::Mid));
        pen.setWidthF(0.5);
        p.setPen(pen);
        p.drawLine(QPointF(0, height() - 0.25), QPointF(width(), height() - 0.25));
    }
};
} // namespace

PanelCard::PanelCard(ProviderContainer& container, bool isLeft, std::function<void()> onSettings,
                     std::function<void()> onPin, QWidget* parent)
    : QWidget(parent), m_container(container), m_isLeft(isLeft) {
    setObjectName(isLeft ? "sidebar_navigation_card" : "inspector_panel_card");
    auto lay = new QVBoxLayout(this);
    // The one pixel left on the inner side keeps the slot off the line that `paintEvent` draws
    // there.
    lay->setContentsMargins(isLeft ? 0 : 1, 0, isLeft ? 1 : 0, 0);
    lay->setSpacing(0);
    m_pin = compactButton(this, isLeft ? "sidebar_pin_button" : "inspector_pin_button");
    connect(m_pin, &QToolButton::clicked, this, [onPin] { onPin(); });
    if (isLeft) {
        auto top = new TopRow(this);
        top->setMinimumHeight(56);
        auto row = new QHBoxLayout(top);
        row->setContentsMargins(4, 4, 8, 4);
        row->setSpacing(2);
        auto* header =
            new SidebarAccountHeader(container, isDark() ? QColor(0x1C, 0x1C, 0x1E) : Qt::white, top);
        row->addWidget(header, 1);
        m_settings = compactButton(top, "sidebar_settings_btn");
        connect(m_settings, &QToolButton::clicked, this, [onSettings] { onSettings(); });
        row->addWidget(m_settings);
        m_pin->setParent(top);
        row->addWidget(m_pin);
        // Tab takes the row left to right, as it reads.
        QWidget::setTabOrder(header, m_settings);
        QWidget::setTabOrder(m_settings, m_pin);
        lay->addWidget(top);
        // With `whenShown`, a card that is still hidden builds no plugin screen until it is first
        // shown.
        m_slot = new SlotContainer(container, KalmoSlot::navigation, nullptr, nullptr, this,
                                   SlotContainer::Build::whenShown);
    } else {
        // The slot takes over the pin button's parent and place: inside the tab strip with several
        // plugins, over the content's corner with one.
        m_slot = new SlotContainer(container, KalmoSlot::inspector, nullptr, m_pin, this,
                                   SlotContainer::Build::whenShown);
    }
    // F6 brings the keyboard to the panel's content, past its header's buttons.
    m_slot->setProperty("kvPaneBody", true);
    lay->addWidget(m_slot, 1);
    Ref(container).listen(stringsProvider, this, [this] { retranslate(); });
    // `setWide` does not skip an unchanged value, so this call sets the button's first visibility
    // although `m_wide` is already false.
    setWide(false);
    retranslate();
}

// Lightness runs from 0 to 255; the lower half counts as dark. The window colour decides, so the
// card follows the palette in force.
bool PanelCard::isDark() const {
    return palette().color(QPalette::Window).lightness() < 128;
}

void PanelCard::setDocked(bool docked) {
    if (docked == m_docked) return;
    m_docked = docked;
    update();
}

// On the right the slot also weighs its own mode before showing the button. Setting the visibility
// here directly would last only until the slot next places it.
void PanelCard::setWide(bool wide) {
    m_wide = wide;
    if (m_isLeft)
        m_pin->setVisible(wide);
    else
        m_slot->setTrailingButtonEnabled(wide);
}

// Changes only how the button looks and reads; the card's shape is set apart from this, by
// `setDocked`.
void PanelCard::setPinned(bool pinned) {
    if (pinned == m_pinned) return;
    m_pinned = pinned;
    retranslate();
}

void PanelCard::retranslate() {
    const AppStrings t = m_container.read(stringsProvider).value();
    const QString pinTip = m_pinned ? t.unpinPanel() : t.pinPanel();
    m_pin->setToolTip(pinTip);
    m_pin->setAccessibleName(pinTip);
    m_pin->setIcon(MaterialIcon::icon(
        "push_pin",
        m_pinned ? palette().color(QPalette::Highlight) : palette().color(QPalette::PlaceholderText), 18));
    // Null in the right card, which has no settings button.
    if (m_settings) {
        m_settings->setToolTip(t.settings());
        // Three buttons may open the settings page at once (sidebar, dashboard, dock bar): each
        // tells where it sits.
        m_settings->setAccessibleName(t.settingsInSidebar());
        m_settings->setIcon(MaterialIcon::icon("settings", palette().color(QPalette::PlaceholderText), 18));
    }
}

void PanelCard::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange) retranslate();
}

void PanelCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDark();
    const QColor bg = dark ? QColor(0x1C, 0x1C, 0x1E) : QColor(Qt::white);
    const QRectF r = rect();
    QPainterPath path;
    if (m_docked) {
        path.addRect(r);
    } else {
        // Rounded on the inner side only.
        const double rad = 16;
        // The rounded rectangle rounds all four corners; the strip added next, 32 wide, squares
        // the outer two again. A left card 300 wide is filled square from 0 to 32 and keeps its
        // round corners at 300.
        path.addRoundedRect(r, rad, rad);
        path.addRect(m_isLeft ? QRectF(r.left(), r.top(), rad * 2, r.height())
                              : QRectF(r.right() - rad * 2, r.top(), rad * 2, r.height()));
        // Under the default odd-even rule the overlap of the two shapes would be a hole. The rule
        // has to be set before `simplified()` merges them.
        path.setFillRule(Qt::WindingFill);
    }
    p.fillPath(path.simplified(), bg);
    const QColor line = dark ? QColor(255, 255, 255, int(255 * 0.08)) : QColor(0, 0, 0, int(255 * 0.06));
    p.setPen(QPen(line, 1));
    const double x = m_isLeft ? r.right() - 0.5 : r.left() + 0.5;
    // Undocked, the line stops 16 short at both ends, the corner radius, so that it does not run
    // into the rounding.
    p.drawLine(QPointF(x, r.top() + (m_docked ? 0 : 16)), QPointF(x, r.bottom() - (m_docked ? 0 : 16)));
}

} // namespace kv
