#include "accessible_roles.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QDate>
#include <QFocusEvent>
#include <QHash>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>

#include <utility>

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
    // A widget may change its role as it changes what it does (a time that is a button only
    // while it can be set).
    QAccessible::Role role() const override {
        const QVariant role = widget()->property("kvAccessibleRole");
        return role.isValid() ? QAccessible::Role(role.toInt()) : QAccessibleWidget::role();
    }
    QString text(QAccessible::Text t) const override {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty())
            if (auto* b = qobject_cast<QAbstractButton*>(widget())) s = shownText(b->text());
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
        // highlighted command): a reader follows it as the focus, while its menu is shown.
        if (widget()->property("kvAccessibleActive").toBool() && widget()->isVisible()) s.focused = true;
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

private:
    /// A button's text as it shows: "&&" is a written "&", a single "&" marks the shortcut letter.
    static QString shownText(const QString& text) {
        QString out;
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == u'&' && i + 1 < text.size()) ++i;
            out += text[i];
        }
        return out;
    }
};

/// A text widget exposed in the role its "kvAccessibleRole" property names (a rendered note as a
/// document): everything else, its text interface included, as Qt's own interface of it says.
class TextWidgetAccessible : public QAccessibleInterface {
public:
    TextWidgetAccessible(QTextEdit* edit, QAccessibleInterface* inner)
        : m_edit(edit), m_inner(inner), m_innerId(QAccessible::uniqueId(inner)) {}
    ~TextWidgetAccessible() override { QAccessible::deleteAccessibleInterface(m_innerId); }

    bool isValid() const override { return m_edit && m_inner->isValid(); }
    QObject* object() const override { return m_edit; }
    QWindow* window() const override { return m_edit ? m_inner->window() : nullptr; }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override {
        return m_edit ? m_inner->relations(match)
                      : QList<QPair<QAccessibleInterface*, QAccessible::Relation>>();
    }
    QAccessibleInterface* focusChild() const override { return m_edit ? m_inner->focusChild() : nullptr; }
    QAccessibleInterface* childAt(int x, int y) const override {
        return m_edit ? m_inner->childAt(x, y) : nullptr;
    }
    QAccessibleInterface* parent() const override { return m_edit ? m_inner->parent() : nullptr; }
    QAccessibleInterface* child(int index) const override { return m_edit ? m_inner->child(index) : nullptr; }
    int childCount() const override { return m_edit ? m_inner->childCount() : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return m_edit ? m_inner->indexOfChild(child) : -1;
    }
    QString text(QAccessible::Text t) const override { return m_edit ? m_inner->text(t) : QString(); }
    void setText(QAccessible::Text t, const QString& text) override {
        if (m_edit) m_inner->setText(t, text);
    }
    QRect rect() const override { return m_edit ? m_inner->rect() : QRect(); }
    QAccessible::Role role() const override {
        const QVariant role = m_edit ? m_edit->property("kvAccessibleRole") : QVariant();
        return role.isValid() ? QAccessible::Role(role.toInt()) : m_inner->role();
    }
    QAccessible::State state() const override { return m_edit ? m_inner->state() : QAccessible::State(); }
    QColor foregroundColor() const override { return m_edit ? m_inner->foregroundColor() : QColor(); }
    QColor backgroundColor() const override { return m_edit ? m_inner->backgroundColor() : QColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return m_edit ? m_inner->interface_cast(type) : nullptr;
    }

private:
    QPointer<QTextEdit> m_edit;
    QAccessibleInterface* m_inner;
    QAccessible::Id m_innerId;
};

