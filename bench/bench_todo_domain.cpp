// Decoding the stored task list, and filtering plus smart-sorting it, at 10,000 tasks.
#include "bench_support.h"
#include "models/todo.h"
#include "utils/todo_filter.h"
#include "utils/todo_smart_sorter.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace kv;

namespace {

// Generates a synthetic task list and times decoding, encoding, filtering, sorting and searching
// over it. Each benchmark builds its input before its timing loop, so generation is not counted.
// Apart from the fresh ids, a task's fields depend only on its index, so the benchmarks all work
// on the same mix and their times can be compared.
QList<Todo> makeTodos(int n) {
    const QStringList titles{"整理季度报告",
                             "下午3点 和产品开会",
                             "buy milk and eggs",
                             "9:30 站会",
                             "给妈妈打电话",
                             "Review pull request #42",
                             "晚上8点半 健身",
                             "写周报",
                             "Plan the trip 10am-11am",
                             "读完《三体》第二部"};
    const qint64 base = 1700000000000;
    QList<Todo> todos;
    todos.reserve(n);
    for (int i = 0; i < n; ++i) {
        // Titles repeat every ten tasks with the index appended: task 12 is "buy milk and eggs12".
        // Creation times lie one minute apart.
        Todo t{.id = newUuid(),
               .title = titles.at(i % titles.size()) + QString::number(i),
               .isCompleted = i % 7 == 0,
               .priority = static_cast<Priority>(i % 3),
               .createdAt = Timestamp::fromMs(base + i * 60000LL),
               .updatedAt = Timestamp::fromMs(base + i * 60000LL)};
        if (i % 3 == 0) t.description = QStringLiteral("一些补充说明，带一点细节 %1").arg(i);
        // Every fourth task gets a due date of -5, -1, 3, 7 or 11 days from the fixed base, not
        // from today: for i = 24, 24 % 20 - 5 = -1 day.
        if (i % 4 == 0) t.dueDate = Timestamp::fromMs(base + (i % 20 - 5) * 86400000LL);
        // Task 15 gets list-3 (15 % 4), the id the filter benchmarks pass as archived; so does
        // every twentieth task after it, 500 in 10,000.
        if (i % 5 == 0) t.listId = QStringLiteral("list-%1").arg(i % 4);
        if (i % 6 == 0) t.tags = {QStringLiteral("工作"), QStringLiteral("q4")};
        // Independent of the due date: task 9 has a time but no date, task 36 has both.
        if (i % 9 == 0) t.taskTime = QStringLiteral("10:00");
        todos.push_back(std::move(t));
    }
    return todos;
}

void BM_DecodeTodos(benchmark::State& state) {
    const std::string text = Todo::encodeList(makeTodos(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        auto todos = Todo::decodeList(text);
        benchmark::DoNotOptimize(todos);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_DecodeTodos)->Arg(10000)->Unit(benchmark::kMillisecond);

// The general reader (JSON document tree, then fromMap), which decodeList falls back to.
void BM_DecodeTodosGeneric(benchmark::State& state) {
    // Same size and field mix as in BM_DecodeTodos, so the two times show what the general reader
    // costs.
    const std::string text = Todo::encodeList(makeTodos(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        auto todos = Todo::decodeListGeneric(text);
        benchmark::DoNotOptimize(todos);
    }
}
BENCHMARK(BM_DecodeTodosGeneric)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_EncodeTodos(benchmark::State& state) {
    const auto todos = makeTodos(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Todo::encodeList(todos));
}
BENCHMARK(BM_EncodeTodos)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FilterAndSmartSort(benchmark::State& state) {
    const auto todos = makeTodos(static_cast<int>(state.range(0)));
    // As the task list asks for it: the "All" filter stands on its system view.
    const TodoFilterInput input{.filter = ViewFilter::all,
                                .smartView = resolveSmartViewForFilter(std::nullopt, ViewFilter::all, {}),
                                .archivedListIds = {QStringLiteral("list-3")},
                                .keepCompletedTasks = true,
                                .sortOrder = TodoSortOrder::manual};
    // The source list is const and serves every iteration; the filtered result is moved into the
    // sort, so handing it over costs no copy.
    for (auto _ : state) {
        auto shown = filterTodosForView(todos, input);
        auto sorted = TodoSmartSorter::sort(std::move(shown), SmartSortMode::smart, QDate::currentDate());
        benchmark::DoNotOptimize(sorted);
    }
}
BENCHMARK(BM_FilterAndSmartSort)->Arg(10000)->Unit(benchmark::kMillisecond);

// The two halves of the above, apart.
void BM_FilterAllView(benchmark::State& state) {
    const auto todos = makeTodos(static_cast<int>(state.range(0)));
    // The same input as in BM_FilterAndSmartSort, so the gap between the two times is roughly the
    // sort's share.
    const TodoFilterInput input{.filter = ViewFilter::all,
                                .smartView = resolveSmartViewForFilter(std::nullopt, ViewFilter::all, {}),
                                .archivedListIds = {QStringLiteral("list-3")},
                                .keepCompletedTasks = true,
                                .sortOrder = TodoSortOrder::manual};
    for (auto _ : state)
        benchmark::DoNotOptimize(filterTodosForView(todos, input));
}
BENCHMARK(BM_FilterAllView)->Arg(10000)->Unit(benchmark::kMillisecond);

// Sorts the whole list, with no filter before it.
void BM_SmartSortInPlace(benchmark::State& state) {
    const auto todos = makeTodos(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        QList<Todo> copy = todos;
        // QList shares its data on assignment, so the line above copies no tasks. Detaching makes
        // the copy while the clock is paused; otherwise the first write to the list would make it
        // inside the timed part.
        copy.detach();
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            TodoSmartSorter::sort(std::move(copy), SmartSortMode::smart, QDate::currentDate()));
    }
}
BENCHMARK(BM_SmartSortInPlace)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FilterAndTimelineSort(benchmark::State& state) {
    const auto todos = makeTodos(static_cast<int>(state.range(0)));
    // Unlike the smart-sort input, this sets no smart view and no archived lists, so the two
    // filter steps may keep different tasks.
    const TodoFilterInput input{.filter = ViewFilter::all, .keepCompletedTasks = true};
    for (auto _ : state) {
        auto sorted = TodoSmartSorter::sort(filterTodosForView(todos, input), SmartSortMode::timeline,
                                            QDate::currentDate());
        benchmark::DoNotOptimize(sorted);
    }
}
BENCHMARK(BM_FilterAndTimelineSort)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SearchTodos(benchmark::State& state) {
    const auto todos = makeTodos(static_cast<int>(state.range(0)));
    // One title in ten contains "milk", 1,000 of the 10,000, but in lower case and without the
    // padding, so the query also exercises how the filter normalizes text.
    const TodoFilterInput input{.filter = ViewFilter::all, .searchQuery = QStringLiteral("  MILK ")};
    for (auto _ : state)
        benchmark::DoNotOptimize(filterTodosForView(todos, input));
}
BENCHMARK(BM_SearchTodos)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Set before any date code runs, so that QDate::currentDate and local-time conversions use the
    // same zone on every machine.
    qputenv("TZ", "Asia/Shanghai");
    return kv::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
