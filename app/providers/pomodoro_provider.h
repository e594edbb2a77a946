#pragma once

#include "platform/provider_container.h"

#include <QDate>
#include <QString>
#include <functional>
#include <optional>

class QTimer;

namespace kv {

class NotificationService;
class PreferenceStore;

/// The focus timer's state, replaced as a whole on every change.
struct PomodoroState {
    int secondsRemaining = 1500;
    bool isRunning = false;
    /// Wall-clock end of the running count-down (epoch ms); set only while running.
    std::optional<qint64> targetEndTimeMs;
    /// Wall-clock start of the current run (epoch ms); set only while running.
    std::optional<qint64> sessionStartTimeMs;
    int sessionTotalSeconds = 1500;

    /// A copy with the given fields; `clearTarget` / `clearSessionStart` empty the two times.
    PomodoroState copyWith(std::optional<int> secondsRemaining = {}, std::optional<bool> isRunning = {},
                           std::optional<qint64> targetEndTimeMs = {},
                           std::optional<qint64> sessionStartTimeMs = {},
                           std::optional<int> sessionTotalSeconds = {}, bool clearTarget = false,
                           bool clearSessionStart = false) const;
    bool operator==(const PomodoroState&) const = default;
};

/// One count-down of 1 to 99 minutes that survives restarts (its end is stored on the wall
/// clock), noticed once a second while it runs and on every return to the foreground, with the
/// focused seconds credited per local day. Runs on the UI thread only.
class PomodoroNotifier : public StateNotifier<PomodoroState> {
    Q_OBJECT
public:
    /// "Now" in epoch milliseconds.
    using NowMs = std::function<qint64()>;

    static constexpr int kMinSeconds = 60;
    static constexpr int kMaxSeconds = 5940;
    static constexpr int kDefaultSeconds = 1500;
    static constexpr int kTickMs = 1000;
    /// A completion noticed later than this after its end is not announced by a notification.
    static constexpr qint64 kNotifyLatenessMs = 3000;

    static inline const QString kRemainingKey = QStringLiteral("pomodoro_rem");
    static inline const QString kRunningKey = QStringLiteral("pomodoro_run");
    static inline const QString kTargetKey = QStringLiteral("pomodoro_target");
    static inline const QString kSessionStartKey = QStringLiteral("pomodoro_session_start");
    static inline const QString kSessionTotalKey = QStringLiteral("pomodoro_session_total");
    static inline const QString kDefaultTimeKey = QStringLiteral("pomodoro_default_time");
    static inline const QString kMessageKey = QStringLiteral("pomodoro_msg");
    static inline const QString kSecondsPrefix = QStringLiteral("pomodoro_seconds_");
    static inline const QString kMinutesPrefix = QStringLiteral("pomodoro_minutes_");

    /// Restores the state from the preference store; `nowMs` replaces the wall clock.
    explicit PomodoroNotifier(Ref& ref, NowMs nowMs = {});
    ~PomodoroNotifier() override;

    /// Stopped with time left: start or resume; running: pause; stopped at 0 s: nothing.
    void toggleTimer();
    /// Stops and sets a new duration (clamped to 60..5940 s) as both remaining and total.
    void setTime(int seconds);
    /// `setTime` with `seconds`, or with the default duration.
    void resetTimer(std::optional<int> seconds = std::nullopt);
    /// The tick: follows the end time and completes the count-down when it is reached.
    virtual void checkTimer();
    /// Stores the default duration (clamped); the state does not change.
    void setDefaultTime(int seconds);
    /// Stores the completion message as given (empty brings back the built-in one).
    void setCompletionMessage(const QString& text);

    QString completionMessage() const;
    int defaultTimeSeconds() const;
    /// "番茄钟 - 时间到！" / "Pomodoro - Time is up!"
    QString alarmTitle() const;
    bool isZh() const;

    qint64 nowMs() const;
    /// Seconds focused on `day`: its seconds key, else its older minutes key × 60, else 0.
    int focusSecondsOn(const QDate& day) const;
    /// Today's focus minutes including the running count-down.
    int todayFocusMinutes() const;
    /// Whether the 1 s tick timer exists (only while running).
    bool hasTickTimer() const { return m_tick != nullptr; }

    static QString dayText(const QDate& day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

signals:
    /// The completion's snack bar, shown at once by whoever presents the timer's announcements.
    void completionSnackBarRequested(const QString& message);
    /// The completion's dialog; emitted from a queued step after the completion.
    void completionDialogRequested(const QString& title, const QString& message);

private:
    void startTicking();
    void stopTicking();
    void save(const PomodoroState& s);
    void apply(PomodoroState s);
    void addFocusSeconds(int seconds);
    void complete(qint64 now);
    QDate today() const;

    PreferenceStore& m_prefs;
    ProviderContainer& m_container;
    NotificationService& m_notifications;
    NowMs m_now;
    QTimer* m_tick = nullptr;
};

inline const Provider<PomodoroNotifier> pomodoroProvider{
    "pomodoroProvider", [](Ref& ref) { return std::make_unique<PomodoroNotifier>(ref); }};

/// Today's focus minutes, the running count-down included; follows the timer and the stored
/// credits.
inline const ComputedProvider<int> todayFocusMinutesProvider{
    "todayFocusMinutesProvider", [](Watch& w) { return w.watch(pomodoroProvider).todayFocusMinutes(); }};

} // namespace kv
