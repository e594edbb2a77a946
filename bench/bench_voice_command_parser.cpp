// Cost of the spoken command parser: every final transcript passes through the fast command test
// and, without an agent, the full parse, on the UI thread.
#include "bench_support.h"
#include "services/voice_command_parser.h"

#include <QCoreApplication>
#include <QStringList>
#include <benchmark/benchmark.h>

using namespace kv;

namespace {

/// `n` utterances of 5 to 200 characters mixing commands, creations, questions and dictation in
/// both languages.
QStringList mixedUtterances(int n) {
    const QStringList seeds{
        QStringLiteral("打开日历"),
        QStringLiteral("切换到仪表盘"),
        QStringLiteral("Switch to the Todo List"),
        QStringLiteral("dark mode please"),
        QStringLiteral("新建待办：明天上午十点给客户回电话确认合同细节"),
        QStringLiteral("Add a task: prepare the quarterly report for the board meeting"),
        QStringLiteral("记笔记 今天的会议讨论了三个问题，第一是预算，第二是人手，第三是时间表"),
        QStringLiteral("查一下日历上明天有什么安排"),
        QStringLiteral("帮我把上周没有完成的任务都整理一下然后告诉我最重要的三件事"),
        QStringLiteral("Remind me to buy milk, eggs and bread on the way home tomorrow evening"),
    };
    const QString filler = QStringLiteral("然后还有一些补充说明 and some more words to dictate ");
    QStringList out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        QString text = seeds.at(i % seeds.size());
        const int target = 5 + (i * 37) % 196; // 5 … 200 characters
        while (text.size() < target) text += filler;
        out << text.left(target);
    }
    return out;
}

} // namespace

// Both operations over 10,000 mixed utterances (the patterns are compiled before the loop).
static void BM_ParseTenThousandUtterances(benchmark::State& state) {
    const QStringList utterances = mixedUtterances(10000);
    VoiceCommandParser::parse(QStringLiteral("warm up"));
    for (auto _ : state) {
        int commands = 0;
        for (const QString& text : utterances) {
            if (VoiceCommandParser::parseFastUiCommand(text)) ++commands;
            benchmark::DoNotOptimize(VoiceCommandParser::parse(text));
        }
        benchmark::DoNotOptimize(commands);
    }
}
BENCHMARK(BM_ParseTenThousandUtterances)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return kv::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
