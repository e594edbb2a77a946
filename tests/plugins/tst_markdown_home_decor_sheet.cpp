/*
 * Drives the Markdown home decoration sheet through real clicks and key presses, then compares the
 * provider's stored state with what the widgets show. Every test builds its own Fixture, which
 * fixes the clock and language, opens the sheet in a window and replaces the image file chooser. A
 * test acts through tap or setDecor, and both end in settle, so the rows are rebuilt before
 * anything is checked. Rebuilding can replace widgets, so look them up by object name after an
 * action unless the test means to prove that one survives.
 */
#include "core/theme_data.h"
#include "platform/async.h"
#include "platform/bottom_sheet.h"
#include "platform/clock.h"
#include "platform/scaffold_messenger.h"
#include "plugins/markdown/home/markdown_home_decor_sheet.h"
#include "plugins/markdown/home/markdown_home_decor_views.h"
#include "providers/font_settings_provider.h"
#include "providers/locale_provider.h"
#include "providers/markdown_home_decor_provider.h"
#include "support/accessibility_events.h"
#include "support/test_env.h"
#include "widgets/image_bytes_picker.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

namespace {

// Fixed time given to the clock provider, so that updatedAt stamps can be worked out exactly.
// Tests that need a different stamp move the clock on from here.
const QDateTime kNow(QDate(2026, 3, 15), QTime(10, 0));

// Opens the sheet once per test and holds what it depends on. The messenger belongs to the window
// as its child, and content and sheet live inside that window, so none of these pointers may be
// used after the window is reset.
struct Fixture {
    test::TestContainer env;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ScaffoldMessenger* messenger = nullptr;
    QPointer<BottomSheet> sheet;
    notes_home::DecorSheet* content = nullptr;
    QTemporaryDir files;
    // Answer of the replaced file chooser, read anew at each pick, so a test sets it just before
    // tapping a pick button. Empty stands for a cancelled dialog.
    std::optional<QString> chosen;

    // The clock and the locale are set before the sheet opens, so its first build already uses
    // them. The messenger is attached before then too, so that messages shown by the sheet land
    // where the tests can read them.
    explicit Fixture(const QString& language = QStringLiteral("zh")) {
        env->read(clockProvider).setFixed(kNow);
        env->read(localeProvider).setLocale(language);
        window->resize(900, 800);
        messenger = new ScaffoldMessenger(window.get());
        rootScaffoldMessengerKey.attach(messenger);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        // The lambda captures this and reads chosen when called. It must be in place before any
        // pick button is tapped, or a real file dialog could open and stall the run.
        setImageFileChooser([this](QWidget*) { return chosen; });
        // The task is not awaited, because the sheet stays open for the whole test. The lookup on
        // the next line needs the content widget to exist as soon as this call returns.
        fireAndForget(showMarkdownHomeDecorSheet(window.get(), *env));
        content = window->findChild<notes_home::DecorSheet*>();
        sheet = BottomSheet::of(content);
    }
    // The chooser goes first because its lambda points at this fixture. The window is then
    // destroyed by hand, while the container, the temporary folder and chosen are still alive,
    // since the sheet was opened with that container.
    ~Fixture() {
        setImageFileChooser(nullptr);
        window.reset();
    }
    MarkdownHomeDecor decor() { return env->read(markdownHomeDecorProvider).state(); }
    // Writes straight to the provider, bypassing the sheet, and waits for the asynchronous update
    // to finish. This lets a test start from a state, or use a value, that the sheet's own buttons
    // may not offer.
    void setDecor(const MarkdownHomeDecor& d) {
        waitForTask(env->read(markdownHomeDecorProvider).update(d));
        settle();
    }
    // Delivers pending events first, so that provider changes reach the sheet, then forces the
    // rebuild at once instead of waiting for it to be scheduled.
    void settle() {
        QCoreApplication::processEvents();
        content->rebuildNow();
        // Widgets made by the rebuild are shown on the next turn of the event loop.
        QCoreApplication::processEvents();
    }
    // Returns the first child of that name and type that is not hidden, or null. A child added to
    // an already visible parent counts as hidden until it is shown, which is why settle runs
    // before lookups.
    template <class T = QAbstractButton> T* find(const QString& name) {
        for (T* w : content->findChildren<T*>(name))
            if (!w->isHidden()) return w;
        return nullptr;
    }
    // Reports a missing button by its name. The click may rebuild the rows, so a pointer found
    // before a tap should be looked up again afterwards.
    void tap(const QString& name) {
        QAbstractButton* b = find(name);
        QVERIFY2(b, qPrintable(name));
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
    // Writes a file of exactly size bytes, all the letter x. It is no real image, so it suits
    // checks on size alone; pngFile gives one that can be decoded and shown.
    QString fileOf(qint64 size) {
        const QString path = files.filePath(QStringLiteral("pic-%1.png").arg(size));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(size, 'x'));
        return path;
    }
    QString pngFile() {
        QImage image(32, 32, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = files.filePath(QStringLiteral("real.png"));
        image.save(path, "PNG");
        return path;
    }
};

} // namespace

// Qt Test runs the private slots in turn. A slot whose name ends in _data fills the table for the
// slot it is named after, which then runs once per row and reads its columns with QFETCH.
class TestMarkdownHomeDecorSheet : public QObject {
    Q_OBJECT
private slots:
    void sheetIsCappedAndScrolls() {
        Fixture f;
        QVERIFY(f.sheet);
        QCOMPARE(f.sheet->maxHeightFactor(), 0.82);
        QVERIFY(f.content->findChild<QWidget*>(QStringLiteral("markdown_home_decor_scroll")));
    }

