/*
 * Checks editing operations that take a text with its selection and return the changed pair, as an
 * editor would apply them to a plain Markdown field. The rows write both parts as one marked
 * string: value turns it into a TextEditingValue, the operation runs, and show turns the result
 * back for comparison. Smart Enter differs in that it receives the value before and after a typed
 * line break and returns a correction only when one applies. Other rows check line bounds and the
 * block kind found at an offset.
 */
#include "utils/pellum_markdown_text_ops.h"

#include <QTest>

using namespace kv;
using Ops = PellumMarkdownTextOps;

namespace {

/// Writes a value as its text with "|" at the caret, or "{" at the selection's base and "}" at its
/// extent; the texts under test hold none of these.
QString show(const TextEditingValue& v) {
    // The suffix keeps a missing selection apart from a caret at the end of the text, which would
    // otherwise look alike in a comparison.
    if (!v.hasSelection()) return v.text + QStringLiteral(" (no selection)");
    QString s = v.text;
    if (v.isCollapsed()) return s.insert(v.selectionBase, u'|');
    // The marker at the larger offset goes in first, so that inserting it does not shift the
    // smaller offset. For "word" with base 4 and extent 0 this gives "word{" and then "}word{".
    if (v.selectionBase > v.selectionExtent)
        return s.insert(v.selectionBase, u'{').insert(v.selectionExtent, u'}');
    return s.insert(v.selectionExtent, u'}').insert(v.selectionBase, u'{');
}

/// The inverse of show; a text without markers has no selection.
TextEditingValue value(QString marked) {
    TextEditingValue v;
    if (const qsizetype caret = marked.indexOf(u'|'); caret >= 0) {
        v.text = marked.remove(caret, 1);
        v.selectionBase = v.selectionExtent = caret;
        return v;
    }
    qsizetype base = marked.indexOf(u'{'), extent = marked.indexOf(u'}');
    // Only the base marker is tested, so braces have to be used as a pair in the rows.
    if (base < 0) {
        v.text = marked;
        return v;
    }
    // Both positions were found while the markers were still in the string, so the later one
    // counts the earlier marker as well. In "a{b}" the base is 1 and the extent 3; one is taken
    // off the extent, which gives 1 and 2 in "ab".
    if (base < extent)
        --extent;
    else
        --base;
    v.text = marked.remove(u'{').remove(u'}');
    v.selectionBase = base;
    v.selectionExtent = extent;
    return v;
}

} // namespace

