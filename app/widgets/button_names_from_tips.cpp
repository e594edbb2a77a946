#include "button_names_from_tips.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPointer>

namespace kv {

namespace {

const char* const kDerived = "kvNameFromTip";

void nameFromTip(QAbstractButton* b) {
    if (!b->text().isEmpty()) return;
    const QString derived = b->property(kDerived).toString();
    // A name someone set explicitly (other than one taken from an earlier tooltip) stays.
    if (!b->accessibleName().isEmpty() && b->accessibleName() != derived) return;
    const QString tip = b->toolTip();
    if (tip == b->accessibleName()) return;
    b->setProperty(kDerived, tip);
    b->setAccessibleName(tip);
}

} // namespace

void ButtonNamesFromTips::ensureInstalled() {
    static QPointer<ButtonNamesFromTips> installed;
    if (installed || !qApp) return;
    installed = new ButtonNamesFromTips(qApp);
    qApp->installEventFilter(installed);
}

bool ButtonNamesFromTips::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTipChange:
    case QEvent::Polish:
    case QEvent::Show:
        if (auto* b = qobject_cast<QAbstractButton*>(watched)) nameFromTip(b);
        break;
    default:
        break;
    }
    return false;
}

} // namespace kv
