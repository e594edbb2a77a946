/*
 * Drives a Markdown source editor through key clicks, input method events, button clicks and
 * loaded texts, then checks the text, the caret, the slash menu and what the editor hands out. The
 * first tables call the slash menu's transition functions directly, without a widget. Most later
 * tests build a fresh Window, which finds the inner field and records each emitted body text, so
 * an edit can be followed from the key press through the editor's value to the host. The tests on
 * long texts also depend on the event loop: the rest of the styling or filling comes in after
 * loadText returns, while events are processed.
 */
#include "core/text_scale.h"
#include "core/theme_data.h"
#include "plugins/markdown/pellum_block_menus.h"
#include "plugins/markdown/pellum_editor_toolbar.h"
#include "plugins/markdown/source/markdown_source_editor.h"
#include "plugins/markdown/source/markdown_source_field.h"
#include "providers/font_settings_provider.h"
#include "widgets/scaled_font.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

using namespace kv;

// Test table columns, QFETCH and the arguments kept by QSignalSpy all travel in a QVariant, which
// needs these types declared. The macro specialises a Qt template, so the lines stand at global
// scope and spell out the kv namespace.
Q_DECLARE_METATYPE(std::optional<kv::SlashCommandMatch>)
Q_DECLARE_METATYPE(kv::SourceSlashState)
Q_DECLARE_METATYPE(kv::SourceSlashKey)

namespace {

// Builds the match for a slash at start with the query right behind it. The end is exclusive and
// counts the slash itself: match(3, "h") covers offsets 3 and 4, so its end is 3 + 1 + 1 = 5.
SlashCommandMatch match(qsizetype start, const QString& query) {
    return {start, start + 1 + query.size(), query};
}

// An open state: a match is present and dismissedStart keeps its default. Rows that need both a
// match and an earlier dismissal set dismissedStart themselves.
SourceSlashState openAt(qsizetype start, const QString& query, int highlight = 0) {
    SourceSlashState s;
    s.match = match(start, query);
    s.highlightIndex = highlight;
    return s;
}

// A state closed by the person: it has no match but remembers the offset of the slash, which is
// what tells it from a plain closed state.
SourceSlashState dismissedAt(qsizetype start) {
    SourceSlashState s;
    s.dismissedStart = start;
    return s;
}

/// A window with the editor and a line edit beside it, so a test sees whether focus moves.
struct Window {
    // Owns the line edit and the editor as child widgets, so the plain pointers below stay valid
    // as long as this member does.
    QWidget window;
    QLineEdit* other;
    MarkdownSourceEditor* editor;
    QPlainTextEdit* field;
    QStringList handed; ///< every text handed to the store

    // The strings are set before the field is looked up and before anything is typed, so a test in
    // either language starts with its labels in place.
    explicit Window(AppStrings strings = AppStrings::chinese()) {
        auto* layout = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        layout->addWidget(other);
        editor = new MarkdownSourceEditor(&window);
        editor->setStrings(strings);
        layout->addWidget(editor, 1);
        // Found by object name among the editor's descendants. Every helper below uses this
        // pointer without a check, so renaming the field breaks all tests that build a Window.
        field = editor->findChild<QPlainTextEdit*>(QStringLiteral("markdown_body_input"));
        // The lambda keeps this, which stays valid because the QWidget member makes Window
        // impossible to copy or move. It appends instead of overwriting, so tests can check how
        // many texts were handed out as well as the last one.
        QObject::connect(editor, &MarkdownSourceEditor::bodyEdited,
                         [this](const QString& text) { handed << text; });
        window.resize(900, 600);
    }

    // Needed only by tests that look at focus, geometry or scrolling; the others send events
    // straight to the field of a hidden window. Returns false if the window does not become active
    // or the field does not take the focus, so callers wrap it in QVERIFY.
    bool show() {
        window.show();
        QApplication::setActiveWindow(&window);
        if (!QTest::qWaitForWindowActive(&window)) return false;
        field->setFocus();
        return field->hasFocus();
    }

    // Sends text as key clicks, with each line break as a press of Return, so it passes through
    // the same Enter handling as a person's key. Text typed after a list line therefore gains a
    // marker: "\nnext" behind "- first item" ends up as "\n- next".
    void type(const QString& text) {
        const QStringList lines = text.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Return goes between lines, not after each one: "a\nb" splits in two and gives one
            // press, and "\n" alone gives two empty lines and also one press.
            if (i > 0) QTest::keyClick(field, Qt::Key_Return);
            QTest::keyClicks(field, lines.at(i));
        }
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(field, k, mods); }
    // The offset counts UTF-16 units with one for each line break, the same count that QString
    // positions use after line ends are normalised. Setting the position without KeepAnchor also
    // drops any selection.
    void setCaret(int offset) {
        QTextCursor c = field->textCursor();
        c.setPosition(offset);
        field->setTextCursor(c);
    }
    // Qt returns U+2029 instead of a line break in selectedText(), so compare this only with
    // selections inside one line.
    QString selected() const { return field->textCursor().selectedText(); }
};

/// A text of over three million characters: a list line first, then lines of mixed kinds with
/// "\r\n" ends among them, and a line of emoji far longer than a piece of the field's filling.
QString hugeText() {
    // The first line is 12 characters long, and the test that presses Enter at caret 12 relies on
    // that to stand right at the end of a list item.
    QString out = QStringLiteral("- first item\n");
    // Room for the 3,200,000 units at which the loop stops, the line that crosses that limit and
    // the closing line, so the string need not grow on the way.
    out.reserve(3'300'000);
    for (int i = 0; out.size() < 3'200'000; ++i) {
        // Each emoji takes two UTF-16 units, so this line holds 300,000 units without a line
        // break. A piece cut inside it cannot end at a line end, and a cut could fall between the
        // two halves of a character.
        if (i == 4000) out += QString(QStringLiteral("😀")).repeated(150'000) + u'\n';
        out += i % 7 == 0   ? QStringLiteral("## 第 %1 节 Section\r\n").arg(i)
               : i % 3 == 0 ? QStringLiteral("- [ ] task %1 with **bold** and 中文\n").arg(i)
                            : QStringLiteral("Line %1: plain text with `code` and *emphasis*.\n").arg(i);
    }
    return out + QStringLiteral("Last line");
}

} // namespace