class TestPellumMarkdownTextOps : public QObject {
    Q_OBJECT
private slots:
    // The end offset lies before the line break. An offset on a break belongs to the line it ends,
    // so 2 in "ab\ncd" gives 0 to 2, and 3 gives 3 to 5. Offsets outside the text are clamped to
    // it.
    void lineBoundsAt_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::newRow("empty") << "" << 0 << 0 << 0;
        QTest::newRow("after a break") << "ab\ncd" << 3 << 3 << 5;
        QTest::newRow("on a break") << "ab\ncd" << 2 << 0 << 2;
        QTest::newRow("negative") << "ab\ncd" << -5 << 0 << 2;
        QTest::newRow("beyond the end") << "ab\ncd" << 99 << 3 << 5;
        // Offset 3 is the length of the text, and the line after the last break is empty but still
        // exists, so start and end are equal.
        QTest::newRow("empty last line") << "ab\n" << 3 << 3 << 3;
    }
    void lineBoundsAt() {
        QFETCH(QString, text);
        QFETCH(int, offset);
        QFETCH(int, start);
        QFETCH(int, end);
        QCOMPARE(Ops::lineBoundsAt(text, offset), (LineBounds{start, end}));
    }

    // One step is two spaces. Each line the selection touches is changed, and both ends of the
    // selection move with the text in front of them.
    void indentCurrentLine_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("outdent");
        QTest::addColumn<QString>("after");
        QTest::newRow("indent empty") << "|" << false << "  |";
        QTest::newRow("outdent empty") << "|" << true << "|";
        // The selection runs from 1 to 7 in the unindented text. One insertion lies before its
        // start and three before its end, so it becomes 3 to 13.
        QTest::newRow("three lines") << "a{b\ncd\ne}f" << false << "  a{b\n  cd\n  e}f";
        // A line counts as touched even when the selection ends at its first column and covers
        // none of its characters.
        QTest::newRow("ends at a line's first column") << "{a\n}b" << false << "  {a\n  }b";
        // The base was behind the extent, but the result has the smaller offset as base, so the
        // direction of the selection is lost.
        QTest::newRow("backward comes back forward") << "a}b\nc{d" << false << "  a{b\n  c}d";
        // An outdent takes either one tab or up to two spaces from a line, not both, so the spaces
        // behind the tab remain.
        QTest::newRow("outdent tab only") << "\t  x|" << true << "  x|";
        QTest::newRow("outdent one space") << " x|" << true << "x|";
        QTest::newRow("outdent nothing") << "x|" << true << "x|";
        // Both spaces go although only one lies before the caret. Subtracting two would put the
        // caret on the previous line, so it stops at the start of its own.
        QTest::newRow("caret inside the spaces stays on its line") << "a\n | x" << true << "a\n|x";
        QTest::newRow("mixed outdent") << "{  a\n\tb\nc}" << true << "{a\nb\nc}";
        // Without a selection the operation works as if the caret were at the end of the text, and
        // the result has a caret there.
        QTest::newRow("no selection is the end") << "a\nb" << false << "a\n  b|";
    }
    void indentCurrentLine() {
        QFETCH(QString, before);
        QFETCH(bool, outdent);
        QFETCH(QString, after);
        const TextEditingValue got = Ops::indentCurrentLine(value(before), outdent);
        QCOMPARE(show(got), after);
        // The text has changed under the input method, so an old composing range would point at
        // the wrong characters.
        QVERIFY(!got.isComposing());
    }

    void insertTopFrontmatter_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        const QString header = QStringLiteral("---\ntype: knowledge\n---\n \n");
        // An existing header is left alone and only the caret moves, to offset 4, right behind the
        // opening fence and its break.
        QTest::newRow("has a header") << "---\ntitle: a\n---\nbody|"
                                      << "---\n|title: a\n---\nbody";
        QTest::newRow("has a CRLF header") << "---\r\ntitle: a\r\n---|"
                                           << "---\r|\ntitle: a\r\n---";
        // A fence that is never closed is not a header, so a new one goes above it and the old
        // line becomes ordinary content.
        QTest::newRow("no closing line") << "---\nabc|"
                                         << "---\ntype: knowledge\n---\n\n|---\nabc";
        // The given header ends in a line with a space and a break, both of which are trimmed; an
        // empty text then gets a single break and no blank line.
        QTest::newRow("empty") << "|"
                               << "---\ntype: knowledge\n---\n|";
        // Before existing content a blank line is added, and the selection collapses to the start
        // of that content.
        QTest::newRow("body") << "a{b}"
                              << "---\ntype: knowledge\n---\n\n|ab";
    }
    void insertTopFrontmatter() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QCOMPARE(
            show(Ops::insertTopFrontmatter(value(before), QStringLiteral("---\ntype: knowledge\n---\n \n"))),
            after);
    }

    void toggleInlineStyle_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("after");
        // The label is inserted between the markers and left selected, so that typing replaces it.
        QTest::newRow("empty selection takes the placeholder") << "a|b"
                                                               << "**"
                                                               << "**"
                                                               << "a**{Bold}**b";
        // After wrapping, the caret sits between the word and the closing marker, so further
        // typing stays inside the style.
        QTest::newRow("wrap a word") << "{word}"
                                     << "**"
                                     << "**"
                                     << "**word|**";
        // The markers may lie just outside the selection or, as in the next row, within it. Both
        // cases remove them and leave the bare word selected.
        QTest::newRow("markers around") << "**{bold}**"
                                        << "**"
                                        << "**"
                                        << "{bold}";
        QTest::newRow("markers inside") << "{**bold**}"
                                        << "**"
                                        << "**"
                                        << "{bold}";
        QTest::newRow("italic inside bold") << "**{bold}**"
                                            << "*"
                                            << "*"
                                            << "*{bold}*";
        // Prefix and suffix are separate arguments because a link needs different ones. Removing
        // it in the next row requires both to match.
        QTest::newRow("link") << "see {here}"
                              << "["
                              << "](url)"
                              << "see [here|](url)";
        QTest::newRow("link removed") << "see [{here}](url)"
                                      << "["
                                      << "](url)"
                                      << "see {here}";
        QTest::newRow("backward selection") << "}word{"
                                            << "*"
                                            << "*"
                                            << "*word|*";
        // The two selected characters equal the prefix as well as the suffix, but an already
        // wrapped text needs at least four. They are therefore treated as content and wrapped,
        // giving six stars with the caret before the last two.
        QTest::newRow("too short to hold both") << "{**}"
                                                << "**"
                                                << "**"
                                                << "****|**";
        QTest::newRow("no selection wraps at the end") << "ab"
                                                       << "`"
                                                       << "`"
                                                       << "ab`{Bold}`";
    }
    void toggleInlineStyle() {
        QFETCH(QString, before);
        QFETCH(QString, prefix);
        QFETCH(QString, suffix);
        QFETCH(QString, after);
        QCOMPARE(show(Ops::toggleInlineStyle(value(before), QStringLiteral("Bold"), prefix, suffix)), after);
    }

    // A break is added before the snippet only when the insertion point is not at the start of a
    // line. The selected text is replaced, and the caret ends up behind the snippet.
    void insertBlockSnippet_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("mid line") << "abc|def"
                                  << "abc\n---\n|def";
        QTest::newRow("line start") << "abc\n|def"
                                    << "abc\n---\n|def";
        QTest::newRow("text start") << "|abc"
                                    << "---\n|abc";
        QTest::newRow("replaces the selection") << "a{bc}d"
                                                << "a\n---\n|d";
    }
    void insertBlockSnippet() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QCOMPARE(show(Ops::insertBlockSnippet(value(before), QStringLiteral("---\n"))), after);
    }

    // The old marker is taken off before the new one goes on, and just one is taken: "# - x" as a
    // paragraph gives "- x". Lists and tasks keep the line's indent, whereas headings and code
    // fences drop it.
    void convertCurrentLineBlock_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("after");
        using K = MarkdownBlockKind;
        // In "1. ab|c" the caret is two characters into the content, so it is two characters
        // behind "# " afterwards. A caret within the old marker has no such place and goes to the
        // start of the content. Converting to the line's own kind is no toggle: the marker is
        // written afresh, so 7 becomes 1 and a done task is open again.
        const struct {
            const char* name;
            const char* before;
            K kind;
            const char* after;
        } rows[] = {
            {"star bullet to numbered", "  * item|", K::numberedList, "  1. item|"},
            {"indented quote to heading", "  > q|", K::h2, "## q|"},
            {"done task to bullet", "- [x] done|", K::bulletList, "- done|"},
            {"heading to paragraph", "### t|", K::paragraph, "t|"},
            {"to a code fence", "  text  |", K::codeBlock, "```\ntext|\n```"},
            {"only the caret line", "a\nb|\nc", K::quote, "a\n> b|\nc"},
            {"caret in the old marker goes after the new", "-| x", K::todo, "- [ ] |x"},
            {"caret in the content keeps its place", "1. ab|c", K::h1, "# ab|c"},
            {"own kind rewrites the marker: number", "7. x|", K::numberedList, "1. x|"},
            {"own kind rewrites the marker: task", "- [x] t|", K::todo, "- [ ] t|"},
            {"one marker only", "# - x|", K::paragraph, "- x|"},
            {"tab indent kept", "\tx|", K::bulletList, "\t- x|"},
            {"base of a selection decides the line", "a}b\nc{d", K::h1, "ab\n# c|d"},
        };
        for (const auto& r : rows)
            QTest::newRow(r.name) << QString::fromUtf8(r.before) << static_cast<int>(r.kind)
                                  << QString::fromUtf8(r.after);
    }
    void convertCurrentLineBlock() {
        QFETCH(QString, before);
        QFETCH(int, kind);
        QFETCH(QString, after);
        QCOMPARE(show(Ops::convertCurrentLineBlock(value(before), static_cast<MarkdownBlockKind>(kind))),
                 after);
    }

    // With no selection the last line is the one converted, and its bullet marker is replaced
    // instead of being kept as text.
    void convertWithoutSelection() {
        TextEditingValue v;
        v.text = QStringLiteral("a\n- b");
        QCOMPARE(show(Ops::convertCurrentLineBlock(v, MarkdownBlockKind::h3)), QStringLiteral("a\n### b|"));
    }

    // The kind depends on the lines above as well, since text after an opening fence is code
    // whatever it looks like. A task box needs a space after it here, so "- [ ]" is a bullet,
    // although the block parser reads "+ [ ]" as an empty task.
    void detectLineBlockKind_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        using K = MarkdownBlockKind;
        const struct {
            const char* text;
            K kind;
        } rows[] = {
            {"plain|", K::paragraph},
            {"# x|", K::h1},
            {"## x|", K::h2},
            {"#### x|", K::h3},
            {"#tag|", K::paragraph},
            {"- [ ] x|", K::todo},
            {"- [ ]|", K::bulletList},
            {"1. x|", K::numberedList},
            {"1) x|", K::paragraph},
            {"> q|", K::quote},
            {"   - a|", K::bulletList},
            {"\u3000# x|", K::h1},
            {"```\ncode|", K::codeBlock},
            {"```\ncode\n```\nx|", K::paragraph},
            {"~~~\n```\nx|", K::paragraph},
            {"  ```js|", K::codeBlock},
            {"a\n|- b", K::bulletList},
            {"- a|\nb", K::bulletList},
        };
        for (const auto& r : rows)
            QTest::newRow(r.text) << QString::fromUtf8(r.text) << static_cast<int>(r.kind);
    }
    void detectLineBlockKind() {
        QFETCH(QString, text);
        QFETCH(int, kind);
        const TextEditingValue v = value(text);
        // Only the base offset is handed over; the caret's column within the line makes no
        // difference, as the row with the caret before "- b" shows.
        QCOMPARE(static_cast<int>(Ops::detectLineBlockKind(v.text, v.selectionBase)), kind);
    }

    // The previous value is the new one with the typed "\n" before the caret taken out.
    void applySmartEnter_data() {
        // Enter on an item with content repeats its marker with the indent kept, a number goes up
        // by one, and a done task is followed by an open one. On an item without content it ends
        // the list instead.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result"); // "none" when nothing is corrected
        QTest::newRow("done task continues open") << "- [x] done\n|"
                                                  << "- [x] done\n- [ ] |";
        QTest::newRow("numbered") << "3. c\n|"
                                  << "3. c\n4. |";
        QTest::newRow("star bullet with indent") << "  * a\n|"
                                                 << "  * a\n  * |";
        QTest::newRow("quote") << "> q\n|"
                               << "> q\n> |";
        // Both the empty marker and the typed break are taken out, so the caret returns to the
        // line the marker was on.
        QTest::newRow("empty bullet clears its line") << "x\n- \n|"
                                                      << "x\n|";
        QTest::newRow("empty task clears its line, keeps what follows") << "- [ ] \n|tail"
                                                                        << "|tail";
        // Without the space after the box the line is a bullet whose text is "[ ]", so it is not
        // empty and only the dash is repeated.
        QTest::newRow("box without space is bullet content") << "- [ ]\n|"
                                                             << "- [ ]\n- |";
        QTest::newRow("middle of an item") << "- abc\n|def"
                                           << "- abc\n- |def";
        // The digits do not fit an integer. The number then counts as 1, so the next item gets 2
        // instead of a wrapped or negative value.
        QTest::newRow("unreadable number") << "99999999999999999999. x\n|"
                                           << "99999999999999999999. x\n2. |";
        QTest::newRow("plain line") << "text\n|"
                                    << "none";
        // The carriage return remains at the end of the line above, and such a line is not
        // recognised as a list item.
        QTest::newRow("lone carriage return") << "- a\r\n|"
                                              << "none";
        QTest::newRow("at the start") << "\n|- a"
                                      << "none";
    }
    void applySmartEnter() {
        QFETCH(QString, typed);
        QFETCH(QString, result);
        const TextEditingValue next = value(typed);
        // The text is copied before the character is removed, so next keeps its own. Removing at
        // the caret minus one requires each row to have its typed break directly before the caret.
        const TextEditingValue previous = TextEditingValue::withCaret(
            QString(next.text).remove(next.selectionBase - 1, 1), next.selectionBase - 1);
        const auto got = Ops::applySmartEnter(previous, next);
        QCOMPARE(got ? show(*got) : QStringLiteral("none"), result);
    }

    // Correction is allowed only for a single typed line break at a plain caret, since pasted
    // text, an active selection or a running composition must not be rewritten. Each case below
    // breaks one of these conditions.
    void applySmartEnterPreconditions() {
        const TextEditingValue previous = TextEditingValue::withCaret(QStringLiteral("- a"), 3);
        // A paste of two characters.
        QVERIFY(!Ops::applySmartEnter(previous, TextEditingValue::withCaret(QStringLiteral("- a\n\n"), 5)));
        // A selection that is not collapsed.
        QVERIFY(
            !Ops::applySmartEnter(previous, TextEditingValue::withSelection(QStringLiteral("- a\n"), 3, 4)));
        // No selection.
        QVERIFY(!Ops::applySmartEnter(previous, TextEditingValue{QStringLiteral("- a\n")}));
        // An input method composing.
        TextEditingValue composing = TextEditingValue::withCaret(QStringLiteral("- a\n"), 4);
        // The range 3 to 4 lies inside the four characters of the text, so it counts as a live
        // composition and blocks the correction.
        composing.composingStart = 3;
        composing.composingEnd = 4;
        QVERIFY(!Ops::applySmartEnter(previous, composing));
        // A composing range outside the text does not count.
        composing.composingEnd = 9;
        QVERIFY(Ops::applySmartEnter(previous, composing));
        // One character longer but not by a line break, or a break that was not typed there.
        QVERIFY(!Ops::applySmartEnter(previous, TextEditingValue::withCaret(QStringLiteral("- ab"), 4)));
        // The length and the last character fit, but taking the break out gives "- a" and not the
        // previous "- b", so the change was more than one typed key.
        QVERIFY(!Ops::applySmartEnter(TextEditingValue::withCaret(QStringLiteral("- b"), 3),
                                      TextEditingValue::withCaret(QStringLiteral("- a\n"), 4)));
    }

    void helpers() {
        // The prefix goes in at offset 2, the start of the line, and the caret ends up right
        // behind it.
        QCOMPARE(show(Ops::appendLinePrefix(TextEditingValue::withCaret("a\nb", 2), 2, "- ")),
                 QStringLiteral("a\n- |b"));
        // The offsets 2 and 4 bound the line "> ". The break after it is removed too, since
        // otherwise an empty line would stay between a and b, and the caret lands at 2.
        QCOMPARE(show(Ops::clearEmptyPrefixLine(TextEditingValue::withCaret("a\n> \nb", 5), 2, 4)),
                 QStringLiteral("a\n|b"));
    }
};

QTEST_GUILESS_MAIN(TestPellumMarkdownTextOps)
#include "tst_pellum_markdown_text_ops.moc"
