#pragma once

// The account dialog in tests and benchmarks: a sync holder that shows any state, the dialog in a
// window of its own, and lookups of its controls by key.

#include "platform/scaffold_messenger.h"
#include "providers/locale_provider.h"
#include "providers/sync_provider.h"
#include "screens/sync_settings_dialog.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace kv::test {

/// A sync holder showing any state; its operations do nothing.
class StandInSync : public SyncNotifier {
public:
    explicit StandInSync(SyncState s) : SyncNotifier(std::move(s)) {}
    void set(SyncState s) { setState(std::move(s)); }
};

/// Makes `c`'s sync holder a stand-in showing `s`.
inline StandInSync* useStandIn(ProviderContainer& c, SyncState s) {
    auto* stand = new StandInSync(std::move(s));
    c.overrideWithValue(syncProvider, std::unique_ptr<SyncNotifier>(stand));
    return stand;
}

template <class T> T* child(QWidget& w, const QString& name) {
    T* found = w.findChild<T*>(name);
    if (!found) qFatal("no child %s", qPrintable(name));
    return found;
}
inline QLineEdit* field(QWidget& d, const char* key) {
    return child<QLineEdit>(d, QString::fromLatin1(key));
}
inline QPushButton* button(QWidget& d, const char* key) {
    return child<QPushButton>(d, QString::fromLatin1(key));
}
inline QString label(QWidget& d, const char* key) {
    return child<QLabel>(d, QString::fromLatin1(key))->text();
}

inline void setLanguage(ProviderContainer& c, const char* code) {
    c.read(localeProvider).setLocale(QString::fromLatin1(code));
}

/// The dialog open over a window of its own, Chinese unless told otherwise.
struct OpenedSyncDialog {
    QWidget window;
    std::unique_ptr<SyncSettingsDialog> dialog;
    explicit OpenedSyncDialog(ProviderContainer& c, const char* language = "zh", QSize windowSize = {1000, 700}) {
        setLanguage(c, language);
        window.resize(windowSize);
        window.show();
        dialog = std::make_unique<SyncSettingsDialog>(c, &window);
        dialog->show();
    }
    SyncSettingsDialog& operator*() { return *dialog; }
    SyncSettingsDialog* operator->() { return dialog.get(); }
    const SnackBar& bar() { return dialog->messenger()->current(); }
    /// The confirmation `key` opened over the dialog, once it is there (null after a wait).
    QDialog* confirmation(const char* key) {
        QDialog* found = nullptr;
        (void)QTest::qWaitFor(
            [&] { return (found = dialog->findChild<QDialog*>(QString::fromLatin1(key))) != nullptr; });
        return found;
    }
};

} // namespace kv::test
