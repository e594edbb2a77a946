// The floating copilot's streamed answer, measured on the real view in a window against a server
// on its own thread (so that writing the pieces costs the window's thread nothing).
//
// BM_CopilotStreamedPieces: 2,000 pieces streamed as fast as the server writes them into the open
// panel; the window thread's CPU time per piece (decoding, the partial answer, the redraws of the
// streaming bubble coalesced to one a frame, the finished message's row).
// BM_CopilotPacedPieces: the same 2,000 pieces written 1 ms apart, so that nearly every piece
// arrives on its own turn of the event loop; the window thread's CPU time per piece.
#include "bench_support.h"
#include "ai_sheet_bench_support.h"
#include "plugins/copilot/core/copilot_chat.h"
#include "plugins/copilot/floating_copilot_view.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <thread>

using namespace kv;
using namespace kv::bench;

namespace {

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
    return kv::bench::runBenchmarks<QApplication>(argc, argv);
}
