/*
 * Paints a row of tabs and turns pointer and keyboard input on them into two signals, one for
 * activation and one for a drop. The strip filters its tabs' mouse events: a press records the tab
 * and where it was hit, then either the release activates it or the drag tracker takes over
 * through its callbacks. During a drag the widgets move but the order of m_tabs does not, so
 * drop() lays them out in the old order and reports indices; a new order arrives through
 * setTabs().
 */
#include "slot_tab_strip.h"

#include "slots/slot_tab_reorder.h"
#include "widgets/accessible_roles.h"
#include "widgets/material_icon.h"

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace kv {

namespace {
constexpr int kIconSize = 16;
// The upper bound is applied last, so the maximum size wins over the minimum and the hint.
// tabRect() and layoutTabs() both measure the trailing button this way, which keeps the reserved
// space equal to the space used.
QSize preferredSize(const QWidget* w) {
    return w->sizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
}
constexpr int kPadding = 8;
constexpr int kGap = 8;
} // namespace

SlotTab::SlotTab(const SlotTabInfo& info, QWidget* parent) : QAbstractButton(parent) {
    // A reader hears a tab, the active one selected; only the strip changes that.
    ensureAccessibleRoles();
    setProperty("kvAccessibleRole", int(QAccessible::PageTab));
    // Matches the initial m_active; setActive(false) on a new tab returns early and would not set
    // it.
    setAccessibleSelected(this, false);
    // Tab key only: a click does not move the keyboard focus here.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setInfo(info);
}

void SlotTab::setInfo(const SlotTabInfo& info) {
    m_info = info;
    setObjectName("slot_tab_" + info.id);
    setAccessibleName(info.name);
    setToolTip(info.name);
    update();
}

void SlotTab::setActive(bool active) {
    if (m_active == active) return;
    m_active = active;
    // Screen readers learn the state from it, not only from the colour.
    setAccessibleSelected(this, active);
    update();
}

void SlotTab::setShowName(bool show) {
    m_showName = show;
    update();
}

void SlotTab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color =
        m_active ? palette().color(QPalette::Highlight) : palette().color(QPalette::PlaceholderText);
    if (hasFocus()) {
        QColor focus = palette().color(QPalette::Highlight);
        focus.setAlphaF(0.12);
        p.fillRect(rect().adjusted(2, 6, -2, -6), focus);
    }
    const QRect inner = rect().adjusted(kPadding, 0, -kPadding, 0);
    QFont f = font();
    f.setBold(m_active);
    const QFontMetrics fm(f);
    QString text;
    int textWidth = 0;
    if (m_showName) {
        const int room = std::max(0, inner.width() - kIconSize - kGap);
        text = fm.elidedText(m_info.name, Qt::ElideRight, room);
        textWidth = text.isEmpty() ? 0 : fm.horizontalAdvance(text);
    }
    // The icon and name are centred as one block. With a tab 116 wide, inner is 100 from x = 8; a
    // 40 px name gives total 64, so the icon starts at 26 and the text at 50. With no name the
    // icon is centred alone.
    const int total = kIconSize + (textWidth > 0 ? kGap + textWidth : 0);
    int x = inner.left() + std::max(0, (inner.width() - total) / 2);
    const int cy = height() / 2;
    p.drawPixmap(QRect(x, cy - kIconSize / 2, kIconSize, kIconSize),
                 MaterialIcon::pixmap(m_info.icon, color, kIconSize, devicePixelRatioF()));
    if (textWidth > 0) {
        x += kIconSize + kGap;
        p.setFont(f);
        p.setPen(color);
        p.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
}

SlotTabStrip::SlotTabStrip(DragArbiter& arbiter, QWidget* parent) : QWidget(parent) {
    setObjectName("slot_tab_strip");
    setFixedHeight(kHeight);
    // Dragging a tab reorders the tabs; the drag arbiter gives the strip horizontal drags that
    // start on a tab, before any drawer or page behind it.
    m_tracker.onStart = [this](QPoint) {
        if (!m_pressed) return false;
        m_dragging = true;
        // Updates bring deltas, so the running x starts from the press point.
        m_dragX = m_pressPos.x();
        m_pressed->raise();
        return true;
    };
    m_tracker.onUpdate = [this](double delta) {
        m_dragX += int(std::lround(delta));
        dragTo(m_dragX);
    };
    m_tracker.onEnd = [this](double) { drop(); };
    m_tracker.onCancel = [this] {
        // Cleared before layoutTabs(), which skips a tab being dragged and would leave this one
        // out of its slot.
        m_dragging = false;
        m_pressed = nullptr;
        layoutTabs();
    };
    arbiter.registerOwner(this, &m_tracker);
}

void SlotTabStrip::setTabs(const QList<SlotTabInfo>& tabs, const QString& activeId, bool showNames) {
    // New tabs end a running drag. With m_pressed null, later tracker updates do nothing and
    // drop() emits nothing.
    if (m_dragging) {
        m_dragging = false;
        m_pressed = nullptr;
    }
    while (m_tabs.size() > tabs.size())
        delete m_tabs.takeLast();
    for (int i = 0; i < tabs.size(); ++i) {
        if (i < m_tabs.size()) {
            // Widgets are reused by position, not by id, so one may come to stand for another
            // plugin.
            if (!(m_tabs[i]->info() == tabs[i])) m_tabs[i]->setInfo(tabs[i]);
        } else {
            // The click handler reads the id when it fires, so a reused tab reports its current
            // plugin.
            auto tab = new SlotTab(tabs[i], this);
            tab->installEventFilter(this);
            // Mouse presses are handled by the strip (tap or drag); this is the keyboard path.
            connect(tab, &QAbstractButton::clicked, this, [this, tab] { emit tabActivated(tab->info().id); });
            tab->show();
            m_tabs.append(tab);
        }
        m_tabs[i]->setActive(tabs[i].id == activeId);
        m_tabs[i]->setShowName(showNames);
    }
    orderTabStops();
    layoutTabs();
}

void SlotTabStrip::orderTabStops() {
    // Tab reads the strip as it shows: the tabs left to right, then the button at its right end
    // (tabs made later, and a button handed over before them, would otherwise come in the order made).
    QWidget* previous = nullptr;
    for (SlotTab* tab : std::as_const(m_tabs)) {
        if (previous) QWidget::setTabOrder(previous, tab);
        previous = tab;
    }
    if (previous && m_trailing && m_trailing->parentWidget() == this) QWidget::setTabOrder(previous, m_trailing);
}

void SlotTabStrip::setTrailingButton(QWidget* button) {
    m_trailing = button;
    if (button) {
        button->setParent(this);
        // setParent() hides a widget, so it has to be shown again.
        button->show();
    }
    orderTabStops();
    layoutTabs();
}

// Both edges are truncated from the same fractional width, so neighbours meet without gaps. Three
// tabs in 200 px get the edges 0, 66, 133 and 200.
QRect SlotTabStrip::tabRect(int index) const {
    const int trailing = m_trailing ? preferredSize(m_trailing).width() + 8 : 0;
    const double available = std::max(0, width() - trailing);
    const double w = m_tabs.isEmpty() ? 0 : available / m_tabs.size();
    const int left = int(index * w);
    const int right = int((index + 1) * w);
    return QRect(left, 0, right - left, kHeight);
}

void SlotTabStrip::layoutTabs() {
    for (int i = 0; i < m_tabs.size(); ++i)
        if (!(m_dragging && m_tabs[i] == m_pressed)) m_tabs[i]->setGeometry(tabRect(i));
    if (m_trailing) {
        const QSize s = preferredSize(m_trailing);
        m_trailing->setGeometry(width() - 8 - s.width(), (kHeight - s.height()) / 2, s.width(), s.height());
    }
}

void SlotTabStrip::resizeEvent(QResizeEvent*) {
    layoutTabs();
}

void SlotTabStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QPen pen(palette().color(QPalette::Mid));
    pen.setWidthF(0.5);
    p.setPen(pen);
    // Centred a quarter pixel above the bottom, the half-pixel line stays inside the widget.
    p.drawLine(QPointF(0, height() - 0.25), QPointF(width(), height() - 0.25));
}

