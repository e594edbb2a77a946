// Cost of the notes home: building it over a large collection, and painting its header backdrops
// at a wide window's header size.
#include "bench_notes_tree.h"
#include "bench_support.h"
#include "plugins/markdown/home/markdown_home_painters.h"
#include "plugins/markdown/home/markdown_home_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

using namespace kv;

namespace {

template <typename Painter> void paintInto(benchmark::State& state, const Painter& painter) {
    const QSize size(1280, 340);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        painter.paint(p, QSizeF(size));
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

// One paint of the dot grid over a 1280 × 340 header (raster, antialiased).
static void BM_HomeDotMatrixPaint(benchmark::State& state) {
    paintInto(state, DotMatrixPainter(Qt::white));
}
BENCHMARK(BM_HomeDotMatrixPaint)->Unit(benchmark::kMicrosecond);

// One paint of the stardust sky (46 specks, 6 sparkles) over a 1280 × 340 header.
static void BM_HomeStardustPaint(benchmark::State& state) {
    paintInto(state, StardustPainter(QColor(0xFF, 0x98, 0x00), true));
}
BENCHMARK(BM_HomeStardustPaint)->Unit(benchmark::kMicrosecond);

// Building the notes home (hero, pills, heading, chips, the first recent rows) over 10,000 notes in
// 500 folders: one full rebuild, as after every change of the notes store.
static void BM_HomeViewRebuild10kNotes(benchmark::State& state) {
    static bench::NotesTree tree(500, 20);
    MarkdownHomeView home(tree.container, {}, {}, {}, {});
    home.resize(1280, 900);
    for (auto _ : state) {
        home.rebuildNow();
        benchmark::DoNotOptimize(home.selectedFolder());
    }
}
BENCHMARK(BM_HomeViewRebuild10kNotes)->Unit(benchmark::kMillisecond);

// Making the notes home from nothing over the same collection, its 501 folder chips included: what
// the pane pays each time the last note is closed.
static void BM_HomeViewCreate10kNotes(benchmark::State& state) {
    static bench::NotesTree tree(500, 20);
    for (auto _ : state) {
        MarkdownHomeView home(tree.container, {}, {}, {}, {});
        home.resize(1280, 900);
        benchmark::DoNotOptimize(home.selectedFolder());
    }
}
BENCHMARK(BM_HomeViewCreate10kNotes)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return kv::bench::runBenchmarks<QApplication>(argc, argv);
}
