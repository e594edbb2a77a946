#include "models/todo_view_model.h"
#include "platform/async.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/system_list_plugin.h"
#include "plugins/todo_list/completed_section.h"
#include "plugins/todo_list/system_list_screen.h"
#include "plugins/todo_list/task_list_model.h"
#include "plugins/todo_list/task_list_view.h"
#include "plugins/todo_list/task_title_editor.h"
#include "plugins/todo_list/todo_title_menu.h"
#include "providers/ai_config_provider.h"
#include "providers/completed_summary_provider.h"
#include "providers/locale_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "providers/view_state_provider.h"
#include "services/ai_service.h"
#include "support/accessibility_events.h"
#include "support/ai_test_env.h"
#include "support/screenshot_theme.h"
#include "support/tab_stops.h"
#include "support/test_env.h"
#include "utils/save_chain.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace kv;

namespace {

/// The task list screen in a window with the snack-bar messenger, over a fresh workspace (or the
/// preferences file `prefsPath`), with the AI service pointed at a local server.
struct ViewSession {
    test::TestContainer tc;
    test::LocalHttpServer server;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    SystemListScreen* screen = nullptr;
    ScaffoldMessenger* messenger = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;

    explicit ViewSession(const QString& language = QStringLiteral("zh"), const QString& prefsPath = {})
        : tc(prefsPath) {
        [&] { QVERIFY(server.start()); }();
        // The service answers with the question it got, a little later: late enough that a test
        // sees the summary still being made on a busy machine.
        server.setHandler([](const test::LocalHttpServer::Request& r) {
            const Json body = Json::parse(r.body.toStdString());
            const std::string user = body["messages"][1]["content"].get<std::string>();
            test::LocalHttpServer::Response answer{
                200, QByteArray::fromStdString(
                         Json{{"choices", {{{"message", {{"content", "AI: " + user}}}}}}}.dump())};
            answer.delayMs = 600;
            return answer;
        });
        tc->read(localeProvider).setLocale(language);
        tc->read(timeScaleProvider).setFactor(0.1);
        waitForTask(tc->read(aiConfigProvider).updateConfig(test::localConfig(server)));
        window->resize(640, 720);
        SystemListPlugin plugin;
        screen = qobject_cast<SystemListScreen*>(plugin.build(*tc, window.get()));
        screen->setGeometry(0, 0, 640, 720);
        tester = std::make_unique<QAbstractItemModelTester>(
            screen->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        messenger = new ScaffoldMessenger(window.get(), &tc->read(timeScaleProvider));
        rootScaffoldMessengerKey.attach(messenger);
        window->show();
        window->activateWindow();
        [&] { QVERIFY(QTest::qWaitForWindowActive(window.get())); }();
        (void)QTest::qWaitFor([&] { return store().isLoaded() && lists().isLoaded(); }, 5000);
    }
    ~ViewSession() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) delete w;
        tester.reset();
        window.reset();
        tc->read(saveChainsProvider).flushAll(10000);
        tc.container.reset();
    }
    TodoNotifier& store() { return tc->read(todoProvider); }
    TodoListNotifier& lists() { return tc->read(todoListProvider); }
    TaskListModel* model() { return screen->model(); }
    TaskListView* view() { return screen->view(); }
    template <class W = QWidget> W* find(const QString& key) { return screen->findChild<W*>(key); }
    Todo add(const QString& title, std::optional<QString> listId = {}) {
        NewTodo options;
        options.listId = std::move(listId);
        return waitForTask(store().addTodo(title, options));
    }
    Todo stored(const QString& id) {
        for (const Todo& t : store().state())
            if (t.id == id) return t;
        return Todo{.id = QString()};
    }
    bool gone(const Todo& t) {
        return std::none_of(store().state().begin(), store().state().end(),
                            [&](const Todo& s) { return s.id == t.id; });
    }
    void complete(const Todo& t) { waitForTask(store().toggleComplete(stored(t.id))); }
    void remove(const Todo& t) { waitForTask(store().deleteTodo(t.id)); }
    TodoListModel addList(const QString& name) { return waitForTask(lists().addList(name)); }
    /// A list deleted as the sidebar does it: the list, then its tasks.
    void deleteList(const QString& id) {
        waitForTask(lists().deleteList(id));
        waitForTask(store().softDeleteTasksForList(id));
    }
    void show(ViewFilter filter, std::optional<QString> listId = {}, std::optional<QString> viewId = {}) {
        tc->read(activeViewIdProvider).set(std::move(viewId));
        tc->read(activeListIdProvider).set(std::move(listId));
        tc->read(viewFilterProvider).set(filter);
    }
    QString title() { return find<QLabel>("todolist_title_clickable")->text(); }
    QString headerText() {
        auto* l = find<QLabel>("completed_header_text");
        return l ? l->text() : QString();
    }
    CompletedSummaryCard* summaryCard() { return find<CompletedSummaryCard>("completed_summary_card"); }
    void press(const QString& key) {
        QAbstractButton* b = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                b = find<QAbstractButton>(key);
                return b && b->isVisible();
            },
            3000);
        QVERIFY2(b && b->isVisible(), qPrintable(key));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void clickRow(const QString& key) {
        const QRect r = view()->controlRect(key);
        QVERIFY2(r.isValid(), qPrintable(key));
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, r.center());
    }
    QDialog* confirmDialog() {
        QDialog* d = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                d = window->findChild<QDialog*>(QStringLiteral("confirm_dialog"));
                return d && d->isVisible();
            },
            3000);
        return d;
    }
    /// Answers the open confirmation with its red button.
    void confirm() {
        QDialog* d = confirmDialog();
        QVERIFY(d);
        QPushButton* yes = nullptr;
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->objectName() == QStringLiteral("confirm_dialog_confirm")) yes = b;
        QVERIFY(yes);
        QTest::mouseClick(yes, Qt::LeftButton);
    }
    QStringList listIds(const QList<TodoListModel>& lists) {
        QStringList out;
        for (const auto& l : lists)
            out << l.id;
        return out;
    }
};

} // namespace

