#pragma once

#include <QDialog>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kv {

class ProviderContainer;
class PomodoroNotifier;
class NotificationService;

/// The focus timer on screen: the remaining time (tap to set it while stopped), the duration chips,
/// start/pause and reset. Keeps no state of its own; follows the timer and the language.
class PomodoroTimerView : public QWidget {
    Q_OBJECT
public:
    explicit PomodoroTimerView(ProviderContainer& container, QWidget* parent = nullptr);

    /// "mm:ss" of `seconds`.
    static QString formatTime(int seconds);
    /// Opens the duration dialog for `seconds` (does nothing while the timer runs).
    void showEditTimeDialog(int seconds);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    ProviderContainer& m_container;
    PomodoroNotifier& m_timer;
    QLabel* m_title = nullptr;
    QToolButton* m_diagnostics = nullptr;
    QWidget* m_header = nullptr;
    class PomodoroTimeDisplay* m_time = nullptr;
    QWidget* m_chips = nullptr;
    QList<QPushButton*> m_chipButtons;
    QToolButton* m_toggle = nullptr;
    QToolButton* m_reset = nullptr;
    QWidget* m_resetStatus = nullptr;
};

/// The dialog that sets the timer's duration in minutes (1 to 99).
class PomodoroDurationDialog : public QDialog {
    Q_OBJECT
public:
    PomodoroDurationDialog(ProviderContainer& container, int seconds, QWidget* parent = nullptr);

    /// seconds / 60 rounded (halves up), clamped to 1..99.
    static int startValue(int seconds);
    /// The minus and plus rules; none when the button does nothing.
    static std::optional<int> minus(int value);
    static std::optional<int> plus(int value);

    QLineEdit* field() const { return m_field; }

private:
    int currentValue() const;
    void setFieldValue(int value);
    void refreshChips();
    void apply();

    PomodoroNotifier& m_timer;
    int m_start;
    QLineEdit* m_field = nullptr;
    QList<QPushButton*> m_chips;
};

/// The pomodoro settings: default duration, completion message, and the diagnostics entry.
class PomodoroSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit PomodoroSettingsView(ProviderContainer& container, QWidget* parent = nullptr);

private:
    ProviderContainer& m_container;
};

/// Checks notification permissions, sends test notifications and lists phone vendors' settings.
class NotificationDiagnosticDialog : public QDialog {
    Q_OBJECT
public:
    NotificationDiagnosticDialog(ProviderContainer& container, QWidget* parent = nullptr);

    bool isChecking() const { return m_checking; }
    bool isSending() const { return m_sending; }

private:
    void checkPermissions();
    void sendTestNotification();
    void scheduleDelayedTest();
    void refresh();

    NotificationService& m_service;
    bool m_isZh;
    bool m_checking = true;
    bool m_notificationsGranted = true;
    bool m_exactAlarmsGranted = true;
    bool m_sending = false;
    QToolButton* m_recheck = nullptr;
    QLabel* m_notifyIcon = nullptr;
    QLabel* m_notifyStatus = nullptr;
    QPushButton* m_notifyGrant = nullptr;
    QLabel* m_alarmIcon = nullptr;
    QLabel* m_alarmStatus = nullptr;
    QPushButton* m_alarmGrant = nullptr;
    QPushButton* m_send = nullptr;
    QPushButton* m_delayed = nullptr;
};

/// Opens the diagnostic dialog, window-modal over `parent`'s window.
void showNotificationDiagnosticDialog(ProviderContainer& container, QWidget* parent);

} // namespace kv
