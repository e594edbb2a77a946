/*
 * Drives the pomodoro screens as real widgets, with synthesized clicks and keys, and checks what
 * the timer state, the preferences, the snack bar, the recorded notification calls and the
 * accessibility events say afterwards. A fixture builds a new container, fake notification
 * service, window and messenger around each test, and the timer reads its time from a number the
 * tests move by hand. Most tests build the timer view from the plugin, find its parts by object
 * name, act on them and compare the shared timer notifier with what the widgets show. The rest
 * construct the duration dialog or the settings directly. A test that needs another language has
 * to choose it before it builds its widgets.
 */
#include "platform/navigator.h"
#include "platform/scaffold_messenger.h"
#include "plugins/pomodoro_announcements.h"
#include "plugins/pomodoro_plugin.h"
#include "plugins/pomodoro_widgets.h"
#include "providers/locale_provider.h"
#include "providers/pomodoro_provider.h"
#include "support/accessibility_events.h"
#include "support/fake_notification_service.h"
#include "support/test_env.h"
#include "widgets/button_names_from_tips.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace kv;

// Qt Test calls init() before and cleanup() after each test function, and again for each data row,
// so rows share no widgets, preferences or timer state. A slot ending in _data only fills the
// table for the slot of the same name.
class TestPomodoroScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestContainer> m_env;
    // Not owned here: init() hands the object to the container, so this pointer is good only while
    // m_env lives.
    test::RecordingNotificationService* m_notify = nullptr;
    // The timer's clock in milliseconds, captured by reference to this fixture in init(). It
    // stands still unless a test adds to it, so a started timer shows no loss of time however long
    // the test really takes. It is not set back between tests, which is why tests only add to it
    // and never compare it with a fixed value.
    qint64 m_now = 1'800'000'000'000;
    std::unique_ptr<QWidget> m_window;
    ScaffoldMessenger* m_messenger = nullptr;

    // The notifier the widgets use too: a click in the view can be checked here, and a change made
    // here shows up in the view.
    PomodoroNotifier& timer() { return (*m_env)->read(pomodoroProvider); }

    /// The timer view of the plugin in a shown window with a snack-bar messenger.
    PomodoroTimerView* showView() {
        // The plugin object is a temporary that is gone after this statement, so the view must not
        // depend on it. The cast gives null if the plugin builds another kind of widget.
        auto* view = qobject_cast<PomodoroTimerView*>(PomodoroPlugin().build(**m_env, m_window.get()));
        view->resize(360, 520);
        // Shown only after the view is in place: showing a window shows the children it already
        // has, while a child added to a visible window stays hidden until it is shown itself.
        m_window->show();
        return view;
    }
    // Returns null if the click opened nothing, so callers verify the result. It also relies on
    // the dialog opening without a nested event loop, since otherwise the click would not return
    // until the dialog was closed.
    PomodoroDurationDialog* openDialog(PomodoroTimerView* view) {
        QTest::mouseClick(view->findChild<QWidget*>("pomodoro_time"), Qt::LeftButton);
        auto* dlg = m_window->findChild<PomodoroDurationDialog*>();
        return dlg;
    }

