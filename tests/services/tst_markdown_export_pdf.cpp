/*
 * Builds PDFs through the export service and reads them back with Poppler, checking page texts,
 * page counts and, for emoji, rendered pixels. A local HTTP server plays the font mirrors and
 * counts requests, which shows whether a font came over the network or from a file. Tests that
 * build a note first hand sources() to the fresh PdfFontCache and then export. init() replaces
 * that cache, deletes the cached font file and resets the counter, because any of them left over
 * would change what the next test sees.
 */
#include "platform/async.h"
#include "services/markdown_export_service.h"
#include "services/markdown_export_state.h"
#include "support/local_http_server.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <poppler-qt6.h>

using namespace kv;
using X = MarkdownExportService;
using kv::test::LocalHttpServer;

namespace {

/// Any time: the exports stamp it, these tests do not look at it.
const QDateTime kNow(QDate(2025, 5, 20), QTime(8, 0));

// Serves both as a system candidate and as the body the mirror sends, so the downloaded, cached
// and system bytes can be compared with one file.
const QString kSystemCjkFont = QStringLiteral("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf");

// A missing file gives empty bytes, so two missing files would compare equal; the font check in
// initTestCase rules that out for the font.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A PNG in one flat colour; the tests depend on its size and not on its content.
QByteArray png(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}

/// The text of every page of a PDF; empty when it does not open.
QStringList pageTexts(const QByteArray& pdf) {
    QStringList texts;
    const std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
    // A password-protected document opens but stays locked, and is treated like one that does not
    // open.
    if (!doc || doc->isLocked()) return texts;
    // The null rectangle passed to text() asks Poppler for the whole page.
    for (int i = 0; i < doc->numPages(); ++i)
        texts << doc->page(i)->text(QRectF());
    return texts;
}

/// Text without the line breaks and spaces the extraction puts between placed lines.
QString squeezed(const QString& s) {
    // QChar::isSpace also covers Unicode spaces, so "1 / 3" becomes "1/3" whichever kind of space
    // is around the slash.
    QString out;
    for (const QChar c : s)
        if (!c.isSpace()) out += c;
    return out;
}

} // namespace

class TestMarkdownExportPdf : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    LocalHttpServer m_server;
    // Replaced by init() before each test, and once in the middle of a test to play a restarted
    // process.
    std::unique_ptr<PdfFontCache> m_fonts;
    // Counts each request that reaches the server, including those answered with 404.
    int m_fontRequests = 0;

    // Describes where a font may come from: a cache file inside the temporary directory, the given
    // system paths and, on request, two mirrors.
    PdfFontSources sources(QStringList system, bool withMirror) {
        PdfFontSources s;
        s.cacheFilePath = m_dir.filePath(QStringLiteral("fonts/NotoSansSC-Regular.ttf"));
        s.systemCandidates = std::move(system);
        // The first mirror has no font and the second has it, so a full download costs two
        // requests and proves that the search goes on after a failure.
        if (withMirror)
            s.mirrors = {m_server.baseUrl() + QStringLiteral("/missing.ttf"),
                         m_server.baseUrl() + QStringLiteral("/font.ttf")};
        s.timeScale = 0.2;
        return s;
    }