class TestTaskListViews : public QObject {
    Q_OBJECT
private slots:
    void completedSectionShowsRowsThenTheSummary();
    void completedRowsEditAndReopenLikeOthers();
    void completedSectionOnlyWhereTasksAreSplit_data();
    void completedSectionOnlyWhereTasksAreSplit();
    void recycleBinSegmentsAndListRows_data();
    void recycleBinSegmentsAndListRows();
    void restoringAListBringsItBackWhereItWas();
    void binFollowsALiveThemeSwitch();
    void emptyingListsRemovesExactlyWhatItReports();
    void archiveRowsCountsAndBanner();
    void archiveShowsItsRowsWhereverItIsEnteredFrom_data();
    void archiveShowsItsRowsWhereverItIsEnteredFrom();
    void archiveRowButtons();
    void keyboardStaysWhereTheListWas_data();
    void keyboardStaysWhereTheListWas();
    void everyStopOfTheListsPanelIsNamed_data();
    void everyStopOfTheListsPanelIsNamed();
    void binTabsAreOneChoice_data();
    void binTabsAreOneChoice();
    void anEmptyListsTabIsNoBareStop_data();
    void anEmptyListsTabIsNoBareStop();
};

void TestTaskListViews::completedSectionShowsRowsThenTheSummary() {
    QTemporaryDir dir;
    const QString prefs = dir.filePath("prefs.json");
    QString expected;
    QList<Todo> saved;
    {
        ViewSession s(QStringLiteral("zh"), prefs);
        const Todo a = s.add("写周报");
        const Todo b = s.add("买牛奶");
        QCOMPARE(s.model()->completedHeaderRow(), -1);
        s.complete(a);
        QTRY_COMPARE(s.headerText(), QStringLiteral("已完成 (1)"));
        QTRY_VERIFY(s.view()->controlRect("completed_" + a.id).isValid());
        auto* toggle = s.find<QToolButton>("completed_mode_toggle_btn");
        QCOMPARE(toggle->toolTip(), QStringLiteral("点击切换为总结模式"));
        // Completing asks the service once for the new set; let that answer arrive.
        auto& summary = s.tc->read(completedSummaryProvider);
        QTRY_VERIFY(!summary.state().isLoading && summary.state().summary.startsWith("AI: "));
        QCOMPARE(s.server.requests().size(), 1);

        // The summary of a set already answered shows at once, without a request.
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_VERIFY(s.summaryCard());
        QCOMPARE(s.summaryCard()->text(),
                 QStringLiteral("AI: 请用一句话总结我已完成的以下 1 项任务：写周报"));
        QVERIFY(!s.summaryCard()->generating());
        QVERIFY(!s.view()->controlRect("completed_" + a.id).isValid());
        QCOMPARE(s.find<QToolButton>("completed_mode_toggle_btn")->toolTip(),
                 QStringLiteral("点击切换为列表模式"));
        // The pill's colours blend into the summary's look.
        QTRY_COMPARE(s.find<CompletedHeaderLine>("completed_header")->look(), 1.0);

        // A new set: the local sentence with the sync badge while the service works, then its answer.
        s.complete(b);
        QTRY_COMPARE(s.headerText(), QStringLiteral("已完成 (2)"));
        QTRY_VERIFY(s.summaryCard()->generating());
        QCOMPARE(s.summaryCard()->text(),
                 AIService::buildLocalCompletedOneLineSummary(s.model()->completedTasks(), true));
        expected = QStringLiteral("AI: 请用一句话总结我已完成的以下 2 项任务：") +
                   s.model()->completedTasks().at(0).title + QStringLiteral("；") +
                   s.model()->completedTasks().at(1).title;
        QTRY_COMPARE(s.summaryCard()->text(), expected);
        QVERIFY(!s.summaryCard()->generating());
        QCOMPARE(s.server.requests().size(), 2);

        // Back to the rows and to the summary again: from the cache, nothing asked.
        s.press("completed_mode_toggle_btn");
        QTRY_VERIFY(s.view()->controlRect("completed_" + a.id).isValid());
        QTRY_COMPARE(s.find<CompletedHeaderLine>("completed_header")->look(), 0.0);
        s.press("completed_mode_toggle_btn");
        QTRY_VERIFY(s.summaryCard());
        QCOMPARE(s.summaryCard()->text(), expected);
        QTest::qWait(50);
        QCOMPARE(s.server.requests().size(), 2);
        QCOMPARE(s.screen->summaryRequestSignature(), std::nullopt);
        saved = s.store().state();
    }
    // The mode and the answers survive a restart: the same set shows its sentence at once.
    ViewSession s(QStringLiteral("zh"), prefs);
    waitForTask(s.store().importTodos(saved));
    QTRY_VERIFY(s.summaryCard());
    QTRY_COMPARE(s.summaryCard()->text(), expected);
    QTest::qWait(50);
    QCOMPARE(s.server.requests().size(), 0);
}

