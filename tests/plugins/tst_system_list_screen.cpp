#include "core/theme_data.h"
#include "platform/clock.h"
#include "platform/haptics.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/system_list_plugin.h"
#include "plugins/todo_list/system_list_screen.h"
#include "plugins/todo_list/task_details_dialog.h"
#include "plugins/todo_list/task_list_model.h"
#include "plugins/todo_list/task_list_view.h"
#include "plugins/todo_list/task_title_editor.h"
#include "providers/calendar_provider.h"
#include "providers/completed_summary_provider.h"
#include "providers/font_settings_provider.h"
#include "providers/general_settings_provider.h"
#include "providers/locale_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "providers/view_state_provider.h"
#include "providers/workspace_page_controller.h"
#include "services/secure_storage_service.h"
#include "support/accessibility_events.h"
#include "widgets/accessible_roles.h"
#include "support/test_env.h"
#include "utils/save_chain.h"

#include <QAccessible>
#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCharFormat>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QToolTip>

using namespace kv;

namespace {

/// The interface of `popup` among the application's accessible children, if it is there.
QAccessibleInterface* popupOnTheBus(QObject* popup) {
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    for (int i = 0; app && i < app->childCount(); ++i)
        if (QAccessibleInterface* child = app->child(i); child && child->object() == popup) {
            return app->indexOfChild(child) == i ? child : nullptr;
        }
    return nullptr;
}

/// Whether a reader walking down from `root` reaches `target`, and walking up from it finds each
/// step among its parent's children.
bool onTheTree(QWidget* root, QObject* target) {
    const std::function<bool(QAccessibleInterface*, int)> reaches = [&](QAccessibleInterface* a, int depth) {
        if (!a || depth > 40) return false;
        if (a->object() == target) return true;
        for (int i = 0; i < a->childCount(); ++i)
            if (reaches(a->child(i), depth + 1)) return true;
        return false;
    };
    if (!reaches(QAccessible::queryAccessibleInterface(root), 0)) return false;
    for (QAccessibleInterface* up = QAccessible::queryAccessibleInterface(target); up && up->object() != root;
         up = up->parent()) {
        QAccessibleInterface* parent = up->parent();
        if (!parent || parent->indexOfChild(up) < 0) return false;
    }
    return true;
}

/// One start of the application's task list over a workspace folder: a container, the screen
/// inside a window with the snack-bar messenger.
struct Session {
    test::TestContainer tc;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    SystemListScreen* screen = nullptr;
    ScaffoldMessenger* messenger = nullptr;

    explicit Session(const QString& language = QStringLiteral("zh")) {
        // The picker's days name their holidays from the built-in table; nothing is downloaded.
        tc->overrideWith(holidaySourcesProvider, [](Ref&) {
            const QString nowhere = QStringLiteral("http://127.0.0.1:9");
            return std::make_unique<ValueNotifier<HolidaySources>>(
                HolidaySources{nowhere + "/m1/", nowhere + "/m2/", nowhere, 0.01});
        });
        tc->read(localeProvider).setLocale(language);
        tc->read(timeScaleProvider).setFactor(0.1);
        window->resize(640, 720);
        auto* plugin = new SystemListPlugin;
        QWidget* built = plugin->build(*tc, window.get());
        delete plugin;
        screen = qobject_cast<SystemListScreen*>(built);
        screen->setGeometry(0, 0, 640, 720);
        messenger = new ScaffoldMessenger(window.get(), &tc->read(timeScaleProvider));
        rootScaffoldMessengerKey.attach(messenger);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTRY_VERIFY(tc->read(todoProvider).isLoaded());
        QCoreApplication::processEvents();
    }
    ~Session() {
        window.reset();
        // A save still on its way would land in the next test's fresh folder (as a task that test
        // never added): every write ends before the folder is handed on.
        tc->read(saveChainsProvider).flushAll(10000);
        tc.container.reset();
    }
    TodoNotifier& store() { return tc->read(todoProvider); }
    TaskListModel* model() { return screen->model(); }
    TaskListView* view() { return screen->view(); }
    /// The keyboard on the list, `id`'s row current, and the row's menu opened by the Menu key;
    /// null when no menu opened.
    /// Opens the row's menu by the menu key; with `entry`, moves its highlight there by Down.
    QMenu* openRowMenu(const QString& id, const QString& entry = {}) {
        view()->setFocus(Qt::TabFocusReason);
        if (!QTest::qWaitFor([&] { return view()->hasFocus(); })) return nullptr;
        view()->setCurrentTask(id);
        QTest::keyClick(view(), Qt::Key_Menu);
        QMenu* menu = nullptr;
        (void)QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); });
        if (!menu || entry.isEmpty()) return menu;
        QAction* wanted = menu->findChild<QAction*>(entry);
        if (!wanted) return nullptr;
        for (int steps = 0; menu->activeAction() != wanted; ++steps) {
            if (steps > menu->actions().size()) return nullptr;
            QTest::keyClick(menu, Qt::Key_Down);
        }
        return menu;
    }
    /// Waits until the list has scrolled an opened tile or row into view.
    void settleScrollIntoView() {
        QCoreApplication::processEvents(); // the scroll starts on the next turn of the event loop
        const auto scrolling = [this] {
            for (auto* a : screen->findChildren<QPropertyAnimation*>())
                if (a->targetObject() == view()->verticalScrollBar() && a->state() == QAbstractAnimation::Running)
                    return true;
            return false;
        };
        QTRY_VERIFY(!scrolling());
    }
    QStringList shownTitles() {
        QStringList out;
        for (const Todo& t : model()->tasks())
            out << t.title;
        return out;
    }
    void click(const QString& key, Qt::MouseButton button = Qt::LeftButton) {
        const QRect r = view()->controlRect(key);
        QVERIFY2(r.isValid(), qPrintable(key));
        QTest::mouseClick(view()->viewport(), button, {}, r.center());
    }
    /// Drags a row sideways by `dx` with the mouse, in small steps, and lets go after the pointer
    /// rested `restMs` (so the release carries no speed when it is 100 ms or more).
    void drag(const QString& taskId, int dx, int restMs = 200, bool release = true) {
        const QRect r = view()->taskRowRect(taskId);
        QVERIFY(r.isValid());
        const QPoint start(r.left() + r.width() / 3, r.center().y());
        QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, start);
        const int step = dx < 0 ? -4 : 4;
        int x = 0;
        while (x != dx) {
            x = std::abs(dx - x) < 4 ? dx : x + step;
            QTest::mouseMove(view()->viewport(), start + QPoint(x, 0));
        }
        dragEnd = start + QPoint(dx, 0);
        if (release) QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, dragEnd, restMs);
    }
    QPoint dragEnd;
    /// Drags a task's leading circle up or down by `dy` and lets go.
    void dragCircle(const QString& taskId, int dy) {
        const QRect c = view()->controlRect(QStringLiteral("todo_leading_circle_") + taskId);
        QVERIFY(c.isValid());
        const QPoint start = c.center();
        QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, start);
        const int step = dy < 0 ? -4 : 4;
        int y = 0;
        while (y != dy) {
            y = std::abs(dy - y) < 4 ? dy : y + step;
            QTest::mouseMove(view()->viewport(), start + QPoint(0, y));
        }
        QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, start + QPoint(0, dy), 200);
    }
    QDialog* confirmDialog() { return window->findChild<QDialog*>(QStringLiteral("confirm_dialog")); }
    void hover(const QString& taskId) {
        const QRect r = view()->taskRowRect(taskId);
        QVERIFY(r.isValid());
        QTest::mouseMove(view()->viewport(), r.center());
        QTRY_COMPARE(view()->hoveredTaskId(), std::optional<QString>(taskId));
    }
    Todo add(const QString& title, TodoChanges changes = {}) {
        Todo t;
        bool done = false;
        [](TodoNotifier& s, QString title, Todo* out, bool* done) -> QCoro::Task<> {
            *out = co_await s.addTodo(title, {.insertAtTop = false});
            *done = true;
        }(store(), title, &t, &done);
        if (!QTest::qWaitFor([&] { return done; })) qFatal("addTodo did not finish");
        if (changes.title || changes.priority || changes.dueDate || changes.taskTime) {
            const Todo updated = t.copyWith(changes);
            store().updateTodo(updated);
            t = updated;
        }
        if (!QTest::qWaitFor([&] { return model()->rowOfTask(t.id) >= 0; })) qFatal("task not shown");
        return t;
    }
    std::optional<Todo> stored(const QString& id) {
        for (const Todo& t : store().state())
            if (t.id == id) return t;
        return std::nullopt;
    }
    /// Stores `changes` on a task and waits until the store holds them.
    void change(const Todo& t, const TodoChanges& changes) {
        const Todo updated = stored(t.id)->copyWith(changes);
        store().updateTodo(updated);
        if (!QTest::qWaitFor([&] {
                const auto now = stored(t.id);
                return now && now->isCompleted == updated.isCompleted &&
                       now->isDeleted == updated.isDeleted && now->listId == updated.listId;
            }))
            qFatal("update did not land");
    }
    /// Waits until the tasks file holds exactly these titles, in order.
    void waitForStoredTitles(const QStringList& titles) {
        QTRY_VERIFY_WITH_TIMEOUT(storedTitles() == titles, 5000);
    }
    QStringList storedTitles() {
        QStringList out;
        QFile f(tc->read(secureStorageProvider).filePathFor(TodoNotifier::kFileName));
        if (!f.open(QIODevice::ReadOnly)) return out;
        try {
            const QString text =
                SecureStorageService::decryptLine(f.readAll().trimmed(), QStringLiteral("screen-test"));
            for (const Todo& t : Todo::decodeList(text.toStdString()))
                out << t.title;
        } catch (...) {
        }
        return out;
    }
};

