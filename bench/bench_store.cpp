// The plugin store: unpacking a package, and reading the marketplace list.

#include "bench_support.h"
#include "core/store_catalog.h"
#include "platform/async.h"
#include "platform/provider_container.h"
#include "services/zip_plugin_service.h"
#include "support/test_env.h"
#include "support/test_zip.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

using namespace kv;

namespace {

/// A package of 2,000 files of 10 KB of random bytes (stored, not compressible): about 20 MB.
const QByteArray& largePackage() {
    // Built on the first call and then shared, so both arguments of the benchmark unpack the same
    // bytes; the fixed seed also keeps them equal from run to run.
    static const QByteArray bytes = [] {
        QList<test::ZipEntry> entries;
        QRandomGenerator rng(42);
        for (int i = 0; i < 2000; ++i) {
            QByteArray content(10 * 1024, Qt::Uninitialized);
            // fillRange() counts 32-bit words, not bytes: 10,240 bytes are 2,560 words, which fill
            // the uninitialized array exactly. A size that is not a multiple of 4 would leave its
            // last bytes unset.
            rng.fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
            // The remainder spreads the files over 20 folders of 100 each; file 37, for example,
            // becomes assets/dir17/file37.bin.
            entries.append({QStringLiteral("assets/dir%1/file%2.bin").arg(i % 20).arg(i), content});
        }
        return test::makeZip(entries);
    }();
    return bytes;
}

/// Extracts the package from the UI thread's event loop, as the installation does; reports the
/// longest time the event loop went without turning (a 1 ms timer measures it). Argument 0: the
/// documents folder on the temporary folder's disk; 1: in memory (/dev/shm), which leaves out the
/// flush of every file to the disk.
void BM_ExtractPackage(benchmark::State& state) {
    const bool inMemory = state.range(0) == 1;
    if (inMemory && !QDir(QStringLiteral("/dev/shm")).exists()) {
        state.SkipWithError("no /dev/shm");
        return;
    }
    // The pointer keeps the temporary folder alive until the function returns, when it is removed
    // together with its contents.
    auto home = inMemory ? std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/bench_store-XXXXXX"))
                         : std::make_unique<QTemporaryDir>();
    // On Unix, Qt takes the home folder from HOME, so it is redirected before the service is
    // created and before pluginsRoot() is asked for.
    qputenv("HOME", home->path().toUtf8());
    const QByteArray& package = largePackage();
    ZipPluginService service;
    qint64 worstStallMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 stall = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            // Ticks at 1, 2 and 40 ms give gaps of 1, 1 and 38, so the stall is 38. The first gap
            // counts from the start of the clock.
            stall = std::max(stall, now - last);
            last = now;
        });
        clock.start();
        ticker.start();
        const auto folder = waitForTask(service.extractZipToLocalSandbox(QStringLiteral("bench.pkg"), package));
        ticker.stop();
        if (!folder) state.SkipWithError("extraction failed");
        worstStallMs = std::max(worstStallMs, stall);
        state.PauseTiming();
        // Clears the unpacked files with the timer paused, so the next iteration does not write
        // over the results of this one and the removal is not measured.
        QDir(ZipPluginService::pluginsRoot()).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["package_MB"] = double(package.size()) / (1024 * 1024);
    state.counters["max_ui_stall_ms"] = double(worstStallMs);
}
BENCHMARK(BM_ExtractPackage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

QByteArray marketplaceList(int n) {
    QByteArray out = "{\"plugins\":[";
    for (int i = 0; i < n; ++i) {
        if (i) out += ',';
        // The first arg() replaces all the %1 markers at once and the second fills %2. Entry 3
        // thus gets the id community.p3, version 1.3.0, 3 downloads and the category ai; even
        // numbers get writing.
        out += QStringLiteral("{\"id\":\"community.p%1\",\"name\":\"插件 %1\",\"tagline\":\"一行介绍 %1\","
                              "\"description\":\"较长的介绍文字，说明这个插件能做什么 %1\",\"author\":\"Dev %1\","
                              "\"version\":\"1.%1.0\",\"category\":\"%2\",\"downloads\":%1,"
                              "\"download_url\":\"plugins_store/community.p%1.zip\",\"default_slot\":\"workspace\","
                              "\"permissions\":[\"Storage: Scoped\",\"Network: None\"]}")
                   .arg(i)
                   .arg(i % 2 ? QStringLiteral("ai") : QStringLiteral("writing"))
                   .toUtf8();
    }
    return out + "]}";
}

void BM_ParseMarketplaceList(benchmark::State& state) {
    // The text is built once ahead of the loop, so the timing covers applying the list and not
    // making it.
    const QByteArray body = marketplaceList(1000);
    test::TestContainer env;
    StoreCatalog& catalog = env->read(storeCatalogProvider);
    for (auto _ : state) {
        catalog.applyMarketplaceList(body, "application/json");
        benchmark::DoNotOptimize(catalog.dynamicItems().size());
    }
    state.counters["entries"] = double(catalog.dynamicItems().size());
}
BENCHMARK(BM_ParseMarketplaceList)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Test mode points the standard data, configuration and cache locations away from the user's
    // own, so it is switched on before anything asks for a path.
    QStandardPaths::setTestModeEnabled(true);
    return bench::runBenchmarks<QApplication>(argc, argv);
}
