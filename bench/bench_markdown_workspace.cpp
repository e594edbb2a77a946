// The notes pane: opening a 10,000-line note (about 500 KB) in each of the three modes, from the
// store's open call (the file read included) to the pane's first paint of it. Between runs the
// pane shows a small note. Run under QT_QPA_PLATFORM=offscreen.

#include "bench_notes_tree.h"
#include "bench_support.h"
#include "plugins/markdown/markdown_workspace_widget.h"
#include "providers/locale_provider.h"

#include <QApplication>

using namespace kv;

namespace {

// Builds exactly `lines` lines, joined without a trailing newline, as UTF-8. Indexes 5 to 7 of
// every eight fall to the default, so 10,000 lines hold 3,750 paragraphs and 1,250 of each other
// kind.
QByteArray longNote(int lines) {
    QStringList out;
    for (int i = 0; i < lines; ++i) {
        switch (i % 8) {
        case 0:
            out << QStringLiteral("## 第 %1 节 Section").arg(i);
            break;
        case 1:
            out << QStringLiteral("- [ ] task %1 with **bold** text and 一些中文").arg(i);
            break;
        case 2:
            out << QStringLiteral("- bullet %1 and a [link](https://example.com/%1)").arg(i);
            break;
        case 3:
            out << QStringLiteral("1. numbered item %1 of the running list").arg(i);
            break;
        case 4:
            out << QStringLiteral("> a quote line %1 that says something short").arg(i);
            break;
        default:
            out << QStringLiteral("Paragraph %1: ordinary text with `code` and *italic* runs.").arg(i);
        }
    }
    return out.join(QLatin1Char('\n')).toUtf8();
}

// Each timed open starts from the small note with the pane already in `mode`, so neither the mode
// switch nor the way back is measured.
void openInMode(benchmark::State& state, MarkdownEditorMode mode) {
    bench::NotesTree tree(1, 2,
                          [](int n) { return n == 0 ? longNote(10000) : QByteArray("# small\n\ntext"); });
    tree.container.read(localeProvider).setLocale(QStringLiteral("en"));
    const QString folder = tree.dir.filePath(QStringLiteral("文件夹 0"));
    // These entries are put together by hand, not taken from the store's list, so the paths must
    // match the files the tree writes.
    const NoteFile big{folder + QStringLiteral("/笔记 0.md"), {}, QStringLiteral("文件夹 0/笔记 0.md")};
    const NoteFile small{folder + QStringLiteral("/笔记 1.md"), {}, QStringLiteral("文件夹 0/笔记 1.md")};
    QWidget window;
    window.resize(1280, 720);
    // The window owns the pane and is declared after the tree, so both are destroyed before the
    // container the pane was given.
    auto* pane = new MarkdownWorkspaceWidget(tree.container, &window);
    pane->setGeometry(window.rect());
    window.show();
    waitForTask(tree.md->setActiveFile(small));
    // Edit mode has no toggle here: the pane is expected to start in it, and the check after the
    // loop catches a wrong start.
    if (mode == MarkdownEditorMode::read) pane->_toggleReadEditMode();
    if (mode == MarkdownEditorMode::source) pane->_toggleSourceMode();
    QCoreApplication::processEvents();
    state.counters["bytes"] = double(longNote(10000).size());
    for (auto _ : state) {
        waitForTask(tree.md->setActiveFile(big));
        // repaint() draws at once, which keeps the paint inside the timed part; update() would
        // leave it to a later event.
        window.repaint();
        benchmark::DoNotOptimize(pane->shownTitle());
        state.PauseTiming();
        waitForTask(tree.md->setActiveFile(small));
        window.repaint();
        // Events still queued are handled while the clock is stopped, so they do not count towards
        // the next open.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    // Marks the run as failed instead of reporting a time under the wrong mode's name.
    if (pane->effectiveMode() != mode) state.SkipWithError("the pane left its mode");
}

void BM_OpenLongNoteEditMode(benchmark::State& state) {
    openInMode(state, MarkdownEditorMode::edit);
}
void BM_OpenLongNoteReadMode(benchmark::State& state) {
    openInMode(state, MarkdownEditorMode::read);
}
void BM_OpenLongNoteSourceMode(benchmark::State& state) {
    openInMode(state, MarkdownEditorMode::source);
}
BENCHMARK(BM_OpenLongNoteEditMode)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenLongNoteReadMode)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenLongNoteSourceMode)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    return kv::bench::runBenchmarks<QApplication>(argc, argv);
}
