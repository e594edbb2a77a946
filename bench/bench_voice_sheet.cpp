// The voice sheet on the UI thread. (1) A streaming session: 600 partial transcripts from a
// recognition server on 127.0.0.1 that runs on a thread of its own, one every 25 ms (a minute of
// speech at ten partials a second, sent four times as fast), each received by the session,
// applied by the sheet's state and shown in the live panel. Reports the main thread's CPU time per
// partial (goal: under 4 ms). (2) One frame of the orb's glow: the pulse moves and the orb and the
// live panel's dot repaint (goal: under 2 ms).

#include "bench_support.h"
#include "core/voice_sheet_state.h"
#include "recognition_server_thread.h"
#include "screens/voice_control_sheet.h"
#include "support/voice_sheet_env.h"
#include "widgets/voice_orb_button.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVariantAnimation>
#include <benchmark/benchmark.h>

using namespace kv;
using namespace kv::test;
using kv::bench::RecognitionServerThread;
using kv::bench::threadCpuMs;

namespace {

constexpr int kPartials = 600;
constexpr int kIntervalMs = 25;

/// Sends `kPartials` growing partials from the server's thread, one every `kIntervalMs`.
void sendPartials(RecognitionServerThread& server) {
    server.run([&server] {
        auto* timer = new QTimer(server.context());
        auto sent = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, [&server, timer, sent] {
            if (*sent >= kPartials) {
                timer->stop();
                return;
            }
            ++*sent;
            QString text;
            for (int i = 0; i < *sent / 4 + 1; ++i)
                text += QStringLiteral("语音");
            server.server().sendText(QString::fromStdString(
                Json{{"type", "partial"}, {"text", text.toStdString()}, {"chunk_ms", 40}}.dump()));
        });
        timer->start(kIntervalMs);
    });
}

struct Screen {
    VoiceSheetEnv env{Engine::streaming};
    QWidget window;
    VoiceControlSheet* sheet = nullptr;

    explicit Screen(const QString& streamAddress = {}) {
        env.c().read(timeScaleProvider).setFactor(1.0);
        if (!streamAddress.isEmpty()) {
            const AIConfig config = env.c().read(aiConfigProvider).state();
            waitForTask(env.c()
                            .read(aiConfigProvider)
                            .updateConfig(config.copyWith({.asrStreamUrl = streamAddress})));
        }
        window.resize(900, 720);
        window.show();
        sheet = showVoiceControlSheet(env.c(), &window);
    }
};

void BM_PartialsToLivePanel(benchmark::State& state) {
    for (auto _ : state) {
        RecognitionServerThread server;
        Screen screen(server.address());
        VoiceSheetState& st = screen.sheet->state();
        QElapsedTimer wait;
        wait.start();
        while (!st.listening() && wait.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!st.listening()) {
            state.SkipWithError("the sheet did not start listening");
            return;
        }
        auto* transcript = screen.sheet->findChild<QLabel*>(QStringLiteral("voice_transcript"));
        QString last;
        for (int i = 0; i < kPartials / 4 + 1; ++i)
            last += QStringLiteral("语音");
        const double cpu0 = threadCpuMs();
        sendPartials(server);
        wait.restart();
        // The event loop waits for the server; the sheet repaints what changed through its own
        // update requests.
        QEventLoop loop;
        QObject::connect(&st, &VoiceSheetState::changed, &loop, [&] {
            if (st.transcript() == last) QTimer::singleShot(100, &loop, &QEventLoop::quit);
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpuMs = threadCpuMs() - cpu0;
        if (transcript->text() != last) {
            state.SkipWithError("not every partial arrived");
            return;
        }
        state.counters["ui_cpu_ms_per_partial"] = cpuMs / kPartials;
        state.counters["wall_s"] = wait.elapsed() / 1000.0;
        state.SetIterationTime(cpuMs / 1000.0);
    }
}

void BM_GlowFrame(benchmark::State& state) {
    Screen screen;
    VoiceSheetState& st = screen.sheet->state();
    // The glow frame does not need a capture: the pulse and the orb are driven directly.
    QVariantAnimation* pulse = screen.sheet->pulseAnimation();
    auto* orb = screen.sheet->findChild<VoiceOrbButton*>(QStringLiteral("voice_orb_btn"));
    QWidget* dot = screen.sheet->findChild<QWidget*>(QStringLiteral("voice_live_dot"));
    QElapsedTimer shown;
    shown.start();
    while (!orb->isVisible() && shown.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qWait(400); // the sheet's rise
    if (!orb->isVisible()) {
        state.SkipWithError("the orb is not shown");
        return;
    }
    orb->setMode(VoiceOrbButton::Mode::listening);
    dot->show();
    (void)st;
    pulse->setDuration(1400);
    int t = 0;
    for (auto _ : state) {
        t = (t + 16) % 1400;
        pulse->setCurrentTime(t);
        orb->repaint();
        dot->repaint();
    }
}

} // namespace

BENCHMARK(BM_PartialsToLivePanel)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlowFrame)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return kv::bench::runBenchmarks<QApplication>(argc, argv);
}