void TestTaskListViews::completedRowsEditAndReopenLikeOthers() {
    ViewSession s(QStringLiteral("en"));
    const Todo a = s.add("draft");
    const Todo b = s.add("send");
    s.complete(a);
    s.complete(b);
    QTRY_COMPARE(s.headerText(), QStringLiteral("Completed (2)"));
    QCOMPARE(s.model()->rowKind(s.model()->rowOfTask(a.id)), TaskListModel::RowKind::completedTask);

    // Enter on a completed title stores it and opens no add tile; the request rule sees the new
    // title as a new set.
    QTRY_VERIFY(s.view()->controlRect("todo_title_" + a.id).isValid());
    s.clickRow("todo_title_" + a.id);
    TaskTitleEditor* editor = nullptr;
    QTRY_VERIFY((editor = s.screen->editField()));
    QTRY_VERIFY(editor->hasFocus());
    editor->selectAll();
    QTest::keyClicks(editor, "draft v2");
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(s.stored(a.id).title, QStringLiteral("draft v2"));
    QVERIFY(!s.screen->isAdding());
    QVERIFY(s.stored(a.id).isCompleted);

    // The circle of a completed row opens the task again: it leaves the section.
    QTRY_VERIFY(s.view()->controlRect("todo_leading_circle_" + b.id).isValid());
    s.clickRow("todo_leading_circle_" + b.id);
    QTRY_VERIFY(!s.stored(b.id).isCompleted);
    QTRY_COMPARE(s.headerText(), QStringLiteral("Completed (1)"));
    QCOMPARE(s.model()->rowKind(s.model()->rowOfTask(b.id)), TaskListModel::RowKind::task);

    // Completed rows never lift to reorder.
    QVERIFY(!s.view()->isReordering());
}

void TestTaskListViews::completedSectionOnlyWhereTasksAreSplit_data() {
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("section");
    QTest::newRow("default list") << int(ViewFilter::kalmoVessa) << "" << true;
    QTest::newRow("all") << int(ViewFilter::all) << "" << true;
    QTest::newRow("completed") << int(ViewFilter::completed) << "" << false;
    QTest::newRow("completed, search") << int(ViewFilter::completed) << "milk" << true;
    QTest::newRow("deleted") << int(ViewFilter::deleted) << "" << false;
    QTest::newRow("deleted, search") << int(ViewFilter::deleted) << "milk" << false;
    QTest::newRow("archived") << int(ViewFilter::archived) << "" << false;
    QTest::newRow("archived, search") << int(ViewFilter::archived) << "milk" << true;
}

void TestTaskListViews::completedSectionOnlyWhereTasksAreSplit() {
    QFETCH(int, filter);
    QFETCH(QString, query);
    QFETCH(bool, section);
    ViewSession s;
    const Todo done = s.add("milk done");
    s.add("milk open");
    s.complete(done);
    s.show(ViewFilter(filter));
    s.tc->read(searchQueryProvider).set(query);
    QTest::qWait(30);
    QTRY_COMPARE(s.model()->completedHeaderRow() >= 0, section);
    if (section) QTRY_COMPARE(s.headerText(), QStringLiteral("已完成 (1)"));
}

void TestTaskListViews::recycleBinSegmentsAndListRows_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("tasksTab");
    QTest::addColumn<QString>("listsTab");
    QTest::newRow("zh") << "zh"
                        << "待做 (2)"
                        << "清单列表 (2)";
    QTest::newRow("en") << "en"
                        << "Tasks (2)"
                        << "Lists (2)";
}

