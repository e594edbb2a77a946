/*
 * Checks a dialog that offers three language settings, building it anew in each test over a
 * container of its own. The tests that need a given setting write it to the preference store
 * before they read the locale provider or build the dialog, so both start from it. Some tests
 * build the dialog directly and look at its widgets, result and signals; others go through the
 * coroutine `present` and watch a flag that is set once it finishes. Widgets are found by object
 * name, so the dialog and the helpers here have to agree on those names.
 */
#include "providers/locale_provider.h"
#include "providers/strings_provider.h"
#include "screens/language_settings_dialog.h"
#include "tests/support/accessibility_events.h"
#include "tests/support/test_env.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace kv;

namespace {
// Gives null when the dialog holds no button of that name.
QPushButton* option(QDialog& d, const QString& code) {
    return d.findChild<QPushButton*>("language_option_" + code);
}
// Needs an option that exists, as the button is used without a check. The label is searched for
// inside that button because the options' labels share one object name.
QLabel* optionLabel(QDialog& d, const QString& code) {
    return option(d, code)->findChild<QLabel*>("language_option_label");
}
// QCoro tasks start at once, so this runs up to the dialog's opening before it returns, and
// callers can look for the dialog straight away. The flag is written when the awaited task ends,
// so `done`, the container and the parent must live until then.
QCoro::Task<> presentAndMark(ProviderContainer& c, QWidget* parent, bool* done) {
    co_await LanguageSettingsDialog::present(c, parent);
    *done = true;
}
/// The system locale of `c` is English, whatever this machine's is.
void onEnglishSystem(test::TestContainer& c) {
    // With this in place the setting "system" leads to English texts, so the expected strings can
    // be fixed in the tables.
    c->read(systemLocaleSourceProvider).set([] { return QStringLiteral("en_US"); });
}
} // namespace

class TstLanguageSettingsDialog : public QObject {
    Q_OBJECT
private slots:

