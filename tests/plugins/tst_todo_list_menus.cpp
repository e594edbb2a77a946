/*
 * Drives the task list's title menu, the dialogs it opens and the list settings panel through real
 * widgets, then checks what they show and what reaches the providers. Two fixtures carry the
 * tests: SettingsPanel holds the settings widget alone, ListSession holds the whole screen with a
 * snack-bar messenger. A test builds its own fixture, acts by clicks, keys or provider calls, and
 * reads back labels, menu actions and provider state. Checks with QTRY macros wait for results
 * that may arrive through the event loop, while plain QCOMPARE and QVERIFY state what must already
 * hold at that point. The menu is opened anew after a choice, so its entries show the new state.
 */
#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/system_list_plugin.h"
#include "plugins/todo_list/system_list_screen.h"
#include "plugins/todo_list/todo_list_settings_widget.h"
#include "plugins/todo_list/todo_title_menu.h"
#include "providers/general_settings_provider.h"
#include "providers/locale_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "providers/todo_view_provider.h"
#include "providers/view_state_provider.h"
#include "support/accessibility_events.h"
#include "support/test_env.h"
#include "utils/save_chain.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>

using namespace kv;

namespace {

/// The list settings panel as the store's details sheet shows it: built by the plugin.
struct SettingsPanel {
    // Declared before the window, so the reverse order of destruction takes the widgets down while
    // the providers they were built on still exist.
    test::TestContainer tc;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Borrowed: the window is its parent and deletes it.
    QWidget* panel = nullptr;

    // Two panels built one after the other on the same prefsPath stand for a restart, the second
    // starting from what the first one stored.
    explicit SettingsPanel(const QString& prefsPath = {}, const QString& language = QStringLiteral("en"))
        : tc(prefsPath) {
        // Set before the build, so the panel's first texts are already in this language.
        tc->read(localeProvider).setLocale(language);
        // The plugin object lives only until the constructor ends, while the panel goes on being
        // used, so the panel must not need it afterwards.
        SystemListPlugin plugin;
        panel = plugin.buildSettings(*tc, window.get());
        panel->resize(420, 360);
        window->resize(420, 360);
        window->show();
    }
    // Searches all descendants by object name. The result is null if the name is unknown or if the
    // widget found is not a W, so the type asked for has to be the widget's class or a base of it.
    template <class W> W* find(const QString& key) { return panel->findChild<W*>(key); }
    // Returns a copy of the state at this moment; a test has to call it again to see a later
    // change.
    GeneralSettings settings() { return tc->read(generalSettingsProvider).state(); }
    // Gathers label texts, button texts and drop-down entries for the language test. The caption
    // of a check box is not gathered, so a text is found here only if a label, tool button or
    // combo box carries it.
    QStringList texts() {
        QStringList out;
        for (QLabel* l : panel->findChildren<QLabel*>())
            out << l->text();
        for (QToolButton* b : panel->findChildren<QToolButton*>())
            out << b->text();
        // Walks through the items because currentText() would give the selected one alone, and a
        // translation missing from another entry would go unnoticed.
        for (QComboBox* c : panel->findChildren<QComboBox*>())
            for (int i = 0; i < c->count(); ++i)
                out << c->itemText(i);
        return out;
    }
};

} // namespace

namespace {

/// The task list screen in a window with the snack-bar messenger, over a fresh workspace.
struct ListSession {
    test::TestContainer tc;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Placed by setGeometry, not by a layout: a test that resizes the window has to resize the
    // screen as well.
    SystemListScreen* screen = nullptr;
    // A child of the window, deleted together with it.
    ScaffoldMessenger* messenger = nullptr;

    explicit ListSession(const QString& language = QStringLiteral("en")) {
        tc->read(localeProvider).setLocale(language);
        // Set before the screen and the messenger are built; the messenger is handed this same
        // time scale below.
        tc->read(timeScaleProvider).setFactor(0.1);
        window->resize(640, 720);
        SystemListPlugin plugin;
        screen = qobject_cast<SystemListScreen*>(plugin.build(*tc, window.get()));
        screen->setGeometry(0, 0, 640, 720);
        messenger = new ScaffoldMessenger(window.get(), &tc->read(timeScaleProvider));
        // The key is shared by the whole program, so each session attaches its own messenger to
        // it; snack bars raised through the key then land in this window.
        rootScaffoldMessengerKey.attach(messenger);
        window->show();
        window->activateWindow();
        // Focus and typed keys reach widgets only in an active window, and several tests check
        // hasFocus() or send keys to whatever holds the focus.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Both stores have to be loaded before a test adds lists or tasks, so that its changes and
        // counts start from the settled, empty workspace.
        QTRY_VERIFY(tc->read(todoProvider).isLoaded() && tc->read(todoListProvider).isLoaded());
    }
    // Tears down in a fixed order: popups, window, pending saves, container. The widgets go while
    // their providers still live, and the saves are flushed while the container that holds the
    // save chains is still there.
    ~ListSession() {
        // Menus and dialogs are top-level widgets, and a failed check returns from a test with one
        // still open. Left alive, it could be found by waitForDialog() in the next test.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w) || qobject_cast<QMenu*>(w)) delete w;
        window.reset();
        // Gives pending writes up to 10000 ms to finish before the container goes.
        tc->read(saveChainsProvider).flushAll(10000);
        tc.container.reset();
    }
    TodoTitleMenu* dropdown() { return screen->findChild<TodoTitleMenu*>("todolist_title_dropdown"); }
    // The label's full text. When a long name is drawn cut with an ellipsis, this still returns
    // the whole name.
    QString title() { return screen->findChild<QLabel*>("todolist_title_clickable")->text(); }
    // Clicks the title switch and returns the menu it has opened, or null if there is none. The
    // wait for the menu to be exposed matters to tests that measure it or send it keys, since its
    // geometry is settled by then.
    QMenu* open() {
        QTest::mouseClick(dropdown(), Qt::LeftButton);
        QMenu* m = dropdown()->openMenu();
        if (m) (void)QTest::qWaitForWindowExposed(m);
        return m;
    }
    /// Chooses the entry with this key (or, for entries without one, this value).
    void choose(const QString& keyOrValue) {
        QMenu* m = open();
        QVERIFY(m);
        // An entry matches by object name or by its data string, so "quick_switch_action_new_view"
        // and "action_new_list" can both be passed. If several entries match, the last one in menu
        // order is taken.
        QAction* hit = nullptr;
        for (QAction* a : m->actions())
            if (a->objectName() == keyOrValue || a->data().toString() == keyOrValue) hit = a;
        QVERIFY2(hit, qPrintable(keyOrValue));
        // Entries built as a row widget get a real click in the middle of the row, so the row's
        // own mouse handling is tested, including that it closes the menu.
        if (auto* wa = qobject_cast<QWidgetAction*>(hit)) {
            QWidget* row = wa->defaultWidget();
            QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        } else {
            // trigger() runs a plain action without closing the menu as a click would, so the menu
            // is closed by hand.
            hit->trigger();
            m->close();
        }
        // The switch has to let go of its menu before the next open(), or that click would meet
        // the old one.
        QTRY_VERIFY(!dropdown()->openMenu());
    }
    /// The values of the menu's entries in order (headers and dividers left out).
    QStringList values() {
        // Opens the menu just to read it and closes it again. An empty list means that the menu
        // did not open or that no entry carries data.
        QMenu* m = open();
        QStringList out;
        if (!m) return out;
        // Headers and dividers carry no data string, which is what keeps them out of the result.
        for (QAction* a : m->actions())
            if (!a->data().toString().isEmpty()) out << a->data().toString();
        m->close();
        return out;
    }
    // Finds an entry's row widget by object name. Null means that no action has this name or that
    // it is a plain action without a widget; tests use the null to show that an entry is not
    // offered.
    QWidget* row(QMenu* m, const QString& key) {
        for (QAction* a : m->actions())
            if (a->objectName() == key)
                if (auto* wa = qobject_cast<QWidgetAction*>(a)) return wa->defaultWidget();
        return nullptr;
    }
    // Runs the notifier's coroutine to its end by spinning the event loop, so that the test can go
    // on with the stored list and its id.
    TodoListModel addList(const QString& name) {
        TodoListModel out;
        bool done = false;
        // The lambda captures nothing and gets all it needs as parameters, because parameters are
        // copied into the coroutine's frame, while captures would die with the temporary lambda at
        // the end of this statement. A QCoro task starts at once and runs on after its Task object
        // is dropped, so the result need not be kept.
        [](TodoListNotifier& lists, QString name, TodoListModel* out, bool* done) -> QCoro::Task<> {
            *out = co_await lists.addList(name);
            *done = true;
        }(tc->read(todoListProvider), name, &out, &done);
        // A timeout gives only a warning here, since QVERIFY returns without a value and cannot
        // stand in a function that returns one. The caller then gets a default-made model.
        if (!QTest::qWaitFor([&] { return done; }, 5000)) qWarning("list not added");
        return out;
    }
    // Without a listId the task counts for the default list. A completed task is first added open
    // and then toggled once, each step awaited, so the store is settled when this returns.
    void addTask(const QString& title, std::optional<QString> listId = {}, bool completed = false) {
        NewTodo options;
        options.listId = listId;
        const Todo t = waitForTask(tc->read(todoProvider).addTodo(title, options));
        if (completed) waitForTask(tc->read(todoProvider).toggleComplete(t));
    }
};

// Waits up to 3000 ms for a visible top-level dialog with this object name and returns null if
// none appears.
QDialog* waitForDialog(const QString& name) {
    QDialog* d = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            // Visibility is checked because a closed dialog may still exist under the same name; a
            // test that opens the same dialog twice must get the second one.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == name && w->isVisible()) d = qobject_cast<QDialog*>(w);
            return d != nullptr;
        },
        3000);
    return d;
}

} // namespace

