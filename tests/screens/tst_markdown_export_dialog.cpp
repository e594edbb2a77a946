/*
 * Drives the Markdown export dialog and the export of a folder as a zip by clicks and keys, and
 * checks what comes out: bytes handed to a saver, calls on the share channel, clipboard text and
 * the message shown to the person. Before each test `init` builds a new store environment and host
 * widget, then puts in a recording saver, a temporary share folder and a channel handler, all
 * before a dialog can ask for them. Saving and sharing end later than the click that starts them,
 * so tests poll the recorded calls, the message or the buttons' enabled state. `cleanup` closes
 * what is still open and lets the event loop run before host and environment go.
 */
#include "core/text_scale.h"
#include "core/theme_data.h"
#include "platform/clock.h"
#include "platform/default_messenger.h"
#include "platform/method_channel.h"
#include "platform/scaffold_messenger.h"
#include "plugins/markdown/widgets/kalmo_markdown_image.h"
#include "providers/font_settings_provider.h"
#include "services/markdown_export_service.h"
#include "services/markdown_export_state.h"
#include "services/share_channel.h"
#include "support/accessibility_events.h"
#include "support/notes_store_env.h"
#include "support/single_choice_walk.h"
#include "utils/file_failure.h"
#include "widgets/accessible_roles.h"
#include "widgets/markdown_export_dialog.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

using namespace kv;

namespace {

/// Records what would be saved; answers a location or, when cancelling, nothing.
class FakeSaver : public ExportFileSaver {
public:
    // Stands for a save dialog that was dismissed; the request is still counted and recorded.
    bool cancel = false;
    QString writeInto; ///< a real folder to write the file in; empty: nothing is written
    QString saveAs;    ///< the name the person gives the file in the save dialog; empty: the one offered
    // Goes up before the outcome is decided, so cancelled and failing requests count too.
    int calls = 0;
    QString title;
    QString fileName;
    QByteArray bytes;
    // Records the request, then picks the answer: nothing when cancelling, a really written path
    // when `writeInto` is set, else a made-up path under "/saved/".
    QCoro::Task<std::optional<QString>> saveBytesToFile(QByteArray b, QString dialogTitle,
                                                        QString name) override {
        ++calls;
        title = dialogTitle;
        // Keeps the name as offered; `saveAs` changes only the local `name`. Offered "shop.txt"
        // with `saveAs` "exported_shop.txt", this stays "shop.txt" while the answer is
        // "/saved/exported_shop.txt".
        fileName = name;
        bytes = b;
        if (cancel) co_return std::nullopt;
        if (!saveAs.isEmpty()) name = saveAs;
        if (!writeInto.isEmpty()) {
            // Written as the desktop's saver writes: the failure carries the system's words.
            const QString path = writeInto + QLatin1Char('/') + name;
            const AtomicWriteResult written = writeFileAtomically(path, b);
            // Thrown inside the coroutine, so the caller meets it where it awaits the task, as
            // with a real saver that fails.
            if (!written.ok()) throw FileFailure::ofWrite(path, written);
            co_return path;
        }
        co_return QStringLiteral("/saved/") + name;
    }
};

// Must give the same bytes on each call: one test stores the result of one call as an image and
// looks for the Base64 of another in the saved page.
QByteArray tinyPng() {
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}

} // namespace

// One object serves all the tests. The channel messenger and the share folder last as long as it
// does, so `init` empties the recorded shares and the error itself; environment, host, messenger
// and saver are made anew each time.
class TestMarkdownExportDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<test::NotesStoreEnv> m_env;
    // Declared after `m_env` and so destroyed before it, the order `cleanup` keeps too: dialogs in
    // the host were given the environment's container.
    std::unique_ptr<QWidget> m_host;
    ScaffoldMessenger* m_messenger = nullptr;
    FakeSaver* m_saver = nullptr; ///< owned by the container
    ChannelMessenger m_channels;
    // Method and arguments of each share that got through; one answered with an error isn't
    // listed.
    QList<QPair<QString, QVariantMap>> m_shares;
    // When not empty, the handler answers each share with this message as a platform error.
    QString m_shareError;
    QTemporaryDir m_shareBase;

    // Starts the export sheet without waiting for its task, then returns the dialog once it is
    // visible in the host. An empty `fileName` stands for a note without a name.
    QDialog* openDialog(const QString& markdown, const QString& fileName) {
        fireAndForget(showMarkdownExportSheet(m_host.get(), m_env->c(), markdown, fileName));
        QDialog* d = nullptr;
        // `QTRY_VERIFY` leaves its function with a plain `return`, which wouldn't compile in one
        // that returns a pointer, so it sits in a lambda. After a timeout the failure is recorded
        // and `d` is returned as it is, perhaps null.
        [&] { QTRY_VERIFY((d = m_host->findChild<QDialog*>("markdown_export_dialog")) && d->isVisible()); }();
        return d;
    }
    // Looks by name and type together: a checkbox asked for as the default `QPushButton` gives
    // null.
    template <class T = QPushButton> static T* find(QDialog* d, const QString& name) {
        return d->findChild<T*>(name);
    }
    // Empty when no message is showing, so one comparison covers both "nothing said" and the
    // wording.
    QString snack() const { return m_messenger->isShowing() ? m_messenger->currentText() : QString(); }
    // Writes the stored setting directly. Tests call it before they open a dialog or start a
    // folder export.
    void setLanguage(const QString& code) { m_env->env.prefs->setString("kalmo_vessa_language", code); }

