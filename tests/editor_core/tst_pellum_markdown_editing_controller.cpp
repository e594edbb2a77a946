/*
 * Checks how Markdown source is split into styled runs and how the text being composed is
 * underlined. Most tests pass a string to the static buildDocumentSpans and look at the resulting
 * runs by index or by character offset; the last test drives a controller object through setValue
 * and buildTextSpan. The Markdown markers stay in the output as runs of their own, so the run
 * texts put together must give back the input exactly. Expected colours mostly come from the
 * palette of the same theme that was passed to the builder.
 */
#include "plugins/markdown/core/pellum_markdown_editing_controller.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kv;

namespace {

using C = PellumMarkdownEditingController;

// Glues the runs back together, so a lost, doubled or reordered character shows up as a difference
// from the source text.
QString joined(const QList<MarkdownRun>& runs) {
    QString s;
    for (const MarkdownRun& r : runs)
        s += r.text;
    return s;
}

// Keeps the run boundaries visible, which joined() hides.
QStringList texts(const QList<MarkdownRun>& runs) {
    QStringList out;
    for (const MarkdownRun& r : runs)
        out << r.text;
    return out;
}

/// The style of the run holding the character at `offset`.
MarkdownRunStyle styleAt(const QList<MarkdownRun>& runs, qsizetype offset) {
    // Start offset of the current run, in UTF-16 units. With runs "# " and "A", offset 1 falls in
    // the first (1 < 2) and offset 2 in the second (2 < 3).
    qsizetype o = 0;
    for (const MarkdownRun& r : runs) {
        if (offset < o + r.text.size()) return r.style;
        o += r.text.size();
    }
    return {};
}

const MarkdownRunStyle kBase = C::defaultBaseStyle();

} // namespace

class TestPellumMarkdownEditingController : public QObject {
    Q_OBJECT
private slots:
    void inlineRunsInOrder() {
        const QList<MarkdownRun> runs =
            C::buildDocumentSpans("a *b* **c** ~~d~~ [f](g) ![h](i)", kBase, false);
        // Opening and closing markers are separate runs, and a link's closing bracket and target
        // form one run, "](g)". The indexes used below count these entries: 2 is "b", 6 is "c", 10
        // is "d", 14 is "f" and 18 is "h".
        QCOMPARE(texts(runs), (QStringList{"a ", "*",  "b", "*", " ", "**",   "c", "**", " ", "~~",
                                           "d",  "~~", " ", "[", "f", "](g)", " ", "![", "h", "](i)"}));
        const auto pal = MarkdownHighlightPalette::forTheme(false);
        QCOMPARE(runs.at(1).style.color, std::optional<QColor>(pal.muted));
        QVERIFY(runs.at(2).style.italic);
        QCOMPARE(runs.at(6).style.weight, std::optional<int>(700));
        QVERIFY(runs.at(10).style.lineThrough);
        QCOMPARE(runs.at(14).style.color, std::optional<QColor>(pal.accent));
        QVERIFY(runs.at(14).style.underline);
        QCOMPARE(runs.at(18).style.color, std::optional<QColor>(QColor(0xFF009688)));
    }

    void codeSpanIsThreeRuns() {
        const QList<MarkdownRun> runs = C::buildDocumentSpans("`**e**`", kBase, true);
        // Asterisks inside backticks stay literal: they are neither split off nor made bold.
        QCOMPARE(texts(runs), (QStringList{"`", "**e**", "`"}));
        const auto pal = MarkdownHighlightPalette::forTheme(true);
        QCOMPARE(runs.at(1).style.color, std::optional<QColor>(pal.codeText));
        QCOMPARE(runs.at(1).style.background, std::optional<QColor>(pal.codeBackground));
        QVERIFY(runs.at(1).style.monospace);
        QCOMPARE(runs.at(1).style.fontSize, std::optional<double>(14.0));
        QCOMPARE(runs.at(0).style.color, std::optional<QColor>(pal.muted));
    }