/// Types text key by key, as a keyboard (or an input method committing a character) does.
void typeText(QWidget* field, const QString& text) {
    for (const QChar ch : text) {
        QTest::sendKeyEvent(QTest::Press, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

void typeAndEnter(QWidget* field, const QString& text) {
    typeText(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace

/// Watches every frame of the rows: whether one showed the empty card before the store had loaded.
class EmptyCardWatch : public QObject {
public:
    explicit EmptyCardWatch(const TaskListModel* model) : m_model(model) {}
    int frames = 0;
    int falseEmptyFrames = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::Paint) return false;
        ++frames;
        // The store holds tasks: an empty row that is not the neutral loading blank is false.
        if (m_model->emptyRow() >= 0 && !m_model->isLoading()) ++falseEmptyFrames;
        return false;
    }

private:
    const TaskListModel* m_model;
};

Q_DECLARE_METATYPE(kv::CompletionPhase)

class TestSystemListScreen : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        test::setTestStorageFolder(m_dir.path(), QStringLiteral("screen-test"));
    }

    void freshStartShowsTitleAndEmptyCard_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("empty");
        QTest::newRow("zh") << "zh" << QStringLiteral("岚栖·待做") << QStringLiteral("暂无待做任务");
        QTest::newRow("en") << "en"
                            << "KalmoVessa Tasks"
                            << "No tasks yet";
    }
    void noEmptyCardWhileTheStoredTasksLoad() {
        {
            QList<Todo> stored;
            for (int i = 0; i < 10000; ++i)
                stored << Todo{.title = QStringLiteral("stored %1").arg(i)};
            SecureStorageService storage(m_dir.path(), QStringLiteral("screen-test"));
            SecureStorageService::writeFileSync(storage.access(TodoNotifier::kFileName),
                                                Todo::encodeList(stored));
        }
        test::TestContainer tc;
        QWidget window;
        window.resize(640, 720);
        auto* plugin = new SystemListPlugin;
        auto* screen = qobject_cast<SystemListScreen*>(plugin->build(*tc, &window));
        delete plugin;
        screen->setGeometry(0, 0, 640, 720);
        // Until the store has loaded: the empty row keeps its place but says nothing.
        QVERIFY(!tc->read(todoProvider).isLoaded());
        QVERIFY(screen->model()->isLoading());
        QVERIFY(screen->model()->emptyRow() >= 0);
        QCOMPARE(screen->model()->data(screen->model()->index(screen->model()->emptyRow()), Qt::DisplayRole),
                 QVariant(QString()));
        EmptyCardWatch watch(screen->model());
        screen->view()->viewport()->installEventFilter(&watch);
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(screen->model()->tasks().size(), 10000, 20000);
        QCoreApplication::processEvents();
        QVERIFY(watch.frames > 0);
        QCOMPARE(watch.falseEmptyFrames, 0);
        screen->view()->viewport()->removeEventFilter(&watch);
    }

    void freshStartShowsTitleAndEmptyCard() {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, empty);
        Session s(language);
        auto* label = s.screen->findChild<QLabel*>("todolist_title_clickable");
        QVERIFY(label);
        QCOMPARE(label->text(), title);
        const int row = s.model()->emptyRow();
        QVERIFY(row >= 0);
        QCOMPARE(s.model()->data(s.model()->index(row)).toString(), empty);
        QVERIFY(s.view()->visualRect(s.model()->index(row)).intersects(s.view()->viewport()->rect()));
    }

    void longPasteIsCutAndSaid_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("pasted");
        QTest::addColumn<QString>("said");
        const int max = TaskTitleEditor::kMaxPastedChars;
        QTest::newRow("20 MB, zh") << "zh" << "" << (20 << 20)
                                   << QStringLiteral("粘贴的文字太长，只放入了前 %1 个字").arg(max);
        QTest::newRow("after typed text, en")
            << "en" << "call " << 3 * max
            << QStringLiteral("The pasted text was too long: only its first %1 characters went in").arg(max - 5);
        QTest::newRow("fits") << "en" << "" << max << QString();
    }
    void longPasteIsCutAndSaid() {
        QFETCH(QString, language);
        QFETCH(QString, typed);
        QFETCH(int, pasted);
        QFETCH(QString, said);
        Session s(language);
        auto* plus = s.screen->findChild<QToolButton*>("todolist_add_top_button");
        QVERIFY(plus);
        QTest::mouseClick(plus, Qt::LeftButton);
        auto* field = s.screen->findChild<TaskTitleEditor*>("add_tile_top");
        QVERIFY(field);
        QTRY_VERIFY(field->hasFocus());
        typeText(field, typed);
        // A word and a wide character over and over, so that a cut can fall on either.
        QString text;
        text.reserve(pasted);
        while (text.size() < pasted)
            text += QStringLiteral("milk 牛奶 \U0001F95B ");
        text.truncate(pasted);
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        // The field takes what it holds, from the start of the paste, and says how much when it cut.
        const int room = TaskTitleEditor::kMaxPastedChars - int(typed.size());
        QString expected = typed + text.left(std::min<int>(room, pasted));
        if (expected.size() < typed.size() + pasted && expected.back().isHighSurrogate()) expected.chop(1);
        QCOMPARE(field->text().size(), expected.size());
        QVERIFY(field->text() == expected);
        if (said.isEmpty()) {
            QVERIFY(!s.messenger->isShowing());
        } else {
            QTRY_VERIFY(s.messenger->isShowing());
            QCOMPARE(s.messenger->currentText(), said);
        }
        // The clipboard keeps the whole text.
        QCOMPARE(QGuiApplication::clipboard()->text().size(), pasted);
    }

    void headerPlusAddsAtTopAndKeepsTheFieldFocused() {
        {
            Session s;
            auto* plus = s.screen->findChild<QToolButton*>("todolist_add_top_button");
            QVERIFY(plus && plus->isVisible());
            QTest::mouseClick(plus, Qt::LeftButton);
            auto* field = s.screen->findChild<TaskTitleEditor*>("add_tile_top");
            QVERIFY(field);
            QVERIFY(!field->hasFocus());
            QTRY_VERIFY(field->hasFocus());
            QCOMPARE(s.model()->emptyRow(), -1); // the open tile replaces the empty card

            typeAndEnter(field, QStringLiteral("买牛奶 下午3点"));
            QTRY_COMPARE(s.model()->tasks().size(), 1);
            const Todo t = s.model()->tasks().first();
            QCOMPARE(t.title, QStringLiteral("买牛奶 下午3点"));
            QCOMPARE(t.taskTime, std::optional<QString>(QStringLiteral("下午3点")));
            QCOMPARE(s.model()->rowOfTask(t.id), 1); // right below the tile at the top
            const TaskRowContent* c = s.model()->contentAt(s.model()->rowOfTask(t.id));
            QCOMPARE(c->shownTitle, QStringLiteral("买牛奶"));
            QCOMPARE(c->timeText, std::optional<QString>(QStringLiteral("下午3点")));
            QVERIFY(s.view()->controlRect("todo_time_badge_" + t.id).isValid());
            QCOMPARE(field->text(), QString());
            QTRY_VERIFY(field->hasFocus());
            QVERIFY(s.screen->isAdding());

            typeAndEnter(field, QStringLiteral("second"));
            QTRY_COMPARE(s.shownTitles(), QStringList({"second", QStringLiteral("买牛奶 下午3点")}));
            s.waitForStoredTitles({"second", QStringLiteral("买牛奶 下午3点")});
        }
        Session again;
        QTRY_COMPARE(again.shownTitles(), QStringList({"second", QStringLiteral("买牛奶 下午3点")}));
        QCOMPARE(again.model()->tasks().last().taskTime, std::optional<QString>(QStringLiteral("下午3点")));
    }

    // A task added by Enter in the add field, which empties and keeps the keyboard, is heard once
    // by its title, in the person's language, after it was stored; an empty Enter adds nothing
    // and says nothing.
    void addingByEnterIsHeard_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("said");
        QTest::newRow("en") << "en" << "Added task: Buy milk";
        QTest::newRow("zh") << "zh" << QStringLiteral("已添加待办: Buy milk");
    }
    void addingByEnterIsHeard() {
        QFETCH(QString, language);
        QFETCH(QString, said);
        ensureAccessibleRoles();
        Session s(language);
        s.add(QStringLiteral("existing"));
        auto* plus = s.screen->findChild<QToolButton*>("todolist_add_bottom_button");
        QVERIFY(plus);
        QTRY_VERIFY(plus->isVisible());
        plus->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(plus->hasFocus());
        QTest::keyClick(plus, Qt::Key_Space);
        QPointer<TaskTitleEditor> field;
        QTRY_VERIFY((field = s.screen->addField()) && field->hasFocus());
        test::AccessibilityEvents heard;
        const auto alerts = [&] {
            QStringList out;
            for (const auto& e : heard.events()) {
                if (e.type != QAccessible::ObjectShow || !e.object) continue;
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(e.object);
                if (a && a->role() == QAccessible::AlertMessage) out << e.name;
            }
            return out;
        };
        typeAndEnter(field, QStringLiteral("Buy milk"));
        QTRY_COMPARE(s.shownTitles(), QStringList({"existing", "Buy milk"}));
        QTRY_COMPARE(alerts(), QStringList{said});
        QVERIFY(field && field->hasFocus());
        QVERIFY(field->text().isEmpty());
        heard.clear();
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(!s.screen->isAdding());
        QCOMPARE(alerts(), QStringList());
        QCOMPARE(s.store().state().size(), 2);
        // Told once: the task gone, the channel going out of sight and coming back tells nothing
        // again, each time.
        const auto added = std::find_if(s.store().state().begin(), s.store().state().end(),
                                        [](const Todo& t) { return t.title == QLatin1String("Buy milk"); });
        QVERIFY(added != s.store().state().end());
        const Todo buyMilk = *added;
        s.change(buyMilk, {.isDeleted = true});
        QTRY_COMPARE(s.shownTitles(), QStringList{"existing"});
        for (int round = 0; round < 2; ++round) {
            s.screen->hide();
            QCoreApplication::processEvents();
            s.screen->show();
            QTRY_VERIFY(s.screen->isVisible());
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
        }
        QCOMPARE(alerts(), QStringList());
    }

    void bottomPlusAppendsInOrderAndClosesOnLeaving() {
        Session s;
        s.add(QStringLiteral("existing"));
        auto* plus = s.screen->findChild<QToolButton*>("todolist_add_bottom_button");
        QVERIFY(plus);
        QTRY_VERIFY(plus->isVisible());
        QTRY_VERIFY(!plus->visibleRegion().isEmpty()); // below the card, not clipped away
        QTest::mouseClick(plus, Qt::LeftButton);
        QPointer<TaskTitleEditor> field = s.screen->findChild<TaskTitleEditor*>("add_tile_bottom");
        QVERIFY(field);
        QTRY_VERIFY(field->hasFocus());
        typeAndEnter(field, "a");
        QTRY_COMPARE(s.shownTitles(), QStringList({"existing", "a"}));
        QTRY_VERIFY(field->hasFocus());
        typeAndEnter(field, "b");
        QTRY_COMPARE(s.shownTitles(), QStringList({"existing", "a", "b"}));
        QCOMPARE(s.model()->addTileRow(), 3);

        // Text typed, then a click elsewhere: added, tile closed.
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, "c");
        QTest::mouseClick(s.screen->findChild<QLabel*>("todolist_title_clickable"), Qt::LeftButton);
        QTRY_COMPARE(s.shownTitles(), QStringList({"existing", "a", "b", "c"}));
        QTRY_VERIFY(!s.screen->isAdding());

        // An empty tile closes without a task, both on Enter and on leaving.
        QTest::mouseClick(plus, Qt::LeftButton);
        field = s.screen->addField();
        QVERIFY(field);
        QCOMPARE(field->objectName(), QStringLiteral("add_tile_bottom"));
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, "   ");
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!s.screen->isAdding());
        QTest::mouseClick(plus, Qt::LeftButton);
        field = s.screen->addField();
        QVERIFY(field);
        QCOMPARE(field->objectName(), QStringLiteral("add_tile_bottom"));
        QTRY_VERIFY(field->hasFocus());
        QTest::mouseClick(s.screen->findChild<QLabel*>("todolist_title_clickable"), Qt::LeftButton);
        QTRY_VERIFY(!s.screen->isAdding());
        QTest::qWait(50);
        QCOMPARE(s.store().state().size(), 4);
    }

    void inlineEditing() {
        Session s;
        const Todo t = s.add(QStringLiteral("原标题 9:00"));
        QCOMPARE(t.taskTime, std::optional<QString>(QStringLiteral("9:00")));

        // Blanks and Enter: unchanged title, the edit ends and the add tile opens focused.
        s.click("todo_title_" + t.id);
        QTRY_VERIFY(s.screen->editField() && s.screen->editField()->hasFocus());
        QCOMPARE(s.screen->editField()->text(), t.title);
        s.screen->editField()->selectAll();
        typeAndEnter(s.screen->editField(), "   ");
        QVERIFY(!s.screen->editingTodoId());
        QVERIFY(s.screen->isAdding());
        auto* field = s.screen->findChild<TaskTitleEditor*>("add_tile_top");
        QVERIFY(field);
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(s.store().state().first().title, t.title);

        // A new title naming two times: both highlighted, no time badge; the time read from the old
        // title is read again (none for two times).
        s.click("todo_title_" + t.id);
        QTRY_VERIFY(s.screen->editField() && s.screen->editField()->hasFocus());
        QVERIFY(!s.screen->isAdding()); // leaving the add field closed the empty tile
        s.screen->editField()->selectAll();
        typeAndEnter(s.screen->editField(), QStringLiteral("开会 9:00 和 14:00"));
        QTRY_COMPARE(s.store().state().first().title, QStringLiteral("开会 9:00 和 14:00"));
        QCOMPARE(s.store().state().first().taskTime, std::nullopt);
        QTRY_COMPARE(s.model()->tasks().first().title, QStringLiteral("开会 9:00 和 14:00"));
        const TaskRowContent* c = s.model()->contentAt(s.model()->rowOfTask(t.id));
        QCOMPARE(c->highlightedTimes.size(), 2);
        QCOMPARE(c->timeText, std::nullopt);
        QVERIFY(!s.view()->controlRect("todo_time_badge_" + t.id).isValid());

        // In the recycle bin a tap on the title restores the task instead of editing it.
        s.store().deleteTodo(t.id);
        s.tc->read(viewFilterProvider).set(ViewFilter::deleted);
        QTRY_COMPARE(s.model()->tasks().size(), 1);
        s.click("todo_title_" + t.id);
        QTRY_VERIFY(!s.store().state().first().isDeleted);
        QVERIFY(!s.screen->editingTodoId());
    }

    // A field whose text comes to wrap (or stops wrapping) while it is typed in keeps every line in
    // sight: the row and the field grow and shrink together.
    void fieldsFollowTheLinesTyped_data() {
        QTest::addColumn<bool>("addTile");
        QTest::addColumn<QString>("language");
        QTest::newRow("inline edit, en") << false << QStringLiteral("en");
        QTest::newRow("add tile, en") << true << QStringLiteral("en");
        QTest::newRow("inline edit, zh") << false << QStringLiteral("zh");
        QTest::newRow("add tile, zh") << true << QStringLiteral("zh");
    }
    void fieldsFollowTheLinesTyped() {
        QFETCH(bool, addTile);
        QFETCH(QString, language);
        // The look the program runs with: its font (whose families end with the ideograph font)
        // and its style sheet.
        const QFont previousFont = QApplication::font();
        const auto restore = qScopeGuard([previousFont] {
            qApp->setStyleSheet(QString());
            QApplication::setFont(previousFont);
        });
        const ThemeData theme = getThemeData(QStringLiteral("light"), FontSettingsState{});
        QApplication::setFont(theme.font(previousFont, 1.0));
        qApp->setStyleSheet(theme.styleSheet(1.0));
        Session s(language);
        const Todo t = s.add(QStringLiteral("short"));
        s.add(QStringLiteral("below"));
        TaskTitleEditor* field = nullptr;
        if (addTile) {
            QTest::mouseClick(s.screen->findChild<QToolButton*>("todolist_add_top_button"), Qt::LeftButton);
            QTRY_VERIFY((field = s.screen->findChild<TaskTitleEditor*>("add_tile_top")) && field->hasFocus());
        } else {
            s.click("todo_title_" + t.id);
            QTRY_VERIFY((field = s.screen->editField()) && field->hasFocus());
            field->moveCursor(QTextCursor::End);
        }
        const int oneLine = field->contentHeight();
        const auto fits = [&] {
            const int row = addTile ? s.model()->addTileRow() : s.model()->rowOfTask(t.id);
            const QRect rowRect = s.view()->visualRect(s.model()->index(row));
            return field->height() >= field->contentHeight() && rowRect.contains(field->geometry()) &&
                   field->verticalScrollBar()->value() == 0;
        };
        // Key by key with the events in between handled, as a person types.
        for (const QChar ch : QStringLiteral(" and more words").repeated(12)) {
            typeText(field, QString(ch));
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY(field->contentHeight() > oneLine);
        QTRY_VERIFY(fits());
        // Back to one line.
        for (int i = 0; i < 15 * 12; ++i) {
            QTest::keyClick(field, Qt::Key_Backspace);
            QCoreApplication::processEvents();
        }
        QTRY_COMPARE(field->contentHeight(), oneLine);
        QTRY_VERIFY(fits());
        QTRY_COMPARE(field->height(), oneLine);
    }

    // A long title opened for editing with F2 shows every wrapped line from its first letter: the
    // field does not scroll sideways, and no line starts left of the field's text area.
    void aLongTitleOpensWithEveryLineWhole_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::newRow("en") << "en"
                            << "Prepare the quarterly planning review with the whole team and send the minutes "
                               "to everyone who could not attend the meeting on Thursday afternoon";
        QTest::newRow("zh") << "zh"
                            << QStringLiteral("整理季度计划评审的全部材料并在周四下午会议之后把会议纪要发给所有没能参加"
                                              "会议的同事以及合作伙伴和项目负责人");
    }
    void aLongTitleOpensWithEveryLineWhole() {
        QFETCH(QString, language);
        QFETCH(QString, title);
        // The look the program runs with: its font and its style sheet.
        const QFont previousFont = QApplication::font();
        const auto restore = qScopeGuard([previousFont] {
            qApp->setStyleSheet(QString());
            QApplication::setFont(previousFont);
        });
        const ThemeData theme = getThemeData(QStringLiteral("light"), FontSettingsState{});
        QApplication::setFont(theme.font(previousFont, 1.0));
        qApp->setStyleSheet(theme.styleSheet(1.0));
        Session s(language);
        const Todo t = s.add(title);
        const int row = s.model()->rowOfTask(t.id);
        QVERIFY(row >= 0);
        s.view()->setFocus(Qt::TabFocusReason);
        s.view()->setCurrentIndex(s.model()->index(row));
        QTest::keyClick(s.view(), Qt::Key_F2);
        TaskTitleEditor* field = nullptr;
        QTRY_VERIFY((field = s.screen->editField()) && field->hasFocus());
        QCOMPARE(field->text(), title);
        QTRY_VERIFY(field->document()->firstBlock().layout()->lineCount() > 1);
        QCoreApplication::processEvents();
        QCOMPARE(field->horizontalScrollBar()->value(), 0);
        const QTextLayout* layout = field->document()->firstBlock().layout();
        const int room = field->viewport()->width();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            QVERIFY2(line.x() >= 0 && line.naturalTextWidth() <= room,
                     qPrintable(QStringLiteral("line %1 at %2, %3 wide in %4")
                                    .arg(i)
                                    .arg(line.x())
                                    .arg(line.naturalTextWidth())
                                    .arg(room)));
        }
        // What the field shows at its left edge is the text of every line, not the row behind it:
        // the field's own rendering starts each line inside its viewport.
        QVERIFY(QRect(QPoint(), field->viewport()->size())
                    .contains(field->cursorRect(QTextCursor(field->document())).topLeft()));
    }

    void clickWithTheAddTileOpenReachesThePressedRow_data() {
        QTest::addColumn<bool>("bottomTile");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("copy");
        QTest::addColumn<int>("holdMs");
        for (const bool bottom : {false, true}) {
            const char* tile = bottom ? "bottom tile" : "top tile";
            for (const int target : {0, 2, 4})
                QTest::newRow(qPrintable(QStringLiteral("%1, title %2").arg(tile).arg(target)))
                    << bottom << target << false << 0;
            QTest::newRow(qPrintable(QStringLiteral("%1, slow click on title 2").arg(tile)))
                << bottom << 2 << false << 30; // shorter than a long press
            QTest::newRow(qPrintable(QStringLiteral("%1, copy 2").arg(tile))) << bottom << 2 << true << 0;
            QTest::newRow(qPrintable(QStringLiteral("%1, copy 4").arg(tile))) << bottom << 4 << true << 0;
        }
    }
    void clickWithTheAddTileOpenReachesThePressedRow() {
        QFETCH(bool, bottomTile);
        QFETCH(int, target);
        QFETCH(bool, copy);
        QFETCH(int, holdMs);
        Session s("en");
        QList<Todo> tasks;
        for (int i = 0; i < 5; ++i)
            tasks << s.add(QStringLiteral("task %1").arg(i));
        s.screen->openAddTile(bottomTile ? AddPosition::bottom : AddPosition::top);
        QTRY_VERIFY(s.screen->addField() && s.screen->addField()->hasFocus());
        s.settleScrollIntoView();
        const Todo& t = tasks.at(target);
        s.view()->scrollTo(s.model()->index(s.model()->rowOfTask(t.id)));
        QTest::qWait(20);
        s.hover(t.id);
        const QString key = (copy ? "todo_hover_copy_btn_" : "todo_title_") + t.id;
        const QRect r = s.view()->controlRect(key);
        QVERIFY(r.isValid());
        QGuiApplication::clipboard()->setText("other");
        // A slow click stays far shorter than a long press, however late the release comes.
        if (holdMs > 0) s.tc->read(timeScaleProvider).setFactor(1);
        QTest::mousePress(s.view()->viewport(), Qt::LeftButton, {}, r.center());
        QTest::qWait(holdMs);
        QTest::mouseRelease(s.view()->viewport(), Qt::LeftButton, {}, r.center());
        QTRY_VERIFY(!s.screen->isAdding()); // the empty tile closed on leaving
        if (copy) {
            QCOMPARE(QGuiApplication::clipboard()->text(), t.title);
            QVERIFY(!s.screen->editingTodoId());
        } else {
            QCOMPARE(s.screen->editingTodoId(), std::optional<QString>(t.id));
            QTRY_VERIFY(s.screen->editField() && s.screen->editField()->hasFocus());
            QCOMPARE(s.screen->editField()->text(), t.title);
        }
    }

    void keyboardOnly() {
        Session s("en");
        QList<Todo> tasks;
        for (const char* title : {"first", "second", "third", "fourth"})
            tasks << s.add(QString::fromLatin1(title));
        auto* plus = s.screen->findChild<QToolButton*>("todolist_add_top_button");
        plus->setFocus(Qt::TabFocusReason);
        QTest::keyClick(plus, Qt::Key_Tab);
        QTRY_VERIFY(s.view()->hasFocus());
        QCOMPARE(s.view()->currentTaskId(), std::optional<QString>(tasks[0].id));
        QTest::keyClick(s.view(), Qt::Key_Down);
        QTest::keyClick(s.view(), Qt::Key_Down);
        QCOMPARE(s.view()->currentTaskId(), std::optional<QString>(tasks[2].id));

        // Enter edits the current title; Enter again stores it (and opens the add tile).
        QTest::keyClick(s.view(), Qt::Key_Return);
        QTRY_VERIFY(s.screen->editField() && s.screen->editField()->hasFocus());
        QCOMPARE(s.screen->editingTodoId(), std::optional<QString>(tasks[2].id));
        s.screen->editField()->selectAll();
        typeAndEnter(s.screen->editField(), "third renamed");
        QTRY_COMPARE(s.store().state().at(2).title, QStringLiteral("third renamed"));
        QTRY_VERIFY(s.screen->addField() && s.screen->addField()->hasFocus());

        // Escape in the add tile with text typed: nothing added, the list keeps the keyboard.
        typeText(s.screen->addField(), "not added");
        QTest::keyClick(s.screen->addField(), Qt::Key_Escape);
        QVERIFY(!s.screen->isAdding());
        QTRY_VERIFY(s.view()->hasFocus());
        QTest::qWait(30);
        QCOMPARE(s.store().state().size(), 4);

        // Escape in the title editor keeps the stored title.
        s.view()->setCurrentTask(tasks[1].id);
        QTest::keyClick(s.view(), Qt::Key_F2);
        QTRY_VERIFY(s.screen->editField() && s.screen->editField()->hasFocus());
        typeText(s.screen->editField(), " changed");
        QTest::keyClick(s.screen->editField(), Qt::Key_Escape);
        QVERIFY(!s.screen->editingTodoId());
        QTRY_VERIFY(s.view()->hasFocus());
        QCOMPARE(s.view()->currentTaskId(), std::optional<QString>(tasks[1].id));
        QTest::qWait(30);
        QCOMPARE(s.store().state().at(1).title, QStringLiteral("second"));

        // Shift+F10 opens the menu of the current row; its priority entries set the priority.
        QTest::keyClick(s.view(), Qt::Key_F10, Qt::ShiftModifier);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
        QCOMPARE(menu->objectName(), QStringLiteral("task_row_menu"));
        auto* high = menu->findChild<QAction*>(QStringLiteral("task_row_menu_priority_high"));
        QVERIFY(high);
        high->trigger();
        menu->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QTRY_COMPARE(s.store().state().at(1).priority, Priority::high);
        s.view()->setFocus();

        // Home and End jump; Control+C copies the current row.
        QTRY_VERIFY(s.view()->hasFocus());
        QTest::keyClick(s.view(), Qt::Key_End);
        QCOMPARE(s.view()->currentTaskId(), std::optional<QString>(tasks[3].id));
        QTest::keyClick(s.view(), Qt::Key_Home);
        QCOMPARE(s.view()->currentTaskId(), std::optional<QString>(tasks[0].id));
        QGuiApplication::clipboard()->setText("other");
        QTest::keyClick(s.view(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("first"));
    }

    void everyRowActionIsReachableFromTheKeyboard() {
        Session s("en");
        const Todo first = s.add(QStringLiteral("first"));
        const Todo second = s.add(QStringLiteral("second"));
        // The menu key lists the row's actions, each in the person's words.
        QMenu* menu = s.openRowMenu(first.id);
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), QStringLiteral("task_row_menu"));
        QStringList keys;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) keys << (a->menu() ? a->menu()->objectName() : a->objectName());
        QCOMPARE(keys, (QStringList{"task_row_menu_complete", "task_row_menu_details", "task_row_menu_time",
                                    "task_row_menu_due", "task_row_menu_priority", "task_row_menu_list",
                                    "task_row_menu_copy", "task_row_menu_delete"}));
        QVERIFY(menu->actions().first()->text().startsWith(QStringLiteral("Complete")));
        // A submenu, once open, is heard by the entry that opened it.
        for (const auto& [key, title] : {std::pair{"task_row_menu_priority", "Priority"},
                                         std::pair{"task_row_menu_list", "Move to list"}}) {
            auto* sub = menu->findChild<QMenu*>(QLatin1String(key));
            QVERIFY(sub);
            QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(sub);
            QVERIFY(heard);
            QCOMPARE(heard->text(QAccessible::Name), QString::fromUtf8(title));
        }
        // A reader hears each entry by its name, and the key that does the same on the row apart
        // as its shortcut.
        QAccessibleInterface* items = QAccessible::queryAccessibleInterface(menu);
        QVERIFY(items);
        const QMap<QString, QString> keysOf{{"task_row_menu_complete", "Space"},
                                            {"task_row_menu_details", "Alt+Return"},
                                            {"task_row_menu_copy", "Ctrl+C"},
                                            {"task_row_menu_delete", "Del"}};
        QCOMPARE(items->childCount(), menu->actions().size());
        for (int i = 0; i < menu->actions().size(); ++i) {
            const QAction* a = menu->actions().at(i);
            if (a->isSeparator()) continue;
            const QString name = items->child(i)->text(QAccessible::Name);
            QVERIFY2(!name.contains(QLatin1Char('\t')) && !name.isEmpty(), qPrintable(name));
            if (!keysOf.contains(a->objectName())) continue;
            QCOMPARE(items->child(i)->text(QAccessible::Accelerator), keysOf[a->objectName()]);
        }
        QCOMPARE(items->child(0)->text(QAccessible::Name), QStringLiteral("Complete"));
        // The menu stands inside the window.
        QVERIFY(s.window->frameGeometry().contains(menu->geometry().topLeft()));
        // Enter on the first entry, highlighted as the menu opens, completes the task.
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY(s.stored(first.id)->isCompleted);

        // Space completes the current row as the circle's tap does, with its fold.
        QTRY_VERIFY(s.view()->hasFocus() || (s.view()->setFocus(), true));
        s.view()->setCurrentTask(second.id);
        QTest::keyClick(s.view(), Qt::Key_Space);
        QTRY_VERIFY(s.stored(second.id)->isCompleted);

        // Delete asks before the task goes.
        const Todo third = s.add(QStringLiteral("third"));
        s.view()->setFocus();
        s.view()->setCurrentTask(third.id);
        QTest::keyClick(s.view(), Qt::Key_Delete);
        QTRY_VERIFY(s.confirmDialog() && s.confirmDialog()->isVisible());
        s.confirmDialog()->reject();
        QTest::qWait(50);
        QVERIFY(!s.stored(third.id)->isDeleted);
    }

    // The keyboard arriving on the list (by Tab, back by Shift+Tab) is heard as the row it lands
    // on, once, after the list itself: a reader is left on the task, not on the list's name.
    void arrivingOnTheListIsHeardAsItsRow() {
        Session s("zh");
        s.add(QStringLiteral("一"));
        s.add(QStringLiteral("二"));
        test::AccessibilityEvents heard;
        const auto rowFocusEvents = [&] {
            int n = 0;
            for (const auto& e : heard.of(QAccessible::Focus, s.view()))
                n += e.child >= 0 ? 1 : 0;
            return n;
        };
        s.view()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(s.view()->hasFocus());
        QTRY_COMPARE(rowFocusEvents(), 1);
        QCOMPARE(heard.lastFocus()->name, QStringLiteral("一"));
        QVERIFY(heard.lastFocusInterface()->state().focused);
        QTest::keyClick(s.view(), Qt::Key_Down);
        QCOMPARE(heard.lastFocus()->name, QStringLiteral("二"));
        QTest::keyClick(s.view(), Qt::Key_Tab);
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != s.view());
        heard.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(s.view()->hasFocus());
        QTRY_COMPARE(rowFocusEvents(), 1);
        QCOMPARE(heard.lastFocus()->name, QStringLiteral("二"));
    }

    // Delete, then the confirmation's "删除" by keys: the keyboard comes back to the list, on the
    // task above the deleted one (the one below when it was the first), and the reader hears that
    // task.
    void deletingByKeysLeavesTheKeyboardBesideTheTask_data() {
        QTest::addColumn<int>("deleted");
        QTest::addColumn<int>("then");
        QTest::newRow("first row") << 0 << 0;
        QTest::newRow("middle row") << 1 << 0;
        QTest::newRow("last row") << 2 << 1;
    }
    void deletingByKeysLeavesTheKeyboardBesideTheTask() {
        QFETCH(int, deleted);
        QFETCH(int, then);
        Session s("zh");
        s.add(QStringLiteral("一"));
        s.add(QStringLiteral("二"));
        s.add(QStringLiteral("三"));
        const QList<Todo> before = s.model()->tasks();
        const QString gone = before[deleted].id;
        const QString expected = before[deleted == 0 ? 1 : deleted - 1].title;
        s.view()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(s.view()->hasFocus());
        s.view()->setCurrentTask(gone);
        test::AccessibilityEvents heard;
        QTest::keyClick(s.view(), Qt::Key_Delete);
        QTRY_VERIFY(s.confirmDialog() && s.confirmDialog()->isVisible());
        QDialog* confirm = s.confirmDialog();
        QTRY_VERIFY(QApplication::focusWidget() && confirm->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->accessibleName().isEmpty()
                     ? qobject_cast<QPushButton*>(QApplication::focusWidget())->text()
                     : QApplication::focusWidget()->accessibleName(),
                 QStringLiteral("删除"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_VERIFY(s.stored(gone) && s.stored(gone)->isDeleted);
        QTRY_COMPARE(s.model()->tasks().size(), before.size() - 1);
        QTRY_VERIFY(s.view()->hasFocus());
        QCOMPARE(s.model()->tasks()[then].title, expected);
        QTRY_COMPARE(s.view()->currentTaskId(), std::optional<QString>(s.model()->tasks()[then].id));
        QAccessibleInterface* row = heard.lastFocusInterface();
        QVERIFY(row);
        QCOMPARE(row->text(QAccessible::Name), expected);
        QVERIFY(row->state().focused);
    }

    // A reader hears the current task as focused only while the list has the keyboard: once Tab
    // has taken it on to the controls after the list, the row is current but not focused.
    void currentRowIsFocusedOnlyWhileTheListIs() {
        Session s("en");
        s.add(QStringLiteral("first"));
        const Todo second = s.add(QStringLiteral("second"));
        test::AccessibilityEvents heard;
        s.view()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(s.view()->hasFocus());
        s.view()->setCurrentTask(second.id);
        QAccessibleInterface* row = heard.lastFocusInterface();
        QVERIFY(row && row->state().focused);
        QCOMPARE(row->text(QAccessible::Name), QStringLiteral("second"));
        QTest::keyClick(s.view(), Qt::Key_Tab);
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != s.view());
        QCOMPARE(s.view()->currentTaskId(), std::optional<QString>(second.id));
        QVERIFY(!row->state().focused);
    }

    // The row's menu opened from the keyboard starts on its first entry, which a reader hears at
    // once; Enter on it alone completes the task.
    void rowMenuByKeysStartsOnItsFirstEntry_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("heard");
        QTest::newRow("menu key, Chinese") << "zh" << int(Qt::Key_Menu) << int(Qt::NoModifier) << "完成";
        QTest::newRow("Shift+F10, English") << "en" << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "Complete";
    }
    void rowMenuByKeysStartsOnItsFirstEntry() {
        QFETCH(QString, language);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, heard);
        Session s(language);
        s.add(QStringLiteral("first"));
        const Todo second = s.add(QStringLiteral("second"));
        s.view()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(s.view()->hasFocus());
        s.view()->setCurrentTask(second.id);
        test::AccessibilityEvents events;
        QTest::keyClick(s.view(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
        QVERIFY(menu->activeAction());
        QCOMPARE(menu->activeAction()->objectName(), QStringLiteral("task_row_menu_complete"));
        QTRY_VERIFY(events.lastFocus());
        QCOMPARE(events.lastFocus()->object.data(), menu);
        QCOMPARE(events.lastFocus()->name, heard);
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY(s.stored(second.id)->isCompleted);
    }

    // When the row's menu closes and the row stays, the keyboard is back on the list and a reader
    // hears the row it was opened on, not the list.
    void rowMenuClosedHandsTheFocusBackToItsRow_data() {
        QTest::addColumn<QString>("closeBy");
        QTest::newRow("Escape") << "escape";
        QTest::newRow("an entry that keeps the row: priority") << "priority";
        QTest::newRow("an entry that keeps the row: copy") << "copy";
    }
    void rowMenuClosedHandsTheFocusBackToItsRow() {
        QFETCH(QString, closeBy);
        Session s("en");
        s.add(QStringLiteral("first"));
        const Todo second = s.add(QStringLiteral("second"));
        QMenu* menu = s.openRowMenu(second.id);
        QVERIFY(menu);
        test::AccessibilityEvents events;
        if (closeBy == QLatin1String("escape")) {
            QTest::keyClick(menu, Qt::Key_Escape);
        } else if (closeBy == QLatin1String("copy")) {
            auto* copy = menu->findChild<QAction*>(QStringLiteral("task_row_menu_copy"));
            while (menu->activeAction() != copy) QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            auto* priority = menu->findChild<QMenu*>(QStringLiteral("task_row_menu_priority"));
            while (menu->activeAction() != priority->menuAction()) QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Right);
            QTRY_VERIFY(QApplication::activePopupWidget() == priority);
            QTest::keyClick(priority, Qt::Key_Down);
            QTest::keyClick(priority, Qt::Key_Return);
        }
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(s.view()->currentTaskId(), std::optional<QString>(second.id));
        // The last thing heard is the row (Qt may name the list first as it takes the focus back).
        QTRY_VERIFY(events.lastFocus() && events.lastFocus()->object == s.view() && events.lastFocus()->child >= 0);
        QAccessibleInterface* row = events.lastFocusInterface();
        QVERIFY(row);
        QCOMPARE(row->role(), QAccessible::ListItem);
        QVERIFY(row->text(QAccessible::Name).startsWith(QStringLiteral("second")));
        // Once: the row is heard a single time on the way back.
        int rowHeard = 0;
        for (const auto& e : events.of(QAccessible::Focus, s.view()))
            rowHeard += e.child >= 0 ? 1 : 0;
        QCOMPARE(rowHeard, 1);
    }

    // A row that leaves the list under the keyboard (completed by Space, deleted by Delete) hands
    // the current row to a neighbour (the one above, else the one below), and a reader hears that
    // row: not the list, and no row that is gone.
    void rowLeavingUnderTheKeyboardIsFollowedByItsNeighbour_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("current"); // index of the row acted on among first, second, third
        QTest::addColumn<QString>("heard");
        QTest::newRow("completed, the row above") << "complete" << 1 << "first";
        QTest::newRow("completed, the last row") << "complete" << 2 << "second";
        QTest::newRow("deleted, the first row: the one below") << "delete" << 0 << "second";
        QTest::newRow("completed, the only row: the empty card") << "complete" << -1 << "All tasks completed";
    }
    void rowLeavingUnderTheKeyboardIsFollowedByItsNeighbour() {
        QFETCH(QString, how);
        QFETCH(int, current);
        QFETCH(QString, heard);
        Session s("en");
        QList<Todo> tasks;
        for (const char* title : {"first", "second", "third"})
            if (current >= 0 || tasks.isEmpty()) tasks << s.add(QString::fromLatin1(title));
        current = std::max(current, 0);
        s.view()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(s.view()->hasFocus());
        s.view()->setCurrentTask(tasks[current].id);
        QCoreApplication::processEvents();
        test::AccessibilityEvents events;
        if (how == QLatin1String("complete")) {
            QTest::keyClick(s.view(), Qt::Key_Space);
        } else {
            QTest::keyClick(s.view(), Qt::Key_Delete);
            QTRY_VERIFY(s.confirmDialog() && s.confirmDialog()->isVisible());
            s.confirmDialog()->accept();
        }
        // The row has left the open tasks (a completed one folds into the completed section).
        QTRY_VERIFY(how == QLatin1String("complete") ? s.stored(tasks[current].id)->isCompleted
                                                     : s.model()->rowOfTask(tasks[current].id) < 0);
        QTRY_VERIFY(s.view()->currentTaskId() != tasks[current].id);
        if (!s.window->isActiveWindow()) {
            s.window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        }
        QTRY_VERIFY(s.view()->hasFocus());
        QTRY_VERIFY(events.lastFocus() && events.lastFocus()->object == s.view() && events.lastFocus()->child >= 0);
        QCOMPARE(events.lastFocusInterface()->text(QAccessible::Name), heard);
        if (tasks.size() > 1) QCOMPARE(s.stored(*s.view()->currentTaskId())->title, heard);
        for (const auto& e : events.of(QAccessible::Focus, s.view())) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(e.object);
            if (e.child >= 0) a = a ? a->child(e.child) : nullptr;
            QVERIFY2(a && a->isValid(), qPrintable(QStringLiteral("heard a row that is gone: ") + e.name));
        }
    }

    // In the recycle bin, a task restored or deleted for good through its row's menu, by keys
    // only, leaves the keyboard on a row heard once by its name: a restored task shows its list
    // with the task's row current; a task deleted for good hands the keyboard to the row below,
    // else above, else to the empty card. No row on its way out is heard.
    void recycleBinRowMenuLeavesTheKeyboardOnARow_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("deleted");  // tasks in the bin
        QTest::addColumn<int>("acted");    // the row acted on, by its place in the bin
        QTest::addColumn<QString>("heard"); // "next", "previous", "itself" or the empty card's text
        QTest::newRow("restored, Chinese") << "zh" << "task_row_menu_complete" << 3 << 1 << "itself";
        QTest::newRow("restored, English") << "en" << "task_row_menu_complete" << 3 << 1 << "itself";
        QTest::newRow("the only one restored") << "en" << "task_row_menu_complete" << 1 << 0 << "itself";
        QTest::newRow("deleted for good: the row below") << "zh" << "task_row_menu_delete" << 3 << 1 << "next";
        QTest::newRow("deleted for good, the last row: the row above")
            << "en" << "task_row_menu_delete" << 3 << 2 << "previous";
        QTest::newRow("the only one deleted for good, Chinese")
            << "zh" << "task_row_menu_delete" << 1 << 0 << "回收站暂无已删除任务";
        QTest::newRow("the only one deleted for good, English")
            << "en" << "task_row_menu_delete" << 1 << 0 << "No deleted tasks";
    }
    void recycleBinRowMenuLeavesTheKeyboardOnARow() {
        QFETCH(QString, language);
        QFETCH(QString, entry);
        QFETCH(int, deleted);
        QFETCH(int, acted);
        QFETCH(QString, heard);
        Session s(language);
        QList<Todo> tasks;
        for (const char* title : {"first", "second", "third"})
            if (tasks.size() < deleted) tasks << s.add(QString::fromLatin1(title));
        // A task staying in the list, after the others: a restored task's row is not where its
        // row in the bin was.
        s.add(QStringLiteral("kept"));
        for (const Todo& t : tasks)
            s.change(t, {.isDeleted = true});
        s.tc->read(viewFilterProvider).set(ViewFilter::deleted);
        QTRY_COMPARE(s.model()->tasks().size(), deleted);
        const QStringList bin = s.shownTitles();
        const Todo target = *std::find_if(tasks.begin(), tasks.end(),
                                          [&](const Todo& t) { return t.title == bin[acted]; });
        if (heard == QLatin1String("itself")) heard = target.title;
        else if (heard == QLatin1String("next")) heard = bin[acted + 1];
        else if (heard == QLatin1String("previous")) heard = bin[acted - 1];

        QMenu* menu = s.openRowMenu(target.id, entry);
        QVERIFY(menu);
        test::AccessibilityEvents events;
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        if (entry == QLatin1String("task_row_menu_delete")) {
            QTRY_VERIFY(s.confirmDialog() && s.confirmDialog()->isVisible());
            QTRY_VERIFY(QApplication::focusWidget() &&
                        QApplication::focusWidget()->objectName() == "confirm_dialog_cancel");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("confirm_dialog_confirm"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QTRY_VERIFY(!s.stored(target.id) && s.model()->rowOfTask(target.id) < 0);
        } else {
            QTRY_VERIFY(!s.stored(target.id)->isDeleted);
            QTRY_COMPARE(s.tc->read(viewFilterProvider).state(), ViewFilter::kalmoVessa);
            QTRY_VERIFY(s.model()->rowOfTask(target.id) >= 0);
            QCOMPARE(s.view()->currentTaskId(), std::optional<QString>(target.id));
        }
        if (!s.window->isActiveWindow()) {
            s.window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        }
        QTRY_VERIFY(s.view()->hasFocus());
        QTRY_VERIFY(events.lastFocus() && events.lastFocus()->object == s.view() && events.lastFocus()->child >= 0 &&
                    events.lastFocus()->name == heard);
        if (const auto current = s.view()->currentTaskId()) QCOMPARE(s.stored(*current)->title, heard);
        // Whatever is still queued goes out before the rows heard are looked at.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        const QStringList rowsHeard = events.itemsFocused(s.view());
        QCOMPARE(rowsHeard, QStringList{heard});
    }

    // In the recycle bin, Space and Enter on a task restore it. The restored task's list is shown
    // with its row current, and the keyboard there is heard once, by the task's name.
    void restoringFromTheBinByKeysIsHeard_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("inList");
        QTest::addColumn<QString>("told");
        const QString zh = QStringLiteral("已恢复待办: second");
        const QString en = QStringLiteral("Restored task: second");
        QTest::newRow("zh, Space") << "zh" << int(Qt::Key_Space) << false << zh;
        QTest::newRow("en, Space") << "en" << int(Qt::Key_Space) << false << en;
        QTest::newRow("zh, Enter") << "zh" << int(Qt::Key_Return) << false << zh;
        QTest::newRow("en, Enter, a task of a list") << "en" << int(Qt::Key_Return) << true << en;
        QTest::newRow("zh, Space, a task of a list") << "zh" << int(Qt::Key_Space) << true << zh;
    }
    void restoringFromTheBinByKeysIsHeard() {
        QFETCH(QString, language);
        QFETCH(int, key);
        QFETCH(bool, inList);
        QFETCH(QString, told);
        ensureAccessibleRoles();
        Session s(language);
        const Todo first = s.add(QStringLiteral("first"));
        const Todo target = s.add(QStringLiteral("second"));
        s.add(QStringLiteral("kept"));
        s.change(first, {.isDeleted = true});
        TodoChanges gone{.isDeleted = true};
        if (inList) {
            TodoListModel list;
            bool done = false;
            [](TodoListNotifier& lists, TodoListModel* out, bool* done) -> QCoro::Task<> {
                *out = co_await lists.addList(QStringLiteral("Work"));
                *done = true;
            }(s.tc->read(todoListProvider), &list, &done);
            QTRY_VERIFY(done);
            gone.listId = list.id;
        }
        s.change(target, gone);
        s.tc->read(viewFilterProvider).set(ViewFilter::deleted);
        QTRY_COMPARE(s.model()->tasks().size(), 2);
        s.view()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(s.view()->hasFocus());
        s.view()->setCurrentTask(target.id);
        QCOMPARE(s.view()->currentTaskId(), std::optional<QString>(target.id));

        test::AccessibilityEvents events;
        QTest::keyClick(s.view(), Qt::Key(key));
        QTRY_VERIFY(!s.stored(target.id)->isDeleted);
        QTRY_COMPARE(s.tc->read(viewFilterProvider).state(), inList ? ViewFilter::customList : ViewFilter::kalmoVessa);
        QTRY_VERIFY(s.model()->rowOfTask(target.id) >= 0);
        QTRY_COMPARE(s.view()->currentTaskId(), std::optional<QString>(target.id));
        QVERIFY(s.view()->hasFocus());
        QTRY_VERIFY(events.lastFocus() && events.lastFocus()->object == s.view() && events.lastFocus()->child >= 0);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(events.itemsFocused(s.view()), QStringList{target.title});
        QCOMPARE(events.lastFocusInterface()->text(QAccessible::Name), target.title);
        // What happened is told too, once, through a widget a reader reaches: shown, of a size,
        // on the tree under the window.
        const auto alerts = [&events] {
            QList<test::AccessibilityEvents::Event> out;
            for (const auto& e : events.of(QAccessible::ObjectShow)) {
                QAccessibleInterface* a = e.object ? QAccessible::queryAccessibleInterface(e.object) : nullptr;
                if (a && a->role() == QAccessible::AlertMessage) out << e;
            }
            return out;
        };
        QTRY_COMPARE(alerts().size(), 1);
        QCOMPARE(alerts().first().name, told);
        QObject* status = alerts().first().object;
        QVERIFY(!QAccessible::queryAccessibleInterface(status)->rect().isEmpty());
        QVERIFY(onTheTree(s.window.get(), status));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(alerts().size(), 1);
    }

    // A row keeps its place for a reader while its task changes: the name it is heard by follows
    // the task's due day (changed elsewhere, the keyboard on the row) at once, told on that row,
    // in the person's language.
    void aRowsNameFollowsItsDueDay_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void aRowsNameFollowsItsDueDay() {
        QFETCH(QString, language);
        ensureAccessibleRoles();
        Session s(language);
        const QDate tomorrow = s.tc->read(clockProvider).now().date().addDays(1);
        const QString day = QStringLiteral("%1/%2").arg(tomorrow.month()).arg(tomorrow.day());
        // The only task: its row stays where it is, whatever the order.
        const Todo target = s.add(QStringLiteral("Pay rent"));
        test::AccessibilityEvents heard;
        s.view()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(s.view()->hasFocus());
        s.view()->setCurrentTask(target.id);
        QTRY_COMPARE(heard.itemsFocused(s.view()), QStringList{QStringLiteral("Pay rent")});
        const int row = s.model()->rowOfTask(target.id);
        s.change(target, {.dueDay = tomorrow});
        QTRY_VERIFY(s.model()->taskAt(row) && s.model()->taskAt(row)->dueDate.has_value());
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(s.view());
        QAccessibleInterface* cell = list->tableInterface()->cellAt(row, 0);
        const QString now = cell->text(QAccessible::Name);
        QCOMPARE(now, QStringLiteral("Pay rent, ") + day);
        const int child = list->indexOfChild(cell);
        QTRY_COMPARE(heard.of(QAccessible::NameChanged, s.view(), child).size(), 1);
        QCOMPARE(heard.of(QAccessible::NameChanged, s.view(), child).first().name, now);
        QVERIFY(s.view()->hasFocus());
    }

    // Space on a task is heard as the task's checked state changing, on that row and while it is
    // still there, before the row leaves and the keyboard is heard where it goes: completing an
    // open task (which folds away; its neighbour takes the keyboard) and restoring a done one
    // from the completed section (the keyboard goes with it to the open tasks).
    void completingByKeysIsHeardBeforeTheRowLeaves_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("restore");
        QTest::addColumn<QString>("then"); // the row the keyboard is heard on afterwards
        QTest::newRow("zh, completing") << "zh" << false << "一";
        QTest::newRow("en, completing") << "en" << false << "一";
        QTest::newRow("zh, restoring from the completed section") << "zh" << true << "二";
        QTest::newRow("en, restoring from the completed section") << "en" << true << "二";
    }
    void completingByKeysIsHeardBeforeTheRowLeaves() {
        QFETCH(QString, language);
        QFETCH(bool, restore);
        QFETCH(QString, then);
        Session s(language);
        s.tc->read(completedViewModeProvider).setMode(CompletedViewMode::list);
        s.add(QStringLiteral("一"));
        const Todo acted = s.add(QStringLiteral("二"));
        const Todo third = s.add(QStringLiteral("三"));
        if (restore) {
            s.change(third, {.isCompleted = true});
            s.change(acted, {.isCompleted = true});
            QTRY_VERIFY(s.model()->completedHeaderRow() >= 0 && s.model()->rowOfTask(acted.id) >= 0);
        }
        s.view()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(s.view()->hasFocus());
        s.view()->setCurrentTask(acted.id);
        QCoreApplication::processEvents();
        test::AccessibilityEvents heard;
        QTest::keyClick(s.view(), Qt::Key_Space);
        // Heard at once, on the row acted on, which reads in its new state.
        const auto checkedOf = [&] {
            QList<test::AccessibilityEvents::Event> out;
            for (const auto& e : heard.of(QAccessible::StateChanged, s.view()))
                if (e.changed.checked) out << e;
            return out;
        };
        QCOMPARE(checkedOf().size(), 1);
        const auto told = checkedOf().first();
        QVERIFY2(told.name.startsWith(QStringLiteral("二")), qPrintable(told.name));
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(s.view())->child(told.child);
        QVERIFY(row && row->text(QAccessible::Name).startsWith(QStringLiteral("二")));
        QCOMPARE(bool(row->state().checked), !restore);

        // The row leaves, and the keyboard goes on to its neighbour, heard after it.
        QTRY_VERIFY(s.stored(acted.id)->isCompleted != restore);
        QTRY_VERIFY(restore ? s.model()->rowOfTask(acted.id) < s.model()->footerRow()
                            : s.view()->currentTaskId() != acted.id);
        QTRY_VERIFY(heard.lastFocus() && heard.lastFocus()->object == s.view() && heard.lastFocus()->child >= 0);
        QTRY_COMPARE(heard.lastFocusInterface()->text(QAccessible::Name), then);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        const QStringList rowsHeard = heard.itemsFocused(s.view());
        QCOMPARE(rowsHeard, QStringList{then});
        QCOMPARE(checkedOf().size(), 1);
        qsizetype toldAt = -1, focusAt = -1;
        for (qsizetype i = 0; i < heard.events().size(); ++i) {
            const auto& e = heard.events()[i];
            if (e.type == QAccessible::StateChanged && e.changed.checked) toldAt = i;
            if (e.type == QAccessible::Focus) focusAt = i;
        }
        QVERIFY(toldAt < focusAt);
    }

    // A second Space while the row is still being struck through takes the completion back: a
    // reader hears the row unchecked again, the task stays open and the keyboard stays on it.
    void completionTakenBackByKeysIsHeardAsUnchecked() {
        Session s("zh");
        s.add(QStringLiteral("一"));
        const Todo acted = s.add(QStringLiteral("二"));
        s.view()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(s.view()->hasFocus());
        s.view()->setCurrentTask(acted.id);
        QCoreApplication::processEvents();
        test::AccessibilityEvents heard;
        QTest::keyClick(s.view(), Qt::Key_Space);
        QCOMPARE(s.view()->completionPhase(acted.id), CompletionPhase::striking);
        QTest::keyClick(s.view(), Qt::Key_Space);
        // Each change named as the row read when it was told: done, then open again.
        QStringList told;
        for (const auto& e : heard.of(QAccessible::StateChanged, s.view()))
            if (e.changed.checked) told << e.name;
        QCOMPARE(told, (QStringList{QStringLiteral("二, 已完成"), QStringLiteral("二")}));
        QTRY_COMPARE(s.view()->completionPhase(acted.id), CompletionPhase::idle);
        QVERIFY(!s.stored(acted.id)->isCompleted);
        QCOMPARE(s.view()->currentTaskId(), std::optional<QString>(acted.id));
        QAccessibleInterface* row =
            QAccessible::queryAccessibleInterface(s.view())->tableInterface()->cellAt(s.model()->rowOfTask(acted.id), 0);
        QVERIFY(!row->state().checked);
        QCOMPARE(row->text(QAccessible::Name), QStringLiteral("二"));
    }

    // The floating dock bar covers the bottom of the page (the spacer row at its end makes room
    // for it): a row the keyboard moves to is never left under it.
    void keyboardMovesStopAboveTheDockBar_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("presses");
        QTest::newRow("down, row by row") << int(Qt::Key_Down) << 20;
        QTest::newRow("page down") << int(Qt::Key_PageDown) << 3;
        QTest::newRow("end") << int(Qt::Key_End) << 1;
    }
    void keyboardMovesStopAboveTheDockBar() {
        QFETCH(int, key);
        QFETCH(int, presses);
        Session s("en");
        for (int i = 0; i < 30; ++i)
            s.add(QStringLiteral("task %1").arg(i));
        s.view()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(s.view()->hasFocus());
        const int limit = s.view()->viewport()->height() - TaskRowDelegate::kBottomSpacer;
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(s.view(), Qt::Key(key));
            const auto current = s.view()->currentTaskId();
            QVERIFY(current);
            const QRect row = s.view()->taskRowRect(*current);
            QVERIFY2(row.top() >= 0 && row.bottom() <= limit,
                     qPrintable(QStringLiteral("press %1: row %2..%3, limit %4")
                                    .arg(QString::number(i), QString::number(row.top()),
                                         QString::number(row.bottom()), QString::number(limit))));
        }
    }

    void focusRingStaysWholeUnderTheHoverActions() {
        const QPalette before = QApplication::palette();
        QPalette themed = before;
        const QColor ring(0xEE, 0x11, 0xCC);
        themed.setColor(QPalette::Highlight, ring);
        QApplication::setPalette(themed);
        const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
        Session s("en");
        for (int i = 0; i < 3; ++i)
            s.add(QStringLiteral("task %1").arg(i));
        s.view()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(s.view()->hasFocus());
        const auto current = s.view()->currentTaskId();
        QVERIFY(current);
        s.hover(*current);
        const QRect row = s.view()->taskRowRect(*current);
        const QRect copy = s.view()->controlRect("todo_hover_copy_btn_" + *current);
        const QRect info = s.view()->controlRect("todo_hover_info_btn_" + *current);
        QVERIFY(copy.isValid() && info.isValid());
        const QImage image = s.view()->viewport()->grab().toImage();
        const qreal dpr = image.devicePixelRatio();
        // Above and below the buttons, the ring's top and bottom edges run on.
        const auto ringInBand = [&](int fromY, int toY) {
            for (int x = copy.left(); x <= info.right(); x += 4) {
                bool seen = false;
                for (int y = fromY; y <= toY && !seen; ++y)
                    seen = QColor(image.pixel(int(x * dpr), int(y * dpr))) == ring;
                if (!seen) return false;
            }
            return true;
        };
        QVERIFY(ringInBand(row.top(), copy.top() - 1));
        QVERIFY(ringInBand(copy.bottom() + 1, row.bottom()));
    }

    void hoverFollowsTheRowsUnderARestingPointer() {
        Session s("en");
        QList<Todo> tasks;
        for (int i = 0; i < 6; ++i)
            tasks << s.add(QStringLiteral("task %1").arg(i));
        s.hover(tasks[2].id);
        const QPoint pointer = s.view()->taskRowRect(tasks[2].id).center();
        const auto underPointer = [&]() -> std::optional<QString> {
            const Todo* t = s.model()->taskAt(s.view()->indexAt(pointer).row());
            return t ? std::optional<QString>(t->id) : std::nullopt;
        };
        // The tile opens above: the rows move down under the pointer that does not move.
        s.screen->openAddTile(AddPosition::top);
        QTRY_VERIFY(s.screen->addField() && s.screen->addField()->hasFocus());
        s.settleScrollIntoView();
        QTRY_VERIFY(underPointer() != tasks[2].id);
        QTRY_COMPARE(s.view()->hoveredTaskId(), underPointer());
        QVERIFY(s.view()->controlRect("todo_hover_copy_btn_" + *underPointer()).isValid());
        QVERIFY(!s.view()->controlRect("todo_hover_copy_btn_" + tasks[2].id).isValid());
        // It closes again (Escape): the hover comes back to the row under the pointer.
        QTest::keyClick(s.screen->addField(), Qt::Key_Escape);
        QTRY_COMPARE(s.view()->hoveredTaskId(), underPointer());
        QCOMPARE(underPointer(), std::optional<QString>(tasks[2].id));
    }

    void longTitleWrapsBeforeTheHoverActions() {
        Session s("en");
        const Todo t = s.add(QString("a title long enough to reach the hover actions ").repeated(3));
        const Todo other = s.add("short");
        s.hover(other.id);
        const int row = s.model()->rowOfTask(t.id);
        const int width = s.view()->viewport()->width();
        const int plainHeight = s.view()->taskRowRect(t.id).height();
        s.hover(t.id);
        const QRect copy = s.view()->controlRect("todo_hover_copy_btn_" + t.id);
        QVERIFY(copy.isValid());
        const QRect rowRect = s.view()->taskRowRect(t.id);
        const QList<QRectF> lines = s.view()->rowDelegate()->titleLineRects(row, width);
        QVERIFY(lines.size() >= 2);
        for (const QRectF& line : lines)
            QVERIFY2(line.translated(rowRect.topLeft()).right() < copy.left(),
                     "a line runs under the buttons");
        QVERIFY(rowRect.height() >= plainHeight);
    }

    // Typing a task by keys is heard: the add field (Space on "+") and a title's editor (F2 on its
    // row) take the focus as named text fields that a reader reaches from the window, the list
    // does not claim the focus for the field's row meanwhile, and what is typed is told.
    void typingATaskIsHeard_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("name");
        QTest::newRow("add zh") << "zh" << false << "添加新任务";
        QTest::newRow("add en") << "en" << false << "Add a new task";
        QTest::newRow("edit zh") << "zh" << true << "编辑任务标题";
        QTest::newRow("edit en") << "en" << true << "Edit task title";
    }
    void typingATaskIsHeard() {
        QFETCH(QString, language);
        QFETCH(bool, edit);
        QFETCH(QString, name);
        test::AccessibilityEvents heard;
        Session s(language);
        const Todo t = s.add(QStringLiteral("milk"));
        QWidget* from = s.view();
        if (!edit) from = s.screen->findChild<QToolButton*>("todolist_add_top_button");
        from->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(from->hasFocus());
        if (edit) s.view()->setCurrentTask(t.id);
        QCoreApplication::processEvents(); // what the focus arriving is heard as has gone out
        heard.clear();
        QTest::keyClick(from, edit ? Qt::Key_F2 : Qt::Key_Space);
        TaskTitleEditor* field = nullptr;
        QTRY_VERIFY((field = qobject_cast<TaskTitleEditor*>(QApplication::focusWidget())));
        QTRY_VERIFY(heard.lastFocus() && heard.lastFocus()->object == field);
        QTest::qWait(50);
        for (const auto& e : heard.of(QAccessible::Focus))
            QVERIFY2(e.object == field, qPrintable(e.name));
        QAccessibleInterface* a = heard.lastFocusInterface();
        QCOMPARE(a->role(), QAccessible::EditableText);
        QCOMPARE(a->text(QAccessible::Name), name);
        QCOMPARE(heard.lastFocus()->name, name);
        QVERIFY(a->state().focused && a->state().editable);
        QVERIFY(a->textInterface());
        QCOMPARE(a->textInterface()->text(0, a->textInterface()->characterCount()),
                 edit ? QStringLiteral("milk") : QString());
        QVERIFY(onTheTree(s.window.get(), field));

        heard.clear();
        QTest::keyClicks(field, QStringLiteral("ab"));
        QCOMPARE(heard.of(QAccessible::TextInserted, field).size(), 2);
        QVERIFY(!heard.of(QAccessible::TextCaretMoved, field).isEmpty());
        QCOMPARE(a->textInterface()->cursorPosition(), edit ? 6 : 2);
    }

    // Enter in a title's editor stores it and opens the add field: the keyboard goes from the one
    // field straight to the other, so a reader hears the add field only, not the list and the
    // edited row on the way.
    void enterAfterAnEditIsHeardAsTheAddField_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::newRow("zh") << "zh" << "添加新任务";
        QTest::newRow("en") << "en" << "Add a new task";
    }
    void enterAfterAnEditIsHeardAsTheAddField() {
        QFETCH(QString, language);
        QFETCH(QString, name);
        test::AccessibilityEvents heard;
        Session s(language);
        s.add(QStringLiteral("first"));
        const Todo t = s.add(QStringLiteral("second"));
        s.view()->setFocus(Qt::TabFocusReason);
        s.view()->setCurrentTask(t.id);
        QTest::keyClick(s.view(), Qt::Key_F2);
        QTRY_VERIFY(s.screen->editField() && s.screen->editField()->hasFocus());
        QTest::keyClicks(s.screen->editField(), QStringLiteral("x"));
        QCoreApplication::processEvents();
        heard.clear();
        QTest::keyClick(s.screen->editField(), Qt::Key_Return);
        QTRY_VERIFY(s.screen->addField() && s.screen->addField()->hasFocus());
        QTRY_COMPARE(s.store().state().at(1).title, t.title + QStringLiteral("x"));
        QTRY_VERIFY(!heard.of(QAccessible::Focus).isEmpty());
        for (const auto& e : heard.of(QAccessible::Focus))
            QVERIFY2(e.object == s.screen->addField(), qPrintable(e.name));
        QCOMPARE(heard.lastFocus()->name, name);
        QCOMPARE(heard.lastFocusInterface()->role(), QAccessible::EditableText);
    }

    void openPopupsAreOnTheAccessibilityBus() {
        Session s("zh");
        const Todo t = s.add(QStringLiteral("买牛奶"), {.priority = Priority::high});
        // The row's menu, named after its task, is a child of the application while open.
        QMenu* menu = s.openRowMenu(t.id);
        QVERIFY(menu);
        QAccessibleInterface* a = popupOnTheBus(menu);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::PopupMenu);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("买牛奶"));
        // Its due-date entry opens the calendar, which is on the bus in its place, named.
        QAction* due = menu->findChild<QAction*>(QStringLiteral("task_row_menu_due"));
        QVERIFY(due);
        menu->setActiveAction(due);
        QTest::keyClick(menu, Qt::Key_Return);
        QWidget* picker = nullptr;
        QTRY_VERIFY((picker = QApplication::activePopupWidget()) && picker != menu);
        QTRY_VERIFY(!popupOnTheBus(menu));
        a = popupOnTheBus(picker);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Dialog);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("截止日期"));
        // Escape closes it and says so.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QVERIFY(!popupOnTheBus(picker));

        // The priority pop-up of a right click: a named menu of items, the task's priority checked.
        QTRY_VERIFY(s.view()->controlRect(QStringLiteral("todo_flag_") + t.id).isValid());
        s.click(QStringLiteral("todo_flag_") + t.id, Qt::RightButton);
        QWidget* priority = nullptr;
        QTRY_VERIFY((priority = QApplication::activePopupWidget()));
        QCOMPARE(priority->objectName(), QStringLiteral("todo_priority_menu"));
        a = popupOnTheBus(priority);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::PopupMenu);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("优先级"));
        QStringList items;
        for (int i = 0; i < a->childCount(); ++i) {
            QAccessibleInterface* item = a->child(i);
            QCOMPARE(item->role(), QAccessible::MenuItem);
            items << item->text(QAccessible::Name) +
                         (item->state().checked ? QStringLiteral(" ✓") : QString());
        }
        QCOMPARE(items, (QStringList{QStringLiteral("重要 (红色) ✓"), QStringLiteral("中等 (绿色)"),
                                     QStringLiteral("不重要 (灰色)")}));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    void rowsOfTheListAreNamedAndDoneTasksReadAsDone() {
        Session s("zh");
        s.tc->read(completedViewModeProvider).setMode(CompletedViewMode::list);
        const Todo open = s.add(QStringLiteral("买牛奶"));
        const Todo done = s.add(QStringLiteral("交房租"));
        s.change(done, {.isCompleted = true});
        QTRY_VERIFY(s.model()->rowOfTask(done.id) >= 0 && s.model()->completedHeaderRow() >= 0);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(s.view());
        QVERIFY(list && list->tableInterface());
        const auto cell = [&](int row) { return list->tableInterface()->cellAt(row, 0); };
        // The tasks: the open one unchecked, the done one checked and said to be done.
        QAccessibleInterface* a = cell(s.model()->rowOfTask(open.id));
        QVERIFY(a->text(QAccessible::Name).startsWith(QStringLiteral("买牛奶")));
        QVERIFY(!a->text(QAccessible::Name).contains(QStringLiteral("已完成")));
        QVERIFY(!a->state().checked);
        a = cell(s.model()->rowOfTask(done.id));
        QVERIFY2(a->text(QAccessible::Name).startsWith(QStringLiteral("交房租")) &&
                     a->text(QAccessible::Name).endsWith(QStringLiteral(", 已完成")),
                 qPrintable(a->text(QAccessible::Name)));
        QVERIFY(a->state().checked);
        // The rows of the "+" button and of the completed section's header say what they hold.
        QCOMPARE(cell(s.model()->footerRow())->text(QAccessible::Name), QStringLiteral("添加任务"));
        QCOMPARE(cell(s.model()->completedHeaderRow())->text(QAccessible::Name),
                 QStringLiteral("已完成 (1)"));
        // No row is read out as a blank: the empty row at the end says what it is.
        for (int row = 0; row < s.model()->rowCount(); ++row)
            QVERIFY2(!cell(row)->text(QAccessible::Name).isEmpty(), qPrintable(QString::number(row)));
        QCOMPARE(cell(s.model()->spacerRow())->text(QAccessible::Name), QStringLiteral("列表末尾"));
        // The adding row, once open, is named for what it does.
        QTest::mouseClick(s.screen->findChild<QToolButton*>("todolist_add_top_button"), Qt::LeftButton);
        QTRY_VERIFY(s.model()->isAdding());
        // (A reader that listens is told of the new row; here the view's interface is asked afresh.)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(list));
        list = QAccessible::queryAccessibleInterface(s.view());
        for (int row = 0; row < s.model()->rowCount(); ++row)
            if (s.model()->rowKind(row) == TaskListModel::RowKind::addTile)
                QCOMPARE(cell(row)->text(QAccessible::Name), QStringLiteral("添加新任务"));
    }

    // The priority chosen by keys from the row's menu is drawn as a flag's colour; a reader hears
    // it as a word after the title (and nothing for a low one), told as it changes.
    void priorityIsHeardWithTheRow_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("heard");
        QTest::newRow("high, Chinese") << "zh" << int(Priority::low) << "high" << "买牛奶, 重要";
        QTest::newRow("medium, English") << "en" << int(Priority::low) << "medium" << "买牛奶, Medium priority";
        QTest::newRow("high to low, English") << "en" << int(Priority::high) << "low" << "买牛奶";
    }
    void priorityIsHeardWithTheRow() {
        QFETCH(QString, language);
        QFETCH(int, from);
        QFETCH(QString, entry);
        QFETCH(QString, heard);
        ensureAccessibleRoles();
        Session s(language);
        const Todo t = s.add(QStringLiteral("买牛奶"), {.priority = Priority(from)});
        s.add(QStringLiteral("交房租"));
        test::AccessibilityEvents told;
        QMenu* menu = s.openRowMenu(t.id);
        QVERIFY(menu);
        auto* priority = menu->findChild<QMenu*>(QStringLiteral("task_row_menu_priority"));
        QVERIFY(priority);
        while (menu->activeAction() != priority->menuAction()) QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Right);
        QTRY_VERIFY(QApplication::activePopupWidget() == priority);
        QAction* chosen = priority->findChild<QAction*>(QStringLiteral("task_row_menu_priority_") + entry);
        QVERIFY(chosen);
        while (priority->activeAction() != chosen) QTest::keyClick(priority, Qt::Key_Down);
        QTest::keyClick(priority, Qt::Key_Return);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        const auto stored = [&] {
            for (const Todo& x : s.store().state())
                if (x.id == t.id) return x.priority;
            return Priority(from);
        };
        QTRY_VERIFY(stored() != Priority(from));
        QTRY_VERIFY(s.view()->hasFocus());
        // The row is drawn anew once the list has taken the change in.
        QTRY_VERIFY(s.model()->rowOfTask(t.id) >= 0 &&
                    s.model()->taskAt(s.model()->rowOfTask(t.id))->priority == stored());
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(s.view());
        QVERIFY(list && list->tableInterface());
        QAccessibleInterface* row = list->tableInterface()->cellAt(s.model()->rowOfTask(t.id), 0);
        QVERIFY(row);
        QCOMPARE(row->text(QAccessible::Name), heard);
        // Told at once, on the row the reader was on: its new name.
        const QList<test::AccessibilityEvents::Event> renamed =
            told.of(QAccessible::NameChanged, s.view(), list->indexOfChild(row));
        QCOMPARE(renamed.size(), 1);
        QCOMPARE(renamed.first().name, heard);
    }

    void controlsInsideTheListAreOnTheAccessibilityTree_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("addName");
        QTest::addColumn<QString>("toggleName");
        QTest::addColumn<QString>("toggleTip");
        QTest::newRow("zh") << "zh"
                            << "添加任务"
                            << "列表"
                            << "点击切换为总结模式";
        QTest::newRow("en") << "en"
                            << "Add Task"
                            << "List"
                            << "Switch to summary mode";
    }
    void controlsInsideTheListAreOnTheAccessibilityTree() {
        QFETCH(QString, language);
        QFETCH(QString, addName);
        QFETCH(QString, toggleName);
        QFETCH(QString, toggleTip);
        Session s(language);
        s.tc->read(completedViewModeProvider).setMode(CompletedViewMode::list);
        const Todo done = s.add(QStringLiteral("rent"));
        s.add(QStringLiteral("milk"));
        s.change(done, {.isCompleted = true});
        QTRY_VERIFY(s.model()->completedHeaderRow() >= 0);
        auto* add = s.screen->findChild<QToolButton*>("todolist_add_bottom_button");
        auto* toggle = s.screen->findChild<QToolButton*>("completed_mode_toggle_btn");
        QTRY_VERIFY(add && add->isVisible() && toggle && toggle->isVisible());

        // Each is reached from the window down, and knows its place on the way up: a reader that
        // asks what holds the focused control finds this button, not the list's current task.
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(s.window.get());
        const std::function<bool(QAccessibleInterface*, QObject*, int)> reaches =
            [&](QAccessibleInterface* a, QObject* target, int depth) {
                if (!a || depth > 40) return false;
                if (a->object() == target) return true;
                for (int i = 0; i < a->childCount(); ++i)
                    if (reaches(a->child(i), target, depth + 1)) return true;
                return false;
            };
        for (QToolButton* b : {add, toggle}) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
            QVERIFY(a);
            QCOMPARE(a->role(), QAccessible::Button);
            QVERIFY2(reaches(root, b, 0), qPrintable(b->objectName()));
            for (QAccessibleInterface* up = a; up->object() != s.window.get(); up = up->parent()) {
                QAccessibleInterface* parent = up->parent();
                QVERIFY2(
                    parent && parent->indexOfChild(up) >= 0,
                    qPrintable(b->objectName() + " under " +
                               (parent && parent->object() ? parent->object()->objectName() : QString())));
                QCOMPARE(parent->child(parent->indexOfChild(up))->object(), up->object());
            }
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(add)->text(QAccessible::Name), addName);
        QAccessibleInterface* t = QAccessible::queryAccessibleInterface(toggle);
        QCOMPARE(t->text(QAccessible::Name), toggleName);
        QCOMPARE(t->text(QAccessible::Description), toggleTip);

        // Both take the keyboard, and Space presses them.
        add->setFocus();
        QTRY_VERIFY(add->hasFocus());
        QTest::keyClick(add, Qt::Key_Space);
        QTRY_VERIFY(s.model()->isAdding());
    }

    void dueDatePickerByKeyboardInsideTheWindow() {
        Session s("en");
        s.tc->read(clockProvider).setFixed(QDateTime(QDate(2025, 3, 10), QTime(9, 0)));
        s.window->resize(600, 800);
        s.screen->setGeometry(0, 0, 600, 800);
        // The application palette of a dark theme, as the root window sets it.
        const QPalette before = QApplication::palette();
        QPalette dark = before;
        dark.setColor(QPalette::Base, QColor(0x2B, 0x29, 0x30));
        dark.setColor(QPalette::Text, QColor(0xE6, 0xE0, 0xE9));
        QApplication::setPalette(dark);
        const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
        const Todo t = s.add("due");
        s.hover(t.id);
        s.click("todo_hover_due_btn_" + t.id);
        QWidget* picker = nullptr;
        QTRY_VERIFY((picker = QApplication::activePopupWidget()));
        QCOMPARE(picker->objectName(), QStringLiteral("todo_due_date_picker"));
        // Inside the window, at the window's size of 600 by 800.
        const QRect window(s.window->mapToGlobal(QPoint(0, 0)), s.window->size());
        QVERIFY2(window.contains(picker->frameGeometry()), "the picker spills past the window");
        // The theme's colours, no week numbers.
        auto* calendar = picker->findChild<QCalendarWidget*>();
        QVERIFY(calendar);
        QCOMPARE(calendar->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
        QCOMPARE(picker->palette().color(QPalette::Base), QColor(0x2B, 0x29, 0x30));
        QCOMPARE(calendar->weekdayTextFormat(Qt::Sunday).foreground().color(), QColor(0xE6, 0xE0, 0xE9));
        // Today, then Right and Down: a week and a day later; Enter chooses.
        QCOMPARE(calendar->selectedDate(), QDate(2025, 3, 10));
        QWidget* days = QApplication::focusWidget();
        QVERIFY(days && calendar->isAncestorOf(days));
        QTest::keyClick(days, Qt::Key_Right);
        QTest::keyClick(days, Qt::Key_Down);
        QTest::keyClick(days, Qt::Key_Return);
        QTRY_VERIFY(s.store().state().first().dueDate.has_value());
        QCOMPARE(s.store().state().first().dueDate->localDate(), QDate(2025, 3, 18));
        QTRY_VERIFY(!QApplication::activePopupWidget());

        // Escape closes without a change.
        s.hover(t.id);
        s.click("todo_hover_due_btn_" + t.id);
        QTRY_VERIFY(QApplication::activePopupWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(s.store().state().first().dueDate->localDate(), QDate(2025, 3, 18));
    }

    // The due-date picker's grid of days, where the keyboard lands, is named by what it sets and
    // the month it shows; the name follows the month as the keys page through them. Opening it
    // is heard on its chosen day.
    void dueDatePickerGridIsNamedByItsMonth_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("paged");
        QTest::addColumn<QString>("day");
        QTest::newRow("Chinese") << "zh" << "截止日期，2025年3月" << "截止日期，2025年4月"
                                 << "2025年3月10日星期一，今天";
        QTest::newRow("English") << "en" << "Due Date, March 2025" << "Due Date, April 2025"
                                 << "Monday, March 10, 2025, Today";
    }
    void dueDatePickerGridIsNamedByItsMonth() {
        QFETCH(QString, language);
        QFETCH(QString, opened);
        QFETCH(QString, paged);
        QFETCH(QString, day);
        Session s(language);
        s.tc->read(clockProvider).setFixed(QDateTime(QDate(2025, 3, 10), QTime(9, 0)));
        const Todo t = s.add("due");
        QMenu* menu = s.openRowMenu(t.id, QStringLiteral("task_row_menu_due"));
        QVERIFY(menu);
        test::AccessibilityEvents heard;
        QTest::keyClick(menu, Qt::Key_Return);
        QWidget* picker = nullptr;
        QTRY_VERIFY((picker = QApplication::activePopupWidget()) && picker->objectName() == "todo_due_date_picker");
        QWidget* days = nullptr;
        QTRY_VERIFY((days = QApplication::focusWidget()) && picker->isAncestorOf(days));
        QCoreApplication::processEvents(); // what the opening is told as has gone out
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(days);
        QVERIFY(grid);
        QCOMPARE(grid->text(QAccessible::Name), opened);
        QTest::keyClick(days, Qt::Key_PageDown);
        QCOMPARE(grid->text(QAccessible::Name), paged);
        QTest::keyClick(days, Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        // As it opened, a reader was told the chosen day after the grid: it ended on the day.
        QStringList told;
        for (const auto& e : heard.of(QAccessible::Focus)) told << e.name;
        const qsizetype gridAt = told.indexOf(opened);
        QVERIFY2(gridAt >= 0 && told.indexOf(day, gridAt) > gridAt, qPrintable(told.join(" | ")));
    }

    // Building the due-date picker tells a reader nothing: what is heard inside it as it opens by
    // keys is its grid, then the day the keyboard is on, the task's due day, never another day
    // the calendar went through while it was set up.
    void dueDatePickerIsHeardOnlyWhereTheKeyboardLands_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("Chinese") << "zh" << QStringList{"截止日期，2025年3月", "2025年3月20日星期四"};
        QTest::newRow("English") << "en" << QStringList{"Due Date, March 2025", "Thursday, March 20, 2025"};
    }
    void dueDatePickerIsHeardOnlyWhereTheKeyboardLands() {
        QFETCH(QString, language);
        QFETCH(QStringList, told);
        Session s(language);
        s.tc->read(clockProvider).setFixed(QDateTime(QDate(2025, 3, 10), QTime(9, 0)));
        TodoChanges due;
        due.dueDate = Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 20), QTime(18, 0)));
        const Todo t = s.add("due", due);
        QMenu* menu = s.openRowMenu(t.id, QStringLiteral("task_row_menu_due"));
        QVERIFY(menu);
        test::AccessibilityEvents heard;
        QTest::keyClick(menu, Qt::Key_Return);
        QWidget* picker = nullptr;
        QTRY_VERIFY((picker = QApplication::activePopupWidget()) && picker->objectName() == "todo_due_date_picker");
        QWidget* days = nullptr;
        QTRY_VERIFY((days = QApplication::focusWidget()) && picker->isAncestorOf(days));
        QCoreApplication::processEvents(); // what the opening is told as has gone out
        QStringList inside;
        for (const auto& e : heard.events()) {
            auto* w = qobject_cast<QWidget*>(e.object.data());
            if (!w || !picker->isAncestorOf(w)) continue;
            if (e.type == QAccessible::Focus || e.type == QAccessible::Selection ||
                e.type == QAccessible::SelectionAdd)
                inside << e.name;
        }
        QVERIFY2(inside == told, qPrintable(inside.join(" | ")));
        QTest::keyClick(days, Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    // The due date chosen from the row menu by keys: a reader hears each day the arrows move to by
    // its full date and weekday in the interface's language, not by its number alone ("11"), and
    // once, also when the key turns the page to another month.
    void dueDatePickerDaysAreHeardByTheirDate_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("heard");
        QTest::newRow("Chinese, next day") << "zh" << int(Qt::Key_Right) << "2025年3月11日星期二";
        QTest::newRow("English, a week back") << "en" << int(Qt::Key_Up) << "Monday, March 3, 2025";
        QTest::newRow("English, into the next month")
            << "en" << int(Qt::Key_PageDown) << "Thursday, April 10, 2025";
        QTest::newRow("Chinese, into the month before") << "zh" << int(Qt::Key_PageUp) << "2025年2月10日星期一";
    }
    void dueDatePickerDaysAreHeardByTheirDate() {
        QFETCH(QString, language);
        QFETCH(int, key);
        QFETCH(QString, heard);
        Session s(language);
        s.tc->read(clockProvider).setFixed(QDateTime(QDate(2025, 3, 10), QTime(9, 0)));
        const Todo t = s.add("due");
        QMenu* menu = s.openRowMenu(t.id, QStringLiteral("task_row_menu_due"));
        QVERIFY(menu);
        QTest::keyClick(menu, Qt::Key_Return);
        QWidget* picker = nullptr;
        QTRY_VERIFY((picker = QApplication::activePopupWidget()) && picker->objectName() == "todo_due_date_picker");
        QWidget* days = nullptr;
        QTRY_VERIFY((days = QApplication::focusWidget()) && picker->isAncestorOf(days));
        test::AccessibilityEvents events;
        QTest::keyClick(days, Qt::Key(key));
        QTRY_VERIFY(events.lastFocus());
        QCOMPARE(events.itemsFocused(days), QStringList{heard});
        QCOMPARE(events.lastFocusInterface()->text(QAccessible::Name), heard);
        QTest::keyClick(days, Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    // The due-date picker's days are heard as the calendar's are: today says so, and a holiday, a
    // make-up work day or a festival is named, in the interface's language.
    void dueDatePickerDaysSayTodayAndHolidays_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QDate>("due"); // the day the picker opens on (none: today)
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("heard");
        QTest::newRow("zh, back onto today") << "zh" << QDate(2025, 3, 11) << int(Qt::Key_Left)
                                             << "2025年3月10日星期一，今天";
        QTest::newRow("en, back onto today") << "en" << QDate(2025, 3, 11) << int(Qt::Key_Left)
                                             << "Monday, March 10, 2025, Today";
        QTest::newRow("zh, a plain day") << "zh" << QDate(2025, 4, 29) << int(Qt::Key_Right)
                                       << "2025年4月30日星期三";
        QTest::newRow("zh, a holiday") << "zh" << QDate(2025, 5, 2) << int(Qt::Key_Left)
                                       << "2025年5月1日星期四，放假：劳动节";
        QTest::newRow("en, a holiday") << "en" << QDate(2025, 5, 8) << int(Qt::Key_Up)
                                       << "Thursday, May 1, 2025, Holiday: Labour Day";
        QTest::newRow("en, a make-up work day") << "en" << QDate(2025, 4, 28) << int(Qt::Key_Left)
                                                << "Sunday, April 27, 2025, Work Day: Labour Day";
    }
    void dueDatePickerDaysSayTodayAndHolidays() {
        QFETCH(QString, language);
        QFETCH(QDate, due);
        QFETCH(int, key);
        QFETCH(QString, heard);
        Session s(language);
        s.tc->read(clockProvider).setFixed(QDateTime(QDate(2025, 3, 10), QTime(9, 0)));
        TodoChanges changes;
        changes.dueDate = Timestamp::fromDateTime(QDateTime(due, QTime(18, 0)));
        const Todo t = s.add("due", changes);
        QMenu* menu = s.openRowMenu(t.id, QStringLiteral("task_row_menu_due"));
        QVERIFY(menu);
        QTest::keyClick(menu, Qt::Key_Return);
        QWidget* picker = nullptr;
        QTRY_VERIFY((picker = QApplication::activePopupWidget()) && picker->objectName() == "todo_due_date_picker");
        QWidget* days = nullptr;
        QTRY_VERIFY((days = QApplication::focusWidget()) && picker->isAncestorOf(days));
        test::AccessibilityEvents events;
        QTest::keyClick(days, Qt::Key(key));
        QTRY_VERIFY(events.lastFocus());
        QCOMPARE(events.itemsFocused(days), QStringList{heard});
        QCOMPARE(events.lastFocusInterface()->text(QAccessible::Name), heard);
        QTest::keyClick(days, Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    void rowsAndHeaderTakeTheirColoursFromThePalette() {
        // A palette of the kind the matrix theme gives: nothing of it is a colour the code knows.
        const QPalette before = QApplication::palette();
        QPalette themed = before;
        themed.setColor(QPalette::Base, QColor(0x0A, 0x14, 0x0A));
        themed.setColor(QPalette::Text, QColor(0x33, 0xFF, 0x66));
        themed.setColor(QPalette::Dark, QColor(0x11, 0x66, 0x11));
        themed.setColor(QPalette::Highlight, QColor(0x22, 0xAA, 0x44));
        themed.setColor(QPalette::HighlightedText, QColor(0x01, 0x02, 0x03));
        QApplication::setPalette(themed);
        const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
        Session s("en");
        const Todo t = s.add("WWWWWWWW");
        QTest::mouseMove(s.view()->viewport(), QPoint(5, s.view()->viewport()->height() - 5));
        QTRY_VERIFY(!s.view()->hoveredTaskId());
        const QRect row = s.view()->taskRowRect(t.id);
        const QImage image = s.view()->viewport()->grab().toImage();
        const qreal dpr = image.devicePixelRatio();
        // The card, just inside its left edge, below the circle.
        const QPoint card(int((kCardMargin + 4) * dpr), int((row.top() + row.height() / 2) * dpr));
        QCOMPARE(QColor(image.pixel(card)), QColor(0x0A, 0x14, 0x0A));
        // The title's glyphs are drawn in the palette's text colour.
        const QRect title = s.view()->controlRect("todo_title_" + t.id);
        bool textSeen = false;
        for (int y = title.top(); y < title.bottom() && !textSeen; ++y)
            for (int x = title.left(); x < title.right() && !textSeen; ++x)
                textSeen = QColor(image.pixel(int(x * dpr), int(y * dpr))) == QColor(0x33, 0xFF, 0x66);
        QVERIFY(textSeen);
        // The plus button in the accent.
        auto* plus = s.screen->findChild<QToolButton*>("todolist_add_top_button");
        QVERIFY(plus->styleSheet().contains(QColor(0x22, 0xAA, 0x44).name()));
    }

    void badgesFlagAndDueDate() {
        Session s;
        s.tc->read(clockProvider).setFixed(QDateTime(QDate(2025, 3, 10), QTime(9, 0)));
        const Todo high = s.add("high", {.priority = Priority::high});
        const Todo due =
            s.add("due", {.dueDate = Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 7), QTime(0, 0)))});
        QTRY_VERIFY(s.view()->controlRect("todo_flag_" + high.id).isValid());
        QVERIFY(!s.view()->controlRect("todo_flag_" + due.id).isValid());
        QTRY_COMPARE(s.model()->contentAt(s.model()->rowOfTask(due.id))->dueText,
                     std::optional<QString>(QStringLiteral("3/7")));
        QVERIFY(s.model()->contentAt(s.model()->rowOfTask(due.id))->overdue);
        QVERIFY(s.view()->controlRect("todo_due_badge_" + due.id).isValid());

        // Tapping the flag cycles high → low, and the flag goes away.
        s.click("todo_flag_" + high.id);
        QTRY_COMPARE(s.store().state().first().priority, Priority::low);
        QTRY_VERIFY(!s.view()->controlRect("todo_flag_" + high.id).isValid());
    }

    // The flag's tooltip names the priority and what a tap does, in the person's language.
    void flagTooltips_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("priority");
        QTest::addColumn<QString>("tip");
        QTest::newRow("en high") << "en" << int(Priority::high) << "High priority (tap to switch)";
        QTest::newRow("en medium") << "en" << int(Priority::medium) << "Medium priority (tap to switch)";
        QTest::newRow("zh high") << "zh" << int(Priority::high) << "重要 (点击切换)";
    }
    void flagTooltips() {
        QFETCH(QString, language);
        QFETCH(int, priority);
        QFETCH(QString, tip);
        Session s(language);
        const Todo t = s.add("flagged", {.priority = Priority(priority)});
        QRect flag;
        QTRY_VERIFY((flag = s.view()->controlRect("todo_flag_" + t.id)).isValid());
        QWidget* viewport = s.view()->viewport();
        QHelpEvent help(QEvent::ToolTip, flag.center(), viewport->mapToGlobal(flag.center()));
        QCoreApplication::sendEvent(viewport, &help);
        QTRY_COMPARE(QToolTip::text(), tip);
        QToolTip::hideText();
    }

    void hoverActionsAndCtrlC() {
        Session s("en");
        const Todo t = s.add(QStringLiteral("call Ann 3pm"));
        QTest::mouseMove(s.view()->viewport(), QPoint(5, s.view()->viewport()->height() - 5));
        QTRY_VERIFY(!s.view()->controlRect("todo_hover_copy_btn_" + t.id).isValid());
        s.hover(t.id);
        QVERIFY(s.view()->controlRect("todo_hover_copy_btn_" + t.id).isValid());

        QGuiApplication::clipboard()->clear();
        s.click("todo_hover_copy_btn_" + t.id);
        QCOMPARE(QGuiApplication::clipboard()->text(), t.title);
        QVERIFY(s.messenger->isShowing());
        QCOMPARE(s.messenger->currentText(), QStringLiteral("Task copied to clipboard"));

        // The hover priority button cycles low → medium.
        s.click("todo_hover_priority_btn_" + t.id);
        QTRY_COMPARE(s.store().state().first().priority, Priority::medium);

        // Control+C over the hovered row copies; with Shift it does nothing.
        QGuiApplication::clipboard()->setText("other");
        QTest::keyClick(s.view()->viewport(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("other"));
        QTest::keyClick(s.view()->viewport(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), t.title);

        // Not while a title is edited inline.
        s.click("todo_title_" + t.id);
        QTRY_VERIFY(s.screen->editField() && s.screen->editField()->hasFocus());
        QGuiApplication::clipboard()->setText("other");
        s.hover(t.id);
        QTest::keyClick(s.view()->viewport(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("other"));
    }

    void newTasksTakeTheShownListOrTheSmartViewDefaults() {
        Session s("en");
        TodoListModel list;
        bool done = false;
        [](TodoListNotifier& lists, TodoListModel* out, bool* done) -> QCoro::Task<> {
            *out = co_await lists.addList(QStringLiteral("Work"));
            *done = true;
        }(s.tc->read(todoListProvider), &list, &done);
        QTRY_VERIFY(done);
        s.tc->read(activeListIdProvider).set(list.id);
        s.tc->read(viewFilterProvider).set(ViewFilter::customList);
        QTRY_COMPARE(s.screen->findChild<QLabel*>("todolist_title_clickable")->text(),
                     QStringLiteral("Work"));

        s.screen->openAddTile(AddPosition::top);
        QTRY_VERIFY(s.screen->addField() && s.screen->addField()->hasFocus());
        typeAndEnter(s.screen->addField(), "in list");
        QTRY_COMPARE(s.shownTitles(), QStringList({"in list"}));
        const Todo inList = s.model()->tasks().first();
        QCOMPARE(inList.listId, std::optional<QString>(list.id));
        QCOMPARE(s.model()->contentAt(s.model()->rowOfTask(inList.id))->listName, std::nullopt);

        // The flagged view gives new tasks its priority; rows of other lists show their list.
        s.tc->read(viewFilterProvider).set(ViewFilter::flagged);
        QTRY_VERIFY(s.screen->addField() && s.screen->addField()->hasFocus());
        typeAndEnter(s.screen->addField(), "flagged one");
        QTRY_COMPARE(s.shownTitles(), QStringList({"flagged one"}));
        QCOMPARE(s.model()->tasks().first().priority, Priority::high);
        QVERIFY(s.view()->controlRect("todo_flag_" + s.model()->tasks().first().id).isValid());

        // The shown list is deleted elsewhere: the screen falls back to the default list.
        s.tc->read(activeListIdProvider).set(list.id);
        s.tc->read(viewFilterProvider).set(ViewFilter::customList);
        QTRY_COMPARE(s.shownTitles(), QStringList({"in list"}));
        s.tc->read(todoListProvider).deleteList(list.id);
        QTRY_COMPARE(s.tc->read(viewFilterProvider).state(), ViewFilter::kalmoVessa);
        QCOMPARE(s.tc->read(activeListIdProvider).state(), std::nullopt);
    }

    void completionStoresTheTaskAfterStrikeHoldAndFold() {
        Session s;
        // Slow phases (about 0.8 s, 1.5 s and 0.8 s), so that each is seen however busy the machine is.
        s.tc->read(timeScaleProvider).setFactor(3);
        QList<Haptics::Kind> haptics;
        Haptics& feedback = s.tc->read(hapticsProvider);
        Haptics::attach(s.window.get(), &feedback);
        feedback.setRecorder([&](Haptics::Kind k) { haptics << k; });
        auto resetRecorder = qScopeGuard([&feedback] { feedback.setRecorder({}); });
        const Todo a = s.add(QStringLiteral("买牛奶"));
        s.add(QStringLiteral("写周报"));
        const int fullHeight = s.view()->taskRowRect(a.id).height();
        s.click(QStringLiteral("todo_leading_circle_") + a.id);
        QCOMPARE(haptics, QList<Haptics::Kind>{Haptics::Kind::medium});
        QCOMPARE(s.view()->completionPhase(a.id), CompletionPhase::striking);
        QTRY_COMPARE(s.view()->completionPhase(a.id), CompletionPhase::holding);
        QTRY_COMPARE(s.view()->completionPhase(a.id), CompletionPhase::folding);
        // The row folds: its height shrinks while the task is still open in the store.
        QTRY_VERIFY(s.view()->taskRowRect(a.id).height() < fullHeight);
        QVERIFY(!s.stored(a.id)->isCompleted);
        QTRY_VERIFY(s.stored(a.id)->isCompleted);
        // Afterwards the row rests again: gone from the list, or shown as completed.
        QTRY_VERIFY(!s.view()->rowState(a.id));
        const int row = s.model()->rowOfTask(a.id);
        QVERIFY(row < 0 || s.model()->taskAt(row)->isCompleted);
    }

    void secondTapTakesTheCompletionBack_data() {
        QTest::addColumn<QString>("keyPrefix");
        QTest::addColumn<CompletionPhase>("phase");
        QTest::newRow("circle while striking") << QStringLiteral("todo_leading_circle_") << CompletionPhase::striking;
        QTest::newRow("circle while holding") << QStringLiteral("todo_leading_circle_") << CompletionPhase::holding;
        QTest::newRow("title while striking") << QStringLiteral("todo_title_") << CompletionPhase::striking;
        QTest::newRow("title while holding") << QStringLiteral("todo_title_") << CompletionPhase::holding;
    }
    void secondTapTakesTheCompletionBack() {
        QFETCH(QString, keyPrefix);
        QFETCH(CompletionPhase, phase);
        Session s;
        // Long phases, so that the second tap lands in the one it is meant for.
        s.tc->read(timeScaleProvider).setFactor(4);
        const Todo a = s.add(QStringLiteral("买牛奶"));
        s.click(QStringLiteral("todo_leading_circle_") + a.id);
        QTRY_COMPARE_WITH_TIMEOUT(s.view()->completionPhase(a.id), phase, 3000);
        s.click(keyPrefix + a.id);
        QCOMPARE(s.view()->completionPhase(a.id), CompletionPhase::idle);
        QVERIFY(!s.screen->editingTodoId()); // the title tap cancelled, it did not edit
        // The strike retracts and nothing is written.
        QTRY_VERIFY_WITH_TIMEOUT(!s.view()->rowState(a.id), 5000);
        QVERIFY(!s.stored(a.id)->isCompleted);
        QCOMPARE(s.shownTitles(), QStringList{QStringLiteral("买牛奶")});
    }

    void tapDuringTheFoldIsIgnored() {
        Session s;
        s.tc->read(timeScaleProvider).setFactor(1);
        const Todo a = s.add(QStringLiteral("买牛奶"));
        s.click(QStringLiteral("todo_leading_circle_") + a.id);
        QTRY_COMPARE_WITH_TIMEOUT(s.view()->completionPhase(a.id), CompletionPhase::holding, 2000);
        // The fold about to start is made long, so that the row is still there to be tapped.
        s.tc->read(timeScaleProvider).setFactor(4);
        QTRY_COMPARE_WITH_TIMEOUT(s.view()->completionPhase(a.id), CompletionPhase::folding, 4000);
        const QRect circle = s.view()->controlRect(QStringLiteral("todo_leading_circle_") + a.id);
        QVERIFY(circle.isValid());
        QTest::mouseClick(s.view()->viewport(), Qt::LeftButton, {}, circle.center());
        QVERIFY(s.view()->completionPhase(a.id) >= CompletionPhase::folding);
        QTRY_VERIFY_WITH_TIMEOUT(s.stored(a.id)->isCompleted, 4000);
    }

    void circleOfCompletedOrDeletedTaskActsAtOnce_data() {
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("inList");
        QTest::newRow("completed: uncompletes") << false << false;
        QTest::newRow("deleted without list: restores to the default list") << true << false;
        QTest::newRow("deleted in a list: restores and shows its list") << true << true;
    }
    void circleOfCompletedOrDeletedTaskActsAtOnce() {
        QFETCH(bool, deleted);
        QFETCH(bool, inList);
        Session s;
        QList<Haptics::Kind> haptics;
        Haptics& feedback = s.tc->read(hapticsProvider);
        Haptics::attach(s.window.get(), &feedback);
        feedback.setRecorder([&](Haptics::Kind k) { haptics << k; });
        auto resetRecorder = qScopeGuard([&feedback] { feedback.setRecorder({}); });
        const Todo a = s.add(QStringLiteral("买牛奶"));
        TodoChanges changes;
        if (deleted)
            changes.isDeleted = true;
        else
            changes.isCompleted = true;
        if (inList) changes.listId = QStringLiteral("list-1");
        s.change(a, changes);
        s.tc->read(viewFilterProvider).set(deleted ? ViewFilter::deleted : ViewFilter::completed);
        QTRY_VERIFY(s.model()->rowOfTask(a.id) >= 0);
        haptics.clear();
        s.click(QStringLiteral("todo_leading_circle_") + a.id);
        QCOMPARE(s.view()->completionPhase(a.id), CompletionPhase::idle);
        QCOMPARE(haptics, QList<Haptics::Kind>{deleted ? Haptics::Kind::medium : Haptics::Kind::light});
        if (deleted) {
            QTRY_VERIFY(!s.stored(a.id)->isDeleted);
            QCOMPARE(s.tc->read(viewFilterProvider).state(),
                     inList ? ViewFilter::customList : ViewFilter::kalmoVessa);
            QCOMPARE(s.tc->read(activeListIdProvider).state(),
                     inList ? std::optional<QString>(QStringLiteral("list-1")) : std::nullopt);
        } else {
            QTRY_VERIFY(!s.stored(a.id)->isCompleted);
        }
    }

    void circleWithAnOpenPanelOnlyClosesIt() {
        Session s;
        const Todo a = s.add(QStringLiteral("买牛奶"));
        const Todo b = s.add(QStringLiteral("写周报"));
        s.tc->read(activeSwipedTaskIdProvider).set(b.id);
        s.click(QStringLiteral("todo_leading_circle_") + a.id);
        QCOMPARE(s.tc->read(activeSwipedTaskIdProvider).state(), std::nullopt);
        QCOMPARE(s.view()->completionPhase(a.id), CompletionPhase::idle);
        QTest::qWait(20); // no completion has started: nothing can be written later
        QVERIFY(!s.stored(a.id)->isCompleted);
    }

    void swipeReleaseOpensOrCloses_data() {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("restMs");
        QTest::addColumn<double>("expected");
        QTest::newRow("9 px is already the row's drag") << 9 << 200 << 0.0;
        QTest::newRow("20 px at rest closes") << 20 << 200 << 0.0;
        QTest::newRow("25 px at rest opens") << 25 << 200 << 160.0;
        QTest::newRow("20 px flung opens") << 20 << 5 << 160.0;
        QTest::newRow("far from a closed row stops at the panel") << 400 << 200 << 160.0;
    }
    void swipeReleaseOpensOrCloses() {
        QFETCH(int, dx);
        QFETCH(int, restMs);
        QFETCH(double, expected);
        Session s;
        const Todo a = s.add(QStringLiteral("买牛奶"));
        s.drag(a.id, dx, restMs, false);
        // A drag from a closed row never slides beyond the panel.
        QCOMPARE(s.view()->slideOffset(a.id), std::min<double>(dx, 160));
        QTest::mouseRelease(s.view()->viewport(), Qt::LeftButton, {}, s.dragEnd, restMs);
        QTRY_COMPARE(s.view()->slideOffset(a.id), expected);
        const QRect info = s.view()->controlRect(QStringLiteral("task_action_info_") + a.id);
        QCOMPARE(info.isValid(), expected > 0);
        QCOMPARE(s.tc->read(activeSwipedTaskIdProvider).state(),
                 expected > 0 ? std::optional<QString>(a.id) : std::nullopt);
        QVERIFY(!s.screen->editingTodoId()); // the drag was no tap on the title
    }

    void swipeFurtherAsksBeforeDeleting_data() {
        QTest::addColumn<bool>("inRecycleBin");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("delete moves to the recycle bin") << false << true;
        QTest::newRow("cancel slides the row closed") << false << false;
        QTest::newRow("in the recycle bin it deletes for good") << true << true;
    }
    void swipeFurtherAsksBeforeDeleting() {
        QFETCH(bool, inRecycleBin);
        QFETCH(bool, confirm);
        Session s;
        const Todo a = s.add(QStringLiteral("买牛奶"));
        const Todo b = s.add(QStringLiteral("写周报"));
        if (inRecycleBin) {
            s.change(a, {.isDeleted = true});
            s.tc->read(viewFilterProvider).set(ViewFilter::deleted);
            QTRY_VERIFY(s.model()->rowOfTask(a.id) >= 0);
        }
        s.drag(a.id, 30);
        QTRY_COMPARE(s.view()->slideOffset(a.id), 160.0);
        // Dragged on from open to 200 and let go: the question comes up.
        s.drag(a.id, 40);
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = s.confirmDialog()));
        const QString title = inRecycleBin ? QStringLiteral("永久删除") : QStringLiteral("删除任务");
        const QString message = inRecycleBin
                                    ? QStringLiteral("确定要永久删除任务\"买牛奶\"吗？此操作无法撤销。")
                                    : QStringLiteral("确定要删除任务\"买牛奶\"吗？");
        QCOMPARE(dialog->windowTitle(), title);
        QStringList texts;
        for (QLabel* l : dialog->findChildren<QLabel*>())
            texts << l->text();
        QVERIFY2(texts.contains(message), qPrintable(texts.join(" | ")));
        auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("confirm_dialog_confirm"));
        QCOMPARE(yes->text(), inRecycleBin ? QStringLiteral("永久删除") : QStringLiteral("删除"));
        // The row rests at 85 % of the window's width while asking.
        QTRY_COMPARE(s.view()->slideOffset(a.id), 0.85 * s.window->width());
        QTest::mouseClick(confirm ? yes
                                  : dialog->findChild<QPushButton*>(QStringLiteral("confirm_dialog_cancel")),
                          Qt::LeftButton);
        if (!confirm) {
            QTRY_COMPARE(s.view()->slideOffset(a.id), 0.0);
            QCOMPARE(s.tc->read(activeSwipedTaskIdProvider).state(), std::nullopt);
            QVERIFY(!s.stored(a.id)->isDeleted);
            return;
        }
        if (inRecycleBin) {
            QTRY_VERIFY(!s.stored(a.id));
            s.waitForStoredTitles({b.title});
        } else {
            QTRY_VERIFY(s.stored(a.id)->isDeleted);
            QTRY_VERIFY(s.model()->rowOfTask(a.id) < 0);
        }
        QCOMPARE(s.tc->read(activeSwipedTaskIdProvider).state(), std::nullopt);
    }

    void oneOpenRowAtATime() {
        Session s;
        const Todo a = s.add(QStringLiteral("买牛奶"));
        const Todo b = s.add(QStringLiteral("写周报"));
        s.drag(a.id, 40);
        QTRY_COMPARE(s.view()->slideOffset(a.id), 160.0);
        s.drag(b.id, 40);
        QTRY_COMPARE(s.view()->slideOffset(b.id), 160.0);
        QTRY_COMPARE(s.view()->slideOffset(a.id), 0.0);
        QCOMPARE(s.tc->read(activeSwipedTaskIdProvider).state(), std::optional<QString>(b.id));
        // A press elsewhere on the page closes it; the click that closed it does nothing else.
        s.click(QStringLiteral("todo_leading_circle_") + a.id);
        QTRY_COMPARE(s.view()->slideOffset(b.id), 0.0);
        QCOMPARE(s.view()->completionPhase(a.id), CompletionPhase::idle);
    }

    void actionPanelButtons() {
        Session s("en");
        QList<Haptics::Kind> haptics;
        Haptics& feedback = s.tc->read(hapticsProvider);
        Haptics::attach(s.window.get(), &feedback);
        feedback.setRecorder([&](Haptics::Kind k) { haptics << k; });
        auto resetRecorder = qScopeGuard([&feedback] { feedback.setRecorder({}); });
        const Todo a = s.add(QStringLiteral("milk"));
        QSignalSpy details(s.screen, &SystemListScreen::taskDetailsRequested);
        s.drag(a.id, 40);
        QTRY_COMPARE(s.view()->slideOffset(a.id), 160.0);
        haptics.clear();
        s.click(QStringLiteral("task_action_priority_") + a.id);
        QTRY_COMPARE(s.stored(a.id)->priority, Priority::medium);
        QCOMPARE(haptics.value(0), Haptics::Kind::medium);
        QTRY_COMPARE(s.view()->slideOffset(a.id), 0.0);
        s.drag(a.id, 40);
        QTRY_COMPARE(s.view()->slideOffset(a.id), 160.0);
        haptics.clear();
        s.click(QStringLiteral("task_action_info_") + a.id);
        QCOMPARE(details.count(), 1);
        QCOMPARE(details.first().first().toString(), a.id);
        QCOMPARE(haptics.value(0), Haptics::Kind::selection);
        QTRY_COMPARE(s.view()->slideOffset(a.id), 0.0);
        QTRY_VERIFY(s.window->findChild<TaskDetailsDialog*>());
        s.window->findChild<TaskDetailsDialog*>()->reject();
    }

    void detailsOpenFromTheHoverActionAndThePanel() {
        Session s("en");
        const Todo a = s.add(QStringLiteral("milk"));
        s.hover(a.id);
        s.click(QStringLiteral("todo_hover_info_btn_") + a.id);
        QPointer<TaskDetailsDialog> dialog;
        QTRY_VERIFY((dialog = s.window->findChild<TaskDetailsDialog*>()));
        QCOMPARE(dialog->taskId(), a.id);
        QTRY_VERIFY(dialog->isVisible());
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!dialog);
        s.drag(a.id, 40);
        QTRY_COMPARE(s.view()->slideOffset(a.id), 160.0);
        s.click(QStringLiteral("task_action_info_") + a.id);
        QTRY_VERIFY((dialog = s.window->findChild<TaskDetailsDialog*>()));
        QCOMPARE(dialog->taskId(), a.id);
        dialog->reject();
        QTRY_VERIFY(!dialog);
        // And by keyboard: Alt+Enter on the current row.
        s.view()->setFocus();
        s.view()->setCurrentTask(a.id);
        QTest::keyClick(s.view(), Qt::Key_Return, Qt::AltModifier);
        QTRY_VERIFY((dialog = s.window->findChild<TaskDetailsDialog*>()));
        QCOMPARE(dialog->taskId(), a.id);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!dialog);
    }

    void leftDragOnAClosedRowPagesTheWorkspace() {
        Session s;
        const Todo a = s.add(QStringLiteral("买牛奶"));
        auto& pages = s.tc->read(workspacePageControllerProvider);
        pages.attach(640, pages.physics());
        const double before = pages.pixels();
        s.drag(a.id, -60, 200, false);
        QVERIFY(pages.isDragging());
        QVERIFY2(pages.pixels() > before, qPrintable(QString::number(pages.pixels())));
        QCOMPARE(s.view()->slideOffset(a.id), 0.0);
        QTest::mouseRelease(s.view()->viewport(), Qt::LeftButton, {}, s.dragEnd, 200);
        QVERIFY(!pages.isDragging());
    }

    void completingRowDoesNotSlide() {
        Session s;
        s.tc->read(timeScaleProvider).setFactor(1);
        const Todo a = s.add(QStringLiteral("买牛奶"));
        s.click(QStringLiteral("todo_leading_circle_") + a.id);
        s.drag(a.id, 60);
        QCOMPARE(s.view()->slideOffset(a.id), 0.0);
        QCOMPARE(s.tc->read(activeSwipedTaskIdProvider).state(), std::nullopt);
    }

    void reorderByDraggingTheCircle_data() {
        QTest::addColumn<bool>("tileAtTop");
        QTest::newRow("first below the second") << false;
        QTest::newRow("with the add tile open at the top") << true;
    }
    void reorderByDraggingTheCircle() {
        QFETCH(bool, tileAtTop);
        Session s;
        const Todo a = s.add(QStringLiteral("a"));
        const Todo b = s.add(QStringLiteral("b"));
        s.add(QStringLiteral("c"));
        if (tileAtTop) {
            s.screen->openAddTile(AddPosition::top);
            QTRY_VERIFY(s.screen->addField());
        }
        const int h = s.view()->taskRowRect(b.id).height();
        s.dragCircle(a.id, h + h / 10);
        QTRY_COMPARE(s.shownTitles(), (QStringList{"b", "a", "c"}));
        QCOMPARE(s.screen->isAdding(), tileAtTop); // the drag committed nothing
        QVERIFY(!s.screen->isReordering());
        s.waitForStoredTitles({"b", "a", "c"});
    }

    void dragAboveTheFirstRowLandsFirst() {
        Session s;
        QList<Todo> tasks;
        for (const char* t : {"a", "b", "c", "d", "e"})
            tasks << s.add(QString::fromLatin1(t));
        const QRect first = s.view()->taskRowRect(tasks[0].id);
        const QRect third = s.view()->taskRowRect(tasks[2].id);
        // Its top edge ends at 70 % of the first row: the list alone would put it second.
        const int dy = int(first.top() + 0.70 * first.height()) - third.top();
        s.dragCircle(tasks[2].id, dy);
        QTRY_COMPARE(s.shownTitles(), (QStringList{"c", "a", "b", "d", "e"}));
    }

    void noDragOutsideTheManualOrder() {
        Session s;
        const Todo a = s.add(QStringLiteral("a"));
        s.add(QStringLiteral("b"));
        [](GeneralSettingsNotifier& settings) -> QCoro::Task<> {
            co_await settings.setSortOrder(TodoSortOrder::newestFirst);
        }(s.tc->read(generalSettingsProvider));
        QTRY_VERIFY(!s.view()->reorderEnabled());
        QTRY_COMPARE(s.shownTitles(), (QStringList{"b", "a"})); // newest first
        const QStringList before = s.shownTitles();
        const int h = s.view()->taskRowRect(a.id).height();
        s.dragCircle(a.id, 2 * h);
        QTest::qWait(20);
        QCOMPARE(s.shownTitles(), before);
    }

    void dragSelectsInTheTitle_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        // Where the drag starts and ends: a line of the shown title, and a character of that line
        // (-1: past its end).
        QTest::addColumn<int>("fromLine");
        QTest::addColumn<int>("fromChar");
        QTest::addColumn<int>("toLine");
        QTest::addColumn<int>("toChar");
        // A plain drag from the title's text, as in any text; or Shift and a drag.
        QTest::addColumn<bool>("shift");
        QStringList words;
        for (int i = 1; i <= 60; ++i)
            words << QStringLiteral("word%1").arg(i, 2, 10, QLatin1Char('0'));
        const QString wrapped = words.join(QLatin1Char(' '));
        for (bool shift : {false, true}) {
            const char* how = shift ? "Shift, " : "plain, ";
            QTest::addRow("%swithin one line", how)
                << QStringLiteral("买牛奶 下午3点") << QStringLiteral("买牛奶") << 0 << 1 << 0 << -1 << shift;
            QTest::addRow("%sfrom the middle of line 1 to the middle of line 3", how)
                << wrapped << wrapped << 0 << 9 << 2 << 13 << shift;
            QTest::addRow("%sbackwards on line 2", how) << wrapped << wrapped << 1 << 20 << 1 << 3 << shift;
        }
    }
    void dragSelectsInTheTitle() {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        QFETCH(int, fromLine);
        QFETCH(int, fromChar);
        QFETCH(int, toLine);
        QFETCH(int, toChar);
        QFETCH(bool, shift);
        Session s;
        const Todo t = s.add(title);
        const Todo other = s.add(QStringLiteral("写周报"));
        const int row = s.model()->rowOfTask(t.id);
        QCOMPARE(s.model()->contentAt(row)->shownTitle, shown);
        QTRY_VERIFY(s.view()->taskRowRect(t.id).isValid());
        const QRect rowRect = s.view()->taskRowRect(t.id);
        const TaskRowGeometry g = s.view()->rowDelegate()->geometryFor(row, rowRect.width());

        // The title's lines as the row paints them: wrapped at words, the first one indented.
        QTextLayout layout(shown, s.view()->rowDelegate()->style().titleFont);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            const int indent = line.lineNumber() == 0 ? g.firstLineIndent : 0;
            line.setLineWidth(g.title.width() - indent);
            line.setPosition(QPointF(indent, line.lineNumber() * g.lineHeight));
        }
        layout.endLayout();
        QVERIFY(layout.lineCount() > std::max(fromLine, toLine));
        const auto at = [&](int lineNo, int charInLine) {
            const QTextLine line = layout.lineAt(lineNo);
            const int pos = line.textStart() + (charInLine < 0 ? line.textLength() : charInLine);
            const QPoint p(rowRect.left() + g.title.left() + int(std::lround(line.cursorToX(pos))),
                           rowRect.top() + g.title.top() + int(line.y()) + g.lineHeight / 2);
            return std::make_pair(pos, p);
        };
        const auto [fromPos, from] = at(fromLine, fromChar);
        const auto [toPos, to] = at(toLine, toChar);
        const QString expected = shown.mid(std::min(fromPos, toPos), std::abs(toPos - fromPos));
        QVERIFY(!expected.isEmpty());

        // The pointer goes its way in small steps, sideways along the line first, then across the
        // lines in between, as a hand selects.
        const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
        QTest::mousePress(s.view()->viewport(), Qt::LeftButton, modifiers, from);
        const QPoint turn(to.x(), from.y());
        for (const auto& [a, b] : {std::pair{from, turn}, std::pair{turn, to}}) {
            const int steps = std::max(1, (b - a).manhattanLength() / 4);
            for (int i = 1; i <= steps; ++i)
                QTest::mouseMove(s.view()->viewport(), a + (b - a) * i / steps);
        }
        QTest::mouseRelease(s.view()->viewport(), Qt::LeftButton, modifiers, to, 200);
        QCOMPARE(s.view()->selection(), std::make_optional(std::make_pair(t.id, expected)));
        QVERIFY(!s.screen->editingTodoId());
        QCOMPARE(s.view()->slideOffset(t.id), 0.0);

        // Control+C copies the selection, not the whole title.
        QGuiApplication::clipboard()->clear();
        s.hover(t.id);
        QTest::keyClick(s.view()->viewport(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);

        // Its menu: delete first (asking as the swipe does), then copy.
        QTest::mouseClick(s.view()->viewport(), Qt::RightButton, {}, from + QPoint(4, 0));
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = s.screen->findChild<QMenu*>(QStringLiteral("task_selection_menu"))));
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("删除"));
        QCOMPARE(menu->actions().at(1)->objectName(), QStringLiteral("task_selection_copy"));
        menu->actions().at(0)->trigger();
        menu->close();
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = s.confirmDialog()));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("删除任务"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("confirm_dialog_cancel")),
                          Qt::LeftButton);
        QTRY_COMPARE(s.view()->slideOffset(t.id), 0.0);
        QVERIFY(!s.view()->selection());

        // A plain click on a title still edits it; a long press still copies the whole title.
        s.click(QStringLiteral("todo_title_") + other.id);
        QTRY_COMPARE(s.screen->editingTodoId(), std::optional<QString>(other.id));
        QTest::keyClick(s.screen->editField(), Qt::Key_Escape);
        QTRY_VERIFY(!s.screen->editingTodoId());
        QGuiApplication::clipboard()->clear();
        const QPoint titleCenter = s.view()->controlRect(QStringLiteral("todo_title_") + t.id).center();
        QTest::mousePress(s.view()->viewport(), Qt::LeftButton, {}, titleCenter);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), t.title);
        QTest::mouseRelease(s.view()->viewport(), Qt::LeftButton, {}, titleCenter);
        QVERIFY(!s.screen->editingTodoId());
    }

    void screenEditsAreStampedByTheContainersClock_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("flag") << QStringLiteral("flag");
        QTest::newRow("hover priority button") << QStringLiteral("hover");
        QTest::newRow("action panel priority button") << QStringLiteral("panel");
        QTest::newRow("title edited in the row") << QStringLiteral("title");
    }

    void screenEditsAreStampedByTheContainersClock() {
        QFETCH(QString, how);
        Session s;
        const Todo t = s.add(QStringLiteral("买牛奶"), {.priority = Priority::high});
        QTRY_VERIFY(s.view()->taskRowRect(t.id).isValid());
        const QDateTime fixed(QDate(2031, 5, 6), QTime(7, 8, 9));
        s.tc->read(clockProvider).setFixed(fixed);
        if (how == QLatin1String("flag")) {
            QTRY_VERIFY(s.view()->controlRect(QStringLiteral("todo_flag_") + t.id).isValid());
            s.click(QStringLiteral("todo_flag_") + t.id);
        } else if (how == QLatin1String("hover")) {
            s.hover(t.id);
            s.click(QStringLiteral("todo_hover_priority_btn_") + t.id);
        } else if (how == QLatin1String("panel")) {
            s.drag(t.id, 40);
            QTRY_COMPARE(s.view()->slideOffset(t.id), 160.0);
            s.click(QStringLiteral("task_action_priority_") + t.id);
        } else {
            s.click(QStringLiteral("todo_title_") + t.id);
            QTRY_VERIFY(s.screen->editField() && s.screen->editField()->hasFocus());
            s.screen->editField()->selectAll();
            typeAndEnter(s.screen->editField(), QStringLiteral("买燕麦奶"));
        }
        QTRY_VERIFY(s.stored(t.id)->priority != Priority::high || s.stored(t.id)->title != t.title);
        QCOMPARE(s.stored(t.id)->updatedAt, Timestamp::fromDateTime(fixed));
        QCOMPARE(s.stored(t.id)->createdAt, t.createdAt);
    }

    void keyboardSelectsInTheTitle_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QList<QKeyCombination>>("keys");
        QTest::addColumn<QString>("expected");
        using K = QKeyCombination;
        const auto shift = Qt::ShiftModifier;
        const auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        QTest::newRow("Shift+Right, Right (to the cursor), Shift+End")
            << QStringLiteral("买牛奶 下午3点")
            << QList<K>{K(shift, Qt::Key_Right), K(Qt::Key_Right), K(shift, Qt::Key_End)}
            << QStringLiteral("牛奶");
        QTest::newRow("Control+A") << QStringLiteral("buy fresh milk")
                                   << QList<K>{K(Qt::ControlModifier, Qt::Key_A)}
                                   << QStringLiteral("buy fresh milk");
        QTest::newRow("Shift+Left from the end")
            << QStringLiteral("buy fresh milk") << QList<K>{K(shift, Qt::Key_Left), K(shift, Qt::Key_Left)}
            << QStringLiteral("lk");
        QTest::newRow("Shift+Home from the end")
            << QStringLiteral("buy fresh milk") << QList<K>{K(shift, Qt::Key_Home)}
            << QStringLiteral("buy fresh milk");
        QTest::newRow("by word") << QStringLiteral("buy fresh milk")
                                 << QList<K>{K(ctrlShift, Qt::Key_Right), K(ctrlShift, Qt::Key_Right),
                                             K(shift, Qt::Key_Left)}
                                 << QStringLiteral("buy fresh");
        QTest::newRow("Left collapses the selection to its start")
            << QStringLiteral("buy fresh milk")
            << QList<K>{K(ctrlShift, Qt::Key_End), K(Qt::Key_Left), K(shift, Qt::Key_Right)}
            << QStringLiteral("b");
        QTest::newRow("Shift+Down on the last line goes to the end")
            << QStringLiteral("buy fresh milk") << QList<K>{K(shift, Qt::Key_Right), K(shift, Qt::Key_Down)}
            << QStringLiteral("buy fresh milk");
        QStringList words;
        for (int i = 1; i <= 60; ++i)
            words << QStringLiteral("word%1").arg(i, 2, 10, QLatin1Char('0'));
        QTest::newRow("Shift+Down then Shift+Up come back over wrapped lines")
            << words.join(QLatin1Char(' '))
            << QList<K>{K(shift, Qt::Key_Right), K(shift, Qt::Key_Down), K(shift, Qt::Key_Down),
                        K(shift, Qt::Key_Up), K(shift, Qt::Key_Up)}
            << QStringLiteral("w");
    }

    void keyboardSelectsInTheTitle() {
        QFETCH(QString, title);
        QFETCH(QList<QKeyCombination>, keys);
        QFETCH(QString, expected);
        Session s;
        const Todo other = s.add(QStringLiteral("写周报"));
        const Todo t = s.add(title);
        QTRY_VERIFY(s.view()->taskRowRect(t.id).isValid());
        s.view()->setFocus();
        s.view()->setCurrentTask(t.id);
        for (const QKeyCombination key : keys) {
            QTest::keyClick(s.view(), key.key(), key.keyboardModifiers());
            // Down and Up stay in the title, and while moving over its lines the selection
            // always starts where it began.
            QCOMPARE(s.view()->currentTaskId(), std::optional<QString>(t.id));
        }
        QCOMPARE(s.view()->selection(), std::make_optional(std::make_pair(t.id, expected)));
        QVERIFY(!s.screen->editingTodoId());

        // Control+C copies the selection.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(s.view(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);

        // The menu key and Shift+F10 open the selection's menu: delete first, then copy.
        for (const QKeyCombination key :
             {QKeyCombination(Qt::Key_Menu), QKeyCombination(Qt::ShiftModifier, Qt::Key_F10)}) {
            QTest::keyClick(s.view(), key.key(), key.keyboardModifiers());
            QMenu* menu = nullptr;
            QTRY_VERIFY((menu = s.screen->findChild<QMenu*>(QStringLiteral("task_selection_menu"))));
            QCOMPARE(menu->actions().size(), 2);
            QCOMPARE(menu->actions().at(0)->objectName(), QStringLiteral("task_selection_delete"));
            QCOMPARE(menu->actions().at(1)->objectName(), QStringLiteral("task_selection_copy"));
            QVERIFY(menu->geometry().intersects(
                QRect(s.view()->viewport()->mapToGlobal(s.view()->taskRowRect(t.id).topLeft()),
                      s.view()->taskRowRect(t.id).size() + QSize(0, 40))));
            menu->close();
            delete menu;
        }

        // Escape drops the selection; then Shift+Up moves among the rows again.
        QTest::keyClick(s.view(), Qt::Key_Escape);
        QVERIFY(!s.view()->selection());
        QVERIFY(!s.screen->editingTodoId());
        QTest::keyClick(s.view(), Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(s.view()->currentTaskId(), std::optional<QString>(other.id));
        QVERIFY(!s.view()->selection());

        // Moving to another row leaves a selection behind.
        s.view()->setCurrentTask(t.id);
        QTest::keyClick(s.view(), Qt::Key_A, Qt::ControlModifier);
        QVERIFY(s.view()->selection());
        QTest::keyClick(s.view(), Qt::Key_Up);
        QVERIFY(!s.view()->selection());
    }

    // The add field's row follows its text: a title that wraps pushes the rows below down, and
    // clearing it brings them back (the field's size changes reach the list's layout).
    void addFieldRowFollowsItsWrappedText() {
        Session s;
        const Todo t = s.add("row");
        QTest::mouseClick(s.screen->findChild<QToolButton*>("todolist_add_top_button"), Qt::LeftButton);
        auto* field = s.screen->findChild<TaskTitleEditor*>("add_tile_top");
        QVERIFY(field);
        QTRY_VERIFY(field->hasFocus());
        QTRY_VERIFY(s.view()->taskRowRect(t.id).isValid());
        const int below = s.view()->taskRowRect(t.id).top();
        field->setText(QString("a long title that wraps ").repeated(12));
        QTRY_VERIFY(s.view()->taskRowRect(t.id).top() > below + 20);
        field->setText(QString());
        QTRY_COMPARE(s.view()->taskRowRect(t.id).top(), below);
    }

    void densityChangesRowHeight() {
        Session s;
        const Todo t = s.add("row");
        QTRY_VERIFY(s.view()->taskRowRect(t.id).isValid());
        const int standard = s.view()->taskRowRect(t.id).height();
        // A title that grows long wraps and makes its row taller.
        s.store().updateTodo(t.copyWith({.title = QString("a long title that wraps ").repeated(12)}));
        QTRY_VERIFY(s.view()->taskRowRect(t.id).height() > standard + 20);
        s.store().updateTodo(t);
        QTRY_COMPARE(s.view()->taskRowRect(t.id).height(), standard);
        s.tc->read(generalSettingsProvider).setTaskDensity(TaskDensity::compact);
        QTRY_VERIFY(s.view()->taskRowRect(t.id).height() < standard);
        s.tc->read(generalSettingsProvider).setTaskDensity(TaskDensity::loose);
        QTRY_VERIFY(s.view()->taskRowRect(t.id).height() > standard);
    }

    void tenTasksTypedSurviveARestartInOrder() {
        QStringList titles;
        for (int i = 1; i <= 10; ++i)
            titles << QStringLiteral("任务 %1").arg(i);
        {
            Session s;
            QTest::mouseClick(s.screen->findChild<QToolButton*>("todolist_add_bottom_button"),
                              Qt::LeftButton);
            auto* field = s.screen->findChild<TaskTitleEditor*>("add_tile_bottom");
            QVERIFY(field);
            for (const QString& title : titles) {
                QTRY_VERIFY(field->hasFocus());
                typeAndEnter(field, title);
            }
            QTRY_COMPARE(s.shownTitles(), titles);
            s.waitForStoredTitles(titles);
        }
        Session again;
        QTRY_COMPARE(again.shownTitles(), titles);
        for (const Todo& t : again.model()->tasks())
            QVERIFY(!t.isCompleted);
    }
};

QTEST_MAIN(TestSystemListScreen)
#include "tst_system_list_screen.moc"
