/*
 * Exercises the general settings dialog from stored preferences to widgets and back: theme,
 * density, switches, drop-downs and the sensitivity slider. Tests store a state, build the dialog
 * on it, act by mouse, keyboard or wheel, and then compare the widget with the preference store
 * and with the notifier that both sides share. Others cover names for assistive tools, Tab order,
 * scrolling, widths and closing. One test starts the whole application and makes its preference
 * file unwritable to see that changes still apply and the failure is reported once. Spies and
 * recorders are created at the point from which events should count.
 */
#include "platform/preference_store.h"
#include "core/text_scale.h"
#include "core/theme_data.h"
#include "providers/font_settings_provider.h"
#include "providers/general_settings_provider.h"
#include "providers/locale_provider.h"
#include "providers/shared_preferences_provider.h"
#include "providers/storage_alerts_provider.h"
#include "providers/theme_provider.h"
#include "root/app_startup.h"
#include "root/kalmo_vessa_app.h"
#include "screens/general_settings_dialog.h"
#include "support/accessibility_events.h"
#include "support/settings_dialog_test.h"
#include "support/tab_stops.h"
#include "support/test_env.h"
#include "widgets/button_names_from_tips.h"
#include "widgets/segmented_control.h"
#include "widgets/toggle_switch.h"

#include <QAccessible>
#include <QComboBox>
#include <QScopeGuard>
#include <QStyleOptionComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace kv;
using test::namedChild;
using test::presentAndMark;
using test::TestContainer;

namespace {

// Stores the language code under the key the locale is read from. Callers do this before they
// build the dialog, so its texts come up in that language from the start.
void useLanguage(TestContainer& c, const QString& code) {
    c.prefs->setString(QStringLiteral("kalmo_vessa_language"), code);
}

} // namespace

