// Cost of the block editor's note format: the whole note is parsed into blocks when a note opens
// and written back to markdown on every keystroke.
#include "bench_support.h"
#include "utils/pellum_block_codec.h"

#include <QCoreApplication>
#include <QStringList>
#include <benchmark/benchmark.h>

using namespace kv;

namespace {

/// A note of `lines` lines mixing every block kind the way long notes do: mostly text and list
/// items, some headings, quotes, tasks, code, tables and blank lines, under a header.
QString longNote(int lines) {
    QStringList out{"---", "type: knowledge", "tags: [工作, notes]", "---", ""};
    int i = 0;
    while (out.size() < lines) {
        switch (i % 20) {
        case 0:
            out << QStringLiteral("## 第 %1 节 Section").arg(i) << "";
            break;
        case 1:
        case 2:
        case 3:
            out << QStringLiteral(
                       "这是一段较长的正文，包含 **加粗**、*斜体*、`code` 与 [链接](https://example.com/%1)。"
                       "Some English text follows to make the line realistic in length.")
                       .arg(i)
                << "";
            break;
        case 4:
        case 5:
        case 6:
            out << QStringLiteral("- 列表项 item %1").arg(i) << QStringLiteral("  - nested item %1").arg(i);
            break;
        case 7:
        case 8:
            out << QStringLiteral("%1. numbered step %1").arg(i % 9 + 1);
            break;
        case 9:
            out << QStringLiteral("- [ ] 待办 task %1").arg(i) << QStringLiteral("- [x] done %1").arg(i);
            break;
        case 10:
            out << QStringLiteral("> 引用 quoted line %1").arg(i) << "";
            break;
        case 11:
            out << "```cpp"
                << "int main() {" << QStringLiteral("    return %1;").arg(i) << "}"
                << "```";
            break;
        case 12:
            out << "| a | b |"
                << "|---|---|" << QStringLiteral("| %1 | x |").arg(i) << "";
            break;
        case 13:
            out << QStringLiteral("![图 %1](.assets/img_%1.png)").arg(i) << "---";
            break;
        default:
            out << QStringLiteral("Plain paragraph number %1 with a few words.").arg(i);
            break;
        }
        ++i;
    }
    out.resize(lines);
    return out.join(u'\n');
}

const QString& note() {
    static const QString text = longNote(10000);
    return text;
}

} // namespace

static void BM_ParseMarkdown10kLines(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(PellumBlockCodec::parseMarkdown(note()));
}
BENCHMARK(BM_ParseMarkdown10kLines)->Unit(benchmark::kMillisecond);

static void BM_SerializeBlocks10kLines(benchmark::State& state) {
    const QList<PellumBlock> blocks = PellumBlockCodec::parseMarkdown(note());
    state.counters["blocks"] = static_cast<double>(blocks.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(PellumBlockCodec::serializeBlocks(blocks));
}
BENCHMARK(BM_SerializeBlocks10kLines)->Unit(benchmark::kMillisecond);

// What an unfocused row pays to lay out its text.
static void BM_InlinePreviewSpans(benchmark::State& state) {
    const QString line =
        QStringLiteral("这是一段较长的正文，包含 **加粗**、*斜体*、`code` 与 [链接](https://example.com)。");
    for (auto _ : state)
        benchmark::DoNotOptimize(PellumBlockCodec::buildInlinePreviewSpans(line, {}, false));
}
BENCHMARK(BM_InlinePreviewSpans)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return kv::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
