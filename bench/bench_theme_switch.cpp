// A light/dark switch in a full window: the task list in the workspace, the side panel pinned open
// with the calendar, the calculator (a store plugin) and the pomodoro as its tabs (each shown once,
// so all three are built), the scratchpad floating over the workspace, and the settings page open.
//
// BM_ThemeSwitchRepaint/with_plugins:1|0: one click on the settings page's light/dark switch per
// iteration, alternately to dark and to light. The time is from the click until the window has
// repainted in the new look: the theme applied, every event the change posted delivered, and the
// window's next frame painted ("repaint_ms", the median of the five). "stall_ms" is the longest
// time the window's thread was held in one go from a click until 400 ms after it, "stall_cpu_ms"
// the most processor time the thread spent within one such gap (on a loaded machine a gap also
// holds the time spent waiting for a processor). With
// with_plugins=0 the side panel stays closed and no scratchpad is installed: the same switch
// without those plugins, for comparison.
//
// BM_ThemeSwitchSettled: the same window with the plugins open, but as the program shows it: the app
// is the only child of a plain top-level host window. One click per iteration, alternately to dark
// and to light; the time is from the click to the last frame the change brings, that is the end of
// the last paint in the window before it stays without a paint for 600 ms ("settled_ms", the median
// of the iteration's switches). "click_ms" is the time the click itself takes (the new look applied
// to every widget before the click returns), "first_frame_ms" the click to the end of the first paint, and
// "frames" the number of separate repaints (paint bursts) up to the last one. Each repetition is a
// separately built window, so --benchmark_repetitions gives separate runs.
#include "bench_support.h"
#include "core/slot_manager.h"
#include "providers/theme_provider.h"
#include "providers/todo_provider.h"
#include "root/kalmo_vessa_app.h"
#include "stall_meter.h"
#include "support/test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>

using namespace kv;

namespace {

/// Notes when the window has finished a repaint: the first paint event of one of its widgets
/// opens a repaint, and a high-priority event posted then is delivered once the whole frame has
/// painted and is flushed.
class RepaintProbe : public QObject {
public:
    explicit RepaintProbe(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    ~RepaintProbe() override { qApp->removeEventFilter(this); }

    void arm() {
        m_armed = true;
        m_done = false;
    }
    bool done() const { return m_done; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_armed && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == m_window) {
            m_armed = false;
            QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
        }
        return false;
    }
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) return QObject::event(event);
        m_done = true;
        return true;
    }

private:
    QWidget* m_window;
    bool m_armed = false;
    bool m_done = false;
};

/// Times every repaint of a window after it is armed: the end of the first and of the last paint
/// (a paint event finished), and how many separate repaints there were.
class FrameClock : public QObject {
public:
    explicit FrameClock(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    ~FrameClock() override { qApp->removeEventFilter(this); }

    void arm() {
        m_clock.start();
        m_first = m_last = -1;
        m_frames = 0;
        m_armed = true;
    }
    void disarm() { m_armed = false; }
    double firstMs() const { return double(m_first) / 1e6; }
    double lastMs() const { return double(m_last) / 1e6; }
    int frames() const { return m_frames; }
    double nowMs() const { return double(m_clock.nsecsElapsed()) / 1e6; }
    /// Nanoseconds since the last paint ended (or since arming when none did).
    qint64 quietNs() const { return m_clock.nsecsElapsed() - std::max<qint64>(m_last, 0); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_armed && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == m_window) {
            if (!m_pendingEnd) {
                m_pendingEnd = true;
                // Delivered once the whole frame has painted.
                QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
            }
        }
        return false;
    }
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) return QObject::event(event);
        m_pendingEnd = false;
        if (!m_armed) return true;
        m_last = m_clock.nsecsElapsed();
        if (m_first < 0) m_first = m_last;
        ++m_frames;
        return true;
    }

private:
    QWidget* m_window;
    QElapsedTimer m_clock;
    qint64 m_first = -1;
    qint64 m_last = -1;
    int m_frames = 0;
    bool m_armed = false;
    bool m_pendingEnd = false;
};

void processFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