    void runsRebuildTheText_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        // The carriage returns must survive as well, although they belong to the line endings.
        QTest::newRow("crlf") << "# A\r\n- [x] b\r\n> c\r\n```\r\nx\r\n```\r\n";
        QTest::newRow("unclosed fence") << "text\n```js\nlet a = `b`;\n# not heading";
        QTest::newRow("unbalanced markers") << "**a *b ~~c [d](e ![f](g `h **i** ~~ * ** `";
        QTest::newRow("header without closing") << "---\ntitle: a\n- x\n:y";
        QTest::newRow("header") << "---\ntitle: a\ntags:\n  - x\n...\n# H\n\n";
        QTest::newRow("blank lines") << "\n\n\n";
        // Each emoji takes two UTF-16 units, and the appended 0xD800 is half a pair with no
        // partner. Splitting must neither drop nor replace it.
        QTest::newRow("surrogates") << QString::fromUtf8("😀 **😀** `😀`\n- [ ] 😀") + QChar(0xD800);
    }
    void runsRebuildTheText() {
        QFETCH(QString, text);
        QCOMPARE(joined(C::buildDocumentSpans(text, kBase, false)), text);
        QCOMPARE(joined(C::buildDocumentSpans(text, kBase, true)), text);
    }

    void headingSizes_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("size");
        QTest::addColumn<bool>("heading");
        QTest::newRow("h1") << "# A" << 22.0 << true;
        QTest::newRow("h2") << "## A" << 18.5 << true;
        QTest::newRow("h3") << "### A" << 16.5 << true;
        // This size equals that of the plain rows below, so only the weight tells this heading
        // from ordinary text.
        QTest::newRow("h6") << "###### A" << 15.5 << true;
        QTest::newRow("no space") << "#A" << 15.5 << false;
        QTest::newRow("seven") << "####### A" << 15.5 << false;
    }
    void headingSizes() {
        QFETCH(QString, line);
        QFETCH(double, size);
        QFETCH(bool, heading);
        const QList<MarkdownRun> runs = C::buildDocumentSpans(line, kBase, false);
        // The last character is the "A", so this reads the style of the content and not that of
        // the "#" marker.
        const MarkdownRunStyle content = styleAt(runs, line.size() - 1);
        // The fallback of -1 makes a run without a font size fail here, since no row expects it.
        QCOMPARE(content.fontSize.value_or(-1), size);
        QCOMPARE(content.weight == std::optional<int>(700), heading);
        if (heading) {
            QCOMPARE(runs.front().style.weight, std::optional<int>(500));
            QCOMPARE(runs.front().style.color,
                     std::optional<QColor>(MarkdownHighlightPalette::forTheme(false).muted));
        }
    }

    void lineKinds() {
        const auto pal = MarkdownHighlightPalette::forTheme(false);
        const QString text = "---\ntitle: a\ntags:\n  - x\n---\n# H\n- [x] done\n- [ ] open\n***\n* * *\n"
                             "```\n# x\n~~~\nafter\n> q";
        const QList<MarkdownRun> runs = C::buildDocumentSpans(text, kBase, false);
        // Looks up the first occurrence of the needle, so each needle must be present and first
        // appear in the intended line. A missing one gives -1, for which styleAt returns the first
        // run's style.
        auto at = [&](const QString& needle, int extra = 0) {
            return styleAt(runs, text.indexOf(needle) + extra);
        };
        QCOMPARE(at("---").color, std::optional<QColor>(pal.muted));
        QVERIFY(at("---").monospace);
        QCOMPARE(at("---").fontSize, std::optional<double>(13.5));
        QCOMPARE(at("title").color, std::optional<QColor>(pal.headerKey));
        QCOMPARE(at("title").weight, std::optional<int>(600));
        QCOMPARE(at(": a").color, std::optional<QColor>(pal.muted));
        // Offset 2 skips the colon and the space to reach the value "a", which is coloured apart
        // from its separator.
        QCOMPARE(at(": a", 2).color, std::optional<QColor>(pal.secondary));
        QCOMPARE(at("  - x").color, std::optional<QColor>(pal.secondary));
        QCOMPARE(at("H").weight, std::optional<int>(700));
        QCOMPARE(at("- [x]").color, std::optional<QColor>(pal.doneBox));
        QVERIFY(at("done").lineThrough);
        QCOMPARE(at("done").color, std::optional<QColor>(pal.doneText));
        QCOMPARE(at("- [ ]").color, std::optional<QColor>(pal.listMarker));
        QVERIFY(!at("open").lineThrough);
        QCOMPARE(at("***").color, std::optional<QColor>(pal.muted));        // divider
        QCOMPARE(at("* * *").color, std::optional<QColor>(pal.listMarker)); // list item
        QCOMPARE(at("# x").color, std::optional<QColor>(pal.codeText));     // inside the fence
        // A tilde line ends a fence that was opened with backticks; the next check confirms it, as
        // "after" no longer has the code colour.
        QCOMPARE(at("~~~").color, std::optional<QColor>(pal.muted));        // closes it
        QCOMPARE(at("after").color, std::nullopt);
        QCOMPARE(at("> ").color, std::optional<QColor>(pal.accent));
        QVERIFY(at("q").italic);

        // Without a closing line there is no header: "---" is a divider, "title: a" plain text.
        const QList<MarkdownRun> open = C::buildDocumentSpans("---\ntitle: a", kBase, false);
        QCOMPARE(styleAt(open, 0).weight, std::optional<int>(400));
        // Offset 5 lies inside "title", because "---" and its newline take up offsets 0 to 3.
        QCOMPARE(styleAt(open, 5), kBase);
    }

    void composingUnderline() {
        PellumMarkdownEditingController controller;
        QSignalSpy changed(&controller, &PellumMarkdownEditingController::changed);
        // The last two numbers are the composing range, with the end excluded: 6 to 8 covers "ni"
        // in "bonid", which starts at 4. The bold run is therefore cut into "bo", "ni" and "d".
        TextEditingValue v{"x **bonid** y", 8, 8, 6, 8};
        controller.setValue(v);
        QCOMPARE(changed.count(), 1);
        const MarkdownTextSpan span = controller.buildTextSpan(false, kBase, true);
        QCOMPARE(texts(span.children), (QStringList{"x ", "**", "bo", "ni", "d", "**", " y"}));
        QVERIFY(span.children.at(3).style.underline);
        // The underline is added to the bold style and does not replace it.
        QCOMPARE(span.children.at(3).style.weight, std::optional<int>(700));
        QVERIFY(!span.children.at(2).style.underline);
        QVERIFY(!span.children.at(4).style.underline);
        // Not asked for, or nothing composing: no underline.
        QCOMPARE(texts(controller.buildTextSpan(false, kBase, false).children),
                 (QStringList{"x ", "**", "bonid", "**", " y"}));
        // Equal start and end mean that nothing is being composed, so the bold run stays whole and
        // five runs remain.
        controller.setValue({"x **bonid** y", 8, 8, 6, 6});
        QCOMPARE(controller.buildTextSpan(false, kBase, true).children.size(), 5);

        // A line-through stays beside the added underline.
        const QList<MarkdownRun> struck =
            C::applyComposingUnderline(C::buildDocumentSpans("- [x] ab", kBase, false), 6, 7);
        // Run 0 is the marker "- [x] " with offsets 0 to 5, so the range 6 to 7 splits off "a" as
        // run 1.
        QVERIFY(struck.at(1).style.underline && struck.at(1).style.lineThrough);
        QCOMPARE(joined(struck), QString("- [x] ab"));

        controller.setText("");
        const MarkdownTextSpan empty = controller.buildTextSpan(false, kBase, true);
        // Empty text still yields one child, with an empty string, and not an empty list.
        QCOMPARE(empty.children.size(), 1);
        QCOMPARE(empty.children.front().text, QString());
    }
};

// Starts the tests with a QCoreApplication, so they need no display; code that requires a GUI
// application object cannot be tested here.
QTEST_GUILESS_MAIN(TestPellumMarkdownEditingController)
#include "tst_pellum_markdown_editing_controller.moc"