void TestTaskListViews::recycleBinSegmentsAndListRows() {
    QFETCH(QString, language);
    QFETCH(QString, tasksTab);
    QFETCH(QString, listsTab);
    ViewSession s(language);
    const TodoListModel work = s.addList("Work");
    const TodoListModel empty = s.addList("Empty");
    s.add("plan", work.id);
    s.remove(s.add("loose"));
    s.deleteList(work.id);
    s.deleteList(empty.id);
    s.show(ViewFilter::deleted);
    QTRY_VERIFY(s.find("todolist_trash_switch") && s.find("todolist_trash_switch")->isVisible());
    QVERIFY(s.find("todolist_empty_trash_btn")->isVisible());
    QTRY_COMPARE(s.find<QToolButton>("todolist_trash_tab_tasks")->text(), tasksTab);
    QCOMPARE(s.find<QToolButton>("todolist_trash_tab_lists")->text(), listsTab);
    QCOMPARE(s.model()->tasks().size(), 2);

    // The lists segment: one row per deleted list, with every one of its tasks counted.
    s.press("todolist_trash_tab_lists");
    QTRY_VERIFY(s.find("deleted_list_item_" + work.id));
    QCOMPARE(s.screen->trashTab(), 1);
    QVERIFY(s.model()->tasks().isEmpty());
    const auto subtitle = [&](const QString& id) {
        return s.find("deleted_list_item_" + id)->findChild<QLabel*>("list_subtitle")->text();
    };
    QCOMPARE(subtitle(work.id), QStringLiteral("1 task"));
    QCOMPARE(subtitle(empty.id), QStringLiteral("0 tasks"));

    // A search shows the matching deleted tasks; clearing it shows the lists again.
    s.tc->read(searchQueryProvider).set("plan");
    QTRY_COMPARE(s.model()->tasks().size(), 1);
    QCOMPARE(s.model()->panelRow(), -1);
    s.tc->read(searchQueryProvider).set("");
    QTRY_VERIFY(s.model()->panelRow() >= 0);

    // The segment stays chosen across a visit elsewhere.
    s.show(ViewFilter::kalmoVessa);
    QTRY_VERIFY(!s.find("todolist_trash_switch")->isVisible());
    s.show(ViewFilter::deleted);
    QTRY_VERIFY(s.model()->panelRow() >= 0);
    QVERIFY(s.find<QToolButton>("todolist_trash_tab_lists")->isChecked());
}

namespace {
/// The lightness of the pixel in the middle of `w`'s bottom band, as drawn now.
int drawnLightness(QWidget* w) {
    const QImage image = w->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() - 4).lightness();
}
} // namespace

// A live light/dark switch reaches the bin's lists tab: its card, its tabs and its rows take the
// new theme's colours, as the rest of the window does.
void TestTaskListViews::binFollowsALiveThemeSwitch() {
    // The look of the other tests comes back however this one ends.
    struct Restore {
        QPalette palette = QApplication::palette();
        QString sheet = qApp->styleSheet();
        QFont font = QApplication::font();
        ~Restore() {
            qApp->setStyleSheet(sheet);
            QApplication::setPalette(palette);
            QApplication::setFont(font);
        }
    } restore;
    test::applyScreenshotTheme("light");
    ViewSession s;
    const TodoListModel work = s.addList("Work");
    s.add("with the list", work.id);
    s.deleteList(work.id);
    s.show(ViewFilter::deleted);
    s.screen->setTrashTab(1);
    QTRY_VERIFY(s.find("deleted_list_item_" + work.id) && s.find("deleted_list_item_" + work.id)->isVisible());
    QWidget* card = s.find("lists_panel_card");
    QWidget* tabs = s.find("todolist_trash_tab_lists"); // the chosen tab, raised in the card colour
    auto* name = s.find("deleted_list_item_" + work.id)->findChild<QLabel*>("list_name");
    QVERIFY(card && tabs && name);
    QVERIFY(drawnLightness(card) > 200);
    QVERIFY(drawnLightness(tabs) > 200);

    test::applyScreenshotTheme("dark");
    const QPalette dark = QApplication::palette();
    QTRY_VERIFY2(drawnLightness(card) < 80, qPrintable(QString::number(drawnLightness(card))));
    QTRY_VERIFY2(drawnLightness(tabs) < 80, qPrintable(QString::number(drawnLightness(tabs))));
    QTRY_COMPARE(name->palette().color(QPalette::WindowText), dark.color(QPalette::Text));

    test::applyScreenshotTheme("light");
    QTRY_VERIFY(drawnLightness(card) > 200);
    QTRY_VERIFY(drawnLightness(tabs) > 200);
}

