// The single choices of the screens by keyboard: each is one Tab stop, on the chosen option, heard
// as a radio button; the arrow keys change the choice and what it drives as a click does; Enter in
// a dialog or sheet does its main action rather than choosing the focused option.

#include "platform/async.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/dashboard/dashboard_cards.h"
#include "plugins/dashboard/dashboard_view.h"
#include "plugins/dashboard_plugin.h"
#include "plugins/pomodoro_plugin.h"
#include "plugins/pomodoro_widgets.h"
#include "plugins/system_list_plugin.h"
#include "plugins/todo_list/system_list_screen.h"
#include "plugins/todo_list/task_details_dialog.h"
#include "providers/font_settings_provider.h"
#include "providers/general_settings_provider.h"
#include "providers/locale_provider.h"
#include "providers/pomodoro_provider.h"
#include "providers/todo_provider.h"
#include "providers/view_state_provider.h"
#include "screens/font_settings_dialog.h"
#include "screens/quick_add_sheets.h"
#include "support/notes_store_env.h"
#include "support/single_choice_walk.h"
#include "utils/save_chain.h"
#include "widgets/accessible_roles.h"
#include "widgets/enter_presses_buttons.h"

#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

using namespace kv;

namespace {

/// A loaded workspace (notes and tasks) and a shown window with the snack-bar messenger.
struct Fixture {
    // Declared before the window, and so destroyed after it: the widgets read their providers from
    // this container for as long as they exist.
    test::NotesStoreEnv env;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

    // The language and the stores are settled before the window exists for the user, so a screen
    // opened later is built once, in the right language and with its data loaded.
    explicit Fixture(const QString& language) {
        c().read(localeProvider).setLocale(language);
        env.ready(0);
        waitForTask(c().read(todoProvider).ensureLoaded());
        c().read(timeScaleProvider).setFactor(0);
        TimeScale::attach(window.get(), &c().read(timeScaleProvider));
        window->resize(900, 760);
        // The messenger is a child of the window, so resetting the window in the destructor
        // deletes it too.
        rootScaffoldMessengerKey.attach(new ScaffoldMessenger(window.get()));
        window->show();
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window.get());
    }
    // The order matters. Open dialogs go first, then the window with its pages; the short wait
    // turns the event loop so that deferred deletions can run. The pending saves are flushed last,
    // while the container that holds them still exists.
    ~Fixture() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) delete w;
        window.reset();
        QTest::qWait(10);
        c().read(saveChainsProvider).flushAll(10000);
    }
    ProviderContainer& c() { return env.c(); }
    /// `page` filling the window.
    template <class W> W* fill(W* page) {
        // The layout is installed on the window itself, and a widget takes one layout, so a
        // fixture can be filled once. Adding the page makes it a child of the window, which then
        // owns it.
        auto* lay = new QVBoxLayout(window.get());
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(page);
        page->show();
        return page;
    }
    // Polls the top-level windows until a visible one of type W turns up. When qWaitFor gives up,
    // the result is null and the caller has to check it; the tests do so through `Choice::root`.
    template <class W> W* shownDialog() {
        W* found = nullptr;
        (void)QTest::qWaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<W*>(w); d && d->isVisible()) found = d;
            return found != nullptr;
        });
        return found;
    }
};

/// One single choice of a screen: where it is, its options in order, and what it drives.
struct Choice {
    // Null when the screen did not open. Both tests check it before they look for an option
    // inside.
    QWidget* root = nullptr;
    // Object names, in the order in which the Right key walks them.
    QStringList options;
    // Read again on each call, so it gives the value of that moment. The default gives an empty
    // string, for a screen whose choice shows nowhere outside its own options.
    std::function<QString()> effect = [] { return QString(); };
};