/// Opens the side panel with its tabs (when `withPlugins`) and the settings page in the shown
/// `app`; returns the theme switch, or null after reporting what was missing.
QAbstractButton* prepareWindow(benchmark::State& state, test::TestContainer& c, KalmoVessaApp* app,
                               bool withPlugins) {
    processFor(300);
    if (withPlugins) {
        // The side panel opens and each of its tabs is shown once.
        auto* inspector = app->findChild<QAbstractButton*>("header_inspector_button");
        if (!inspector) {
            state.SkipWithError("no inspector button");
            return nullptr;
        }
        QTest::mouseClick(inspector, Qt::LeftButton);
        processFor(600);
        auto* pin = app->findChild<QAbstractButton*>("inspector_pin_button");
        if (!pin) {
            state.SkipWithError("no pin button");
            return nullptr;
        }
        QTest::mouseClick(pin, Qt::LeftButton);
        processFor(400);
        auto& slotManager = c->read(slotManagerProvider);
        for (const char* id : {"official.calendar", "community.calculator", "community.pomodoro"}) {
            slotManager.setActiveTab(KalmoSlot::inspector, QString::fromLatin1(id));
            processFor(300);
        }
        const QStringList shown{"calendar_month_view", "dynamic_plugin_sandbox_view", "pomodoro_view", "omni_note_view"};
        for (const QString& name : shown)
            if (!app->findChild<QWidget*>(name)) {
                state.SkipWithError(qPrintable(name + " was not built"));
                return nullptr;
            }
    }
    // The settings page, whose switch the person clicks.
    auto* settings = app->findChild<QAbstractButton*>("sidebar_settings_btn");
    if (!settings) {
        state.SkipWithError("no settings button");
        return nullptr;
    }
    QTest::mouseClick(settings, Qt::LeftButton);
    QAbstractButton* toggle = nullptr;
    for (int i = 0; i < 200 && !(toggle = app->findChild<QAbstractButton*>("settings_row_theme_switch")); ++i)
        processFor(10);
    if (!toggle) {
        state.SkipWithError("no theme switch");
        return nullptr;
    }
    processFor(500);
    return toggle;
}

void BM_ThemeSwitchRepaint(benchmark::State& state) {
    const bool withPlugins = state.range(0) != 0;
    test::TestContainer c;
    c.prefs->setString("kalmo_vessa_theme", "light");
    c.prefs->setString("kalmo_vessa_language", "zh");
    if (withPlugins)
        c.prefs->setString(
            SlotManagerNotifier::kPreferenceKey,
            R"({"installedPluginIds":["official.calendar","community.calculator","core.omni_note"]})");
    auto app = std::make_unique<KalmoVessaApp>(*c, true);
    app->resize(1280, 720);
    app->show();
    if (!QTest::qWaitForWindowExposed(app.get())) {
        state.SkipWithError("window not shown");
        return;
    }
    QAbstractButton* toggle = prepareWindow(state, c, app.get(), withPlugins);
    if (!toggle) return;

    RepaintProbe probe(app.get());
    bench::StallMeter stalls;
    std::vector<double> repaints;
    double longestStall = 0;
    double busiestStall = 0;
    auto& theme = c->read(themeProvider);
    for (auto _ : state) {
        const QString before = theme.state();
        stalls.start();
        probe.arm();
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(toggle, Qt::LeftButton);
        while (!probe.done() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1e3);
        repaints.push_back(ms);
        if (theme.state() == before) {
            state.SkipWithError("the switch did not change the theme");
            break;
        }
        state.PauseTiming();
        processFor(400);
        stalls.stop();
        longestStall = std::max(longestStall, stalls.longestMs());
        busiestStall = std::max(busiestStall, stalls.busiestMs());
        processFor(100);
        state.ResumeTiming();
    }
    std::sort(repaints.begin(), repaints.end());
    state.counters["repaint_ms"] = repaints.empty() ? 0 : repaints[repaints.size() / 2];
    state.counters["stall_ms"] = longestStall;
    state.counters["stall_cpu_ms"] = busiestStall;
    app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

BENCHMARK(BM_ThemeSwitchRepaint)
    ->ArgName("with_plugins")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_ThemeSwitchSettled(benchmark::State& state) {
    test::TestContainer c;
    c.prefs->setString("kalmo_vessa_theme", "light");
    c.prefs->setString("kalmo_vessa_language", "zh");
    c.prefs->setString(
        SlotManagerNotifier::kPreferenceKey,
        R"({"installedPluginIds":["official.calendar","community.calculator","core.omni_note"]})");
    // The program's window: a plain top-level widget whose one child, filling it, is the app.
    auto host = std::make_unique<QWidget>();
    auto* app = new KalmoVessaApp(*c, true);
    app->setParent(host.get());
    host->resize(1280, 720);
    app->setGeometry(host->rect());
    host->show();
    if (!QTest::qWaitForWindowExposed(host.get())) {
        state.SkipWithError("window not shown");
        return;
    }
    QAbstractButton* toggle = prepareWindow(state, c, app, true);
    if (!toggle) return;

    FrameClock frames(host.get());
    std::vector<double> settled, first, clicks;
    int frameCount = 0;
    auto& theme = c->read(themeProvider);
    for (auto _ : state) {
        const QString before = theme.state();
        frames.arm();
        QTest::mouseClick(toggle, Qt::LeftButton);
        clicks.push_back(frames.nowMs());
        while (frames.quietNs() < 600'000'000LL)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        frames.disarm();
        if (theme.state() == before || frames.frames() == 0) {
            state.SkipWithError("the switch did not change the theme or paint the window");
            break;
        }
        state.SetIterationTime(frames.lastMs() / 1e3);
        settled.push_back(frames.lastMs());
        first.push_back(frames.firstMs());
        frameCount = std::max(frameCount, frames.frames());
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["settled_ms"] = median(settled);
    state.counters["first_frame_ms"] = median(first);
    state.counters["click_ms"] = median(clicks);
    state.counters["frames"] = frameCount;
    host.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

BENCHMARK(BM_ThemeSwitchSettled)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return kv::bench::runBenchmarks<QApplication>(argc, argv);
}
