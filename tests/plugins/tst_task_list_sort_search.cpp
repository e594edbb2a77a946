/*
 * Checks how the task list sorts with an animation and how its pull-down search opens and closes.
 * The rules behind both, step times, slide offsets and pull distances, are tested on small objects
 * without a window, as is the list model. The other tests build the whole screen in a session over
 * an empty storage folder, import tasks with chosen creation times, and act through buttons, keys,
 * wheel and drags or through the screen's own methods. They then compare what the model shows and,
 * for the sort runs, what the storage file holds, since a run first moves the shown rows and
 * stores the order at its end.
 */
#include "platform/haptics.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/system_list_plugin.h"
#include "plugins/todo_list/core/pull_down_search_gesture.h"
#include "plugins/todo_list/core/sort_animation_rules.h"
#include "plugins/todo_list/pull_down_search_bar.h"
#include "plugins/todo_list/system_list_screen.h"
#include "plugins/todo_list/task_list_model.h"
#include "plugins/todo_list/task_list_view.h"
#include "plugins/todo_list/task_title_editor.h"
#include "plugins/todo_list/todo_title_menu.h"
#include "providers/general_settings_provider.h"
#include "providers/locale_provider.h"
#include "providers/shared_preferences_provider.h"
#include "providers/todo_provider.h"
#include "providers/todo_view_provider.h"
#include "providers/view_state_provider.h"
#include "services/secure_storage_service.h"
#include "support/test_env.h"
#include "utils/save_chain.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <functional>

using namespace kv;

namespace {

// Used both to set up the storage and to decrypt its file in storedTitles(); the two must agree,
// or the file cannot be read back.
const QString kPassword = QStringLiteral("sort-search-test");

/// The task list screen in a window with the snack-bar messenger, over a fresh workspace.
struct Session {
    test::TestContainer tc;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    SystemListScreen* screen = nullptr;
    ScaffoldMessenger* messenger = nullptr;

    // The time factor stretches or shortens the animations: 0.1 keeps the tests quick, a larger
    // value holds a slide long enough to look at it. Language and factor are set before the screen
    // is built. The constructor returns only after the store has loaded and the window is active,
    // as the tests send keys and check the focus.
    explicit Session(const QString& language = QStringLiteral("zh"), double timeFactor = 0.1) {
        tc->read(localeProvider).setLocale(language);
        tc->read(timeScaleProvider).setFactor(timeFactor);
        window->resize(640, 720);
        auto* plugin = new SystemListPlugin;
        screen = qobject_cast<SystemListScreen*>(plugin->build(*tc, window.get()));
        // The plugin is needed only to build the screen, which lives on under the window.
        delete plugin;
        // The window has no layout, so the screen gets its size by hand. For the same reason the
        // resize test resizes the screen and not the window.
        screen->setGeometry(0, 0, 640, 720);
        messenger = new ScaffoldMessenger(window.get(), &tc->read(timeScaleProvider));
        rootScaffoldMessengerKey.attach(messenger);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTRY_VERIFY(tc->read(todoProvider).isLoaded());
        // Lets the screen take in the loaded store before a test acts on it.
        QCoreApplication::processEvents();
    }
    // Takes the widgets down while their providers are alive, writes the waiting saves, and drops
    // the container last. Objects that refer into the session, such as HapticLog, must be declared
    // after it so that they are gone by then.
    ~Session() {
        window.reset();
        tc->read(saveChainsProvider).flushAll(10000);
        tc.container.reset();
    }
    TodoNotifier& store() { return tc->read(todoProvider); }
    TaskListModel* model() { return screen->model(); }
    TaskListView* view() { return screen->view(); }
    template <class T = QToolButton> T* find(const QString& key) { return window->findChild<T*>(key); }
    /// Replaces the stored tasks with open tasks "t0" … of these creation times (store order).
    QList<Todo> importTasks(const QList<qint64>& createdMinutes) {
        QList<Todo> tasks;
        // The times count from exactly one day ago, 86400000000 microseconds, with one minute
        // being 60000000. A task given minute 9 was thus created 23 hours and 51 minutes ago.
        // Values below 1440 stay in the past.
        const qint64 base = Timestamp::now().micros() - 86400000000LL;
        for (int i = 0; i < createdMinutes.size(); ++i) {
            Todo t{.title = QStringLiteral("t%1").arg(i)};
            t.createdAt = Timestamp(base + createdMinutes[i] * 60000000LL);
            // Both times are the same, so the tasks differ in age alone and not in how lately they
            // were edited.
            t.updatedAt = t.createdAt;
            tasks << t;
        }
        bool done = false;
        [](TodoNotifier& s, QList<Todo> list, bool* done) -> QCoro::Task<> {
            co_await s.importTodos(std::move(list));
            *done = true;
        }(store(), tasks, &done);
        if (!QTest::qWaitFor([&] { return done; })) qFatal("import did not finish");
        // Stored does not yet mean shown: the model follows the store on its own, so its size is
        // waited for as well. The active view must show open tasks without leaving any out, or
        // this wait runs out and ends the process.
        if (!QTest::qWaitFor([&] { return model()->tasks().size() == tasks.size(); })) qFatal("not shown");
        return tasks;
    }
    // The titles in the order the model holds them now, which during a sort run is the order after
    // the latest step.
    QStringList shownTitles() {
        QStringList out;
        for (const Todo& t : model()->tasks())
            out << t.title;
        return out;
    }
    // Reads the order from the file on disk rather than from the provider, so it proves that a
    // save was really written. A file that is not there yet gives an empty list. One that cannot
    // be decrypted or decoded gives a single "<unreadable>", so a failed comparison says why
    // instead of an exception leaving the test.
    QStringList storedTitles() {
        QStringList out;
        QFile f(tc->read(secureStorageProvider).filePathFor(TodoNotifier::kFileName));
        if (!f.open(QIODevice::ReadOnly)) return out;
        try {
            const QString text = SecureStorageService::decryptLine(f.readAll().trimmed(), kPassword);
            for (const Todo& t : Todo::decodeList(text.toStdString()))
                out << t.title;
        } catch (const std::exception&) {
            out << QStringLiteral("<unreadable>");
        }
        return out;
    }
    std::optional<QString> pref(const QString& key) {
        return tc->read(sharedPreferencesProvider).getString(key);
    }
};

/// One wheel step over the rows: `dy` pixels, positive upwards.
void wheel(QWidget* viewport, int dy) {
    // The event has no scroll phase, as with a plain mouse wheel, so nothing in it says where a
    // gesture starts or ends. The screen has to judge that by time, and the pull test waits for
    // its timer.
    const QPointF pos(viewport->width() / 2.0, viewport->height() - 10.0);
    QWheelEvent e(pos, viewport->mapToGlobal(pos), QPoint(0, dy), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &e);
}

/// A mouse drag on the rows' empty area under the last row, `dy` pixels down in small steps.
void dragPage(QWidget* viewport, int dy) {
    // The press lies 20 px above the lower edge, so it meets empty space only while the list is
    // short. A longer drag ends below the viewport, but the moves are sent to the viewport itself
    // and still count.
    const QPoint start(viewport->width() / 2, viewport->height() - 20);
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    for (int y = 2; y <= dy; y += 2)
        QTest::mouseMove(viewport, start + QPoint(0, y));
    // The loop moves in steps of 2 px and stops at 54 for a drag of 55; this last move adds the
    // missing pixel. The pull test depends on it, as 55 and 56 px must give different results.
    if (dy % 2) QTest::mouseMove(viewport, start + QPoint(0, dy));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, start + QPoint(0, dy), 200);
}

