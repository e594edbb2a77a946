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
        QTest::newRow("two blocks after given reasoning") << "<think>x</think>A<think>y</think>B" << "r" << "AB"
                                                          << "r\n\nx\n\ny";
        QTest::newRow("blank block, blank reasoning") << "<think>  </think>" << " \n " << "" << "";
        QTest::newRow("closing tag alone stays") << "a</think>b" << "" << "a</think>b" << "";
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
};

QTEST_GUILESS_MAIN(TestSplitThinkingContent)
#include "tst_split_thinking_content.moc"
