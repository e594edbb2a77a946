// addTodo into a store of 10,000 tasks: UI-thread time per change, including its encrypted save.
#include "bench_support.h"
#include "platform/async.h"
#include "platform/preference_store.h"
#include "providers/shared_preferences_provider.h"
#include "providers/todo_provider.h"
#include "services/secure_storage_service.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <time.h>

using namespace kv;

namespace {

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Store {
    QTemporaryDir dir;
    ProviderContainer container;
    TodoNotifier* todos = nullptr;
    Store() {
        container.overrideWith(secureStorageProvider, [path = dir.path()](Ref&) {
            return std::make_unique<SecureStorageService>(path, QStringLiteral("bench"));
        });
        container.overrideWithValue(sharedPreferencesProvider, std::make_unique<PreferenceStore>());
        todos = &container.read(todoProvider);
        kv::waitForTask(todos->ensureLoaded());
        kv::waitForTask(todos->importTodos(bench::plainTodos(10000)));
    }
};

// UI-thread CPU time of one addTodo from the call until its save has been written.
void BM_AddTodoUiThread(benchmark::State& state) {
    Store store;
    int i = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        kv::waitForTask(store.todos->addTodo(QStringLiteral("新任务 %1 9:30").arg(i++)));
        state.SetIterationTime(threadCpuSeconds() - start);
    }
    // The file is a complete, decryptable list after the last change.
    auto read = kv::waitForTask(
        store.container.read(secureStorageProvider).readSecureDataDetailed(TodoNotifier::kFileName));
    const auto stored = Todo::decodeList(read.text.toStdString());
    if (stored.size() != store.todos->state().size())
        state.SkipWithError("file does not hold the whole list");
    state.counters["tasks"] = static_cast<double>(stored.size());
}
BENCHMARK(BM_AddTodoUiThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// The synchronous part of addTodo: building the task and publishing the new list.
void BM_AddTodoPublish(benchmark::State& state) {
    Store store;
    int i = 0;
    for (auto _ : state) {
        auto task = store.todos->addTodo(QStringLiteral("新任务 %1").arg(i++));
        state.PauseTiming();
        kv::waitForTask(std::move(task));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddTodoPublish)->Unit(benchmark::kMillisecond)->Iterations(30);

// For comparison: the UI-thread share of the encrypted store's own write of the same list.
void BM_WriteSecureDataUiThread(benchmark::State& state) {
    Store store;
    const QString text = QString::fromStdString(Todo::encodeList(store.todos->state()));
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        kv::waitForTask(
            store.container.read(secureStorageProvider).writeSecureData(QStringLiteral("bench.enc"), text));
        state.SetIterationTime(threadCpuSeconds() - start);
    }
}
BENCHMARK(BM_WriteSecureDataUiThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv) {
    qputenv("TZ", "Asia/Shanghai");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
