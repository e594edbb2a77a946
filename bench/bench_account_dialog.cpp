// The account dialog: opening it (built, laid out, shown and painted once) on the sign-in page
// and on the dashboard, and one page change (the dashboard giving way to the sign-in page when
// the account signs out elsewhere, up to the next painted frame). UI-thread time per operation.
#include "bench_support.h"
#include "platform/provider_container.h"
#include "platform/time_scale.h"
#include "providers/sync_provider.h"
#include "screens/sync_settings_dialog.h"
#include "support/sync_dialog_env.h"
#include "support/test_env.h"

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <benchmark/benchmark.h>

using namespace kv;

namespace {

using test::StandInSync;
using test::useStandIn;

SyncState signedIn() {
    SyncState s;
    s.isLoggedIn = s.hasPasscode = true;
    s.email = QStringLiteral("bob@x.org");
    s.lastSynced = QDateTime(QDate(2026, 3, 3), QTime(9, 5));
    return s;
}

/// Paints the dialog once, as the first frame would.
void paintOnce(QWidget& w) {
    QImage frame(w.size(), QImage::Format_ARGB32_Premultiplied);
    w.render(&frame);
    benchmark::DoNotOptimize(frame.bits());
}

/// range(0): 1 opens on the dashboard, 0 on the sign-in page.
void BM_OpenAccountDialog(benchmark::State& state) {
    test::TestContainer c;
    useStandIn(*c, state.range(0) ? signedIn() : SyncState{});
    QWidget window;
    window.resize(1280, 720);
    window.show();
    for (auto _ : state) {
        auto dialog = std::make_unique<SyncSettingsDialog>(*c, &window);
        dialog->show();
        QApplication::sendPostedEvents();
        paintOnce(*dialog);
        state.PauseTiming();
        dialog.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAccountDialog)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DashboardToSignInOnSignOut(benchmark::State& state) {
    test::TestContainer c;
    StandInSync* sync = useStandIn(*c, signedIn());
    QWidget window;
    window.resize(1280, 720);
    window.show();
    SyncSettingsDialog dialog(*c, &window);
    dialog.show();
    // Both pages exist after the first round; every round measures the change itself.
    for (auto _ : state) {
        sync->set(SyncState{});
        QApplication::sendPostedEvents();
        paintOnce(dialog);
        if (dialog.currentPage() != SyncSettingsDialog::Page::signIn) state.SkipWithError("no sign-in page");
        state.PauseTiming();
        sync->set(signedIn());
        QApplication::sendPostedEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DashboardToSignInOnSignOut)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::runBenchmarks<QApplication>(argc, argv);
}
