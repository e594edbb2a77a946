// Cost of the notes home: painting its header backdrops at a wide window's header size.
#include "bench_support.h"
#include "plugins/markdown/home/markdown_home_painters.h"

#include <QGuiApplication>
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

int main(int argc, char** argv) {
    return kv::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
