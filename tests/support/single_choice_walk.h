#pragma once

// What a keyboard and screen-reader person meets at a single choice: how many Tab stops its
// options take, and what the arrow keys do there.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <algorithm>

namespace kv::test {

/// Tabs once round the window of `start` (from `start` back to it, at most `limit` steps) and
/// answers the object names of the stops reached, `start` first ("left the window" when Tab
/// leaves it).
inline QStringList tabRound(QWidget* start, int limit = 200) {
    QStringList stops{start->objectName()};
    start->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < limit; ++i) {
        QWidget* now = QApplication::focusWidget();
        if (!now) break;
        QTest::keyClick(now, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        if (!next || next == start) break;
        if (next->window() != start->window()) {
            stops << QStringLiteral("left the window");
            break;
        }
        stops << next->objectName();
    }
    return stops;
}

/// How many of `stops` are options of the choice.
inline qsizetype optionStops(const QStringList& stops, const QStringList& options) {
    return std::count_if(stops.cbegin(), stops.cend(), [&](const QString& s) { return options.contains(s); });
}

/// The option of `options` under `root` that a reader hears checked (null when none or several
/// are).
inline QWidget* checkedOption(QWidget* root, const QStringList& options) {
    QWidget* checked = nullptr;
    for (const QString& name : options) {
        auto* w = root->findChild<QWidget*>(name);
        QAccessibleInterface* a = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
        if (!a || !a->state().checked) continue;
        if (checked) return nullptr;
        checked = w;
    }
    return checked;
}

/// A reader hears `w` as a radio button, checked or not as `checked`.
inline bool heardAsRadio(QWidget* w, bool checked) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a && a->role() == QAccessible::RadioButton && bool(a->state().checked) == checked;
}

} // namespace kv::test
