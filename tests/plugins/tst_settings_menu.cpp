/*
 * Checks the settings gear and its menu: texts, size and position, the theme entry, and the
 * dialogs the other entries open. Gear lets the plugin build the button inside a window, and its
 * open() clicks the button and hands back the menu. Theme, clock and language are set on a
 * TestContainer before the Gear is made, except where a later language switch is the point.
 * Entries are addressed by position, 0 to 7, so several tests rely on the menu's order.
 */
#include "core/app_strings.h"
#include "platform/clock.h"
#include "plugins/settings_entry_button.h"
#include "plugins/settings_entry_plugin.h"
#include "providers/theme_provider.h"
#include "screens/ai_settings_dialog.h"
#include "screens/storefront_dialog.h"
#include "support/open_dialog.h"
#include "support/screenshot_theme.h"
#include "support/sync_dialog_env.h"
#include "support/test_env.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {

/// The gear as the plugin builds it, at the right edge of a window as in the header.
struct Gear {
    // A plain member, so the button under it goes with the Gear. The tests declare the container
    // first, so it outlives both.
    QWidget window;
    SettingsEntryButton* button = nullptr;
    explicit Gear(ProviderContainer& c) {
        window.resize(1000, 700);
        QWidget* built = SettingsEntryPlugin().build(c, &window);
        button = qobject_cast<SettingsEntryButton*>(built);
        // QVERIFY could only leave this constructor and not the test, so the run is stopped here
        // and doesn't go on with a null button.
        if (!button) qFatal("the plugin built no gear button");
        // At x = 900 in a window 1000 wide, a menu of 135 px starting at the gear's left edge
        // would reach 1035. This gives the check that the menu stays inside the window something
        // to catch.
        button->move(900, 10);
        window.show();
    }
    // Clicks the gear as a user would. Returns null when the click brought up no menu, so callers
    // can check that first.
    QMenu* open() {
        QTest::mouseClick(button, Qt::LeftButton);
        QMenu* menu = button->openMenu();
        if (menu) (void)QTest::qWaitForWindowExposed(menu);
        return menu;
    }
};

QStringList labels(QMenu* menu) {
    QStringList out;
    // As shown: a doubled "&" shows as one.
    for (QAction* a : menu->actions())
        out << QString(a->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
    return out;
}

} // namespace

