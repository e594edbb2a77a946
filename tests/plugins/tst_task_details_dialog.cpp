/*
 * Drives the task details dialog, and the time dialog it opens, through mouse, keys and picker
 * signals, then checks what reaches the task store, the clipboard and a screen reader. A test
 * builds a fixture with one stored task, opens the dialog on it, acts on child widgets found by
 * object name and polls the store until the change has landed. The fixture's container holds the
 * state that dialog, store, locale and clock share, so a test can change a provider and watch the
 * dialog follow. The date formats and the joining of a picked time to a text are checked without a
 * window.
 */
#include "platform/clock.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/todo_list/due_date_picker.h"
#include "plugins/todo_list/task_details_dialog.h"
#include "plugins/todo_list/task_time_dialog.h"
#include "providers/locale_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "support/accessibility_events.h"
#include "support/test_env.h"
#include "support/zone_scope.h"
#include "utils/save_chain.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

using namespace kv;

namespace {

/// A loaded task store with one task, a window and the snack-bar messenger.
struct Fixture {
    // Declared first, so as a member it outlives the window, whose messenger was given a pointer
    // into this container.
    test::TestContainer tc;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ScaffoldMessenger* messenger = nullptr;
    // The task as it stood at the end of the constructor. Later saves do not reach this copy;
    // stored() gives the present one.
    Todo task;

    // The store must have loaded before a task can be added, and each wait here ends the process
    // on a timeout, so no test starts on a half-built fixture. Changes are written only if they
    // name a list, a time or a description. A due date is carried along with one of these, as in
    // the Tab order test, which passes both a due date and a time.
    explicit Fixture(TodoChanges changes = {}) {
        tc->read(localeProvider).setLocale(QStringLiteral("zh"));
        tc->read(timeScaleProvider).setFactor(0.1);
        window->resize(640, 720);
        messenger = new ScaffoldMessenger(window.get(), &tc->read(timeScaleProvider));
        rootScaffoldMessengerKey.attach(messenger);
        window->show();
        if (!QTest::qWaitFor([&] { return store().isLoaded(); })) qFatal("store did not load");
        bool done = false;
        // The lambda captures nothing and takes all it needs as parameters. A coroutine copies its
        // parameters into its own frame, while captures would die with the temporary lambda at the
        // end of this statement. The two pointers stay valid because the constructor waits for
        // `done` before it goes on.
        [](TodoNotifier& s, Todo* out, bool* done) -> QCoro::Task<> {
            *out = co_await s.addTodo(QStringLiteral("买牛奶"), {});
            *done = true;
        }(store(), &task, &done);
        if (!QTest::qWaitFor([&] { return done; })) qFatal("addTodo did not finish");
        if (changes.listId || changes.taskTime || changes.description) {
            task = task.copyWith(changes);
            store().updateTodo(task);
            if (!QTest::qWaitFor([&] { return stored() && stored()->taskTime == task.taskTime; }))
                qFatal("update did not land");
        }
    }
    // The order matters: the window goes while the providers its widgets use still live, then
    // waiting saves are written out, and only then does the container go. With the saves flushed
    // here, none is left to write into the folder that the next init() empties.
    ~Fixture() {
        window.reset();
        tc->read(saveChainsProvider).flushAll(10000);
        tc.container.reset();
    }
    TodoNotifier& store() { return tc->read(todoProvider); }
    // Looks the task up by id on every call and returns a copy, or nothing if the store no longer
    // has it. Because it reads the present state each time, the QTRY macros can poll it until a
    // save has landed.
    std::optional<Todo> stored() {
        for (const Todo& t : store().state())
            if (t.id == task.id) return t;
        return std::nullopt;
    }
    TaskDetailsDialog* open() { return showTaskDetailsDialog(*tc, task.id, window.get()); }
};

} // namespace