private slots:
    void init() {
        m_env = std::make_unique<test::TestContainer>();
        auto fake = std::make_unique<test::RecordingNotificationService>();
        // Taken before the move below, which leaves the unique_ptr empty.
        m_notify = fake.get();
        (*m_env)->overrideWithValue(notificationServiceProvider,
                                    std::unique_ptr<NotificationService>(std::move(fake)));
        (*m_env)->overrideWith(pomodoroProvider, [this](Ref& ref) {
            // The injected clock lets a test finish a run at once by raising m_now and calling
            // checkTimer(), with no real waiting.
            return std::make_unique<PomodoroNotifier>(ref, [this] { return m_now; });
        });
        // The English texts compared below depend on this. Tests with a language column overwrite
        // it before they build anything.
        m_env->prefs->setString(LocaleNotifier::kPrefKey, "en");
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 600);
        m_messenger = new ScaffoldMessenger(m_window.get());
        // The key is global, so it has to point at this test's messenger before anything shows a
        // snack bar.
        rootScaffoldMessengerKey.attach(m_messenger);
    }
    void cleanup() {
        // The widgets go first because they were built from the container and the providers in it.
        m_window.reset();
        m_env.reset();
    }

    void timeText_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        // 99 minutes, 99 * 60 = 5940, is also where the plus button of the duration dialog stops.
        QTest::newRow("longest") << 5940 << "99:00";
        QTest::newRow("under a minute") << 59 << "00:59";
        QTest::newRow("default") << 1500 << "25:00";
    }
    void timeText() {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        // The formatter is called directly, so it sees the raw seconds, including values the timer
        // itself would not hold.
        QCOMPARE(PomodoroTimerView::formatTime(seconds), text);
        auto* view = showView();
        // For 59 the two checks differ: formatTime gives "00:59", but the timer raises 59 to 60
        // and the view then reads "01:00". No event loop runs in between, so the view must follow
        // the timer synchronously.
        timer().setTime(seconds);
        auto* time = view->findChild<QWidget*>("pomodoro_time");
        QCOMPARE(time->accessibleName(), (seconds < 60 ? QStringLiteral("01:00") : text) + ", Set Duration"); // setTime clamps
    }

    void finishedShowsZeroWithTheEditIconAndStartDoesNothing() {
        auto* view = showView();
        timer().setTime(60);
        timer().toggleTimer();
        // One second past the end of a 60 second run. checkTimer() then compares against the clock
        // right away, where the app would wait for its next tick.
        m_now += 61000;
        timer().checkTimer();
        auto* time = view->findChild<QWidget*>("pomodoro_time");
        QCOMPARE(time->accessibleName(), QStringLiteral("00:00, Set Duration"));
        QVERIFY(time->focusPolicy() != Qt::NoFocus); // stopped: editable, edit icon shown
        // With nothing left to count, the press must leave the timer stopped; it neither starts a
        // run of zero seconds nor reloads the default.
        QTest::mouseClick(view->findChild<QToolButton*>("pomodoro_toggle"), Qt::LeftButton);
        QVERIFY(!timer().state().isRunning);
    }

    // Walks one view through choosing, running and resetting, so the steps build on each other:
    // the 45 minutes chosen first are what reset must later discard.
    void runningHidesChipsAndEditing() {
        auto* view = showView();
        auto* chips = view->findChild<QWidget*>("pomodoro_chips");
        QVERIFY(chips->isVisible());
        // The chip follows the timer's value: the default 1500 seconds is 25 minutes.
        QVERIFY(view->findChild<QPushButton*>("pomodoro_chip_25")->isChecked());
        QTest::mouseClick(view->findChild<QPushButton*>("pomodoro_chip_45"), Qt::LeftButton);
        // 45 * 60 = 2700. The chip on the timer view applies at once, unlike the chips in the
        // dialog, which only fill its field.
        QCOMPARE(timer().state().secondsRemaining, 2700);
        QVERIFY(view->findChild<QPushButton*>("pomodoro_chip_45")->isChecked());
        QVERIFY(!view->findChild<QPushButton*>("pomodoro_chip_25")->isChecked());

        QTest::mouseClick(view->findChild<QToolButton*>("pomodoro_toggle"), Qt::LeftButton);
        QVERIFY(timer().state().isRunning);
        // isVisible() is also false when an ancestor is hidden, but the window is shown and the
        // chips were visible above, so this means that running hid them.
        QVERIFY(!chips->isVisible());
        auto* time = view->findChild<QWidget*>("pomodoro_time");
        QCOMPARE(time->focusPolicy(), Qt::NoFocus);
        // Losing the focus policy only keeps the keyboard away; the mouse has to be refused
        // separately.
        QTest::mouseClick(time, Qt::LeftButton);
        QVERIFY(!m_window->findChild<PomodoroDurationDialog*>());

        // Reset goes back to the default and stops.
        QTest::mouseClick(view->findChild<QToolButton*>("pomodoro_reset"), Qt::LeftButton);
        QVERIFY(!timer().state().isRunning);
        // 1500 is the default, not the 2700 chosen before the start.
        QCOMPARE(timer().state().secondsRemaining, 1500);
    }

    // The dialog works in whole minutes, rounded up and at least 1: 1530 / 60 = 25.5 becomes 26,
    // 30 / 60 = 0.5 becomes 1, and 0 is raised to 1.
    void dialogStartValue_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("start");
        QTest::newRow("25.5 minutes rounds up") << 1530 << "26";
        QTest::newRow("half a minute gives one") << 30 << "1";
        QTest::newRow("zero gives one") << 0 << "1";
    }
    void dialogStartValue() {
        QFETCH(int, seconds);
        QFETCH(QString, start);
        QCOMPARE(QString::number(PomodoroDurationDialog::startValue(seconds)), start);
        // Built on the stack and never shown: the field must already be filled and selected when
        // the constructor returns.
        PomodoroDurationDialog dlg(**m_env, seconds);
        QCOMPARE(dlg.field()->text(), start);
        // The whole text is selected so that the first digit typed replaces it.
        // keyboardOpensAndAppliesTheDialog depends on this.
        QCOMPARE(dlg.field()->selectedText(), start);
    }

    void minusAndPlus_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("after");
        // The buttons step by five minutes: 7 - 5 = 2, and in the next row 6 - 5 = 1 just reaches
        // the minimum.
        QTest::newRow("minus from 7") << "7"
                                      << "minus"
                                      << "2";
        QTest::newRow("minus from 6") << "6"
                                      << "minus"
                                      << "1";
        // A full step from 5 would land on 0, below the minimum, so the expected move is a single
        // minute, to 4.
        QTest::newRow("minus from 5") << "5"
                                      << "minus"
                                      << "4";
        QTest::newRow("minus at 1") << "1"
                                    << "minus"
                                    << "1";
        // 97 + 5 = 102 is cut to the maximum of 99.
        QTest::newRow("plus from 97") << "97"
                                      << "plus"
                                      << "99";
        QTest::newRow("plus at 99") << "99"
                                    << "plus"
                                    << "99";
        // An empty field counts as the minutes the dialog was opened with: 1500 seconds is 25, and
        // 25 + 5 = 30.
        QTest::newRow("plus from empty uses the start") << ""
                                                        << "plus"
                                                        << "30";
    }
    void minusAndPlus() {
        QFETCH(QString, field);
        QFETCH(QString, button);
        QFETCH(QString, after);
        PomodoroDurationDialog dlg(**m_env, 1500);
        dlg.field()->setText(field);
        QTest::mouseClick(dlg.findChild<QToolButton*>("pomodoro_duration_" + button), Qt::LeftButton);
        QCOMPARE(dlg.field()->text(), after);
        // The caret belongs after the last digit, so typing goes on from the new number. The cast
        // is there because QCOMPARE wants both sides of one type.
        QCOMPARE(dlg.field()->cursorPosition(), int(after.size()));
    }

    // The dialog's chips change its field and their own checked state, while the timer keeps its
    // 1500 seconds. Cancel is pressed at the end to show that leaving this way does not apply the
    // 90 either.
    void chipsFillTheFieldWithoutApplying() {
        PomodoroDurationDialog dlg(**m_env, 1500);
        QVERIFY(dlg.findChild<QPushButton*>("pomodoro_duration_chip_25")->isChecked());
        QTest::mouseClick(dlg.findChild<QPushButton*>("pomodoro_duration_chip_90"), Qt::LeftButton);
        QCOMPARE(dlg.field()->text(), QStringLiteral("90"));
        QVERIFY(dlg.findChild<QPushButton*>("pomodoro_duration_chip_90")->isChecked());
        QVERIFY(!dlg.findChild<QPushButton*>("pomodoro_duration_chip_25")->isChecked());
        QCOMPARE(timer().state().secondsRemaining, 1500);
        QTest::mouseClick(dlg.findChild<QPushButton*>("pomodoro_duration_cancel"), Qt::LeftButton);
        QCOMPARE(timer().state().secondsRemaining, 1500);
    }

    // "取消" comes first, then the filled "设定时间", whatever the desktop's button order.
    void cancelComesBeforeSetTime() {
        auto* view = showView();
        auto* dlg = openDialog(view);
        QVERIFY(dlg);
        auto* cancel = dlg->findChild<QPushButton*>("pomodoro_duration_cancel");
        auto* apply = dlg->findChild<QPushButton*>("pomodoro_duration_apply");
        // Checked before the geometry below, since positions mean little until the dialog has been
        // shown and laid out.
        QVERIFY(cancel->isVisible() && apply->isVisible());
        // Both corners are mapped into the dialog, so the comparison holds even if the buttons sit
        // in different containers.
        QVERIFY2(cancel->mapTo(dlg, QPoint(0, 0)).x() < apply->mapTo(dlg, QPoint(0, 0)).x(),
                 "Cancel is not first");
        // Centres at most one pixel apart put the buttons in one row; the pixel allows for
        // rounding when their heights differ.
        QVERIFY(std::abs(cancel->mapTo(dlg, cancel->rect().center()).y() -
                         apply->mapTo(dlg, apply->rect().center()).y()) <= 1);
        QTest::mouseClick(cancel, Qt::LeftButton);
        // findChild finds a dialog that is merely hidden too, so this waits until the object has
        // really left the window's children, which may take a turn of the event loop.
        QTRY_VERIFY(!m_window->findChild<PomodoroDurationDialog*>());
    }

    void setTime_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("seconds");
        // The fallback is the 25 minute default, not the 10 minutes the timer held when the dialog
        // opened.
        QTest::newRow("empty falls back to 25 minutes") << "" << 1500;
        // 0 is accepted as typing but raised to the shortest run, 60 seconds.
        QTest::newRow("zero is one minute") << "0" << 60;
        QTest::newRow("typed value") << "42" << 2520;
    }
    void setTime() {
        QFETCH(QString, field);
        QFETCH(int, seconds);
        auto* view = showView();
        // 10 minutes matches none of the expected results, so a dialog that applied nothing would
        // fail in every row.
        timer().setTime(600);
        auto* dlg = openDialog(view);
        QVERIFY(dlg);
        QCOMPARE(dlg->field()->text(), QStringLiteral("10"));
        dlg->field()->selectAll();
        // Cleared and typed by key events rather than setText(), so the text passes through
        // whatever input rules the field has. In the empty row keyClicks sends nothing and the
        // field stays blank.
        QTest::keyClick(dlg->field(), Qt::Key_Backspace);
        QTest::keyClicks(dlg->field(), field);
        QTest::mouseClick(dlg->findChild<QPushButton*>("pomodoro_duration_apply"), Qt::LeftButton);
        QCOMPARE(timer().state().secondsRemaining, seconds);
        QTRY_VERIFY(!m_window->findChild<PomodoroDurationDialog*>());
    }

    // The whole path without a mouse: Return on the time opens the dialog, and Return in its field
    // applies and starts from the typed value.
    void keyboardOpensAndAppliesTheDialog() {
        auto* view = showView();
        auto* time = view->findChild<QWidget*>("pomodoro_time");
        time->setFocus();
        QTest::keyClick(time, Qt::Key_Return);
        auto* dlg = m_window->findChild<PomodoroDurationDialog*>();
        QVERIFY(dlg);
        // Replaces the selected "25", giving 5 * 60 = 300 seconds. Without the selection the digit
        // would be added to the old text instead.
        QTest::keyClicks(dlg->field(), "5");
        QTest::keyClick(dlg->field(), Qt::Key_Return);
        QCOMPARE(timer().state().secondsRemaining, 300);
    }

    // The duration dialog opened by keys is walked with Tab: every stop is named in the person's
    // language, the minus and plus buttons by what they do and the field by what it holds, and
    // Escape gives the keyboard back to the time, still heard as the button that opens it.
    void durationDialogStopsAreNamed_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("minus");
        QTest::addColumn<QString>("plus");
        QTest::addColumn<QString>("time");
        QTest::newRow("zh") << "zh" << "专注时长（分钟）" << "减少时长" << "增加时长" << "25:00，设置专注时长";
        QTest::newRow("en") << "en" << "Duration (minutes)" << "Decrease duration" << "Increase duration"
                            << "25:00, Set Duration";
    }
    void durationDialogStopsAreNamed() {
        QFETCH(QString, language);
        QFETCH(QString, field);
        QFETCH(QString, minus);
        QFETCH(QString, plus);
        QFETCH(QString, time);
        ButtonNamesFromTips::ensureInstalled();
        // Replaces the "en" set by init(), and has to come before showView() so the view is built
        // with this language.
        m_env->prefs->setString(LocaleNotifier::kPrefKey, language);
        auto* view = showView();
        m_window->activateWindow();
        // Qt gives keyboard focus only within the active window, so without this wait the focus
        // checks below could fail by timing alone.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        auto* timeButton = view->findChild<QWidget*>("pomodoro_time");
        timeButton->setFocus(Qt::TabFocusReason);
        QTest::keyClick(timeButton, Qt::Key_Return);
        auto* dlg = m_window->findChild<PomodoroDurationDialog*>();
        QVERIFY(dlg);
        // The dialog takes focus once it becomes active, which can be after the key press has
        // returned.
        QTRY_VERIFY(dlg->field()->hasFocus());
        // Gives an empty string when a widget has no accessible interface, so such a stop is
        // counted as unnamed instead of crashing the test.
        const auto nameOf = [](QWidget* w) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            return a ? a->text(QAccessible::Name) : QString();
        };
        QCOMPARE(nameOf(dlg->field()), field);
        QStringList heard;
        QStringList bare;
        // Each round checks where the focus is before pressing Tab, so a walk that escapes from
        // the dialog fails at that step. Going round past the last stop is harmless, as the lists
        // are only searched, not compared in order.
        for (int i = 0; i < 12; ++i) {
            QWidget* f = QApplication::focusWidget();
            QVERIFY(f && dlg->isAncestorOf(f));
            heard << nameOf(f);
            // Gathered rather than failed on at once, so the message after the loop lists every
            // unnamed stop by object name.
            if (nameOf(f).trimmed().isEmpty()) bare << f->objectName();
            QTest::keyClick(f, Qt::Key_Tab);
        }
        QVERIFY2(bare.isEmpty(), qPrintable(bare.join(", ")));
        QVERIFY2(heard.contains(minus), qPrintable(heard.join(" | ")));
        QVERIFY2(heard.contains(plus), qPrintable(heard.join(" | ")));
        // Sent to whichever stop the walk ended on: Escape must close the dialog from there, not
        // just from the field.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!m_window->findChild<PomodoroDurationDialog*>());
        QTRY_VERIFY(timeButton->hasFocus());
        QCOMPARE(nameOf(timeButton), time);
    }

    // A reader hears the time as what it does: while stopped a button, named with the time, that
    // opens the duration dialog; while running the time left, as text.
    void timeIsHeardAsWhatItDoes_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        // The role travels as an int because that is a type the test table handles without extra
        // registration.
        QTest::newRow("stopped") << "en" << false << int(QAccessible::Button) << "25:00, Set Duration";
        QTest::newRow("stopped, Chinese") << "zh" << false << int(QAccessible::Button) << "25:00，设置专注时长";
        QTest::newRow("running") << "en" << true << int(QAccessible::StaticText) << "Time left 25:00";
        QTest::newRow("running, Chinese") << "zh" << true << int(QAccessible::StaticText) << "剩余时间 25:00";
    }
    void timeIsHeardAsWhatItDoes() {
        QFETCH(QString, language);
        QFETCH(bool, running);
        QFETCH(int, role);
        QFETCH(QString, name);
        m_env->prefs->setString(LocaleNotifier::kPrefKey, language);
        auto* view = showView();
        // Toggled before the interface is asked for, so role and name are read in the state under
        // test. The clock does not move, which is why a running timer still says 25:00.
        if (running) timer().toggleTimer();
        QAccessibleInterface* time = QAccessible::queryAccessibleInterface(view->findChild<QWidget*>("pomodoro_time"));
        QVERIFY(time);
        QCOMPARE(int(time->role()), role);
        QCOMPARE(time->text(QAccessible::Name), name);
        // A running timer's time is plain text, so the press action below applies to the stopped
        // rows alone.
        if (running) return;
        // The reader's press opens the dialog, as Enter does.
        QVERIFY(time->actionInterface());
        QVERIFY(time->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        time->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Polled, because an accessibility action may be carried out after doAction() has
        // returned.
        QTRY_VERIFY(m_window->findChild<PomodoroDurationDialog*>());
    }

    // Reset changes the time, a control the keyboard is not on: pressed by keys, its outcome is
    // heard once, as an alert in the person's language, while the keyboard stays on the button;
    // each press is heard again.
    // Building the view tells a reader of no chip being checked: the chip matching the time is set
    // up quietly, and only a change the person makes is heard.
    // The start button is named by what a press does now: pressed by keys, it is heard once by
    // its new name, "Pause" while the timer runs, "Start" again once paused.
    void startAndPauseAreHeardAsWhatTheyDoNow_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("pause");
        QTest::newRow("zh") << "zh" << QStringLiteral("开始") << QStringLiteral("暂停");
        QTest::newRow("en") << "en" << QStringLiteral("Start") << QStringLiteral("Pause");
    }
    void startAndPauseAreHeardAsWhatTheyDoNow() {
        QFETCH(QString, language);
        QFETCH(QString, start);
        QFETCH(QString, pause);
        m_env->prefs->setString(LocaleNotifier::kPrefKey, language);
        auto* view = showView();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        auto* toggle = view->findChild<QToolButton*>("pomodoro_toggle");
        toggle->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(toggle->hasFocus());
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(toggle);
        QCOMPARE(a->text(QAccessible::Name), start);
        // The order matters: the timer begins stopped, so the first press starts it and the name
        // becomes the pause text, and the second press pauses it and brings the start text back.
        for (const QString& now : {pause, start}) {
            // A new recorder for each press, so the count below covers this press alone.
            test::AccessibilityEvents heard;
            QTest::keyClick(toggle, Qt::Key_Space);
            QCOMPARE(timer().state().isRunning, now == pause);
            // Lets posted events arrive before counting; a second announcement that came late
            // would otherwise go unnoticed.
            QCoreApplication::processEvents();
            // Heard once by its new name; a description told with it (its tip) says the same.
            QStringList told;
            for (const auto& e : heard.events()) {
                if (e.object != toggle) continue;
                if (e.type == QAccessible::NameChanged) told << e.name;
                if (e.type == QAccessible::DescriptionChanged) QCOMPARE(e.description, now);
            }
            // Comparing the whole list checks the text and the count together: a repeated name or
            // a passing old one would make it longer.
            QCOMPARE(told, QStringList{now});
            QCOMPARE(a->text(QAccessible::Name), now);
            // After the first press the description must no longer offer "Start", and after the
            // second no longer "Pause", or a reader would hear two opposite actions.
            QVERIFY(!a->text(QAccessible::Description).contains(now == pause ? start : pause));
        }
    }

    void buildingTheViewIsNotHeard() {
        // Listening starts before the view exists, so events sent from its constructors are caught
        // as well.
        test::AccessibilityEvents heard;
        auto* view = showView();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QCoreApplication::processEvents();
        auto* chip25 = view->findChild<QPushButton*>("pomodoro_chip_25");
        // Shows that a chip really was checked during building; without that, the zero counts
        // below would prove nothing.
        QVERIFY(chip25 && chip25->isVisible() && chip25->isChecked());
        for (QPushButton* chip : view->findChildren<QPushButton*>())
            if (chip->objectName().startsWith("pomodoro_chip_")) QCOMPARE(heard.stateChanges(chip), 0);
        // The second half is the counterpart: the same recorder must hear a change made by a
        // click, so the silence above is not just a deaf recorder.
        heard.clear();
        QTest::mouseClick(view->findChild<QPushButton*>("pomodoro_chip_45"), Qt::LeftButton);
        QCOMPARE(timer().state().secondsRemaining, 2700);
        // At least one, not exactly one, since a click can also report changes such as being
        // pressed or focused.
        QVERIFY(heard.stateChanges(view->findChild<QPushButton*>("pomodoro_chip_45")) >= 1);
    }

    void resetByKeysIsHeard_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("zh") << "zh" << QString::fromUtf8("已重置为 25:00");
        QTest::newRow("en") << "en" << "Reset to 25:00";
    }
    void resetByKeysIsHeard() {
        QFETCH(QString, language);
        QFETCH(QString, outcome);
        m_env->prefs->setString(LocaleNotifier::kPrefKey, language);
        auto* view = showView();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // Away from the default and running, so the first reset has both a time and a run to undo.
        timer().setTime(2700);
        timer().toggleTimer();
        auto* reset = view->findChild<QToolButton*>("pomodoro_reset");
        reset->setFocus(Qt::TabFocusReason);
        test::AccessibilityEvents heard;
        // Keeps the names of shown objects whose role is an alert. Events without an object or
        // interface are skipped, as their role can't be asked.
        const auto alerts = [&heard] {
            QStringList texts;
            for (const auto& e : heard.events()) {
                if (e.type != QAccessible::ObjectShow || !e.object) continue;
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(e.object);
                if (a && a->role() == QAccessible::AlertMessage) texts << e.name;
            }
            return texts;
        };
        // On the second press the timer is already stopped at 1500, so nothing about it changes;
        // the outcome must be announced all the same.
        for (int press = 0; press < 2; ++press) {
            heard.clear();
            QTest::keyClick(reset, Qt::Key_Space);
            QVERIFY(!timer().state().isRunning);
            QCOMPARE(timer().state().secondsRemaining, 1500);
            QCOMPARE(alerts(), QStringList{outcome});
            // The announcement must not take the focus, or the next Space would go somewhere else.
            QCOMPARE(QApplication::focusWidget(), reset);
        }
    }

    // Walked with Tab, the settings are heard by what each stop is: the two fields by the labels
    // above them, the diagnostics entry by its title, in the person's language.
    void settingsStopsAreNamed_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("names");
        // The names stand in Tab order, because the test compares the complete list.
        QTest::newRow("zh") << "zh"
                            << QStringList{"默认专注时长 (分钟)：", "完成提示消息：", "后台通知与权限诊断"};
        QTest::newRow("en") << "en"
                            << QStringList{"Default Session Time (minutes):", "Completion Message:",
                                           "Notification Diagnostics"};
    }
    void settingsStopsAreNamed() {
        QFETCH(QString, language);
        QFETCH(QStringList, names);
        m_env->prefs->setString(LocaleNotifier::kPrefKey, language);
        // Built as a child of the window, so the window shows it and gives it keyboard focus.
        // settingsStoreTheDefaultAndMessage needs neither and builds it without a parent.
        QWidget* settings = PomodoroPlugin().buildSettings(**m_env, m_window.get());
        settings->resize(360, 400);
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        auto* minutes = settings->findChild<QLineEdit*>("pomodoro_default_minutes");
        minutes->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(minutes->hasFocus());
        QStringList heard;
        // Takes exactly as many stops as there are names, reading each before moving on, so a stop
        // that is missing, extra or out of order shifts the list and fails the comparison.
        for (int i = 0; i < names.size(); ++i) {
            QWidget* f = QApplication::focusWidget();
            QVERIFY(f && settings->isAncestorOf(f));
            heard << QAccessible::queryAccessibleInterface(f)->text(QAccessible::Name);
            QTest::keyClick(f, Qt::Key_Tab);
        }
        QCOMPARE(heard, names);
    }

    void settingsStoreTheDefaultAndMessage() {
        // With no parent to delete it, the widget is owned by this pointer.
        std::unique_ptr<QWidget> settings(PomodoroPlugin().buildSettings(**m_env, nullptr));
        auto* minutes = settings->findChild<QLineEdit*>("pomodoro_default_minutes");
        QCOMPARE(minutes->text(), QStringLiteral("25"));
        minutes->selectAll();
        QTest::keyClick(minutes, Qt::Key_Backspace);
        // The key must be absent, not stored as 0 or as the default, while the person is between
        // two numbers.
        QVERIFY2(!m_env->prefs->containsKey("pomodoro_default_time"), "an empty field stores nothing");
        QTest::keyClicks(minutes, "0");
        // Stored as seconds on each edit, with no save button: "0" is raised to one minute, yet
        // the field keeps the 0 as typed.
        QCOMPARE(m_env->prefs->getInt("pomodoro_default_time"), std::optional<qint64>(60));
        QTest::keyClicks(minutes, "x7");
        // The letter is refused and the 7 lands after the 0, so "07" is read as 7 minutes, 7 * 60
        // = 420 seconds.
        QCOMPARE(minutes->text(), QStringLiteral("07"));
        QCOMPARE(m_env->prefs->getInt("pomodoro_default_time"), std::optional<qint64>(420));

        auto* message = settings->findChild<QLineEdit*>("pomodoro_completion_message");
        QCOMPARE(message->text(), QStringLiteral("Pomodoro session completed! Time for a break."));
        message->clear();
        QTest::keyClicks(message, "Stretch");
        QCOMPARE(timer().completionMessage(), QStringLiteral("Stretch"));
        // An empty message means the default text again, so a finished run always has something to
        // say.
        message->clear();
        QCOMPARE(timer().completionMessage(),
                 QStringLiteral("Pomodoro session completed! Time for a break."));
    }

    void diagnosticDialog() {
        // Set before the dialog opens, because its first check runs on opening.
        m_notify->enabled = false;
        auto* view = showView();
        QTest::mouseClick(view->findChild<QToolButton*>("pomodoro_diagnostics_button"), Qt::LeftButton);
        auto* dlg = m_window->findChild<NotificationDiagnosticDialog*>();
        QVERIFY(dlg);
        // The check finishes through the event loop; until then the status labels aren't ready to
        // compare.
        QTRY_VERIFY(!dlg->isChecking());
        QCOMPARE(m_notify->calls.count("enabled?"), 2);
        auto* status = dlg->findChild<QLabel*>("pomodoro_diag_notifications_status");
        QCOMPARE(status->text(), QStringLiteral("Not Granted (Click to set)"));
        auto* grant = dlg->findChild<QPushButton*>("pomodoro_diag_alarms_grant");
        // isVisibleTo(dlg) asks whether the button would show within the dialog, whatever the
        // state of the windows around it.
        QVERIFY(grant->isVisibleTo(dlg));
        // Changed before the click, so that the check following the request already finds the
        // permission granted. The notifications status is expected to refresh although the button
        // pressed is the one for alarms.
        m_notify->enabled = true;
        QTest::mouseClick(grant, Qt::LeftButton);
        QTRY_COMPARE(status->text(), QStringLiteral("Granted"));
        QVERIFY(m_notify->calls.contains("exact alarms"));
        QVERIFY(!grant->isVisibleTo(dlg));

        QTest::mouseClick(dlg->findChild<QPushButton*>("pomodoro_delayed_alarm_test_btn"), Qt::LeftButton);
        QTRY_COMPARE(m_messenger->currentText(),
                     QStringLiteral("Scheduled 5s background test alarm — switch to home screen now"));

        auto* send = dlg->findChild<QPushButton*>("pomodoro_send_test_btn");
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_COMPARE(m_messenger->currentText(),
                     QStringLiteral("Test notification sent! Check your notification bar."));
        // The colour is part of the outcome: green for a sent test, red for the failed one below.
        QCOMPARE(m_messenger->current().background, SnackBar::green());
        QVERIFY(send->isEnabled());
        // Makes the fake report a failure, whose text must reach the person at the end of the
        // message.
        m_notify->testNotificationError = "no daemon";
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_COMPARE(m_messenger->currentText(), QStringLiteral("Failed to send: no daemon"));
        QCOMPARE(m_messenger->current().background, SnackBar::red());
        // The button has to come back after a failure as well as after a success, so the person
        // can try again.
        QVERIFY(send->isEnabled());

        auto* guide = dlg->findChild<QToolButton*>("pomodoro_guide_0");
        auto* steps = dlg->findChild<QWidget*>("pomodoro_guide_steps_0");
        // A guide starts folded, and a press on its header unfolds the steps.
        QVERIFY(!steps->isVisibleTo(dlg));
        QTest::mouseClick(guide, Qt::LeftButton);
        QVERIFY(steps->isVisibleTo(dlg));
        QVERIFY(!steps->findChildren<QLabel*>().isEmpty());
        // Looks through all labels of the guide for one exact step, since its position isn't what
        // matters; the text also shows that the inner quotation marks come through unchanged.
        bool foundQuoted = false;
        for (auto* l : steps->findChildren<QLabel*>())
            foundQuoted |= l->text() == QStringLiteral("Battery saver -> Set to \"No restrictions\"");
        QVERIFY(foundQuoted);
        QTest::mouseClick(dlg->findChild<QPushButton*>("pomodoro_diag_close"), Qt::LeftButton);
        QTRY_VERIFY(!m_window->findChild<NotificationDiagnosticDialog*>());
    }

    // Notification Diagnostics opened by keys and walked with Tab: every stop is seen and named
    // in the person's language, the area the guides scroll in by the dialog's name.
    void diagnosticsStopsAreNamed_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::newRow("zh") << "zh" << "后台通知与权限诊断";
        QTest::newRow("en") << "en" << "Notification Diagnostics";
    }
    void diagnosticsStopsAreNamed() {
        QFETCH(QString, language);
        QFETCH(QString, title);
        ButtonNamesFromTips::ensureInstalled();
        m_env->prefs->setString(LocaleNotifier::kPrefKey, language);
        auto* view = showView();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        auto* b = view->findChild<QToolButton*>("pomodoro_diagnostics_button");
        b->setFocus(Qt::TabFocusReason);
        QTest::keyClick(b, Qt::Key_Space);
        NotificationDiagnosticDialog* dlg = nullptr;
        // The lookup is inside the condition so that it is repeated on each poll. Being found
        // isn't enough: the dialog must be active before focusWidget() can point into it.
        QTRY_VERIFY((dlg = m_window->findChild<NotificationDiagnosticDialog*>()) && dlg->isActiveWindow());
        // Waits for the check to end before walking, as its result can show or hide buttons and so
        // change the stops.
        QTRY_VERIFY(!dlg->isChecking());
        QStringList bare, heard;
        for (int i = 0; i < 12; ++i) {
            QWidget* w = QApplication::focusWidget();
            QVERIFY(w && dlg->isAncestorOf(w));
            const QString name = QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
            heard << name;
            // Class and object name together identify a stop even if one of them says little.
            // Twelve Tabs may pass the same stop twice, hence the removal of duplicates after the
            // loop.
            if (!w->isVisible() || name.trimmed().isEmpty())
                bare << QString::fromLatin1(w->metaObject()->className()) + "#" + w->objectName();
            QTest::keyClick(w, Qt::Key_Tab);
        }
        bare.removeDuplicates();
        QVERIFY2(bare.isEmpty(), qPrintable(bare.join(", ")));
        QVERIFY2(heard.contains(title), qPrintable(heard.join(" | ")));
        dlg->reject();
    }

    // The minutes are one choice, on the timer and in the duration dialog: a reader hears radio
    // buttons named in the person's language, the chosen one checked as the keys choose it.
    void minuteChipsAreOneChoice_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("ninety");
        QTest::newRow("zh") << "zh" << "90分钟";
        QTest::newRow("en") << "en" << "90m";
    }
    void minuteChipsAreOneChoice() {
        QFETCH(QString, language);
        QFETCH(QString, ninety);
        m_env->prefs->setString(LocaleNotifier::kPrefKey, language);
        auto* view = showView();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        auto* chip45 = view->findChild<QPushButton*>("pomodoro_chip_45");
        chip45->setFocus(Qt::TabFocusReason);
        QTest::keyClick(chip45, Qt::Key_Space);
        // 45 * 60 = 2700 seconds: the Space key must choose a chip just as the mouse does.
        QTRY_COMPARE(timer().state().secondsRemaining, 45 * 60);
        for (int n : {15, 25, 45, 60}) {
            QAccessibleInterface* a =
                QAccessible::queryAccessibleInterface(view->findChild<QPushButton*>(QStringLiteral("pomodoro_chip_%1").arg(n)));
            QCOMPARE(a->role(), QAccessible::RadioButton);
            QVERIFY(!a->text(QAccessible::Name).isEmpty());
            // state().checked is a bit field, which can't be bound to the references QCOMPARE
            // takes, so it is turned into a bool first. Expecting n == 45 for each chip also
            // proves that the former choice, 25, was given up.
            QTRY_COMPARE(bool(a->state().checked), n == 45);
        }
        // Starts on 25 minutes, so choosing 90 has an earlier choice to clear here too.
        PomodoroDurationDialog dlg(**m_env, 1500);
        dlg.show();
        auto* chip90 = dlg.findChild<QPushButton*>("pomodoro_duration_chip_90");
        chip90->setFocus(Qt::TabFocusReason);
        QTest::keyClick(chip90, Qt::Key_Space);
        for (int n : {10, 15, 25, 45, 60, 90}) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(
                dlg.findChild<QPushButton*>(QStringLiteral("pomodoro_duration_chip_%1").arg(n)));
            QCOMPARE(a->role(), QAccessible::RadioButton);
            QCOMPARE(bool(a->state().checked), n == 90);
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(chip90)->text(QAccessible::Name), ninety);
    }

    void completionDialogOverTheNavigator() {
        // The announcements reach the window through global keys, so the navigator must be
        // attached before the run ends. The dialog is then looked for under m_window.
        auto* navigator = new Navigator(m_window.get());
        rootNavigatorKey.attach(navigator);
        // Has to be called before the run finishes, so the end of the run finds someone to present
        // it.
        presentPomodoroAnnouncements(timer());
        m_window->show();
        timer().setTime(60);
        timer().toggleTimer();
        // Five seconds past the end of the 60 second run, where other tests go one second past.
        // The check on "show " at the end of this test depends on that lateness.
        m_now += 65000;
        timer().checkTimer();
        // The snack bar is compared at once, as it must be up when checkTimer() returns, while the
        // dialog below is given time to appear.
        QCOMPARE(m_messenger->currentText(), QStringLiteral("Pomodoro session completed! Time for a break."));
        QCOMPARE(m_messenger->current().background, SnackBar::green());
        QCOMPARE(m_messenger->current().durationMs, 6000);
        QVERIFY(!m_messenger->current().icon.isNull());
        QVERIFY(m_messenger->current().boldText);
        QDialog* dlg = nullptr;
        QTRY_VERIFY((dlg = m_window->findChild<QDialog*>("pomodoro_done_dialog")));
        QCOMPARE(dlg->findChild<QLabel*>("pomodoro_done_title")->text(), QStringLiteral("Time is up!"));
        QCOMPARE(dlg->findChild<QLabel*>("pomodoro_done_message")->text(),
                 QStringLiteral("Pomodoro session completed! Time for a break."));
        QTest::mouseClick(dlg->findChild<QPushButton*>("pomodoro_done_ok"), Qt::LeftButton);
        QTRY_VERIFY(!m_window->findChild<QDialog*>("pomodoro_done_dialog"));
        // Five seconds late: no immediate notification was asked for.
        QVERIFY(m_notify->calls.filter("show ").isEmpty());
    }

    // The end of every run is told once, above its dialog: the bar shows for each of three runs in a
    // row, alone, clear of the dialog's text and its OK button. A reader hears the bar once as it
    // appears, not again as it moves above the dialog and back.
    void theEndIsToldAboveItsDialogEveryTime_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::newRow("zh") << "zh" << QStringLiteral("时间到！");
        QTest::newRow("en") << "en" << QStringLiteral("Time is up!");
    }
    void theEndIsToldAboveItsDialogEveryTime() {
        QFETCH(QString, language);
        QFETCH(QString, title);
        (*m_env)->read(localeProvider).setLocale(language);
        // Wide enough to leave room for the bar above the dialog; the position checks below depend
        // on the window's size.
        m_window->resize(800, 600);
        auto* navigator = new Navigator(m_window.get());
        // Set by hand, since no layout does it here: the navigator must cover the window for the
        // dialog to be placed over it.
        navigator->setGeometry(m_window->rect());
        rootNavigatorKey.attach(navigator);
        presentPomodoroAnnouncements(timer());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Rectangles are compared in global coordinates because the bar and the dialog's parts
        // have different parents.
        const auto onScreen = [](QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
        for (int run = 0; run < 3; ++run) {
            // One recorder for the whole run, never cleared within it, so the counts cover the
            // bar's appearance, its move above the dialog and its way back.
            test::AccessibilityEvents heard;
            const auto alerts = [&heard] {
                QStringList texts;
                for (const auto& e : heard.of(QAccessible::ObjectShow)) {
                    QAccessibleInterface* a = e.object ? QAccessible::queryAccessibleInterface(e.object) : nullptr;
                    if (a && a->role() == QAccessible::AlertMessage) texts << e.name;
                }
                return texts;
            };
            timer().setTime(60);
            timer().toggleTimer();
            // Just past the end of the 60 second run; since the clock is only moved forward, every
            // round is a full run of its own.
            m_now += 61000;
            timer().checkTimer();
            QDialog* dlg = nullptr;
            QTRY_VERIFY((dlg = m_window->findChild<QDialog*>("pomodoro_done_dialog")) && dlg->isVisible());
            QCOMPARE(dlg->findChild<QLabel*>("pomodoro_done_title")->text(), title);
            auto* text = dlg->findChild<QLabel*>("pomodoro_done_message");
            auto* ok = dlg->findChild<QPushButton*>("pomodoro_done_ok");
            // A function rather than a stored rectangle: the bar moves while the test polls, so
            // its place must be measured anew each time.
            const auto barRect = [this] {
                return QRect(m_messenger->mapToGlobal(QPoint(0, 0)), m_messenger->size());
            };
            // Once the dialog is up, the bar stands above it, in the window.
            QTRY_VERIFY(m_messenger->isShowing() && m_messenger->cover() == m_window.get() &&
                        barRect().bottom() < dlg->frameGeometry().top());
            QCOMPARE(m_messenger->currentText(), text->text());
            // Nothing may wait behind the visible bar, or an earlier run's message would still be
            // shown after this one.
            QCOMPARE(m_messenger->queuedCount(), 0);
            QVERIFY(!barRect().intersects(onScreen(text)));
            QVERIFY(!barRect().intersects(onScreen(ok)));
            // Here window coordinates suffice, as pos() is relative to the window that the bar was
            // just found to cover.
            QVERIFY(m_window->rect().contains(QRect(m_messenger->pos(), m_messenger->size())));
            QCOMPARE(alerts(), QStringList{text->text()});
            QTest::mouseClick(ok, Qt::LeftButton);
            QTRY_VERIFY(!m_window->findChild<QDialog*>("pomodoro_done_dialog"));
            // Back under the closed dialog's place, still not heard again.
            QTRY_VERIFY(m_messenger->isShowing() && m_messenger->cover() == m_window.get());
            // Delivers events still pending from the bar's move, so that a second alert would be
            // in the list before it is counted.
            QCoreApplication::processEvents();
            QCOMPARE(alerts().size(), 1);
            // Clears the stage for the next round, whose bar must then appear anew and be heard as
            // new, instead of meeting this one.
            m_messenger->hideCurrentSnackBar();
        }
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestPomodoroScreens)
#include "tst_pomodoro_screens.moc"
