// Inputs far deeper or larger than a person writes, and how long the window is held by them.
//
// BM_NestedQuotesShown/levels: a note of `levels` × ">" and " quoted text" shown as in read mode
// (the markdown view built, laid out at 800 pixels and painted once): "stall_ms" is the time the
// window's thread spent on it in one go.
// BM_NestedQuotesImage/levels: the same note captured as the long-image export captures its card
// (the view painted into a picture at 2.5 times its size).
// BM_NestedListShown/levels: a list nested `levels` deep ("- - - … item"), shown as above.
// BM_PasteIntoTaskTitle/bytes: a paste of `bytes` characters into the add-task field shown at
// 400 pixels wide: the time Ctrl+V holds the window.
#include "bench_support.h"
#include "plugins/markdown/widgets/kalmo_markdown_view.h"
#include "plugins/todo_list/task_title_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace kv;

namespace {

double shownMs(const QString& note, double scale) {
    QWidget host;
    host.resize(820, 600);
    host.show();
    QElapsedTimer clock;
    clock.start();
    KalmoMarkdownView::Params p;
    p.content = note;
    auto* view = new KalmoMarkdownView(p, &host);
    const int h = view->heightForWidth(800);
    view->setGeometry(0, 0, 800, h);
    view->show();
    QImage image(QSize(800, std::min(h, 4000)) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    view->render(&painter);
    painter.end();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    delete view;
    return ms;
}

void runShown(benchmark::State& state, const QString& note, double scale) {
    double ms = 0;
    for (auto _ : state) {
        ms = shownMs(note, scale);
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["stall_ms"] = ms;
}

void BM_NestedQuotesShown(benchmark::State& state) {
    runShown(state, QString(int(state.range(0)), u'>') + QStringLiteral(" quoted text"), 1);
}

void BM_NestedQuotesImage(benchmark::State& state) {
    runShown(state, QString(int(state.range(0)), u'>') + QStringLiteral(" quoted text"), 2.5);
}

void BM_NestedListShown(benchmark::State& state) {
    QString note;
    for (int i = 0; i < state.range(0); ++i)
        note += QStringLiteral("- ");
    runShown(state, note + QStringLiteral("item"), 1);
}

void BM_PasteIntoTaskTitle(benchmark::State& state) {
    QString text;
    text.reserve(state.range(0));
    while (text.size() < state.range(0))
        text += QStringLiteral("milk 牛奶 and bread 面包 ");
    text.truncate(state.range(0));
    QGuiApplication::clipboard()->setText(text);
    double ms = 0;
    for (auto _ : state) {
        QWidget host;
        host.resize(420, 200);
        auto* field = new TaskTitleEditor(&host);
        field->setGeometry(10, 10, 400, 30);
        host.show();
        field->setFocus();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
        ms = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["stall_ms"] = ms;
}

BENCHMARK(BM_NestedQuotesShown)->Arg(5)->Arg(12)->Arg(16)->Arg(1000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NestedQuotesImage)->Arg(16)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NestedListShown)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PasteIntoTaskTitle)->Arg(20 << 20)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return kv::bench::runBenchmarks<QApplication>(argc, argv);
}
