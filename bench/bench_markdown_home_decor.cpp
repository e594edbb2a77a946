// The notes home decoration with a 3 MiB picture stored inline in the preferences: UI-thread time
// of a decoration change, and of a small preference written while the picture is stored.
#include "bench_support.h"
#include "platform/async.h"
#include "platform/preference_store.h"
#include "providers/markdown_home_decor_provider.h"
#include "providers/shared_preferences_provider.h"
#include "providers/sync_provider.h"

#include <QCoreApplication>
#include <QRandomGenerator>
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

QString pictureBase64(qsizetype rawBytes) {
    QByteArray bytes(rawBytes, Qt::Uninitialized);
    QRandomGenerator rng(7);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(rng.bounded(256));
    return QString::fromLatin1(bytes.toBase64());
}

struct Env {
    QTemporaryDir dir;
    ProviderContainer container;
    PreferenceStore* prefs = nullptr;
    explicit Env(bool withPicture) {
        auto store = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("preferences.json")));
        prefs = store.get();
        container.overrideWithValue(sharedPreferencesProvider, std::move(store));
        // A few ordinary settings beside the decoration.
        for (int i = 0; i < 50; ++i)
            kv::waitForTask(
                prefs->setString(QStringLiteral("setting_%1").arg(i), QStringLiteral("value %1").arg(i)));
        if (withPicture) {
            auto& decor = container.read(markdownHomeDecorProvider);
            kv::waitForTask(decor.update(decor.state().copyWith(
                {.emblemKind = MdHomeEmblemKind::image, .emblemImage = pictureBase64(3 * 1024 * 1024)})));
        }
        prefs->flush();
    }
};

// UI-thread CPU time of one decoration change (a new motto) while a 3 MiB picture is part of it:
// the call up to its first wait (new state, JSON text, the store's publish) plus the completion.
void BM_DecorChangeWith3MiBPicture(benchmark::State& state) {
    Env env(true);
    auto& decor = env.container.read(markdownHomeDecorProvider);
    int i = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        auto change = decor.update(decor.state().copyWith({.motto = QStringLiteral("座右铭 %1").arg(i++)}));
        kv::waitForTask(std::move(change));
        state.SetIterationTime(threadCpuSeconds() - start);
    }
    env.prefs->flush();
    state.counters["stored_chars"] =
        double(env.prefs->getString(MarkdownHomeDecorNotifier::kPreferenceKey)->size());
}
BENCHMARK(BM_DecorChangeWith3MiBPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// UI-thread CPU time of one bool preference written (until the file holds it), with and without the
// decoration's 3 MiB picture in the same store.
void BM_BoolPreferenceWrite(benchmark::State& state) {
    Env env(state.range(0) != 0);
    bool value = false;
    for (auto _ : state) {
        value = !value;
        const double start = threadCpuSeconds();
        auto write = env.prefs->setBool(QStringLiteral("bench_flag"), value);
        kv::waitForTask(std::move(write));
        state.SetIterationTime(threadCpuSeconds() - start);
    }
}
BENCHMARK(BM_BoolPreferenceWrite)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50);

} // namespace

int main(int argc, char** argv) {
    return kv::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
