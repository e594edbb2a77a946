/*
 * Checks the division of a model's answer into shown text and thinking text, done in one go by
 * splitThinkingContent and piece by piece by StreamedThinkingSplit. The table in split_data fixes
 * the rules for the one-go version. That version then serves as the reference for the streamed
 * one, which is fed the same answers cut at every possible pair of places.
 */
#include "utils/split_thinking_content.h"

#include <QTest>

using namespace kv;

class TestSplitThinkingContent : public QObject {
    Q_OBJECT
private slots:
    void split_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("reasoning");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("thinking");
        QTest::newRow("closed block") << "<think>a</think>Hello" << "" << "Hello" << "a";
        QTest::newRow("open block while streaming") << "Hi<think>partial" << "" << "Hi" << "partial";
        QTest::newRow("lone opening tag") << "<think>" << "" << "" << "";
        // Shown parts are joined with nothing between them, A and B giving "AB", while thinking
        // parts are joined by a blank line, with the given reasoning first.
        QTest::newRow("two blocks after given reasoning") << "<think>x</think>A<think>y</think>B" << "r" << "AB"
                                                          << "r\n\nx\n\ny";
        // Parts that hold only blanks are dropped and leave no separator behind.
        QTest::newRow("blank block, blank reasoning") << "<think>  </think>" << " \n " << "" << "";
        QTest::newRow("closing tag alone stays") << "a</think>b" << "" << "a</think>b" << "";
        // A greedy match would run to the last closing tag and swallow " mid ". The two blanks in
        // "mid  end" are the ones on either side of the removed block; only the outer ends are
        // trimmed.
        QTest::newRow("shortest match across lines") << "<think>l1\nl2</think> mid <think>z</think> end" << ""
                                                     << "mid  end" << "l1\nl2\n\nz";
        QTest::newRow("closed then open") << "<think>a</think>Done<think>more" << "" << "Done" << "a\n\nmore";
        QTest::newRow("no tags, trimmed") << "  plain  " << "  why  " << "plain" << "why";
        QTest::newRow("upper-case tags are text") << "<THINK>x</THINK>" << "" << "<THINK>x</THINK>" << "";
    }
    void split() {
        QFETCH(QString, content);
        QFETCH(QString, reasoning);
        QFETCH(QString, shown);
        QFETCH(QString, thinking);
        const ThinkingSplit out = splitThinkingContent(content, reasoning);
        QCOMPARE(out.content, shown);
        QCOMPARE(out.thinking, thinking);
    }

    // An answer that arrives in pieces, cut anywhere (inside a tag, a blank run, a block): what
    // the pieces add up to is at every step the start of the whole answer's split, and with the
    // end handed out, the split itself.
    void streamedSplitAddsUpToTheWholeSplit_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("reasoning");
        QTest::newRow("closed block") << "<think> a \n b </think>  Hello  there  " << "";
        QTest::newRow("given reasoning, two blocks") << "<think>x</think>A <think>  </think> B<think>y</think>" << "r";
        QTest::newRow("open block") << "Hi <think>partial <think> still" << "";
        QTest::newRow("closing tag alone, tag-like text") << "a</think>b <thin k> <think" << "";
        QTest::newRow("no tags") << "  plain text \n\n more  " << "why";
        // The blanks before "end" are trimmed from the whole split, so the streamed one cannot
        // hand them out as shown text while nothing else has been shown.
        QTest::newRow("blanks between blocks") << " <think>1</think> \n <think>2</think> \n end" << "";
    }
    void streamedSplitAddsUpToTheWholeSplit() {
        QFETCH(QString, content);
        QFETCH(QString, reasoning);
        const ThinkingSplit whole = splitThinkingContent(content, reasoning);
        // The given reasoning is not streamed, so the thinking text starts from its trimmed form,
        // as the whole split would have it.
        const QString given = splitThinkingContent(QString(), reasoning).thinking;
        // Every cut into three pieces.
        for (qsizetype a = 0; a <= content.size(); ++a)
            for (qsizetype b = a; b <= content.size(); ++b) {
                StreamedThinkingSplit split;
                QString shown;
                QString thinking = given;
                // With a equal to b the middle piece is empty, and the outer ones are empty at the
                // ends of the range, so add must also cope with nothing.
                const QStringView pieces[] = {QStringView(content).left(a), QStringView(content).mid(a, b - a),
                                              QStringView(content).mid(b)};
                QStringView read;
                for (QStringView piece : pieces) {
                    // The flag says whether there is thinking text already. The test only appends
                    // what it gets, so the blank line between two thinking parts has to come
                    // inside the gain.
                    const StreamedThinkingSplit::Gain gain = split.add(piece, !thinking.isEmpty());
                    shown += gain.content;
                    thinking += gain.thinking;
                    read = QStringView(content).left(read.size() + piece.size());
                    const ThinkingSplit sofar = splitThinkingContent(read.toString(), reasoning);
                    // Only a prefix is required, since the splitter may hold text back. After "
                    // plain " the split so far is "plain", so handing out the trailing blank would
                    // fail here; it may be shown only once more text follows.
                    QVERIFY2(sofar.content.left(shown.size()) == shown, qPrintable(QStringLiteral("%1|%2: %3").arg(a).arg(b).arg(shown)));
                    QVERIFY2(sofar.thinking.left(thinking.size()) == thinking, qPrintable(QStringLiteral("%1|%2: %3").arg(a).arg(b).arg(thinking)));
                }
                // Must come after the last piece: only now is it settled that an unfinished
                // "<think" will not become a tag, and that blanks at the end stay out. From here
                // on the sums must be equal, not just prefixes.
                const StreamedThinkingSplit::Gain end = split.finish(!thinking.isEmpty());
                QCOMPARE(shown + end.content, whole.content);
                QCOMPARE(thinking + end.thinking, whole.thinking);
            }
    }
};

QTEST_GUILESS_MAIN(TestSplitThinkingContent)
#include "tst_split_thinking_content.moc"
