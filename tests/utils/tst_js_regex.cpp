#include "utils/js_regex.h"

#include <QTest>

using namespace kv;

class TestJsRegex : public QObject {
    Q_OBJECT
private slots:
    // Each pattern is JavaScript syntax; the row says whether JavaScript finds a match.
    void meaning_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("matches");
        QTest::newRow("\\s takes the ideographic space") << R"(^#\s+x$)"
                                                         << "#\u3000x" << true;
        QTest::newRow("\\s takes no-break space and BOM") << R"(^\s+$)"
                                                          << "\u00a0\ufeff" << true;
        // The digit is the fullwidth one, followed by an ordinary dot, so only \d can refuse the
        // subject.
        QTest::newRow("\\d is ASCII only") << R"(^\d\.)"
                                           << "１." << false;
        // In Perl-style engines a plain $ also matches before a final line feed; in JavaScript
        // without the m flag it does not.
        QTest::newRow("$ is the very end") << R"(^a$)"
                                           << "a\n"
                                           << false;
        QTest::newRow(". stops at a line feed") << R"(^a.b$)"
                                                << "a\nb" << false;
        // The group can take only "a", and $ does not match before the carriage return, so a line
        // that kept its \r fails as a whole.
        QTest::newRow(". stops at a carriage return") << R"(^- (.*)$)"
                                                      << "- a\r" << false;
        QTest::newRow(". stops at U+2028") << R"(^a.b$)"
                                           << "a\u2028b" << false;
        QTest::newRow(". stops at U+2029") << R"(^a.b$)"
                                           << "a\u2029b" << false;
        QTest::newRow(". takes a tab and CJK") << R"(^a..b$)"
                                               << "a\t中b" << true;
        QTest::newRow("escaped dot is a dot") << R"(^a\.b$)"
                                              << "axb" << false;
        // Whatever is done to a bare dot must leave one inside brackets alone.
        QTest::newRow("dot in a class is a dot") << R"(^a[.]b$)"
                                                 << "a.b" << true;
        QTest::newRow("\\u range in a class") << R"(^[\u4e00-\u9fa5]+$)"
                                              << "标签" << true;
        // These katakana lie near U+30B0, below the range's start at U+4E00.
        QTest::newRow("\\u range excludes others") << R"(^[\u4e00-\u9fa5]+$)"
                                                   << "タグ" << false;
        QTest::newRow("\\u outside a class") << R"(^\u00e9$)"
                                             << "é" << true;
    }
    void meaning() {
        QFETCH(QString, pattern);
        QFETCH(QString, subject);
        QFETCH(bool, matches);
        const js::Regex re = js::regex(pattern);
        // An invalid pattern finds no match, so without this check the rows that expect false
        // would pass for the wrong reason.
        QVERIFY2(re.isValid(), qPrintable(re.errorString()));
        QCOMPARE(re.match(subject).hasMatch(), matches);
    }
};

QTEST_GUILESS_MAIN(TestJsRegex)
#include "tst_js_regex.moc"
