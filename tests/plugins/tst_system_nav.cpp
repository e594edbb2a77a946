/*
 * Drives the sidebar of a task application with synthetic mouse, key, menu and input-method
 * events, then checks both the widgets and the providers behind them. Most tests build a Session,
 * which places the sidebar in a window over its own container with a fixed clock, act on it, call
 * settle() and read the result. Provider state can be read straight after an action that changes
 * it synchronously; widgets need settle() first, and stores, dialogs and animations are awaited
 * with waitForTask or the QTRY macros. Tests about what a screen reader hears record accessibility
 * events and compare them with the widget that took the focus.
 */
#include "core/plugin_registry.h"
#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/built_in_plugins.h"
#include "plugins/system_nav/nav_lists_section.h"
#include "plugins/system_nav/nav_search_section.h"
#include "plugins/system_nav/nav_tile.h"
#include "plugins/system_nav/smart_view_grid.h"
#include "plugins/system_nav/system_nav_widget.h"
#include "plugins/system_nav/todo_view_editor_dialog.h"
#include "plugins/system_nav_plugin.h"
#include "providers/locale_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "providers/todo_view_provider.h"
#include "providers/view_state_provider.h"
#include "slots/panel_card.h"
#include "slots/panel_controller.h"
#include "slots/slot_layout.h"
#include "support/accessibility_events.h"
#include "support/menu_ink.h"
#include "support/screenshot_theme.h"
#include "support/test_env.h"
#include "utils/smart_view_counts.h"
#include "widgets/enter_presses_buttons.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <algorithm>

using namespace kv;

namespace {

/// A mouse drag along x in steps of 10 px, as a hand moves a pointer.
void dragBy(QWidget* w, QPoint start, int dx, bool release = true) {
    // The press has to come first and on the same widget, because the moves that follow count as a
    // drag only while the button is held there.
    QTest::mousePress(w, Qt::LeftButton, {}, start);
    const int step = dx > 0 ? 10 : -10;
    // The loop stops at the last multiple of 10 inside the distance. For dx = 25 it moves to 10
    // and 20; for dx = -200 it walks from -10 down to -200; for dx = 0 it sends nothing.
    for (int moved = step; std::abs(moved) <= std::abs(dx); moved += step)
        QTest::mouseMove(w, start + QPoint(moved, 0));
    // Lands exactly on the asked distance, which the loop misses unless dx is a multiple of 10:
    // with dx = 25 this is the move from 20 to 25. For a multiple of 10 it repeats the last
    // position, which changes nothing.
    QTest::mouseMove(w, start + QPoint(dx, 0));
    // With release = false the button stays down, so a test can look at the tile in the middle of
    // the drag. The caller then has to send the release itself, at the same end point.
    if (release) QTest::mouseRelease(w, Qt::LeftButton, {}, start + QPoint(dx, 0));
}

// The default hour is 10:00 local time, one hour after the 09:00 at which Session fixes the clock,
// so at(2026, 3, 10) is a moment later on the test's own day.
Timestamp at(int y, int m, int d, int h = 10) {
    return Timestamp::fromDateTime(QDateTime(QDate(y, m, d), QTime(h, 0)));
}

/// The sidebar inside a window with the snack-bar messenger, over a fresh workspace.
struct Session {
    // The container is held here and not in the window: tests reach the providers through tc while
    // the widgets show them. A test that compares state and screen therefore reads both sides of
    // the same store.
    test::TestContainer tc;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Neither raw pointer is deleted by the session. Both objects are created with the window
    // handed to them, and they are of no use once the destructor has reset the window.
    SystemNavWidget* nav = nullptr;
    ScaffoldMessenger* messenger = nullptr;

