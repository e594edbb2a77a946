#pragma once

#include <QHash>
#include <QPointer>
#include <QStackedWidget>
#include <QVariant>

#include <functional>

#include <qcoro/qcorotask.h>

#include "global_key.h"

namespace kv {

/// A stack of full pages. `push` shows a page over the current one and completes with the value
/// the page is popped with; the navigator owns the pages and deletes each one it pops. A page
/// popped while it has the keyboard hands it straight back to the control that had it when the
/// page was pushed (or to the last one that had it on the page below), so that a reader hears
/// only that control, not the stops the keyboard would otherwise pass on the way.
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);

    /// `fallback` names the control of the page below that takes the keyboard back when the
    /// page is popped and neither the control that had it before nor the one that last had it
    /// on the page below can take it (given the page below; none: nothing does).
    QCoro::Task<QVariant> push(QWidget* page, std::function<QWidget*(QWidget*)> fallback = {});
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

private:
    struct Return {
        QPointer<QWidget> opener; ///< where the keyboard was when the page was pushed
        std::function<QWidget*(QWidget*)> fallback;
    };
    QHash<QWidget*, Return> m_returns;
};

/// The root navigator of the application.
extern GlobalKey<Navigator> rootNavigatorKey;

} // namespace kv
