/*
 * Drives a block editor's state object without a real window and checks the blocks, the Markdown
 * it emits, focus, carets, selection and undo history. A test opens a note in a PellumEditorHost,
 * sends edits, key events or commands to its state, and reads the emitted texts from the host's
 * changes list. Calling rerender then hands the latest text back, which the state must recognise
 * as its own echo rather than as a new note. Focus requests are queued, so settle has to run
 * before the focused field or its caret is checked. Block positions shift with splits and merges,
 * so tests that follow one block keep its id.
 */
#include "support/pellum_editor_host.h"
#include "utils/pellum_block_codec.h"

#include <QClipboard>
#include <algorithm>
#include <QGuiApplication>
#include <QTest>

using namespace kv;
using kv::test::PellumEditorHost;
using T = PellumBlockType;

// Lets the enum travel as a column of a test table. The macro specialises a template in the global
// namespace, so it stands outside the namespaces and before the first use of the type.
Q_DECLARE_METATYPE(kv::PellumBlockType)

namespace {

/// The user types into block `index` so that it reads `text`, caret at the end (or `caret`).
void type(PellumEditorHost& h, int index, const QString& text, qsizetype caret = -1) {
    // Reports that the field has the focus, as a real text field would. This differs from
    // focusBlock, which asks for the focus and sets the caret.
    h.state->setBlockFocus(h.state->blocks()[index].id(), true);
    h.state->editBlock(index, TextEditingValue::withCaret(text, caret < 0 ? text.size() : caret));
    // Without the echo here, the state would keep waiting for the host to return the text it has
    // just emitted, and the next step would start from an unusual situation.
    h.rerender();
}

/// A key press in block `index`, with the field's value (caret at `caret`, or its current one).
PellumBlockEditorState::KeyResult press(PellumEditorHost& h, int index, int key,
                                        Qt::KeyboardModifiers mods = Qt::NoModifier,
                                        std::optional<TextEditingValue> value = std::nullopt) {
    // Taken before the key is handled, since the key may split, merge or remove blocks and leave
    // another block at this index.
    const QString id = h.state->blocks()[index].id();
    PellumKeyEvent e;
    e.key = key;
    e.modifiers = mods;
    e.value = value;
    const auto r = h.state->handleBlockKeyEvent(id, e);
    // The echo comes first and the queued focus request runs after it, so callers see the caret
    // where the key finally put it.
    h.rerender();
    PellumEditorHost::settle();
    return r;
}

// Without an offset the caret goes to the end of the block's text. Settling here means the caret
// is in place when the function returns.
void focusAt(PellumEditorHost& h, int index, std::optional<qsizetype> offset = std::nullopt) {
    h.state->focusBlock(h.state->blocks()[index].id(), offset);
    PellumEditorHost::settle();
}

} // namespace

class TestPellumBlockEditorState : public QObject {
    Q_OBJECT
private slots:
    void openingTypingUndoRedo() {
        // An empty note still opens with one empty paragraph, so there is a place to type, and
        // opening alone emits nothing.
        PellumEditorHost h(QString{});
        QCOMPARE(h.state->blocks().size(), 1);
        QCOMPARE(h.state->blocks()[0].type(), T::paragraph);
        QVERIFY(!h.canUndo.state());
        QVERIFY(!h.canRedo.state());
        QVERIFY(h.changes.isEmpty());

        type(h, 0, "#");
        QVERIFY(!h.canUndo.state()); // ordinary typing records nothing
        // The space completes the marker: the paragraph turns into a heading with no text, which
        // is written as "# ". The conversion is recorded with the state before it, so undo goes
        // back to "#" and not to an empty note.
        type(h, 0, "# ");
        QCOMPARE(h.changes, QStringList({"#", "# "}));
        QCOMPARE(h.state->blocks()[0].type(), T::h1);
        QCOMPARE(h.state->blocks()[0].text(), QString());
        QVERIFY(h.canUndo.state());

        h.state->undo();
        QCOMPARE(h.changes.last(), QStringLiteral("#"));
        QCOMPARE(h.state->blocks()[0].type(), T::paragraph);
        QVERIFY(!h.canUndo.state());
        QVERIFY(h.canRedo.state());
        h.rerender();
        h.state->redo();
        QCOMPARE(h.changes.last(), QStringLiteral("# "));
        QCOMPARE(h.state->blocks()[0].type(), T::h1);
        h.rerender();

        // A new recorded change empties the redo stack.
        h.state->undo();
        h.rerender();
        QVERIFY(h.canRedo.state());
        // Any recorded change would do here. The redo entry left by the undo above must go,
        // because it describes a future that no longer follows from the present text.
        h.state->insertDividerBlock();
        QVERIFY(!h.canRedo.state());
        QVERIFY(h.state->redoStack().isEmpty());
    }

    void echoKeepsStateAndOtherTextReloads() {
        PellumEditorHost h("a\n\nb");
        focusAt(h, 1);
        h.state->insertDividerBlock();
        h.rerender(); // the echo
        const QList<PellumBlock> before = h.state->blocks();
        const auto focused = h.state->focusedBlockId();
        // A selection is state that the Markdown does not carry, so it shows that the next echo
        // rebuilds nothing.
        h.state->toggleBlockSelected(before[0].id());
        h.rerender();
        QCOMPARE(h.state->blocks(), before);
        QCOMPARE(h.state->focusedBlockId(), focused);
        // Just the divider was recorded; neither the echo nor the selection adds an undo step.
        QCOMPARE(h.state->undoStack().size(), 1);
        QCOMPARE(h.state->selectedBlockIds().size(), 1);

        const int emitted = int(h.changes.size());
        // This text differs from the last one emitted, which ends with the divider and an empty
        // paragraph, so it is loaded as new. The ids change even though block "a" reads the same.
        h.open("a\n\nb");
        QCOMPARE(h.changes.size(), emitted); // a reload emits nothing
        QCOMPARE(h.state->blocks().size(), 2);
        QVERIFY(h.state->blocks()[0].id() != before[0].id());
        QVERIFY(h.state->undoStack().isEmpty() && h.state->redoStack().isEmpty());
        QVERIFY(!h.canUndo.state());
        QVERIFY(!h.state->focusedBlockId());
        QVERIFY(!h.state->isSelectionMode());
        // The field controllers go with the old blocks, and loading alone makes no new ones.
        QCOMPARE(h.state->controllerCount(), 0);
    }

