// The notes store's rescan over 10,000 notes in 200 folders, and storing a 12-megapixel photo
// as a note image (compression on a worker) with the longest UI-thread stall while it runs.
#include "bench_notes_tree.h"
#include "bench_support.h"
#include "platform/async.h"
#include "platform/preference_store.h"
#include "providers/markdown_provider.h"
#include "providers/shared_preferences_provider.h"
#include "providers/workspace_provider.h"
#include "services/markdown_media_service.h"
#include "services/secure_storage_service.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace kv;

namespace {

using bench::NotesTree;

// One rescan of the whole tree (warm file-system cache): listing, tree building, sorting by
// modification time and publishing the state.
void BM_LoadFiles10kNotes(benchmark::State& state) {
    NotesTree tree(200, 50);
    for (auto _ : state)
        waitForTask(tree.md->loadFiles());
    state.counters["notes"] = static_cast<double>(tree.md->state().files.size());
}
BENCHMARK(BM_LoadFiles10kNotes)->Unit(benchmark::kMillisecond)->Iterations(20);

QByteArray photoJpeg() {
    QImage img(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator rng(3);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int n = static_cast<int>(rng.bounded(24));
            line[x] = qRgb((x / 16 + n) & 0xff, (y / 12 + n) & 0xff, ((x + y) / 28 + n) & 0xff);
        }
    }
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "jpeg", 92);
    return out;
}

// saveImageBytes of a 4000x3000 photo: wall time until the asset is stored, and the longest gap
// between two ticks of a 1 ms UI-thread timer meanwhile (the UI-thread stall).
void BM_SaveImageBytes12MP(benchmark::State& state) {
    QTemporaryDir vault;
    const QByteArray photo = photoJpeg();
    qint64 worstGapMs = 0;
    for (auto _ : state) {
        MarkdownMediaService media; // an empty cache each time
        QDir(vault.filePath(QStringLiteral(".assets"))).removeRecursively();
        QElapsedTimer sinceTick;
        qint64 gap = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] { gap = std::max(gap, sinceTick.restart()); });
        sinceTick.start();
        ticker.start();
        const auto saved = waitForTask(
            media.saveImageBytes(QStringLiteral("a/n.md"), QStringLiteral("photo.jpg"), photo, vault.path()));
        ticker.stop();
        gap = std::max(gap, sinceTick.elapsed());
        worstGapMs = std::max(worstGapMs, gap);
        benchmark::DoNotOptimize(saved.bytes.size());
    }
    state.counters["max_ui_gap_ms"] = static_cast<double>(worstGapMs);
    state.counters["input_kb"] = static_cast<double>(photo.size()) / 1024.0;
}
BENCHMARK(BM_SaveImageBytes12MP)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    return kv::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
