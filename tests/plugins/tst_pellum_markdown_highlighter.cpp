/*
 * Checks that styling a document line by line gives the same result as styling its whole text at
 * once. `mismatch()` computes the reference styles with the controller's run builder and compares
 * them, character by character, with the formats the highlighter left in the layout. The tests
 * apply this after loading, after a theme switch and after edits that move the bounds of a header
 * or code fence. A counting subclass also checks how many lines an edit restyles.
 */
#include "plugins/markdown/widgets/pellum_markdown_highlighter.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace kv;
using C = PellumMarkdownEditingController;

namespace {

/// The highlighter's format at each character of the document, compared with the run builder's
/// style for the whole text: colour, weight, italic, family, background, decorations, size.
QString mismatch(QTextDocument* doc, bool dark) {
    // The text is read back from the document, so both sides work with the document's own line
    // breaks, whatever form was put in.
    const QString text = doc->toPlainText();
    const QList<MarkdownRun> runs = C::buildDocumentSpans(text, C::defaultBaseStyle(), dark);
    // One format per character, line breaks included. This relies on the runs adding up to the
    // full text; a gap would shift every later comparison.
    QList<QTextCharFormat> expected;
    for (const MarkdownRun& run : runs)
        for (qsizetype i = 0; i < run.text.size(); ++i)
            expected << PellumMarkdownHighlighter::formatFor(run.style, 1.0);
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) {
        const QList<QTextLayout::FormatRange> ranges = b.layout()->formats();
        // A block's length includes its separator, which has no style to compare. In "ab\ncd" the
        // second block starts at position 3, and index 3 of `expected` is the "c".
        for (int i = 0; i < b.length() - 1; ++i) {
            QTextCharFormat got;
            // Where ranges overlap the last one wins. A character outside every range keeps a
            // default format and is compared as such.
            for (const auto& r : ranges)
                if (i >= r.start && i < r.start + r.length) got = r.format;
            const QTextCharFormat& want = expected.at(b.position() + i);
            if (got.foreground() != want.foreground() || got.fontWeight() != want.fontWeight() ||
                got.fontItalic() != want.fontItalic() || got.fontFamilies() != want.fontFamilies() ||
                got.background() != want.background() || got.fontUnderline() != want.fontUnderline() ||
                got.fontStrikeOut() != want.fontStrikeOut() ||
                got.property(QTextFormat::FontPixelSize) != want.property(QTextFormat::FontPixelSize))
                return QStringLiteral("line %1 column %2 (%3)").arg(b.blockNumber()).arg(i).arg(b.text());
        }
    }
    return {};
}

// Mixes block and inline syntax, including a line inside the code fence that looks like a heading
// and inline marks inside a heading, a task, a quote and a list item.
const QString kNote = "---\ntitle: a\ntags:\n  - x\n---\n# Heading *it*\n\n- [x] done\n- [ ] open **b**\n"
                      "> quote `c`\n```\n# code\n```\n1. item [l](u)\n***\nplain ~~s~~ ![i](p.png)";

/// Counts the lines it styles.
class CountingHighlighter : public PellumMarkdownHighlighter {
public:
    explicit CountingHighlighter(QTextDocument* doc) : PellumMarkdownHighlighter(doc, false) {}
    int lines = 0;

protected:
    // Called once for every block that gets restyled, so `lines` measures the work an edit causes,
    // repeated passes included.
    void highlightBlock(const QString& text) override {
        ++lines;
        PellumMarkdownHighlighter::highlightBlock(text);
    }
};

} // namespace

class TestPellumMarkdownHighlighter : public QObject {
    Q_OBJECT
private slots:
    void sameStylesAsTheRunBuilder_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void sameStylesAsTheRunBuilder() {
        QFETCH(bool, dark);
        QPlainTextEdit edit;
        auto* h = new PellumMarkdownHighlighter(edit.document(), dark);
        edit.setPlainText(kNote);
        QCOMPARE(mismatch(edit.document(), dark), QString());
        // The text is not touched here, so the new colours can come only from the switch itself.
        h->setDark(!dark);
        QCOMPARE(mismatch(edit.document(), !dark), QString());
    }

    void editsKeepTheStylesRight() {
        QPlainTextEdit edit;
        new PellumMarkdownHighlighter(edit.document(), false);
        edit.setPlainText("---\ntitle: a\nbody\n```\ncode\nmore");
        QCOMPARE(mismatch(edit.document(), false), QString()); // no closing line yet: no header

        // Typing the closing line turns the first lines into the header.
        QTextCursor c(edit.document()->findBlockByNumber(1));
        c.movePosition(QTextCursor::EndOfBlock);
        edit.setTextCursor(c);
        QTest::keyClick(&edit, Qt::Key_Return);
        QTest::keyClicks(&edit, "---");
        QTRY_COMPARE(mismatch(edit.document(), false), QString());
        // The block state is a set of bits, hence the mask instead of a comparison for equality.
        QVERIFY(edit.document()->firstBlock().userState() & PellumMarkdownHighlighter::kInHeader);

        // Closing the fence restyles the lines after it; opening it again does too.
        edit.moveCursor(QTextCursor::End);
        QTest::keyClick(&edit, Qt::Key_Return);
        QTest::keyClicks(&edit, "```");
        QTest::keyClick(&edit, Qt::Key_Return);
        QTest::keyClicks(&edit, "# after");
        QTRY_COMPARE(mismatch(edit.document(), false), QString());
        QTextCursor fence(edit.document()->findBlockByNumber(4));
        fence.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        fence.removeSelectedText();
        QTRY_COMPARE(mismatch(edit.document(), false), QString());

        // Removing the closing line ends the header again.
        QTextCursor close(edit.document()->findBlockByNumber(2));
        // This selection takes in the line break before the block, so the line disappears entirely
        // and "body" follows the title.
        close.select(QTextCursor::BlockUnderCursor);
        close.removeSelectedText();
        QTRY_COMPARE(mismatch(edit.document(), false), QString());
        QVERIFY(!(edit.document()->firstBlock().userState() & PellumMarkdownHighlighter::kInHeader));

        // Line ends written as CRLF, pasted in.
        edit.setPlainText(QString(kNote).replace("\n", "\r\n"));
        QCOMPARE(mismatch(edit.document(), false), QString());
    }

    void oneKeystrokeRestylesOneLine() {
        QPlainTextEdit edit;
        auto* h = new CountingHighlighter(edit.document());
        QStringList lines;
        for (int i = 0; i < 200; ++i)
            lines << QStringLiteral("line %1 with **bold**").arg(i);
        edit.setPlainText(lines.join(u'\n'));
        // Loading the text has already styled all the lines, so the count starts afresh before the
        // edit being measured.
        h->lines = 0;
        QTextCursor c(edit.document()->findBlockByNumber(100));
        c.insertText("x");
        QCOMPARE(h->lines, 1);
        // Opening a fence restyles every line after it (their state changes), and no line before.
        h->lines = 0;
        c.insertText("\n```\n");
        QCOMPARE(h->lines, 200 - 100 + 2);
        QCOMPARE(mismatch(edit.document(), false), QString());
    }
};

QTEST_MAIN(TestPellumMarkdownHighlighter)
#include "tst_pellum_markdown_highlighter.moc"
