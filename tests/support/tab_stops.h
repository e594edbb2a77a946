#pragma once

// What a keyboard and screen-reader person meets walking a screen with Tab.

#include <QAccessible>
#include <QApplication>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <functional>

namespace kv::test {

/// Presses Tab `steps` times from the focus, which is inside `root`, and answers the stops a
/// person cannot see (hidden or empty) or a screen reader cannot name,
/// as "Class#objectName", each once; "left <root>" when Tab left it.
inline QStringList bareTabStops(QWidget* root, int steps = 40) {
    QStringList bare;
    for (int i = 0; i < steps; ++i) {
        QWidget* w = QApplication::focusWidget();
        if (!w || !(root == w || root->isAncestorOf(w))) {
            bare << QStringLiteral("left ") + root->objectName();
            break;
        }
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        const QString name = a ? a->text(QAccessible::Name).trimmed() : QString();
        if (!w->isVisible() || w->width() <= 0 || w->height() <= 0 || name.isEmpty())
            bare << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName();
        QTest::keyClick(w, Qt::Key_Tab);
    }
    bare.removeDuplicates();
    return bare;
}

/// Walks the accessibility tree under `root` as a screen reader reads it and answers the shown
/// controls (buttons, boxes, fields, list and tree items, tabs, sliders) that have no name, each
/// as "Role Class#objectName" (the object of the nearest widget).
inline QStringList namelessControls(QWidget* root) {
    static const QSet<QAccessible::Role> controls{
        QAccessible::Button,         QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::ComboBox,
        QAccessible::EditableText,   QAccessible::ListItem, QAccessible::TreeItem,    QAccessible::PageTab,
        QAccessible::Slider,         QAccessible::SpinBox,  QAccessible::Link,        QAccessible::ButtonMenu,
        QAccessible::ButtonDropDown, QAccessible::MenuItem};
    QStringList out;
    const std::function<void(QAccessibleInterface*, QObject*, int)> walk = [&](QAccessibleInterface* a,
                                                                               QObject* owner, int depth) {
        if (!a || !a->isValid() || depth > 60) return;
        if (a->state().invisible) return;
        if (a->object()) owner = a->object();
        if (controls.contains(a->role()) && a->text(QAccessible::Name).trimmed().isEmpty())
            out << QStringLiteral("%1 %2#%3")
                       .arg(int(a->role()))
                       .arg(QString::fromLatin1(owner ? owner->metaObject()->className() : "?"),
                            owner ? owner->objectName() : QString());
        for (int i = 0; i < a->childCount(); ++i)
            walk(a->child(i), owner, depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(root), root, 0);
    out.removeDuplicates();
    return out;
}

} // namespace kv::test
