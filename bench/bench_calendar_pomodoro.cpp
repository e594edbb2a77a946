// The calendar and the focus timer on screen, with 10,000 tasks: selecting a day in the month view
// (its open tasks listed, the view repainted), paging one month with holiday marks (styles
// re-applied, the grid repainted), and one timer tick with the timer view shown (state saved, the
// view refreshed and repainted). Each figure is UI-thread time per operation.
#include "bench_support.h"
#include "platform/clock.h"
#include "plugins/calendar_widgets.h"
#include "plugins/pomodoro_widgets.h"
#include "providers/calendar_provider.h"
#include "providers/pomodoro_provider.h"
#include "providers/shared_preferences_provider.h"
#include "providers/todo_provider.h"
#include "services/secure_storage_service.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace kv;

namespace {

constexpr int kTasks = 10000;

/// 10,000 tasks due over the 365 days of 2026 (about 27 a day), every tenth completed.
QList<Todo> datedTasks() {
    QList<Todo> out = bench::plainTodos(kTasks);
    for (int i = 0; i < out.size(); ++i) {
        out[i].dueDate =
            Timestamp::fromDateTime(QDateTime(QDate(2026, 1, 1).addDays(i % 365), QTime(9 + i % 12, 0)));
        out[i].isCompleted = i % 10 == 0;
    }
    return out;
}

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container = std::make_unique<ProviderContainer>();
    qint64 now = QDateTime(QDate(2026, 3, 1), QTime(10, 0)).toMSecsSinceEpoch();

    Fixture() {
        container->overrideWithValue(clockProvider, Clock::fixedAt(QDateTime(QDate(2026, 3, 1), QTime(10, 0))));
        container->overrideWith(secureStorageProvider, [path = dir.path()](Ref&) {
            return std::make_unique<SecureStorageService>(path, QStringLiteral("bench"));
        });
        auto prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("prefs.json")));
        container->overrideWithValue(sharedPreferencesProvider, std::move(prefs));
        // Downloads go to a closed local port and fail at once; the built-in table gives the marks.
        container->overrideWith(holidaySourcesProvider, [](Ref&) {
            return std::make_unique<ValueNotifier<HolidaySources>>(
                HolidaySources{QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("http://127.0.0.1:9/"),
                               QStringLiteral("http://127.0.0.1:9")});
        });
        container->overrideWith(pomodoroProvider, [this](Ref& ref) {
            return std::make_unique<PomodoroNotifier>(ref, [this] { return now; });
        });
        auto& store = container->read(todoProvider);
        bool done = false;
        [](TodoNotifier& s, bool* done) -> QCoro::Task<> {
            co_await s.importTodos(datedTasks());
            *done = true;
        }(store, &done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
    }
};

void BM_CalendarSelectDay(benchmark::State& state) {
    Fixture f;
    CalendarMonthView view(*f.container, nullptr, 40);
    view.resize(320, 900);
    view.show();
    QCoreApplication::processEvents();
    int day = 0;
    qsizetype listed = 0;
    for (auto _ : state) {
        view.calendar()->setSelectedDate(QDate(2026, 3, 1 + day % 28));
        view.repaint();
        listed += view.listedTitles().size();
        ++day;
    }
    state.counters["tasks_listed_per_day"] = double(listed) / double(state.iterations());
}

void BM_CalendarPageMonth(benchmark::State& state) {
    Fixture f;
    CalendarMonthView view(*f.container, nullptr, 40);
    view.resize(320, 900);
    view.show();
    QCoreApplication::processEvents();
    bool forward = true;
    for (auto _ : state) {
        if (forward)
            view.calendar()->showNextMonth();
        else
            view.calendar()->showPreviousMonth();
        forward = !forward;
        view.calendar()->repaint();
        state.PauseTiming();
        QCoreApplication::processEvents(); // the started downloads fail outside the measure
        state.ResumeTiming();
    }
}

void BM_TimerTick(benchmark::State& state) {
    Fixture f;
    PomodoroTimerView view(*f.container);
    view.resize(320, 600);
    view.show();
    auto& timer = f.container->read(pomodoroProvider);
    timer.setTime(5940);
    timer.toggleTimer();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        f.now += 1000;
        if (!timer.state().isRunning) {
            state.PauseTiming();
            timer.setTime(5940);
            timer.toggleTimer();
            state.ResumeTiming();
        }
        timer.checkTimer();
        view.repaint();
    }
}

} // namespace

BENCHMARK(BM_CalendarSelectDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalendarPageMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimerTick)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::runBenchmarks<QApplication>(argc, argv);
}
