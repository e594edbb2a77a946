#include "focus_scope.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVariant>
#include <QWidget>

namespace kv {

namespace {
/// Traps engaged now: a cover opened over another (a sheet over a drawer) holds the focus, and
/// the one below does not pull it back.
QList<FocusTrap*>& engagedTraps() {
    static QList<FocusTrap*> traps;
    return traps;
}
} // namespace

bool takesTabFocus(const QWidget* w) {
    return w && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && !w->focusProxy();
}

namespace {
bool isTabStop(const QWidget* w) {
    return (w->focusPolicy() & Qt::TabFocus) && !w->isWindow();
}

/// The last Tab stop inside `root` in the order of the widget tree (`root` itself last of all),
/// leaving out what is hidden (a row on its way out may stand anywhere in the Tab order).
QWidget* lastStopIn(QWidget* root) {
    if (root->isHidden()) return nullptr;
    const QObjectList& children = root->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        if (auto* child = qobject_cast<QWidget*>(*it); child && !child->isWindow())
            if (QWidget* stop = lastStopIn(child)) return stop;
    return isTabStop(root) ? root : nullptr;
}

void collectStops(QWidget* root, QList<QWidget*>& stops) {
    if (isTabStop(root)) stops << root;
    for (QObject* o : root->children())
        if (auto* child = qobject_cast<QWidget*>(o); child && !child->isWindow()) collectStops(child, stops);
}
} // namespace

void placeTabStopsInTreeOrder(QWidget* w) {
    if (!w || w->isWindow()) return;
    QWidget* anchor = nullptr;
    for (QWidget* node = w; !anchor && node->parentWidget() && !node->isWindow(); node = node->parentWidget()) {
        QWidget* parent = node->parentWidget();
        const QObjectList& siblings = parent->children();
        for (qsizetype i = siblings.indexOf(node) - 1; i >= 0 && !anchor; --i)
            if (auto* sibling = qobject_cast<QWidget*>(siblings[i]); sibling && !sibling->isWindow())
                anchor = lastStopIn(sibling);
        if (!anchor && isTabStop(parent)) anchor = parent;
    }
    if (!anchor) return;
    QList<QWidget*> stops;
    collectStops(w, stops);
    for (QWidget* stop : std::as_const(stops)) {
        QWidget::setTabOrder(anchor, stop);
        anchor = stop;
    }
}

QWidget* nextFocusOutside(QWidget* area, bool forward) {
    if (!area) return nullptr;
    QWidget* w = area;
    // The chain is a ring through the whole window: one lap at most.
    for (int steps = 0; steps < 100000; ++steps) {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == area) return nullptr;
        if (area->isAncestorOf(w) || w->window() != area->window()) continue;
        if (takesTabFocus(w)) return w;
    }
    return nullptr;
}

QWidget* firstFocusInside(QWidget* area, bool last) {
    if (!area) return nullptr;
    QWidget* found = nullptr;
    for (QWidget* w = area->nextInFocusChain(); w && w != area; w = w->nextInFocusChain()) {
        if (!area->isAncestorOf(w)) continue;
        if (!takesTabFocus(w)) continue;
        if (!last) return w;
        found = w;
    }
    // A frame that holds no control of its own is the stop itself.
    if (!found && takesTabFocus(area)) found = area;
    return found;
}

QWidget* focusEntryOf(QWidget* w, bool backward) {
    if (!w) return w;
    const char* method = backward && w->metaObject()->indexOfMethod("lastFocusEntry()") >= 0 ? "lastFocusEntry"
                                                                                             : "focusEntry";
    if (w->metaObject()->indexOfMethod(QByteArray(method) + "()") < 0) return w;
    QWidget* entry = nullptr;
    QMetaObject::invokeMethod(w, method, Qt::DirectConnection, Q_RETURN_ARG(QWidget*, entry));
    return entry ? entry : w;
}

QWidget* paneFocusTarget(QWidget* pane) {
    if (!pane) return nullptr;
    for (QWidget* w : pane->findChildren<QWidget*>())
        if (w->property("kvPaneContent").toBool() && w->isVisible()) return focusEntryOf(w);
    for (QWidget* w : pane->findChildren<QWidget*>())
        if (w->property("kvPaneBody").toBool() && w->isVisible()) {
            if (QWidget* first = firstFocusInside(w)) return first;
            break;
        }
    return firstFocusInside(pane);
}

FocusTrap::FocusTrap(QWidget* cover, bool followVisibility)
    : QObject(cover), m_cover(cover), m_followVisibility(followVisibility) {
    if (followVisibility) cover->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &FocusTrap::onFocusChanged);
}