    // The clock, the language and the time factor are set before the sidebar is built, so its
    // first texts and counts already use them. Chinese is the default language, which is why tests
    // without a language of their own compare with Chinese strings.
    explicit Session(const QString& language = QStringLiteral("zh")) {
        // Views such as Today depend on the current day. Fixing it at 10 March 2026 keeps a task
        // due on that date inside Today whenever the suite runs.
        tc->read(clockProvider).setFixed(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
        tc->read(localeProvider).setLocale(language);
        // The tests still read 2000, 3000 and 4000 from durationMs of a snack bar under this
        // factor, so that field holds the nominal time and can be compared without scaling it.
        tc->read(timeScaleProvider).setFactor(0.05);
        TimeScale::attach(window.get(), &tc->read(timeScaleProvider));
        window->resize(360, 900);
        // The plugin object lives only until the end of this constructor, while the widget it
        // builds is used for the whole test. The widget must therefore not reach back into the
        // plugin.
        SystemNavPlugin plugin;
        // The cast gives null if the plugin ever builds another widget type, and the next
        // statement uses the result at once, so such a change shows up in every test that builds a
        // Session.
        nav = qobject_cast<SystemNavWidget*>(plugin.build(*tc, window.get()));
        nav->setGeometry(0, 0, 360, 900);
        messenger = new ScaffoldMessenger(window.get(), &tc->read(timeScaleProvider));
        // The key is shared and not a member of the session, so each Session has to point it at
        // its own messenger. Tests then read the snack bars from s.messenger.
        rootScaffoldMessengerKey.attach(messenger);
        window->show();
        window->activateWindow();
        // Focus works only in an active window. A missing activation is just reported here, and
        // the tests that compare the focused widget are the ones to fail on it.
        if (!QTest::qWaitForWindowActive(window.get())) qWarning("window not active");
        waitLoaded();
    }
    // The order here is dialogs and menus, then the window, then the container, so that what was
    // built from the providers goes before them.
    ~Session() {
        // Clears popups a test leaves behind, for instance the menu of the mouse row in
        // aTileMenuOpenedByKeyStartsOnItsFirstEntry, which returns with it open. Because the loop
        // deletes what it finds, a dialog on a test's stack has to be declared after the Session,
        // so that it is destroyed before this runs.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w) || qobject_cast<QMenu*>(w)) delete w;
        // The sidebar was built from the container, so the window goes first and the widgets can
        // still reach their providers while they are being destroyed.
        window.reset();
        tc.container.reset();
    }
    void waitLoaded() {
        // Both stores load on their own, so both are awaited; adding a task or list before that
        // would race with the load. On a timeout the macro marks the test as failed but leaves
        // only this helper, and the test body carries on.
        QTRY_VERIFY(tc->read(todoProvider).isLoaded() && tc->read(todoListProvider).isLoaded());
    }
    // Looks through all descendants of the sidebar by object name and gives null when none
    // matches, or when the match is not a W. The snack bars belong to the messenger and are
    // searched there; open dialogs and menus are looked up by the helpers for top-level widgets.
    template <class W = QWidget> W* find(const QString& key) { return nav->findChild<W*>(key); }
    // Call this between changing state and reading widgets. The filter provider, for instance, is
    // already right just after a click, while a card's isSelected() and count() are read after
    // settling.
    void settle() {
        // Pending events run first, so that changes still queued have arrived when the sidebar is
        // refreshed.
        QCoreApplication::processEvents();
        nav->refreshNow();
    }
    void addTodos(QList<Todo> todos) {
        // The import runs as a task, so it is waited for before settling; otherwise the refresh
        // could show the sidebar without the new tasks. The list is taken by value and moved on,
        // which leaves the caller's own copy usable.
        waitForTask(tc->read(todoProvider).importTodos(std::move(todos)));
        settle();
    }
    TodoListModel addList(const QString& name) {
        // The returned model is a snapshot made when the list was added. It is good for its id and
        // name, but a later archive or delete does not show in it; use list(id) to see those.
        TodoListModel l = waitForTask(tc->read(todoListProvider).addList(name));
        settle();
        return l;
    }
    // Reads the list afresh from the provider, archived and deleted ones included, which is how
    // tests check isArchived and isDeleted after an action. An unknown id gives nullopt, so a test
    // that dereferences the result directly relies on the list still being kept in the state.
    std::optional<TodoListModel> list(const QString& id) {
        for (const auto& l : tc->read(todoListProvider).state())
            if (l.id == id) return l;
        return std::nullopt;
    }
    // Filter, active list and active view together say what the application shows. A list sets the
    // customList filter plus a list id, a custom view the customView filter plus a view id, and
    // the fixed tiles leave both ids empty.
    ViewFilter filter() { return tc->read(viewFilterProvider).state(); }
    std::optional<QString> activeList() { return tc->read(activeListIdProvider).state(); }
    std::optional<QString> activeView() { return tc->read(activeViewIdProvider).state(); }
    // Gives null for a view whose card has been taken away, which tests use to check that a view
    // was hidden.
    SmartViewCard* card(const QString& id) { return nav->viewGrid()->card(id); }
};

// Finds a window by object name among those on screen. Hidden ones are passed over because a
// closed dialog can live on until it is deleted, so a null result means closed or not yet shown,
// not destroyed. A visible window of that name but another type also gives null.
template <class W = QWidget> W* topLevel(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return qobject_cast<W*>(w);
    return nullptr;
}

/// The dialog with this object name, once it is shown.
QDialog* waitForDialog(const QString& name) {
    // The wait keeps the event loop running, which the dialog needs in order to appear. After
    // three seconds without it the result is null, so callers check the pointer before using it.
    QDialog* d = nullptr;
    (void)QTest::qWaitFor([&] { return (d = topLevel<QDialog>(name)) != nullptr; }, 3000);
    return d;
}

// Sends the event straight to the widget with the mouse as its reason, and with the same centre
// point in local and screen coordinates. The call returns to the test with the menu still up, so
// the handler has to pop the menu up without blocking; chooseMenu() then picks an entry. Tests of
// the menu key build their own event with the Keyboard reason.
void openContextMenu(QWidget* w) {
    const QPoint local = w->rect().center();
    QContextMenuEvent ev(QContextMenuEvent::Mouse, local, w->mapToGlobal(local));
    QApplication::sendEvent(w, &ev);
}

/// Triggers the entry `value` of the popup menu on screen.
bool chooseMenu(const QString& value) {
    // Looks for the popup for up to two seconds. The result is false when no menu appears, when it
    // has no action with that object name, or when the owner's window does not become active
    // again, so callers wrap the call in QVERIFY.
    QMenu* menu = nullptr;
    (void)QTest::qWaitFor(
        [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 2000);
    if (!menu) return false;
    auto* action = menu->findChild<QAction*>(value);
    if (!action) return false;
    // Read while the menu is still in place. A menu without a parent leaves this null, and the
    // step that gives the activation back is then skipped.
    QWidget* owner = menu->parentWidget() ? menu->parentWidget()->window() : nullptr;
    menu->hide(); // not closed: closing deletes the menu and its actions
    // The popup took the window's activation; give it back as closing a real menu does.
    if (owner) {
        owner->activateWindow();
        // The action may put the focus somewhere, as renaming the default list does with its
        // field, and a field can hold the focus only in an active window. The activation is
        // therefore awaited before the action is triggered.
        if (!QTest::qWaitForWindowActive(owner)) return false;
    }
    // Comes after the menu is hidden and the window is active again, the state in which the
    // entry's handler runs when a person picks it.
    action->trigger();
    // Deletion waits for the event loop, so the menu and its actions are still alive for whatever
    // runs as part of the trigger.
    menu->deleteLater();
    return true;
}

// The typed text is added to what the field already holds. A test that wants only its own text
// clears the field first, as the view editor test does between the blank name and "Work". The
// field must not be null.
void typeInto(QWidget* field, const QString& text) {
    field->setFocus();
    QTest::keyClicks(field, text);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with the same name plus _data supplies its
// rows, running the test once per row. The tests build their own Session or widgets inside the
// function, so no list, view or query carries over from one test or row to the next.
class TestSystemNav : public QObject {
    Q_OBJECT

private slots:
    void countsOpenMatchingTasksInOnePass() {
        // One open task due today (high), one completed today, one open task in an archived
        // list, one deleted, one undated.
        const QDate today(2026, 3, 10);
        // How the five tasks fall: "today high" is in Today, Scheduled, All and Flagged; "archived
        // list" is in Scheduled and All, since only tasks, views and the day are passed in;
        // "undated" is in All. The completed and the deleted one are not counted. That makes 1, 2,
        // 3 and 1.
        const QList<Todo> todos{
            Todo{.title = "today high", .dueDate = at(2026, 3, 10), .priority = Priority::high},
            Todo{.title = "done today", .isCompleted = true, .dueDate = at(2026, 3, 10)},
            Todo{.title = "archived list", .dueDate = at(2026, 3, 12), .listId = QString("arch")},
            Todo{.title = "deleted", .isDeleted = true, .dueDate = at(2026, 3, 10)},
            Todo{.title = "undated"},
        };
        // A copy of a built-in view under its own id, so its count stands beside the original's in
        // the result. It also shows completed tasks, yet its count stays 3: "done today" may be
        // visible in the view but does not count as open.
        TodoViewModel showsDone = TodoViewModel::defaultSystemViews()[2];
        showsDone.id = "custom_all";
        showsDone.showCompleted = true;
        QList<TodoViewModel> views = TodoViewModel::defaultSystemViews();
        views << showsDone;
        const auto counts = countOpenTasksPerView(todos, views, today);
        QCOMPARE(counts.value(TodoViewModel::kTodayId), 1);
        QCOMPARE(counts.value(TodoViewModel::kScheduledId), 2);
        QCOMPARE(counts.value(TodoViewModel::kAllId), 3);
        QCOMPARE(counts.value(TodoViewModel::kFlaggedId), 1);
        QCOMPARE(counts.value("custom_all"), 3);
        // This function splits the matches: for Today it finds one open and one completed task,
        // where the per-view count above reports just the open one. The editor's header shows the
        // same two numbers.
        const ViewMatchCount inToday = countViewMatches(todos, views[0], today);
        QCOMPARE(inToday.open, 1);
        QCOMPARE(inToday.done, 1);
    }

    void smartViewCardsAreOneTabStopWalkedByArrows() {
        Session s;
        // The cards stand in two columns: today and scheduled on top, all and flagged below.
        // Right, Down, Down, Left from today thus goes to scheduled, flagged, flagged again
        // because there is no row below, and all.
        const QString today = TodoViewModel::kTodayId, scheduled = TodoViewModel::kScheduledId,
                      all = TodoViewModel::kAllId, flagged = TodoViewModel::kFlaggedId;
        // Tab reaches the grid once, on the first card (nothing selected yet).
        const auto focused = [] { return QApplication::focusWidget(); };
        // The Tab reason makes this focus look as if it came from the keyboard; the arrows then
        // start from a known card.
        s.card(today)->setFocus(Qt::TabFocusReason);
        QCOMPARE(focused(), static_cast<QWidget*>(s.card(today)));
        // Arrows walk the two columns; the edge stays put.
        QTest::keyClick(focused(), Qt::Key_Right);
        QCOMPARE(focused(), static_cast<QWidget*>(s.card(scheduled)));
        QTest::keyClick(focused(), Qt::Key_Down);
        QCOMPARE(focused(), static_cast<QWidget*>(s.card(flagged)));
        QTest::keyClick(focused(), Qt::Key_Down);
        QCOMPARE(focused(), static_cast<QWidget*>(s.card(flagged)));
        QTest::keyClick(focused(), Qt::Key_Left);
        QCOMPARE(focused(), static_cast<QWidget*>(s.card(all)));
        // One Tab leaves the grid: neither another card nor an edit button comes next.
        QTest::keyClick(focused(), Qt::Key_Tab);
        // The next widget is not named, only what it may not be: a card, a card's edit button, or
        // anything else inside the grid. Other parts of the sidebar can change without touching
        // this test.
        QVERIFY(!qobject_cast<SmartViewCard*>(focused()));
        QVERIFY(!focused() || !focused()->objectName().startsWith("smart_view_edit_"));
        QVERIFY(!s.nav->viewGrid()->isAncestorOf(focused()));
        // Shift+Tab comes back to the card left last.
        QTest::keyClick(focused(), Qt::Key_Tab, Qt::ShiftModifier);
        // The grid remembers the card that had the focus last, so coming back lands on all and not
        // on today, where the walk began.
        QCOMPARE(focused(), static_cast<QWidget*>(s.card(all)));
        // Enter shows the view; the menu key offers editing it.
        QTest::keyClick(focused(), Qt::Key_Return);
        QTRY_COMPARE(s.activeView(), std::optional<QString>(all));
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(10, 10), focused()->mapToGlobal(QPoint(10, 10)));
        QCoreApplication::sendEvent(focused(), &menuKey);
        QMenu* menu = nullptr;
        // The menu is looked up by its own object name, so another popup that happens to be open
        // does not satisfy the check.
        QTRY_VERIFY((menu = topLevel<QMenu>("smart_view_menu")));
        QVERIFY(menu->findChild<QAction*>("edit"));
        menu->close();
    }

    void aListMadeLaterTakesItsPlaceForTabAndArrows() {
        Session s;
        const TodoListModel first = s.addList(QStringLiteral("First"));
        // Made while the sidebar is shown, after every other tile exists.
        const TodoListModel later = s.addList(QStringLiteral("Later"));
        s.settle();
        auto* tile = s.find(QStringLiteral("list_") + later.id);
        QVERIFY(tile && tile->isVisible());
        const auto focused = [] { return QApplication::focusWidget(); };
        // Down from the default list: the lists in their shown order, then what follows them.
        s.find("nav_default_list_tile")->setFocus(Qt::TabFocusReason);
        QStringList down;
        // Two steps are enough: from the default list to "First" and from there to "Later".
        // Collecting the names before comparing shows the whole path in the failure message.
        for (int i = 0; i < 2; ++i) {
            QTest::keyClick(focused(), Qt::Key_Down);
            down << focused()->objectName();
        }
        QCOMPARE(down.join(' '), QStringLiteral("list_%1 list_%2").arg(first.id, later.id));
        // Tab reaches it from the list above; Up and Shift+Tab come back the same way.
        s.find(QStringLiteral("list_") + first.id)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(focused(), Qt::Key_Tab);
        QCOMPARE(focused(), tile);
        QTest::keyClick(focused(), Qt::Key_Up);
        QCOMPARE(focused()->objectName(), QStringLiteral("list_") + first.id);
    }

    void defaultCardsShowCountsAndFollowChanges() {
        Session s;
        // If a card is missing the message names its id, which a bare check inside the loop would
        // not show.
        for (const QString& id : {TodoViewModel::kTodayId, TodoViewModel::kScheduledId, TodoViewModel::kAllId,
                                  TodoViewModel::kFlaggedId})
            QVERIFY2(s.find("smart_view_card_" + id), qPrintable(id));
        // "a" is open and due today, "b" is completed, "c" is open with high priority. All
        // therefore shows 2, Today 1 for "a" and Flagged 1 for "c".
        s.addTodos({Todo{.title = "a", .dueDate = at(2026, 3, 10)}, Todo{.title = "b", .isCompleted = true},
                    Todo{.title = "c", .priority = Priority::high}});
        QCOMPARE(s.card(TodoViewModel::kAllId)->count(), 2);
        QCOMPARE(s.card(TodoViewModel::kTodayId)->count(), 1);
        QCOMPARE(s.card(TodoViewModel::kFlaggedId)->count(), 1);
        // The card shows the name in the session's language, although the view is stored under its
        // English name "Today".
        QCOMPARE(s.card(TodoViewModel::kTodayId)->displayName(), QString("今天"));

        // A tap shows the view; a filter set elsewhere selects its card.
        QTest::mouseClick(s.card(TodoViewModel::kFlaggedId), Qt::LeftButton);
        // The filter and the active view are right as soon as the click returns; the card's
        // selected look is checked only after settle().
        QCOMPARE(s.filter(), ViewFilter::flagged);
        QCOMPARE(s.activeView(), std::optional<QString>(TodoViewModel::kFlaggedId));
        s.settle();
        QVERIFY(s.card(TodoViewModel::kFlaggedId)->isSelected());
        // Sets the filter without touching the sidebar, as another part of the application would.
        // The selection has to move to the matching card and leave the old one, hence the two
        // checks.
        s.tc->read(viewFilterProvider).set(ViewFilter::today);
        s.settle();
        QVERIFY(s.card(TodoViewModel::kTodayId)->isSelected());
        QVERIFY(!s.card(TodoViewModel::kFlaggedId)->isSelected());
    }

    // A count wider than its room (a large text scale, many tasks) shows every digit: nothing of
    // it is cut at the left edge of its room, right of the icon.
    void longCountsKeepTheirFirstDigit_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("cardWidth");
        // Each row makes the number tight in a different way: a larger text scale, one more digit,
        // or a narrower card.
        QTest::newRow("4 digits, text scale 1.3") << 8796 << 1.3 << 118;
        QTest::newRow("5 digits, text scale 1") << 88888 << 1.0 << 118;
        QTest::newRow("4 digits, narrow card") << 8888 << 1.0 << 96;
    }
    void longCountsKeepTheirFirstDigit() {
        QFETCH(int, count);
        QFETCH(double, scale);
        QFETCH(int, cardWidth);
        TodoViewModel view;
        for (const TodoViewModel& v : TodoViewModel::defaultSystemViews())
            if (v.id == TodoViewModel::kAllId) view = v;
        // The card stands alone, without a Session, so nothing else is painted around it, and its
        // count, scale and width are set directly.
        SmartViewCard card(view);
        TextScale::setOf(&card, scale);
        card.setCount(count);
        card.resize(cardWidth, 80);
        // Black text makes the count clearly darker than the threshold used in the pixel scan,
        // whatever palette the desktop has.
        QPalette pal = card.palette();
        pal.setColor(QPalette::Text, Qt::black);
        card.setPalette(pal);
        const QImage image = card.grab().toImage();
        // grab() gives an image in device pixels. The scan limits are in widget coordinates and
        // are multiplied by this ratio, so the same area is looked at on a high-density screen.
        const qreal dpr = image.devicePixelRatio();
        // The count's room begins at x = 48; a clipped first digit leaves ink on its edge column.
        int inkOnEdge = 0, inkInRoom = 0;
        // Scans the rectangle that holds the count. With a card 118 wide and a ratio of 1 that is
        // x from 48 to 107 and y from 10 to 43; the ten pixels at the right end stay out of it.
        for (int y = int(10 * dpr); y < int(44 * dpr); ++y) {
            for (int x = int(48 * dpr); x < int((cardWidth - 10) * dpr); ++x) {
                if (qGray(image.pixel(x, y)) >= 128) continue;
                ++inkInRoom;
                // At a ratio of 1 the edge is the two columns 48 and 49. A digit that fits starts
                // further right, while one cut off on the left leaves dark pixels here.
                if (x <= int(49 * dpr)) ++inkOnEdge;
            }
        }
        // Guards the next check: a card that drew no number at all would also have no ink on the
        // edge.
        QVERIFY(inkInRoom > 0);
        QCOMPARE(inkOnEdge, 0);
    }

    // The larger text sizes keep a short name whole: "Scheduled" is drawn a little smaller rather
    // than cut to "Schedu…"; a name too long even so is cut with an ellipsis.
    void cardNamesStayWholeAtLargeTextSizes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("whole");
        // The first three rows must come out whole; the last one is too long at any permitted size
        // and has to be shortened.
        QTest::newRow("Scheduled, Large") << "Scheduled" << 1.15 << true;
        QTest::newRow("Scheduled, Extra Large") << "Scheduled" << 1.3 << true;
        QTest::newRow("计划, Extra Large") << "计划" << 1.3 << true;
        QTest::newRow("a long name") << "Everything due this quarter" << 1.3 << false;
    }
    void cardNamesStayWholeAtLargeTextSizes() {
        QFETCH(QString, name);
        QFETCH(double, scale);
        QFETCH(bool, whole);
        TodoViewModel view;
        for (const TodoViewModel& v : TodoViewModel::defaultSystemViews())
            if (v.id == TodoViewModel::kScheduledId) view = v;
        QWidget window;
        TextScale::setOf(&window, scale);
        // A CJK family, as the system gives Chinese desktops: its Latin letters are wide.
        QFont family = window.font();
        family.setFamilies({QStringLiteral("Noto Sans CJK SC")});
        window.setFont(family);
        // The card is a child of the window so that it takes over the text scale and the font set
        // there; both are in place before it is made.
        auto* card = new SmartViewCard(view, &window);
        card->setView(view, name);
        card->resize(122, 80);
        // Pins the card's own font at 13 px times the scale. Only the name may be drawn smaller,
        // through nameFont(), and not the whole card.
        QCOMPARE(card->font().pixelSize(), TextScale::px(card, 13));
        // shownName() is the text after fitting, which can differ from the name handed to
        // setView().
        const QString shown = card->shownName();
        if (whole)
            QCOMPARE(shown, name);
        else
            QVERIFY2(shown.endsWith(QChar(0x2026)) && shown.size() > 4, qPrintable(shown));
        // The card is 122 wide and 48 of that is not available to the name, which leaves 74 px.
        // Both outcomes have to fit: a whole name in its smaller font and a shortened one with its
        // ellipsis.
        QVERIFY(QFontMetrics(card->nameFont()).horizontalAdvance(shown) <= 122 - 48);
        // The lower limit of the shrinking: 13 px, the size the name has at text scale 1. A name
        // that does not fit even then is cut and not made smaller.
        QVERIFY(card->nameFont().pixelSize() >= 13);
    }