// Opens the screen with the given name and gives back where its options are. The effects hold the
// container by reference, so the fixture must outlive the result. A name that matches none of the
// branches ends at the font dialog's family list, which is how "font family" gets there.
Choice open(Fixture& f, const QString& screen) {
    ProviderContainer& c = f.c();
    if (screen == QLatin1String("task details priority")) {
        const Todo task = waitForTask(c.read(todoProvider).addTodo(QStringLiteral("买牛奶"), {}));
        QWidget* d = showTaskDetailsDialog(c, task.id, f.window.get());
        return {
            d, {"task_info_priority_1", "task_info_priority_2", "task_info_priority_3"}, [&c, id = task.id] {
                // Finds the task by id in the current state, because the copy made above keeps the
                // priority it had when it was added. The result is empty if the task is gone.
                for (const Todo& t : c.read(todoProvider).state())
                    if (t.id == id) return QString::number(int(t.priority));
                return QString();
            }};
    }
    if (screen == QLatin1String("quick add priority")) {
        // Started without waiting for its end, so that the test can go on and use the sheet while
        // it is open. The sheet is looked for inside the window, not among the top-level dialogs.
        fireAndForget(showQuickAddTodoSheet(c, f.window.get()));
        QWidget* sheet = nullptr;
        (void)QTest::qWaitFor(
            [&] { return (sheet = f.window->findChild<QWidget*>("quick_add_todo_sheet")); });
        return {sheet, {"quick_add_priority_low", "quick_add_priority_medium", "quick_add_priority_high"}};
    }
    if (screen == QLatin1String("task density")) {
        QWidget* panel = f.fill(SystemListPlugin().buildSettings(c, f.window.get()));
        QStringList options;
        // The order here is the order the arrows are held to: from standard, one step right is
        // compact, as the data row expects.
        for (TaskDensity d : {TaskDensity::loose, TaskDensity::standard, TaskDensity::compact})
            options << QStringLiteral("todo_settings_density_") + taskDensityName(d);
        return {panel, options,
                [&c] { return taskDensityName(c.read(generalSettingsProvider).state().taskDensity); }};
    }
    if (screen == QLatin1String("bin tabs")) {
        auto* list = f.fill(qobject_cast<SystemListScreen*>(SystemListPlugin().build(c, f.window.get())));
        // The bin's tabs are waited for after the filter is set to deleted, and they must be
        // visible, since a hidden switch could not take the keyboard.
        c.read(viewFilterProvider).set(ViewFilter::deleted);
        (void)QTest::qWaitFor([&] {
            QWidget* tabs = list->findChild<QWidget*>("todolist_trash_switch");
            return tabs && tabs->isVisible();
        });
        return {list, {"todolist_trash_tab_tasks", "todolist_trash_tab_lists"}, [list] {
                    return QString::number(list->trashTab());
                }};
    }
    if (screen == QLatin1String("pomodoro minutes")) {
        QWidget* view = f.fill(PomodoroPlugin().build(c, f.window.get()));
        return {view, {"pomodoro_chip_15", "pomodoro_chip_25", "pomodoro_chip_45", "pomodoro_chip_60"}, [&c] {
                    // Whole minutes from seconds: 1500 seconds read as 25.
                    return QString::number(c.read(pomodoroProvider).state().secondsRemaining / 60);
                }};
    }
    if (screen == QLatin1String("pomodoro duration")) {
        QWidget* view = f.fill(PomodoroPlugin().build(c, f.window.get()));
        QTest::mouseClick(view->findChild<QWidget*>("pomodoro_time"), Qt::LeftButton);
        auto* d = f.shownDialog<PomodoroDurationDialog>();
        QStringList options;
        for (int n : {10, 15, 25, 45, 60, 90})
            options << QStringLiteral("pomodoro_duration_chip_%1").arg(n);
        // Reads the dialog's own field, not the timer. The value that reaches the timer is checked
        // by the Enter test.
        return {d, options, [d] { return d->findChild<QLineEdit*>()->text(); }};
    }
    if (screen == QLatin1String("dashboard view")) {
        auto* view = f.fill(qobject_cast<DashboardView*>(DashboardPlugin().build(c, f.window.get())));
        return {view,
                {"dashboard_mode_auto", "dashboard_mode_compact", "dashboard_mode_full"},
                [view] { return QString::number(int(view->viewMode())); }};
    }
    if (screen == QLatin1String("trend span")) {
        auto* view = f.fill(qobject_cast<DashboardView*>(DashboardPlugin().build(c, f.window.get())));
        // Full mode comes first, because the wait below needs the trend button to be visible
        // before it can be clicked.
        view->setViewMode(DashboardViewFilter::full);
        QWidget* button = nullptr;
        (void)QTest::qWaitFor([&] {
            return (button = view->findChild<QWidget*>("dashboard_trend_filter_btn")) && button->isVisible();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QWidget* sheet = nullptr;
        (void)QTest::qWaitFor([&] { return (sheet = f.window->findChild<DashboardTrendSheet*>()); });
        // The chips are in the sheet, but the effect is read from the dashboard behind it, so the
        // row proves that the choice reaches the view.
        return {sheet,
                {"dashboard_trend_chip_7", "dashboard_trend_chip_14", "dashboard_trend_chip_21",
                 "dashboard_trend_chip_30"},
                [view] { return QString::number(view->trendDays()); }};
    }
    // The font dialog's three choices.
    fireAndForget(FontSettingsDialog::present(c, f.window.get()));
    auto* d = f.shownDialog<FontSettingsDialog>();
    // Reads the provider anew on each call; a state stored here once would still show the old font
    // after a key press.
    const auto font = [&c] { return c.read(fontSettingsProvider).state(); };
    QStringList options;
    if (screen == QLatin1String("font size")) {
        return {d,
                {"font_size_small", "font_size_standard", "font_size_large", "font_size_extra_large"},
                [font] { return QString::number(font().textScale); }};
    }
    if (screen == QLatin1String("accent colour")) {
        for (const AccentColorOption& o : AccentColorOption::all())
            options << "font_accent_" + o.id;
        return {d, options, [font] { return font().accentColorId; }};
    }
    for (const FontOption& o : FontOption::all())
        options << "font_option_radio_" + o.id;
    return {d, options, [font] { return font().fontId; }};
}

} // namespace

class TestSingleChoices : public QObject {
    Q_OBJECT
    EnterPressesButtons m_enter;

private slots:
    void initTestCase() {
        // Done once, before a screen is built, because both the walk and the checks ask the
        // options for their accessible role.
        ensureAccessibleRoles();
        // As the program does: Enter presses the focused button.
        qApp->installEventFilter(&m_enter);
    }

    // The row name is also the screen name passed to open(). `before` is the value a fresh fixture
    // starts with, and `after` is the value one option further right, so a changed default has to
    // be changed here too.
    void oneTabStopMovedByArrows_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("before"); // what the choice drives, before and after Right
        QTest::addColumn<QString>("after");
        const auto row = [](const char* screen, const char* language, const QString& before,
                            const QString& after) {
            QTest::newRow(screen) << QString::fromLatin1(screen) << QString::fromLatin1(language) << before
                                  << after;
        };
        // The values are the enum's numbers, not the numbers at the end of the option names.
        row("task details priority", "zh", "0", "1");
        // Both are empty because this sheet gives no effect to read; the row still checks which
        // option is checked, focused and heard.
        row("quick add priority", "en", "", "");
        row("task density", "en", "standard", "compact");
        row("bin tabs", "zh", "0", "1");
        row("pomodoro minutes", "zh", "25", "45");
        row("pomodoro duration", "en", "25", "45");
        row("trend span", "en", "7", "14");
        row("dashboard view", "zh", "0", "1");
        // The expected size goes through the same number formatting as the effect, so both sides
        // are text written in the same way.
        row("font size", "zh", "1", QString::number(FontSettingsDialog::textScales()[2]));
        row("accent colour", "en", AccentColorOption::all()[0].id, AccentColorOption::all()[1].id);
        row("font family", "zh", FontOption::all()[0].id, FontOption::all()[1].id);
    }
    void oneTabStopMovedByArrows() {
        QFETCH(QString, screen);
        QFETCH(QString, language);
        QFETCH(QString, before);
        QFETCH(QString, after);
        Fixture f(language);
        const Choice choice = open(f, screen);
        QVERIFY(choice.root);
        // A dialog is a window of its own while a page or sheet lies inside the fixture's window,
        // so the window to activate is taken from the root.
        QWidget* window = choice.root->window();
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        QWidget* chosen = nullptr;
        QTRY_VERIFY((chosen = test::checkedOption(choice.root, choice.options)) && chosen->isVisible());
        // Checked before a key is pressed: without it, a wrong starting value could pass for the
        // result of the arrow.
        QCOMPARE(choice.effect(), before);
        QVERIFY(test::heardAsRadio(chosen, true));

        // Once round the window by Tab: the choice is one stop, on the chosen option.
        QStringList stops = test::tabRound(chosen);
        // A count of 0 would mean that Tab misses the choice, and more than 1 that single options
        // are stops of their own. On failure the message lists the stops in the order they were
        // met.
        QVERIFY2(test::optionStops(stops, choice.options) == 1, qPrintable(stops.join(QLatin1Char(','))));

        // Right chooses the next option, as a click does: the keyboard goes with it, a reader
        // hears it checked, and what the choice drives follows.
        const auto at = choice.options.indexOf(chosen->objectName());
        // The step wraps round: with three options, index 1 leads to 2 and index 2 leads back to
        // 0. For the pomodoro minutes, 25 at index 1 leads to 45.
        auto* next =
            choice.root->findChild<QWidget*>(choice.options[(at + 1) % choice.options.size()]);
        QVERIFY(next);
        chosen->setFocus(Qt::TabFocusReason);
        QTest::keyClick(chosen, Qt::Key_Right);
        QTRY_COMPARE(choice.effect(), after);
        // Compared by pointer, so the options have to remain the same widgets through a change;
        // new ones with the same names would not do.
        QTRY_COMPARE(test::checkedOption(choice.root, choice.options), next);
        // Not retried: once the choice has moved, the keyboard must already be there.
        QCOMPARE(QApplication::focusWidget(), next);
        QVERIFY(test::heardAsRadio(next, true));
        QVERIFY(test::heardAsRadio(chosen, false));
        // The stop moved with the choice.
        stops = test::tabRound(next);
        QVERIFY2(test::optionStops(stops, choice.options) == 1, qPrintable(stops.join(QLatin1Char(','))));

        // Left goes back.
        next->setFocus(Qt::TabFocusReason);
        QTest::keyClick(next, Qt::Key_Left);
        QTRY_COMPARE(choice.effect(), before);
        QTRY_COMPARE(test::checkedOption(choice.root, choice.options), chosen);
        QCOMPARE(QApplication::focusWidget(), chosen);
    }

    // Enter on a chosen option does the sheet's or dialog's main action with that choice.
    void enterOnAChoiceDoesTheMainAction_data() {
        QTest::addColumn<QString>("screen");
        QTest::newRow("quick add: adds the task") << "quick add priority";
        QTest::newRow("pomodoro duration: sets the time") << "pomodoro duration";
    }
    void enterOnAChoiceDoesTheMainAction() {
        QFETCH(QString, screen);
        Fixture f(QStringLiteral("en"));
        const Choice choice = open(f, screen);
        QVERIFY(choice.root);
        QApplication::setActiveWindow(choice.root->window());
        QVERIFY(QTest::qWaitForWindowActive(choice.root->window()));
        // The title field is found in the quick add sheet alone, so the other screen skips this
        // step. The typed title is what the new task is compared with below.
        if (auto* field = choice.root->findChild<QLineEdit*>("quick_add_todo_title")) {
            field->setFocus();
            QTest::keyClicks(field, "Buy batteries");
        }
        QWidget* chosen = nullptr;
        QTRY_VERIFY((chosen = test::checkedOption(choice.root, choice.options)));
        // Chosen by a click; the keyboard then on the option.
        auto* now = choice.root->findChild<QWidget*>(
            choice.options[choice.options.indexOf(chosen->objectName()) + 1]);
        // The option after the chosen one, with no wrapping, so the default must not be the last.
        // Quick add goes from low to medium and the duration from 25 to 45, which are the values
        // checked at the end.
        QTest::mouseClick(now, Qt::LeftButton);
        QTRY_COMPARE(test::checkedOption(choice.root, choice.options), now);
        now->setFocus(Qt::TabFocusReason);
        // Enter may close and delete the root; the guarded pointer then turns null instead of
        // pointing at a deleted widget.
        QPointer<QWidget> root(choice.root);
        QTest::keyClick(now, Qt::Key_Return);
        if (screen == QLatin1String("quick add priority")) {
            // The fixture starts without tasks, so a size of 1 shows that Enter added one task and
            // did not add it twice.
            QTRY_COMPARE(f.c().read(todoProvider).state().size(), 1);
            const Todo made = f.c().read(todoProvider).state().first();
            QCOMPARE(made.title, QStringLiteral("Buy batteries"));
            QCOMPARE(made.priority, Priority::medium);
        } else {
            QTRY_COMPARE(f.c().read(pomodoroProvider).state().secondsRemaining, 45 * 60);
            // Either way of closing counts: the dialog deleted, or merely hidden.
            QTRY_VERIFY(!root || !root->isVisible());
        }
    }
};

QTEST_MAIN(TestSingleChoices)
#include "tst_single_choices.moc"
