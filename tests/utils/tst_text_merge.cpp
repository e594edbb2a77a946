#include "utils/text_merge.h"

#include <QTest>

using namespace kv;

class TestTextMerge : public QObject {
    Q_OBJECT
private slots:
    // Two writers changed one text: what each did lands, or the merge says it cannot join them.
    void merge_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("ours");
        QTest::addColumn<QString>("theirs");
        QTest::addColumn<bool>("joined");
        QTest::addColumn<QString>("result");
        QTest::newRow("typing on the last line, an append below it")
            << "# A\n\nalpha" << "# A\n\nalpha typed" << "# A\n\nalpha\n\nadded" << true
            << "# A\n\nalpha typed\n\nadded";
        QTest::newRow("a new paragraph and an append at the end: the typing first")
            << "# A\n\nalpha" << "# A\n\nalpha\n\nmine" << "# A\n\nalpha\n\nadded" << true
            << "# A\n\nalpha\n\nmine\n\nadded";
        QTest::newRow("edits in different lines")
            << "one\ntwo\nthree\nfour" << "one typed\ntwo\nthree\nfour" << "one\ntwo\nthree\nfour changed" << true
            << "one typed\ntwo\nthree\nfour changed";
        QTest::newRow("a line removed and another changed")
            << "one\ntwo\nthree" << "one\nthree" << "one\ntwo\nthree!" << true << "one\nthree!";
        QTest::newRow("the same change on both sides lands once")
            << "a\nb" << "a\nB" << "a\nB" << true << "a\nB";
        QTest::newRow("the same insertion on both sides lands once")
            << "a\nb" << "a\nx\nb" << "a\nx\nb\nz" << true << "a\nx\nb\nz";
        QTest::newRow("only one side changed") << "a\nb" << "a\nb" << "a\nc" << true << "a\nc";
        QTest::newRow("empty base, typing and a write")
            << "" << "typed" << "written" << false << "";
        QTest::newRow("the same line changed differently")
            << "# A\n\nalpha" << "# A\n\nalpha mine" << "# A\n\ntheirs" << false << "";
        QTest::newRow("a line changed that the other removed")
            << "a\nb\nc" << "a\nb typed\nc" << "a\nc" << false << "";
        QTest::newRow("an insertion inside lines the other replaced")
            << "a\nb\nc\nd" << "a\nb\nnew\nc\nd" << "a\nX\nd" << false << "";
        QTest::newRow("an overwrite of the whole text against typing")
            << "l1\nl2" << "l1\nl2 typed" << "other" << false << "";
    }
    void merge() {
        QFETCH(QString, base);
        QFETCH(QString, ours);
        QFETCH(QString, theirs);
        QFETCH(bool, joined);
        QFETCH(QString, result);
        const std::optional<QString> merged = mergeTextEdits(base, ours, theirs);
        QCOMPARE(merged.has_value(), joined);
        if (joined) QCOMPARE(*merged, result);
    }
};

QTEST_GUILESS_MAIN(TestTextMerge)
#include "tst_text_merge.moc"