void TestTaskListViews::restoringAListBringsItBackWhereItWas() {
    ViewSession s;
    const TodoListModel work = s.addList("Work");
    const TodoListModel old = s.addList("Old");
    const Todo early = s.add("deleted first", work.id);
    s.add("with the list", work.id);
    s.remove(early);
    waitForTask(s.lists().archiveList(old.id));
    s.deleteList(work.id);
    s.deleteList(old.id);
    s.show(ViewFilter::deleted);
    s.screen->setTrashTab(1);
    QTRY_VERIFY(s.find("restore_list_btn_" + work.id));
    s.press("restore_list_btn_" + work.id);
    QTRY_VERIFY(s.listIds(s.tc->read(activeTodoListsProvider).value()).contains(work.id));
    QCOMPARE(s.messenger->currentText(), QStringLiteral("已恢复清单 \"Work\""));
    QCOMPARE(s.messenger->current().durationMs, 4000);
    // Every task of the list comes back, also one deleted on its own before.
    QTRY_VERIFY(!s.stored(early.id).isDeleted);

    // A list deleted from the archive goes back into the archive.
    QTRY_VERIFY(s.find("restore_list_btn_" + old.id));
    s.press("restore_list_btn_" + old.id);
    QTRY_COMPARE(s.listIds(s.tc->read(archivedTodoListsProvider).value()), QStringList{old.id});
    QTRY_VERIFY(s.find<QLabel>("lists_panel_empty"));
    QCOMPARE(s.find<QLabel>("lists_panel_empty")->text(), QStringLiteral("暂无已删除清单"));
}

void TestTaskListViews::emptyingListsRemovesExactlyWhatItReports() {
    ViewSession s;
    const TodoListModel x = s.addList("X");
    const TodoListModel late = s.addList("Late");
    const Todo xOpen = s.add("x open", x.id);
    const Todo xDone = s.add("x done", x.id);
    s.complete(xDone);
    const Todo lateTask = s.add("late task", late.id);
    const Todo loose = s.add("loose");
    s.deleteList(x.id);
    s.remove(loose);
    s.show(ViewFilter::deleted);
    s.screen->setTrashTab(1);
    QTRY_VERIFY(s.find("deleted_list_item_" + x.id));

    s.press("todolist_empty_trash_btn");
    QDialog* d = s.confirmDialog();
    QVERIFY(d);
    QVERIFY(d->findChild<QLabel*>() != nullptr);
    // A list deleted while the question is open is not part of what was asked.
    s.deleteList(late.id);
    s.confirm();
    QTRY_VERIFY(!s.listIds(s.lists().state()).contains(x.id));
    QTRY_VERIFY(s.gone(xOpen));
    QVERIFY(s.gone(xDone));
    QCOMPARE(s.listIds(s.tc->read(deletedTodoListsProvider).value()), QStringList{late.id});
    QCOMPARE(s.stored(lateTask.id).id, lateTask.id);
    QCOMPARE(s.stored(loose.id).id, loose.id); // the tasks segment was not emptied

    // The tasks segment empties every deleted task, those of deleted lists too.
    s.screen->setTrashTab(0);
    s.press("todolist_empty_trash_btn");
    s.confirm();
    QTRY_VERIFY(s.gone(loose));
    QVERIFY(s.gone(lateTask));
    QCOMPARE(s.listIds(s.tc->read(deletedTodoListsProvider).value()), QStringList{late.id});
}

void TestTaskListViews::archiveRowsCountsAndBanner() {
    ViewSession s;
    s.show(ViewFilter::archived);
    QTRY_VERIFY(s.find<QLabel>("lists_panel_empty"));
    QCOMPARE(s.find<QLabel>("lists_panel_empty")->text(), QStringLiteral("暂无已归档清单"));

    const TodoListModel work = s.addList("Work");
    s.add("open 1", work.id);
    s.add("open 2", work.id);
    s.complete(s.add("done", work.id));
    for (int i = 0; i < 3; ++i)
        s.remove(s.add("gone", work.id));
    waitForTask(s.lists().archiveList(work.id));
    const QString rowKey = "archived_list_item_" + work.id;
    QTRY_VERIFY(s.find(rowKey));
    QCOMPARE(s.find(rowKey)->findChild<QLabel*>("list_subtitle")->text(),
             QStringLiteral("2 项待办 · 1 项已完成"));
    QVERIFY(s.find(rowKey)->findChild<QToolButton*>("unarchive_list_btn_" + work.id));
    QVERIFY(s.find(rowKey)->findChild<QToolButton*>("rename_archived_list_btn_" + work.id));
    QVERIFY(s.find(rowKey)->findChild<QToolButton*>("delete_archived_list_btn_" + work.id));

    // The row opens the list under its banner, without an add button; "Back" returns.
    QTest::mouseClick(s.find(rowKey), Qt::LeftButton);
    QTRY_COMPARE(s.tc->read(viewFilterProvider).state(), ViewFilter::customList);
    QCOMPARE(s.tc->read(activeListIdProvider).state(), std::optional<QString>(work.id));
    QTRY_VERIFY(s.find("archived_list_banner")->isVisible());
    QVERIFY(!s.find("todolist_add_top_button")->isVisible());
    s.press("archived_banner_back_btn");
    QTRY_COMPARE(s.tc->read(viewFilterProvider).state(), ViewFilter::archived);
    QCOMPARE(s.tc->read(activeListIdProvider).state(), std::nullopt);
    QTRY_VERIFY(!s.find("archived_list_banner")->isVisible());

    // Keyboard: the row takes the focus and Enter opens it; the banner's unarchive keeps it open.
    QTRY_VERIFY(s.find(rowKey));
    s.find(rowKey)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(s.find(rowKey), Qt::Key_Return);
    QTRY_COMPARE(s.tc->read(viewFilterProvider).state(), ViewFilter::customList);
    QTRY_VERIFY(s.find("archived_list_banner")->isVisible());
    s.press("archived_banner_unarchive_btn");
    QTRY_VERIFY(!s.find("archived_list_banner")->isVisible());
    QCOMPARE(s.listIds(s.tc->read(activeTodoListsProvider).value()), QStringList{work.id});
    QCOMPARE(s.tc->read(viewFilterProvider).state(), ViewFilter::customList);
}

