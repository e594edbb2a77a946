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

bool FocusInView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::FocusIn || !watched->isWidgetType()) return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason == Qt::MouseFocusReason || reason == Qt::PopupFocusReason) return false;
    auto* focused = static_cast<QWidget*>(watched);
    // Innermost area first: each outer one then sees the control where the inner one put it.
    for (QWidget* p = focused->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(p);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(focused)) continue;
        // A control shown whole stays where it is; a text taller than the area keeps its caret in
        // view itself. The others move as little as brings them whole into view.
        const QRect shown(focused->mapTo(area->viewport(), QPoint(0, 0)), focused->size());
        if (area->viewport()->rect().contains(shown) || focused->height() > area->viewport()->height())
            continue;
        // Moved by hand: Qt's own call brings only a field's caret into view, which may show.
        const QRect in(focused->mapTo(area->widget(), QPoint(0, 0)), focused->size());
        const QSize view = area->viewport()->size();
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
