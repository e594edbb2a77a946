#include "utils/answer_pieces.h"

#include <QTest>

using namespace kv;

namespace {

/// A piece as "prefix|text|suffix", for comparing cuts made in different ways.
QStringList described(const AnswerPieces& pieces) {
    QStringList out;
    for (const AnswerPieces::Piece& p : pieces.pieces())
        out << p.prefix + u'|' + pieces.text().mid(p.begin, p.end - p.begin) + u'|' + p.suffix;
    return out;
}

QString repeated(const QString& part, int times) {
    QString out;
    for (int i = 0; i < times; ++i)
        out += part.arg(i);
    return out;
}

} // namespace

class TestAnswerPieces : public QObject {
    Q_OBJECT
private slots:
    // Texts of every kind, cut with pieces of 20 to 60 characters: fed whole, in pieces of 7
    // characters and one character at a time, the cuts are the same, the pieces follow one
    // another over the whole text, none holds more than 60 characters of it, and no cut splits
    // a character of two UTF-16 units.
    void cutsCoverTheTextTheSameWayHoweverItArrives_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("short") << QStringLiteral("Hello **world**");
        QTest::newRow("paragraphs") << repeated(QStringLiteral("Paragraph %1 has a few words in it.\n\n"),
                                                12);
        QTest::newRow("one long line with blanks") << repeated(QStringLiteral("word%1 "), 80);
        QTest::newRow("one long line without blanks") << QString(500, QChar(u'字'));
        QTest::newRow("pairs of units") << QStringLiteral("😀").repeated(200);
        QTest::newRow("lines without blank lines")
            << repeated(QStringLiteral("line %1 of a long paragraph\n"), 30);
        QTest::newRow("fence") << QStringLiteral("Intro\n\n```cpp\n") +
                                      repeated(QStringLiteral("int x%1 = %1;\n"), 30) +
                                      QStringLiteral("```\nAfter\n");
        QTest::newRow("table") << QStringLiteral("| a | b |\n|---|---|\n") +
                                      repeated(QStringLiteral("| %1 | x |\n"), 40);
        QTest::newRow("indented continuation")
            << repeated(QStringLiteral("- item %1 with some words\n\n    more of item %1\n\n"), 8);
    }
    void cutsCoverTheTextTheSameWayHoweverItArrives() {
        QFETCH(QString, text);
        AnswerPieces whole(20, 60);
        whole.append(text);
        QCOMPARE(whole.text(), text);
        for (int step : {7, 1}) {
            AnswerPieces streamed(20, 60);
            for (qsizetype at = 0; at < text.size(); at += step)
                streamed.append(QStringView(text).mid(at, step));
            QCOMPARE(described(streamed), described(whole));
        }
        qsizetype next = 0;
        for (const AnswerPieces::Piece& p : whole.pieces()) {
            QCOMPARE(p.begin, next);
            QVERIFY(p.end - p.begin <= 60);
            QVERIFY(p.begin == 0 || !text[p.begin].isLowSurrogate());
            next = p.end;
        }
        QCOMPARE(next, text.size());
    }

    // Where the cuts fall and what each piece shows.
    void piecesShowWhatTheirPlaceNeeds() {
        AnswerPieces paragraphs(20, 60);
        paragraphs.append(
            QStringLiteral("First paragraph is here.\n\nSecond one is longer.\n\n  indented\n\nThird.\n"));
        // A cut at a paragraph break once a piece holds 20 characters; never before an indented line.
        QCOMPARE(paragraphs.pieces().size(), 3);
        QCOMPARE(paragraphs.source(0), QStringLiteral("First paragraph is here.\n\n"));
        QCOMPARE(paragraphs.source(1), QStringLiteral("Second one is longer.\n\n  indented\n\n"));
        QCOMPARE(paragraphs.source(2), QStringLiteral("Third.\n"));

        AnswerPieces code(20, 60);
        code.append(QStringLiteral("```py\n") + repeated(QStringLiteral("print(%1)\n"), 12) +
                    QStringLiteral("```\n"));
        QVERIFY(code.pieces().size() > 1);
        for (int i = 0; i < code.pieces().size(); ++i) {
            QVERIFY2(code.source(i).startsWith(QStringLiteral("```py\n")), qPrintable(code.source(i)));
            QVERIFY2(code.source(i).trimmed().endsWith(QStringLiteral("```")), qPrintable(code.source(i)));
        }

        AnswerPieces table(20, 60);
        table.append(QStringLiteral("| a | b |\n|---|---|\n") + repeated(QStringLiteral("| %1 | x |\n"), 20));
        QVERIFY(table.pieces().size() > 1);
        for (int i = 1; i < table.pieces().size(); ++i)
            QVERIFY(table.source(i).startsWith(QStringLiteral("| a | b |\n|---|---|\n")));

        // A long line is cut after a blank, so the next piece starts with a word.
        AnswerPieces words(20, 60);
        words.append(repeated(QStringLiteral("- word%1 "), 20));
        for (int i = 1; i < words.pieces().size(); ++i)
            QVERIFY2(words.source(i).at(0).isLetter(), qPrintable(words.source(i)));
    }

    // Text added to the end changes the last piece and the ones after it only.
    void appendingTouchesOnlyTheEnd() {
        AnswerPieces pieces(20, 60);
        pieces.append(repeated(QStringLiteral("Paragraph %1 has words.\n\n"), 6));
        const qsizetype before = pieces.pieces().size();
        const QList<AnswerPieces::Piece> kept = pieces.pieces().mid(0, before - 1);
        const int changed = pieces.append(repeated(QStringLiteral("More %1 here and there.\n\n"), 6));
        QCOMPARE(changed, before - 1);
        QVERIFY(pieces.pieces().size() > before);
        for (int i = 0; i < kept.size(); ++i) {
            QCOMPARE(pieces.pieces()[i].begin, kept[i].begin);
            QCOMPARE(pieces.pieces()[i].end, kept[i].end);
        }
    }
};

QTEST_GUILESS_MAIN(TestAnswerPieces)
#include "tst_answer_pieces.moc"
