// Start of the application module to the first painted frame of the home screen: the start-up
// steps, the root application, the slot layout with every slot, and the first paint, with an
// empty workspace and with 10,000 stored tasks.
#include "bench_support.h"
#include "models/todo.h"
#include "platform/async.h"
#include "platform/preference_store.h"
#include "providers/todo_provider.h"
#include "root/app_startup.h"
#include "root/home_screen.h"
#include "root/kalmo_vessa_app.h"
#include "services/secure_storage_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace kv;

namespace {

/// Notes when anything inside the home screen has been painted.
class FirstPaint : public QObject {
public:
    bool painted = false;

protected:
    // Installed on the application object, so events of objects throughout the program pass here.
    // The climb from the painted widget through its parents makes a paint deep inside the home
    // screen count like one of the screen itself. Returning false lets the event go on to its
    // receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted) {
            for (auto* w = qobject_cast<QWidget*>(watched); w; w = w->parentWidget())
                if (qobject_cast<HomeScreen*>(w)) {
                    painted = true;
                    break;
                }
        }
        return false;
    }
};

void startToFirstFrame(benchmark::State& state, int tasks) {
    QTemporaryDir dir;
    const QString prefsPath = dir.filePath("preferences.json");
    {
        // The inner scope destroys this store before startup.run() is given the same path.
        PreferenceStore prefs(prefsPath);
        prefs.setBool("has_seen_onboarding", true);
        prefs.setString("kalmo_vessa_workspace_path", dir.path());
    }
    qputenv("KALMO_VESSA_STORAGE_PASSWORD", "bench");
    SecureStorageService storage(dir.path(), QStringLiteral("bench"));
    if (tasks > 0) {
        kv::waitForTask(storage.writeSecureData(
            TodoNotifier::kFileName, QString::fromStdString(Todo::encodeList(bench::plainTodos(tasks)))));
    }
    for (auto _ : state) {
        FirstPaint probe;
        qApp->installEventFilter(&probe);
        QElapsedTimer clock;
        clock.start();
        AppStartup startup;
        startup.preferencesPath = prefsPath;
        KalmoVessaApp* app = startup.run();
        app->resize(1280, 720);
        app->show();
        // Paint events arrive through the event loop, so it is turned in short slices until the
        // filter has seen one.
        while (!probe.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // With UseManualTime() this is the figure that gets reported, so the teardown below stays
        // out of it.
        state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
        qApp->removeEventFilter(&probe);
        state.PauseTiming();
        delete app;
        QCoreApplication::processEvents();
        // processEvents() leaves deferred deletions pending when no event loop is running, so they
        // are sent by hand; otherwise objects released with deleteLater() would last into the next
        // iteration.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

void BM_StartToFirstFrameEmpty(benchmark::State& state) {
    startToFirstFrame(state, 0);
}
void BM_StartToFirstFrame10kTasks(benchmark::State& state) {
    startToFirstFrame(state, 10000);
}

BENCHMARK(BM_StartToFirstFrameEmpty)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_StartToFirstFrame10kTasks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while the QApplication is constructed, so this must come before
    // runBenchmarks(); a value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return kv::bench::runBenchmarks<QApplication>(argc, argv);
}
