/*
 * Checks the rules behind a Markdown note workspace as plain functions: word and reading-time
 * counts, renaming from a typed title, switching between edit, read and source modes, layout
 * numbers, ticking a task in the text, and listing image assets. The functions get values and
 * return values, so the tests share no state and can run in any order. Where a slot has a partner
 * ending in _data, Qt Test runs it once per row of that table, and QFETCH pulls the row's columns
 * by name.
 */
#include "plugins/markdown/core/markdown_workspace_rules.h"

#include <QTest>

using namespace kv;
namespace mw = kv::markdown_workspace;
using Mode = MarkdownEditorMode;

class TestMarkdownWorkspaceRules : public QObject {
    Q_OBJECT
private slots:
    void wordsAndReadingTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("words");
        QTest::addColumn<int>("minutes");
        // Three words: the heading mark counts as one, and 你 and 好 count one apiece because
        // ideographs are not joined into runs.
        QTest::newRow("heading with ideographs") << QStringLiteral("# 你好") << 3 << 1;
        QTest::newRow("empty") << QString() << 0 << 0;
        QTest::newRow("blanks and newlines") << QStringLiteral("  \n\t\n ") << 0 << 0;
        QTest::newRow("one word") << QStringLiteral("word") << 1 << 1;
        QTest::newRow("ideographic space splits") << QStringLiteral("ab\u3000cd") << 2 << 1;
        QTest::newRow("no-break space splits") << QStringLiteral("ab\u00a0cd") << 2 << 1;
        // Counted as AI, 助, 手 and ok: an ideograph ends the Latin run before it and starts a new
        // one after it, with no blank needed.
        QTest::newRow("ideographs glued to latin") << QStringLiteral("AI助手ok") << 4 << 1;
        // Splitting at blanks gives -, item, -, [, ] and task. The open box counts as two words
        // because of the blank inside it.
        QTest::newRow("list marker counts") << QStringLiteral("- item\n- [ ] task") << 6 << 1;
        // U+9FA6 lies outside the range counted one by one, so two of them in a row form a single
        // word like Latin letters do.
        QTest::newRow("outside the ideograph range") << QStringLiteral("\u9fa6\u9fa6") << 1 << 1;
        QTest::newRow("250 words") << QStringLiteral("w ").repeated(250) << 250 << 1;
        // Minutes round up at 250 words each: 250 gives 1, while 251 already gives 2. Zero words
        // stay at 0 minutes.
        QTest::newRow("251 words") << QStringLiteral("w ").repeated(251) << 251 << 2;
    }
    void wordsAndReadingTime() {
        QFETCH(QString, text);
        QFETCH(int, words);
        QFETCH(int, minutes);
        QCOMPARE(mw::countWords(text), words);
        QCOMPARE(mw::readingMinutes(mw::countWords(text)), minutes);
    }

    void readingTimeStopsAt999() {
        QCOMPARE(mw::readingMinutes(1'000'000), 999);
        QCOMPARE(mw::countWords(QStringLiteral("字").repeated(1'000'000)), 1'000'000);
        // 999 * 250 words is exactly 999 minutes. One word more would round up to 1000, so the
        // next check is where the cap first has an effect.
        QCOMPARE(mw::readingMinutes(999 * 250), 999);
        QCOMPARE(mw::readingMinutes(999 * 250 + 1), 999);
    }

    void titleName_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("renameTo"); // empty: no rename
        QTest::newRow("extension typed") << "Plan.md"
                                         << "Old"
                                         << "Plan";
        // Blanks are removed on both sides of the extension step: the outer ones first, so that
        // .md is found at the end, then the one left behind in "Plan ".
        QTest::newRow("extension and blanks") << "  Plan .md "
                                              << "Old"
                                              << "Plan";
        // The extension is matched by case, so .MD is kept as part of the name.
        QTest::newRow("upper-case extension stays") << "Plan.MD"
                                                    << "Old"
                                                    << "Plan.MD";
        QTest::newRow("blank") << "   "
                               << "Old"
                               << "";
        QTest::newRow("only the extension") << ".md"
                                            << "Old"
                                            << "";
        QTest::newRow("current name") << "Old"
                                      << "Old"
                                      << "";
        // The comparison with the current name happens after the extension is cut off, otherwise
        // this row would rename Old to Old.
        QTest::newRow("current name with extension") << "Old.md"
                                                     << "Old"
                                                     << "";
        QTest::newRow("ideographic blanks trimmed") << QStringLiteral("\u3000计划\u3000") << "Old"
                                                    << "计划";
    }
    void titleName() {
        QFETCH(QString, typed);
        QFETCH(QString, current);
        QFETCH(QString, renameTo);
        const auto name = mw::titleRenameName(typed, current);
        // value_or alone could not tell a missing name from an empty one, so the next line also
        // checks that a value is present exactly when a rename is expected.
        QCOMPARE(name.value_or(QString()), renameTo);
        QCOMPARE(name.has_value(), !renameTo.isEmpty());
        // Without a note there is never a rename.
        QVERIFY(!mw::titleRenameName(typed, std::nullopt));
    }

    void noteNames() {
        QCOMPARE(mw::noteBaseName("/n/dir/Plan.md"), QStringLiteral("Plan"));
        // Just the last extension goes; the dot inside v1.2 is part of the name.
        QCOMPARE(mw::noteBaseName("/n/v1.2 notes.md"), QStringLiteral("v1.2 notes"));
        QCOMPARE(mw::noteFileName("/n/dir/Plan.md"), QStringLiteral("Plan.md"));
    }

    void modeTable_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("afterTap");
        QTest::addColumn<int>("afterLongPress");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        QTest::addColumn<bool>("accent");
        // Modes are stored as int, so the enum needs no metatype declaration to serve as a column.
        QTest::newRow("edit") << int(Mode::edit) << int(Mode::read) << int(Mode::source) << "menu_book"
                              << "切换阅读模式 (Ctrl+E)（长按源码模式）"
                              << "Reading View (Ctrl+E) (long press for source)" << false;
        QTest::newRow("read") << int(Mode::read) << int(Mode::edit) << int(Mode::source) << "edit_outlined"
                              << "切换编辑模式 (Ctrl+E)（长按源码模式）"
                              << "Edit View (Ctrl+E) (long press for source)" << false;
        // Source mode is the odd row: tap and long press both lead back to edit, and it is the one
        // mode with the accent set.
        QTest::newRow("source") << int(Mode::source) << int(Mode::edit) << int(Mode::edit) << "code"
                                << "块编辑模式（长按切换源码）"
                                << "Block Editor (long press for source)" << true;
    }
    void modeTable() {
        QFETCH(int, from);
        QFETCH(int, afterTap);
        QFETCH(int, afterLongPress);
        QFETCH(QString, icon);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        QFETCH(bool, accent);
        QCOMPARE(int(mw::modeAfterTap(Mode(from))), afterTap);
        QCOMPARE(int(mw::modeAfterLongPress(Mode(from))), afterLongPress);
        QCOMPARE(mw::modeControlLook(Mode(from), true).tooltip, zh);
        QCOMPARE(mw::modeControlLook(Mode(from), false).tooltip, en);
        QCOMPARE(mw::modeControlLook(Mode(from), false).icon, icon);
        QCOMPARE(mw::modeControlLook(Mode(from), true).accent, accent);
        // With no mode stored for a note, edit applies.
        QCOMPARE(mw::effectiveMode(std::nullopt), Mode::edit);
    }

    void layoutRules() {
        // The limit is exclusive: 599 is still compact and 600 is not.
        QVERIFY(mw::isCompactWidth(599));
        QVERIFY(!mw::isCompactWidth(600));
        QCOMPARE(mw::bottomGap(false, false), 80);
        QCOMPARE(mw::bottomGap(true, false), 76);
        QCOMPARE(mw::bottomGap(true, true), 0);
    }

    // The index counts tasks from zero through the whole text, across all marker kinds. An index
    // that hits no task has to return the text unchanged.
    void checkboxMapping_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expected");
        const QString three = "- [ ] one\n- [ ] two\n- [ ] three";
        QTest::newRow("second of three") << three << 1 << "- [ ] one\n- [x] two\n- [ ] three";
        // Toggling the same index a second time restores the first text, which is why the expected
        // value is the starting one.
        QTest::newRow("second again") << "- [ ] one\n- [x] two\n- [ ] three" << 1 << three;
        QTest::newRow("upper-case X clears") << "* [X] done" << 0 << "* [ ] done";
        // Three lines look like tasks, but those in the front matter and in the fence are skipped,
        // so index 0 means the last line.
        QTest::newRow("header and fence lines do not count")
            << "---\nnote: \"- [ ] h\"\n---\n\n```\n- [ ] c\n```\n\n- [ ] a" << 0
            << "---\nnote: \"- [ ] h\"\n---\n\n```\n- [ ] c\n```\n\n- [x] a";
        QTest::newRow("plus item counts") << "+ [ ] p\n1. [ ] n" << 0 << "+ [x] p\n1. [ ] n";
        QTest::newRow("numbered item counts") << "+ [ ] p\n1. [ ] n" << 1 << "+ [ ] p\n1. [x] n";
        QTest::newRow("no blank after dash is no task") << "-[ ] no\n- [ ] yes" << 0 << "-[ ] no\n- [x] yes";
        QTest::newRow("nested item") << "- a\n  - [ ] inner" << 0 << "- a\n  - [x] inner";
        QTest::newRow("out of range") << three << 3 << three;
        QTest::newRow("negative") << three << -1 << three;
        QTest::newRow("no tasks") << "plain" << 0 << "plain";
    }
    void checkboxMapping() {
        QFETCH(QString, text);
        QFETCH(int, index);
        QFETCH(QString, expected);
        QCOMPARE(mw::toggleTaskCheckboxAtIndex(text, index), expected);
    }

    void staleTaskOffsetsChangeNothing() {
        // Items reported for another text must not flip an unrelated character.
        const QString text = "- [ ] a";
        // Offset 10 lies beyond the seven characters of the text, so there is nothing to flip.
        QList<MarkdownTaskItem> items{MarkdownTaskItem{0, false, 0, 10, 10}};
        QCOMPARE(mw::toggleTaskMarkAtIndex(text, items, 0), text);
        // Offset 0 is inside the text but points at the dash, not at a task mark, so being in
        // range is not enough.
        items = {MarkdownTaskItem{0, false, 0, 0, 0}};
        QCOMPARE(mw::toggleTaskMarkAtIndex(text, items, 0), text);
    }

    void imageAssets() {
        QCOMPARE(mw::noteImageAssetIds("![a](.assets/rec_123456.m4a) [v](../.assets/voice_abcdef.mp3)"),
                 QStringList());
        // The picture used twice is listed once, in order of first appearance, for both path
        // forms. The .m4a file is left out although it is written with image syntax.
        QCOMPARE(mw::noteImageAssetIds("![a](.assets/img_aaaaaa.png) ![b](../.assets/img_bbbbbb.jpg) "
                                       "![c](.assets/rec_123456.m4a) ![a](.assets/img_aaaaaa.png)"),
                 (QStringList{"img_aaaaaa.png", "img_bbbbbb.jpg"}));
        QCOMPARE(mw::imageStripLabel(1, false), QStringLiteral("1 image"));
        QCOMPARE(mw::imageStripLabel(2, false), QStringLiteral("2 images"));
        QCOMPARE(mw::imageStripLabel(2, true), QStringLiteral("2 张图片"));
    }
};

// The test class is defined in a .cpp, so the .moc include has to follow it to bring in the
// meta-object code for Q_OBJECT.
QTEST_MAIN(TestMarkdownWorkspaceRules)
#include "tst_markdown_workspace_rules.moc"