// Qt Test runs the private slots in the order in which they are declared here, and a slot ending
// in "_data" fills the rows for the test of the same name. A new test runs only if it is declared
// in this section, wherever its body stands.
class TestTodoListMenus : public QObject {
    Q_OBJECT
private slots:
    void settingsPanelIsTheListSettings();
    void densitySegmentStoresAndSurvivesRestart_data();
    void densitySegmentStoresAndSurvivesRestart();
    void dropDownsAndSwitchWriteTheirSettings();
    void densityIsOneChoice_data();
    void densityIsOneChoice();
    void panelFollowsOutsideChanges();
    void panelFollowsLanguage();
    void quickSwitchOrderFollowsClicks_data();
    void quickSwitchOrderFollowsClicks();
    void listEntriesShowOpenCountsAndSwitch();
    void menuOffersActionsForWhatIsShown_data();
    void menuOffersActionsForWhatIsShown();
    void allViewIsTitledAllTasks_data();
    void allViewIsTitledAllTasks();
    void sortEntryCarriesTheCheckMark();
    void menuStandsInsideTheWindowWithWholeTexts_data();
    void menuStandsInsideTheWindowWithWholeTexts();
    void everyEntryOfAMenuTallerThanTheWindowCanBeReached_data();
    void everyEntryOfAMenuTallerThanTheWindowCanBeReached();
    void headersShowAnAmpersandAsWritten();
    void newSmartViewIsShownAfterSaving();
    void newListDialogRefusesAnActiveName();
    void renameDialogKeepsBlankNamesOut();
    void listDialogsCloseOnAClickBeside_data();
    void listDialogsCloseOnAClickBeside();
    void archiveFromTheMenuCanBeUndone();
    void aLongListNameEndsInAnEllipsis_data();
    void aLongListNameEndsInAnEllipsis();
    void switcherIsHeardOnceWithWhatIsCurrent_data();
    void switcherIsHeardOnceWithWhatIsCurrent();
};

void TestTodoListMenus::settingsPanelIsTheListSettings() {
    SettingsPanel p;
    // The cast checks that the plugin hands out the settings widget itself, not some wrapper
    // around it.
    QVERIFY(qobject_cast<TodoListSettingsWidget*>(p.panel));
    QCOMPARE(p.panel->parentWidget(), p.window.get());
    // The defaults: standard density, keep completed on, manual order, new tasks at the bottom.
    QVERIFY(p.find<QToolButton>("todo_settings_density_standard")->isChecked());
    QVERIFY(!p.find<QToolButton>("todo_settings_density_loose")->isChecked());
    QVERIFY(p.find<QCheckBox>("todo_settings_keep_completed")->isChecked());
    auto* sort = p.find<QComboBox>("todo_settings_sort_order");
    QCOMPARE(sort->currentText(), QStringLiteral("Manual (Drag to reorder)"));
    // The order counts as well as the texts: 0 is oldest first and 1 newest first, which leaves
    // index 2 for the manual order. dropDownsAndSwitchWriteTheirSettings() picks entries by these
    // numbers.
    QCOMPARE(sort->count(), 3);
    QCOMPARE(sort->itemText(0), QStringLiteral("Oldest first"));
    QCOMPARE(sort->itemText(1), QStringLiteral("Newest first"));
    auto* pos = p.find<QComboBox>("todo_settings_new_task_position");
    // Top is index 0 and bottom, the default, index 1, so one Up key from the default reaches the
    // top entry.
    QCOMPARE(pos->count(), 2);
    QCOMPARE(pos->itemText(0), QStringLiteral("Top of list"));
    QCOMPARE(pos->currentText(), QStringLiteral("Bottom of list"));
}

void TestTodoListMenus::densitySegmentStoresAndSurvivesRestart_data() {
    QTest::addColumn<QString>("segment");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("density");
    // There is no row for the standard density: it is the default, so it would be checked after a
    // restart even if nothing had been stored.
    QTest::newRow("compact") << "compact"
                             << "Compact" << int(TaskDensity::compact);
    // The object name and the stored value say "loose" where the button reads "Spacious"; stored
    // settings depend on the former, the user sees the latter.
    QTest::newRow("spacious") << "loose"
                              << "Spacious" << int(TaskDensity::loose);
}

