// The task list screen over 10,000 tasks: time to the first painted frame of the rows, the cost of
// one scroll step (scroll and repaint), how much the process grows for the screen, one task added
// through the keyboard (from the Enter key to its row drawn and to the file written), and the
// resident memory over 50 such adds. Row interactions over the same 10,000 tasks: one frame of a
// completion's strike and of its fold (the fold changes the row's height, so the list lays its rows
// out again), one step of a row's swipe and one step of a reorder drag, each with its repaint. One
// step of an animated smart sort, and one letter typed into the pull-down search to the repaint.
// The first painted frame again with 5,000 completed tasks more, shown as rows of the completed
// section (list mode). One wheel notch over the list (the wheel event and the repaint) while a task
// whose title is 200,000 characters long (as an agent may write one) is in view.
//
// Two recordings at real speed (time scale 1) drive the real widgets with the mouse and note every
// painted frame of the rows: the completion (circle click → strike → hold → fold → stored) and a
// swipe (drag, release, the row sliding open, a press elsewhere, the row sliding closed). Their
// counters give each phase's length, the longest gap between painted frames and, for the slides,
// how far the painted offsets stray from the ease-out-cubic curve. With KV_FRAME_LOG=<prefix>
// each frame is also written to <prefix>-completion.csv and <prefix>-swipe.csv.
#include "bench_support.h"
#include "platform/time_scale.h"
#include "plugins/todo_list/pull_down_search_bar.h"
#include "plugins/todo_list/system_list_screen.h"
#include "plugins/todo_list/task_list_view.h"
#include "plugins/todo_list/task_title_editor.h"
#include "providers/completed_summary_provider.h"
#include "providers/shared_preferences_provider.h"
#include "providers/todo_provider.h"
#include "services/secure_storage_service.h"
#include "utils/save_chain.h"

#include <QApplication>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>
#include <vector>

using namespace kv;

namespace {

constexpr int kTasks = 10000;

QList<Todo> makeTasks(int n) {
    static const QStringList titles{QStringLiteral("整理季度报告"),
                                    QStringLiteral("买牛奶 下午3点"),
                                    QStringLiteral("Call the plumber about the leak"),
                                    QStringLiteral("开会 9:00 和 14:00"),
                                    QStringLiteral("Review pull request #42 before lunch, then send notes to "
                                                   "the whole team so that everybody knows what changed"),
                                    QStringLiteral("写周报")};
    QList<Todo> out;
    out.reserve(n);
    const Timestamp base = Timestamp::now();
    for (int i = 0; i < n; ++i) {
        Todo t{.title = titles[i % titles.size()] + QStringLiteral(" ") + QString::number(i)};
        t.createdAt = Timestamp(base.micros() - i * 1000);
        t.updatedAt = t.createdAt;
        if (i % 7 == 0) t.priority = Priority::high;
        if (i % 5 == 0) t.dueDate = Timestamp(base.micros() + qint64(i % 30 - 10) * 86400000000LL);
        out << t;
    }
    return out;
}

/// Resident set size of the process in bytes.
qint64 residentBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * 4096 : 0;
}

/// One container whose task store holds the tasks (`completed` of them more, completed), and a
/// window to put a screen in.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container = std::make_unique<ProviderContainer>();

    /// `longTitle`: the first task's title is this many characters long instead.
    explicit Fixture(int completed = 0, int longTitle = 0) {
        container->overrideWith(secureStorageProvider, [path = dir.path()](Ref&) {
            return std::make_unique<SecureStorageService>(path, QStringLiteral("bench"));
        });
        container->overrideWithValue(sharedPreferencesProvider, std::make_unique<PreferenceStore>(QString()));
        auto& store = container->read(todoProvider);
        bool done = false;
        QList<Todo> tasks = makeTasks(kTasks + completed);
        for (int i = kTasks; i < tasks.size(); ++i)
            tasks[i].isCompleted = true;
        if (longTitle > 0) {
            const QString words = QStringLiteral("Agent wrote this long title 智能体写下的超长标题 ");
            tasks[0].title = words.repeated(longTitle / words.size() + 1).left(longTitle);
        }
        [](TodoNotifier& s, QList<Todo> tasks, bool* done) -> QCoro::Task<> {
            co_await s.importTodos(std::move(tasks));
            *done = true;
        }(store, std::move(tasks), &done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
    }
};