/// The area a scroll area draws its content in (a text field's text): Qt gives it the scroll area
/// as its focus proxy, so it read as focused beside the field itself, a nameless second focus.
/// The scroll area alone holds the focus.
class ScrollAreaViewport : public QAccessibleWidget {
public:
    explicit ScrollAreaViewport(QWidget* w) : QAccessibleWidget(w) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.focused = false;
        return s;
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

// ---- Item views ------------------------------------------------------------------------------
//
// Qt's own interface of an item view marks the view's current cell focused whether or not the
// view has the keyboard, so a reader kept hearing a row as focused long after the focus had gone
// to a field beside the list; and it names a cell only by its display text. A view is therefore
// exposed through a wrapper around Qt's interface that hands out wrapped cells: a cell is focused
// only while its view has the focus, and a view whose property "kvCellNamer" holds an object with
// an invokable `QString accessibleCellName(int row, int column)` has its cells named by that
// (a calendar's days by their full date instead of "25").

class ItemViewAccessible;

/// One child of a wrapped view (a cell or a header cell): it stands for Qt's interface of that
/// child, found again by its id each time it is asked, so it never outlives what it stands for.
/// (Qt keeps a cell's interface while the model's data changes and rows come and go around it.)
class ItemViewChild : public QAccessibleInterface {
public:
    ItemViewChild(ItemViewAccessible* table, QAccessible::Id inner) : m_table(table), m_inner(inner) {}
    QAccessibleInterface* inner() const { return QAccessible::accessibleInterface(m_inner); }
    bool isValid() const override {
        const QAccessibleInterface* i = inner();
        return i && i->isValid();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        QAccessibleInterface* i = inner();
        return i ? i->window() : nullptr;
    }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override {
        if (QAccessibleInterface* i = inner()) i->setText(t, text);
    }
    QRect rect() const override {
        QAccessibleInterface* i = inner();
        return i ? i->rect() : QRect();
    }
    QAccessible::Role role() const override {
        QAccessibleInterface* i = inner();
        return i ? i->role() : QAccessible::NoRole;
    }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override {
        QAccessibleInterface* i = inner();
        return i ? i->interface_cast(type) : nullptr;
    }

private:
    ItemViewAccessible* m_table;
    QAccessible::Id m_inner;
};

/// The view: everything as Qt's interface of it says, with the children wrapped.
class ItemViewAccessible : public QAccessibleInterface, public QAccessibleTableInterface {
public:
    ItemViewAccessible(QAbstractItemView* view, QAccessibleInterface* inner)
        : m_view(view), m_inner(inner), m_innerId(QAccessible::uniqueId(inner)) {}
    ~ItemViewAccessible() override {
        dropChildren();
        QAccessible::deleteAccessibleInterface(m_innerId);
    }

    QAbstractItemView* view() const { return m_view; }

    /// The wrapped child standing for `inner`, a child of Qt's interface of the view.
    QAccessibleInterface* wrap(QAccessibleInterface* inner) const {
        if (!inner || !m_view) return nullptr;
        const QAccessible::Id innerId = QAccessible::uniqueId(inner);
        if (const QAccessible::Id id = m_children.value(innerId))
            if (QAccessibleInterface* known = QAccessible::accessibleInterface(id)) return known;
        auto* wrapped = new ItemViewChild(const_cast<ItemViewAccessible*>(this), innerId);
        m_children.insert(innerId, QAccessible::registerAccessibleInterface(wrapped));
        return wrapped;
    }
    QAccessibleInterface* unwrap(const QAccessibleInterface* child) const {
        if (const auto* c = dynamic_cast<const ItemViewChild*>(child)) return c->inner();
        return const_cast<QAccessibleInterface*>(child);
    }

    bool isValid() const override { return m_view && m_inner->isValid(); }
    QObject* object() const override { return m_view; }
    QWindow* window() const override { return m_view ? m_inner->window() : nullptr; }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override {
        return m_view ? m_inner->relations(match)
                      : QList<QPair<QAccessibleInterface*, QAccessible::Relation>>();
    }
    QAccessibleInterface* focusChild() const override {
        // The current cell is where the keys are only while the view has them.
        if (!m_view || !m_view->hasFocus()) return nullptr;
        return wrap(m_inner->focusChild());
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        return m_view ? wrap(m_inner->childAt(x, y)) : nullptr;
    }
    QAccessibleInterface* parent() const override { return m_view ? m_inner->parent() : nullptr; }
    QAccessibleInterface* child(int index) const override {
        return m_view ? wrap(m_inner->child(index)) : nullptr;
    }
    int childCount() const override { return m_view ? m_inner->childCount() : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return m_view ? m_inner->indexOfChild(unwrap(child)) : -1;
    }
    QString text(QAccessible::Text t) const override { return m_view ? m_inner->text(t) : QString(); }
    void setText(QAccessible::Text t, const QString& text) override {
        if (m_view) m_inner->setText(t, text);
    }
    QRect rect() const override { return m_view ? m_inner->rect() : QRect(); }
    QAccessible::Role role() const override { return m_inner->role(); }
    QAccessible::State state() const override {
        return m_view ? m_inner->state() : QAccessible::State();
    }
    QColor foregroundColor() const override { return m_view ? m_inner->foregroundColor() : QColor(); }
    QColor backgroundColor() const override { return m_view ? m_inner->backgroundColor() : QColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface)
            return m_inner->tableInterface() ? static_cast<QAccessibleTableInterface*>(this) : nullptr;
        return m_view ? m_inner->interface_cast(type) : nullptr;
    }

