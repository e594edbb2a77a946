/*
 * Drives the font settings dialog through real clicks and keys and checks three things: what is
 * shown, what a screen reader is told, and what reaches the preferences. Most tests build a fresh
 * container, put in the stored values, construct the dialog on them and then look its widgets up
 * by object name. A choice travels from the clicked widget to the notifier behind
 * fontSettingsProvider and on to the preference store, while the preview label follows it. Stored
 * values go in before the dialog is built, and tests that depend on keyboard focus first wait for
 * the dialog's window to become active.
 */
#include "core/text_scale.h"
#include "platform/preference_store.h"
#include "providers/font_settings_provider.h"
#include "providers/theme_provider.h"
#include "screens/font_settings_dialog.h"
#include "support/accessibility_events.h"
#include "support/settings_dialog_test.h"
#include "support/tab_stops.h"
#include "support/test_env.h"
#include "widgets/segmented_control.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <tuple>

using namespace kv;
using test::namedChild;
using test::TestContainer;

namespace {

// The lists hold object names in the dialog or the ids those names end in. The helpers return
// their findings in list order, so a new option has to be added here before the tests can notice
// it.
const QStringList kSizeKeys = {"font_size_small", "font_size_standard", "font_size_large",
                               "font_size_extra_large"};
const QStringList kFontIds = {"system", "noto_sans", "lxgw_wenkai", "smiley_sans", "jetbrains_mono"};
const QStringList kAccentIds = {"blue", "green", "purple", "orange", "rose", "cyan"};

/// What a screen reader learns of the segment or swatch `key`: chosen or not (and no English word).
bool segmentSelected(QDialog& d, const QString& key) {
    // Qt keeps the returned interface in its own cache and owns it, so callers must not delete it.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(namedChild<QWidget>(d, key));
    // The checked state has to carry the choice by itself. A description holding the English word
    // makes this return false even for a checked segment, so a test expecting the chosen one then
    // fails.
    if (a->text(QAccessible::Description).contains(QLatin1String("selected"))) return false;
    return a->state().checked;
}

// Gives the ids of all checked fonts instead of the first one found, so a comparison with a
// one-element list fails both when nothing is checked and when two radio buttons are checked
// together.
QStringList checkedRadios(QDialog& d) {
    QStringList ids;
    for (const QString& id : kFontIds)
        if (namedChild<QRadioButton>(d, "font_option_radio_" + id)->isChecked()) ids << id;
    return ids;
}

// Reads the ring from the swatch's dynamic "selected" property. A swatch without that property
// yields an invalid QVariant, which toBool() turns into false, so it counts as not ringed.
QStringList ringedSwatches(QDialog& d) {
    QStringList ids;
    for (const QString& id : kAccentIds)
        if (namedChild<QWidget>(d, "font_accent_" + id)->property("selected").toBool()) ids << id;
    return ids;
}

} // namespace

