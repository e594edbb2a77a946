/*
 * Runs the count-down against a stored wall-clock end instead of counting ticks, so late or missed
 * ticks cause no drift. `toggleTimer` sets the end and starts the tick; each tick calls
 * `checkTimer`, which refreshes the remaining seconds or hands over to `complete`. State changes
 * after construction go through `apply`, which publishes the state and then stores it for the next
 * start. Focused seconds are kept apart from the state, in per-day preference keys written when a
 * run is paused or completes.
 */
#include "pomodoro_provider.h"

#include "platform/async.h"
#include "platform/clock.h"
#include "providers/shared_preferences_provider.h"
#include "providers/strings_provider.h"
#include "services/notification_service.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// Clamps in 64 bits before narrowing, so a huge stored number such as 5000000000 becomes the upper
// bound instead of wrapping.
int clampInt(qint64 v, int lo, int hi) {
    return int(std::clamp<qint64>(v, lo, hi));
}

/// ceil(ms / 1000) for any sign.
qint64 ceilSeconds(qint64 ms) {
    return qint64(std::ceil(double(ms) / 1000.0));
}
qint64 floorSeconds(qint64 ms) {
    return qint64(std::floor(double(ms) / 1000.0));
}

} // namespace

// An empty option means "keep", so it cannot empty a time; that is what the two flags are for.
// They are applied last and win over a time passed in the same call.
PomodoroState PomodoroState::copyWith(std::optional<int> secondsRemaining_, std::optional<bool> isRunning_,
                                      std::optional<qint64> targetEndTimeMs_,
                                      std::optional<qint64> sessionStartTimeMs_,
                                      std::optional<int> sessionTotalSeconds_, bool clearTarget,
                                      bool clearSessionStart) const {
    PomodoroState s = *this;
    if (secondsRemaining_) s.secondsRemaining = *secondsRemaining_;
    if (isRunning_) s.isRunning = *isRunning_;
    if (targetEndTimeMs_) s.targetEndTimeMs = targetEndTimeMs_;
    if (sessionStartTimeMs_) s.sessionStartTimeMs = sessionStartTimeMs_;
    if (sessionTotalSeconds_) s.sessionTotalSeconds = *sessionTotalSeconds_;
    if (clearTarget) s.targetEndTimeMs.reset();
    if (clearSessionStart) s.sessionStartTimeMs.reset();
    return s;
}

PomodoroNotifier::PomodoroNotifier(Ref& ref, NowMs nowMs)
    : m_prefs(ref.read(sharedPreferencesProvider)), m_container(ref.container()),
      m_notifications(ref.read(notificationServiceProvider)),
      m_now(nowMs ? std::move(nowMs) : NowMs([clock = &ref.read(clockProvider)] { return clock->nowMs(); })) {
    // Credits written by anyone (this timer, a sync import) change today's minutes.
    connect(&m_prefs, &PreferenceStore::valueChanged, this, [this](const QString& key) {
        // The credits are not part of the state, so a write to them changes nothing there;
        // emitting `changed` by hand lets watchers of today's minutes compute them again.
        if (key.startsWith(kSecondsPrefix) || key.startsWith(kMinutesPrefix)) emit changed();
    });

    const int defaultSeconds = defaultTimeSeconds();
    // Zero is allowed here, because a finished count-down is stored as 0; the total below never
    // goes under 60. With 30 s left and no stored total, the total becomes 60.
    const int storedRemaining =
        clampInt(m_prefs.getInt(kRemainingKey).value_or(defaultSeconds), 0, kMaxSeconds);
    const bool storedRunning = m_prefs.getBool(kRunningKey).value_or(false);
    const std::optional<qint64> end = m_prefs.getInt(kTargetKey);
    const std::optional<qint64> start = m_prefs.getInt(kSessionStartKey);
    const int total = clampInt(
        m_prefs.getInt(kSessionTotalKey).value_or(storedRemaining >= 1 ? storedRemaining : defaultSeconds),
        kMinSeconds, kMaxSeconds);

    int remaining = storedRemaining;
    if (storedRunning && end) {
        // Rounded down here: a count-down with less than a second left comes back finished.
        const qint64 r = floorSeconds(*end - m_now());
        // With 900 ms left the floor is 0 and the timer comes back stopped; with 1500 ms left it
        // comes back running at 1 s.
        remaining = r < 1 ? 0 : clampInt(r, 0, kMaxSeconds);
    }
    PomodoroState s;
    s.secondsRemaining = remaining;
    s.isRunning = storedRunning && remaining > 0;
    s.sessionTotalSeconds = total;
    if (s.isRunning) {
        s.targetEndTimeMs = end;
        s.sessionStartTimeMs = start;
    }
    setState(s);

    if (s.isRunning) {
        startTicking();
        if (end) {
            // Queued, so the strings and the message are read after construction rather than in
            // the middle of it.
            scheduleMicrotask(this, [this, end = *end] {
                fireAndForget(m_notifications.schedulePomodoroAlarm(end, alarmTitle(), completionMessage()));
            });
        }
    }
}