    void hidingEveryViewLeavesTheRestoreButton() {
        Session s;
        auto& views = s.tc->read(todoViewProvider);
        // For a built-in view this only hides it. The view stays in the provider's state, which is
        // what lets the restore button bring it back.
        views.deleteView(TodoViewModel::kFlaggedId);
        s.settle();
        // Three cards: the last one shares its row with an empty cell of the same width.
        const auto cards = s.nav->viewGrid()->cards();
        QCOMPARE(cards.size(), 3);
        QCOMPARE(cards[2]->width(), cards[0]->width());
        // The third card starts the second row: the first card's top plus its height plus the 10
        // px gap. Equal width shows that it does not stretch over the empty cell beside it.
        QCOMPARE(cards[2]->y(), cards[0]->y() + cards[0]->height() + 10);
        // As long as one card is left, the small button in the header offers the restore. Once the
        // last view is hidden, a button with text in place of the cards does, and that is the one
        // pressed below.
        QVERIFY(s.find<QToolButton>("nav_restore_default_views_btn")->isVisible());
        for (const QString& id :
             {TodoViewModel::kTodayId, TodoViewModel::kScheduledId, TodoViewModel::kAllId})
            views.deleteView(id);
        s.settle();
        QVERIFY(s.nav->viewGrid()->cards().isEmpty());
        auto* restore = s.find<QPushButton>("nav_empty_restore_views_btn");
        QVERIFY(restore && restore->isVisible());
        QCOMPARE(restore->text(), QString("恢复默认视图"));
        QTest::mouseClick(restore, Qt::LeftButton);
        s.settle();
        QCOMPARE(s.nav->viewGrid()->cards().size(), 4);
        // The button is only hidden after the restore, so the pointer is still good for this
        // check.
        QVERIFY(!restore->isVisible());
    }

    void hidingTheActiveViewFromItsMenuReturnsToTheDefaultList_data() {
        QTest::addColumn<ViewFilter>("shown");
        QTest::addColumn<ViewFilter>("after");
        // In the first row the view being hidden is the one shown, so the application must go
        // elsewhere. In the second, another filter is shown and has to stay as it is.
        QTest::newRow("flagged shown") << ViewFilter::flagged << ViewFilter::kalmoVessa;
        QTest::newRow("other list shown") << ViewFilter::completed << ViewFilter::completed;
    }
    void hidingTheActiveViewFromItsMenuReturnsToTheDefaultList() {
        QFETCH(ViewFilter, shown);
        QFETCH(ViewFilter, after);
        Session s;
        s.tc->read(viewFilterProvider).set(shown);
        s.settle();
        openContextMenu(s.card(TodoViewModel::kFlaggedId));
        QVERIFY(chooseMenu("delete"));
        s.settle();
        QCOMPARE(s.filter(), after);
        QVERIFY(!s.card(TodoViewModel::kFlaggedId));
        // Asks whether the button would show within the sidebar, whatever the state of the window
        // around it.
        QVERIFY(s.find<QToolButton>("nav_restore_default_views_btn")->isVisibleTo(s.nav));
    }

    // "Hide View" / "Delete View" and "Delete List" are written in red beside their red bins, at
    // rest and hovered, in both themes; the entries beside them keep the text colour.
    void destructiveMenuEntriesAreRed_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }
    void destructiveMenuEntriesAreRed() {
        QFETCH(QString, theme);
        // The theme applies to the whole application and is set before the Session, so the sidebar
        // and its menus are built under it.
        test::applyScreenshotTheme(qPrintable(theme));
        // Puts the plain look back even when a check returns early, so later tests are not drawn
        // in this theme. As it is declared before the Session, it runs after the session's widgets
        // are gone.
        const auto plain = qScopeGuard([] {
            qApp->setStyleSheet(QString());
            QApplication::setPalette(QPalette());
        });
        Session s;
        const TodoListModel work = s.addList(QStringLiteral("Work"));
        const TodoListModel old = s.addList(QStringLiteral("Old"));
        waitForTask(s.tc->read(todoListProvider).archiveList(old.id));
        s.settle();
        // The archived tile is on screen only while the section is expanded, and the loop below
        // needs a visible owner for each menu.
        QTest::mouseClick(s.find("nav_archive_expand_btn"), Qt::LeftButton);
        // One owner for each of the three menus: a view card, a list and an archived list. The
        // second value names an ordinary entry of the same menu, which must show no red; without
        // it a menu drawn red throughout would pass.
        const QList<std::pair<QWidget*, QString>> owners{
            {s.card(TodoViewModel::kFlaggedId), QStringLiteral("edit")},
            {s.find(QStringLiteral("list_") + work.id), QStringLiteral("archive")},
            {s.find(QStringLiteral("nav_archived_list_") + old.id), QStringLiteral("edit")}};
        for (const auto& [owner, other] : owners) {
            QVERIFY(owner && owner->isVisible());
            openContextMenu(owner);
            QMenu* menu = nullptr;
            QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
            auto* del = menu->findChild<QAction*>(QStringLiteral("delete"));
            QVERIFY(del);
            for (bool hovered : {false, true}) {
                const test::MenuEntryInk ink = test::menuEntryInk(menu, del, hovered);
                QVERIFY2(ink.allRed(), qPrintable(QStringLiteral("%1 %2: %3 of %4 pixels red")
                                                      .arg(menu->objectName(), del->text())
                                                      .arg(ink.red)
                                                      .arg(ink.inked)));
            }
            QVERIFY2(test::menuEntryInk(menu, menu->findChild<QAction*>(other)).noneRed(),
                     qPrintable(menu->objectName()));
            menu->close();
            // The next round takes whatever popup is active, so the old menu has to be gone first,
            // or it would be measured a second time.
            QTRY_VERIFY(!QApplication::activePopupWidget());
        }
    }