// QtTest runs the private slots as tests, and a slot whose name ends in _data fills the table for
// the slot of the same name. Containers and dialogs are locals of the test, so no choice carries
// over to the next one.
class TstFontSettingsDialog : public QObject {
    Q_OBJECT
private slots:
    void storedScaleSelectsTheNearestSizeOnly_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("selected"); // empty: none
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("previewEnd");
        // A stored scale need not equal a size to select it. Large stores 1.15, so 1.12 is 0.03
        // away and still counts as Large, while 1.08 in a later row is 0.07 away and selects
        // nothing. The preview shows the stored scale itself, 112%, not the 115% of the selected
        // size.
        QTest::newRow("1.12 is Large, zh") << "zh" << 1.12 << "font_size_large"
                                           << "较大"
                                           << "(缩放: 112%)";
        QTest::newRow("1.12 is Large, en") << "en" << 1.12 << "font_size_large"
                                           << "Large"
                                           << "(Scale: 112%)";
        // 1.08 lies between Standard (1.0) and Large (1.15) and is too far from both. The preview
        // must still report 108%.
        QTest::newRow("1.08 selects none") << "zh" << 1.08 << ""
                                           << ""
                                           << "(缩放: 108%)";
        QTest::newRow("0.85 small") << "en" << 0.85 << "font_size_small"
                                    << "Small"
                                    << "(Scale: 85%)";
        QTest::newRow("default standard") << "zh" << 1.0 << "font_size_standard"
                                          << "标准"
                                          << "(缩放: 100%)";
        QTest::newRow("1.3 extra large") << "en" << 1.3 << "font_size_extra_large"
                                         << "Extra Large"
                                         << "(Scale: 130%)";
        QTest::newRow("2.0 selects none") << "en" << 2.0 << ""
                                          << ""
                                          << "(Scale: 200%)";
    }
    void storedScaleSelectsTheNearestSizeOnly() {
        QFETCH(QString, language);
        QFETCH(double, scale);
        QFETCH(QString, selected);
        QFETCH(QString, label);
        QFETCH(QString, previewEnd);
        TestContainer c;
        c.prefs->setString("kalmo_vessa_language", language);
        c.prefs->setDouble(FontSettingsNotifier::kTextScaleKey, scale);
        FontSettingsDialog d(*c);
        // All four segments are compared, not only the expected one. In the rows with an empty
        // selected name no key equals it, so each segment must be unchecked.
        for (const QString& key : kSizeKeys)
            QCOMPARE(segmentSelected(d, key), key == selected);
        if (!selected.isEmpty()) QCOMPARE(namedChild<QWidget>(d, selected)->accessibleName(), label);
        // Only the end of the preview text is compared, because the scale stands there and the
        // sample text before it is of no interest. The full text is printed on failure.
        QVERIFY2(namedChild<QLabel>(d, "font_preview")->text().endsWith(previewEnd),
                 qPrintable(namedChild<QLabel>(d, "font_preview")->text()));
    }

    void choicesApplyAndStoreAtOnce() {
        TestContainer c;
        // Opening the dialog tells a reader of no choice being checked: the size, the colour and
        // the font chosen are set up while it is built.
        test::AccessibilityEvents heard;
        // The recorder above must exist before this line. Created later, it would miss the events
        // sent during construction, and the empty list below would prove nothing.
        FontSettingsDialog d(*c);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QStringList checkedChanges;
        // State changes also cover things such as focus and the active window, so only events that
        // flag checked or selected are kept. The object names are gathered to show in the failure
        // message which widget spoke.
        for (const auto& e : heard.of(QAccessible::StateChanged))
            if ((e.changed.checked || e.changed.selected) && e.object) checkedChanges << e.object->objectName();
        QVERIFY2(checkedChanges.isEmpty(), qPrintable(checkedChanges.join(", ")));
        auto& fonts = c->read(fontSettingsProvider);

        // Clicking a segment stores that size's own scale, here 1.15 for Large, and the notifier's
        // state, the stored preference, the segment and the preview must all agree straight after
        // the click.
        QTest::mouseClick(namedChild<QWidget>(d, "font_size_large"), Qt::LeftButton);
        QCOMPARE(fonts.state().textScale, 1.15);
        QCOMPARE(c.prefs->getDouble(FontSettingsNotifier::kTextScaleKey), std::optional<double>(1.15));
        QVERIFY(segmentSelected(d, "font_size_large"));
        // No language was stored, so only the ending that the Chinese and the English wording
        // share is checked.
        QVERIFY(namedChild<QLabel>(d, "font_preview")->text().endsWith("115%)"));

        QTest::mouseClick(namedChild<QWidget>(d, "font_accent_green"), Qt::LeftButton);
        QCOMPARE(c.prefs->getString(FontSettingsNotifier::kAccentColorIdKey),
                 std::optional<QString>("green"));
        QCOMPARE(ringedSwatches(d), QStringList{"green"});

        // A tap on the card itself, away from its radio button.
        auto* card = namedChild<QWidget>(d, "font_option_lxgw_wenkai");
        // The point lies 8 pixels from the right edge and 6 from the bottom, so the click lands on
        // the card and has to be passed on to the choice the radio button stands for.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() - 8, card->height() - 6));
        QCOMPARE(c.prefs->getString(FontSettingsNotifier::kFontIdKey), std::optional<QString>("lxgw_wenkai"));
        QCOMPARE(checkedRadios(d), QStringList{"lxgw_wenkai"});
        // value(0) yields an empty string for an empty family list, so a preview without a family
        // fails the comparison instead of reading past the end.
        QCOMPARE(namedChild<QLabel>(d, "font_preview")->font().families().value(0),
                 QStringLiteral("LXGW WenKai"));

        // The keyboard: Space on a radio button, Enter on a swatch.
        auto* radio = namedChild<QRadioButton>(d, "font_option_radio_jetbrains_mono");
        radio->setFocus();
        // The notifier, and not just the button, must have taken the new font, and the card chosen
        // by mouse before must have lost its mark.
        QTest::keyClick(radio, Qt::Key_Space);
        QCOMPARE(fonts.state().fontId, QStringLiteral("jetbrains_mono"));
        QCOMPARE(checkedRadios(d), QStringList{"jetbrains_mono"});
        QTest::keyClick(radio, Qt::Key_Space); // the chosen one again: it stays chosen
        QCOMPARE(checkedRadios(d), QStringList{"jetbrains_mono"});
        auto* swatch = namedChild<QWidget>(d, "font_accent_rose");
        swatch->setFocus();
        QTest::keyClick(swatch, Qt::Key_Space);
        QCOMPARE(fonts.state().accentColorId, QStringLiteral("rose"));
    }

    // The fonts are one choice: Tab reaches the chosen one heard as a checked radio button, Down
    // the next one (not checked), and Space chooses it, heard once as checked while the one it
    // replaces is heard once as unchecked.
    void fontCardsAreHeardAsOneChoice() {
        TestContainer c;
        FontSettingsDialog d(*c);
        d.show();
        // Focus events and QApplication::focusWidget() depend on an active window, so waiting only
        // for the window to be exposed would not be enough here.
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto* system = namedChild<QRadioButton>(d, "font_option_radio_system");
        auto* noto = namedChild<QRadioButton>(d, "font_option_radio_noto_sans");
        test::AccessibilityEvents heard;
        // keyClick sends the key to the widget it is given, so each Tab must go to whatever holds
        // the focus by then, or to the dialog while nothing does. The limit of 20 lets a dialog
        // that never reaches the button fail at the check below instead of looping forever.
        for (int i = 0; i < 20 && !system->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &d, Qt::Key_Tab);
        QVERIFY(system->hasFocus());
        // This is the focus as an assistive tool heard it, taken from the recorded events, and it
        // must name the radio button itself and not its card.
        QAccessibleInterface* a = heard.lastFocusInterface();
        QVERIFY(a);
        QCOMPARE(a->object(), system);
        QCOMPARE(a->role(), QAccessible::RadioButton);
        QVERIFY(a->state().checked);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("System Default"));
        // Down chooses the next font, as radio buttons do: the keyboard goes with it, and each of
        // the two changes is heard once.
        heard.clear();
        // The record was cleared just before, so the counts below belong to this one key press and
        // not to the walk with Tab.
        QTest::keyClick(system, Qt::Key_Down);
        // The focus may arrive only after more events are handled, so this check retries. The
        // checks after it rely on the move being finished.
        QTRY_VERIFY(noto->hasFocus());
        a = heard.lastFocusInterface();
        QCOMPARE(a->object(), noto);
        QCOMPARE(a->role(), QAccessible::RadioButton);
        QCOMPARE(c->read(fontSettingsProvider).state().fontId, QStringLiteral("noto_sans"));
        QVERIFY(QAccessible::queryAccessibleInterface(noto)->state().checked);
        // One change for the font that became checked and one for the font that lost its mark. A
        // second event for either would make a reader announce the same thing twice.
        QCOMPARE(heard.stateChanges(noto), 1);
        QCOMPARE(heard.stateChanges(system), 1);
        QVERIFY(!QAccessible::queryAccessibleInterface(system)->state().checked);
        // Space on the chosen font keeps it.
        QTest::keyClick(noto, Qt::Key_Space);
        QCOMPARE(c->read(fontSettingsProvider).state().fontId, QStringLiteral("noto_sans"));
        QVERIFY(noto->isChecked());
    }

    void eachCardNamesItsFontInThatFont() {
        TestContainer c;
        c.prefs->setString("kalmo_vessa_language", "zh");
        FontSettingsDialog d(*c);
        for (const FontOption& option : FontOption::all()) {
            auto* name = namedChild<QLabel>(d, "font_option_name_" + option.id);
            QCOMPARE(name->text(), option.nameZh);
            QVERIFY(name->font().bold());
            const QStringList families = name->font().families();
            // Just the family lists are compared, so the size handed to optionFont() has no
            // bearing on the result.
            QCOMPARE(families, FontSettingsDialog::optionFont(option, 13).families());
            // An option may name no family of its own. Its first family is then not fixed by the
            // option, and the comparison with optionFont() above is all that can be asked.
            if (!option.family.isEmpty()) QCOMPARE(families.value(0), option.family);
            QCOMPARE(namedChild<QLabel>(d, "font_option_license_" + option.id)->text(), option.license);
        }
    }

    // Ids that match no option must leave both groups without a mark instead of marking a default,
    // so a person can see that the stored value is not among the choices.
    void unknownIdsSelectNothing() {
        TestContainer c;
        c.prefs->setString(FontSettingsNotifier::kFontIdKey, "comic_sans");
        c.prefs->setString(FontSettingsNotifier::kAccentColorIdKey, "teal");
        FontSettingsDialog d(*c);
        QVERIFY(checkedRadios(d).isEmpty());
        QVERIFY(ringedSwatches(d).isEmpty());
        // The preview falls back to the first option, the platform's font.
        QCOMPARE(namedChild<QLabel>(d, "font_preview")->font().families(),
                 FontSettingsDialog::optionFont(FontOption::all().front(), 13).families());
    }

    void sizeRowKeepsItsSizeAtEveryScale() {
        const auto measure = [](double scale) {
            // The dialog takes the scale of the window it is opened from.
            QWidget opener;
            // The scale is given twice: to the opener, which sets the dialog's own text size, and
            // to the preferences, which decide the selected segment.
            TextScale::setOf(&opener, scale);
            TestContainer c;
            c.prefs->setDouble(FontSettingsNotifier::kTextScaleKey, scale);
            // The dialog is declared after its parent and its container, so it is destroyed before
            // them. In the other order the opener's destructor would delete a child that lives on
            // the stack.
            FontSettingsDialog d(*c, &opener);
            auto* sizes = namedChild<SegmentedControl>(d, "font_size_control");
            return std::make_pair(sizes->sizeHint(),
                                  namedChild<QLabel>(d, "font_size_title")->font().pixelSize());
        };
        // 0.85 and 1.3 are the smallest and the largest of the four sizes, so equal size hints at
        // both ends show that the row does not move under the pointer while someone tries the
        // sizes.
        const auto [smallRow, smallTitle] = measure(0.85);
        const auto [largeRow, largeTitle] = measure(1.3);
        QCOMPARE(smallRow, largeRow);
        QVERIFY(largeTitle > smallTitle); // the rest of the dialog grows with the scale
    }

    // The keyboard starts on the size that is chosen, so a reader hears the current choice first.
    void opensOnTheChosenSize_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("key");
        QTest::newRow("small") << 0.85 << "font_size_small";
        // 1.12 is not a size itself. The keyboard must start on the segment it counts as, Large.
        QTest::newRow("large") << 1.12 << "font_size_large";
        QTest::newRow("extra large") << 1.3 << "font_size_extra_large";
    }
    void opensOnTheChosenSize() {
        QFETCH(double, scale);
        QFETCH(QString, key);
        TestContainer c;
        // The scale goes in through the notifier instead of the preferences, so the dialog has to
        // open on the holder's current state.
        c->read(fontSettingsProvider).setTextScale(scale);
        QWidget window;
        window.resize(900, 700);
        window.show();
        FontSettingsDialog d(*c, &window);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QVERIFY(segmentSelected(d, key));
        // Until the focus has settled focusWidget() can be null. The empty name makes that an
        // ordinary mismatch which is tried again.
        QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), key);
    }

    void tabGoesInReadingOrderAndKeepsTheFocusInView() {
        TestContainer c;
        c.prefs->setString("kalmo_vessa_language", "zh");
        QWidget window;
        window.resize(900, 560); // a short window: the content scrolls
        window.show();
        FontSettingsDialog d(*c, &window);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto* scroll = namedChild<QScrollArea>(d, "font_settings_scroll");
        QWidget* content = namedChild<QWidget>(d, "font_settings_content");
        // A precondition of the walk: if everything fitted in the viewport, no stop could ever be
        // out of view and the check below would pass without testing any scrolling.
        QVERIFY(scroll->widget()->height() > scroll->viewport()->height());
        // Every stop, the first included, is in view when it has the keyboard.
        const test::ScrolledTabWalk walk = test::walkScrolledDialog(&d, scroll, content, scroll->viewport());
        const QStringList& stops = walk.stops;
        QVERIFY2(walk.outOfView.isEmpty(), qPrintable(walk.outOfView));
        // The size segments come first, at the top, before "关闭".
        QVERIFY2(stops.indexOf("font_size_control") < 0, qPrintable(stops.join(',')));
        // With no match the distance equals stops.size(), which the next check rejects.
        const qsizetype firstSize =
            std::distance(stops.begin(), std::find_if(stops.begin(), stops.end(), [](const QString& n) {
                              return n.startsWith(QStringLiteral("font_size_"));
                          }));
        // indexOf() gives -1 when the close button was never reached. The first size's position
        // cannot be below that, so a missing button fails here too.
        QVERIFY2(firstSize < stops.size() && firstSize < stops.indexOf("font_settings_close"),
                 qPrintable(stops.join(',')));
        // Tab walks down the dialog from where it starts (the title row's icon first, when there is one).
        QVERIFY2(walk.inReadingOrder, qPrintable(stops.join(',')));
    }

    void keyboardReachesEveryChoiceAndEscapeKeepsThem() {
        TestContainer c;
        FontSettingsDialog d(*c);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QStringList reached;
        // A fixed count of 40 Tabs goes round the dialog more than once, and names already seen
        // are skipped. Stopping at the first repeat could hide stops that come later.
        for (int i = 0; i < 40; ++i) {
            QWidget* focus = QApplication::focusWidget();
            if (focus && !reached.contains(focus->objectName())) reached << focus->objectName();
            QTest::keyClick(focus ? focus : &d, Qt::Key_Tab);
        }
        // Each choice is one stop, on the chosen option; the arrows reach the others.
        const QStringList expected{"font_size_standard", "font_accent_blue", "font_option_radio_system",
                                   "font_settings_close"};
        // The close button is not among the options gathered below, so the expected stops need a
        // loop of their own.
        for (const QString& key : expected)
            QVERIFY2(reached.contains(key), qPrintable(reached.join(',')));
        QStringList options = kSizeKeys;
        for (const QString& id : kAccentIds)
            options << "font_accent_" + id;
        for (const QString& id : kFontIds)
            options << "font_option_radio_" + id;
        // The check works both ways: font_accent_blue is expected and must have been reached,
        // font_accent_green is not expected and must not have been.
        for (const QString& key : options)
            QVERIFY2(reached.contains(key) == expected.contains(key), qPrintable(reached.join(',')));
        QTest::mouseClick(namedChild<QWidget>(d, "font_accent_purple"), Qt::LeftButton);
        // Escape closes the dialog but takes nothing back, since the colour was applied at the
        // click. The dialog lives on the stack, so its widgets can still be read once it is
        // hidden.
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(!d.isVisible());
        QCOMPARE(c->read(fontSettingsProvider).state().accentColorId, QStringLiteral("purple"));
        QCOMPARE(namedChild<QPushButton>(d, "font_settings_close")->text(), QStringLiteral("Close"));
    }

    /// With KV_SCREENSHOT_DIR set: the dialog in Chinese and English, light, dark and matrix.
    void screenshots() {
        // QSKIP leaves the function and reports the test as skipped, so ordinary runs write no
        // pictures.
        const QString dir = qEnvironmentVariable("KV_SCREENSHOT_DIR");
        if (dir.isEmpty()) QSKIP("screenshots are taken on request");
        test::forEachLook("font_settings", [&](TestContainer& c, const QString& name) {
            c.prefs->setString(FontSettingsNotifier::kFontIdKey, "lxgw_wenkai");
            c.prefs->setString(FontSettingsNotifier::kAccentColorIdKey, "orange");
            QWidget window;
            window.resize(1000, 1400);
            window.show();
            FontSettingsDialog d(*c, &window);
            d.show();
            // Gives the event loop time to lay out and paint the dialog before it is grabbed.
            QTest::qWait(200);
            // Inside the lambda a failed QVERIFY returns from the lambda only, but the failure is
            // still recorded. Passing both values in one arg() call keeps a percent sequence in
            // the folder name from being taken as a placeholder.
            QVERIFY(d.grab().save(QStringLiteral("%1/%2.png").arg(dir, name)));
        });
    }
};

// Supplies main() with an application object. The .moc include after it is needed because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TstFontSettingsDialog)
#include "tst_font_settings_dialog.moc"
