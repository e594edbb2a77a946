#include "accessible_roles.h"

#include <QAbstractButton>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QToolButton>
#include <QWidget>

namespace kv {

namespace {

/// The pop-up windows open now, in the order the application lists them.
QList<QWidget*> openPopups() {
    QList<QWidget*> popups;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowType() == Qt::Popup && w->isVisible()) popups << w;
    return popups;
}

/// The application with its open pop-ups after its windows.
class ApplicationWithPopups : public QAccessibleApplication {
public:
    int childCount() const override {
        return QAccessibleApplication::childCount() + int(openPopups().size());
    }
    QAccessibleInterface* child(int index) const override {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows) return QAccessibleApplication::child(index);
        const QList<QWidget*> popups = openPopups();
        index -= windows;
        return index >= 0 && index < popups.size() ? QAccessible::queryAccessibleInterface(popups[index])
                                                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int at = QAccessibleApplication::indexOfChild(child);
        if (at >= 0 || !child || !child->object()) return at;
        const qsizetype popup = openPopups().indexOf(qobject_cast<QWidget*>(child->object()));
        return popup < 0 ? -1 : QAccessibleApplication::childCount() + int(popup);
    }
};

/// A widget exposed in the role its "kvAccessibleRole" property names. A button among them is
/// pressed by the press action and carries its checked state when it is checkable.
class RoleWidget : public QAccessibleWidget {
public:
    RoleWidget(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {
        if (qobject_cast<QAbstractButton*>(w)) addControllingSignal(QStringLiteral("clicked(bool)"));
    }
    QString text(QAccessible::Text t) const override {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty())
            if (auto* b = qobject_cast<QAbstractButton*>(widget())) s = b->text();
        return s;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (auto* b = qobject_cast<QAbstractButton*>(widget()); b && b->isCheckable()) {
            s.checkable = true;
            s.checked = b->isChecked();
        } else if (const QVariant checked = widget()->property("kvAccessibleChecked"); checked.isValid()) {
            // A drawn control that is chosen or not (a pill of a switch).
            s.checkable = true;
            s.checked = checked.toBool();
        }
        if (const QVariant selected = widget()->property("kvAccessibleSelected"); selected.isValid()) {
            // An entry of a list that is the chosen or highlighted one.
            s.selectable = true;
            s.selected = selected.toBool();
        }
        // The entry the keys move over while the keyboard stays in a field (the slash menu's
        // highlighted command): a reader follows it as the focus.
        if (widget()->property("kvAccessibleActive").toBool()) s.focused = true;
        return s;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (qobject_cast<QAbstractButton*>(widget())) names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override {
        if (name == pressAction())
            if (auto* b = qobject_cast<QAbstractButton*>(widget())) {
                b->click();
                return;
            }
        QAccessibleWidget::doAction(name);
    }
};

const char* const kGuestOf = "kvAccessibleGuestOf";
const char* const kHostsGuests = "kvAccessibleHostsGuests";

/// The shown guests of `host`, in the order of its descendants.
QList<QWidget*> shownGuests(const QWidget* host) {
    QList<QWidget*> guests;
    for (QWidget* w : host->findChildren<QWidget*>())
        if (w->property(kGuestOf).value<QObject*>() == host && w->isVisibleTo(host->window())) guests << w;
    return guests;
}

/// A widget that lists its guests after its own children.
class HostWidget : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    int childCount() const override {
        return QAccessibleWidget::childCount() + int(shownGuests(widget()).size());
    }
    QAccessibleInterface* child(int index) const override {
        const int own = QAccessibleWidget::childCount();
        if (index < own) return QAccessibleWidget::child(index);
        const QList<QWidget*> guests = shownGuests(widget());
        index -= own;
        return index >= 0 && index < guests.size() ? QAccessible::queryAccessibleInterface(guests[index])
                                                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int at = QAccessibleWidget::indexOfChild(child);
        if (at >= 0 || !child || !child->object()) return at;
        const qsizetype guest = shownGuests(widget()).indexOf(qobject_cast<QWidget*>(child->object()));
        return guest < 0 ? -1 : QAccessibleWidget::childCount() + int(guest);
    }
};

