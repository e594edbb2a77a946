// The notes pane on a note that holds one large table (3 columns, 10,000 rows: about 283 KB) in
// each of the three modes (argument 0: read, 1: the block editor, 2: source).
// - BM_OpenTableVsPlainNote/<mode>: from the store's open call (the file read included) to the
//   pane's first paint, for the table note ("table_ms", the benchmark's time) and, in the same
//   run, for a plain note of the same size without a table ("plain_ms"); "ratio" is table / plain.
//   Each is opened once before the timed runs, and they take turns at being opened first.
// - BM_OpenTableNote/<mode>/<rows>: the same first paint for tables of 1,000, 3,000 and 10,000
//   rows; "us_per_row" shows how the time grows with the rows.
// - BM_FocusTableBlock: a click on the 10,000-row table in the block editor (the block becomes its
//   text field) to the window's repaint.
// - BM_ClickTableCell: a click with the mouse into the middle of the table in the block editor,
//   scrolled to its middle, until the block's text field has the keyboard and the window is
//   repainted.
// - BM_OutlineTableOrPlainNote/<table>: the view's parse alone of either note.
// - BM_ScrollTableNote/<mode>: the 10,000-row note opened, then scrolled from its top to its end
//   one page every 16 ms (as a held Page Down does) and back up in steps of a tenth of the range;
//   "stall_ms" is the longest time the window's thread kept a 2 ms timer waiting meanwhile (what
//   a click would have waited), "busy_ms" the most processor time the thread spent within one
//   such gap (the work alone, without waiting for a processor on a loaded machine), "pages" how
//   many steps it took down.
// Between runs the pane shows a small note. Run under QT_QPA_PLATFORM=offscreen.

#include "bench_notes_tree.h"
#include "bench_support.h"
#include "platform/allocator_tuning.h"
#include "plugins/markdown/core/markdown_view_document.h"
#include "plugins/markdown/core/pellum_block_editor_state.h"
#include "plugins/markdown/markdown_workspace_widget.h"
#include "providers/locale_provider.h"
#include "stall_meter.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>
#include <ctime>

using namespace kv;

namespace {

QByteArray tableNote(int rows) {
    QStringList out{QStringLiteral("# Inventory"), QString(), QStringLiteral("| Item | Count | Note |"),
                    QStringLiteral("|---|---:|---|")};
    for (int i = 0; i < rows; ++i)
        out << QStringLiteral("| item %1 | %2 | note %3 |").arg(i).arg((i * 7919) % 100000).arg(i % 97);
    out << QString();
    return out.join(QLatin1Char('\n')).toUtf8();
}

/// Ordinary markdown of mixed kinds, cut to `bytes` bytes at a line's end.
QByteArray plainNote(qsizetype bytes) {
    QByteArray out;
    for (int i = 0; out.size() < bytes; ++i) {
        QString line;
        switch (i % 8) {
        case 0:
            line = QStringLiteral("## 第 %1 节 Section").arg(i);
            break;
        case 1:
            line = QStringLiteral("- [ ] task %1 with **bold** text and 一些中文").arg(i);
            break;
        case 2:
            line = QStringLiteral("- bullet %1 and a [link](https://example.com/%1)").arg(i);
            break;
        case 3:
            line = QStringLiteral("1. numbered item %1 of the running list").arg(i);
            break;
        case 4:
            line = QStringLiteral("> a quote line %1 that says something short").arg(i);
            break;
        default:
            line = QStringLiteral("Paragraph %1: ordinary text with `code` and *italic* runs.").arg(i);
        }
        out += line.toUtf8() + '\n';
    }
    return out;
}

MarkdownEditorMode modeOf(int64_t arg) {
    return arg == 0   ? MarkdownEditorMode::read
           : arg == 1 ? MarkdownEditorMode::edit
                      : MarkdownEditorMode::source;
}

/// The pane in a 1280 x 720 window over a folder of three notes: the table note, the plain note
/// of the same size and a small one.
struct Pane {
    bench::NotesTree tree;
    QWidget window;
    MarkdownWorkspaceWidget* pane = nullptr;
    NoteFile table, plain, small;

