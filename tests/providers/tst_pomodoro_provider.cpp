/*
 * Drives a pomodoro count-down through start, pause, restore and completion without real waiting.
 * The notifier reads its time from a clock the tests move by hand, so a test advances that clock
 * and then calls checkTimer() or toggleTimer() to make the notifier act on it. Results are read
 * back from the state, the stored preference keys, the signals and the recorded notification
 * calls. Some effects arrive only in queued steps, so those tests must run the event loop before
 * checking them.
 */
#include "providers/locale_provider.h"
#include "providers/pomodoro_provider.h"
#include "support/fake_notification_service.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

using namespace kv;

namespace {
// 2026-03-08 10:00 local time (tests run in Asia/Shanghai).
const qint64 kStart = QDateTime(QDate(2026, 3, 8), QTime(10, 0)).toMSecsSinceEpoch();
// Suffix of the per-day credit keys. It must name the same day as kStart, or the lookups miss what
// the notifier stores.
const QString kToday = QStringLiteral("2026-03-08");
} // namespace

class TestPomodoroProvider : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestContainer> m_env;
    // Not owned: the container holds the service. The pointer is valid only as long as the current
    // m_env, and fresh() sets it anew.
    test::RecordingNotificationService* m_notify = nullptr;
    // The test clock, in milliseconds since the epoch.
    qint64 m_now = kStart;

    PreferenceStore& prefs() { return *m_env->prefs; }

    /// A container with the recording notification service and the test clock; the timer is not
    /// created until `timer()` is called, so tests can store keys first.
    void fresh(const QString& language = QStringLiteral("en")) {
        m_env = std::make_unique<test::TestContainer>();
        m_now = kStart;
        auto fake = std::make_unique<test::RecordingNotificationService>();
        // Taken before the move below, which leaves `fake` empty.
        m_notify = fake.get();
        (*m_env)->overrideWithValue(notificationServiceProvider,
                                    std::unique_ptr<NotificationService>(std::move(fake)));
        (*m_env)->overrideWith(pomodoroProvider, [this](Ref& ref) {
            // Captures `this` rather than a copy of the time, so a later change to m_now is seen
            // at the notifier's next clock read.
            return std::make_unique<PomodoroNotifier>(ref, [this] { return m_now; });
        });
        // The expected alarm and message texts depend on this language.
        prefs().setString(LocaleNotifier::kPrefKey, language);
    }
    PomodoroNotifier& timer() { return (*m_env)->read(pomodoroProvider); }