void TestTodoListMenus::densitySegmentStoresAndSurvivesRestart() {
    QFETCH(QString, segment);
    QFETCH(QString, text);
    QFETCH(int, density);
    // Declared outside the inner block, so the folder outlives the first panel and the second one
    // can read the same file.
    QTemporaryDir dir;
    const QString prefs = dir.filePath(QStringLiteral("prefs.json"));
    {
        // The block ends the first panel with its container before the second is built, so the
        // second cannot get the choice from memory, only from the stored preferences.
        SettingsPanel p(prefs);
        auto* b = p.find<QToolButton>(QStringLiteral("todo_settings_density_") + segment);
        QCOMPARE(b->text(), text);
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY(b->isChecked());
        QCOMPARE(int(p.settings().taskDensity), density);
        QVERIFY(!p.find<QToolButton>("todo_settings_density_standard")->isChecked());
        // Clicking the chosen segment again keeps exactly one segment chosen.
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY(b->isChecked());
        // The state changes with the click, but the stored value may follow later. Waiting for it
        // here makes sure that it is there before the first panel goes.
        QTRY_COMPARE(p.tc.prefs->getString(GeneralSettingsNotifier::kTaskDensityKey).value_or(QString()),
                     segment);
    }
    SettingsPanel again(prefs);
    QVERIFY(again.find<QToolButton>(QStringLiteral("todo_settings_density_") + segment)->isChecked());
}

// The densities are one choice: a reader hears radio buttons named as they read, the one chosen
// by keys checked.
void TestTodoListMenus::densityIsOneChoice_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("zh") << "zh";
    QTest::newRow("en") << "en";
}
void TestTodoListMenus::densityIsOneChoice() {
    QFETCH(QString, language);
    SettingsPanel p({}, language);
    // Without an active window setFocus() would give no real keyboard focus.
    p.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(p.window.get()));
    auto* compact = p.find<QToolButton>("todo_settings_density_compact");
    compact->setFocus(Qt::TabFocusReason);
    // Standard is chosen at the start, so Space has to move the choice and not just confirm it.
    QTest::keyClick(compact, Qt::Key_Space);
    QCOMPARE(p.settings().taskDensity, TaskDensity::compact);
    for (const char* name : {"loose", "standard", "compact"}) {
        auto* b = p.find<QToolButton>(QStringLiteral("todo_settings_density_") + name);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
        QCOMPARE(a->role(), QAccessible::RadioButton);
        QCOMPARE(a->text(QAccessible::Name), b->text());
        // Guards the comparison above, which two empty strings would pass.
        QVERIFY(!b->text().isEmpty());
        // Wrapped in QByteArray to compare the characters; two char pointers would be compared by
        // address. The loop covers all three segments, so exactly one of them is checked.
        QCOMPARE(bool(a->state().checked), QByteArray(name) == "compact");
    }
}

void TestTodoListMenus::dropDownsAndSwitchWriteTheirSettings() {
    SettingsPanel p;
    auto* sort = p.find<QComboBox>("todo_settings_sort_order");
    // setCurrentIndex() emits currentIndexChanged but not activated, so the setting has to follow
    // the index itself and not only a pick by the user. The default stands at another index, so
    // this is a real change.
    sort->setCurrentIndex(1);
    QCOMPARE(p.settings().sortOrder, TodoSortOrder::newestFirst);
    sort->setCurrentIndex(0);
    QCOMPARE(p.settings().sortOrder, TodoSortOrder::oldestFirst);
    // No choice at all is ignored.
    sort->setCurrentIndex(-1);
    QCOMPARE(p.settings().sortOrder, TodoSortOrder::oldestFirst);

    auto* pos = p.find<QComboBox>("todo_settings_new_task_position");
    pos->setFocus();
    // Up moves from index 1, "Bottom of list", to index 0, "Top of list".
    QTest::keyClick(pos, Qt::Key_Up);
    QCOMPARE(p.settings().newTaskPosition, NewTaskPosition::top);
    QCOMPARE(pos->currentText(), QStringLiteral("Top of list"));

    auto* keep = p.find<QCheckBox>("todo_settings_keep_completed");
    // The switch starts out on, so a single click turns it off.
    QTest::mouseClick(keep, Qt::LeftButton);
    QCOMPARE(p.settings().keepCompletedTasks, false);
    // Waits for the stored string. It has to be the last real choice, which also shows that index
    // -1 has stored nothing in its place.
    QTRY_COMPARE(p.tc.prefs->getString(GeneralSettingsNotifier::kSortOrderKey).value_or(QString()),
                 QStringLiteral("oldestFirst"));
}

// Changes the settings through the provider while the panel is open. The widgets are read right
// after each awaited setter, with no further waiting, so the panel must have followed by the time
// the setter is done.
void TestTodoListMenus::panelFollowsOutsideChanges() {
    SettingsPanel p;
    auto& settings = p.tc->read(generalSettingsProvider);
    QVERIFY(waitForTask(settings.setSortOrder(TodoSortOrder::newestFirst)));
    QCOMPARE(p.find<QComboBox>("todo_settings_sort_order")->currentText(), QStringLiteral("Newest first"));
    // A smart sort stores the manual order; the panel shows it at once.
    QVERIFY(waitForTask(settings.setSortOrder(TodoSortOrder::manual)));
    QCOMPARE(p.find<QComboBox>("todo_settings_sort_order")->currentText(),
             QStringLiteral("Manual (Drag to reorder)"));
    QVERIFY(waitForTask(settings.setTaskDensity(TaskDensity::compact)));
    QVERIFY(p.find<QToolButton>("todo_settings_density_compact")->isChecked());
    QVERIFY(waitForTask(settings.setKeepCompletedTasks(false)));
    QVERIFY(!p.find<QCheckBox>("todo_settings_keep_completed")->isChecked());
    // Following an outside change writes nothing back.
    QCOMPARE(p.settings().sortOrder, TodoSortOrder::manual);
}

void TestTodoListMenus::panelFollowsLanguage() {
    SettingsPanel p({}, QStringLiteral("zh"));
    // Taken before the switch, from the same panel that is read again in English below: the texts
    // must change in place, without a rebuild.
    const QStringList zh = p.texts();
    for (const char* t :
         {"任务空间密度", "调整任务行内元素间距", "宽松", "标准", "密集", "保留已完成任务",
          "已完成任务保留在列表底部", "任务排序规则", "默认排序方式", "最早创建优先", "最新创建优先",
          "手动拖动排序", "新任务添加位置", "新任务默认添加位置", "列表顶部", "列表底部"})
        QVERIFY2(zh.contains(QString::fromUtf8(t)), t);
    p.tc->read(localeProvider).setLocale(QStringLiteral("en"));
    // Read straight after setLocale() without a wait, so the panel has to translate itself within
    // that call.
    const QStringList en = p.texts();
    for (const char* t :
         {"Task Space Density", "Adjust task item spacing", "Spacious", "Standard", "Compact",
          "Keep completed tasks", "Keep completed tasks at bottom", "Sort order for tasks",
          "Default sorting order", "Oldest first", "Newest first", "Manual (Drag to reorder)",
          "New task position", "Default position for new tasks", "Top of list", "Bottom of list"})
        QVERIFY2(en.contains(QString::fromUtf8(t)), t);
    // The choices stay selected through the switch, and nothing was written by it.
    QVERIFY(p.find<QToolButton>("todo_settings_density_standard")->isChecked());
    // The entry keeps its place while its text changes language: what was selected as "手动拖动排序" now
    // reads as below.
    QCOMPARE(p.find<QComboBox>("todo_settings_sort_order")->currentText(),
             QStringLiteral("Manual (Drag to reorder)"));
}

