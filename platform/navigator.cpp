#include "navigator.h"

#include <qcoro/qcorosignal.h>

namespace kv {

GlobalKey<Navigator> rootNavigatorKey;

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) { setObjectName("root_navigator"); }

QCoro::Task<QVariant> Navigator::push(QWidget* page) {
    addWidget(page);
    setCurrentWidget(page);
    QPointer<QWidget> watched = page;
    QVariant result;
    while (true) {
        auto popped = co_await qCoro(this, &Navigator::pagePopped);
        if (std::get<0>(popped) == watched.data() || watched.isNull()) {
            result = std::get<1>(popped);
            break;
        }
    }
    co_return result;
}

void Navigator::replaceAll(QWidget* page) {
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

void Navigator::popPage(QWidget* page, const QVariant& result) {
    if (indexOf(page) < 0 || count() <= 1) return;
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
