// One hour of 16 kHz mono PCM (36,000 chunks of 100 ms, 115.2 MB) through a streaming recognition
// session to a recognition server on 127.0.0.1 that runs on a thread of its own, so the main
// thread holds only what the application's UI thread would: the session, its socket and the
// event loop. Reports the main thread's CPU time per chunk (goal: under 0.2 ms) and the growth of
// resident memory over the run (goal: flat, under 10 MB).

#include "platform/async.h"
#include "recognition_server_thread.h"
#include "services/streaming_asr_session.h"

#include <QCoreApplication>
#include <QFile>
#include <benchmark/benchmark.h>

using namespace kv;
using kv::bench::RecognitionServerThread;
using kv::bench::threadCpuMs;
using kv::test::RecognitionTestServer;

namespace {

constexpr int kChunkBytes = 3200; // 100 ms at 16 kHz, 16-bit, mono
constexpr int kChunks = 36000;    // one hour

qint64 residentBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * 4096 : 0;
}

void BM_StreamOneHourOfPcm(benchmark::State& state) {
    for (auto _ : state) {
        RecognitionServerThread server([](RecognitionTestServer& s) {
            s.replyOnEof(QStringLiteral("{\"type\":\"final\",\"text\":\"done\",\"segment_id\":1}"));
        });
        StreamingAsrSession session;
        StreamingAsrTranscriptAccumulator transcript;
        QObject::connect(&session, &StreamingAsrSession::events, &session,
                         [&](const StreamingAsrEvent& e) { transcript.applyEvent(e); });
        waitForTask(session.connect({}, server.address()));

        QByteArray pcm(kChunkBytes, '\0');
        for (int i = 0; i < kChunkBytes; ++i)
            pcm[i] = char((i * 37) & 0xff);
        double cpuMs = 0;
        qint64 rssStart = 0;
        qint64 rssPeak = 0;
        for (int i = 0; i < kChunks; ++i) {
            // The recorder hands over a new array per chunk.
            QByteArray chunk = pcm;
            chunk[0] = char(i & 0xff);
            const double t0 = threadCpuMs();
            session.sendAudioChunk(chunk);
            QCoreApplication::processEvents();
            cpuMs += threadCpuMs() - t0;
            // Keep at most about two seconds of audio in flight, as a live recorder would.
            if (i % 10 == 9) {
                while (server.bytesReceived() < qint64(i - 20) * kChunkBytes) {
                    const double t1 = threadCpuMs();
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                    cpuMs += threadCpuMs() - t1;
                }
            }
            if (i == kChunks / 10) rssStart = residentBytes();
            if (i > kChunks / 10 && i % 1000 == 0) rssPeak = std::max(rssPeak, residentBytes());
        }
        waitForTask(session.finish());
        const qint64 received = server.bytesReceived();
        if (received != qint64(kChunks) * kChunkBytes || transcript.combinedText() != u"done")
            state.SkipWithError("the server did not receive the whole hour or the final");
        rssPeak = std::max(rssPeak, residentBytes());
        state.counters["uiMsPerChunk"] = cpuMs / kChunks;
        state.counters["rssGrowthMB"] = double(rssPeak - rssStart) / (1024.0 * 1024.0);
        state.counters["MB"] = double(received) / 1e6;
    }
}
BENCHMARK(BM_StreamOneHourOfPcm)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