/// A widget inside an item view's row whose parent on the bus is its host.
class GuestWidget : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    QAccessibleInterface* parent() const override {
        if (auto* host = qobject_cast<QWidget*>(widget()->property(kGuestOf).value<QObject*>()))
            return QAccessible::queryAccessibleInterface(host);
        return QAccessibleWidget::parent();
    }
};

QAccessibleInterface* popupFactory(const QString& className, QObject* object) {
    if (object == qApp && className == QLatin1String("QApplication")) return new ApplicationWithPopups;
    if (!object || !object->isWidgetType()) return nullptr;
    // Only the class the object is asked for first: the most derived one.
    const bool mostDerived = className == QLatin1String(object->metaObject()->className());
    if (mostDerived && object->property(kGuestOf).value<QObject*>())
        return new GuestWidget(static_cast<QWidget*>(object));
    if (mostDerived && object->property(kHostsGuests).toBool())
        return new HostWidget(static_cast<QWidget*>(object));
    // The icon a field shows through an action without a text or tip (the envelope before an
    // e-mail field) is a picture, not a button without a name. (Qt's own clear button is left.)
    if (mostDerived && className == QLatin1String("QLineEditIconButton"))
        if (auto* icon = qobject_cast<QToolButton*>(object)) {
            const QAction* a = icon->defaultAction();
            if (a && a->text().isEmpty() && a->toolTip().isEmpty() && !a->isCheckable() &&
                a->objectName() != QLatin1String("_q_qlineeditclearaction"))
                return new QAccessibleWidget(icon, QAccessible::Graphic);
        }
    const QVariant role = object->property("kvAccessibleRole");
    if (!role.isValid()) return nullptr;
    // Only the class the object is asked for first: the most derived one.
    if (className != QLatin1String(object->metaObject()->className())) return nullptr;
    return new RoleWidget(static_cast<QWidget*>(object), QAccessible::Role(role.toInt()));
}

} // namespace

void ensureAccessibleRoles() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(popupFactory);
    // The application's interface may have been asked for before (a bridge that started with the
    // application): it is made again, with the pop-ups.
    if (!qApp) return;
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    if (app && !dynamic_cast<ApplicationWithPopups*>(app)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(app));
        QAccessible::queryAccessibleInterface(qApp);
    }
}

void exposeInsideHost(QWidget* guest, QWidget* host) {
    ensureAccessibleRoles();
    guest->setProperty(kGuestOf, QVariant::fromValue<QObject*>(host));
    host->setProperty(kHostsGuests, true);
    // Interfaces asked for before are made again in their new form.
    for (QWidget* w : {guest, host}) {
        const QAccessible::Id id = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(w));
        QAccessibleInterface* old = QAccessible::accessibleInterface(id);
        if (old && !dynamic_cast<GuestWidget*>(old) && !dynamic_cast<HostWidget*>(old))
            QAccessible::deleteAccessibleInterface(id);
    }
}

namespace {
/// Sets the boolean `property` of `w`; a change of a value set before is one state change on the
/// bus (of the checked state when `checked`, else of the selected state).
void setAccessibleStateProperty(QWidget* w, const char* property, bool on, bool checked) {
    const QVariant before = w->property(property);
    if (before.isValid() && before.toBool() == on) return;
    w->setProperty(property, on);
    if (!before.isValid() || !QAccessible::isActive()) return;
    QAccessible::State changed;
    if (checked)
        changed.checked = true;
    else
        changed.selected = true;
    QAccessibleStateChangeEvent event(w, changed);
    QAccessible::updateAccessibility(&event);
}
} // namespace

void setAccessibleSelected(QWidget* w, bool selected) {
    setAccessibleStateProperty(w, "kvAccessibleSelected", selected, false);
}

void setAccessibleChecked(QWidget* w, bool checked) {
    setAccessibleStateProperty(w, "kvAccessibleChecked", checked, true);
}

void announcePopup(QWidget* popup, bool open) {
    const bool dialog = popup->property("kvAccessibleRole").toInt() == int(QAccessible::Dialog);
    const QAccessible::Event kind = dialog ? (open ? QAccessible::DialogStart : QAccessible::DialogEnd)
                                           : (open ? QAccessible::PopupMenuStart : QAccessible::PopupMenuEnd);
    QAccessibleEvent event(popup, kind);
    QAccessible::updateAccessibility(&event);
}

} // namespace kv
