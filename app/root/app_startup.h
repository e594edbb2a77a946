#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QMessageBox;

namespace kv {

class AppStrings;
class ChannelMessenger;
class ProviderContainer;
class KalmoVessaApp;

/// The module's start-up, step by step in a fixed order, each step finished before the next:
/// the two error hooks, the notification service, the preference store, the encrypted store's
/// folder, the onboarding flag, then the root application in a new state container with exactly
/// two overrides (the preference store and the workspace folder).
struct AppStartup {
    /// Where the preference store lives; empty for the default file (tests use a temporary file).
    QString preferencesPath;
    /// Installs the toolkit's error hook with the host (the engine gives this function).
    std::function<void(std::function<void(std::exception_ptr)>)> setToolkitErrorHandler;
    /// The engine's messenger, through which the container's services call the platform (its
    /// `defaultMessengerProvider`); null: none, every platform call fails.
    ChannelMessenger* messenger = nullptr;
    /// The notification service's set-up; empty for `NotificationService::init`.
    std::function<QCoro::Task<>()> initNotifications;
    /// Extra overrides a test applies to the container before the root application is built.
    std::function<void(ProviderContainer&)> extraOverrides;
    /// Claims the workspace folder for this process once it is known (after step 6). False when
    /// another running copy holds it and took over this start: `run` then builds nothing. Empty
    /// (tests): every start claims it.
    std::function<bool(const QString& workspacePath)> claimWorkspace;
    /// The widget the root application is made inside (the host's window), or null.
    QWidget* parent = nullptr;

    /// What start-up read, filled by `run`: the workspace folder preference and the onboarding flag.
    std::optional<QString> workspacePath;
    bool hasSeenOnboarding = false;
    /// Set by `run` when another running copy took over this start.
    bool handedOver = false;
    /// The language setting as stored ("system" when none), read before the workspace is claimed so
    /// that a start that ends there can speak the person's language.
    QString languageSetting;

    /// How long quitting waits for queued writes before it logs the files left unwritten.
    static constexpr int kQuitFlushMs = 10 * 1000;

    /// Runs every step and answers the root application, which owns the container; null when
    /// the start was handed over. Quitting the application first writes
    /// everything the stores have queued (the container's `saveChainsProvider`).
    KalmoVessaApp* run();

    /// The two hooks' log lines: "[UIError] " + error for an exception escaping an event handler,
    /// "[UncaughtPlatformError] " + error for a failed detached task; each followed by a line
    /// break and the stack where one is known.
    static QString toolkitErrorLine(const QString& error, const QString& stack);
    static QString uncaughtErrorLine(const QString& error, const QString& stack);
};

/// The box that tells the person this start ends because the workspace is open in a copy it cannot
/// reach; its text and its one button in the person's language.
std::unique_ptr<QMessageBox> makeOpenElsewhereBox(const AppStrings& strings);

} // namespace kv
