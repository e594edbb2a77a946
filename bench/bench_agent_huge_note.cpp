// The agent writes a huge note while the notes pane is on screen.
// - BM_AgentCreates8_5MNoteStall: the longest time the window's thread is kept from its event
//   loop (`longest_hold_ms`, a 2 ms timer's longest gap; `busiest_ms`, the thread's own processor
//   time within that gap) from the agent's notes tool starting to write an 8,500,000-character
//   note until the pane has settled half a second later. `opened` says whether the pane shows the
//   new note afterwards (0: the note the person had open stays open). Iteration time is the
//   longest hold.
// - BM_Open8_5MNoteStall: the same hold while the person opens that note in the pane, steps
//   into it and types a key (from the store's open call until the pane has settled half a second
//   after the key).
// Run under QT_QPA_PLATFORM=offscreen.

#include "bench_notes_tree.h"
#include "bench_support.h"
#include "plugins/markdown/editor/pellum_block_editor_view.h"
#include "plugins/markdown/markdown_workspace_widget.h"
#include "providers/locale_provider.h"
#include "services/agent/tool_registry.h"
#include "stall_meter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

using namespace kv;

namespace {

constexpr qsizetype kNoteChars = 8'500'000;

/// An 8,500,000-character note: lines of prose and markdown, Chinese among them.
std::string hugeNote() {
    std::string out;
    out.reserve(std::size_t(kNoteChars) * 2);
    qsizetype chars = 0;
    for (int i = 0; chars < kNoteChars; ++i) {
        const QString line = (i % 5 == 0 ? QStringLiteral("## 第 %1 节 Section\n")
                                         : QStringLiteral("Line %1: plain text with *emphasis* and 一些中文内容。\n"))
                                 .arg(i);
        const QString cut = line.left(kNoteChars - chars);
        chars += cut.size();
        out += cut.toStdString();
    }
    return out;
}

void BM_AgentCreates8_5MNoteStall(benchmark::State& state) {
    bench::NotesTree tree(10, 10);
    tree.container.read(localeProvider).setLocale(QStringLiteral("en"));
    QWidget window;
    window.resize(1280, 720);
    auto* pane = new MarkdownWorkspaceWidget(tree.container, &window);
    pane->setGeometry(window.rect());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) qFatal("the window was not shown");
    const QString minePath = tree.dir.filePath(QStringLiteral("文件夹 0/笔记 0.md"));
    waitForTask(tree.md->setActiveFile(NoteFile{minePath, {}, QStringLiteral("文件夹 0/笔记 0.md")}));
    QCoreApplication::processEvents();
    const AgentToolPtr tool = tree.container.read(toolRegistryProvider).value().getTool("markdown_write_document");
    if (!tool) {
        state.SkipWithError("no notes tool");
        return;
    }
    const std::string body = hugeNote();
    double worst = 0;
    double busiest = 0;
    int opened = 0;
    int n = 0;
    for (auto _ : state) {
        Json args{{"fileName", QStringLiteral("巨大笔记 %1").arg(n++).toStdString()},
                  {"content", body},
                  {"mode", "create_new"}};
        bench::StallMeter meter;
        meter.start();
        const ToolExecutionResult result = waitForTask(tool->execute(std::move(args)));
        // What the pane does with the new note, if anything, happens in the moments after.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        meter.stop();
        if (!result.success) state.SkipWithError("the note was not written");
        state.SetIterationTime(meter.longestMs() / 1000.0);
        worst = std::max(worst, meter.longestMs());
        busiest = std::max(busiest, meter.busiestMs());
        opened = tree.md->state().activeFile && tree.md->state().activeFile->path != minePath ? 1 : 0;
        // The next write starts from the person's note again.
        state.PauseTiming();
        waitForTask(tree.md->setActiveFile(NoteFile{minePath, {}, QStringLiteral("文件夹 0/笔记 0.md")}));
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_hold_ms"] = worst;
    state.counters["busiest_ms"] = busiest;
    state.counters["opened"] = opened;
}
BENCHMARK(BM_AgentCreates8_5MNoteStall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Open8_5MNoteStall(benchmark::State& state) {
    bench::NotesTree tree(10, 10);
    tree.container.read(localeProvider).setLocale(QStringLiteral("en"));
    const QString hugePath = tree.dir.filePath(QStringLiteral("huge.md"));
    {
        QFile f(hugePath);
        const std::string body = hugeNote();
        if (f.open(QIODevice::WriteOnly)) f.write(body.data(), qint64(body.size()));
    }
    waitForTask(tree.md->loadFiles());
    QWidget window;
    window.resize(1280, 720);
    auto* pane = new MarkdownWorkspaceWidget(tree.container, &window);
    pane->setGeometry(window.rect());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) qFatal("the window was not shown");
    const NoteFile mine{
        tree.dir.filePath(QStringLiteral("文件夹 0/笔记 0.md")), {}, QStringLiteral("文件夹 0/笔记 0.md")};
    waitForTask(tree.md->setActiveFile(mine));
    QCoreApplication::processEvents();
    double worst = 0;
    double busiest = 0;
    for (auto _ : state) {
        bench::StallMeter meter;
        meter.start();
        waitForTask(tree.md->setActiveFile(NoteFile{hugePath, {}, QStringLiteral("huge.md")}));
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The person steps into the note and types a key; it shows once the pane has settled again.
        PellumBlockEditorView* view = pane->blockEditorView();
        if (!view) {
            state.SkipWithError("the note is not shown");
            break;
        }
        view->enterEditor();
        if (QWidget* field = QApplication::focusWidget()) QTest::keyClick(field, Qt::Key_A);
        settle.restart();
        while (settle.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        meter.stop();
        state.SetIterationTime(meter.longestMs() / 1000.0);
        worst = std::max(worst, meter.longestMs());
        busiest = std::max(busiest, meter.busiestMs());
        state.PauseTiming();
        waitForTask(tree.md->setActiveFile(mine));
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_hold_ms"] = worst;
    state.counters["busiest_ms"] = busiest;
}
BENCHMARK(BM_Open8_5MNoteStall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return kv::bench::runBenchmarks<QApplication>(argc, argv);
}
