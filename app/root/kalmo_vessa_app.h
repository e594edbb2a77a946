#pragma once

#include <QWidget>

class QTimer;

namespace kv {

class Navigator;
class ProviderContainer;
class ScaffoldMessenger;

/// The root application: owns the root navigator and the snack-bar messenger, shows onboarding
/// once and then the home screen, runs the periodic time-of-day theme check and reacts when the
/// application returns to the foreground.
class KalmoVessaApp : public QWidget {
    Q_OBJECT
public:
    KalmoVessaApp(ProviderContainer& container, bool hasSeenOnboarding, QWidget* parent = nullptr);
    ~KalmoVessaApp() override;

    ProviderContainer& container() const { return m_container; }
    Navigator* navigator() const { return m_navigator; }
    ScaffoldMessenger* messenger() const { return m_messenger; }

    /// What happens when the application's state changes; only becoming active does anything.
    void onApplicationStateChanged(Qt::ApplicationState state);

    /// The periodic theme check's interval in milliseconds (600 s).
    static constexpr int kThemeCheckIntervalMs = 600 * 1000;
    QTimer* themeTimer() const { return m_themeTimer; }

private:
    void checkTimeBasedTheme();
    ProviderContainer& m_container;
    Navigator* m_navigator = nullptr;
    ScaffoldMessenger* m_messenger = nullptr;
    QTimer* m_themeTimer = nullptr;
};

} // namespace kv