/// Counts the paints of the rows' viewport.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

void BM_TaskListFirstPaint(benchmark::State& state) {
    const int completed = int(state.range(0));
    Fixture f(completed);
    // The completed section shows its tasks as rows.
    f.container->read(completedViewModeProvider).setMode(CompletedViewMode::list);
    double firstMs = -1;
    for (auto _ : state) {
        QWidget window;
        window.resize(900, 720);
        QElapsedTimer timer;
        timer.start();
        auto* screen = new SystemListScreen(*f.container, &window);
        screen->setGeometry(0, 0, 900, 720);
        PaintCounter counter;
        screen->view()->viewport()->installEventFilter(&counter);
        window.show();
        // The first frame: events run until the rows' viewport has painted with rows laid out.
        while (counter.paints == 0 || screen->view()->visualRect(screen->model()->index(0)).height() == 0)
            QCoreApplication::processEvents();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (firstMs < 0) firstMs = double(timer.nsecsElapsed()) * 1e-6;
        if (screen->model()->tasks().size() != kTasks ||
            screen->model()->completedTasks().size() != completed)
            state.SkipWithError("tasks not shown");
    }
    // The first screen of the process: the later ones find the titles' line counts measured.
    state.counters["firstMs"] = firstMs;
}

/// A screen over the 10,000 tasks, shown and laid out.
struct ShownScreen {
    Fixture f;
    QWidget window;
    SystemListScreen* screen = nullptr;
    explicit ShownScreen(double timeFactor = 1) {
        f.container->read(timeScaleProvider).setFactor(timeFactor);
        window.resize(900, 720);
        screen = new SystemListScreen(*f.container, &window);
        screen->setGeometry(0, 0, 900, 720);
        window.show();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1500)
            QCoreApplication::processEvents(); // batched layout finishes
    }
    TaskListView* view() const { return screen->view(); }
    QString taskId(int i) const { return screen->model()->tasks().at(i).id; }
};

void BM_TaskRowStrikeFrame(benchmark::State& state) {
    // Slow motion: the strike stays in progress while frames are painted by hand.
    ShownScreen s(20);
    const QString id = s.taskId(1);
    s.view()->startCompletion(id);
    QCoreApplication::processEvents();
    const QRect row = s.view()->taskRowRect(id);
    for (auto _ : state) {
        // One animation frame: the row's region is painted again.
        s.view()->viewport()->repaint(row);
    }
    if (s.view()->completionPhase(id) != CompletionPhase::striking) state.SkipWithError("not striking");
}

void BM_TaskRowFoldFrame(benchmark::State& state) {
    ShownScreen s(4);
    const QString id = s.taskId(1);
    s.view()->startCompletion(id);
    QElapsedTimer wait;
    wait.start();
    while (s.view()->completionPhase(id) != CompletionPhase::folding && wait.elapsed() < 20000)
        QCoreApplication::processEvents();
    if (s.view()->completionPhase(id) != CompletionPhase::folding) state.SkipWithError("no fold");
    const QModelIndex index = s.screen->model()->index(s.screen->model()->rowOfTask(id));
    // 0: as shipped (every row laid out, the resting ones answering their remembered heights);
    // 1: every row measured again in the frame (as after a change of language; the titles keep
    // their line counts, laid out before with the same font and width).
    const bool measureAll = state.range(0) == 1;
    for (auto _ : state) {
        // One fold frame: the row's height changes, the rows are laid out and painted.
        if (measureAll) s.view()->rowDelegate()->forgetHeights();
        emit s.view()->rowDelegate()->sizeHintChanged(index);
        s.view()->doItemsLayout();
        s.view()->viewport()->repaint();
    }
}