    // The table as Qt's says, with its cells wrapped.
    QAccessibleTableInterface* table() const { return m_inner->tableInterface(); }
    QAccessibleInterface* caption() const override { return table()->caption(); }
    QAccessibleInterface* summary() const override { return table()->summary(); }
    QAccessibleInterface* cellAt(int row, int column) const override {
        return m_view ? wrap(table()->cellAt(row, column)) : nullptr;
    }
    int selectedCellCount() const override { return m_view ? table()->selectedCellCount() : 0; }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        if (!m_view) return cells;
        for (QAccessibleInterface* c : table()->selectedCells())
            cells << wrap(c);
        return cells;
    }
    QString columnDescription(int column) const override { return table()->columnDescription(column); }
    QString rowDescription(int row) const override { return table()->rowDescription(row); }
    int selectedColumnCount() const override { return m_view ? table()->selectedColumnCount() : 0; }
    int selectedRowCount() const override { return m_view ? table()->selectedRowCount() : 0; }
    int columnCount() const override { return m_view ? table()->columnCount() : 0; }
    int rowCount() const override { return m_view ? table()->rowCount() : 0; }
    QList<int> selectedColumns() const override { return m_view ? table()->selectedColumns() : QList<int>(); }
    QList<int> selectedRows() const override { return m_view ? table()->selectedRows() : QList<int>(); }
    bool isColumnSelected(int column) const override { return m_view && table()->isColumnSelected(column); }
    bool isRowSelected(int row) const override { return m_view && table()->isRowSelected(row); }
    bool selectRow(int row) override { return m_view && table()->selectRow(row); }
    bool selectColumn(int column) override { return m_view && table()->selectColumn(column); }
    bool unselectRow(int row) override { return m_view && table()->unselectRow(row); }
    bool unselectColumn(int column) override { return m_view && table()->unselectColumn(column); }
    void modelChange(QAccessibleTableModelChangeEvent* event) override {
        // Qt's interface drops the cells that went (all of them on a reset); so do their wrappers.
        if (m_view) table()->modelChange(event);
        for (auto it = m_children.begin(); it != m_children.end();) {
            if (QAccessible::accessibleInterface(it.key())) {
                ++it;
                continue;
            }
            QAccessible::deleteAccessibleInterface(it.value());
            it = m_children.erase(it);
        }
    }

private:
    void dropChildren() {
        const QHash<QAccessible::Id, QAccessible::Id> children = std::exchange(m_children, {});
        for (const QAccessible::Id id : children)
            QAccessible::deleteAccessibleInterface(id);
    }

    QPointer<QAbstractItemView> m_view;
    QAccessibleInterface* m_inner;
    QAccessible::Id m_innerId;
    mutable QHash<QAccessible::Id, QAccessible::Id> m_children; ///< Qt's child's id: its wrapper's
};

QAccessibleInterface* ItemViewChild::parent() const {
    return m_table->view() ? QAccessible::queryAccessibleInterface(m_table->view()) : nullptr;
}

