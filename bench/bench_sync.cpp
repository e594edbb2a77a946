// A full sync of a large account against the local sync server: 10,000 tasks, 500 lists and
// 10,000 notes pulled, merged and pushed. Counters: the longest gap of a 5 ms UI-thread timer
// during a sync (stall_ms); the highest resident memory after any sync above where it stood before
// the first measured one (rss_growth_mb), so memory that piles up from sync to sync counts; and
// what the C library's heap holds after the last sync: blocks in use (heap_used_mb) and freed
// memory it keeps (heap_free_mb). The server runs in a process of its own (this program started
// with "--serve"), so neither its work nor its memory (the records it keeps, its request log) is
// counted as the application's.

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
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace kv;

namespace {

double residentMb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void reportHeap(benchmark::State& state) {
#if defined(__GLIBC__)
    const struct mallinfo2 heap = mallinfo2();
    state.counters["heap_used_mb"] = double(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
    state.counters["heap_free_mb"] = double(heap.fordblks) / (1024.0 * 1024.0);
#else
    (void)state;
#endif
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

const QString kEmail = QStringLiteral("bench@x.com");
const QString kPassword = QStringLiteral("pw-123456");

/// The sync server in a child process: this program started with "--serve".
class ServerProcess {
public:
    ServerProcess() {
        m_process.setProgram(QCoreApplication::applicationFilePath());
        m_process.setArguments({QStringLiteral("--serve")});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(30000))
            qFatal("the sync server process did not start");
        m_baseUrl = QString::fromUtf8(m_process.readLine().trimmed());
    }
    ~ServerProcess() {
        m_process.closeWriteChannel(); // the server ends when its input closes
        if (!m_process.waitForFinished(10000)) m_process.kill();
    }
    QString baseUrl() const { return m_baseUrl; }

private:
    QProcess m_process;
    QString m_baseUrl;
};

/// The child's side: serves the benchmark's account until its input closes.
int serveAccount(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    test::SyncTestServer server;
    if (!server.start()) return 1;
    server.addAccount(kEmail, kPassword);
    std::printf("%s\n", server.baseUrl().toUtf8().constData());
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
    });
    return app.exec();
}

struct LargeAccount {
    ServerProcess server;
    test::SyncEnv env{1.0};

    LargeAccount() {
        env.env->prefs->setString(SyncBaseUrlNotifier::kPreferenceKey, server.baseUrl());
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
        if (!waitForTask(env.sync().login(kEmail, kPassword)) ||
            !waitForTask(env.sync().setPasscode(QStringLiteral("e2e-pass"))))
            qFatal("sign-in failed");
        if (!QTest::qWaitFor([&] { return !env.sync().state().isSyncing; }, 120000))
            qFatal("the first sync did not end");
        waitForTask(env.sync().syncPlugin(QStringLiteral("drain")));
    }
};

void BM_FullSync(benchmark::State& state) {
    LargeAccount account;
    SyncNotifier& sync = account.env.sync();
    const std::optional<E2eeCredentials> c = sync.getActiveE2eeCredentials();
    if (!c) {
        state.SkipWithError("no passcode after sign-in");
        return;
    }
    const CloudDataResult<Todo> cloud = waitForTask(sync.fetchCloudTodos(c->email, c->passcode, c->salt));
    if (cloud.data.size() != 10000) {
        state.SkipWithError("the first sync did not push the tasks");
        return;
    }
    double rssGrowth = 0;
    qint64 stall = 0;
    const double start = residentMb();
    for (auto _ : state) {
        StallMeter meter;
        const SyncResult r = waitForTask(sync.syncNow());
        stall = std::max(stall, meter.longestMs());
        if (!r.success) state.SkipWithError(r.message.toStdString().c_str());
        QCoreApplication::processEvents();
        rssGrowth = std::max(rssGrowth, residentMb() - start);
    }
    reportHeap(state);
    state.counters["stall_ms"] = double(stall);
    state.counters["rss_growth_mb"] = rssGrowth;
}
BENCHMARK(BM_FullSync)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The allocator as the program sets it up.
    kv::tuneAllocator();
    if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) return serveAccount(argc, argv);
    return bench::runBenchmarks<QCoreApplication>(argc, argv);
}
