/*
 * Tests the conversions that need neither a window nor a platform channel: Markdown to plain text
 * and HTML, image inlining, ZIP building, file names and date stamps. Many tests come in pairs,
 * where a _data slot lists rows and Qt Test runs the slot of the same name once for each. Archives
 * are read back by readZip, which returns what libzip finds and not what the service meant to
 * write. The time is passed in as an argument, so expected dates are fixed, and the tests share no
 * fixture state.
 */
#include "platform/async.h"
#include "services/markdown_export_service.h"

#include <QTemporaryDir>
#include <QTest>
#include <zip.h>

using namespace kv;
using X = MarkdownExportService;

namespace {

/// Any time: the exports stamp it, these tests do not look at it.
const QDateTime kNow(QDate(2025, 5, 20), QTime(8, 0));

// One archive entry as read back. The defaults for method and mode differ from the values the
// tests expect, so a field that was not filled in fails the comparison.
struct ZipEntry {
    QString name;
    // The name's bytes as stored, without decoding, to check the encoding itself.
    QByteArray rawName;
    QByteArray data;
    int method = -1;
    quint32 unixMode = 0;
    bool utf8Flag = false;
};

/// Reads an archive back with libzip; nothing when it does not open.
std::optional<QList<ZipEntry>> readZip(const QByteArray& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The free flag is 0: libzip borrows the buffer, so the bytes must stay alive until the
    // archive is closed.
    zip_source_t* src = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!src) return std::nullopt;
    // ZIP_CHECKCONS makes libzip compare the central directory with the local headers and refuse
    // an archive where they disagree.
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!za) {
        // After a failed open the source still belongs to the caller. After a successful one the
        // archive owns it, and zip_close releases it.
        zip_source_free(src);
        return std::nullopt;
    }
    QList<ZipEntry> entries;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        ZipEntry e;
        e.name = QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
        e.rawName = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        zip_stat_t st;
        zip_stat_index(za, zip_uint64_t(i), 0, &st);
        e.method = st.comp_method;
        zip_uint8_t os = 0;
        zip_uint32_t attrs = 0;
        zip_file_get_external_attributes(za, zip_uint64_t(i), 0, &os, &attrs);
        // For entries made on Unix the upper 16 bits of the attributes hold the file mode: 0100644
        // in that half gives 0644 after the mask. Entries from other systems keep 0.
        if (os == ZIP_OPSYS_UNIX) e.unixMode = (attrs >> 16) & 0777;
        zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
        // Sized to the uncompressed length first, since zip_fread writes straight into this
        // buffer.
        e.data.resize(qsizetype(st.size));
        if (f) {
            zip_fread(f, e.data.data(), st.size);
            zip_fclose(f);
        }
        entries << e;
    }
    zip_close(za);
    return entries;
}

// Keeps the archive order, which zipOrderAndNames compares.
QStringList names(const QList<ZipEntry>& entries) {
    QStringList out;
    for (const auto& e : entries)
        out << e.name;
    return out;
}

} // namespace