QString ItemViewChild::text(QAccessible::Text t) const {
    QAccessibleInterface* i = inner();
    if (!i) return {};
    if (t == QAccessible::Name)
        if (QAbstractItemView* view = m_table->view())
            if (QObject* namer = view->property("kvCellNamer").value<QObject*>())
                if (const QAccessibleTableCellInterface* cell = i->tableCellInterface()) {
                    QString name;
                    QMetaObject::invokeMethod(namer, "accessibleCellName", Qt::DirectConnection,
                                              Q_RETURN_ARG(QString, name), Q_ARG(int, cell->rowIndex()),
                                              Q_ARG(int, cell->columnIndex()));
                    if (!name.isEmpty()) return name;
                }
    // A day of a calendar's grid is heard by its full date and weekday, not by its number alone.
    if (t == QAccessible::Name)
        if (QAbstractItemView* view = m_table->view(); view && !view->property("kvCellNamer").isValid())
            if (const auto* calendar = qobject_cast<const QCalendarWidget*>(view->parentWidget()))
                if (const QAccessibleTableCellInterface* cell = i->tableCellInterface())
                    if (const QDate date = calendarCellDate(*calendar, cell->rowIndex(), cell->columnIndex());
                        date.isValid())
                        return calendar->locale().toString(date, QLocale::LongFormat);
    return i->text(t);
}

QAccessible::State ItemViewChild::state() const {
    QAccessibleInterface* i = inner();
    if (!i) return {};
    QAccessible::State s = i->state();
    if (QAbstractItemView* view = m_table->view(); !view || !view->hasFocus()) s.focused = false;
    return s;
}

/// The item of a view last told to the bus as holding the focus, while the focus stays in the view.
const char* const kAnnouncedItem = "kvAnnouncedItem";

/// A widget without a description of its own is described to a reader by its tooltip, but Qt does
/// not tell a reader when the tooltip changes (a language chosen, a note renamed, a button that
/// now does something else), so a reader that keeps what it learnt goes on saying the old tip after
/// the new name. This tells it, once per real change.
class TipChangeTeller : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTipChange) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w) return false;
        // Followed whether a reader listens yet or not, so that a tip changed while its widget is
        // out of sight (and a reader keeps the one it read before) is still told.
        static const char* const kToldTip = "kvToldTip";
        const QString tip = w->toolTip();
        const QVariant told = w->property(kToldTip);
        // Qt sends the change for every setToolTip, the same text again included. A tip set
        // before the widget was ever followed or shown was never read.
        if (told.isValid() && told.toString() == tip) return false;
        const bool changed = told.isValid() || w->isVisible();
        w->setProperty(kToldTip, tip);
        if (changed && QAccessible::isActive() && w->accessibleDescription().isEmpty()) {
            QAccessibleEvent described(w, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&described);
        }
        return false;
    }
};

/// Makes a reader hear an item view that takes the keyboard as its current row. Qt tells the bus
/// that the view itself has the focus after the view's focusInEvent has run, and that event made
/// the first row current and announced it: a reader ended on the whole list, or heard only the
/// list when the current row was set before. Once Qt's event for the view has gone out, the
/// current row is announced as the focus; a view without one stays heard by its own name.
class ItemViewFocusFollower : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool in = event->type() == QEvent::FocusIn;
        if ((in || event->type() == QEvent::FocusOut) && QAccessible::isActive())
            if (auto* view = qobject_cast<QAbstractItemView*>(watched)) {
                // The focus moving on or back is heard anew: the row may be told again.
                view->setProperty(kAnnouncedItem, QVariant());
                if (in) {
                    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
                    announceCurrentRowSoon(view, reason == Qt::MouseFocusReason,
                                           reason != Qt::PopupFocusReason);
                }
            }
        return false;
    }

private:
    /// `viewHeard`: Qt tells the view itself once its focusInEvent has run (not when the focus
    /// comes back from a menu), over any row told before: the row is told again after it.
    static void announceCurrentRowSoon(QAbstractItemView* view, bool byClick, bool viewHeard) {
        static const char* const kQueued = "kvCurrentRowAnnounceQueued";
        if (view->property(kQueued).toBool()) return;
        view->setProperty(kQueued, true);
        // A click that makes another row current has Qt announce that row after the view.
        const QPersistentModelIndex before = byClick ? QPersistentModelIndex(view->currentIndex())
                                                     : QPersistentModelIndex();
        QMetaObject::invokeMethod(
            view,
            [view, byClick, before, viewHeard] {
                view->setProperty(kQueued, false);
                if (byClick && view->currentIndex() != before) return;
                if (viewHeard) view->setProperty(kAnnouncedItem, QVariant());
                announceCurrentItem(view);
            },
            Qt::QueuedConnection);
    }
};

