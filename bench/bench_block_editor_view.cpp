// The block editor on screen: opening a 2,000-block note up to its first paint, one scroll step
// (the rows that come into view built, the frame painted), and the resident memory the open editor
// adds. Run under QT_QPA_PLATFORM=offscreen.

#include "bench_support.h"
#include "plugins/markdown/core/pellum_block_editor_state.h"
#include "plugins/markdown/editor/pellum_block_editor_view.h"

#include <QApplication>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>

using namespace kv;

namespace {

// Each line stands for one block, and the kinds repeat every eight lines: 2,000 lines give 250
// each of headings, to-dos, bullets, numbered items and quotes, and 750 paragraphs from the
// remainders 5, 6 and 7.
QString longNote(int blocks) {
    QStringList lines;
    for (int i = 0; i < blocks; ++i) {
        switch (i % 8) {
        case 0:
            lines << QStringLiteral("## Section %1").arg(i);
            break;
        case 1:
            lines << QStringLiteral("- [ ] task %1 with **bold** text").arg(i);
            break;
        case 2:
            lines << QStringLiteral("- bullet %1 and a [link](https://example.com/%1)").arg(i);
            break;
        case 3:
            lines << QStringLiteral("1. numbered %1").arg(i);
            break;
        case 4:
            lines << QStringLiteral("> a quote line %1").arg(i);
            break;
        default:
            lines << QStringLiteral(
                         "Paragraph %1: some ordinary text that wraps over the width of the column "
                         "when the window is narrow enough, with `code` and *italic* runs.")
                         .arg(i);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// The second field of statm is the resident size in pages, counted here as 4096 bytes each, so
// 25,600 pages give 100 MB. Where the file can't be opened the result is 0, and a growth taken
// from two such readings is 0 as well.
qint64 residentBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * 4096 : 0;
}

PellumBlockEditor params(const QString& md) {
    PellumBlockEditor p;
    p.markdown = md;
    p.strings = AppStrings::english();
    return p;
}

void BM_Open2000BlocksToFirstPaint(benchmark::State& state) {
    const QString md = longNote(2000);
    for (auto _ : state) {
        PellumBlockEditorState core;
        core.start(params(md));
        PellumBlockEditorView view(&core);
        view.resize(900, 720);
        view.show();
        // repaint() paints before it returns, so the first frame falls inside the measured time
        // without a turn of the event loop.
        view.repaint();
        benchmark::DoNotOptimize(view.scrollArea());
        state.PauseTiming();
        view.hide();
        core.dispose();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Open2000BlocksToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScrollStep2000Blocks(benchmark::State& state) {
    PellumBlockEditorState core;
    core.start(params(longNote(2000)));
    PellumBlockEditorView view(&core);
    view.resize(900, 720);
    view.show();
    // Pending show and layout events run here, which keeps their cost out of the first scroll
    // step.
    QCoreApplication::processEvents();
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    int dir = 1;
    for (auto _ : state) {
        // Turns round before a step would pass either end, so that steps keep moving the view.
        // With a maximum of 1000 the bar climbs to 960, finds 1080 too far and goes back to 840;
        // at 0 it turns downwards again.
        if (bar->value() + 120 > bar->maximum()) dir = -1;
        if (bar->value() - 120 < 0) dir = 1;
        bar->setValue(bar->value() + dir * 120);
        view.repaint();
    }
    core.dispose();
}
BENCHMARK(BM_ScrollStep2000Blocks)->Unit(benchmark::kMillisecond);

void BM_MemoryOf2000BlockEditor(benchmark::State& state) {
    // Built before the first reading, so the source text itself is not counted as growth.
    const QString md = longNote(2000);
    for (auto _ : state) {
        const qint64 before = residentBytes();
        PellumBlockEditorState core;
        core.start(params(md));
        PellumBlockEditorView view(&core);
        view.resize(900, 720);
        view.show();
        QCoreApplication::processEvents();
        // Jumping to the middle brings in rows far from the top, so the figure covers more than
        // the first screenful.
        view.scrollArea()->verticalScrollBar()->setValue(view.scrollArea()->verticalScrollBar()->maximum() /
                                                         2);
        QCoreApplication::processEvents();
        // Read while the editor is still open. The counter is overwritten on each pass, not
        // summed.
        state.counters["growth_MB"] = double(residentBytes() - before) / (1024.0 * 1024.0);
        core.dispose();
    }
}
// One pass only, since a later one could reuse memory the process already holds and show less
// growth.
BENCHMARK(BM_MemoryOf2000BlockEditor)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return bench::runBenchmarks<QApplication>(argc, argv);
}
