// The notes navigator over 10,000 notes in 500 folders: building the tree model from the store's
// tree, one search keystroke (filter, model rebuild, every folder expanded, and the frame drawn),
// the filter alone, and one frame of the fully expanded tree with the number of rows its delegate
// painted against the rows the tree holds. Goals: model build under 100 ms, a keystroke under
// 50 ms, and only the rows in view painted.
#include "bench_notes_tree.h"
#include "platform/time_scale.h"
#include "plugins/markdown/core/markdown_nav_rules.h"
#include "plugins/markdown/core/markdown_nav_tree_model.h"
#include "plugins/markdown/nav/markdown_nav_tree_view.h"
#include "plugins/markdown/nav/markdown_nav_widget.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <benchmark/benchmark.h>
#include <memory>

using namespace kv;

namespace {

constexpr int kFolders = 500;
constexpr int kNotesPerFolder = 20;

std::unique_ptr<bench::NotesTree> g_tree;

/// Made once, on first use; dropped before the application object goes.
bench::NotesTree& tree() {
    if (!g_tree) g_tree = std::make_unique<bench::NotesTree>(kFolders, kNotesPerFolder);
    return *g_tree;
}

/// Counts the rows the tree's own delegate paints.
class CountingDelegate : public QStyledItemDelegate {
public:
    CountingDelegate(QAbstractItemDelegate* inner, QObject* parent)
        : QStyledItemDelegate(parent), m_inner(inner) {}
    mutable int painted = 0;
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        ++painted;
        m_inner->paint(p, o, i);
    }
    QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        return m_inner->sizeHint(o, i);
    }

private:
    QAbstractItemDelegate* m_inner;
};

/// The navigator in a shown window of the usual side-panel size.
struct Panel {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    MarkdownNavWidget* nav = nullptr;
    QLineEdit* input = nullptr;
    Panel() {
        window->resize(300, 900);
        nav = new MarkdownNavWidget(tree().container, window.get());
        nav->setGeometry(0, 0, 300, 900);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        QCoreApplication::processEvents();
        nav->openSearchBar();
        input = nav->findChild<QLineEdit*>(QStringLiteral("markdown_nav_search_input"));
    }
    /// One frame of the tree drawn now.
    void frame() { nav->tree()->viewport()->repaint(); }
};

void BM_TreeModelBuild(benchmark::State& state) {
    const QList<FileSystemItem> roots = tree().md->state().rootItems;
    MarkdownNavTreeModel model;
    for (auto _ : state) {
        model.setItems(roots);
        benchmark::DoNotOptimize(model.nodeCount());
    }
    state.counters["nodes"] = model.nodeCount();
}
BENCHMARK(BM_TreeModelBuild)->Unit(benchmark::kMillisecond);

void BM_SearchFilterOnly(benchmark::State& state) {
    const QList<FileSystemItem> roots = tree().md->state().rootItems;
    int i = 0;
    for (auto _ : state) {
        const QString query = (i++ % 2) ? QStringLiteral("笔记 1") : QStringLiteral("笔记 12");
        benchmark::DoNotOptimize(notes_nav::filterRootItems(roots, query));
    }
}
BENCHMARK(BM_SearchFilterOnly)->Unit(benchmark::kMillisecond);

/// Typing one more letter, then taking it back: the tree re-filters from the whole store each
/// time, every folder shows expanded, and the frame is drawn. Range 0: the queries keep 6,000 and
/// 1,000 rows; range 1: both keep every one of the 10,500 rows (the heaviest keystroke).
void BM_SearchKeystroke(benchmark::State& state) {
    Panel panel;
    const bool everything = state.range(0) == 1;
    const QString a = everything ? QStringLiteral("笔") : QStringLiteral("笔记 1");
    const QString b = everything ? QStringLiteral("笔记") : QStringLiteral("笔记 12");
    int i = 0;
    for (auto _ : state) {
        panel.input->setText((i++ % 2) ? a : b);
        panel.frame();
    }
    state.counters["rows_shown"] = [&] {
        int n = 0;
        for (QModelIndex r = panel.nav->treeModel()->index(0, 0); r.isValid();
             r = panel.nav->tree()->indexBelow(r))
            ++n;
        return n;
    }();
}
BENCHMARK(BM_SearchKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ExpandedTreeFrame(benchmark::State& state) {
    Panel panel;
    // "笔记" matches every note: the whole tree, all folders expanded.
    panel.input->setText(QStringLiteral("笔记"));
    panel.frame();
    auto* counting = new CountingDelegate(panel.nav->tree()->itemDelegate(), panel.nav->tree());
    panel.nav->tree()->setItemDelegate(counting);
    int frames = 0;
    counting->painted = 0;
    for (auto _ : state) {
        panel.frame();
        ++frames;
    }
    const int rowHeight = MarkdownNavDelegate::kRowHeight;
    state.counters["rows_in_tree"] = kFolders * (kNotesPerFolder + 1);
    state.counters["rows_in_view"] = panel.nav->tree()->viewport()->height() / rowHeight + 1;
    state.counters["rows_painted_per_frame"] = frames ? double(counting->painted) / frames : 0;
    panel.nav->tree()->setItemDelegate(panel.nav->tree()->navDelegate());
}
BENCHMARK(BM_ExpandedTreeFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_tree.reset();
    benchmark::Shutdown();
    return 0;
}
