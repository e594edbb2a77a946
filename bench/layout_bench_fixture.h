#pragma once

// The whole slot layout on a 1280×720 window, its task channel holding many tasks: the setting of
// the benchmarks that drag the workspace channels.

#include "bench_support.h"
#include "core/plugin_registry.h"
#include "plugins/built_in_plugins.h"
#include "providers/shared_preferences_provider.h"
#include "providers/sync_provider.h"
#include "providers/todo_provider.h"
#include "services/secure_storage_service.h"
#include "slots/slot_layout.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace kv::bench {

class QuietSync : public SyncNotifier {};

struct LayoutWithTasks {
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container = std::make_unique<ProviderContainer>();
    std::unique_ptr<SlotLayout> layout;

    /// Stores `tasks` tasks (encrypted, in a temporary folder) before the layout is made.
    explicit LayoutWithTasks(int tasks) {
        container->overrideWith(secureStorageProvider, [path = dir.path()](Ref&) {
            return std::make_unique<SecureStorageService>(path, QStringLiteral("bench"));
        });
        container->overrideWithValue(sharedPreferencesProvider, std::make_unique<PreferenceStore>(QString()));
        container->overrideWithValue(syncProvider,
                                     std::unique_ptr<SyncNotifier>(std::make_unique<QuietSync>()));
        installBuiltInPlugins(container->read(pluginRegistryProvider));
        bool done = false;
        [](TodoNotifier& s, int n, bool* done) -> QCoro::Task<> {
            co_await s.importTodos(plainTodos(n));
            *done = true;
        }(container->read(todoProvider), tasks, &done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    /// Shows the layout; false (and the benchmark skipped) when the window never showed.
    bool show(benchmark::State& state) {
        layout = std::make_unique<SlotLayout>(*container);
        layout->resize(1280, 720);
        layout->show();
        if (!QTest::qWaitForWindowExposed(layout.get())) {
            state.SkipWithError("window not shown");
            return false;
        }
        QCoreApplication::processEvents();
        return true;
    }
};

} // namespace kv::bench
