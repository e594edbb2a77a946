/*
 * Checks the conversion between Markdown text and a list of PellumBlock, in both directions, along
 * with the shortcut detection for typed text and the styled runs of the inline preview. The
 * describe overloads turn blocks and spans into short strings that show only what differs from the
 * defaults, so tables can state results as text. Round trips parse, serialize, and do both again
 * on the written text. Numbering is checked from two sides: the ordinal computed for one block,
 * and the numbers serializeBlocks puts into a whole document.
 */
#include "utils/pellum_block_codec.h"

#include <QTest>

using namespace kv;

namespace {

const char* typeName(PellumBlockType t) {
    // Indexed by the enum's integer value, so the order must follow the enumerators. A type
    // inserted in the enum without a name at the same place shifts the later names, and one beyond
    // the end reads outside the array.
    static const char* names[] = {"frontmatter", "paragraph",  "h1",           "h2",    "h3",
                                  "todo",        "bulletList", "numberedList", "quote", "codeBlock",
                                  "image",       "divider",    "raw"};
    return names[static_cast<int>(t)];
}

/// "type[x]/indent(language)<alt|url>:text", each decoration only when set.
QString describe(const PellumBlock& b) {
    QString s = QString::fromLatin1(typeName(b.type()));
    if (b.checked()) s += QStringLiteral("[x]");
    if (b.indent() != 0) s += u'/' + QString::number(b.indent());
    if (!b.language().isEmpty()) s += u'(' + b.language() + u')';
    // The angle brackets appear as soon as either part is set, so an image with only an alt text
    // or only a URL is still visible in a comparison.
    if (!b.imageUrl().isEmpty() || !b.imageAlt().isEmpty())
        s += u'<' + b.imageAlt() + u'|' + b.imageUrl() + u'>';
    return s + u':' + b.text();
}

QStringList describe(const QList<PellumBlock>& blocks) {
    QStringList out;
    // Ids are left out of the description, which lets blocks from a parse be compared by content
    // although their ids are new each time.
    for (const PellumBlock& b : blocks)
        out << describe(b);
    return out;
}

// Gives each block its own id. The fixed false is the checked flag, which stands between text and
// indent in the constructor.
PellumBlock block(PellumBlockType type, int indent = 0, const QString& text = QStringLiteral("t")) {
    return PellumBlock(PellumBlock::nextId(), type, text, false, indent);
}

// Prints the colour with its alpha first and without padding: an alpha of 8C gives eight digits,
// but one below 10 hex would give fewer.
QString hex(QRgb c) {
    return QString::number(c, 16).toUpper();
}

/// The text of a run, then its look on top of the default style: "w700 i m13.64 s u c=… bg=… dc=… ->target".
QString describe(const PellumInlineSpan& span) {
    QStringList f;
    const PellumInlineStyle& st = span.style;
    if (st.fontWeight) f << u'w' + QString::number(*st.fontWeight);
    if (st.italic) f << QStringLiteral("i");
    // A monospace run carries its size in the same word, as in m13.64, and m0 would mean that no
    // size was set. The separate size word is for runs that are not monospace.
    if (st.monospace)
        f << u'm' + QString::number(st.fontSize.value_or(0));
    else if (st.fontSize)
        f << QStringLiteral("size") + QString::number(*st.fontSize);
    if (st.strikeThrough) f << QStringLiteral("s");
    if (st.underline) f << QStringLiteral("u");
    if (st.color) f << QStringLiteral("c=") + hex(*st.color);
    if (st.backgroundColor) f << QStringLiteral("bg=") + hex(*st.backgroundColor);
    if (st.decorationColor) f << QStringLiteral("dc=") + hex(*st.decorationColor);
    if (!st.linkTarget.isEmpty()) f << QStringLiteral("->") + st.linkTarget;
    // A run without any styling ends in empty braces, which also makes leading and trailing spaces
    // of its text visible.
    return span.text + u'{' + f.join(u' ') + u'}';
}

} // namespace