    void chosenEmblemKindStandsOut_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }
    void chosenEmblemKindStandsOut() {
        // Under the application's own look, which gives checked push buttons no face.
        QFETCH(QString, theme);
        const ThemeData look = getThemeData(theme, FontSettingsState{});
        // The palette and style sheet belong to the whole application, so the old palette is kept
        // to be put back for the tests that follow.
        const QPalette palette = QApplication::palette();
        QApplication::setPalette(look.palette());
        qApp->setStyleSheet(look.styleSheet(1.0));
        Fixture f;
        // Samples one pixel of the rendered button, 6 pixels from the left and halfway down. Focus
        // is cleared first so that a focus mark cannot be taken for the chosen look.
        const auto face = [&](const char* name) {
            QAbstractButton* b = f.find(QString::fromLatin1(name));
            b->clearFocus();
            return b->grab().toImage().pixelColor(6, b->height() / 2);
        };
        const QColor chosen = face("markdown_home_decor_kind_icon");
        const QColor other = face("markdown_home_decor_kind_emoji");
        f.tap(QStringLiteral("markdown_home_decor_kind_emoji"));
        const QColor newlyChosen = face("markdown_home_decor_kind_emoji");
        const QColor leftBehind = face("markdown_home_decor_kind_icon");
        // The look is restored before the comparisons because a failing check returns at once, and
        // would leave the theme in place for later tests.
        qApp->setStyleSheet(QString());
        QApplication::setPalette(palette);
        QVERIFY(chosen != other);
        QCOMPARE(newlyChosen, chosen);
        QCOMPARE(leftBehind, other);
    }

    void emojiTilesAndField() {
        Fixture f;
        f.tap(QStringLiteral("markdown_home_decor_kind_emoji"));
        QCOMPARE(f.decor().emblemKind, MdHomeEmblemKind::emoji);
        f.tap(QStringLiteral("markdown_home_decor_emoji_2")); // 🔥
        QCOMPARE(f.decor().emoji, QStringLiteral("🔥"));
        QVERIFY(f.find(QStringLiteral("markdown_home_decor_emoji_2"))->property("selected").toBool());
        QVERIFY(!f.find(QStringLiteral("markdown_home_decor_emoji_0"))->property("selected").toBool());

        auto* field = f.find<QLineEdit>(QStringLiteral("markdown_home_decor_emoji_input"));
        // QLineEdit counts UTF-16 units, not visible characters. The rainbow takes two, so with a
        // space on each side the text below is 1 + 2 + 1 = 4 and just fits.
        QCOMPARE(field->maxLength(), 4);
        // The stored emoji is expected without the surrounding spaces, although the field keeps
        // them.
        field->setText(QStringLiteral(" 🌈 "));
        QTest::keyClick(field, Qt::Key_Return);
        f.settle();
        QCOMPARE(f.decor().emoji, QStringLiteral("🌈"));
        const qint64 stamped = f.decor().updatedAt;
        field = f.find<QLineEdit>(QStringLiteral("markdown_home_decor_emoji_input"));
        QCOMPARE(field->text(), QStringLiteral(" 🌈 ")); // the field keeps its text
        // Only spaces are left once trimmed to nothing, so the rainbow entered before must stay
        // stored.
        field->setText(QStringLiteral("   "));
        QTest::keyClick(field, Qt::Key_Return);
        f.settle();
        QCOMPARE(f.decor().emoji, QStringLiteral("🌈"));
        QCOMPARE(f.decor().updatedAt, stamped);
    }

