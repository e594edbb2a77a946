#pragma once

// What a keyboard and screen-reader person meets walking a screen with Tab.

#include <QAccessible>
#include <QApplication>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <tuple>

namespace kv::test {

/// One walk round a dialog whose content scrolls, from the focused control with Tab.
struct ScrolledTabWalk {
    QStringList stops;          // object names in Tab order, the scroll area's own stop left out
    QString outOfView;          // the first stop inside the content shown out of view, if any
    bool inReadingOrder = true; // from the topmost stop on, each stands below or beside the last
};

/// Walks `dialog` with Tab until a stop comes round again. `scroll` shows `content`; a stop's place
/// is taken with the content unscrolled: above the scroll area, inside the content, or below it.
inline ScrolledTabWalk walkScrolledDialog(QWidget* dialog, QWidget* scroll, QWidget* content,
                                          QWidget* viewport) {
    ScrolledTabWalk walk;
    QList<std::tuple<int, int, int>> places;
    const auto place = [&](QWidget* w) {
        if (content->isAncestorOf(w)) {
            const QPoint at = w->mapTo(content, QPoint(0, 0));
            return std::make_tuple(1, at.y(), at.x());
        }
        const QPoint at = w->mapTo(dialog, QPoint(0, 0));
        return std::make_tuple(at.y() < scroll->y() ? 0 : 2, at.y(), at.x());
    };
    for (int i = 0; i < 60; ++i) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus) break;
        if (content->isAncestorOf(focus) && walk.outOfView.isEmpty()) {
            const QRect shown(focus->mapTo(viewport, QPoint(0, 0)), focus->size());
            if (!viewport->rect().contains(shown)) walk.outOfView = focus->objectName();
        }
        if (walk.stops.contains(focus->objectName())) break;
        QTest::keyClick(focus, Qt::Key_Tab);
        if (focus == scroll) continue;
        walk.stops << focus->objectName();
        places << place(focus);
    }
    if (places.isEmpty()) return walk;
    const qsizetype start = std::distance(places.begin(), std::min_element(places.begin(), places.end()));
    const QList<std::tuple<int, int, int>> order = places.mid(start) + places.mid(0, start);
    for (qsizetype i = 1; i < order.size(); ++i)
        if (!(std::get<0>(order[i - 1]) < std::get<0>(order[i]) ||
              (std::get<0>(order[i - 1]) == std::get<0>(order[i]) &&
               std::get<1>(order[i - 1]) <= std::get<1>(order[i]) + 4)))
            walk.inReadingOrder = false;
    return walk;
}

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