void BM_TaskRowSwipeStep(benchmark::State& state) {
    ShownScreen s;
    const QString id = s.taskId(1);
    DragTracker* swipe = s.view()->swipeTracker();
    const QRect row = s.view()->taskRowRect(id);
    if (!swipe->onStart(row.center())) state.SkipWithError("no swipe");
    swipe->onUpdate(80);
    double dx = 1;
    for (auto _ : state) {
        swipe->onUpdate(dx);
        dx = -dx;
        s.view()->viewport()->repaint(row);
    }
    if (s.view()->slideOffset(id) <= 0) state.SkipWithError("row not slid");
}

void BM_TaskRowReorderStep(benchmark::State& state) {
    ShownScreen s;
    const QString id = s.taskId(3);
    TaskListView* view = s.view();
    const QRect circle = view->controlRect(QStringLiteral("todo_leading_circle_") + id);
    DragTracker* reorder = view->reorderTracker();
    if (!reorder->onStart(circle.center())) state.SkipWithError("no reorder drag");
    view->reorderStep(30);
    double dy = 1;
    for (auto _ : state) {
        view->reorderStep(dy);
        dy = -dy;
        view->viewport()->repaint();
    }
    if (!view->isReordering()) state.SkipWithError("not reordering");
}

void BM_TaskListScrollStep(benchmark::State& state) {
    Fixture f;
    QWidget window;
    window.resize(900, 720);
    auto* screen = new SystemListScreen(*f.container, &window);
    screen->setGeometry(0, 0, 900, 720);
    window.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500)
        QCoreApplication::processEvents(); // batched layout finishes
    QScrollBar* bar = screen->view()->verticalScrollBar();
    QWidget* viewport = screen->view()->viewport();
    const int step = int(state.range(0));
    for (auto _ : state) {
        int next = bar->value() + step;
        if (next >= bar->maximum()) next = 0;
        bar->setValue(next);
        viewport->repaint();
    }
    state.counters["scrollMax"] = bar->maximum();
}

// One wheel notch down over the rows (the event and the repaint) with the 200,000-character title
// in view: the list starts at the top, and starts there again when a notch reaches the end of the
// long row.
void BM_TaskListWheelOverLongTitle(benchmark::State& state) {
    Fixture f(0, int(state.range(0)));
    QWidget window;
    window.resize(900, 720);
    auto* screen = new SystemListScreen(*f.container, &window);
    screen->setGeometry(0, 0, 900, 720);
    window.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500)
        QCoreApplication::processEvents();
    QScrollBar* bar = screen->view()->verticalScrollBar();
    QWidget* viewport = screen->view()->viewport();
    const QPoint at = viewport->rect().center();
    const int longRow = screen->view()->visualRect(screen->view()->model()->index(0, 0)).height();
    double worstMs = 0;
    for (auto _ : state) {
        if (bar->value() >= bar->maximum() || bar->value() + viewport->height() >= longRow) bar->setValue(0);
        QElapsedTimer t;
        t.start();
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        viewport->repaint();
        worstMs = std::max(worstMs, t.nsecsElapsed() / 1e6);
    }
    state.counters["worstMs"] = worstMs;
    state.counters["longRowPx"] = longRow;
}

// One task added at the top while 10,000 are shown: from the store's change to the repainted rows.
void BM_TaskListAddOneTask(benchmark::State& state) {
    Fixture f;
    QWidget window;
    window.resize(900, 720);
    auto* screen = new SystemListScreen(*f.container, &window);
    screen->setGeometry(0, 0, 900, 720);
    window.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500)
        QCoreApplication::processEvents();
    auto& store = f.container->read(todoProvider);
    int n = 0;
    for (auto _ : state) {
        const qsizetype before = screen->model()->tasks().size();
        store.addTodo(QStringLiteral("new task %1").arg(++n), {.insertAtTop = true});
        while (screen->model()->tasks().size() == before)
            QCoreApplication::processEvents();
        screen->view()->viewport()->repaint();
    }
}