    void imageKindWithoutPicture() {
        Fixture f;
        f.tap(QStringLiteral("markdown_home_decor_kind_image"));
        QCOMPARE(f.decor().emblemKind, MdHomeEmblemKind::image);
        QCOMPARE(f.find(QStringLiteral("markdown_home_decor_emblem_pick_btn"))->text(),
                 QStringLiteral("选择图片"));
        QVERIFY(!f.find<QWidget>(QStringLiteral("markdown_home_decor_emblem_thumb")));
        QVERIFY(!f.find(QStringLiteral("markdown_home_decor_emblem_remove_btn")));
        // With the image kind chosen but no picture stored, the preview falls back to a glyph
        // instead of staying empty.
        QCOMPARE(f.find<notes_home::Emblem>(QStringLiteral("markdown_home_decor_preview"))->content(),
                 notes_home::Emblem::Content::glyph);

        // A real PNG is needed here, because the preview is expected to switch to showing a
        // picture.
        f.chosen = f.pngFile();
        f.tap(QStringLiteral("markdown_home_decor_emblem_pick_btn"));
        QVERIFY(f.decor().emblemImage.has_value());
        QCOMPARE(f.find(QStringLiteral("markdown_home_decor_emblem_pick_btn"))->text(),
                 QStringLiteral("更换图片"));
        QVERIFY(f.find<QWidget>(QStringLiteral("markdown_home_decor_emblem_thumb")));
        QCOMPARE(f.find<notes_home::Emblem>(QStringLiteral("markdown_home_decor_preview"))->content(),
                 notes_home::Emblem::Content::picture);
        // Removing the picture clears the image alone: the kind stays on image, so the user can
        // pick another straight away.
        f.tap(QStringLiteral("markdown_home_decor_emblem_remove_btn"));
        QVERIFY(!f.decor().emblemImage.has_value());
        QCOMPARE(f.decor().emblemKind, MdHomeEmblemKind::image);
    }