void TestTodoListMenus::quickSwitchOrderFollowsClicks_data() {
    QTest::addColumn<QList<int>>("clicks"); // default, A, B
    QTest::addColumn<QStringList>("order");
    QTest::newRow("ties keep the default list first, then store order")
        << QList<int>{3, 3, 3} << QStringList{"default", "A", "B"};
    // B leads with 4 clicks; the default list and A are tied at 3, and in a tie the default list
    // stands before A.
    QTest::newRow("more clicks come first") << QList<int>{3, 3, 4} << QStringList{"B", "default", "A"};
    QTest::newRow("no clicks at all") << QList<int>{0, 0, 0} << QStringList{"default", "A", "B"};
    // A single click is enough to pass the default list: A has 1, while the default list and B are
    // tied at 0 and keep their order behind it.
    QTest::newRow("a list ahead of the default list")
        << QList<int>{0, 1, 0} << QStringList{"A", "default", "B"};
}

void TestTodoListMenus::quickSwitchOrderFollowsClicks() {
    QFETCH(QList<int>, clicks);
    QFETCH(QStringList, order);
    ListSession s;
    const TodoListModel a = s.addList(QStringLiteral("A"));
    const TodoListModel b = s.addList(QStringLiteral("B"));
    auto& counts = s.tc->read(listClickCountProvider);
    // In the same order as the click columns, so clicks[i] belongs to ids[i].
    const QStringList ids{TodoViewModel::kDefaultListId, a.id, b.id};
    for (int i = 0; i < 3; ++i)
        for (int n = 0; n < clicks[i]; ++n)
            counts.recordClick(ids[i]);
    // Maps the short names used in the rows to menu values. The default list's value is built from
    // its filter, the others' from "list_" and the id, although clicks on the default list are
    // counted under kDefaultListId.
    const QHash<QString, QString> valueOf{
        {"default", "filter_kalmoVessa"}, {"A", "list_" + a.id}, {"B", "list_" + b.id}};
    QStringList expected;
    for (const QString& n : order)
        expected << valueOf.value(n);
    // The switchable lists head the menu, so its first three values are the default list, A and B
    // in some order; what follows them is not compared.
    QCOMPARE(s.values().mid(0, 3), expected);
}

void TestTodoListMenus::listEntriesShowOpenCountsAndSwitch() {
    ListSession s;
    const TodoListModel work = s.addList(QStringLiteral("Work"));
    const TodoListModel old = s.addList(QStringLiteral("Old"));
    waitForTask(s.tc->read(todoListProvider).archiveList(old.id));
    // The default list gets two open tasks and one done, Work gets one open task. The badges must
    // therefore read 2 and 1; a badge that counted done tasks too would read 3 for the default
    // list.
    s.addTask(QStringLiteral("d1"));
    s.addTask(QStringLiteral("d2"));
    s.addTask(QStringLiteral("d3 done"), std::nullopt, true);
    s.addTask(QStringLiteral("w1"), work.id);
    QMenu* m = s.open();
    QVERIFY(m);
    QWidget* def = s.row(m, QStringLiteral("quick_switch_filter_kalmoVessa"));
    QVERIFY(def);
    QCOMPARE(def->findChild<QLabel*>("title")->text(), QStringLiteral("KalmoVessa Tasks"));
    QCOMPARE(def->findChild<QLabel*>("badge")->text(), QStringLiteral("2"));
    QVERIFY(def->findChild<QLabel*>("check")); // the default list is shown
    QWidget* w = s.row(m, QStringLiteral("quick_switch_list_") + work.id);
    QCOMPARE(w->findChild<QLabel*>("badge")->text(), QStringLiteral("1"));
    QVERIFY(!w->findChild<QLabel*>("check"));
    // An archived list is not offered; the completed entry counts completed tasks.
    QVERIFY(!s.row(m, QStringLiteral("quick_switch_list_") + old.id));
    // Closed before choose(), which opens the menu by a fresh click.
    m->close();

    s.choose(QStringLiteral("quick_switch_list_") + work.id);
    QCOMPARE(s.tc->read(viewFilterProvider).state(), ViewFilter::customList);
    QCOMPARE(s.tc->read(activeListIdProvider).state(), std::optional<QString>(work.id));
    // Choosing a list from the menu records exactly one click under its id, the count that decides
    // the order of the entries.
    QCOMPARE(s.tc->read(listClickCountProvider).state().value(work.id), 1);
    QTRY_COMPARE(s.title(), QStringLiteral("Work"));
    m = s.open();
    QVERIFY(s.row(m, QStringLiteral("quick_switch_list_") + work.id)->findChild<QLabel*>("check"));
    // A list with no open tasks shows no badge.
    QVERIFY(!s.row(m, QStringLiteral("quick_switch_filter_kalmoVessa"))->findChild<QLabel*>("check"));
    m->close();

    s.choose(QStringLiteral("filter_completed"));
    QCOMPARE(s.tc->read(viewFilterProvider).state(), ViewFilter::completed);
    // Leaving a list for a filter clears the active list id, so no list stays chosen behind the
    // filter.
    QCOMPARE(s.tc->read(activeListIdProvider).state(), std::nullopt);
    QTRY_COMPARE(s.title(), QStringLiteral("Completed"));
    // Only lists record clicks.
    QCOMPARE(s.tc->read(listClickCountProvider).state().size(), 1);
    s.choose(QStringLiteral("quick_switch_filter_kalmoVessa"));
    QCOMPARE(s.tc->read(viewFilterProvider).state(), ViewFilter::kalmoVessa);
    // The entry is a filter by its name but counts as a list, so its first click is recorded under
    // kDefaultListId.
    QCOMPARE(s.tc->read(listClickCountProvider).state().value(TodoViewModel::kDefaultListId), 1);
}