void TestTaskListViews::archiveShowsItsRowsWhereverItIsEnteredFrom_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("viewId");
    QTest::addColumn<int>("archived"); // lists in the archive
    for (const int archived : {0, 1, 2}) {
        const QByteArray n = QByteArray::number(archived);
        QTest::newRow("default list, " + n) << int(ViewFilter::kalmoVessa) << QString() << archived;
        QTest::newRow("today, " + n) << int(ViewFilter::today) << TodoViewModel::kTodayId << archived;
        QTest::newRow("all, " + n) << int(ViewFilter::all) << TodoViewModel::kAllId << archived;
        QTest::newRow("a list, " + n) << int(ViewFilter::customList) << QString() << archived;
        QTest::newRow("completed, " + n) << int(ViewFilter::completed) << QString() << archived;
        QTest::newRow("recycle bin, " + n) << int(ViewFilter::deleted) << QString() << archived;
    }
}

// The archive's card is as tall as what it holds, however the archive is entered: every row (or
// the empty hint) shows whole, and no row is stretched.
void TestTaskListViews::archiveShowsItsRowsWhereverItIsEnteredFrom() {
    QFETCH(int, from);
    QFETCH(QString, viewId);
    QFETCH(int, archived);
    ViewSession s;
    const TodoListModel work = s.addList("Work");
    s.add("today's task");
    s.add("work task", work.id);
    s.complete(s.add("done task"));
    QStringList keys;
    for (int i = 0; i < archived; ++i) {
        const TodoListModel old = s.addList(QStringLiteral("Old %1").arg(i));
        s.add("kept", old.id);
        waitForTask(s.lists().archiveList(old.id));
        keys << "archived_list_item_" + old.id;
    }
    if (keys.isEmpty()) keys << "lists_panel_empty";
    s.show(ViewFilter(from),
           ViewFilter(from) == ViewFilter::customList ? std::optional(work.id) : std::nullopt,
           viewId.isEmpty() ? std::nullopt : std::optional(viewId));
    QTRY_COMPARE(s.title(), TodoTitleMenu::titleText(*s.tc));
    QTRY_VERIFY(s.model()->rowCount() > 0);
    QCoreApplication::processEvents();

    s.show(ViewFilter::archived);
    QTRY_VERIFY(s.model()->panelRow() >= 0);
    QTRY_VERIFY(s.find("todolist_lists_panel") && s.find("todolist_lists_panel")->isVisible());
    QWidget* panel = s.find("todolist_lists_panel");
    QWidget* viewport = s.view()->viewport();
    const auto whole = [&](QWidget* w) {
        if (!w || !w->isVisible() || w->height() < w->sizeHint().height()) return false;
        const QRect r(w->mapTo(viewport, QPoint(0, 0)), w->size());
        return viewport->rect().contains(r) &&
               QRect(panel->mapTo(viewport, QPoint(0, 0)), panel->size()).contains(r);
    };
    for (const QString& key : keys) {
        QTRY_VERIFY2(whole(s.find(key)), qPrintable(key));
        if (key.startsWith("archived_list_item_")) {
            // The counts stand right under the name.
            auto* name = s.find(key)->findChild<QLabel*>("list_name");
            auto* counts = s.find(key)->findChild<QLabel*>("list_subtitle");
            QVERIFY(counts->y() - (name->y() + name->height()) <= 6);
            QCOMPARE(s.find(key)->height(), s.find(key)->sizeHint().height());
        }
    }
    QCOMPARE(panel->height(), panel->sizeHint().height());
}