void BM_TaskListMemory(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        const qint64 before = residentBytes();
        {
            QWidget window;
            window.resize(900, 720);
            auto* screen = new SystemListScreen(*f.container, &window);
            screen->setGeometry(0, 0, 900, 720);
            window.show();
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 1500)
                QCoreApplication::processEvents();
            QScrollBar* bar = screen->view()->verticalScrollBar();
            for (int v = 0; v < bar->maximum(); v += bar->maximum() / 50) {
                bar->setValue(v);
                screen->view()->viewport()->repaint();
            }
            state.counters["growthMB"] = double(residentBytes() - before) / (1024.0 * 1024.0);
        }
    }
}

/// The screen over the fixture's tasks in a shown window, settled, with the add tile at the top open.
struct AddSession {
    Fixture f;
    QWidget window;
    SystemListScreen* screen = nullptr;
    PaintCounter paints;
    int n = 0;

    AddSession() {
        window.resize(900, 720);
        screen = new SystemListScreen(*f.container, &window);
        screen->setGeometry(0, 0, 900, 720);
        window.show();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1500)
            QCoreApplication::processEvents();
        openAddTile();
        screen->view()->viewport()->installEventFilter(&paints);
    }

    void openAddTile() {
        auto* plus = screen->findChild<QToolButton*>(QStringLiteral("todolist_add_top_button"));
        QTest::mouseClick(plus, Qt::LeftButton);
        while (!screen->addField())
            QCoreApplication::processEvents();
    }

    /// Types a title, presses Enter; answers the seconds until the new row was drawn and until the
    /// file was written.
    std::pair<double, double> addOne() {
        if (!screen->addField()) openAddTile();
        TaskTitleEditor* field = screen->addField();
        field->setText(QStringLiteral("新任务 %1 下午3点").arg(++n));
        const qsizetype before = screen->model()->tasks().size();
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(field, Qt::Key_Return);
        const int paintsBefore = paints.paints;
        // Drawn: the model holds the row and the viewport has painted since.
        while (screen->model()->tasks().size() == before || paints.paints == paintsBefore)
            QCoreApplication::processEvents();
        const double drawn = double(clock.nsecsElapsed()) * 1e-9;
        while (f.container->read(saveChainsProvider).anyBusy())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        return {drawn, double(clock.nsecsElapsed()) * 1e-9};
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One task added through the keyboard while 10,000 are shown: Enter to the row drawn (the time),
// and Enter to the whole list written to the file ("toFileMs", the median).
void BM_TaskListAddByKey(benchmark::State& state) {
    AddSession s;
    std::vector<double> toFile;
    for (auto _ : state) {
        const auto [drawn, written] = s.addOne();
        state.SetIterationTime(drawn);
        toFile.push_back(written * 1000);
    }
    state.counters["toFileMs"] = median(toFile);
}

// The resident memory after the first add and after the 50th, each measured once its save is on
// disk, with 10,000 tasks shown.
void BM_TaskListMemoryAfterAdds(benchmark::State& state) {
    for (auto _ : state) {
        AddSession s;
        s.addOne();
        const qint64 first = residentBytes();
        for (int i = 1; i < 50; ++i)
            s.addOne();
        const qint64 last = residentBytes();
        state.counters["firstMB"] = double(first) / (1024.0 * 1024.0);
        state.counters["after50MB"] = double(last) / (1024.0 * 1024.0);
        state.counters["ratio"] = double(last) / double(first);
    }
}

/// Notes the state of one row at each paint of the rows' viewport, timed from `start`.
class FrameRecorder : public QObject {
public:
    struct Frame {
        double ms = 0;
        CompletionPhase phase = CompletionPhase::idle;
        double strikeT = 0;
        double strike = 0;
        double fold = 1;
        double slide = 0;
        int height = 0;
    };
    FrameRecorder(TaskListView* view, QString taskId) : m_view(view), m_taskId(std::move(taskId)) {
        m_view->viewport()->installEventFilter(this);
    }
    ~FrameRecorder() override { m_view->viewport()->removeEventFilter(this); }
    void start() {
        frames.clear();
        clock.start();
    }
    double now() const { return double(clock.nsecsElapsed()) * 1e-6; }
    /// Runs events (waiting for them, as the program does) until `done` or `timeoutMs`.
    bool runUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
        QElapsedTimer limit;
        limit.start();
        while (!done()) {
            if (limit.elapsed() > timeoutMs) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        return true;
    }
    /// The largest interval between painted frames within [fromMs, toMs].
    double maxGap(double fromMs, double toMs) const {
        double gap = 0, last = -1;
        for (const Frame& f : frames) {
            if (f.ms < fromMs || f.ms > toMs) continue;
            if (last >= 0) gap = std::max(gap, f.ms - last);
            last = f.ms;
        }
        return gap;
    }
    int framesIn(double fromMs, double toMs) const {
        return int(std::count_if(frames.begin(), frames.end(),
                                 [&](const Frame& f) { return f.ms >= fromMs && f.ms <= toMs; }));
    }
    void write(const QString& name) const {
        const QString prefix = qEnvironmentVariable("KV_FRAME_LOG");
        if (prefix.isEmpty()) return;
        QFile file(prefix + QLatin1Char('-') + name + QStringLiteral(".csv"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        QTextStream out(&file);
        out << "ms,phase,strikeT,strike,fold,slide,rowHeight\n";
        for (const Frame& f : frames)
            out << QString::number(f.ms, 'f', 2) << ',' << int(f.phase) << ','
                << QString::number(f.strikeT, 'f', 4) << ',' << QString::number(f.strike, 'f', 4) << ','
                << QString::number(f.fold, 'f', 4) << ',' << QString::number(f.slide, 'f', 2) << ','
                << f.height << '\n';
    }

    std::vector<Frame> frames;
    QElapsedTimer clock;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::Paint || !clock.isValid()) return false;
        Frame f;
        f.ms = now();
        if (const RowViewState* state = m_view->rowState(m_taskId)) {
            f.phase = state->phase;
            f.strikeT = state->strikeT;
            f.strike = state->strike();
            f.fold = state->fold;
            f.slide = state->slide;
        }
        f.height = m_view->taskRowRect(m_taskId).height();
        frames.push_back(f);
        return false;
    }

private:
    TaskListView* m_view;
    QString m_taskId;
};

bool storedCompleted(ProviderContainer& container, const QString& id) {
    for (const Todo& t : container.read(todoProvider).state())
        if (t.id == id) return t.isCompleted;
    return false;
}

// The completion at real speed with 10,000 tasks: a click on a row's circle, then every painted
// frame until the task is stored completed. Counters (ms from the click): strike, hold and fold
// lengths, "storedMs" (the task completed in the store), the frames painted while the strike grows
// and while the row folds, and the longest gap between two painted frames of those two phases.
void BM_TaskRowCompletionFrames(benchmark::State& state) {
    ShownScreen s(1);
    std::vector<double> strikeMs, holdMs, foldMs, storedMs, maxGapMs, strikeFrames, foldFrames;
    int round = 0;
    for (auto _ : state) {
        const QString id = s.taskId(1 + round++);
        TaskListView* view = s.view();
        const QRect circle = view->controlRect(QStringLiteral("todo_leading_circle_") + id);
        FrameRecorder rec(view, id);
        double toHolding = -1, toFolding = -1, toFinished = -1, stored = -1;
        rec.start();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, circle.center());
        const bool done = rec.runUntil([&] {
            const CompletionPhase phase = view->completionPhase(id);
            const double t = rec.now();
            if (toHolding < 0 && phase == CompletionPhase::holding) toHolding = t;
            if (toFolding < 0 && phase == CompletionPhase::folding) toFolding = t;
            if (toFinished < 0 && phase == CompletionPhase::finished) toFinished = t;
            if (stored < 0 && storedCompleted(*s.f.container, id)) stored = t;
            return stored >= 0 && phase == CompletionPhase::idle;
        });
        if (!done || toHolding < 0 || toFolding < 0) {
            state.SkipWithError("the completion did not run its phases");
            return;
        }
        const double foldEnd = toFinished >= 0 ? toFinished : stored;
        strikeMs.push_back(toHolding);
        holdMs.push_back(toFolding - toHolding);
        foldMs.push_back(foldEnd - toFolding);
        storedMs.push_back(stored);
        // Nothing moves while the struck title holds: the gaps that count are those of the strike
        // and of the fold.
        maxGapMs.push_back(std::max(rec.maxGap(0, toHolding), rec.maxGap(toFolding, foldEnd)));
        strikeFrames.push_back(rec.framesIn(0, toHolding));
        foldFrames.push_back(rec.framesIn(toFolding, foldEnd));
        if (round == 1) rec.write(QStringLiteral("completion"));
        while (s.f.container->read(saveChainsProvider).anyBusy())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    state.counters["strikeMs"] = median(strikeMs);
    state.counters["holdMs"] = median(holdMs);
    state.counters["foldMs"] = median(foldMs);
    state.counters["storedMs"] = median(storedMs);
    state.counters["maxGapMs"] = median(maxGapMs);
    state.counters["strikeFrames"] = median(strikeFrames);
    state.counters["foldFrames"] = median(foldFrames);
}

/// The largest distance (px) between the painted offsets of a slide from `from` to `to` that
/// started at `startMs` and the ease-out-cubic curve over `durationMs`.
double curveError(const FrameRecorder& rec, double startMs, double from, double to, double durationMs) {
    static const QEasingCurve curve(QEasingCurve::OutCubic);
    double worst = 0;
    for (const auto& f : rec.frames) {
        if (f.ms < startMs || f.ms > startMs + durationMs) continue;
        const double expected = from + (to - from) * curve.valueForProgress((f.ms - startMs) / durationMs);
        worst = std::max(worst, std::abs(f.slide - expected));
    }
    return worst;
}

// A swipe at real speed with 10,000 tasks: the row dragged 40 px to the right in 4 px steps one
// frame apart and let go, so it slides open to 160; then a press on another row slides it closed.
// Counters: "openMs"/"closeMs" (release or press → the row at rest), the frames painted during each
// slide, the longest gap between them, and "curveErrPx" (the largest distance of a painted offset
// from the ease-out-cubic curve, timed from the first frame of the slide).
void BM_TaskRowSwipeFrames(benchmark::State& state) {
    ShownScreen s(1);
    std::vector<double> openMs, closeMs, openFrames, closeFrames, maxGapMs, curveErr;
    int round = 0;
    for (auto _ : state) {
        const QString id = s.taskId(1 + round++);
        TaskListView* view = s.view();
        QWidget* viewport = view->viewport();
        const QRect row = view->taskRowRect(id);
        const QPoint start(row.left() + row.width() / 3, row.center().y());
        FrameRecorder rec(view, id);
        rec.start();
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        for (int x = 4; x <= 40; x += 4) {
            QTest::mouseMove(viewport, start + QPoint(x, 0));
            rec.runUntil([&] { return rec.now() >= x / 4 * 16.0; }, 100);
        }
        const double released = rec.now();
        const double slideFrom = view->slideOffset(id);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, start + QPoint(40, 0), 16);
        if (!rec.runUntil([&] { return view->slideOffset(id) >= 160; })) {
            state.SkipWithError("the row did not open");
            return;
        }
        const double opened = rec.now();
        // The slide's first frame: the first one after the release that moved the row.
        double slideStart = opened;
        for (const auto& f : rec.frames)
            if (f.ms > released && f.slide > slideFrom) {
                slideStart = f.ms;
                break;
            }
        const double openErr = curveError(rec, slideStart - 16, slideFrom, 160, 200);
        rec.runUntil([&] { return rec.now() >= opened + 100; }, 200);

        // A press on another row closes the open one.
        const QRect other = view->taskRowRect(s.taskId(0));
        const double pressed = rec.now();
        QTest::mouseClick(viewport, Qt::LeftButton, {},
                          QPoint(other.left() + other.width() / 3, other.center().y()));
        if (!rec.runUntil([&] { return view->slideOffset(id) <= 0; })) {
            state.SkipWithError("the row did not close");
            return;
        }
        const double closed = rec.now();
        openMs.push_back(opened - released);
        closeMs.push_back(closed - pressed);
        openFrames.push_back(rec.framesIn(released, opened));
        closeFrames.push_back(rec.framesIn(pressed, closed));
        maxGapMs.push_back(std::max(rec.maxGap(released, opened), rec.maxGap(pressed, closed)));
        curveErr.push_back(openErr);
        if (round == 1) rec.write(QStringLiteral("swipe"));
    }
    state.counters["openMs"] = median(openMs);
    state.counters["closeMs"] = median(closeMs);
    state.counters["openFrames"] = median(openFrames);
    state.counters["closeFrames"] = median(closeFrames);
    state.counters["maxGapMs"] = median(maxGapMs);
    state.counters["curveErrPx"] = median(curveErr);
}

