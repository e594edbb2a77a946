/*
 * Checks how MarkdownStreamPieces cuts a Markdown text that grows while it is shown. Generators
 * build long texts, which go in as longer and longer beginnings; the pieces before the last one
 * must then stay as they are. The same text is afterwards cut in one go, and the pieces are
 * rendered one by one so that their joined characters can be compared with a render of the whole.
 * A second test feeds a changed and a shortened text and expects a fresh start.
 */
#include "plugins/markdown/core/markdown_stream_pieces.h"
#include "plugins/markdown/core/markdown_view_document.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QtTest>

using namespace kv;

namespace {

MarkdownViewRender render(const QString& content) {
    return renderMarkdownView(content, MarkdownViewColors::forTheme(false, QColor(Qt::black)));
}

/// The text a render shows, without any white space (pieces part paragraphs where the whole text
/// has one; what they show must be the same characters in the same order).
QString shownCharacters(const MarkdownViewRender& r) {
    QString out;
    // Object replacement characters stand for embedded objects, not for words, so they are dropped
    // along with white space.
    for (const MarkdownViewSegment& s : r.segments)
        if (!s.isImage())
            for (QChar c : s.document->toPlainText())
                if (!c.isSpace() && c != QChar::ObjectReplacementCharacter) out += c;
    return out;
}

int tablesIn(const MarkdownViewRender& r) {
    int n = 0;
    for (const MarkdownViewSegment& s : r.segments)
        if (!s.isImage())
            for (QTextFrame* frame : s.document->rootFrame()->childFrames())
                n += qobject_cast<QTextTable*>(frame) ? 1 : 0;
    return n;
}

QString paragraphs(int chars) {
    QString out;
    // Stops after the first section that reaches the wanted size, so the text is at least that
    // long. Section 0 has a heading and a list, section 4 a list, section 9 a heading.
    for (int n = 0; out.size() < chars; ++n) {
        if (n % 9 == 0) out += QStringLiteral("## Heading %1\n\n").arg(n);
        out += QStringLiteral("A paragraph with **bold %1** and `code` and a [link](https://e.com/%1). "
                              "计划把评审挪到周五，预算不变。\n")
                   .arg(n);
        out += n % 4 == 0 ? QStringLiteral("\n- item one\n- item two\n  more of item two\n\n")
                          : QStringLiteral("\n");
    }
    return out;
}

QString fencedCode(int lines) {
    QString out = QStringLiteral("Before the code.\n\n```cpp\n");
    for (int i = 0; i < lines; ++i)
        out += QStringLiteral("int value%1 = compute(%1); // **not bold**\n").arg(i);
    return out + QStringLiteral("```\n\nAfter the code.\n");
}

QString table(int rows) {
    QString out = QStringLiteral("Numbers:\n\n| name | value | note |\n| --- | ---: | :-: |\n");
    // The first arg fills both %1 places and the second fills %2: row 3 reads | row 3 | 21 | n3 |.
    for (int i = 0; i < rows; ++i)
        out += QStringLiteral("| row %1 | %2 | n%1 |\n").arg(i).arg(i * 7);
    return out + QStringLiteral("\nThe end.\n");
}

QString oneLine(int chars) {
    QString out;
    // There is no line end to cut at here, so the pieces must part inside the line.
    while (out.size() < chars)
        out += QStringLiteral("一段没有换行的很长的回答，");
    out += QStringLiteral(" and some English words at the end of it");
    return out;
}

} // namespace

class TestMarkdownStreamPieces : public QObject {
    Q_OBJECT
private slots:
    void piecesShowTheWholeText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tables");
        QTest::newRow("paragraphs, headings, lists") << paragraphs(60000) << 0;
        QTest::newRow("long fenced code") << fencedCode(1500) << 0;
        QTest::newRow("table kept whole") << table(600) << 1;
        // -1 says that the header repeats in later pieces, which rules out an exact comparison
        // with the whole text.
        QTest::newRow("long table under its header again") << table(4000) << -1;
        QTest::newRow("one line without a break") << oneLine(30000) << 0;
        QTest::newRow("mixed") << paragraphs(10000) + fencedCode(400) + table(100) + oneLine(12000) << 1;
    }
    /// A text arriving in pieces of 2,000 characters: the settled pieces never change, every piece
    /// stays short, the pieces are those of the whole text given at once, and together they show
    /// what the whole text shows.
    void piecesShowTheWholeText() {
        QFETCH(QString, text);
        QFETCH(int, tables);
        MarkdownStreamPieces growing;
        QStringList settled;
        for (qsizetype at = 0; at < text.size(); at += 2000) {
            // update takes the text so far, not the added part, and returns the first piece that
            // may differ from before. With three pieces after one round two are settled, so the
            // next round must return 2.
            const int first = growing.update(text.left(at + 2000));
            QVERIFY(!growing.reset() || at == 0);
            QCOMPARE(first, std::max(0, int(settled.size())));
            // The last piece may still grow, so it is not settled yet.
            for (int i = int(settled.size()); i + 1 < growing.count(); ++i)
                settled << growing.pieceText(i);
            for (int i = 0; i < settled.size(); ++i)
                QCOMPARE(growing.pieceText(i), settled[i]);
        }
        MarkdownStreamPieces whole;
        whole.update(text);
        QCOMPARE(whole.count(), growing.count());
        QVERIFY(growing.count() > 1);
        QString shown;
        int shownTables = 0;
        for (int i = 0; i < growing.count(); ++i) {
            const QString piece = growing.pieceText(i);
            QCOMPARE(whole.pieceText(i), piece);
            QVERIFY2(piece.size() <= 9 * MarkdownStreamPieces::kPieceChars,
                     qPrintable(QString::number(piece.size())));
            const MarkdownViewRender r = render(piece);
            shown += shownCharacters(r);
            shownTables += tablesIn(r);
        }
        if (tables >= 0) {
            QCOMPARE(shown, shownCharacters(render(text)));
            QCOMPARE(shownTables, tables);
        } else {
            // Each piece of the table shows its header again, and every row once.
            QVERIFY(shownTables > 1);
            // The shown text has no white space, so row 1999 is looked up as row1999. No other row
            // number up to 3999 begins with 1999, so one match means one row.
            for (int i : {0, 1999, 3999})
                QCOMPARE(shown.count(QStringLiteral("|row%1|").arg(i).remove(u'|')), 1);
        }
    }

    /// A text that changed before its end (a new answer, a cut one) is cut again from the start.
    void changedTextStartsOver() {
        MarkdownStreamPieces pieces;
        const QString text = paragraphs(20000);
        pieces.update(text);
        QVERIFY(pieces.count() > 2);
        // With the X in front the very first piece differs, so nothing can be kept.
        QCOMPARE(pieces.update(QStringLiteral("X") + text), 0);
        QVERIFY(pieces.reset());
        pieces.update(QStringLiteral("short"));
        QVERIFY(pieces.reset());
        QCOMPARE(pieces.count(), 1);
        QCOMPARE(pieces.pieceText(0), QStringLiteral("short"));
    }
};

QTEST_MAIN(TestMarkdownStreamPieces)
#include "tst_markdown_stream_pieces.moc"
