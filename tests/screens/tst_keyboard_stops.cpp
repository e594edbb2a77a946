// Every screen walked with Tab: each stop is a visible control that a screen reader can name, in
// Chinese and in English.

#include "platform/async.h"
#include "platform/navigator.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/markdown/nav/recycle_bin_dialog.h"
#include "providers/ai_session_provider.h"
#include "providers/locale_provider.h"
#include "providers/markdown_provider.h"
#include "screens/ai_bottom_sheet.h"
#include "screens/ai_settings_dialog.h"
#include "screens/changelog_dialog.h"
#include "screens/font_settings_dialog.h"
#include "screens/general_settings_dialog.h"
#include "screens/language_settings_dialog.h"
#include "screens/onboarding_screen.h"
#include "screens/settings_page.h"
#include "support/notes_store_env.h"
#include "support/tab_stops.h"
#include "widgets/button_names_from_tips.h"

#include <QDialog>
#include <QTest>

using namespace kv;

// Runs one data-driven test over a table of screens and languages. Each row builds its own store,
// window and messenger, opens one screen, waits until that screen is visible and holds the
// keyboard focus, and then runs the checks on its widget tree. The rows share only program-wide
// state: the button names installed once before the first row, the root messenger key and the list
// of top-level widgets.
class TestKeyboardStops : public QObject {
    Q_OBJECT
private slots:
    // The main window installs the names of icon buttons and drop-down lists for the whole program.
    void initTestCase() { ButtonNamesFromTips::ensureInstalled(); }

    // Crosses ten screens with two languages into twenty rows, tagged for example "bin en". The
    // screen strings are also the keys that the test compares to choose what to open, so a string
    // changed here must change there too.
    void everyStopIsAVisibleNamedControl_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("language");
        for (const char* screen : {"onboarding", "settings page", "general settings", "font settings",
                                   "language settings", "ai settings", "changelog", "bin", "ai sheet",
                                   "ai sheet with a conversation"})
            for (const char* language : {"zh", "en"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(screen, language)))
                    << QString::fromLatin1(screen) << QString::fromLatin1(language);
    }
    void everyStopIsAVisibleNamedControl() {
        QFETCH(QString, screen);
        QFETCH(QString, language);
        // Declared before the window, so it is destroyed after it: widgets the window owns can
        // still use the container behind c while they are torn down.
        test::NotesStoreEnv env;
        ProviderContainer& c = env.c();
        // The language is set before any widget is built, so the screen is created in the language
        // of the row.
        c.read(localeProvider).setLocale(language);
        env.ready(0.0);
        Navigator window;
        TimeScale::attach(&window, &c.read(timeScaleProvider));
        window.resize(1100, 760);
        auto* messenger = new ScaffoldMessenger(&window);
        rootScaffoldMessengerKey.attach(messenger);
        auto* home = new QWidget;
        window.replaceAll(home);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // The screen opened, and the widget whose stops are walked.
        QWidget* root = nullptr;
        // Builds a finder for a visible top-level dialog. An empty name accepts the first one
        // found, which is unambiguous only while a single dialog is open. The inner lambda keeps
        // just the pointer, so the name must outlive it, as a string literal does.
        const auto dialogNamed = [](const char* name) {
            return [name]() -> QWidget* {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (qobject_cast<QDialog*>(w) && w->isVisible() &&
                        (!*name || w->objectName() == QLatin1String(name)))
                        return w;
                return nullptr;
            };
        };
        // Each branch opens its screen and stores how to look it up. The lookup is run later and
        // repeatedly, because the screen may not exist yet when the opening call returns.
        std::function<QWidget*()> find;
        if (screen == QLatin1String("onboarding")) {
            window.replaceAll(new OnboardingScreen(c));
            find = [&window] { return window.findChild<OnboardingScreen*>(); };
        } else if (screen == QLatin1String("settings page")) {
            fireAndForget(openSettingsPage(c, home));
            find = [&window]() -> QWidget* {
                return window.findChild<QWidget*>(QStringLiteral("settings_page"));
            };
        } else if (screen == QLatin1String("general settings")) {
            fireAndForget(GeneralSettingsDialog::present(c, &window));
            find = dialogNamed("");
        } else if (screen == QLatin1String("font settings")) {
            fireAndForget(FontSettingsDialog::present(c, &window));
            find = dialogNamed("");
        } else if (screen == QLatin1String("language settings")) {
            fireAndForget(LanguageSettingsDialog::present(c, &window));
            find = dialogNamed("");
        } else if (screen == QLatin1String("ai settings")) {
            fireAndForget(AISettingsDialog::present(c, 0, &window));
            find = dialogNamed("");
        } else if (screen == QLatin1String("changelog")) {
            fireAndForget(ChangelogDialog::present(c, &window));
            find = dialogNamed("");
        } else if (screen == QLatin1String("bin")) {
            env.put(QStringLiteral("gone.md"), "text");
            // The note has to be loaded before env.note can look it up for deletion, and the
            // deletion must succeed before the bin opens.
            waitForTask(env.md().loadFiles());
            QVERIFY(waitForTask(env.md().deleteFile(env.note(QStringLiteral("gone.md")))));
            showRecycleBinDialog(&window, c);
            find = [&window]() -> QWidget* { return window.findChild<RecycleBinDialog*>(); };
        } else {
            // Both sheet rows land here, and only the one ending in "conversation" gets messages,
            // added before the sheet opens. Their text stays Chinese in the English row as well.
            if (screen.endsWith(QLatin1String("conversation"))) {
                c.read(aiSessionProvider).addMessageToActive(QStringLiteral("user"), QStringLiteral("明天做什么？"));
                c.read(aiSessionProvider).addMessageToActive(QStringLiteral("assistant"),
                                                             QStringLiteral("先写周报，再买牛奶。"));
            }
            fireAndForget(showKalmoAiBottomSheet(c, &window));
            find = [&window]() -> QWidget* { return window.findChild<PellumAiBottomSheet*>(); };
        }
        // The assignment inside the condition repeats the lookup on every poll until the timeout.
        // A null result stops the condition before isVisible is called.
        QTRY_VERIFY((root = find()) && root->isVisible());
        // Dialogs are windows of their own and need activating, since Qt reports a focus widget
        // only for the active window. A screen embedded in the main window skips this.
        if (root->isWindow()) {
            root->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(root));
        }
        // isAncestorOf is false for the widget itself, so the focus must rest on a descendant of
        // root.
        QTRY_VERIFY(QApplication::focusWidget() && root->isAncestorOf(QApplication::focusWidget()));
        // What a screen reader finds in the screen's tree: no control without a name.
        const QStringList nameless = test::namelessControls(root);
        QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(", ")));
        const QStringList bare = test::bareTabStops(root);
        QVERIFY2(bare.isEmpty(), qPrintable(bare.join(", ")));
        // The messages, which the keys scroll, show when they hold the keyboard.
        if (auto* list = root->findChild<QWidget*>(QStringLiteral("kalmo_ai_message_list")); list && list->isVisible()) {
            // The list is drawn once with focus and once without, and the two images must differ.
            // Waiting for each focus change keeps a grab from catching the earlier state.
            list->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(list->hasFocus());
            const QImage focused = list->grab().toImage();
            list->clearFocus();
            QTRY_VERIFY(!list->hasFocus());
            QVERIFY(list->grab().toImage() != focused);
        }
        // Hidden dialogs are scheduled for deletion too. One left visible could be picked up by
        // the empty-name finder in a later row.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) w->deleteLater();
    }
};

QTEST_MAIN(TestKeyboardStops)
#include "tst_keyboard_stops.moc"