    Pane(int rows, MarkdownEditorMode mode)
        : tree(1, 3, [rows](int n) {
              return n == 0   ? tableNote(rows)
                     : n == 1 ? plainNote(tableNote(rows).size())
                              : QByteArray("# small\n\ntext");
          }) {
        tree.container.read(localeProvider).setLocale(QStringLiteral("en"));
        const QString folder = tree.dir.filePath(QStringLiteral("文件夹 0"));
        auto note = [&](int n) {
            const QString name = QStringLiteral("笔记 %1.md").arg(n);
            return NoteFile{folder + u'/' + name, {}, QStringLiteral("文件夹 0/") + name};
        };
        table = note(0);
        plain = note(1);
        small = note(2);
        window.resize(1280, 720);
        pane = new MarkdownWorkspaceWidget(tree.container, &window);
        pane->setGeometry(window.rect());
        window.show();
        waitForTask(tree.md->setActiveFile(small));
        if (mode == MarkdownEditorMode::read) pane->_toggleReadEditMode();
        if (mode == MarkdownEditorMode::source) pane->_toggleSourceMode();
        QCoreApplication::processEvents();
    }

    /// Milliseconds from the open call to the first paint of `file`.
    double openMs(const NoteFile& file) {
        QElapsedTimer t;
        t.start();
        waitForTask(tree.md->setActiveFile(file));
        window.repaint();
        return double(t.nsecsElapsed()) / 1e6;
    }
    void showSmall() {
        waitForTask(tree.md->setActiveFile(small));
        window.repaint();
        QCoreApplication::processEvents();
        // What the program's event loop does between two inputs: the widgets of the note shown
        // before are deleted (processEvents alone leaves them for a running loop).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    /// The scrolling area that shows the open note's body: the visible one with the longest range.
    QAbstractScrollArea* bodyArea() const {
        QAbstractScrollArea* best = nullptr;
        for (auto* area : pane->findChildren<QAbstractScrollArea*>())
            if (area->isVisible() &&
                (!best || area->verticalScrollBar()->maximum() > best->verticalScrollBar()->maximum()))
                best = area;
        return best;
    }

    /// Shows the pane small with the table note open; the area that scrolls its body, or none
    /// (and the run is marked failed).
    QAbstractScrollArea* openTable(benchmark::State& state) {
        showSmall();
        openMs(table);
        QAbstractScrollArea* area = bodyArea();
        if (!area) state.SkipWithError("no scrolling area in the pane");
        return area;
    }
};

void BM_OpenTableVsPlainNote(benchmark::State& state) {
    const MarkdownEditorMode mode = modeOf(state.range(0));
    Pane f(10000, mode);
    // Both opened once before: what the first open of any note pays (fonts, glyphs) is left out.
    f.openMs(f.table);
    f.showSmall();
    f.openMs(f.plain);
    f.showSmall();
    double tableTotal = 0, plainTotal = 0;
    bool tableFirst = true;
    for (auto _ : state) {
        // Each first in turn, so neither always finds what the other left behind.
        double tableMs = 0, plainMs = 0;
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == tableFirst)
                tableMs = f.openMs(f.table);
            else
                plainMs = f.openMs(f.plain);
            f.showSmall();
        }
        tableFirst = !tableFirst;
        state.SetIterationTime(tableMs / 1000.0);
        tableTotal += tableMs;
        plainTotal += plainMs;
    }
    const double n = double(state.iterations());
    state.counters["table_ms"] = tableTotal / n;
    state.counters["plain_ms"] = plainTotal / n;
    state.counters["ratio"] = plainTotal > 0 ? tableTotal / plainTotal : 0;
    state.counters["bytes"] = double(tableNote(10000).size());
    if (f.pane->effectiveMode() != mode) state.SkipWithError("the pane left its mode");
}
BENCHMARK(BM_OpenTableVsPlainNote)
    ->ArgNames({"mode"})
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