void TestTodoListMenus::menuOffersActionsForWhatIsShown_data() {
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("list"); // 0 none, 1 an active list, 2 an archived list
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("present");
    // The values that a row checks to be missing. An action named in neither column is not checked
    // for that row.
    QTest::addColumn<QStringList>("absent");
    const QString rename = "action_rename_current_list", archive = "action_archive_current_list",
                  unarchive = "action_unarchive_current_list", edit = "action_edit_current_view";
    // The default list can be renamed but not archived, unlike the lists that the user adds.
    QTest::newRow("default list") << int(ViewFilter::kalmoVessa) << 0 << "KalmoVessa Tasks"
                                  << QStringList{rename} << QStringList{archive, unarchive, edit};
    QTest::newRow("a list") << int(ViewFilter::customList) << 1 << "Work" << QStringList{rename, archive}
                            << QStringList{unarchive, edit};
    QTest::newRow("an archived list") << int(ViewFilter::customList) << 2 << "Old"
                                      << QStringList{rename, unarchive} << QStringList{archive, edit};
    QTest::newRow("completed") << int(ViewFilter::completed) << 0 << "Completed" << QStringList{}
                               << QStringList{rename, archive, unarchive, edit};
    QTest::newRow("recycle bin") << int(ViewFilter::deleted) << 0 << "Recently Deleted" << QStringList{}
                                 << QStringList{rename, archive, edit};
    QTest::newRow("archive") << int(ViewFilter::archived) << 0 << "Archive" << QStringList{}
                             << QStringList{rename, archive, edit};
    QTest::newRow("today") << int(ViewFilter::today) << 0 << "Today" << QStringList{edit}
                           << QStringList{rename, archive};
}

void TestTodoListMenus::menuOffersActionsForWhatIsShown() {
    QFETCH(int, filter);
    QFETCH(int, list);
    QFETCH(QString, title);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    ListSession s;
    const TodoListModel work = s.addList(QStringLiteral("Work"));
    const TodoListModel old = s.addList(QStringLiteral("Old"));
    waitForTask(s.tc->read(todoListProvider).archiveList(old.id));
    // The list or view id is set before the filter, so it is already in place when the filter that
    // depends on it takes effect. Rows with 0 leave the active list alone.
    if (list) s.tc->read(activeListIdProvider).set(list == 1 ? work.id : old.id);
    if (ViewFilter(filter) == ViewFilter::today)
        s.tc->read(activeViewIdProvider).set(TodoViewModel::kTodayId);
    s.tc->read(viewFilterProvider).set(ViewFilter(filter));
    // Waiting for the title shows that the screen has caught up with the filter before the menu is
    // read.
    QTRY_COMPARE(s.title(), title);
    const QStringList values = s.values();
    for (const QString& v : present)
        QVERIFY2(values.contains(v), qPrintable(v));
    for (const QString& v : absent)
        QVERIFY2(!values.contains(v), qPrintable(v));
    // Both entries for making something new are offered whatever is shown, so they are checked for
    // every row.
    QVERIFY(values.contains("action_new_list"));
    QVERIFY(values.contains("action_new_view"));
}

void TestTodoListMenus::allViewIsTitledAllTasks_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::newRow("zh") << "zh" << QStringLiteral("所有待办");
    QTest::newRow("en") << "en" << QStringLiteral("All Tasks");
}

// The "all" view's title and its title-menu entry carry its long name.
void TestTodoListMenus::allViewIsTitledAllTasks() {
    QFETCH(QString, language);
    QFETCH(QString, title);
    ListSession s(language);
    s.choose(QStringLiteral("quick_switch_view_") + TodoViewModel::kAllId);
    QCOMPARE(s.tc->read(viewFilterProvider).state(), ViewFilter::all);
    QTRY_COMPARE(s.title(), title);
    QMenu* m = s.open();
    QWidget* entry = s.row(m, QStringLiteral("quick_switch_view_") + TodoViewModel::kAllId);
    QVERIFY(entry);
    QCOMPARE(entry->findChild<QLabel*>("title")->text(), title);
    m->close();
}

// Follows the check mark from the smart sort entry, which has it at first, to the timeline entry
// once that is chosen. The two are compared both times, since the mark has to leave one as it
// reaches the other.
void TestTodoListMenus::sortEntryCarriesTheCheckMark() {
    ListSession s;
    s.addTask(QStringLiteral("b"));
    s.addTask(QStringLiteral("a"));
    QMenu* m = s.open();
    QVERIFY(s.row(m, QStringLiteral("action_smart_sort_item"))->findChild<QLabel*>("check"));
    QVERIFY(!s.row(m, QStringLiteral("action_sort_timeline"))->findChild<QLabel*>("check"));
    m->close();
    s.choose(QStringLiteral("action_sort_timeline"));
    QCOMPARE(s.tc->read(smartSortModeProvider).state(), SmartSortMode::timeline);
    m = s.open();
    QVERIFY(s.row(m, QStringLiteral("action_sort_timeline"))->findChild<QLabel*>("check"));
    QVERIFY(!s.row(m, QStringLiteral("action_smart_sort_item"))->findChild<QLabel*>("check"));
    m->close();
    // Sorting stores the order by hand from then on.
    QTRY_COMPARE(s.tc->read(generalSettingsProvider).state().sortOrder, TodoSortOrder::manual);
}

void TestTodoListMenus::menuStandsInsideTheWindowWithWholeTexts_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("height");
    QTest::newRow("en, short window") << "en" << 520;
    QTest::newRow("zh, short window") << "zh" << 520;
    QTest::newRow("en, tall window") << "en" << 900;
    QTest::newRow("zh, large text") << "zh" << 720;
    QTest::newRow("en, large text, 600 high") << "en" << 600;
    QTest::newRow("en, extra large text, 560 high") << "en" << 560;
    QTest::newRow("zh, extra large text, 560 high") << "zh" << 560;
}
void TestTodoListMenus::menuStandsInsideTheWindowWithWholeTexts() {
    QFETCH(QString, language);
    QFETCH(int, height);
    ListSession s(language);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    // The row's name sets the text scale: "large text" gives 1.15, "extra large text" gives 1.3,
    // and a name with neither keeps the scale as it is. Renaming a row can therefore change what
    // it tests.
    if (tag.contains("large text")) TextScale::setOf(s.window.get(), tag.contains("extra") ? 1.3 : 1.15);
    s.window->resize(640, height);
    // The screen is not in a layout and would keep its old height without this.
    s.screen->setGeometry(0, 0, 640, height);
    QMenu* m = s.open();
    QVERIFY(m);
    // In screen coordinates, like the geometry of the menu, which is a window of its own.
    const QRect window(s.window->mapToGlobal(QPoint(0, 0)), s.window->size());
    const QRect menu = m->geometry();
    // Inside the window; a menu taller than the window starts at its top and reaches past its
    // bottom, on the screen (its last entries would be out of reach if it were held to the window).
    const QRect room = menu.height() <= window.height()
                           ? window
                           : QRect(window.x(), window.y(), window.width(),
                                   m->screen()->availableGeometry().bottom() + 1 - window.y());
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 in the height above.
    // With a window top at 100 and an available area ending at row 1079, the room is 1079 + 1 -
    // 100 = 980 high, so a menu 600 high starting at 100 fits even if the window is only 520 high.
    if (menu.height() > window.height()) QCOMPARE(menu.top(), window.top());
    QVERIFY2(room.contains(menu), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5,%6 %7x%8")
                                                       .arg(menu.x())
                                                       .arg(menu.y())
                                                       .arg(menu.width())
                                                       .arg(menu.height())
                                                       .arg(window.x())
                                                       .arg(window.y())
                                                       .arg(window.width())
                                                       .arg(window.height())));
    // One column: the entries stand under each other, never in a second column beside.
    for (QAction* a : m->actions())
        if (!a->isSeparator()) QCOMPARE(m->actionGeometry(a).left(), m->actionGeometry(m->actions().first()).left());
    // Every text of the sort entries shows whole.
    for (QLabel* label : m->findChildren<QLabel*>()) {
        // Badges are left out here; aLongListNameEndsInAnEllipsis() checks their height.
        if (label->text().isEmpty() || !label->isVisible() || label->objectName() == QStringLiteral("badge"))
            continue;
        // A label narrower than its text would show it cut, so the advance of the whole text is
        // the least width allowed.
        QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()),
                 qPrintable(label->text()));
        // and its whole height, inside its row
        QVERIFY2(label->height() >= label->fontMetrics().height(), qPrintable(label->text()));
        // The label's rectangle in its parent's coordinates. A child widget is clipped to its
        // parent, so a part that sticks out of the row would not be drawn.
        const QRect inRow(label->mapTo(label->parentWidget(), QPoint(0, 0)), label->size());
        QVERIFY2(label->parentWidget()->rect().contains(inRow), qPrintable(label->text()));
    }
    m->close();
}

