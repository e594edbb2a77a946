// The AI sheet's conversation with a long history, measured on the real sheet in a window.
//
// BM_OpenLongSession: a session of 10,000 stored messages (questions, markdown answers, some with
// reasoning); the time from opening the sheet to the conversation's list having been painted at
// its end.
// BM_ScrollStep: in that session, one wheel step (120 px) up the list, from the wheel event to the
// list painted at its new place (rows that come into view are built, the others only counted).
// BM_StreamIntoLongSession: an answer of 20,000 characters in 2,000 pieces (the server writes one
// piece every 2 ms) into the live bubble below the 10,000 messages; the window thread's CPU time
// per piece, from the request read to the answer stored. "stored_rows_built" counts rows of
// stored messages built while the answer streamed (none should be).
#include "bench_support.h"
#include "ai_sheet_bench_support.h"
#include "core/pellum_ai_sheet_state.h"
#include "platform/bottom_sheet.h"
#include "providers/ai_session_provider.h"
#include "screens/ai_bottom_sheet.h"
#include "screens/ai_sheet_conversation_view.h"
#include "widgets/windowed_row_list.h"

#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <benchmark/benchmark.h>

using namespace kv;
using namespace kv::bench;

namespace {

constexpr int kMessages = 10000;

/// The stored form of one session of `count` messages.
QString longSession(int count) {
    Json messages = Json::array();
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            messages.push_back(Json{{"role", "user"},
                                    {"content", QStringLiteral("第 %1 个问题：下周的安排怎么排比较好？").arg(i).toStdString()}});
            continue;
        }
        std::string answer = "好的，建议如下：\n\n1. **周一** 整理需求\n2. 周三前完成 `评审`\n3. 周五复盘\n\n> 记得留出缓冲时间。";
        if (i % 10 == 1) answer = "<think>先看优先级，再看时间。</think>" + answer;
        Json message{{"role", "assistant"}, {"content", answer}};
        if (i % 6 == 3) message["thinking"] = "考虑用户的日程。";
        messages.push_back(std::move(message));
    }
    const Json session{{"id", "session_1"},
                       {"title", "长会话"},
                       {"createdAt", "2026-01-01T10:00:00.000"},
                       {"updatedAt", "2026-01-01T10:00:00.000"},
                       {"messages", std::move(messages)}};
    return QString::fromStdString(Json::array({session}).dump());
}

/// A sheet not yet open on a container whose stored session holds `count` messages (read now).
struct LongSheet : Sheet {
    LongSheet() : Sheet(false) {
        waitForTask(container.read(sharedPreferencesProvider).setString(AISessionNotifier::kPrefKey, longSession(kMessages)));
        (void)container.read(aiSessionProvider).state();
    }
    WindowedRowList* list() const { return sheet->conversation()->messageList(); }
    /// Closes the sheet and waits until it is gone.
    void closeSheet() {
        QPointer<BottomSheet> bottom = BottomSheet::of(sheet);
        if (bottom) bottom->close();
        until([&] { return !bottom; });
        sheet = nullptr;
    }
};

void BM_OpenLongSession(benchmark::State& state) {
    LongSheet s;
    for (auto _ : state) {
        PaintWatch watch;
        const qint64 start = nowNs();
        s.open();
        s.list()->viewport()->installEventFilter(&watch);
        s.until([&] { return watch.paintedNs != 0 && s.list()->isAtEnd(); });
        state.SetIterationTime(double(watch.paintedNs - start) / 1e9);
        s.list()->viewport()->removeEventFilter(&watch);
        s.closeSheet();
    }
    state.counters["messages"] = kMessages;
}
BENCHMARK(BM_OpenLongSession)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ScrollStep(benchmark::State& state) {
    LongSheet s;
    s.open();
    s.until([&] { return s.list()->isAtEnd() && s.list()->verticalScrollBar()->maximum() > 0; });
    QWidget* viewport = s.list()->viewport();
    const QPoint at = viewport->rect().center();
    for (auto _ : state) {
        if (s.list()->verticalScrollBar()->value() == 0) s.list()->scrollToEnd();
        const qint64 start = nowNs();
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        viewport->repaint();
        state.SetIterationTime(double(nowNs() - start) / 1e9);
    }
}
BENCHMARK(BM_ScrollStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

void BM_StreamIntoLongSession(benchmark::State& state) {
    LongSheet s;
    s.open();
    constexpr int kPieces = 2000;
    int builtWhileStreaming = 0;
    qsizetype answerChars = 0;
    for (auto _ : state) {
        OneRequestServer server(kPieces, false, 2000);
        server.start();
        while (server.port == 0)
            std::this_thread::yield();
        s.pointAt(server.port);
        s.sheet->_sendMessage(QStringLiteral("讲个长故事"));
        s.until([&] { return server.requestReadNs != 0; });
        const int builtBefore = s.sheet->conversation()->builtMessageRows();
        int builtAtLastPiece = builtBefore;
        auto connection = QObject::connect(&s.sheet->state(), &PellumAiSheetState::liveChanged, [&] {
            if (s.sheet->state().isGenerating()) builtAtLastPiece = s.sheet->conversation()->builtMessageRows();
        });
        const qint64 cpuStart = threadCpuNs();
        s.until([&] { return !s.sheet->state().isGenerating(); });
        const qint64 cpu = threadCpuNs() - cpuStart;
        QObject::disconnect(connection);
        builtWhileStreaming += builtAtLastPiece - builtBefore;
        state.SetIterationTime(double(cpu) / 1e9 / kPieces);
        server.wait();
        answerChars = s.container.read(aiSessionProvider).state().activeSession().messages.back().content().size();
        // Back to the long session for the next round.
        s.container.read(aiSessionProvider).truncateMessagesFrom(kMessages);
    }
    state.counters["pieces"] = kPieces;
    state.counters["answer_chars"] = double(answerChars);
    state.counters["stored_rows_built"] = builtWhileStreaming;
}
BENCHMARK(BM_StreamIntoLongSession)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return kv::bench::runBenchmarks<QApplication>(argc, argv);
}
