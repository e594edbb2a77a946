/*
 * Keeps pages in a stack where pushing shows a page and suspends the caller until that page is
 * popped. The push stores where the keyboard was, `popPage` uses that to put it back on the page
 * below, and the `pagePopped` signal then carries the result to the waiting push.
 */
#include "navigator.h"

#include <QApplication>

#include <qcoro/qcorosignal.h>

namespace kv {

GlobalKey<Navigator> rootNavigatorKey;

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) { setObjectName("root_navigator"); }

QCoro::Task<QVariant> Navigator::push(QWidget* page, std::function<QWidget*(QWidget*)> fallback) {
    m_returns.insert(page, Return{QApplication::focusWidget(), std::move(fallback)});
    addWidget(page);
    setCurrentWidget(page);
    QPointer<QWidget> watched = page;
    QVariant result;
    while (true) {
        auto popped = co_await qCoro(this, &Navigator::pagePopped);
        // Each pop wakes every waiting push: with A pushed and then B, popping B ends B's wait,
        // while A's loops back for the next signal.
        if (std::get<0>(popped) == watched.data() || watched.isNull()) {
            result = std::get<1>(popped);
            break;
        }
    }
    co_return result;
}

void Navigator::replaceAll(QWidget* page) {
    m_returns.clear();
    while (count() > 0) {
        QWidget* w = widget(0);
        removeWidget(w);
        w->deleteLater();
    }
    addWidget(page);
    setCurrentWidget(page);
}

void Navigator::pop(const QVariant& result) {
    if (!canPop()) return;
    popPage(widget(count() - 1), result);
}

namespace {
bool canTakeKeyboard(const QWidget* w, const QWidget* within) {
    return w && within->isAncestorOf(w) && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
}
} // namespace

void Navigator::popPage(QWidget* page, const QVariant& result) {
    if (indexOf(page) < 0 || count() <= 1) return;
    // A page put in by `replaceAll` has no entry, so `take` answers an empty `Return`.
    const Return back = m_returns.take(page);
    QWidget* focus = QApplication::focusWidget();
    if (page == currentWidget() && focus && (focus == page || page->isAncestorOf(focus))) {
        // Hiding the page with the keyboard on it would pass the keyboard along the focus chain
        // (each stop heard) before anyone sets it where it belongs. The page below is shown first
        // and takes the keyboard at once, where it was.
        QWidget* below = widget(indexOf(page) - 1);
        // Shown before any candidate is tried, since `canTakeKeyboard` refuses a widget on a
        // hidden page. The opener comes first, then the widget that last had the focus on that
        // page, then the fallback's choice.
        below->show();
        QWidget* target = back.opener.data();
        if (!canTakeKeyboard(target, below)) target = below->focusWidget();
        if (!canTakeKeyboard(target, below) && back.fallback) target = back.fallback(below);
        if (canTakeKeyboard(target, below)) target->setFocus(Qt::OtherFocusReason);
    }
    removeWidget(page);
    setCurrentIndex(count() - 1);
    emit pagePopped(page, result);
    page->deleteLater();
}

Navigator* Navigator::of(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget())
        if (auto n = qobject_cast<Navigator*>(p)) return n;
    return rootNavigatorKey.currentState();
}

} // namespace kv
