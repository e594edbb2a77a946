// The open note in a large notes folder: 10,000 small notes in 100 folders beside one 5 MB note.
// - BM_Open5MBNote*: from the store's open call (file read included) to the pane's paint of it
//   (in edit mode once the block editor shows it; in source mode the field's first piece, the rest
//   going in over the next turns of the event loop).
// - BM_OpenHold5MBNote*: the longest hold of the window thread (manual time) from the store's open
//   call until the pane shows the whole note (the source field holds all of its text; the read view
//   has built every piece) and 100 ms more; counters: the median and longest hold over the runs
//   and the thread's own processor time within its busiest gap.
// - BM_Keystroke5MBNoteSourceMode: one typed character in the source field to the window's repaint.
// - BM_Save5MBNoteStall: the longest time the screen thread is kept from its event loop while the
//   5 MB note is saved (the write runs on the storage thread), and how often the tree was
//   published per save (1: the saved note's entry moves in place, no rescan).
// - BM_JoinLongNote*: another program changes a 5,000-line note at its top, middle and end while
//   a line between is typed and unsaved; from the app's look at the file to the typing joined with
//   the change (the document alone, and with the pane showing the note in edit mode, whose editor
//   takes the joined text in place). Manual time: the longest hold of the window thread in the
//   join; counters: its median and longest over the runs, and the thread's own processor time
//   within its busiest gap (on a loaded machine a gap also holds time spent waiting for a core).
// Run under QT_QPA_PLATFORM=offscreen.

#include "bench_notes_tree.h"
#include "bench_support.h"
#include "plugins/markdown/markdown_workspace_widget.h"
#include "plugins/markdown/source/markdown_source_editor.h"
#include "plugins/markdown/widgets/kalmo_markdown_view.h"
#include "providers/locale_provider.h"
#include "stall_meter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

using namespace kv;