// One step of an animated smart sort over the 10,000 open tasks, as the screen runs it: the rows'
// previous places, the move in the store's memory, the model moving the one row, and the repaint
// with the rows sliding. `range(0)` is how far the task travels to the top (9,999: from the bottom,
// every row's index changes).
void BM_TaskListSmartSortStep(benchmark::State& state) {
    ShownScreen s(20); // slow motion: the rows are still sliding when each frame is painted
    const int distance = int(state.range(0));
    for (auto _ : state) {
        const QString moving = s.screen->model()->tasks().at(distance).id;
        s.screen->sortStep(SortMoveStep{distance, 0, moving});
        s.view()->viewport()->repaint();
        if (s.screen->model()->tasks().first().id != moving) state.SkipWithError("row not moved");
    }
    if (!s.view()->isSortAnimating()) state.SkipWithError("not animating");
}

// One letter typed into the pull-down search with 10,000 tasks shown: from the key press to the
// rows filtered again and repainted. `range(0)` 0: a letter (found in one title of six, in no list
// name) that narrows all 10,000 tasks to the matching ones; 1: Backspace, which brings all 10,000
// back. The same search is typed again in every iteration: the rows remember their heights with
// and without the search's badges, so "firstMs" (the first iteration) tells the cost of a search
// that shows the matching rows' badges for the first time.
void BM_TaskListSearchKeystroke(benchmark::State& state) {
    ShownScreen s;
    s.screen->_openPullDownSearch();
    QCoreApplication::processEvents();
    QLineEdit* field = s.screen->searchBar()->field();
    const bool backspace = state.range(0) == 1;
    const auto typeAndWait = [&](Qt::Key key) {
        const qsizetype before = s.screen->model()->tasks().size();
        QTest::keyClick(field, key);
        while (s.screen->model()->tasks().size() == before)
            QCoreApplication::processEvents();
    };
    double firstMs = -1;
    for (auto _ : state) {
        if (backspace) {
            state.PauseTiming();
            typeAndWait(Qt::Key_Q);
            state.ResumeTiming();
        }
        QElapsedTimer clock;
        clock.start();
        typeAndWait(backspace ? Qt::Key_Backspace : Qt::Key_Q);
        s.view()->viewport()->repaint();
        if (firstMs < 0) firstMs = double(clock.nsecsElapsed()) * 1e-6;
        if (!backspace) {
            state.PauseTiming();
            typeAndWait(Qt::Key_Backspace);
            state.ResumeTiming();
        }
    }
    // The first time: rows that show the search's list badge for the first time are measured.
    state.counters["firstMs"] = firstMs;
}

// Memory first: later runs reuse the heap the earlier screens freed.
BENCHMARK(BM_TaskListMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaskListMemoryAfterAdds)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaskListAddByKey)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_TaskListFirstPaint)
    ->Arg(0)
    ->Arg(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_TaskListScrollStep)->Arg(72)->Arg(720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaskListWheelOverLongTitle)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_TaskListAddOneTask)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_TaskRowStrikeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaskRowFoldFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaskRowSwipeStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaskRowReorderStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaskListSmartSortStep)->Arg(9999)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaskListSearchKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TaskRowCompletionFrames)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TaskRowSwipeFrames)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return kv::bench::runBenchmarks<QApplication>(argc, argv);
}
