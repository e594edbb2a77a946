// Dragging the dock bar across the three workspace channels while the task channel holds 10,000
// tasks: the UI-thread time of one pointer move (the arbiter, the bar's step rules and channel
// strip, the carousel following the pointer and painting the frame), and how many channel
// screens were built (each must be built once).
#include "layout_bench_fixture.h"
#include "slots/workspace_carousel.h"
#include "widgets/pellum_ai_bottom_bar.h"

#include <QApplication>
#include <QTest>
#include <benchmark/benchmark.h>

using namespace kv;

namespace {

constexpr int kTasks = 10000;

void BM_DockDragMove(benchmark::State& state) {
    bench::LayoutWithTasks f(kTasks);
    if (!f.show(state)) return;
    SlotLayout& layout = *f.layout;
    auto* carousel = layout.findChild<WorkspaceCarousel*>();
    auto* bar = layout.findChild<PellumAiBottomBar*>();
    auto* pill = bar->findChild<QWidget*>("bottom_bar_ask_ai");
    QWindow* window = layout.windowHandle();
    // Pressed on the pill; a sweep of 200 px to the left crosses all three channels (85 px each).
    const int step = 4;
    const int sweep = 200;
    QPoint p = pill->mapTo(&layout, pill->rect().center()) + QPoint(sweep / 2, 0);
    QTest::mousePress(window, Qt::LeftButton, {}, p, 1);
    for (int i = 1; i <= 3; ++i)
        QTest::mouseMove(window, p + QPoint(-4 * i, 0), 16);
    p += QPoint(-12, 0);
    if (!bar->isDragging()) {
        state.SkipWithError("the bar did not take the drag");
        return;
    }
    int direction = -1;
    int travelled = 12;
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
    if (carousel->screensBuilt() > 3) state.SkipWithError("a channel screen was built twice");
}

/// The same sweep without the frames: only what one pointer move runs before anything paints (the
/// step rules, the channel strip's state, the page controller and the carousel placing its pages).
void BM_DockDragMoveWithoutFrame(benchmark::State& state) {
    bench::LayoutWithTasks f(kTasks);
    if (!f.show(state)) return;
    SlotLayout& layout = *f.layout;
    auto* bar = layout.findChild<PellumAiBottomBar*>();
    DragTracker* tracker = bar->dragTracker();
    QPoint p(600, 650);
    quint64 time = 1;
    if (!tracker->onStart(p)) {
        state.SkipWithError("the bar did not take the drag");
        return;
    }
    tracker->begin(p, time);
    const int step = 4, sweep = 200;
    int direction = -1, travelled = 0;
    for (auto _ : state) {
        if (travelled >= sweep) {
            travelled = 0;
            direction = -direction;
        }
        p += QPoint(direction * step, 0);
        travelled += step;
        time += 16;
        tracker->move(p, time);
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    tracker->release(p, time + 200);
}

} // namespace

BENCHMARK(BM_DockDragMove)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DockDragMoveWithoutFrame)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return kv::bench::runBenchmarks<QApplication>(argc, argv);
}
