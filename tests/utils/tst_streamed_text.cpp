#include "utils/streamed_text.h"

#include <QTest>

using namespace kv;

class TestStreamedText : public QObject {
    Q_OBJECT
private slots:
    // Fed in pieces of one size, the text read from any point is the text from there; pieces of
    // a streamed answer's usual size are kept as they came, so adding one never copies the text
    // before it.
    void readsFromAnyPoint_data() {
        QTest::addColumn<int>("pieceSize");
        QTest::newRow("a character at a time") << 1;
        QTest::newRow("words") << 5;
        QTest::newRow("a server's usual deltas") << 2000;
    }
    void readsFromAnyPoint() {
        QFETCH(int, pieceSize);
        StreamedText text;
        QString whole;
        QList<QString> pieces;
        for (int i = 0; whole.size() < 9000; ++i) {
            QString piece = QString::number(i).repeated(pieceSize).left(pieceSize);
            if (i % 3 == 0) piece.prepend(QStringLiteral("😀")); // a pair of UTF-16 units
            text.append(piece);
            text.append(QString()); // nothing
            whole += piece;
            pieces << piece;
        }
        QCOMPARE(text.size(), whole.size());
        QCOMPARE(text.toString(), whole);
        for (qsizetype at : {qsizetype(-3), qsizetype(0), qsizetype(1), qsizetype(999), qsizetype(1024),
                             whole.size() / 2, whole.size() - 1, whole.size(), whole.size() + 5}) {
            const QString expected = whole.mid(std::clamp<qsizetype>(at, 0, whole.size()));
            QCOMPARE(text.from(at), expected);
            QCOMPARE(text.partsFrom(at).join(QString()), expected);
        }
        if (pieceSize >= 1024) {
            // The last piece is the one that arrived, not a copy of it.
            QCOMPARE(text.from(whole.size() - pieces.last().size()).constData(), pieces.last().constData());
            QCOMPARE(text.partsFrom(whole.size() - 2 * pieces.last().size()).last().constData(),
                     pieces.last().constData());
        }
        text.clear();
        QVERIFY(text.isEmpty());
        QCOMPARE(text.from(0), QString());
    }
};

QTEST_GUILESS_MAIN(TestStreamedText)
#include "tst_streamed_text.moc"
