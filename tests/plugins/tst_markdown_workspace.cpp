/*
 * Drives the Markdown notes pane with real key presses, mouse clicks and outside file writes, then
 * checks the note text, the saved bytes, the keyboard focus and what a screen reader is told.
 * Apart from the tab-order case, which builds its own window, the cases build a Pane over a fresh
 * notes folder. A file put there is usually listed with loadFiles, opened through the store,
 * edited in the block editor or source field, and flushed before its bytes are read back. Opening,
 * saving and focus moves finish in later turns of the event loop, so checks on them wait or pump
 * events first. Style sheet, palette, event filters, clipboard and folder permissions outlive a
 * Pane, so cases that change what later ones could notice put it back.
 */
#include "core/app_strings.h"
#include "core/theme_data.h"
#include "platform/clock.h"
#include "platform/focus_scope.h"
#include "platform/haptics.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/markdown/core/markdown_daily_note.h"
#include "plugins/markdown/core/markdown_workspace_rules.h"
#include "plugins/markdown/core/pellum_block_editor_state.h"
#include "plugins/markdown/editor/pellum_block_editor_view.h"
#include "plugins/markdown/editor_attached_images_strip.h"
#include "plugins/markdown/home/markdown_home_view.h"
#include "plugins/markdown/markdown_insert_actions.h"
#include "plugins/markdown/markdown_workspace_plugin.h"
#include "plugins/markdown/markdown_workspace_widget.h"
#include "plugins/markdown/nav/markdown_nav_dialogs.h"
#include "plugins/markdown/pellum_editor_toolbar.h"
#include "plugins/markdown/source/markdown_source_editor.h"
#include "plugins/markdown/widgets/kalmo_markdown_view.h"
#include "providers/font_settings_provider.h"
#include "providers/locale_provider.h"
#include "providers/markdown_home_decor_provider.h"
#include "providers/open_note_document.h"
#include "services/agent/markdown_agent_tools.h"
#include "support/accessibility_events.h"
#include "support/markdown_table_rows.h"
#include "support/notes_store_env.h"
#include "utils/pellum_block_codec.h"
#include "utils/save_chain.h"
#include "widgets/accessible_roles.h"
#include "widgets/enter_presses_buttons.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <unistd.h>

using namespace kv;
using kv::test::NotesStoreEnv;
using Mode = MarkdownEditorMode;

namespace {

/// The pane as the slot shows it: a window with the messenger, over a notes folder.
struct Pane {
    // Declared before the window, so it is constructed first and destroyed last. The pane is built
    // from env.c(), and the destructor still flushes saves through env once the window has gone.
    NotesStoreEnv env;
    // Held by pointer so that a test can destroy it early with window.reset() and then look at
    // what was saved. pane and messenger were made for this window, so neither may be used after
    // that reset.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    MarkdownWorkspaceWidget* pane = nullptr;
    ScaffoldMessenger* messenger = nullptr;

    // The language is set before the pane is built, so its first texts already come in that
    // language. A.md and B.md are written before env.ready, which gives the tests two known notes,
    // and no note is open yet: the pane starts on its home. A width below 600 gives the compact
    // layout.
    explicit Pane(const QString& language = QStringLiteral("en"), int width = 900) {
        env.c().read(localeProvider).setLocale(language);
        env.put("A.md", "# A\n\nalpha");
        env.put("B.md", "# B\n\nbeta");
        env.ready(0.05);
        window->resize(width, 700);
        // The plugin is needed for this one call. It goes out of scope with the constructor while
        // the pane it built lives on.
        MarkdownWorkspacePlugin plugin;
        pane = qobject_cast<MarkdownWorkspaceWidget*>(plugin.build(env.c(), window.get()));
        pane->setGeometry(0, 0, width, 700);
        messenger = new ScaffoldMessenger(window.get(), &env.c().read(timeScaleProvider));
        // The key is global, so a notice raised by code that knows nothing of this window still
        // ends up in this messenger. Each new Pane attaches its own, which is what
        // messenger->currentText() reads in the tests.
        rootScaffoldMessengerKey.attach(messenger);
        window->show();
        window->activateWindow();
        // Qt reports a focus widget only for the active window. Without this wait, hasFocus() and
        // QApplication::focusWidget() would fail at random in the tests that follow.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    // The order matters: the window goes first, so that whatever its widgets hand over while
    // closing is part of the save flushed next, and the save chains are drained last, while env
    // still exists. Where a test has already reset the window, the first line does nothing.
    ~Pane() {
        window.reset();
        waitForTask(env.md().flushPendingSave());
        env.c().read(saveChainsProvider).flushAll(10000);
    }
    MarkdownNotifier& md() { return env.md(); }
    const MarkdownState& state() { return env.state(); }
    // Waits for the store to finish opening, then runs the event loop once so that the pane can
    // show the note. For a long note that is not enough: its blocks may still be parsed when this
    // returns, so those tests wait for _isBlockEditActive() as well.
    void open(const QString& rel, bool focusTitle = false) {
        waitForTask(md().setActiveFile(env.note(rel), focusTitle));
        QCoreApplication::processEvents();
    }
    // Looks a widget up by object name at any depth below the pane and gives null when there is
    // none. Dialogs, sheets and the snack bar are looked up from the window instead.
    template <class T> T* find(const QString& key) const { return pane->findChild<T*>(key); }
    QToolButton* modeButton() const { return find<QToolButton>("markdown_mode_toggle_btn"); }
    QLineEdit* titleInput() const { return find<QLineEdit>("markdown_title_input"); }
    QWidget* titleDisplay() const { return find<QWidget>("markdown_title_display"); }
    QString words() const { return find<QLabel>("markdown_status_words")->text(); }
    QString reading() const { return find<QLabel>("markdown_status_reading")->text(); }
    // Sends the shortcut to the widget that has the keyboard, so the key must travel from a text
    // field up to the pane as it does for a person. When the focus lies outside the pane, the pane
    // takes it first. The modifier parameter lets the Meta+E case share this path.
    void ctrlE(Qt::KeyboardModifier mod = Qt::ControlModifier) {
        QWidget* target = QApplication::focusWidget();
        if (!target || !(target == pane || pane->isAncestorOf(target))) {
            pane->setFocus();
            target = pane;
        }
        QTest::keyClick(target, Qt::Key_E, mod);
        QCoreApplication::processEvents();
    }
    /// Holds the mode button until the hold has switched the mode, then lets go.
    void longPressMode() {
        // The starting mode is remembered rather than assumed, so the helper works from edit, read
        // and source alike. The wait below runs the event loop, which lets the hold elapse; the
        // release after it must not count as a tap, or the mode would change a second time.
        const auto before = pane->effectiveMode();
        QTest::mousePress(modeButton(), Qt::LeftButton);
        QTRY_VERIFY(pane->effectiveMode() != before);
        QTest::mouseRelease(modeButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    /// Types into the title field and waits until it has the focus.
    void startTitleEdit(const QString& text) {
        // The name is shown by a display widget, and clicking it swaps in the input field. Both
        // visibility and focus are awaited, since keys sent earlier would go to another widget.
        QTest::mouseClick(titleDisplay(), Qt::LeftButton);
        QTRY_VERIFY(titleInput()->isVisible() && titleInput()->hasFocus());
        // The field's deferred focus step runs before the person types.
        QCoreApplication::processEvents();
        // Entering the field must leave the whole name selected, so that typing replaces it.
        QCOMPARE(titleInput()->selectedText(), titleInput()->text());
        // Selected again so that the typed text replaces the name whatever the deferred step did.
        // With an empty text no key is sent and the old name stays selected, which callers use to
        // replace it by one paste or insert.
        titleInput()->selectAll();
        QTest::keyClicks(titleInput(), text);
    }
    // Counts a block's input, the source field and the title field as text fields. The rendered
    // text of read mode is neither of the two classes, and with no focus widget at all both casts
    // give null, so the answer is false.
    bool textFieldHasFocus() const {
        QWidget* f = QApplication::focusWidget();
        return qobject_cast<QPlainTextEdit*>(f) || qobject_cast<QLineEdit*>(f);
    }
};

/// Makes a folder refuse new files, also for root (whom permissions do not stop); false where the
/// system offers no way.
bool makeUnwritable(const QString& dir) {
    // Read and execute without write still lets the note inside be opened, but no file can be made
    // beside it. For root the immutable flag does the same. QProcess::execute returns the exit
    // code, or a negative number when the program cannot be started, so a system without chattr
    // gives false too.
    if (geteuid() != 0) return QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), dir}) == 0;
}
// Takes the same branch on the user id as makeUnwritable, because each way of locking has its own
// undo. It is harmless on a folder that was not locked, which happens when a test ends early.
void makeWritable(const QString& dir) {
    if (geteuid() != 0)
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    else
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), dir});
}

// Gives the text of the first visible snack bar label, or an empty string when none is on screen.
// The visibility test skips labels that still exist but are no longer shown.
QString snackText(QWidget* window) {
    for (QLabel* l : window->findChildren<QLabel*>(QStringLiteral("snack_bar_text")))
        if (l->isVisible()) return l->text();
    return {};
}

// Opens "locked/C.md", makes its folder refuse writes and types " typed" in the source field
// until the save fails. Null (the test skipped) where the system cannot refuse writes.
QPlainTextEdit* typeIntoNoteThatCannotBeSaved(Pane& p) {
    // The note is made, listed and opened while its folder still takes files; locking it earlier
    // would stop the test's own put. Only the save that follows the typing is meant to fail.
    p.env.put("locked/C.md", "C");
    waitForTask(p.md().loadFiles());
    p.open("locked/C.md");
    if (!makeUnwritable(p.env.abs("locked"))) {
        // qSkip records the skip but does not leave the function, hence the null return. Callers
        // must test for null and return at once, otherwise they would go on with a folder that
        // still takes files.
        QTest::qSkip("this system cannot make a folder unwritable", __FILE__, __LINE__);
        return nullptr;
    }
    p.pane->_toggleSourceMode();
    QPlainTextEdit* field = p.pane->sourceBody()->field();
    field->setFocus();
    // The caret goes behind the "C" the file holds, so the text becomes "C typed", the value the
    // callers compare with.
    field->moveCursor(QTextCursor::End);
    QTest::keyClicks(field, " typed");
    // The save runs by itself some time after the last key. The wait pumps the event loop until
    // the document reports the failure, so callers start from a state in which the text is unsaved
    // and known to be so.
    if (!QTest::qWaitFor([&p] { return p.md().document().saveFailed(); })) {
        QTest::qFail("the save did not fail", __FILE__, __LINE__);
        return nullptr;
    }
    return field;
}

// Gives the folder its writes back when the test ends.
struct LockedFolder {
    // Tests declare this after their Pane. Locals are destroyed in reverse order, so the folder
    // takes files again before ~Pane flushes the pending save, and this also holds when a failed
    // check returns early. It keeps just the path, so it can be made before the folder exists.
    QString dir;
    ~LockedFolder() { makeWritable(dir); }
};

// A note of about 2.5 million characters: headings and lines of prose, Chinese among them.
QByteArray longNote() {
    QByteArray out;
    for (int i = 0; out.size() < 2'500'000; ++i)
        out +=
            i % 5 == 0
                ? QStringLiteral("## 第 %1 节 Section\n").arg(i).toUtf8()
                : QStringLiteral("Line %1: plain text with *emphasis* and 一些中文内容。\n").arg(i).toUtf8();
    // The lines before end in a line break, so this one stands alone as the last line, without a
    // break of its own. Tests rely on that when they look at the last block or append to the end
    // of the file.
    return out + "Last line";
}

} // namespace

