/*
 * Checks the text that insert commands put into a note: tables, note headers, whole templates and
 * image links, and the removal of a typed slash command. Three of the tests apply a function to a
 * TextEditingValue, which pairs a text with a caret, and compare the resulting text; the slash
 * test checks the caret as well. Dates and language are arguments, so the expected strings are
 * fixed. Some rows put the caret or the range outside the text, as the functions must clamp them.
 */
#include "plugins/markdown/core/markdown_insert_texts.h"
#include "utils/pellum_markdown_text_ops.h"

#include <QtTest>

using namespace kv;
namespace it = kv::insert_texts;

// The enum is a column type in a test table, so the meta-type system has to know it; the macro
// must stand outside any namespace, hence the full name.
Q_DECLARE_METATYPE(kv::PellumInsertAction)

class TstMarkdownInsertTexts : public QObject {
    Q_OBJECT
private slots:
    void tableAndHeaderTexts() {
        QCOMPARE(it::tableText(true),
                 QStringLiteral("| 列 1 | 列 2 |\n| --- | --- |\n| 内容 1 | 内容 2 |\n"));
        QCOMPARE(it::tableText(false),
                 QStringLiteral("| Column 1 | Column 2 |\n| --- | --- |\n| Item 1 | Item 2 |\n"));
        QCOMPARE(it::headerText("2026-03-07", true),
                 QStringLiteral("---\ntype: knowledge\ntags: [笔记]\nupdated: 2026-03-07\n---"));
        QCOMPARE(it::headerText("2026-03-07", false),
                 QStringLiteral("---\ntype: knowledge\ntags: [note]\nupdated: 2026-03-07\n---"));
        // A table is no template, so the result is empty and callers must test it before use.
        QVERIFY(!it::templateFor(PellumInsertAction::table, "2026-03-07", true));
    }

    void templatesInRawText_data() {
        QTest::addColumn<PellumInsertAction>("action");
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QString>("before");
        QTest::addColumn<qsizetype>("caret");
        QTest::addColumn<QString>("after");
        // The header has no line feed at its end, which lets the rows show the joint: one line
        // feed in an empty note, two when text follows.
        const QString diaryZh = "---\ntype: diary\ndate: 2026-03-07\ntags: [日记, 复盘]\n---";
        const QString diaryZhBody =
            "## 今日聚焦\n- [ ] \n\n## 随笔与灵感\n\n\n## 晚间复盘\n- 做得好的：\n- 明日改进：\n";
        QTest::newRow("diary on an empty note") << PellumInsertAction::diaryTemplate << true << ""
                                                << qsizetype(0) << diaryZh + "\n" + diaryZhBody;
        // The caret is after hello, yet the template goes in front of it, since a note header has
        // to be at the very top.
        QTest::newRow("diary before text") << PellumInsertAction::diaryTemplate << true << "hello"
                                           << qsizetype(5) << diaryZh + "\n\n" + diaryZhBody + "hello";
        // The closing line ends at offset 17 and the caret is at 20 inside body; the insertion
        // still happens at 17. The template's own header is left out because the note has one.
        QTest::newRow("note header kept, body after its closing line")
            << PellumInsertAction::diaryTemplate << true << "---\ntitle: x\n---\nbody\n"
            << qsizetype(20) << "---\ntitle: x\n---\n" + diaryZhBody + "body\n";
        // No line feed follows the closing dashes here, so one is added to keep the body off that
        // line.
        QTest::newRow("closing line last")
            << PellumInsertAction::habitTemplate << false << "---\na: 1\n---" << qsizetype(2)
            << "---\na: 1\n---\n## Habit Checklist\n- [ ] Read 20 mins\n- [ ] Deep focus "
               "session\n- [ ] Exercise / Stretch\n\n## Cues & Reflection\n> Note friction "
               "and positive triggers\n";
        QTest::newRow("skill, english") << PellumInsertAction::skillTemplate << false << "" << qsizetype(0)
                                        << "---\ntype: skill\nname: my-skill\ndescription: Describe when to "
                                           "trigger and what this skill solves\ntags: "
                                           "[skill, ai]\nupdated: 2026-03-07\n---\n# Skill Guide\n\n## When "
                                           "to Use\n- \n\n## Steps\n1. \n2. \n\n## "
                                           "Constraints\n- \n";
    }
    void templatesInRawText() {
        QFETCH(PellumInsertAction, action);
        QFETCH(bool, zh);
        QFETCH(QString, before);
        QFETCH(qsizetype, caret);
        QFETCH(QString, after);
        const auto tpl = it::templateFor(action, "2026-03-07", zh);
        // QVERIFY returns from the slot on failure, so the dereference below isn't reached without
        // a template.
        QVERIFY(tpl);
        QCOMPARE(it::applyTemplate(TextEditingValue::withCaret(before, caret), *tpl).text, after);
    }