    // The two language names are the same in each row, as a language is named in itself; the
    // title, the close button and the first option follow the language in use.
    void showsChoicesWithCurrentMarked_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("marked");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("close");
        QTest::newRow("system") << "system"
                                << "system" << QStringList{"System Default", "简体中文", "English"}
                                << "Language"
                                << "Close";
        QTest::newRow("zh") << "zh"
                            << "zh" << QStringList{"跟随系统", "简体中文", "English"} << "切换语言"
                            << "关闭";
        QTest::newRow("en") << "en"
                            << "en" << QStringList{"System Default", "简体中文", "English"} << "Language"
                            << "Close";
        // A stored code that is none of the options: nothing is marked, and the texts are those of
        // the English system.
        QTest::newRow("unknown fr") << "fr"
                                    << "" << QStringList{"System Default", "简体中文", "English"}
                                    << "Language"
                                    << "Close";
    }
    void showsChoicesWithCurrentMarked() {
        QFETCH(QString, setting);
        QFETCH(QString, marked);
        QFETCH(QStringList, labels);
        QFETCH(QString, title);
        QFETCH(QString, close);
        test::TestContainer c;
        onEnglishSystem(c);
        c.prefs->setString("kalmo_vessa_language", setting);
        LanguageSettingsDialog d(*c);
        QCOMPARE(d.findChild<QLabel*>("language_settings_title")->text(), title);
        QCOMPARE(d.findChild<QPushButton*>("language_settings_close")->text(), close);
        // The dialog hasn't been shown here, so this width must already hold after construction.
        QCOMPARE(d.findChild<QWidget*>("language_settings_choices")->width(), 320);
        const QStringList codes{"system", "zh", "en"};
        for (int i = 0; i < codes.size(); ++i) {
            QVERIFY(option(d, codes[i]));
            QCOMPARE(optionLabel(d, codes[i])->text(), labels[i]);
            // For "fr" the marked code is empty and equals no entry, so all three options must be
            // plain.
            const bool selected = codes[i] == marked;
            QCOMPARE(optionLabel(d, codes[i])->font().bold(), selected);
            // An option that isn't chosen has no check label at all, rather than a hidden one.
            QCOMPARE(option(d, codes[i])->findChild<QLabel*>("language_option_check") != nullptr, selected);
        }
    }

    // The languages are one choice: a reader hears radio buttons, the chosen one checked, and the
    // dialog opens on the chosen language (not on "Close").
    void choicesReadAsRadioButtonsAndOpenOnTheChosenOne_data() {
        // The setting is also the code of the option expected to be checked and focused.
        QTest::addColumn<QString>("setting");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
        QTest::newRow("system") << "system";
    }
    void choicesReadAsRadioButtonsAndOpenOnTheChosenOne() {
        QFETCH(QString, setting);
        test::TestContainer c;
        onEnglishSystem(c);
        c.prefs->setString("kalmo_vessa_language", setting);
        // Listens before anything is shown, so that the focus event of the dialog's opening is
        // among those heard.
        test::AccessibilityEvents heard;
        QWidget window;
        window.resize(600, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* d = new LanguageSettingsDialog(*c, &window);
        // Closing deletes the dialog, so it has to be on the heap.
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->show();
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        // Focus arrives through the event loop after activation, hence the polling; the cast gives
        // both sides the one type the macro needs.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(option(*d, setting)));
        for (const QString& code : {QStringLiteral("system"), QStringLiteral("zh"), QStringLiteral("en")}) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(option(*d, code));
            QVERIFY(a);
            QCOMPARE(a->role(), QAccessible::RadioButton);
            QVERIFY(a->state().checkable);
            QCOMPARE(bool(a->state().checked), code == setting);
            // What is heard for an option must be the text seen on it.
            QCOMPARE(a->text(QAccessible::Name), optionLabel(*d, code)->text());
        }
        QVERIFY(heard.lastFocus() && heard.lastFocus()->object == option(*d, setting));
        d->close();
    }

    void choosingSetsTheLanguageAndCloses_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("choice");
        QTest::newRow("system to zh") << "system"
                                      << "zh";
        QTest::newRow("zh to en") << "zh"
                                  << "en";
        QTest::newRow("en to system") << "en"
                                      << "system";
        QTest::newRow("current again") << "zh"
                                       << "zh";
    }
    void choosingSetsTheLanguageAndCloses() {
        QFETCH(QString, from);
        QFETCH(QString, choice);
        test::TestContainer c;
        onEnglishSystem(c);
        c.prefs->setString("kalmo_vessa_language", from);
        // Read before the spies are made, so that whatever the provider does on its first reading
        // isn't counted as a change.
        auto& locale = c->read(localeProvider);
        QSignalSpy published(&locale, &Listenable::changed);
        QSignalSpy written(c.prefs, &PreferenceStore::valueChanged);
        LanguageSettingsDialog d(*c);
        d.show();
        QTest::mouseClick(option(d, choice), Qt::LeftButton);
        // Nothing is waited for: by the time the click returns, the language is set and stored and
        // the dialog is closed.
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(!d.isVisible());
        QCOMPARE(locale.state(), choice);
        // One change is announced for each choice, also in the row that picks the language already
        // set.
        QCOMPARE(published.count(), 1);
        QCOMPARE(written.count(), 1); // the current choice is written again too
        QCOMPARE(c.prefs->getString("kalmo_vessa_language"), std::optional<QString>(choice));
    }

    // A language chosen by the arrows and Enter closes the dialog without a word from inside it:
    // no focus on the old choice, on a nameless control or on the choices being rebuilt in the new
    // language; the keyboard goes back to the button that opened it.
    void choosingByKeysIsHeardOnlyAsTheWayBack_data() {
        QTest::addColumn<QString>("from");
        // Number of Down presses, negative for Up. The options stand in the order system, zh, en,
        // so "en" with -1 ends on "zh" and "system" with 1 does too.
        QTest::addColumn<int>("downs");
        QTest::addColumn<QString>("choice");
        QTest::newRow("en to zh") << "en" << -1 << "zh";
        QTest::newRow("zh to en") << "zh" << 1 << "en";
        QTest::newRow("system to zh") << "system" << 1 << "zh";
    }
    void choosingByKeysIsHeardOnlyAsTheWayBack() {
        QFETCH(QString, from);
        QFETCH(int, downs);
        QFETCH(QString, choice);
        test::TestContainer c;
        onEnglishSystem(c);
        c.prefs->setString("kalmo_vessa_language", from);
        QWidget window;
        window.resize(600, 500);
        auto* opener = new QPushButton(QStringLiteral("Language"), &window);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The button must hold the focus before the dialog opens, or there would be nothing for
        // the keyboard to go back to.
        opener->setFocus();
        bool done = false;
        presentAndMark(*c, &window, &done);
        auto* d = window.findChild<LanguageSettingsDialog*>();
        QVERIFY(d);
        QVERIFY(QTest::qWaitForWindowActive(d));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(option(*d, from)));
        test::AccessibilityEvents heard;
        // Each press goes to whatever has the focus then, so it moves on from the option the last
        // press reached.
        for (int i = 0; i < std::abs(downs); ++i)
            QTest::keyClick(QApplication::focusWidget(), downs > 0 ? Qt::Key_Down : Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(option(*d, choice)));
        // The moves between options were meant to be heard; only what follows Enter is judged.
        heard.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(done);
        QCOMPARE(c->read(localeProvider).state(), choice);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(opener));
        QStringList focused;
        for (const auto& e : heard.of(QAccessible::Focus))
            focused << (e.object ? e.object->objectName() + u'/' + e.name : QStringLiteral("(gone)"));
        // Entries read "object name/accessible name". The opener has a text but no object name, so
        // its single event is "/Language"; any other focus on the way would add an entry.
        QCOMPARE(focused, QStringList{QStringLiteral("/Language")});
    }

    void presentCompletesWhenAChoiceCloses() {
        test::TestContainer c;
        onEnglishSystem(c);
        QWidget parent;
        parent.show();
        bool done = false;
        presentAndMark(*c, &parent, &done);
        auto* d = parent.findChild<LanguageSettingsDialog*>();
        QVERIFY(d);
        QVERIFY(d->isVisible());
        // The task must still be waiting while the dialog is open, or the later check would prove
        // nothing.
        QVERIFY(!done);
        QTest::mouseClick(option(*d, "en"), Qt::LeftButton);
        QTRY_VERIFY(done);
        QCOMPARE(c->read(localeProvider).state(), QStringLiteral("en"));
    }

    void closeLeavesTheSettingAndTextsFollowLive() {
        test::TestContainer c;
        onEnglishSystem(c);
        LanguageSettingsDialog d(*c);
        d.show();
        // A change made elsewhere while open shows at once.
        c->read(localeProvider).setLocale("zh");
        QCOMPARE(d.findChild<QLabel*>("language_settings_title")->text(), QStringLiteral("切换语言"));
        QVERIFY(optionLabel(d, "zh")->font().bold());
        // Made after `setLocale`, so that the write of that change isn't counted and the zero
        // below speaks for the close button alone.
        QSignalSpy written(c.prefs, &PreferenceStore::valueChanged);
        QTest::mouseClick(d.findChild<QPushButton*>("language_settings_close"), Qt::LeftButton);
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(written.count(), 0);
        // Closing keeps the language set meanwhile; it doesn't go back to the one in use when the
        // dialog opened.
        QCOMPARE(c->read(localeProvider).state(), QStringLiteral("zh"));
    }
};

// The test class is declared in this source file, so its `.moc` has to be included after it for
// the slots to be known.
QTEST_MAIN(TstLanguageSettingsDialog)
#include "tst_language_settings_dialog.moc"