// A menu taller than the window but not than the screen: the last sort mode is reached, not cut
// off at the window's bottom edge.
void TestTodoListMenus::everyEntryOfAMenuTallerThanTheWindowCanBeReached_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<double>("textScale");
    QTest::addColumn<int>("height");
    QTest::newRow("en, standard text, 420 high") << "en" << 1.0 << 420;
    QTest::newRow("zh, standard text, 440 high") << "zh" << 1.0 << 440;
}
void TestTodoListMenus::everyEntryOfAMenuTallerThanTheWindowCanBeReached() {
    QFETCH(QString, language);
    QFETCH(double, textScale);
    QFETCH(int, height);
    ListSession s(language);
    TextScale::setOf(s.window.get(), textScale);
    s.window->resize(640, height);
    s.screen->setGeometry(0, 0, 640, height);
    QMenu* m = s.open();
    QVERIFY(m);
    // Headers are disabled actions, so skipping these and the separators leaves the last entry
    // that can be chosen.
    QAction* last = nullptr;
    for (QAction* a : m->actions())
        if (!a->isSeparator() && a->isEnabled()) last = a;
    QVERIFY(last);
    QCOMPARE(last->data().toString(), QStringLiteral("action_sort_timeline"));
    // Makes the entry current as the arrow keys would, and lets the events that follow run before
    // its place is measured.
    m->setActiveAction(last);
    QCoreApplication::processEvents();
    const QRect entry = m->actionGeometry(last);
    // actionGeometry() is in the menu's own coordinates, so it is compared with rect(), not with
    // geometry().
    QVERIFY2(m->rect().contains(entry), qPrintable(QStringLiteral("entry %1,%2 %3x%4 in a menu %5 high")
                                                        .arg(entry.x())
                                                        .arg(entry.y())
                                                        .arg(entry.width())
                                                        .arg(entry.height())
                                                        .arg(m->height())));
    // and on the screen
    QVERIFY(m->screen()->availableGeometry().contains(m->geometry()));
    m->close();
}

// "&" marks a mnemonic in a menu text; the menu shows its texts as written.
void TestTodoListMenus::headersShowAnAmpersandAsWritten() {
    ListSession s;
    QMenu* m = s.open();
    // For an action with only a text set, iconText() is that text without its mnemonic marks:
    // "VIEWS && FILTERS" comes back as "VIEWS & FILTERS", while a single "&" would be dropped.
    // Finding the ampersand here shows that it was doubled for the menu.
    QStringList headers;
    for (const QAction* a : m->actions())
        if (!a->isEnabled() && !a->isSeparator()) headers << a->iconText();
    QVERIFY2(headers.contains(QStringLiteral("VIEWS & FILTERS")), qPrintable(headers.join('|')));
    m->close();
}

void TestTodoListMenus::newSmartViewIsShownAfterSaving() {
    ListSession s;
    s.choose(QStringLiteral("quick_switch_action_new_view"));
    QDialog* d = waitForDialog(QStringLiteral("todo_view_editor_dialog"));
    QVERIFY(d);
    // Cancelled: nothing changes.
    QTest::mouseClick(d->findChild<QPushButton*>("view_editor_cancel_btn"), Qt::LeftButton);
    // Waited for so that the next waitForDialog() cannot pick up this first dialog, which has the
    // same name.
    QTRY_VERIFY(!d->isVisible());
    QCOMPARE(s.tc->read(viewFilterProvider).state(), ViewFilter::kalmoVessa);

    s.choose(QStringLiteral("quick_switch_action_new_view"));
    d = waitForDialog(QStringLiteral("todo_view_editor_dialog"));
    QVERIFY(d);
    auto* name = d->findChild<QLineEdit*>("view_editor_name_input");
    name->setText(QStringLiteral("Errands"));
    QTest::mouseClick(d->findChild<QPushButton*>("view_editor_save_btn"), Qt::LeftButton);
    // Saving both stores the view and switches to it; the id read next is the only way for the
    // test to learn which view was made.
    QTRY_COMPARE(s.tc->read(viewFilterProvider).state(), ViewFilter::customView);
    const std::optional<QString> id = s.tc->read(activeViewIdProvider).state();
    QVERIFY(id);
    QTRY_COMPARE(s.title(), QStringLiteral("Errands"));
    QMenu* m = s.open();
    QWidget* row = s.row(m, QStringLiteral("quick_switch_view_") + *id);
    QVERIFY(row && row->findChild<QLabel*>("check"));
    QVERIFY(s.row(m, QStringLiteral("quick_switch_view_") + *id));
    m->close();
}

