// Source mode on a 10,000-line note of about 500 KB, shown in a window: one keystroke from the
// key event to the repainted field (highlighting of the changed line, slash detection, list
// continuation and the hand-over of the whole text to the notes store), and loading the note.
#include "bench_notes_tree.h"
#include "bench_support.h"
#include "plugins/markdown/source/markdown_source_editor.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <benchmark/benchmark.h>

using namespace kv;

namespace {

/// 10,000 lines of headings, paragraphs with inline marks, lists, tasks, quotes and fenced code.
QString bigNote() {
    QString text;
    text.reserve(420'000);
    text += QStringLiteral("---\ntype: knowledge\ntags: [bench]\n---\n");
    int lines = 4;
    for (int i = 0; lines < 10'000; ++i) {
        switch (i % 10) {
        case 0:
            text += QStringLiteral("## 第 %1 节 Section heading\n").arg(i);
            break;
        case 1:
        case 2:
            text += QStringLiteral(
                        "一段正文 with **bold**, *italic*, `code` and a [link](https://example.com/%1) "
                        "继续写一些内容让这一行足够长，再多写几个字。\n")
                        .arg(i);
            break;
        case 3:
            text += QStringLiteral("- bullet item number %1 with some words\n").arg(i);
            break;
        case 4:
            text += QStringLiteral("- [ ] task item %1 to do later today\n").arg(i);
            break;
        case 5:
            text += QStringLiteral("- [x] finished task %1 ~~struck~~\n").arg(i);
            break;
        case 6:
            text += QStringLiteral("> a quoted line %1 that goes on for a while\n").arg(i);
            break;
        case 7:
            text += QStringLiteral("```\nint x%1 = %1; // code inside a fence\n```\n").arg(i);
            lines += 2;
            break;
        case 8:
            text += QStringLiteral("%1. numbered entry with text\n").arg(i);
            break;
        default:
            text += u'\n';
            break;
        }
        ++lines;
    }
    return text;
}

struct SourceFixture {
    bench::NotesTree tree{1, 1, [](int) { return bigNote().toUtf8(); }};
    QWidget window;
    MarkdownSourceEditor* editor;
    QPlainTextEdit* field;

    SourceFixture() {
        waitForTask(tree.md->setActiveFile(tree.md->state().files.first()));
        editor = new MarkdownSourceEditor(&window);
        editor->setGeometry(0, 0, 1000, 760);
        window.resize(1000, 760);
        QObject::connect(editor, &MarkdownSourceEditor::bodyEdited, tree.md,
                         [md = tree.md](const QString& text) { md->document().edit(text); });
        editor->loadText(tree.md->activeContent(), MarkdownSourceEditor::CaretOnLoad::start);
        field = editor->field();
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) qFatal("the window was not shown");
        field->setFocus();
        // Keystrokes are measured on a fully styled note.
        while (editor->isStylingInSlices())
            QCoreApplication::processEvents();
    }

    /// Puts the caret at the end of the first line at or after `line` that starts with `prefix`,
    /// and scrolls there.
    void caretAtLine(int line, const QString& prefix) {
        QTextBlock b = field->document()->findBlockByNumber(line);
        while (b.isValid() && !b.text().startsWith(prefix))
            b = b.next();
        QTextCursor c(b);
        c.movePosition(QTextCursor::EndOfBlock);
        field->setTextCursor(c);
        field->centerCursor();
        QCoreApplication::processEvents();
    }

    /// The key and everything it does on the UI thread, up to the repainted field.
    void key(Qt::Key k, char ch = 0) {
        if (ch)
            QTest::keyClick(field, ch);
        else
            QTest::keyClick(field, k);
        field->viewport()->repaint();
    }
};

// A letter typed in the middle of the note: the line restyled, the slash detector run, the whole
// text handed to the store.
void BM_SourceKeystroke10kLines(benchmark::State& state) {
    SourceFixture f;
    f.caretAtLine(5000, QStringLiteral("一段正文"));
    for (auto _ : state)
        f.key(Qt::Key_A, 'a');
    state.counters["chars"] = double(f.tree.md->activeContent().size());
    state.counters["utf8_bytes"] = double(f.tree.md->activeContent().toUtf8().size());
}
BENCHMARK(BM_SourceKeystroke10kLines)->Unit(benchmark::kMillisecond)->Iterations(300);

// Enter behind a task item in the middle of the note: the list continues (and on the next, empty
// item, ends again), each as one keystroke.
void BM_SourceSmartEnter10kLines(benchmark::State& state) {
    SourceFixture f;
    f.caretAtLine(5000, QStringLiteral("- [ ] task"));
    for (auto _ : state)
        f.key(Qt::Key_Return);
    state.counters["lines"] = double(f.field->document()->blockCount());
}
BENCHMARK(BM_SourceSmartEnter10kLines)->Unit(benchmark::kMillisecond)->Iterations(200);

// A "/" typed at a line start in the middle of the note: the slash menu opens.
void BM_SourceSlashOpens10kLines(benchmark::State& state) {
    SourceFixture f;
    f.caretAtLine(5000, QString());
    for (auto _ : state) {
        state.PauseTiming();
        f.key(Qt::Key_Escape); // the menu of the previous "/" is dismissed; Enter then types a line
        f.key(Qt::Key_Return);
        state.ResumeTiming();
        f.key(Qt::Key_Slash, '/');
        if (!f.editor->slashMatch()) {
            state.SkipWithError("the slash menu did not open");
            break;
        }
    }
}
BENCHMARK(BM_SourceSlashOpens10kLines)->Unit(benchmark::kMillisecond)->Iterations(100);

// Loading the note into source mode (another text each time) and painting the first screen; the
// lines out of view are styled afterwards in slices of about 3 ms while the UI thread is idle.
void BM_SourceOpen10kLines(benchmark::State& state) {
    SourceFixture f;
    const QString a = f.tree.md->activeContent();
    const QString b = a + QStringLiteral("\nmore");
    bool flip = false;
    for (auto _ : state) {
        f.editor->loadText(flip ? a : b, MarkdownSourceEditor::CaretOnLoad::start);
        f.field->viewport()->repaint();
        flip = !flip;
    }
}
BENCHMARK(BM_SourceOpen10kLines)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    return bench::runBenchmarks<QApplication>(argc, argv);
}
