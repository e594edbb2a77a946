// Paging the workspace carousel with the mouse while the task channel holds 10,000 tasks: the
// UI-thread time of one pointer move of a drag that sweeps across the three channels and back
// (the arbiter, the page controller, moving the page widgets and painting the frame), and how
// many channel screens were built (each must be built once).
#include "layout_bench_fixture.h"
#include "providers/workspace_page_controller.h"
#include "slots/workspace_carousel.h"

#include <QApplication>
#include <QTest>
#include <benchmark/benchmark.h>

using namespace kv;

namespace {

constexpr int kTasks = 10000;

void BM_CarouselPagingDragMove(benchmark::State& state) {
    bench::LayoutWithTasks f(kTasks);
    if (!f.show(state)) return;
    SlotLayout& layout = *f.layout;
    auto* carousel = layout.findChild<WorkspaceCarousel*>();
    QWindow* window = layout.windowHandle();
    const QPoint centre = carousel->mapTo(&layout, carousel->rect().center());
    const int pageWidth = carousel->width();
    // A pointer step of 8 px; the sweep covers two pages each way (the drag factor is 0.85).
    const int step = 8;
    const int sweep = int(2 * pageWidth / 0.85);
    // Pressed near the right edge; the pointer may leave the window while it holds the drag.
    QPoint p(layout.width() - 30, centre.y());
    QTest::mousePress(window, Qt::LeftButton, {}, p, 1);
    int direction = -1;
    int travelled = 0;
    // Past the drag distance first, so every measured move is a move of the page.
    for (int i = 1; i <= 3; ++i)
        QTest::mouseMove(window, p + QPoint(-4 * i, 0), 16);
    p += QPoint(-12, 0);
    for (auto _ : state) {
        if (travelled >= sweep) {
            travelled = 0;
            direction = -direction;
        }
        p += QPoint(direction * step, 0);
        travelled += step;
        QTest::mouseMove(window, p, 16); // delivers the event and processes the frame it asks for
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, p, 200);
    state.counters["screens_built"] = carousel->screensBuilt();
    state.counters["page_width"] = pageWidth;
    if (carousel->screensBuilt() > 3) state.SkipWithError("a channel screen was built twice");
}

} // namespace

BENCHMARK(BM_CarouselPagingDragMove)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return kv::bench::runBenchmarks<QApplication>(argc, argv);
}