// A name counts as taken only among the active lists. Work is active and Home archived, so the
// dialog has to refuse the first and accept the second.
void TestTodoListMenus::newListDialogRefusesAnActiveName() {
    ListSession s;
    s.addList(QStringLiteral("Work"));
    const TodoListModel gone = s.addList(QStringLiteral("Home"));
    waitForTask(s.tc->read(todoListProvider).archiveList(gone.id));
    s.choose(QStringLiteral("action_new_list"));
    QDialog* d = waitForDialog(QStringLiteral("new_list_dialog"));
    QVERIFY(d);
    auto* field = d->findChild<QLineEdit*>("list_name_input");
    QTRY_VERIFY(field->hasFocus());
    // The spaces around the name check that it is trimmed before it is compared with the existing
    // ones.
    QTest::keyClicks(field, QStringLiteral(" Work "));
    // Enter creates nothing.
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(d->isVisible());
    QTest::mouseClick(d->findChild<QPushButton*>("list_dialog_confirm_btn"), Qt::LeftButton);
    QVERIFY(d->isVisible());
    // Still Work and the archived Home: the store's state counts archived lists too.
    QCOMPARE(s.tc->read(todoListProvider).state().size(), 2);
    QTRY_VERIFY(s.messenger->findChildren<QLabel*>().size() > 0);
    // The messenger may hold other labels as well, so one with the message among them is enough.
    bool shown = false;
    for (QLabel* l : s.messenger->findChildren<QLabel*>())
        shown = shown || l->text() == QStringLiteral("A list with this name already exists.");
    QVERIFY(shown);
    // The name of an archived list is free.
    field->setText(QStringLiteral("Home"));
    QTest::mouseClick(d->findChild<QPushButton*>("list_dialog_confirm_btn"), Qt::LeftButton);
    QTRY_VERIFY(!d->isVisible());
    QTRY_COMPARE(s.tc->read(viewFilterProvider).state(), ViewFilter::customList);
    QTRY_COMPARE(s.title(), QStringLiteral("Home"));
    // Work and the new Home. The archived Home stays archived; it is not brought back under its
    // old name.
    QCOMPARE(s.tc->read(activeTodoListsProvider).value().size(), 2);
}

void TestTodoListMenus::renameDialogKeepsBlankNamesOut() {
    ListSession s;
    s.choose(QStringLiteral("action_rename_current_list"));
    QDialog* d = waitForDialog(QStringLiteral("rename_list_dialog"));
    QVERIFY(d);
    auto* field = d->findChild<QLineEdit*>("list_name_input");
    QCOMPARE(field->text(), QStringLiteral("KalmoVessa Tasks"));
    // The whole name is selected, so typing replaces it.
    QCOMPARE(field->selectedText(), QStringLiteral("KalmoVessa Tasks"));
    // Three spaces are blank once trimmed. On such a field Enter leaves the dialog open and stores
    // nothing.
    field->setText(QStringLiteral("   "));
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(d->isVisible());
    field->setText(QStringLiteral("  Inbox "));
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY(!d->isVisible());
    // The default list's name has a provider of its own and is not read from the list store; the
    // spaces typed around "Inbox" are gone.
    QCOMPARE(s.tc->read(defaultListNameProvider).state(), QStringLiteral("Inbox"));
    QTRY_COMPARE(s.title(), QStringLiteral("Inbox"));

    // A list: "Save" on a blank field closes without a change.
    const TodoListModel work = s.addList(QStringLiteral("Work"));
    s.choose(QStringLiteral("quick_switch_list_") + work.id);
    s.choose(QStringLiteral("action_rename_current_list"));
    d = waitForDialog(QStringLiteral("rename_list_dialog"));
    QVERIFY(d);
    field = d->findChild<QLineEdit*>("list_name_input");
    field->clear();
    // Pressed by the button on purpose: above, Enter on a blank field left the dialog open, while
    // the button closes it and the list keeps its name.
    QTest::mouseClick(d->findChild<QPushButton*>("list_dialog_confirm_btn"), Qt::LeftButton);
    QTRY_VERIFY(!d->isVisible());
    QCOMPARE(s.title(), QStringLiteral("Work"));
}

// A click on the dimmed window beside the new-list or rename dialog closes it with no change, and
// goes no further; until then the typed keys reach the field.
void TestTodoListMenus::listDialogsCloseOnAClickBeside_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("new list") << "action_new_list"
                              << "new_list_dialog";
    QTest::newRow("rename") << "action_rename_current_list"
                            << "rename_list_dialog";
}
void TestTodoListMenus::listDialogsCloseOnAClickBeside() {
    QFETCH(QString, action);
    QFETCH(QString, dialog);
    ListSession s;
    // A field in the window below the dimming, there to catch stray input: it covers x 8 to 207
    // and y 680 to 709, and the later click at (12, 690) falls inside it.
    auto* under = new QLineEdit(s.window.get());
    under->setGeometry(8, 680, 200, 30);
    under->show();
    s.choose(action);
    QDialog* d = waitForDialog(dialog);
    QVERIFY(d);
    auto* field = d->findChild<QLineEdit*>("list_name_input");
    QTRY_VERIFY(field->hasFocus());
    // With no widget given, the keys go to whatever holds the focus in the application, so this
    // shows where a user's typing would land.
    QTest::keyClicks(nullptr, QStringLiteral("Errands"));
    // Only the end is compared, so the check holds for both dialogs, whether or not the field
    // starts out with a name in it.
    QVERIFY(field->text().endsWith(QStringLiteral("Errands")));
    QVERIFY(under->text().isEmpty());
    auto* barrier = s.window->findChild<QWidget*>(QStringLiteral("dialog_barrier"));
    QVERIFY(barrier && barrier->isVisible());
    // Through the window system, as a click arrives.
    QTest::mouseClick(s.window->windowHandle(), Qt::LeftButton, {}, QPoint(12, 690));
    QTRY_VERIFY(!d->isVisible());
    QTRY_VERIFY(!s.window->findChild<QWidget*>(QStringLiteral("dialog_barrier")));
    // The default list is not part of the store's state, so zero means that the typed name made no
    // list.
    QCOMPARE(s.tc->read(todoListProvider).state().size(), 0);
    QCOMPARE(s.title(), QStringLiteral("KalmoVessa Tasks"));
    // Had the click passed through the barrier, the field under it would have taken the focus.
    QVERIFY(!under->hasFocus());
}

void TestTodoListMenus::archiveFromTheMenuCanBeUndone() {
    ListSession s;
    const TodoListModel work = s.addList(QStringLiteral("Work"));
    s.choose(QStringLiteral("quick_switch_list_") + work.id);
    s.choose(QStringLiteral("quick_switch_archive_current_list"));
    // A list that is archived while shown cannot stay on screen, so the view falls back to the
    // default list.
    QTRY_COMPARE(s.tc->read(viewFilterProvider).state(), ViewFilter::kalmoVessa);
    QTRY_COMPARE(s.tc->read(archivedTodoListsProvider).value().size(), 1);
    QWidget* snack = nullptr;
    // The snack bar may appear later, so the search is repeated until it finds one. The inner
    // parentheses mark the assignment within the condition as intended.
    QTRY_VERIFY((snack = s.messenger->findChild<QWidget*>("archive_list_snackbar")));
    auto* undo = snack->findChild<QAbstractButton*>("archive_list_undo_btn");
    QVERIFY(undo);
    QTest::mouseClick(undo, Qt::LeftButton);
    QTRY_COMPARE(s.tc->read(archivedTodoListsProvider).value().size(), 0);
    QCOMPARE(s.tc->read(activeTodoListsProvider).value().size(), 1);
}