namespace {

QByteArray bigNote() {
    // About 5 MB: short markdown lines of mixed kinds, as a long journal has them.
    QStringList out;
    int i = 0;
    qsizetype size = 0;
    while (size < 5 * 1024 * 1024) {
        QString line;
        switch (i % 6) {
        case 0:
            line = QStringLiteral("## 第 %1 节 Section").arg(i);
            break;
        case 1:
            line = QStringLiteral("- [ ] task %1 with **bold** text and 一些中文").arg(i);
            break;
        case 2:
            line = QStringLiteral("- bullet %1 and a [link](https://example.com/%1)").arg(i);
            break;
        default:
            line = QStringLiteral(
                       "Paragraph %1: ordinary text with `code` and *italic* runs, long enough to wrap once.")
                       .arg(i);
        }
        size += line.toUtf8().size() + 1;
        out << line;
        ++i;
    }
    return out.join(QLatin1Char('\n')).toUtf8();
}

double medianOf(QList<double> values) {
    if (values.isEmpty()) return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Fixture {
    bench::NotesTree tree{100, 100};
    NoteFile big;
    NoteFile small;
    QWidget window;
    MarkdownWorkspaceWidget* pane = nullptr;

    explicit Fixture(MarkdownEditorMode mode) {
        tree.container.read(localeProvider).setLocale(QStringLiteral("en"));
        const QString bigPath = tree.dir.filePath(QStringLiteral("big.md"));
        QFile f(bigPath);
        if (f.open(QIODevice::WriteOnly)) f.write(bigNote());
        f.close();
        waitForTask(tree.md->loadFiles());
        big = NoteFile{bigPath, {}, QStringLiteral("big.md")};
        const QString smallPath = tree.dir.filePath(QStringLiteral("文件夹 0/笔记 0.md"));
        small = NoteFile{smallPath, {}, QStringLiteral("文件夹 0/笔记 0.md")};
        window.resize(1280, 720);
        pane = new MarkdownWorkspaceWidget(tree.container, &window);
        pane->setGeometry(window.rect());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) qFatal("the window was not shown");
        waitForTask(tree.md->setActiveFile(small));
        if (mode == MarkdownEditorMode::source) pane->_toggleSourceMode();
        if (mode == MarkdownEditorMode::read) pane->_toggleReadEditMode();
        QCoreApplication::processEvents();
    }

    /// The widget that takes the typed keys in the pane's body.
    QWidget* typingTarget() {
        for (auto* edit : pane->findChildren<QPlainTextEdit*>())
            if (edit->isVisible()) return edit;
        for (auto* edit : pane->findChildren<QTextEdit*>())
            if (edit->isVisible()) return edit;
        return nullptr;
    }
};

void open5MB(benchmark::State& state, MarkdownEditorMode mode) {
    Fixture f(mode);
    for (auto _ : state) {
        waitForTask(f.tree.md->setActiveFile(f.big));
        // The block editor takes a long note once its blocks are parsed (off the window's thread).
        while (mode == MarkdownEditorMode::edit && !f.pane->_isBlockEditActive())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        f.window.repaint();
        state.PauseTiming();
        waitForTask(f.tree.md->setActiveFile(f.small));
        f.window.repaint();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
void BM_Open5MBNoteEditMode(benchmark::State& state) {
    open5MB(state, MarkdownEditorMode::edit);
}
void BM_Open5MBNoteSourceMode(benchmark::State& state) {
    open5MB(state, MarkdownEditorMode::source);
}
BENCHMARK(BM_Open5MBNoteEditMode)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Open5MBNoteSourceMode)->Unit(benchmark::kMillisecond)->Iterations(5);

/// The pane shows the whole of the open note in `mode`.
bool showsWholeNote(Fixture& f, MarkdownEditorMode mode) {
    if (mode == MarkdownEditorMode::source) {
        const QPlainTextEdit* field = f.pane->sourceBody()->field();
        return field->document()->characterCount() - 1 == f.tree.md->activeContent().size();
    }
    if (mode == MarkdownEditorMode::read) return f.pane->markdownView()->isFullyBuilt();
    return f.pane->_isBlockEditActive();
}

void openHold5MB(benchmark::State& state, MarkdownEditorMode mode) {
    Fixture f(mode);
    QList<double> holds;
    QList<double> busiest;
    for (auto _ : state) {
        bench::StallMeter meter;
        meter.start();
        waitForTask(f.tree.md->setActiveFile(f.big));
        f.window.repaint();
        QElapsedTimer clock;
        clock.start();
        while (!showsWholeNote(f, mode) && !clock.hasExpired(60'000))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const bool whole = showsWholeNote(f, mode);
        QTest::qWait(100);
        meter.stop();
        if (!whole) {
            state.SkipWithError("the pane did not show the whole note");
            break;
        }
        holds << meter.longestMs();
        busiest << meter.busiestMs();
        state.SetIterationTime(meter.longestMs() / 1000.0);
        state.PauseTiming();
        waitForTask(f.tree.md->setActiveFile(f.small));
        f.window.repaint();
        QTest::qWait(50);
        state.ResumeTiming();
    }
    state.counters["hold_median_ms"] = medianOf(holds);
    state.counters["hold_max_ms"] = holds.isEmpty() ? 0 : *std::max_element(holds.begin(), holds.end());
    state.counters["busy_median_ms"] = medianOf(busiest);
}
void BM_OpenHold5MBNoteEditMode(benchmark::State& state) {
    openHold5MB(state, MarkdownEditorMode::edit);
}
void BM_OpenHold5MBNoteSourceMode(benchmark::State& state) {
    openHold5MB(state, MarkdownEditorMode::source);
}
void BM_OpenHold5MBNoteReadMode(benchmark::State& state) {
    openHold5MB(state, MarkdownEditorMode::read);
}
BENCHMARK(BM_OpenHold5MBNoteEditMode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenHold5MBNoteSourceMode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenHold5MBNoteReadMode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void keystroke5MB(benchmark::State& state, MarkdownEditorMode mode) {
    Fixture f(mode);
    waitForTask(f.tree.md->setActiveFile(f.big));
    while (mode == MarkdownEditorMode::edit && !f.pane->_isBlockEditActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    f.window.repaint();
    QCoreApplication::processEvents();
    QWidget* target = f.typingTarget();
    if (!target) {
        state.SkipWithError("no text field in the pane");
        return;
    }
    target->setFocus();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QTest::keyClick(target, Qt::Key_A);
        f.window.repaint();
    }
    // Nothing typed is saved into the benchmark folder's other notes; the pending save is dropped
    // with the folder.
}
void BM_Keystroke5MBNoteSourceMode(benchmark::State& state) {
    keystroke5MB(state, MarkdownEditorMode::source);
}
BENCHMARK(BM_Keystroke5MBNoteSourceMode)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_Save5MBNoteStall(benchmark::State& state) {
    bench::NotesTree tree(100, 100);
    const QString bigPath = tree.dir.filePath(QStringLiteral("big.md"));
    {
        QFile f(bigPath);
        if (f.open(QIODevice::WriteOnly)) f.write(bigNote());
    }
    waitForTask(tree.md->loadFiles());
    waitForTask(tree.md->setActiveFile(NoteFile{bigPath, {}, QStringLiteral("big.md")}));
    QString text = tree.md->activeContent();
    int publishes = 0;
    QObject::connect(tree.md, &Listenable::changed, [&publishes] { ++publishes; });
    double worstMs = 0;
    for (auto _ : state) {
        text += QLatin1Char('x');
        tree.md->document().edit(text);
        // The longest gap between two turns of the event loop while the save runs.
        QElapsedTimer gap;
        double stall = 0;
        QTimer tick;
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            stall = std::max(stall, gap.nsecsElapsed() / 1e6);
            gap.restart();
        });
        gap.start();
        tick.start();
        const bool saved = waitForTask(tree.md->document().flush());
        QCoreApplication::processEvents();
        stall = std::max(stall, gap.nsecsElapsed() / 1e6);
        tick.stop();
        if (!saved) state.SkipWithError("the save failed");
        state.SetIterationTime(stall / 1000.0);
        worstMs = std::max(worstMs, stall);
    }
    state.counters["worst_stall_ms"] = worstMs;
    // One publish per save: the saved note's entry moves; no rescan of the folder follows.
    state.counters["tree_publishes_per_save"] = double(publishes) / double(state.iterations());
}
BENCHMARK(BM_Save5MBNoteStall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

/// 5,000 lines of a long journal, as the base of the join benchmarks.
QStringList longNoteLines() {
    QStringList lines;
    for (int k = 0; k < 5000; ++k) {
        switch (k % 4) {
        case 0:
            lines << QStringLiteral("## 第 %1 节 Section").arg(k);
            break;
        case 1:
            lines << QStringLiteral("- [ ] task %1 with **bold** text and 一些中文").arg(k);
            break;
        default:
            lines << QStringLiteral("Paragraph %1: ordinary text with `code` and *italic* runs.").arg(k);
        }
    }
    return lines;
}

void joinLongNote(benchmark::State& state, bool withPane) {
    bench::NotesTree tree(1, 1);
    tree.container.read(localeProvider).setLocale(QStringLiteral("en"));
    const QString path = tree.dir.filePath(QStringLiteral("long.md"));
    const QStringList base = longNoteLines();
    QWidget window;
    if (withPane) {
        window.resize(1280, 720);
        auto* pane = new MarkdownWorkspaceWidget(tree.container, &window);
        pane->setGeometry(window.rect());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) qFatal("the window was not shown");
    }
    QList<double> holds;
    QList<double> busiest;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The note as both writers start from, opened afresh; then a line typed (unsaved).
        ++round;
        QStringList start = base;
        start[0] += QStringLiteral(" (round %1)").arg(round);
        {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly)) f.write(start.join(QLatin1Char('\n')).toUtf8());
        }
        tree.md->clearActiveFile();
        waitForTask(tree.md->setActiveFile(NoteFile{path, {}, QStringLiteral("long.md")}));
        QCoreApplication::processEvents();
        QStringList typed = start;
        typed[1200] += QStringLiteral(" typed while the other program wrote");
        tree.md->document().edit(typed.join(QLatin1Char('\n')));
        QStringList outside = start;
        outside[0] = QStringLiteral("# Retitled outside %1").arg(round);
        outside[2500] += QStringLiteral(" (changed outside)");
        outside[4999] += QStringLiteral(" (appended outside)");
        QTest::qWait(15); // a modification time the app's reading did not see
        {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly)) f.write(outside.join(QLatin1Char('\n')).toUtf8());
        }
        QStringList joined = typed;
        joined[0] = outside[0];
        joined[2500] = outside[2500];
        joined[4999] = outside[4999];
        state.ResumeTiming();

        bench::StallMeter meter;
        meter.start();
        waitForTask(tree.md->document().checkDisk());
        if (withPane) window.repaint();
        QCoreApplication::processEvents();
        meter.stop();
        if (tree.md->activeContent() != joined.join(QLatin1Char('\n'))) {
            state.SkipWithError("the typing and the outside change were not joined");
            break;
        }
        holds << meter.longestMs();
        busiest << meter.busiestMs();
        state.SetIterationTime(meter.longestMs() / 1000.0);
        // The joined text is saved on the storage thread before the next round.
        state.PauseTiming();
        waitForTask(tree.md->document().flush());
        state.ResumeTiming();
    }
    state.counters["hold_median_ms"] = medianOf(holds);
    state.counters["hold_max_ms"] = holds.isEmpty() ? 0 : *std::max_element(holds.begin(), holds.end());
    state.counters["busy_median_ms"] = medianOf(busiest);
    tree.md->clearActiveFile();
}
void BM_JoinLongNote(benchmark::State& state) {
    joinLongNote(state, false);
}
void BM_JoinLongNoteInPane(benchmark::State& state) {
    joinLongNote(state, true);
}
BENCHMARK(BM_JoinLongNote)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_JoinLongNoteInPane)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace

int main(int argc, char** argv) {
    return kv::bench::runBenchmarks<QApplication>(argc, argv);
}
