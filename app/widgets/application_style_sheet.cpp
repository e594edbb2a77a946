#include "application_style_sheet.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QStyle>
#include <QWidget>

namespace kv {

namespace {

/// `widget` and every widget below it in the same window, parents first (a dialog or menu that
/// belongs to it is a window of its own, visited as one).
void collectTree(QWidget* widget, QList<QPointer<QWidget>>& out) {
    out.append(widget);
    for (QObject* child : widget->children())
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow())
            collectTree(static_cast<QWidget*>(child), out);
}

} // namespace

void setApplicationStyleSheet(const QString& styleSheet) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || app->styleSheet() == styleSheet) return;
    if (app->styleSheet().isEmpty() || styleSheet.isEmpty()) {
        app->setStyleSheet(styleSheet);
        return;
    }
    // Taken before anything changes: a widget that an event handler deletes on the way is skipped,
    // one that a handler makes takes the new sheet when it is polished.
    QList<QPointer<QWidget>> widgets;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowType() != Qt::Desktop) collectTree(top, widgets);
    // The style sheet style forgets the rules it computed for every widget, so the sheet change
    // below has nothing to walk; the application's own polish is done again after it.
    QApplication::style()->unpolish(app);
    app->setStyleSheet(styleSheet);
    QApplication::style()->polish(app);
    // Every widget, also one not shown yet: polishing it now also resolves its palette against the
    // new application palette, which a window that was never shown does not follow by itself.
    QEvent change(QEvent::StyleChange);
    for (const QPointer<QWidget>& w : std::as_const(widgets)) {
        if (!w) continue;
        w->style()->polish(w);
        QCoreApplication::sendEvent(w, &change);
        w->update();
    }
}

void followThemeChangeOnce(QWidget* view, const QEvent* event, bool& queued, std::function<void()> follow) {
    const QEvent::Type type = event->type();
    if (queued ||
        (type != QEvent::PaletteChange && type != QEvent::ApplicationPaletteChange && type != QEvent::StyleChange))
        return;
    queued = true;
    // The flag lives in the view: the call is dropped with the view.
    QMetaObject::invokeMethod(
        view,
        [&queued, follow = std::move(follow)] {
            queued = false;
            follow();
        },
        Qt::QueuedConnection);
}

void setStyleSheetIfChanged(QWidget* widget, const QString& styleSheet) {
    if (widget->styleSheet() != styleSheet) widget->setStyleSheet(styleSheet);
}

} // namespace kv