    void slashRemovalClamps_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("start");
        QTest::addColumn<qsizetype>("end");
        QTest::addColumn<QString>("after");
        QTest::addColumn<qsizetype>("caret");
        QTest::newRow("inside") << "ab /tab cd" << qsizetype(3) << qsizetype(7) << "ab  cd" << qsizetype(3);
        // The end 40 is cut to the length 5, so the range is 3 to 5.
        QTest::newRow("end past the text")
            << "ab /t" << qsizetype(3) << qsizetype(40) << "ab " << qsizetype(3);
        QTest::newRow("both past the text") << "ab" << qsizetype(9) << qsizetype(12) << "ab" << qsizetype(2);
        QTest::newRow("negative start") << "/x" << qsizetype(-3) << qsizetype(2) << "" << qsizetype(0);
        // A reversed range removes nothing and leaves the caret at its start.
        QTest::newRow("end before start") << "a/bc" << qsizetype(1) << qsizetype(0) << "a/bc" << qsizetype(1);
    }
    void slashRemovalClamps() {
        QFETCH(QString, text);
        QFETCH(qsizetype, start);
        QFETCH(qsizetype, end);
        QFETCH(QString, after);
        QFETCH(qsizetype, caret);
        // The caret begins at the end of the text, so the caret of 3 in the first row has to come
        // from the removed range.
        const TextEditingValue v =
            it::removeSlash(TextEditingValue::withCaret(text, text.size()), {start, end, {}});
        QCOMPARE(v.text, after);
        QCOMPARE(v.selectionBase, caret);
        QCOMPARE(v.selectionExtent, caret);
    }

    // Names that look machine-made, as from a camera or a messenger, give a general word in the
    // chosen language; others give the file name without its suffix.
    void altText_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        QTest::newRow("camera") << "IMG_7.jpg"
                                << "图片"
                                << "image";
        QTest::newRow("screenshot") << "Screenshot 3.png"
                                    << "图片"
                                    << "image";
        QTest::newRow("digits") << "123.png"
                                << "图片"
                                << "image";
        QTest::newRow("messenger export") << "mmexport1690.jpg"
                                          << "图片"
                                          << "image";
        QTest::newRow("pixel") << "PXL_20240101.jpg"
                               << "图片"
                               << "image";
        QTest::newRow("blank name") << "  .png"
                                    << "图片"
                                    << "image";
        QTest::newRow("named") << "holiday.png"
                               << "holiday"
                               << "holiday";
        // The last suffix alone is dropped; earlier dots belong to the name.
        QTest::newRow("two dots") << "my.trip.jpeg"
                                  << "my.trip"
                                  << "my.trip";
        QTest::newRow("spaces trimmed") << " beach .jpg"
                                        << "beach"
                                        << "beach";
    }
    void altText() {
        QFETCH(QString, file);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        QCOMPARE(it::imageAltText(file, true), zh);
        QCOMPARE(it::imageAltText(file, false), en);
    }

    // The separator depends on what is before the caret: none after blank text or a paragraph
    // break, one line feed after a single line end. The link brings its own two line feeds for
    // what follows.
    void imageLinkSeparators_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("caret");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("after");
        const QString link = "![a](.assets/img_0123456789ab.jpg)\n\n";
        QTest::newRow("empty") << "" << qsizetype(0) << "" << link;
        QTest::newRow("blank") << "  \n"
                               << qsizetype(3) << ""
                               << "  \n" + link;
        QTest::newRow("after a paragraph break") << "x\n\n"
                                                 << qsizetype(3) << ""
                                                 << "x\n\n" + link;
        QTest::newRow("after one line feed") << "x\ny" << qsizetype(2) << "\n"
                                             << "x\n\n" + link + "y";
        QTest::newRow("mid line") << "xy" << qsizetype(1) << "\n\n"
                                  << "x\n\n\n" + link + "y";
        QTest::newRow("caret past the end") << "x\n"
                                            << qsizetype(99) << "\n"
                                            << "x\n\n" + link;
    }
    void imageLinkSeparators() {
        QFETCH(QString, text);
        QFETCH(qsizetype, caret);
        QFETCH(QString, separator);
        QFETCH(QString, after);
        // imageSeparator takes the text before the caret, so the test clamps here; insertImageLink
        // gets the raw caret, 99 in the last row, and has to clamp it itself.
        const qsizetype clamped = std::min(caret, text.size());
        QCOMPARE(it::imageSeparator(text.left(clamped)), separator);
        const TextEditingValue v{text, caret, caret};
        QCOMPARE(it::insertImageLink(v, "a", ".assets/img_0123456789ab.jpg").text, after);
    }
};

QTEST_MAIN(TstMarkdownInsertTexts)
#include "tst_markdown_insert_texts.moc"
