#pragma once

#include <QStackedWidget>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include "global_key.h"

namespace kv {

/// A stack of full pages. `push` shows a page over the current one and completes with the value
/// the page is popped with; the navigator owns the pages and deletes each one it pops.
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);

    QCoro::Task<QVariant> push(QWidget* page);
    /// Replaces every page with `page` (for example onboarding giving way to the home screen).
    void replaceAll(QWidget* page);
    bool canPop() const { return count() > 1; }
    void pop(const QVariant& result = {});
    /// Pops a given page if it is in the stack (a page's own Back button).
    void popPage(QWidget* page, const QVariant& result = {});

    /// The navigator that holds `w`, if any.
    static Navigator* of(QWidget* w);

signals:
    void pagePopped(QWidget* page, const QVariant& result);
};

/// The root navigator of the application.
extern GlobalKey<Navigator> rootNavigatorKey;

} // namespace kv