// Qt Test runs the private slots in the order they stand here. A slot ending in _data fills a
// table, and the slot of the same name then runs once for each row, reading it with QFETCH. A
// failed check returns from the function it stands in, so clean-up that must happen is left to
// destructors and scope guards.
class TestMarkdownWorkspace : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test, and the setting holds for the whole
    // application from then on.
    void initTestCase() { QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false); }

    // Follows one long open through its stages: the bytes are read while the event loop keeps
    // turning, the blocks are then parsed aside behind a placeholder, and at last the editor
    // appears with the full note. Each stage is checked for what it must already allow and what it
    // must still refuse.
    void aLongNoteOpensWithoutHoldingTheWindow() {
        Pane p;
        // The keyboard in the editor stays in it, with no caret, when another note takes its place.
        const auto keysHeldWithoutCaret = [&p] {
            // True when the focus widget lies inside the block editor while the editor names no
            // focused block. A further key then cannot land in a text the person has not chosen,
            // yet Tab goes on from the editor.
            const QWidget* focused = QApplication::focusWidget();
            return p.pane->blockEditorView() && focused && p.pane->blockEditorView()->isAncestorOf(focused) &&
                   !p.pane->blockEditorState()->focusedBlockId();
        };
        p.open("B.md");
        p.pane->blockEditorView()->enterEditor();
        QTRY_VERIFY(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()));
        p.open("A.md");
        QTRY_VERIFY(keysHeldWithoutCaret());
        // The caret is put back into a block so that the long note, too, is opened from a note
        // being typed in. The same condition is awaited for it further down, after its blocks have
        // been parsed.
        p.pane->blockEditorView()->enterEditor();
        QTRY_VERIFY(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()));
        const QByteArray bytes = longNote();
        const QString text = QString::fromUtf8(bytes);
        p.env.put("Long.md", bytes);
        waitForTask(p.md().loadFiles());
        // A timer of the window's thread counts the turns of its event loop.
        int turns = 0;
        // A timer with interval 0 fires whenever the loop has handled its other events, so the
        // counter grows as long as the window's thread is free. If the thread were held by the
        // read, it would stand still.
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, &ticker, [&turns] { ++turns; });
        ticker.start(0);
        // -1 means the text has not arrived yet, so only the first arrival is noted and later
        // changes of the text leave it alone.
        int turnsAtText = -1;
        const QString longPath = QDir::cleanPath(p.env.abs("Long.md"));
        // The path is compared because the same document object announces the text of other notes
        // as well. With the ticker as context object the connection ends when the ticker does,
        // before the captured counters leave their scope.
        connect(&p.md().document(), &OpenNoteDocument::textChanged, &ticker, [&] {
            if (turnsAtText < 0 && p.md().document().path() == longPath) turnsAtText = turns;
        });
        waitForTask(p.md().setActiveFile(p.env.note("Long.md")));
        // Read on the window's thread in one go, the text would arrive before the timer had fired
        // once and the count would be 0.
        QVERIFY2(turnsAtText > 0, "the note was read without a turn of the event loop");
        QCOMPARE(p.md().activeContent(), text);
        // The blocks are parsed aside: meanwhile the page says so and the note takes no edit.
        QLabel* opening = p.find<QLabel>("markdown_note_opening");
        QVERIFY2(opening, "the editor was made on the window's thread at once");
        QVERIFY(!p.pane->_isBlockEditActive());
        QVERIFY(!p.pane->blockToolbar()->isEnabled());
        // The action must be dropped here, not kept for later: the store's text stays the same,
        // and the editor that appears afterwards must hold the note as it was read.
        p.pane->_executeInsertAction(PellumInsertAction::h3);
        QCOMPARE(p.md().activeContent(), text);
        QTRY_VERIFY(p.pane->_isBlockEditActive());
        QVERIFY(!p.find<QLabel>("markdown_note_opening"));
        QVERIFY(p.pane->blockToolbar()->isEnabled());
        // The whole note, with no block focused, as a short note opens; its words counted aside.
        PellumBlockEditorState* editor = p.pane->blockEditorState();
        // The expected blocks come from parsing the same text directly. Comparing the count, the
        // first and the last shows that nothing was cut off at either end, without comparing a
        // very long list one by one.
        const QList<PellumBlock> expected = PellumBlockCodec::parseMarkdown(text);
        QCOMPARE(editor->blocks().size(), expected.size());
        QCOMPARE(editor->blocks().first().text(), expected.first().text());
        QCOMPARE(editor->blocks().last().text(), QStringLiteral("Last line"));
        QTRY_VERIFY(keysHeldWithoutCaret());
        // Counting runs aside as well, so the label is awaited. The second figure is
        // QString::size(), so it counts UTF-16 units and not the bytes of the file.
        QTRY_COMPARE(p.words(), QString::number(markdown_workspace::countWords(text)) +
                                    QStringLiteral(" words · ") + QString::number(text.size()) +
                                    QStringLiteral(" chars"));
        // Editable: a conversion takes the last block, as on any note just opened.
        p.pane->_executeInsertAction(PellumInsertAction::h3);
        QTRY_VERIFY(p.md().activeContent().endsWith(QStringLiteral("\n### Last line")));
        QVERIFY(p.md().activeContent().startsWith(text.chopped(QStringLiteral("Last line").size())));
    }

    // The rows name what happens while the source field has received just part of the note.
    // Whichever it is, the file must end up as the whole note with the two typed letters in front.
    void aHugeNoteInSourceModeLosesNothingWhateverComesWhileItGoesIn_data() {
        QTest::addColumn<QString>("next");
        QTest::newRow("edit mode and back") << "modes";
        QTest::newRow("another note") << "note";
        QTest::newRow("the note closed") << "close";
        QTest::newRow("the window closed") << "window";
    }
    // A huge note goes into the source field in pieces, so for a while the field holds less than
    // the note. The rule under test is that the store's text, not the field's, is what counts
    // during that time: an edit made in the half-filled field must not shorten the note.
    void aHugeNoteInSourceModeLosesNothingWhateverComesWhileItGoesIn() {
        QFETCH(QString, next);
        Pane p;
        p.open("A.md");
        QTRY_VERIFY(p.pane->_isBlockEditActive());
        // Source mode is chosen on a short note first. The mode is kept when another note opens,
        // so the huge one goes straight into the source field.
        p.pane->_toggleSourceMode();
        QCOMPARE(p.pane->effectiveMode(), Mode::source);
        QByteArray bytes = longNote();
        // The limit is in bytes while the check below it is in characters. An added line is 59
        // bytes but 45 characters long, so 4.6 million bytes still leave more than three million
        // characters.
        while (bytes.size() < 4'600'000)
            bytes += "\nMore: plain text with *emphasis* and 一些中文内容。";
        const QString text = QString::fromUtf8(bytes);
        QVERIFY(text.size() > 3'000'000);
        p.env.put("Long.md", bytes);
        waitForTask(p.md().loadFiles());
        QPlainTextEdit* field = p.pane->sourceBody()->field();
        // A QTextDocument counts one paragraph separator more than the text has, hence the - 1. An
        // empty field gives 0, and the count costs nothing, where toPlainText() would copy the
        // whole text on each turn.
        const auto inField = [field] { return qsizetype(field->document()->characterCount() - 1); };
        // One turn of the event loop at a time, until the field shows the note's start.
        auto opening = p.md().setActiveFile(p.env.note("Long.md"));
        // The task is started but not awaited, so the test can step in midway. Each pass blocks
        // until an event arrives and handles what is there; the loop ends at the first 1000
        // characters, or after 20 seconds so that a stuck open becomes a failed check instead of a
        // hang.
        QElapsedTimer clock;
        clock.start();
        while (inField() < 1000 && !clock.hasExpired(20000))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QVERIFY(field->toPlainText().startsWith(text.left(500)));
        // If the field already held everything, the typing below would no longer meet a
        // half-filled field and the test would prove nothing.
        QVERIFY2(inField() < text.size(), "the whole note went into the field at once");
        // Typed at the caret (the note's start) while the rest goes in.
        field->setFocus();
        QTest::keyClicks(field, "Zq");
        // The task is moved into the wait, which uses it up. Afterwards the store has the full
        // text with "Zq" in front although the field is still filling, as the next two checks
        // show: the 2 is the length of "Zq".
        waitForTask(std::move(opening));
        QCOMPARE(p.md().activeContent(), QStringLiteral("Zq") + text);
        QVERIFY(inField() < text.size() + 2);
        if (next == QStringLiteral("modes")) {
            // Going to the block editor and back interrupts the filling. The field must then be
            // filled from the store's text, so it ends with the full length plus two and loses
            // neither the tail nor the typed letters.
            p.pane->_toggleSourceMode();
            QCOMPARE(p.pane->effectiveMode(), Mode::edit);
            p.pane->_toggleSourceMode();
            QCOMPARE(p.pane->effectiveMode(), Mode::source);
            QTRY_COMPARE_WITH_TIMEOUT(inField(), text.size() + 2, 20000);
            QCOMPARE(p.pane->sourceBody()->text(), QStringLiteral("Zq") + text);
            QCOMPARE(p.md().activeContent(), QStringLiteral("Zq") + text);
        } else if (next == QStringLiteral("note")) {
            // The new note takes over the field at once. The pause then gives a piece of the old
            // note still on its way the time to turn up, and the second comparison shows that none
            // was added to B.md.
            p.open("B.md");
            QCOMPARE(p.pane->sourceBody()->text(), QStringLiteral("# B\n\nbeta"));
            QTest::qWait(100);
            QCOMPARE(p.pane->sourceBody()->text(), QStringLiteral("# B\n\nbeta"));
            QCOMPARE(p.md().activeContent(), QStringLiteral("# B\n\nbeta"));
        } else if (next == QStringLiteral("close")) {
            // Closing the note leaves the field without a note while pieces are still waiting to
            // go in.
            p.md().clearActiveFile();
            QCoreApplication::processEvents();
        } else {
            // Destroys the pane, and the source field with it, in the middle of the filling. From
            // here on nothing may use field; the store alone must still know the text to save.
            p.window.reset();
        }
        waitForTask(p.md().flushPendingSave());
        // Compared byte for byte, so a tail lost in any of the four cases, or a piece put in
        // twice, would show. B.md is checked as well, because text of the long note must not be
        // saved under another name.
        QCOMPARE(p.env.get("Long.md"), "Zq" + bytes);
        QCOMPARE(p.env.get("B.md"), QByteArray("# B\n\nbeta"));
    }

    void theKeyboardGoesFromTheHomeIntoANoteHoweverLong_data() {
        QTest::addColumn<bool>("longNote");
        QTest::newRow("short note") << false;
        QTest::newRow("long note") << true;
    }
    // Opening from the home with the keyboard in it puts a caret into the note, unlike opening
    // from another note's text, which leaves the editor without one. For the long note this has to
    // wait until the blocks are parsed, so the wish to focus must survive the placeholder.
    void theKeyboardGoesFromTheHomeIntoANoteHoweverLong() {
        QFETCH(bool, longNote);
        Pane p;
        // The leading :: reaches the function, because the local variable fetched from the table
        // has the same name and hides it.
        p.env.put("Long.md", longNote ? ::longNote() : QByteArray("## 第 0 节 Section\nLast line"));
        waitForTask(p.md().loadFiles());
        auto* home = p.pane->findChild<MarkdownHomeView*>();
        QVERIFY(home);
        QWidget* stop = nullptr;
        // Takes the first visible control in the home that accepts the keyboard by Tab, whichever
        // it is, so the test does not depend on one button's name.
        for (QWidget* w : home->findChildren<QWidget*>())
            if (!stop && w->isVisible() && w->focusPolicy() == Qt::StrongFocus) stop = w;
        QVERIFY(stop);
        stop->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(stop->hasFocus());
        waitForTask(p.md().setActiveFile(p.env.note("Long.md")));
        // The caret lands at the start of the first text block, as Tab would put it.
        QTRY_VERIFY(p.pane->_isBlockEditActive());
        PellumBlockEditorState* editor = p.pane->blockEditorState();
        QTRY_COMPARE(editor->focusedBlockId(), std::optional<QString>(editor->blocks().first().id()));
        QTRY_VERIFY(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()));
        QVERIFY(p.pane->blockEditorView()->isAncestorOf(QApplication::focusWidget()));
    }

    void keysInALongNoteAreSavedWholeAndCounted() {
        // Keys typed into blocks at both ends of a long note in the block editor: the saved file is
        // the note with exactly those keys, and the counts below are those of the whole new text.
        Pane p;
        const QByteArray bytes = longNote();
        p.env.put("Long.md", bytes);
        waitForTask(p.md().loadFiles());
        waitForTask(p.md().setActiveFile(p.env.note("Long.md")));
        QTRY_VERIFY(p.pane->_isBlockEditActive());
        PellumBlockEditorState* editor = p.pane->blockEditorState();
        // Waiting for some text field is not enough: after the first call that is still the field
        // of the other block. The object name carries the block's id, so keys are sent once the
        // right field has the focus.
        const auto typeInto = [&](const QString& id, const QString& keys) {
            editor->focusBlock(id);
            QTRY_VERIFY(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()));
            QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("pellum_block_input_") + id);
            QTest::keyClicks(QApplication::focusWidget(), keys);
        };
        typeInto(editor->blocks().first().id(), QStringLiteral(" Zq"));
        typeInto(editor->blocks().last().id(), QStringLiteral(" end"));
        // Works out the expected file in bytes: "## 第 0 节 Section" gets " Zq" behind it,
        // everything from the first line break on is copied unchanged, and " end" follows the last
        // line. Any rewriting of the lines between would break the comparison.
        const QByteArray firstLine = bytes.left(bytes.indexOf('\n'));
        const QByteArray expected = firstLine + " Zq" + bytes.mid(firstLine.size()) + " end";
        const QString text = QString::fromUtf8(expected);
        QCOMPARE(p.md().activeContent(), text);
        waitForTask(p.md().flushPendingSave());
        QCOMPARE(p.env.get("Long.md"), expected);
        QTRY_COMPARE(p.words(), QString::number(markdown_workspace::countWords(text)) +
                                    QStringLiteral(" words · ") + QString::number(text.size()) +
                                    QStringLiteral(" chars"));
    }

    void theOpenOfALongNoteGivesWayToTheNextStep_data() {
        QTest::addColumn<bool>("whileReading"); // else while its blocks are parsed
        QTest::addColumn<bool>("closes");       // else another note opens
        QTest::newRow("read, another note") << true << false;
        QTest::newRow("read, close") << true << true;
        QTest::newRow("parsed, another note") << false << false;
        QTest::newRow("parsed, close") << false << true;
    }
    // An open can be given up at two points: while the file is read, when the old note is still
    // shown, and while the blocks are parsed, when the placeholder is. In both the later request
    // must win, and the result of the earlier one must not appear when its work ends.
    void theOpenOfALongNoteGivesWayToTheNextStep() {
        QFETCH(bool, whileReading);
        QFETCH(bool, closes);
        Pane p;
        p.open("A.md");
        const QByteArray bytes = longNote();
        p.env.put("Long.md", bytes);
        waitForTask(p.md().loadFiles());
        p.pane->blockEditorView()->enterEditor();
        QTRY_VERIFY(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()));
        auto opening = p.md().setActiveFile(p.env.note("Long.md"));
        if (whileReading) {
            // Typing goes on in the note still shown while the other is read.
            QTest::keyClicks(QApplication::focusWidget(), "zz");
        } else {
            // When the task ends, the text has been read but the blocks have not been parsed. The
            // placeholder proves that the next step comes at that moment.
            waitForTask(std::move(opening));
            QVERIFY(p.find<QLabel>("markdown_note_opening"));
        }
        if (closes)
            p.md().clearActiveFile();
        else
            waitForTask(p.md().setActiveFile(p.env.note("B.md")));
        // In the reading case the first task has not been awaited yet. It has to end too, although
        // its note was given up, before the checks can tell whether it changed anything.
        if (whileReading) waitForTask(std::move(opening));
        // Long enough for the read or the parse given up to have ended.
        QTest::qWait(1500);
        QVERIFY(!p.find<QLabel>("markdown_note_opening"));
        if (closes) {
            QVERIFY(!p.state().activeFile);
            QVERIFY(!p.md().document().isOpen());
            QVERIFY(!p.pane->blockEditorState());
        } else {
            QCOMPARE(p.state().activeFile->relativePath, QStringLiteral("B.md"));
            QCOMPARE(p.md().activeContent(), QStringLiteral("# B\n\nbeta"));
            QVERIFY(p.pane->_isBlockEditActive());
            // The heading and the paragraph of B.md, and nothing of the long note's many blocks,
            // which would replace them if the late parse were still applied.
            QCOMPARE(p.pane->blockEditorState()->blocks().size(), 2);
            QCOMPARE(p.pane->blockEditorState()->blocks().last().text(), QStringLiteral("beta"));
        }
        waitForTask(p.md().flushPendingSave());
        // A.md must contain "zz" in the two reading rows and must not in the two others, so one
        // comparison covers both directions.
        QCOMPARE(p.env.get("A.md").contains("zz"), whileReading);
        QCOMPARE(p.env.get("Long.md"), bytes);
        QCOMPARE(p.env.get("B.md"), QByteArray("# B\n\nbeta"));
    }

    void compactBelow600_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("compact");
        QTest::newRow("599") << 599 << true;
        QTest::newRow("600") << 600 << false;
    }
    // The limit itself belongs to the wide layout: 599 is compact, 600 is not. The pane passes its
    // answer on to the editor and the toolbar, and all three are compared so that they cannot
    // drift apart.
    void compactBelow600() {
        QFETCH(int, width);
        QFETCH(bool, compact);
        Pane p("en", width);
        p.open("A.md");
        QCOMPARE(p.pane->isCompact(), compact);
        QVERIFY(p.pane->blockEditorState());
        QCOMPARE(p.pane->blockEditorState()->widget().compact, compact);
        // The toolbar floats only in the wide layout.
        QCOMPARE(p.pane->blockToolbar()->params().floating, !compact);
        QCOMPARE(p.pane->blockToolbar()->params().showHideKeyboard, compact);
    }

    // The same toolbar object is watched throughout: a new width or language must reach it through
    // its params rather than leave it with those it was made with.
    void toolbarFollowsWidthAndLanguage() {
        Pane p("en", 900);
        p.open("A.md");
        PellumEditorToolbar* bar = p.pane->blockToolbar();
        QVERIFY(!bar->params().strings.isZh());
        QVERIFY(bar->params().floating);
        // Narrower than 600: the bar docks and offers to hide the keyboard.
        p.window->resize(500, 700);
        p.pane->setGeometry(0, 0, 500, 700);
        QTRY_VERIFY(p.pane->isCompact());
        QVERIFY(!bar->params().floating);
        QVERIFY(bar->params().showHideKeyboard);
        p.env.c().read(localeProvider).setLocale(QStringLiteral("zh"));
        QTRY_VERIFY(bar->params().strings.isZh());
        QVERIFY(!bar->params().floating);
        // Its commands still reach the open note's editor.
        PellumBlockEditorState* editor = p.pane->blockEditorState();
        QVERIFY(editor);
        editor->focusFirstBlock();
        editor->insertDividerBlock();
        const QString edited = p.md().activeContent();
        // The divider changed the note's text; undoing it through the toolbar must change the text
        // again. That shows the callbacks still lead to the live editor after the params were
        // replaced twice.
        bar->params().onUndo();
        QVERIFY(p.md().activeContent() != edited);
    }

    // Builds a window of its own, because Pane has no neighbours for the keyboard to come from or
    // leave to. Qt appends a newly made widget to the end of the window's focus chain, so header
    // controls made only when a note opens would stand behind the last field unless the pane put
    // them in its place.
    void noteControlsKeepThePanesPlaceInTheTabOrder() {
        // A field before the pane and one after it, as the window's other panels stand.
        NotesStoreEnv env;
        env.c().read(localeProvider).setLocale(QStringLiteral("en"));
        env.put("A.md", "# A\n\nalpha");
        env.ready(0.05);
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* before = new QLineEdit(&window);
        row->addWidget(before);
        MarkdownWorkspacePlugin plugin;
        QWidget* pane = plugin.build(env.c(), &window);
        row->addWidget(pane, 1);
        auto* after = new QLineEdit(&window);
        row->addWidget(after);
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        waitForTask(env.md().setActiveFile(env.note("A.md")));
        QCoreApplication::processEvents();
        auto* home = pane->findChild<QWidget*>("markdown_home_btn");
        auto* title = pane->findChild<QWidget*>("markdown_title_display");
        auto* mode = pane->findChild<QWidget*>("markdown_mode_toggle_btn");
        auto* share = pane->findChild<QWidget*>("markdown_export_btn");
        QVERIFY(home && home->isVisible() && title && mode && share);
        // Tab from the field before the pane walks the header, then leaves for the field after it.
        before->setFocus();
        // Four presses of Tab must reach home, title, mode and share in that order. The focus
        // widget is asked afresh each time, since the next Tab has to be sent from where the last
        // one landed.
        QList<QWidget*> reached;
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.append(QApplication::focusWidget());
        }
        QCOMPARE(reached, (QList<QWidget*>{home, title, mode, share}));
        QList<QWidget*> order;
        // The chain is a ring, so walking from the first field until it comes round again visits
        // every widget once. Filtering it to three shows that the field after the pane still
        // follows the header, also for stops that the four Tabs did not reach.
        for (QWidget* w = before->nextInFocusChain(); w != before; w = w->nextInFocusChain())
            if (w == home || w == share || w == after) order.append(w);
        QCOMPARE(order, (QList<QWidget*>{home, share, after}));
        // Does by hand what ~Pane does for the other tests: first the window leaves the screen,
        // then pending saves are written while env still exists.
        window.hide();
        waitForTask(env.md().flushPendingSave());
        env.c().read(saveChainsProvider).flushAll(10000);
    }

    void homePlaceholderUntilANoteOpens() {
        Pane p;
        QVERIFY(p.find<QWidget>("markdown_home_placeholder")->isVisible());
        // The header may be missing or merely hidden while the home shows; the test accepts both
        // and demands that it is visible once a note is open.
        const QWidget* header = p.find<QWidget>("markdown_header");
        QVERIFY(!header || !header->isVisible());
        p.open("A.md");
        QVERIFY(p.find<QWidget>("markdown_header")->isVisible());
        QCOMPARE(p.pane->shownTitle(), QStringLiteral("A.md"));
        // The home button closes the note.
        QTest::mouseClick(p.find<QToolButton>("markdown_home_btn"), Qt::LeftButton);
        QTRY_VERIFY(!p.state().activeFile);
        QVERIFY(p.find<QWidget>("markdown_home_placeholder")->isVisible());
    }

    // Opening a note with the keyboard in the notes home, and going back home by keys, is heard
    // once each, on a named control where the keyboard lands: never on the pane itself (a nameless
    // filler covering the window) that holds the keyboard on the way.
    void notesTransitionsAreHeardOnceOnANamedControl_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void notesTransitionsAreHeardOnceOnANamedControl() {
        QFETCH(QString, language);
        ensureAccessibleRoles();
        Pane p(language);
        test::AccessibilityEvents heard;
        // Collects the focus events since the last clear and demands exactly one, with a name. An
        // event without a name is listed as nameless with its object name, so the failure message
        // tells which widget spoke.
        const auto heardOnceNamed = [&](const char* step) {
            QStringList focused;
            for (const auto& e : heard.of(QAccessible::Focus)) {
                auto* w = qobject_cast<QWidget*>(e.object.data());
                focused << (e.name.isEmpty() ? QStringLiteral("<nameless %1>").arg(w ? w->objectName() : "?")
                                             : e.name);
            }
            // Inside a lambda a failed check returns from the lambda alone. That is why the
            // callers ask currentTestFailed() after each call and leave the test themselves.
            QVERIFY2(focused.size() == 1 && !focused.first().startsWith("<nameless"),
                     qPrintable(QString::fromLatin1(step) + ": " + focused.join(", ")));
            heard.clear();
        };
        // The second round repeats the way from the home to a note and back after a note has
        // already been open once, so a control left over from the first round would be heard as an
        // extra event.
        for (int round = 0; round < 2; ++round) {
            QWidget* inHome = p.find<QWidget>("markdown_home_decor_btn");
            QVERIFY(inHome);
            inHome->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(inHome->hasFocus());
            heard.clear();
            p.open(round == 0 ? "A.md" : "B.md");
            // The pane itself may hold the keyboard for a moment on the way. The test waits until
            // the focus has moved on from it, then lets pending events run, so that a late second
            // announcement is counted too.
            QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != p.pane);
            QCoreApplication::processEvents();
            heardOnceNamed("opening a note");
            if (QTest::currentTestFailed()) return;
            auto* home = p.find<QToolButton>("markdown_home_btn");
            home->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(home->hasFocus());
            heard.clear();
            QTest::keyClick(home, Qt::Key_Space);
            QTRY_VERIFY(!p.state().activeFile);
            QTRY_VERIFY(p.find<QWidget>("markdown_home_decor_btn"));
            QCoreApplication::processEvents();
            heardOnceNamed("going home");
            if (QTest::currentTestFailed()) return;
        }
    }

    void statusBar_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("reading");
        // "# 你好" counts as three words, the sign and each Chinese character, and as four
        // characters with the space. The ideographic space in the last row separates words as
        // well, so "ab" and "cd" are two words in five characters. An empty note reads 0 minutes,
        // a short one already 1.
        QTest::newRow("zh heading") << "zh"
                                    << "# 你好"
                                    << "3 字 · 4 字符"
                                    << "约 1 分钟阅读";
        QTest::newRow("zh empty") << "zh"
                                  << ""
                                  << "0 字 · 0 字符"
                                  << "约 0 分钟阅读";
        QTest::newRow("en heading") << "en"
                                    << "# 你好"
                                    << "3 words · 4 chars"
                                    << "approx. 1 min read";
        QTest::newRow("en ideographic space") << "en" << QStringLiteral("ab\u3000cd") << "2 words · 5 chars"
                                              << "approx. 1 min read";
    }
    void statusBar() {
        QFETCH(QString, language);
        QFETCH(QString, content);
        QFETCH(QString, words);
        QFETCH(QString, reading);
        Pane p(language);
        p.env.put("S.md", content.toUtf8());
        waitForTask(p.md().loadFiles());
        p.open("S.md");
        QCOMPARE(p.words(), words);
        QCOMPARE(p.reading(), reading);
        // The counts follow every change of the text.
        p.md().updateContent(QStringLiteral("w ").repeated(251));
        QCOMPARE(p.reading(),
                 language == "zh" ? QStringLiteral("约 2 分钟阅读") : QStringLiteral("approx. 2 min read"));
    }

    void titleCommit_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("fileAfter");
        // The typed name may carry the extension or not: "Plan.md" must not become "Plan.md.md", a
        // name of blanks is ignored, and "A" for A.md is no rename at all, so it must not be
        // refused as a name already taken.
        QTest::newRow("extension typed once") << "Plan.md"
                                              << "Plan.md";
        QTest::newRow("blank keeps the name") << "   "
                                              << "A.md";
        QTest::newRow("same name") << "A"
                                   << "A.md";
    }
    void titleCommit() {
        QFETCH(QString, typed);
        QFETCH(QString, fileAfter);
        Pane p;
        p.open("A.md");
        p.startTitleEdit(typed);
        // A reader hears what the field is for, not only the name typed in it.
        const QString name = QAccessible::queryAccessibleInterface(p.titleInput())->text(QAccessible::Name);
        QVERIFY2(name == QStringLiteral("笔记标题") || name == QStringLiteral("Note title"), qPrintable(name));
        QTest::keyClick(p.titleInput(), Qt::Key_Return);
        // The title is awaited because the rename runs after the key has been handled. The active
        // file must then have the new path, since the next save goes there, and no notice may
        // appear in the three rows.
        QTRY_COMPARE(p.pane->shownTitle(), fileAfter);
        QTRY_VERIFY(p.state().activeFile && p.state().activeFile->path == p.env.abs(fileAfter));
        QVERIFY(p.env.exists(fileAfter));
        QVERIFY(!p.pane->isEditingTitle());
        QVERIFY(!p.messenger->isShowing());
        // Enter in edit mode puts the caret at the end of the first editable block.
        PellumBlockEditorState* editor = p.pane->blockEditorState();
        QVERIFY(editor);
        // The first block of A.md is the heading with the text "A". The caret must stand at the
        // end of it, at position 1, so that typing goes on behind the text instead of in front of
        // it.
        QTRY_VERIFY(editor->focusedBlockId() == std::optional<QString>(editor->blocks().first().id()));
        const TextEditingValue v = editor->controllerValue(editor->blocks().first().id());
        QCOMPARE(v.selectionBase, v.text.size());
    }

    // Leaving the name field is heard once, as the control the keyboard lands on: Enter goes on to
    // the note's first block, Escape back to the name; never through the header's next button.
    void leavingTheTitleFieldIsHeardOnce_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("landsOn");
        QTest::newRow("enter") << int(Qt::Key_Return) << "pellum_block_input_";
        QTest::newRow("escape") << int(Qt::Key_Escape) << "markdown_title_display";
    }
    // Hiding a field that has the focus makes Qt pass the focus to the next widget in the chain,
    // which a reader would hear as an extra stop. The test therefore counts the focus events: one,
    // on the widget that has the keyboard at the end.
    void leavingTheTitleFieldIsHeardOnce() {
        QFETCH(int, key);
        QFETCH(QString, landsOn);
        test::AccessibilityEvents heard;
        Pane p;
        p.open("A.md");
        p.startTitleEdit("Plan");
        heard.clear();
        QTest::keyClick(p.titleInput(), Qt::Key(key));
        QTRY_VERIFY(QApplication::focusWidget() &&
                    QApplication::focusWidget()->objectName().startsWith(landsOn));
        QTRY_VERIFY(!p.titleInput()->isVisible());
        // A short pause in which a second focus event could still arrive, so that the list below
        // is complete.
        QTest::qWait(20);
        QStringList said;
        for (const auto& e : heard.of(QAccessible::Focus))
            said << (e.object ? e.object->objectName() : QString());
        QCOMPARE(said, QStringList{QApplication::focusWidget()->objectName()});
        // What it lands on says what it is: a named control, not a bare pane.
        QAccessibleInterface* landed = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
        QVERIFY(!landed->text(QAccessible::Name).isEmpty());
        // Client is the role of a plain pane with no meaning of its own.
        QVERIFY2(landed->role() != QAccessible::Client, qPrintable(QString::number(landed->role())));
    }

    void escapeRestoresAndCommitsNothing() {
        Pane p;
        p.open("A.md");
        p.startTitleEdit("Other");
        QTest::keyClick(p.titleInput(), Qt::Key_Escape);
        QVERIFY(!p.pane->isEditingTitle());
        QCOMPARE(p.titleInput()->text(), QStringLiteral("A"));
        QCOMPARE(p.pane->shownTitle(), QStringLiteral("A.md"));
        // The focus loss that follows commits nothing.
        p.modeButton()->setFocus();
        QTest::qWait(50);
        QVERIFY(p.env.exists("A.md"));
        QVERIFY(!p.env.exists("Other.md"));
    }

    // A NUL ends a file name for the system, so "B.md" followed by one would mean the existing
    // B.md there. The name has to be refused before the rename, with both files unchanged.
    void aPastedNulInTheTitleOverwritesNothing() {
        Pane p;
        p.open("A.md");
        p.startTitleEdit(QString());
        const QString pasted = QStringLiteral("B.md") + QChar(0);
        QGuiApplication::clipboard()->setText(pasted);
        p.titleInput()->paste();
        // Makes sure that the NUL really is in the field. If it were dropped on pasting, the test
        // would only be trying the name of an existing note.
        QCOMPARE(p.titleInput()->text(), pasted);
        QTest::keyClick(p.titleInput(), Qt::Key_Return);
        QTRY_COMPARE(p.messenger->currentText(), AppStrings::english().nameHasControlCharacters(pasted));
        QCOMPARE(p.env.get("A.md"), QByteArray("# A\n\nalpha"));
        QCOMPARE(p.env.get("B.md"), QByteArray("# B\n\nbeta"));
        QCOMPARE(p.state().activeFile->path, p.env.abs("A.md"));
        // After this refusal the title and the field go back to the old name, unlike the refusal
        // of a name that is too long, which keeps what was typed.
        QTRY_COMPARE(p.pane->shownTitle(), QStringLiteral("A.md"));
        QCOMPARE(p.titleInput()->text(), QStringLiteral("A"));
    }

    // A title longer than a file name may be (255 bytes: about 85 Chinese characters) says so, and
    // the field keeps what was typed, open for shortening it.
    void aTitleTooLongForAFileNameKeepsWhatWasTyped_data() {
        // The limit is in bytes and the extension counts: 253 letters and ".md" make 256, one more
        // than the 255 allowed. The Chinese title is far shorter in characters, but its 100
        // characters are 300 bytes.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        const QString chinese = QString(100, QChar(0x5468)); // 周 ×100: 300 bytes
        QTest::newRow("100 Chinese characters, zh")
            << "zh" << chinese << QStringLiteral("名称过长，无法用作文件名，请缩短后再试");
        QTest::newRow("100 Chinese characters, en")
            << "en" << chinese << "The name is too long for a file name; shorten it and try again";
        QTest::newRow("253 letters, en") << "en" << QString(253, QChar('a'))
                                         << "The name is too long for a file name; shorten it and try again";
    }
    void aTitleTooLongForAFileNameKeepsWhatWasTyped() {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, message);
        Pane p(language);
        p.open("A.md");
        p.startTitleEdit(QString());
        // Inserted in one step in place of the selected old name, which spares hundreds of key
        // presses. The comparison after it makes sure that the field itself did not cut the title.
        p.titleInput()->insert(title);
        QCOMPARE(p.titleInput()->text(), title);
        QTest::keyClick(p.titleInput(), Qt::Key_Return);
        QTRY_COMPARE(p.messenger->currentText(), message);
        QCOMPARE(p.env.get("A.md"), QByteArray("# A\n\nalpha"));
        QCOMPARE(p.state().activeFile->path, p.env.abs("A.md"));
        // The typed title stays in the field, which stays open with the keyboard.
        QTRY_VERIFY(p.pane->isEditingTitle());
        QCOMPARE(p.titleInput()->text(), title);
        QTRY_VERIFY(p.titleInput()->isVisible() && p.titleInput()->hasFocus());
        // Shortened, it is taken.
        p.titleInput()->setText(title.left(80));
        QTest::keyClick(p.titleInput(), Qt::Key_Return);
        QTRY_COMPARE(p.state().activeFile->path, p.env.abs(title.left(80) + ".md"));
    }

    void headerWorksByKeyboard() {
        Pane p;
        p.open("A.md");
        auto* home = p.find<QToolButton>("markdown_home_btn");
        home->setFocus();
        QTest::keyClick(home, Qt::Key_Tab);
        QTRY_VERIFY(p.titleDisplay()->hasFocus());
        QTest::keyClick(p.titleDisplay(), Qt::Key_Return);
        QTRY_VERIFY(p.titleInput()->hasFocus());
        // The field selects its name in a deferred step; letting it run first keeps it from
        // selecting over the keys that follow.
        QCoreApplication::processEvents();
        QTest::keyClicks(p.titleInput(), "Typed");
        QTest::keyClick(p.titleInput(), Qt::Key_Escape);
        QVERIFY(!p.pane->isEditingTitle());
        QVERIFY(p.env.exists("A.md"));
        // Space on the mode control taps it.
        p.modeButton()->setFocus();
        QTest::keyClick(p.modeButton(), Qt::Key_Space);
        QCOMPARE(p.pane->effectiveMode(), Mode::read);
    }

    // In read mode a reader meets the rendered note as a document named after the note, also
    // after another note opens.
    void readDocumentIsNamedAfterTheNote() {
        Pane p;
        p.open("A.md");
        p.ctrlE();
        QCOMPARE(p.pane->effectiveMode(), Mode::read);
        auto* view = p.find<QWidget>("markdown_read_view");
        QVERIFY(view);
        QTRY_VERIFY(view->isVisible());
        QAccessibleInterface* document = QAccessible::queryAccessibleInterface(view);
        QCOMPARE(document->role(), QAccessible::Document);
        QCOMPARE(document->text(QAccessible::Name), QStringLiteral("A.md"));
        p.open("B.md");
        QTRY_COMPARE(document->text(QAccessible::Name), QStringLiteral("B.md"));
    }

    void headerButtonsShowTheKeyboardFocus_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("home") << QStringLiteral("markdown_home_btn");
        QTest::newRow("mode") << QStringLiteral("markdown_mode_toggle_btn");
        QTest::newRow("share") << QStringLiteral("markdown_export_btn");
        // The formatting bar's buttons, reached by Tab from the editor.
        QTest::newRow("toolbar ai") << QStringLiteral("pellum_toolbar_ai_btn");
        QTest::newRow("toolbar turn into") << QStringLiteral("pellum_toolbar_turn_into_btn");
    }
    // Compares two pictures of the same button, one without and one with the focus. Any visible
    // difference passes, so the test does not fix what the focus mark looks like.
    void headerButtonsShowTheKeyboardFocus() {
        // Tab from the title lands on the header's buttons, Ctrl+Tab from the editor on the bar's:
        // the one holding the focus must show it.
        QFETCH(QString, key);
        const ThemeData look = getThemeData(QStringLiteral("light"), FontSettingsState{});
        qApp->setStyleSheet(look.styleSheet(1.0));
        Pane p;
        p.open("A.md");
        auto* button = p.find<QToolButton>(key);
        // The title gets the focus first, so that the first picture surely shows the button
        // without it.
        p.titleDisplay()->setFocus();
        QTRY_VERIFY(p.titleDisplay()->hasFocus());
        const QImage unfocused = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        const QImage focused = button->grab().toImage();
        // The application's style sheet is cleared before the check, because a failed check
        // returns at once and the following tests would then run with this theme.
        qApp->setStyleSheet(QString());
        QVERIFY(focused != unfocused);
    }

    // Moving the keyboard to another control counts as accepting the typed name, just as Enter
    // does; Escape is the way to drop it.
    void focusLossCommits() {
        Pane p;
        p.open("A.md");
        p.startTitleEdit("Lost");
        p.modeButton()->setFocus();
        QTRY_VERIFY(p.env.exists("Lost.md"));
        QTRY_COMPARE(p.pane->shownTitle(), QStringLiteral("Lost.md"));
    }

    void refusedRenameShowsTheNotice_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("notice");
        QTest::newRow("zh") << "zh"
                            << "重命名失败或已存在同名文件";
        QTest::newRow("en") << "en"
                            << "Rename failed or name already exists";
    }
    void refusedRenameShowsTheNotice() {
        QFETCH(QString, language);
        QFETCH(QString, notice);
        Pane p(language);
        p.open("A.md");
        // B.md already exists, so the rename would overwrite another note. It must be refused with
        // a notice, and A.md keeps its name and text.
        p.startTitleEdit("B");
        QTest::keyClick(p.titleInput(), Qt::Key_Return);
        QTRY_VERIFY(p.messenger->isShowing());
        QCOMPARE(p.messenger->currentText(), notice);
        QCOMPARE(p.messenger->current().durationMs, 2000);
        QTRY_COMPARE(p.pane->shownTitle(), QStringLiteral("A.md"));
        QCOMPARE(p.env.get("A.md"), QByteArray("# A\n\nalpha"));
    }

    void headerButtonsFinishTheTitleEditFirst() {
        Pane p;
        p.open("A.md");
        p.startTitleEdit("Shared");
        QTest::mouseClick(p.find<QToolButton>("markdown_export_btn"), Qt::LeftButton);
        QDialog* dialog = nullptr;
        // The dialog is looked up again on each try, because it opens after the rename has
        // finished. The pointer holds the last result once the condition is true.
        QTRY_VERIFY((dialog = p.window->findChild<QDialog*>("markdown_export_dialog")) &&
                    dialog->isVisible());
        // The rename ran before the dialog opened, which names the note by its new file name.
        QVERIFY(p.env.exists("Shared.md"));
        QCOMPARE(dialog->findChild<QLabel*>("export_dialog_note_title")->toolTip(), QStringLiteral("Shared"));
        QTest::mouseClick(dialog->findChild<QPushButton*>("export_close"), Qt::LeftButton);
        QTRY_VERIFY(!dialog->isVisible());
        // The dialog was the active window. The note's window must be active again before the
        // title can take the keyboard for the second half.
        p.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p.window.get()));

        // The second rename starts from Shared.md. The home button must finish it before it closes
        // the note: afterwards Home.md exists and Shared.md is gone.
        p.startTitleEdit("Home");
        QTest::mouseClick(p.find<QToolButton>("markdown_home_btn"), Qt::LeftButton);
        QTRY_VERIFY(!p.state().activeFile);
        QVERIFY(p.env.exists("Home.md"));
        QVERIFY(!p.env.exists("Shared.md"));
    }

    void openingAnotherNoteRenamesThePreviousSilently() {
        Pane p;
        p.open("A.md");
        p.startTitleEdit("Renamed");
        // The store opens B without the title field losing the focus first.
        p.open("B.md");
        QCOMPARE(p.pane->shownTitle(), QStringLiteral("B.md"));
        QVERIFY(!p.pane->isEditingTitle());
        QTRY_VERIFY(p.env.exists("Renamed.md"));
        QVERIFY(!p.env.exists("A.md"));
        QCOMPARE(p.state().activeFile->path, p.env.abs("B.md"));
        QCOMPARE(p.pane->shownTitle(), QStringLiteral("B.md"));
        // The rename of the previous note happens in the background, so it must not raise a notice
        // over the note now shown.
        QVERIFY(!p.messenger->isShowing());
    }

    void titleFocusRequestOpensEditModeWithTheNameSelected_data() {
        QTest::addColumn<int>("startMode");
        QTest::newRow("from read") << int(Mode::read);
        QTest::newRow("from source") << int(Mode::source);
    }
    // A request for the title's focus wins over the mode kept from the last note: from read and
    // from source alike the new note opens in edit mode with its name selected, ready to be
    // replaced.
    void titleFocusRequestOpensEditModeWithTheNameSelected() {
        QFETCH(int, startMode);
        Pane p;
        p.open("A.md");
        if (Mode(startMode) == Mode::read)
            p.pane->_toggleReadEditMode();
        else
            p.pane->_toggleSourceMode();
        QCOMPARE(p.pane->effectiveMode(), Mode(startMode));
        NewNoteOptions options;
        options.focusTitle = true;
        waitForTask(p.md().createNewNote(QStringLiteral("Fresh"), options));
        QTRY_VERIFY(p.titleInput()->hasFocus());
        QCOMPARE(p.pane->effectiveMode(), Mode::edit);
        QCOMPARE(p.titleInput()->text(), QStringLiteral("Fresh"));
        QCOMPARE(p.titleInput()->selectedText(), QStringLiteral("Fresh"));
        // The request must be cleared once it has been served; left standing, it would still be
        // there when the store next publishes its state.
        QTRY_VERIFY(!p.state().pendingTitleFocusPath);
    }

    void shortcutsToggleReadAndEdit_data() {
        QTest::addColumn<int>("modifier");
        QTest::newRow("Ctrl+E") << int(Qt::ControlModifier);
        QTest::newRow("Meta+E") << int(Qt::MetaModifier);
    }
    void shortcutsToggleReadAndEdit() {
        QFETCH(int, modifier);
        const auto mod = Qt::KeyboardModifier(modifier);
        Pane p;
        p.open("A.md");
        // With the caret in a block, the shortcut still reaches the pane.
        PellumBlockEditorState* editor = p.pane->blockEditorState();
        editor->focusFirstBlock();
        // The shortcut is pressed while a block's field has the keyboard, which is the hard case,
        // because a text field sees the key before the pane does.
        QTRY_VERIFY(p.textFieldHasFocus());
        p.ctrlE(mod);
        QCOMPARE(p.pane->effectiveMode(), Mode::read);
        // Leaving edit mode must take the editor down and the keyboard out of its field, so that
        // keys typed while reading cannot change the note.
        QVERIFY(!p.textFieldHasFocus());
        QVERIFY(!p.pane->blockEditorState());
        p.ctrlE(mod);
        QCOMPARE(p.pane->effectiveMode(), Mode::edit);
        // Source goes to edit, never to read.
        p.pane->_toggleSourceMode();
        QCOMPARE(p.pane->effectiveMode(), Mode::source);
        p.pane->sourceBody()->field()->setFocus();
        p.ctrlE(mod);
        QCOMPARE(p.pane->effectiveMode(), Mode::edit);
    }

    // Walks the mode control through its cases: a tap switches between edit and read, a hold leads
    // to source from either of them, and both a hold and a tap lead from source back to edit. The
    // tooltip names what the control will do next, and the accessible name equals it.
    void modeControlTapAndLongPress() {
        Pane p("zh");
        QList<Haptics::Kind> haptics;
        Haptics::attach(p.window.get(), &p.env.c().read(hapticsProvider));
        // The recorder writes into a local list through a reference. It is removed at the end of
        // the test, since the Pane is destroyed after the list.
        p.env.c().read(hapticsProvider).setRecorder([&](Haptics::Kind k) { haptics << k; });
        p.open("A.md");
        QCOMPARE(p.modeButton()->toolTip(), QStringLiteral("切换阅读模式 (Ctrl+E)（长按源码模式）"));
        QCOMPARE(p.modeButton()->accessibleName(), p.modeButton()->toolTip());
        QCOMPARE(p.modeButton()->size(), QSize(32, 32));
        QTest::mouseClick(p.modeButton(), Qt::LeftButton);
        QCOMPARE(p.pane->effectiveMode(), Mode::read);
        QCOMPARE(p.modeButton()->toolTip(), QStringLiteral("切换编辑模式 (Ctrl+E)（长按源码模式）"));
        // A long press in read mode: source, with the raw text loaded from the store.
        p.md().updateContent(QStringLiteral("# A\n\nchanged elsewhere"));
        p.longPressMode();
        QCOMPARE(p.pane->effectiveMode(), Mode::source);
        QCOMPARE(p.pane->sourceBody()->text(), QStringLiteral("# A\n\nchanged elsewhere"));
        QCOMPARE(p.modeButton()->toolTip(), QStringLiteral("块编辑模式（长按切换源码）"));
        // One entry after one tap and one hold: the hold gives a pulse, the tap gives none.
        QCOMPARE(haptics, QList<Haptics::Kind>{Haptics::Kind::medium});
        p.longPressMode();
        QCOMPARE(p.pane->effectiveMode(), Mode::edit);
        p.longPressMode();
        QCOMPARE(p.pane->effectiveMode(), Mode::source);
        QTest::mouseClick(p.modeButton(), Qt::LeftButton);
        QCOMPARE(p.pane->effectiveMode(), Mode::edit);
        p.env.c().read(hapticsProvider).setRecorder({});
    }

    // The body takes the keyboard a moment after a note opens, or after Ctrl+E brought back the
    // block editor. A press on the mode control in that moment keeps the keyboard on the control:
    // held, it switches to source mode.
    void holdingTheModeControlRightAfterTheBodyOpensSwitchesToSource_data() {
        QTest::addColumn<bool>("backFromRead");
        QTest::newRow("note opened from the home") << false;
        QTest::newRow("back from read mode by keys") << true;
    }
    // The focus move into the body is still waiting in the event loop when the button is pressed.
    // It must not take the keyboard away from the pressed control, because losing it would cancel
    // the hold.
    void holdingTheModeControlRightAfterTheBodyOpensSwitchesToSource() {
        QFETCH(bool, backFromRead);
        Pane p;
        p.open("A.md");
        if (backFromRead) {
            QTRY_VERIFY(p.textFieldHasFocus());
            p.ctrlE();
            QCOMPARE(p.pane->effectiveMode(), Mode::read);
            // Sent directly and not through ctrlE(), which would run the event loop afterwards.
            // That way the editor's deferred focus step is still pending when the hold starts on
            // the next lines.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::ControlModifier);
            QCOMPARE(p.pane->effectiveMode(), Mode::edit);
        }
        p.longPressMode();
        QCOMPARE(p.pane->effectiveMode(), Mode::source);
        QCOMPARE(QApplication::focusWidget(), p.modeButton());
        // Back in the block editor, which works as ever.
        p.longPressMode();
        QCOMPARE(p.pane->effectiveMode(), Mode::edit);
        p.pane->blockEditorView()->enterEditor();
        QTRY_VERIFY(p.textFieldHasFocus() &&
                    p.pane->blockEditorView()->isAncestorOf(QApplication::focusWidget()));
        // Typing shows that the editor was not left half set up by the focus move that was held
        // back.
        QTest::keyClicks(QApplication::focusWidget(), " typed");
        QTRY_VERIFY(p.md().activeContent().contains(" typed"));
    }

    // A press on the mode control that loses the keyboard to the body before it is let go is no
    // tap: the mode stays and the body keeps the keyboard.
    void aPressCutShortByTheBodyTakingTheKeyboardIsNoTap_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("edit") << int(Mode::edit);
        QTest::newRow("source") << int(Mode::source);
    }
    void aPressCutShortByTheBodyTakingTheKeyboardIsNoTap() {
        QFETCH(int, mode);
        Pane p;
        p.open("A.md");
        if (Mode(mode) == Mode::source) p.pane->_toggleSourceMode();
        QTest::qWait(20);
        // A hold long enough that the body surely takes the keyboard first.
        p.env.c().read(timeScaleProvider).setFactor(0.25);
        const int hold = QGuiApplication::styleHints()->mousePressAndHoldInterval() / 4;
        QTest::mousePress(p.modeButton(), Qt::LeftButton);
        // The press must have given the control the keyboard, otherwise the focus change below
        // would not be a loss for it and the case would not arise.
        QCOMPARE(QApplication::focusWidget(), p.modeButton());
        // As when a note is imported or a question closes while the control is held.
        if (Mode(mode) == Mode::edit)
            p.pane->blockEditorView()->enterEditor();
        else
            p.pane->sourceBody()->field()->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(p.textFieldHasFocus());
        // The release comes after the focus has gone, so it must not finish a tap. A tap would
        // have switched the mode and pulled the keyboard out of the text.
        QTest::mouseRelease(p.modeButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(p.pane->effectiveMode(), Mode(mode));
        QVERIFY(p.textFieldHasFocus());
        QWidget* body = Mode(mode) == Mode::edit ? static_cast<QWidget*>(p.pane->blockEditorView())
                                                 : p.pane->sourceBody();
        QVERIFY(body->isAncestorOf(QApplication::focusWidget()));
        // The hold that was cut short switches nothing later either.
        QTest::qWait(hold + 100);
        QCOMPARE(p.pane->effectiveMode(), Mode(mode));
    }

    // The mode belongs to a run of open notes. Going from one note straight to the next keeps it,
    // while closing the note ends the run, so the next one opened from the home starts in edit
    // mode again.
    void modeSurvivesAnotherNoteButNotTheHome() {
        Pane p;
        p.open("A.md");
        p.pane->_toggleReadEditMode();
        p.open("B.md");
        QCOMPARE(p.pane->effectiveMode(), Mode::read);
        p.md().clearActiveFile();
        QCoreApplication::processEvents();
        p.open("A.md");
        QCOMPARE(p.pane->effectiveMode(), Mode::edit);
        QVERIFY(p.pane->blockEditorState());
    }

    void blockEditsReachSourceMode() {
        Pane p;
        p.open("A.md");
        PellumBlockEditorState* editor = p.pane->blockEditorState();
        QVERIFY(editor);
        editor->focusFirstBlock();
        editor->applyInlineStyle("Bold", "**", "**");
        // The store must hold the editor's last output as soon as the edit returns, with no event
        // loop in between. The switch to source mode right after it depends on that.
        QCOMPARE(p.md().activeContent(), editor->lastEmittedMarkdown());
        const QString edited = p.md().activeContent();
        QVERIFY(edited.contains("**Bold**"));
        p.pane->_toggleSourceMode();
        QCOMPARE(p.pane->sourceBody()->text(), edited);
    }

    // The block editor writes back the bytes it read, the edited block aside: the note's ending, its
    // line breaks, blank lines and list markers stay as they were, and the block typed back as it
    // was gives the file it opened.
    void blockEditorSavesOnlyWhatWasEdited_data() {
        QTest::addColumn<QByteArray>("note");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QByteArray>("saved");
        // The rows hold what a plain rewrite of the blocks would lose: a missing or doubled line
        // break at the end, spaces behind a heading, the markers *, + and 1), a rule written as
        // ***, two lines of one paragraph, CRLF line breaks and a tightly written table. Only the
        // edited words may differ.
        QTest::newRow("final newline") << QByteArray("# Title\n\nfirst\n\nsecond\n") << "first"
                                       << "first!" << QByteArray("# Title\n\nfirst!\n\nsecond\n");
        QTest::newRow("no final newline") << QByteArray("# Title\n\nfirst\n\nsecond") << "second"
                                          << "second!" << QByteArray("# Title\n\nfirst\n\nsecond!");
        QTest::newRow("trailing blank lines") << QByteArray("first\n\nsecond\n\n\n") << "second"
                                              << "last" << QByteArray("first\n\nlast\n\n\n");
        QTest::newRow("leading blank lines and spaces")
            << QByteArray("\n\n# Title  \n\n\n\nfirst\n  \n") << "first"
            << "one" << QByteArray("\n\n# Title  \n\n\n\none\n  \n");
        QTest::newRow("lines of one paragraph and other markers")
            << QByteArray("* one\n+ two\n\nline one\nline two\n1) x\n***\n") << "line one"
            << "line 1" << QByteArray("* one\n+ two\n\nline 1\nline two\n1) x\n***\n");
        QTest::newRow("crlf")
            << QByteArray("# Title\r\n\r\nfirst\r\n\r\n| a | b |\r\n|---|---|\r\n| 1 | 2 |\r\n") << "first"
            << "first!" << QByteArray("# Title\r\n\r\nfirst!\r\n\r\n| a | b |\r\n|---|---|\r\n| 1 | 2 |\r\n");
    }
    void blockEditorSavesOnlyWhatWasEdited() {
        QFETCH(QByteArray, note);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QByteArray, saved);
        Pane p;
        p.env.put("N.md", note);
        waitForTask(p.md().loadFiles());
        p.open("N.md");
        PellumBlockEditorState* editor = p.pane->blockEditorState();
        QVERIFY(editor);
        int index = -1;
        // Finds the block by its text, since the rows place it differently. In the row with two
        // lines in one paragraph "line one" is found as a block of its own, so the line after it
        // must stay attached without a blank line.
        for (int i = 0; i < editor->blocks().size(); ++i)
            if (editor->blocks().at(i).text() == from) index = i;
        QVERIFY(index >= 0);
        // Passes the new text to the editor as a change of that block, without going through the
        // keyboard. The note is then flushed and compared byte by byte.
        editor->onBlockTextChanged(index, to);
        waitForTask(p.md().flushPendingSave());
        QCOMPARE(p.env.get("N.md"), saved);

        // Typed back as it was, the block is written as the note had it.
        editor->onBlockTextChanged(index, from);
        waitForTask(p.md().flushPendingSave());
        QCOMPARE(p.env.get("N.md"), note);
    }

    // The undo history lives in the editor's state, and that state goes when edit mode is left.
    // Coming back makes a new one with an empty history, so an undo there cannot reach behind the
    // text the note had on return.
    void leavingEditModeDropsTheEditorsHistory() {
        Pane p;
        p.open("A.md");
        PellumBlockEditorState* editor = p.pane->blockEditorState();
        editor->focusFirstBlock();
        editor->insertDividerBlock();
        QCOMPARE(editor->undoStack().size(), 1);
        const QString afterEdit = p.md().activeContent();
        p.pane->_toggleReadEditMode();
        QVERIFY(!p.pane->blockEditorState());
        // Without the editor the toolbar's editor commands do nothing.
        const PellumEditorToolbar::Params& tp = p.pane->blockToolbar()->params();
        tp.onUndo();
        tp.onRedo();
        tp.onIndent();
        tp.onOutdent();
        QCOMPARE(p.md().activeContent(), afterEdit);
        p.pane->_toggleReadEditMode();
        QVERIFY(p.pane->blockEditorState());
        QVERIFY(p.pane->blockEditorState()->undoStack().isEmpty());
        p.pane->blockToolbar()->params().onUndo();
        QCOMPARE(p.md().activeContent(), afterEdit);
    }

    void sendToAi_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("notice");
        QTest::newRow("zh") << "zh"
                            << "已将所选块复制到剪贴板，可直接粘贴提问 AI";
        QTest::newRow("en") << "en"
                            << "Selected blocks copied — paste into AI assistant";
    }
    void sendToAi() {
        QFETCH(QString, language);
        QFETCH(QString, notice);
        Pane p(language);
        p.open("A.md");
        PellumBlockEditorState* editor = p.pane->blockEditorState();
        editor->toggleBlockSelected(editor->blocks().first().id());
        editor->sendSelectedBlocksToAi();
        // The clipboard gets the block as Markdown, "# A" with its heading sign, and not just the
        // block's text "A".
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("# A"));
        QVERIFY(p.messenger->isShowing());
        QCOMPARE(p.messenger->currentText(), notice);
        QCOMPARE(p.messenger->current().durationMs, 2000);
        // Copying and the notice happen at once, while the sheet opens a little later and is
        // therefore awaited.
        QTRY_VERIFY(p.window->findChild<QWidget*>("kalmo_ai_bottom_sheet"));
    }

    void sourceModeTakesATextChangedElsewhere() {
        Pane p;
        p.open("A.md");
        p.pane->_toggleSourceMode();
        QPlainTextEdit* field = p.pane->sourceBody()->field();
        QCOMPARE(field->objectName(), QStringLiteral("markdown_body_input"));
        QCOMPARE(field->toPlainText(), QStringLiteral("# A\n\nalpha"));
        field->setFocus();
        QTextCursor c = field->textCursor();
        c.movePosition(QTextCursor::End);
        field->setTextCursor(c);
        // An agent or a sync import replaces the open note's text.
        p.md().updateContent(QStringLiteral("# A2"));
        QCOMPARE(field->toPlainText(), QStringLiteral("# A2"));
        // The caret stood at position 10, the end of "# A\n\nalpha". The new text has four
        // characters, so the caret has to come back inside it, to 4, and the "!" typed next lands
        // at the end.
        QCOMPARE(field->textCursor().position(), 4);
        QTest::keyClicks(field, "!");
        QCOMPARE(p.md().activeContent(), QStringLiteral("# A2!"));
        // Its undo history starts afresh: an undo never writes the old text back.
        field->undo();
        field->undo();
        QVERIFY(!p.md().activeContent().contains("alpha"));
    }

    void routingFollowsTheMode() {
        Pane p;
        p.open("A.md");
        QVERIFY(p.pane->_isBlockEditActive());
        p.pane->_toggleSourceMode();
        QVERIFY(!p.pane->_isBlockEditActive());
        // Bold with nothing selected inserts the selected placeholder into the raw text.
        MarkdownSourceBody* body = p.pane->sourceBody();
        QTextCursor c = body->field()->textCursor();
        c.movePosition(QTextCursor::End);
        body->field()->setTextCursor(c);
        // The insertion goes in behind "alpha" with the word between the stars selected, so the
        // next key replaces the placeholder.
        p.pane->_toggleInlineFormat("Bold", "**", "**");
        QVERIFY(p.md().activeContent().endsWith("**Bold**"));
        QCOMPARE(body->field()->textCursor().selectedText(), QStringLiteral("Bold"));
        // Works on the line with the caret, whose text is now "alpha**Bold**", and puts the
        // heading sign in front of it without touching the inline marks.
        p.pane->_convertCurrentLine(MarkdownBlockKind::h2);
        QVERIFY(p.md().activeContent().endsWith("## alpha**Bold**"));
        // From source this switch leads to the block editor, and only the next one leads to read
        // mode, where block editing is off again.
        p.pane->_toggleReadEditMode();
        QVERIFY(p.pane->_isBlockEditActive());
        p.pane->_toggleReadEditMode();
        QVERIFY(!p.pane->_isBlockEditActive());
    }

    void insertActionsReachOneHandler() {
        Pane p;
        p.open("A.md");
        QList<PellumInsertAction> seen;
        // The signal is counted when an action arrives, not when it succeeds: the image action is
        // recorded although the pick that follows gives an empty path.
        connect(p.pane, &MarkdownWorkspaceWidget::insertActionRequested, this,
                [&](PellumInsertAction a) { seen << a; });
        // The image pick is cancelled.
        p.env.c().read(markdown_insert::imagePickerProvider) = [](QWidget*, bool) { return QString(); };
        p.pane->blockToolbar()->params().onAskAi();
        QVERIFY(p.window->findChild<QWidget*>("kalmo_ai_bottom_sheet"));
        p.pane->blockToolbar()->params().onVoiceNote();
        p.pane->blockToolbar()->params().onInsertImage();
        QCOMPARE(seen, (QList<PellumInsertAction>{PellumInsertAction::aiAssist, PellumInsertAction::voice,
                                                  PellumInsertAction::image}));
        // From source mode a slash choice first removes the typed "/" and its query.
        p.pane->_toggleSourceMode();
        MarkdownSourceBody* body = p.pane->sourceBody();
        // "# A" and the blank line take positions 0 to 4, so the "/" stands at 5 and the caret
        // behind "/tab" at 9. The match passed next carries the same two numbers. Were the typed
        // text not removed first, the table would not start right after the blank line.
        body->applyBodyEdit(TextEditingValue::withCaret("# A\n\n/tab", 9));
        p.pane->_executeInsertAction(PellumInsertAction::table, SlashCommandMatch{5, 9, "tab"});
        QVERIFY(p.md().activeContent().startsWith(QStringLiteral("# A\n\n| ")));
        QCOMPARE(seen.last(), PellumInsertAction::table);
    }

    void readModeShowsTheEmptyText_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh") << "zh"
                            << "此文档暂无内容，切换到编辑模式即可开始记录...";
        QTest::newRow("en") << "en"
                            << "This document is empty. Switch to Edit mode to start writing...";
    }
    // The formatting bar follows the editor by keys: Ctrl+Tab from a block reaches its first
    // button, Tab walks its buttons (each heard once as a named push button), Shift+Tab from the first
    // goes back into the block with its caret where it was; an edit pressed by keys acts on that block
    // and hands the keyboard back to it; a sheet opened from the bar gives it back to the block.
    void toolbarIsReachedAndUsedByKeys_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("primaryNames");
        QTest::addColumn<QString>("boldText");
        QTest::newRow("zh") << "zh"
                            << QStringList{"岚栖 AI", "插入内容", "文字样式", "语音速记", "插入图片", "转换为",
                                           "增加缩进", "减少缩进"}
                            << "加粗";
        QTest::newRow("en") << "en"
                            << QStringList{"Kalmo AI", "Insert Block", "Text Style", "Voice Note", "Insert Image",
                                           "Turn Into", "Indent", "Outdent"}
                            << "Bold";
    }
    // One long walk through the formatting bar by keys, in which later steps depend on what
    // earlier ones left: the caret position in the block, and which of the bar's two rows is
    // showing. The names in the table are in the order in which Tab must reach the buttons.
    void toolbarIsReachedAndUsedByKeys() {
        QFETCH(QString, language);
        QFETCH(QStringList, primaryNames);
        QFETCH(QString, boldText);
        Pane p(language);
        EnterPressesButtons enter;
        // Installed on the application, so it sees the keys of each widget. The test takes it off
        // again at its end, because the other cases run without it.
        qApp->installEventFilter(&enter);
        p.open("A.md");
        PellumBlockEditorState* editor = p.pane->blockEditorState();
        PellumEditorToolbar* bar = p.pane->blockToolbar();
        QVERIFY(editor && bar);
        QString alpha;
        for (const PellumBlock& b : editor->blocks())
            if (b.text() == "alpha") alpha = b.id();
        QVERIFY(!alpha.isEmpty());
        // Offset 2 puts the caret inside the word, between "al" and "pha". A caret that had been
        // moved to the start or the end on the way would show at once.
        editor->focusBlock(alpha, 2);
        // A lookup and not a stored pointer, so the block's field is found even if it was made
        // anew in the meantime.
        const auto field = [&p, &alpha] { return p.find<QPlainTextEdit>("pellum_block_input_" + alpha); };
        QTRY_VERIFY(field() && field()->hasFocus() && field()->textCursor().position() == 2);

        test::AccessibilityEvents heard;
        // One focus event and on that very widget: a second one would be heard as a stop in
        // between.
        const auto heardOnce = [&heard](QWidget* w) {
            const QList<test::AccessibilityEvents::Event> focus = heard.of(QAccessible::Focus);
            return focus.size() == 1 && focus.first().object == w;
        };
        // Ctrl+Tab (Tab indents inside the block) reaches the bar; Tab walks its shown buttons.
        QTest::keyClick(field(), Qt::Key_Tab, Qt::ControlModifier);
        QStringList reached;
        for (qsizetype i = 0; i < primaryNames.size(); ++i) {
            // The first button was already reached by Ctrl+Tab, so its event is still in the list.
            // From the second on the list is cleared before each Tab.
            if (i > 0) {
                heard.clear();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            QWidget* f = QApplication::focusWidget();
            QVERIFY(f && bar->isAncestorOf(f));
            QVERIFY2(heardOnce(f), qPrintable(f->objectName()));
            QAccessibleInterface* button = heard.lastFocusInterface();
            QCOMPARE(button->role(), QAccessible::PushButton);
            QVERIFY(button->state().focused);
            reached << button->text(QAccessible::Name);
        }
        QCOMPARE(reached, primaryNames);
        // Back to the first button, then Shift+Tab into the block, caret where it was.
        for (qsizetype i = 1; i < primaryNames.size(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("pellum_toolbar_ai_btn"));
        heard.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QTRY_VERIFY(field() && field()->hasFocus());
        QCOMPARE(field()->textCursor().position(), 2);
        QVERIFY(heardOnce(field()));

        // Text Style by Space: the keyboard moves to the style row; Bold by Enter edits the block the
        // caret was in and gives the keyboard back to it, the new text selected.
        QTest::keyClick(field(), Qt::Key_Tab, Qt::ControlModifier);
        while (QApplication::focusWidget()->objectName() != "pellum_toolbar_aa_btn")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_VERIFY(bar->styleRowShown());
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("pellum_toolbar_aa_back_btn"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("pellum_style_bold_btn"));
        heard.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // With nothing selected, Bold goes in at the caret: "alpha" becomes "al", the bold
        // placeholder, "pha". The placeholder is in the app's language, hence the table column.
        QTRY_VERIFY(p.md().activeContent().contains("al**" + boldText + "**pha"));
        QTRY_VERIFY(field() && field()->hasFocus());
        QCOMPARE(field()->textCursor().selectedText(), boldText);
        QVERIFY(heardOnce(field()));

        // Ctrl+Shift+Tab from any button goes back into the block.
        QTest::keyClick(field(), Qt::Key_Tab, Qt::ControlModifier);
        // The style row stays open after an edit, so Ctrl+Tab now reaches the back button of that
        // row and no longer the first button of the main one.
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("pellum_toolbar_aa_back_btn"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(field() && field()->hasFocus());

        // Turn Into opens its sheet with the keyboard in it; closing the sheet returns it to the block,
        // not to the button.
        QTest::keyClick(field(), Qt::Key_Tab, Qt::ControlModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); // back to the first row
        QTRY_VERIFY(!bar->styleRowShown());
        while (QApplication::focusWidget()->objectName() != "pellum_toolbar_turn_into_btn")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* turnInto = QApplication::focusWidget();
        QTest::keyClick(turnInto, Qt::Key_Space);
        // The keyboard must have left both the button and the bar before Escape is sent, otherwise
        // the key would go to the bar and not to the open sheet.
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != turnInto &&
                    !bar->isAncestorOf(QApplication::focusWidget()));
        heard.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(field() && field()->hasFocus());
        // On closing, a popup commonly gives the focus back to the widget that opened it. Here not
        // even a passing event on that button is allowed; the keyboard goes straight to the block.
        QVERIFY(heard.of(QAccessible::Focus, turnInto).isEmpty());
        QVERIFY(p.md().activeContent().contains("al**" + boldText + "**pha"));
        qApp->removeEventFilter(&enter);
    }

    void readModeShowsTheEmptyText() {
        QFETCH(QString, language);
        QFETCH(QString, text);
        Pane p(language);
        p.open("A.md");
        // Blanks, a tab and line breaks alone count as an empty note, so the hint is shown
        // although the text is not empty.
        p.md().updateContent(QStringLiteral("  \n\n \t\n"));
        p.pane->_toggleReadEditMode();
        QVERIFY(p.find<QWidget>("markdown_read_empty")->isVisible());
        QCOMPARE(p.find<QLabel>("markdown_read_empty_text")->text(), text);
        // With its picture above the text.
        const QList<QLabel*> labels = p.find<QWidget>("markdown_read_empty")->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return !l->pixmap().isNull(); }));
        // Real text arriving while read mode is open must replace the hint without a change of
        // mode.
        p.md().updateContent(QStringLiteral("now text"));
        QVERIFY(!p.find<QWidget>("markdown_read_empty")->isVisible());
        QVERIFY(p.pane->markdownView()->isVisible());
    }

    void tappedCheckboxFlipsTheTaskTheViewDrew() {
        Pane p;
        // The line inside the code fence looks like a task but is none. The view must draw two
        // boxes, and their numbers must match the tasks found in the text: if the code line were
        // counted, a click on "one" would change the wrong line.
        p.env.put("T.md", "```\n- [ ] code\n```\n\n- [ ] one\n- [X] two\n");
        waitForTask(p.md().loadFiles());
        p.open("T.md");
        p.pane->_toggleReadEditMode();
        KalmoMarkdownView* view = p.pane->markdownView();
        QCOMPARE(view->taskItems().size(), 2);
        auto* segment = view->findChild<MarkdownTextSegment*>();
        QVERIFY(segment);
        QTRY_VERIFY(!segment->checkBoxRect(1).isEmpty());
        // Box 1 is "two". Its capital X is cleared to a blank; ticking writes a small x, as the
        // second click shows.
        QTest::mouseClick(segment->viewport(), Qt::LeftButton, {}, segment->checkBoxRect(1).center());
        QTRY_COMPARE(p.md().activeContent(),
                     QStringLiteral("```\n- [ ] code\n```\n\n- [ ] one\n- [ ] two\n"));
        // Fetched again, since the view may have built new segments for the changed text and the
        // old pointer would then be invalid.
        segment = view->findChild<MarkdownTextSegment*>();
        QTRY_VERIFY(!segment->checkBoxRect(0).isEmpty());
        QTest::mouseClick(segment->viewport(), Qt::LeftButton, {}, segment->checkBoxRect(0).center());
        QTRY_COMPARE(p.md().activeContent(),
                     QStringLiteral("```\n- [ ] code\n```\n\n- [x] one\n- [ ] two\n"));
        // An index the view does not have changes nothing, and the text still goes to the store.
        p.pane->_toggleTodoFromView(7);
        QCOMPARE(p.md().activeContent(), QStringLiteral("```\n- [ ] code\n```\n\n- [x] one\n- [ ] two\n"));
    }

    void readModePagesWithTheKeyboard_data() {
        QTest::addColumn<bool>("fromText");
        QTest::newRow("focus on the pane") << false;
        QTest::newRow("focus in the rendered text") << true;
    }
    // The keys are tried from two places: on the pane, and in the rendered text, a text widget
    // that has its own use for them. In both the same scroll area must move, by exactly one page.
    void readModePagesWithTheKeyboard() {
        QFETCH(bool, fromText);
        Pane p;
        QByteArray note;
        for (int i = 0; i < 600; ++i)
            note += "## Part " + QByteArray::number(i) + "\n\nLine " + QByteArray::number(i) +
                    " of the long note.\n\n";
        p.env.put("L.md", note);
        waitForTask(p.md().loadFiles());
        p.open("L.md");
        p.pane->_toggleReadEditMode();
        auto* area = p.find<QScrollArea>("markdown_read_scroll");
        QScrollBar* bar = area->verticalScrollBar();
        // Waits until the view has built far more than the paging needs. A long note is built bit
        // by bit, so the range of the scroll bar keeps growing for a while.
        QTRY_VERIFY(bar->maximum() > 10 * bar->pageStep());
        QWidget* target = p.pane;
        if (fromText) target = p.pane->markdownView()->findChild<MarkdownTextSegment*>();
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        QTest::keyClick(target, Qt::Key_PageDown);
        QCOMPARE(bar->value(), bar->pageStep());
        QTest::keyClick(target, Qt::Key_PageUp);
        QCOMPARE(bar->value(), 0);
        // In a text widget End alone moves to the end of the line and Ctrl+End to the end of the
        // document, so the modifier depends on where the key is sent.
        QTest::keyClick(target, Qt::Key_End, fromText ? Qt::ControlModifier : Qt::NoModifier);
        QTRY_COMPARE(bar->value(), bar->maximum());
        // The end of the note is on screen once everything above it has been built.
        QTRY_VERIFY(p.pane->markdownView()->isFullyBuilt());
        // The maximum grows as the rest of the note is built. The view must stay at the end
        // through that and not merely at the value that was the maximum when the key was pressed.
        QCOMPARE(bar->value(), bar->maximum());
        QTest::keyClick(target, Qt::Key_Home, fromText ? Qt::ControlModifier : Qt::NoModifier);
        QCOMPARE(bar->value(), 0);
    }

    // Read mode by keys: Ctrl+E takes the keyboard from the block editor straight onto the rendered
    // note (heard once, named after it), Tab walks its to-do boxes (heard as check boxes) and Enter
    // ticks one (heard as its state changing), and Ctrl+E
    // takes the keyboard back into the editor, heard once on the block field.
    void readModeByKeysReachesAndTicksTheToDos_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void readModeByKeysReachesAndTicksTheToDos() {
        QFETCH(QString, language);
        Pane p(language);
        p.env.put("T.md", "Intro text.\n\n- [ ] one\n- [ ] two\n\nSee [site](https://e.com).\n");
        waitForTask(p.md().loadFiles());
        p.open("T.md");
        QWidget* field = focusEntryOf(p.pane->blockEditorView());
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // The link or box the keyboard is on in the rendered text.
        const auto selectedAnchor = [] {
            auto* text = qobject_cast<MarkdownTextSegment*>(QApplication::focusWidget());
            if (!text || !text->textCursor().hasSelection()) return QString();
            // Two characters meet at the start of a selection, and charFormat() describes the one
            // before the cursor. One step inside, it is the first selected character, whose link
            // address tells which link or box this is. With nothing selected the function gives an
            // empty string.
            QTextCursor inside(text->textCursor());
            inside.setPosition(inside.selectionStart() + 1);
            return inside.charFormat().anchorHref();
        };
        const auto focusedObjects = [](const test::AccessibilityEvents& heard) {
            QList<QObject*> objects;
            for (const auto& e : heard.of(QAccessible::Focus))
                objects << e.object;
            return objects;
        };

        test::AccessibilityEvents heard;
        p.ctrlE();
        QCOMPARE(p.pane->effectiveMode(), Mode::read);
        KalmoMarkdownView* view = p.pane->markdownView();
        // Asked directly after the shortcut, without a further wait: the keyboard must go from the
        // block to the rendered text, with one focus event and no stop on the pane.
        auto* text = qobject_cast<MarkdownTextSegment*>(QApplication::focusWidget());
        QVERIFY(text && view->isAncestorOf(text) && text->isVisible());
        QCOMPARE(focusedObjects(heard), QList<QObject*>{text});
        QCOMPARE(QAccessible::queryAccessibleInterface(text)->text(QAccessible::Name), QString("T.md"));

        // Each box Tab reaches is heard as a check box named after its to-do, with its state.
        const AppStrings strings(language == "zh");
        for (const QString& todo : {QString("one"), QString("two")}) {
            heard.clear();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // A box has a made-up link address, the prefix followed by the number of its task
            // counted from 0: "one" is 0, "two" is 1.
            QCOMPARE(selectedAnchor(), kMarkdownTaskAnchorPrefix + (todo == "one" ? "0" : "1"));
            QCOMPARE(heard.of(QAccessible::Focus).size(), 1);
            QAccessibleInterface* box = heard.lastFocusInterface();
            QVERIFY(box);
            QCOMPARE(box->role(), QAccessible::CheckBox);
            QCOMPARE(box->text(QAccessible::Name), strings.todoBoxName(todo));
            QVERIFY(box->state().checkable && !box->state().checked && box->state().focused);
        }
        heard.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(p.md().activeContent().contains("- [x] two"));
        QVERIFY(p.md().activeContent().contains("- [ ] one"));
        // The text in the store changes first and the view follows, so its own list of tasks is
        // awaited. The keyboard must still be on box 1 after that.
        QTRY_VERIFY(view->taskItems().at(1).checked);
        QCOMPARE(selectedAnchor(), kMarkdownTaskAnchorPrefix + "1");
        // The tick is heard once, as the box's checked state changing.
        QList<QObject*> changedBoxes;
        // A state change event says which states changed. Only those about the checked state are
        // counted, so a change of focus on the same box does not disturb the count.
        for (const auto& e : heard.of(QAccessible::StateChanged))
            if (e.changed.checked) changedBoxes << e.object;
        QCOMPARE(changedBoxes.size(), 1);
        QAccessibleInterface* ticked = QAccessible::queryAccessibleInterface(changedBoxes.first());
        QCOMPARE(ticked->role(), QAccessible::CheckBox);
        QCOMPARE(ticked->text(QAccessible::Name), strings.todoBoxName("two"));
        QVERIFY(ticked->state().checked);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(selectedAnchor(), kMarkdownTaskAnchorPrefix + "0");

        heard.clear();
        p.ctrlE();
        QCOMPARE(p.pane->effectiveMode(), Mode::edit);
        // The way back also has to finish within the shortcut's own processing and end in a
        // block's input field, again with a single focus event.
        QWidget* back = QApplication::focusWidget();
        QVERIFY(back && p.pane->blockEditorView()->isAncestorOf(back));
        QVERIFY2(back->objectName().startsWith("pellum_block_input_"), qPrintable(back->objectName()));
        QCOMPARE(focusedObjects(heard), QList<QObject*>{back});
    }

    // A to-do ticked by Enter in read mode changes that box where it is: the keyboard stays on it,
    // a reader hears its checked state change once and no focus move, and the tick is saved also
    // when the window closes right after the key.
    void readModeTickByKeysChangesOnlyThatBox_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void readModeTickByKeysChangesOnlyThatBox() {
        QFETCH(QString, language);
        Pane p(language);
        p.env.put("T.md", "# Plan\n\nFirst paragraph.\n\nSecond with a [map](https://e.com/map).\n\n"
                          "- [ ] one\n- [ ] two\n- [x] three\n\n```\nlet x = 1;\n```\n");
        waitForTask(p.md().loadFiles());
        p.open("T.md");
        QWidget* field = focusEntryOf(p.pane->blockEditorView());
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        test::AccessibilityEvents heard;
        p.ctrlE();
        QCOMPARE(p.pane->effectiveMode(), Mode::read);
        const auto selectedAnchor = [] {
            auto* text = qobject_cast<MarkdownTextSegment*>(QApplication::focusWidget());
            if (!text || !text->textCursor().hasSelection()) return QString();
            QTextCursor inside(text->textCursor());
            inside.setPosition(inside.selectionStart() + 1);
            return inside.charFormat().anchorHref();
        };
        // The link, then the first two boxes.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(selectedAnchor(), kMarkdownTaskAnchorPrefix + "1");
        // A QPointer turns null when its widget is destroyed. The later checks of box together
        // with the focus thus prove that the tick did not rebuild the text widget, which would
        // have thrown the keyboard out.
        const QPointer<QWidget> box = QApplication::focusWidget();
        // Clears out what is still pending from the way here, so that the events heard from now on
        // come from the tick.
        QCoreApplication::processEvents();

        const AppStrings strings(language == "zh");
        heard.clear();
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(p.md().activeContent().contains("- [x] two"));
        QCoreApplication::processEvents();
        QVERIFY(box && QApplication::focusWidget() == box);
        QCOMPARE(selectedAnchor(), kMarkdownTaskAnchorPrefix + "1");
        QVERIFY(heard.of(QAccessible::Focus).isEmpty());
        QList<QObject*> changed;
        for (const auto& e : heard.of(QAccessible::StateChanged))
            if (e.changed.checked) changed << e.object;
        QCOMPARE(changed.size(), 1);
        QAccessibleInterface* ticked = QAccessible::queryAccessibleInterface(changed.first());
        QCOMPARE(ticked->role(), QAccessible::CheckBox);
        QCOMPARE(ticked->text(QAccessible::Name), strings.todoBoxName("two"));
        QVERIFY(ticked->state().checked && ticked->state().focused);
        // The box shows its new state, and the next tick starts from it.
        QVERIFY(p.pane->markdownView()->taskItems().at(1).checked);
        // The same key a second time must untick. That works only if the view's own list was
        // updated by the first tick and does not still hold the state from when it was drawn.
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(p.md().activeContent().contains("- [ ] two"));
        QVERIFY(box && QApplication::focusWidget() == box);

        // Unticking the last box and closing the window at once keeps both changes.
        QTest::keyClick(box, Qt::Key_Tab);
        QCOMPARE(selectedAnchor(), kMarkdownTaskAnchorPrefix + "2");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The window goes with no turn of the event loop after the key. The change must already
        // have reached the store by then, as no widget is left to hand it over later.
        p.window.reset();
        waitForTask(p.md().flushPendingSave());
        p.env.c().read(saveChainsProvider).flushAll(10000);
        const QByteArray saved = p.env.get("T.md");
        // Both lines are checked together: "two", ticked and unticked again, and "three", which
        // the file had ticked at the start.
        QVERIFY2(saved.contains("- [ ] two\n- [ ] three"), saved.constData());
    }

    // A link or box reached by Tab in read mode shows a focus ring around it, in the highlight
    // colour the app's fields show the keyboard in, and is not filled as selected text is.
    void readModeShowsTheLinkOrBoxTheKeysReach_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void readModeShowsTheLinkOrBoxTheKeysReach() {
        QFETCH(QString, theme);
        const ThemeData look = getThemeData(theme, FontSettingsState{});
        // Both the palette and the style sheet belong to the application. The guard is declared
        // before the Pane, so it puts them back after the pane is gone, also when a check fails on
        // the way.
        const QPalette palette = qApp->palette();
        qApp->setPalette(look.palette());
        qApp->setStyleSheet(look.styleSheet(1.0));
        const auto restore = qScopeGuard([&] {
            qApp->setStyleSheet(QString());
            qApp->setPalette(palette);
        });
        Pane p;
        p.env.put("T.md", "# Plan\n\nIntro text.\n\n- [ ] one\n\nSee the [harbour map](https://e.com/map) today.\n");
        waitForTask(p.md().loadFiles());
        p.open("T.md");
        QWidget* field = focusEntryOf(p.pane->blockEditorView());
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        p.ctrlE();
        QCOMPARE(p.pane->effectiveMode(), Mode::read);
        auto* text = qobject_cast<MarkdownTextSegment*>(QApplication::focusWidget());
        QVERIFY(text);
        const QColor ring = look.palette().color(QPalette::Highlight);
        // Adds up the differences of red, green and blue. Below 60 counts as the same colour,
        // which leaves room for smoothed edges of a thin line.
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
        };
        // Whether the ring colour is met on each side of `r`, within a few pixels of it, and how much
        // of `r` itself is filled with it.
        struct Seen {
            bool ringed = true;
            double filled = 0;
        };
        const auto seenAround = [&](const QRect& r) {
            const QImage shot = text->viewport()->grab().toImage();
            Seen seen;
            // Steps outwards from the middle of a side, one to seven pixels, and reports whether
            // the ring's colour turns up. Points outside the picture are skipped, so a box at the
            // very edge cannot cause a read beyond it.
            const auto meets = [&](QPoint from, QPoint step) {
                for (int i = 1; i <= 7; ++i)
                    if (const QPoint at = from + step * i; shot.rect().contains(at) && near(shot.pixelColor(at), ring))
                        return true;
                return false;
            };
            const QPoint c = r.center();
            // All four sides must meet the colour. A line under the link, or a bar at one side,
            // would not pass as a ring.
            seen.ringed = meets({c.x(), r.top()}, {0, -1}) && meets({c.x(), r.bottom()}, {0, 1}) &&
                          meets({r.left(), c.y()}, {-1, 0}) && meets({r.right(), c.y()}, {1, 0});
            // Leaves out two pixels at each edge so that the ring itself is not counted as
            // filling. A rectangle too small to have an inside gives 0 instead of a division by
            // zero.
            int inRing = 0, all = 0;
            for (int y = r.top() + 2; y <= r.bottom() - 2; ++y)
                for (int x = r.left() + 2; x <= r.right() - 2; ++x, ++all)
                    inRing += near(shot.pixelColor(x, y), ring) ? 1 : 0;
            seen.filled = all ? double(inRing) / all : 0;
            return seen;
        };
        const auto selectedRect = [&] {
            // Joins the caret rectangles at both ends of the selection. That is the area of the
            // selected text as long as it stands on one line, as the short link here does.
            QTextCursor start(text->textCursor()), end(text->textCursor());
            start.setPosition(text->textCursor().selectionStart());
            end.setPosition(text->textCursor().selectionEnd());
            return text->cursorRect(start).united(text->cursorRect(end));
        };
        // The text itself, before any link or box: no ring around the box yet.
        QVERIFY(!seenAround(text->checkBoxRect(0)).ringed);

        QTest::keyClick(text, Qt::Key_Tab);
        QTRY_VERIFY(text->textCursor().hasSelection());
        Seen box = seenAround(text->checkBoxRect(0));
        QVERIFY(box.ringed);

        QTest::keyClick(text, Qt::Key_Tab);
        QTRY_VERIFY(text->textCursor().selectedText() == "harbour map");
        const QRect link = selectedRect();
        const Seen linkSeen = seenAround(link);
        QVERIFY(linkSeen.ringed);
        // Text selected with the mouse is painted over with the highlight colour, which would fill
        // much of the area. Less than a fifth means a frame alone, with room for stray pixels of
        // similar colour.
        QVERIFY2(linkSeen.filled < 0.2, qPrintable(QString::number(linkSeen.filled)));
        // The box the keys left has no ring any more.
        QVERIFY(!seenAround(text->checkBoxRect(0)).ringed);
    }

    void largeTableIsShownWholeInEveryMode_data() {
        QTest::addColumn<Mode>("mode");
        QTest::newRow("read") << Mode::read;
        QTest::newRow("block editor") << Mode::edit;
        QTest::newRow("source") << Mode::source;
    }
    // A table of 500 rows is scrolled from top to bottom in each mode, and the first column of the
    // rows on screen is collected. The list must equal the table's, so a row left out, shown out
    // of order or cut off at the end fails the test.
    void largeTableIsShownWholeInEveryMode() {
        QFETCH(Mode, mode);
        Pane p;
        QStringList lines{"# Stock", "", "| Item | Count | Note |", "|---|---:|---|"};
        QStringList expected{"Item"};
        for (int i = 0; i < 500; ++i) {
            lines << QStringLiteral("| item %1 | %2 | note %1 |").arg(i).arg(i * 7);
            expected << QStringLiteral("item %1").arg(i);
        }
        lines << ""
              << "After the table.";
        const QString note = lines.join('\n');
        p.env.put("T.md", note.toUtf8());
        waitForTask(p.md().loadFiles());
        p.open("T.md");
        if (mode == Mode::read) p.pane->_toggleReadEditMode();
        if (mode == Mode::source) p.pane->_toggleSourceMode();
        QCOMPARE(p.pane->effectiveMode(), mode);
        // Each mode scrolls in its own area: the source field is one itself, read mode and the
        // block editor have a separate one. The rest of the test needs just the scroll bar and the
        // viewport.
        QAbstractScrollArea* area = p.pane->sourceBody() ? p.pane->sourceBody()->field() : nullptr;
        if (mode == Mode::read) area = p.find<QScrollArea>("markdown_read_scroll");
        if (mode == Mode::edit) area = p.pane->blockEditorView()->scrollArea();
        QScrollBar* bar = area->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 10 * bar->pageStep());

        // A page at a time from the top to the end: every row is on screen on the way, in order.
        QStringList seen;
        QSet<QString> lastShown;
        // The loop normally ends at the bottom of the scroll bar. The bound stops it if the range
        // were to grow without end.
        for (int step = 0; step < 2000; ++step) {
            QStringList shown;
            if (mode == Mode::source) {
                auto* field = static_cast<QPlainTextEdit*>(area);
                // The raw text is read from the line at the top edge of the field to the one at
                // the bottom edge, which are found from points near the left border.
                const QTextBlock last =
                    field->cursorForPosition(QPoint(4, field->viewport()->height() - 1)).block();
                for (QTextBlock b = field->cursorForPosition(QPoint(4, 0)).block(); b.isValid();
                     b = b.next()) {
                    // Keeps table rows and drops the heading, the blank lines and the dashes. For
                    // "| item 3 | 21 | note 3 |" the part between the first and second bar is
                    // "item 3" once trimmed.
                    if (b.text().startsWith("| ") && !b.text().startsWith("|---"))
                        shown << b.text().section('|', 1, 1).trimmed();
                    if (b == last) break;
                }
            } else {
                shown = test::markdownTableRows(p.pane, area->viewport());
            }
            // Neighbouring pages can share rows at their edges, so a row already seen is skipped.
            // The order in the list is the order of first appearance.
            for (const QString& row : std::as_const(shown))
                if (!seen.contains(row)) seen << row;
            if (bar->value() >= bar->maximum()) break;
            bar->setValue(bar->value() + bar->pageStep());
            QCoreApplication::processEvents();
        }
        QCOMPARE(seen, expected);
        if (mode == Mode::source) QCOMPARE(p.pane->sourceBody()->field()->toPlainText(), note);
    }

    void anotherNoteOpensAtItsTop_data() {
        QTest::addColumn<bool>("readMode");
        QTest::addColumn<bool>("sameText");
        QTest::newRow("read, another text") << true << false;
        QTest::newRow("read, the same text") << true << true;
        QTest::newRow("edit, another text") << false << false;
        QTest::newRow("edit, the same text") << false << true;
    }
    // With the same text in both notes, nothing in the content tells the view that the note has
    // changed. The rows with equal text make sure that the jump to the top follows the note and
    // not a difference in its text.
    void anotherNoteOpensAtItsTop() {
        QFETCH(bool, readMode);
        QFETCH(bool, sameText);
        Pane p;
        QByteArray note;
        for (int i = 0; i < 400; ++i)
            note += "## Part " + QByteArray::number(i) + "\n\nLine " + QByteArray::number(i) + ".\n\n";
        p.env.put("A.md", note);
        p.env.put("B.md", sameText ? note : "## First of B\n\n" + note);
        waitForTask(p.md().loadFiles());
        p.open("A.md");
        QScrollBar* bar = nullptr;
        PellumBlockEditorView* view = nullptr;
        if (readMode) {
            p.pane->_toggleReadEditMode();
            bar = p.find<QScrollArea>("markdown_read_scroll")->verticalScrollBar();
        } else {
            QCOMPARE(p.pane->effectiveMode(), MarkdownEditorMode::edit);
            view = p.pane->blockEditorView();
            QVERIFY(view);
            bar = view->scrollArea()->verticalScrollBar();
        }
        QTRY_VERIFY(bar->maximum() > 5 * bar->pageStep());
        bar->setValue(3 * bar->pageStep());
        p.open("B.md");
        QVERIFY(p.state().activeFile->path.endsWith(QStringLiteral("B.md")));
        // The range is awaited again, because a view that is still empty has its scroll bar at 0
        // in any case and the check below would pass for the wrong reason.
        QTRY_VERIFY(bar->maximum() > 5 * bar->pageStep());
        QCOMPARE(bar->value(), 0);
        if (view) {
            // The editor is kept, and the note's first block stands at the top of its list.
            QCOMPARE(p.pane->blockEditorView(), view);
            const QString first = view->state()->blocks().first().id();
            QWidget* row = view->findChild<QWidget*>(QStringLiteral("pellum_block_wrap_") + first);
            QVERIFY(row && row->isVisible());
            // The scroll bar alone could read 0 while the list still showed old rows. The first
            // block's place is therefore measured in the viewport; less than 40 pixels allows for
            // a margin above it.
            QVERIFY(row->mapTo(view->scrollArea()->viewport(), QPoint(0, 0)).y() < 40);
        }
        // Working on in the same note keeps its place when the store publishes it again.
        bar->setValue(2 * bar->pageStep());
        const int kept = bar->value();
        // Opening the note that is already open must not count as another note: the position
        // scrolled to, two pages down, has to stay.
        p.open("B.md");
        QCOMPARE(bar->value(), kept);
    }

    void imagesStripInSourceMode() {
        Pane p;
        // A recording is embedded with the same syntax as a picture, so the strip has to go by the
        // kind of file and stay hidden here.
        p.env.put("I.md", "![r](.assets/rec_123456.m4a)\n");
        waitForTask(p.md().loadFiles());
        p.open("I.md");
        p.pane->_toggleSourceMode();
        // Audio only: no strip.
        QVERIFY(!p.pane->imagesStrip()->isVisible());
        // Two pictures are named, neither of which exists in the folder. The strip still appears
        // and counts them; the thumbnails then end in the failed state instead of loading for
        // ever.
        p.pane->sourceBody()->applyBodyEdit(
            TextEditingValue::withCaret("![a](.assets/img_aaaaaa.png)\n![b](.assets/img_bbbbbb.png)\n", 0));
        QTRY_VERIFY(p.pane->imagesStrip()->isVisible());
        QCOMPARE(p.pane->imagesStrip()->objectName(), QStringLiteral("editor_attached_images_strip"));
        QCOMPARE(p.pane->imagesStrip()->labelText(), QStringLiteral("2 images"));
        // Missing files end in the image icon.
        for (EditorImageThumb* t : p.pane->imagesStrip()->thumbs())
            QTRY_COMPARE(t->state(), EditorImageThumb::State::failed);
    }

    // First the file changes while nothing is being typed, and the editor simply takes the new
    // text. Then it changes while typed text is still unsaved, and since both sides touched the
    // same line, the outside text stays in the note and the typed one goes into a copy.
    void outsideChangesReachTheEditorAndAConflictIsAnnounced() {
        Pane p;
        p.open("A.md");
        QTest::qWait(20);
        {
            QFile f(p.env.abs("A.md"));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("# A\n\nedited in another program");
        }
        QTRY_COMPARE_WITH_TIMEOUT(p.pane->blockEditorState()->widget().markdown,
                                  QStringLiteral("# A\n\nedited in another program"), 1000);

        // Typing in the source field while the file changes again: both texts stay. The save
        // waits its real half second, so the outside write lands first.
        p.env.c().read(timeScaleProvider).setFactor(1.0);
        p.pane->_toggleSourceMode();
        QPlainTextEdit* field = p.pane->sourceBody()->field();
        field->setFocus();
        field->moveCursor(QTextCursor::End);
        QTest::keyClicks(field, " mine");
        {
            QFile f(p.env.abs("A.md"));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("# A\n\ntheirs");
        }
        // The notice is the last thing the person sees of this, so it is awaited first. Then the
        // file and the field must both show the outside text, without the typed word.
        QTRY_VERIFY(snackText(p.window.get()).contains(QStringLiteral("conflicted copy")));
        QTRY_COMPARE(p.env.get("A.md"), QByteArray("# A\n\ntheirs"));
        QTRY_COMPARE(field->toPlainText(), QStringLiteral("# A\n\ntheirs"));
        bool copied = false;
        // The rest of the copy's name varies, so the folder is searched with a pattern. The copy
        // must hold the full text as the person had it, including the earlier outside change on
        // which the typing was based.
        for (const QString& name : QDir(p.env.root()).entryList({"A (conflicted copy *.md"}))
            copied = copied || p.env.get(name) == "# A\n\nedited in another program mine";
        QVERIFY(copied);
    }

    // Another program swaps the paragraph being typed in with the next one between two key
    // presses: the keys typed afterwards go on in the person's paragraph.
    void keysAfterAnotherProgramSwapsParagraphsGoOnInThePersonsOne() {
        Pane p;
        p.env.put("C.md", "# C\n\nfirst paragraph\n\nsecond paragraph");
        p.open("C.md");
        PellumBlockEditorState* editor = p.pane->blockEditorState();
        QVERIFY(editor);
        // Block 0 is the heading, so this is "first paragraph". The typed word goes to its end and
        // is saved before the other program writes, so there is nothing to merge, only a new
        // order.
        editor->focusBlock(editor->blocks()[1].id());
        QTRY_VERIFY(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()));
        QTest::keyClicks(QApplication::focusWidget(), " typed");
        waitForTask(p.md().flushPendingSave());
        QCOMPARE(p.env.get("C.md"), QByteArray("# C\n\nfirst paragraph typed\n\nsecond paragraph"));
        QTest::qWait(20);
        {
            QFile f(p.env.abs("C.md"));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("# C\n\nsecond paragraph\n\nfirst paragraph typed");
        }
        QTRY_COMPARE_WITH_TIMEOUT(editor->widget().markdown,
                                  QStringLiteral("# C\n\nsecond paragraph\n\nfirst paragraph typed"), 1000);
        QCoreApplication::processEvents();
        QTRY_VERIFY(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()));
        // The paragraph is now the last block. The caret has to follow the text and not the
        // block's number: by number, " on" would have gone into "second paragraph".
        QTest::keyClicks(QApplication::focusWidget(), " on");
        QCOMPARE(p.md().activeContent(),
                 QStringLiteral("# C\n\nsecond paragraph\n\nfirst paragraph typed on"));
    }

    // Notes made one after another (what Ctrl+N runs), each named in its title field and written
    // in: each new note shows only its own (empty) text, even when it takes the default name the
    // note before had until it was renamed, and each file ends holding only its own text.
    void newNotesInARowEachShowOnlyTheirOwnText_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    // A note made after a rename gets a path that another note had shortly before. Anything
    // remembered by path, such as an editor's text or a save still waiting, could then show up in
    // the wrong note, which is what the checks in each round look for.
    void newNotesInARowEachShowOnlyTheirOwnText() {
        QFETCH(QString, language);
        Pane p(language);
        const QStringList names{"First", "Second", "Third"};
        QString previousDefault;
        for (const QString& name : names) {
            fireAndForget(createQuickNewFile(p.env.c(), std::nullopt)); // what Ctrl+N runs
            QTRY_VERIFY(p.titleInput() && p.titleInput()->isVisible() && p.titleInput()->hasFocus());
            const QString made = QFileInfo(p.state().activeFile->path).fileName();
            if (!previousDefault.isEmpty()) QCOMPARE(made, previousDefault); // the name freed by the rename
            previousDefault = made;
            PellumBlockEditorState* editor = p.pane->blockEditorState();
            QVERIFY(editor);
            // A new note is one empty block. Text left from the note made before would show here,
            // before anything is typed.
            QCOMPARE(editor->blocks().size(), 1);
            QCOMPARE(editor->blocks().first().text(), QString());
            QCoreApplication::processEvents();
            p.titleInput()->selectAll();
            QTest::keyClicks(p.titleInput(), name);
            QTest::keyClick(p.titleInput(), Qt::Key_Return);
            QTRY_COMPARE(QFileInfo(p.state().activeFile->path).fileName(), name + ".md");
            // Enter in the title moves on into the note's text. The wait makes sure that the keys
            // below go to a block and not to the end of the name.
            QTRY_VERIFY(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()) &&
                        p.pane->blockEditorView()->isAncestorOf(QApplication::focusWidget()));
            QTest::keyClicks(QApplication::focusWidget(), name + " text");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTest::keyClicks(QApplication::focusWidget(), "line of " + name);
            // Enter starts a new block, and blocks are separated by a blank line in the file,
            // hence the two line breaks between the typed lines.
            QCOMPARE(p.md().activeContent(), name + " text\n\nline of " + name);
        }
        waitForTask(p.md().flushPendingSave());
        for (const QString& name : names)
            QCOMPARE(QString::fromUtf8(p.env.get(name + ".md")), name + " text\n\nline of " + name);
        // The default name was given up by the last rename. A late save to the old path would
        // create the file again.
        QVERIFY(!p.env.exists(previousDefault));
    }

    // The agent appends to the note being typed in: every key typed before, during and after its
    // write lands in the file beside the appended text, and the keyboard stays in the block.
    void typingWhileTheAgentAppendsToTheNoteKeepsEveryKey() {
        Pane p;
        p.open("A.md");
        PellumBlockEditorState* editor = p.pane->blockEditorState();
        QVERIFY(editor);
        editor->focusBlock(editor->blocks().last().id());
        QTRY_VERIFY(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()));
        QWidget* field = QApplication::focusWidget();
        QString typed = QStringLiteral(" one");
        QTest::keyClicks(field, typed);

        MarkdownWriteDocumentTool tool(AgentRefReader::from(p.env.c()));
        bool written = false;
        bool ok = false;
        // The lambda captures nothing and gets pointers instead. Its parameters are copied into
        // the coroutine's own storage, while captures would live in the lambda object, which is
        // gone once this statement ends although the coroutine still runs.
        fireAndForget([](MarkdownWriteDocumentTool* t, bool* done, bool* okOut) -> QCoro::Task<> {
            auto running = t->execute(Json{{"fileName", "A"}, {"content", "added by the agent"}, {"mode", "append"}});
            const ToolExecutionResult r = co_await running;
            *okOut = r.success;
            *done = true;
        }(&tool, &written, &ok));
        // Types one letter, then gives the loop two milliseconds, until the tool reports that it
        // is done. The letters run from a to z and start over, so key 26 is an "a" again, and
        // typed collects them for the comparison; 2000 rounds bound the loop.
        for (int i = 0; !written && i < 2000; ++i) {
            const QString key = QString(QChar(u'a' + i % 26));
            // Comparing the pointer demands the very same field as before, not just a field with
            // the same text. A rebuilt one would lose the keys pressed during the change.
            QVERIFY2(QApplication::focusWidget() == field, "the keyboard left the block during the write");
            QTest::keyClicks(field, key);
            typed += key;
            QTest::qWait(2);
        }
        QVERIFY(written && ok);
        QTRY_VERIFY(editor->blocks().last().text() == QStringLiteral("added by the agent"));
        QVERIFY2(QApplication::focusWidget() == field, "the keyboard left the block after the write");
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" after"));
        typed += QStringLiteral(" after");
        // The typed keys all stay in the "alpha" paragraph and the added text forms a paragraph of
        // its own behind it, joined by a blank line.
        const QString expected = QStringLiteral("# A\n\nalpha") + typed + QStringLiteral("\n\nadded by the agent");
        QCOMPARE(p.md().activeContent(), expected);
        waitForTask(p.md().flushPendingSave());
        QTRY_COMPARE(QString::fromUtf8(p.env.get("A.md")), expected);
    }

    // Another program changes the open note: the editor shows its change where it is and keeps the
    // caret and the keyboard, so what is typed next lands; typing not saved yet is joined with the
    // change, or, when both changed the same line, kept in a conflict copy beside the note.
    void typingGoesOnThroughAnOutsideChange_data() {
        QTest::addColumn<bool>("saveFirst");    // the typing reached the file before the change
        QTest::addColumn<QByteArray>("outside"); // what the other program writes over "# A\n\nalpha typed"
        QTest::addColumn<QString>("shown");      // what the editor shows once the change is in
        QTest::addColumn<QString>("copy");       // what a conflict copy holds (none: "")
        // Saved typing is part of the file the other program starts from, so its text is taken as
        // it is. Unsaved typing is joined with the change when different lines are concerned: "#
        // Outside" from one side, "alpha typed" from the other. In the last row both changed the
        // same line, so the outside text wins the note and the typed one goes into a copy.
        QTest::newRow("saved typing, another line changed")
            << true << QByteArray("# Outside\n\nalpha typed") << "# Outside\n\nalpha typed" << "";
        QTest::newRow("saved typing, a line added")
            << true << QByteArray("# A\n\nfirst\n\nalpha typed") << "# A\n\nfirst\n\nalpha typed" << "";
        QTest::newRow("unsaved typing, another line changed")
            << false << QByteArray("# Outside\n\nalpha") << "# Outside\n\nalpha typed" << "";
        QTest::newRow("unsaved typing, the same line changed")
            << false << QByteArray("# A\n\ntheirs") << "# A\n\ntheirs" << "# A\n\nalpha typed";
    }
    void typingGoesOnThroughAnOutsideChange() {
        QFETCH(bool, saveFirst);
        QFETCH(QByteArray, outside);
        QFETCH(QString, shown);
        QFETCH(QString, copy);
        Pane p;
        // The save waits its real half second, so unsaved typing is still unsaved when the change lands.
        if (!saveFirst) p.env.c().read(timeScaleProvider).setFactor(1.0);
        p.open("A.md");
        PellumBlockEditorState* editor = p.pane->blockEditorState();
        QVERIFY(editor);
        editor->focusBlock(editor->blocks().last().id());
        QTRY_VERIFY(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()));
        QWidget* field = QApplication::focusWidget();
        QTest::keyClicks(field, QStringLiteral(" typed"));
        if (saveFirst) {
            waitForTask(p.md().flushPendingSave());
            QCOMPARE(p.env.get("A.md"), QByteArray("# A\n\nalpha typed"));
        }
        QTest::qWait(20);
        p.env.put("A.md", outside);
        // Waits for the editor itself rather than for the store, since the next keys are typed
        // into what the editor holds.
        QTRY_COMPARE(editor->lastEmittedMarkdown(), shown);
        QVERIFY2(QApplication::focusWidget() == field, "the keyboard left the block");
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" more"));
        // In the conflict row this gives "theirs more": the caret stays at the end of the block
        // although the text under it was replaced.
        const QString note = shown + QStringLiteral(" more");
        QCOMPARE(p.md().activeContent(), note);
        waitForTask(p.md().flushPendingSave());
        QTRY_COMPARE(QString::fromUtf8(p.env.get("A.md")), note);
        const QStringList copies = QDir(p.env.root()).entryList({"A (conflicted copy *.md"});
        if (copy.isEmpty()) {
            QVERIFY(copies.isEmpty());
        } else {
            // Exactly one copy: the same conflict must not be written again when the note is saved
            // afterwards.
            QCOMPARE(copies.size(), 1);
            QCOMPARE(QString::fromUtf8(p.env.get(copies.first())), copy);
        }
    }

    // A click in the space between two blocks of a note puts the caret in the nearest block: what
    // is typed next lands there, and Ctrl+E still switches to reading.
    void clickBetweenTwoBlocksPutsTheCaretInTheNearest_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("en, heading and paragraph") << "en" << QByteArray("# A\n\nalpha");
        QTest::newRow("zh, two paragraphs") << "zh" << QByteArray("第一段\n\n第二段");
        QTest::newRow("en, list items") << "en" << QByteArray("- one\n- two");
    }
    void clickBetweenTwoBlocksPutsTheCaretInTheNearest() {
        QFETCH(QString, language);
        QFETCH(QByteArray, text);
        Pane p(language);
        p.env.put("C.md", text);
        waitForTask(p.md().loadFiles());
        p.open("C.md");
        PellumBlockEditorState* editor = p.pane->blockEditorState();
        PellumBlockEditorView* view = p.pane->blockEditorView();
        QVERIFY(editor && view);
        // The person was typing in the note's last block.
        editor->focusBlock(editor->blocks().last().id());
        QTRY_VERIFY(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()));
        QTest::qWait(20);
        // Each block has a wrapper row named after its id. The rows are looked up on each call and
        // awaited, as they may not have been made yet.
        const auto row = [view, editor](int i) {
            return view->findChild<QWidget*>(QStringLiteral("pellum_block_wrap_") + editor->blocks().at(i).id());
        };
        QTRY_VERIFY(row(0) && row(1));
        QWidget* upper = row(0);
        QWidget* lower = row(1);
        QWidget* canvas = upper->parentWidget();
        // The points between the two texts that no text, field or button takes.
        std::optional<QPoint> gap;
        const int x = upper->geometry().center().x();
        // Goes down from the middle of the upper row to the middle of the lower one, both measured
        // in their common parent. The first point where childAt() finds nothing, or just a row's
        // own surface, is free space.
        for (int y = upper->geometry().center().y(); !gap && y < lower->geometry().center().y(); ++y) {
            QWidget* hit = canvas->childAt(x, y);
            if (!hit || hit == upper || hit == lower) gap = QPoint(x, y);
        }
        QVERIFY2(gap, "no space between the two blocks");
        QWidget* hit = canvas->childAt(*gap);
        // QTest sends the click straight to the widget it is given, without asking which one lies
        // at that point. So the widget a real click would meet is worked out first, and the point
        // is translated into its coordinates.
        QWidget* target = hit ? hit : canvas;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(canvas, *gap));
        QTRY_VERIFY(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()) &&
                    view->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Z"));
        QVERIFY2(p.md().activeContent().contains(u'Z'), qPrintable(p.md().activeContent()));
        // One character more than before: the letter went in once, and the click itself neither
        // split a block nor added one.
        QCOMPARE(p.md().activeContent().size(), QString::fromUtf8(text).size() + 1);
        p.ctrlE();
        QCOMPARE(p.pane->effectiveMode(), Mode::read);
    }

    void leavingTextThatCouldNotBeSavedAsks() {
        Pane p;
        const QString locked = p.env.abs("locked");
        const LockedFolder restore{locked};
        QPlainTextEdit* field = typeIntoNoteThatCannotBeSaved(p);
        if (!field) return;

        // Home asks; Escape stays on the note with its text.
        QTest::mouseClick(p.find<QToolButton>("markdown_home_btn"), Qt::LeftButton);
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = p.window->findChild<QDialog*>("unsaved_note_dialog")) && dialog->isVisible());
        QTest::keyClick(dialog, Qt::Key_Escape);
        // The dialog may be deleted or merely hidden once it has been answered; both count as
        // gone.
        QTRY_VERIFY(!p.window->findChild<QDialog*>("unsaved_note_dialog") ||
                    !p.window->findChild<QDialog*>("unsaved_note_dialog")->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(p.state().activeFile);
        QCOMPARE(field->toPlainText(), QStringLiteral("C typed"));

        // Asked again once the folder takes files: "Save again" writes the text and leaves.
        makeWritable(locked);
        // The first answer must not have used up the question: the note is still unsaved, so home
        // asks again. The folder takes files by now, so this time saving succeeds and the note is
        // left.
        QTest::mouseClick(p.find<QToolButton>("markdown_home_btn"), Qt::LeftButton);
        QPushButton* again = nullptr;
        QTRY_VERIFY((again = p.window->findChild<QPushButton*>("unsaved_note_save_again")) &&
                    again->isVisible());
        QTest::mouseClick(again, Qt::LeftButton);
        QTRY_VERIFY(!p.state().activeFile);
        QCOMPARE(p.env.get("locked/C.md"), QByteArray("C typed"));
    }

    void questionAboutALongNameStaysInsideTheWindow_data() {
        // Both names are valid, so the notes can exist: 240 letters with ".md" are 243 bytes, 77
        // characters of three bytes each with ".md" are 234. They are very wide when written on
        // one line, though.
        QTest::addColumn<QString>("title");
        QTest::newRow("240 letters") << QString(240, u'n');
        QTest::newRow("77 characters") << QString(77, QChar(0x7B14));
    }
    void questionAboutALongNameStaysInsideTheWindow() {
        // Quitting with text that could not be saved asks first: the question fits the window with
        // every button on it, whatever the length of the note's name, and Escape stays.
        QFETCH(QString, title);
        Pane p;
        const QString rel = QStringLiteral("locked/") + title + QStringLiteral(".md");
        p.env.put(rel, "C");
        waitForTask(p.md().loadFiles());
        p.open(rel);
        const LockedFolder restore{p.env.abs("locked")};
        if (!makeUnwritable(p.env.abs("locked"))) QSKIP("this system cannot make a folder unwritable");
        // Changes the document directly and flushes by hand, which makes the save fail at once
        // instead of after a delay. The document then has to report that leaving needs a question.
        p.md().document().edit("C typed");
        QVERIFY(!waitForTask(p.md().document().flush()));
        QVERIFY(p.md().document().needsLeaveQuestion());

        // The close is started from the event loop, so the test can go on to look at the dialog
        // even if close() waits for the answer.
        QTimer::singleShot(0, p.window.get(), [&p] { p.window->close(); });
        // Becomes null when the dialog is deleted, so the guard below can tell an open question
        // from one already answered. The guard is declared after the Pane and therefore runs
        // before the window is destroyed.
        QPointer<QDialog> dialog;
        // A question still open when a check fails is answered before the pane goes.
        const auto answerLeftOpen = qScopeGuard([&dialog] {
            if (dialog) dialog->reject();
            QCoreApplication::processEvents();
        });
        QTRY_VERIFY((dialog = p.window->findChild<QDialog*>("unsaved_note_dialog")) && dialog->isVisible());
        QTest::qWait(20);
        // A dialog's frame geometry is in screen coordinates, so the window's area is brought into
        // the same system before the two are compared.
        const QRect window(p.window->mapToGlobal(QPoint(0, 0)), p.window->size());
        const QRect card = dialog->frameGeometry();
        QVERIFY2(
            window.contains(card),
            qPrintable(
                QStringLiteral("%1 px wide in a window of %2 px").arg(card.width()).arg(window.width())));
        for (const char* name : {"unsaved_note_cancel", "unsaved_note_discard", "unsaved_note_save_again"}) {
            QPushButton* button = dialog->findChild<QPushButton*>(name);
            QVERIFY(button && button->isVisible());
            // A button can be reported as visible and yet lie partly outside the dialog. Its
            // rectangle is therefore mapped into the dialog and must fit inside.
            QVERIFY2(dialog->rect().contains(QRect(button->mapTo(dialog, QPoint(0, 0)), button->size())),
                     name);
        }
        // Escape, sent where the keyboard is, stays on the note.
        QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : p.window.get();
        QTest::keyClick(keys, Qt::Key_Escape);
        QTRY_VERIFY(!p.window->findChild<QDialog*>("unsaved_note_dialog") ||
                    !p.window->findChild<QDialog*>("unsaved_note_dialog")->isVisible());
        QVERIFY(p.window->isVisible());
        QVERIFY(p.state().activeFile);
        QCOMPARE(p.md().activeContent(), QStringLiteral("C typed"));
    }

    void keyboardStaysInTheNoteWhenTheQuestionStays_data() {
        QTest::addColumn<bool>("source");
        QTest::addColumn<QString>("answer");
        for (const bool source : {false, true}) {
            const char* mode = source ? "source, " : "blocks, ";
            QTest::addRow("%sCancel button", mode) << source << "cancel";
            QTest::addRow("%sEscape", mode) << source << "escape";
            QTest::addRow("%ssave again fails", mode) << source << "again";
        }
    }
    // Clicking home moves the keyboard onto the button, and then the question takes it. Whichever
    // way the person ends up staying, the keyboard must return to the text field it came from,
    // with the caret where it was, and not to the button.
    void keyboardStaysInTheNoteWhenTheQuestionStays() {
        QFETCH(bool, source);
        QFETCH(QString, answer);
        Pane p;
        const LockedFolder restore{p.env.abs("locked")};
        const auto inEditor = [&p] {
            auto* field = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
            return field && p.pane->isAncestorOf(field) && field->isVisible();
        };
        if (source) {
            if (!typeIntoNoteThatCannotBeSaved(p)) return;
        } else {
            // The source case uses the shared helper; the block case repeats its steps with the
            // block editor, since the helper types into the source field. Both end with "C typed"
            // unsaved and the keyboard in the text.
            p.env.put("locked/C.md", "C");
            waitForTask(p.md().loadFiles());
            p.open("locked/C.md");
            if (!makeUnwritable(p.env.abs("locked"))) QSKIP("this system cannot make a folder unwritable");
            QVERIFY(p.pane->blockEditorState());
            p.pane->blockEditorState()->focusFirstBlock();
            QTRY_VERIFY(inEditor());
            QTest::keyClicks(QApplication::focusWidget(), " typed");
            QTRY_VERIFY(p.md().document().saveFailed());
        }
        QVERIFY(inEditor());
        QCOMPARE(p.md().activeContent(), QStringLiteral("C typed"));

        // Leaving the note asks; the click gives the home button the keyboard.
        QTest::mouseClick(p.find<QToolButton>("markdown_home_btn"), Qt::LeftButton);
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = p.window->findChild<QDialog*>("unsaved_note_dialog")) && dialog->isVisible());
        if (answer == "cancel") {
            QPushButton* cancel = dialog->findChild<QPushButton*>("unsaved_note_cancel");
            cancel->setFocus();
            QTest::keyClick(cancel, Qt::Key_Space);
        } else if (answer == "escape") {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            // The folder is still locked, so this save fails again. The dialog closes all the
            // same, the note stays open and the document must still report the failure.
            QTest::keyClick(dialog->findChild<QPushButton*>("unsaved_note_save_again"), Qt::Key_Space);
        }
        QTRY_VERIFY(!p.window->findChild<QDialog*>("unsaved_note_dialog") ||
                    !p.window->findChild<QDialog*>("unsaved_note_dialog")->isVisible());
        QTRY_VERIFY(p.md().document().saveFailed());
        QVERIFY(p.state().activeFile);
        QTRY_VERIFY(inEditor());
        // What the person types next lands in the note, where the caret was.
        QTest::keyClicks(QApplication::focusWidget(), " more");
        QCOMPARE(p.md().activeContent(), QStringLiteral("C typed more"));
    }

    void notesOpenedFromTheHomeTakeTheKeyboard_data() {
        QTest::addColumn<QString>("pill");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("expected");
        // %1 stands for today's daily note title.
        QTest::newRow("new daily note") << "markdown_home_daily_pill" << QString() << "# %1\n\nhello\n";
        QTest::newRow("daily note with a heading last") << "markdown_home_daily_pill"
                                                        << "# %1\n\n## Morning"
                                                        << "# %1\n\n## Morning\n\nhello";
        QTest::newRow("daily note with a paragraph last") << "markdown_home_daily_pill"
                                                          << "# %1\n\nwoke up"
                                                          << "# %1\n\nwoke up\n\nhello";
        // A recent note opens at its top, entered as Tab enters the editor.
        QTest::newRow("recent row") << "markdown_home_recent_row" << QString() << "# Bhello\n\nbeta";
    }
    void notesOpenedFromTheHomeTakeTheKeyboard() {
        QFETCH(QString, pill);
        QFETCH(QString, existing);
        QFETCH(QString, expected);
        Pane p;
        EnterPressesButtons enter;
        qApp->installEventFilter(&enter);
        // Asked from the same settings and clock the app uses, so the file written below is the
        // one the button looks for. Where the pattern has no %1, arg() leaves the text unchanged,
        // as in the last row.
        const QString title = daily_note::resolveDailyNoteTitle(
            p.env.c().read(markdownHomeDecorProvider).state(), p.env.c().read(clockProvider).now().date());
        if (!existing.isEmpty())
            p.env.put(daily_note::kDiaryFolder + "/" + title + ".md", existing.arg(title).toUtf8(), 60);
        // B.md is the newest note: the first recent row.
        p.env.put("A.md", "# A\n\nalpha", 120);
        waitForTask(p.md().loadFiles());
        QCoreApplication::processEvents();

        // Keyboard only: Tab from the first pill to the control, Enter on it.
        QAbstractButton* target = nullptr;
        QTRY_VERIFY((target = p.find<QAbstractButton>(pill)) && target->isVisible());
        auto* first = p.find<QAbstractButton>("markdown_home_new_file_pill");
        first->setFocus(Qt::TabFocusReason);
        // Tab is pressed until the control has the focus, thirty times at most. If it cannot be
        // reached by keys, the comparison after the loop fails.
        for (int i = 0; i < 30 && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_Return);

        QTRY_VERIFY(p.state().activeFile);
        PellumBlockEditorView* editor = p.find<PellumBlockEditorView>("markdown_block_editor");
        QVERIFY(editor);
        QTRY_VERIFY(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()) &&
                    editor->isAncestorOf(QApplication::focusWidget()));
        // No click and no setFocus comes in between: opening the note alone has to bring the
        // keyboard into one of its blocks.
        QTest::keyClicks(QApplication::focusWidget(), "hello");
        QTRY_COMPARE(p.md().activeContent(), expected.arg(title));
        qApp->removeEventFilter(&enter);
    }

    // A new note made by keys is heard once, on its name field, which takes the keyboard straight
    // from where the person was (the home, or the text of another note).
    void newNoteIsHeardOnItsName_data() {
        QTest::addColumn<QString>("from");
        QTest::newRow("new file button on the home") << "markdown_home_new_file_pill";
        QTest::newRow("Ctrl+N on the home") << "markdown_home_decor_btn";
        QTest::newRow("Ctrl+N in a note's text") << "pellum_block_input_";
    }
    // The name field must be the first and only stop. A detour through the pane, the note's text
    // or a header button would be heard as a further focus event and make the list longer.
    void newNoteIsHeardOnItsName() {
        QFETCH(QString, from);
        test::AccessibilityEvents heard;
        Pane p;
        EnterPressesButtons enter;
        qApp->installEventFilter(&enter);
        if (from.startsWith(QLatin1String("pellum"))) {
            p.open("A.md");
            QVERIFY(p.pane->blockEditorState());
            p.pane->blockEditorState()->focusFirstBlock();
        } else {
            QTRY_VERIFY(p.find<QWidget>(from) && p.find<QWidget>(from)->isVisible());
            p.find<QWidget>(from)->setFocus(Qt::TabFocusReason);
        }
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->objectName().startsWith(from));
        heard.clear();
        // The button on the home is pressed by a real Enter; the two other rows start the same
        // creation directly, with the focus left where it is.
        if (from == QLatin1String("markdown_home_new_file_pill"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        else
            fireAndForget(createQuickNewFile(p.env.c(), std::nullopt)); // what Ctrl+N runs
        QTRY_VERIFY(p.titleInput() && p.titleInput()->isVisible() && p.titleInput()->hasFocus());
        QTest::qWait(20);
        QStringList said;
        for (const auto& e : heard.of(QAccessible::Focus))
            said << (e.object ? e.object->objectName() : QString()) + " '" + e.name + "'";
        QCOMPARE(said, QStringList{QStringLiteral("markdown_title_input 'Note title'")});
        qApp->removeEventFilter(&enter);
    }

    void closingTheWindowWithTextThatCouldNotBeSavedAsks() {
        Pane p;
        const QString locked = p.env.abs("locked");
        const LockedFolder restore{locked};
        QPlainTextEdit* field = typeIntoNoteThatCannotBeSaved(p);
        if (!field) return;

        // Gives the dialog while it is visible and null otherwise, so one function serves for
        // waiting until it opens, for sending keys to it and for waiting until it has gone.
        const auto dialogShown = [&p] {
            auto* d = p.window->findChild<QDialog*>("unsaved_note_dialog");
            return d && d->isVisible() ? d : nullptr;
        };
        // Closing the window asks; Escape keeps the window and the text.
        QVERIFY(!p.window->close());
        QTRY_VERIFY(dialogShown());
        QTest::keyClick(dialogShown(), Qt::Key_Escape);
        QTRY_VERIFY(!dialogShown());
        QCoreApplication::processEvents();
        QVERIFY(p.window->isVisible());
        QCOMPARE(field->toPlainText(), QStringLiteral("C typed"));

        // Asked again; discarding closes the window and the file keeps its saved text.
        QVERIFY(!p.window->close());
        QTRY_VERIFY(dialogShown());
        QTest::mouseClick(p.window->findChild<QPushButton*>("unsaved_note_discard"), Qt::LeftButton);
        QTRY_VERIFY(!p.window->isVisible());
        // Discarding drops " typed" for good. The file still has the last text that was really
        // saved, and nothing may write to it on the way out.
        QCOMPARE(p.env.get("locked/C.md"), QByteArray("C"));
    }

    void keystrokesDoNotRepublishTheTree() {
        Pane p;
        p.open("A.md");
        p.pane->_toggleSourceMode();
        QPlainTextEdit* field = p.pane->sourceBody()->field();
        field->setFocus();
        field->moveCursor(QTextCursor::End);
        int published = 0;
        // Counts how often the store announces a change. Typing must alter the note's text without
        // such an announcement, since each one would make its listeners run for a single letter.
        QObject::connect(&p.md(), &Listenable::changed, [&published] { ++published; });
        QTest::keyClicks(field, "typing along");
        QCOMPARE(published, 0);
        QCOMPARE(p.md().activeContent(), QStringLiteral("# A\n\nalphatyping along"));
        // The status line follows a moment later.
        QTRY_VERIFY(
            p.words().endsWith(QString::number(p.md().activeContent().size()) + QStringLiteral(" chars")));
    }

    void iconButtonsHaveAccessibleNames_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void iconButtonsHaveAccessibleNames() {
        QFETCH(QString, language);
        Pane p(language);
        p.open("A.md");
        // Three rounds: edit mode first, then read, then source, with the switch made at the end
        // of a round. Each mode shows other buttons, so the search is run afresh each time.
        for (int mode = 0; mode < 3; ++mode) {
            // The pane's own buttons (the block editor's rows are that editor's).
            for (QToolButton* b : p.window->findChildren<QToolButton*>()) {
                // Passes over buttons that are not shown, those of the editor and its toolbar, and
                // those that carry a text and no icon. What remains shows a picture alone, for
                // which a reader has nothing to say unless a name is set.
                if (!b->isVisibleTo(p.window.get()) || b->objectName().startsWith("pellum_") ||
                    (!b->text().isEmpty() && b->icon().isNull()))
                    continue;
                QVERIFY2(!b->accessibleName().isEmpty(), qPrintable(b->objectName()));
            }
            if (mode == 0) p.pane->_toggleReadEditMode();
            if (mode == 1) p.pane->_toggleSourceMode();
        }
        QCOMPARE(p.find<QToolButton>("markdown_home_btn")->accessibleName(),
                 language == "zh" ? QStringLiteral("工作区主页") : QStringLiteral("Workspace Home"));
        QCOMPARE(p.find<QToolButton>("markdown_export_btn")->accessibleName(),
                 language == "zh" ? QStringLiteral("分享与导出") : QStringLiteral("Share & Export"));
    }
};

// Makes the main function with a QApplication, which the widgets need. The generated file is
// included below it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMarkdownWorkspace)
#include "tst_markdown_workspace.moc"
