/*
 * Checks how TaskTimeParser finds clock times in Chinese and English task titles, turns them into
 * minutes, cuts them out of a title and colours them. Matches carry a start, an end and their
 * text, and the stripping and highlighting tests feed the matches from findTimeMatches back into
 * the parser. The largest test compares the hand-written scanner with the regular expression it
 * must agree with, over tens of thousands of generated titles. Unpaired surrogates appear in
 * several tests, because a title may have been cut in the middle of an emoji.
 */
#include "utils/js_regex.h"
#include "utils/task_time_parser.h"

#include <QRandomGenerator>
#include <QTest>

using namespace kv;

Q_DECLARE_METATYPE(std::optional<int>)

namespace {
/// Text with one unpaired UTF-16 surrogate between two parts.
QString withHalf(const char* before, char16_t half, const char* after) {
    // The half is added as a QChar because UTF-8 decoding would replace an unpaired surrogate
    // instead of keeping it.
    return QString::fromUtf8(before) + QChar(half) + QString::fromUtf8(after);
}
} // namespace

class TestTaskTimeParser : public QObject {
    Q_OBJECT
private slots:
    void parseToMinutes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("minutes"); // -1: none
        // Minutes count from midnight: 晚上8:15 is 20 * 60 + 15 = 1215. Hour 12 is special: 12am and
        // 上午12:30 fall in hour 0, while 12pm and 晚上12点 stay at 12. Values out of range are
        // limited, so 25:99 becomes 23:59, or 1439. A range gives its start. The colon and 点 forms
        // differ for 傍晚: 傍晚6:30 is 390, but 傍晚6点半 is 1110. In 晚上8点一刻 the 一刻 adds nothing, while
        // 3点刻 is 3:15.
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
        // Real results start at 0, so -1 cannot be confused with midnight.
        QCOMPARE(got.value_or(-1), minutes);
    }

    // A missing text is a separate input from the empty string in the table above; both give no
    // time.
    void parseToMinutesOfNothing() { QVERIFY(!TaskTimeParser::parseToMinutes(std::nullopt)); }

    void findTimeMatches_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found"); // each "start,end,text"
        // A Latin letter right before the digits blocks a match, while a Chinese character, as in
        // the next row, does not.
        QTest::newRow("letter before digit") << "abc9:30" << QStringList{};
        QTest::newRow("chinese before digit") << "明天9:30" << QStringList{"2,6,9:30"};
        // The search must not start inside a number either, or it would find 23:45 here.
        QTest::newRow("three digits before colon") << "123:45" << QStringList{};
        // The right side is looser: the match takes two minute digits and ends at 5, leaving the
        // last digit outside.
        QTest::newRow("three digits after colon") << "12:345" << QStringList{"0,5,12:34"};
        QTest::newRow("ideographic space") << "下午\u30003点" << QStringList{"0,5,下午\u30003点"};
        // The longer range must win over its first half: 2 + 4 + 1 + 5 characters make the end 12.
        QTest::newRow("range wins") << "上午9:00-11:30开会" << QStringList{"0,12,上午9:00-11:30"};
        QTest::newRow("hour-char range") << "下午3点到5点半" << QStringList{"0,8,下午3点到5点半"};
        QTest::newRow("am-pm range") << "9am-11:30am" << QStringList{"0,11,9am-11:30am"};
        QTest::newRow("two matches") << "9点和10点开会" << QStringList{"0,2,9点", "3,6,10点"};
        QTest::newRow("pm glued to letter") << "3pmx" << QStringList{};
        QTest::newRow("nbsp in range")
            << "9:00\u00a0-\u00a010:00" << QStringList{"0,12,9:00\u00a0-\u00a010:00"};
        // Offsets count UTF-16 units. The emoji takes two and the blank one, so the time starts at
        // 3.
        QTest::newRow("emoji offsets in utf16") << "😀 9:30" << QStringList{"3,7,9:30"};
        QTest::newRow("empty") << "" << QStringList{};
        // Half an emoji (cut text) is an ordinary character, as in JavaScript.
        QTest::newRow("lone high surrogate after")
            << withHalf("开会 9:30 ", 0xD83D, "") << QStringList{"3,7,9:30"};
        QTest::newRow("lone low surrogate before")
            << withHalf("", 0xDE00, " 下午3点") << QStringList{"2,6,下午3点"};
        // The half sits between the first time and the dash, so no range can form and two single
        // times remain, at 0 to 4 and 6 to 11.
        QTest::newRow("lone surrogate inside a range")
            << withHalf("9:00", 0xD83D, "-10:00") << QStringList{"0,4,9:00", "6,11,10:00"};
    }
    void findTimeMatches() {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        QStringList got;
        // Each match becomes one string, so a single comparison covers the count, order, offsets
        // and texts. The text goes in last because a later arg call would replace any place marker
        // inside it.
        for (const auto& m : TaskTimeParser::findTimeMatches(text))
            got << QStringLiteral("%1,%2,%3").arg(m.start).arg(m.end).arg(m.text);
        QCOMPARE(got, found);
    }

    // The scanner must find exactly what a global search of the expression finds. Titles are built
    // from the pieces the expression cares about and their near misses, at random with a fixed seed,
    // plus every pair of pieces.
    void scannerFindsWhatTheExpressionFinds() {
        const QStringList pieces = {
            // period words and near misses
            "上午",
            "中午",
            "下午",
            "晚上",
            "清晨",
            "早晨",
            "傍晚",
            "夜间",
            "今晚",
            "明早",
            "上",
            "午",
            "下下午",
            "晚晚上",
            "明",
            "早",
            // digits
            "0",
            "7",
            "12",
            "23",
            "123",
            "2024",
            "００",
            "３",
            // the time marks and what resembles them
            ":",
            "::",
            "：",
            "点",
            "時",
            "时",
            "分",
            "半",
            "刻",
            "点半",
            "時刻",
            "点15分",
            "点 5 分",
            // am / pm
            "a",
            "A",
            "p",
            "P",
            "m",
            "M",
            "am",
            "PM",
            "pM",
            "Am",
            "amx",
            "pm_",
            // range separators and other punctuation
            "-",
            "–",
            "—",
            "~",
            "～",
            "至",
            "到",
            "/",
            ".",
            ",",
            "，",
            "(",
            "）",
            // blanks as JavaScript has them, and characters that are not
            " ",
            "  ",
            "\t",
            "\n",
            "\u00a0",
            "\u3000",
            "\u2000",
            "\u200a",
            "\u2028",
            "\ufeff",
            "\u200b",
            "\u180e",
            "\u0085",
            // neighbours: letters, underscores, CJK, Latin-1 letters, full-width letters
            "x",
            "Z",
            "_",
            "任务",
            "开会",
            "é",
            "µ",
            "ª",
            "ａ",
            "ｍ",
        };
        QStringList parts = pieces;
        // Half surrogates cannot be written in the UTF-8 literals above, so they are added here.
        // Joined in the right order, the two halves form a whole emoji again.
        parts << QStringLiteral("😀") << QString(QChar(0xD83D)) << QString(QChar(0xDE00));

        QList<QString> titles;
        for (const QString& a : parts)
            for (const QString& b : parts)
                titles << a + b;
        // Random titles, half of their pieces drawn from digits, time marks, separators and blanks.
        QRandomGenerator rng(42);
        // All draws come from the one generator, so adding a draw or changing the length of a list
        // changes the titles that follow.
        const auto pick = [&](const QStringList& from) { return from.at(int(rng.bounded(from.size()))); };
        const QStringList digitsOrMark = {"0",  "9",  "12", "59", "123", ":", "点",
                                          "時", "am", "pm", "-",  "到",  " "};
        for (int i = 0; i < 20000; ++i) {
            QString title;
            // Gives 1 to 10 pieces, as bounded(10) stops at 9.
            const int length = 1 + int(rng.bounded(10));
            for (int k = 0; k < length; ++k)
                title += pick(rng.bounded(2) ? parts : digitsOrMark);
            titles << title;
        }
        // Titles shaped like a time or a range, each part drawn from its right forms, near misses
        // and nothing.
        const QStringList neighbour = {"", "x", "_", "任务 ", "9", "é", "😀", " ", "a", "m", "点", "明"};
        const QStringList period = {"", "", "上午", "下午", "晚上", "今晚", "明早", "上", "下下午", "午"};
        // Some entries look alike or empty on screen but are different characters, so retyping
        // this list can quietly drop a case.
        const QStringList blank = {"", "", " ", "　", "	", " ", "​", "  "};
        // Repeated entries weight the draw: 9 and 12 fill four of the eight places, so half of the
        // draws give one of them.
        const QStringList hour = {"", "0", "9", "9", "12", "12", "123", "a9"};
        const QStringList mark = {"",       ":30",  ":3",     ":305",    "点",  "時", " 点",
                                  "点半",   "点刻", "点15分", "点 5 分", "点1", "am", " pm",
                                  "PM",     "Pm",   ":30pm",  ":30 AM",  "a",   "m",  ":30am",
                                  "点半到", ":30-", "amx",    "时"};
        const QStringList separator = {"", "-", "–", "—", "~", "～", "至", "到", "/", "--", "-"};
        for (int i = 0; i < 30000; ++i) {
            QString title = pick(neighbour) + pick(period) + pick(blank) + pick(hour) + pick(mark);
            // Three titles in four get a second part and so may form a range; the rest stay single
            // times.
            if (rng.bounded(4) != 0)
                title += pick(blank) + pick(separator) + pick(blank) + pick(period) + pick(blank) +
                         pick(hour) + pick(mark);
            // The closing neighbour tests the right edge of a match, such as a letter glued to
            // "pm".
            titles << title + pick(neighbour);
        }

        // The expression is the reference for every title, so it must be valid before its results
        // can count.
        const js::Regex expression = js::regex(TaskTimeParser::timeExpression());
        QVERIFY(expression.isValid());
        for (const QString& title : titles) {
            QStringList expected;
            for (auto it = expression.globalMatch(title); it.hasNext();) {
                const auto m = it.next();
                expected << QStringLiteral("%1,%2,%3")
                                .arg(m.capturedStart())
                                .arg(m.capturedEnd())
                                .arg(m.captured());
            }
            QStringList got;
            for (const auto& m : TaskTimeParser::findTimeMatches(title))
                got << QStringLiteral("%1,%2,%3").arg(m.start).arg(m.end).arg(m.text);
            // The title is printed first because QCOMPARE leaves the function on failure and would
            // show only the two lists.
            if (got != expected) qWarning() << "title" << title;
            QCOMPARE(got, expected);
        }
    }

    void extractTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("time"); // "-" for none
        // A time is extracted only when the title holds exactly one match, as two leave it open
        // which is meant.
        QTest::newRow("two matches") << "9点和10点开会"
                                     << "-";
        QTest::newRow("blanks") << "  \u3000 "
                                << "-";
        QTest::newRow("single") << "开会 9:30"
                                << "9:30";
        // A range is one match, not two, so it is returned whole.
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
        // Removing the time would leave an empty title, so the text is kept as it was.
        QTest::newRow("only the time") << "下午3点"
                                       << "下午3点";
        // A 到 left at the start is dropped as a range word even where it belongs to the sentence,
        // hence 家后.
        QTest::newRow("leading 到") << "到家后9点"
                                    << "家后";
        QTest::newRow("inner blanks collapse") << "买  9:30   牛奶"
                                               << "买 牛奶";
        QTest::newRow("trailing newline is a separator") << "开会 9:30\n"
                                                         << "开会";
        // Cutting the time leaves a blank on each side, and the two fold into one. The 12 is no
        // time and stays.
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
        // Brackets go only when the cut empties them; here 会议室 is still inside, so both stay,
        // along with the blank before it.
        QTest::newRow("full-width brackets kept when not empty") << "开会（下午3点 会议室）"
                                                                 << "开会（ 会议室）";
        // Separators that led up to the time go with it, so no dangling dash remains.
        QTest::newRow("dash before the time") << "开会 - 9:30"
                                              << "开会";
        QTest::newRow("到 at the start") << "到 9:30 出发"
                                         << "出发";
        // Trimming must not take the half surrogate for a blank or replace it with another
        // character.
        QTest::newRow("lone surrogate kept")
            << withHalf("开会 9:30 ", 0xD83D, "") << withHalf("开会 ", 0xD83D, "");
    }

    void regexTextsComeFromTheSubject() {
        // The units are a, the half, b, a blank, a, é and b, which puts the two matches at 0 and
        // 4.
        const QString subject = withHalf("a", 0xD83D, "b a\u00e9b");
        const js::Regex re = js::regex(QStringLiteral("a(.)b"));
        QStringList got;
        for (auto it = re.globalMatch(subject); it.hasNext();) {
            const auto m = it.next();
            got << m.captured(1);
        }
        // The capture must return the half surrogate itself, not a character put in its place for
        // matching.
        QCOMPARE(got, (QStringList{QString(QChar(0xD83D)), QStringLiteral("\u00e9")}));
        QCOMPARE(re.replace(subject, QStringLiteral("-")), QStringLiteral("- -"));
        // Searching from 1 skips the first match, and the position found still counts from the
        // start of the subject, not from the offset.
        QCOMPARE(re.match(subject, 1).capturedStart(), 4);
        // A valid pair is one code point and stays untouched.
        QCOMPARE(js::matchableSubject(QStringLiteral("😀")), QStringLiteral("😀"));
    }
    void stripSingleTime() {
        QFETCH(QString, text);
        QFETCH(QString, stripped);
        const auto matches = TaskTimeParser::findTimeMatches(text);
        // Exactly one match is required first; front() on an empty list would be undefined.
        QCOMPARE(matches.size(), 1);
        QCOMPARE(TaskTimeParser::stripSingleTime(text, matches.front()), stripped);
    }

    void highlightCyclesSixColours() {
        // Seven times against six colours make the last one wrap round to the first colour. Times
        // and the text between them alternate, so time number i, counted from 0, is run 2 * i.
        const QString text = "1点 2点 3点 4点 5点 6点 7点!";
        const auto matches = TaskTimeParser::findTimeMatches(text);
        QCOMPARE(matches.size(), 7);
        QTextCharFormat base;
        base.setFontPointSize(12);
        const auto runs = TaskTimeParser::buildMultiTimeHighlightedSpans(text, base, false, matches);
        QStringList joined;
        for (const auto& r : runs)
            joined << r.text;
        // The runs must add up to the text exactly, with nothing lost or doubled.
        QCOMPARE(joined.join(QString()), text);
        QCOMPARE(runs.size(), 14); // 7 times, 6 blanks between, the "!" at the end
        QCOMPARE(runs.at(0).format.foreground().color(), QColor("#4F46E5"));
        QCOMPARE(runs.at(0).format.fontWeight(), 700);
        // Run 12 is the seventh time, so it repeats the colour of run 0.
        QCOMPARE(runs.at(12).format.foreground().color(), runs.at(0).format.foreground().color());
        // Text between times keeps the base format unchanged.
        QCOMPARE(runs.at(1).format, base);
        const auto dark = TaskTimeParser::buildMultiTimeHighlightedSpans(text, base, true, matches);
        // Run 2 is the second time, which checks that the dark flag selects its own colours.
        QCOMPARE(dark.at(2).format.foreground().color(), QColor("#FBBF24"));
        // Without matches the whole text comes back as a single run.
        const auto plain = TaskTimeParser::buildMultiTimeHighlightedSpans(text, base, true, {});
        QCOMPARE(plain.size(), 1);
    }
};

// A core application is enough here, since QTextCharFormat and QColor are plain values that need
// no window system.
QTEST_GUILESS_MAIN(TestTaskTimeParser)
#include "tst_task_time_parser.moc"