class TestPellumBlockCodec : public QObject {
    Q_OBJECT
private slots:
    // Parsing then writing; the written text must also come back unchanged from a second pass.
    void roundTrip_data() {
        // The expected text is the normal form. Source numbers are ignored, so 1, 7, 3 become 1,
        // 2, 3; other bullet signs become dashes; list items and quotes of one kind stay on
        // adjacent lines, while most other neighbours get a blank line between them.
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("written");
        // Some rows guard meaning, not just layout. Code holding a backtick fence keeps its tilde
        // fence, because backticks around it would close at the inner fence. A comment keeps
        // single breaks on both sides, whereas a table is set off by a blank line.
        const struct {
            const char* name;
            const char* in;
            const char* out;
        } rows[] = {
            {"numbers, bullets and tilde fence", "1. a\n7. b\n3. c\n* x\n+ y\n~~~py\nprint(1)\n~~~",
             "1. a\n2. b\n3. c\n- x\n- y\n\n```py\nprint(1)\n```"},
            {"indents from tabs and spaces, clamped", "\t- a\n   - b\n          - c\n          > q",
             "  - a\n  - b\n        - c\n\n      > q"},
            {"header", "---\ntitle: a\n---\nbody", "---\ntitle: a\n---\n\nbody"},
            {"header closed by dots", "---\ntitle: a\n...\nbody", "---\ntitle: a\n...\n\nbody"},
            {"header without property is two dividers", "---\n---\ntext", "---\n\n---\n\ntext"},
            {"deeper bullet keeps the count", "1. a\n  - x\n2. b", "1. a\n  - x\n2. b"},
            {"same-level bullet restarts the count", "1. a\n- x\n2. b", "1. a\n- x\n1. b"},
            {"headings", "####### x\n#### Sub\n  # x\n#x", "####### x\n\n### Sub\n\n  # x\n\n#x"},
            {"tasks and rules", "- [X] t\n- [ ]\n***\n___\n- - -", "- [x] t\n- [ ] \n\n---\n\n---\n\n- - -"},
            {"comment keeps single breaks", "a\n  <!-- c -->\nb", "a\n<!-- c -->\nb"},
            {"table then text", "| a | b |\n|---|---|\n| 1 | 2 |\ntext",
             "| a | b |\n|---|---|\n| 1 | 2 |\n\ntext"},
            {"unclosed fence", "```py\nunclosed", "```py\nunclosed\n```"},
            {"blank lines collapse", "a\nb\n\n\n\nc", "a\n\nb\n\nc"},
            {"empty", "", ""},
            {"white space only", " \n\t", ""},
            {"info string with spaces", "```python title=\"a.py\"\n* args\n```\nafter",
             "```python title=\"a.py\"\n* args\n```\n\nafter"},
            {"backtick in info string", "```a`b\nx", "```a`b\n\nx"},
            {"code holding a backtick fence", "~~~md\n```js\nx\n```\n~~~\nafter",
             "~~~md\n```js\nx\n```\n~~~\n\nafter"},
            {"code holding an indented fence", "~~~\n  ```\n~~~", "~~~\n  ```\n~~~"},
            {"code keeps its blank lines", "```\n\na\n\n```", "```\n\na\n\n```"},
            {"images", "  ![a](p.png)  \n![t](p \"title\")\nsee ![a](p)",
             "![a](p.png)\n\n![t](p \"title\")\n\nsee ![a](p)"},
            {"quotes stay tight", "> a\n>b\n>  c\n- x", "> a\n> b\n>  c\n\n- x"},
            {"CRLF, lone CR stays", "a\r\nb\rc\r\n", "a\n\nb\rc"},
            {"dividers a header cannot eat", "***\na: b\n***", "---\n\na: b\n\n---"},
            {"bar line without divider row", "a | b\nc", "a | b\n\nc"},
            {"paragraph keeps its white space", "  text  \n\u3000x", "  text  \n\n\u3000x"},
        };
        for (const auto& r : rows)
            QTest::newRow(r.name) << QString::fromUtf8(r.in) << QString::fromUtf8(r.out);
    }
    void roundTrip() {
        QFETCH(QString, markdown);
        QFETCH(QString, written);
        QCOMPARE(PellumBlockCodec::serializeBlocks(PellumBlockCodec::parseMarkdown(markdown)), written);
        QCOMPARE(PellumBlockCodec::serializeBlocks(PellumBlockCodec::parseMarkdown(written)), written);
    }