// The tests share one process and one QApplication, so anything set on the application, such as a
// style sheet, has to be undone by the test that set it. Preferences live in each test's own
// container.
class TstGeneralSettingsDialog : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this once before the other slots. In test mode QStandardPaths returns separate
    // locations, so code that asks it for a folder does not touch the settings of the person
    // running the tests.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void themeSelectorShowsAndSetsTheMode_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("stored"); // empty: no stored theme
        QTest::addColumn<QString>("shown");
        // An index into the selector: 0 is the system mode, 1 light and 2 dark.
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("storedAfter"); // empty: the key is absent
        QTest::addColumn<bool>("autoAfter");
        QTest::newRow("none shows system, zh") << "zh"
                                               << ""
                                               << "系统模式" << 1 << "light" << false;
        QTest::newRow("none shows system, en") << "en"
                                               << ""
                                               << "System Mode" << 2 << "dark" << false;
        QTest::newRow("'auto' counts as none") << "en"
                                               << "auto"
                                               << "System Mode" << 1 << "light" << false;
        // Going back to the system mode is the absence of a stored theme, not a stored value of
        // its own. The row starts with "light" stored, picks entry 0 and expects the key to be
        // gone and the notifier to be automatic.
        QTest::newRow("light back to system") << "en"
                                              << "light"
                                              << "Light mode" << 0 << "" << true;
        QTest::newRow("dark shown") << "zh"
                                    << "dark"
                                    << "深色模式" << 0 << "" << true;
        // A stored theme outside the three entries selects none of them, and the selector shows
        // the theme's id as its placeholder. Choosing an entry from there must still work.
        QTest::newRow("store theme matches no entry") << "en"
                                                      << "matrix"
                                                      << "matrix" << 1 << "light" << false;
    }
    void themeSelectorShowsAndSetsTheMode() {
        QFETCH(QString, language);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(int, choice);
        QFETCH(QString, storedAfter);
        QFETCH(bool, autoAfter);
        TestContainer c;
        useLanguage(c, language);
        if (!stored.isEmpty()) c.prefs->setString(ThemeNotifier::kPrefKey, stored);
        GeneralSettingsDialog d(*c);
        auto* selector = namedChild<QComboBox>(d, "general_theme_selector");
        QCOMPARE(selector->count(), 3);
        // currentIndex() is -1 when no entry matches, and currentText() would then be empty, so
        // the text on show is taken from the placeholder.
        QCOMPARE(selector->currentIndex() < 0 ? selector->placeholderText() : selector->currentText(), shown);

        selector->setCurrentIndex(choice);
        // setCurrentIndex() from code does not emit activated(), which Qt keeps for a choice made
        // by a person. It is emitted by hand here so that the change counts as such a choice.
        emit selector->activated(choice);
        auto& theme = c->read(themeProvider);
        QCOMPARE(theme.isAuto(), autoAfter);
        // In automatic mode the key must be absent altogether, and the theme in use is the one for
        // the time of day.
        if (storedAfter.isEmpty()) {
            QVERIFY(!c.prefs->containsKey(ThemeNotifier::kPrefKey));
            QCOMPARE(theme.state(), theme.getTimeBasedTheme());
        } else {
            QCOMPARE(c.prefs->getString(ThemeNotifier::kPrefKey), std::optional<QString>(storedAfter));
            QCOMPARE(theme.state(), storedAfter);
        }
        QCOMPARE(selector->currentIndex(), choice);
    }

    void lightThenSystemRemovesTheStoredTheme() {
        TestContainer c;
        GeneralSettingsDialog d(*c);
        d.show();
        auto* selector = namedChild<QComboBox>(d, "general_theme_selector");
        selector->setFocus();
        // Nothing is stored at first, so the selector stands on entry 0. Down moves to entry 1 and
        // stores "light", and Up returns to entry 0, which must remove the key again and not store
        // a name for the system mode.
        QTest::keyClick(selector, Qt::Key_Down); // the keyboard chooses the next entry
        QCOMPARE(c.prefs->getString(ThemeNotifier::kPrefKey), std::optional<QString>("light"));
        QTest::keyClick(selector, Qt::Key_Up);
        QVERIFY(!c.prefs->containsKey(ThemeNotifier::kPrefKey));
        QVERIFY(c->read(themeProvider).isAuto());
        QCOMPARE(selector->currentText(), QStringLiteral("System Mode"));
    }

    void sensitivityShowsPerCentAndStoresTenths_data() {
        QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
        QTest::addColumn<QString>("badge");
        QTest::addColumn<int>("step");
        QTest::newRow("default") << QVariant() << "50%" << 5;
        QTest::newRow("zero") << QVariant(0.0) << "0%" << 0;
        // The badge and the slider round separately. 0.349 is 34.9 per cent and shows as 35%,
        // while the slider holds tenths, and 3.49 becomes step 3.
        QTest::newRow("hand-written between steps") << QVariant(0.349) << "35%" << 3;
        QTest::newRow("full") << QVariant(1.0) << "100%" << 10;
    }
    void sensitivityShowsPerCentAndStoresTenths() {
        QFETCH(QVariant, stored);
        QFETCH(QString, badge);
        QFETCH(int, step);
        TestContainer c;
        // An invalid QVariant means the key is left out, so the default of 0.5 is what the dialog
        // shows: 50% and step 5.
        if (stored.isValid())
            c.prefs->setDouble(GeneralSettingsNotifier::kSwipeSensitivityKey, stored.toDouble());
        // The spy starts after the test's own write above, so a count of zero speaks for the
        // dialog alone. Otherwise opening it could quietly replace 0.349 with 0.3.
        QSignalSpy writes(c.prefs, &PreferenceStore::valueChanged);
        GeneralSettingsDialog d(*c);
        QCOMPARE(namedChild<QLabel>(d, "general_sensitivity_badge")->text(), badge);
        QCOMPARE(namedChild<QSlider>(d, "general_sensitivity_slider")->value(), step);
        QCOMPARE(writes.count(), 0); // showing a value stores nothing
    }

    void draggingTheSliderStoresOnlyTenths() {
        TestContainer c;
        // Starting from zero lets the drag go one way only, through the whole range, which the
        // rising order checked below depends on.
        c.prefs->setDouble(GeneralSettingsNotifier::kSwipeSensitivityKey, 0.0);
        GeneralSettingsDialog d(*c);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        auto* slider = namedChild<QSlider>(d, "general_sensitivity_slider");
        QList<double> stored;
        // Reads the value back from the store at the moment of the signal, so the list holds what
        // was really stored, in order. Changes to other keys are ignored.
        connect(c.prefs, &PreferenceStore::valueChanged, this, [&](const QString& key) {
            if (key == GeneralSettingsNotifier::kSwipeSensitivityKey)
                stored << *c.prefs->getDouble(GeneralSettingsNotifier::kSwipeSensitivityKey);
        });
        const int y = slider->height() / 2;
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(1, y));
        // Steps of 3 pixels visit many positions between two tenths, where nothing new may be
        // stored. The drag runs 20 pixels past the right edge, where the value has to stay at its
        // maximum.
        for (int x = 1; x <= slider->width() + 20; x += 3) {
            // A move during a drag changes no button, hence NoButton, but reports the left one as
            // held.
            QMouseEvent move(QEvent::MouseMove, QPointF(x, y), slider->mapToGlobal(QPointF(x, y)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(slider, &move);
        }
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() - 1, y));
        // Steps 1 to 10 give ten writes. An eleventh is allowed because the press near the left
        // end may store 0.0 once more.
        QVERIFY(stored.size() >= 10);
        QVERIFY(stored.size() <= 11);
        for (int i = 0; i < stored.size(); ++i) {
            const double tenths = stored[i] * 10;
            // QCOMPARE allows a tiny difference between doubles, so rounding in the multiplication
            // does no harm, while a value such as 0.35 gives 3.5 against 4 and fails.
            QCOMPARE(tenths, std::round(tenths)); // exactly a tenth: no in-between values
            // Strictly rising values also mean that no tenth was stored twice while the pointer
            // moved within one step.
            if (i > 0) QVERIFY(stored[i] > stored[i - 1]);
        }
        QCOMPARE(stored.last(), 1.0);
        QCOMPARE(namedChild<QLabel>(d, "general_sensitivity_badge")->text(), QStringLiteral("100%"));
        // One key press is one step, so 10 becomes 9 and the holder has 0.9.
        QTest::keyClick(slider, Qt::Key_Left);
        QCOMPARE(c->read(generalSettingsProvider).state().swipeSensitivity, 0.9);
    }

    void densityAlwaysKeepsOneSelected() {
        TestContainer c;
        GeneralSettingsDialog d(*c);
        d.show();
        auto* density = namedChild<SegmentedControl>(d, "general_density_control");
        QCOMPARE(density->selectedValue(), int(TaskDensity::standard));
        // Created before the click on the segment that is already chosen. That click must neither
        // clear the choice nor write the same value again.
        QSignalSpy writes(c.prefs, &PreferenceStore::valueChanged);
        QTest::mouseClick(namedChild<QWidget>(d, "general_density_standard"), Qt::LeftButton);
        QCOMPARE(density->selectedValue(), int(TaskDensity::standard));
        QCOMPARE(writes.count(), 0);
        QTest::mouseClick(namedChild<QWidget>(d, "general_density_compact"), Qt::LeftButton);
        QCOMPARE(density->selectedValue(), int(TaskDensity::compact));
        QCOMPARE(c.prefs->getString(GeneralSettingsNotifier::kTaskDensityKey),
                 std::optional<QString>("compact"));
        // The keyboard reaches the parts too.
        auto* loose = namedChild<QWidget>(d, "general_density_loose");
        loose->setFocus();
        // Space on a focused segment has to do the same as a click, up to the stored name.
        QTest::keyClick(loose, Qt::Key_Space);
        QCOMPARE(c.prefs->getString(GeneralSettingsNotifier::kTaskDensityKey),
                 std::optional<QString>("loose"));
    }

    void switchesAndHolderStayInStep_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("prefKey");
        // The state of each switch with nothing stored. The test flips away from it, back and away
        // again, so the two kinds of default, on and off, run through the same steps.
        QTest::addColumn<bool>("initial");
        QTest::newRow("workspace switcher") << "general_workspace_switcher_switch"
                                            << GeneralSettingsNotifier::kShowWorkspaceCapsuleKey << true;
        QTest::newRow("immersive") << "general_immersive_switch"
                                   << GeneralSettingsNotifier::kMobileImmersiveKey << false;
        QTest::newRow("keep completed")
            << "general_keep_completed_switch" << GeneralSettingsNotifier::kKeepCompletedKey << true;
    }
    void switchesAndHolderStayInStep() {
        QFETCH(QString, key);
        QFETCH(QString, prefKey);
        QFETCH(bool, initial);
        TestContainer c;
        // Opening the dialog tells a reader of no control being checked: the switches and the
        // density take their stored states while it is built. A flip by the person is heard once.
        test::AccessibilityEvents heard;
        GeneralSettingsDialog d(*c);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QStringList checkedChanges;
        // Collected before the first click, so anything found here came from building or showing
        // the dialog.
        for (const auto& e : heard.of(QAccessible::StateChanged))
            if ((e.changed.checked || e.changed.selected) && e.object) checkedChanges << e.object->objectName();
        QVERIFY2(checkedChanges.isEmpty(), qPrintable(checkedChanges.join(", ")));
        auto* toggle = namedChild<ToggleSwitch>(d, key);
        QCOMPARE(toggle->isChecked(), initial);
        // The accessible state is compared as well as the widget's own, since a custom-drawn
        // switch could be right on screen and wrong for a reader. The cast turns the one-bit field
        // into a bool that QCOMPARE can match.
        QCOMPARE(bool(QAccessible::queryAccessibleInterface(toggle)->state().checked), initial);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(c.prefs->getBool(prefKey), std::optional<bool>(!initial));
        // The recorder has run since before the dialog was built, so a count of one also says that
        // this switch sent no state change earlier.
        QCOMPARE(heard.stateChanges(toggle), 1);
        // Another screen (the settings page) sets the same value through the holder.
        auto& settings = c->read(generalSettingsProvider);
        // Sets the first value again without touching the switch, which must follow the holder by
        // itself. The setter's result is kept but not waited for, so the switch has to be right as
        // soon as the call returns.
        auto write = prefKey == GeneralSettingsNotifier::kShowWorkspaceCapsuleKey
                         ? settings.setShowWorkspaceCapsule(initial)
                     : prefKey == GeneralSettingsNotifier::kMobileImmersiveKey
                         ? settings.setMobileImmersiveLayout(initial)
                         : settings.setKeepCompletedTasks(initial);
        Q_UNUSED(write);
        QCOMPARE(toggle->isChecked(), initial);
        toggle->setFocus();
        // This flip starts from the value set through the holder. Had the switch kept its old
        // state, Space would store the first value and not its opposite.
        QTest::keyClick(toggle, Qt::Key_Space);
        QCOMPARE(c.prefs->getBool(prefKey), std::optional<bool>(!initial));
    }

    void selectorsStoreTheirChoice() {
        TestContainer c;
        useLanguage(c, "zh");
        GeneralSettingsDialog d(*c);
        d.show();
        auto* sort = namedChild<QComboBox>(d, "general_sort_order_selector");
        QCOMPARE(sort->currentText(), QStringLiteral("手动拖动排序"));
        // Manual order is the default and "newest first" stands directly above it, so one Up
        // chooses it. An arrow key on a closed drop-down counts as a person's choice and is stored
        // at once.
        QTest::keyClick(sort, Qt::Key_Up);
        QCOMPARE(c.prefs->getString(GeneralSettingsNotifier::kSortOrderKey),
                 std::optional<QString>("newestFirst"));
        QCOMPARE(c->read(generalSettingsProvider).state().sortOrder, TodoSortOrder::newestFirst);
        auto* position = namedChild<QComboBox>(d, "general_new_task_position_selector");
        QCOMPARE(position->currentText(), QStringLiteral("列表底部"));
        // Works the same way: the default is the bottom of the list and the entry above it is the
        // top.
        QTest::keyClick(position, Qt::Key_Up);
        QCOMPARE(c.prefs->getString(GeneralSettingsNotifier::kNewTaskPositionKey),
                 std::optional<QString>("top"));
        // The language changes while open; the choices keep their values.
        c->read(localeProvider).setLocale("en");
        // The open dialog has to translate its entries in place. If they were rebuilt without
        // restoring the index, the selectors would show some other choice than the one just
        // stored.
        QCOMPARE(sort->currentText(), QStringLiteral("Newest first"));
        QCOMPARE(position->currentText(), QStringLiteral("Top of list"));
        QCOMPARE(namedChild<QLabel>(d, "general_settings_title")->text(), QStringLiteral("General Settings"));
    }

    void dropDownsAreNamedByTheirRowsAndValuedByTheirChoice() {
        // The main window installs the names of controls for assistive tools.
        ButtonNamesFromTips::ensureInstalled();
        TestContainer c;
        useLanguage(c, "zh");
        GeneralSettingsDialog d(*c);
        d.show();
        for (const char* key : {"theme", "sort_order", "new_task_position"}) {
            auto* title = namedChild<QLabel>(d, QStringLiteral("general_row_%1_title").arg(key));
            QComboBox* box = nullptr;
            // The drop-down is found through the title's buddy and not by its own name, because
            // the buddy link ties a control to its label. A title without a matching drop-down
            // leaves box null, which the next check reports with the row's key.
            for (QComboBox* b : d.findChildren<QComboBox*>())
                if (title->buddy() == b) box = b;
            QVERIFY2(box, key);
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
            QCOMPARE(a->role(), QAccessible::ComboBox);
            QCOMPARE(a->text(QAccessible::Name), title->text());
            // A reader needs both parts: the name says which setting this is, the value says what
            // is chosen now.
            QCOMPARE(a->text(QAccessible::Value), box->currentText());
        }
        auto* sort = namedChild<QComboBox>(d, "general_sort_order_selector");
        QTest::keyClick(sort, Qt::Key_Up);
        // The value must follow a choice made by key, not stay at what it was when the dialog
        // opened.
        QCOMPARE(QAccessible::queryAccessibleInterface(sort)->text(QAccessible::Value), sort->currentText());
        c->read(localeProvider).setLocale("en");
        // After the change of language the name has to match the title's new text, so it cannot be
        // a copy taken when the dialog was built.
        QCOMPARE(QAccessible::queryAccessibleInterface(sort)->text(QAccessible::Name),
                 namedChild<QLabel>(d, "general_row_sort_order_title")->text());
        // An "&" in a row's title shows and reads as written, not as a shortcut mark.
        auto* theme = namedChild<QLabel>(d, "general_row_theme_title");
        QCOMPARE(QAccessible::queryAccessibleInterface(theme->buddy())->text(QAccessible::Name),
                 QStringLiteral("Theme & Appearance"));
        // A QLabel without a buddy draws "&" as it stands, so this one shows how the title should
        // look. Font, palette, wrapping and size are copied so that the text is the only thing
        // that can differ.
        QLabel written(QStringLiteral("Theme & Appearance"));
        written.setFont(theme->font());
        written.setPalette(theme->palette());
        written.setWordWrap(theme->wordWrap());
        written.resize(theme->size());
        // Converting both pictures to RGB32 leaves transparency out of the comparison and compares
        // the colours alone.
        QCOMPARE(theme->grab().toImage().convertToFormat(QImage::Format_RGB32),
                 written.grab().toImage().convertToFormat(QImage::Format_RGB32));
    }

    // At every text size, in both languages, in the application's look, each drop-down holding
    // the keyboard (its border thicker then) is wide enough for every entry with its icon: nothing
    // is cut off at the arrow.
    void dropDownsShowTheirWholeEntries_data() {
        // The loops make six rows, two languages by three scales. addRow() formats the name as
        // printf does, for example "en 1.15".
        QTest::addColumn<QString>("language");
        QTest::addColumn<double>("scale");
        for (const char* language : {"en", "zh"})
            for (double scale : {1.0, 1.15, 1.3})
                QTest::addRow("%s %.2f", language, scale) << QString::fromLatin1(language) << scale;
    }
    void dropDownsShowTheirWholeEntries() {
        QFETCH(QString, language);
        QFETCH(double, scale);
        TestContainer c;
        useLanguage(c, language);
        c.prefs->setDouble(FontSettingsNotifier::kTextScaleKey, scale);
        const ThemeData look = getThemeData("dark", FontSettingsState{});
        // The style sheet applies to the whole application, because borders and padding from the
        // theme take space away from the text. Measured in the plain style, the drop-downs could
        // seem wide enough when they are not.
        qApp->setStyleSheet(look.styleSheet(scale));
        // Runs on each way out, including the early return of a failed check, so later tests do
        // not inherit this look. It is declared before the window and the dialog and therefore
        // runs after both are destroyed.
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        QWidget window;
        window.resize(1200, 900);
        TextScale::setOf(&window, scale);
        window.show();
        GeneralSettingsDialog d(*c, &window);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        for (const char* key : {"general_theme_selector", "general_sort_order_selector",
                                "general_new_task_position_selector"}) {
            auto* box = namedChild<QComboBox>(d, key);
            QVERIFY2(box, key);
            d.activateWindow();
            // Focus has to be in place before measuring, since the thicker focus border leaves the
            // least room for the text.
            box->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(box->hasFocus());
            for (int i = 0; i < box->count(); ++i) {
                // Set from code, so activated() is not emitted; the loop only needs each entry on
                // show to be measured.
                box->setCurrentIndex(i);
                QStyleOptionComboBox opt;
                // initFrom() fills in what any widget has, such as rectangle, font and focus
                // state. What belongs to a combo box, its text and icon, has to be added by hand
                // on the lines below.
                opt.initFrom(box);
                opt.currentText = box->currentText();
                opt.currentIcon = box->itemIcon(i);
                opt.iconSize = box->iconSize();
                // Asks the active style for the part left to the entry once the frame and the
                // arrow have taken their share, so the check follows the theme and needs no fixed
                // margins.
                const QRect field =
                    box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box);
                // An icon takes its width plus a gap of 4 pixels, and an entry without one takes
                // nothing. With an icon of 16 and a text of 90 pixels, the field would have to be
                // at least 110 wide.
                const int icon = opt.currentIcon.isNull() ? 0 : opt.iconSize.width() + 4;
                const int text = box->fontMetrics().horizontalAdvance(box->currentText());
                QVERIFY2(icon + text <= field.width(),
                         qPrintable(QStringLiteral("%1 \"%2\": %3 + %4 > %5 (box %6)")
                                        .arg(key, box->currentText())
                                        .arg(icon)
                                        .arg(text)
                                        .arg(field.width())
                                        .arg(box->width())));
            }
        }
    }

    void versionBadgeReadsTheSameInBothLanguages_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void versionBadgeReadsTheSameInBothLanguages() {
        QFETCH(QString, language);
        TestContainer c;
        useLanguage(c, language);
        GeneralSettingsDialog d(*c);
        // The badge is not translated, so both rows expect one and the same string. It has to be
        // changed here whenever the version shown by the dialog changes.
        QCOMPARE(namedChild<QLabel>(d, "general_version_badge")->text(), QStringLiteral("1.0.141 (Beta)"));
    }

    void tabGoesInReadingOrderAndKeepsTheFocusInView() {
        TestContainer c;
        useLanguage(c, "zh");
        QWidget window;
        window.resize(900, 560); // a short window: the content scrolls
        window.show();
        GeneralSettingsDialog d(*c, &window);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto* scroll = namedChild<QScrollArea>(d, "general_settings_scroll");
        QWidget* content = namedChild<QWidget>(d, "general_settings_content");
        // Makes sure that there is something to scroll. With all the content in view, the walk
        // could not tell whether the dialog brings a focused control into sight.
        QVERIFY(scroll->widget()->height() > scroll->viewport()->height());
        // Every stop, the first included, is in view when it has the keyboard.
        const test::ScrolledTabWalk walk = test::walkScrolledDialog(&d, scroll, content, scroll->viewport());
        const QStringList& stops = walk.stops;
        QVERIFY2(walk.outOfView.isEmpty(), qPrintable(walk.outOfView));
        // The density comes where it stands, before "关闭": one stop, on the chosen segment.
        QVERIFY2(stops.indexOf("general_density_standard") >= 0 &&
                     stops.indexOf("general_density_standard") < stops.indexOf("general_settings_close"),
                 qPrintable(stops.join(',')));
        // The other two segments belong to the same stop. If Tab visited them too, passing the
        // density would take three presses instead of one.
        QVERIFY2(!stops.contains("general_density_loose") && !stops.contains("general_density_compact"),
                 qPrintable(stops.join(',')));
        // Tab walks down the dialog from where it starts (the title row's icon first, when there is one).
        QVERIFY2(walk.inReadingOrder, qPrintable(stops.join(',')));
    }

    void keyboardReachesEveryControlAndEscapeCloses() {
        TestContainer c;
        QWidget window;
        window.resize(900, 1000);
        window.show();
        GeneralSettingsDialog d(*c, &window);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QStringList reached;
        // Forty presses go round the dialog more than once. Widgets without an object name are
        // passed over, as they could not be told apart in the list.
        for (int i = 0; i < 40; ++i) {
            QWidget* focus = QApplication::focusWidget();
            if (focus && !focus->objectName().isEmpty() && !reached.contains(focus->objectName()))
                reached << focus->objectName();
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &d, Qt::Key_Tab);
        }
        for (const char* key :
             {"general_settings_close_icon", "general_theme_selector", "general_density_standard",
              "general_workspace_switcher_switch",
              "general_immersive_switch", "general_keep_completed_switch", "general_sort_order_selector",
              "general_new_task_position_selector", "general_sensitivity_slider", "general_settings_close"})
            QVERIFY2(reached.contains(QString::fromLatin1(key)), key);
        // The density's other segments are reached by the arrows, not by Tab.
        QVERIFY(!reached.contains("general_density_loose") && !reached.contains("general_density_compact"));
        // The key goes to the control that has the focus, not to the dialog, so it also shows that
        // no control on the way keeps Escape for itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!d.isVisible());
        // Closing by Escape reports Rejected, yet that says nothing about the settings, which are
        // stored as they are changed.
        QCOMPARE(d.result(), int(QDialog::Rejected));
    }

    // The wheel over a selector the pointer passes scrolls the page; the selector's value changes
    // only once the keyboard is on it.
    void wheelOverASelectorScrollsThePage() {
        TestContainer c;
        useLanguage(c, "zh");
        QWidget window;
        window.resize(900, 600);
        window.show();
        GeneralSettingsDialog d(*c, &window);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        auto* scroll = namedChild<QScrollArea>(d, "general_settings_scroll");
        QScrollBar* bar = scroll->verticalScrollBar();
        // Without room to scroll the page could not move and the last check would fail for the
        // wrong reason.
        QVERIFY2(bar->maximum() > 0, "the page scrolls at this height");
        auto* sort = namedChild<QComboBox>(d, "general_sort_order_selector");
        bar->setValue(0);
        const int before = bar->value();
        const int index = sort->currentIndex();
        // The whole case rests on this: with the keyboard on the selector, the wheel would turn
        // its choice instead.
        QVERIFY(!sort->hasFocus());
        const QPoint at = sort->rect().center();
        // An angle delta of -120 is one notch towards the person, which scrolls down.
        QWheelEvent wheel(at, sort->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Sent straight to the selector, which has to let the event go so that it travels up to
        // the scroll area. Both results are needed: the same entry as before, and a page that
        // moved.
        QCoreApplication::sendEvent(sort, &wheel);
        QCOMPARE(sort->currentIndex(), index);
        QVERIFY2(bar->value() > before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(bar->value())));
    }

    // Once the keyboard is on a selector, the wheel over it turns its choice, one entry per notch,
    // as the arrow keys do, and the page stays where it is.
    void wheelOverAFocusedSelectorTurnsItsChoice_data() {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("after");
        // Down from entry 0 and up from entry 2 both end on entry 1, so a step of two entries, or
        // one in the wrong direction, shows up.
        QTest::newRow("theme, down") << "general_theme_selector" << 0 << -120 << 1;
        QTest::newRow("theme, up") << "general_theme_selector" << 2 << 120 << 1;
        QTest::newRow("sort order, down") << "general_sort_order_selector" << 0 << -120 << 1;
    }
    void wheelOverAFocusedSelectorTurnsItsChoice() {
        QFETCH(QString, selector);
        QFETCH(int, start);
        QFETCH(int, delta);
        QFETCH(int, after);
        TestContainer c;
        useLanguage(c, "en");
        QWidget window;
        window.resize(900, 600);
        window.show();
        GeneralSettingsDialog d(*c, &window);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto* combo = namedChild<QComboBox>(d, selector);
        combo->setCurrentIndex(start);
        // Announces the start entry as a person's choice, since setting the index from code does
        // not, so that the setting behind the selector agrees with what it shows before the wheel
        // turns.
        emit combo->activated(start);
        combo->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(combo->hasFocus());
        QScrollBar* bar = namedChild<QScrollArea>(d, "general_settings_scroll")->verticalScrollBar();
        // Read after the focus has arrived, because giving a control the focus may scroll it into
        // view. Taken earlier, that movement would be blamed on the wheel.
        const int page = bar->value();
        // Created after the activated() emitted by hand above, so the single signal expected below
        // can come only from the wheel. Without that signal the entry would change on show but not
        // count as chosen.
        QSignalSpy activated(combo, &QComboBox::activated);
        const QPoint at = combo->rect().center();
        QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(combo, &wheel);
        QCOMPARE(combo->currentIndex(), after);
        QCOMPARE(activated.count(), 1);
        QCOMPARE(bar->value(), page);
    }

    void contentIsAtMost520WideAnd94PerCentOfTheWindow_data() {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("contentWidth");
        // 94 per cent of 1200 is 1128, so the limit of 520 decides. In the narrow row 94 per cent
        // of 400 is 376, which is below the limit and is used as it is.
        QTest::newRow("wide") << 1200 << 520;
        QTest::newRow("narrow") << 400 << 376;
    }
    void contentIsAtMost520WideAnd94PerCentOfTheWindow() {
        QFETCH(int, windowWidth);
        QFETCH(int, contentWidth);
        TestContainer c;
        QWidget window;
        window.resize(windowWidth, 800);
        GeneralSettingsDialog d(*c, &window);
        // The dialog is never shown here, so the width must already be settled when the
        // constructor returns.
        QCOMPARE(namedChild<QWidget>(d, "general_settings_scroll")->width(), contentWidth);
    }

    void bothCloseButtonsCloseAndPresentCompletes_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("text button") << "general_settings_close";
        QTest::newRow("title icon") << "general_settings_close_icon";
    }
    void bothCloseButtonsCloseAndPresentCompletes() {
        QFETCH(QString, button);
        TestContainer c;
        QWidget parent;
        parent.show();
        bool done = false;
        // The dialog is opened the way the application opens it, not built on the stack, and the
        // flag tells when the call that presents it has completed.
        presentAndMark<GeneralSettingsDialog>(*c, &parent, &done);
        // The test holds no pointer of its own, so the dialog is looked up among the parent's
        // children. It is not used again after the click, since closing may end its life.
        auto* d = parent.findChild<GeneralSettingsDialog*>();
        QVERIFY(d);
        QVERIFY(d->isVisible());
        QTest::mouseClick(namedChild<QAbstractButton>(*d, button), Qt::LeftButton);
        // Completion may come only after further events have been handled, so the flag is polled
        // for a while.
        QTRY_VERIFY(done);
    }

    /// The whole application with its preference file made unwritable after start: every change still
    /// applies, the failure reaches the person once, and the dialog stays usable.
    void failedWriteIsReportedOnceAndTheDialogStaysUsable() {
        // Declared first and so destroyed last, after the application that keeps its preferences
        // inside it.
        QTemporaryDir dir;
        const QString folder = dir.filePath("prefs");
        QVERIFY(QDir().mkpath(folder));
        AppStartup startup;
        // Points the application at a file in the temporary folder. It has to be set before run(),
        // which starts the application.
        startup.preferencesPath = folder + "/preferences.json";
        std::unique_ptr<KalmoVessaApp> app(startup.run());
        QVERIFY(app);
        app->resize(1000, 800);
        app->show();
        auto& alerts = app->container().read(storageAlertsProvider);
        // In place before any write can fail, so the first report is not missed.
        QSignalSpy alerted(&alerts, &StorageAlertsNotifier::alert);
        // The folder becomes a plain file: no write can succeed from now on, whoever runs the test.
        QVERIFY(QDir(folder).removeRecursively());
        {
            // A plain file under the folder's name keeps the folder from being created again. The
            // inner block closes it before the dialog is used.
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        GeneralSettingsDialog d(app->container(), app.get());
        d.show();
        // Three changes to three different settings follow one another, each with a write that
        // cannot succeed, and together they may raise just one alert.
        QTest::mouseClick(namedChild<QWidget>(d, "general_density_compact"), Qt::LeftButton);
        QTest::mouseClick(namedChild<ToggleSwitch>(d, "general_immersive_switch"), Qt::LeftButton);
        QTest::keyClick(namedChild<QSlider>(d, "general_sensitivity_slider"), Qt::Key_Right);
        // Writing may happen later than the change, so the first alert is waited for.
        QTRY_COMPARE(alerted.count(), 1);
        PreferenceStore& prefs = app->container().read(sharedPreferencesProvider);
        prefs.flush(); // every change made so far has been written, or has failed
        // After the flush no write is still on its way, so a second alert would have been counted
        // by now. Checked without the flush, it could arrive unnoticed after the test.
        QCOMPARE(alerted.count(), 1);
        const auto& settings = app->container().read(generalSettingsProvider).state();
        // The failed writes must not roll anything back. The holder has all three changes, the
        // sensitivity one step above its default of 0.5.
        QCOMPARE(settings.taskDensity, TaskDensity::compact);
        QVERIFY(settings.mobileImmersiveLayout);
        QCOMPARE(settings.swipeSensitivity, 0.6);
        QVERIFY(d.isVisible());
        QTest::mouseClick(namedChild<ToggleSwitch>(d, "general_keep_completed_switch"), Qt::LeftButton);
        // The dialog still works after the failure: the switch is on by default, one click turns
        // it off, and the failed write behind it raises no further alert.
        QVERIFY(!app->container().read(generalSettingsProvider).state().keepCompletedTasks);
        prefs.flush();
        QCOMPARE(alerted.count(), 1);
        d.reject();
        // The name now belongs to a plain file and not to a folder, so it is removed as a file.
        QFile::remove(folder);
    }

    /// With KV_SCREENSHOT_DIR set: the dialog in Chinese and English, light, dark and matrix.
    void screenshots() {
        // Without the variable the test ends here as skipped, since making pictures is not part of
        // an ordinary run.
        const QString dir = qEnvironmentVariable("KV_SCREENSHOT_DIR");
        if (dir.isEmpty()) QSKIP("screenshots are taken on request");
        test::forEachLook("general_settings", [&](TestContainer& c, const QString& name) {
            QWidget window;
            window.resize(1000, 1100);
            window.show();
            GeneralSettingsDialog d(*c, &window);
            d.show();
            QTest::qWait(200);
            QVERIFY(d.grab().save(QStringLiteral("%1/%2.png").arg(dir, name)));
            auto* scroll = namedChild<QScrollArea>(d, "general_settings_scroll");
            // The content can be taller than the dialog, so a second picture is taken at the far
            // end of the page, with a short wait for it to be painted there.
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            QTest::qWait(50);
            QVERIFY(d.grab().save(QStringLiteral("%1/%2_end.png").arg(dir, name)));
        });
    }
};

// Provides main() and the application object that the widgets need. The .moc file is included
// because moc's code for a class declared in a .cpp file has to be compiled along with it.
QTEST_MAIN(TstGeneralSettingsDialog)
#include "tst_general_settings_dialog.moc"