class TstSettingsMenu : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function and data row, so a palette set by an earlier
    // one isn't carried over.
    void init() { QApplication::setPalette(QPalette()); }

    void gearAndEntries_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("zh") << "zh"
                            << "设置" << QStringList{"通用设置", "字体设置", "切换语言", "深色模式",
                                                     "登录同步", "模型助手", "更新说明", "插件管理"};
        QTest::newRow("en") << "en"
                            << "Settings"
                            << QStringList{"General Settings", "Font Settings", "Language",
                                           "Dark mode",        "Login & Sync",  "Model Assistant",
                                           "Release Notes",    "Manage Plugins"};
    }
    void gearAndEntries() {
        QFETCH(QString, language);
        QFETCH(QString, tip);
        QFETCH(QStringList, labels);
        TestContainer c;
        // A stored light theme fixes the fourth label, which offers the opposite, dark mode.
        c.prefs->setString(ThemeNotifier::kPrefKey, "light");
        setLanguage(*c, qPrintable(language));
        Gear g(*c);
        QCOMPARE(g.button->toolTip(), tip);
        QCOMPARE(g.button->accessibleName(), tip);
        QMenu* menu = g.open();
        QVERIFY(menu && menu->isVisible());
        // The fetched list hides the helper of the same name, hence the leading "::".
        QCOMPARE(::labels(menu), labels);
        QStringList values;
        for (QAction* a : menu->actions())
            values << a->data().toString();
        // With the labels checked above, this ties each text to its value by position; a label on
        // the wrong action would fail here.
        QCOMPARE(values, SettingsEntryButton::entryValues());

        // Eight rows of 40, the menu 44 below the button's top edge.
        for (QAction* a : menu->actions())
            QCOMPARE(menu->actionGeometry(a).height(), SettingsEntryButton::kRowHeight);
        QCOMPARE(menu->pos().y(), g.button->mapToGlobal(QPoint(0, 0)).y() + SettingsEntryButton::kMenuOffset);
        // Kept inside the window: the gear sits at its right edge.
        QVERIFY(menu->geometry().right() <= g.window.mapToGlobal(QPoint(g.window.width(), 0)).x());

        const QFontMetrics fm(menu->font());
        int longest = 0;
        for (const QString& l : labels)
            longest = std::max(longest, fm.horizontalAdvance(l));
        if (language == "zh") {
            QVERIFY2(menu->width() >= 135 && menu->width() <= 150,
                     qPrintable(QString::number(menu->width())));
        } else {
            // Sized by its longest label, not held to the Chinese bound.
            QVERIFY(menu->width() > 150);
            // The width must exceed the bare text, or the longest label would run up to the menu's
            // edge.
            QVERIFY(menu->width() > longest);
            QCOMPARE(menu->width(), SettingsEntryButton::menuWidth(menu->sizeHint().width(), false));
        }
        menu->close();
    }

    void menuWidthBounds_data() {
        QTest::addColumn<int>("natural");
        QTest::addColumn<bool>("zh");
        QTest::addColumn<int>("width");
        // Chinese widths are held between 135 and 150: 90 is raised to 135, 142 is kept and 220 is
        // cut to 150.
        QTest::newRow("zh narrow") << 90 << true << 135;
        QTest::newRow("zh inside") << 142 << true << 142;
        QTest::newRow("zh wide") << 220 << true << 150;
        // English has no cut at 150, so 220 stays; there is still a floor, which raises 12 to 40.
        QTest::newRow("en wide") << 220 << false << 220;
        QTest::newRow("en tiny") << 12 << false << 40;
    }
    void menuWidthBounds() {
        QFETCH(int, natural);
        QFETCH(bool, zh);
        QFETCH(int, width);
        QCOMPARE(SettingsEntryButton::menuWidth(natural, zh), width);
    }

    void darkModeEntry_data() {
        QTest::addColumn<QString>("stored"); // "" = the automatic theme
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("stores");
        // Dark at noon here and light at 22:00 below set the hour against the theme, so they show
        // that a stored theme wins over the clock.
        QTest::newRow("dark zh") << "dark" << 12 << "zh"
                                 << "浅色模式"
                                 << "light";
        QTest::newRow("dark en") << "dark" << 12 << "en"
                                 << "Light mode"
                                 << "light";
        // The matrix theme counts as dark, so the entry offers light and not dark.
        QTest::newRow("matrix") << "matrix" << 12 << "en"
                                << "Light mode"
                                << "light";
        QTest::newRow("light zh") << "light" << 22 << "zh"
                                  << "深色模式"
                                  << "dark";
        QTest::newRow("light en") << "light" << 22 << "en"
                                  << "Dark mode"
                                  << "dark";
        // With nothing stored the hour decides: 10:00 counts as day and offers dark, 3:00 counts
        // as night and offers light.
        QTest::newRow("auto by day") << "" << 10 << "zh"
                                     << "深色模式"
                                     << "dark";
        QTest::newRow("auto by night") << "" << 3 << "en"
                                       << "Light mode"
                                       << "light";
    }
    void darkModeEntry() {
        QFETCH(QString, stored);
        QFETCH(int, hour);
        QFETCH(QString, language);
        QFETCH(QString, label);
        QFETCH(QString, stores);
        TestContainer c;
        c->read(clockProvider).setFixed(QDateTime(QDate(2026, 11, 12), QTime(hour, 0)));
        // For the automatic cases the key is left unset, and no empty string is written.
        if (!stored.isEmpty()) c.prefs->setString(ThemeNotifier::kPrefKey, stored);
        setLanguage(*c, qPrintable(language));
        Gear g(*c);
        QMenu* menu = g.open();
        QAction* entry = menu->actions().at(3);
        QCOMPARE(::labels(menu).at(3), label);
        entry->trigger();
        QCOMPARE(c.prefs->getString(ThemeNotifier::kPrefKey), std::optional<QString>(stores));
        // Choosing a theme ends the automatic one, also in the two cases that began with nothing
        // stored.
        QVERIFY(!c->read(themeProvider).isAuto());
        QCOMPARE(c->read(themeProvider).state(), stores);
        // The next opening offers the other way back.
        menu = g.open();
        QCOMPARE(::labels(menu).at(3), stores == "dark" ? AppStrings(language == "zh").generalThemeLight()
                                                        : AppStrings(language == "zh").generalThemeDark());
        menu->close();
    }

    void entriesOpenTheirDialogsByKeyboard_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("tab"); // -1: no tab to check
        // Index 3 is left out of these cases: it is the theme entry, which switches the theme and
        // is covered by darkModeEntry.
        QTest::newRow("general") << 0 << "general_settings_dialog" << -1;
        QTest::newRow("font") << 1 << "font_settings_dialog" << -1;
        QTest::newRow("language") << 2 << "language_settings_dialog" << -1;
        QTest::newRow("login & sync") << 4 << "sync_settings_dialog" << -1;
        QTest::newRow("model assistant") << 5 << "ai_settings_dialog" << 0;
        QTest::newRow("release notes") << 6 << "changelog_dialog" << -1;
        QTest::newRow("manage plugins") << 7 << "storefront_dialog" << 4;
    }
    void entriesOpenTheirDialogsByKeyboard() {
        QFETCH(int, index);
        QFETCH(QString, dialog);
        QFETCH(int, tab);
        TestContainer c;
        c.prefs->setString(ThemeNotifier::kPrefKey, "dark");
        useStandIn(*c, SyncState{});
        Gear g(*c);
        // Space on the focused gear opens the menu; arrows move, Enter chooses.
        g.button->setFocus();
        QTest::keyClick(g.button, Qt::Key_Space);
        QMenu* menu = g.button->openMenu();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        // No entry is active when the menu opens, so the first Down lands on entry 0 and entry n
        // takes n + 1 presses: 5 for the sync entry at index 4.
        for (int i = 0; i <= index; ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QCOMPARE(menu->activeAction(), menu->actions().at(index));
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY(!menu->isVisible());
        QDialog* d = waitForDialog(&g.window, dialog);
        QVERIFY(d);
        // The cast gives null for the other dialogs, so a tab of −1 isn't compared with anything.
        if (auto* ai = qobject_cast<AISettingsDialog*>(d)) QCOMPARE(ai->activeTab(), tab);
        if (auto* store = qobject_cast<StorefrontDialog*>(d)) QCOMPARE(store->currentTab(), tab);
        // No entry but the theme's changes the theme.
        QCOMPARE(c->read(themeProvider).state(), QStringLiteral("dark"));
        closeDialogs(&g.window);
    }

    void dismissingDoesNothing() {
        TestContainer c;
        Gear g(*c);
        // Counting starts after the Gear is built, so a write made during setup isn't taken for
        // one made by the menu.
        QSignalSpy written(c.prefs, &PreferenceStore::valueChanged);
        QMenu* menu = g.open();
        // Makes an entry active first, so Escape is shown to drop a highlighted choice and not
        // just to close an untouched menu.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!g.button->openMenu());
        QCOMPARE(written.count(), 0);
        QVERIFY(g.window.findChildren<QDialog*>().isEmpty());
    }

    void labelsFollowTheLanguage() {
        TestContainer c;
        setLanguage(*c, "zh");
        Gear g(*c);
        // Switched once the button exists: its tooltip has to change in place, while the menu is
        // read from an opening after the switch.
        setLanguage(*c, "en");
        QCOMPARE(g.button->toolTip(), QStringLiteral("Settings"));
        QMenu* menu = g.open();
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("General Settings"));
        menu->close();
    }

    /// With KV_SCREENSHOT_DIR set: the open menu in Chinese and English, light, dark and matrix.
    void screenshots() {
        const QString dir = qEnvironmentVariable("KV_SCREENSHOT_DIR");
        // Without the variable the test ends here, so an ordinary run writes no pictures.
        if (dir.isEmpty()) QSKIP("screenshots are taken on request");
        for (const char* language : {"zh", "en"})
            for (const char* theme : {"light", "dark", "matrix"}) {
                applyScreenshotTheme(theme);
                TestContainer c;
                c.prefs->setString(ThemeNotifier::kPrefKey, QString::fromLatin1(theme));
                setLanguage(*c, language);
                Gear g(*c);
                g.window.resize(420, 460);
                // Moved to the left so that the menu, which opens below the gear, fits inside the
                // smaller window and the picture.
                g.button->move(20, 10);
                QMenu* menu = g.open();
                // Two presses highlight the second entry, so the pictures show an active row
                // beside the plain ones.
                QTest::keyClick(menu, Qt::Key_Down);
                QTest::keyClick(menu, Qt::Key_Down);
                QTest::qWait(200);
                QPixmap shot = g.window.grab();
                QPainter p(&shot);
                // The menu is a window of its own and isn't in the grab, so it is painted on at
                // its offset from the window's corner. With the window at (100, 100) and the menu
                // at (120, 154) on screen, that is (20, 54).
                p.drawPixmap(menu->pos() - g.window.mapToGlobal(QPoint(0, 0)), menu->grab());
                // Painting on the pixmap is ended before the pixmap is saved.
                p.end();
                QVERIFY(shot.save(QStringLiteral("%1/settings_menu_%2_%3.png").arg(dir, language, theme)));
                menu->close();
            }
        // The style sheet belongs to the whole application, so it is cleared to keep the last
        // theme from outlasting the pictures. The palette is reset by init().
        qApp->setStyleSheet(QString());
    }
};

QTEST_MAIN(TstSettingsMenu)
#include "tst_settings_menu.moc"