void TestTaskListViews::archiveRowButtons() {
    ViewSession s(QStringLiteral("en"));
    const TodoListModel work = s.addList("Work");
    const TodoListModel old = s.addList("Old");
    s.add("keep me", old.id);
    waitForTask(s.lists().archiveList(work.id));
    waitForTask(s.lists().archiveList(old.id));
    s.show(ViewFilter::archived);
    QTRY_VERIFY(s.find("unarchive_list_btn_" + work.id));
    s.press("unarchive_list_btn_" + work.id);
    QTRY_COMPARE(s.listIds(s.tc->read(activeTodoListsProvider).value()), QStringList{work.id});
    QCOMPARE(s.messenger->currentText(), QStringLiteral("Unarchived \"Work\""));
    QCOMPARE(s.messenger->current().durationMs, 2000);
    QCOMPARE(s.tc->read(viewFilterProvider).state(), ViewFilter::archived);
    QTRY_VERIFY(!s.find("archived_list_item_" + work.id));

    // Deleting from the archive sends the list and its tasks to the recycle bin; restoring it
    // there puts it back into the archive.
    s.press("delete_archived_list_btn_" + old.id);
    s.confirm();
    QTRY_COMPARE(s.listIds(s.tc->read(deletedTodoListsProvider).value()), QStringList{old.id});
    QTRY_VERIFY(s.store().state().size() == 1 && s.store().state().front().isDeleted);
    s.show(ViewFilter::deleted);
    s.screen->setTrashTab(1);
    QTRY_VERIFY(s.find("restore_list_btn_" + old.id));
    s.press("restore_list_btn_" + old.id);
    QTRY_COMPARE(s.listIds(s.tc->read(archivedTodoListsProvider).value()), QStringList{old.id});
}

void TestTaskListViews::keyboardStaysWhereTheListWas_data() {
    QTest::addColumn<bool>("bin");       // the recycle bin's lists segment, else the archive
    QTest::addColumn<QString>("button"); // the row's button pressed, without its list's id
    QTest::addColumn<QString>("last");   // where the keyboard goes when no row is left
    QTest::newRow("restore") << true << "restore_list_btn_"
                             << "todolist_trash_tab_lists";
    QTest::newRow("unarchive") << false << "unarchive_list_btn_"
                               << "todolist_rows";
}
void TestTaskListViews::keyboardStaysWhereTheListWas() {
    QFETCH(bool, bin);
    QFETCH(QString, button);
    QFETCH(QString, last);
    test::AccessibilityEvents heard;
    ViewSession s;
    const TodoListModel first = s.addList("First");
    const TodoListModel second = s.addList("Second");
    for (const TodoListModel& l : {first, second}) {
        if (bin)
            s.deleteList(l.id);
        else
            waitForTask(s.lists().archiveList(l.id));
    }
    s.show(bin ? ViewFilter::deleted : ViewFilter::archived);
    if (bin) s.screen->setTrashTab(1);
    QAbstractButton* b = nullptr;
    QTRY_VERIFY((b = s.find<QAbstractButton>(button + first.id)) && b->isVisible());
    b->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(b->hasFocus());

    // Space on the first row's button: its row goes and the same button of the row that takes its
    // place has the keyboard; a reader hears that one focus change and nothing in between.
    heard.clear();
    QTest::keyClick(b, Qt::Key_Space);
    QTRY_VERIFY(QApplication::focusWidget() &&
                QApplication::focusWidget()->objectName() == button + second.id);
    QTest::qWait(50);
    QCOMPARE(heard.of(QAccessible::Focus).size(), 1);
    QCOMPARE(heard.lastFocus()->object, QApplication::focusWidget());
    QVERIFY(heard.lastFocusInterface()->state().focused);
    QVERIFY(!heard.lastFocus()->name.isEmpty());

    // The last row goes: the keyboard lands on what stands above the rows, seen and named.
    heard.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->objectName() == last);
    QTest::qWait(50);
    QCOMPARE(heard.of(QAccessible::Focus).size(), 1);
    QVERIFY(QApplication::focusWidget()->isVisible());
}