    // The host hands over a text the editor did not write. For the same note it is taken in place:
    // the blocks left as they were keep their ids, and the block being typed in keeps its field,
    // focus and caret (the nearest changed text block takes its place when the change reached
    // it). Another note always reloads, even with the same text.
    void outsideTextOfTheOpenNote_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("typedIn");   // the block holding the caret
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("sameNote");
        QTest::addColumn<int>("heldBy");    // the block now holding the caret's id (-1: none)
        QTest::addColumn<int>("caret");
        // The typed block moves from index 1 to 2 but keeps its id, and the caret stays between
        // "be" and "ta".
        QTest::newRow("a paragraph added above") << "a\n\nbeta" << 1 << "new\n\na\n\nbeta" << true << 2 << 2;
        QTest::newRow("text appended below") << "a\n\nbeta" << 1 << "a\n\nbeta\n\nadded" << true << 1 << 2;
        // The caret was at 2 and the new text has one character, so it is limited to 1.
        QTest::newRow("the typed block changed") << "a\n\nbeta" << 1 << "a\n\nB" << true << 1 << 1;
        QTest::newRow("the typed block became a divider and a paragraph")
            << "a\n\nbeta\n\nc" << 1 << "a\n\n---\n\nnew\n\nc" << true << 2 << 2;
        // A matching text is not enough to keep the blocks: without the same-note flag, no old id
        // may survive.
        QTest::newRow("another note with the same text") << "a\n\nbeta" << 1 << "a\n\nbeta" << false << -1 << 0;
    }
    void outsideTextOfTheOpenNote() {
        QFETCH(QString, before);
        QFETCH(int, typedIn);
        QFETCH(QString, after);
        QFETCH(bool, sameNote);
        QFETCH(int, heldBy);
        QFETCH(int, caret);
        PellumEditorHost h(before);
        const QList<PellumBlock> old = h.state->blocks();
        const QString typedId = old[typedIn].id();
        h.state->setBlockFocus(typedId, true);
        h.state->focusBlock(typedId, 2);
        PellumEditorHost::settle();
        // The undo below moves this step to the redo stack, so the later check that both stacks
        // are empty has something to find if the redo stack is not cleared.
        h.state->insertDividerBlock(); // something to undo
        h.rerender();
        h.state->undo();
        h.rerender();
        // Inserting the divider moved the focus to the paragraph after it, so the caret has to be
        // put back into the typed block at offset 2.
        focusAt(h, typedIn, 2);
        h.state->setBlockFocus(typedId, true);
        const int emitted = int(h.changes.size());

        // The content is set directly and passed through showNote, because the test must choose
        // the same-note flag itself.
        h.content = after;
        h.state->showNote(h.params(), sameNote);
        QCOMPARE(h.changes.size(), emitted); // nothing is emitted
        QCOMPARE(PellumBlockCodec::serializeBlocks(h.state->blocks()), after);
        QVERIFY(h.state->undoStack().isEmpty() && h.state->redoStack().isEmpty());
        // With another note, every new block is compared with all the old ones, and the focus is
        // dropped along with the block that held it.
        if (heldBy < 0) {
            for (const PellumBlock& b : h.state->blocks())
                QVERIFY(!std::any_of(old.begin(), old.end(), [&b](const PellumBlock& o) { return o.id() == b.id(); }));
            QVERIFY(!h.state->focusedBlockId());
            return;
        }
        QCOMPARE(h.state->blocks()[heldBy].id(), typedId);
        // Both ids are checked: focusedBlockId is the editor's current block, primaryFocusId the
        // field that has the keyboard focus at present.
        QCOMPARE(h.state->focusedBlockId(), std::optional<QString>(typedId));
        QCOMPARE(h.state->primaryFocusId(), std::optional<QString>(typedId));
        // The field holds its own copy of the text, so it has to be brought in line with the block
        // or the next key would write the old text back.
        QCOMPARE(h.state->controllerValue(typedId).text, h.state->blocks()[heldBy].text());
        QCOMPARE(h.state->controllerValue(typedId).selectionExtent, qsizetype(caret));
        // Blocks before the change keep their ids.
        if (heldBy > 0 && after.startsWith(before.left(1))) QCOMPARE(h.state->blocks()[0].id(), old[0].id());
    }

    // Another writer changes the note between two key presses (the pane hands the joined text
    // over in place): the next keys go on in the person's own text, in the paragraph, line and
    // character they were typing, also in a new empty line just made with Enter.
    void keysAfterAnotherWriterGoOnInThePersonsText_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("typedIn");         // the block typed in, caret at its end
        QTest::addColumn<QString>("firstKeys");   // typed before the other writer
        QTest::addColumn<bool>("enter");          // then Enter makes a new empty line
        QTest::addColumn<QString>("outsideFrom"); // the other writer replaces this …
        QTest::addColumn<QString>("outsideTo");   // … with this
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("after");
        // Block positions are exchanged, so a caret kept by index would write " two" behind
        // "beta".
        QTest::newRow("paragraphs swapped, en")
            << "alpha\n\nbeta" << 0 << " one" << false << "alpha one\n\nbeta"
            << "beta\n\nalpha one"
            << " two"
            << "beta\n\nalpha one two";
        QTest::newRow("paragraphs swapped, zh")
            << "第一段\n\n第二段" << 0 << "写" << false << "第一段写\n\n第二段"
            << "第二段\n\n第一段写"
            << "着"
            << "第二段\n\n第一段写着";
        // The caret is at the end of the code text, offset 17. The three letters put in front of
        // line1 move that place to 20; a caret left at 17 would give "liAAAne3".
        QTest::newRow("an earlier line of the code block changed, en")
            << "```\nline1\nline2\nline3\n```" << 0 << "" << false << "line1"
            << "BBBline1"
            << "AAA"
            << "```\nBBBline1\nline2\nline3AAA\n```";
        QTest::newRow("an earlier line of the code block changed, zh")
            << "```\n第一行\n第三行\n```" << 0 << "" << false << "第一行"
            << "改过的第一行"
            << "末尾"
            << "```\n改过的第一行\n第三行末尾\n```";
        // The new paragraph has no text to be recognised by. It must still be there, between 段一
        // and 段二, when the next keys arrive, although the other writer changed the block right
        // below it.
        QTest::newRow("a new empty line after Enter stays, zh") << "段一\n\n段二" << 0 << "" << true << "段二"
                                                                << "段二\n\n段三"
                                                                << "新段落"
                                                                << "段一\n\n新段落\n\n段二\n\n段三";
        // The same case with the change above the empty line: its neighbour no longer reads "one",
        // yet the new text must go between the two paragraphs.
        QTest::newRow("a new empty line after Enter stays, the line above changed, en")
            << "one\n\ntwo" << 0 << "" << true << "one"
            << "one, changed"
            << "new line"
            << "one, changed\n\nnew line\n\ntwo";
    }
    void keysAfterAnotherWriterGoOnInThePersonsText() {
        QFETCH(QString, before);
        QFETCH(int, typedIn);
        QFETCH(QString, firstKeys);
        QFETCH(bool, enter);
        QFETCH(QString, outsideFrom);
        QFETCH(QString, outsideTo);
        QFETCH(QString, keys);
        QFETCH(QString, after);
        PellumEditorHost h(before);
        // Types as a person would, at the present caret of whichever block has the focus. The
        // block is looked up by id on each call, because the outside change may have moved it to
        // another index.
        const auto typeAtCaret = [&h](const QString& text) {
            const QString id = *h.state->focusedBlockId();
            const int index = int(std::find_if(h.state->blocks().begin(), h.state->blocks().end(),
                                               [&id](const PellumBlock& b) { return b.id() == id; }) -
                                  h.state->blocks().begin());
            // The value is read from the field and not from the block, since the field alone knows
            // the caret.
            const TextEditingValue v = h.state->controllerValue(id);
            const qsizetype at = v.selectionExtent;
            // The text is copied before the insertion, as QString::insert changes the string it is
            // called on. The new caret is placed behind the inserted text, so a second call would
            // go on from there.
            h.state->editBlock(
                index, TextEditingValue::withCaret(QString(v.text).insert(at, text), at + text.size()));
            h.rerender();
        };
        focusAt(h, typedIn);
        h.state->setBlockFocus(h.state->blocks()[typedIn].id(), true);
        if (!firstKeys.isEmpty()) typeAtCaret(firstKeys);
        if (enter) {
            const QString id = h.state->blocks()[typedIn].id();
            press(h, typedIn, Qt::Key_Return, Qt::NoModifier, h.state->controllerValue(id));
            // Enter moved the focus to the new empty block, so the report has to name that block
            // and not the one at typedIn.
            h.state->setBlockFocus(*h.state->focusedBlockId(), true);
        }
        // The other writer's change, joined with the note as the editor last wrote it.
        QVERIFY(h.content.contains(outsideFrom));
        // Replacing a text that is not found would change nothing without an error, so the check
        // above keeps a mistyped row from testing an unchanged note.
        h.content.replace(outsideFrom, outsideTo);
        // The flag marks this as the same note, so the text is taken in place and the focus used
        // by the next typeAtCaret survives.
        h.state->showNote(h.params(), true);
        PellumEditorHost::settle();
        typeAtCaret(keys);
        QCOMPARE(h.content, after);
    }

    // Makes one change more than the history holds, then undoes until nothing is left, to show
    // that the oldest snapshot is the one dropped.
    void historyKeepsEightySnapshots() {
        PellumEditorHost h("x");
        for (int i = 0; i < 81; ++i) {
            h.state->indentFocusedBlock(false); // paragraph: nothing recorded
            // The kinds alternate, starting with h2 at i = 0, so each pass really changes the
            // block. The 81 snapshots are the paragraph and the 80 states after it; the paragraph
            // is pushed out.
            h.state->convertFocusedBlock(i % 2 ? MarkdownBlockKind::h1 : MarkdownBlockKind::h2);
            h.rerender();
        }
        QCOMPARE(h.state->undoStack().size(), 80);
        for (int i = 0; i < 80; ++i) {
            QVERIFY(h.canUndo.state());
            h.state->undo();
            h.rerender();
        }
        QVERIFY(!h.canUndo.state());
        const int emitted = int(h.changes.size());
        // Undo on an empty history must neither emit a text nor add a redo entry.
        h.state->undo();
        QCOMPARE(h.changes.size(), emitted);
        QCOMPARE(h.state->redoStack().size(), 80);
        // The oldest state (before the first change) is gone: the first change's h2 remains.
        QCOMPARE(h.state->blocks()[0].type(), T::h2);
    }

    void hostCommands() {
        // No block focused: the divider and a paragraph go to the end; the paragraph is focused.
        PellumEditorHost h("a");
        h.state->insertDividerBlock();
        PellumEditorHost::settle();
        // The empty paragraph at the end shows up in the Markdown as the trailing blank line after
        // the divider.
        QCOMPARE(h.changes.last(), QStringLiteral("a\n\n---\n\n"));
        QCOMPARE(h.state->focusedBlockId(), h.state->blocks()[2].id());
        QCOMPARE(h.state->primaryFocusId(), h.state->blocks()[2].id());
        h.rerender();
        // The caret is in that empty paragraph: an image takes its place.
        h.state->insertImageBlock("cat", "assets/cat.png");
        // The four blocks are "a", the divider, the image and a fresh paragraph. The last one is
        // added because an image cannot hold the caret.
        QCOMPARE(h.state->blocks().size(), 4);
        QCOMPARE(h.state->blocks()[2].type(), T::image);
        QCOMPARE(h.state->blocks()[3].type(), T::paragraph);

        // A header snippet replaces the note's header; the rest goes after the focused block.
        PellumEditorHost f("---\ntype: diary\n---\n\nbody");
        focusAt(f, 1);
        f.state->insertMarkdownSnippet("---\ntype: skill\n---\n\n# S", true);
        // The old header is exchanged and not joined by a second one, so the count is header, body
        // and the new heading.
        QCOMPARE(f.state->blocks().size(), 3);
        QCOMPARE(f.state->blocks()[0].text(), QStringLiteral("---\ntype: skill\n---"));
        QCOMPARE(f.state->blocks()[2].type(), T::h1);
        // Without a header, it becomes the first block, never anything above it.
        PellumEditorHost g("body");
        // No block is focused here, so the rest of the snippet goes to the end, below "body".
        g.state->insertMarkdownSnippet("---\ntype: skill\n---\n\n# S", true);
        QCOMPARE(g.state->blocks()[0].type(), T::frontmatter);
        QCOMPARE(g.state->blocks()[1].text(), QStringLiteral("body"));
        QCOMPARE(g.state->blocks()[2].type(), T::h1);

        // Conversions keep the tick only into a to-do, the indent only into list kinds.
        PellumEditorHost c("    - [x] t");
        // Two spaces make one level, so the four spaces in front of the dash read as indent 2.
        QCOMPARE(c.state->blocks()[0].indent(), 2);
        // The block already is a to-do. The conversion keeps the tick and is still recorded, which
        // makes it the first of the three undo steps counted below.
        c.state->convertFocusedBlock(MarkdownBlockKind::todo);
        QVERIFY(c.state->blocks()[0].checked());
        c.state->convertFocusedBlock(MarkdownBlockKind::bulletList);
        QVERIFY(!c.state->blocks()[0].checked());
        QCOMPARE(c.state->blocks()[0].indent(), 2);
        c.state->convertFocusedBlock(MarkdownBlockKind::paragraph);
        QCOMPARE(c.state->blocks()[0].indent(), 0);
        QCOMPARE(c.state->undoStack().size(), 3);

        // Converting while a divider is focused adds the block below it.
        PellumEditorHost d("---");
        // A divider has no text to turn into a quote, so it stays and the quote becomes a second
        // block.
        d.state->convertFocusedBlock(MarkdownBlockKind::quote);
        QCOMPARE(d.state->blocks().size(), 2);
        QCOMPARE(d.state->blocks()[1].type(), T::quote);
        // No settle comes before this: the state already counts the new quote as its focused block
        // while the field's focus request is still queued.
        QCOMPARE(d.state->focusedLegacyKind(), MarkdownBlockKind::quote);

        // Only an image and a divider: focusing the first block appends a paragraph.
        PellumEditorHost e("![a](b.png)\n\n---");
        // Neither block can take a caret, so there is no first block to focus until a paragraph is
        // added.
        e.state->focusFirstBlock();
        QCOMPARE(e.state->blocks().size(), 3);
        QCOMPARE(e.state->blocks()[2].type(), T::paragraph);
        QCOMPARE(e.state->focusedBlockId(), e.state->blocks()[2].id());
    }

    void inlineStyleEditsTheLastFocusedBlock() {
        PellumEditorHost h("ab\n\ncd");
        focusAt(h, 0);
        h.state->setBlockFocus(h.state->blocks()[0].id(), false); // a toolbar button took the focus
        // Losing the keyboard focus clears primaryFocusId, but the editor still remembers the
        // block, and the style command relies on that.
        QVERIFY(!h.state->primaryFocusId());
        // With no text selected, the label goes in at the caret between the two marks.
        h.state->applyInlineStyle("Bold", "**", "**");
        QCOMPARE(h.changes.last(), QStringLiteral("ab**Bold**\n\ncd"));
        const TextEditingValue v = h.state->controllerValue(h.state->blocks()[0].id());
        // The label is left selected without its marks, so the next key replaces "Bold" and keeps
        // the asterisks.
        QCOMPARE(v.text.mid(v.selectionStart(), v.selectionEnd() - v.selectionStart()),
                 QStringLiteral("Bold"));
        // Applying the style also asks for the focus back, so the person can type on without
        // clicking into the block.
        PellumEditorHost::settle();
        QCOMPARE(h.state->primaryFocusId(), h.state->blocks()[0].id());
    }

    void enterAndTypedBreaks_data() {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("typed"); ///< text of block 0 before Enter (empty: keep the note)
        QTest::addColumn<qsizetype>("selStart");
        QTest::addColumn<qsizetype>("selEnd");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("focusedIndex");
        // The new item keeps the kind and the indent but starts unticked, whatever the state of
        // the one above.
        QTest::newRow("todo continues")
            << "  - [x] a" << QString() << qsizetype(1) << qsizetype(1) << "  - [x] a\n  - [ ] " << 1;
        // Three hyphens stay plain text while typed and become a divider on Enter, followed by a
        // paragraph to type in.
        QTest::newRow("divider") << ""
                                 << "---" << qsizetype(3) << qsizetype(3) << "---\n\n"
                                 << 1;
        QTest::newRow("hyphens and a word split") << ""
                                                  << "--- x" << qsizetype(5) << qsizetype(5) << "--- x\n\n"
                                                  << 1;
        // Enter turns the line into a code block in place: no second block is made, so the focus
        // stays at index 0 with the caret in the empty code.
        QTest::newRow("fence") << ""
                               << "```py" << qsizetype(5) << qsizetype(5) << "```py\n\n```" << 0;
        // Everything after the three backticks is kept as the info text, including blanks and
        // quotes. The caret offset 22 is the length of the whole line.
        QTest::newRow("fence with info") << ""
                                         << "```python title=\"a.py\"" << qsizetype(22) << qsizetype(22)
                                         << "```python title=\"a.py\"\n\n```" << 0;
        // The selected "bc" is removed first, then the rest is split at that point into "a" and
        // "d".
        QTest::newRow("selection dropped")
            << "abcd" << QString() << qsizetype(1) << qsizetype(3) << "a\n\nd" << 1;
        // Splitting at offset 0 leaves an empty heading above, and the text moves down as a plain
        // paragraph, since a heading does not continue.
        QTest::newRow("heading start")
            << "# T" << QString() << qsizetype(0) << qsizetype(0) << "# \n\nT" << 1;
    }
    void enterAndTypedBreaks() {
        QFETCH(QString, note);
        QFETCH(QString, typed);
        QFETCH(qsizetype, selStart);
        QFETCH(qsizetype, selEnd);
        QFETCH(QString, expected);
        QFETCH(int, focusedIndex);
        PellumEditorHost h(note);
        if (!typed.isEmpty()) type(h, 0, typed);
        const QString text = h.state->blocks()[0].text();
        // Limited to the text the block holds at this point, because typed markers can be taken
        // out of it, as happens with "# ".
        const qsizetype end = std::min(selEnd, text.size());
        const qsizetype start = std::min(selStart, end);
        focusAt(h, 0);
        QCOMPARE(
            press(h, 0, Qt::Key_Return, Qt::NoModifier, TextEditingValue::withSelection(text, start, end)),
            PellumBlockEditorState::KeyResult::handled);
        QCOMPARE(h.changes.last(), expected);
        QCOMPARE(h.state->focusedBlockId(), h.state->blocks()[focusedIndex].id());
        // Whether the focus moved to a new block or stayed in a new code block, typing starts at
        // offset 0.
        QCOMPARE(h.state->controllerValue(h.state->blocks()[focusedIndex].id()).selectionBase, 0);
    }

    // The first Enter continues the list with an empty item at the same indent, and the second
    // turns that item into a paragraph in place. That gives a way out of the list without a third
    // block.
    void enterOnEmptyItemLeavesTheList() {
        PellumEditorHost h("  - [x] a");
        focusAt(h, 0);
        press(h, 0, Qt::Key_Return);
        QCOMPARE(h.state->blocks()[1].indent(), 1);
        QVERIFY(!h.state->blocks()[1].checked());
        press(h, 1, Qt::Key_Return);
        QCOMPARE(h.changes.last(), QStringLiteral("  - [x] a\n\n"));
        QCOMPARE(h.state->blocks()[1].type(), T::paragraph);
        QCOMPARE(h.state->blocks()[1].indent(), 0);
    }

    void lineBreakWithoutEnterKeySplits() {
        PellumEditorHost h("abcd");
        focusAt(h, 0);
        // A line break can arrive as part of an edited text with no key event, as from an
        // on-screen keyboard. Caret 3 is just behind the break, so it lands at the start of the
        // second block.
        type(h, 0, "ab\ncd", 3);
        QCOMPARE(h.changes.last(), QStringLiteral("ab\n\ncd"));
        // The edit and the split it causes are one step, so a single undo joins the text again.
        QCOMPARE(h.state->undoStack().size(), 1);
        QCOMPARE(h.state->focusedBlockId(), h.state->blocks()[1].id());
        // Shift+Enter is passed on to the field, whose line break then splits the same way.
        QCOMPARE(press(h, 1, Qt::Key_Return, Qt::ShiftModifier), PellumBlockEditorState::KeyResult::ignored);
        // Enter in a code block stays in the field.
        PellumEditorHost c("```\nx\n```");
        focusAt(c, 0);
        // Ignored means the key is passed on to the text field, which adds the line break itself.
        // That is why nothing has been emitted yet.
        QCOMPARE(press(c, 0, Qt::Key_Return), PellumBlockEditorState::KeyResult::ignored);
        QVERIFY(c.changes.isEmpty());
    }

    void backspaceAtStart_data() {
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QString>("expected"); ///< empty: nothing emitted
        QTest::addColumn<int>("focusIndex");
        QTest::addColumn<qsizetype>("caret");
        // A divider has no text to merge with, so it is removed and "x" moves up to index 0.
        QTest::newRow("after divider") << "---\n\nx" << 1 << true << "x" << 0 << qsizetype(0);
        // Text must not be drawn into a code block, so the key is passed on and both blocks stay.
        QTest::newRow("after code") << "```\nc\n```\n\nx" << 1 << false << QString() << -1 << qsizetype(0);
        // The block above decides the kind of the joined block. The caret stays at the seam,
        // offset 1, between "T" and "x".
        QTest::newRow("after heading") << "# T\n\nx" << 1 << true << "# Tx" << 0 << qsizetype(1);
        QTest::newRow("first block") << "x" << 0 << false << QString() << -1 << qsizetype(0);
        // The quote loses its kind first and is not merged with "a" by the same key press.
        QTest::newRow("quote demoted") << "a\n\n> q" << 1 << true << "a\n\nq" << 1 << qsizetype(0);
    }
    void backspaceAtStart() {
        QFETCH(QString, note);
        QFETCH(int, index);
        QFETCH(bool, handled);
        QFETCH(QString, expected);
        QFETCH(int, focusIndex);
        QFETCH(qsizetype, caret);
        PellumEditorHost h(note);
        focusAt(h, index, 0);
        const auto r = press(h, index, Qt::Key_Backspace);
        QCOMPARE(r == PellumBlockEditorState::KeyResult::handled, handled);
        // A key that is passed on must leave no trace: neither an emitted text nor an empty undo
        // step.
        if (expected.isEmpty()) {
            QVERIFY(h.changes.isEmpty());
            QVERIFY(h.state->undoStack().isEmpty());
            return;
        }
        QCOMPARE(h.changes.last(), expected);
        const QString id = h.state->blocks()[focusIndex].id();
        QCOMPARE(h.state->focusedBlockId(), id);
        QCOMPARE(h.state->controllerValue(id).selectionBase, caret);
    }

    void mergeDisposesTheMergedBlocksResources() {
        PellumEditorHost h("# T\n\nx");
        // Kept now, because after the merge no block carries this id and it could not be looked
        // up.
        const QString gone = h.state->blocks()[1].id();
        focusAt(h, 1, 0);
        // Checked beforehand so that the checks after the merge prove a removal and not that the
        // resources were missing all along.
        QVERIFY(h.state->hasController(gone) && h.state->hasFocusNode(gone));
        press(h, 1, Qt::Key_Backspace);
        QVERIFY(!h.state->hasController(gone));
        QVERIFY(!h.state->hasFocusNode(gone));
    }

    void tabAndArrows() {
        PellumEditorHost h("        - b\n\n![i](p.png)\n\nlast");
        focusAt(h, 0);
        QCOMPARE(h.state->blocks()[0].indent(), 4);
        // Indent 4 is already the deepest for a bullet. Tab is still reported as handled, so it
        // does not move the focus out of the editor, but nothing is emitted or recorded.
        QCOMPARE(press(h, 0, Qt::Key_Tab), PellumBlockEditorState::KeyResult::handled);
        QVERIFY(h.changes.isEmpty());
        QVERIFY(h.state->undoStack().isEmpty());
        // Qt reports Shift+Tab as its own key, Key_Backtab, with the Shift modifier still set.
        QCOMPARE(press(h, 0, Qt::Key_Backtab, Qt::ShiftModifier), PellumBlockEditorState::KeyResult::handled);
        QCOMPARE(h.state->blocks()[0].indent(), 3);

        // Arrow Up at the start of "last" skips the image.
        focusAt(h, 2, 0);
        QCOMPARE(press(h, 2, Qt::Key_Up), PellumBlockEditorState::KeyResult::handled);
        QCOMPARE(h.state->focusedBlockId(), h.state->blocks()[0].id());
        // Coming from below, the caret goes to the end of the text above, which is offset 1 in
        // "b".
        QCOMPARE(h.state->controllerValue(h.state->blocks()[0].id()).selectionBase, 1);
        // Arrow Down at the end of the last block is passed on; in the middle it is too.
        focusAt(h, 2);
        QCOMPARE(press(h, 2, Qt::Key_Down), PellumBlockEditorState::KeyResult::ignored);
        // Offset 0 of "b" is not its end, so the field moves the caret itself, although there is a
        // block further down.
        focusAt(h, 0, 0);
        QCOMPARE(press(h, 0, Qt::Key_Down), PellumBlockEditorState::KeyResult::ignored);
        // A key release is never handled.
        PellumKeyEvent up;
        // Tab is chosen because its press is handled in this block, so being ignored here can come
        // from the release phase alone.
        up.key = Qt::Key_Tab;
        up.phase = PellumKeyEvent::Phase::up;
        QCOMPARE(h.state->handleBlockKeyEvent(h.state->blocks()[0].id(), up),
                 PellumBlockEditorState::KeyResult::ignored);
    }

    void tabStopsAtTheLevelThatReadsBack_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("deepest");
        // A quote stops one level earlier than the list kinds. Each limit is the deepest level
        // that the codec still reads back as the same block.
        QTest::newRow("quote") << "> q" << 3;
        QTest::newRow("bullet") << "- b" << 4;
        QTest::newRow("todo") << "- [x] t" << 4;
        QTest::newRow("numbered") << "1. n" << 4;
    }
    void tabStopsAtTheLevelThatReadsBack() {
        QFETCH(QString, markdown);
        QFETCH(int, deepest);
        PellumEditorHost h(markdown);
        focusAt(h, 0);
        // Six presses exceed the largest limit of 4, so the presses left over show that the indent
        // holds still at its deepest level.
        for (int i = 0; i < 6; ++i)
            press(h, 0, Qt::Key_Tab);
        QCOMPARE(h.state->blocks()[0].indent(), deepest);
        // Saved and opened again, the note has the same blocks.
        const QList<PellumBlock> reread =
            PellumBlockCodec::parseMarkdown(PellumBlockCodec::serializeBlocks(h.state->blocks()));
        // If the block were indented too far, its text could be read back as another kind or
        // level, and saving would change the note.
        QCOMPARE(reread.size(), 1);
        QCOMPARE(reread[0].type(), h.state->blocks()[0].type());
        QCOMPARE(reread[0].indent(), deepest);
        QCOMPARE(reread[0].text(), h.state->blocks()[0].text());
    }

    void composingBlocksShortcutsUntilCommitted() {
        PellumEditorHost h("");
        focusAt(h, 0);
        TextEditingValue v = TextEditingValue::withCaret("# 标", 3);
        // The range from 2 to 3 covers the character still being composed by the input method.
        // Turning the block into a heading now would take text away beneath the unfinished input.
        v.composingStart = 2;
        v.composingEnd = 3;
        h.state->editBlock(0, v);
        QCOMPARE(h.state->blocks()[0].type(), T::paragraph);
        QVERIFY(!h.state->isSlashMenuOpen());
        // The text and caret are the same, but with no composing range, so the marker is now taken
        // and just 标 is left.
        h.state->editBlock(0, TextEditingValue::withCaret("# 标", 3));
        QCOMPARE(h.state->blocks()[0].type(), T::h1);
        QCOMPARE(h.state->blocks()[0].text(), QStringLiteral("标"));
    }

    void markersTypedKeyByKey_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<PellumBlockType>("kind");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("text");
        // Traced by key: "- " makes a bullet with no text, then "[", "[ " and "[ ]" gather as its
        // text, and the blank after the bracket turns it into a to-do. The remaining keys are
        // ordinary text.
        QTest::newRow("dash, open box") << "- [ ] buy milk" << T::todo << false << "buy milk";
        QTest::newRow("dash, ticked box") << "- [x] done" << T::todo << true << "done";
        // The star is accepted as a marker but not kept: the block is written back with a dash.
        QTest::newRow("star, open box") << "* [ ] star" << T::todo << false << "star";
        // What "- [X] " and "- [] " typed at once make: a bullet that keeps the brackets.
        QTest::newRow("capital X stays text") << "- [X] big" << T::bulletList << false << "[X] big";
        QTest::newRow("empty brackets stay text") << "- [] x" << T::bulletList << false << "[] x";
        // The box has to stand at the very start of the item's text, so here it remains part of
        // the sentence.
        QTest::newRow("box later in the line") << "- a [ ] b" << T::bulletList << false << "a [ ] b";
    }
    void markersTypedKeyByKey() {
        QFETCH(QString, typed);
        QFETCH(PellumBlockType, kind);
        QFETCH(bool, checked);
        QFETCH(QString, text);
        PellumEditorHost h(QString{});
        focusAt(h, 0);
        // One key at a time, each appended to what the block holds after the previous one.
        for (const QChar ch : typed)
            type(h, 0, h.state->blocks()[0].text() + ch);
        QCOMPARE(h.state->blocks().size(), 1);
        const PellumBlock& block = h.state->blocks()[0];
        QCOMPARE(block.type(), kind);
        QCOMPARE(block.checked(), checked);
        QCOMPARE(block.text(), text);
        const TextEditingValue v = h.state->controllerValue(block.id());
        // The field has to lose the marker along with the block, with its caret at the end;
        // otherwise the next key would bring the marker back.
        QCOMPARE(v.text, text);
        QCOMPARE(v.selectionExtent, text.size());
        if (kind == T::todo) {
            QCOMPARE(h.changes.last(),
                     (checked ? QStringLiteral("- [x] ") : QStringLiteral("- [ ] ")) + text);
            // One undo step gives the bullet back with the brackets as typed.
            h.state->undo();
            QCOMPARE(h.state->blocks()[0].type(), T::bulletList);
            // Skips the marker and its blank and takes the three bracket characters. The words
            // typed after the box are gone as well, since ordinary typing records no step of its
            // own.
            QCOMPARE(h.state->blocks()[0].text(), typed.mid(2, 3));
        }
    }

    void paste() {
        PellumEditorHost h("");
        focusAt(h, 0);
        // A paste reaches the state as one edit with several line breaks, and each line becomes a
        // block.
        type(h, 0, "a\nb\nc");
        QCOMPARE(h.state->blocks().size(), 3);
        QCOMPARE(h.changes.last(), QStringLiteral("a\n\nb\n\nc"));
        const QString last = h.state->blocks()[2].id();
        PellumEditorHost::settle();
        QCOMPARE(h.state->focusedBlockId(), last);
        // The caret follows the pasted text to its end, offset 1 in "c".
        QCOMPARE(h.state->controllerValue(last).selectionBase, 1);

        PellumEditorHost t("# T");
        focusAt(t, 0);
        // Pasting several lines into the heading leaves paragraphs: the expected text has no
        // heading mark. The undo below must bring back the kind as well as the text.
        type(t, 0, "Tx\ny");
        QCOMPARE(t.changes.last(), QStringLiteral("Tx\n\ny"));
        t.state->undo();
        QCOMPARE(t.changes.last(), QStringLiteral("# T"));
        QCOMPARE(t.state->blocks().size(), 1);
        QCOMPARE(t.state->blocks()[0].type(), T::h1);

        PellumEditorHost s("");
        focusAt(s, 0);
        // A marker is recognised with its text already behind it, not just at the moment its blank
        // is typed.
        type(s, 0, "# Title");
        QCOMPARE(s.state->blocks()[0].type(), T::h1);
        QCOMPARE(s.state->blocks()[0].text(), QStringLiteral("Title"));
    }

    // Code and raw blocks (tables) keep Enter for their own lines: Down at their end and
    // Ctrl+Enter in them reach a paragraph below, adding one when there is none to type in.
    void leavingCodeAndRawBlocksDownwards_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("key"); // negative: with Control
        QTest::addColumn<int>("caret"); // -1: the end of the block's text
        QTest::addColumn<QList<T>>("after");
        QTest::addColumn<int>("focused");
        const int down = Qt::Key_Down;
        // The negative sign stands for Control, so one int column holds both key and modifier. The
        // test takes it apart with std::abs and a sign check.
        const int ctrlEnter = -Qt::Key_Return;
        const QString code = QStringLiteral("```py\nx = 1\n```");
        const QString table = QStringLiteral("| a | b |\n| --- | --- |\n| 1 | 2 |");
        QTest::newRow("last code, Down") << code << down << -1 << QList<T>{T::codeBlock, T::paragraph} << 1;
        QTest::newRow("last table, Down") << table << down << -1 << QList<T>{T::raw, T::paragraph} << 1;
        QTest::newRow("last code, Ctrl+Enter at its start")
            << code << ctrlEnter << 0 << QList<T>{T::codeBlock, T::paragraph} << 1;
        QTest::newRow("last table, Ctrl+Enter")
            << table << ctrlEnter << 3 << QList<T>{T::raw, T::paragraph} << 1;
        // The picture cannot hold the caret, so the paragraph is added below it at index 2, not
        // between the two blocks.
        QTest::newRow("code above a picture, Down")
            << code + "\n\n![i](p.png)" << down << -1 << QList<T>{T::codeBlock, T::image, T::paragraph} << 2;
        // Ctrl+Enter looks for a paragraph directly below. A heading does not count, so one is put
        // in between.
        QTest::newRow("code above a heading, Ctrl+Enter")
            << code + "\n\n# H" << ctrlEnter << -1 << QList<T>{T::codeBlock, T::paragraph, T::h1} << 1;
        // The paragraph below is used as it is, so no block is added and nothing is emitted.
        QTest::newRow("code above a paragraph, Ctrl+Enter")
            << code + "\n\ntext" << ctrlEnter << 0 << QList<T>{T::codeBlock, T::paragraph} << 1;
        // Unlike Ctrl+Enter, Down accepts any block that can hold a caret, so it moves into the
        // heading.
        QTest::newRow("code above a heading, Down")
            << code + "\n\n# H" << down << -1 << QList<T>{T::codeBlock, T::h1} << 1;
    }
    void leavingCodeAndRawBlocksDownwards() {
        QFETCH(QString, markdown);
        QFETCH(int, key);
        QFETCH(int, caret);
        QFETCH(QList<T>, after);
        QFETCH(int, focused);
        PellumEditorHost h(markdown);
        const qsizetype blocksBefore = h.state->blocks().size();
        const QString text = h.state->blocks()[0].text();
        focusAt(h, 0, caret < 0 ? text.size() : caret);
        const Qt::KeyboardModifiers mods = key < 0 ? Qt::ControlModifier : Qt::NoModifier;
        // The caret is given in the key event as well as set by focusAt, so the event describes
        // the same place as the field.
        const TextEditingValue value = TextEditingValue::withCaret(text, caret < 0 ? text.size() : caret);
        QCOMPARE(press(h, 0, std::abs(key), mods, value),
                 PellumBlockEditorState::KeyResult::handled);
        QList<T> types;
        for (const PellumBlock& b : h.state->blocks())
            types << b.type();
        QCOMPARE(types, after);
        QCOMPARE(h.state->focusedBlockId(), h.state->blocks()[focused].id());
        QCOMPARE(h.state->controllerValue(h.state->blocks()[focused].id()).selectionBase, 0);
        QCOMPARE(h.state->blocks()[0].text(), text); // no line added inside the block
        // The number of blocks tells the two outcomes apart: a paragraph was added and can be
        // undone, or the caret just moved and no text was emitted.
        if (types.size() > blocksBefore) {
            // One step of the editor's undo takes the added paragraph back.
            QCOMPARE(h.state->blocks()[focused].text(), QString());
            h.state->undo();
            QCOMPARE(h.state->blocks().size(), blocksBefore);
        } else {
            QCOMPARE(h.changes.size(), 0);
        }
    }

    void downInsideACodeBlockMovesBetweenItsLines() {
        PellumEditorHost h(QStringLiteral("```\na\nb\n```"));
        // Offset 1 is the end of the first line but not of the text, which has three characters,
        // so Down must not leave the block yet.
        focusAt(h, 0, 1);
        QCOMPARE(press(h, 0, Qt::Key_Down, Qt::NoModifier, TextEditingValue::withCaret("a\nb", 1)),
                 PellumBlockEditorState::KeyResult::ignored);
        QCOMPARE(h.state->blocks().size(), 1);
        // Enter and Shift+Enter stay line breaks of the code.
        QCOMPARE(press(h, 0, Qt::Key_Return, Qt::NoModifier, TextEditingValue::withCaret("a\nb", 1)),
                 PellumBlockEditorState::KeyResult::ignored);
        QCOMPARE(h.state->blocks().size(), 1);
    }

    void tailTap() {
        PellumEditorHost h("# T");
        // A click below the last block needs something to type in. The heading at the end is not a
        // paragraph, so one is added as a single undo step.
        h.state->handleCanvasTailTap();
        QCOMPARE(h.changes.last(), QStringLiteral("# T\n\n"));
        QCOMPARE(h.state->undoStack().size(), 1);
        h.rerender();
        h.state->handleCanvasTailTap(); // the last block is a paragraph now: only focus
        // Still the one change from the first tap, so repeated taps do not pile up empty
        // paragraphs.
        QCOMPARE(h.changes.size(), 1);
        QCOMPARE(h.state->focusedBlockId(), h.state->blocks()[1].id());
    }

    void blockOperations() {
        PellumEditorHost h("---\ntype: diary\n---\n\na\n\nb");
        const QString header = h.state->blocks()[0].id();
        // Index 0 belongs to the header, so the block is placed at the nearest allowed position,
        // 1. The order is now header, b, a.
        h.state->reorderBlock(2, 0);
        QCOMPARE(h.state->blocks()[0].id(), header);
        QCOMPARE(h.state->blocks()[1].text(), QStringLiteral("b"));
        h.state->reorderBlock(0, 2);
        QCOMPARE(h.state->blocks()[0].id(), header);
        // Counted here because the three calls that follow must not add a step: moving a block
        // above the header, moving the header down and duplicating the header.
        const int recorded = int(h.state->undoStack().size());
        h.state->moveBlockRelative(1, -1);
        h.state->moveBlockRelative(0, 1);
        h.state->duplicateBlockAt(0);
        QCOMPARE(h.state->undoStack().size(), recorded);
        QCOMPARE(h.state->blocks()[0].id(), header);
        // Moves "b" below "a" again, so the order is header, a, b.
        h.state->moveBlockRelative(1, 1);
        QCOMPARE(h.state->blocks()[2].text(), QStringLiteral("b"));
        h.state->duplicateBlockAt(1);
        QCOMPARE(h.state->blocks().size(), 4);
        QCOMPARE(h.state->blocks()[2].text(), h.state->blocks()[1].text());
        // Focus, selection and controllers are kept by id, so a copy sharing the id of its source
        // could not be told apart from it.
        QVERIFY(h.state->blocks()[2].id() != h.state->blocks()[1].id());
        PellumEditorHost::settle();
        QCOMPARE(h.state->focusedBlockId(), h.state->blocks()[2].id());
        const QString focused = h.state->blocks()[2].id();
        // The copy is selected as well as focused, so deleting it has to clear all that refers to
        // its id: focus, selection and field controller.
        h.state->toggleBlockSelected(focused);
        h.state->deleteBlockAt(2);
        QVERIFY(!h.state->focusedBlockId());
        QVERIFY(!h.state->isSelectionMode());
        QVERIFY(!h.state->hasController(focused));
        h.state->deleteBlockAt(0); // the header may be deleted this way
        QCOMPARE(h.state->blocks()[0].type(), T::paragraph);
        // An index past the end is ignored.
        h.state->deleteBlockAt(9);
        PellumEditorHost one("x");
        // A note never runs out of blocks this way: deleting the only one leaves an empty block in
        // its place, and the emitted text is empty.
        one.state->deleteBlockAt(0);
        QCOMPARE(one.state->blocks().size(), 1);
        QCOMPARE(one.changes.last(), QString());
    }

    void selection() {
        PellumEditorHost h("# T\n\n1. a\n2. b\n- c");
        h.state->selectAllBlocks();
        QCOMPARE(h.state->selectedBlockIds().size(), 4);
        h.state->deleteSelectedBlocks();
        // Deleting all four blocks leaves one empty block, and the single undo after it brings all
        // four back.
        QCOMPARE(h.state->blocks().size(), 1);
        QCOMPARE(h.changes.last(), QString());
        QVERIFY(!h.state->isSelectionMode());
        h.state->undo();
        QCOMPARE(h.changes.last(), QStringLiteral("# T\n\n1. a\n2. b\n- c"));

        // Copy: the selected blocks in document order, numbered among themselves.
        const auto& b = h.state->blocks();
        // Chosen from the bottom up on purpose, so that copying in click order would give a
        // different text.
        h.state->toggleBlockSelected(b[3].id());
        h.state->toggleBlockSelected(b[2].id());
        h.state->toggleBlockSelected(b[0].id());
        // The item "2. b" is written as "1. b", because the item before it is not part of the
        // selection and numbering starts afresh.
        QCOMPARE(h.state->serializeSelectedBlocks(), QStringLiteral("# T\n\n1. b\n- c"));
        h.state->copySelectedBlocks();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("# T\n\n1. b\n- c"));
        QCOMPARE(h.snackBars.last(), std::make_pair(QStringLiteral("Copied 3 blocks as Markdown"), 2000));
        // Copying ends the selection, so the next toggle starts with nothing selected.
        QVERIFY(!h.state->isSelectionMode());
        h.state->toggleBlockSelected(b[1].id());
        h.state->copySelectedBlocks();
        QCOMPARE(h.snackBars.last().first, QStringLiteral("Copied 1 block as Markdown"));
        h.state->copySelectedBlocks(); // nothing selected: nothing shown
        QCOMPARE(h.snackBars.size(), 2);

        PellumEditorHost zh("a\n\nb\n\nc", AppStrings::chinese());
        zh.state->selectAllBlocks();
        // Taking the middle block out and adding it again moves it to the end of the selection's
        // own order, behind "c".
        zh.state->toggleBlockSelected(zh.state->blocks()[1].id());
        zh.state->toggleBlockSelected(zh.state->blocks()[1].id());
        QCOMPARE(zh.state->selectedBlockIds().last(), zh.state->blocks()[1].id()); // insertion order
        zh.state->copySelectedBlocks();
        QCOMPARE(zh.snackBars.last().first, QStringLiteral("已复制 3 个块的 Markdown"));

        zh.state->toggleBlockSelected(zh.state->blocks()[2].id());
        zh.state->sendSelectedBlocksToAi();
        // Just the Markdown of the one selected block is handed to the host, and sending ends the
        // selection like copying does.
        QCOMPARE(zh.sentToAi, QStringList({"c"}));
        QVERIFY(!zh.state->isSelectionMode());
    }

    void slashDetection_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("caret");
        QTest::addColumn<bool>("composing");
        QTest::addColumn<qsizetype>("start"); ///< -1: none
        QTest::addColumn<QString>("query");
        // The slash is at offset 6 and the caret at 9, so the query is the two characters between
        // them.
        QTest::newRow("after space") << "hello /h2" << qsizetype(9) << false << qsizetype(6) << "h2";
        // A slash counts at the start of a line or after a blank. Here it follows a letter, so
        // fractions and paths do not open the menu.
        QTest::newRow("inside word") << "a/b" << qsizetype(3) << false << qsizetype(-1) << QString();
        QTest::newRow("line start") << "x\n/" << qsizetype(3) << false << qsizetype(2) << QString();
        QTest::newRow("after tab") << "\t/ta" << qsizetype(4) << false << qsizetype(1) << "ta";
        // Twenty-four characters are the longest query; with one more in the next row the slash is
        // taken as ordinary text.
        QTest::newRow("24 chars") << "/" + QString(24, 'q') << qsizetype(25) << false << qsizetype(0)
                                  << QString(24, 'q');
        QTest::newRow("25 chars") << "/" + QString(25, 'q') << qsizetype(26) << false << qsizetype(-1)
                                  << QString();
        QTest::newRow("space in query") << "/a b" << qsizetype(4) << false << qsizetype(-1) << QString();
        QTest::newRow("composing") << "/h" << qsizetype(2) << true << qsizetype(-1) << QString();
        QTest::newRow("caret at 0") << "/h" << qsizetype(0) << false << qsizetype(-1) << QString();
        // The last slash follows another slash and the first one a colon, so neither starts a
        // command.
        QTest::newRow("url") << "see http://x" << qsizetype(12) << false << qsizetype(-1) << QString();
    }
    void slashDetection() {
        QFETCH(QString, text);
        QFETCH(qsizetype, caret);
        QFETCH(bool, composing);
        QFETCH(qsizetype, start);
        QFETCH(QString, query);
        TextEditingValue v = TextEditingValue::withCaret(text, caret);
        if (composing) {
            // Marks the character before the caret as still being composed, which is enough to
            // rule out a command.
            v.composingStart = caret - 1;
            v.composingEnd = caret;
        }
        const auto m = detectSlashCommand(v);
        if (start < 0) {
            QVERIFY(!m);
            return;
        }
        QVERIFY(m);
        QCOMPARE(*m, (SlashCommandMatch{start, caret, query}));
        // A selection reaching to the same caret must give no match, because the query is defined
        // by a single caret position.
        QVERIFY(!detectSlashCommand(TextEditingValue::withSelection(text, 0, caret)));
    }

    void commandItemsAndMatching_data() {
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("actions");
        QTest::newRow("h2") << false << "h2" << QStringList{"h2"};
        // The query is trimmed and matched without regard to case, and the results keep the order
        // of the full list.
        QTest::newRow("ta en") << false << " TA "
                               << QStringList{"todo",           "divider",     "table",
                                              "image",          "voice",       "aiAssist",
                                              "completedTasks", "frontmatter", "skillTemplate"};
        // The keywords are the same in both languages, so the shorter result here shows that the
        // translated texts are searched too.
        QTest::newRow("ta zh") << true << "ta" << QStringList{"todo", "table", "frontmatter"};
        QTest::newRow("nothing") << false << "zzz" << QStringList{};
    }
    void commandItemsAndMatching() {
        QFETCH(bool, zh);
        QFETCH(QString, query);
        QFETCH(QStringList, actions);
        QStringList got;
        for (const auto& item : buildPellumCommandItems(AppStrings(zh)))
            if (item.matchesQuery(query)) got << pellumInsertActionName(item.action);
        QCOMPARE(got, actions);
    }

    void commandListShape() {
        const auto en = buildPellumCommandItems(AppStrings::english());
        const auto zh = buildPellumCommandItems(AppStrings::chinese());
        QCOMPARE(en.size(), 19);
        for (int i = 0; i < 19; ++i) {
            // Both lists must have the same actions in the same order, so a position means the
            // same command in either language.
            QCOMPARE(en[i].action, zh[i].action);
            QCOMPARE(en[i].keywords, zh[i].keywords);
            // Turning a block into a plain paragraph is not offered as a command.
            QVERIFY(en[i].action != PellumInsertAction::paragraph);
        }
        QCOMPARE(en[13].title, QStringLiteral("Kalmo AI"));
        QCOMPARE(zh[18].subtitle, QStringLiteral("沉淀可被外部 AI 直接加载的标准技能卡片"));
        QCOMPARE(en[8].section, QStringLiteral("Structure & Code"));
        QCOMPARE(zh[13].section, QStringLiteral("岚栖生态与 AI 模板"));
        QCOMPARE(pellumInsertActionName(PellumInsertAction::aiAssist), QStringLiteral("aiAssist"));
    }

    void slashMenu() {
        PellumEditorHost h("");
        focusAt(h, 0);
        type(h, 0, "/");
        QVERIFY(h.state->isSlashMenuOpen());
        QCOMPARE(h.state->slashItems().size(), 19);
        press(h, 0, Qt::Key_Up);
        // The highlight wraps around: Up from the first item goes to the last, index 18 of 19, and
        // Down from there returns to 0.
        QCOMPARE(h.state->slashHighlightedIndex(), 18);
        press(h, 0, Qt::Key_Down);
        QCOMPARE(h.state->slashHighlightedIndex(), 0);
        // The highlight starts on the first match, so with one item left Enter needs no arrow key
        // before it.
        type(h, 0, "/div");
        QCOMPARE(h.state->slashItems().size(), 1);
        QCOMPARE(press(h, 0, Qt::Key_Return), PellumBlockEditorState::KeyResult::handled);
        QVERIFY(!h.state->isSlashMenuOpen());
        // The state does not insert the divider by itself: it removes the slash text and reports
        // the action, and the host answers with the insertion.
        QCOMPARE(h.insertActions, QList<PellumInsertAction>{PellumInsertAction::divider});
        // "" from removing the slash, then the host's divider in the empty paragraph's place.
        QCOMPARE(h.changes.mid(h.changes.size() - 2), QStringList({"", "---\n\n"}));
        QCOMPARE(h.state->blocks().size(), 2);
        PellumEditorHost::settle();
        QCOMPARE(h.state->focusedBlockId(), h.state->blocks()[1].id());
        // One undo restores the paragraph without the slash text.
        h.state->undo();
        QCOMPARE(h.changes.last(), QString());
    }

    void slashDismissalMemory() {
        PellumEditorHost h("x");
        focusAt(h, 0);
        type(h, 0, "x /");
        QVERIFY(h.state->isSlashMenuOpen());
        press(h, 0, Qt::Key_Escape);
        QVERIFY(!h.state->isSlashMenuOpen());
        // Escape stores where the dismissed slash stands, offset 2 in "x /", so the menu stays
        // closed for that slash alone.
        QCOMPARE(h.state->dismissedSlashStart(), std::optional<qsizetype>(2));
        type(h, 0, "x /h");
        QVERIFY(!h.state->isSlashMenuOpen());
        // Deleting the slash clears the memory, so a new slash at the same offset opens the menu
        // again.
        type(h, 0, "x ");
        QVERIFY(!h.state->dismissedSlashStart());
        type(h, 0, "x /");
        QVERIFY(h.state->isSlashMenuOpen());
        // Focus leaving the block closes it without remembering it.
        h.state->setBlockFocus(h.state->blocks()[0].id(), false);
        QVERIFY(!h.state->isSlashMenuOpen());
        QVERIFY(!h.state->dismissedSlashStart());
        // Nothing matches: Enter splits the block.
        type(h, 0, "x /zzz");
        QVERIFY(h.state->isSlashMenuOpen());
        // The menu counts as open even with no items, so Enter must look at the list and not just
        // at the open flag before it decides to run a command.
        QVERIFY(h.state->slashItems().isEmpty());
        QCOMPARE(press(h, 0, Qt::Key_Return), PellumBlockEditorState::KeyResult::handled);
        QCOMPARE(h.state->blocks().size(), 2);
        QVERIFY(h.insertActions.isEmpty());
    }

    void slashLinkGoesToTheHost() {
        PellumEditorHost h("see /li");
        focusAt(h, 0);
        type(h, 0, "see /lin");
        // The whole slash text, from the slash to the caret, gives way to the link, and "see "
        // before it stays.
        h.state->executeSlashSelection(h.state->blocks()[0].id(), PellumInsertAction::link);
        QCOMPARE(h.changes.last(), QStringLiteral("see [Link](url)"));
        // No block has this id, so there is no slash text to remove, but the chosen action must
        // not be lost.
        h.state->executeSlashSelection("gone", PellumInsertAction::voice); // still handed on
        QCOMPARE(h.otherActions, QList<PellumInsertAction>{PellumInsertAction::voice});
    }

    void deferredWorkDroppedAfterDispose() {
        PellumEditorHost h("a\n\nb");
        h.state->focusBlock(h.state->blocks()[1].id(), 0);
        // Comes between the focus request and settle, so the request is still queued when the
        // state is disposed.
        h.state->dispose();
        PellumEditorHost::settle();
        QVERIFY(!h.state->primaryFocusId());
        // Created without the host, so the test can delete it while its request is still queued. A
        // request that kept a bare pointer would then use freed memory.
        auto* raw = new PellumBlockEditorState;
        raw->start(h.params());
        raw->focusBlock(raw->blocks()[0].id());
        delete raw;
        PellumEditorHost::settle(); // the queued focus request dies with the state
    }
};

// Sets up the Qt application object before the tests run, which the clipboard and the queued focus
// requests depend on.
QTEST_MAIN(TestPellumBlockEditorState)
#include "tst_pellum_block_editor_state.moc"