    void pictureSizeLimit_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        // The limit is inclusive: 3 x 1024 x 1024 = 3145728 bytes pass, and one byte more is
        // refused.
        QTest::newRow("3 MiB") << qint64(3145728) << true;
        QTest::newRow("3 MiB + 1") << qint64(3145729) << false;
    }
    void pictureSizeLimit() {
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        Fixture f;
        f.tap(QStringLiteral("markdown_home_decor_kind_image"));
        f.chosen = f.fileOf(size);
        f.tap(QStringLiteral("markdown_home_decor_emblem_pick_btn"));
        QCOMPARE(f.decor().emblemImage.has_value(), accepted);
        if (accepted) {
            // The picture is stored as Base64, four characters for every three bytes or part of
            // three. For 3145728 bytes that is 3145730 / 3 = 1048576 in whole numbers, times 4 =
            // 4194304 characters.
            QCOMPARE(f.decor().emblemImage->size(), (size + 2) / 3 * 4);
            QVERIFY(!f.messenger->isShowing());
        } else {
            QCOMPARE(f.messenger->currentText(), QStringLiteral("图片过大，请选择 3MB 以内的图片"));
            QCOMPARE(f.messenger->current().durationMs, 4000);
        }
    }

    void unreadablePicture() {
        Fixture f(QStringLiteral("en"));
        f.tap(QStringLiteral("markdown_home_decor_kind_image"));
        // This path lies in the temporary folder but the file is never created, so reading it must
        // fail.
        f.chosen = f.files.filePath(QStringLiteral("gone.png"));
        f.tap(QStringLiteral("markdown_home_decor_emblem_pick_btn"));
        QVERIFY(!f.decor().emblemImage.has_value());
        QVERIFY(f.messenger->currentText().startsWith(QStringLiteral("Failed to read image: ")));
        QCOMPARE(f.messenger->current().durationMs, 4000);
        // Cancelling says nothing.
        f.messenger->hideCurrentSnackBar();
        // Hiding may take a few turns of the event loop, so the test waits until the message is
        // gone. Otherwise the old one could be mistaken for a new message after the cancelled
        // pick.
        QTRY_VERIFY(!f.messenger->isShowing());
        f.chosen.reset();
        f.tap(QStringLiteral("markdown_home_decor_emblem_pick_btn"));
        QVERIFY(!f.messenger->isShowing());
    }

    void bannerChosenAndRemoved() {
        Fixture f;
        f.tap(QStringLiteral("markdown_home_decor_backdrop_banner"));
        QCOMPARE(f.find(QStringLiteral("markdown_home_decor_banner_pick_btn"))->text(),
                 QStringLiteral("选择横幅图片"));
        f.chosen = f.pngFile();
        f.tap(QStringLiteral("markdown_home_decor_banner_pick_btn"));
        QVERIFY(f.decor().bannerImage.has_value());
        QVERIFY(f.find<QWidget>(QStringLiteral("markdown_home_decor_banner_thumb")));
        f.tap(QStringLiteral("markdown_home_decor_banner_remove_btn"));
        QVERIFY(!f.decor().bannerImage.has_value());
        // As with the emblem, removing the picture leaves the choice itself alone, and the button
        // asks for a first picture again.
        QCOMPARE(f.decor().backdrop, MdHomeBackdrop::banner);
        QCOMPARE(f.find(QStringLiteral("markdown_home_decor_banner_pick_btn"))->text(),
                 QStringLiteral("选择横幅图片"));
    }

    void tapOnTheSelectedChoiceStampsAgain_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("chip") << QStringLiteral("markdown_home_decor_backdrop_aura");
        QTest::newRow("swatch") << QStringLiteral("markdown_home_decor_swatch_0");
    }
    void tapOnTheSelectedChoiceStampsAgain() {
        QFETCH(QString, name);
        Fixture f;
        // Both names must be selected from the start, since the test is about tapping a choice
        // that is already made.
        QVERIFY(f.find(name)->property("selected").toBool());
        const qint64 before = f.decor().updatedAt;
        // The clock moves 5 seconds, from 10:00:00 to 10:00:05, so a fresh stamp is 5000 ms past
        // kNow. Without the move, a second stamp at the same time could not be told from the
        // first.
        f.env->read(clockProvider).setFixed(kNow.addSecs(5));
        f.tap(name);
        QCOMPARE(f.decor().updatedAt, kNow.addSecs(5).toMSecsSinceEpoch());
        QVERIFY(f.decor().updatedAt != before);
    }

    void foreignAccentSelectsNoSwatch() {
        Fixture f;
        // Opaque black is set through the provider as an accent that none of the six swatches, 0
        // to 5, stands for. No swatch may then claim to be selected.
        f.setDecor(f.decor().copyWith({.accentValue = 0xFF000000u}));
        for (int i = 0; i < 6; ++i)
            QVERIFY(!f.find(QStringLiteral("markdown_home_decor_swatch_%1").arg(i))
                         ->property("selected")
                         .toBool());
    }

    void resetBringsTheDefaults() {
        Fixture f;
        // Kind, backdrop and accent are all moved off their defaults first, so that the reset has
        // something to change in each.
        f.setDecor(f.decor().copyWith({.emblemKind = MdHomeEmblemKind::emoji,
                                       .backdrop = MdHomeBackdrop::stardust,
                                       .accentValue = 0xFF26A69Au}));
        f.tap(QStringLiteral("markdown_home_decor_reset_btn"));
        QCOMPARE(f.decor().emblemKind, MdHomeEmblemKind::icon);
        QVERIFY(f.find(QStringLiteral("markdown_home_decor_icon_vessa"))->property("selected").toBool());
        QVERIFY(f.find(QStringLiteral("markdown_home_decor_swatch_0"))->property("selected").toBool());
        QVERIFY(f.find(QStringLiteral("markdown_home_decor_backdrop_aura"))->property("selected").toBool());
        QVERIFY(
            !f.find(QStringLiteral("markdown_home_decor_backdrop_stardust"))->property("selected").toBool());
    }

    // By keys alone: the sheet opens on its first control, not on the area around its rows; each
    // row of choices (the emblem's kind, its tiles, the accents, the backdrops) reads as radio
    // buttons with the chosen one checked, swatches by their colour's name; choosing moves the
    // check, and a choice that builds the rows again keeps the keyboard on it.
    void choicesByKeys_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("reached"); // the stops Tab reaches from the first, as heard
        QTest::addColumn<QString>("emoji");       // the emblem kind's second segment
        QTest::addColumn<QString>("teal");
        // Each row is one stop, on its chosen option (the arrows reach the others).
        QTest::newRow("en") << "en"
                            << QStringList{"Reset", "Icon radio checked", "vessa radio checked",
                                           "Orange radio checked", "Vessa Aura radio checked"}
                            << "Emoji" << "Teal";
        QTest::newRow("zh") << "zh"
                            << QStringList{"恢复默认", "图标 radio checked", "vessa radio checked",
                                           "橙色 radio checked", "澜晶微光 radio checked"}
                            << "Emoji" << "青绿色";
    }
    void choicesByKeys() {
        QFETCH(QString, language);
        QFETCH(QStringList, reached);
        QFETCH(QString, emoji);
        QFETCH(QString, teal);
        // Made before the fixture, so it outlives the sheet it listens to. It is cleared before
        // each step below, so that the counts cover that step alone.
        test::AccessibilityEvents heard;
        Fixture f(language);
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        // Builds a short text from what the accessibility interface reports, such as "Orange radio
        // checked" for a chosen swatch and "Orange radio" for one not chosen. The expected stops
        // are written in this form.
        const auto said = [](QWidget* w) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            QString s = a->text(QAccessible::Name);
            if (a->role() == QAccessible::RadioButton) s += QStringLiteral(" radio");
            if (a->state().checked) s += QStringLiteral(" checked");
            return s;
        };
        QTRY_VERIFY(QApplication::focusWidget() && f.content->isAncestorOf(QApplication::focusWidget()));
        QStringList stops;
        QStringList unchosen; // options Tab stops on that are not their row's choice
        QSet<QWidget*> seen;
        // Follows Tab until the focus is lost or returns to a widget already seen, with 40 steps
        // as a cap. Expected stops are gathered in the order met, while other widgets need just a
        // name. A text ending in " radio" is an unchecked option, which Tab should have skipped.
        for (int i = 0; i < 40 && stops.size() < 40; ++i) {
            QWidget* w = QApplication::focusWidget();
            if (!w || seen.contains(w)) break;
            seen.insert(w);
            const QString s = said(w);
            if (reached.contains(s)) stops << s;
            if (s.endsWith(QLatin1String(" radio"))) unchosen << s;
            QVERIFY2(!s.isEmpty(), qPrintable(w->metaObject()->className()));
            QTest::keyClick(w, Qt::Key_Tab);
        }
        QCOMPARE(stops, reached);
        QVERIFY2(unchosen.isEmpty(), qPrintable(unchosen.join(',')));
        // The emblem above the choices only shows them: a named picture, not a nameless button.
        QAccessibleInterface* preview =
            QAccessible::queryAccessibleInterface(f.find<QWidget>(QStringLiteral("markdown_home_decor_preview")));
        QCOMPARE(preview->role(), QAccessible::Graphic);
        QVERIFY(!preview->text(QAccessible::Name).isEmpty());

        // Space on a swatch chooses it: it is heard checked, once.
        QAbstractButton* swatch = f.find(QStringLiteral("markdown_home_decor_swatch_2"));
        swatch->setFocus();
        QTRY_VERIFY(swatch->hasFocus());
        // Cleared after the focus has arrived, so that events from moving the keyboard here are
        // not counted with those of the key press.
        heard.clear();
        QTest::keyClick(swatch, Qt::Key_Space);
        f.settle();
        QTRY_COMPARE(said(swatch), teal + QStringLiteral(" radio checked"));
        // The same pointer is used after settle, so the swatch must survive the rebuild. A
        // replaced widget, or a check announced twice, would break this count.
        QCOMPARE(heard.stateChanges(swatch), 1);
        QCOMPARE(said(f.find(QStringLiteral("markdown_home_decor_swatch_0"))).endsWith(QLatin1String("checked")),
                 false);
        // Right from it chooses the next colour, as a click does, with the keyboard on it.
        const auto accentBefore = f.decor().accentValue;
        QAbstractButton* next = f.find(QStringLiteral("markdown_home_decor_swatch_3"));
        QTest::keyClick(swatch, Qt::Key_Right);
        f.settle();
        QTRY_VERIFY(f.decor().accentValue != accentBefore);
        // next was found before the key press, so this also requires the swatch itself to be kept
        // and focused, not a new one of the same name.
        QCOMPARE(QApplication::focusWidget(), next);
        QVERIFY(said(next).endsWith(QLatin1String("radio checked")));
        QVERIFY(!said(swatch).endsWith(QLatin1String("checked")));

        // Right from the chosen kind chooses the next, as radio buttons do. The rows below are built
        // again for it while the keyboard stays on that kind, heard once.
        QAbstractButton* kind = f.find(QStringLiteral("markdown_home_decor_kind_icon"));
        kind->setFocus();
        QTRY_VERIFY(kind->hasFocus());
        heard.clear();
        QTest::keyClick(kind, Qt::Key_Right);
        QTRY_COMPARE(f.decor().emblemKind, MdHomeEmblemKind::emoji);
        f.settle();
        QVERIFY(f.find(QStringLiteral("markdown_home_decor_emoji_0")));
        // Compared by object name, unlike the swatches above, so the segment may be a new widget
        // as long as the keyboard ends up on it.
        QWidget* now = QApplication::focusWidget();
        QVERIFY(now);
        QCOMPARE(now->objectName(), QStringLiteral("markdown_home_decor_kind_emoji"));
        QVERIFY(now->isVisible());
        QCOMPARE(said(now), emoji + QStringLiteral(" radio checked"));
        QStringList focusHeard;
        for (const auto& e : heard.of(QAccessible::Focus))
            focusHeard << e.name;
        // Exactly one focus event is allowed. A rebuild that dropped the focus and gave it back
        // would add another, and a screen reader would speak again.
        QCOMPARE(focusHeard, QStringList{emoji});
        QCOMPARE(heard.lastFocus()->object, now);
        // Space on it again changes nothing a reader hears about the keyboard.
        heard.clear();
        QTest::keyClick(now, Qt::Key_Space);
        f.settle();
        QCOMPARE(QApplication::focusWidget(), now);
        QCOMPARE(heard.of(QAccessible::Focus).size(), 0);
    }

    void titleRowOpensTheButtonDialog() {
        Fixture f;
        QTest::mouseClick(f.find(QStringLiteral("markdown_home_decor_daily_edit_btn")), Qt::LeftButton);
        QDialog* d = nullptr;
        // The dialog may appear some turns after the click, so the lookup is repeated inside the
        // condition until it exists and is visible.
        QTRY_VERIFY((d = f.window->findChild<QDialog*>(QStringLiteral("daily_note_button_dialog"))) &&
                    d->isVisible());
        // Closes the dialog before the fixture destroys the window that holds it.
        d->reject();
    }
};

// Supplies main with a QApplication, which widgets need. Because the test class is declared in
// this source file, the moc output has to be included after it.
QTEST_MAIN(TestMarkdownHomeDecorSheet)
#include "tst_markdown_home_decor_sheet.moc"
