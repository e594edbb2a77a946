#include "utils/js_regex.h"
#include "utils/task_time_parser.h"

#include <QTest>

using namespace kv;

Q_DECLARE_METATYPE(std::optional<int>)

namespace {
/// Text with one unpaired UTF-16 surrogate between two parts.
QString withHalf(const char* before, char16_t half, const char* after) {
    return QString::fromUtf8(before) + QChar(half) + QString::fromUtf8(after);
}
} // namespace

class TestTaskTimeParser : public QObject {
    Q_OBJECT
private slots:
    void parseToMinutes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("minutes"); // -1: none
        const struct {
            const char* text;
            int minutes;
        } rows[] = {
            {"9:30", 570},
            {"9:00-10:00", 540},
            {"11:30 pm", 1410},
            {"3 PM", 900},
            {"12am", 0},
            {"12pm", 720},
            {"上午12:30", 30},
            {"晚上8:15", 1215},
            {"傍晚6:30", 390},
            {"傍晚6点半", 1110},
            {"下午3点", 900},
            {"10点15分", 615},
            {"3点刻", 195},
            {"晚上8点一刻", 1200},
            {"中午1点", 60},
            {"晚上12点", 720},
            {"明早7点", 420},
            {"25:99", 1439},
            {"开会", -1},
            {"", -1},
            {"   ", -1},
            {"下午\u30003点", 900},
            {"\u3000 9:30 \u00a0", 570},
            {"7am", 420},
        };
        for (const auto& r : rows)
            QTest::newRow(r.text) << QString::fromUtf8(r.text) << r.minutes;
    }
    void parseToMinutes() {
        QFETCH(QString, text);
        QFETCH(int, minutes);
        const auto got = TaskTimeParser::parseToMinutes(text);
        QCOMPARE(got.value_or(-1), minutes);
    }

    void parseToMinutesOfNothing() { QVERIFY(!TaskTimeParser::parseToMinutes(std::nullopt)); }

    void findTimeMatches_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found"); // each "start,end,text"
        QTest::newRow("letter before digit") << "abc9:30" << QStringList{};
        QTest::newRow("chinese before digit") << "明天9:30" << QStringList{"2,6,9:30"};
        QTest::newRow("three digits before colon") << "123:45" << QStringList{};
        QTest::newRow("three digits after colon") << "12:345" << QStringList{"0,5,12:34"};
        QTest::newRow("ideographic space") << "下午\u30003点" << QStringList{"0,5,下午\u30003点"};
        QTest::newRow("range wins") << "上午9:00-11:30开会" << QStringList{"0,12,上午9:00-11:30"};
        QTest::newRow("hour-char range") << "下午3点到5点半" << QStringList{"0,8,下午3点到5点半"};
        QTest::newRow("am-pm range") << "9am-11:30am" << QStringList{"0,11,9am-11:30am"};
        QTest::newRow("two matches") << "9点和10点开会" << QStringList{"0,2,9点", "3,6,10点"};
        QTest::newRow("pm glued to letter") << "3pmx" << QStringList{};
        QTest::newRow("nbsp in range")
            << "9:00\u00a0-\u00a010:00" << QStringList{"0,12,9:00\u00a0-\u00a010:00"};
        QTest::newRow("emoji offsets in utf16") << "😀 9:30" << QStringList{"3,7,9:30"};
        QTest::newRow("empty") << "" << QStringList{};
        // Half an emoji (cut text) is an ordinary character, as in JavaScript.
        QTest::newRow("lone high surrogate after")
            << withHalf("开会 9:30 ", 0xD83D, "") << QStringList{"3,7,9:30"};
        QTest::newRow("lone low surrogate before")
            << withHalf("", 0xDE00, " 下午3点") << QStringList{"2,6,下午3点"};
        QTest::newRow("lone surrogate inside a range")
            << withHalf("9:00", 0xD83D, "-10:00") << QStringList{"0,4,9:00", "6,11,10:00"};
    }
    void findTimeMatches() {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        QStringList got;
        for (const auto& m : TaskTimeParser::findTimeMatches(text))
            got << QStringLiteral("%1,%2,%3").arg(m.start).arg(m.end).arg(m.text);
        QCOMPARE(got, found);
    }

    void extractTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("time"); // "-" for none
        QTest::newRow("two matches") << "9点和10点开会"
                                     << "-";
        QTest::newRow("blanks") << "  \u3000 "
                                << "-";
        QTest::newRow("single") << "开会 9:30"
                                << "9:30";
        QTest::newRow("range counts once") << "会 9:00-10:00"
                                           << "9:00-10:00";
        QTest::newRow("none") << "开会"
                              << "-";
        QTest::newRow("lone surrogate") << withHalf("开会 9:30 ", 0xD83D, "") << "9:30";
    }
    void extractTime() {
        QFETCH(QString, text);
        QFETCH(QString, time);
        QCOMPARE(TaskTimeParser::extractTime(text).value_or("-"), time);
    }

    void stripSingleTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("brackets") << "开会 (9:30)"
                                  << "开会";
        QTest::newRow("full-width comma") << "开会，下午3点"
                                          << "开会";
        QTest::newRow("only the time") << "下午3点"
                                       << "下午3点";
        QTest::newRow("leading 到") << "到家后9点"
                                    << "家后";
        QTest::newRow("inner blanks collapse") << "买  9:30   牛奶"
                                               << "买 牛奶";
        QTest::newRow("trailing newline is a separator") << "开会 9:30\n"
                                                         << "开会";
        QTest::newRow("single spaces stay") << "任务 12 下午3点 和产品开会"
                                            << "任务 12 和产品开会";
        QTest::newRow("no-break space folds") << "买\u00a09:30 牛奶"
                                              << "买 牛奶";
        QTest::newRow("tab folds") << "买\t9:30\t牛奶"
                                   << "买 牛奶";
        QTest::newRow("ideographic space at the end") << "开会 9:30\u3000"
                                                      << "开会";
        QTest::newRow("square brackets") << "开会 [9:30] 记录"
                                         << "开会 记录";
        QTest::newRow("full-width brackets kept when not empty") << "开会（下午3点 会议室）"
                                                                 << "开会（ 会议室）";
        QTest::newRow("dash before the time") << "开会 - 9:30"
                                              << "开会";
        QTest::newRow("到 at the start") << "到 9:30 出发"
                                         << "出发";
        QTest::newRow("lone surrogate kept")
            << withHalf("开会 9:30 ", 0xD83D, "") << withHalf("开会 ", 0xD83D, "");
    }

    void regexTextsComeFromTheSubject() {
        const QString subject = withHalf("a", 0xD83D, "b a\u00e9b");
        const js::Regex re = js::regex(QStringLiteral("a(.)b"));
        QStringList got;
        for (auto it = re.globalMatch(subject); it.hasNext();) {
            const auto m = it.next();
            got << m.captured(1);
        }
        QCOMPARE(got, (QStringList{QString(QChar(0xD83D)), QStringLiteral("\u00e9")}));
        QCOMPARE(re.replace(subject, QStringLiteral("-")), QStringLiteral("- -"));
        QCOMPARE(re.match(subject, 1).capturedStart(), 4);
        // A valid pair is one code point and stays untouched.
        QCOMPARE(js::matchableSubject(QStringLiteral("😀")), QStringLiteral("😀"));
    }
    void stripSingleTime() {
        QFETCH(QString, text);
        QFETCH(QString, stripped);
        const auto matches = TaskTimeParser::findTimeMatches(text);
        QCOMPARE(matches.size(), 1);
        QCOMPARE(TaskTimeParser::stripSingleTime(text, matches.front()), stripped);
    }

    void highlightCyclesSixColours() {
        const QString text = "1点 2点 3点 4点 5点 6点 7点!";
        const auto matches = TaskTimeParser::findTimeMatches(text);
        QCOMPARE(matches.size(), 7);
        QTextCharFormat base;
        base.setFontPointSize(12);
        const auto runs = TaskTimeParser::buildMultiTimeHighlightedSpans(text, base, false, matches);
        QStringList joined;
        for (const auto& r : runs)
            joined << r.text;
        QCOMPARE(joined.join(QString()), text);
        QCOMPARE(runs.size(), 14); // 7 times, 6 blanks between, the "!" at the end
        QCOMPARE(runs.at(0).format.foreground().color(), QColor("#4F46E5"));
        QCOMPARE(runs.at(0).format.fontWeight(), 700);
        QCOMPARE(runs.at(12).format.foreground().color(), runs.at(0).format.foreground().color());
        QCOMPARE(runs.at(1).format, base);
        const auto dark = TaskTimeParser::buildMultiTimeHighlightedSpans(text, base, true, matches);
        QCOMPARE(dark.at(2).format.foreground().color(), QColor("#FBBF24"));
        const auto plain = TaskTimeParser::buildMultiTimeHighlightedSpans(text, base, true, {});
        QCOMPARE(plain.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestTaskTimeParser)
#include "tst_task_time_parser.moc"