PomodoroNotifier::~PomodoroNotifier() {
    stopTicking();
}

qint64 PomodoroNotifier::nowMs() const {
    return m_now();
}

// The day is the local one, so credits move to a new key at local midnight.
QDate PomodoroNotifier::today() const {
    return QDateTime::fromMSecsSinceEpoch(m_now()).date();
}

bool PomodoroNotifier::isZh() const {
    return m_container.read(stringsProvider).value().isZh();
}

QString PomodoroNotifier::completionMessage() const {
    const QString stored = m_prefs.getString(kMessageKey).value_or(QString());
    if (!stored.isEmpty()) return stored;
    return isZh() ? QStringLiteral("番茄钟专注已完成！该休息一下了。")
                  : QStringLiteral("Pomodoro session completed! Time for a break.");
}

QString PomodoroNotifier::alarmTitle() const {
    return isZh() ? QStringLiteral("番茄钟 - 时间到！") : QStringLiteral("Pomodoro - Time is up!");
}

int PomodoroNotifier::defaultTimeSeconds() const {
    return clampInt(m_prefs.getInt(kDefaultTimeKey).value_or(kDefaultSeconds), kMinSeconds, kMaxSeconds);
}

void PomodoroNotifier::setDefaultTime(int seconds) {
    m_prefs.setInt(kDefaultTimeKey, clampInt(seconds, kMinSeconds, kMaxSeconds));
}

void PomodoroNotifier::setCompletionMessage(const QString& text) {
    m_prefs.setString(kMessageKey, text);
}

// Stopping first keeps it to one tick timer, however often this is called.
void PomodoroNotifier::startTicking() {
    stopTicking();
    m_tick = new QTimer(this);
    m_tick->setInterval(kTickMs);
    connect(m_tick, &QTimer::timeout, this, [this] { checkTimer(); });
    m_tick->start();
}

void PomodoroNotifier::stopTicking() {
    if (!m_tick) return;
    m_tick->stop();
    // `complete` gets here from inside this timer's own timeout signal, so the timer must not be
    // deleted until control is back in the event loop.
    m_tick->deleteLater();
    m_tick = nullptr;
}

void PomodoroNotifier::save(const PomodoroState& s) {
    // Each write rewrites the preference file: keys whose stored value is already right are left
    // alone, so a tick writes only "pomodoro_rem".
    const auto setInt = [this](const QString& key, qint64 v) {
        if (m_prefs.getInt(key) != v) m_prefs.setInt(key, v);
    };
    // An empty time removes its key, so the next start cannot pick up the end or start of an
    // earlier run.
    const auto setOrRemove = [this, &setInt](const QString& key, const std::optional<qint64>& v) {
        if (v)
            setInt(key, *v);
        else if (m_prefs.containsKey(key))
            m_prefs.remove(key);
    };
    setInt(kRemainingKey, s.secondsRemaining);
    if (m_prefs.getBool(kRunningKey) != s.isRunning) m_prefs.setBool(kRunningKey, s.isRunning);
    setInt(kSessionTotalKey, s.sessionTotalSeconds);
    setOrRemove(kTargetKey, s.targetEndTimeMs);
    setOrRemove(kSessionStartKey, s.sessionStartTimeMs);
}

void PomodoroNotifier::apply(PomodoroState s) {
    setState(s);
    save(s);
}

void PomodoroNotifier::toggleTimer() {
    const PomodoroState s = state();
    const qint64 now = m_now();
    if (s.isRunning) {
        int remaining = s.secondsRemaining;
        // Time left is rounded up and time focused is rounded down, so the two add up: pausing a
        // 1500 s run after 10.4 s leaves 1490 s and credits 10 s.
        if (s.targetEndTimeMs)
            remaining = clampInt(ceilSeconds(*s.targetEndTimeMs - now), 0, s.sessionTotalSeconds);
        if (s.sessionStartTimeMs) {
            // Time past the end is not focus time, so a pause that comes after the end counts only
            // up to it.
            const qint64 until = s.targetEndTimeMs ? std::min(now, *s.targetEndTimeMs) : now;
            addFocusSeconds(clampInt(floorSeconds(until - *s.sessionStartTimeMs), 0, s.sessionTotalSeconds));
        }
        stopTicking();
        fireAndForget(m_notifications.cancelPomodoroAlarm());
        apply(s.copyWith(remaining, false, {}, {}, {}, true, true));
        return;
    }
    if (s.secondsRemaining <= 0) return;
    const qint64 end = now + qint64(s.secondsRemaining) * 1000;
    // The session start is set anew on each resume, so a later credit covers only the time since
    // then and nothing counts twice. The total must not be below the remaining time, as it is the
    // upper limit for both the remaining time and the credit on a pause.
    apply(s.copyWith({}, true, end, now, std::max(s.sessionTotalSeconds, s.secondsRemaining)));
    startTicking();
    fireAndForget(m_notifications.schedulePomodoroAlarm(end, alarmTitle(), completionMessage()));
}

