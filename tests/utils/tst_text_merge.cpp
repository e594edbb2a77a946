/*
 * Exercises two text helpers: mergeTextEdits, which joins two edited versions of one base text or
 * returns no value when they conflict, and kv::followOffset, which carries a caret position from
 * an old text into a new one. Hand-written tables pin down single outcomes, a 5000-line note
 * checks changes that lie far apart, and 400 seeded random rounds compare the merge with a result
 * built without it. The tests share no state, so their order does not matter.
 */
#include "utils/text_merge.h"

#include <QRandomGenerator>
#include <QTest>

using namespace kv;

// Qt Test runs a slot once for each row filled in by the slot of the same name plus _data. The two
// names must stay in step, and a QFETCH variable needs the name and type of its column.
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
        // Both sides insert at the same point, after alpha. That is no conflict, unlike two
        // different changes to one line: ours goes in first, then theirs.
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
        // Both insert x between a and b, and theirs also appends z. The shared x is taken once and
        // z survives, so sameness is judged per change, not for the text as a whole.
        QTest::newRow("the same insertion on both sides lands once")
            << "a\nb" << "a\nx\nb" << "a\nx\nb\nz" << true << "a\nx\nb\nz";
        QTest::newRow("only one side changed") << "a\nb" << "a\nb" << "a\nc" << true << "a\nc";
        // With an empty base there is no line to align on, so both texts are kept, ours first,
        // with a blank line between them.
        QTest::newRow("the first words of an empty note from both sides")
            << ""
            << "typed"
            << "written" << true << "typed\n\nwritten";
        // Line breaks already at the seam count towards the blank line: one ends our text and one
        // starts theirs, so nothing more is added.
        QTest::newRow("the first lines of an empty note, zh")
            << ""
            << "我先写的\n"
            << "\n另一个设备写的" << true << "我先写的\n\n另一个设备写的";
        // Rows with joined set to false leave the result empty, as merge() does not compare it for
        // them.
        QTest::newRow("the same line changed differently")
            << "# A\n\nalpha" << "# A\n\nalpha mine" << "# A\n\ntheirs" << false << "";
        QTest::newRow("a line changed that the other removed")
            << "a\nb\nc" << "a\nb typed\nc" << "a\nc" << false << "";
        // Theirs turns b and c into X, so the gap between b and c where ours put its line no
        // longer exists.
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
        // A failed QCOMPARE returns from the slot, so the dereference below is reached only when a
        // value is present exactly as the row expects.
        QCOMPARE(merged.has_value(), joined);
        if (joined) QCOMPARE(*merged, result);
    }

    // A long note changed far apart by both: the changes are joined however many lines lie
    // between them and around them.
    void longNoteChangedFarApart_data() {
        QTest::addColumn<QList<int>>("theirLines"); // lines the other writer changed
        QTest::addColumn<QList<int>>("ourLines");   // lines typed in
        QTest::newRow("top and end outside, typing between") << QList<int>{0, 4999} << QList<int>{2500};
        QTest::newRow("top, middle and end outside, typing twice")
            << QList<int>{0, 2500, 4999} << QList<int>{1200, 3800};
        // Gives 50 changed lines, 0 to 4900, with 99 untouched lines between neighbours, and our
        // change on the very last line.
        QTest::newRow("every hundredth line outside, typing in the last") << [] {
            QList<int> l;
            for (int k = 0; k < 5000; k += 100)
                l << k;
            return l;
        }() << QList<int>{4999};
    }
    void longNoteChangedFarApart() {
        QFETCH(QList<int>, theirLines);
        QFETCH(QList<int>, ourLines);
        QStringList base;
        for (int k = 0; k < 5000; ++k)
            base << QStringLiteral("第 %1 行 line %1").arg(k);
        QStringList ours = base;
        QStringList theirs = base;
        QStringList expected = base;
        for (int k : theirLines) {
            theirs[k] += QStringLiteral(" (outside)");
            expected[k] += QStringLiteral(" (outside)");
        }
        for (int k : ourLines) {
            ours[k] += QStringLiteral(" typed 输入");
            expected[k] += QStringLiteral(" typed 输入");
        }
        // The other writer also put a paragraph in at the top.
        theirs.insert(0, QStringLiteral("# New heading"));
        // The heading goes in after the loops because the row's indexes count lines of the base.
        // Put in earlier, it would shift them by one and index 0 would hit the heading.
        expected.insert(0, QStringLiteral("# New heading"));
        const auto merged = mergeTextEdits(base.join('\n'), ours.join('\n'), theirs.join('\n'));
        QVERIFY(merged.has_value());
        QCOMPARE(*merged, expected.join('\n'));
    }

    // Random line edits on one side and a heading put on top by the other: the joined text is
    // the edited text under the heading, whatever the edits were (lines repeat often, as blank
    // lines and list markers do, so the difference has many equally short forms).
    void randomEditsJoinedWithAHeadingOnTop() {
        // The fixed seed gives the same rounds on each run, so a round number in a failure message
        // can be reproduced.
        QRandomGenerator rng(98);
        const QStringList alphabet{"", "", "- item", "alpha", "beta", "第一段", "```", "gamma"};
        for (int round = 0; round < 400; ++round) {
            QStringList base;
            const int n = 1 + int(rng.bounded(40u));
            for (int k = 0; k < n; ++k)
                base << alphabet[int(rng.bounded(quint32(alphabet.size())))];
            // Only a base of one blank line joins to an empty string; two blank lines already give
            // "\n". Such a base becomes a blank line followed by alpha.
            if (base.join('\n').isEmpty()) base << "alpha"; // an empty note joins by its own rule
            QStringList ours = base;
            const int edits = 1 + int(rng.bounded(6u));
            for (int e = 0; e < edits; ++e) {
                const int at = 1 + int(rng.bounded(quint32(std::max<qsizetype>(1, ours.size()))));
                switch (rng.bounded(3u)) {
                case 0:
                    ours.insert(std::min<qsizetype>(at, ours.size()),
                                alphabet[int(rng.bounded(quint32(alphabet.size())))]);
                    break;
                case 1:
                    if (at < ours.size()) ours.removeAt(at);
                    break;
                default:
                    if (at < ours.size()) ours[at] += QStringLiteral(" typed");
                }
            }
            const QString theirs = "# Heading\n" + base.join('\n');
            const auto merged = mergeTextEdits(base.join('\n'), ours.join('\n'), theirs);
            // Edits can cancel out or fall past the end, leaving ours equal to the base; the
            // expected text is then theirs as it stands.
            const QString expected =
                ours.join('\n') == base.join('\n') ? theirs : "# Heading\n" + ours.join('\n');
            QVERIFY2(merged.has_value() && *merged == expected,
                     qPrintable(QStringLiteral("round %1:\nbase: %2\nours: %3\ngot: %4")
                                    .arg(round)
                                    .arg(base.join('|'), ours.join('|'), merged.value_or("(none)"))));
        }
    }

    // The caret follows the text around it through another writer's change.
    void followOffset_data() {
        QTest::addColumn<QString>("before"); // "|" marks the caret
        QTest::addColumn<QString>("after");  // "|" marks where it must land
        QTest::newRow("a change after the caret") << "ab|c\nd"
                                                  << "ab|c\nd changed";
        QTest::newRow("a change before the caret on its line") << "ab|c"
                                                               << "XXab|c";
        QTest::newRow("an earlier line of a code block changed") << "line1\nline2\nline3|"
                                                                 << "BBBline1\nline2\nline3|";
        // The caret moves from offset 9 (4 for the first line and its break, 5 for "two t") to 13,
        // as two lines of 4 characters each now stand above it.
        QTest::newRow("lines changed above and below the caret's line") << "one\ntwo t|yped\nthree"
                                                                        << "ONE\nnew\ntwo t|yped\nTHREE";
        // The order of the paragraphs changed, so the caret's line has to be found by its content:
        // offset 6 becomes 11, past the 3 characters and 2 breaks now in front.
        QTest::newRow("paragraphs swapped: the caret stays in its paragraph, zh")
            << "第一段我正在|写\n\n第二段"
            << "第二段\n\n第一段我正在|写";
        QTest::newRow("paragraphs swapped, en") << "alpha be|ing typed\n\nbeta"
                                                << "beta\n\nalpha be|ing typed";
        QTest::newRow("the caret's line changed around it keeps the text before it")
            << "hello wor|ld"
            << "hello wor|ld and more\nnew line";
        // No character next to the caret survives, so it goes from 7 to 9, the end of the new
        // word, instead of keeping its distance from the word's start.
        QTest::newRow("the caret's word replaced: after the replacement") << "say hel|lo now"
                                                                          << "say HOWDY| now";
        QTest::newRow("the caret's line removed: the start of what follows") << "a\nb|b\nc"
                                                                             << "a\n|c";
    }
    void followOffset() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        // The mark's index equals the number of characters before it, so it is also the caret's
        // offset once the mark is taken out. Each text may hold only one mark, as remove() drops
        // them all.
        const qsizetype caret = before.indexOf('|');
        const qsizetype expected = after.indexOf('|');
        // The kv:: prefix is needed because this slot has the same name and would hide the
        // function. remove() changes a string in place, so it works on copies.
        QCOMPARE(kv::followOffset(QString(before).remove('|'), QString(after).remove('|'), caret), expected);
    }
};

// Runs the tests on a QCoreApplication, without a GUI. The .moc include has to follow because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestTextMerge)
#include "tst_text_merge.moc"