/// A top-level window made of a plain widget (the application's window, ours or the host's): Qt
/// exposes it as an unnamed pane; it is heard as a window, named by its title. Dialogs, main
/// windows and pop-ups keep the interfaces Qt gives them.
bool isPlainWindow(const QWidget* w) {
    if (!w->isWindow() || w->windowType() != Qt::Window) return false;
    const QMetaObject* m = w->metaObject();
    // The nearest of Qt's own classes it derives from.
    while (m && !QByteArray(m->className()).startsWith('Q'))
        m = m->superClass();
    return m == &QWidget::staticMetaObject;
}

/// Set while Qt's own interface of an item view or a text is being made for its wrapper.
bool g_makingQtViewInterface = false;

QAccessibleInterface* popupFactory(const QString& className, QObject* object) {
    if (g_makingQtViewInterface) return nullptr;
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
    if (mostDerived && isPlainWindow(static_cast<QWidget*>(object)) && !object->property("kvAccessibleRole").isValid())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    if (mostDerived && className == QLatin1String("QWidget")) {
        auto* area = qobject_cast<QAbstractScrollArea*>(object->parent());
        if (area && area->viewport() == object) return new ScrollAreaViewport(static_cast<QWidget*>(object));
    }
    const QVariant role = object->property("kvAccessibleRole");
    if (!role.isValid()) {
        if (!mostDerived) return nullptr;
        auto* view = qobject_cast<QAbstractItemView*>(object);
        if (!view) return nullptr;
        // Qt's interface of the view, made by its own factory (this one stands aside meanwhile);
        // the wrapper takes the view's place in the cache and owns it.
        g_makingQtViewInterface = true;
        QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(view);
        g_makingQtViewInterface = false;
        return inner ? new ItemViewAccessible(view, inner) : nullptr;
    }
    // Only the class the object is asked for first: the most derived one.
    if (className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (auto* edit = qobject_cast<QTextEdit*>(object)) {
        // A text keeps Qt's interface of it, so its text is read as before, in the role it names.
        g_makingQtViewInterface = true;
        QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(edit);
        g_makingQtViewInterface = false;
        return inner ? new TextWidgetAccessible(edit, inner) : nullptr;
    }
    return new RoleWidget(static_cast<QWidget*>(object), QAccessible::Role(role.toInt()));
}

} // namespace

void ensureAccessibleRoles() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(popupFactory);
    if (qApp) qApp->installEventFilter(new ItemViewFocusFollower(qApp));
    if (qApp) qApp->installEventFilter(new TipChangeTeller(qApp));
    // The application's interface may have been asked for before (a bridge that started with the
    // application): it is made again, with the pop-ups.
    if (!qApp) return;
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    if (app && !dynamic_cast<ApplicationWithPopups*>(app)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(app));
        QAccessible::queryAccessibleInterface(qApp);
    }
    // So may the interfaces of its windows (the host's window, made before this module).
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!isPlainWindow(w) || w->property("kvAccessibleRole").isValid()) continue;
        const QAccessible::Id id = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(w));
        QAccessibleInterface* made = QAccessible::accessibleInterface(id);
        if (made && made->role() != QAccessible::Window) QAccessible::deleteAccessibleInterface(id);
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

