#pragma once

// Helpers of the settings dialogs' tests: finding named children, opening a dialog through its
// `present`, and shooting it in every language and look.

#include "platform/preference_store.h"
#include "support/screenshot_theme.h"
#include "support/test_env.h"

#include <QDebug>
#include <QDialog>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kv::test {

/// The child of `w` named `name`; warns (and answers null) when there is none.
template <class T> T* namedChild(QWidget& w, const QString& name) {
    T* found = w.findChild<T*>(name);
    if (!found) qWarning() << "missing" << name;
    return found;
}

/// Opens `Dialog` with its `present` and sets `*done` when that completes.
template <class Dialog> QCoro::Task<> presentAndMark(ProviderContainer& c, QWidget* parent, bool* done) {
    co_await Dialog::present(c, parent);
    *done = true;
}

/// For Chinese and English in the light, dark and matrix looks: dresses the application, makes a
/// container with that language and that theme stored, and hands both to `shoot` with the file
/// name `<prefix>_<language>_<theme>`.
inline void forEachLook(const QString& prefix,
                        const std::function<void(TestContainer&, const QString& fileName)>& shoot) {
    for (const char* language : {"zh", "en"})
        for (const char* theme : {"light", "dark", "matrix"}) {
            applyScreenshotTheme(theme);
            TestContainer c;
            c.prefs->setString(QStringLiteral("kalmo_vessa_language"), QString::fromLatin1(language));
            c.prefs->setString(QStringLiteral("kalmo_vessa_theme"), QString::fromLatin1(theme));
            shoot(c, QStringLiteral("%1_%2_%3")
                         .arg(prefix, QString::fromLatin1(language), QString::fromLatin1(theme)));
        }
}

} // namespace kv::test
