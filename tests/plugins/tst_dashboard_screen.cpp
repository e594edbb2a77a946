/*
 * Runs two QTest classes over the dashboard, one against a whole screen and one against single
 * widgets and painters. The screen tests build the view through its plugin inside a navigator
 * window, with a container whose clock stands still and whose focus minutes come from a notifier
 * the tests write. They feed tasks and minutes in through the container, act by mouse, keys or
 * setters, and read the result from child widgets found by object name and from accessibility
 * data. The component tests need no container: they hand data straight to a widget or paint into
 * an image and look at its pixels. Animations follow a time scale, so a test that compares end
 * values straight away runs at 0, while one that watches an animation runs at 1.
 */
#include "core/built_in_plugin.h"
#include "core/slot_manager.h"
#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/automated_test_run.h"
#include "platform/bottom_sheet.h"
#include "platform/clock.h"
#include "platform/haptics.h"
#include "platform/navigator.h"
#include "platform/time_scale.h"
#include "plugins/dashboard/dashboard_cards.h"
#include "plugins/dashboard/dashboard_components.h"
#include "plugins/dashboard/dashboard_view.h"
#include "plugins/dashboard_plugin.h"
#include "plugins/pomodoro_widgets.h"
#include "providers/locale_provider.h"
#include "providers/pomodoro_provider.h"
#include "providers/todo_provider.h"
#include "support/accessibility_events.h"
#include "support/task_store_env.h"
#include "support/test_env.h"
#include "widgets/scaled_font.h"
#include "widgets/accessible_roles.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace kv;
using namespace kv::dashboard;

namespace {

/// Today's focus minutes as the test sets them.
inline const Provider<ValueNotifier<int>> testFocusMinutes{
    "testFocusMinutes", [](Ref&) { return std::make_unique<ValueNotifier<int>>(0); }};

/// The time the test's container clock stands at.
const QDateTime kNow(QDate(2026, 3, 10), QTime(9, 30));

/// Tasks made (and the completed ones finished) an hour before `kNow`.
QList<Todo> makeTasks(int completed, int pending, Priority p = Priority::low) {
    // An hour before 9:30 is 8:30 on the same day, so these tasks fall inside even the shortest
    // trend span the tests read, 7 days.
    const Timestamp made = Timestamp::fromDateTime(kNow.addSecs(-3600));
    QList<Todo> out;
    // Completed tasks come first and are left at the default priority; `p` goes to the pending
    // ones alone. Lists can be joined: makeTasks(0, 1, Priority::high) + makeTasks(3, 0) gives
    // four tasks, three of them done.
    for (int i = 0; i < completed; ++i) {
        Todo t{.title = QStringLiteral("done %1").arg(i), .isCompleted = true, .createdAt = made};
        out.append(t);
    }
    for (int i = 0; i < pending; ++i) {
        Todo t{.title = QStringLiteral("open %1").arg(i), .priority = p, .createdAt = made};
        out.append(t);
    }
    return out;
}

// Turns the shown cards into words in display order, so a failed comparison reads plainly. The
// enum value indexes the array, so the names must stay in the enum's order, and a new card needs
// its name here or the lookup runs past the end.
QStringList kinds(const DashboardView* v) {
    static const char* names[] = {"header",  "capsule", "launchpad", "rings",
                                  "pending", "trend",   "milestones"};
    QStringList out;
    for (const auto& s : v->shownCards())
        out << QString::fromLatin1(names[int(s.card)]);
    return out;
}

} // namespace