void BM_OpenTableNote(benchmark::State& state) {
    const MarkdownEditorMode mode = modeOf(state.range(0));
    const int rows = int(state.range(1));
    Pane f(rows, mode);
    double total = 0;
    for (auto _ : state) {
        const double ms = f.openMs(f.table);
        f.showSmall();
        state.SetIterationTime(ms / 1000.0);
        total += ms;
    }
    state.counters["us_per_row"] = total * 1000.0 / double(state.iterations()) / rows;
    if (f.pane->effectiveMode() != mode) state.SkipWithError("the pane left its mode");
}
BENCHMARK(BM_OpenTableNote)
    ->ArgNames({"mode", "rows"})
    ->ArgsProduct({{0, 1, 2}, {1000, 3000, 10000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

/// A click on the 10,000-row table in the block editor: the block turns into its text field (the
/// whole table's markdown) and the window is repainted.
void BM_FocusTableBlock(benchmark::State& state) {
    Pane f(10000, MarkdownEditorMode::edit);
    for (auto _ : state) {
        state.PauseTiming();
        f.showSmall();
        f.openMs(f.table);
        PellumBlockEditorState* editor = f.pane->blockEditorState();
        QString id;
        for (const PellumBlock& b : editor->blocks())
            if (b.type() == PellumBlockType::raw) id = b.id();
        state.ResumeTiming();
        editor->focusBlock(id);
        f.window.repaint();
    }
}
BENCHMARK(BM_FocusTableBlock)->Unit(benchmark::kMillisecond)->Iterations(3);

/// A person's click into the middle of the 10,000-row table in the block editor, scrolled to its
/// middle: from the press until the block's text field has the keyboard and the window is
/// repainted (the queued work the click sets off included).
void BM_ClickTableCell(benchmark::State& state) {
    Pane f(10000, MarkdownEditorMode::edit);
    // The keyboard goes only to a field of the active window.
    f.window.activateWindow();
    QApplication::setActiveWindow(&f.window);
    for (auto _ : state) {
        state.PauseTiming();
        QAbstractScrollArea* area = f.openTable(state);
        if (!area) return;
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        QCoreApplication::processEvents();
        // And a pixel more, as a wheel's last step: the list has settled on what it shows.
        bar->setValue(bar->value() + 1);
        QCoreApplication::processEvents();
        f.window.repaint();
        QWidget* viewport = area->viewport();
        QWidget* target = nullptr;
        for (QWidget* w : f.pane->findChildren<QWidget*>())
            if (w->objectName().startsWith(QStringLiteral("pellum_raw_view_")) && w->isVisible()) target = w;
        if (!target ||
            !qobject_cast<QTextBrowser*>(viewport->childAt(viewport->rect().center())->parentWidget())) {
            state.SkipWithError("no table under the middle of the list");
            return;
        }
        const QPoint at = target->mapFrom(viewport, viewport->rect().center());
        state.ResumeTiming();
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        QElapsedTimer limit;
        limit.start();
        while (!qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()) && limit.elapsed() < 10000)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        f.window.repaint();
        state.PauseTiming();
        if (!qobject_cast<QPlainTextEdit*>(QApplication::focusWidget())) {
            state.SkipWithError("the click gave no text field the keyboard");
            return;
        }
        f.pane->blockEditorState()->clearFocusedBlock();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ClickTableCell)->Unit(benchmark::kMillisecond)->Iterations(3);

/// The view's parse alone (md4c's events recorded and cut into chunks, nothing built) of the
/// 10,000-row table note (argument 1) or of the plain note of the same size (argument 0).
void BM_OutlineTableOrPlainNote(benchmark::State& state) {
    const QString note =
        QString::fromUtf8(state.range(0) ? tableNote(10000) : plainNote(tableNote(10000).size()));
    for (auto _ : state) {
        MarkdownViewOutline outline(note);
        benchmark::DoNotOptimize(outline.chunkCount());
    }
}
BENCHMARK(BM_OutlineTableOrPlainNote)->ArgNames({"table"})->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

using kv::bench::StallMeter;

void BM_ScrollTableNote(benchmark::State& state) {
    const MarkdownEditorMode mode = modeOf(state.range(0));
    Pane f(10000, mode);
    double worst = 0, busiest = 0, pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QAbstractScrollArea* area = f.openTable(state);
        if (!area) return;
        state.ResumeTiming();
        QScrollBar* bar = area->verticalScrollBar();
        StallMeter meter;
        QTimer step;
        int steps = 0, atEnd = 0;
        bool down = true;
        QEventLoop loop;
        QObject::connect(&step, &QTimer::timeout, [&] {
            if (down) {
                ++steps;
                // Down until the end has stayed the end for a few steps (the range grows while
                // the parts below are measured).
                atEnd = bar->value() >= bar->maximum() ? atEnd + 1 : 0;
                if (atEnd >= 5) down = false;
                bar->setValue(bar->value() + bar->pageStep());
            } else {
                bar->setValue(bar->value() - std::max(1, bar->maximum() / 10));
                if (bar->value() <= bar->minimum()) loop.quit();
            }
        });
        step.start(16);
        meter.start();
        loop.exec();
        meter.stop();
        step.stop();
        worst = std::max(worst, meter.longestMs());
        busiest = std::max(busiest, meter.busiestMs());
        pages = steps;
    }
    state.counters["stall_ms"] = worst;
    state.counters["busy_ms"] = busiest;
    state.counters["pages"] = pages;
    if (f.pane->effectiveMode() != mode) state.SkipWithError("the pane left its mode");
}
BENCHMARK(BM_ScrollTableNote)
    ->ArgNames({"mode"})
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // The allocator as the program sets it up.
    kv::tuneAllocator();
    return kv::bench::runBenchmarks<QApplication>(argc, argv);
}