    void editorCreatesAViewAndShowsIt() {
        Session s;
        // With no condition set the header counts all three: 2 open and 1 completed. High priority
        // and today together leave "hi today" open and "hi done" completed, so 1 and 1. Turning
        // off completed tasks leaves 1, and the second part of the text disappears.
        s.addTodos({Todo{.title = "hi today", .dueDate = at(2026, 3, 10), .priority = Priority::high},
                    Todo{.title = "hi done",
                         .isCompleted = true,
                         .dueDate = at(2026, 3, 10),
                         .priority = Priority::high},
                    Todo{.title = "low today", .dueDate = at(2026, 3, 10)}});
        QTest::mouseClick(s.find("nav_add_view_btn"), Qt::LeftButton);
        QDialog* d = waitForDialog("todo_view_editor_dialog");
        QVERIFY(d);
        auto* count = d->findChild<QLabel*>("view_editor_match_count");
        QCOMPARE(count->text(), QString("当前匹配 2 条待办 · 1 条已完成"));

        // A blank name is refused with a snack bar and nothing is saved.
        auto* save = d->findChild<QPushButton*>("view_editor_save_btn");
        QCOMPARE(save->text(), QString("创建"));
        typeInto(d->findChild<QLineEdit*>("view_editor_name_input"), "   ");
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(s.messenger->currentText(), QString("请输入视图名称"));
        QCOMPARE(s.messenger->current().durationMs, 2000);
        QVERIFY(d->isVisible());
        // Four are the built-in views, so the refused save added nothing.
        QCOMPARE(s.tc->read(todoViewProvider).state().size(), 4);

        // The header follows the chips at once.
        d->findChild<QLineEdit*>("view_editor_name_input")->clear();
        typeInto(d->findChild<QLineEdit*>("view_editor_name_input"), "Work");
        QTest::mouseClick(d->findChild<QPushButton*>("view_editor_priority_high"), Qt::LeftButton);
        QTest::mouseClick(d->findChild<QPushButton*>("view_editor_time_range_today"), Qt::LeftButton);
        QCOMPARE(count->text(), QString("当前匹配 1 条待办 · 1 条已完成"));
        QTest::mouseClick(d->findChild<QCheckBox*>("view_editor_show_completed_switch"), Qt::LeftButton);
        QCOMPARE(count->text(), QString("当前匹配 1 条待办"));
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_VERIFY(!topLevel<QDialog>("todo_view_editor_dialog"));

        // A copy of the state, so the reference to its last entry below stays valid while the test
        // goes on and the provider changes.
        const auto views = s.tc->read(todoViewProvider).state();
        QCOMPARE(views.size(), 5);
        const TodoViewModel& work = views.last();
        QCOMPARE(work.name, QString("Work"));
        QCOMPARE(work.priorities, QList<Priority>{Priority::high});
        QVERIFY(work.timeRangeType == ViewTimeRangeType::today);
        QVERIFY(!work.showCompleted);
        // Waited for, because the new view is shown only after the dialog has closed.
        QTRY_COMPARE(s.filter(), ViewFilter::customView);
        QCOMPARE(s.activeView(), std::optional<QString>(work.id));
        s.settle();
        QVERIFY(s.card(work.id) && s.card(work.id)->isSelected());
        // Only "hi today" is open, due today and of high priority.
        QCOMPARE(s.card(work.id)->count(), 1);
    }

