// A full sync of a large account against the local sync server: 10,000 tasks, 500 lists and
// 10,000 notes pulled, merged and pushed. Counters: the longest gap of a 5 ms UI-thread timer
// during the sync (stall_ms), and resident memory after the sync against before it (rss_mb).
// The server answers on a thread of its own, so the main thread holds only the application's work.

#include "bench_support.h"
#include "models/todo_list_model.h"
#include "platform/allocator_tuning.h"
#include "platform/async.h"
#include "providers/markdown_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "support/sync_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <unistd.h>

using namespace kv;

namespace {

double residentMb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

/// The longest gap between ticks of a 5 ms timer on this thread while alive.
class StallMeter {
public:
    StallMeter() {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_timer.start(5);
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

struct LargeAccount {
    test::SyncEnv env{1.0};

    LargeAccount() {
        QList<TodoListModel> lists;
        for (int i = 0; i < 500; ++i) {
            TodoListModel l;
            l.id = QStringLiteral("list-%1").arg(i);
            l.name = QStringLiteral("清单 %1").arg(i);
            l.createdAt = l.updatedAt = Timestamp::fromMs(1700000000000LL + i);
            lists.append(l);
        }
        QList<Todo> todos = bench::plainTodos(10000);
        for (int i = 0; i < todos.size(); ++i)
            todos[i].listId = QStringLiteral("list-%1").arg(i % 500);
        auto& taskStore = env.c().read(todoProvider);
        waitForTask(taskStore.ensureLoaded());
        waitForTask(taskStore.importTodos(todos));
        auto& listStore = env.c().read(todoListProvider);
        waitForTask(listStore.ensureLoaded());
        waitForTask(listStore.importLists(lists));
        for (int folder = 0; folder < 100; ++folder) {
            const QString dir = env.notesRoot() + QStringLiteral("/folder %1").arg(folder);
            QDir().mkpath(dir);
            for (int i = 0; i < 100; ++i) {
                QFile f(dir + QStringLiteral("/笔记 %1.md").arg(i));
                if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write a note");
                f.write(QStringLiteral(
                            "# 标题 %1\n\n一段正文，包含一些文字。Some text for note %1.\n- [ ] item\n")
                            .arg(folder * 100 + i)
                            .toUtf8());
            }
        }
        waitForTask(env.c().read(markdownProvider).ensureInitialized());
        waitForTask(env.c().read(markdownProvider).loadFiles());
        if (!env.signInWithPasscode(QStringLiteral("bench@x.com"))) qFatal("sign-in failed");
        if (!QTest::qWaitFor([&] { return !env.sync().state().isSyncing; }, 120000))
            qFatal("the first sync did not end");
        waitForTask(env.sync().syncPlugin(QStringLiteral("drain")));
    }
};

void BM_FullSync(benchmark::State& state) {
    LargeAccount account;
    if (account.env.server.pushes(QStringLiteral("todos")).isEmpty()) {
        state.SkipWithError("the first sync pushed nothing");
        return;
    }
    double rssGrowth = 0;
    qint64 stall = 0;
    QThread serverThread;
    serverThread.start();
    auto& server = account.env.server;
    server.moveToThread(&serverThread);
    for (auto _ : state) {
        // The test server's own log of request bodies is no memory of the application's.
        QMetaObject::invokeMethod(&server, [&server] { server.http().clearRequests(); },
                                  Qt::BlockingQueuedConnection);
        const double before = residentMb();
        StallMeter meter;
        const SyncResult r = waitForTask(account.env.sync().syncNow());
        stall = std::max(stall, meter.longestMs());
        if (!r.success) state.SkipWithError(r.message.toStdString().c_str());
        QCoreApplication::processEvents();
        QMetaObject::invokeMethod(&server, [&server] { server.http().clearRequests(); },
                                  Qt::BlockingQueuedConnection);
        rssGrowth = std::max(rssGrowth, residentMb() - before);
    }
    // Home again before the account is torn down on this thread.
    QThread* home = QThread::currentThread();
    QMetaObject::invokeMethod(&server, [&server, home] { server.moveToThread(home); },
                              Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    state.counters["stall_ms"] = double(stall);
    state.counters["rss_growth_mb"] = rssGrowth;
}
BENCHMARK(BM_FullSync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The allocator as the program sets it up.
    kv::tuneAllocator();
    return bench::runBenchmarks<QCoreApplication>(argc, argv);
}