// Each test function, and each data row, gets its own storage, container and window from init().
// Opening the view is left to the test, because some set tasks, text size or an event recorder
// first and others change things while the view is up.
class TestDashboardScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SecureStorageSandbox> m_box;
    // Declared after the storage and before the window, so that even without cleanup() the members
    // would go in the same order: window, container, storage.
    std::unique_ptr<test::TestContainer> m_env;
    std::unique_ptr<Navigator> m_window;
    // Not owned: the view belongs to the page inside the window and dies with it. Each open() sets
    // the pointer anew, and it must not be used once the page has been replaced.
    DashboardView* m_view = nullptr;

    // The container is reached through m_env's own arrow operator, hence the dereference before
    // the arrow here and below.
    TodoNotifier& todos() { return (*m_env)->read(todoProvider); }
    SlotManagerNotifier& manager() { return (*m_env)->read(slotManagerProvider); }
    // Blocks until the import has finished, so a test can compare right after the call. The tests
    // count on the new list taking the place of the old one: after five tasks, makeTasks(0, 1)
    // leaves fewer than three.
    void setTasks(const QList<Todo>& list) { waitForTask(todos().importTodos(list)); }

    /// The dashboard in a shown navigator window; `scale` is the animations' time scale.
    void open(const QString& language = "en", double scale = 0) {
        // Language and time scale are set before the view is built, so its first texts and its
        // entrance already use them. With the default scale of 0 the tests compare counts and
        // gauge values without waiting.
        m_env->prefs->setString(LocaleNotifier::kPrefKey, language);
        (*m_env)->read(timeScaleProvider).setFactor(scale);
        // Loading has to be over before the build, or the first set of cards could be chosen from
        // an empty list.
        waitForTask(todos().ensureLoaded());
        auto* page = new QWidget;
        auto* lay = new QVBoxLayout(page);
        lay->setContentsMargins(0, 0, 0, 0);
        // The plugin hands back a plain widget; the cast gives null if it ever builds something
        // other than a DashboardView, and the next line catches that.
        m_view = qobject_cast<DashboardView*>(DashboardPlugin().build(**m_env, page));
        QVERIFY(m_view);
        lay->addWidget(m_view);
        m_window->replaceAll(page);
        // A fixed size keeps wrapping and card widths the same from run to run. The height of 900
        // leaves room for the cards the tests click on.
        m_window->resize(520, 900);
        m_window->show();
        // Focus and mouse events need a window that is really on screen, so the tests start from
        // an exposed one.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    // Searches the whole window, so dialogs and sheets parented to it are found as well as the
    // dashboard's own parts. It returns null when nothing matches, and finds hidden widgets too;
    // `!find(...)` therefore proves that a widget is gone, while being shown needs isVisible().
    // Look a widget up again after a change that may rebuild the cards.
    template <class T = QWidget> T* find(const char* name) {
        return m_window->findChild<T*>(QString::fromLatin1(name));
    }
    AnimatedRingGauge* gauge(const char* name) { return find<AnimatedRingGauge>(name); }

private slots:
    void init() {
        // The storage sandbox stands before the container, so whatever the container's providers
        // open lands in it. The overrides below come before the first read by a test, so the view
        // and the notifiers see the fixed clock and the test's minutes from the start.
        m_box = std::make_unique<test::SecureStorageSandbox>();
        m_env = std::make_unique<test::TestContainer>();
        (*m_env)->overrideWithValue(clockProvider, Clock::fixedAt(kNow));
        (*m_env)->overrideWith(todayFocusMinutesProvider, [](Ref& ref) {
            // A computed value rather than a constant: it watches the notifier, so
            // testFocusMinutes.set(150) reaches an open dashboard through the same chain of
            // dependencies as real minutes would.
            return std::make_unique<Computed<int>>(
                ref.container(), [](Watch& w) { return w.watch(testFocusMinutes).state(); });
        });
        m_window = std::make_unique<Navigator>();
    }
    void cleanup() {
        // The widgets still use the container's providers, and those may still use the storage, so
        // the window goes first and the sandbox last.
        m_window.reset();
        m_env.reset();
        m_box.reset();
    }

    // Walks the automatic mode up through 0, 2, 3 and 21 tasks, then the fixed modes. Below three
    // tasks the launchpad stands in for the rings and the pending card; at 21 the trend and the
    // milestones join. The exact count at which those two appear is not pinned here, only that 3
    // is too few and 21 enough.
    void cardsFollowTasksAndModes() {
        open();
        QCOMPARE(kinds(m_view), (QStringList{"header", "capsule", "launchpad"}));
        auto* ring = find("dashboard_launchpad_ring");
        QVERIFY(ring && ring->isVisible());
        QCOMPARE(ring->accessibleName(), QStringLiteral("0/0"));
        QCOMPARE(ring->property("fillTarget").toDouble(), 0.05); // a sliver shows even at 0
        QCOMPARE(find("dashboard_inspiration_capsule")->accessibleName(),
                 QStringLiteral("Start fresh: Add your first task and build momentum."));

        // One done of two gives a fill of 1 / 2 = 0.5, the true share, with no sliver added.
        setTasks(makeTasks(1, 1));
        QCOMPARE(kinds(m_view), (QStringList{"header", "capsule", "launchpad"}));
        QCOMPARE(find("dashboard_launchpad_ring")->accessibleName(), QStringLiteral("1/2"));
        QCOMPARE(find("dashboard_launchpad_ring")->property("fillTarget").toDouble(), 0.5);

        setTasks(makeTasks(1, 2));
        QCOMPARE(kinds(m_view), (QStringList{"header", "capsule", "rings", "pending"}));
        QVERIFY(find("dashboard_gauge_tasks")->isVisible());
        // The launchpad has to be removed, not just hidden, since a hidden one would still be
        // found.
        QVERIFY(!find("dashboard_launchpad_ring"));

        setTasks(makeTasks(1, 20));
        QCOMPARE(kinds(m_view),
                 (QStringList{"header", "capsule", "rings", "pending", "trend", "milestones"}));
        QVERIFY(find("dashboard_animated_wave_chart")->isVisible());

        // The pills switch the mode; tapping the current one keeps it.
        QTest::mouseClick(find("dashboard_mode_compact"), Qt::LeftButton);
        QCOMPARE(m_view->viewMode(), DashboardViewFilter::compact);
        QCOMPARE(kinds(m_view), (QStringList{"header", "capsule", "rings", "pending"}));
        QTest::mouseClick(find("dashboard_mode_compact"), Qt::LeftButton);
        QCOMPARE(m_view->viewMode(), DashboardViewFilter::compact);
        // A mode the person picked does not depend on the number of tasks: with none left, compact
        // keeps the rings and the pending card, where automatic would go back to the launchpad.
        setTasks({});
        QCOMPARE(kinds(m_view), (QStringList{"header", "capsule", "rings", "pending"}));
        QTest::mouseClick(find("dashboard_mode_full"), Qt::LeftButton);
        QCOMPARE(kinds(m_view),
                 (QStringList{"header", "capsule", "rings", "pending", "trend", "milestones"}));
        // Keyboard: a pill takes focus and Space presses it.
        find("dashboard_mode_auto")->setFocus();
        QTest::keyClick(find("dashboard_mode_auto"), Qt::Key_Space);
        QCOMPARE(m_view->viewMode(), DashboardViewFilter::automatic);
    }

    void modePillsReadAsAChoiceWithTheChosenOneChecked() {
        ensureAccessibleRoles();
        open();
        // Asks for the interface afresh on each call, so the checks after the key press read the
        // current state and not a remembered one.
        const auto pill = [this](const char* name) {
            return QAccessible::queryAccessibleInterface(find(name));
        };
        for (const char* name : {"dashboard_mode_auto", "dashboard_mode_compact", "dashboard_mode_full"})
            QCOMPARE(pill(name)->role(), QAccessible::RadioButton);
        // Automatic is the mode a newly opened dashboard starts in.
        QVERIFY(pill("dashboard_mode_auto")->state().checked);
        QVERIFY(!pill("dashboard_mode_compact")->state().checked);
        find("dashboard_mode_compact")->setFocus();
        QTest::keyClick(find("dashboard_mode_compact"), Qt::Key_Space);
        QVERIFY(pill("dashboard_mode_compact")->state().checked);
        QVERIFY(!pill("dashboard_mode_auto")->state().checked);
        QCOMPARE(pill("dashboard_mode_full")->text(QAccessible::Name), QStringLiteral("Full"));
    }

    // Opening the dashboard tells a reader nothing of the view-mode pills; a pill chosen by keys
    // is heard once as checked, and the one it replaces once as unchecked.
    void modePillsAreHeardOnlyWhenTheChoiceChanges_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("compact");
        QTest::newRow("zh") << "zh" << "精简";
        QTest::newRow("en") << "en" << "Compact";
    }
    void modePillsAreHeardOnlyWhenTheChoiceChanges() {
        QFETCH(QString, language);
        QFETCH(QString, compact);
        ensureAccessibleRoles();
        // The recorder must exist before open(), because it is the events sent while the pills are
        // being built that should not be there.
        test::AccessibilityEvents heard;
        open(language);
        // Lets posted events arrive before the check; otherwise an announcement still in the queue
        // would go unnoticed.
        QCoreApplication::processEvents();
        QWidget* autoPill = find("dashboard_mode_auto");
        QWidget* compactPill = find("dashboard_mode_compact");
        QWidget* fullPill = find("dashboard_mode_full");
        for (QWidget* pill : {autoPill, compactPill, fullPill})
            QVERIFY2(heard.of(QAccessible::StateChanged, pill).isEmpty(), qPrintable(pill->objectName()));
        compactPill->setFocus();
        QTRY_VERIFY(compactPill->hasFocus());
        // Drops what moving the focus has caused, so that the counts below belong to the key press
        // alone.
        heard.clear();
        QTest::keyClick(compactPill, Qt::Key_Space);
        QTRY_COMPARE(m_view->viewMode(), DashboardViewFilter::compact);
        // Exactly one each: two events would make a reader say the same change twice. The full
        // pill was unchecked before and after, so it stays silent.
        QCOMPARE(heard.stateChanges(compactPill), 1);
        QCOMPARE(heard.stateChanges(autoPill), 1);
        QCOMPARE(heard.stateChanges(fullPill), 0);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(compactPill);
        QVERIFY(a->state().checked);
        QCOMPARE(a->text(QAccessible::Name), compact);
        QVERIFY(!QAccessible::queryAccessibleInterface(autoPill)->state().checked);
    }

    // A running pomodoro publishes its state every second while today's focus minutes stay the
    // same: the control holding the keyboard is not named again (a reader would repeat it each
    // second), nor is anything else of the dashboard; a new minute count still shows.
    void aRunningPomodoroSecondRenamesNothing() {
        ensureAccessibleRoles();
        setTasks(makeTasks(2, 3));
        open();
        QWidget* gear = find("dashboard_settings_btn");
        QVERIFY(gear);
        gear->setFocus();
        QTRY_VERIFY(gear->hasFocus());
        // Tab from the gear must land on the first pill; this pins the focus order along with the
        // setup.
        QTest::keyClick(gear, Qt::Key_Tab);
        QWidget* pill = find("dashboard_mode_auto");
        QTRY_VERIFY(pill->hasFocus());
        // Created only after the focus has settled, so the names heard while opening and tabbing
        // do not count.
        test::AccessibilityEvents heard;
        // Each round stands for one tick of the timer: the minutes are set to the 0 they already
        // hold, and the event loop runs so that a rename has its chance to show.
        for (int second = 0; second < 3; ++second) {
            (*m_env)->read(testFocusMinutes).set(0);
            QCoreApplication::processEvents();
        }
        QVERIFY(pill->hasFocus());
        QStringList renamed;
        // Keeps events whose object is still a living widget inside the dashboard; the cast gives
        // null for others. Each kept entry pairs the object name with the new name, which tells a
        // failing run what was renamed.
        for (const auto& e : heard.of(QAccessible::NameChanged))
            if (auto* w = qobject_cast<QWidget*>(e.object.data()); w && m_view->isAncestorOf(w))
                renamed << w->objectName() + QStringLiteral(": ") + e.name;
        QVERIFY2(renamed.isEmpty(), qPrintable(renamed.join(u'\n')));
        (*m_env)->read(testFocusMinutes).set(30);
        // The counter-check: a real change does reach the view, so the silence above cannot come
        // from a broken link between the notifier and the dashboard.
        QTRY_COMPARE(m_view->data().stats.focusMinutes, 30);
    }

    // The wrapper at each position survives a change of cards, and with it the entrance it has
    // already played. New positions animate; old ones show their new content at once.
    void entranceRunsOncePerPosition() {
        setTasks(makeTasks(2, 3));
        open("en", 1.0);
        // Five tasks in automatic mode give header, capsule, rings and pending: four wrappers, at
        // positions 0 to 3.
        const auto first = m_view->cardWrappers();
        QCOMPARE(first.size(), 4);
        QVERIFY(first[0]->progress() < 1);
        // The wait is on the last position alone, and the loop then expects the earlier ones to be
        // done as well; so position 3 must not finish before them.
        QTRY_VERIFY_WITH_TIMEOUT(first[3]->isDone(), 3000);
        for (auto* w : first)
            QCOMPARE(w->progress(), 1.0);

        QTest::mouseClick(find("dashboard_mode_full"), Qt::LeftButton);
        const auto second = m_view->cardWrappers();
        QCOMPARE(second.size(), 6);
        // Compares pointers, not contents: full mode has to reuse the first four wrappers and add
        // two for the trend and the milestones at positions 4 and 5.
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(second[i], first[i]);
            QVERIFY(second[i]->isDone());
        }
        QVERIFY(!second[4]->isDone());
        QVERIFY(second[4]->progress() < 1);
        QTRY_VERIFY_WITH_TIMEOUT(second[5]->isDone(), 3000);

        // Back to auto with fewer than 3 tasks: position 2 shows the launchpad at once.
        setTasks(makeTasks(0, 1));
        QTest::mouseClick(find("dashboard_mode_auto"), Qt::LeftButton);
        const auto third = m_view->cardWrappers();
        QCOMPARE(third.size(), 3);
        // Position 2 held the rings and now holds the launchpad in the same wrapper, still done,
        // so the swapped card does not fade in a second time.
        QCOMPARE(third[2], first[2]);
        QVERIFY(third[2]->isDone());
        QVERIFY(find("dashboard_launchpad_ring")->isVisible());
    }

    void percentagesAndTexts_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("completed");
        QTest::addColumn<int>("pending");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("capsule");
        // 2 / 3 is 66.67 percent and must read 66: percentages are cut, not rounded.
        QTest::newRow("2 of 3, en") << "en" << 2 << 1 << "66% 达成"
                                    << "💡 Flow State: Focus on the smallest next step.";
        // In doubles 0.29 * 100 comes out just below 29, so cutting the product would show 28.
        // This row holds the badge and the gauge to 29.
        QTest::newRow("29 of 100, zh") << "zh" << 29 << 71 << "29% 达成"
                                       << "💡 心流法则：专注当下最小一步，日拱一卒，功不唐捐。";
        // 80 percent already earns the praise line, while the rows at 66 and 29 get the general
        // one.
        QTest::newRow("4 of 5, en") << "en" << 4 << 1 << "80% 达成"
                                    << "🔥 Great flow: 80% completion reached!";
    }
    void percentagesAndTexts() {
        QFETCH(QString, language);
        QFETCH(int, completed);
        QFETCH(int, pending);
        QFETCH(QString, badge);
        QFETCH(QString, capsule);
        // The pending tasks are of low priority on purpose: an open high one brings up the Core
        // Focus line instead, as texts() shows.
        setTasks(makeTasks(completed, pending));
        open(language);
        QCOMPARE(find<QLabel>("dashboard_completion_badge")->text(), badge);
        // Takes the digits before the percent sign, 66 from the first row's badge, so badge and
        // gauge are held to the same number.
        QCOMPARE(gauge("dashboard_gauge_tasks")->shownPercent(), badge.section('%', 0, 0).toInt());
        QCOMPARE(gauge("dashboard_gauge_tasks")->valueText(),
                 QStringLiteral("%1/%2").arg(completed).arg(completed + pending));
        QCOMPARE(find("dashboard_inspiration_capsule")->accessibleName(), capsule);
    }

    // At every text size the gauges of the completed card show their three lines whole: the caption
    // ("完成率", "目标 120m") is the last and was the one cut. The pending cards keep their subtitle
    // ("Urgent", "Later") inside their border. Both when the dashboard opens at that size and when
    // the size changes while it is on screen.
    void cardTextsFitAtEveryTextSize_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("changedOnScreen");
        QTest::newRow("较小") << 0.85 << "zh" << false;
        QTest::newRow("标准") << 1.0 << "zh" << false;
        QTest::newRow("较大") << 1.15 << "zh" << false;
        QTest::newRow("Large") << 1.15 << "en" << false;
        QTest::newRow("超大") << 1.3 << "zh" << false;
        QTest::newRow("Extra Large") << 1.3 << "en" << false;
        QTest::newRow("超大, changed on screen") << 1.3 << "zh" << true;
        QTest::newRow("Extra Large, changed on screen") << 1.3 << "en" << true;
        QTest::newRow("较小, changed on screen") << 0.85 << "en" << true;
    }
    void cardTextsFitAtEveryTextSize() {
        QFETCH(double, scale);
        QFETCH(QString, language);
        QFETCH(bool, changedOnScreen);
        // Set before the view exists, the scale is used from the first layout on; the other rows
        // build at the standard size and switch later, which takes a different path through the
        // widgets.
        if (!changedOnScreen) TextScale::setOf(m_window.get(), scale);
        // Four tasks are enough for automatic mode to show the rings and the pending card, which
        // hold the widgets measured below.
        setTasks(makeTasks(0, 1, Priority::high) + makeTasks(3, 0));
        open(language);
        if (changedOnScreen) {
            // What the root window does when the person picks another size.
            TextScale::setOf(m_window.get(), scale);
            reapplyScaledFonts(m_window.get());
        }
        // Height of one text line at a nominal pixel size, in the widget's own text scale and the
        // given weight. The expected heights therefore grow with the scale just as the texts do.
        const auto sized = [](const QWidget* w, double px, QFont::Weight weight) {
            QFont f = TextScale::font(w, w->font(), px);
            f.setWeight(weight);
            return QFontMetricsF(f).height();
        };
        for (const char* name : {"dashboard_gauge_tasks", "dashboard_gauge_focus", "dashboard_gauge_notes"}) {
            AnimatedRingGauge* g = gauge(name);
            QVERIFY(g && g->isVisible());
            // 4 + 62 + 6 = 72 pixels stay the same at each text size; the three lines of text come
            // on top, each with one pixel to spare.
            double needed = 4 + 62 + 6;
            for (auto [px, weight] :
                 {std::pair{12.0, QFont::Medium}, {13.0, QFont::Bold}, {10.5, QFont::Normal}})
                needed += sized(g, px, weight) + 1;
            // A changed size reaches the geometry through the event loop, so the height is tried
            // repeatedly. The message gives the gauge's name with the actual and the needed
            // height.
            QTRY_VERIFY2(g->height() >= needed,
                         qPrintable(QStringLiteral("%1: %2 < %3").arg(name).arg(g->height()).arg(needed)));
            // And the card around it shows the whole gauge.
            QWidget* card = g->parentWidget();
            // A gauge tall enough could still stick out of its card, or the card out of its own
            // parent; both levels are checked.
            QTRY_VERIFY(card->rect().contains(g->geometry()));
            QVERIFY(card->parentWidget()->rect().contains(card->geometry()));
        }
        for (const char* name : {"dashboard_metric_high", "dashboard_metric_medium", "dashboard_metric_low"}) {
            auto* m = find<AnimatedPriorityMetricCard>(name);
            QVERIFY(m && m->isVisible());
            // Inset 3, dot row 12 + 14, the count, the subtitle, then the border's inset of 4.
            const double needed =
                3 + 12 + 14 + sized(m, 26, QFont::Black) + sized(m, 10, QFont::Normal) + 4;
            // The fixed part is 3 + 12 + 14 + 4 = 33; the count at 26 px and the subtitle at 10 px
            // grow with the text scale.
            QTRY_VERIFY2(m->height() >= needed,
                         qPrintable(QStringLiteral("%1: %2 < %3").arg(name).arg(m->height()).arg(needed)));
            QWidget* card = m->parentWidget();
            QTRY_VERIFY(card->rect().contains(m->geometry()));
        }
    }

    // In a narrow view at the largest size the greeting wraps, whole and clear of the gear.
    void greetingStaysWholeInANarrowView_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en";
        QTest::newRow("中文") << "zh";
    }
    void greetingStaysWholeInANarrowView() {
        QFETCH(QString, language);
        // 1.3 is the largest scale among the rows of cardTextsFitAtEveryTextSize_data(), and so
        // the hardest case for a width of 300.
        TextScale::setOf(m_window.get(), 1.3);
        open(language);
        m_window->resize(300, 700);
        auto* greeting = find<QLabel>("dashboard_greeting");
        auto* gear = find("dashboard_settings_btn");
        QVERIFY(greeting && gear);
        // The new window width has to come through to the header before measuring, or the checks
        // would look at the old, wide layout.
        QTRY_VERIFY(greeting->parentWidget()->width() <= 300);
        QCoreApplication::processEvents();
        // The fixed clock says 9, so the expected text is the greeting for that hour in the row's
        // language.
        QCOMPARE(greeting->text(), greetingFor(kNow.time().hour(), language == "zh").text);
        // The room the whole text takes, broken into lines at the label's width.
        const auto needed = [&] {
            // The height of 10000 is just room enough not to limit the result; the width is what
            // forces the breaks. It is a function because the label may still change width between
            // two tries, and each try must measure anew.
            return greeting->fontMetrics()
                .boundingRect(QRect(0, 0, greeting->width(), 10000), Qt::TextWordWrap, greeting->text())
                .height();
        };
        QTRY_VERIFY2(greeting->height() >= needed(),
                     qPrintable(QStringLiteral("%1 < %2").arg(greeting->height()).arg(needed())));
        QVERIFY(greeting->geometry().right() < gear->geometry().left());
    }

    void texts() {
        // One open high task and three done ones give the 3 of 4, the one high priority task and
        // the one pending item expected below.
        setTasks(makeTasks(0, 1, Priority::high) + makeTasks(3, 0));
        (*m_env)->read(testFocusMinutes).set(0);
        open("en");
        QCOMPARE(find("dashboard_inspiration_capsule")->accessibleName(),
                 QStringLiteral("🎯 Core Focus: You have 1 high priority tasks pending."));
        QCOMPARE(gauge("dashboard_gauge_focus")->valueText(), QStringLiteral("0m"));
        QCOMPARE(gauge("dashboard_gauge_focus")->toolTip(),
                 QStringLiteral("Flow Focus: 0m / Goal 120m. Click to start Pomodoro"));
        QCOMPARE(gauge("dashboard_gauge_notes")->valueText(), QStringLiteral("0 篇"));
        QCOMPARE(gauge("dashboard_gauge_tasks")->accessibleDescription(),
                 QStringLiteral("Tasks: 3 of 4 done"));
        QCOMPARE(find<QLabel>("dashboard_pending_count")->text(), QStringLiteral("1 项待办"));
        QCOMPARE(find<QToolButton>("dashboard_settings_btn")->toolTip(), QStringLiteral("Settings"));

        // Focus minutes, language and mode changes rebuild at once.
        (*m_env)->read(testFocusMinutes).set(150);
        // 150 of 120 minutes would be 1.25; the ring stops at a full turn while the text keeps the
        // true 150.
        QCOMPARE(gauge("dashboard_gauge_focus")->animatedValue(), 1.0);
        QCOMPARE(gauge("dashboard_gauge_focus")->valueText(), QStringLiteral("150m"));
        (*m_env)->read(localeProvider).setLocale("zh");
        QCOMPARE(gauge("dashboard_gauge_focus")->toolTip(),
                 QStringLiteral("心流专注：今日累计 150 分钟 (每日目标 120 分钟)，点击打开番茄钟"));
        QCOMPARE(find<QToolButton>("dashboard_settings_btn")->toolTip(), QStringLiteral("设置"));
        // With four tasks automatic mode has neither milestones nor trend, so these widgets exist
        // only after the switch to full.
        m_view->setViewMode(DashboardViewFilter::full);
        QCOMPARE(find<AnimatedMilestoneItem>("dashboard_milestone_focus")->valueText(),
                 QStringLiteral("150 分钟"));
        QCOMPARE(find<AnimatedMilestoneItem>("dashboard_milestone_done")->valueText(),
                 QStringLiteral("3 项"));
        QCOMPARE(find<QLabel>("dashboard_trend_badge")->text(), QStringLiteral("近7天累计 3 项"));
    }

    // Follows each way out of the dashboard: the gear to the settings page, the gauges to channels
    // 0 and 1, and the focus gauge to its dialog.
    void actions() {
        setTasks(makeTasks(2, 3));
        open("en");
        // The recorder holds this variable by reference while the container lives on until
        // cleanup(), so the recorder is emptied again before the function returns. Only light
        // ticks are counted.
        int ticks = 0;
        Haptics::attach(m_window.get(), &(*m_env)->read(hapticsProvider));
        (*m_env)->read(hapticsProvider).setRecorder([&](Haptics::Kind k) { ticks += k == Haptics::Kind::light; });
        QTest::mouseClick(find("dashboard_settings_btn"), Qt::LeftButton);
        QTRY_COMPARE(m_window->count(), 2);
        QCOMPARE(m_window->currentWidget()->objectName(), QStringLiteral("settings_page"));
        QCOMPARE(ticks, 1);
        (*m_env)->read(hapticsProvider).setRecorder({});
        // Back to the dashboard first; the gauges clicked next lie on the page under the settings.
        m_window->pop();
        QTRY_COMPARE(m_window->count(), 1);

        // Moving to channel 2 first makes the jump visible: without it, a click that did nothing
        // could pass because the channel was already 0.
        manager().switchChannel(2);
        QTest::mouseClick(gauge("dashboard_gauge_tasks"), Qt::LeftButton);
        QCOMPARE(manager().state().activeChannelIndex, 0);
        manager().switchChannel(2);
        // Return on a focused gauge must do what a click does, here a jump to channel 1.
        gauge("dashboard_gauge_notes")->setFocus();
        QTest::keyClick(gauge("dashboard_gauge_notes"), Qt::Key_Return);
        QCOMPARE(manager().state().activeChannelIndex, 1);

        // The focus gauge: the inspector tab only when the pomodoro plugin is installed; the
        // dialog either way, with the timer view 320 wide.
        QVERIFY(manager().isPluginInstalled(plugin_ids::pomodoro));
        // Starts from the calendar tab, so that finding pomodoro active afterwards can only be the
        // work of the click.
        manager().setActiveTab(KalmoSlot::inspector, plugin_ids::calendar);
        QTest::mouseClick(gauge("dashboard_gauge_focus"), Qt::LeftButton);
        auto* dialog = find<QDialog>("dashboard_focus_dialog");
        QTRY_VERIFY(dialog && dialog->isVisible());
        QCOMPARE(manager().state().activeTabs.valueOr(KalmoSlot::inspector, {}), plugin_ids::pomodoro);
        QCOMPARE(dialog->findChild<PomodoroTimerView*>()->width(), 320);
        // The button must lead to the dialog being deleted, not merely hidden, because the lookup
        // would still find a hidden one. The second half depends on that, as it searches for a
        // dialog under the same name.
        QTest::mouseClick(dialog->findChild<QPushButton*>("dashboard_focus_done"), Qt::LeftButton);
        QTRY_VERIFY(!find<QDialog>("dashboard_focus_dialog"));

        manager().uninstallPlugins({plugin_ids::pomodoro});
        manager().setActiveTab(KalmoSlot::inspector, plugin_ids::calendar);
        QTest::mouseClick(gauge("dashboard_gauge_focus"), Qt::LeftButton);
        QTRY_VERIFY(find<QDialog>("dashboard_focus_dialog"));
        // With the plugin gone the inspector stays on the calendar, although the dialog has opened
        // as before.
        QCOMPARE(manager().state().activeTabs.valueOr(KalmoSlot::inspector, {}), plugin_ids::calendar);
        // Closes the second dialog, so that none is still open when the window is torn down.
        find<QDialog>("dashboard_focus_dialog")->reject();
    }

    void launchpadButtonAndSliver() {
        open("zh");
        auto* button = find<QPushButton>("dashboard_launchpad_create");
        QCOMPARE(button->text(), QStringLiteral("创建第一个待办"));
        // The same detour through channel 2 as in actions(), so that arriving at 0 proves the
        // button works.
        manager().switchChannel(2);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(manager().state().activeChannelIndex, 0);
    }

    // At most one priority is highlighted. A click on another card moves the highlight, a second
    // click on the same card takes it away; the cards' selected state must follow the view's value
    // at each step.
    void metricCardsToggleHighlight() {
        setTasks(makeTasks(1, 3, Priority::high));
        open();
        auto* high = find<AnimatedPriorityMetricCard>("dashboard_metric_high");
        auto* low = find<AnimatedPriorityMetricCard>("dashboard_metric_low");
        QCOMPARE(high->shownCount(), 3);
        QTest::mouseClick(high, Qt::LeftButton);
        QCOMPARE(m_view->highlightedPriority(), std::optional(Priority::high));
        QVERIFY(high->isSelected());
        QTest::mouseClick(low, Qt::LeftButton);
        QCOMPARE(m_view->highlightedPriority(), std::optional(Priority::low));
        QVERIFY(!high->isSelected() && low->isSelected());
        QTest::mouseClick(low, Qt::LeftButton);
        QCOMPARE(m_view->highlightedPriority(), std::nullopt);
        QVERIFY(!low->isSelected());
    }

    void trendSheet() {
        setTasks(makeTasks(2, 3));
        open("en");
        // Five tasks do not bring the trend card in automatic mode, and its filter button sits on
        // that card.
        m_view->setViewMode(DashboardViewFilter::full);
        QTest::mouseClick(find("dashboard_trend_filter_btn"), Qt::LeftButton);
        auto* sheet = m_window->findChild<DashboardTrendSheet*>();
        QVERIFY(sheet);
        // A fresh dashboard starts at 7 days, and chip and slider must agree on it.
        QCOMPARE(sheet->selectedChip(), 7);
        QCOMPARE(sheet->slider()->value(), 7);

        QTest::mouseClick(sheet->findChild<QPushButton*>("dashboard_trend_chip_30"), Qt::LeftButton);
        // The chip moves the slider, and the view takes the value at once, with no confirming
        // step.
        QCOMPARE(sheet->slider()->value(), 30);
        QCOMPARE(m_view->trendDays(), 30);
        // The trend card behind the sheet follows at once.
        QCOMPARE(find<QLabel>("dashboard_trend_badge")->text(), QStringLiteral("Last 30 days: 2"));
        // One value for each day of the span, days without a finished task included: two done
        // tasks still give 30 points.
        QCOMPARE(find<AnimatedWaveChart>("dashboard_animated_wave_chart")->values().size(), 30);

        sheet->slider()->setValue(10);
        // No chip stands for 10 days, so none is chosen, and selectedChip() says so with 0.
        QCOMPARE(sheet->selectedChip(), 0);
        QCOMPARE(m_view->trendDays(), 10);
        // 31 only through the slider (keyboard: End).
        sheet->slider()->setFocus();
        // End goes to the slider's maximum of 31. One step left reaches 30, which has a chip, so
        // that chip lights up again although it was not clicked.
        QTest::keyClick(sheet->slider(), Qt::Key_End);
        QCOMPARE(m_view->trendDays(), 31);
        QVERIFY(!sheet->findChild<QPushButton*>("dashboard_trend_chip_31"));
        QTest::keyClick(sheet->slider(), Qt::Key_Left);
        QCOMPARE(m_view->trendDays(), 30);
        QCOMPARE(sheet->selectedChip(), 30);

        // However the sheet closes, the value stays.
        BottomSheet::of(sheet)->close();
        // The sheet is deleted some time after close(), so its absence is waited for before the
        // view is asked again.
        QTRY_VERIFY(!m_window->findChild<DashboardTrendSheet*>());
        QCOMPARE(m_view->trendDays(), 30);
        QCOMPARE(find<QLabel>("dashboard_trend_badge")->text(), QStringLiteral("Last 30 days: 2"));
    }

    // The spans are one choice: a reader hears radio buttons named in the person's language, the
    // one chosen by keys checked.
    void trendSpansAreOneChoice_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("fourteen");
        QTest::newRow("zh") << "zh" << "14 天";
        QTest::newRow("en") << "en" << "14 d";
    }
    void trendSpansAreOneChoice() {
        QFETCH(QString, language);
        QFETCH(QString, fourteen);
        open(language);
        // Opened by a direct call, because without tasks the automatic mode has no trend card and
        // hence no button to click.
        BottomSheet* sheet = m_view->showTrendDaysFilter();
        auto* content = qobject_cast<DashboardTrendSheet*>(sheet->content());
        QVERIFY(content);
        auto* chip14 = content->findChild<QPushButton*>("dashboard_trend_chip_14");
        // Space goes to the chip that has the focus, which is the way a keyboard user picks a
        // span.
        chip14->setFocus(Qt::TabFocusReason);
        QTest::keyClick(chip14, Qt::Key_Space);
        QCOMPARE(m_view->trendDays(), 14);
        for (int k : {7, 14, 21, 30}) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(
                content->findChild<QPushButton*>(QStringLiteral("dashboard_trend_chip_%1").arg(k)));
            QCOMPARE(a->role(), QAccessible::RadioButton);
            // The state's flags are bit fields; the conversion gives both sides of the comparison
            // the type bool. Exactly one of the four chips may be checked, the one for 14 days.
            QTRY_COMPARE(bool(a->state().checked), k == 14);
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(chip14)->text(QAccessible::Name), fourteen);
        sheet->close();
    }

    void sheetOutlivesTheDashboard() {
        open("zh");
        BottomSheet* sheet = m_view->showTrendDaysFilter();
        auto* content = qobject_cast<DashboardTrendSheet*>(sheet->content());
        QVERIFY(content);
        QCOMPARE(content->findChild<QPushButton*>("dashboard_trend_chip_14")->text(),
                 QStringLiteral("14 天"));
        // The page under the sheet goes (a channel or layout change); the sheet keeps working.
        QPointer<DashboardView> view = m_view;
        // Replacing the pages deletes the view, after which m_view no longer points at anything
        // usable. The guarded pointer turns null at that moment, and the test waits for it.
        m_window->replaceAll(new QWidget);
        QTRY_VERIFY(!view);
        // The slider now has no view to report to. The change must be taken by the sheet itself,
        // without touching the deleted dashboard.
        content->slider()->setValue(12);
        QCOMPARE(content->value(), 12);
        sheet->close();
    }

    void repeatingAnimationsHoldStillInTests() {
        // The condition for all that follows: inside an automated run the endless animations stand
        // still even at the normal time scale.
        QVERIFY(AutomatedTestRun::active());
        setTasks(makeTasks(2, 3));
        open("en", 1.0);
        m_view->setViewMode(DashboardViewFilter::full);
        QTest::qWait(50); // several frames of an animation that would run
        // Each animation rests at a fixed value, the pulse and the shimmer halfway and the wave at
        // its start, so pictures taken in tests come out the same each time.
        QCOMPARE(gauge("dashboard_gauge_tasks")->pulse(), 0.5);
        QCOMPARE(find<AnimatedPriorityCapsuleBar>("dashboard_priority_capsule")->shimmer(), 0.5);
        QCOMPARE(find<AnimatedWaveChart>("dashboard_animated_wave_chart")->phase(), 0.0);
    }
};

