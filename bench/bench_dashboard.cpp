// The dashboard's numbers and its wave chart: the statistics and a 31-day trend over 10,000
// tasks (half of them completed over the last 60 days), as one rebuild computes them, and one
// frame of the wave chart (31 values, hovered, 360 × 124 logical pixels at device ratio 1 and 2,
// with the raster engine's helper threads and without them).
// Each figure is UI-thread time per operation.
#include "bench_support.h"
#include "plugins/dashboard/core/dashboard_stats.h"
#include "plugins/dashboard/dashboard_components.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <benchmark/benchmark.h>

using namespace kv;

namespace {

constexpr int kTasks = 10000;
const QDate kToday(2026, 3, 10);

QList<Todo> tasks() {
    QList<Todo> out = bench::plainTodos(kTasks);
    for (int i = 0; i < out.size(); ++i) {
        out[i].isCompleted = i % 2 == 0;
        out[i].isDeleted = i % 97 == 0;
        out[i].priority = Priority(i % 3);
        out[i].updatedAt =
            Timestamp::fromDateTime(QDateTime(kToday.addDays(-(i % 60)), QTime(i % 24, (i * 7) % 60)));
    }
    return out;
}

void BM_DashboardStatisticsAndTrend(benchmark::State& state) {
    const QList<Todo> list = tasks();
    for (auto _ : state) {
        const DashboardStats s = dashboard::computeStats(list, 120, 45);
        const dashboard::TrendSeries t = dashboard::computeTrend(list, 31, kToday, true);
        benchmark::DoNotOptimize(s.completed + t.sum);
    }
}
BENCHMARK(BM_DashboardStatisticsAndTrend)->Unit(benchmark::kMillisecond);

/// range(0): device pixel ratio; range(1): 1 to keep the raster engine's span work on the calling
/// thread (a one-thread global pool), 0 to let it spread over the pool's threads.
void BM_DashboardWaveFrame(benchmark::State& state) {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    if (state.range(1)) pool->setMaxThreadCount(1);
    QList<int> values;
    for (int i = 0; i < 31; ++i)
        values << (i * 7) % 11;
    const int ratio = int(state.range(0));
    QImage image(360 * ratio, 124 * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        AnimatedWaveChart::paintWave(p, QSizeF(360, 124), values, true, 1.0, 12, 0.3, 1.0);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    pool->setMaxThreadCount(threads);
}
BENCHMARK(BM_DashboardWaveFrame)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::runBenchmarks<QApplication>(argc, argv);
}
