/*
 * Checks the removal of HTML comments from Markdown in its two modes: by default a line left empty
 * by a comment stays, and with CommentLines::drop it goes. Each row gives one text and the result
 * expected in either mode. The default mode is also held to the same number of line feeds as its
 * input, so that a line number found in the result fits the original.
 */
#include "utils/markdown_comments.h"

#include <QTest>

using namespace kv;

namespace {

/// The section the daily note's archive writes, between two paragraphs of the person's own.
const QString kDailyNote = QStringLiteral(
    "# Daily-2026-03-07\n\nfoo\n<!-- kalmo:today_archive_start -->\n### 今日已完成待办\n- [x] A\n\n"
    "> 💡 **今日已完成总结**：已完成「A」这 1 项任务。\n<!-- kalmo:today_archive_end -->\nbar\n");

} // namespace

class TestMarkdownComments : public QObject {
    Q_OBJECT
private slots:
    void comments_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("kept");    // comment lines kept empty
        QTest::addColumn<QString>("dropped"); // comment lines dropped
        QTest::newRow("daily note markers")
            << kDailyNote
            << QStringLiteral("# Daily-2026-03-07\n\nfoo\n\n### 今日已完成待办\n- [x] A\n\n"
                              "> 💡 **今日已完成总结**：已完成「A」这 1 项任务。\n\nbar\n")
            << QStringLiteral("# Daily-2026-03-07\n\nfoo\n### 今日已完成待办\n- [x] A\n\n"
                              "> 💡 **今日已完成总结**：已完成「A」这 1 项任务。\nbar\n");
        // Only the comment itself goes: the blanks on both sides of the first one stay, which
        // leaves two in a row.
        QTest::newRow("inline, text around stays") << "a <!-- x --> b<!--y-->c"
                                                   << "a  bc"
                                                   << "a  bc";
        // The comment touches four lines. Three become empty or are dropped, while the fourth
        // keeps " tail" with its leading blank in both modes.
        QTest::newRow("block over lines, text after it stays")
            << "x\n\n<!--\nhidden\n- [ ] not a task\n--> tail\ny"
            << "x\n\n\n\n\n tail\ny"
            << "x\n\n tail\ny";
        // The line still holds its quote mark, so it is not empty and stays even in drop mode; the
        // quote remains one piece.
        QTest::newRow("comment inside a quote") << "> a\n> <!-- c -->\n> b"
                                                << "> a\n> \n> b"
                                                << "> a\n> \n> b";
        // A comment opened at the start of a line runs to the end of the quote when nothing closes
        // it. The quote marks stay, and "after" is outside the quote and untouched.
        QTest::newRow("open block hides the rest of its container") << "> q\n> <!-- open\n> more\n\nafter"
                                                                    << "> q\n> \n> \n\nafter"
                                                                    << "> q\n> \n> \n\nafter";
        // Three kinds of code in one text: a code span, a fenced block and a block indented by
        // four blanks.
        QTest::newRow("code keeps it") << "`<!-- a -->`\n\n```\n<!-- b -->\n```\n\n    <!-- c -->"
                                       << "`<!-- a -->`\n\n```\n<!-- b -->\n```\n\n    <!-- c -->"
                                       << "`<!-- a -->`\n\n```\n<!-- b -->\n```\n\n    <!-- c -->";
        QTest::newRow("empty comment") << "a<!---->b"
                                       << "ab"
                                       << "ab";
        // Unlike the open block in the quote above, this one begins after other text on its line,
        // so without a closing mark it hides nothing.
        QTest::newRow("unclosed among text is text") << "a <!-- b\n\nc"
                                                     << "a <!-- b\n\nc"
                                                     << "a <!-- b\n\nc";
    }
    void comments() {
        QFETCH(QString, markdown);
        QFETCH(QString, kept);
        QFETCH(QString, dropped);
        QCOMPARE(withoutHtmlComments(markdown), kept);
        QCOMPARE(withoutHtmlComments(markdown, CommentLines::drop), dropped);
        // Line numbers hold when lines are kept.
        QCOMPARE(withoutHtmlComments(markdown).count(u'\n'), markdown.count(u'\n'));
    }
};

QTEST_GUILESS_MAIN(TestMarkdownComments)
#include "tst_markdown_comments.moc"
