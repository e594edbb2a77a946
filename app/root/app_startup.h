#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace kv {

class ChannelMessenger;
class ProviderContainer;
class KalmoVessaApp;
class PreferenceStore;

/// The module's start-up, step by step in a fixed order: error hooks, notification service,
/// preference store, encrypted store folder, onboarding flag, then the root application in a
/// state container with the preference store and the workspace folder as overrides.
struct AppStartup {
    /// Where the preference store lives (tests point it at a temporary file).
    QString preferencesPath;
    /// Installs the toolkit's error hook with the host (the engine gives this function).
    std::function<void(std::function<void(std::exception_ptr)>)> setToolkitErrorHandler;
    /// Extra overrides a test applies to the container before the root application is built.
    std::function<void(ProviderContainer&)> extraOverrides;

    /// Runs every step and answers the root application; the container is owned by it.
    KalmoVessaApp* run();
};

} // namespace kv