void setAccessibleRole(QWidget* w, int role) {
    ensureAccessibleRoles();
    w->setProperty("kvAccessibleRole", role);
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(w);
    if (made && made->role() != QAccessible::Role(role))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void setAccessibleSelected(QWidget* w, bool selected) {
    setAccessibleStateProperty(w, "kvAccessibleSelected", selected, false);
}

void setAccessibleChecked(QWidget* w, bool checked) {
    setAccessibleStateProperty(w, "kvAccessibleChecked", checked, true);
}

namespace {
/// The buttons whose checked state is being set quietly, innermost last.
QList<const QObject*> g_quietButtons;
/// The widgets taking the keyboard whose own focus announcement (Qt's, right after their
/// focusInEvent) is left out: they told a reader what inside them holds it.
QList<QPointer<QWidget>> g_quietFocus;
/// How many widgets are being built quietly (nothing at all is told meanwhile).
int g_quietBuilds = 0;
/// How many `FocusMovesHeardOnce` are alive (no focus event is told meanwhile).
int g_quietFocusMoves = 0;
/// Where the events go while any of these is set: the handler installed before, if any.
QAccessible::UpdateHandler g_passOn = nullptr;

bool anyQuiet() {
    return g_quietBuilds > 0 || g_quietFocusMoves > 0 || !g_quietButtons.isEmpty() || !g_quietFocus.isEmpty();
}

void dropQuietEvents(QAccessibleEvent* event) {
    if (g_quietBuilds > 0) return;
    if (g_quietFocusMoves > 0 && event->type() == QAccessible::Focus) return;
    if (event->type() == QAccessible::StateChanged && g_quietButtons.contains(event->object())) return;
    if (event->type() == QAccessible::Focus && event->child() < 0)
        if (auto* w = qobject_cast<QWidget*>(event->object()); w && g_quietFocus.contains(w)) {
            g_quietFocus.removeAll(w);
            if (!anyQuiet()) QAccessible::installUpdateHandler(g_passOn);
            return;
        }
    // Every other event goes where it would have gone. (Sent again, a table's model change would be
    // applied to its cells twice; setting a button's checked state sends none, nor does the focus
    // moving between a widget's focusInEvent and Qt's announcement of it.)
    QAccessible::installUpdateHandler(g_passOn);
    QAccessible::updateAccessibility(event);
    if (anyQuiet()) QAccessible::installUpdateHandler(&dropQuietEvents);
}

/// Puts the one handler in place before the first quiet entry...
void beginQuiet() {
    if (!anyQuiet()) g_passOn = QAccessible::installUpdateHandler(&dropQuietEvents);
}
/// ...and takes it away after the last.
void endQuiet() {
    if (!anyQuiet()) QAccessible::installUpdateHandler(g_passOn);
}
} // namespace

void setButtonChecked(QAbstractButton* button, bool checked) {
    if (button->isChecked() == checked || button->isVisible() || !button->isCheckable()) {
        button->setChecked(checked);
        return;
    }
    beginQuiet();
    g_quietButtons << button;
    button->setChecked(checked);
    g_quietButtons.removeLast();
    endQuiet();
}

void keepFocusAnnouncedInside(QWidget* w) {
    if (!QAccessible::isActive() || g_quietFocus.contains(w)) return;
    beginQuiet();
    g_quietFocus << w;
    // Qt announces it straight after its focusInEvent, in the same call; one that never comes (the
    // focus moved on inside that event) is forgotten once the keys are handled.
    QMetaObject::invokeMethod(
        qApp,
        [w = QPointer<QWidget>(w)] {
            if (g_quietFocus.isEmpty()) return; // told already, and the handler put back
            g_quietFocus.removeAll(w);
            g_quietFocus.removeAll(nullptr);
            endQuiet();
        },
        Qt::QueuedConnection);
}

void announceCurrentItem(QAbstractItemView* view) {
    const QModelIndex current = view->currentIndex();
    if (!view->hasFocus() || !current.isValid() || !QAccessible::isActive()) return;
    // A dialog opened over the view's window (by a menu entry whose menu gave the view the focus
    // back as it closed) holds the keys: the row is not where they go.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->window() != view->window()) return;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(view);
    // The view's focused child is its current cell, also a row nested in a tree (whose cells the
    // table counts by their place on screen, not by the model's row).
    QAccessibleInterface* cell = a ? a->focusChild() : nullptr;
    if (!cell)
        if (QAccessibleTableInterface* table = a ? a->tableInterface() : nullptr)
            cell = table->cellAt(current.row(), current.column());
    const int child = cell ? a->indexOfChild(cell) : -1;
    if (child < 0) return;
    // A row the focus already stays on is not told again: the view's own announcement of a row
    // made current as the keyboard came back and the one after its focus event name it once.
    const QPersistentModelIndex told = view->property(kAnnouncedItem).value<QPersistentModelIndex>();
    if (told.isValid() && told == current) return;
    view->setProperty(kAnnouncedItem, QVariant::fromValue(QPersistentModelIndex(current)));
    QAccessibleEvent focus(view, QAccessible::Focus);
    focus.setChild(child);
    QAccessible::updateAccessibility(&focus);
}

namespace {

/// The child number a reader knows the item at `index` of `view` by; -1 when it has none (or no
/// reader listens).
int accessibleChildOfItem(QAbstractItemView* view, const QModelIndex& index) {
    if (!index.isValid() || !QAccessible::isActive()) return -1;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(view);
    QAccessibleTableInterface* table = a ? a->tableInterface() : nullptr;
    QAccessibleInterface* cell = table ? table->cellAt(index.row(), index.column()) : nullptr;
    return cell ? a->indexOfChild(cell) : -1;
}

} // namespace

void announceItemChecked(QAbstractItemView* view, const QModelIndex& index) {
    const int child = accessibleChildOfItem(view, index);
    if (child < 0) return;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(view, changed);
    event.setChild(child);
    QAccessible::updateAccessibility(&event);
}

void announceItemRenamed(QAbstractItemView* view, const QModelIndex& index) {
    const int child = accessibleChildOfItem(view, index);
    if (child < 0) return;
    QAccessibleEvent event(view, QAccessible::NameChanged);
    event.setChild(child);
    QAccessible::updateAccessibility(&event);
}

void announcePopup(QWidget* popup, bool open) {
    const bool dialog = popup->property("kvAccessibleRole").toInt() == int(QAccessible::Dialog);
    const QAccessible::Event kind = dialog ? (open ? QAccessible::DialogStart : QAccessible::DialogEnd)
                                           : (open ? QAccessible::PopupMenuStart : QAccessible::PopupMenuEnd);
    QAccessibleEvent event(popup, kind);
    QAccessible::updateAccessibility(&event);
}

QWidget* beginQuietBuild(QWidget* parent) {
    beginQuiet();
    ++g_quietBuilds;
    return parent;
}

void endQuietBuild() {
    --g_quietBuilds;
    endQuiet();
}

FocusMovesHeardOnce::FocusMovesHeardOnce() : m_before(QApplication::focusWidget()) {
    beginQuiet();
    ++g_quietFocusMoves;
}

FocusMovesHeardOnce::~FocusMovesHeardOnce() {
    --g_quietFocusMoves;
    endQuiet();
    QWidget* now = QApplication::focusWidget();
    if (!now || now == m_before || !now->isVisible()) return;
    QAccessibleEvent event(now, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

void holdFocusQuietly(QWidget* w) {
    beginQuiet();
    ++g_quietFocusMoves;
    w->setFocus(Qt::OtherFocusReason);
    --g_quietFocusMoves;
    endQuiet();
}

void setValueButton(QAbstractButton* button, const QString& text, const QString& name) {
    if (button->text() != text) {
        beginQuiet();
        ++g_quietBuilds;
        button->setText(text);
        --g_quietBuilds;
        endQuiet();
    }
    if (button->accessibleName() != name) button->setAccessibleName(name);
}

namespace {

/// The widget an outcome is told through. It has a size (one pixel, drawn as nothing, letting
/// clicks through), so that a reader that asks where it is finds it on screen, as it finds a bar.
/// What it told is told once: when a page above it goes out of sight, it goes too, so the page
/// coming back does not show it, and a reader does not hear the old outcome again.
class StatusAnnouncer : public QWidget {
public:
    explicit StatusAnnouncer(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 1, 1);
        QWidget::hide();
    }

protected:
    bool event(QEvent* e) override {
        // Hidden with its page (it stays shown to that page): hidden for good.
        const bool withPage = e->type() == QEvent::Hide && isVisibleTo(parentWidget());
        const bool handled = QWidget::event(e);
        if (withPage) QWidget::hide();
        return handled;
    }
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

void announceStatus(QWidget* status, const QString& text) {
    if (status->property("kvAccessibleRole").toInt() != int(QAccessible::AlertMessage))
        setAccessibleRole(status, int(QAccessible::AlertMessage));
    status->hide();
    status->setAccessibleName(text);
    status->show();
}

QWidget* makeStatusAnnouncer(QWidget* parent, const QString& objectName) {
    auto* status = new StatusAnnouncer(parent);
    status->setObjectName(objectName);
    return status;
}

void announceInWindow(QWidget* w, const QString& text) {
    if (!w) return;
    QWidget* window = w->window();
    const QString key = QStringLiteral("window_status");
    auto* status = window->findChild<QWidget*>(key, Qt::FindDirectChildrenOnly);
    if (!status) status = makeStatusAnnouncer(window, key);
    announceStatus(status, text);
}

namespace {

/// Follows the grid's current day and selection quietly while a key that moves the day is
/// handled, then tells them once, as a move within the month always was.
class CalendarPageTurnFilter : public QObject {
public:
    explicit CalendarPageTurnFilter(QCalendarWidget* calendar) : QObject(calendar), m_calendar(calendar) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* grid = qobject_cast<QAbstractItemView*>(watched);
        if (m_inKey || !grid || event->type() != QEvent::KeyPress || !grid->selectionModel()) return false;
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            break;
        default:
            return false;
        }
        QItemSelectionModel* selection = grid->selectionModel();
        const QDate dayBefore = m_calendar->selectedDate();
        const QPersistentModelIndex currentBefore = grid->currentIndex();
        const QItemSelection selectedBefore = selection->selection();
        {
            const QScopedValueRollback inKey(m_inKey, true);
            const QSignalBlocker quiet(selection);
            QCoreApplication::sendEvent(grid, event);
        }
        const QModelIndex current = grid->currentIndex();
        if (m_calendar->selectedDate() != dayBefore || current != currentBefore) {
            grid->viewport()->update();
            QMetaObject::invokeMethod(grid, "selectionChanged", Qt::DirectConnection,
                                      Q_ARG(QItemSelection, selection->selection()),
                                      Q_ARG(QItemSelection, selectedBefore));
            QMetaObject::invokeMethod(grid, "currentChanged", Qt::DirectConnection, Q_ARG(QModelIndex, current),
                                      Q_ARG(QModelIndex, QModelIndex(currentBefore)));
        }
        return true;
    }

private:
    QCalendarWidget* m_calendar;
    bool m_inKey = false;
};

} // namespace

void tellCalendarPageTurnsOnce(QCalendarWidget* calendar) {
    if (auto* grid = calendar->findChild<QAbstractItemView*>(QString(), Qt::FindDirectChildrenOnly))
        grid->installEventFilter(new CalendarPageTurnFilter(calendar));
}

QDate calendarCellDate(const QCalendarWidget& calendar, int row, int column) {
    const auto* grid = calendar.findChild<QAbstractItemView*>(QString(), Qt::FindDirectChildrenOnly);
    if (!grid || !grid->model()) return {};
    const int firstRow = calendar.horizontalHeaderFormat() == QCalendarWidget::NoHorizontalHeader ? 0 : 1;
    const int firstColumn = calendar.verticalHeaderFormat() == QCalendarWidget::NoVerticalHeader ? 0 : 1;
    if (row < firstRow || column < firstColumn) return {};
    bool isDay = false;
    const int day = grid->model()->index(row, column).data(Qt::DisplayRole).toInt(&isDay);
    if (!isDay || day < 1) return {};
    const QDate first(calendar.yearShown(), calendar.monthShown(), 1);
    QDate month = first;
    const int week = row - firstRow;
    if (week == 0 && day > 7)
        month = first.addMonths(-1);
    else if (week >= 4 && day <= 14)
        month = first.addMonths(1);
    return QDate(month.year(), month.month(), day);
}

} // namespace kv
