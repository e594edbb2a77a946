// Cost of the block editor's two hot paths in a long note: a keystroke (the text change and the
// whole note written back and handed to the host) and an Enter (history snapshot, split, write).
#include "bench_support.h"
#include "plugins/markdown/core/pellum_block_editor_state.h"

#include <QCoreApplication>
#include <QStringList>
#include <benchmark/benchmark.h>

using namespace kv;

namespace {

/// A note of about `blocks` blocks: paragraphs, headings, list items, to-dos and quotes.
QString noteOfBlocks(int blocks) {
    QStringList out;
    for (int i = 0; i < blocks; ++i) {
        switch (i % 10) {
        case 0:
            out << QStringLiteral("## 第 %1 节 Section").arg(i) << "";
            break;
        case 1:
        case 2:
            out << QStringLiteral("这是一段正文，包含 **加粗** 与 `code`。Some English text %1.").arg(i)
                << "";
            break;
        case 3:
        case 4:
            out << QStringLiteral("- 列表项 item %1").arg(i);
            break;
        case 5:
            out << QStringLiteral("- [ ] 待办 task %1").arg(i);
            break;
        case 6:
            out << QStringLiteral("%1. step").arg(i % 9 + 1);
            break;
        case 7:
            out << "" << QStringLiteral("> quoted %1").arg(i) << "";
            break;
        default:
            out << QStringLiteral("Plain paragraph %1 with a few words.").arg(i) << "";
            break;
        }
    }
    return out.join(u'\n');
}

struct Editor {
    PellumBlockEditorState state;
    QString last;
    Editor() {
        PellumBlockEditor p;
        p.markdown = noteOfBlocks(5000);
        p.onChanged = [this](const QString& md) { last = md; };
        state.start(p);
    }
    int middle() const { return int(state.blocks().size() / 2 + 1); }
};

} // namespace

static void BM_KeystrokeIn5000Blocks(benchmark::State& st) {
    Editor e;
    const int i = e.middle();
    const QString base = e.state.blocks()[i].text();
    st.counters["blocks"] = double(e.state.blocks().size());
    bool odd = false;
    for (auto _ : st) {
        const QString text = odd ? base : base + QStringLiteral("x");
        odd = !odd;
        e.state.editBlock(i, TextEditingValue::withCaret(text, text.size()));
        benchmark::DoNotOptimize(e.last);
    }
}
BENCHMARK(BM_KeystrokeIn5000Blocks)->Unit(benchmark::kMillisecond);

static void BM_EnterIn5000Blocks(benchmark::State& st) {
    Editor e;
    const int i = e.middle();
    const QString id = e.state.blocks()[i].id();
    e.state.focusBlock(id);
    QCoreApplication::processEvents();
    PellumKeyEvent enter;
    enter.key = Qt::Key_Return;
    for (auto _ : st) {
        e.state.handleBlockKeyEvent(id, enter);
        st.PauseTiming();
        e.state.undo(); // back to the same note for the next round
        QCoreApplication::processEvents();
        e.state.focusBlock(id);
        QCoreApplication::processEvents();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_EnterIn5000Blocks)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return kv::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