private slots:
    void initTestCase() {
        // Sends QStandardPaths to test locations, which keeps the run away from the user's own
        // files.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        QVERIFY(m_server.start());
        const QByteArray font = fileBytes(kSystemCjkFont);
        // Fails here with a clear message; without the font the later tests would fail in ways
        // that are harder to read.
        QVERIFY2(X::isValidTrueTypeFontBytes(font), "the Debian CJK TrueType font is missing");
        m_server.setHandler([this, font](const LocalHttpServer::Request& r) {
            // Counted before the route is looked at, so the 404 is included.
            ++m_fontRequests;
            if (r.route == QLatin1String("/font.ttf"))
                return LocalHttpServer::Response{200, font, "font/ttf"};
            return LocalHttpServer::Response{404, "no", "text/plain"};
        });
    }
    void init() {
        // A fresh cache that looks nowhere until the test says where.
        m_fonts = std::make_unique<PdfFontCache>(PdfFontSources{});
        // A cached font left by an earlier test would answer in place of the mirrors and keep the
        // counter at 0.
        QFile::remove(m_dir.filePath(QStringLiteral("fonts/NotoSansSC-Regular.ttf")));
        m_fontRequests = 0;
    }
    void trueTypeTest_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        // The length 4 is needed because the literal starts with a zero byte, where a plain C
        // string would end. 4 + 8 = 12 bytes is accepted, while 4 + 7 = 11 below is too short.
        QTest::newRow("TrueType") << QByteArray("\x00\x01\x00\x00", 4) + QByteArray(8, 'x') << true;
        QTest::newRow("Apple true") << QByteArray("true") + QByteArray(8, 'x') << true;
        QTest::newRow("too short") << QByteArray("\x00\x01\x00\x00", 4) + QByteArray(7, 'x') << false;
        // Long enough at 12 bytes, so the tag alone causes the refusal; the same holds for the
        // next row.
        QTest::newRow("collection") << QByteArray("ttcf") + QByteArray(8, 'x') << false;
        QTest::newRow("CFF OpenType") << QByteArray("OTTO") + QByteArray(8, 'x') << false;
    }
    void trueTypeTest() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QCOMPARE(X::isValidTrueTypeFontBytes(bytes), valid);
    }

    // A working mirror is on offer, yet plain ASCII must not cause a request. The picture passed
    // along is not used either, since the text can be written.
    void asciiNoteLoadsNoFont() {
        m_fonts->setSources(sources({}, true));
        const auto result = waitForTask(X::buildSelectablePdfBytes(
            *m_fonts, png(10, 10), true, false, "# Plan\nTask list 2024\n- item one", "Plan.md", kNow));
        QCOMPARE(m_fontRequests, 0);
        const QStringList pages = pageTexts(result.bytes);
        QCOMPARE(pages.size(), 1);
        QVERIFY2(pages.first().contains("Task list 2024"), qPrintable(pages.first()));
        QVERIFY(pages.first().contains("item one"));
    }

    void chineseNoteDownloadsTheFontOnce() {
        // The one system candidate does not exist, which forces the search on to the mirrors.
        m_fonts->setSources(sources({m_dir.filePath("absent.ttf")}, true));
        const QString note = QStringLiteral("# 计划\nTask list 2024 中文内容\n- [x] 完成");
        const auto first = waitForTask(X::buildSelectablePdfBytes(*m_fonts, std::nullopt, false, false, note, "Plan", kNow));
        QCOMPARE(m_fontRequests, 2); // the first mirror answers 404, the second serves the font
        const QString text = pageTexts(first.bytes).join('\n');
        QVERIFY2(text.contains(QStringLiteral("中文内容")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Task list 2024")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("[x] 完成")));
        // The download is stored byte for byte.
        QCOMPARE(fileBytes(m_dir.filePath("fonts/NotoSansSC-Regular.ttf")), fileBytes(kSystemCjkFont));

        // A new process: the memory cache is empty, the cache file answers.
        m_fonts = std::make_unique<PdfFontCache>(m_fonts->sources());
        const auto second = waitForTask(X::buildSelectablePdfBytes(*m_fonts, std::nullopt, false, false, note, "Plan", kNow));
        // The count stays at 2, so the second export took the font from the cache file.
        QCOMPARE(m_fontRequests, 2);
        QVERIFY(pageTexts(second.bytes).join('\n').contains(QStringLiteral("中文内容")));
    }

    void chineseTitleAloneNeedsTheFont() {
        // The system font and the mirrors are both on offer; the system font must win.
        m_fonts->setSources(sources({kSystemCjkFont}, true));
        const auto result = waitForTask(
            X::buildSelectablePdfBytes(*m_fonts, std::nullopt, false, false, "plain", QStringLiteral("笔记"), kNow));
        QCOMPARE(m_fontRequests, 0); // the system font was enough
        QVERIFY(pageTexts(result.bytes).join('\n').contains("plain"));
        const auto cached = waitForTask(X::loadCjkTrueTypeFontBytes(*m_fonts));
        QVERIFY(cached);
        // The cache hands out the system file unchanged.
        QCOMPARE(*cached, fileBytes(kSystemCjkFont));
    }

    void footerNumbersEveryPage() {
        m_fonts->setSources(sources({}, false));
        QStringList paragraphs;
        for (int i = 0; i < 65; ++i)
            paragraphs << QStringLiteral("Paragraph number %1 of the long note.").arg(i);
        const auto result = waitForTask(
            X::buildSelectablePdfBytes(*m_fonts, std::nullopt, true, true, paragraphs.join("\n\n"), "Long", kNow));
        const QStringList pages = pageTexts(result.bytes);
        // The count depends on page size, margins and spacing: 65 short paragraphs fill three
        // pages, and a layout change can move that.
        QCOMPARE(pages.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(pages[i].contains("KalmoVessa"), qPrintable(pages[i]));
            // The label is "i / n"; the extraction drops the narrow spaces around the slash.
            QVERIFY2(squeezed(pages[i]).endsWith(QStringLiteral("KalmoVessa%1/3").arg(i + 1)),
                     qPrintable(pages[i].right(120)));
        }
        QVERIFY(pages[0].contains("Paragraph number 0 "));
        QVERIFY(pages[2].contains("Paragraph number 64 "));

        const auto plain = waitForTask(X::buildSelectablePdfBytes(*m_fonts, std::nullopt, false, false, "x", "Long", kNow));
        // The counterpart: with both flags off the footer is gone.
        QVERIFY(!pageTexts(plain.bytes).join('\n').contains("KalmoVessa"));
    }

    // The header fixes the width at three columns. The five-cell row loses c4 and c5, the one-cell
    // row is kept, and the line without bars ends the table and is printed as text.
    void tableKeepsTheHeaderColumns() {
        m_fonts->setSources(sources({}, false));
        const auto result = waitForTask(X::buildSelectablePdfBytes(
            *m_fonts, std::nullopt, false, false,
            "| ha | hb | hc |\n|---|---|---|\n| c1 | c2 | c3 | c4 | c5 |\n| only |\nafter", "T", kNow));
        const QString text = pageTexts(result.bytes).join('\n');
        for (const char* kept : {"ha", "hb", "hc", "c1", "c2", "c3", "only", "after"})
            QVERIFY2(text.contains(kept), kept);
        QVERIFY(!text.contains("c4"));
        QVERIFY(!text.contains("c5"));
    }

    void longCodeBlockFlowsAcrossPages() {
        m_fonts->setSources(sources({}, false));
        // 120 lines do not fit on one page, so the block has to be split. The first and last lines
        // show that neither end is lost, and "tail" shows that the text after the block goes on
        // behind it.
        QStringList code{"```"};
        for (int i = 0; i < 120; ++i)
            code << QStringLiteral("line_%1();").arg(i);
        code << "```"
             << "tail";
        const auto result =
            waitForTask(X::buildSelectablePdfBytes(*m_fonts, std::nullopt, false, false, code.join('\n'), "C", kNow));
        const QStringList pages = pageTexts(result.bytes);
        QVERIFY(pages.size() >= 2);
        QVERIFY(pages.first().contains("line_0();"));
        QVERIFY(pages.last().contains("line_119();"));
        QVERIFY(pages.last().contains("tail"));
    }

    void pictureFallback_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("pages");
        // Two full bands cover 2904 rows, and the remaining 96 still need a page of their own.
        QTest::newRow("1000 x 3000: bands of 1452, last 96") << 1000 << 3000 << 3;
        // 2 x 1452 = 2904, so an exact fit must not add an empty third page.
        QTest::newRow("exactly two bands") << 1000 << 2904 << 2;
        QTest::newRow("1 x 1") << 1 << 1 << 1;
    }
    void pictureFallback() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, pages);
        // Chinese text with no font source at all cannot be set as text, so the export falls back
        // to the picture.
        m_fonts->setSources(sources({}, false));
        const auto result = waitForTask(
            X::buildSelectablePdfBytes(*m_fonts, png(width, height), true, true, QStringLiteral("中文"), "N", kNow));
        const std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(result.bytes);
        QVERIFY(doc);
        QCOMPARE(doc->numPages(), pages);
        QVERIFY(pageTexts(result.bytes).join("").trimmed().isEmpty()); // a picture, no text
        QCOMPARE(m_fontRequests, 0);
    }

    // Bytes that do not decode as an image have no width to scale by, and must end in an exception
    // with this message and not in a broken PDF.
    void pictureWithoutWidthFails() {
        bool thrown = false;
        try {
            waitForTask(X::_buildImageFallbackPdfBytes(QByteArray("not a picture")));
        } catch (const std::exception& e) {
            thrown = true;
            QCOMPARE(QString::fromUtf8(e.what()), "Invalid image dimensions.");
        }
        QVERIFY(thrown);
    }

    void commentsAreNotPrinted() {
        m_fonts->setSources(sources({}, false));
        const auto result = waitForTask(X::buildSelectablePdfBytes(
            *m_fonts, std::nullopt, false, false,
            "<!-- marker_start -->\n# Done\n> quoted\n<!-- marker_end -->\nkept <!-- aside --> text\n\n<!--\n"
            "secret\n-->\nlast line",
            "N", kNow));
        const QString text = pageTexts(result.bytes).join('\n');
        QVERIFY2(text.contains("quoted") && text.contains("last line") && text.contains("kept"),
                 qPrintable(text));
        // The search for "--" catches delimiters that were left behind although their content was
        // removed.
        QVERIFY2(!text.contains("marker") && !text.contains("secret") && !text.contains("aside") &&
                     !text.contains("--"),
                 qPrintable(text));
    }

    void emojiAreDrawnInColour() {
        m_fonts->setSources(sources({kSystemCjkFont}, false));
        // The second emoji is a thumb followed by a skin tone, two code points that form one
        // glyph.
        const QStringList emoji{QStringLiteral("🎉"), QStringLiteral("👍🏽"), QStringLiteral("📝"),
                                QStringLiteral("🍎"), QStringLiteral("🌏"),        QStringLiteral("😀")};
        const auto result = waitForTask(X::buildSelectablePdfBytes(
            *m_fonts, std::nullopt, false, false,
            QStringLiteral("派对 ") + emoji.join(QString()) + QStringLiteral(" end"), "N", kNow));
        // The text around them stays text.
        const QString text = pageTexts(result.bytes).join('\n');
        QVERIFY2(text.contains(QStringLiteral("派对")) && text.contains("end"), qPrintable(text));
        // Drawn as the preview draws them: in colour (the text itself is dark grey).
        const std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(result.bytes);
        QVERIFY(doc);
        const QImage page = doc->page(0)->renderToImage(144, 144);
        int coloured = 0;
        // One short line sits near the top, so the upper quarter of the page is enough. The
        // saturation test skips white and grey, and the value test skips near-black pixels, whose
        // saturation can be high by chance.
        for (int y = 0; y < page.height() / 4; ++y)
            for (int x = 0; x < page.width(); ++x)
                if (page.pixelColor(x, y).hsvSaturation() > 120 && page.pixelColor(x, y).value() > 80)
                    ++coloured;
        QVERIFY2(coloured > 300, qPrintable(QString::number(coloured)));
    }

    // Exports use CJK and emoji fonts in the same process as the windows. This compares on-screen
    // text pixel by pixel before and after, to catch an export that changes shared font state.
    void exportingLeavesTheWindowsTextAlone() {
        m_fonts->setSources(sources({kSystemCjkFont}, false));
        QFont font;
        font.setPixelSize(24);
        const QString shown = QStringLiteral("a🎉👍🏽📝🍎🌏😀中b");
        QTextLayout layout(shown, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        // Paints on a new white image of the same size and format each time, so equal images mean
        // equal drawing.
        const auto draw = [](QTextLayout& l) {
            QImage image(480, 60, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            l.draw(&painter, QPointF(4, 4));
            return image;
        };
        const QImage before = draw(layout);
        // Two rounds, so that a change which shows up with the second export is caught as well.
        for (int i = 0; i < 2; ++i)
            (void)waitForTask(X::buildSelectablePdfBytes(*m_fonts, std::nullopt, true, true,
                                                         QStringLiteral("中文 🎉👍🏽 ok"),
                                                         QStringLiteral("笔记"), kNow));
        // A text laid out before the exports draws as it did, and one laid out after as well.
        QVERIFY(draw(layout) == before);
        // A new layout shapes its text from scratch and would pick up changed font choices that
        // the older layout no longer looks up.
        QTextLayout again(shown, font);
        again.beginLayout();
        again.createLine();
        again.endLayout();
        QVERIFY(draw(again) == before);
    }

    // With neither font nor picture the export still succeeds and keeps the Latin part. What
    // becomes of the Chinese character is left open here.
    void chineseWithoutFontOrPictureStillWritesText() {
        m_fonts->setSources(sources({}, false));
        const auto result = waitForTask(
            X::buildSelectablePdfBytes(*m_fonts, std::nullopt, false, false, QStringLiteral("abc 中"), "N", kNow));
        QVERIFY(pageTexts(result.bytes).join('\n').contains("abc"));
    }
};

QTEST_MAIN(TestMarkdownExportPdf)
#include "tst_markdown_export_pdf.moc"