FocusTrap::~FocusTrap() {
    engagedTraps().removeAll(this);
    if (m_engaged) qApp->removeEventFilter(this);
}

void FocusTrap::engage() {
    if (m_engaged) return;
    m_engaged = true;
    engagedTraps().append(this);
    QWidget* f = QApplication::focusWidget();
    if (!f || !(f == m_cover || m_cover->isAncestorOf(f))) {
        m_returnTo = f;
        if (QWidget* named = entry ? entry() : nullptr)
            named->setFocus(Qt::OtherFocusReason);
        else if (QWidget* first = firstFocusInside(m_cover))
            first->setFocus(Qt::TabFocusReason);
        else {
            if (m_cover->focusPolicy() == Qt::NoFocus) m_cover->setFocusPolicy(Qt::ClickFocus);
            m_cover->setFocus(Qt::OtherFocusReason);
        }
    }
    // Tab and Shift+Tab are watched on their way to any widget while engaged.
    qApp->installEventFilter(this);
}

void FocusTrap::release() {
    if (!m_engaged) return;
    m_engaged = false;
    engagedTraps().removeAll(this);
    qApp->removeEventFilter(this);
    QWidget* f = QApplication::focusWidget();
    const bool inside = f && (f == m_cover || m_cover->isAncestorOf(f));
    if (inside || !f || !f->isVisible()) {
        // The control that held the keyboard may name where it goes on coming back.
        if (m_returnTo && m_returnTo->isVisible() && m_returnTo->isEnabled())
            focusEntryOf(m_returnTo)->setFocus(Qt::OtherFocusReason);
        else if (onNothingToReturnTo)
            onNothingToReturnTo();
    }
    m_returnTo.clear();
}

void FocusTrap::releaseInPlace() {
    if (!m_engaged) return;
    m_engaged = false;
    engagedTraps().removeAll(this);
    qApp->removeEventFilter(this);
    m_returnTo.clear();
}

void FocusTrap::onFocusChanged(QWidget*, QWidget* now) {
    if (!m_engaged || !now || now == m_cover || m_cover->isAncestorOf(now)) return;
    for (FocusTrap* other : engagedTraps())
        if (other != this && (now == other->m_cover || other->m_cover->isAncestorOf(now))) return;
    // Popups and dialogs opened from the cover (a menu, a picker) take the focus legitimately.
    if (now->window() != m_cover->window()) return;
    // A control inside a widget marked "kvAboveCovers" (a floating window lying over the drawers)
    // is not behind the cover: it may hold the focus.
    for (const QWidget* w = now; w && w != m_cover->window(); w = w->parentWidget())
        if (w->property("kvAboveCovers").toBool()) return;
    if (QWidget* first = firstFocusInside(m_cover)) first->setFocus(Qt::TabFocusReason);
}

bool FocusTrap::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_cover && m_followVisibility) {
        if (event->type() == QEvent::Show)
            engage();
        else if (event->type() == QEvent::Hide)
            release();
        return false;
    }
    if (!m_engaged || event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool tab = key->key() == Qt::Key_Tab, backtab = key->key() == Qt::Key_Backtab;
    if (!(tab || backtab) || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return false;
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || target != QApplication::focusWidget()) return false;
    if (!(target == m_cover || m_cover->isAncestorOf(target))) return false;
    // A text area that types Tab keeps it.
    if (const QVariant typesTab = target->property("tabChangesFocus");
        typesTab.isValid() && !typesTab.toBool())
        return false;
    const bool forward = tab && !key->modifiers().testFlag(Qt::ShiftModifier);
    moveFocus(forward);
    return true;
}

bool FocusTrap::moveFocus(bool forward) {
    QWidget* target = QApplication::focusWidget();
    if (!m_engaged || !target || !(target == m_cover || m_cover->isAncestorOf(target))) return false;
    // The next stop inside the cover in the focus chain's order, wrapping round: controls the
    // cover built later (its rows, an empty state's suggestions) sit further on in the window's
    // chain, behind controls of the page, and are still reached. The cover itself is no stop
    // while it holds controls: it would show nothing.
    QWidget* next = target;
    for (int steps = 0; steps < 100000; ++steps) {
        next = forward ? next->nextInFocusChain() : next->previousInFocusChain();
        if (!next || next == target) return true; // the only stop: the focus stays
        if (next != m_cover && m_cover->isAncestorOf(next) && takesTabFocus(next)) break;
    }
    if (!next) return false;
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace kv