// Works out the expected order from the creation times alone. Created {5, 1, 9} gives t2, t0, t1
// with the newest first and t1, t0, t2 with the oldest first. The stable sort keeps tasks of equal
// age in their import order.
QStringList titlesByCreation(const QList<qint64>& created, bool newestFirst) {
    QList<int> order;
    for (int i = 0; i < created.size(); ++i)
        order << i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return newestFirst ? created[a] > created[b] : created[a] < created[b];
    });
    QStringList out;
    for (int i : order)
        out << QStringLiteral("t%1").arg(i);
    return out;
}

/// Records the haptic feedback given while alive.
struct HapticLog {
    QList<Haptics::Kind> kinds;
    Haptics& haptics;
    // The recorder captures this object, so the destructor must take it out again before the
    // object is gone. Create the log only when the setup is done, so that its counts cover just
    // the action under test.
    explicit HapticLog(Session& s) : haptics(s.tc->read(hapticsProvider)) {
        Haptics::attach(s.window.get(), &haptics);
        haptics.setRecorder([this](Haptics::Kind k) { kinds << k; });
    }
    ~HapticLog() { haptics.setRecorder({}); }
    int count(Haptics::Kind k) const { return int(kinds.count(k)); }
};

} // namespace

// Each test and each data row builds its own session; only the storage folder is shared, and
// init() empties it.
class TestTaskListSortSearch : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // Removes the folder with everything in it and makes it again, as removing it recursively
    // takes the folder itself away too.
    void init() {
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        test::setTestStorageFolder(m_dir.path(), kPassword);
    }

    void sortRules() {
        // Up to 8 moves a step takes 110 ms, from 9 moves on 70 ms, so that a long run does not
        // drag on.
        QCOMPARE(SortAnimationRules::stepMs(8), 110);
        QCOMPARE(SortAnimationRules::stepMs(9), 70);
        QCOMPARE(SortAnimationRules::next(SmartSortMode::smart), SmartSortMode::quick);
        QCOMPARE(SortAnimationRules::next(SmartSortMode::timeline), SmartSortMode::smart);
        // Before the step: b x y z a; the step takes a out at 4 and puts it first.
        QList<Todo> before;
        for (const char* id : {"b", "x", "y", "z", "a"})
            before << Todo{.id = QString::fromLatin1(id)};
        // A row's offset is its old index less its new one, times 54 px, times the part of the
        // slide that remains. At the full slide "a" goes from 4 to 0 and starts 216 px below its
        // place, while "b" goes from 0 to 1 and starts 54 px above.
        SortSlide slide{.before = before, .movedFrom = 4, .movingId = "a", .remaining = 1};
        QCOMPARE(slide.offsetPx("a", 0), 4 * 54.0); // moved up: starts 4 rows below its place
        QCOMPARE(slide.offsetPx("b", 1), -54.0);    // pushed down by one row
        QCOMPARE(slide.offsetPx("z", 4), -54.0);
        QCOMPARE(slide.offsetPx("new", 2), 0.0); // not there before: no slide
        // A row something else moved further is still found where it stood.
        QCOMPARE(slide.offsetPx("z", 0), 3 * 54.0);
        QCOMPARE(slide.offsetPx("b", 3), -3 * 54.0);
        QVERIFY(slide.tinted("a", 0));
        // Only the task that the step moves is tinted, not the rows it pushes aside, although they
        // slide as well.
        QVERIFY(!slide.tinted("b", 1));
        slide.remaining = 0.01; // 0.04 rows away: at rest as far as the tint goes
        QVERIFY(!slide.tinted("a", 0));
        // Now 0.02 of 4 rows is left, 0.08 of a row, and the tint still shows. The limit thus lies
        // between 0.04 and 0.08 of a row.
        slide.remaining = 0.02;
        QVERIFY(slide.tinted("a", 0));
    }

    void modelMovesOneRow_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("addTileAtTop");
        QTest::newRow("down") << 1 << 4 << false;
        QTest::newRow("up") << 4 << 0 << false;
        QTest::newRow("adjacent") << 2 << 3 << false;
        QTest::newRow("down, add tile above") << 0 << 5 << true;
        QTest::newRow("up, add tile above") << 5 << 1 << true;
    }
    // Moving one task must reach the view as a single row move, not as a removal and an insertion
    // or a reset. Otherwise the view would lose what it ties to the row, such as the persistent
    // index held here.
    void modelMovesOneRow() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, addTileAtTop);
        TaskListModel m;
        // Watches every signal of the model and turns a breach of the item model rules into a test
        // failure.
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<Todo> tasks;
        for (int i = 0; i < 6; ++i) {
            Todo t{.title = QStringLiteral("t%1").arg(i)};
            tasks.append(t);
        }
        m.setTasks(tasks);
        if (addTileAtTop) m.setAddTile(true, AddPosition::top);
        const QString movedId = tasks.at(from).id;
        // Follows its row through a proper move; it would become invalid if the row were removed
        // and put in again.
        QPersistentModelIndex moved(m.index(m.rowOfTask(movedId)));
        QList<Todo> next = tasks;
        // The target is the index after the move. From 1 to 4, t1 ends at index 4 and t2, t3 and
        // t4 each go up by one.
        next.move(from, to);
        next[to].title = QStringLiteral("renamed"); // a record that also changed
        QSignalSpy moves(&m, &QAbstractItemModel::rowsMoved);
        QSignalSpy removals(&m, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(&m, &QAbstractItemModel::dataChanged);
        m.setTasks(next);
        QCOMPARE(moves.size(), 1);
        QCOMPARE(removals.size(), 0);
        // Only the renamed task reports changed data; the rows that merely shifted must not.
        QCOMPARE(changes.size(), 1);
        // An add tile at the top takes row 0, so the task at index 5 stands in row 6. The lookups
        // in both directions have to allow for it.
        const int offset = addTileAtTop ? 1 : 0;
        QCOMPARE(moved.row(), to + offset);
        for (int i = 0; i < next.size(); ++i) {
            QCOMPARE(m.rowOfTask(next.at(i).id), i + offset);
            QCOMPARE(m.taskAt(i + offset)->id, next.at(i).id);
        }
        QCOMPARE(m.contentAt(to + offset)->shownTitle, QStringLiteral("renamed"));
    }

    void quickSortButtonSwitchesTheModeWithAToast_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("zh") << "zh" << QStringLiteral("已切换为「速清排序」")
                            << QStringLiteral("切换排序: 速清排序");
        QTest::newRow("en") << "en" << QStringLiteral("Switched to \"Quick Clear\"")
                            << QStringLiteral("Switch sort: Quick Clear");
    }
    // No task is imported, so the button must switch the mode, give its feedback and show the
    // toast even for an empty list.
    void quickSortButtonSwitchesTheModeWithAToast() {
        QFETCH(QString, language);
        QFETCH(QString, toast);
        QFETCH(QString, tooltip);
        Session s(language);
        HapticLog haptics(s);
        auto* button = s.find(QStringLiteral("todolist_quick_sort_button"));
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(s.tc->read(smartSortModeProvider).state(), SmartSortMode::quick);
        QCOMPARE(haptics.count(Haptics::Kind::medium), 1);
        QCOMPARE(s.messenger->current().key, QStringLiteral("smart_sort_toast"));
        // This is the time asked for, before the session's factor of 0.1 is applied.
        QCOMPARE(s.messenger->current().durationMs, 500);
        auto* text = s.window->findChild<QLabel*>(QStringLiteral("smart_sort_toast_text"));
        QVERIFY(text);
        QCOMPARE(text->text(), toast);
        QTRY_COMPARE(button->toolTip(), tooltip);
        // The toast goes after its 500 ms (at the session's time scale).
        QTRY_VERIFY(!s.messenger->isShowing());
    }

    void sortRunStepsThenStores_data() {
        QTest::addColumn<int>("tasks");
        QTest::addColumn<int>("stepMs");
        QTest::newRow("one task: stored at once") << 1 << 0;
        QTest::newRow("8 moves") << 9 << 110;
        QTest::newRow("9 moves") << 10 << 70;
    }
    // Turning n tasks from oldest first to newest first takes n - 1 moves, since the last one
    // falls into place by itself. Three tasks go from t0 t1 t2 to t2 t0 t1 and then to t2 t1 t0.
    // The rows with 9 and 10 tasks therefore give 8 and 9 moves, on either side of the change in
    // speed.
    void sortRunStepsThenStores() {
        QFETCH(int, tasks);
        QFETCH(int, stepMs);
        Session s;
        QList<qint64> created;
        for (int i = 0; i < tasks; ++i)
            created << i;
        s.importTasks(created);
        bool set = false;
        [](GeneralSettingsNotifier& g, bool* done) -> QCoro::Task<> {
            co_await g.setSortOrder(TodoSortOrder::oldestFirst);
            *done = true;
        }(s.tc->read(generalSettingsProvider), &set);
        QTRY_VERIFY(set);
        // The run may only start once the list shows the oldest first; otherwise the number of
        // moves would not be the one the row expects.
        QTRY_COMPARE(s.shownTitles(), titlesByCreation(created, false));
        HapticLog haptics(s);
        // Quick Clear with equal scores puts the newest first: every task but one moves.
        s.screen->_applySmartSortWithAnimation(SmartSortMode::quick);
        // Checked right after the call without a wait: a run with moves counts as animating from
        // the start, and a single task never starts one.
        QCOMPARE(s.screen->isSortAnimating(), tasks > 1);
        QCOMPARE(s.screen->sortStepMs(), stepMs);
        QTRY_VERIFY(!s.screen->isSortAnimating());
        // The file gets its order only when the run is over, so it is polled after the animation
        // has ended.
        QTRY_COMPARE(s.storedTitles(), titlesByCreation(created, true));
        QCOMPARE(s.shownTitles(), titlesByCreation(created, true));
        // One tick for each move: 9 tasks give 8, and a single task gives none.
        QCOMPARE(haptics.count(Haptics::Kind::selection), tasks - 1);
        // After the run the sort order setting is manual, as the order now comes from the stored
        // list itself and no longer from the creation times.
        QTRY_COMPARE(s.pref(QStringLiteral("kalmo_vessa_sort_order")), std::optional<QString>("manual"));
        QVERIFY(!s.view()->isSortAnimating());
    }

    void rowsSlideFromWhereTheyStood() {
        // A factor of 1 leaves the slide its full length, so that its start can still be seen
        // after the wait below.
        Session s(QStringLiteral("zh"), 1);
        const QList<qint64> created{0, 1, 2, 3, 4};
        const QList<Todo> tasks = s.importTasks(created);
        const QString newest = tasks.last().id;
        const QString first = tasks.first().id;
        s.screen->_applySmartSortWithAnimation(SmartSortMode::quick);
        // First step: the newest task goes from the bottom to the top, the others one row down.
        QTRY_COMPARE(s.model()->tasks().first().id, newest);
        QVERIFY(s.view()->isSortAnimating());
        // The newest task came from index 4 to 0 and so started 216 px below its place. More than
        // 54 px holds as long as over a quarter of the slide is left. The oldest task was pushed
        // down, so its offset is negative.
        QVERIFY(s.view()->sortOffset(newest) > 54);
        QVERIFY(s.view()->sortOffset(first) < 0);
        QVERIFY(s.view()->sortSlide().tinted(newest, 0));
        s.view()->viewport()->repaint(); // paints the moving row over the others
        QTRY_VERIFY(!s.screen->isSortAnimating());
        QCOMPARE(s.view()->sortOffset(newest), 0.0);
    }

    // A step that moves a task from one end to the other shifts every row in between by one
    // place; each starts where it stood and glides. A row whose new place lies just outside the
    // viewport stood inside it, so it is drawn there while it slides out.
    void rowsSlidingAcrossTheEdgeAreDrawn_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("edgeTask"); // its place is scrolled to just outside the viewport
        QTest::addColumn<bool>("bottomEdge");
        QTest::newRow("to the top: rows pushed down, bottom edge") << 29 << 0 << 20 << true;
        QTest::newRow("to the bottom: rows pulled up, top edge") << 0 << 29 << 9 << false;
    }
    // With 30 tasks, moving 29 to 0 brings the row that stood at 19 to place 20, and moving 0 to
    // 29 brings the one from 10 to place 9. The test scrolls until that new place just misses the
    // viewport and looks for the row in the picture, where it still slides.
    void rowsSlidingAcrossTheEdgeAreDrawn() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, edgeTask);
        QFETCH(bool, bottomEdge);
        Session s(QStringLiteral("en"), 50); // slow motion: the slide stays near its start
        QList<qint64> created;
        for (int i = 0; i < 30; ++i)
            created << i;
        s.importTasks(created);
        QWidget* viewport = s.view()->viewport();
        // Painted once before the step, so the rows have been laid out in their old order.
        viewport->repaint();
        const QString moving = s.model()->tasks().at(from).id;
        // Makes a single step by hand, without a whole run, so no further step can disturb the
        // picture.
        s.screen->sortStep(SortMoveStep{from, to, moving});
        QCOMPARE(s.model()->tasks().at(to).id, moving);
        viewport->repaint(); // lays the moved rows out
        // Goes from the place in the task list to the task and then to its row, because an add
        // tile can make the model's rows differ from the list's indexes.
        const auto placeOf = [&](int index) {
            return s.view()->visualRect(
                s.model()->index(s.model()->rowOfTask(s.model()->tasks().at(index).id)));
        };
        QScrollBar* bar = s.view()->verticalScrollBar();
        const int h = viewport->height();
        if (bottomEdge) {
            // Scrolls by the distance from the row's top to the lower edge. With a top at 1080 and
            // a height of 600 the bar moves on by 480, and the row then starts at 600, one pixel
            // below the last visible line.
            bar->setValue(bar->value() + placeOf(edgeTask).top() - h);
            QCOMPARE(placeOf(edgeTask).top(), h);
        } else {
            // The bottom of a QRect is its last pixel line, so a row just above the viewport ends
            // at -1. A bottom at 539 needs a scroll of 540.
            bar->setValue(bar->value() + placeOf(edgeTask).bottom() + 1);
            QCOMPARE(placeOf(edgeTask).bottom(), -1);
        }
        // Drawn a row away from its place, towards the inside.
        const double offset = s.view()->sortOffset(s.model()->tasks().at(edgeTask).id);
        // More than 50 of the 54 px must be left, which means that the slide has hardly begun and
        // the row lies almost wholly inside the viewport. At the lower edge it is drawn higher
        // than its place, so the offset is negative there.
        QVERIFY(bottomEdge ? offset < -50 : offset > 50);
        // The strip along that edge shows the row's title, not an empty band.
        const QImage frame = viewport->grab().toImage();
        // A strip of 42 px that keeps 4 px clear of the edge: lines h - 46 to h - 5 at the bottom,
        // 4 to 45 at the top. It fits within one row of 54 px.
        const int top = bottomEdge ? h - 46 : 4;
        QSet<QRgb> colours;
        for (int y = top; y < top + 42; ++y)
            for (int x = 0; x < frame.width(); ++x)
                colours.insert(frame.pixel(x, y));
        // Drawn text has many shades along its letter edges, while an empty band has only a few
        // colours. Counting them avoids a comparison with a stored picture.
        QVERIFY2(colours.size() > 8, qPrintable(QString::number(colours.size())));
    }

    // Two quick presses must leave only the second order, both shown and stored. Newest first
    // begins with t2, created at minute 9, and oldest first with t9, created at minute 0. The two
    // full orders are mirror images and cannot be mistaken for each other.
    void aSecondPressStopsTheFirstRun() {
        Session s(QStringLiteral("zh"), 0.5);
        // Shown in store order (manual): neither creation order.
        const QList<qint64> created{5, 1, 9, 3, 7, 2, 8, 4, 6, 0};
        s.importTasks(created);
        QCOMPARE(s.tc->read(smartSortModeProvider).state(), SmartSortMode::smart);
        auto* button = s.find(QStringLiteral("todolist_quick_sort_button"));
        QTest::mouseClick(button, Qt::LeftButton); // Quick Clear: newest first
        // The second press has to fall into a run that is still going; the factor of 0.5 leaves it
        // enough time.
        QTRY_VERIFY(s.screen->isSortAnimating());
        QTest::mouseClick(button, Qt::LeftButton); // Clear Backlog: oldest first
        QCOMPARE(s.tc->read(smartSortModeProvider).state(), SmartSortMode::oldest);
        const QStringList firstRunOrder = titlesByCreation(created, true);
        const QStringList secondRunOrder = titlesByCreation(created, false);
        QStringList stored;
        // A check of the final order alone would miss a first order that was stored and then
        // overwritten. The file is therefore read on each pass, and a single match is remembered.
        bool stoppedRunStored = false; // looked at on every pass of the wait
        (void)QTest::qWaitFor(
            [&] {
                stored = s.storedTitles();
                stoppedRunStored = stoppedRunStored || stored == firstRunOrder;
                return !s.screen->isSortAnimating() && stored == secondRunOrder;
            },
            10000);
        QVERIFY2(!stoppedRunStored, "the stopped run stored its order");
        QCOMPARE(stored, secondRunOrder);
        QCOMPARE(s.shownTitles(), secondRunOrder);
        // Two runs were started, one for each press, and the stopped one counts as well.
        QCOMPARE(s.screen->sortAnimationGeneration(), 2);
    }

    void titleMenuSortGoesThroughTheAnimation() {
        Session s(QStringLiteral("en"));
        const QList<qint64> created{0, 1, 2};
        s.importTasks(created);
        auto* menu = s.find<TodoTitleMenu>(QStringLiteral("todolist_title_dropdown"));
        QVERIFY(menu);
        // Chooses the entry by its key without opening the menu. It must lead to the same mode,
        // toast and animated run as the button in the header.
        menu->select(QStringLiteral("action_sort_quick"));
        QCOMPARE(s.tc->read(smartSortModeProvider).state(), SmartSortMode::quick);
        QCOMPARE(s.messenger->current().key, QStringLiteral("smart_sort_toast"));
        QVERIFY(s.screen->isSortAnimating());
        QTRY_COMPARE(s.storedTitles(), titlesByCreation(created, true));
    }

    void headerButtonsFollowTheFilter_data() {
        QTest::addColumn<int>("filter");
        QTest::addColumn<bool>("editView");
        QTest::addColumn<bool>("quickSort");
        QTest::addColumn<bool>("add");
        QTest::newRow("default list") << int(ViewFilter::kalmoVessa) << false << true << true;
        QTest::newRow("today") << int(ViewFilter::today) << true << true << true;
        QTest::newRow("completed") << int(ViewFilter::completed) << false << true << false;
        QTest::newRow("deleted") << int(ViewFilter::deleted) << false << false << false;
        QTest::newRow("archived") << int(ViewFilter::archived) << false << false << false;
    }
    void headerButtonsFollowTheFilter() {
        QFETCH(int, filter);
        QFETCH(bool, editView);
        QFETCH(bool, quickSort);
        QFETCH(bool, add);
        Session s;
        // Today is a view of its own, so its id has to be active as well as the filter; the other
        // rows need only the filter.
        if (ViewFilter(filter) == ViewFilter::today)
            s.tc->read(activeViewIdProvider).set(QStringLiteral("system_today"));
        s.tc->read(viewFilterProvider).set(ViewFilter(filter));
        auto* edit = s.find(QStringLiteral("todolist_edit_view_btn"));
        auto* sort = s.find(QStringLiteral("todolist_quick_sort_button"));
        auto* plus = s.find(QStringLiteral("todolist_add_top_button"));
        // The three buttons are waited for together, so a state in which only some of them have
        // followed the filter does not pass.
        QTRY_VERIFY(edit->isVisible() == editView && sort->isVisible() == quickSort &&
                    plus->isVisible() == add);
        // In order, left to right.
        if (editView) QVERIFY(edit->x() < sort->x());
        // Positions are compared only between buttons that are shown, as a hidden one need not
        // have an up-to-date place.
        if (quickSort && add) QVERIFY(sort->x() < plus->x());
    }

    void editViewButtonOpensTheEditorForTheShownView() {
        Session s(QStringLiteral("en"));
        s.tc->read(activeViewIdProvider).set(QStringLiteral("system_today"));
        s.tc->read(viewFilterProvider).set(ViewFilter::today);
        auto* edit = s.find(QStringLiteral("todolist_edit_view_btn"));
        QTRY_VERIFY(edit->isVisible());
        QCOMPARE(edit->toolTip(), QStringLiteral("Edit View"));
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Space);
        QDialog* dialog = nullptr;
        // The key press has to return while the dialog is up; a dialog run in a nested event loop
        // would hold the test at that line. The pointer stays null until the active modal widget
        // is a dialog.
        QTRY_VERIFY((dialog = QApplication::activeModalWidget()
                                  ? qobject_cast<QDialog*>(QApplication::activeModalWidget())
                                  : nullptr));
        dialog->reject();
    }

    void pullGestureRules_data() {
        QTest::addColumn<QList<double>>("overscrolls");
        QTest::addColumn<double>("position");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<double>("pull");
        QTest::newRow("55 px") << QList<double>{-55} << 0.0 << false << 55.0;
        QTest::newRow("56 px in two steps") << QList<double>{-30, -26} << 0.0 << true << 56.0;
        QTest::newRow("away from the top") << QList<double>{-80} << 1.0 << false << 0.0;
        QTest::newRow("a push past the end starts over")
            << QList<double>{-40, 5, -40} << 0.0 << false << 40.0;
    }
    // Negative values pull past the top, and they add up within one gesture until 56 px open the
    // bar. Steps of 30 and 26 reach it, a single 55 does not. Away from the top nothing is
    // counted. A push the other way sets the sum back to zero, so 40, then a push, then 40 leaves
    // 40 and not 80.
    void pullGestureRules() {
        QFETCH(QList<double>, overscrolls);
        QFETCH(double, position);
        QFETCH(bool, opens);
        QFETCH(double, pull);
        PullDownSearchGesture g;
        g.scrollStart();
        PullDownSearchGesture::Action last = PullDownSearchGesture::Action::none;
        for (double a : overscrolls)
            last = g.overscroll(a, position, false, false);
        QCOMPARE(last == PullDownSearchGesture::Action::open, opens);
        QCOMPARE(g.pullDistance(), pull);
        if (!opens) return;
        // Pulling on in the gesture that opened the bar: nothing more.
        g.opened();
        // Once the bar has opened, even 100 px more neither open it again nor add to the distance.
        // Only the end of the scroll lets a new gesture begin.
        QCOMPARE(g.overscroll(-100, 0, false, false), PullDownSearchGesture::Action::none);
        QCOMPARE(g.pullDistance(), 0.0);
        g.scrollEnd();
        QVERIFY(!g.openedThisGesture());
    }

    void openBarHideRules_data() {
        QTest::addColumn<double>("position");
        QTest::addColumn<double>("delta");
        QTest::addColumn<bool>("query");
        QTest::addColumn<bool>("hides");
        QTest::newRow("10 px step") << 10.0 << 10.0 << false << false;
        QTest::newRow("11 px step") << 11.0 << 11.0 << false << true;
        QTest::newRow("17 px from the top") << 17.0 << 2.0 << false << true;
        QTest::newRow("16 px from the top") << 16.0 << 2.0 << false << false;
        QTest::newRow("with a query") << 300.0 << 300.0 << true << false;
    }
    // An open bar without a query hides when one step is longer than 10 px or when the page stands
    // more than 16 px from the top. A step of 2 px at 17 hides it, the same step at 16 does not.
    // With a query it stays, even at 300 px.
    void openBarHideRules() {
        QFETCH(double, position);
        QFETCH(double, delta);
        QFETCH(bool, query);
        QFETCH(bool, hides);
        PullDownSearchGesture g;
        QCOMPARE(g.scrollUpdate(position, delta, true, query) == PullDownSearchGesture::Action::hide, hides);
        // A push past the end of the page hides the bar at any of the positions given here, and
        // again only without a query.
        QCOMPARE(g.overscroll(11, position, true, query) == PullDownSearchGesture::Action::hide, !query);
    }

    void pullPastTheTopOpensTheSearch_data() {
        QTest::addColumn<bool>("byWheel");
        QTest::newRow("wheel") << true;
        QTest::newRow("mouse drag") << false;
    }
    // Three tasks leave the page shorter than the viewport, so the drag can start on empty space.
    // A pull of 55 px must show nothing at all, and one of 56 px must open the bar.
    void pullPastTheTopOpensTheSearch() {
        QFETCH(bool, byWheel);
        Session s;
        s.importTasks({0, 1, 2});
        HapticLog haptics(s);
        QWidget* viewport = s.view()->viewport();
        const auto pull = [&](int px) {
            if (byWheel) {
                // Two steps of one gesture: 55 px are sent as 27 and 28, 56 px as 28 and 28.
                // Neither step would open the bar alone.
                wheel(viewport, px / 2);
                wheel(viewport, px - px / 2);
                // The wheel gesture ends when its quiet time has passed.
                auto* quiet = s.screen->findChild<QTimer*>("todo_wheel_gesture_timer");
                QVERIFY(quiet);
                // Without this wait the next pull would still belong to the same gesture, and the
                // 55 px from before would be added to it.
                QTRY_VERIFY(!quiet->isActive());
            } else {
                dragPage(viewport, px);
            }
        };
        pull(55);
        QVERIFY(!s.screen->isSearchOpen());
        QVERIFY(!s.screen->isSearchRegionShown());
        pull(56);
        QVERIFY(s.screen->isSearchOpen());
        // Two pulls were made, but only the one that opened the bar may be felt.
        QCOMPARE(haptics.count(Haptics::Kind::selection), 1);
        auto* bar = s.find<QWidget>(QStringLiteral("todolist_pulldown_search_bar"));
        QTRY_VERIFY(bar->isVisible() && bar->height() > 40);
        auto* input = s.find<QLineEdit>(QStringLiteral("todolist_search_input"));
        QTRY_VERIFY(input->hasFocus());
    }

    void typingSearches_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("trash");
        QTest::addColumn<QString>("status");
        QTest::newRow("zh") << "zh" << false << QStringLiteral("全局搜索「milk」· 共 2 项任务");
        QTest::newRow("en") << "en" << false << QStringLiteral("Global search \"milk\" · 2 tasks");
        QTest::newRow("zh trash") << "zh" << true << QStringLiteral("回收站搜索「milk」· 共 1 项");
        QTest::newRow("en trash") << "en" << true << QStringLiteral("Trash search \"milk\" · 1 found");
    }
    // Both changed titles contain "milk", so the search counts 2. In the trash rows only "oat
    // milk" has been deleted, so the count there is 1, which also shows that open tasks are left
    // out.
    void typingSearches() {
        QFETCH(QString, language);
        QFETCH(bool, trash);
        QFETCH(QString, status);
        Session s(language);
        QList<qint64> created;
        for (int i = 0; i < 40; ++i)
            created << i;
        QList<Todo> tasks = s.importTasks(created);
        s.store().updateTodo(tasks[3].copyWith({.title = QStringLiteral("milk")}));
        s.store().updateTodo(tasks[4].copyWith({.title = QStringLiteral("oat milk")}));
        if (trash) {
            s.store().deleteTodo(tasks[4].id);
            s.tc->read(viewFilterProvider).set(ViewFilter::deleted);
        }
        // The trash must show its one task before the search starts; the other rows have nothing
        // to wait for.
        QTRY_VERIFY(!trash || s.model()->tasks().size() == 1);
        s.screen->_openPullDownSearch();
        auto* input = s.find<QLineEdit>(QStringLiteral("todolist_search_input"));
        QTRY_VERIFY(input->hasFocus());
        QTest::keyClicks(input, QStringLiteral("milk"));
        // Compared without a wait: the query follows each key at once, while the banner may take a
        // moment to appear.
        QCOMPARE(s.tc->read(searchQueryProvider).state(), QStringLiteral("milk"));
        auto* banner = s.find<QWidget>(QStringLiteral("todolist_search_status_banner"));
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(s.screen->searchBar()->statusText(), status);
        QVERIFY(!banner->findChild<QLabel*>(QStringLiteral("todolist_search_status_text"))->text().isEmpty());
        QCOMPARE(banner->accessibleName(), status);
        if (trash) return;
        // With a query, scrolling keeps the bar.
        QScrollBar* scroll = s.view()->verticalScrollBar();
        QTRY_VERIFY(scroll->maximum() > 100 || s.model()->tasks().size() == 2);
        // The clear button empties the query; the open bar stays until the page scrolls down.
        QTest::mouseClick(s.find(QStringLiteral("todolist_search_clear_btn")), Qt::LeftButton);
        QCOMPARE(s.tc->read(searchQueryProvider).state(), QString());
        // With the query gone all 40 tasks come back, which makes the page long enough to scroll.
        QTRY_COMPARE(s.model()->tasks().size(), 40);
        QVERIFY(s.screen->isSearchRegionShown());
        // A scroll bar cuts a value down to its maximum, so the range has to be large enough
        // before 20 is set.
        QTRY_VERIFY(scroll->maximum() > 20);
        // 20 px is beyond both limits for an open bar, 10 px for one step and 16 px from the top,
        // so this one scroll hides it.
        scroll->setValue(20);
        QVERIFY(!s.screen->isSearchOpen());
        QTRY_VERIFY(!s.find<QWidget>(QStringLiteral("todolist_search_region"))->isVisible());
    }

    void cancelAndEscapeClearTheQuery_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("cancel button") << false;
        QTest::newRow("escape") << true;
    }
    // Both ways out must do the same: clear the query, close the bar and bring back the two tasks.
    // The state changes at once, while the list and the region on screen follow after.
    void cancelAndEscapeClearTheQuery() {
        QFETCH(bool, escape);
        Session s;
        s.importTasks({0, 1});
        s.screen->_openPullDownSearch();
        auto* input = s.find<QLineEdit>(QStringLiteral("todolist_search_input"));
        QTRY_VERIFY(input->hasFocus());
        QTest::keyClicks(input, QStringLiteral("t1"));
        QTRY_COMPARE(s.model()->tasks().size(), 1);
        // The bar grows as it opens. The cancel button can be clicked reliably only when the bar
        // has its height.
        QTRY_VERIFY(s.screen->searchBar()->height() > 40);
        if (escape)
            QTest::keyClick(input, Qt::Key_Escape);
        else {
            auto* cancel = s.find<QWidget>(QStringLiteral("todolist_search_cancel_btn"));
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
        QCOMPARE(s.tc->read(searchQueryProvider).state(), QString());
        QVERIFY(!s.screen->isSearchOpen());
        QTRY_COMPARE(s.model()->tasks().size(), 2);
        QTRY_VERIFY(!s.screen->isSearchRegionShown());
    }

    void emptyBarHidesOnATapOutsideOrANewFilter_data() {
        QTest::addColumn<bool>("tap");
        QTest::newRow("tap on the rows") << true;
        QTest::newRow("filter changed") << false;
    }
    // An empty bar closes by itself when the attention moves elsewhere. The tap lands 10 px above
    // the lower edge, on the free area below the two rows, so it does not touch a task.
    void emptyBarHidesOnATapOutsideOrANewFilter() {
        QFETCH(bool, tap);
        Session s;
        s.importTasks({0, 1});
        s.screen->_openPullDownSearch();
        QTRY_VERIFY(s.screen->searchBar()->field()->hasFocus());
        if (tap)
            QTest::mouseClick(s.view()->viewport(), Qt::LeftButton, {},
                              QPoint(s.view()->viewport()->width() / 2, s.view()->viewport()->height() - 10));
        else
            s.tc->read(viewFilterProvider).set(ViewFilter::completed);
        QTRY_VERIFY(!s.screen->isSearchOpen());
        // With a query the bar stays on a new filter.
        s.screen->_openPullDownSearch();
        QTRY_VERIFY(s.screen->searchBar()->field()->hasFocus());
        QTest::keyClicks(s.screen->searchBar()->field(), QStringLiteral("t"));
        s.tc->read(viewFilterProvider).set(ViewFilter::kalmoVessa);
        // Gives a wrongly started hide the time to happen before the bar is checked.
        QTest::qWait(10);
        QVERIFY(s.screen->isSearchOpen());
    }

    void aQuerySetElsewhereShowsInTheField() {
        Session s;
        s.importTasks({0, 1});
        s.tc->read(searchQueryProvider).set(QStringLiteral("t0"));
        QTRY_VERIFY(s.screen->isSearchRegionShown());
        // Shown and open are two states: a query set from outside shows the search region with its
        // text, although nobody has opened the bar.
        QVERIFY(!s.screen->isSearchOpen());
        QCOMPARE(s.screen->searchBar()->field()->text(), QStringLiteral("t0"));
        // An input method composing in the field keeps its text until it commits.
        TaskSearchField* field = s.screen->searchBar()->field();
        field->setFocus();
        // Text that is still being composed is not part of the field's text yet. The field
        // therefore reads "t0" throughout, and the new query "t" must not replace it, as that
        // would break off the person's input.
        QInputMethodEvent composing(QStringLiteral("ni"), {});
        QApplication::sendEvent(field, &composing);
        QVERIFY(field->isComposing());
        s.tc->read(searchQueryProvider).set(QStringLiteral("t"));
        QTest::qWait(20);
        QCOMPARE(field->text(), QStringLiteral("t0"));
        // An empty commit ends the composing without adding a character, after which the field
        // follows the query again.
        QInputMethodEvent commit;
        commit.setCommitString(QString());
        QApplication::sendEvent(field, &commit);
        QVERIFY(!field->isComposing());
        s.tc->read(searchQueryProvider).set(QString());
        QTRY_VERIFY(!s.screen->isSearchRegionShown());
        QCOMPARE(field->text(), QString());
    }

    // Dragging a task by its circle also moves the pointer and scrolls the page, but this must not
    // count as a pull or as a scroll by the person. Both directions are tried: up with the bar
    // closed, and down with an empty bar open.
    void aReorderDragNeitherOpensNorHidesTheBar() {
        Session s;
        QList<qint64> created;
        for (int i = 0; i < 40; ++i)
            created << i;
        const QList<Todo> tasks = s.importTasks(created);
        QVERIFY(s.view()->reorderEnabled());
        QWidget* viewport = s.view()->viewport();
        // `scrolled` says when the list has scrolled far enough under the lifted row.
        const auto dragCircle = [&](const QString& id, int dy, const std::function<bool()>& scrolled) {
            const QRect c = s.view()->controlRect(QStringLiteral("todo_leading_circle_") + id);
            QVERIFY(c.isValid());
            QTest::mousePress(viewport, Qt::LeftButton, {}, c.center());
            for (int y = 4; std::abs(y) <= std::abs(dy); y += 4)
                QTest::mouseMove(viewport, c.center() + QPoint(0, dy < 0 ? -y : y));
            QVERIFY(s.view()->isReordering());
            // The button is still held down here, so the list scrolls under the lifted row until
            // the condition is met. Releasing it earlier would end the drag and its scrolling.
            QTRY_VERIFY(scrolled());
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, c.center() + QPoint(0, dy), 200);
        };
        // Upwards past the top of the page: no search.
        // At the top the list cannot scroll further: its scrolling stops by itself.
        dragCircle(tasks[1].id, -120, [&] { return !s.view()->isAutoScrolling(); });
        QVERIFY(!s.screen->isSearchOpen());
        // An open empty bar stays while a drag scrolls the page down.
        s.screen->_openPullDownSearch();
        QTRY_VERIFY(s.screen->searchBar()->field()->hasFocus());
        QTRY_VERIFY(s.screen->searchBar()->height() > 40);
        // Taken from the model and not from `tasks`, as the drag before may have changed the
        // order.
        const QRect last = s.view()->taskRowRect(s.model()->tasks().at(8).id);
        QVERIFY(last.isValid());
        // The distance takes the pointer to 5 px above the lower edge, where the list begins to
        // scroll. With a row centre at 480 in a viewport of 600 that is 115 px. More than 16 px of
        // scroll is what would hide an empty bar outside a drag.
        dragCircle(s.model()->tasks().at(8).id, viewport->height() - last.center().y() - 5,
                   [&] { return s.view()->verticalScrollBar()->value() > 16; });
        QVERIFY(s.view()->verticalScrollBar()->value() > 16);
        QVERIFY(s.screen->isSearchOpen());
    }

    // The row being edited is kept with its top at 28 percent of the viewport's height, give or
    // take 4 px. In a viewport of 600 px that is 168, so tops from 164 to 172 pass. Task 24 lies
    // far below the first page, so the list has to scroll to bring it there.
    void resizeBringsTheEditedRowBackTo28Percent() {
        Session s(QStringLiteral("zh"), 0);
        QList<qint64> created;
        for (int i = 0; i < 30; ++i)
            created << i;
        const QList<Todo> tasks = s.importTasks(created);
        const QString id = tasks.at(24).id;
        s.screen->startEditing(id);
        QTRY_VERIFY(s.screen->editField());
        QScrollBar* bar = s.view()->verticalScrollBar();
        const auto rowAt28 = [&] {
            const int h = s.view()->viewport()->height();
            return std::abs(s.view()->taskRowRect(id).top() - 0.28 * h) <= 4;
        };
        QTRY_VERIFY(rowAt28());
        s.screen->resize(640, 400);
        // Waits until the viewport has its new height; before that the check could still pass for
        // the old one.
        QTRY_VERIFY(s.view()->viewport()->height() < 400);
        QTRY_VERIFY(rowAt28());
        // Within 4 px of the place already: no scroll.
        const int before = bar->value();
        // Four more pixels of height shift the wanted place by only 0.28 * 4, about 1 px. That is
        // within the tolerance, and the list should not jump for it.
        s.screen->resize(640, 404);
        QTest::qWait(20);
        QCOMPARE(bar->value(), before);
    }
};

// Makes the program's main(); the generated moc code has to follow because the test class is
// declared in this .cpp file.
QTEST_MAIN(TestTaskListSortSearch)
#include "tst_task_list_sort_search.moc"
