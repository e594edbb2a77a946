#pragma once

// Screens that open dialogs without waiting for them: finding the dialog a control opened.

#include <QDialog>
#include <QTest>
#include <QWidget>

namespace kv::test {

/// The dialog of type `T` with the object name `name` that is open over `window`, once it is
/// there; null when none opens within a second.
template <class T = QDialog> T* waitForDialog(QWidget* window, const QString& name) {
    T* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (T* d : window->findChildren<T*>(name))
                if (d->isVisible()) found = d;
            return found != nullptr;
        },
        1000);
    return found;
}

/// Closes every dialog open over `window` and lets them go.
inline void closeDialogs(QWidget* window) {
    for (QDialog* d : window->findChildren<QDialog*>())
        if (d->isVisible()) d->reject();
    QTest::qWait(0);
}

} // namespace kv::test