// A slot whose name ends in _data fills the table for the slot of the same name, which then runs
// once for each row. The class has no fields, so nothing passes from one test to the next through
// it.
class TestMarkdownSourceEditor : public QObject {
    Q_OBJECT
private slots:
    // ---- the slash menu's rules, as pure functions

    void slashStateFollowsTheDetector_data() {
        // Columns are the state before, what the detector found in the text, the number of menu
        // rows for that query, and the state expected after.
        QTest::addColumn<SourceSlashState>("before");
        QTest::addColumn<std::optional<SlashCommandMatch>>("found");
        QTest::addColumn<int>("rows");
        QTest::addColumn<SourceSlashState>("after");

        // A match in a closed state opens the menu with the first row highlighted.
        QTest::newRow("closed opens")
            << SourceSlashState{} << std::optional(match(3, "h")) << 5 << openAt(3, "h");
        // A longer query leaves fewer rows: highlight 7 with two rows left must become 1, the last
        // valid index, or it would point past the end of the list.
        QTest::newRow("highlight clamped to the rows")
            << openAt(0, "", 7) << std::optional(match(0, "he")) << 2 << openAt(0, "he", 1);
        // With no rows the last index would be -1, so the highlight is held at 0. The state still
        // counts as open, since the match is there.
        QTest::newRow("no rows highlights the first")
            << openAt(0, "x", 3) << std::optional(match(0, "xq")) << 0 << openAt(0, "xq", 0);
        // The detector still finds the slash at 4 while its query grows. Because that start equals
        // the dismissed one, the match is dropped and the menu stays shut.
        QTest::newRow("dismissed stays behind its slash")
            << dismissedAt(4) << std::optional(match(4, "abc")) << 3 << dismissedAt(4);
        // The slash at 9 is not the dismissed one at 4, so it opens. The expected state carries
        // both values: opening elsewhere does not forget the dismissal.
        QTest::newRow("another slash reopens") << dismissedAt(4) << std::optional(match(9, "")) << 19 << [] {
            SourceSlashState s = openAt(9, "");
            s.dismissedStart = 4;
            return s;
        }();
        // The highlight goes back to 0 along with the match, so the next menu does not start on a
        // row chosen in this one.
        QTest::newRow("open closes without a match")
            << openAt(2, "h", 1) << std::optional<SlashCommandMatch>() << 0 << SourceSlashState{};
        // Once no slash is found the dismissal is forgotten too. Otherwise a new slash typed later
        // at the same offset 2 would be taken for the dismissed one.
        QTest::newRow("dismissed closes without a match")
            << dismissedAt(2) << std::optional<SlashCommandMatch>() << 0 << SourceSlashState{};
    }
    void slashStateFollowsTheDetector() {
        QFETCH(SourceSlashState, before);
        QFETCH(std::optional<SlashCommandMatch>, found);
        QFETCH(int, rows);
        QFETCH(SourceSlashState, after);
        // The state is compared field by field, so a failure names the part that differs.
        const SourceSlashState got = sourceSlashAfterChange(before, found, rows);
        QCOMPARE(got.match, after.match);
        QCOMPARE(got.highlightIndex, after.highlightIndex);
        QCOMPARE(got.dismissedStart, after.dismissedStart);
    }

    void slashKeys_data() {
        QTest::addColumn<SourceSlashState>("before");
        QTest::addColumn<SourceSlashKey>("key");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<SourceSlashState>("after");
        QTest::addColumn<int>("run"); ///< index of the row run, -1 for none

        // With four rows, moving up from 0 lands on 3, and the next row of the table takes 3 back
        // to 0 on the way down.
        QTest::newRow("up on the first row wraps to the last")
            << openAt(0, "") << SourceSlashKey::up << 4 << true << openAt(0, "", 3) << -1;
        QTest::newRow("down on the last row wraps to the first")
            << openAt(0, "", 3) << SourceSlashKey::down << 4 << true << openAt(0, "", 0) << -1;
        // Running a row leaves the state open and unchanged. The menu closes later, when the edit
        // made by the action removes the slash from the text.
        QTest::newRow("enter runs the highlighted row")
            << openAt(0, "", 2) << SourceSlashKey::enter << 4 << true << openAt(0, "", 2) << 2;
        // Not handled means the key goes on to the field, so Enter still breaks the line when the
        // query matches no command.
        QTest::newRow("enter without rows falls through")
            << openAt(0, "zz") << SourceSlashKey::enter << 0 << false << openAt(0, "zz") << -1;
        QTest::newRow("arrows without rows fall through")
            << openAt(0, "zz") << SourceSlashKey::down << 0 << false << openAt(0, "zz") << -1;
        // Escape swaps the match for its start offset: the highlight is reset and 5 is kept, so
        // that further typing behind this slash does not reopen the menu.
        QTest::newRow("escape dismisses")
            << openAt(5, "q", 1) << SourceSlashKey::escape << 4 << true << dismissedAt(5) << -1;
        // A dismissed menu must not swallow keys, not even the Escape that dismissed it.
        QTest::newRow("keys pass while closed")
            << dismissedAt(5) << SourceSlashKey::escape << 4 << false << dismissedAt(5) << -1;
    }
    void slashKeys() {
        QFETCH(SourceSlashState, before);
        QFETCH(SourceSlashKey, key);
        QFETCH(int, rows);
        QFETCH(bool, handled);
        QFETCH(SourceSlashState, after);
        QFETCH(int, run);
        // The rows are cut from the front of the real command list, so an index into the shortened
        // list is also valid in the full one, and the run column can be looked up there. A count
        // of 0 gives an empty list.
        const QList<PellumBlockCommandItem> all = buildPellumCommandItems(AppStrings::english());
        const SourceSlashKeyOutcome out = sourceSlashAfterKey(before, key, all.mid(0, rows));
        QCOMPARE(out.handled, handled);
        QVERIFY(out.state == after);
        QCOMPARE(out.run.has_value(), run >= 0);
        // Guarded because run is -1 in the rows that expect no action, and there is then neither a
        // value in out.run nor a row at that index.
        if (run >= 0) QCOMPARE(*out.run, all.at(run).action);
    }

    // ---- typing in the field

