// The extension hub's browse view with 500 marketplace entries: opening the hub to its first
// frame, and one keystroke in the search field (filter, grid layout and the repaint of the view).

#include "bench_support.h"
#include "core/plugin_registry.h"
#include "core/store_catalog.h"
#include "platform/provider_container.h"
#include "plugins/built_in_plugins.h"
#include "providers/locale_provider.h"
#include "screens/storefront_browse_view.h"
#include "screens/storefront_dialog.h"
#include "support/test_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>

using namespace kv;

namespace {

QByteArray marketplaceList(int n) {
    QByteArray out = "{\"plugins\":[";
    static const char* categories[] = {"writing", "productivity", "ai", "reading", "sync"};
    for (int i = 0; i < n; ++i) {
        if (i) out += ',';
        // The categories repeat in steps of five, so 500 entries give 100 of each; entry 7 has
        // remainder 2 and lands in ai.
        out += QStringLiteral("{\"id\":\"community.p%1\",\"name\":\"Plugin %1\",\"tagline\":\"A line about plugin %1, "
                              "what it does and why it helps\",\"description\":\"Longer text %1\",\"author\":\"Dev "
                              "%1\",\"version\":\"1.%1.0\",\"category\":\"%2\",\"downloads\":%1}")
                   .arg(i)
                   .arg(QString::fromLatin1(categories[i % 5]))
                   .toUtf8();
    }
    return out + "]}";
}

// Members are destroyed in reverse order, so the window goes before the container that the hub
// opened over it was given.
struct Hub {
    test::TestContainer env;
    QWidget window;

    Hub() {
        installBuiltInPlugins(env->read(pluginRegistryProvider));
        env->read(localeProvider).setLocale(QStringLiteral("en"));
        env->read(storeCatalogProvider).applyMarketplaceList(marketplaceList(500), "application/json");
        window.resize(1280, 800);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    StorefrontDialog* open() {
        StorefrontDialog* d = showStorefrontDialog(*env, &window, 0);
        QApplication::sendPostedEvents();
        // grab() renders the dialog into a pixmap before it returns, so the first frame is part of
        // the measured time without waiting for a paint event. The posted events are delivered
        // first.
        d->grab();
        return d;
    }
};

void BM_OpenHub(benchmark::State& state) {
    Hub hub;
    for (auto _ : state) {
        StorefrontDialog* d = hub.open();
        state.PauseTiming();
        d->reject();
        // Deferred deletions do not run by themselves here, as no event loop is running between
        // iterations; sending them while the timer is paused keeps closed dialogs from piling up
        // and out of the figure.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["entries"] = double(hub.env->read(storeCatalogProvider).items().size());
}
BENCHMARK(BM_OpenHub)->Unit(benchmark::kMillisecond)->Iterations(20);

/// One key typed into "plugin " and taken back in turn ("plugin 1" lists 111 entries, "plugin " all).
void BM_SearchKeystroke(benchmark::State& state) {
    Hub hub;
    StorefrontDialog* d = hub.open();
    StorefrontBrowseView* view = d->browseView();
    // The prefix is entered before the loop, so each iteration measures a single key against a
    // list that is already filtered.
    view->searchField()->setText(QStringLiteral("plugin "));
    QApplication::sendPostedEvents();
    bool typed = false;
    for (auto _ : state) {
        // The 200 iterations split into 100 insertions and 100 deletions, so the mean blends
        // narrowing the list with widening it. The 111 matches are 1, 10 to 19 and 100 to 199.
        QTest::keyClick(view->searchField(), typed ? Qt::Key_Backspace : Qt::Key_1);
        typed = !typed;
        // Layout changes are posted rather than applied at once; delivering them here puts the new
        // grid geometry in place before the repaint and inside the measured time.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // repaint() paints before it returns, whereas update() would only schedule the work for a
        // later turn of the event loop.
        view->viewport()->repaint();
        benchmark::DoNotOptimize(view->listedIds().size());
    }
    d->reject();
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