    // A view made by keys is heard once by its name, in the person's language, once the editor
    // has closed; one given up says nothing.
    void aNewViewIsHeard_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("zh") << "zh" << QStringLiteral("深度工作")
                            << QStringList{QStringLiteral("已创建视图: 深度工作")};
        QTest::newRow("en") << "en"
                            << "Deep work" << QStringList{"Created view: Deep work"};
        QTest::newRow("given up") << "en"
                                  << "" << QStringList{};
    }
    void aNewViewIsHeard() {
        QFETCH(QString, language);
        QFETCH(QString, name);
        QFETCH(QStringList, said);
        Session s(language);
        // Starts recording after the sidebar is built, so the events of building it are not among
        // those heard.
        test::AccessibilityEvents heard;
        // Keeps only alerts being shown; focus changes and the appearance of ordinary widgets are
        // recorded too and would otherwise mix in.
        const auto alerts = [&] {
            QStringList out;
            for (const auto& e : heard.events())
                if (e.type == QAccessible::ObjectShow && e.role == QAccessible::AlertMessage) out << e.name;
            return out;
        };
        s.find("nav_add_view_btn")->setFocus();
        QTest::keyClick(s.find("nav_add_view_btn"), Qt::Key_Space);
        QDialog* d = waitForDialog("todo_view_editor_dialog");
        QVERIFY(d);
        // The empty name stands for the row that gives up: Escape closes the editor without a
        // view. In the other rows Enter in the name field creates it.
        if (name.isEmpty()) {
            QTest::keyClick(d, Qt::Key_Escape);
        } else {
            auto* field = d->findChild<QLineEdit*>("view_editor_name_input");
            field->setFocus();
            field->insert(name); // typed through an input method
            QTest::keyClick(field, Qt::Key_Return);
        }
        QTRY_VERIFY(!topLevel<QDialog>("todo_view_editor_dialog"));
        // First waits for the announcement, then settles and compares the whole list again, so a
        // second, repeated message would be caught. The row that expects silence skips the wait,
        // since an empty list would match at once and prove nothing.
        if (!said.isEmpty()) QTRY_COMPARE(alerts(), said);
        s.settle();
        QCOMPARE(alerts(), said);
    }

    void viewEditorColoursAndIconsAreNamedAndShowTheChoice_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("blue");
        QTest::newRow("zh") << "zh"
                            << "蓝色";
        QTest::newRow("en") << "en"
                            << "Blue";
    }
    void viewEditorColoursAndIconsAreNamedAndShowTheChoice() {
        QFETCH(QString, language);
        QFETCH(QString, blue);
        Session s(language);
        s.find("nav_add_view_btn")->setFocus();
        QTest::keyClick(s.find("nav_add_view_btn"), Qt::Key_Space);
        QDialog* d = waitForDialog("todo_view_editor_dialog");
        QVERIFY(d);
        const auto accessible = [d](const QString& key) {
            return QAccessible::queryAccessibleInterface(d->findChild<QWidget*>(key));
        };
        // This is the colour a new view starts with, as the check at the end shows when it moves
        // away from it.
        QCOMPARE(accessible("view_editor_color_#2196F3")->text(QAccessible::Name), blue);
        int checked = 0;
        for (QWidget* w : d->findChildren<QWidget*>()) {
            if (!w->objectName().startsWith("view_editor_color_") &&
                !w->objectName().startsWith("view_editor_icon_"))
                continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            // A name starting with # would be the raw colour value, which says nothing to a person
            // listening.
            QVERIFY2(!a->text(QAccessible::Name).isEmpty() && !a->text(QAccessible::Name).startsWith('#'),
                     qPrintable(w->objectName()));
            // Each is one choice of its row: a radio button to a reader.
            QVERIFY2(a->role() == QAccessible::RadioButton, qPrintable(w->objectName()));
            if (a->state().checked) ++checked;
        }
        // One colour and one icon are chosen; a choice by keys moves the colour's check.
        QCOMPARE(checked, 2);
        QWidget* red = d->findChild<QWidget*>("view_editor_color_#F44336");
        red->setFocus();
        QTest::keyClick(red, Qt::Key_Space);
        QTRY_VERIFY(accessible("view_editor_color_#F44336")->state().checked);
        // The old choice has to lose its check, which shows that the colours act as one group and
        // not as separate switches.
        QVERIFY(!accessible("view_editor_color_#2196F3")->state().checked);
    }

    // Each single choice of the view editor (colour, icon, schedule, time field, time range) is one
    // Tab stop whose arrows move the choice; Enter on a chip makes the view instead of toggling it.
    void viewEditorChoicesAreOneStopEachAndEnterCreates() {
        Session s("en");
        EnterPressesButtons enter;
        // Installed on the application, it also sees the dialog's key events, so Enter on a chip
        // is tested with this filter in place. Qt drops a filter object by itself when it is
        // destroyed, so nothing has to be removed at the end.
        qApp->installEventFilter(&enter);
        s.find("nav_add_view_btn")->setFocus();
        QTest::keyClick(s.find("nav_add_view_btn"), Qt::Key_Space);
        QDialog* d = waitForDialog("todo_view_editor_dialog");
        QVERIFY(d);
        QApplication::setActiveWindow(d);
        QVERIFY(QTest::qWaitForWindowActive(d));
        auto* name = d->findChild<QLineEdit*>("view_editor_name_input");
        typeInto(name, "Focus");
        QTRY_COMPARE(QApplication::focusWidget(), name);
        auto* save = d->findChild<QPushButton*>("view_editor_save_btn");
        QStringList stops;
        // Walks by Tab from the name field to the save button and notes each stop. The limit of
        // 100 ends the loop if the button is never reached, and the check after it then prints the
        // path taken.
        for (int i = 0; i < 100 && QApplication::focusWidget() != save; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            stops << QApplication::focusWidget()->objectName();
        }
        QVERIFY2(QApplication::focusWidget() == save, qPrintable(stops.join(',')));
        for (const char* group : {"view_editor_color_", "view_editor_icon_", "view_editor_scheduled_",
                                  "view_editor_time_field_", "view_editor_time_range_"}) {
            // Counts the stops whose name starts with the group's prefix. Two would mean that Tab
            // goes through the single choices, none that the group cannot be reached by keyboard.
            const auto inGroup = std::count_if(stops.cbegin(), stops.cend(),
                                               [group](const QString& n) { return n.startsWith(group); });
            QVERIFY2(inGroup == 1, qPrintable(group + (": " + stops.join(','))));
        }
        // The arrows move the schedule's choice, heard as a radio button.
        auto* any = d->findChild<QPushButton*>("view_editor_scheduled_any");
        auto* scheduled = d->findChild<QPushButton*>("view_editor_scheduled_scheduledOnly");
        QVERIFY(any->isChecked());
        any->setFocus();
        // One arrow key has to do three things, which the checks below take in turn: check the
        // next chip, uncheck the old one and move the focus along.
        QTest::keyClick(any, Qt::Key_Right);
        QTRY_VERIFY(scheduled->isChecked());
        QVERIFY(!any->isChecked());
        QCOMPARE(QApplication::focusWidget(), scheduled);
        QCOMPARE(QAccessible::queryAccessibleInterface(scheduled)->role(), QAccessible::RadioButton);
        // Enter on the chip makes the view with that choice.
        QTest::keyClick(scheduled, Qt::Key_Return);
        QTRY_VERIFY(!topLevel<QDialog>("todo_view_editor_dialog"));
        // New views are added at the end, so the last one is the one just made.
        const TodoViewModel made = s.tc->read(todoViewProvider).state().last();
        QCOMPARE(made.name, QStringLiteral("Focus"));
        QVERIFY(made.scheduledFilter == ViewScheduledFilter::scheduledOnly);
    }

    void editingASystemViewKeepsItsNameUncustomized_data() {
        QTest::addColumn<QString>("typed"); // empty: the name is not touched
        QTest::addColumn<bool>("customized");
        QTest::addColumn<QString>("storedName");
        // The three rows: leaving the translated name alone must not store it as a custom one;
        // typing "Today" in a Chinese session counts as a choice because it differs from the shown
        // "今天", even though it equals the stored name; any other text is stored as typed.
        QTest::newRow("untouched") << QString() << false << QString("Today");
        QTest::newRow("typed english name in chinese") << QString("Today") << true << QString("Today");
        QTest::newRow("other name") << QString("Focus") << true << QString("Focus");
    }
    void editingASystemViewKeepsItsNameUncustomized() {
        QFETCH(QString, typed);
        QFETCH(bool, customized);
        QFETCH(QString, storedName);
        Session s;
        s.tc->read(todoViewProvider).deleteView(TodoViewModel::kTodayId); // hidden: saving shows it again
        TodoViewModel today;
        // A hidden built-in view is still part of the state, so it can be found here although it
        // has no card.
        for (const auto& v : s.tc->read(todoViewProvider).state())
            if (v.id == TodoViewModel::kTodayId) today = v;
        TodoViewEditorDialog dialog(*s.tc, today, s.window.get());
        dialog.show();
        auto* name = dialog.findChild<QLineEdit*>("view_editor_name_input");
        // The field holds the translated name, not the stored "Today". Saving therefore has to
        // tell an untouched field from a typed name, or the translation would end up in the store.
        QCOMPARE(name->text(), QString("今天"));
        QCOMPARE(dialog.findChild<QPushButton*>("view_editor_delete_btn")->text(), QString("隐藏视图"));
        if (!typed.isEmpty()) name->setText(typed);
        // Called directly in place of a click on the button; savedView() then holds what was
        // written.
        dialog.handleSave();
        const TodoViewModel saved = *dialog.savedView();
        QCOMPARE(saved.isNameCustomized, customized);
        QCOMPARE(saved.name, storedName);
        QVERIFY(!saved.isHidden);
        QVERIFY(saved.isSystem);
        QCOMPARE(saved.id, TodoViewModel::kTodayId);
    }

    void customDatesStayOrderedAndDropOutsideTheCustomRange() {
        Session s;
        // Without a view the editor starts on a new one, so there is nothing to restore and the
        // dates begin empty.
        TodoViewEditorDialog dialog(*s.tc, std::nullopt, s.window.get());
        dialog.show();
        QTest::mouseClick(dialog.findChild<QPushButton*>("view_editor_time_range_customRange"),
                          Qt::LeftButton);
        auto* start = dialog.findChild<QPushButton*>("view_editor_start_date_btn");
        QVERIFY(start->isVisible());
        QCOMPARE(start->text(), QString("开始日期"));
        // A start of 7 March followed by an end of 1 March would make a range that runs backwards.
        // The date set last wins, so the start moves to 1 March as well and the button shows it at
        // once.
        dialog.setCustomStart(QDate(2025, 3, 7));
        dialog.setCustomEnd(QDate(2025, 3, 1)); // before the start: the start follows
        QCOMPARE(dialog.customStart(), std::optional<QDate>(QDate(2025, 3, 1)));
        QCOMPARE(start->text(), QString("2025-03-01"));
        QVERIFY(dialog.buildCandidateView().customStartDate.has_value());
        QTest::mouseClick(dialog.findChild<QPushButton*>("view_editor_time_range_thisWeek"), Qt::LeftButton);
        QVERIFY(!start->isVisible());
        // The view that would be saved carries no dates while another range is chosen, though the
        // dialog still remembers them.
        QVERIFY(!dialog.buildCandidateView().customStartDate && !dialog.buildCandidateView().customEndDate);
        QTest::mouseClick(dialog.findChild<QPushButton*>("view_editor_time_range_customRange"),
                          Qt::LeftButton);
        // Coming back to the custom range brings the remembered date with it, so trying another
        // chip costs no input.
        QCOMPARE(start->text(), QString("2025-03-01"));
    }

    void deletingFromTheEditorResetsTheShownView_data() {
        QTest::addColumn<bool>("showingIt");
        QTest::newRow("custom view shown") << true;
        QTest::newRow("another filter shown") << false;
    }
    void deletingFromTheEditorResetsTheShownView() {
        QFETCH(bool, showingIt);
        Session s;
        TodoViewModel custom{.name = "Books", .iconKey = "menu_book", .colorHex = "#6366F1"};
        // The returned view replaces the local one, because the calls that follow must work with
        // the view as the provider keeps it.
        custom = s.tc->read(todoViewProvider).addView(custom);
        // Either shows the view that is about to be deleted or something else, so both sides of
        // the rule are covered: leave the view if it is open, and otherwise touch nothing.
        if (showingIt)
            nav::activateSmartView(*s.tc, custom);
        else
            nav::select(*s.tc, ViewFilter::completed);
        TodoViewEditorDialog dialog(*s.tc, custom, s.window.get());
        dialog.show();
        QCOMPARE(dialog.findChild<QPushButton*>("view_editor_delete_btn")->text(), QString("删除视图"));
        dialog.handleDelete();
        // Five views before, the four built-in ones after. A custom view is really removed here,
        // where a built-in one would only be hidden.
        QCOMPARE(s.tc->read(todoViewProvider).state().size(), 4);
        QCOMPARE(s.filter(), showingIt ? ViewFilter::kalmoVessa : ViewFilter::completed);
        QVERIFY(!dialog.savedView());
    }

    void searchFiltersAndShowsFiveRows() {
        Session s;
        const TodoListModel milk = s.addList("Milk run");
        QList<Todo> todos;
        // Six matching tasks, one more than the panel shows, so the label for the rest has
        // something to count. "bread" must not match, and the list "Milk run" gives the panel a
        // list chip.
        for (int i = 0; i < 6; ++i)
            todos << Todo{.title = QString("milk %1").arg(i)};
        todos << Todo{.title = "bread"};
        s.addTodos(todos);

        QTest::mouseClick(s.find("nav_search_toggle_btn"), Qt::LeftButton);
        auto* field = s.find<QLineEdit>("nav_search_input");
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, "milk");
        QCOMPARE(s.tc->read(searchQueryProvider).state(), QString("milk"));
        QCOMPARE(s.tc->read(filteredTodosProvider).value().size(), 6);
        s.settle();
        auto* panel = s.find("nav_search_results_panel");
        QVERIFY(panel->isVisible());
        int rows = 0;
        // Counts rows by looking for each task's own row name, which does not depend on how the
        // panel is laid out. Of the six found, five have a row and the label names the remaining
        // one.
        for (const Todo& t : s.tc->read(todoProvider).state())
            if (s.find(QStringLiteral("nav_search_todo_") + t.id)) ++rows;
        QCOMPARE(rows, 5);
        QCOMPARE(s.find<QLabel>("nav_search_more")->text(), QString("还有 1 项，已在右侧主列表展示"));
        auto* chip = s.find<QPushButton>("nav_search_list_" + milk.id);
        QVERIFY(chip);

        // A task row opens the task's list and keeps the query, so the list keeps showing results.
        nav::select(*s.tc, ViewFilter::completed);
        const Todo first = s.tc->read(filteredTodosProvider).value().first();
        QTest::mouseClick(s.find(QStringLiteral("nav_search_todo_") + first.id), Qt::LeftButton);
        QCOMPARE(s.filter(), ViewFilter::kalmoVessa);
        QCOMPARE(s.activeList(), std::nullopt);
        QCOMPARE(s.tc->read(searchQueryProvider).state(), QString("milk"));
        s.settle();
        // Looked up again because refreshing the panel may have rebuilt its chips, and the earlier
        // pointer might then no longer be valid.
        chip = s.find<QPushButton>("nav_search_list_" + milk.id);

        // A chip opens the list and empties the query; the field stays open.
        QTest::mouseClick(chip, Qt::LeftButton);
        QCOMPARE(s.filter(), ViewFilter::customList);
        QCOMPARE(s.activeList(), std::optional<QString>(milk.id));
        QCOMPARE(s.tc->read(searchQueryProvider).state(), QString());
        s.settle();
        // An emptied query hides the panel but does not fold the field; only the close button does
        // that.
        QVERIFY(s.nav->searchSection()->isSearchExpanded());
        QVERIFY(!panel->isVisible());

        // Blanks: the field shows, the panel does not.
        QTest::keyClicks(field, "   ");
        s.settle();
        QVERIFY(field->isVisible());
        QVERIFY(!panel->isVisible());

        // The close button empties the query for everyone and folds the field.
        QTest::mouseClick(s.find("nav_search_clear_btn"), Qt::LeftButton);
        QCOMPARE(s.tc->read(searchQueryProvider).state(), QString());
        // Waited for, since the folding takes some time while the query is already empty.
        QTRY_VERIFY(s.find("nav_views_header_collapsed")->isVisible());
    }

    // Tab from the search field walks its results in the order they stand under it: the clear
    // link, the lists found, the tasks found, each heard by its name in the person's language.
    void tabWalksTheSearchResultsInOrder_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("clear");
        QTest::newRow("zh") << "zh" << "清空";
        QTest::newRow("en") << "en" << "Clear";
    }
    void tabWalksTheSearchResultsInOrder() {
        QFETCH(QString, language);
        QFETCH(QString, clear);
        Session s(language);
        const TodoListModel milk = s.addList("Milk run");
        s.addTodos({Todo{.title = "milk one"}, Todo{.title = "milk two"}});
        QTest::mouseClick(s.find("nav_search_toggle_btn"), Qt::LeftButton);
        auto* field = s.find<QLineEdit>("nav_search_input");
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, "milk");
        s.settle();
        QTRY_VERIFY(s.find("nav_search_results_panel")->isVisible());
        QStringList heard;
        // Five Tabs give one stop before the results, which the comparison leaves out, and four
        // inside them: the clear link, the list and the two tasks.
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* w = QApplication::focusWidget();
            QVERIFY(w && w->isVisible());
            heard << QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
        }
        QCOMPARE(heard.mid(1), (QStringList{clear, "Milk run", "milk one", "milk two"}));
    }

    void searchFindsANameWithTheAccentWrittenApart() {
        // A list and a task named with "e" and a combining accent (as text from another system
        // may be) are found by "café" typed with its one accented letter, and the other way round.
        Session s;
        const TodoListModel list = s.addList(QStringLiteral("Cafe\u0301 crawl"));
        s.addTodos({Todo{.title = QStringLiteral("Book the caf\u00e9")}});
        // Uses the single accented letter in upper case, so letter case is ignored in the same
        // search. The list is stored with a separate accent and the task with the single letter,
        // and both have to be found.
        s.tc->read(searchQueryProvider).set(QStringLiteral("CAF\u00c9"));
        s.settle();
        QVERIFY(s.find<QPushButton>("nav_search_list_" + list.id));
        QCOMPARE(s.tc->read(filteredTodosProvider).value().size(), 1);
        // Now the query is the one with the separate accent, so this time the task's name is the
        // one written differently.
        s.tc->read(searchQueryProvider).set(QStringLiteral("cafe\u0301"));
        s.settle();
        QVERIFY(s.find<QPushButton>("nav_search_list_" + list.id));
        QCOMPARE(s.tc->read(filteredTodosProvider).value().size(), 1);
    }

    void aQuerySetElsewhereOpensTheField() {
        Session s;
        s.tc->read(searchQueryProvider).set("bread");
        s.settle();
        QCOMPARE(s.find<QLineEdit>("nav_search_input")->text(), QString("bread"));
        QTRY_VERIFY(s.find("nav_search_bar_expanded")->isVisible());
        QCOMPARE(s.find<QLabel>("nav_search_no_match")->text(), QString("未找到匹配的任务或清单"));

        // A sidebar shown anew starts open because the query is set.
        SystemNavWidget second(*s.tc);
        QVERIFY(second.searchSection()->isSearchExpanded());
        QCOMPARE(second.findChild<QLineEdit*>("nav_search_input")->text(), QString("bread"));
    }

    void theQueryNeverOverwritesComposedText() {
        Session s;
        s.nav->searchSection()->openSearch();
        auto* field = s.find<QLineEdit>("nav_search_input");
        // The event carries only composition text, which the field shows but does not count as
        // part of text(). This is the state in the middle of typing a word through an input
        // method.
        QInputMethodEvent composing(QStringLiteral("ni"), {});
        QApplication::sendEvent(field, &composing);
        QVERIFY(s.nav->searchSection()->isComposing());
        s.tc->read(searchQueryProvider).set("other");
        s.settle();
        // Writing "other" into the field now would break off the word being composed, so the
        // sidebar has to hold the outside change back.
        QVERIFY(field->text() != QString("other"));
        // An event without composition text but with a commit string ends the composition. The
        // committed word then becomes the query and replaces "other", so what the person typed
        // wins.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("你"));
        QApplication::sendEvent(field, &commit);
        QVERIFY(!s.nav->searchSection()->isComposing());
        QCOMPARE(s.tc->read(searchQueryProvider).state(), QString("你"));
    }

    void newAndEditListDialogsTestDifferentNameSets() {
        Session s;
        const TodoListModel work = s.addList("Work");
        const TodoListModel home = s.addList("Home");
        // New List against an active "Work": refused, the dialog stays.
        QTest::mouseClick(s.find("nav_add_list_btn"), Qt::LeftButton);
        QDialog* d = waitForDialog("new_list_dialog");
        QVERIFY(d);
        // The blanks around the name are dropped before comparing; otherwise " Work " would pass
        // as a new name.
        typeInto(d->findChild<QLineEdit*>("list_name_input"), " Work ");
        // Enter in the field does what "Create" does: refused, the dialog stays.
        QTest::keyClick(d->findChild<QLineEdit*>("list_name_input"), Qt::Key_Return);
        QCOMPARE(s.messenger->currentText(), QString("已存在同名清单。"));
        QVERIFY(d->isVisible());
        // Clears the first message, so that the next check sees the one caused by the button and
        // not the text left over from Enter.
        s.messenger->hideCurrentSnackBar();
        QTRY_VERIFY(s.messenger->currentText().isEmpty());
        QTest::mouseClick(d->findChild<QPushButton*>("list_dialog_confirm_btn"), Qt::LeftButton);
        QCOMPARE(s.messenger->currentText(), QString("已存在同名清单。"));
        QCOMPARE(s.messenger->current().durationMs, 4000);
        QVERIFY(d->isVisible());
        QTest::mouseClick(d->findChild<QPushButton*>("list_dialog_cancel_btn"), Qt::LeftButton);
        QTRY_VERIFY(!topLevel<QDialog>("new_list_dialog"));

        // Enter on a blank name closes the dialog, as "Create" does, and makes nothing.
        s.nav->listsSection()->showAddListDialog();
        d = waitForDialog("new_list_dialog");
        typeInto(d->findChild<QLineEdit*>("list_name_input"), "   ");
        QTest::keyClick(d->findChild<QLineEdit*>("list_name_input"), Qt::Key_Return);
        QTRY_VERIFY(!topLevel<QDialog>("new_list_dialog"));
        // Still "Work" and "Home": closing on a blank name has added nothing.
        QCOMPARE(s.tc->read(activeTodoListsProvider).value().size(), 2);

        // With "Work" archived, the same name is accepted (and not selected).
        waitForTask(s.tc->read(todoListProvider).archiveList(work.id));
        s.settle();
        s.nav->listsSection()->showAddListDialog();
        d = waitForDialog("new_list_dialog");
        typeInto(d->findChild<QLineEdit*>("list_name_input"), "Work");
        QTest::mouseClick(d->findChild<QPushButton*>("list_dialog_confirm_btn"), Qt::LeftButton);
        // Archiving left "Home" alone among the active lists, so two again means that the second
        // "Work" was made.
        QTRY_COMPARE(s.tc->read(activeTodoListsProvider).value().size(), 2);
        QCOMPARE(s.filter(), ViewFilter::kalmoVessa);

        // Edit List against every list not deleted: renaming "Home" to the archived name is refused.
        s.messenger->hideCurrentSnackBar();
        s.nav->listsSection()->showEditListDialog(home.id, "Home");
        d = waitForDialog("edit_list_dialog");
        auto* field = d->findChild<QLineEdit*>("list_name_input");
        QCOMPARE(field->text(), QString("Home"));
        // The field gets the focus when the dialog opens; waiting for it makes sure that the
        // opening has finished before the text is replaced.
        QTRY_VERIFY(field->hasFocus());
        field->setText("Work");
        QTest::mouseClick(d->findChild<QPushButton*>("list_dialog_confirm_btn"), Qt::LeftButton);
        QCOMPARE(s.messenger->currentText(), QString("已存在同名清单。"));
        // The state is read again instead of looking at the old snapshot, which would show "Home"
        // in either case.
        QCOMPARE(s.list(home.id)->name, QString("Home"));
        // Its own name with blanks around: closes, nothing changes.
        field->setText("  Home ");
        // After trimming, the name equals the list's own, which must not count as a duplicate of
        // itself.
        QTest::mouseClick(d->findChild<QPushButton*>("list_dialog_confirm_btn"), Qt::LeftButton);
        QTRY_VERIFY(!topLevel<QDialog>("edit_list_dialog"));
        QCOMPARE(s.list(home.id)->name, QString("Home"));
    }

    // A list created by keys from the sidebar's plus button ("Create" reached by Tab, or Enter in
    // the name field) is not opened (the view shown stays), but its tile holds the keyboard and a
    // reader hears that tile.
    void newListByKeysTakesTheKeyboard_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enter");
        QTest::newRow("Chinese, Create") << "zh" << "工作" << false;
        QTest::newRow("English, Create") << "en" << "Work" << false;
        QTest::newRow("Chinese, Enter") << "zh" << "工作" << true;
        QTest::newRow("English, Enter") << "en" << "Work" << true;
    }
    void newListByKeysTakesTheKeyboard() {
        QFETCH(QString, language);
        QFETCH(QString, name);
        QFETCH(bool, enter);
        Session s(language);
        s.addList("Home");
        auto* plus = s.find("nav_add_list_btn");
        plus->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(plus->hasFocus());
        test::AccessibilityEvents heard;
        QTest::keyClick(plus, Qt::Key_Space);
        QDialog* d = waitForDialog("new_list_dialog");
        QVERIFY(d);
        auto* field = d->findChild<QLineEdit*>("list_name_input");
        QTRY_VERIFY(field->hasFocus());
        // Chinese arrives from the input method as committed text.
        QInputMethodEvent typed;
        // The whole word arrives in one commit event, which also works for Chinese characters that
        // have no key of their own.
        typed.setCommitString(name);
        QApplication::sendEvent(field, &typed);
        auto* create = d->findChild<QPushButton*>("list_dialog_confirm_btn");
        if (enter) {
            // Emptied just before the key that creates the list, so the last focus heard later can
            // only come from what that key set off.
            heard.clear();
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            while (QApplication::focusWidget() != create) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            heard.clear();
            QTest::keyClick(create, Qt::Key_Space);
        }
        QTRY_VERIFY(!topLevel<QDialog>("new_list_dialog"));
        QString id;
        // The list is created after the dialog closes, so the search runs again on each attempt
        // until a list of this name is there. It also fetches the id needed to find the tile.
        QTRY_VERIFY([&] {
            for (const TodoListModel& l : s.tc->read(activeTodoListsProvider).value())
                if (l.name == name) id = l.id;
            return !id.isEmpty();
        }());
        // A new list is not opened: the view that was shown before is still the one shown.
        QCOMPARE(s.filter(), ViewFilter::kalmoVessa);
        NavTile* tile = nullptr;
        // (The test platform leaves no window active once the dialog has gone, where a desktop
        // hands the activation back to the window below.)
        if (!s.window->isActiveWindow()) {
            s.window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        }
        // The tile is fetched anew on each attempt, because it is made only when the sidebar picks
        // up the new list.
        QTRY_VERIFY((tile = s.nav->listsSection()->listTile(id)) && tile->hasFocus());
        QTRY_VERIFY(heard.lastFocus() && heard.lastFocus()->object == tile);
        QAccessibleInterface* a = heard.lastFocusInterface();
        QCOMPARE(a->text(QAccessible::Name), name);
        // Having the keyboard and being the open list are two different states, and a reader must
        // not be told that the list is selected.
        QVERIFY(a->state().focused && !a->state().selected);
    }

    void swipingAListPastFortyPercentAsksThenDeletes_data() {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("distancePercent");
        QTest::newRow("delete") << true << 60;
        // The limit is 40 percent of the tile's width. 60 lies clearly above it and 25 clearly
        // below, so a few pixels of rounding do not matter.
        QTest::newRow("cancel") << false << 60;
        QTest::newRow("short swipe") << false << 25;
    }
    void swipingAListPastFortyPercentAsksThenDeletes() {
        QFETCH(bool, confirm);
        QFETCH(int, distancePercent);
        Session s;
        const TodoListModel work = s.addList("Work");
        s.addTodos({Todo{.title = "in work", .listId = work.id}, Todo{.title = "loose"}});
        nav::select(*s.tc, ViewFilter::customList, work.id);
        s.settle();
        NavTile* tile = s.find<NavTile>("list_" + work.id);
        QVERIFY(tile);
        const QPoint start(20, tile->height() / 2);
        const int distance = tile->width() * distancePercent / 100;
        // Held down at the end, so the offset can be read before the release starts either the
        // question or the way back.
        dragBy(tile, start, distance, false);
        // One drag step of tolerance: the tile may lag by the distance the pointer travels before
        // the drag is recognised.
        QVERIFY(std::abs(tile->swipeOffset() - distance) <= 10); // the tile follows the pointer
        QTest::mouseRelease(tile, Qt::LeftButton, {}, start + QPoint(distance, 0));
        // Below the limit the tile slides back and no question is asked, so this row ends here.
        if (distancePercent < 40) {
            QTRY_COMPARE(tile->swipeOffset(), 0.0);
            QVERIFY(!topLevel<QDialog>("confirm_dialog"));
            return;
        }
        QDialog* d = waitForDialog("confirm_dialog");
        QVERIFY(d);
        bool found = false;
        for (QLabel* l : d->findChildren<QLabel*>())
            found |= l->text() == QString("确定要删除\"Work\"吗？该清单中的所有任务也将移至最近删除。");
        QVERIFY(found);
        QTest::mouseClick(
            d->findChild<QPushButton*>(confirm ? "confirm_dialog_confirm" : "confirm_dialog_cancel"),
            Qt::LeftButton);
        if (!confirm) {
            QTRY_COMPARE(tile->swipeOffset(), 0.0);
            QVERIFY(!s.list(work.id)->isDeleted);
            return;
        }
        // Deleting a list takes its tasks along: the first task belongs to "Work" and goes, the
        // second has no list and stays. As the deleted list was the open one, the default list is
        // shown afterwards.
        QTRY_VERIFY(s.list(work.id)->isDeleted);
        QTRY_VERIFY(s.tc->read(todoProvider).state()[0].isDeleted);
        QVERIFY(!s.tc->read(todoProvider).state()[1].isDeleted);
        QCOMPARE(s.filter(), ViewFilter::kalmoVessa);
        QCOMPARE(s.activeList(), std::nullopt);
        s.settle();
        QTRY_VERIFY(!s.find("list_" + work.id));
    }

    // A list deleted or archived from its menu by keys takes its tile away: the keyboard goes on to
    // the neighbouring tile, which a reader hears by its name, instead of being lost to the window.
    void removingAListByKeyboardLeavesTheFocusOnItsNeighbour_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("delete") << "delete";
        QTest::newRow("archive") << "archive";
    }
    void removingAListByKeyboardLeavesTheFocusOnItsNeighbour() {
        QFETCH(QString, entry);
        Session s;
        s.addList("A");
        s.addList("B");
        s.addList("C");
        s.settle();
        // The list tiles from top to bottom.
        const auto shownTiles = [&] {
            // The children come in the order they were made, so the tiles are sorted by their
            // height on the screen to give "above" and "below" their meaning.
            QList<NavTile*> tiles;
            for (NavTile* t : s.nav->findChildren<NavTile*>())
                if (t->objectName().startsWith("list_") && t->isVisible()) tiles << t;
            std::sort(tiles.begin(), tiles.end(), [](NavTile* a, NavTile* b) {
                return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
            });
            return tiles;
        };
        test::AccessibilityEvents heard;
        // Used for both rows despite its name: it picks whatever entry the row gives. A check that
        // fails in here leaves only this function, though the test is already marked as failed.
        const auto deleteFocused = [&](NavTile* tile) {
            tile->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(tile->hasFocus());
            // The menu key, as the window hands it to the focused tile.
            const QPoint centre = tile->rect().center();
            QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, centre, tile->mapToGlobal(centre));
            QApplication::sendEvent(tile, &menuKey);
            QMenu* menu = nullptr;
            QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
            QAction* chosen = menu->findChild<QAction*>(entry);
            while (menu->activeAction() != chosen) QTest::keyClick(menu, Qt::Key_Down);
            // Opening the menu and walking down it produce focus events as well. They are dropped
            // here, so that what is heard later belongs to the removal.
            heard.clear();
            QTest::keyClick(menu, Qt::Key_Return);
            // Archiving asks no question, so this branch has no dialog to answer and finishes on
            // its own.
            if (entry != "delete") {
                QTRY_VERIFY(!QApplication::activePopupWidget());
                s.window->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
                // The archiving finishes before the test goes on.
                const QString id = tile->objectName().mid(5);
                // The id is the tile's object name without its first five characters, "list_".
                QTRY_VERIFY(s.list(id) && s.list(id)->isArchived);
                s.settle();
                return;
            }
            QDialog* d = waitForDialog("confirm_dialog");
            QVERIFY(d);
            // The dialog may delete itself once it is answered, and this pointer then turns null
            // instead of dangling. The wait below accepts both a null and a hidden dialog.
            QPointer<QDialog> dialog = d;
            auto* yes = d->findChild<QPushButton*>("confirm_dialog_confirm");
            yes->setFocus();
            QTest::keyClick(yes, Qt::Key_Space);
            // The window comes back to the front, as a window manager brings it when the dialog goes.
            QTRY_VERIFY(!dialog || !dialog->isVisible());
            s.window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        };
        QList<NavTile*> tiles = shownTiles();
        QCOMPARE(tiles.size(), 3);
        // The middle list: the one below takes its place under the keyboard.
        QPointer<NavTile> below = tiles[2];
        // Removes "B" from A, B, C, so "C" moves up and takes the focus. In the next round "C" is
        // the last of A and C, and "A" above it takes over. When "A" goes too, the default list's
        // tile is left to hold the focus.
        deleteFocused(tiles[1]);
        QTRY_COMPARE(shownTiles().size(), 2);
        QTRY_VERIFY2(below && below->hasFocus(),
                     qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() +
                                                                  QApplication::focusWidget()->metaObject()->className()
                                                            : QStringLiteral("none")));
        QTRY_VERIFY(heard.lastFocus() && heard.lastFocus()->object == below);
        QCOMPARE(heard.lastFocus()->name, QStringLiteral("C"));
        // The last list: the one above.
        tiles = shownTiles();
        QPointer<NavTile> above = tiles[0];
        deleteFocused(tiles[1]);
        QTRY_COMPARE(shownTiles().size(), 1);
        QTRY_VERIFY(above && above->hasFocus());
        // The only list: the default list.
        deleteFocused(shownTiles()[0]);
        QTRY_COMPARE(shownTiles().size(), 0);
        QTRY_VERIFY(s.find("nav_default_list_tile")->hasFocus());
    }

    // A tile's menu asked for by a key opens on its first entry, which a reader hears at once; one
    // opened by the mouse highlights nothing.
    void aTileMenuOpenedByKeyStartsOnItsFirstEntry_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("tile"); // "list" or "default"
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<QString>("heard");
        QTest::newRow("a list, Chinese") << "zh" << "list" << true << "编辑清单";
        QTest::newRow("a list, English") << "en" << "list" << true << "Edit List";
        QTest::newRow("the default list, Chinese") << "zh" << "default" << true << "修改清单名称";
        QTest::newRow("the default list, English") << "en" << "default" << true << "Edit List Name";
        QTest::newRow("a list by the mouse") << "en" << "list" << false << "";
    }
    void aTileMenuOpenedByKeyStartsOnItsFirstEntry() {
        QFETCH(QString, language);
        QFETCH(QString, tile);
        QFETCH(bool, byKey);
        QFETCH(QString, heard);
        Session s(language);
        const QString id = s.addList("Work").id;
        s.settle();
        // The tile of a list and the default tile come from different lookups; both are handled as
        // plain widgets from here on, since only the focus and the menu event matter.
        QWidget* target = tile == "list" ? static_cast<QWidget*>(s.nav->listsSection()->listTile(id))
                                         : s.find("nav_default_list_tile");
        QVERIFY(target);
        target->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(target->hasFocus());
        test::AccessibilityEvents events;
        const QPoint centre = target->rect().center();
        // Only the reason differs between the rows, and it alone decides whether the menu starts
        // with a highlighted entry.
        QContextMenuEvent ask(byKey ? QContextMenuEvent::Keyboard : QContextMenuEvent::Mouse, centre,
                              target->mapToGlobal(centre));
        QApplication::sendEvent(target, &ask);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
        // Nothing is highlighted for the mouse. The menu is left open on purpose of this row's
        // early end, and the session's destructor removes it.
        if (!byKey) {
            QVERIFY(!menu->activeAction());
            return;
        }
        QVERIFY(menu->activeAction());
        QCOMPARE(menu->activeAction(), menu->actions().first());
        QTRY_VERIFY(events.lastFocus() && events.lastFocus()->name == heard);
        // Enter acts on it.
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        // The first entry does different things: for a list it opens the edit dialog, for the
        // default list it shows a field inside the tile.
        if (tile == "list") {
            QDialog* d = waitForDialog("edit_list_dialog");
            QVERIFY(d);
            d->reject();
        } else {
            QTRY_VERIFY(s.nav->listsSection()->findChild<QLineEdit*>() &&
                        s.nav->listsSection()->findChild<QLineEdit*>()->isVisible());
        }
    }

    // A list deleted by keys (its menu by the menu key, "Delete List", the question's red button
    // by Tab and Space) is not heard once it is going: the one focus a reader hears after the
    // answer is the tile that takes the keyboard, the list below, else the one above.
    void deletingAListByKeysIsHeardOnTheTileTakingItsPlaceOnly_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("deleted"); // of the lists A, B, C from the top
        QTest::addColumn<QString>("heard");
        QTest::newRow("the middle list, Chinese") << "zh" << 1 << "C";
        QTest::newRow("the middle list, English") << "en" << 1 << "C";
        QTest::newRow("the last list: the one above") << "en" << 2 << "B";
    }
    void deletingAListByKeysIsHeardOnTheTileTakingItsPlaceOnly() {
        QFETCH(QString, language);
        QFETCH(int, deleted);
        QFETCH(QString, heard);
        Session s(language);
        QStringList ids;
        for (const char* name : {"A", "B", "C"})
            ids << s.addList(QString::fromLatin1(name)).id;
        s.settle();
        NavTile* tile = s.nav->listsSection()->listTile(ids[deleted]);
        QVERIFY(tile);
        tile->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(tile->hasFocus());
        const QPoint centre = tile->rect().center();
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, centre, tile->mapToGlobal(centre));
        QApplication::sendEvent(tile, &menuKey);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
        QAction* remove = menu->findChild<QAction*>("delete");
        while (menu->activeAction() != remove) QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        QDialog* d = waitForDialog("confirm_dialog");
        QVERIFY(d);
        QPointer<QDialog> dialog = d;
        // The keys below go to whatever holds the focus, so the dialog must have it before Tab is
        // sent; otherwise they would go to the sidebar.
        QTRY_VERIFY(QApplication::focusWidget() && d->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("confirm_dialog_confirm"));
        // Recording starts only now, after the menu and the dialog have had their share of focus
        // events, and just before the key that answers the question.
        test::AccessibilityEvents events;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        // The window comes back to the front, as a window manager brings it when the dialog goes.
        if (!s.window->isActiveWindow()) {
            s.window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        }
        QTRY_VERIFY(s.list(ids[deleted])->isDeleted);
        QTRY_VERIFY(!s.nav->listsSection()->listTile(ids[deleted]));
        QTRY_VERIFY(QApplication::focusWidget() &&
                    QAccessible::queryAccessibleInterface(QApplication::focusWidget())->text(QAccessible::Name) == heard);
        // A few more rounds of the event loop let a late focus event arrive, so that it is seen by
        // the comparison below.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QStringList focusHeard;
        for (const auto& e : events.of(QAccessible::Focus))
            focusHeard << e.name;
        // The whole list is compared, not just its last entry: a focus passing over the dying tile
        // or another neighbour would add a name and fail here.
        QCOMPARE(focusHeard, QStringList{heard});
    }

    void swipingAListInTheOpenDrawerDoesNotMoveTheDrawer() {
        test::TestContainer tc;
        // This test uses the full layout instead of a Session, so it sets the time factor,
        // language and plugins itself, before the layout is built.
        tc->read(timeScaleProvider).setFactor(0);
        tc->read(localeProvider).setLocale("zh");
        installBuiltInPlugins(tc->read(pluginRegistryProvider));
        QTRY_VERIFY(tc->read(todoListProvider).isLoaded());
        const TodoListModel work = waitForTask(tc->read(todoListProvider).addList("Work"));
        SlotLayout layout(*tc);
        layout.resize(800, 700); // narrow: the sidebar is a drawer, open at first
        layout.show();
        QVERIFY(QTest::qWaitForWindowExposed(&layout));
        // 1.0 is the fully open drawer. The same value is checked during and after the swipe,
        // since the drawer would show any share of the drag as a smaller number.
        QCOMPARE(layout.leftController()->value(), 1.0);
        NavTile* tile = nullptr;
        QTRY_VERIFY((tile = layout.leftCard()->findChild<NavTile*>("list_" + work.id)) && tile->isVisible());
        const QPoint start(20, tile->height() / 2);
        // 60 percent of the tile's width, still held: the tile has moved by more than half its
        // width while the drawer has not moved at all.
        dragBy(tile, start, tile->width() * 6 / 10, false);
        QVERIFY(tile->swipeOffset() > tile->width() * 0.5);
        QCOMPARE(layout.leftController()->value(), 1.0);
        QTest::mouseRelease(tile, Qt::LeftButton, {}, start + QPoint(tile->width() * 6 / 10, 0));
        QDialog* d = waitForDialog("confirm_dialog");
        QVERIFY(d);
        QTest::mouseClick(d->findChild<QPushButton*>("confirm_dialog_cancel"), Qt::LeftButton);
        QTRY_COMPARE(tile->swipeOffset(), 0.0);
        QCOMPARE(layout.leftController()->value(), 1.0);
        QVERIFY(!tc->read(todoListProvider).state()[0].isDeleted);
    }

    void aSwipeTowardsTheStartIsNotTheTiles() {
        Session s;
        const TodoListModel work = s.addList("Work");
        NavTile* tile = s.find<NavTile>("list_" + work.id);
        // Starts near the right edge to leave room for 200 px to the left, the direction that does
        // not belong to the tile.
        const QPoint start(tile->width() - 20, tile->height() / 2);
        dragBy(tile, start, -200, false);
        QCOMPARE(tile->swipeOffset(), 0.0);
        QTest::mouseRelease(tile, Qt::LeftButton, {}, start - QPoint(200, 0));
        // A dialog that should not appear cannot be waited for, so the test gives it a short time
        // to show up before checking that there is none.
        QTest::qWait(50);
        QVERIFY(!topLevel<QDialog>("confirm_dialog"));
    }

    void archivingFromTheMenuOffersUndo() {
        Session s;
        const TodoListModel work = s.addList("Work");
        nav::select(*s.tc, ViewFilter::customList, work.id);
        s.settle();
        openContextMenu(s.find("list_" + work.id));
        QVERIFY(chooseMenu("archive"));
        // Archiving runs as a task after the menu entry, so the flag, the filter and the message
        // are each waited for. The open list was the archived one, hence the return to the default
        // list.
        QTRY_VERIFY(s.list(work.id)->isArchived);
        QTRY_COMPARE(s.filter(), ViewFilter::kalmoVessa);
        QTRY_COMPARE(s.messenger->currentText(), QString("已归档清单「Work」"));
        const SnackBar& bar = s.messenger->current();
        QCOMPARE(bar.durationMs, 3000);
        QVERIFY(bar.swipeToDismiss);
        auto* snack = s.messenger->findChild<QWidget*>("archive_list_snackbar");
        QVERIFY(snack && snack->isVisible());
        s.settle();
        QCOMPARE(s.find<QLabel>("nav_archive_badge")->text(), QString("1"));
        QTest::mouseClick(s.messenger->findChild<QPushButton*>("archive_list_undo_btn"), Qt::LeftButton);
        QTRY_VERIFY(!s.list(work.id)->isArchived);
        s.settle();
        QVERIFY(s.find("list_" + work.id));
        // Undo brings the list back but does not open it again, so the default list stays shown
        // and highlighted.
        QCOMPARE(s.filter(), ViewFilter::kalmoVessa);
        QVERIFY(s.nav->listsSection()->defaultTile()->isHighlighted());
    }

    void theArchiveSnackBarSwipesAway() {
        Session s;
        const TodoListModel work = s.addList("Work");
        // Calls the section directly and waits for the task, which puts the snack bar on screen
        // without going through the menu.
        waitForTask(s.nav->listsSection()->archiveList(work.id, "Work"));
        auto* snack = s.messenger->findChild<QWidget*>("archive_list_snackbar");
        QVERIFY(snack);
        const QPoint p = QPoint(20, snack->height() / 2);
        QTest::mousePress(snack, Qt::LeftButton, {}, p);
        // A single move over half the bar's width is enough to dismiss it, and it is gone as soon
        // as the button is released.
        QTest::mouseMove(snack, p + QPoint(snack->width() / 2, 0));
        QTest::mouseRelease(snack, Qt::LeftButton, {}, p + QPoint(snack->width() / 2, 0));
        QVERIFY(!s.messenger->isShowing());
    }

    void defaultListRenamesInPlace_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("typed"); // null: Enter on the text as shown
        QTest::addColumn<bool>("leaveByFocus");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("customized");
        // Enter confirms the shown text as a chosen name even when nothing was typed, so the name
        // in that language is stored and marked as customized. A cleared field goes back to the
        // built-in name, unmarked. Leaving the field keeps a typed name just as Enter does.
        QTest::newRow("enter unchanged zh") << "zh" << QString() << false << QString("岚栖·待做") << true;
        QTest::newRow("enter unchanged en")
            << "en" << QString() << false << QString("KalmoVessa Tasks") << true;
        QTest::newRow("cleared and left")
            << "zh" << QString("") << true << QString("KalmoVessa Tasks") << false;
        QTest::newRow("new name, focus out") << "en" << QString("Inbox") << true << QString("Inbox") << true;
    }
    void defaultListRenamesInPlace() {
        QFETCH(QString, language);
        QFETCH(QString, typed);
        QFETCH(bool, leaveByFocus);
        QFETCH(QString, stored);
        QFETCH(bool, customized);
        Session s(language);
        NavListsSection* lists = s.nav->listsSection();
        openContextMenu(lists->defaultTile());
        QVERIFY(chooseMenu("edit"));
        auto* field = lists->defaultTile()->editor();
        QTRY_VERIFY(field->hasFocus());
        // The whole name starts out selected, so that typing replaces it.
        QCOMPARE(field->selectedText(), field->text());
        // Only a null value leaves the field as it is; the cleared row hands over a string that is
        // not null, so the text is really replaced there.
        if (!typed.isNull()) field->setText(typed);
        if (leaveByFocus)
            s.find("nav_completed_tile")->setFocus();
        else
            QTest::keyClick(field, Qt::Key_Return);
        // Checked without waiting: both Enter and the loss of focus end the renaming at once.
        QVERIFY(!lists->isRenaming());
        auto& names = s.tc->read(defaultListNameProvider);
        QCOMPARE(names.state(), stored);
        QCOMPARE(names.isCustomized(), customized);
    }

    void archiveSectionListsAndDeletesArchivedLists() {
        Session s;
        const TodoListModel a = s.addList("Old");
        const TodoListModel b = s.addList("Older");
        // With nothing archived there is neither a number to show nor anything to expand, but the
        // archive's own tile can still be opened.
        QVERIFY(!s.find("nav_archive_badge")->isVisible());
        QVERIFY(!s.find("nav_archive_expand_btn")->isVisible());
        QTest::mouseClick(s.find("nav_archive_directory_tile"), Qt::LeftButton);
        QCOMPARE(s.filter(), ViewFilter::archived);
        waitForTask(s.tc->read(todoListProvider).archiveList(a.id));
        waitForTask(s.tc->read(todoListProvider).archiveList(b.id));
        s.settle();
        QCOMPARE(s.find<QLabel>("nav_archive_badge")->text(), QString("2"));
        // The row already exists while the section is folded and is merely hidden, which is why it
        // can be looked up here without a null check.
        QVERIFY(!s.find("nav_archived_list_" + a.id)->isVisible());
        QTest::mouseClick(s.find("nav_archive_expand_btn"), Qt::LeftButton);
        QVERIFY(s.find("nav_archived_list_" + a.id)->isVisible());
        QTest::mouseClick(s.find("nav_archived_list_" + a.id), Qt::LeftButton);
        QCOMPARE(s.filter(), ViewFilter::customList);
        QCOMPARE(s.activeList(), std::optional<QString>(a.id));
        s.settle();
        QVERIFY(s.find<NavTile>("nav_archived_list_" + a.id)->isHighlighted());

        // Deleting the open archived list returns to the archive overview.
        s.addTodos({Todo{.title = "old task", .listId = a.id}});
        openContextMenu(s.find("nav_archived_list_" + a.id));
        QVERIFY(chooseMenu("delete"));
        QDialog* d = waitForDialog("confirm_dialog");
        QVERIFY(d);
        QTest::mouseClick(d->findChild<QPushButton*>("confirm_dialog_confirm"), Qt::LeftButton);
        // The open list was an archived one, so its deletion leads to the archive overview and not
        // to the default list, as it would for an active list. Its task is deleted with it.
        QTRY_COMPARE(s.filter(), ViewFilter::archived);
        QCOMPARE(s.activeList(), std::nullopt);
        QVERIFY(s.list(a.id)->isDeleted);
        QVERIFY(s.tc->read(todoProvider).state()[0].isDeleted);

        // Unarchiving the last one removes badge and rows although the section stays expanded.
        s.settle();
        openContextMenu(s.find("nav_archived_list_" + b.id));
        QVERIFY(chooseMenu("unarchive"));
        QTRY_VERIFY(!s.list(b.id)->isArchived);
        s.settle();
        QVERIFY(!s.find("nav_archive_badge")->isVisible());
        // The expanded state is kept even with no archived list left, so it is checked apart from
        // the badge.
        QVERIFY(s.nav->listsSection()->isArchiveExpanded());
        QVERIFY(s.find("list_" + b.id));
    }

    void fixedTilesClearTheListAndView_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<ViewFilter>("filter");
        QTest::newRow("completed") << "nav_completed_tile" << ViewFilter::completed;
        QTest::newRow("recently deleted") << "nav_recently_deleted_tile" << ViewFilter::deleted;
    }
    void fixedTilesClearTheListAndView() {
        QFETCH(QString, key);
        QFETCH(ViewFilter, filter);
        Session s;
        const TodoListModel work = s.addList("Work");
        // Opens a list first, so that there is an active list for the fixed tile to clear, and
        // checks on the way that the click was counted once.
        QTest::mouseClick(s.find("list_" + work.id), Qt::LeftButton);
        QCOMPARE(s.tc->read(listClickCountProvider).state().value(work.id), 1);
        QTest::mouseClick(s.find(key), Qt::LeftButton);
        QCOMPARE(s.filter(), filter);
        QCOMPARE(s.activeList(), std::nullopt);
        QCOMPARE(s.activeView(), std::nullopt);
        s.settle();
        QVERIFY(s.find<NavTile>(key)->isHighlighted());
        // Exactly the clicked tile may be lit: neither the list opened before nor the default
        // list, which also has no list id set.
        QVERIFY(!s.find<NavTile>("list_" + work.id)->isHighlighted());
        QVERIFY(!s.nav->listsSection()->defaultTile()->isHighlighted());
    }
};

// Creates the application object, runs the slots and returns the number of failures. Since the
// class with Q_OBJECT stands in a .cpp file, the generated moc code has to be included after it.
QTEST_MAIN(TestSystemNav)
#include "tst_system_nav.moc"
