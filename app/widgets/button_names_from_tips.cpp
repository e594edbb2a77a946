/*
 * Copies the tooltip of a button without text into its accessible name, and names drop-down lists
 * by their label. An event filter on the application does the first, keeping the copied text in a
 * property of the button to tell its own names from those set elsewhere. The second works on
 * demand: an accessibility factory hands Qt an interface that works out name, value and state when
 * asked. One call sets up both and needs the application object to exist.
 */
#include "button_names_from_tips.h"

#include "widgets/literal_text.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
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
    // Remembered so that the next tooltip may replace this name: when "Mute" becomes "Unmute", the
    // name still equals the stored "Mute" and is overwritten. A tooltip that is cleared clears a
    // derived name too.
    b->setProperty(kDerived, tip);
    b->setAccessibleName(tip);
}

/// A drop-down list as a screen reader meets it: named by what it sets, its choice as its value.
class LabelledComboBox : public QAccessibleWidget {
public:
    explicit LabelledComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return box()->currentText();
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        if (!box()->accessibleName().isEmpty()) return box()->accessibleName();
        // Searched at each request, so a label or buddy set later counts; without one the name
        // falls back to the current choice.
        for (const QLabel* label : box()->window()->findChildren<QLabel*>())
            if (label->buddy() == box() && !label->text().isEmpty()) return shownText(label->text());
        return box()->currentText();
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = box()->view() && box()->view()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }
    int childCount() const override { return box()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && box()->view() ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && box()->view() && child->object() == box()->view() ? 0 : -1;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction(), setFocusAction()}; }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction())
            box()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }
};

// Qt asks with the object's class name and then its base classes' names, so subclasses of
// QComboBox get here too. Null leaves the object to other factories, which is how an editable box
// keeps Qt's own interface.
QAccessibleInterface* labelledComboBoxes(const QString& className, QObject* object) {
    if (className != QLatin1String("QComboBox")) return nullptr;
    auto* box = qobject_cast<QComboBox*>(object);
    return box && !box->isEditable() ? new LabelledComboBox(box) : nullptr;
}

} // namespace

void ButtonNamesFromTips::ensureInstalled() {
    // The application owns the filter; the QPointer turns null when it is destroyed, so a later
    // application object gets its own.
    static QPointer<ButtonNamesFromTips> installed;
    if (installed || !qApp) return;
    installed = new ButtonNamesFromTips(qApp);
    qApp->installEventFilter(installed);
    QAccessible::installFactory(labelledComboBoxes);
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