private slots:
    // Qt Test calls this before each test function and each data row, so no keys or recorded calls
    // carry over between rows.
    void init() { fresh(); }
    void cleanup() { m_env.reset(); }

    void firstStartIsReadyWithTheDefault() {
        const auto& s = timer().state();
        QCOMPARE(s.secondsRemaining, 1500);
        QVERIFY(!s.isRunning);
        QCOMPARE(s.sessionTotalSeconds, 1500);
        QVERIFY(!s.targetEndTimeMs && !s.sessionStartTimeMs);
        QVERIFY(!timer().hasTickTimer());
        // Creating the notifier runs its restore, which must leave an empty store untouched.
        QVERIFY2(!prefs().containsKey("pomodoro_rem"), "the restore writes nothing");
    }

    void startThenPauseCreditsAndRoundsUp() {
        auto& t = timer();
        t.toggleTimer();
        QVERIFY(t.state().isRunning);
        QVERIFY(t.hasTickTimer());
        QCOMPARE(*t.state().targetEndTimeMs, kStart + 1500 * 1000);
        QCOMPARE(prefs().getInt("pomodoro_target"), std::optional<qint64>(kStart + 1500 * 1000));
        QCOMPARE(prefs().getInt("pomodoro_session_start"), std::optional<qint64>(kStart));
        QVERIFY(m_notify->calls.contains(
            QStringLiteral("schedule %1 Pomodoro - Time is up!").arg(kStart + 1500000)));

        // 10.4 s into the run 1489.6 s are left, rounded up to 1490. The credit is the whole 10 s,
        // so the two still add up to 1500.
        m_now += 10400;
        t.toggleTimer();
        QCOMPARE(t.state().secondsRemaining, 1490);
        QVERIFY(!t.state().isRunning);
        QVERIFY(!t.hasTickTimer());
        QCOMPARE(prefs().getInt("pomodoro_seconds_" + kToday), std::optional<qint64>(10));
        // The minutes key holds the day's seconds in whole minutes: 10 s gives 0, and the 70 s
        // reached below gives 1.
        QCOMPARE(prefs().getInt("pomodoro_minutes_" + kToday), std::optional<qint64>(0));
        QVERIFY(!prefs().containsKey("pomodoro_target"));
        QVERIFY(!prefs().containsKey("pomodoro_session_start"));
        QCOMPARE(prefs().getInt("pomodoro_rem"), std::optional<qint64>(1490));
        QCOMPARE(prefs().getBool("pomodoro_run"), std::optional<bool>(false));
        QCOMPARE(m_notify->calls.last(), QStringLiteral("cancel"));

        // Resume keeps the planned total; the credits add up over the runs.
        t.toggleTimer();
        QCOMPARE(t.state().sessionTotalSeconds, 1500);
        // The second run starts from 1490, so 60 s leave 1430, and its credit is added to the
        // stored 10.
        m_now += 60000;
        t.toggleTimer();
        QCOMPARE(t.state().secondsRemaining, 1430);
        QCOMPARE(prefs().getInt("pomodoro_seconds_" + kToday), std::optional<qint64>(70));
        QCOMPARE(prefs().getInt("pomodoro_minutes_" + kToday), std::optional<qint64>(1));
    }

    void tickFollowsTheEndOncePerWholeSecond() {
        auto& t = timer();
        t.toggleTimer();
        // Attached after the start, so the change signals of toggleTimer() are not counted.
        QSignalSpy spy(&t, &Listenable::changed);
        m_now += 300;
        t.checkTimer(); // still 1500 s when rounded up
        QCOMPARE(spy.count(), 0);
        // 1.3 s have now passed: 1498.7 s left rounds up to 1499, the first visible change and
        // thus the first signal.
        m_now += 1000;
        t.checkTimer();
        QCOMPARE(t.state().secondsRemaining, 1499);
        QCOMPARE(prefs().getInt("pomodoro_rem"), std::optional<qint64>(1499));
        QCOMPARE(spy.count(), 1);
    }

    void restore_data() {
        QTest::addColumn<qint64>("leftMs");
        QTest::addColumn<int>("remaining");
        QTest::addColumn<bool>("running");
        // A restore rounds down, unlike a live tick: 0.5 s becomes 0 and counts as finished, and
        // 90.7 s becomes 90.
        QTest::newRow("half a second left comes back finished") << qint64(500) << 0 << false;
        QTest::newRow("end passed while closed") << qint64(-60000) << 0 << false;
        QTest::newRow("still running, rounded down") << qint64(90700) << 90 << true;
    }
    void restore() {
        QFETCH(qint64, leftMs);
        QFETCH(int, remaining);
        QFETCH(bool, running);
        // Deliberately at odds with the target. The expected 0 or 90 shows that the stored end
        // time decides, not this value.
        prefs().setInt("pomodoro_rem", 1200);
        prefs().setBool("pomodoro_run", true);
        prefs().setInt("pomodoro_target", kStart + leftMs);
        prefs().setInt("pomodoro_session_start", kStart - 300000);
        prefs().setInt("pomodoro_session_total", 1500);
        auto& t = timer();
        QSignalSpy snack(&t, &PomodoroNotifier::completionSnackBarRequested);
        QSignalSpy dialog(&t, &PomodoroNotifier::completionDialogRequested);
        QCOMPARE(t.state().secondsRemaining, remaining);
        QCOMPARE(t.state().isRunning, running);
        QCOMPARE(t.hasTickTimer(), running);
        QCOMPARE(bool(t.state().targetEndTimeMs), running);
        QCOMPARE(t.state().sessionTotalSeconds, 1500);
        // Runs the queued steps first, so that the zero signal counts below also cover anything
        // the restore might have posted.
        QCoreApplication::processEvents();
        QCOMPARE(snack.count(), 0);
        QCOMPARE(dialog.count(), 0);
        QVERIFY(!prefs().containsKey("pomodoro_seconds_" + kToday));
        // A running count-down asks for its alarm again, in a queued step.
        QCOMPARE(m_notify->calls.filter("schedule").size(), running ? 1 : 0);
    }

    void completion_data() {
        QTest::addColumn<qint64>("lateMs");
        QTest::addColumn<bool>("nativeFired");
        QTest::addColumn<QStringList>("calls");
        const qint64 end = kStart + 1500 * 1000;
        // The service is first asked whether the platform alarm fired, and the answer decides the
        // argument of "clear". A notification is shown only if the alarm did not fire and the end
        // was noticed promptly: 200 ms late still shows it, 5 s late does not.
        QTest::newRow("noticed 5 s late")
            << qint64(5000) << false << QStringList{QStringLiteral("fired? %1").arg(end), "clear true"};
        QTest::newRow("on time") << qint64(200) << false
                                 << QStringList{QStringLiteral("fired? %1").arg(end), "clear true",
                                                "show Pomodoro - Time is up!"};
        QTest::newRow("platform alarm fired")
            << qint64(200) << true << QStringList{QStringLiteral("fired? %1").arg(end), "clear false"};
    }
    void completion() {
        QFETCH(qint64, lateMs);
        QFETCH(bool, nativeFired);
        QFETCH(QStringList, calls);
        m_notify->nativeAlarmFired = nativeFired;
        auto& t = timer();
        t.toggleTimer();
        // Drops the entries from the start, leaving only the calls made by the completion.
        m_notify->calls.clear();
        QSignalSpy snack(&t, &PomodoroNotifier::completionSnackBarRequested);
        QSignalSpy dialog(&t, &PomodoroNotifier::completionDialogRequested);
        m_now += 1500 * 1000 + lateMs;
        t.checkTimer();
        // Credit = the planned run, not the lateness.
        QCOMPARE(prefs().getInt("pomodoro_seconds_" + kToday), std::optional<qint64>(1500));
        QCOMPARE(prefs().getInt("pomodoro_minutes_" + kToday), std::optional<qint64>(25));
        QCOMPARE(t.state().secondsRemaining, 0);
        QVERIFY(!t.state().isRunning);
        QVERIFY(!t.hasTickTimer());
        QVERIFY(!prefs().containsKey("pomodoro_target"));
        // The snack bar signal is emitted inside checkTimer() itself, while the dialog and the
        // notification calls wait for the event loop, which QTRY_COMPARE runs.
        QCOMPARE(snack.count(), 1);
        QCOMPARE(snack.at(0).at(0).toString(),
                 QStringLiteral("Pomodoro session completed! Time for a break."));
        QCOMPARE(dialog.count(), 0); // queued
        QVERIFY(m_notify->calls.isEmpty());
        QTRY_COMPARE(dialog.count(), 1);
        QCOMPARE(dialog.at(0).at(0).toString(), QStringLiteral("Time is up!"));
        QTRY_COMPARE(m_notify->calls, calls);

        // Finished: the start button does nothing.
        t.toggleTimer();
        QVERIFY(!t.state().isRunning);
        QCOMPARE(t.state().secondsRemaining, 0);
    }

    void completionMessageAndChineseTexts() {
        // Replaces the container made by init(). This has to come before timer(), since a
        // reference from the old container would dangle.
        fresh(QStringLiteral("zh"));
        auto& t = timer();
        QCOMPARE(t.completionMessage(), QStringLiteral("番茄钟专注已完成！该休息一下了。"));
        QCOMPARE(t.alarmTitle(), QStringLiteral("番茄钟 - 时间到！"));
        t.setCompletionMessage(QStringLiteral("休息"));
        QCOMPARE(t.completionMessage(), QStringLiteral("休息"));
        // Clearing the message keeps the key in the store, yet the getter returns the default text
        // of the language again.
        t.setCompletionMessage(QString());
        QCOMPARE(prefs().getString("pomodoro_msg"), std::optional<QString>(QString()));
        QCOMPARE(t.completionMessage(), QStringLiteral("番茄钟专注已完成！该休息一下了。"));
        t.setTime(60);
        t.toggleTimer();
        QSignalSpy dialog(&t, &PomodoroNotifier::completionDialogRequested);
        m_now += 61000;
        t.checkTimer();
        QTRY_COMPARE(dialog.count(), 1);
        QCOMPARE(dialog.at(0).at(0).toString(), QStringLiteral("时间到！"));
    }

    void pauseAfterTheEndStopsTheCreditThere() {
        auto& t = timer();
        t.setTime(60);
        t.toggleTimer();
        QSignalSpy snack(&t, &PomodoroNotifier::completionSnackBarRequested);
        // 15 s past the end of a 60 s run. Here the pause, not checkTimer(), notices it: the
        // remaining time stops at 0 and the credit at 60 rather than 75.
        m_now += 75000;
        t.toggleTimer();
        QCOMPARE(t.state().secondsRemaining, 0);
        QCOMPARE(prefs().getInt("pomodoro_seconds_" + kToday), std::optional<qint64>(60));
        t.toggleTimer();
        QVERIFY(!t.state().isRunning);
        QCoreApplication::processEvents();
        // Ending through a pause is not announced as a completion, even after the queued steps
        // have run.
        QCOMPARE(snack.count(), 0);
    }

    void setAndReset_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("expected");
        // Durations are clamped to 60 to 5940 seconds, that is 1 to 99 minutes.
        QTest::newRow("below the shortest") << 30 << 60;
        QTest::newRow("above the longest") << 10000 << 5940;
        QTest::newRow("in range") << 900 << 900;
    }
    void setAndReset() {
        QFETCH(int, seconds);
        QFETCH(int, expected);
        auto& t = timer();
        // Lets 30 s of a run pass first, so that setTime() has to stop a live count-down and
        // discard its time.
        t.toggleTimer();
        m_now += 30000;
        t.setTime(seconds);
        QCOMPARE(t.state().secondsRemaining, expected);
        QCOMPARE(t.state().sessionTotalSeconds, expected);
        QVERIFY(!t.state().isRunning);
        QVERIFY(!t.hasTickTimer());
        QVERIFY2(!prefs().containsKey("pomodoro_seconds_" + kToday), "no credit for a stopped run");
    }

    void defaultDuration() {
        auto& t = timer();
        t.setDefaultTime(45 * 60);
        // A new default leaves the current count-down alone and takes effect at the next
        // resetTimer().
        QCOMPARE(t.state().secondsRemaining, 1500);
        t.resetTimer();
        QCOMPARE(t.state().secondsRemaining, 2700);
        t.setDefaultTime(99999);
        QCOMPARE(prefs().getInt("pomodoro_default_time"), std::optional<qint64>(5940));
        // Written past the setter, so the clamp has to happen on reading as well: 5 comes back as
        // 60.
        prefs().setInt("pomodoro_default_time", 5);
        QCOMPARE(t.defaultTimeSeconds(), 60);
        t.resetTimer(120);
        QCOMPARE(t.state().secondsRemaining, 120);
    }

    void olderMinutesKeyIsCarriedOver() {
        // Only the minutes key exists, so its value seeds the seconds: 7 * 60 + 30 = 450, which is
        // again 7 whole minutes.
        prefs().setInt("pomodoro_minutes_" + kToday, 7);
        auto& t = timer();
        t.toggleTimer();
        m_now += 30000;
        t.toggleTimer();
        QCOMPARE(prefs().getInt("pomodoro_seconds_" + kToday), std::optional<qint64>(450));
        QCOMPARE(prefs().getInt("pomodoro_minutes_" + kToday), std::optional<qint64>(7));
    }

    void todayFocusMinutesCountsTheRunningCountDown() {
        prefs().setInt("pomodoro_seconds_" + kToday, 100);
        auto& minutes = (*m_env)->read(todayFocusMinutesProvider);
        QCOMPARE(minutes.value(), 1);
        auto& t = timer();
        t.toggleTimer();
        // The 25 s of the current run are not stored yet but already count: 100 + 25 = 125 s, or 2
        // whole minutes. After 60 s more it is 185 s, or 3.
        m_now += 25000;
        t.checkTimer();
        QCOMPARE(minutes.value(), 2);
        m_now += 60000;
        t.checkTimer();
        QCOMPARE(minutes.value(), 3);
        // A credit stored from elsewhere (a sync) counts too.
        QSignalSpy spy(&minutes, &Listenable::changed);
        // The running 85 s are added to the new value: 700 + 85 = 785 s, or 13 minutes, where the
        // stored part alone would give 11. No checkTimer() is needed, because the change of the
        // key itself triggers the update.
        prefs().setInt("pomodoro_seconds_" + kToday, 700);
        QVERIFY(spy.count() >= 1);
        QCOMPARE(minutes.value(), 13);
    }
};

// Runs with a QCoreApplication, which supplies the event loop for the queued steps without needing
// a display.
QTEST_GUILESS_MAIN(TestPomodoroProvider)
#include "tst_pomodoro_provider.moc"
