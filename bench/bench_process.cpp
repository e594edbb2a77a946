// The real program started as a new process: from starting it to the first frame whose rows show
// the stored tasks (the program writes "kalmo_vessa: task rows drawn" when
// KALMO_VESSA_REPORT_ROWS_DRAWN is set), with an empty workspace and with 10,000 stored tasks,
// cold (the page cache dropped before each start) and warm. Each repetition is one separate start;
// the aggregates give the median.
#include "bench_support.h"
#include "models/todo.h"
#include "platform/preference_store.h"
#include "services/secure_storage_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <unistd.h>

using namespace kv;

namespace {

const QString kReportLine = QStringLiteral("kalmo_vessa: task rows drawn");

/// A home folder with the preferences (onboarding seen, the workspace) and, when asked, a tasks
/// file of `tasks` tasks.
struct Home {
    QTemporaryDir dir;
    QString workspace() const { return dir.filePath("workspace"); }

    explicit Home(int tasks) {
        QDir().mkpath(workspace());
        // The program's preference file: "preferences.json" in its application-data folder.
        const QString prefsPath = dir.filePath(".local/share/KalmoVessa/KalmoVessa/preferences.json");
        QDir().mkpath(QFileInfo(prefsPath).absolutePath());
        PreferenceStore prefs(prefsPath);
        prefs.setBool("has_seen_onboarding", true);
        prefs.setString("kalmo_vessa_workspace_path", workspace());
        if (tasks > 0) {
            SecureStorageService storage(workspace(), QStringLiteral("bench"));
            SecureStorageService::writeFileSync(storage.access(QStringLiteral("todos.enc")),
                                                Todo::encodeList(bench::plainTodos(tasks)));
        }
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.path());
        env.insert("XDG_DATA_HOME", dir.filePath(".local/share"));
        env.insert("XDG_CONFIG_HOME", dir.filePath(".config"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
        env.insert("KALMO_VESSA_STORAGE_PASSWORD", "bench");
        env.insert("KALMO_VESSA_REPORT_ROWS_DRAWN", "1");
        if (!env.contains("QT_QPA_PLATFORM")) env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }
};

bool dropPageCache() {
    ::sync();
    QFile f(QStringLiteral("/proc/sys/vm/drop_caches"));
    return f.open(QIODevice::WriteOnly) && f.write("3\n") == 2;
}

/// Starts the program and answers the seconds until it reports its first rows; negative when it
/// did not.
double startToRows(const Home& home) {
    QDir().mkpath(home.dir.filePath("runtime"));
    QProcess process;
    process.setProcessEnvironment(home.environment());
    process.setWorkingDirectory(home.dir.path());
    QElapsedTimer clock;
    clock.start();
    process.setReadChannel(QProcess::StandardError);
    process.start(QStringLiteral(KV_HOST_PROGRAM), {});
    QByteArray err;
    double seconds = -1;
    while (clock.elapsed() < 20000 && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(50);
        err += process.readAllStandardError();
        if (err.contains(kReportLine.toUtf8())) {
            seconds = double(clock.nsecsElapsed()) * 1e-9;
            break;
        }
    }
    process.terminate();
    if (!process.waitForFinished(15000)) process.kill();
    return seconds;
}

void BM_ProcessStartToRows(benchmark::State& state) {
    const int tasks = int(state.range(0));
    const bool cold = state.range(1) != 0;
    Home home(tasks);
    if (!cold) startToRows(home); // a first start warms the caches
    for (auto _ : state) {
        if (cold && !dropPageCache()) {
            state.SkipWithError("cannot drop the page cache (needs root)");
            break;
        }
        const double s = startToRows(home);
        if (s < 0) {
            state.SkipWithError("the program did not report its rows");
            break;
        }
        state.SetIterationTime(s);
    }
}

} // namespace

BENCHMARK(BM_ProcessStartToRows)
    ->ArgNames({"tasks", "cold"})
    ->Args({0, 0})
    ->Args({10000, 0})
    ->Args({0, 1})
    ->Args({10000, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return kv::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
