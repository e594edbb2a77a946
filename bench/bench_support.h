#pragma once

// Shared pieces of the benchmark programs.

#include "models/todo.h"

#include <QList>
#include <QString>
#include <benchmark/benchmark.h>

namespace kv::bench {

/// A plain task list of `n` tasks with creation-ordered times, some descriptions and list ids.
inline QList<Todo> plainTodos(int n) {
    QList<Todo> todos;
    todos.reserve(n);
    for (int i = 0; i < n; ++i) {
        Todo t{.title = QStringLiteral("任务 %1 下午3点 和产品开会").arg(i),
               .createdAt = Timestamp::fromMs(1700000000000LL + i),
               .updatedAt = Timestamp::fromMs(1700000000000LL + i)};
        if (i % 3 == 0) t.description = QStringLiteral("一些补充说明 %1").arg(i);
        if (i % 5 == 0) t.listId = QStringLiteral("list-%1").arg(i % 4);
        todos.push_back(std::move(t));
    }
    return todos;
}

/// Runs every registered benchmark inside an application object of type `App`.
template <class App> int runBenchmarks(int argc, char** argv) {
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace kv::bench
