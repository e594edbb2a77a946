// The markdown view and the source-mode highlighting on long notes.
#include "bench_support.h"
#include "plugins/markdown/widgets/kalmo_markdown_view.h"
#include "plugins/markdown/widgets/pellum_markdown_highlighter.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

using namespace kv;

namespace {

/// A note of about `lines` lines mixing every block kind the view and the highlighter style.
QString longNote(int lines) {
    QStringList out{"---", "type: diary", "tags: [work, 日记]", "title: Long note", "---", ""};
    int i = 0;
    while (out.size() < lines) {
        out << QStringLiteral("## Section %1").arg(i) << ""
            << QStringLiteral(
                   "Some **bold** and *italic* text with `code`, a [link](https://e.com/%1) and 中文内容。")
                   .arg(i)
            << "A second line of the same paragraph."
            << "" << QStringLiteral("- [ ] task %1").arg(i) << QStringLiteral("- [x] done %1").arg(i)
            << "- plain item"
            << ""
            << "> a quoted line"
            << ""
            << "| a | b |"
            << "|---|---|" << QStringLiteral("| %1 | x |").arg(i) << ""
            << "```"
            << "let x = 1;"
            << "```"
            << "";
        ++i;
    }
    return out.mid(0, lines).join(u'\n');
}

/// Building the view for a 3,000-line note and laying it out at 800 pixels wide.
void BM_ViewBuildAndLayout3000Lines(benchmark::State& state) {
    const QString note = longNote(3000);
    QWidget host;
    host.resize(820, 600);
    for (auto _ : state) {
        KalmoMarkdownView::Params p;
        p.content = note;
        auto* view = new KalmoMarkdownView(p, &host);
        const int h = view->heightForWidth(800);
        view->setGeometry(0, 0, 800, h);
        benchmark::DoNotOptimize(h);
        delete view;
    }
}
BENCHMARK(BM_ViewBuildAndLayout3000Lines)->Unit(benchmark::kMillisecond);

/// Parsing and building the documents alone (no widgets, no layout) for the same note.
void BM_RenderDocuments3000Lines(benchmark::State& state) {
    const QString note = longNote(3000);
    const MarkdownViewColors colors = MarkdownViewColors::forTheme(false, QColor(Qt::black));
    for (auto _ : state) {
        MarkdownViewRender r = renderMarkdownView(note, colors);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_RenderDocuments3000Lines)->Unit(benchmark::kMillisecond);

/// Parsing a 10,000-line note once for the view (what opening it costs before anything is built).
void BM_Outline10000Lines(benchmark::State& state) {
    const QString note = longNote(10000);
    for (auto _ : state) {
        MarkdownViewOutline outline(note);
        benchmark::DoNotOptimize(outline.chunkCount());
    }
}
BENCHMARK(BM_Outline10000Lines)->Unit(benchmark::kMillisecond);

/// A markdown view in a 1000 x 760 window, following the scroll area that shows it, as read mode
/// places it.
struct FollowedView {
    QWidget window;
    QScrollArea* area = nullptr;
    KalmoMarkdownView* view = nullptr;

    explicit FollowedView(QMargins margins = {}) {
        window.resize(1000, 760);
        area = new QScrollArea(&window);
        area->setGeometry(window.rect());
        area->setWidgetResizable(true);
        auto* host = new QWidget;
        auto* column = new QVBoxLayout(host);
        if (!margins.isNull()) column->setContentsMargins(margins);
        view = new KalmoMarkdownView({}, host);
        column->addWidget(view);
        column->addStretch(1);
        area->setWidget(host);
        view->followScrollArea(area);
        window.show();
    }
    void buildAll() {
        for (int i = 0; i < 100000 && !view->isFullyBuilt(); ++i)
            QCoreApplication::processEvents();
    }
};

/// A box ticked in the middle of a 10,000-line note that a followed scroll area shows (built whole
/// before): the new text parsed, the one chunk that changed built again, the window repainted.
void BM_FollowedViewTickBox10000Lines(benchmark::State& state) {
    QString note = longNote(10000);
    FollowedView f;
    QScrollArea* area = f.area;
    KalmoMarkdownView* view = f.view;
    KalmoMarkdownView::Params p;
    p.content = note;
    p.onToggleTodo = [](int, bool) {};
    view->setParams(p);
    f.buildAll();
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
    const qsizetype mark = view->taskItems().at(view->taskItems().size() / 2).offset + 1;
    for (auto _ : state) {
        note[mark] = note.at(mark) == u'x' ? u' ' : u'x';
        p.content = note;
        view->setParams(p);
        f.window.repaint();
    }
    if (!view->isFullyBuilt()) state.SkipWithError("the changed chunk was not built at once");
}
BENCHMARK(BM_FollowedViewTickBox10000Lines)->Unit(benchmark::kMillisecond);

/// One step of a window being resized (1000 → 980 px wide, or back) while a 10,000-line note
/// that a followed scroll area shows in its middle is fully built: the new width taken, what is
/// shown laid out again, the window repainted. The view is built whole again between steps.
/// With `hidden`, the area is hidden (edit mode) before the step and shown again at the new width.
void followedViewWidthStep(benchmark::State& state, bool hidden) {
    FollowedView f(QMargins(28, 18, 28, 64));
    QScrollArea* area = f.area;
    KalmoMarkdownView::Params p;
    p.content = longNote(10000);
    f.view->setParams(p);
    f.buildAll();
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
    bool narrower = true;
    for (auto _ : state) {
        state.PauseTiming();
        f.buildAll();
        QCoreApplication::processEvents();
        if (hidden) {
            area->hide();
            QCoreApplication::processEvents();
        }
        state.ResumeTiming();
        area->resize(narrower ? 980 : 1000, area->height());
        if (hidden) area->show();
        f.window.repaint();
        narrower = !narrower;
    }
}
void BM_FollowedViewWidthStep10000Lines(benchmark::State& state) {
    followedViewWidthStep(state, false);
}
BENCHMARK(BM_FollowedViewWidthStep10000Lines)->Unit(benchmark::kMillisecond);
void BM_HiddenViewShownAtNewWidth10000Lines(benchmark::State& state) {
    followedViewWidthStep(state, true);
}
BENCHMARK(BM_HiddenViewShownAtNewWidth10000Lines)->Unit(benchmark::kMillisecond);

/// One typed character in the middle of a highlighted 5,000-line note (restyling included).
void BM_HighlightedKeystroke5000Lines(benchmark::State& state) {
    QPlainTextEdit edit;
    new PellumMarkdownHighlighter(edit.document(), false);
    edit.setPlainText(longNote(5000));
    edit.resize(800, 600);
    QTextCursor c(edit.document()->findBlockByNumber(2500));
    c.movePosition(QTextCursor::EndOfBlock);
    bool insert = true;
    for (auto _ : state) {
        if (insert)
            c.insertText(QStringLiteral("x"));
        else
            c.deletePreviousChar();
        insert = !insert;
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_HighlightedKeystroke5000Lines)->Unit(benchmark::kMillisecond);

/// The whole-text run builder on a 5,000-line note (what a field that asks for every run pays).
void BM_RunBuilder5000Lines(benchmark::State& state) {
    const QString note = longNote(5000);
    for (auto _ : state) {
        auto runs = PellumMarkdownEditingController::buildDocumentSpans(
            note, PellumMarkdownEditingController::defaultBaseStyle(), false);
        benchmark::DoNotOptimize(runs);
    }
}
BENCHMARK(BM_RunBuilder5000Lines)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return kv::bench::runBenchmarks<QApplication>(argc, argv);
}