// Returning true keeps mouse events from QAbstractButton, so a tap does not also emit clicked.
// Keys and focus events pass through.
bool SlotTabStrip::eventFilter(QObject* watched, QEvent* event) {
    auto tab = qobject_cast<SlotTab*>(watched);
    if (!tab || !m_tabs.contains(tab)) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return true;
        m_pressed = tab;
        m_pressPos = mapFromGlobal(e->globalPosition().toPoint());
        m_pressX = tab->x();
        m_dragging = false;
        return true;
    }
    case QEvent::MouseMove:
        return true; // drags come through the tracker
    case QEvent::MouseButtonRelease: {
        auto e = static_cast<QMouseEvent*>(event);
        // After a drag m_pressed is left alone, since drop() still needs it.
        if (e->button() != Qt::LeftButton || m_pressed != tab || m_dragging) return true;
        m_pressed = nullptr;
        if (tab->rect().contains(e->position().toPoint())) emit tabActivated(tab->info().id);
        return true;
    }
    // The second press of a double click arrives as this event and sets no m_pressed, so its
    // release does not activate again.
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void SlotTabStrip::dragTo(int x) {
    if (!m_pressed) return;
    const int maxX = std::max(0, tabRect(int(m_tabs.size()) - 1).right() + 1 - m_pressed->width());
    // Keeps the grab point under the pointer: a tab at 100 pressed at 130 moves to 150 when the
    // pointer reaches 180.
    m_pressed->move(std::clamp(m_pressX + x - m_pressPos.x(), 0, maxX), 0);
    // The other tabs make room where the dragged tab would land.
    const int old = int(m_tabs.indexOf(m_pressed));
    QList<double> centers;
    for (int i = 0; i < m_tabs.size(); ++i)
        centers << tabRect(i).center().x();
    const int insertion =
        insertionIndexForDrag(centers, old, m_pressed->x(), m_pressed->x() + m_pressed->width());
    // The insertion index still counts the dragged tab. Moving tab 0 of three to insertion 2 gives
    // target 1: tab 1 takes slot 0, slot 1 stays open and tab 2 keeps slot 2.
    const int target = insertion > old ? insertion - 1 : insertion; // final position
    int slot = 0;
    for (int i = 0; i < m_tabs.size(); ++i) {
        if (i == old) continue;
        if (slot == target) ++slot;
        m_tabs[i]->setGeometry(tabRect(slot++));
    }
}

void SlotTabStrip::drop() {
    SlotTab* pressed = m_pressed;
    m_pressed = nullptr;
    if (!m_dragging || !pressed) {
        m_dragging = false;
        return;
    }
    const int old = int(m_tabs.indexOf(pressed));
    QList<double> centers;
    for (int i = 0; i < m_tabs.size(); ++i)
        centers << tabRect(i).center().x();
    const int insertion = insertionIndexForDrag(centers, old, pressed->x(), pressed->x() + pressed->width());
    // Must precede layoutTabs() so that the dropped tab returns to its slot too.
    m_dragging = false;
    layoutTabs();
    emit tabDropped(old, insertion);
}

} // namespace kv
