// The AI sheet's turns, measured on the real sheet in a window against a server on its own
// thread (so that reading the request costs the window's thread nothing).
//
// BM_SendToRequestWritten: a send in a session of 200 messages whose 10 stored images are 5 MB
// files; the time is the window thread's CPU time from the send to the server having read the
// whole request (images read and encoded on a worker, the body built, the request handed to the
// network thread). "wall_ms" is the elapsed time of the same span.
// BM_FirstPieceOnScreen: a server that answers at once with one piece and holds the stream open;
// the time from the piece reaching the sheet's state to the live bubble's answer being painted
// with it.
// BM_StreamedPieces: 2,000 pieces streamed as fast as the server writes them; the window
// thread's CPU time per piece (decoding, the live fields, the coalesced redraws).
#include "bench_support.h"
#include "ai_sheet_bench_support.h"
#include "core/pellum_ai_sheet_state.h"
#include "providers/ai_session_provider.h"
#include "screens/ai_bottom_sheet.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <thread>

using namespace kv;
using namespace kv::bench;

namespace {

/// A 200-message session in which 10 user messages carry a stored 5 MB image.
void fillHeavySession(ProviderContainer& container, const QTemporaryDir& dir) {
    auto& sessions = container.read(aiSessionProvider);
    QByteArray noise(5 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator random(11);
    random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    for (int i = 0; i < 200; ++i) {
        const bool user = i % 2 == 0;
        std::optional<QList<AIAttachment>> attachments;
        if (user && i % 20 == 0) {
            AIAttachment a;
            a.id = QStringLiteral("img%1").arg(i);
            a.type = AIAttachmentType::image;
            a.name = QStringLiteral("photo%1.jpg").arg(i);
            a.mimeType = QStringLiteral("image/jpeg");
            a.localPath = dir.filePath(a.name);
            a.sizeBytes = noise.size();
            QFile f(*a.localPath);
            f.open(QIODevice::WriteOnly);
            f.write(noise);
            attachments = QList<AIAttachment>{a};
        }
        sessions.addMessageToActive(user ? QStringLiteral("user") : QStringLiteral("assistant"),
                                    QStringLiteral("第 %1 条消息：关于项目安排的讨论，包括时间和优先级。").arg(i),
                                    attachments);
    }
}

void BM_SendToRequestWritten(benchmark::State& state) {
    Sheet s;
    fillHeavySession(s.container, s.dir);
    // The filled conversation is laid out and painted before the first send is measured.
    s.settle();
    double wallMs = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        OneRequestServer server(1);
        server.start();
        while (server.port == 0)
            std::this_thread::yield();
        s.pointAt(server.port);
        const qint64 wallStart = nowNs();
        const qint64 cpuStart = threadCpuNs();
        s.sheet->_sendMessage(QStringLiteral("继续说"));
        s.until([&] { return server.requestReadNs != 0; });
        const qint64 cpu = threadCpuNs() - cpuStart;
        wallMs += double(server.requestReadNs - wallStart) / 1e6;
        bytes = server.requestBytes;
        state.SetIterationTime(double(cpu) / 1e9);
        s.until([&] { return !s.sheet->state().isGenerating(); });
        server.wait();
        // Back to 200 messages for the next round.
        s.container.read(aiSessionProvider).truncateMessagesFrom(200);
    }
    state.counters["wall_ms"] = wallMs / double(state.iterations());
    state.counters["request_MB"] = double(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SendToRequestWritten)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FirstPieceOnScreen(benchmark::State& state) {
    Sheet s;
    for (auto _ : state) {
        OneRequestServer server(1, true);
        server.start();
        while (server.port == 0)
            std::this_thread::yield();
        s.pointAt(server.port);
        PaintWatch watch;
        QPointer<QWidget> answer;
        qint64 arrived = 0;
        auto connection = QObject::connect(&s.sheet->state(), &PellumAiSheetState::liveChanged, [&] {
            if (arrived == 0 && !s.sheet->state().liveAnswer().isEmpty()) {
                arrived = nowNs();
                watch.paintedNs = 0;
            }
        });
        s.sheet->_sendMessage(QStringLiteral("你好"));
        // The live bubble is made when the turn starts; its answer shows with the first piece.
        s.until([&] {
            if (!answer) {
                for (QWidget* w : s.window.findChildren<QWidget*>(QStringLiteral("kalmo_ai_live_answer")))
                    if (w->parentWidget() && w->parentWidget()->isVisible()) answer = w;
                if (answer) answer->installEventFilter(&watch);
            }
            return arrived != 0 && watch.paintedNs != 0;
        });
        QObject::disconnect(connection);
        state.SetIterationTime(double(watch.paintedNs - arrived) / 1e9);
        if (answer) answer->removeEventFilter(&watch);
        s.sheet->state()._stopStreaming();
        server.wait();
    }
}
BENCHMARK(BM_FirstPieceOnScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StreamedPieces(benchmark::State& state) {
    Sheet s;
    constexpr int kPieces = 2000;
    for (auto _ : state) {
        OneRequestServer server(kPieces);
        server.start();
        while (server.port == 0)
            std::this_thread::yield();
        s.pointAt(server.port);
        s.sheet->_sendMessage(QStringLiteral("讲个长故事"));
        s.until([&] { return server.requestReadNs != 0; });
        const qint64 cpuStart = threadCpuNs();
        s.until([&] { return !s.sheet->state().isGenerating(); });
        const qint64 cpu = threadCpuNs() - cpuStart;
        state.SetIterationTime(double(cpu) / 1e9 / kPieces);
        server.wait();
    }
    state.counters["pieces"] = kPieces;
}
BENCHMARK(BM_StreamedPieces)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return kv::bench::runBenchmarks<QApplication>(argc, argv);
}