class TestMarkdownExportService : public QObject {
    Q_OBJECT

private slots:
    void plainText_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        // The title goes on top because the note has no level-1 heading. The nested task keeps its
        // indent, the table's rule line vanishes, a link whose text equals its target is printed
        // once, and five line breaks shrink to one blank line.
        QTest::newRow("everything at once")
            << "## Sub\n- [X] done\n  - [ ] open\n| a | **b** |\n|---|---|\n[x](x) [site](https://a.b) "
               "![](p.png)\n\n\n\n\nend"
            << "Doc.md"
            << QStringLiteral("Doc\n\nSub\n☑ done\n  ☐ open\na  |  b\nx site (https://a.b) [Image]\n\nend");
        QTest::newRow("level-1 heading replaces the title") << "# T\nbody"
                                                            << "Doc.md"
                                                            << "T\nbody";
        // The fences are treated as ordinary rules, so the lines between them stay in the output.
        QTest::newRow("frontmatter fences become rules")
            << "---\ntitle: a\n---\nx" << QString()
            << QStringLiteral("────────────────\ntitle: a\n────────────────\nx");
        // The quote mark goes first and the rest is then read as a bullet: "> - x" becomes "- x",
        // then "• x".
        QTest::newRow("quoted bullet: replacements chain") << "> - x" << QString() << QStringLiteral("• x");
        // A fence that is not closed runs to the end of the note. The fence line goes, but what
        // follows keeps its marks, even the "# e".
        QTest::newRow("unclosed fence keeps markup")
            << "a\n```\n  **b** [c](d)\n# e" << QString() << "a\n  **b** [c](d)\n# e";
        // The closing fence need not be of the same kind as the opening one: backticks end the
        // tilde block here, so *x* keeps its stars and *y* loses them. CR LF comes out as LF.
        QTest::newRow("closed fence of tildes, CR LF") << "~~~\r\n*x*\r\n```\r\n*y*" << QString() << "*x*\ny";
        QTest::newRow("empty") << "" << QString() << "";
        QTest::newRow("blank title adds nothing") << "body"
                                                  << "   "
                                                  << "body";
        // A line of bars without any cell content is not taken for a table row and stays as it is.
        QTest::newRow("numbered item and two bars") << "1. **one**\n||" << QString() << "1. one\n||";
        // Blanks around the title are trimmed, but the ending is compared with its case, so
        // "Plan.MD" stays whole. sanitizeFileName differs here and drops ".MD" too.
        QTest::newRow("title only drops exact .md") << "x"
                                                    << " Plan.MD "
                                                    << "Plan.MD\n\nx";
        // The heading still counts as the note's own title after the comment above it is gone, so
        // "T" appears once. Both blanks around an inner comment remain, hence the double space.
        QTest::newRow("comments, also over several lines, are not read")
            << "<!-- kalmo:today_archive_start -->\n# T\n> 💡 done\n<!-- kalmo:today_archive_end -->\n"
               "<!--\nsecret\n-->\nafter <!-- aside --> all"
            << "T.md" << QStringLiteral("T\n💡 done\nafter  all");
    }
    void plainText() {
        QFETCH(QString, markdown);
        QFETCH(QString, title);
        QFETCH(QString, expected);
        // A null string in a row stands for no title at all, which is not the same as the blank
        // title of another row.
        const std::optional<QString> t = title.isNull() ? std::nullopt : std::optional<QString>(title);
        QCOMPARE(X::toPlainText(markdown, t), expected);
    }

    void stripInline_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("image with alt") << "![ cat ](c.png)"
                                        << "[cat]";
        // An alt text of blanks counts as none and gives the general label.
        QTest::newRow("blank alt") << "![  ](c.png)"
                                   << "[Image]";
        // Text and target are compared after trimming, so the address is not repeated in brackets.
        QTest::newRow("link equal to target") << "[ a.b ](a.b)"
                                              << "a.b";
        QTest::newRow("emphasis kinds") << "***a*** **b** __c__ *d* ~~e~~ `f`"
                                        << "a b c d e f";
        // The comment disappears without leaving a space or line break: "a" and "b" meet.
        QTest::newRow("comment across lines") << "a<!-- x\ny -->b<!--z-->"
                                              << "ab";
        // Single underscores, double equals signs and HTML tags are not among the marks removed
        // here.
        QTest::newRow("single underscores and tags stay") << "_a_ ==b== <u>c</u>"
                                                          << "_a_ ==b== <u>c</u>";
    }
    void stripInline() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(X::_stripInlineMarkdown(in), out);
    }

    void htmlPageCarriesNoComments() {
        // Comments are placed between blocks, inside a paragraph, inside an HTML block and inside
        // a code span. All but the last must vanish.
        const QString markdown =
            QStringLiteral("<!-- kalmo:today_archive_start -->\n### Done\n> 💡 **Sum**: ok\n<!-- "
                           "kalmo:today_archive_end -->\n"
                           "a <!-- aside --> b\n\n<div><!-- inner --></div>\n\n`<!-- code -->`");
        const QString page =
            X::toStandaloneHtml(false, true, true, markdown, "t", QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
        QVERIFY2(!page.contains("kalmo:"), qPrintable(page));
        // The search covers the whole page, styles included, so a style rule that contained this
        // word would fail the test as well.
        QVERIFY(!page.contains("aside"));
        QVERIFY(!page.contains("inner"));
        // The element around the removed comment stays, now empty.
        QVERIFY(page.contains("<div></div>"));
        // Inside code it is the note's text, shown as written.
        QVERIFY(page.contains("&lt;!-- code --&gt;"));
        QVERIFY(page.contains("<h3"));
    }

    void htmlSkeleton() {
        const QDateTime now(QDate(2024, 3, 5), QTime(10, 0));
        // All three switches are off and the title is empty: the page falls back to "Note" and has
        // neither header nor footer.
        const QString bare = X::toStandaloneHtml(false, false, false, "hi", "", now);
        QVERIFY(bare.startsWith("<!DOCTYPE html>"));
        QVERIFY(bare.contains("<html lang=\"zh-CN\">"));
        QVERIFY(bare.contains("<meta charset=\"UTF-8\">"));
        QVERIFY(bare.contains("<title>Note</title>"));
        QVERIFY(bare.contains("<article class=\"doc-container\">"));
        QVERIFY(bare.contains("<main class=\"doc-body\">"));
        QVERIFY(bare.contains("<p>hi</p>"));
        QVERIFY(!bare.contains("<header"));
        QVERIFY(!bare.contains("<footer"));
        QVERIFY(bare.contains("background: #F8FAFC"));
        QVERIFY(bare.contains("color-scheme: light"));

        const QString full = X::toStandaloneHtml(true, true, true, "x", " a<b.md ", now);
        // The title is trimmed, loses its .md ending and is then escaped: " a<b.md " becomes
        // "a&lt;b".
        QVERIFY(full.contains("<title>a&lt;b</title>"));
        QVERIFY(full.contains("<h1 class=\"doc-title\">a&lt;b</h1>"));
        // The date comes from the time passed in and not from the clock.
        QVERIFY(full.contains("<div class=\"doc-meta\">2024-03-05</div>"));
        QVERIFY(full.contains(
            QStringLiteral("<span>Generated by KalmoVessa · 岚栖</span>\n<span>2024-03-05</span>")));
        QVERIFY(full.contains("background: #141418"));
        QVERIFY(full.contains("color-scheme: dark"));
        QVERIFY(full.contains("rgba(0, 0, 0, 0.35)"));
        // The page carries one theme; the light background must not remain beside the dark one.
        QVERIFY(!full.contains("#F8FAFC"));
    }

    void htmlBody_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("expected");
        // Ids are in lower case with hyphens for blanks, and Chinese characters stay. A repeated
        // heading gets a number, so the second "Hello World" becomes "hello-world-1". The
        // underlined "Title" counts as level 1.
        QTest::newRow("heading ids, unique")
            << "# Hello World\n## Hello World\nTitle\n=====\n## 中文 标题"
            << QStringList{"<h1 id=\"hello-world\">Hello World</h1>", "<h2 id=\"hello-world-1\">",
                           "<h1 id=\"title\">Title</h1>", QStringLiteral("<h2 id=\"中文-标题\">")};
        // The ":-:" column gets a style attribute; the "---" column has no alignment, so its cells
        // stay bare.
        QTest::newRow("table") << "| a | b |\n|:-:|---|\n| 1 | 2 |"
                               << QStringList{"<table>", "<th style=\"text-align: center\">a</th>",
                                              "<td>2</td>"};
        // The fragments start in the middle of a tag on purpose: they fix "disabled checked" for a
        // done task and "disabled" alone for an open one.
        QTest::newRow("task list") << "- [x] done\n- [ ] open"
                                   << QStringList{"class=\"task-list-item\"", "disabled checked> done",
                                                  "disabled> open"};
        // The link and the note find each other by number and not by label: "n" turns into fn-1
        // and fnref-1. Markup inside the note is still rendered.
        QTest::newRow("footnote")
            << "Text[^n] more.\n\n[^n]: The *note*."
            << QStringList{"<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\">1</a></sup>",
                           "<section class=\"footnotes\">", "<li id=\"fn-1\"><p>The <em>note</em>."};
        // The marker line becomes a title of its own, and the rest is an ordinary paragraph.
        QTest::newRow("alert") << "> [!NOTE]\n> Read this."
                               << QStringList{"<blockquote class=\"markdown-alert markdown-alert-note\">",
                                              "markdown-alert-title", "<p>Read this.</p>"};
        // A short code that is not known stays as typed.
        QTest::newRow("emoji") << "Hi :smile: :nope:" << QStringList{QStringLiteral("Hi 😄 :nope:")};
        // A code span that holds a hex colour gets a swatch; a colour name does not.
        QTest::newRow("colour swatch")
            << "`#FF0000` `red`"
            << QStringList{"<code>#FF0000<span class=\"color-swatch\"",
                           "background-color: #FF0000\"></span></code>", "<code>red</code>"};
        QTest::newRow("autolinks") << "see www.a.org and https://b.c/x and me@d.e"
                                   << QStringList{"<a href=\"http://www.a.org\">",
                                                  "<a href=\"https://b.c/x\">", "<a href=\"mailto:me@d.e\">"};
        QTest::newRow("text escaped") << "a < b & \"c\"" << QStringList{"a &lt; b &amp; &quot;c&quot;"};
        QTest::newRow("code block") << "```cpp\nint a<b;\n```"
                                    << QStringList{
                                           "<pre><code class=\"language-cpp\">int a&lt;b;\n</code></pre>"};
        QTest::newRow("strikethrough and image")
            << "~~old~~ ![a \"cat\"](p.png)"
            << QStringList{"<del>old</del>", "<img src=\"p.png\" alt=\"a &quot;cat&quot;\">"};
    }
    void htmlBody() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, expected);
        const QString body = X::renderHtmlBody(markdown);
        // The rows list fragments and not whole bodies, so markup around them may change without
        // breaking a row. A failure prints the whole body.
        for (const QString& e : expected)
            QVERIFY2(body.contains(e), qPrintable(e + "\n--- in ---\n" + body));
    }

    // Each row names what must not appear and what must remain. Two treatments are visible: tags
    // that are not allowed are escaped and shown as text, while allowed tags lose just the
    // offending attribute.
    void rawHtmlFilter_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("forbidden");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("script block") << "<script>alert(1)</script>" << QStringList{"<script", "</script"}
                                      << QStringList{"&lt;script&gt;alert(1)&lt;/script&gt;"};
        // The handler goes, and the unquoted src beside it is kept as written.
        QTest::newRow("event handler")
            << "<img src=x onerror=alert(1)>" << QStringList{"onerror"} << QStringList{"<img src=x>"};
        // The tag contains a line break, so it has to be recognised across lines; a check made
        // line by line would miss the handler.
        QTest::newRow("inline handler, quoted, across lines")
            << "a <span\nonclick=\"x()\">b</span>" << QStringList{"onclick"} << QStringList{"<span>b</span>"};
        // The link text survives, but the anchor has no address left.
        QTest::newRow("markdown link to script")
            << "[a](javascript:alert(1))" << QStringList{"javascript:"} << QStringList{"<a>a</a>"};
        // The address has to be decoded before its scheme is judged: &#x61; is "a" and &colon; is
        // ":", which together give "javascript:", just as a browser reads it.
        QTest::newRow("encoded script address")
            << "<a href=\"jav&#x61;script&colon;x()\">a</a>" << QStringList{"script&colon;", "href"}
            << QStringList{"<a>a</a>"};
        // The same scheme is judged by its use: data: is dropped from a link but kept for a PNG in
        // an img tag.
        QTest::newRow("data html dropped, data image kept")
            << "<a href=\"data:text/html,x\">a</a> <img src=\"data:image/png;base64,AA==\">"
            << QStringList{"data:text"} << QStringList{"<img src=\"data:image/png;base64,AA==\">"};
        QTest::newRow("harmless inline html passes")
            << "<kbd>Ctrl</kbd> x<sub>2</sub> <mark>m</mark><br>" << QStringList{}
            << QStringList{"<kbd>Ctrl</kbd>", "<sub>2</sub>", "<mark>m</mark>", "<br>"};
        // The blank line splits the element into separate HTML blocks, so the opening and closing
        // tags must each pass without the other.
        QTest::newRow("details block") << "<details><summary>S</summary>\n\nbody\n</details>" << QStringList{}
                                       << QStringList{"<details><summary>S</summary>", "</details>"};
        // The forbidden text is "<meta http" and not "<meta", since the page has a meta tag of its
        // own for the charset.
        QTest::newRow("page-changing tags")
            << "<iframe src=\"https://x\"></iframe>\n\n<meta http-equiv=refresh>"
            << QStringList{"<iframe", "<meta http"} << QStringList{"&lt;iframe", "&lt;meta"};
    }
    void rawHtmlFilter() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, forbidden);
        QFETCH(QStringList, kept);
        // The whole page is checked, so a forbidden word must not occur in the styles or the page
        // frame either.
        const QString page = X::toStandaloneHtml(false, true, true, markdown, "t", kNow);
        for (const QString& f : forbidden)
            QVERIFY2(!page.contains(f, Qt::CaseInsensitive), qPrintable(f));
        for (const QString& k : kept)
            QVERIFY2(page.contains(k), qPrintable(k + "\n--- in ---\n" + page));
    }

    // Of four references just one is replaced: an image whose name has the img_ form. The plain
    // link, the recording and the other file name stay as they are.
    void inlineAssets() {
        QStringList asked;
        const X::AssetLoader loader = [&asked](QString id) -> QCoro::Task<std::optional<QByteArray>> {
            asked << id;
            co_return QByteArray("\x89PNG1", 5);
        };
        const QString text = "![x](../../.assets/img_abcdef.png) [l](.assets/img_abcdef.png) "
                             "![r](.assets/rec_123456.m4a) ![s](.assets/a.png)";
        const QString out = waitForTask(X::inlineLocalAssetsAsDataUris(text, loader));
        QCOMPARE(out, "![x](data:image/png;base64," + QByteArray("\x89PNG1", 5).toBase64() +
                          ") [l](.assets/img_abcdef.png) ![r](.assets/rec_123456.m4a) ![s](.assets/a.png)");
        // A written-out value beside the computed one above: the five bytes 89 50 4E 47 31 encode
        // to "iVBORzE=".
        QVERIFY(out.contains("base64,iVBORzE=)"));
        // The loader gets the bare id without its folders, and is not asked for the references
        // that stay.
        QCOMPARE(asked, QStringList{"img_abcdef.png"});
    }

    // An asset with zero bytes and an asset with no answer are separate cases; neither may leave
    // an empty data address in the text.
    void inlineAssetsKeepsTextWhenNothingLoads_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("answersEmpty");
        QTest::newRow("zero bytes") << "![a](./.assets/img_abcdef.jpg)" << true;
        QTest::newRow("nothing") << "![a](.assets/img_abcdef.jpg)" << false;
        QTest::newRow("audio only") << "![a](.assets/rec_abcdef.m4a)" << true;
        QTest::newRow("no assets") << "plain" << true;
    }
    void inlineAssetsKeepsTextWhenNothingLoads() {
        QFETCH(QString, text);
        QFETCH(bool, answersEmpty);
        const X::AssetLoader loader = [answersEmpty](QString) -> QCoro::Task<std::optional<QByteArray>> {
            if (answersEmpty) co_return QByteArray();
            co_return std::nullopt;
        };
        QCOMPARE(waitForTask(X::inlineLocalAssetsAsDataUris(text, loader)), text);
    }

    void zipEntries() {
        const QDateTime now(QDate(2024, 6, 1), QTime(12, 0));
        // Backslashes become slashes and leading separators go, so the first name ends up as
        // "sub/a.md". "///" has no name left and the image has no bytes, so neither is written and
        // one entry remains.
        const QByteArray zip = X::buildZipBytes({{"\\sub\\a.md", "x"}, {"///", "y"}},
                                                {{".assets/img_000000.png", QByteArray()}}, now);
        const auto entries = readZip(zip);
        QVERIFY(entries);
        QCOMPARE(entries->size(), 1);
        const ZipEntry& e = entries->first();
        QCOMPARE(e.name, "sub/a.md");
        QCOMPARE(e.data, QByteArray("x"));
        QCOMPARE(e.method, ZIP_CM_DEFLATE);
        // Readable by all and writable by the owner once unpacked on Unix.
        QCOMPARE(e.unixMode, 0644u);
    }

    void zipEntriesStayInsideWhenUnpacked() {
        // Each key tries another way out of the target folder: parent steps, backslashes, drive
        // letters, and dots mixed with blanks.
        const QMap<QString, QString> texts{
            {"../evil.md", "1"}, {"a/../../b.md", "2"}, {"C:/drive.md", "3"},    {"a\\..\\..\\evil.md", "4"},
            {"./x/./y.md", "5"}, {"_/evil.md", "6"},    {"x/. ./.. /z.md", "7"}, {"D:notes.md", "8"}};
        const QMap<QString, QByteArray> assets{{".assets/../../pic.png", "P"}, {"./", "nothing"}};
        const auto entries = readZip(X::buildZipBytes(texts, assets, kNow));
        QVERIFY(entries);
        // Two entries with the same name would collapse into one here and fail the comparison, so
        // the names must also be unique.
        QMap<QString, QByteArray> byName;
        for (const ZipEntry& e : *entries)
            byName.insert(e.name, e.data);
        // Parent steps and drive prefixes turn into "_" and single dots are dropped. In key order
        // "../evil.md" comes first and takes "_/evil.md", so the note really called that becomes
        // "_/evil (2).md". The asset "./" has no name left and is missing although it has bytes.
        const QMap<QString, QByteArray> expected{
            {"_/evil.md", "1"},  {"_/evil (2).md", "6"}, {"a/_/_/b.md", "2"},
            {"_/drive.md", "3"}, {"a/_/_/evil.md", "4"}, {"x/y.md", "5"},
            {"x/_/_/z.md", "7"}, {"_notes.md", "8"},     {".assets/_/_/pic.png", "P"}};
        QCOMPARE(byName, expected);

        // Unpacked as a plain tool does (each name joined to the target folder), nothing lands
        // outside the target.
        QTemporaryDir outer;
        // One level below the temporary directory, so a file that climbed out by one step would
        // land where the last check looks.
        const QString target = QDir(outer.path()).filePath("unpacked");
        for (const ZipEntry& e : *entries) {
            const QString path = QDir::cleanPath(target + QLatin1Char('/') + e.name);
            // The slash at the end matters: without it a neighbour such as "unpacked2" would pass
            // as well.
            QVERIFY2(path.startsWith(target + QLatin1Char('/')), qPrintable(e.name));
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(e.data);
        }
        // Hidden entries are listed too, so a file with a leading dot could not go unnoticed.
        QCOMPARE(QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"unpacked"});
    }

    void zipOrderAndNames() {
        const QString chinese = QStringLiteral("笔记/计划.md");
        const QByteArray zip =
            X::buildZipBytes({{"b.md", "B"}, {"A.md", "A"}, {chinese, QStringLiteral("中")}},
                             {{".assets/z.png", "z"}, {".assets/a.png", "a"}}, kNow);
        const auto entries = readZip(zip);
        QVERIFY(entries);
        // Notes come first and assets after them, each group sorted by name. One sort over all
        // names would have put ".assets/" ahead of "A.md", since "." comes before letters.
        QCOMPARE(names(*entries), (QStringList{"A.md", "b.md", chinese, ".assets/a.png", ".assets/z.png"}));
        // The stored bytes are UTF-8, checked without any decoding by libzip.
        QCOMPARE(entries->at(2).rawName, chinese.toUtf8());
        QCOMPARE(entries->at(2).data, QStringLiteral("中").toUtf8());
        // Deflate is used for each entry, even for images and for contents of one byte.
        for (const auto& e : *entries)
            QCOMPARE(e.method, ZIP_CM_DEFLATE);
    }

    void zipEmpty() {
        // The one asset has no bytes and is left out, yet the result must still be a readable
        // archive. readZip tells the cases apart: nothing for bytes that do not open, an empty
        // list for an archive without entries.
        const QByteArray zip = X::buildZipBytes({}, {{"a.png", QByteArray()}}, kNow);
        QVERIFY(!zip.isEmpty());
        const auto entries = readZip(zip);
        QVERIFY(entries);
        QVERIFY(entries->isEmpty());
    }

    void sanitize_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("expected");
        // The name is trimmed, loses its ending in either case, and gets "_" for each reserved
        // character: "My:Note?" becomes "My_Note_".
        QTest::newRow("blanks, .MD, reserved") << "  My:Note?.MD "
                                               << "pdf"
                                               << "My_Note_.pdf";
        QTest::newRow("empty") << ""
                               << "txt"
                               << "note.txt";
        // The extension may come with or without its dot; the result has one dot either way.
        QTest::newRow("empty, dotted extension") << ""
                                                 << ".txt"
                                                 << "note.txt";
        // The limit of 80 applies to the name before the extension is added, so the result has 83
        // characters.
        QTest::newRow("long") << QString(100, 'a') << "md" << QString(80, 'a') + ".md";
        // The tab counts as a control character and becomes "_"; it does not become a space like
        // the blanks further down.
        QTest::newRow("controls") << "a\tb\u0001c"
                                  << "txt"
                                  << "a_b_c.txt";
        // The emoji takes two UTF-16 units, so a cut at 80 would split it after 79 letters. The
        // whole emoji is dropped, since half of a pair is not valid text.
        QTest::newRow("emoji at the cut")
            << QString(79, 'a') + QStringLiteral("😀") << "txt" << QString(79, 'a') + ".txt";
        // 78 + 2 = 80, so the emoji just fits and the "x" behind it is cut.
        QTest::newRow("emoji before the cut")
            << QString(78, 'a') + QStringLiteral("😀x") << "txt" << QString(78, 'a') + QStringLiteral("😀.txt");
        // A run of blanks, the wide ideographic space included, becomes a single space.
        QTest::newRow("white space runs") << "a  \u3000 b/c"
                                          << "html"
                                          << "a b_c.html";
        // One ending is removed and not each of them, so "x.md.md" keeps its first ".md".
        QTest::newRow("only the md ending") << "x.md.md"
                                            << "zip"
                                            << "x.md.zip";
    }
    void sanitize() {
        QFETCH(QString, name);
        QFETCH(QString, ext);
        QFETCH(QString, expected);
        QCOMPARE(X::sanitizeFileName(name, ext), expected);
    }

    void dateStampIsLocalDate() {
        // Month and day are padded to two digits, but a year below 1000 is not padded to four.
        QCOMPARE(X::dateStamp(QDateTime(QDate(987, 1, 9), QTime(23, 59))), "987-01-09");
        // One minute before midnight: a conversion to UTC would give the next day in zones west of
        // Greenwich.
        QCOMPARE(X::dateStamp(QDateTime(QDate(2025, 12, 31), QTime(23, 59))), "2025-12-31");
    }
};

QTEST_GUILESS_MAIN(TestMarkdownExportService)
#include "tst_markdown_export_service.moc"