// The lists shown in place of tasks (the bin's lists segment, the archive) are worked by their
// rows' buttons: the list itself, with no row of its own to show the focus on, is no stop.
void TestTaskListViews::everyStopOfTheListsPanelIsNamed_data() {
    QTest::addColumn<bool>("bin"); // the recycle bin's lists segment, else the archive
    QTest::newRow("bin") << true;
    QTest::newRow("archive") << false;
}
void TestTaskListViews::everyStopOfTheListsPanelIsNamed() {
    QFETCH(bool, bin);
    ViewSession s;
    const TodoListModel l = s.addList("First");
    if (bin)
        s.deleteList(l.id);
    else
        waitForTask(s.lists().archiveList(l.id));
    s.show(bin ? ViewFilter::deleted : ViewFilter::archived);
    if (bin) s.screen->setTrashTab(1);
    QAbstractButton* b = nullptr;
    const QString button = bin ? QStringLiteral("restore_list_btn_") : QStringLiteral("unarchive_list_btn_");
    QTRY_VERIFY((b = s.find<QAbstractButton>(button + l.id)) && b->isVisible());
    // The keyboard sent to the list (as F6 does) lands on the first of the rows' buttons; from
    // there Tab meets only controls a person sees and a reader names.
    QWidget* rows = s.screen->findChild<QWidget*>(QStringLiteral("todolist_rows"));
    if (!bin) { // the archive's row, a stop of its own, once laid out
        QWidget* row = s.find<QWidget>("archived_list_item_" + l.id);
        QTRY_VERIFY(row && row->width() > 0);
    }
    rows->setFocus(Qt::ShortcutFocusReason);
    QTRY_VERIFY(QApplication::focusWidget() != rows && rows->isAncestorOf(QApplication::focusWidget()));
    const QStringList bare = test::bareTabStops(s.screen, 12);
    QVERIFY2(bare.isEmpty(), qPrintable(bare.join(", ")));
}

// The bin's two tabs are one choice: a reader hears radio buttons named in the person's
// language, the shown one checked, and the arrow keys move the choice.
void TestTaskListViews::binTabsAreOneChoice_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("tasksTab");
    QTest::addColumn<QString>("listsTab");
    QTest::newRow("zh") << "zh" << "待做 (0)" << "清单列表 (0)";
    QTest::newRow("en") << "en" << "Tasks (0)" << "Lists (0)";
}
void TestTaskListViews::binTabsAreOneChoice() {
    QFETCH(QString, language);
    QFETCH(QString, tasksTab);
    QFETCH(QString, listsTab);
    test::AccessibilityEvents heard;
    ViewSession s(language);
    s.show(ViewFilter::deleted);
    QAbstractButton* tasks = nullptr;
    QTRY_VERIFY((tasks = s.find<QAbstractButton>("todolist_trash_tab_tasks")) && tasks->isVisible());
    QAbstractButton* lists = s.find<QAbstractButton>("todolist_trash_tab_lists");
    tasks->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(tasks->hasFocus());
    QTest::keyClick(tasks, Qt::Key_Right);
    QTRY_VERIFY(lists->hasFocus());
    QTRY_COMPARE(s.screen->trashTab(), 1);
    const auto check = [&](QAbstractButton* b, const QString& name, bool checked) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::RadioButton);
        QCOMPARE(a->text(QAccessible::Name), name);
        QVERIFY(a->state().checkable);
        QCOMPARE(bool(a->state().checked), checked);
    };
    check(tasks, tasksTab, false);
    check(lists, listsTab, true);
    QCOMPARE(heard.lastFocus()->object, lists);
}

// The bin's lists tab with no list in it: the keyboard sent to the list (Ctrl+1, F6) lands on a
// stop a person sees and a reader names in the person's language, never on the bare row the
// panel stands on.
void TestTaskListViews::anEmptyListsTabIsNoBareStop_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("heardName");
    QTest::addColumn<int>("reason"); // how the keyboard arrives
    QTest::newRow("zh, by a key") << "zh" << "清单列表 (0)" << int(Qt::ShortcutFocusReason);
    QTest::newRow("en, by a key") << "en" << "Lists (0)" << int(Qt::ShortcutFocusReason);
    // The page coming into view takes the keyboard from the page going (a channel switched).
    QTest::newRow("en, with the page") << "en" << "Lists (0)" << int(Qt::OtherFocusReason);
}
void TestTaskListViews::anEmptyListsTabIsNoBareStop() {
    QFETCH(QString, language);
    QFETCH(QString, heardName);
    QFETCH(int, reason);
    test::AccessibilityEvents heard;
    ViewSession s(language);
    s.show(ViewFilter::deleted);
    s.screen->setTrashTab(1);
    QTRY_VERIFY(s.find("lists_panel_empty") && s.find("lists_panel_empty")->isVisible());
    QWidget* rows = s.screen->findChild<QWidget*>(QStringLiteral("todolist_rows"));
    heard.clear();
    rows->setFocus(Qt::FocusReason(reason));
    QWidget* tab = s.find("todolist_trash_tab_lists");
    QTRY_COMPARE(QApplication::focusWidget(), tab);
    QVERIFY(tab->isVisible());
    QTRY_VERIFY(heard.lastFocus() && heard.lastFocus()->object == tab);
    QAccessibleInterface* a = heard.lastFocusInterface();
    QCOMPARE(a->text(QAccessible::Name), heardName);
    QVERIFY(a->state().focused);
    // Nothing was heard of the rows on the way.
    for (const auto& e : heard.of(QAccessible::Focus)) QVERIFY(e.object != rows);
}

QTEST_MAIN(TestTaskListViews)
#include "tst_task_list_views.moc"