    // Looks at the parsed blocks themselves, since two different readings can serialize to the
    // same text: "```a`b" must be a paragraph and not an opening fence, and "####### x" in the
    // table above says nothing about its type.
    void parse_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("blocks");
        // Heading levels beyond three collapse, so "###### c" is an h3. Indents are clamped per
        // type: ten spaces give a bullet level 4 but a quote level 3. A header needs at least one
        // property; a block with only a comment becomes a divider, a heading and a divider. Blank
        // input still yields one empty paragraph, so an editor has a block to work on.
        const struct {
            const char* name;
            const char* in;
            QStringList blocks;
        } rows[] = {
            {"ideographic space after the marker", "#\u3000标题", {"h1:标题"}},
            {"full-width digit", "１. x", {"paragraph:１. x"}},
            {"lone carriage return", "- a\r", {"paragraph:- a\r"}},
            {"heading levels", "# a\n## b\n###### c", {"h1:a", "h2:b", "h3:c"}},
            {"info string with spaces",
             "```python title=\"a.py\"\n* args\n```\nafter",
             {"codeBlock(python title=\"a.py\"):* args", "paragraph:after"}},
            {"backtick in info string", "```a`b\nx", {"paragraph:```a`b", "paragraph:x"}},
            {"closing fence may carry text", "~~~\na\n~~~ js\nb", {"codeBlock:a", "paragraph:b"}},
            {"other fence kind does not close", "```\n~~~\n```", {"codeBlock:~~~"}},
            {"indents",
             "\t- a\n   - b\n          - c\n          > q\n\t\t1. n",
             {"bulletList/1:a", "bulletList/1:b", "bulletList/4:c", "quote/3:q", "numberedList/2:n"}},
            {"tasks", "- [X] t\n* [x]done\n+ [ ]", {"todo[x]:t", "todo[x]:done", "todo:"}},
            {"images",
             "![alt](a.png)\n![a](b \"t\")\nx ![a](b)",
             {"image<alt|a.png>:", "paragraph:![a](b \"t\")", "paragraph:x ![a](b)"}},
            {"bar line without divider row", "| a |\nb", {"paragraph:| a |", "paragraph:b"}},
            {"table ends at a line without a bar", "a|b\n-|-\n|c\nd", {"raw:a|b\n-|-\n|c", "paragraph:d"}},
            {"comment trimmed", "  <!-- c -->  ", {"raw:<!-- c -->"}},
            {"header block",
             "---\ntitle: a\n---\nbody",
             {"frontmatter:---\ntitle: a\n---", "paragraph:body"}},
            {"header of comments only is no header",
             "---\n# c\n---\nx",
             {"divider:", "h1:c", "divider:", "paragraph:x"}},
            {"empty", "", {"paragraph:"}},
            {"white space only", " \n\t\u3000", {"paragraph:"}},
        };
        for (const auto& r : rows)
            QTest::newRow(r.name) << QString::fromUtf8(r.in) << r.blocks;
    }
    void parse() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, blocks);
        QCOMPARE(describe(PellumBlockCodec::parseMarkdown(markdown)), blocks);
    }

    // Parses the same text twice, giving two blocks each time. The set drops duplicates, so a size
    // below 4 would mean that an id was reused within a parse or between the two.
    void parseGivesFreshIds() {
        const QList<PellumBlock> a = PellumBlockCodec::parseMarkdown("x\ny");
        const QList<PellumBlock> b = PellumBlockCodec::parseMarkdown("x\ny");
        QSet<QString> ids;
        for (const PellumBlock& blk : a + b)
            ids.insert(blk.id());
        QCOMPARE(ids.size(), 4);
    }

    void serializeWrittenForms() {
        using T = PellumBlockType;
        const auto id = [] { return PellumBlock::nextId(); };
        // The values are deliberately outside what parsing produces. Indent 7 is written as level
        // 4, eight spaces, and -2 as level 0; the header text is trimmed and fenced; the code
        // block ignores its indent and has its language trimmed to py.
        const QList<PellumBlock> blocks{
            PellumBlock(id(), T::frontmatter, "  type: x \n"),
            PellumBlock(id(), T::todo, "deep", true, 7),
            PellumBlock(id(), T::quote, "q", false, -2),
            PellumBlock(id(), T::codeBlock, "a", false, 3, "  py "),
            PellumBlock::image("alt", "u.png"),
            PellumBlock::divider(),
            PellumBlock(id(), T::raw, "<!-- c -->"),
            PellumBlock::paragraph(""),
        };
        // The final break is the separator between the comment and the empty paragraph, which
        // itself writes nothing.
        QCOMPARE(PellumBlockCodec::serializeBlocks(blocks),
                 QStringLiteral(
                     "---\ntype: x\n---\n\n        - [x] deep\n\n> q\n\n```py\na\n```\n\n![alt](u.png)\n\n"
                     "---\n<!-- c -->\n"));
        QCOMPARE(PellumBlockCodec::serializeBlocks({}), QString());
        // Two empty paragraphs leave only their separator, so the result is one blank-line break
        // and not an empty string.
        QCOMPARE(PellumBlockCodec::serializeBlocks({PellumBlock::paragraph(""), PellumBlock::paragraph("")}),
                 QStringLiteral("\n\n"));
        // An index outside the list gives an empty string instead of an access beyond its end.
        QCOMPARE(PellumBlockCodec::serializeSingleBlock(blocks, 99), QString());
    }

    // The ordinal counts the numbered items of the same indent since the run began. Deeper blocks
    // do not disturb a run, while a block at the same or a shallower level that is not a numbered
    // item of that level ends it. Blocks of other types report 1.
    void numberedOrdinal_data() {
        using T = PellumBlockType;
        QTest::addColumn<QList<PellumBlock>>("blocks");
        QTest::addColumn<QList<int>>("ordinals"); // per block
        QTest::newRow("deeper bullet between")
            << QList<PellumBlock>{block(T::numberedList), block(T::bulletList, 1), block(T::numberedList)}
            << QList<int>{1, 1, 2};
        QTest::newRow("same-level bullet between")
            << QList<PellumBlock>{block(T::numberedList), block(T::todo), block(T::numberedList)}
            << QList<int>{1, 1, 1};
        // Traced by level: the outer items get 1 and 2, the two inner ones 1 and 2, and the last
        // inner item starts at 1 again because the outer item came between.
        QTest::newRow("nested run and back")
            << QList<PellumBlock>{block(T::numberedList), block(T::numberedList, 1),
                                  block(T::numberedList, 1), block(T::numberedList),
                                  block(T::numberedList, 1)}
            << QList<int>{1, 1, 2, 2, 1};
        QTest::newRow("shallower item ends the deeper run")
            << QList<PellumBlock>{block(T::numberedList, 2), block(T::bulletList, 1),
                                  block(T::numberedList, 2)}
            << QList<int>{1, 1, 1};
        QTest::newRow("paragraph ends every run")
            << QList<PellumBlock>{block(T::numberedList), block(T::paragraph), block(T::numberedList)}
            << QList<int>{1, 1, 1};
        // The stored indents are compared, not the clamped ones. Levels 9 and 5 are both written
        // as 4, but 5 is shallower than 9 and ends its run; comparing written levels would give 1,
        // 2, 3.
        QTest::newRow("indents beyond the written range")
            << QList<PellumBlock>{block(T::numberedList, 9), block(T::numberedList, 5),
                                  block(T::numberedList, 9)}
            << QList<int>{1, 1, 1};
    }
    void numberedOrdinal() {
        QFETCH(QList<PellumBlock>, blocks);
        QFETCH(QList<int>, ordinals);
        for (qsizetype i = 0; i < blocks.size(); ++i)
            QCOMPARE(PellumBlockCodec::computeNumberedListOrdinal(blocks, i), ordinals.at(i));
        // An index before the first or after the last block yields 1, so callers need not check
        // the range beforehand.
        QCOMPARE(PellumBlockCodec::computeNumberedListOrdinal(blocks, -1), 1);
        QCOMPARE(PellumBlockCodec::computeNumberedListOrdinal(blocks, blocks.size()), 1);
    }

    // serializeBlocks numbers items in one pass; it must agree with the backward walk the editor
    // uses to draw the numbers, on any mix of items, indents and interruptions.
    void serializeNumbersAgreeWithOrdinal() {
        using T = PellumBlockType;
        // numberedList appears three times among six entries, so about half the blocks are
        // numbered and runs become long enough to be interrupted in different ways.
        const T kinds[] = {T::numberedList, T::numberedList, T::numberedList,
                           T::bulletList,   T::todo,         T::paragraph};
        // The fixed start value makes the sequence repeatable, so a failure can be run again with
        // the same blocks.
        quint32 seed = 12345;
        const auto next = [&seed](quint32 n) {
            // Unsigned arithmetic wraps without undefined behaviour, and the upper 16 bits are
            // used because the low bits of such a generator repeat after short periods.
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % n;
        };
        QList<PellumBlock> blocks;
        // Drawing 0 to 6 and subtracting 1 gives indents from -1 to 5, one step outside the
        // written range of 0 to 4 at both ends.
        for (int i = 0; i < 400; ++i)
            blocks << block(kinds[next(6)], static_cast<int>(next(7)) - 1);
        QString expected;
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            if (i > 0) {
                // With the types drawn here, a blank line is needed only next to a paragraph.
                // Adding a type such as a code block to kinds would need its separator rule here
                // too.
                const bool tight =
                    blocks.at(i).type() != T::paragraph && blocks.at(i - 1).type() != T::paragraph;
                expected += tight ? "\n" : "\n\n";
            }
            // The whole list is passed along with the index because an item's number depends on
            // the blocks before it.
            expected += PellumBlockCodec::serializeSingleBlock(blocks, i);
        }
        QCOMPARE(PellumBlockCodec::serializeBlocks(blocks), expected);
    }

    // Shortcuts are narrower than the parser: "+ x" and "#### x" give nothing here. White space
    // must follow the marker, with U+3000 accepted, and a text holding a line break is refused.
    void liveShortcut_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result"); // "type[x]:text", or "none"
        // "- [X] y" turns into a bullet that keeps its box as text, while "[X] y" alone is a done
        // task and a lower-case x works in both forms.
        const struct {
            const char* text;
            const char* result;
        } rows[] = {
            {"# x", "h1:x"},
            {"## x", "h2:x"},
            {"### x", "h3:x"},
            {"#### x", "none"},
            {"#x", "none"},
            {"[] y", "todo:y"},
            {"[ ] y", "todo:y"},
            {"- [ ] y", "todo:y"},
            {"[x] y", "todo[x]:y"},
            {"[X] y", "todo[x]:y"},
            {"- [x] y", "todo[x]:y"},
            {"- [X] y", "bulletList:[X] y"},
            {"- y", "bulletList:y"},
            {"* y", "bulletList:y"},
            {"+ x", "none"},
            {"1. ", "numberedList:"},
            {"12.\u3000y", "numberedList:y"},
            {"1.x", "none"},
            {"１. x", "none"},
            {"1. a\nb", "none"},
            {"> q", "quote:q"},
            {">q", "none"},
            {"", "none"},
        };
        for (const auto& r : rows)
            QTest::newRow(r.text) << QString::fromUtf8(r.text) << QString::fromUtf8(r.result);
    }
    void liveShortcut() {
        QFETCH(QString, text);
        QFETCH(QString, result);
        const auto got = PellumBlockCodec::detectLiveShortcut(text);
        // An empty result is written as none, which cannot be confused with a hit because those
        // contain a colon.
        const QString described =
            got ? QString::fromLatin1(typeName(got->type)) + (got->checked ? "[x]" : "") + u':' + got->text
                : "none";
        QCOMPARE(described, result);
    }

    void inlinePreview_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QStringList>("runs");
        QTest::newRow("bold, plain, italic")
            << "**b** plain *i*" << false << QStringList{"b{w700}", " plain {}", "i{i}"};
        // Code is matched before emphasis, so its stars stay literal. A space is added on each
        // side of the code, and its size is 0.88 of the base: 13.64 corresponds to 15.5.
        QTest::newRow("code keeps stars, light")
            << "`a*b*`" << false << QStringList{" a*b* {m13.64 c=FF1D4ED8 bg=FFF1F3F6}"};
        QTest::newRow("code, dark") << "x`c`" << true
                                    << QStringList{"x{}", " c {m13.64 c=FF93C5FD bg=FF232430}"};
        QTest::newRow("link with spaces in its target")
            << "[l](a b)" << false << QStringList{"l{u c=FF6366F1 dc=8C6366F1 ->a b}"};
        // The first closing parenthesis ends the target, so the rest, "b)", becomes a plain run of
        // its own.
        QTest::newRow("link ends at the first parenthesis")
            << "[l](a)b)" << false << QStringList{"l{u c=FF6366F1 dc=8C6366F1 ->a}", "b){}"};
        QTest::newRow("label holding a bracket") << "[a]b](c)" << false << QStringList{"[a]b](c){}"};
        QTest::newRow("empty pair stays visible") << "**" << false << QStringList{"**{}"};
        // Markers with nothing between them are left as text and do not split the surrounding run,
        // which is why one span covers the whole line.
        QTest::newRow("empty pairs stay visible")
            << "a ~~~~ **** `` b" << false << QStringList{"a ~~~~ **** `` b{}"};
        QTest::newRow("no run across a line break")
            << "**a\nb** ~~c\nd~~ `e\nf`" << false << QStringList{"**a\nb** ~~c\nd~~ `e\nf`{}"};
        // Longer markers have to be tried first; otherwise the double star would match inside
        // "***a***" and leave stray stars in the text.
        QTest::newRow("triple before double before single")
            << "***a*** __b__ ~~c~~" << false
            << QStringList{"a{w700 i}", " {}", "b{w700}", " {}", "c{s c=A69E9E9E}"};
        // An empty text still gives one empty run instead of an empty list.
        QTest::newRow("empty text") << "" << false << QStringList{"{}"};
    }
    void inlinePreview() {
        QFETCH(QString, text);
        QFETCH(bool, dark);
        QFETCH(QStringList, runs);
        QStringList got;
        for (const PellumInlineSpan& span : PellumBlockCodec::buildInlinePreviewSpans(text, {}, dark))
            got << describe(span);
        QCOMPARE(got, runs);
    }

    // Shows that each run starts from the caller's style. The text gives four runs, "p ", " c ", "
    // " and "s", which the indexes below refer to.
    void inlinePreviewBuildsOnTheBaseStyle() {
        PellumInlineStyle base;
        base.fontSize = 20;
        base.color = 0xFF112233;
        base.italic = true;
        const QList<PellumInlineSpan> spans =
            PellumBlockCodec::buildInlinePreviewSpans("p `c` ~~s~~", base, false);
        // Comes first because a failed QCOMPARE leaves the function, which keeps the at calls
        // below from going past the end of a shorter list.
        QCOMPARE(spans.size(), 4);
        QCOMPARE(spans.at(0).style, base);
        // 20 times 0.88 is 17.6, so code scales with the base size instead of using a fixed one.
        QCOMPARE(spans.at(1).style.fontSize, 17.6);
        QVERIFY(spans.at(1).style.italic);
        // The strike-through keeps the base colour 112233 and only swaps its alpha FF for A6,
        // fading the text without changing its hue.
        QCOMPARE(spans.at(3).style.color, 0xA6112233u);
        QCOMPARE(spans.at(3).style.fontSize, 20.0);
    }
};

QTEST_GUILESS_MAIN(TestPellumBlockCodec)
#include "tst_pellum_block_codec.moc"