private slots:
    void init() {
        m_env = std::make_unique<test::NotesStoreEnv>();
        m_env->ready(0);
        setLanguage("en");
        m_host = std::make_unique<QWidget>();
        m_host->resize(900, 800);
        m_messenger = new ScaffoldMessenger(m_host.get());
        // Attached anew for each test, as the messenger of the last one belonged to a host that is
        // gone.
        rootScaffoldMessengerKey.attach(m_messenger);
        m_host->show();
        auto saver = std::make_unique<FakeSaver>();
        // The raw pointer is taken before ownership moves to the container; it is good until
        // `cleanup` resets the environment.
        m_saver = saver.get();
        m_env->c().overrideWithValue(exportFileSaverProvider, std::unique_ptr<ExportFileSaver>(std::move(saver)));
        m_env->c().overrideWithValue(shareFolderBaseProvider,
                                     std::make_unique<ShareFolderBase>(ShareFolderBase{m_shareBase.path()}));
        m_env->c().read(defaultMessengerProvider).set(&m_channels);
        m_shares.clear();
        m_shareError.clear();
        m_channels.setPlatformHandler(
            QString::fromLatin1(share_channel::kName),
            [this](const QString& method, const QVariant& args) -> QCoro::Task<QVariant> {
                // Thrown before the share is recorded, so a failed share leaves `m_shares` empty.
                if (!m_shareError.isEmpty()) throw PlatformException("failed", m_shareError);
                m_shares << qMakePair(method, args.toMap());
                co_return QStringLiteral("success");
            });
    }
    // Rejecting the dialogs lets the tasks that wait on them go on, and the short wait gives them
    // a turn of the event loop while the container still exists. Resetting the environment first
    // would pull it away from under them.
    void cleanup() {
        for (QDialog* d : m_host->findChildren<QDialog*>())
            d->reject();
        QTest::qWait(1);
        m_host.reset();
        m_env.reset();
    }

    void opensOnTheLongImage() {
        QDialog* d = openDialog("# Hello\nbody", "");
        QVERIFY(find(d, "export_format_image")->isChecked());
        QVERIFY(find(d, "export_theme_light")->isChecked());
        QVERIFY(!find(d, "export_theme_dark")->isChecked());
        QVERIFY(find<QCheckBox>(d, "export_toggle_title")->isChecked());
        QVERIFY(find<QCheckBox>(d, "export_toggle_watermark")->isChecked());
        QVERIFY(find<QWidget>(d, "export_long_image_card"));
        // A long image can't be copied as text, so the button is hidden for this format, though it
        // exists.
        QVERIFY(!find(d, "export_action_copy")->isVisible());
        // Without a file name the note is called "Note", and the offered file below takes that
        // name too.
        QCOMPARE(find<QLabel>(d, "export_dialog_note_title")->text(), "Note");
        QVERIFY(d->width() <= 560 + 40);

        QTest::mouseClick(find(d, "export_action_save"), Qt::LeftButton);
        // The picture is made and handed over after the click returns, so the name and bytes are
        // read only once the call is recorded.
        QTRY_COMPARE(m_saver->calls, 1);
        QCOMPARE(m_saver->fileName, "Note.png");
        const QImage png = QImage::fromData(m_saver->bytes, "PNG");
        QVERIFY(!png.isNull());
        const QWidget* card = find<QWidget>(d, "export_long_image_card");
        // The picture is the card at 2.5 times its size on screen: a card 500 px wide gives 1250
        // px. Rounding matters when a side is odd, as 501 gives 1252.5.
        QCOMPARE(png.width(), qRound(card->width() * 2.5));
        QCOMPARE(png.height(), qRound(card->height() * 2.5));
        QTRY_COMPARE(snack(), "Exported successfully: Note.png");
    }

    void longImageShowsNoCaretFocusOrHoverControls() {
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(QColor(0x33, 0x88, 0xCC));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        // The picture travels inside the note as a data URL, so no stored asset is needed.
        const QString data = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
        QDialog* d = openDialog("# Hello\n\nsome text\n\n![p](" + data + ")\n", "");
        auto* card = find<QWidget>(d, "export_long_image_card");
        auto* image = card->findChild<KalmoMarkdownImage*>();
        QVERIFY(image);
        // The first export must wait for the decoded picture; taken earlier, it could differ from
        // the second for that reason alone.
        QTRY_COMPARE(image->state(), KalmoMarkdownImage::State::picture);
        const auto save = [&] {
            // Without this the wait below would be met at once by the bytes of the save before,
            // and the two pictures would be equal whatever happened.
            m_saver->bytes.clear();
            QTest::mouseClick(find(d, "export_action_save"), Qt::LeftButton);
            [&] { QTRY_VERIFY(!m_saver->bytes.isEmpty()); }();
            return QImage::fromData(m_saver->bytes, "PNG");
        };
        const QImage plain = save();
        // Sets by hand the mark Qt keeps for a widget under the pointer, so the test doesn't
        // depend on where the real pointer is.
        image->setAttribute(Qt::WA_UnderMouse, true);
        // The pointer on the picture and the caret in the text leave the exported picture as it was.
        QTextBrowser* text = card->findChild<QTextBrowser*>();
        QVERIFY(text);
        d->activateWindow();
        text->setFocus();
        QTextCursor caret = text->textCursor();
        // Position 2 lies inside the text, so there is a caret to be drawn.
        caret.setPosition(2);
        text->setTextCursor(caret);
        QVERIFY(save() == plain);
        // The export has to leave the hover mark as it found it: the live widget is still under
        // the pointer.
        QVERIFY(image->testAttribute(Qt::WA_UnderMouse));
    }

    // The dialog by keys: the formats and card themes are each one choice, heard as radio buttons
    // with the chosen one checked; the preview is a stop named in the person's language, the
    // to-do boxes in it (which do nothing there) are no stops, and after Save File the keyboard
    // is back on Save File, not left in the preview.
    void keysMeetOnlyNamedLiveStops_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("save");
        QTest::newRow("zh") << "zh" << "预览" << "保存到本地";
        QTest::newRow("en") << "en" << "Preview" << "Save File";
    }
    void keysMeetOnlyNamedLiveStops() {
        QFETCH(QString, language);
        QFETCH(QString, preview);
        QFETCH(QString, save);
        setLanguage(language);
        // Made before the dialog opens, so no focus event is missed.
        test::AccessibilityEvents heard;
        QDialog* d = openDialog("# Hello\n\n- [ ] buy milk\n\nsome text\n", "");
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        // PDF is chosen first and then the image again, both with Space, so the checked states
        // below come from key presses and not from how the dialog opened.
        auto* pdf = find(d, "export_format_pdf");
        pdf->setFocus(Qt::TabFocusReason);
        QTest::keyClick(pdf, Qt::Key_Space);
        auto* image = find(d, "export_format_image");
        image->setFocus(Qt::TabFocusReason);
        QTest::keyClick(image, Qt::Key_Space);
        for (const char* name : {"export_format_image", "export_format_pdf", "export_format_markdown",
                                 "export_format_html", "export_format_plainText", "export_theme_light",
                                 "export_theme_dark"}) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(find(d, name));
            QVERIFY2(a->role() == QAccessible::RadioButton, name);
            QVERIFY(!a->text(QAccessible::Name).isEmpty());
            // Exactly one option of each group is checked: the image among the five formats, light
            // among the two card themes.
            QCOMPARE(bool(a->state().checked), QByteArray(name) == "export_format_image" ||
                                                   QByteArray(name) == "export_theme_light");
        }

        auto* saveButton = find(d, "export_action_save");
        saveButton->setFocus(Qt::TabFocusReason);
        QTest::keyClick(saveButton, Qt::Key_Space);
        QTRY_COMPARE(m_saver->calls, 1);
        // Enabled again means the save is over. Qt takes the focus from a widget that gets
        // disabled, so the dialog must have given it back for the next check to hold.
        QTRY_VERIFY(saveButton->isEnabled());
        QCOMPARE(QApplication::focusWidget(), saveButton);
        QTRY_VERIFY(heard.lastFocus() && heard.lastFocus()->object == saveButton);
        // The name read out is the button's text in the chosen language.
        QCOMPARE(heard.lastFocusInterface()->text(QAccessible::Name), save);

        // Once round with Tab: every stop is seen and named; the preview by what it is.
        QStringList bare;
        QStringList names;
        // Going past one full round does no harm: stops met again add the same entries, and
        // duplicates are removed before the report.
        for (int i = 0; i < 24; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* w = QApplication::focusWidget();
            // The focus must stay within the dialog all the way round.
            QVERIFY(w && d->isAncestorOf(w));
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            const QString name = a ? a->text(QAccessible::Name) : QString();
            names << name;
            // A stop is faulted when it is hidden, has a blank name, or has a name with U+FFFC in
            // it, the character that stands for an embedded object and says nothing when read.
            if (!w->isVisible() || name.trimmed().isEmpty() || name.contains(QChar::ObjectReplacementCharacter))
                bare << QString::fromLatin1(w->metaObject()->className()) + "#" + w->objectName();
            // A box of the preview never holds the keyboard.
            const QAccessibleInterface* focus = heard.lastFocusInterface();
            // The widget with the focus may be the preview as a whole while the focus reported to
            // a reader is a box inside it, so the last event heard is looked at as well.
            if (focus && focus->role() == QAccessible::CheckBox && focus->object() &&
                focus->object()->objectName() == QStringLiteral("kalmo_markdown_box"))
                bare << QStringLiteral("box");
        }
        bare.removeDuplicates();
        // The faulty stops are gathered and shown together as "class#name", so one run tells them
        // all.
        QVERIFY2(bare.isEmpty(), qPrintable(bare.join(", ")));
        QVERIFY2(names.contains(preview), qPrintable(names.join(" | ")));
    }

    void chosenFormatAndThemeStandOut_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }
    void chosenFormatAndThemeStandOut() {
        // Under the application's own look (which gives buttons no pressed or checked face), the
        // chosen format and card theme must not look like the others.
        QFETCH(QString, theme);
        const ThemeData look = getThemeData(theme, FontSettingsState{});
        // Kept so that the application's own palette can be put back afterwards.
        const QPalette palette = QApplication::palette();
        QApplication::setPalette(look.palette());
        qApp->setStyleSheet(look.styleSheet(1.0));
        QDialog* d = openDialog("# Hello\nbody", "");
        // Takes one pixel, 4 px in from the left edge at half height, as the colour of the
        // button's face.
        const auto face = [&](const char* name) {
            QPushButton* b = find(d, QString::fromLatin1(name));
            // A focused button could be drawn differently, which would hide or fake a difference
            // between chosen and not chosen.
            b->clearFocus();
            return b->grab().toImage().pixelColor(4, b->height() / 2);
        };
        const QColor chosenFormat = face("export_format_image");
        const QColor otherFormat = face("export_format_pdf");
        const QColor chosenTheme = face("export_theme_light");
        const QColor otherTheme = face("export_theme_dark");
        QTest::mouseClick(find(d, "export_format_html"), Qt::LeftButton);
        const QColor newlyChosen = face("export_format_html");
        const QColor leftBehind = face("export_format_image");
        // The look is put back before the first check. A failing check leaves the function at once
        // and would otherwise hand the style sheet and palette on to the tests that follow.
        qApp->setStyleSheet(QString());
        QApplication::setPalette(palette);
        QVERIFY(chosenFormat != otherFormat);
        QVERIFY(chosenTheme != otherTheme);
        // After the click on HTML the colours must have changed places: HTML looks as the image
        // format did when chosen, and the image format as PDF did when not.
        QCOMPARE(newlyChosen, chosenFormat);
        QCOMPARE(leftBehind, otherFormat);
    }

    void htmlCopyKeepsLinksSaveInlines_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::newRow("en") << "en"
                            << "Exported successfully: Note.html";
        QTest::newRow("zh") << "zh" << QStringLiteral("导出成功: Note.html");
    }
    void htmlCopyKeepsLinksSaveInlines() {
        QFETCH(QString, language);
        QFETCH(QString, message);
        setLanguage(language);
        m_env->put(".assets/img_abcdef.png", tinyPng());
        // The extension in capitals is still taken off: "Note.MD" is offered as "Note.html".
        QDialog* d = openDialog("![p](.assets/img_abcdef.png)", "Note.MD");
        QTest::mouseClick(find(d, "export_format_html"), Qt::LeftButton);
        QVERIFY(find<QPlainTextEdit>(d, "export_text_preview"));
        QTest::mouseClick(find(d, "export_action_copy"), Qt::LeftButton);
        const QString copied = QGuiApplication::clipboard()->text();
        // Copied HTML keeps the note's relative link and carries no image data.
        QVERIFY(copied.contains("src=\".assets/img_abcdef.png\""));
        QVERIFY(!copied.contains("data:image"));

        QTest::mouseClick(find(d, "export_action_save"), Qt::LeftButton);
        QTRY_COMPARE(m_saver->calls, 1);
        QCOMPARE(m_saver->fileName, "Note.html");
        // A saved page has to work away from the notes, so the image's bytes are in it as Base64.
        QVERIFY(m_saver->bytes.contains("src=\"data:image/png;base64," + tinyPng().toBase64() + "\""));
        QTRY_COMPARE(snack(), message);
        // Waits for the save to be over, so that `cleanup` doesn't run in the middle of it.
        QTRY_VERIFY(find(d, "export_action_save")->isEnabled());
    }

    // What is shown, copied or saved of a note never holds the comments this program writes into
    // it (the daily note's archive markers): every text format leaves them out as a rendered page
    // does, and what only looks like a comment inside code stays.
    void textExportsLeaveOutTheNotesComments_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("markdown") << "markdown"
                                  << "Daily.md";
        QTest::newRow("html") << "html"
                              << "Daily.html";
        QTest::newRow("plain text") << "plainText"
                                    << "Daily.txt";
    }
    void textExportsLeaveOutTheNotesComments() {
        QFETCH(QString, format);
        QFETCH(QString, fileName);
        // The two markers stand outside the code block and must go; the comment within the fence
        // is code and must stay.
        const QString note = QStringLiteral("# Daily\n\nMorning.\n\n<!-- kalmo:today_archive_start -->\n"
                                            "## Done\n\n- [x] Buy milk\n<!-- kalmo:today_archive_end -->\n\n"
                                            "```\n<!-- in code -->\n```\n");
        QDialog* d = openDialog(note, "Daily.md");
        QTest::mouseClick(find(d, "export_format_" + format), Qt::LeftButton);
        auto* preview = find<QPlainTextEdit>(d, "export_text_preview");
        QVERIFY(preview);
        QTest::mouseClick(find(d, "export_action_copy"), Qt::LeftButton);
        // Copy and save both come from the one dialog, so preview, clipboard and file can be
        // compared for the same note and format.
        QTest::mouseClick(find(d, "export_action_save"), Qt::LeftButton);
        QTRY_COMPARE(m_saver->calls, 1);
        QCOMPARE(m_saver->fileName, fileName);
        const QList<QPair<const char*, QString>> outputs = {{"preview", preview->toPlainText()},
                                                            {"copy", QGuiApplication::clipboard()->text()},
                                                            {"file", QString::fromUtf8(m_saver->bytes)}};
        for (const auto& [what, text] : outputs) {
            // In this note "kalmo:" occurs only in the two markers, so its absence shows that both
            // are gone.
            QVERIFY2(!text.contains("kalmo:"), qPrintable(QStringLiteral("%1: %2").arg(what, text)));
            // "Buy milk" stands between the markers and "in code" inside the fenced comment.
            // Finding both shows that neither the archived text nor the code was cut out along
            // with the markers.
            QVERIFY2(text.contains("Buy milk") && text.contains("in code"), what);
        }
    }

    // The previews of the text formats grow with the text size the person chose, the source in
    // its fixed-width font too.
    void textPreviewsFollowTheTextSize_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("fixedWidth");
        // Markdown and HTML are shown as source in a fixed-width font; plain text isn't.
        QTest::newRow("markdown") << "markdown" << true;
        QTest::newRow("html") << "html" << true;
        QTest::newRow("plain text") << "plainText" << false;
    }
    void textPreviewsFollowTheTextSize() {
        QFETCH(QString, format);
        QFETCH(bool, fixedWidth);
        // Runs also when a failed check leaves the function early.
        const auto restore = qScopeGuard([&] { TextScale::setOf(m_host.get(), 1.0); });
        QList<int> heights;
        for (double scale : {1.0, 1.3}) {
            // Set on the host before the dialog opens, so the preview is built at this size.
            TextScale::setOf(m_host.get(), scale);
            QDialog* d = openDialog("# Title\n\nbody", "Note.md");
            QTest::mouseClick(find(d, "export_format_" + format), Qt::LeftButton);
            auto* preview = find<QPlainTextEdit>(d, "export_text_preview");
            QVERIFY(preview);
            QCOMPARE(QFontInfo(preview->font()).fixedPitch(), fixedWidth);
            heights << QFontMetrics(preview->font()).height();
            d->reject();
            // The rejected dialog has to be gone before the next one opens: `openDialog` searches
            // by name and could find the old one, made at the other size.
            QTRY_VERIFY(!m_host->findChild<QDialog*>("markdown_export_dialog"));
        }
        // The factor 1.2 is below the 1.3 that was set, since line heights are whole pixels: 15 px
        // must grow to at least 18, where an exact 1.3 would be 19.5.
        QVERIFY2(heights[1] >= heights[0] * 1.2, qPrintable(QStringLiteral("%1 -> %2").arg(heights[0]).arg(heights[1])));
    }

    void labelsKeepEveryLetterAtTheLeastWindow_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<double>("scale");
        QTest::newRow("en") << "en" << 1.0;
        QTest::newRow("en, large text") << "en" << 1.3;
        QTest::newRow("zh") << "zh" << 1.0;
        QTest::newRow("zh, large text") << "zh" << 1.3;
    }
    void labelsKeepEveryLetterAtTheLeastWindow() {
        // In the least window every choice, option and action shows its whole text inside the
        // dialog: the rows wrap rather than squeeze a button below its text.
        QFETCH(QString, language);
        QFETCH(double, scale);
        setLanguage(language);
        m_host->resize(480, 520);
        // The text size as the program sets it: on the window, and the application's font.
        const QFont appFont = QApplication::font();
        // Puts back both the scale and the application's font. The font is shared by the whole
        // program, so a failed check must not leave it enlarged for other tests.
        const auto restore = qScopeGuard([&] {
            TextScale::setOf(m_host.get(), 1.0);
            QApplication::setFont(appFont);
        });
        TextScale::setOf(m_host.get(), scale);
        QFont scaled = appFont;
        // `QFontInfo` gives the size in pixels also for a font set in points. With 13 px and 1.3
        // the result is 16.9, rounded to 17.
        scaled.setPixelSize(qRound(QFontInfo(appFont).pixelSize() * scale));
        QApplication::setFont(scaled);
        QDialog* d = openDialog("# Title\n\nbody", "A fairly long note title.md");
        // Gives the layouts time to settle before positions are measured.
        QTest::qWait(50);
        int checked = 0;
        for (QAbstractButton* b : d->findChildren<QAbstractButton*>()) {
            // Buttons hidden for the current format and those without text have no label that
            // could be cut.
            if (!b->isVisible() || b->text().isEmpty()) continue;
            ++checked;
            // The button's place is turned into the dialog's coordinates, as it may sit several
            // widgets deep.
            const QRect inDialog(b->mapTo(d, QPoint(0, 0)), b->size());
            QVERIFY2(d->rect().contains(inDialog),
                     qPrintable(QStringLiteral("\"%1\" at %2,%3 %4x%5 outside the %6 px dialog")
                                    .arg(b->text())
                                    .arg(inDialog.x())
                                    .arg(inDialog.y())
                                    .arg(inDialog.width())
                                    .arg(inDialog.height())
                                    .arg(d->width())));
            // The size hint is the width the button asks for with its text and margins; anything
            // narrower would cut letters.
            QVERIFY2(b->width() >= b->sizeHint().width(),
                     qPrintable(QStringLiteral("\"%1\" is %2 px wide, needs %3")
                                    .arg(b->text())
                                    .arg(b->width())
                                    .arg(b->sizeHint().width())));
        }
        // Keeps the loop from passing because it found next to nothing to measure.
        QVERIFY(checked >= 9);
    }

    // The card, the page and the PDF are dated by the container's clock, not the system's.
    void exportsAreDatedByTheContainersClock() {
        const QDateTime fixed(QDate(2031, 2, 3), QTime(9, 30));
        // Fixed before the dialog opens, as the card is dated while it is built.
        m_env->c().read(clockProvider).setFixed(fixed);
        // Made by the service's own function, so the test checks which clock is used and doesn't
        // fix how a date is written.
        const QString stamp = MarkdownExportService::dateStamp(fixed);
        QDialog* d = openDialog("# Hello\nbody", "Note.md");
        // One dated label is enough; the test doesn't say which of the card's labels it is.
        bool cardDated = false;
        for (const QLabel* label : find<QWidget>(d, "export_long_image_card")->findChildren<QLabel*>())
            cardDated = cardDated || label->text().contains(stamp);
        QVERIFY2(cardDated, qPrintable(stamp));
        QTest::mouseClick(find(d, "export_format_html"), Qt::LeftButton);
        QTest::mouseClick(find(d, "export_action_copy"), Qt::LeftButton);
        // The clipboard is read right after the click, so copying must be done by the time it
        // returns.
        QVERIFY(QGuiApplication::clipboard()->text().contains(stamp));
    }

    void cancelledSaveSaysNothing() {
        m_saver->cancel = true;
        QDialog* d = openDialog("text", "a.md");
        QTest::mouseClick(find(d, "export_format_markdown"), Qt::LeftButton);
        QTest::mouseClick(find(d, "export_action_save"), Qt::LeftButton);
        QTRY_COMPARE(m_saver->calls, 1);
        // The buttons come back once the cancelled save is over. Looking for a message before that
        // would prove nothing, since one could still follow.
        QTRY_VERIFY(find(d, "export_action_share")->isEnabled());
        QVERIFY(find(d, "export_action_save")->isEnabled());
        // The progress bar must be put away on this path too, not only after a save that worked.
        QVERIFY(!find<QProgressBar>(d, "export_progress")->isVisible());
        QCOMPARE(snack(), QString());
    }

    void aFailedSaveSaysWhyInThePersonsWords_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zh") << "zh" << QStringLiteral("导出失败: 「r1.md」：同一位置已有一个同名的文件夹");
        QTest::newRow("en")
            << "en"
            << QStringLiteral("Export failed: \u201Cr1.md\u201D: a folder of the same name is in its place");
    }
    void aFailedSaveSaysWhyInThePersonsWords() {
        QFETCH(QString, language);
        QFETCH(QString, expected);
        setLanguage(language);
        // A folder stands where the file would go.
        QTemporaryDir target;
        // A folder with the file's exact name makes the write fail with a cause the message can
        // put into words.
        QVERIFY(QDir(target.path()).mkdir("r1.md"));
        // Makes the fake really write, which is the only way it fails.
        m_saver->writeInto = target.path();
        QDialog* d = openDialog("text", "r1.md");
        QTest::mouseClick(find(d, "export_format_markdown"), Qt::LeftButton);
        QTest::mouseClick(find(d, "export_action_save"), Qt::LeftButton);
        QTRY_COMPARE(snack(), expected);
        // The message names the file only; the folder it was to go in must not appear.
        QVERIFY(!snack().contains(target.path()));
        // A failed save must leave the dialog usable for another try.
        QTRY_VERIFY(find(d, "export_action_save")->isEnabled());
    }

    // The formats and the card's look are each one Tab stop, on the chosen option; Right chooses
    // the next as a click does (the preview follows), heard as a radio button.
    void choicesAreOneStopMovedByArrows_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("start");
        QTest::newRow("formats") << QStringList{"export_format_image", "export_format_pdf",
                                                "export_format_markdown", "export_format_html",
                                                "export_format_plainText"}
                                 << "export_format_markdown";
        QTest::newRow("card look") << QStringList{"export_theme_light", "export_theme_dark"}
                                   << "export_theme_light";
    }
    void choicesAreOneStopMovedByArrows() {
        QFETCH(QStringList, options);
        QFETCH(QString, start);
        ensureAccessibleRoles();
        QDialog* d = openDialog("# Hello\n\nsome *text*", "Note.md");
        QApplication::setActiveWindow(d);
        QVERIFY(QTest::qWaitForWindowActive(d));
        QTest::mouseClick(find(d, start), Qt::LeftButton);
        // What the preview shows as text, or "(card)" when there is no text preview, as with the
        // image format.
        const auto preview = [d] {
            auto* text = find<QPlainTextEdit>(d, "export_text_preview");
            return text ? text->toPlainText() : QStringLiteral("(card)");
        };
        QWidget* first = find(d, start);
        QTRY_COMPARE(test::checkedOption(d, options), first);
        const QString before = preview();
        // Tab goes once round the dialog from the chosen option; however many options the group
        // has, only one may turn up as a stop.
        QStringList stops = test::tabRound(first);
        QVERIFY2(test::optionStops(stops, options) == 1, qPrintable(stops.join(',')));
        // `start` must not be the last option, since the one after it is taken:
        // "export_format_html" after "export_format_markdown", and dark after light.
        QWidget* next = find(d, options[options.indexOf(start) + 1]);
        first->setFocus(Qt::TabFocusReason);
        QTest::keyClick(first, Qt::Key_Right);
        QTRY_COMPARE(test::checkedOption(d, options), next);
        // The arrow moves the focus together with the choice.
        QCOMPARE(QApplication::focusWidget(), next);
        QVERIFY(test::heardAsRadio(next, true));
        QVERIFY(test::heardAsRadio(first, false));
        // Only the formats are compared. Choosing a card look leaves the image format in place, so
        // the preview reads "(card)" before and after.
        if (options.size() > 2) QVERIFY(preview() != before); // the HTML source, not the Markdown
        // The stop has to move with the choice, so the count is made again from the new option.
        stops = test::tabRound(next);
        QVERIFY2(test::optionStops(stops, options) == 1, qPrintable(stops.join(',')));
    }

    // Enter on the chosen format shares, the dialog's main action, rather than choosing again.
    void enterOnAFormatShares() {
        QDialog* d = openDialog("- [ ] x", "Plan.md");
        QApplication::setActiveWindow(d);
        QVERIFY(QTest::qWaitForWindowActive(d));
        QPushButton* plain = find(d, "export_format_plainText");
        QTest::mouseClick(plain, Qt::LeftButton);
        plain->setFocus(Qt::TabFocusReason);
        QTest::keyClick(plain, Qt::Key_Return);
        QTRY_COMPARE(m_shares.size(), 1);
        // The shared text starts with the title, taken from "Plan.md" without its extension, then
        // a blank line and the open box as a character.
        QCOMPARE(m_shares[0].second.value("text").toString(), QStringLiteral("Plan\n\n☐ x"));
        // Enter must not have changed the format on its way to sharing.
        QVERIFY(plain->isChecked());
    }

    void plainTextSharesTextAndSavesTxt() {
        QDialog* d = openDialog("- [ ] x", "Plan.md");
        QTest::mouseClick(find(d, "export_format_plainText"), Qt::LeftButton);
        QTest::mouseClick(find(d, "export_action_share"), Qt::LeftButton);
        QTRY_COMPARE(m_shares.size(), 1);
        QCOMPARE(m_shares[0].first, QString::fromLatin1(share_channel::kShareText));
        QCOMPARE(m_shares[0].second.value("text").toString(), QStringLiteral("Plan\n\n☐ x"));
        QCOMPARE(m_shares[0].second.value("subject").toString(), "Plan");
        // A click on a disabled button does nothing, so the save waits until the share has
        // released the buttons.
        QTRY_VERIFY(find(d, "export_action_save")->isEnabled());
        QTest::mouseClick(find(d, "export_action_save"), Qt::LeftButton);
        QTRY_COMPARE(m_saver->calls, 1);
        QCOMPARE(m_saver->fileName, "Plan.txt");
        // The saved file holds the same text as was shared, title included.
        QCOMPARE(QString::fromUtf8(m_saver->bytes), QStringLiteral("Plan\n\n☐ x"));
    }

    void fileShareWritesThePrivateFile() {
        QDialog* d = openDialog("body", "Doc.md");
        QTest::mouseClick(find(d, "export_format_markdown"), Qt::LeftButton);
        QTest::mouseClick(find(d, "export_action_share"), Qt::LeftButton);
        QTRY_COMPARE(m_shares.size(), 1);
        QCOMPARE(m_shares[0].first, QString::fromLatin1(share_channel::kShareFiles));
        // `value(0)` gives an empty string when no path was sent, so that case fails the
        // comparison below instead of crashing.
        const QString path = m_shares[0].second.value("paths").toStringList().value(0);
        // The file lies in a folder of its own under the overridden base and keeps the note's
        // name, which is what the receiving program sees.
        QCOMPARE(path, m_shareBase.filePath("kalmo_share/Doc.md"));
        QCOMPARE(m_shares[0].second.value("mimeTypes").toStringList(), QStringList{"text/markdown"});
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Markdown is handed on as written, with no title added in front.
        QCOMPARE(f.readAll(), QByteArray("body"));
    }

    void failingShareSaysSo() {
        m_shareError = "boom";
        QDialog* d = openDialog("x", "n");
        // PDF is shared as a file, so the error also has to come through after the document has
        // been made.
        QTest::mouseClick(find(d, "export_format_pdf"), Qt::LeftButton);
        QTest::mouseClick(find(d, "export_action_share"), Qt::LeftButton);
        // The platform's own message is what the person reads after the prefix.
        QTRY_COMPARE(snack(), "Share failed: boom");
        QTRY_VERIFY(find(d, "export_action_share")->isEnabled());
    }

    void titleOptionCarriesToPlainText() {
        QDialog* d = openDialog("## Sub\nbody", "Doc.md");
        QTest::mouseClick(find(d, "export_format_html"), Qt::LeftButton);
        // The title is switched off while HTML is chosen; the rest of the test shows that the
        // option holds for the next format too.
        QTest::mouseClick(find<QCheckBox>(d, "export_toggle_title"), Qt::LeftButton);
        QVERIFY(!find<QPlainTextEdit>(d, "export_text_preview")->toPlainText().contains("<header"));
        QTest::mouseClick(find(d, "export_format_plainText"), Qt::LeftButton);
        // With the title on, "Doc" would come first. Now the text starts with the note's own
        // heading, without its marks.
        QCOMPARE(find<QPlainTextEdit>(d, "export_text_preview")->toPlainText(), "Sub\nbody");
        QTest::mouseClick(find(d, "export_action_save"), Qt::LeftButton);
        QTRY_COMPARE(m_saver->calls, 1);
        QCOMPARE(m_saver->bytes, QByteArray("Sub\nbody"));
    }

    void folderExport_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("en") << "en"
                            << "Ready to export 2 notes from \"Sub\" as Sub.zip (";
        QTest::newRow("zh") << "zh" << QStringLiteral("已准备好将「Sub」下的 2 篇笔记打包为 Sub.zip（");
    }
    void folderExport() {
        QFETCH(QString, language);
        QFETCH(QString, prefix);
        setLanguage(language);
        // Two notes lie in "Sub", one of them linking an image outside the folder; "top.md" must
        // not be counted, which makes the expected number 2.
        m_env->put("Sub/a.md", "![](../.assets/img_abcdef.png)");
        m_env->put("Sub/b.md", "b");
        m_env->put("top.md", "t");
        m_env->put(".assets/img_abcdef.png", tinyPng());
        // The list of notes has to be loaded before the export asks which of them are in the
        // folder.
        waitForTask(m_env->md().loadFiles());
        fireAndForget(exportMarkdownFolderAsZip(m_host.get(), m_env->c(), QString("Sub"), QString("Sub")));
        QDialog* question = nullptr;
        QTRY_VERIFY((question = m_host->findChild<QDialog*>("zip_export_dialog")));
        const QString text = question->findChild<QLabel*>("zip_export_message")->text();
        QVERIFY2(text.startsWith(prefix), qPrintable(text));
        // A size with one decimal, followed by the closing bracket of either language, plain or
        // full width.
        QVERIFY2(QRegularExpression(R"(\d+\.\d KB[)）])").match(text).hasMatch(), qPrintable(text));
        QTest::mouseClick(question->findChild<QPushButton*>("zip_export_save_btn"), Qt::LeftButton);
        QTRY_COMPARE(m_saver->calls, 1);
        QCOMPARE(m_saver->fileName, "Sub.zip");
        // The size told must be that of the archive then saved: 1536 bytes read as "1.5 KB". So
        // the archive's size has to be known when the question is put.
        const QString kb = QString::number(m_saver->bytes.size() / 1024.0, 'f', 1);
        QVERIFY2(text.contains(kb + " KB"), qPrintable(text + " / " + kb));
    }

    // The person may give the file another name in the save dialog: what is told is the file as
    // it was saved.
    void theSavedFileIsNamedAsSaved_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("savedAs");
        QTest::addColumn<QString>("message");
        // In each row the name offered and the name saved differ, so a message built from the
        // offered name would fail.
        QTest::newRow("markdown, zh") << "zh" << "markdown" << QStringLiteral("周报.md") << QStringLiteral("周报.md")
                                      << "mynote.md" << QStringLiteral("导出成功: mynote.md");
        QTest::newRow("plain text, en") << "en" << "plainText" << "shop.md" << "shop.txt" << "exported_shop.txt"
                                        << "Exported successfully: exported_shop.txt";
        QTest::newRow("image, zh") << "zh" << "image" << "note.md" << "note.png" << QStringLiteral("Export测试.png")
                                   << QStringLiteral("导出成功: Export测试.png");
    }
    void theSavedFileIsNamedAsSaved() {
        QFETCH(QString, language);
        QFETCH(QString, format);
        QFETCH(QString, note);
        QFETCH(QString, offered);
        QFETCH(QString, savedAs);
        QFETCH(QString, message);
        setLanguage(language);
        m_saver->saveAs = savedAs;
        QDialog* d = openDialog("# Title\n\nbody", note);
        QTest::mouseClick(find(d, "export_format_" + format), Qt::LeftButton);
        QTest::mouseClick(find(d, "export_action_save"), Qt::LeftButton);
        QTRY_COMPARE(m_saver->calls, 1);
        // The saver was offered the note's name with the format's extension; the new name exists
        // only in its answer.
        QCOMPARE(m_saver->fileName, offered);
        // The name comes from the end of the returned path: "/saved/mynote.md" is told as
        // "mynote.md".
        QTRY_COMPARE(snack(), message);
    }

    void aFolderSavedUnderAnotherNameIsNamedAsSaved_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::newRow("en") << "en"
                            << "Exported successfully: exported_shop.zip";
        QTest::newRow("zh") << "zh" << QStringLiteral("导出成功: exported_shop.zip");
    }
    void aFolderSavedUnderAnotherNameIsNamedAsSaved() {
        QFETCH(QString, language);
        QFETCH(QString, message);
        setLanguage(language);
        // Set before the export starts, as the saver looks at it when it is called.
        m_saver->saveAs = "exported_shop.zip";
        m_env->put("shop/a.md", "a");
        waitForTask(m_env->md().loadFiles());
        fireAndForget(exportMarkdownFolderAsZip(m_host.get(), m_env->c(), QString("shop"), QString("shop")));
        QDialog* question = nullptr;
        QTRY_VERIFY((question = m_host->findChild<QDialog*>("zip_export_dialog")));
        QTest::mouseClick(question->findChild<QPushButton*>("zip_export_save_btn"), Qt::LeftButton);
        QTRY_COMPARE(m_saver->calls, 1);
        // The offer is still named after the folder, which shows that the name in the message
        // comes from the saver's answer.
        QCOMPARE(m_saver->fileName, "shop.zip");
        QTRY_COMPARE(snack(), message);
    }

    void folderWithoutNotesSaysSo() {
        // The store does hold a note, only not in the folder asked for, so the message is about
        // the folder and not about an empty store.
        m_env->put("top.md", "t");
        waitForTask(m_env->md().loadFiles());
        fireAndForget(exportMarkdownFolderAsZip(m_host.get(), m_env->c(), QString("Empty"), std::nullopt));
        QTRY_COMPARE(snack(), "No notes to export in this folder");
        // Checked after the message has appeared, when the export has made up its mind: no
        // question is put for an archive that would be empty.
        QVERIFY(!m_host->findChild<QDialog*>("zip_export_dialog"));
    }
};

QTEST_MAIN(TestMarkdownExportDialog)
#include "tst_markdown_export_dialog.moc"
