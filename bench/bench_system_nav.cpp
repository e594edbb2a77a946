// The navigation sidebar with 10,000 tasks, 8 visible smart views and 50 lists: the time from
// one changed task (already published by the store) to the sidebar brought up to date and
// repainted, card counts included.
#include "bench_support.h"
#include "platform/async.h"
#include "plugins/system_nav/system_nav_widget.h"
#include "providers/shared_preferences_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "providers/todo_view_provider.h"
#include "services/secure_storage_service.h"
#include "utils/smart_view_counts.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace kv;

namespace {

// Two benchmarks over the same generated tasks: one times the sidebar's refresh and repaint after
// a task edit, the other calls the per-view counting function directly with no container or
// widget. The sidebar run fills a container with tasks, then lists, then views, shows the widget
// once, and edits one task per iteration with the clock stopped. Both add four custom views with
// the same ranges and priorities, so the counting cost can be set against the full update.
constexpr int kTasks = 10000;
constexpr int kLists = 50;

// Tasks are built by index arithmetic, so the mix repeats between runs; only the dates move, as
// they count from the current time.
QList<Todo> makeTasks(int n) {
    QList<Todo> out;
    out.reserve(n);
    const Timestamp base = Timestamp::now();
    for (int i = 0; i < n; ++i) {
        Todo t{.title = QStringLiteral("任务 %1").arg(i)};
        // One minute apart, newest first: task 9,999 is almost seven days old.
        t.createdAt = Timestamp(base.micros() - qint64(i) * 60000000LL);
        t.updatedAt = t.createdAt;
        t.isCompleted = i % 4 == 0;
        if (i % 7 == 0) t.priority = Priority::high;
        // Runs after the test for 7 and wins where both match: task 7 is high, task 21 medium.
        if (i % 3 == 0) t.priority = Priority::medium;
        // Multiples of 5 give offsets of -10, -5, 0, 5, 10 and 15 days, so overdue and upcoming
        // tasks both occur.
        if (i % 5 == 0) t.dueDate = Timestamp(base.micros() + qint64(i % 30 - 10) * 86400000000LL);
        // Even indexes give even list numbers only, list-0 to list-48; odd tasks carry no list id.
        if (i % 2 == 0) t.listId = QStringLiteral("list-%1").arg(i % kLists);
        out << t;
    }
    return out;
}

void BM_SidebarUpdateAfterOneTaskChange(benchmark::State& state) {
    // Declared before the container, so the directory is removed only after the container is
    // destroyed.
    QTemporaryDir dir;
    auto container = std::make_unique<ProviderContainer>();
    container->overrideWith(secureStorageProvider, [path = dir.path()](Ref&) {
        return std::make_unique<SecureStorageService>(path, QStringLiteral("bench"));
    });
    container->overrideWithValue(sharedPreferencesProvider, std::make_unique<PreferenceStore>(QString()));
    auto& todos = container->read(todoProvider);
    waitForTask(todos.importTodos(makeTasks(kTasks)));
    QList<TodoListModel> lists;
    for (int i = 0; i < kLists; ++i)
        lists << TodoListModel{.id = QStringLiteral("list-%1").arg(i),
                               .name = QStringLiteral("清单 %1").arg(i)};
    waitForTask(container->read(todoListProvider).importLists(lists));
    auto& views = container->read(todoViewProvider);
    const ViewTimeRangeType ranges[] = {ViewTimeRangeType::next7Days, ViewTimeRangeType::thisWeek,
                                        ViewTimeRangeType::thisMonth, ViewTimeRangeType::any};
    for (int i = 0; i < 4; ++i) {
        TodoViewModel v{.name = QStringLiteral("视图 %1").arg(i),
                        .iconKey = QStringLiteral("star"),
                        .colorHex = QStringLiteral("#F59E0B")};
        v.timeRangeType = ranges[i];
        if (i == 3) v.listIds = {QStringLiteral("list-1"), QStringLiteral("list-2")};
        v.priorities = {Priority::high, Priority::medium};
        views.addView(v);
    }

    // Declared after the container, so the window and its child sidebar go first, while the
    // container they use still exists.
    QWidget window;
    window.resize(320, 900);
    auto* nav = new SystemNavWidget(*container, &window);
    nav->setGeometry(0, 0, 320, 900);
    window.show();
    QCoreApplication::processEvents();
    // The first full refresh happens here, outside the measured loop.
    nav->refreshNow();

    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Todo changed = todos.state()[i % 100];
        // Flips between high and low, so every pass is a real change: a medium task becomes high,
        // then low on its next visit, 100 iterations later.
        changed.priority = changed.priority == Priority::high ? Priority::low : Priority::high;
        fireAndForget(todos.updateTodo(changed));
        ++i;
        state.ResumeTiming();
        nav->refreshNow();
        // Paints at once, inside the timed part; update() would only queue the paint.
        nav->repaint();
        state.PauseTiming();
        QCoreApplication::processEvents(); // the queued refresh and the save run outside the figure
        state.ResumeTiming();
    }
    state.counters["tasks"] = kTasks;
    state.counters["views"] = double(container->read(visibleTodoViewsProvider).value().size());
}

/// The counts alone: one pass over 10,000 tasks for the 8 views.
void BM_SmartViewCounts(benchmark::State& state) {
    const QList<Todo> todos = makeTasks(kTasks);
    QList<TodoViewModel> views = TodoViewModel::defaultSystemViews();
    const ViewTimeRangeType ranges[] = {ViewTimeRangeType::next7Days, ViewTimeRangeType::thisWeek,
                                        ViewTimeRangeType::thisMonth, ViewTimeRangeType::any};
    for (int i = 0; i < 4; ++i) {
        TodoViewModel v{.name = QStringLiteral("v%1").arg(i)};
        v.timeRangeType = ranges[i];
        v.priorities = {Priority::high, Priority::medium};
        views << v;
    }
    // DoNotOptimize keeps the compiler from dropping the unused counts.
    for (auto _ : state)
        benchmark::DoNotOptimize(countOpenTasksPerView(todos, views, QDate::currentDate()));
}

} // namespace

BENCHMARK(BM_SmartViewCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SidebarUpdateAfterOneTaskChange)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return kv::bench::runBenchmarks<QApplication>(argc, argv);
}