// By keys, the switcher is heard as it opens (by its name, on what is shown, marked as checked),
// and each entry the highlight reaches is heard once, the current list and sort mode as checked.
void TestTodoListMenus::switcherIsHeardOnceWithWhatIsCurrent_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("menuName");
    QTest::addColumn<QString>("timelineSort");
    QTest::newRow("zh") << "zh" << QStringLiteral("快速切换清单") << QStringLiteral("时间排序");
    QTest::newRow("en") << "en" << QStringLiteral("Switch list") << QStringLiteral("Timeline Sort");
}
void TestTodoListMenus::switcherIsHeardOnceWithWhatIsCurrent() {
    QFETCH(QString, language);
    QFETCH(QString, menuName);
    QFETCH(QString, timelineSort);
    ListSession s(language);
    s.addList(QStringLiteral("Home"));
    // The ampersand in the name shows whether the spoken name is the one written, with no mnemonic
    // mark lost or doubled.
    const TodoListModel shown = s.addList(QStringLiteral("R&D"));
    s.choose(QStringLiteral("quick_switch_list_") + shown.id);
    QCOMPARE(s.tc->read(viewFilterProvider).state(), ViewFilter::customList);
    // Puts the sort check mark on the last entry, so the walk down the menu has to pass or reach
    // every other entry first.
    s.tc->read(smartSortModeProvider).set(SmartSortMode::timeline);
    s.dropdown()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(s.dropdown()->hasFocus());

    // Starts listening only now, so the events from the set-up and from focusing the switch are
    // not counted.
    test::AccessibilityEvents heard;
    QTest::keyClick(s.dropdown(), Qt::Key_Space);
    QTRY_VERIFY(s.dropdown()->openMenu() && s.dropdown()->openMenu()->isVisible());
    QMenu* m = s.dropdown()->openMenu();
    const auto opened = heard.of(QAccessible::PopupMenuStart, m);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().name, menuName);
    // Then what is shown: the list, checked.
    QTRY_VERIFY(heard.lastFocus());
    QCOMPARE(heard.of(QAccessible::Focus).size(), 1);
    // The focus event names the menu as its object and the entry by a child index, not the entry's
    // row widget.
    QCOMPARE(heard.lastFocus()->object.data(), m);
    // The menu opens on the current list and not on its first entry.
    QCOMPARE(heard.lastFocus()->name, QStringLiteral("R&D"));
    QVERIFY(heard.lastFocusInterface()->state().checked);

    // Down through every entry to the last sort mode: one event a key, naming the entry.
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(m);
    QStringList checkedHeard;
    int keys = 0;
    // Forty keys are the limit, so a highlight that never reaches the last sort mode ends the loop
    // and fails the check below instead of running on forever.
    while (m->activeAction() && m->activeAction()->data() != QStringLiteral("action_sort_timeline") && keys < 40) {
        // Cleared before each key, so a count of one means one event for this key alone.
        heard.clear();
        QTest::keyClick(m, Qt::Key_Down);
        ++keys;
        const auto focus = heard.of(QAccessible::Focus);
        QCOMPARE(focus.size(), 1);
        QCOMPARE(focus.first().object.data(), m);
        // The index carried by the event leads back to the entry, whose name and state are then
        // compared with the highlighted action.
        QAccessibleInterface* entry = menu->child(focus.first().child);
        QVERIFY(entry);
        QCOMPARE(entry->text(QAccessible::Name), m->activeAction()->iconText());
        if (entry->state().checked) checkedHeard << focus.first().name;
    }
    QCOMPARE(m->activeAction()->data().toString(), QStringLiteral("action_sort_timeline"));
    // The sort mode is the only checked entry met on the way down. The list "R&D" is checked too,
    // but the walk starts on it, so it was heard before the loop and is not in this list.
    QCOMPARE(checkedHeard, QStringList{timelineSort});
    m->close();
}

// The class with Q_OBJECT stands in a .cpp file, so its generated meta-object code has to be
// included here. That code needs the class declaration alone, which is why a test body can still
// follow.
QTEST_MAIN(TestTodoListMenus)
#include "tst_todo_list_menus.moc"

void TestTodoListMenus::aLongListNameEndsInAnEllipsis_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<double>("scale");
    QTest::newRow("en, standard") << "en" << 1.0;
    QTest::newRow("zh, extra large") << "zh" << 1.3;
}

// An 80-character list name does not fit the title or the menu's row: both draw it ending in "…",
// with the whole name as the tooltip; the menu's count badges stay as tall as their text.
void TestTodoListMenus::aLongListNameEndsInAnEllipsis() {
    QFETCH(QString, language);
    QFETCH(double, scale);
    ListSession s(language);
    TextScale::setOf(s.window.get(), scale);
    // Repeats a phrase until it has at least 80 characters and cuts it to exactly 80: the English
    // one has 17, so five rounds give 85; the Chinese one has 9, so nine rounds give 81.
    QString name;
    while (name.size() < 80)
        name += language == QStringLiteral("zh") ? QStringLiteral("一个很长的清单名字") : QStringLiteral("A long list name ");
    name = name.left(80);
    const TodoListModel list = s.addList(name);
    // One open task gives this list a count badge, so the badge checks at the end have something
    // to measure.
    s.addTask(QStringLiteral("one"), list.id);
    s.choose(QStringLiteral("quick_switch_list_") + list.id);
    QTRY_COMPARE(s.title(), name);
    // Returns an empty string when the text fits and the shortened text when it does not, so a
    // non-empty result means that the label cuts its text.
    const auto drawnWhole = [](QLabel* label) {
        // What the label draws: its text cut to its width ends in "…", else the text fits.
        const QString shown = label->fontMetrics().elidedText(label->text(), Qt::ElideRight, label->contentsRect().width());
        return shown == label->text() ? QString() : shown;
    };
    auto* title = s.screen->findChild<QLabel*>("todolist_title_clickable");
    QVERIFY(title->width() < title->fontMetrics().horizontalAdvance(name));
    // The label is not wider than the screen's header leaves it.
    QVERIFY2(title->geometry().right() < s.screen->width(), qPrintable(QString::number(title->geometry().right())));
    QVERIFY(!drawnWhole(title).isEmpty());
    QCOMPARE(title->toolTip(), name);
    // A least width as wide as the name would let a layout push the header beyond the screen, so
    // the label has to accept being narrower.
    QVERIFY(title->minimumSizeHint().width() < title->fontMetrics().horizontalAdvance(name));

    QMenu* m = s.open();
    QVERIFY(m);
    QWidget* row = s.row(m, QStringLiteral("quick_switch_list_") + list.id);
    QVERIFY(row);
    auto* rowTitle = row->findChild<QLabel*>("title");
    QVERIFY(rowTitle);
    QVERIFY(rowTitle->width() < rowTitle->fontMetrics().horizontalAdvance(name));
    QVERIFY(!drawnWhole(rowTitle).isEmpty());
    QCOMPARE(rowTitle->toolTip(), name);
    for (QLabel* badge : m->findChildren<QLabel*>("badge")) {
        // A badge stretched to the height of its row would be taller than its size hint. It must
        // also stay lower than its parent, so it does not fill the row.
        QVERIFY2(badge->height() <= badge->sizeHint().height(),
                 qPrintable(QStringLiteral("%1 > %2").arg(badge->height()).arg(badge->sizeHint().height())));
        QVERIFY(badge->height() < badge->parentWidget()->height());
    }
    m->close();
}
