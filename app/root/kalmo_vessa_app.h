#pragma once

#include <QFont>
#include <QPointer>
#include <QWidget>
#include <exception>

class QLabel;
class QTimer;
class QTranslator;

namespace kv {

class Navigator;
class ProviderContainer;
class ScaffoldMessenger;
struct StorageAlert;

/// The root application: owns the root navigator and the snack-bar messenger, shows onboarding
/// once and then the home screen, runs the periodic time-of-day theme check and reacts when the
/// application returns to the foreground.
///
/// It applies the theme, the fonts with the text scale and the language to the whole application
/// as soon as one of their holders publishes, without a restart: the palette and the one style
/// sheet from `getThemeData`, the application font and `TextScale` (the user's text scale replaces
/// the system's),
/// the default locale and, for Chinese, Qt's own translations of the standard controls.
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
    /// How long after the first frame the calendar state (and its holiday download) is made when
    /// no calendar asked for it before: the network and TLS libraries stay out of the start.
    static constexpr int kCalendarStartDelayMs = 10 * 1000;
    QTimer* themeTimer() const { return m_themeTimer; }

    /// How long a theme change cross-fades.
    static constexpr int kThemeAnimationMs = 200;
    /// The system font, captured before the application font is first replaced: the family of
    /// the "system" font option. Its size is not used: the text scale replaces system scaling.
    static QFont systemFont();
    /// Whether Qt's Chinese translations of the standard controls are installed.
    bool hasQtChineseTranslations() const { return m_qtTranslator != nullptr; }

    /// Shows an error the person must know about as a snack bar ("Something went wrong: …"):
    /// where start-up sends the errors of detached tasks. A failed save is not shown again here:
    /// its store has shown it.
    void showError(std::exception_ptr error);

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void checkTimeBasedTheme();
    void applyTheme(bool animate);
    /// Gives the window this view is in the text scale of the font settings; true when it changed.
    bool setWindowTextScale();
    void applyLocale();
    void showStorageAlert(const StorageAlert& alert);
    /// Shows, above the screens, which stores cannot be saved now; hidden when all can.
    void updateStorageNotice();
    void startCalendar();
    ProviderContainer& m_container;
    Navigator* m_navigator = nullptr;
    ScaffoldMessenger* m_messenger = nullptr;
    /// The lasting notice of stores that cannot be saved ("storage_notice").
    QLabel* m_storageNotice = nullptr;
    QTimer* m_themeTimer = nullptr;
    QTranslator* m_qtTranslator = nullptr;
    QString m_appliedStyleSheet;
    bool m_firstFrameScheduled = false;
    bool m_calendarStarted = false;
    /// When this run began: older files are no write of this run.
    qint64 m_startedMs = 0;
};

} // namespace kv