    void slashMenuOpensWhereACommandCanStart_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("query");
        // Each typed text ends at the caret, so the test can work out the offsets from its length:
        // "note /he" has 8 characters and a query of 2, which puts the slash at 8 - 2 - 1 = 5 and
        // the end at 8.
        QTest::newRow("line start") << "/" << true << "";
        QTest::newRow("after a blank") << "note /he" << true << "he";
        QTest::newRow("second line") << "abc\n/to" << true << "to";
        QTest::newRow("after a letter") << "a/b" << false << "";
        // Neither slash may open the menu: the first follows a colon and the second follows a
        // slash, not a blank or a line start.
        QTest::newRow("web address") << "see http://x" << false << "";
        // Together with the next row this fixes the limit: 24 characters after the slash still
        // count as a query, and the 25th closes the menu.
        QTest::newRow("24 characters") << "/" + QString(24, u'q') << true << QString(24, u'q');
        QTest::newRow("25 characters") << "/" + QString(25, u'q') << false << "";
        QTest::newRow("a blank in the query") << "/ab c" << false << "";
    }
    void slashMenuOpensWhereACommandCanStart() {
        QFETCH(QString, typed);
        QFETCH(bool, open);
        QFETCH(QString, query);
        Window w;
        w.type(typed);
        QCOMPARE(w.editor->slashMatch().has_value(), open);
        // The window is never shown here, so isVisible() would be false in every row.
        // isVisibleTo() tells whether the card would appear if the window did.
        QCOMPARE(w.editor->slashCard()->isVisibleTo(&w.window), open);
        if (open) {
            QCOMPARE(w.editor->slashMatch()->query, query);
            QCOMPARE(w.editor->slashMatch()->end, typed.size());
            QCOMPARE(w.editor->slashMatch()->start, typed.size() - query.size() - 1);
        }
    }

    void enterRunsTheHighlightedRowAndTypesNothing() {
        Window w;
        QSignalSpy spy(w.editor, &MarkdownSourceEditor::insertActionRequested);
        w.type(QStringLiteral("x /"));
        const QList<PellumBlockCommandItem> rows = w.editor->slashRows();
        // The steps below go to the last row and then to the second. With more than two rows these
        // differ, so a wrap that went wrong cannot pass by chance.
        QVERIFY(rows.size() > 2);
        // The highlight starts at 0, so Up wraps to the last row, the first Down wraps back to 0
        // and the second reaches 1.
        w.key(Qt::Key_Up);
        QCOMPARE(w.editor->slashHighlightIndex(), int(rows.size()) - 1);
        w.key(Qt::Key_Down);
        w.key(Qt::Key_Down);
        QCOMPARE(w.editor->slashHighlightIndex(), 1);
        QCOMPARE(w.editor->slashCard()->params().highlightedIndex, 1);
        w.key(Qt::Key_Return);
        // The editor only asks its host to act. The slash stays in the text until the host takes
        // it out, and the signal carries the match so that the host knows which range to replace.
        QCOMPARE(w.editor->text(), QStringLiteral("x /"));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).value<PellumInsertAction>(), rows.at(1).action);
        const auto shown = spy.at(0).at(1).value<std::optional<SlashCommandMatch>>();
        QVERIFY(shown.has_value());
        QCOMPARE(*shown, (SlashCommandMatch{2, 3, QString()}));

        // The insert action replaces the query through the editor; the menu then closes.
        TextEditingValue v = w.editor->value();
        // Plays the host's part: removing offsets 2 to 3 from "x /" leaves "x " with the caret at
        // 2. Text and selection change in one value, so the caret is never left pointing past the
        // shortened text.
        v.text.remove(shown->start, shown->end - shown->start);
        v.selectionBase = v.selectionExtent = shown->start;
        w.editor->applyBodyEdit(v);
        QVERIFY(!w.editor->slashMatch());
        QVERIFY(!w.editor->slashCard()->isVisibleTo(&w.window));
    }

    void enterWithoutRowsTypesALineBreak() {
        Window w;
        QSignalSpy spy(w.editor, &MarkdownSourceEditor::insertActionRequested);
        w.type(QStringLiteral("/zzzq"));
        // The menu is open with nothing in it: a query without matching commands keeps the match
        // and the card's empty list, and only Enter behaves differently.
        QVERIFY(w.editor->slashMatch());
        QVERIFY(w.editor->slashRows().isEmpty());
        QCOMPARE(w.editor->slashCard()->params().items.size(), 0);
        w.key(Qt::Key_Return);
        QCOMPARE(spy.size(), 0);
        QCOMPARE(w.editor->text(), QStringLiteral("/zzzq\n"));
        QVERIFY(!w.editor->slashMatch());
    }

    void escapeKeepsTheMenuClosedUntilANewSlash() {
        Window w;
        w.type(QStringLiteral("/h"));
        w.key(Qt::Key_Escape);
        QVERIFY(!w.editor->slashMatch());
        // The state remembers offset 0, which is a valid start and must not be mistaken for no
        // dismissal.
        QCOMPARE(w.editor->dismissedSlashStart(), qsizetype(0));
        w.type(QStringLiteral("ead"));
        QVERIFY(!w.editor->slashMatch());
        QCOMPARE(w.editor->text(), QStringLiteral("/head"));
        // The blank ends the query, so the detector finds no match and the phase goes from
        // dismissed to closed. The text is now "/head ", six characters, which is why the next
        // slash is found at 6.
        w.type(QStringLiteral(" "));
        QCOMPARE(w.editor->slashState().phase(), SourceSlashState::Phase::closed);
        w.type(QStringLiteral("/"));
        QVERIFY(w.editor->slashMatch());
        QCOMPARE(w.editor->slashMatch()->start, qsizetype(6));
    }

    void cardCloseButtonDismisses() {
        Window w;
        w.type(QStringLiteral("/"));
        auto* close = w.editor->slashCard()->findChild<QAbstractButton*>();
        QVERIFY(close);
        close->click();
        // The button must lead to dismissed, as Escape does, and not to closed: the slash is still
        // in the text and would open the menu again at the next key.
        QCOMPARE(w.editor->slashState().phase(), SourceSlashState::Phase::dismissed);
        QVERIFY(!w.editor->slashCard()->isVisibleTo(&w.window));
    }

    void preeditOpensNothing() {
        Window w;
        // Pre-edit text is only shown at the caret and is not yet part of the document, so a slash
        // still being composed must not count as typed.
        QInputMethodEvent preedit(QStringLiteral("/"), {});
        QCoreApplication::sendEvent(w.field, &preedit);
        QVERIFY(!w.editor->slashMatch());
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("/"));
        QCoreApplication::sendEvent(w.field, &commit);
        QVERIFY(w.editor->slashMatch());
        // Composing after the committed "/" closes it again until the pre-edit ends.
        QInputMethodEvent composing(QStringLiteral("h"), {});
        QCoreApplication::sendEvent(w.field, &composing);
        QVERIFY(w.editor->value().isComposing());
        QVERIFY(!w.editor->slashMatch());
    }

    void slashCardSitsAboveTheBottomLeft() {
        Window w;
        QVERIFY(w.show());
        w.type(QStringLiteral("/"));
        QWidget* card = w.editor->slashCard();
        QWidget* area = card->parentWidget();
        QCOMPARE(card->x(), 0);
        // QRect::bottom() is the last row inside the rectangle, one less than top plus height,
        // hence the + 1. The card ends 8 pixels above the lower edge of the area.
        QCOMPARE(card->geometry().bottom() + 1, area->height() - 8);
        QVERIFY(card->width() <= PellumSlashMenuCard::kMaxWidth);
        w.window.resize(900, 500);
        // Retried because the new layout may arrive with later events. The area's height is read
        // again at each try, so the card is compared with the resized area.
        QTRY_COMPARE(card->geometry().bottom() + 1, area->height() - 8);
    }

    void enterContinuesAndEndsLists_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("task") << "- [ ] task"
                              << "- [ ] task\n- [ ] ";
        QTest::newRow("indented bullet") << "  * item"
                                         << "  * item\n  * ";
        // The next number is calculated, not copied, and it may be wider than the last: 9 gives
        // 10.
        QTest::newRow("numbered") << "9. nine"
                                  << "9. nine\n10. ";
        QTest::newRow("quote") << "> said"
                               << "> said\n> ";
        // Enter on an item with nothing behind its marker ends the list: the marker goes and no
        // line break is added, so "a\n- [ ] " becomes "a\n".
        QTest::newRow("empty task loses its marker") << "a\n- [ ] "
                                                     << "a\n";
        QTest::newRow("plain line") << "plain"
                                    << "plain\n";
    }
    void enterContinuesAndEndsLists() {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        Window w;
        w.editor->loadText(typed);
        w.setCaret(int(typed.size()));
        w.key(Qt::Key_Return);
        QCOMPARE(w.editor->text(), expected);
        QCOMPARE(w.editor->value().selectionBase, expected.size());
        // The store must receive the finished text with its marker, and the editor's last known
        // value must agree with it, or a later comparison would start from a stale text.
        QCOMPARE(w.handed.last(), expected);
        QCOMPARE(w.editor->lastBodyValue().text, expected);
        // One undo takes back the line break and the marker together.
        w.key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.editor->text(), typed);
        QCOMPARE(w.handed.last(), typed);
    }

    void undoRestoringALineBreakAddsNoMarker() {
        Window w;
        w.editor->loadText(QStringLiteral("- a\nb"));
        // Offset 4 is the start of "b", so Backspace removes the line break and joins the two
        // lines. Undo then puts a line break back behind a list item, which must not be treated as
        // a press of Enter.
        w.setCaret(4);
        w.key(Qt::Key_Backspace);
        QCOMPARE(w.editor->text(), QStringLiteral("- ab"));
        w.key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.editor->text(), QStringLiteral("- a\nb"));
    }

    void tabIndentsAndKeepsTheFocus() {
        Window w;
        QVERIFY(w.show());
        w.editor->loadText(QStringLiteral("line"));
        w.key(Qt::Key_Tab);
        QCOMPARE(w.editor->text(), QStringLiteral("  line"));
        QCOMPARE(QApplication::focusWidget(), w.field);
        w.key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(w.editor->text(), QStringLiteral("line"));
        // With no indent left the key changes nothing, yet it must still be consumed: passed on,
        // Shift+Tab would move the focus out of the field.
        w.key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(w.editor->text(), QStringLiteral("line"));
        QCOMPARE(QApplication::focusWidget(), w.field);
        // Also while the slash menu is open.
        w.setCaret(4);
        w.type(QStringLiteral(" /"));
        QVERIFY(w.editor->slashMatch());
        // Tab keeps its meaning with the menu open: it indents the whole line by two blanks
        // although the caret is at the end, and does not pick a row.
        w.key(Qt::Key_Tab);
        QCOMPARE(w.editor->text(), QStringLiteral("  line /"));
        QCOMPARE(QApplication::focusWidget(), w.field);
    }

    // Tab indents in the field, so Ctrl+Tab goes on to the formatting bar under it and
    // Ctrl+Shift+Tab back out of the editor; Shift+Tab from the bar's first button, or Ctrl+Shift+Tab
    // from any, comes back to the field with its caret where it was. The text is not indented.
    void ctrlTabReachesTheToolbarAndComesBack() {
        Window w;
        QVERIFY(w.show());
        w.editor->loadText(QStringLiteral("line"));
        w.setCaret(2);
        auto* bar = w.editor->findChild<PellumEditorToolbar*>();
        QVERIFY(bar);
        w.key(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("pellum_toolbar_ai_btn"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("pellum_toolbar_plus_btn"));
        // The backward step is sent here as Tab with Shift held and further down as Backtab, since
        // a key press can arrive in either form. Both must lead to the same place.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), w.field);
        QCOMPARE(w.field->textCursor().position(), 2);
        w.key(Qt::Key_Tab, Qt::ControlModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), w.field);
        QCOMPARE(w.field->textCursor().position(), 2);
        w.key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), w.other);
        QCOMPARE(w.editor->text(), QStringLiteral("line"));
    }

    void toolbarStylesTheRawText_data() {
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("selected");
        // With nothing selected, an inline style inserts a sample word in the language of the
        // interface and selects it without the marks around it, so the next key replaces just the
        // word. Heading and task buttons add a prefix to the line and select nothing.
        QTest::newRow("bold zh") << true << "pellum_style_bold_btn"
                                 << "ab**加粗**"
                                 << "加粗";
        QTest::newRow("bold en") << false << "pellum_style_bold_btn"
                                 << "ab**Bold**"
                                 << "Bold";
        QTest::newRow("code") << true << "pellum_style_code_btn"
                              << "ab`code`"
                              << "code";
        // Of the two parts put in, the label is selected and not the address.
        QTest::newRow("link en") << false << "pellum_style_link_btn"
                                 << "ab[Link](url)"
                                 << "Link";
        QTest::newRow("heading") << true << "pellum_style_h2_btn"
                                 << "## ab"
                                 << "";
        QTest::newRow("todo") << false << "pellum_style_todo_btn"
                              << "- [ ] ab"
                              << "";
    }
    void toolbarStylesTheRawText() {
        QFETCH(bool, zh);
        QFETCH(QString, button);
        QFETCH(QString, expected);
        QFETCH(QString, selected);
        Window w(zh ? AppStrings::chinese() : AppStrings::english());
        w.editor->loadText(QStringLiteral("ab"));
        w.setCaret(2);
        auto* b = w.editor->toolbar()->findChild<QAbstractButton*>(button);
        QVERIFY2(b, qPrintable(button));
        b->click();
        QCOMPARE(w.editor->text(), expected);
        QCOMPARE(w.selected(), selected);
        QCOMPARE(w.handed.last(), expected);
        // Marks and sample word go in as one step: a single undo brings back "ab", and the store
        // is told about that as well.
        w.key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.editor->text(), QStringLiteral("ab"));
        QCOMPARE(w.handed.last(), QStringLiteral("ab"));
    }

    void toolbarInsertButtonsAskTheHost() {
        Window w;
        QSignalSpy insert(w.editor, &MarkdownSourceEditor::insertActionRequested);
        QSignalSpy turnInto(w.editor, &MarkdownSourceEditor::turnIntoRequested);
        QSignalSpy block(w.editor, &MarkdownSourceEditor::insertBlockRequested);
        // QVERIFY2 returns from the function it stands in, here the lambda. A missing button is
        // recorded as a failure and its click is skipped, while the test itself runs on.
        auto click = [&](const char* key) {
            auto* b = w.editor->toolbar()->findChild<QAbstractButton*>(QString::fromLatin1(key));
            QVERIFY2(b, key);
            b->click();
        };
        click("pellum_toolbar_ai_btn");
        click("pellum_toolbar_image_btn");
        click("pellum_toolbar_turn_into_btn");
        click("pellum_toolbar_plus_btn");
        QCOMPARE(insert.size(), 2);
        QCOMPARE(insert.at(0).at(0).value<PellumInsertAction>(), PellumInsertAction::aiAssist);
        // A toolbar button has no slash query behind it, so the match is empty and the host has no
        // typed text to replace.
        QVERIFY(!insert.at(0).at(1).value<std::optional<SlashCommandMatch>>());
        QCOMPARE(insert.at(1).at(0).value<PellumInsertAction>(), PellumInsertAction::image);
        QCOMPARE(turnInto.size(), 1);
        QCOMPARE(block.size(), 1);
    }

    void toolbarUndoActsOnTheField() {
        Window w;
        w.type(QStringLiteral("abc"));
        auto* undo =
            w.editor->toolbar()->findChild<QAbstractButton*>(QStringLiteral("pellum_toolbar_undo_btn"));
        QVERIFY(undo);
        QVERIFY(undo->isEnabled());
        // Three separate keys are taken back by one click, because keys typed one after another
        // merge into a single undo step.
        undo->click();
        QCOMPARE(w.editor->text(), QString());
        QCOMPARE(w.handed.last(), QString());
    }

    // ---- texts from outside

    void aTextChangedElsewhereIsShown() {
        Window w;
        w.editor->loadText(QStringLiteral("first version of the note"),
                           MarkdownSourceEditor::CaretOnLoad::start);
        // Offset 20 is right behind "the". Typing " /" there opens the menu and fills the undo
        // history, so the load below has both to clear.
        w.setCaret(20);
        w.type(QStringLiteral(" /"));
        QVERIFY(w.editor->slashMatch());
        QVERIFY(w.field->document()->isUndoAvailable());
        const int handed = int(w.handed.size());

        w.editor->loadText(QStringLiteral("agent wrote"));
        QCOMPARE(w.editor->text(), QStringLiteral("agent wrote"));
        // The caret was at 22, past the end of the new text, and is held to its length, 11.
        QCOMPARE(w.editor->value().selectionBase, qsizetype(11));
        QVERIFY(!w.editor->slashMatch());
        QCOMPARE(w.editor->slashState().phase(), SourceSlashState::Phase::closed);
        QCOMPARE(w.editor->lastBodyValue(), TextEditingValue::withCaret(QStringLiteral("agent wrote"), 11));
        // The old steps refer to the text that was replaced, so undoing one after the load would
        // damage the new text.
        QVERIFY(!w.field->document()->isUndoAvailable());
        QCOMPARE(w.handed.size(), handed); // a loaded text is not handed back

        w.type(QStringLiteral("!"));
        QCOMPARE(w.handed.last(), QStringLiteral("agent wrote!"));
        // The store echoing the handed text changes nothing.
        w.setCaret(3);
        // Loading the text the editor already holds must do nothing at all: the store sends back
        // what was just typed, and a real load would move the caret and empty the undo history
        // after each key.
        w.editor->loadText(QStringLiteral("agent wrote!"));
        QCOMPARE(w.editor->value().selectionBase, qsizetype(3));
        QVERIFY(w.field->document()->isUndoAvailable());
        // A shorter text keeps the caret where it can.
        w.editor->loadText(QStringLiteral("ag"));
        QCOMPARE(w.editor->value().selectionBase, qsizetype(2));
        w.editor->loadText(QStringLiteral("other note"), MarkdownSourceEditor::CaretOnLoad::start);
        QCOMPARE(w.editor->value().selectionBase, qsizetype(0));
    }

    // Another writer changes the note between two key presses: the next keys land in the
    // person's own text, found by the text around the caret.
    void keysAfterAnotherWriterGoOnInThePersonsText_data() {
        QTest::addColumn<QString>("before");  // "|" marks the caret
        QTest::addColumn<QString>("outside"); // the note as the other writer left it
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("after");
        // The caret is at 21 before the load. Kept as a number it would fall inside "line3", since
        // three characters were put in ahead of it; it has to move to 24 for "AAA" to land at the
        // end of that line.
        QTest::newRow("an earlier line of the code block changed, en")
            << "```\nline1\nline2\nline3|\n```"
            << "```\nBBBline1\nline2\nline3\n```"
            << "AAA"
            << "```\nBBBline1\nline2\nline3AAA\n```";
        QTest::newRow("an earlier line of the code block changed, zh")
            << "```\n第一行\n第二|行\n```"
            << "```\n改过的第一行\n第二行\n```"
            << "输入"
            << "```\n改过的第一行\n第二输入行\n```";
        // Here the line itself moves: the caret goes from 16 to 22, the end of "alpha typed" in
        // its new place. A shift worked out from the change in length would not find it, as both
        // texts are equally long.
        QTest::newRow("the paragraph typed in swapped with the next, en") << "# T\n\nalpha typed|\n\nbeta"
                                                                          << "# T\n\nbeta\n\nalpha typed"
                                                                          << " on"
                                                                          << "# T\n\nbeta\n\nalpha typed on";
        QTest::newRow("the paragraph typed in swapped with the next, zh")
            << "# 标题\n\n第一段正在输|\n\n第二段"
            << "# 标题\n\n第二段\n\n第一段正在输"
            << "入"
            << "# 标题\n\n第二段\n\n第一段正在输入";
    }
    void keysAfterAnotherWriterGoOnInThePersonsText() {
        QFETCH(QString, before);
        QFETCH(QString, outside);
        QFETCH(QString, keys);
        QFETCH(QString, after);
        Window w;
        QVERIFY(w.show());
        // The offset must be read before the marker is removed on the next line, which changes the
        // string in place.
        const int caret = int(before.indexOf('|'));
        w.editor->loadText(before.remove('|'), MarkdownSourceEditor::CaretOnLoad::start);
        w.setCaret(caret);
        w.editor->loadText(outside);
        // The keys arrive as an input method commits them (Chinese has no key codes).
        QInputMethodEvent commit;
        commit.setCommitString(keys);
        QCoreApplication::sendEvent(w.field, &commit);
        QCOMPARE(w.editor->text(), after);
    }

    void aTextChangedElsewhereKeepsTheView() {
        Window w;
        QVERIFY(w.show());
        QString text;
        for (int i = 0; i < 400; ++i)
            text += QStringLiteral("line %1\n").arg(i);
        w.editor->loadText(text, MarkdownSourceEditor::CaretOnLoad::start);
        QScrollBar* bar = w.field->verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        w.setCaret(int(text.indexOf(QStringLiteral("line 200"))));
        w.field->centerCursor();
        const int scroll = bar->value();
        QVERIFY(scroll > 0);
        w.editor->loadText(text + QStringLiteral("appended by sync\n"));
        // Loading under the default caret rule restores the scroll position as well as the caret,
        // so text that arrives below does not make the view jump.
        QCOMPARE(bar->value(), scroll);
        QCOMPARE(w.editor->value().selectionBase, text.indexOf(QStringLiteral("line 200")));
        w.editor->loadText(QStringLiteral("another note"), MarkdownSourceEditor::CaretOnLoad::start);
        QCOMPARE(bar->value(), 0);
    }

    void selectedLinesIndentTogether() {
        Window w;
        w.editor->loadText(QStringLiteral("a\nb\nc"));
        QTextCursor c = w.field->textCursor();
        c.setPosition(0);
        // Selects from 0 to 3, the lines "a" and "b" without the break after them, so "c" must
        // stay as it is.
        c.setPosition(3, QTextCursor::KeepAnchor);
        w.field->setTextCursor(c);
        w.key(Qt::Key_Tab);
        QCOMPARE(w.editor->text(), QStringLiteral("  a\n  b\nc"));
        // The selection grows with its text: the start moves by one indent from 0 to 2, the end by
        // two indents from 3 to 7.
        QCOMPARE(w.editor->value().selectionStart(), 2);
        QCOMPARE(w.editor->value().selectionEnd(), 7);
        w.key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(w.editor->text(), QStringLiteral("a\nb\nc"));
    }

    void lineEndsAndSpecialCharactersSurvive() {
        Window w;
        // Both "\r\n" and a lone "\r" become one "\n", so the editor's text can differ in length
        // from the text that was loaded.
        w.editor->loadText(QStringLiteral("a\r\nb\rc"));
        QCOMPARE(w.editor->text(), QStringLiteral("a\nb\nc"));
        // Qt's toPlainText() turns U+00A0 into a blank and U+2028 into a line break. A text read
        // from the field that way would quietly change the note, so both must come back as they
        // were.
        const QString special = QStringLiteral("x\u00a0y\u2028z\n");
        w.editor->loadText(special);
        QCOMPARE(w.editor->text(), special);
        w.setCaret(int(special.size()));
        // Qt's own editors insert U+2028 for Shift+Return; here it has to be an ordinary line
        // break.
        w.key(Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(w.editor->text(), special + u'\n');
    }

    void aLongTextIsStyledInViewFirstThenInSlices() {
        Window w;
        QVERIFY(w.show());
        QString text;
        // Adds lines until the text is just over the limit, so the test keeps working if the
        // constant changes. The first line is a heading because 0 is divisible by 5.
        for (int i = 0; text.size() <= MarkdownSourceEditor::kStyleInSlicesFrom; ++i)
            text += i % 5 == 0 ? QStringLiteral("## heading %1\n").arg(i)
                               : QStringLiteral("plain line %1\n").arg(i);
        text += QStringLiteral("## last heading");
        w.editor->loadText(text, MarkdownSourceEditor::CaretOnLoad::start);
        QTextDocument* doc = w.field->document();
        // Highlighting is kept as formats in the block's layout, outside the document's text, so
        // an empty list means the block has not been styled yet.
        auto styled = [](const QTextBlock& b) { return !b.layout()->formats().isEmpty(); };
        // Checked before any event is processed: the first line was styled inside loadText, while
        // the last one still waits for a slice.
        QVERIFY(styled(doc->firstBlock()));
        QVERIFY(!styled(doc->lastBlock()));
        QVERIFY(w.editor->isStylingInSlices());
        // Typing while the slices run styles the typed line at once.
        w.type(QStringLiteral("x"));
        QTRY_VERIFY(!w.editor->isStylingInSlices());
        QVERIFY(styled(doc->lastBlock()));
        for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next())
            if (b.text().startsWith(u'#')) QVERIFY2(styled(b), qPrintable(b.text()));
        // Exactly one text was handed out, the one with the typed letter. Styling changes formats
        // only and must not look like an edit.
        QCOMPARE(w.handed, QStringList{u'x' + text});
    }

    // ---- a huge text

    void aHugeTextGoesInAPieceAtATimeAndIsWholeThroughout() {
        Window w;
        QVERIFY(w.show());
        w.editor->loadText(QStringLiteral("short"), MarkdownSourceEditor::CaretOnLoad::start);
        const QString text = hugeText();
        // Lengths are compared with the normalised text, because the field holds one unit where
        // the source had "\r\n".
        const QString shown = normalizeLineEnds(text);
        auto* field = static_cast<MarkdownSourceField*>(w.field);
        // QTextDocument counts a closing paragraph separator that is not part of the text, so an
        // empty document reports 1.
        const auto inField = [field] { return qsizetype(field->document()->characterCount() - 1); };
        w.editor->loadText(text, MarkdownSourceEditor::CaretOnLoad::start);
        QVERIFY2(inField() < shown.size() / 4, "the whole text went into the field at once");
        QCOMPARE(field->textCursor().position(), 0);
        // The limit on turns keeps a stalled filling from hanging the test; the comparison after
        // the loop then fails instead.
        int turns = 0;
        for (; inField() < shown.size() && turns < 100'000; ++turns) {
            // The editor answers with the whole text however much of it is in.
            if (turns % 8 == 0) QCOMPARE(w.editor->text(), shown);
            QCoreApplication::processEvents();
        }
        QCOMPARE(field->text(), shown);
        QCOMPARE(w.editor->text(), shown);
        QCOMPARE(field->textCursor().position(), 0);
        QVERIFY(w.handed.isEmpty());
        // The history starts with the whole text: an undo takes back the typing and nothing more.
        QVERIFY(!field->document()->isUndoAvailable());
        w.type(QStringLiteral("x"));
        QCOMPARE(w.handed, QStringList{u'x' + shown});
        w.editor->undo();
        QCOMPARE(w.editor->text(), shown);
        // A short text after it goes in at once.
        w.editor->loadText(QStringLiteral("# short\nnote"), MarkdownSourceEditor::CaretOnLoad::start);
        // No event has been processed since the load, so a short text must be complete on return.
        // The second check, after a round of events, makes sure nothing left over from the huge
        // text is still added.
        QCOMPARE(field->text(), QStringLiteral("# short\nnote"));
        QCoreApplication::processEvents();
        QCOMPARE(field->text(), QStringLiteral("# short\nnote"));
    }

    void keysTypedWhileAHugeTextGoesInLandWhereTheCaretIs_data() {
        QTest::addColumn<int>("caret"); // -1: at the end of what is in the field
        QTest::addColumn<int>("key");   // pressed before the typing; 0 for none
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("where"); // 0 at the caret, 1 at the whole text's end, 2 in its place
        QTest::addColumn<QString>("expectedInsert");
        const int none = int(Qt::NoModifier);
        QTest::newRow("at the start") << 0 << 0 << none << "AB" << 0 << "AB";
        QTest::newRow("inside what is in") << 5000 << 0 << none << "AB" << 0 << "AB";
        // The hardest place: the next piece goes in exactly where the caret stands, and a cursor
        // normally moves along with text inserted at its position. The "B" must still follow the
        // "A" and not the new piece.
        QTest::newRow("at the end of what is in, while more comes") << -1 << 0 << none << "AB" << 0 << "AB";
        // Offset 12 is the end of "- first item". Return goes in before the next piece and "next"
        // after it, so the new item has to hold together across the filling.
        QTest::newRow("Enter on a list line") << 12 << 0 << none << "\nnext" << 0 << "\n- next";
        // Ctrl+End and Ctrl+A have to act on the whole text, not just on the part that has reached
        // the field so far.
        QTest::newRow("Ctrl+End goes to the whole text's end")
            << 0 << int(Qt::Key_End) << int(Qt::ControlModifier) << "AB" << 1 << "AB";
        QTest::newRow("Ctrl+A takes the whole text")
            << 0 << int(Qt::Key_A) << int(Qt::ControlModifier) << "AB" << 2 << "AB";
    }
    void keysTypedWhileAHugeTextGoesInLandWhereTheCaretIs() {
        QFETCH(int, caret);
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, typed);
        QFETCH(int, where);
        QFETCH(QString, expectedInsert);
        Window w;
        QVERIFY(w.show());
        const QString shown = normalizeLineEnds(hugeText());
        auto* field = static_cast<MarkdownSourceField*>(w.field);
        const auto inField = [field] { return qsizetype(field->document()->characterCount() - 1); };
        w.editor->loadText(shown, MarkdownSourceEditor::CaretOnLoad::start);
        QVERIFY2(inField() < shown.size(), "the whole text went into the field at once");
        // Read once, before any key, because the amount in the field changes while the test runs.
        // It is also the offset at which the expected insertion is made at the end.
        const qsizetype at = caret < 0 ? inField() : caret;
        w.setCaret(int(at));
        if (key) w.key(Qt::Key(key), Qt::KeyboardModifiers(mods));
        // The first key, then more of the text comes in, then the rest of the keys.
        w.type(typed.left(1));
        const qsizetype before = inField();
        // Only these rows wait for another piece. The other two press a key that needs the whole
        // text, so there may be no later piece to wait for.
        if (where == 0) {
            // One turn of the event loop at a time, until a piece has come.
            QElapsedTimer clock;
            clock.start();
            while (inField() == before && !clock.hasExpired(20000))
                QCoreApplication::processEvents();
            QVERIFY(inField() > before);
            // If the filling had already finished, the remaining keys would no longer be typed in
            // the middle of it and the row would prove nothing.
            QVERIFY(inField() < shown.size());
        }
        w.type(typed.mid(1));
        // Waits until the field has caught up with the editor, which answers with the whole text
        // from the start. Only then can the two be compared.
        QTRY_COMPARE(inField(), w.editor->text().size());
        QString expected = shown;
        if (where == 0)
            expected.insert(at, expectedInsert);
        else if (where == 1)
            expected += expectedInsert;
        else
            expected = expectedInsert;
        QCOMPARE(w.editor->text(), expected);
        QCOMPARE(field->text(), expected);
        QVERIFY(!w.handed.isEmpty());
        QCOMPARE(w.handed.last(), expected);
        // Every text handed out was the whole one, never the part in the field.
        if (where != 2)
            for (const QString& h : std::as_const(w.handed))
                QVERIFY(h.size() > shown.size());
    }

    // ---- layout

    void widthRules_data() {
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("areaWidth");
        QTest::addColumn<bool>("floating");
        QTest::addColumn<bool>("hideKeyboard");
        // Compact leaves 12 pixels on each side: 500 - 24 = 476.
        QTest::newRow("compact") << true << false << 500 << 476 << false << true;
        // On a wide window the area stops growing at 780 and is centred, so its left edge is at
        // (1200 - 780) / 2 = 210.
        QTest::newRow("wide and roomy") << false << false << 1200 << 780 << true << false;
        // Below that limit 28 pixels stay free on each side: 700 - 56 = 644.
        QTest::newRow("wide and narrow") << false << false << 700 << 644 << true << false;
        // The keyboard leaves the text area as it was but docks the toolbar, which then spans the
        // full 1200 pixels and offers the button that hides the keyboard.
        QTest::newRow("keyboard shown") << false << true << 1200 << 780 << false << true;
    }
    void widthRules() {
        QFETCH(bool, compact);
        QFETCH(bool, keyboard);
        QFETCH(int, width);
        QFETCH(int, areaWidth);
        QFETCH(bool, floating);
        QFETCH(bool, hideKeyboard);
        MarkdownSourceEditor editor;
        editor.setLayoutFlags(compact, keyboard);
        editor.resize(width, 600);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QWidget* area = editor.findChild<QWidget*>(QStringLiteral("markdown_source_area"));
        QTRY_COMPARE(area->width(), areaWidth);
        QCOMPARE(area->x(), compact ? 12 : (width - areaWidth) / 2);
        QCOMPARE(area->y(), compact ? 0 : 10);
        QCOMPARE(editor.toolbar()->params().floating, floating);
        QCOMPARE(editor.toolbar()->params().showHideKeyboard, hideKeyboard);
        QCOMPARE(editor.toolbar()->width(), floating ? areaWidth : width);
    }

    void fieldIsBareUnderTheApplicationLook() {
        qApp->setStyleSheet(getThemeData(QStringLiteral("light"), FontSettingsState{}).styleSheet(1.0));
        Window w;
        QVERIFY(w.show());
        // Equal rectangles mean that the application's style sheet gave the field no frame or
        // padding, which would have shrunk the viewport.
        QCOMPARE(w.field->viewport()->geometry(), w.field->rect());
        QCOMPARE(w.field->palette().color(QPalette::Text), QColor(0x1F, 0x29, 0x37));
        // The style sheet belongs to the application, not to this window, so it has to be cleared
        // or the tests that follow would run under it.
        qApp->setStyleSheet(QString());
    }

    void fieldLooksAsDesigned() {
        Window w(AppStrings::english());
        QCOMPARE(w.field->placeholderText(), QStringLiteral("Type / for blocks & templates..."));
        w.editor->setStrings(AppStrings::chinese());
        QCOMPARE(w.field->placeholderText(), QStringLiteral("输入 / 快速插入块或模板..."));
        QCOMPARE(w.field->font().pixelSize(), 16); // 15.5 at scale 1, rounded
        QVERIFY(w.show());
        w.editor->loadText(QStringLiteral("one\ntwo"));
        const QTextBlock first = w.field->document()->firstBlock();
        auto* layout = w.field->document()->documentLayout();
        const qreal pitch = layout->blockBoundingRect(first).height();
        // The line pitch is 1.65 times the font size, 26.4 pixels at size 16. The tolerance leaves
        // room for rounding in the font's own metrics.
        QVERIFY2(qAbs(pitch - 1.65 * 16) < 1.5, qPrintable(QString::number(pitch)));
        // A wrapped line keeps the same pitch for each of its lines.
        w.editor->loadText(QString(400, u'w') + QStringLiteral(" end\nlast"));
        const QTextBlock wrapped = w.field->document()->firstBlock();
        // Wrapping depends on the field's final width, so the line count is retried instead of
        // read once.
        QTRY_VERIFY(wrapped.layout()->lineCount() > 1);
        QVERIFY(qAbs(layout->blockBoundingRect(wrapped).height() - pitch * wrapped.layout()->lineCount()) <
                2);
        // A new text scale resizes the text and its line pitch.
        w.editor->loadText(QStringLiteral("x\ny"));
        // The scale is stored on the window first and the fonts are worked out again from it
        // afterwards; in the other order they would still use the old scale.
        TextScale::setOf(&w.window, 1.5);
        reapplyScaledFonts(&w.window);
        QCOMPARE(w.field->font().pixelSize(), TextScale::px(15.5, 1.5));
        const qreal scaled = layout->blockBoundingRect(w.field->document()->firstBlock()).height();
        const auto runs = w.field->document()->firstBlock().layout()->formats();
        QVERIFY(!runs.isEmpty());
        // The styled runs carry a pixel size of their own, which overrides the widget's font.
        // Without restyling, the text would keep its old size although the field's font had
        // changed.
        QCOMPARE(runs.first().format.property(QTextFormat::FontPixelSize).toInt(), TextScale::px(15.5, 1.5));
        QVERIFY2(qAbs(scaled - 1.65 * TextScale::px(15.5, 1.5)) < 1.5, qPrintable(QString::number(scaled)));
        // Restyling for the dark theme changes no text, so nothing goes to the store.
        w.editor->setDark(true);
        QVERIFY(w.editor->isDark());
        QVERIFY(w.handed.isEmpty());
    }
};

// Creates the application object that widgets need and runs the slots. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestMarkdownSourceEditor)
#include "tst_markdown_source_editor.moc"
