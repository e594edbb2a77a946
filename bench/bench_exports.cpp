// Cost of the exports: a PDF of a long note (layout, fonts and painting of every page), the
// standalone HTML page of a 1 MB note, and the ZIP archive of a large notes folder.
#include "bench_support.h"
#include "platform/async.h"
#include "services/markdown_export_service.h"
#include "services/markdown_export_state.h"

#include <QGuiApplication>
#include <QStringList>
#include <benchmark/benchmark.h>

using namespace kv;

namespace {

/// A note mixing headings, paragraphs, lists, tasks, quotes, code and tables, about `bytes` long.
QString mixedNote(qsizetype bytes, bool chinese) {
    // Blocks cycle through eight kinds by `i % 8`, two of them paragraphs, until the size is
    // reached. The last block is kept whole, so the note may run a little past `bytes`. Lengths
    // are counted in UTF-16 units, so a Chinese note takes more bytes than that as UTF-8.
    QStringList out;
    qsizetype size = 0;
    int i = 0;
    while (size < bytes) {
        QStringList block;
        switch (i % 8) {
        case 0:
            block << QStringLiteral("## Section %1").arg(i);
            break;
        case 1:
        case 2:
            block << (chinese ? QStringLiteral("这是一段较长的正文，包含 **加粗**、*斜体*、`code` 与 "
                                               "[链接](https://example.com/%1)。")
                                    .arg(i)
                              : QStringLiteral("A longer paragraph with **bold**, *italic*, `code` and a "
                                               "[link](https://example.com/%1) that wraps over lines.")
                                    .arg(i));
            break;
        case 3:
            block << QStringLiteral("- item %1").arg(i) << QStringLiteral("  - nested %1").arg(i);
            break;
        case 4:
            block << QStringLiteral("- [x] done %1").arg(i) << QStringLiteral("- [ ] open %1").arg(i);
            break;
        case 5:
            block << QStringLiteral("> quoted line %1").arg(i);
            break;
        case 6:
            block << "```" << QStringLiteral("int f%1() { return %1; }").arg(i) << "```";
            break;
        case 7:
            block << "| a | b | c |"
                  << "|---|---|---|" << QStringLiteral("| %1 | x | y |").arg(i);
            break;
        }
        // The blank line closes the block; without it the two paragraphs of cases 1 and 2 would
        // merge into one.
        block << "";
        // The extra 1 stands for the newline that join() puts after the line.
        for (const QString& line : block)
            size += line.size() + 1;
        out << block;
        ++i;
    }
    return out.join('\n');
}

void BM_Pdf50Pages(benchmark::State& state) {
    PdfFontSources sources;
    sources.systemCandidates = {QStringLiteral("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf")};
    // One font cache serves all iterations, so building it isn't part of the measured time.
    PdfFontCache fonts(sources);
    const QString note = mixedNote(60 * 1024, true);
    int pages = 0;
    for (auto _ : state) {
        const auto result = waitForTask(
            MarkdownExportService::buildSelectablePdfBytes(fonts, std::nullopt, true, true, note, "Bench"));
        benchmark::DoNotOptimize(result.bytes.data());
        // The line end in the pattern keeps "/Type /Pages", the page tree's node, out of the
        // count; both line endings are tried. This finds only page dictionaries written as plain
        // text in the file, not ones inside compressed streams.
        pages = int(result.bytes.count("/Type /Page\n") + result.bytes.count("/Type /Page\r"));
    }
    state.counters["bytes_of_markdown"] = double(note.size());
    state.counters["pdf_page_objects"] = pages;
}
BENCHMARK(BM_Pdf50Pages)->Unit(benchmark::kMillisecond);

void BM_Html1MB(benchmark::State& state) {
    // The English variant is pure ASCII, so here units and bytes agree: at least 1,048,576 of
    // either.
    const QString note = mixedNote(1024 * 1024, false);
    for (auto _ : state) {
        const QString html = MarkdownExportService::toStandaloneHtml(false, true, true, note, "Bench");
        benchmark::DoNotOptimize(html.constData());
    }
}
BENCHMARK(BM_Html1MB)->Unit(benchmark::kMillisecond);

void BM_Zip1000Notes100Images(benchmark::State& state) {
    QMap<QString, QString> texts;
    QMap<QString, QByteArray> images;
    for (int i = 0; i < 1000; ++i)
        texts.insert(QStringLiteral("folder%1/note%2.md").arg(i % 20).arg(i), mixedNote(2048, i % 2));
    QByteArray image(200 * 1024, '\0');
    // Fills the image with a pattern, not real PNG data. The shifted term makes it repeat every
    // 8,192 bytes instead of every 256: byte 0 is 0x00, while byte 32 is 0xE0 ^ 1 = 0xE1.
    for (qsizetype j = 0; j < image.size(); ++j)
        image[j] = char((j * 7919) ^ (j >> 5));
    for (int i = 0; i < 100; ++i)
        images.insert(QStringLiteral(".assets/img_%1.png").arg(i, 12, 10, QLatin1Char('0')), image);
    for (auto _ : state) {
        const QByteArray zip = MarkdownExportService::buildZipBytes(texts, images);
        benchmark::DoNotOptimize(zip.data());
    }
}
BENCHMARK(BM_Zip1000Notes100Images)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Fonts and painting need a QGuiApplication; no widgets are created here, so QApplication
    // isn't required.
    return bench::runBenchmarks<QGuiApplication>(argc, argv);
}