// Unlike a pause, this credits nothing for a run it interrupts.
void PomodoroNotifier::setTime(int seconds) {
    const int value = clampInt(seconds, kMinSeconds, kMaxSeconds);
    stopTicking();
    fireAndForget(m_notifications.cancelPomodoroAlarm());
    apply(state().copyWith(value, false, {}, {}, value, true, true));
}

void PomodoroNotifier::resetTimer(std::optional<int> seconds) {
    setTime(seconds.value_or(defaultTimeSeconds()));
}

void PomodoroNotifier::checkTimer() {
    const PomodoroState& s = state();
    if (!s.isRunning || !s.targetEndTimeMs) return;
    const qint64 now = m_now();
    // Rounding up shows 1 s until the very end: 1 ms left gives 1, and 0 ms left gives 0 and
    // completes.
    const qint64 r = ceilSeconds(*s.targetEndTimeMs - now);
    if (r >= 1) {
        // Skipping an equal value avoids publishing and storing the same state again when two
        // ticks fall in the same second.
        if (r != s.secondsRemaining) apply(s.copyWith(clampInt(r, 0, kMaxSeconds)));
        return;
    }
    complete(now);
}

// Needs a state with an end time, which `checkTimer` has checked. The run is credited from its
// start to its planned end, not to `now`, so noticing the end an hour late adds no focus time.
void PomodoroNotifier::complete(qint64 now) {
    const PomodoroState s = state();
    const qint64 end = *s.targetEndTimeMs;
    const qint64 lateness = now - end;
    stopTicking();
    if (s.sessionStartTimeMs)
        addFocusSeconds(clampInt(qint64(std::llround(double(end - *s.sessionStartTimeMs) / 1000.0)), 0,
                                 s.sessionTotalSeconds));
    else
        addFocusSeconds(clampInt(s.sessionTotalSeconds, 0, kMaxSeconds));
    apply(s.copyWith(0, false, {}, {}, {}, true, true));
    const QString message = completionMessage();
    const QString title = alarmTitle();

    // Queued: the notification step first, then the dialog.
    scheduleMicrotask(this, [this, end, lateness, title, message] {
        // The lambda captures nothing and takes its values as parameters: those are copied into
        // the coroutine's frame, while captures would be gone with the temporary lambda once the
        // coroutine suspends.
        fireAndForget([](NotificationService* svc, qint64 end, qint64 lateness, QString title,
                         QString message) -> QCoro::Task<> {
            const bool fired = co_await svc->hasNativePomodoroAlarmFired(end);
            co_await svc->clearPomodoroAlarmNotification(!fired);
            // Noticed 2500 ms late, the end is still notified; at 5000 ms only the snack bar and
            // the dialog tell of it.
            if (!fired && lateness <= kNotifyLatenessMs) co_await svc->showNotificationNow(title, message);
        }(&m_notifications, end, lateness, title, message));
    });
    emit completionSnackBarRequested(message);
    scheduleMicrotask(this, [this, message] {
        emit completionDialogRequested(isZh() ? QStringLiteral("时间到！") : QStringLiteral("Time is up!"),
                                       message);
    });
}

int PomodoroNotifier::focusSecondsOn(const QDate& day) const {
    const QString d = dayText(day);
    // A seconds key wins even when it holds 0; the minutes key counts only when there is none.
    if (auto secs = m_prefs.getInt(kSecondsPrefix + d)) return int(*secs);
    if (auto mins = m_prefs.getInt(kMinutesPrefix + d)) return int(*mins * 60);
    return 0;
}

// Adds to the day on which it is called, so a run across midnight counts wholly for the later day.
// Minutes are derived from the new total, so odd seconds are not lost: 90 s and then 40 s store
// 130 s and 2 minutes. A day with only a minutes key carries on from it: 25 minutes plus 30 s
// store 1530 s.
void PomodoroNotifier::addFocusSeconds(int seconds) {
    if (seconds <= 0) return;
    const QDate day = today();
    const int total = focusSecondsOn(day) + seconds;
    const QString d = dayText(day);
    m_prefs.setInt(kSecondsPrefix + d, total);
    m_prefs.setInt(kMinutesPrefix + d, total / 60);
}

int PomodoroNotifier::todayFocusMinutes() const {
    qint64 total = focusSecondsOn(today());
    const PomodoroState& s = state();
    if (s.isRunning && s.targetEndTimeMs && s.sessionStartTimeMs) {
        const qint64 until = std::min(m_now(), *s.targetEndTimeMs);
        total += std::clamp<qint64>(floorSeconds(until - *s.sessionStartTimeMs), 0,
                                    std::clamp(s.sessionTotalSeconds, kMinSeconds, kMaxSeconds));
    }
    // Rounded down only after adding: 50 s stored and 30 s running make 1 minute, though neither
    // part reaches one.
    return int(total / 60);
}

} // namespace kv
