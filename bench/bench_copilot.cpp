// The floating copilot's streamed answer, measured on the real view in a window against a server
// on its own thread (so that writing the pieces costs the window's thread nothing).
//
// BM_CopilotStreamedPieces: 2,000 pieces streamed as fast as the server writes them into the open
// panel; the window thread's CPU time per piece (decoding, the partial answer, the redraws of the
// streaming bubble coalesced to one a frame, the finished message's row).
// BM_CopilotPacedPieces: the same 2,000 pieces written 1 ms apart, so that nearly every piece
// arrives on its own turn of the event loop; the window thread's CPU time per piece.
#include "ai_sheet_bench_support.h"
#include "plugins/copilot/core/copilot_chat.h"
#include "plugins/copilot/floating_copilot_view.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <thread>

using namespace kv;
using namespace kv::bench;

namespace {

/// A window with the copilot open, on a container of its own.
struct Copilot {
    QTemporaryDir dir;
    ProviderContainer container;
    TimeScale scale{0.0};
    QWidget window;
    FloatingCopilotView* view = nullptr;

    Copilot() {
        container.overrideWith(secureStorageProvider, [path = dir.path()](Ref&) {
            return std::make_unique<SecureStorageService>(path, QStringLiteral("bench"));
        });
        container.overrideWithValue(sharedPreferencesProvider, std::make_unique<PreferenceStore>());
        waitForTask(container.read(aiConfigProvider).ensureLoaded());
        window.resize(1280, 720);
        TimeScale::attach(&window, &scale);
        view = new FloatingCopilotView(container, &window);
        view->setGeometry(window.rect());
        window.show();
        view->expand();
        QCoreApplication::processEvents();
    }
    void pointAt(quint16 port) {
        AIConfig config;
        config.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
        config.useOfficialKey = false;
        config.apiKey = QStringLiteral("k");
        config.modelName = QStringLiteral("m");
        waitForTask(container.read(aiConfigProvider).updateConfig(config));
    }
    template <class F> void until(F done) {
        QTimer tick;
        tick.start(50);
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
};

void runPieces(benchmark::State& state, int gapUs) {
    Copilot c;
    constexpr int kPieces = 2000;
    int redraws = 0;
    for (auto _ : state) {
        c.view->chat().clear();
        OneRequestServer server(kPieces, false, gapUs);
        server.start();
        while (server.port == 0)
            std::this_thread::yield();
        c.pointAt(server.port);
        const int before = c.view->liveRedraws();
        c.view->send(QStringLiteral("讲个长故事"));
        c.until([&] { return server.requestReadNs != 0; });
        const qint64 cpuStart = threadCpuNs();
        c.until([&] { return !c.view->chat().isStreaming(); });
        // The finished answer's row is built and laid out too.
        QCoreApplication::processEvents();
        const qint64 cpu = threadCpuNs() - cpuStart;
        state.SetIterationTime(double(cpu) / 1e9 / kPieces);
        redraws = c.view->liveRedraws() - before;
        server.wait();
    }
    state.counters["pieces"] = kPieces;
    state.counters["redraws"] = redraws;
}

void BM_CopilotStreamedPieces(benchmark::State& state) { runPieces(state, 0); }
void BM_CopilotPacedPieces(benchmark::State& state) { runPieces(state, 1000); }

BENCHMARK(BM_CopilotStreamedPieces)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);
BENCHMARK(BM_CopilotPacedPieces)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
