/*
 * Checks how one piece of a free-form note is cut out as a title with tags, and that the note's
 * text outlives the container holding it. The cutting is table-driven: each row gives text,
 * selection and caret, then the expected result, and one test body runs them all. The persistence
 * check builds two containers in turn over the same preferences file.
 */
#include "providers/omni_note_provider.h"
#include "support/test_env.h"

#include <QTemporaryDir>
#include <QTest>

using namespace kv;

class TestOmniNoteProvider : public QObject {
    Q_OBJECT
private slots:
    void extract_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selEnd");
        // Offsets count from 0 in the text; -1 in all three position columns stands for no caret.
        QTest::addColumn<int>("caret");
        QTest::addColumn<bool>("extracted");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("rest");
        QTest::newRow("caret in the middle line")
            << "a\nb\nc" << 2 << 2 << 2 << true << "b" << QStringList{} << "a\n\nc";
        QTest::newRow("caret at the line's end")
            << "a\nb\nc" << 3 << 3 << 3 << true << "b" << QStringList{} << "a\n\nc";
        // Caret 4 sits just after "b". Cutting "b" leaves five breaks in a row, which shrink to
        // two.
        QTest::newRow("three breaks collapse")
            << "a\n\nb\n\n\nc" << 4 << 4 << 4 << true << "b" << QStringList{} << "a\n\nc";
        QTest::newRow("tags") << "buy milk #home #errand" << 5 << 5 << 5 << true << "buy milk"
                              << QStringList{"home", "errand"} << "";
        QTest::newRow("duplicate tags stay")
            << "x #a #a" << 0 << 0 << 0 << true << "x" << QStringList{"a", "a"} << "";
        QTest::newRow("non-ASCII after # is no tag")
            << "#标签 x" << 1 << 1 << 1 << true << "#标签 x" << QStringList{} << "";
        // An empty title still counts as extracted when a tag was found.
        QTest::newRow("only a tag") << "#solo" << 2 << 2 << 2 << true << "" << QStringList{"solo"} << "";
        QTest::newRow("caret at 0 takes the first line")
            << "first\nsecond" << 0 << 0 << 0 << true << "first" << QStringList{} << "second";
        QTest::newRow("no caret takes the last line")
            << "first\nsecond" << -1 << -1 << -1 << true << "second" << QStringList{} << "first\n";
        // Offsets 1 to 6 take "ne\ntw"; the leftover "o" and "o\nthree" join directly, with no
        // break put between them.
        QTest::newRow("selection across lines")
            << "one\ntwo\nthree" << 1 << 6 << 6 << true << "ne\ntw" << QStringList{} << "oo\nthree";
        QTest::newRow("backwards selection")
            << "hello world" << 11 << 6 << 6 << true << "world" << QStringList{} << "hello ";
        QTest::newRow("only blanks") << " \n \n  " << 2 << 2 << 2 << false << "" << QStringList{} << "";
        // Offset 2 is the empty middle line: nothing is extracted, although the lines around it
        // have text.
        QTest::newRow("blank line under caret")
            << "a\n\nb" << 2 << 2 << 2 << false << "" << QStringList{} << "";
        QTest::newRow("leading blanks removed")
            << "top\n  rest" << 1 << 1 << 1 << true << "top" << QStringList{} << "rest";
    }
    void extract() {
        QFETCH(QString, text);
        QFETCH(int, selStart);
        QFETCH(int, selEnd);
        QFETCH(int, caret);
        QFETCH(bool, extracted);
        QFETCH(QString, title);
        QFETCH(QStringList, tags);
        QFETCH(QString, rest);
        const auto out = OmniNoteNotifier::extract(text, selStart, selEnd, caret);
        QCOMPARE(bool(out), extracted);
        // Rows that expect no extraction stop here, so their title, tags and rest values are never
        // compared.
        if (!out) return;
        QCOMPARE(out->title, title);
        QCOMPARE(out->tags, tags);
        QCOMPARE(out->remainingText, rest);
    }

    void contentSurvivesARestart() {
        QTemporaryDir dir;
        const QString path = dir.filePath("prefs.json");
        {
            test::TestContainer env(path);
            auto& note = env->read(omniNoteProvider);
            QCOMPARE(note.state(), QString());
            note.setContent("idea\n#tag");
            QCOMPARE(note.state(), QStringLiteral("idea\n#tag"));
        }
        // The first container has gone out of scope, so the text can only come from the file.
        test::TestContainer env(path);
        QCOMPARE(env->read(omniNoteProvider).state(), QStringLiteral("idea\n#tag"));
        // Pins the stored key: renaming it would lose notes already saved.
        QCOMPARE(env.prefs->getString("omni_note_content"), std::optional<QString>("idea\n#tag"));
    }
};

QTEST_GUILESS_MAIN(TestOmniNoteProvider)
#include "tst_omni_note_provider.moc"
