#include "focus_in_view.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

namespace kv {

void FocusInView::ensureInstalled() {
    static QPointer<FocusInView> installed;
    if (installed || !qApp) return;
    installed = new FocusInView(qApp);
    qApp->installEventFilter(installed);
}

QRect FocusInView::seenPart(const QWidget* viewport) {
    const QWidget* window = viewport->window();
    const QPoint origin = viewport->mapTo(window, QPoint(0, 0));
    QRect seen = QRect(origin, viewport->size()).intersected(window->rect());
    if (seen.isEmpty()) return viewport->rect();
    for (const QWidget* bar : window->findChildren<QWidget*>()) {
        if (!bar->property(kFloatsOverPagesProperty).toBool() || !bar->isVisible() || viewport->isAncestorOf(bar))
            continue;
        const QRect over(bar->mapTo(window, QPoint(0, 0)), bar->size());
        // A bar over the lower half of the area hides what lies below its top.
        if (over.intersects(seen) && over.top() > seen.center().y()) seen.setBottom(over.top() - 1);
    }
    return seen.translated(-origin);
}

bool FocusInView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::FocusIn || !watched->isWidgetType()) return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    // Nor does the focus coming back with its window: it is where the person left it.
    if (reason == Qt::MouseFocusReason || reason == Qt::PopupFocusReason ||
        reason == Qt::ActiveWindowFocusReason)
        return false;
    auto* focused = static_cast<QWidget*>(watched);
    // Innermost area first: each outer one then sees the control where the inner one put it.
    for (QWidget* p = focused->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(p);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(focused)) continue;
        // A control shown whole stays where it is; a text taller than the area keeps its caret in
        // view itself. The others move as little as brings them whole into view. What the person
        // sees of the area ends at its window's edge and above a bar floating over its bottom.
        const QRect visible = seenPart(area->viewport());
        const QRect shown(focused->mapTo(area->viewport(), QPoint(0, 0)), focused->size());
        if (visible.contains(shown) || focused->height() > visible.height()) continue;
        // Moved by hand: Qt's own call brings only a field's caret into view, which may show.
        QRect in(focused->mapTo(area->widget(), QPoint(0, 0)), focused->size());
        in.translate(-visible.topLeft());
        const QSize view = visible.size();
        for (const bool vertical : {true, false}) {
            QScrollBar* bar = vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
            const int from = vertical ? in.top() : in.left();
            const int to = vertical ? in.bottom() : in.right();
            const int length = vertical ? view.height() : view.width();
            if (from < bar->value())
                bar->setValue(from);
            else if (to >= bar->value() + length)
                bar->setValue(to + 1 - length);
        }
    }
    return false;
}

} // namespace kv