// The tests share nothing but the storage folder; each builds its own fixture and so its own
// store, window and clock.
class TestTaskDetailsDialog : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // Qt Test calls this before every test function and every data row. The folder is removed
    // whole and made again, so a fixture loads an empty store and not the task a former row saved
    // there.
    void init() {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        test::setTestStorageFolder(m_dir.path(), QStringLiteral("details-test"));
    }

    void datesShowLocalDayAndSeconds() {
        const QDateTime t(QDate(2025, 3, 7), QTime(9, 5, 0));
        QCOMPARE(formatTaskDate(t), QStringLiteral("2025-03-07"));
        QCOMPARE(formatTaskDateTime(t), QStringLiteral("2025-03-07 09:05:00"));
        // Month and day are padded to two digits, but the year is not padded to four: the year 812
        // gives 812-11-30. The time of 23:59:59 also shows that the last second still counts as
        // the same day.
        QCOMPARE(formatTaskDate(QDateTime(QDate(812, 11, 30), QTime(23, 59, 59))),
                 QStringLiteral("812-11-30"));
    }

    void eachNoteChangeIsSaved() {
        Fixture f;
        auto* dialog = f.open();
        auto* note = dialog->findChild<QPlainTextEdit*>(QStringLiteral("task_info_note_input"));
        QVERIFY(note);
        // Each change is stamped by the container's clock.
        const QDateTime fixed(QDate(2031, 5, 6), QTime(7, 8, 9));
        // Set after the fixture has added its task, so the update time compared below can only
        // come from an edit made in the dialog.
        f.tc->read(clockProvider).setFixed(fixed);
        note->setFocus();
        QTest::keyClicks(note, QStringLiteral("ab"));
        QTRY_COMPARE(f.stored()->description, std::optional<QString>(QStringLiteral("ab")));
        const Timestamp saved = f.stored()->updatedAt;
        QCOMPARE(saved, Timestamp::fromDateTime(fixed));
        // Blanks at the end leave the trimmed note as it is: nothing new is written.
        QTest::keyClicks(note, QStringLiteral("  "));
        // Nothing is expected to happen, so there is no state to poll for. The short wait gives an
        // unwanted save the time to show itself.
        QTest::qWait(20); // a change would be published at once
        QCOMPARE(f.stored()->updatedAt, saved);
        // Emptying the field removes the note (none, not an empty text).
        note->selectAll();
        QTest::keyClick(note, Qt::Key_Delete);
        QTRY_COMPARE(f.stored()->description, std::nullopt);
        // The field takes at most 5000 characters.
        note->setPlainText(QString(6000, u'x'));
        // The text is set in one go rather than typed, so this checks that the limit also cuts a
        // long text put in at once: of 6000 characters 5000 stay, in the field, in the store and
        // in the counter.
        QCOMPARE(note->toPlainText().size(), 5000);
        QTRY_COMPARE(f.stored()->description->size(), 5000);
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("task_info_note_counter"))->text(),
                 QStringLiteral("5000/5000"));
    }

    // A day picked in Shanghai is stored as that day and shown as that day further west.
    void aPickedDayStaysThatDayInAnotherZone_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("Asia/Shanghai") << QByteArray("Asia/Shanghai");
        QTest::newRow("Europe/Berlin") << QByteArray("Europe/Berlin");
        QTest::newRow("America/New_York") << QByteArray("America/New_York");
    }
    // The first block picks the day under Shanghai time and closes the dialog; the second opens a
    // new dialog under the row's zone. The Shanghai row leaves the zone as it was, as the plain
    // case beside the two western ones.
    void aPickedDayStaysThatDayInAnotherZone() {
        QFETCH(QByteArray, zone);
        Fixture f;
        {
            // The inner block ends this scope before the next zone is set, so the two never
            // overlap.
            const ZoneScope shanghai("Asia/Shanghai");
            auto* dialog = f.open();
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("task_info_due_date_btn")),
                              Qt::LeftButton);
            auto* picker = dialog->findChild<DueDatePicker*>(QStringLiteral("task_info_due_date_picker"));
            QVERIFY(picker);
            // The signal is sent straight from the picker, so the test does not depend on which
            // month the picker shows.
            emit picker->chosen(QDate(2026, 12, 18));
            // This is midnight of 18 December in Shanghai, which is 16:00 UTC on the 17th. In
            // Berlin the same moment is 17:00 on the 17th and in New York 11:00 on the 17th.
            // Turning the moment into local time there would show 2026-12-17, so the button below
            // passes only if the picked day itself is kept.
            QTRY_COMPARE(f.stored()->dueDate, std::optional(Timestamp::fromMs(1797523200000)));
            dialog->close();
        }
        const ZoneScope here(zone.constData());
        auto* dialog = f.open();
        QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("task_info_due_date_btn"))->text(),
                 QStringLiteral("2026-12-18"));
        dialog->close();
    }

    // A due day picked by keys is heard once, as the new day, on the button the keyboard comes
    // back to: not first as the day it had, nor its new name twice after.
    void aPickedDueDayIsHeardOnceAsTheNewDay_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("zh, none before") << "zh" << "" << QStringLiteral("截止时间: 2025-03-11");
        QTest::newRow("en, none before") << "en" << "" << QStringLiteral("Due Date: 2025-03-11");
        QTest::newRow("en, another day before") << "en" << "2025-03-20" << QStringLiteral("Due Date: 2025-03-21");
    }
    // One press of the Right key moves the choice on by a day. With no due date it starts from the
    // fixed today, 10 March, and gives the 11th; with 20 March already set it gives the 21st.
    void aPickedDueDayIsHeardOnceAsTheNewDay() {
        QFETCH(QString, language);
        QFETCH(QString, before);
        QFETCH(QString, after);
        Fixture f;
        f.tc->read(localeProvider).setLocale(language);
        f.tc->read(clockProvider).setFixed(QDateTime(QDate(2025, 3, 10), QTime(9, 0)));
        if (!before.isEmpty()) {
            f.store().updateTodo(f.task.copyWith({.dueDay = QDate::fromString(before, Qt::ISODate)}));
            QTRY_VERIFY(f.stored()->dueDate.has_value());
        }
        auto* dialog = f.open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        dialog->activateWindow();
        // Widgets take the keyboard focus only in an active window, and without that the button
        // would send no focus event to count.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        auto* due = dialog->findChild<QPushButton*>(QStringLiteral("task_info_due_date_btn"));
        due->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(due->hasFocus());
        QTest::keyClick(due, Qt::Key_Space);
        QTRY_VERIFY(QApplication::activePopupWidget());
        // The keys go to whatever holds the focus inside the popup, so the test does not need to
        // know the widget that shows the days.
        QWidget* days = QApplication::focusWidget();
        QTest::keyClick(days, Qt::Key_Right);
        // Recording starts after the first focus on the button and the move to the next day, but
        // before Return. It therefore holds only what follows from the choice.
        test::AccessibilityEvents heard;
        QTest::keyClick(days, Qt::Key_Return);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QTRY_VERIFY(due->hasFocus());
        // The last ten characters of the expected name are the date in both languages, so "Due
        // Date: 2025-03-11" is compared as 2025-03-11.
        QTRY_COMPARE(formatTaskDate(f.stored()->dueDate->toDateTime()), after.right(10));
        // Lets events that are still queued arrive, so that a second, late change of the name is
        // counted too.
        QCoreApplication::processEvents();
        // What the reader hears of the button: its focus, then any change of its name while it
        // holds the keyboard.
        QStringList told;
        bool focused = false;
        // A focus under the old name followed by a change of name gives two entries, and so does a
        // new name told again after the focus. A change that comes before the focus gives none.
        // The list is therefore just the new name only if the button was renamed first and then
        // took the focus.
        for (const auto& e : heard.events()) {
            if (e.object != due) continue;
            if (e.type == QAccessible::Focus) focused = true;
            if (e.type == QAccessible::Focus || (focused && e.type == QAccessible::NameChanged)) told << e.name;
        }
        QCOMPARE(told, QStringList{after});
        QCOMPARE(QAccessible::queryAccessibleInterface(due)->text(QAccessible::Name), after);
        dialog->close();
    }

    void copyLinkWithAnEmptyNote() {
        Fixture f;
        auto* dialog = f.open();
        // A known text is put on the clipboard first, so that the check below can tell "left
        // alone" from "emptied".
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::mouseClick(dialog->findChild<QToolButton*>(QStringLiteral("copy_task_note_btn")),
                          Qt::LeftButton);
        QCOMPARE(f.messenger->currentText(), QStringLiteral("备注内容为空"));
        QCOMPARE(f.messenger->current().durationMs, 1000);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        auto* note = dialog->findChild<QPlainTextEdit*>(QStringLiteral("task_info_note_input"));
        // The blanks around the text are there to show that the copy is trimmed while the field
        // may still hold them.
        note->setPlainText(QStringLiteral("  两斤 "));
        QTest::mouseClick(dialog->findChild<QToolButton*>(QStringLiteral("copy_task_note_btn")),
                          Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("两斤"));
        QCOMPARE(f.messenger->currentText(), QStringLiteral("备注已复制到剪贴板"));
    }

    void defaultListEntryClearsTheList() {
        Fixture f;
        TodoListModel list;
        bool done = false;
        [](TodoListNotifier& lists, TodoListModel* out, bool* done) -> QCoro::Task<> {
            *out = co_await lists.addList(QStringLiteral("工作"));
            *done = true;
        }(f.tc->read(todoListProvider), &list, &done);
        QTRY_VERIFY(done);
        // Starts from the stored task, so that only the list differs from what the store holds.
        f.store().updateTodo(f.stored()->copyWith({.listId = list.id}));
        QTRY_COMPARE(f.stored()->listId, std::optional<QString>(list.id));
        auto* dialog = f.open();
        auto* button = dialog->findChild<QToolButton*>(QStringLiteral("task_info_switch_list_btn"));
        QCOMPARE(button->text(), QStringLiteral("工作"));
        QTest::mouseClick(button, Qt::LeftButton);
        QMenu* menu = nullptr;
        // Each poll assigns the pointer again, so `menu` is set as soon as the click has made the
        // menu.
        QTRY_VERIFY((menu = dialog->findChild<QMenu*>(QStringLiteral("task_info_list_menu"))));
        QVERIFY(menu->findChild<QAction*>(QStringLiteral("task_info_list_") + list.id)->isChecked());
        menu->findChild<QAction*>(QStringLiteral("task_info_list_default"))->trigger();
        // Triggering an action from code does not close its menu, as a click on the entry would.
        menu->close();
        // The default list is stored as no list at all, not as an id of its own. The button then
        // shows the name the provider gives for that case.
        QTRY_COMPARE(f.stored()->listId, std::nullopt);
        QTRY_COMPARE(button->text(), f.tc->read(effectiveDefaultListNameProvider).value());
    }

    void aChangeMadeElsewhereSurvivesTheNextEdit() {
        Fixture f;
        auto* dialog = f.open();
        // Another screen (or sync) renames the task and flags it while the dialog is open.
        f.store().updateTodo(
            f.stored()->copyWith({.title = QStringLiteral("买牛奶和面包"), .priority = Priority::high}));
        // Waiting for the flag shows that the open dialog has taken up the outside change; the
        // badge is then compared without a wait.
        QTRY_COMPARE(dialog->findChild<QLabel*>(QStringLiteral("task_info_flag"))->text(),
                     QStringLiteral("已标记"));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("task_info_priority_badge"))->text(),
                 QStringLiteral("3 (高优先级)"));
        // The next edit in the dialog changes only its own field.
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("task_info_priority_2")),
                          Qt::LeftButton);
        QTRY_COMPARE(f.stored()->priority, Priority::medium);
        // If the dialog saved from a copy taken when it opened, this click would put the old title
        // 买牛奶 back.
        QCOMPARE(f.stored()->title, QStringLiteral("买牛奶和面包"));
        // The update time shown follows the store.
        QTRY_COMPARE(dialog->findChild<QLabel*>(QStringLiteral("task_info_updated_time"))->text(),
                     formatTaskDateTime(f.stored()->updatedAt.toDateTime()));
    }

    void pickedTimeMakesARange_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a start becomes a range")
            << QStringLiteral(" 14:00 ") << QStringLiteral("14:00 - 15:30");
        QTest::newRow("empty gives the time") << QString() << QStringLiteral("15:30");
        QTest::newRow("a range is replaced") << QStringLiteral("9:00 - 10:00") << QStringLiteral("15:30");
        QTest::newRow("a text with ~ is replaced") << QStringLiteral("9~10") << QStringLiteral("15:30");
    }
    // The picked time is always 15:30. A field with a single time keeps it as the start, trimmed;
    // an empty field gets the picked time alone. A text that is a range already, written with " -
    // " or with "~", is replaced rather than given a third time.
    void pickedTimeMakesARange() {
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QCOMPARE(TaskTimeDialog::withPickedTime(field, QTime(15, 30)), expected);
    }

    // A preset of -1 means that no preset button is pressed; 5 is the number in the object name of
    // the 全天 button. An expected value without content stands for a task whose time has been
    // removed.
    void timeDialogSavesAndClosesBoth_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("preset");
        QTest::addColumn<bool>("pick");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("typed start and a picked end")
            << QStringLiteral("14:00") << -1 << true
            << std::optional<QString>(QStringLiteral("14:00 - 15:30"));
        QTest::newRow("the preset 全天 exactly")
            << QString() << 5 << false << std::optional<QString>(QStringLiteral("全天"));
        QTest::newRow("blanks remove the time")
            << QStringLiteral("   ") << -1 << false << std::optional<QString>();
    }
    // The task starts with 08:00, which none of the rows expects, so each row has to change the
    // stored time to pass. One press of Save must close the time dialog and the details dialog
    // behind it.
    void timeDialogSavesAndClosesBoth() {
        QFETCH(QString, typed);
        QFETCH(int, preset);
        QFETCH(bool, pick);
        QFETCH(std::optional<QString>, expected);
        Fixture f({.taskTime = QStringLiteral("08:00")});
        // A guarded pointer, because a dialog may be deleted once it closes. The waits at the end
        // accept either a deleted or a hidden dialog.
        QPointer<TaskDetailsDialog> details = f.open();
        QTRY_VERIFY(details->isVisible());
        QTest::mouseClick(details->findChild<QToolButton*>(QStringLiteral("edit_task_time_btn")),
                          Qt::LeftButton);
        QPointer<TaskTimeDialog> dialog;
        QTRY_VERIFY((dialog = details->findChild<TaskTimeDialog*>()));
        QLineEdit* input = dialog->findChild<QLineEdit*>(QStringLiteral("task_time_dialog_input"));
        QCOMPARE(input->text(), QStringLiteral("08:00"));
        // The clear button is there because the task has a time; the test of the cancelled dialog
        // checks that it is missing without one.
        QVERIFY(dialog->findChild<QPushButton*>(QStringLiteral("task_time_clear_btn")));
        input->clear();
        QTest::keyClicks(input, typed);
        if (preset >= 0)
            QTest::mouseClick(
                dialog->findChild<QPushButton*>(QStringLiteral("task_time_preset_%1").arg(preset)),
                Qt::LeftButton);
        if (pick) {
            QTest::mouseClick(dialog->findChild<QToolButton*>(QStringLiteral("task_time_pick_btn")),
                              Qt::LeftButton);
            TimePickerDialog* picker = nullptr;
            QTRY_VERIFY((picker = dialog->findChild<TimePickerDialog*>()));
            picker->timeEdit()->setTime(QTime(15, 30));
            QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("task_time_picker_ok")),
                              Qt::LeftButton);
            // Only the row that typed 14:00 opens the picker, so the expected text can be fixed
            // here. It is checked in the field first, before anything is saved.
            QTRY_COMPARE(input->text(), QStringLiteral("14:00 - 15:30"));
        }
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("task_time_save_btn")),
                          Qt::LeftButton);
        QTRY_COMPARE(f.stored()->taskTime, expected);
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QTRY_VERIFY(!details || !details->isVisible());
    }

    // The test function of this name stands further down. Qt Test pairs the two by name, so their
    // distance does not matter.
    void opensInTheNoteAndEveryStopIsANamedControl_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("noteName");
        QTest::newRow("zh") << "zh" << "任务备注";
        QTest::newRow("en") << "en" << "Notes";
    }

    // The three priorities are one choice: a reader hears radio buttons named in the person's
    // language, the task's priority checked, and a choice made by keys moves the check.
    void prioritiesAreOneChoice_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("zh") << "zh" << QStringList{"不重要", "中等", "重要"};
        QTest::newRow("en") << "en" << QStringList{"Low", "Medium", "High"};
    }
    void prioritiesAreOneChoice() {
        QFETCH(QString, language);
        QFETCH(QStringList, names);
        Fixture f;
        f.tc->read(localeProvider).setLocale(language);
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        QPointer<TaskDetailsDialog> details = f.open();
        QTRY_VERIFY(details->isVisible() && details->isActiveWindow());
        // Finds the button afresh on each call, by the level from 1 to 3 in its object name.
        const auto chip = [&](int level) {
            return details->findChild<QPushButton*>(QStringLiteral("task_info_priority_%1").arg(level));
        };
        // The arrows move the choice (the priorities are one Tab stop).
        chip(1)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(chip(1), Qt::Key_Right);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(chip(2)));
        QTRY_COMPARE(f.stored()->priority, Priority::medium);
        // Space on the priority that is already checked must leave it chosen; a plain toggle would
        // switch it off.
        QTest::keyClick(chip(2), Qt::Key_Space);
        QTRY_COMPARE(f.stored()->priority, Priority::medium);
        for (int level = 1; level <= 3; ++level) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(chip(level));
            QCOMPARE(a->role(), QAccessible::RadioButton);
            QCOMPARE(a->text(QAccessible::Name), names[level - 1]);
            QVERIFY(a->state().checkable);
            // Exactly one of the three may be checked, so levels 1 and 3 are tested for being
            // unchecked as well.
            QTRY_COMPARE(bool(a->state().checked), level == 2);
        }
    }
    void opensInTheNoteAndEveryStopIsANamedControl() {
        QFETCH(QString, language);
        QFETCH(QString, noteName);
        // A due date and a time, so their icon buttons show.
        Fixture f({.dueDate = Timestamp::fromDateTime(QDateTime(QDate(2031, 5, 6), QTime(12, 0))),
                   .taskTime = QStringLiteral("14:00")});
        f.tc->read(localeProvider).setLocale(language);
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        QPointer<TaskDetailsDialog> details = f.open();
        QTRY_VERIFY(details->isVisible() && details->isActiveWindow());
        // The keyboard starts in the note: Enter begins a new line and leaves the dialog open.
        auto* note = details->findChild<QPlainTextEdit*>(QStringLiteral("task_info_note_input"));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(note));
        // It is named by its heading, in the person's language.
        QCOMPARE(QAccessible::queryAccessibleInterface(note)->text(QAccessible::Name), noteName);
        QTest::keyClicks(note, QStringLiteral("a"));
        QTest::keyClick(note, Qt::Key_Return);
        QTest::keyClicks(note, QStringLiteral("b"));
        QVERIFY(details && details->isVisible());
        QCOMPARE(note->toPlainText(), QStringLiteral("a\nb"));
        // Once round the Tab order: every stop is a visible control a screen reader can name.
        QStringList bare;
        // The steps may go round the dialog more than once; a stop met twice is listed once, as
        // duplicates are removed below. Focus that leaves the dialog fails at once, and a widget
        // without an accessible interface counts as one without a name.
        for (int i = 0; i < 30; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* w = QApplication::focusWidget();
            QVERIFY(w && details->isAncestorOf(w));
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            const QString name = a ? a->text(QAccessible::Name) : QString();
            if (!w->isVisible() || name.trimmed().isEmpty())
                bare << QString::fromLatin1(w->metaObject()->className()) + "#" + w->objectName();
        }
        bare.removeDuplicates();
        QVERIFY2(bare.isEmpty(), qPrintable(bare.join(", ")));
    }

    void cancelKeepsTheDetailsOpen() {
        Fixture f;
        QPointer<TaskDetailsDialog> details = f.open();
        QTRY_VERIFY(details->isVisible());
        // A task without a time offers this add button, where the test above uses the edit button
        // for a task that has one.
        QTest::mouseClick(details->findChild<QPushButton*>(QStringLiteral("add_task_time_btn")),
                          Qt::LeftButton);
        QPointer<TaskTimeDialog> dialog;
        QTRY_VERIFY((dialog = details->findChild<TaskTimeDialog*>()));
        // A task without a time: an empty field and no Clear Time.
        QVERIFY(dialog->findChild<QLineEdit*>(QStringLiteral("task_time_dialog_input"))->text().isEmpty());
        QVERIFY(!dialog->findChild<QPushButton*>(QStringLiteral("task_time_clear_btn")));
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("task_time_dialog_input")),
                         QStringLiteral("9am"));
        // Escape goes to the time dialog alone. The typed "9am" must be dropped, and the details
        // dialog behind must stay open.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QVERIFY(details->isVisible());
        QCOMPARE(f.stored()->taskTime, std::nullopt);
    }
};

// Supplies main() with a QApplication. The class with Q_OBJECT is defined in a .cpp file, so the
// code moc generates for it has to be included after it.
QTEST_MAIN(TestTaskDetailsDialog)
#include "tst_task_details_dialog.moc"