// ---- components on their own ----------------------------------------------------------------

class TestDashboardComponents : public QObject {
    Q_OBJECT

    static QImage frame(const QList<int>& values, double progress = 1, std::optional<int> hovered = {}) {
        // The same 300 pixel width as the chart in waveChartHover(). The image starts transparent,
        // so an alpha above zero means that the painter drew there.
        QImage img(300, 124, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        AnimatedWaveChart::paintWave(p, img.size(), values, false, progress, hovered, 0, 1.0);
        return img;
    }
    // Looks at a square around the point, 5 by 5 pixels for the default radius of 2, and accepts
    // alpha above 100 of 255. That forgives a pixel of shift and soft edges but does not take a
    // faint tint for a line. Points outside the image are skipped.
    static bool inkAt(const QImage& img, int x, int y, int radius = 2) {
        for (int dx = -radius; dx <= radius; ++dx)
            for (int dy = -radius; dy <= radius; ++dy) {
                const QPoint pt(x + dx, y + dy);
                if (img.rect().contains(pt) && qAlpha(img.pixel(pt)) > 100) return true;
            }
        return false;
    }

private slots:
    // A card whose content grew while it was out of sight (a text size picked on another page, the
    // content laid out there already) takes its new height once it shows again.
    void aCardFollowsContentThatGrewWhileHidden() {
        QWidget host;
        TimeScale scale(0.0);
        TimeScale::attach(&host, &scale);
        auto* column = new QVBoxLayout(&host);
        auto* content = new QWidget;
        auto* inner = new QWidget(content);
        inner->setMinimumHeight(50);
        (new QVBoxLayout(content))->addWidget(inner);
        auto* card = new AnimatedDashboardCard(content, 0, &host);
        column->addWidget(card);
        // The stretch takes the spare room of the 400 pixel host, so the card's height comes from
        // its content and not from the window.
        column->addStretch(1);
        host.resize(300, 400);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The upper bound matters: were the card 120 high from the start, the check after the
        // growth would prove nothing.
        QTRY_VERIFY(card->height() >= 50 && card->height() < 120);
        host.hide();
        inner->setMinimumHeight(120);
        // Lays the content out while it is hidden, so no layout change is left to happen on
        // showing; the card has to catch up by itself.
        content->layout()->activate();
        QCoreApplication::processEvents();
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTRY_VERIFY2(card->height() >= 120, qPrintable(QString::number(card->height())));
        QVERIFY(content->geometry().height() >= 120);
    }

    void waveChartHover() {
        QWidget host;
        auto* chart = new AnimatedWaveChart(&host);
        chart->setGeometry(0, 0, 300 + 2 * AnimatedWaveChart::kPadX,
                           AnimatedWaveChart::kHeight + AnimatedWaveChart::kPadTop);
        // Mouse positions are in widget coordinates, padding included, so dx turns a position in
        // the plot into one the widget understands.
        const int dx = AnimatedWaveChart::kPadX, y = AnimatedWaveChart::kPadTop + 60;
        QCOMPARE(chart->chartWidth(), 300.0);
        host.show();
        // An empty chart has no nearest point; moving over its middle must yield neither an index
        // nor a tooltip.
        chart->setData({}, {}, false, 0, AppStrings::english());
        QTest::mouseMove(chart, QPoint(dx + 150, y));
        QCOMPARE(chart->hoveredIndex(), std::nullopt);
        QVERIFY(!chart->tooltipRect());

        chart->setData({1, 0, 3, 2}, {"3/7", "3/8", "Yest", "Today"}, false, 4, AppStrings::english());
        // Four values over 300 pixels stand 100 apart, at 0, 100, 200 and 300, and the nearest one
        // wins: 149 belongs to point 1, 151 to point 2. A day with nothing done still gets its
        // tooltip.
        QTest::mouseMove(chart, QPoint(dx + 149, y));
        QCOMPARE(chart->hoveredIndex(), std::optional(1));
        QCOMPARE(chart->tooltipText(), QStringLiteral("3/8 · 0 done"));
        QTest::mouseMove(chart, QPoint(dx + 151, y));
        QCOMPARE(chart->hoveredIndex(), std::optional(2));
        QTest::mouseMove(chart, QPoint(dx + 299, y));
        QCOMPARE(chart->hoveredIndex(), std::optional(3));
        // At the two ends the tooltip is pushed inwards to stay in the chart: its left edge stops
        // at 186 for the last point and at 4 for the first.
        QCOMPARE(chart->tooltipRect()->left(), 186.0);
        QTest::mouseMove(chart, QPoint(dx, y));
        QCOMPARE(chart->tooltipRect()->left(), 4.0);
        // updateHover() takes plot coordinates without the padding. Positions outside are held to
        // the nearest end: -20 gives point 0, and 400 gives point 3, whose own x is 300.
        chart->updateHover(QPointF(-20, 10));
        QCOMPARE(chart->hoveredIndex(), std::optional(0));
        chart->updateHover(QPointF(400, 10));
        QCOMPARE(chart->hoveredIndex(), std::optional(3));
        QCOMPARE(chart->hoverPoint()->x(), 300.0);

        // Keyboard scrubbing, Escape clears.
        chart->setFocus();
        // The arrow goes on from the point the pointer had reached, from 3 to 2, and the
        // accessible name changes with it so that a reader hears the day and its count.
        QTest::keyClick(chart, Qt::Key_Left);
        QCOMPARE(chart->hoveredIndex(), std::optional(2));
        QCOMPARE(chart->accessibleName(), QStringLiteral("Yest · 3 done"));
        QTest::keyClick(chart, Qt::Key_Escape);
        QCOMPARE(chart->hoveredIndex(), std::nullopt);

        chart->setData({1, 0, 3, 2}, {"3/7", "3/8", "昨日", "今日"}, false, 4, AppStrings::chinese());
        chart->updateHover(QPointF(300, 10));
        QCOMPARE(chart->tooltipText(), QStringLiteral("今日 · 2 项完成"));
        // Leaving the chart clears the hover.
        QEvent leave(QEvent::Leave);
        // Sent by hand, since no real pointer leaves the widget here. Both the index and the point
        // have to be cleared.
        QApplication::sendEvent(chart, &leave);
        QCOMPARE(chart->hoveredIndex(), std::nullopt);
        QCOMPARE(chart->hoverPoint(), std::nullopt);
    }

    void wavePainter() {
        // Nothing for no values.
        const QImage none = frame({});
        // Samples a grid of every tenth pixel, enough to notice a stray line or fill.
        for (int x = 0; x < 300; x += 10)
            for (int y = 0; y < 124; y += 10)
                QCOMPARE(qAlpha(none.pixel(x, y)), 0);
        // One value: a flat line from the middle to the right edge at the value's height (14 from
        // the top for the largest value), nothing left of the middle.
        const QImage one = frame({5});
        QVERIFY(inkAt(one, 290, 14));
        QVERIFY(inkAt(one, 200, 14));
        QVERIFY(!inkAt(one, 60, 14, 3));
        // A hidden zero dot (dense chart) leaves the line only; the hovered one is drawn bigger.
        QList<int> dense(16, 0);
        // Sixteen values stand 300 / 15 = 20 apart. The peak at index 8 sits at x = 160, well away
        // from the hovered zero at index 4, x = 80, so ink found there is not the peak's.
        dense[8] = 4;
        const QImage plain = frame(dense);
        const QImage hovered = frame(dense, 1, 4);
        const int x4 = int(4 * 300.0 / 15);
        QVERIFY(plain != hovered);
        // The sample lies at y = 110 - 1 - 6 = 103, measured upwards from the zero line at 110.
        QVERIFY(qAlpha(hovered.pixel(x4, 110 - 1 - 6)) > 0); // the hover halo reaches above the line
    }

    void ringPainter() {
        // Paints the gauge alone into a 62 pixel square. The pixels read below lie at mid height,
        // 31, on the left and the right side of the ring.
        auto ring = [](double progress) {
            QImage img(62, 62, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            paintRingGauge(p, QRectF(0, 0, 62, 62), progress, QColor(0xFF06B6D4), false, 0.5);
            return img;
        };
        // Left of the circle (three quarters clockwise from the top): only the faint track at 0,
        // the arc at full strength above 1.
        const QImage zero = ring(0), full = ring(1.4), half = ring(0.5);
        QVERIFY(qAlpha(zero.pixel(4, 31)) < 40);
        // 1.4 is more than a full turn and must look like a closed ring, not like 0.4 of one.
        QVERIFY(qAlpha(full.pixel(4, 31)) > 150);
        QVERIFY(qAlpha(half.pixel(4, 31)) < 40);   // half a turn ends at the bottom
        QVERIFY(qAlpha(half.pixel(58, 31)) > 100); // the right side is covered
    }

    void countUpsRestartOnlyWhenTheirKeyChanges() {
        QWidget host;
        TimeScale scale(1.0);
        TimeScale::attach(&host, &scale);
        auto* card = new AnimatedPriorityMetricCard(&host);
        card->resize(120, 96);
        host.show();
        card->setData("High Priority", 5, QColor(0xFFEF4444), "Urgent", false, false);
        // At time scale 1 the count has only just started, so straight after setData() it is still
        // below its target.
        QVERIFY(card->shownCount() < 5);
        QTRY_COMPARE(card->shownCount(), 5);
        // Just the two flags at the end differ. Label, count and colour are the same, so the
        // number stays at 5 instead of running up again.
        card->setData("High Priority", 5, QColor(0xFFEF4444), "Urgent", true, true); // same key
        QCOMPARE(card->shownCount(), 5);
        card->setData("High Priority", 6, QColor(0xFFEF4444), "Urgent", true, true);
        // Below 5, not merely below 6: the new count-up starts over instead of going on from the
        // number shown before.
        QVERIFY(card->shownCount() < 5);
        QTRY_COMPARE(card->shownCount(), 6);

        auto* gauge = new AnimatedRingGauge(&host);
        gauge->setData("Tasks Done", "0/0", 0, QColor(0xFF06B6D4), false, "Completion", "");
        QCOMPARE(gauge->shownPercent(), 0);
        // A share of 1.7 is shown as 100 percent at most, whatever the value text says.
        gauge->setData("Tasks Done", "3/2", 1.7, QColor(0xFF06B6D4), false, "Completion", "");
        QTRY_COMPARE(gauge->shownPercent(), 100);
    }

    void capsuleBarWithoutTasks() {
        QWidget host;
        auto* bar = new AnimatedPriorityCapsuleBar(&host);
        bar->resize(300, 14);
        // With no tasks there are no shares to draw, and the accessible name says so in words
        // instead of listing three zeros.
        bar->setData(0, 0, 0, 0, 0, 0, 0, false, AppStrings::english());
        QCOMPARE(bar->accessibleName(), QStringLiteral("No active tasks"));
        // 1 + 0 + 1999 = 2000 tasks, so the first share is 1 / 2000 = 0.0005, just 0.15 of a pixel
        // on a bar 300 wide. The name must still give the counts themselves, however thin the
        // segment.
        bar->setData(1, 0, 1999, 2000, 0.0005, 0, 0.9995, false, AppStrings::chinese());
        QCOMPARE(bar->accessibleName(), QStringLiteral("1 / 0 / 1999"));
    }
};

// Written out by hand because two test classes share this program and one QApplication, which has
// to exist before the first widget.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The results are joined with OR, so a failure in the first class is still reported after the
    // second has passed, and both classes run either way.
    int status = 0;
    {
        // Each test object lives in its own block and is destroyed before the next class starts.
        TestDashboardScreen t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestDashboardComponents t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "tst_dashboard_screen.moc"
