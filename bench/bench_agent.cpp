// The agent engine: the task query and task creation over a large store, the notes listing over a
// large notes folder, the dispatch of one reply's tool calls through every gate, and the choice of
// tools for a request.
#include "bench_notes_tree.h"
#include "bench_support.h"
#include "platform/async.h"
#include "platform/preference_store.h"
#include "providers/markdown_provider.h"
#include "providers/shared_preferences_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "providers/workspace_provider.h"
#include "services/agent/agent_orchestrator.h"
#include "services/agent/markdown_agent_tools.h"
#include "services/agent/todo_agent_tools.h"
#include "services/agent/todo_write_tools.h"
#include "services/secure_storage_service.h"
#include "tests/support/agent_fakes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace kv;

namespace {

struct Store {
    QTemporaryDir dir;
    ProviderContainer container;
    Store() {
        container.overrideWith(secureStorageProvider, [path = dir.path()](Ref&) {
            return std::make_unique<SecureStorageService>(path, QStringLiteral("bench"));
        });
        container.overrideWithValue(sharedPreferencesProvider, std::make_unique<PreferenceStore>());
        kv::waitForTask(container.read(todoListProvider).ensureLoaded());
        auto& todos = container.read(todoProvider);
        kv::waitForTask(todos.ensureLoaded());
        kv::waitForTask(todos.importTodos(bench::plainTodos(10000)));
    }
};

// One "todolist_query_items" call with {"filter":"all","limit":200} over 10,000 tasks: reading
// the arguments, filtering the whole store and building 200 task views.
void BM_QueryAllTodos(benchmark::State& state) {
    Store store;
    TodoQueryTool tool(AgentRefReader::from(store.container));
    const Json args{{"filter", "all"}, {"limit", 200}};
    for (auto _ : state) {
        const ToolExecutionResult r = kv::waitForTask(tool.execute(args));
        if (r.data.at("count") != 200) state.SkipWithError("expected 200 tasks");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_QueryAllTodos)->Unit(benchmark::kMillisecond);

// One "todolist_create_item" call in a store of 10,000 tasks: argument reading, list resolution,
// adding and publishing the task, its view and message (the store's debounced save is awaited
// by addTodo and so included).
void BM_CreateTodoIn10kStore(benchmark::State& state) {
    Store store;
    TodoCreateTool tool(AgentRefReader::from(store.container));
    const Json args{
        {"title", "写周报 9:30"}, {"priority", "H"}, {"dueDate", "2026-10-31"}, {"tags", {"工作"}}};
    for (auto _ : state) {
        const ToolExecutionResult r = kv::waitForTask(tool.execute(args));
        if (!r.success) state.SkipWithError("create failed");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CreateTodoIn10kStore)->Unit(benchmark::kMillisecond)->Iterations(50);

// One "markdown_list_notes" call with a keyword over 10,000 notes in 200 folders: filtering every
// note, the 30 newest matches, and the sorted set of every folder.
void BM_ListNotes10k(benchmark::State& state) {
    bench::NotesTree vault(200, 50);
    MarkdownListNotesTool tool(AgentRefReader::from(vault.container));
    const Json args{{"keyword", "笔记 1"}};
    for (auto _ : state) {
        const ToolExecutionResult r = kv::waitForTask(tool.execute(args));
        if (r.data.at("folders").size() != 200) state.SkipWithError("expected 200 folders");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ListNotes10k)->Unit(benchmark::kMillisecond);

/// A model call that answers at once: the run's own work is all that is measured.
class InstantModel {
public:
    QList<LlmResponse> script;
    QCoro::Task<LlmResponse> call() { co_return script.takeFirst(); }
};

// One run whose model reply holds 20 calls of a no-op tool (each through every gate, answers in
// call order), followed by the final text reply.
void BM_DispatchTwentyCalls(benchmark::State& state) {
    ToolRegistry registry;
    auto tool = std::make_shared<test::FakeTool>("noop_tool", ToolPermissionLevel::idempotentWrite);
    tool->behaviour = [](const Json&) { return ToolExecutionResult::ok(Json::object()); };
    registry.registerTool(tool);
    QList<test::ScriptedCall> calls;
    for (int i = 0; i < 20; ++i)
        calls.push_back(
            {QStringLiteral("c%1").arg(i), "noop_tool", QStringLiteral("{\"n\":%1,\"ids\":[1,2,3]}").arg(i)});
    const LlmResponse toolReply = test::toolReply(calls);
    const LlmResponse finalReply = test::textReply(QStringLiteral("完"));
    const Json history = Json::array({Json{{"role", "system"}, {"content", "sys"}}});
    for (auto _ : state) {
        InstantModel model;
        model.script = {toolReply, finalReply};
        AgentOrchestrator orchestrator(registry);
        const QString reply = kv::waitForTask(orchestrator.run(
            true, [&model](Json, Json) { return model.call(); }, history, [](const AgentActionStep&) {}, {},
            [](const QString&) {}, QStringLiteral("批量处理"), {}));
        if (reply != QStringLiteral("完")) state.SkipWithError("unexpected reply");
    }
    state.counters["calls"] = static_cast<double>(tool->executions);
}
BENCHMARK(BM_DispatchTwentyCalls)->Unit(benchmark::kMicrosecond);

// Choosing 30 of 100 registered tools for a Chinese request with Latin words.
void BM_MatchRelevantTools(benchmark::State& state) {
    ToolRegistry registry;
    for (int i = 0; i < 100; ++i)
        registry.registerTool(std::make_shared<test::FakeTool>(
            QStringLiteral("plugin_tool_%1").arg(i), ToolPermissionLevel::readOnly,
            QStringLiteral("第 %1 个插件工具：查询、整理和导出 weather report 数据，支持按日期筛选").arg(i)));
    const QString text =
        QStringLiteral("帮我把今天的天气报告整理成 Markdown 笔记，并创建一个待办提醒明天查看 report");
    for (auto _ : state) {
        auto tools = registry.matchRelevantTools(text);
        if (tools.size() != 30) state.SkipWithError("expected 30 tools");
        benchmark::DoNotOptimize(tools);
    }
}
BENCHMARK(BM_MatchRelevantTools)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench::runBenchmarks<QCoreApplication>(argc, argv);
}
