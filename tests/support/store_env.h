#pragma once

// The plugin store's screens under test: a container set up as the store expects it and a shown
// window holding the root messenger.

#include "core/plugin_registry.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/built_in_plugins.h"
#include "providers/locale_provider.h"
#include "providers/sync_provider.h"
#include "support/test_env.h"

#include <QTest>
#include <QWidget>
#include <memory>

namespace kv::test {

/// A container on the preferences file `prefsPath` with fast animations, the built-in plugins,
/// `language` and the sync origin `origin`.
inline std::unique_ptr<TestContainer> bootStoreContainer(const QString& prefsPath, const QString& language,
                                                         const QString& origin) {
    auto env = std::make_unique<TestContainer>(prefsPath);
    ProviderContainer& c = **env;
    c.read(timeScaleProvider).setFactor(0.01);
    installBuiltInPlugins(c.read(pluginRegistryProvider));
    c.read(localeProvider).setLocale(language);
    c.read(syncBaseUrlProvider).set(origin);
    return env;
}

/// A shown top-level window of `size` with a messenger attached as the root one.
inline std::unique_ptr<QWidget> messengerWindow(ProviderContainer& c, QSize size, ScaffoldMessenger*& messenger) {
    auto window = std::make_unique<QWidget>();
    window->resize(size);
    messenger = new ScaffoldMessenger(window.get(), &c.read(timeScaleProvider));
    rootScaffoldMessengerKey.attach(messenger);
    window->show();
    (void)QTest::qWaitForWindowExposed(window.get());
    return window;
}

} // namespace kv::test
