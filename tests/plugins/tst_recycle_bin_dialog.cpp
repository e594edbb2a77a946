/*
 * Opens the recycle bin dialog over a shown window and checks its rows, buttons, keys and
 * accessibility tree against a notes store on a fixed clock. Each test builds a Bin, fills it with
 * deleted() where it needs entries, and calls open(); actions then go in through trigger(), clicks
 * or keys. Store work runs as tasks, so results are awaited in the model, the messenger or the
 * store before they are compared. Deletion times matter throughout: rows run from the newest
 * deletion to the oldest, and the days-left badge counts from them.
 */
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/scaffold_messenger.h"
#include "plugins/markdown/core/recycle_bin_model.h"
#include "plugins/markdown/nav/recycle_bin_dialog.h"
#include "providers/locale_provider.h"
#include "support/accessibility_events.h"
#include "support/notes_store_env.h"
#include "support/screenshot_theme.h"
#include "widgets/accessible_roles.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTest>

using namespace kv;
using Action = RecycleBinDelegate::Action;

namespace {

// Deletion times in the tests are offsets from this moment, so ages and row order come out the
// same on whatever day the tests run.
const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0));

/// A notes folder whose clock stands at `kNow`, a window with its messenger, and the bin opened
/// over it once `open` is called.
struct Bin {
    // Declared first and so destroyed last: the dialog and the messenger work with this store and
    // container until the window is gone.
    test::NotesStoreEnv env;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ScaffoldMessenger* messenger = nullptr;
    // Null until open() finds the dialog. The pointer doesn't own it; the dialog is a descendant
    // of the window.
    RecycleBinDialog* dialog = nullptr;
    // Watches the model's signals and indexes for as long as it lives and reports a broken model
    // contract as a test failure.
    std::unique_ptr<QAbstractItemModelTester> tester;

    explicit Bin(const QString& language = QStringLiteral("zh")) {
        // Clock and language are set before env.ready() and before the dialog exists, so both the
        // store and the dialog start out with them.
        env.c().read(clockProvider).setFixed(kNow);
        env.c().read(localeProvider).setLocale(language);
        env.ready(0.0);
        window->resize(900, 800);
        messenger = new ScaffoldMessenger(window.get());
        // The tests read messages from this messenger, so it is attached to the root key before
        // any action can cause one.
        rootScaffoldMessengerKey.attach(messenger);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
    }
    // Drops the tester first, then the window with the messenger and dialog under it, while env
    // still stands.
    ~Bin() {
        tester.reset();
        window.reset();
    }
    /// Writes and deletes `rel` at `deletedAt`.
    void deleted(const QString& rel, const QByteArray& text, const QDateTime& deletedAt) {
        env.put(rel, text);
        // The new file is loaded into the store first, since the deletion below goes through the
        // store's own note for it.
        waitForTask(env.md().loadFiles());
        // The store stamps a deletion with the clock's time, so the clock is moved for that one
        // step and then put back to kNow. A call with kNow.addDays(-2) thus leaves an entry that
        // is two days old when the bin opens.
        env.c().read(clockProvider).setFixed(deletedAt);
        QVERIFY(waitForTask(env.md().deleteFile(env.note(rel))));
        env.c().read(clockProvider).setFixed(kNow);
    }
    // Shows the dialog and waits until it is found under the window and visible. The wait
    // condition assigns dialog itself, so the field holds the last lookup's result, and null is
    // returned if nothing was found in time.
    RecycleBinDialog* open() {
        showRecycleBinDialog(window.get(), env.c());
        (void)QTest::qWaitFor(
            [&] { return (dialog = window->findChild<RecycleBinDialog*>()) && dialog->isVisible(); });
        if (!dialog) return nullptr;
        tester = std::make_unique<QAbstractItemModelTester>(
            dialog->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        return dialog;
    }
    // Row 0 is the newest deletion. An index is good only until the model changes, so it is
    // fetched anew after each step.
    QModelIndex row(int r) { return dialog->model()->index(r, 0); }
    // Waits for a question opened over the bin. Returns the last lookup's result, which is null
    // when no question was found before the wait ran out.
    QDialog* confirm() {
        QDialog* d = nullptr;
        (void)QTest::qWaitFor([&] {
            return (d = dialog->findChild<QDialog*>(QStringLiteral("confirm_dialog"))) && d->isVisible();
        });
        return d;
    }
    // Clicks a button of the question that the step before has asked. confirm() does the waiting,
    // so this can follow straight after the click or key that asks.
    void answer(bool yes) {
        QTest::mouseClick(
            confirm()->findChild<QPushButton*>(yes ? "confirm_dialog_confirm" : "confirm_dialog_cancel"),
            Qt::LeftButton);
    }
    QPushButton* emptyButton() {
        return dialog->findChild<QPushButton*>(QStringLiteral("markdown_recycle_bin_empty_btn"));
    }
    // Names the page now in front, by which a test tells the empty state from the list.
    QString page() { return dialog->findChild<QStackedWidget*>()->currentWidget()->objectName(); }
};

} // namespace

class TestRecycleBinDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The program's roles and item-view announcements, set up at its start as here, before any
        // bin is made.
        ensureAccessibleRoles();
    }

    void daysLeft_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("agoSecs");
        QTest::addColumn<QString>("badge");
        // The badge shows 7 minus the whole days passed. After 1800 seconds no day has passed, so
        // all 7 are left.
        QTest::newRow("30 minutes ago") << "zh" << qint64(1800) << "还剩 7 天";
        // 6 days 23 hours still counts as 6 whole days, and 7 − 6 leaves 1. The English text keeps
        // "days" for one.
        QTest::newRow("6 days 23 hours ago, English")
            << "en" << qint64(6 * 86400 + 23 * 3600) << "1 days left";
        // A negative age puts the deletion two days after kNow. The count stops at 7 and doesn't
        // grow to 9.
        QTest::newRow("deleted in the future") << "zh" << qint64(-2 * 86400) << "还剩 7 天";
        // The extra 60 seconds put the age just past the two-day mark, and 7 − 2 gives 5.
        QTest::newRow("2 days ago") << "en" << qint64(2 * 86400 + 60) << "5 days left";
    }
    void daysLeft() {
        QFETCH(QString, language);
        QFETCH(qint64, agoSecs);
        QFETCH(QString, badge);
        Bin b(language);
        b.deleted("a.md", "x", kNow.addSecs(-agoSecs));
        b.open();
        QCOMPARE(b.dialog->model()->rowCount(), 1);
        QCOMPARE(b.dialog->delegate()->badgeText(b.row(0)), badge);
    }

    void rowsShowTheStoresEntries() {
        Bin b;
        // The older deletion is made first, yet the newer one is expected in row 0: the newest
        // entry leads.
        b.deleted("Work/older.md", "o", kNow.addDays(-2));
        b.deleted("newer.md", "n", kNow.addSecs(-60));
        b.open();
        QCOMPARE(b.dialog->width(), 540);
        // The window is 800 high, so the bin may take up to 600.
        QVERIFY(b.dialog->height() <= b.window->height() * 3 / 4);
        QCOMPARE(b.dialog->model()->rowCount(), 2);
        QCOMPARE(b.row(0).data().toString(), QStringLiteral("newer"));
        // A note that lay directly in the notes folder has no folder name to show and gets the
        // root label; row 1 shows the folder its note was deleted from.
        QCOMPARE(b.dialog->delegate()->folderLabel(b.row(0)), QStringLiteral("根目录"));
        QCOMPARE(b.dialog->delegate()->folderLabel(b.row(1)), QStringLiteral("Work"));
        QVERIFY(b.emptyButton()->isVisible());
        QCOMPARE(b.emptyButton()->text(), QStringLiteral("清空回收站"));
        QCOMPARE(b.dialog->delegate()->actionTooltip(Action::restore), QStringLiteral("恢复文档"));
    }

    void previewShowsPlainText_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("content");
        // The note for an empty document is expected in Chinese for both languages, so the two
        // rows share one comparison.
        QTest::newRow("empty, English") << "en" << QByteArray();
        QTest::newRow("empty, Chinese") << "zh" << QByteArray();
        // The marks, the line break and the HTML tag must all come back as typed, which a view
        // that renders rich text would not do.
        QTest::newRow("markdown stays unformatted") << "en" << QByteArray("# Title\n**bold** <b>x</b>");
    }
    void previewShowsPlainText() {
        QFETCH(QString, language);
        QFETCH(QByteArray, content);
        Bin b(language);
        b.deleted("a.md", content, kNow);
        b.open();
        // A note deleted while empty is in the bin too.
        QCOMPARE(b.dialog->model()->rowCount(), 1);
        b.dialog->trigger(0, Action::preview);
        QDialog* preview = nullptr;
        QTRY_VERIFY(
            (preview = b.dialog->findChild<QDialog*>(QStringLiteral("markdown_recycle_preview_dialog"))) &&
            preview->isVisible());
        QCOMPARE(preview->size(), QSize(500, 450));
        if (content.isEmpty()) {
            auto* empty = preview->findChild<QLabel*>(QStringLiteral("markdown_recycle_preview_empty"));
            QVERIFY(empty && empty->isVisible());
            QCOMPARE(empty->text(), QStringLiteral("（空文档）"));
        } else {
            QCOMPARE(preview->findChild<QPlainTextEdit*>(QStringLiteral("markdown_recycle_preview_text"))
                         ->toPlainText(),
                     QString::fromUtf8(content));
        }
        QTest::keyClick(preview, Qt::Key_Escape);
        // Being hidden isn't enough here: the preview must be gone from the bin's children, so
        // closed previews don't pile up under it.
        QTRY_VERIFY(!b.dialog->findChild<QDialog*>(QStringLiteral("markdown_recycle_preview_dialog")));
        QVERIFY(b.dialog->isVisible());
        QCOMPARE(b.dialog->model()->rowCount(), 1);
    }

    // A click on the dimmed window beside the bin, its preview or one of its questions closes
    // that one alone, with no change: the preview and the question close first, over the bin,
    // then the bin over the window.
    void clickBesideCloses_data() {
        QTest::addColumn<QString>("over"); // what is open over the bin
        // An empty name means nothing lies over the bin, so the test goes straight to its last
        // click.
        QTest::newRow("the bin alone") << QString();
        QTest::newRow("its preview") << QStringLiteral("markdown_recycle_preview_dialog");
        QTest::newRow("its delete question") << QStringLiteral("confirm_dialog");
    }
    void clickBesideCloses() {
        QFETCH(QString, over);
        Bin b;
        b.deleted("a.md", "x", kNow);
        b.open();
        // Closing may delete a dialog. A QPointer turns null then, so the checks below accept a
        // deleted dialog as well as a hidden one.
        QPointer<QDialog> bin = b.dialog;
        // Beside a card: its window's bottom-left corner, which no card reaches.
        const auto clickBeside = [](QWidget* window) {
            // The click goes to the QWindow and not to a widget, so Qt routes it like a real one
            // and a modal dialog can block the window below. In the 800 px high window the point
            // is (6, 794).
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(6, window->height() - 6));
        };
        if (!over.isEmpty()) {
            // The data row names the dialog to expect, and the action that opens it is chosen from
            // that name.
            b.dialog->trigger(0, over == QLatin1String("confirm_dialog") ? Action::deleteForever : Action::preview);
            QPointer<QDialog> shown;
            QTRY_VERIFY((shown = b.dialog->findChild<QDialog*>(over)) && shown->isVisible());
            // A click on the window beside the bin goes to the one on top: it stays open.
            clickBeside(b.window.get());
            // Lets the click be handled before checking that nothing closed. A waiting check would
            // pass at once here and prove nothing.
            QCoreApplication::processEvents();
            QVERIFY(shown && shown->isVisible());
            clickBeside(b.dialog);
            QTRY_VERIFY(!shown || !shown->isVisible());
            QVERIFY(bin && bin->isVisible());
            QCOMPARE(b.dialog->model()->rowCount(), 1);
        }
        clickBeside(b.window.get());
        QTRY_VERIFY(!bin || !bin->isVisible());
        // The dimming layer has to go too, or it would stay over the window after the bin.
        QTRY_VERIFY(!b.window->findChild<QWidget*>(QStringLiteral("dialog_barrier")));
        // Read from the store, since the dialog may be deleted by now. The one entry is still
        // there, so no click restored it or deleted it for good.
        QCOMPARE(b.env.md().state().deletedNotesCount, 1);
    }

    void restoreBringsTheNoteBack() {
        Bin b;
        b.deleted("Work/plan.md", "the plan", kNow.addSecs(-600));
        b.deleted("other.md", "o", kNow.addSecs(-300));
        b.open();
        // plan was deleted 600 seconds ago and other 300, so plan stands in row 1.
        QCOMPARE(b.row(1).data().toString(), QStringLiteral("plan"));
        b.dialog->trigger(1, Action::restore);
        QTRY_COMPARE(b.messenger->currentText(), QStringLiteral("文档已恢复: 「plan」"));
        QCOMPARE(b.messenger->current().durationMs, 2000);
        QCOMPARE(b.env.get("Work/plan.md"), QByteArray("the plan"));
        // The bin follows the store.
        QTRY_COMPARE(b.dialog->model()->rowCount(), 1);
        QCOMPARE(b.row(0).data().toString(), QStringLiteral("other"));

        // A title taken in its folder: the restored note gets a numbered name.
        b.deleted("Work/plan.md", "second", kNow.addSecs(-100));
        b.env.put("Work/plan.md", "new");
        // Deleted 100 seconds ago, plan is now newer than other and takes row 0. A living file has
        // its old path as well, since "new" was written after the deletion.
        QTRY_COMPARE(b.dialog->model()->rowCount(), 2);
        // The next message has the same text as the first, so the old one is hidden; otherwise the
        // wait below could be met by it.
        b.messenger->hideCurrentSnackBar();
        b.dialog->trigger(0, Action::restore);
        QTRY_COMPARE(b.messenger->currentText(), QStringLiteral("文档已恢复: 「plan」"));
        // The restored note steps aside to "plan (1)" and the file already there keeps its
        // content, while the message still gives the title without the number.
        QCOMPARE(b.env.get("Work/plan (1).md"), QByteArray("second"));
        QCOMPARE(b.env.get("Work/plan.md"), QByteArray("new"));
        QCOMPARE(b.dialog->model()->rowCount(), 1);
    }

    void restoreByKeyboard() {
        Bin b(QStringLiteral("en"));
        b.deleted("a.md", "x", kNow);
        b.open();
        // The bin has to give its list the focus by itself on opening; the keys below depend on
        // it.
        QTRY_VERIFY(b.dialog->list()->hasFocus());
        QTest::keyClick(b.dialog->list(), Qt::Key_Right); // preview → restore
        QTest::keyClick(b.dialog->list(), Qt::Key_Return);
        QTRY_COMPARE(b.messenger->currentText(), QStringLiteral("Document restored: 「a」"));
        QVERIFY(b.env.exists("a.md"));
        QCOMPARE(b.dialog->model()->rowCount(), 0);
    }

    // An entry restored or deleted for good by keys (Right to its restore button and Enter; Delete
    // and the question's red button by Tab and Space) leaves the keyboard on the row that takes
    // its place, the next, else the one above; a reader hears that row once, never the entry going.
    void keysLeaveTheKeyboardOnTheRowTakingThePlace_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("row"); // of c, b, a (newest deletion first)
        QTest::addColumn<QString>("heard");
        // The rows are c, b, a. Taking b out of row 1 leaves c, a, so a moves into row 1 and is
        // heard.
        QTest::newRow("restored, Chinese") << "zh" << "restore" << 1 << "a";
        // c goes from row 0 and b moves up into its place.
        QTest::newRow("restored, English") << "en" << "restore" << 0 << "b";
        QTest::newRow("deleted for good, Chinese") << "zh" << "delete" << 1 << "a";
        // a was the last row, so nothing can move up into row 2 and the keyboard goes to b above.
        QTest::newRow("deleted for good, the last: the one above") << "en" << "delete" << 2 << "b";
    }
    void keysLeaveTheKeyboardOnTheRowTakingThePlace() {
        QFETCH(QString, language);
        QFETCH(QString, how);
        QFETCH(int, row);
        QFETCH(QString, heard);
        Bin b(language);
        b.deleted("a.md", "1", kNow.addSecs(-300));
        b.deleted("b.md", "2", kNow.addSecs(-200));
        b.deleted("c.md", "3", kNow.addSecs(-100));
        b.open();
        QTRY_VERIFY(b.dialog->list()->hasFocus());
        QCOMPARE(b.row(0).data().toString(), QStringLiteral("c"));
        for (int i = 0; i < row; ++i)
            QTest::keyClick(b.dialog->list(), Qt::Key_Down);
        QCOMPARE(b.dialog->list()->currentIndex().row(), row);
        // Read now, while the index still points to the entry that is about to go.
        const QString gone = b.row(row).data().toString();
        // Recording starts after the Down keys, so the rows passed on the way aren't counted as
        // heard.
        test::AccessibilityEvents events;
        if (how == "restore") {
            QTest::keyClick(b.dialog->list(), Qt::Key_Right); // preview → restore
            QTest::keyClick(b.dialog->list(), Qt::Key_Return);
        } else {
            QTest::keyClick(b.dialog->list(), Qt::Key_Delete);
            QDialog* d = b.confirm();
            QVERIFY(d);
            QPointer<QDialog> dialog = d;
            // Qt reports a focus widget only for an active window, and the Tab loop below needs
            // one.
            d->activateWindow();
            QTRY_VERIFY(QApplication::focusWidget() && d->isAncestorOf(QApplication::focusWidget()));
            // Tabs on until the red button has the focus and doesn't count presses, so it makes no
            // difference where the question first puts the focus.
            while (QApplication::focusWidget()->objectName() != "confirm_dialog_confirm")
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QTRY_VERIFY(!dialog || !dialog->isVisible());
            // Once the question is closed the bin must be the active window again, or its list
            // can't hold the focus.
            if (!b.dialog->isActiveWindow()) b.dialog->activateWindow();
        }
        QTRY_COMPARE(b.dialog->model()->rowCount(), 2);
        QTRY_VERIFY(b.dialog->list()->hasFocus());
        QCOMPARE(b.dialog->list()->currentIndex().data().toString(), heard);
        // child is 0 or more when the event is about a row, so a focus event for the list as a
        // whole doesn't end this wait.
        QTRY_VERIFY(events.lastFocus() && events.lastFocus()->object == b.dialog->list() &&
                    events.lastFocus()->child >= 0);
        // A few more rounds let a late or repeated announcement arrive, so the exact comparison
        // below can catch it.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        const QStringList rowsHeard = events.itemsFocused(b.dialog->list());
        QCOMPARE(rowsHeard, QStringList{heard});
        QVERIFY(!rowsHeard.contains(gone));
    }

    // The only entry restored by keys: the list goes with it and the keyboard lands on the empty
    // bin, heard by its message.
    void theLastEntryGoneLeavesTheKeyboardOnTheEmptyBin_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("heard");
        QTest::newRow("zh") << "zh" << "回收站暂无已删除文档";
        QTest::newRow("en") << "en" << "Recycle Bin is empty";
    }
    void theLastEntryGoneLeavesTheKeyboardOnTheEmptyBin() {
        QFETCH(QString, language);
        QFETCH(QString, heard);
        Bin b(language);
        b.deleted("a.md", "1", kNow);
        b.open();
        QTRY_VERIFY(b.dialog->list()->hasFocus());
        test::AccessibilityEvents events;
        QTest::keyClick(b.dialog->list(), Qt::Key_Right); // preview → restore
        QTest::keyClick(b.dialog->list(), Qt::Key_Return);
        // The page changes once the entry has gone from the store, so this wait covers the restore
        // as well.
        QTRY_COMPARE(b.page(), QStringLiteral("markdown_recycle_bin_empty_state"));
        QWidget* empty = b.dialog->findChild<QWidget*>(QStringLiteral("markdown_recycle_bin_empty_state"));
        QTRY_VERIFY(empty->hasFocus());
        // With no row left to announce, the focus event has to come from the empty state itself
        // and carry its message as the name.
        QTRY_VERIFY(events.lastFocus() && events.lastFocus()->object == empty);
        QCOMPARE(events.lastFocus()->name, heard);
        // The event alone isn't enough: a reader that asks the interface afterwards must also be
        // told that it holds the focus.
        QVERIFY(events.lastFocusInterface()->state().focused);
    }

    // Left and Right move the keyboard among a row's buttons: a reader hears each button it lands
    // on, once, by its name; a key that moves nothing says nothing.
    void buttonsReachedByKeysAreHeard_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("heard");
        // Six keys give four names. From preview, Right reaches restore and then delete, and the
        // third Right has nowhere to go; Left comes back over restore to preview, and the third
        // Left is stuck again.
        QTest::newRow("zh") << "zh" << QStringList{"恢复文档", "永久删除", "恢复文档", "预览"};
        QTest::newRow("en") << "en"
                            << QStringList{"Restore Document", "Delete Permanently", "Restore Document", "Preview"};
    }
    void buttonsReachedByKeysAreHeard() {
        QFETCH(QString, language);
        QFETCH(QStringList, heard);
        Bin b(language);
        b.deleted("a.md", "x", kNow);
        b.open();
        QTRY_VERIFY(b.dialog->list()->hasFocus());
        // Created once the list has the focus, so what was announced on opening isn't in the
        // record.
        test::AccessibilityEvents events;
        for (Qt::Key key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left})
            QTest::keyClick(b.dialog->list(), key);
        QStringList told;
        for (const auto& e : events.of(QAccessible::Focus)) {
            // Every focus event must come from a button; one for the row in between would fail
            // here.
            QCOMPARE(e.role, QAccessible::Button);
            told << e.name;
        }
        QCOMPARE(told, heard);
        // What the reader is told holds the keyboard is the button it hears.
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(b.dialog->list())->child(0);
        QVERIFY(row->child(0)->state().focused && !row->child(1)->state().focused);
    }

    void rowsAndTheirButtonsReachAssistiveTools_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("zh") << "zh" << QStringList{"预览", "恢复文档", "永久删除"};
        QTest::newRow("en") << "en" << QStringList{"Preview", "Restore Document", "Delete Permanently"};
    }
    void rowsAndTheirButtonsReachAssistiveTools() {
        QFETCH(QString, language);
        QFETCH(QStringList, buttons);
        Bin b(language);
        b.deleted("a.md", "x", kNow);
        b.deleted("b.md", "y", kNow.addSecs(-60));
        b.open();
        QTRY_VERIFY(b.dialog->list()->hasFocus());
        // A reader walks this tree: the list, one child for each entry, and three buttons under
        // each row.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(b.dialog->list());
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->childCount(), 2);
        QAccessibleInterface* row = list->child(0);
        QCOMPARE(row->role(), QAccessible::ListItem);
        QCOMPARE(row->text(QAccessible::Name), QStringLiteral("a"));
        // The first row is current from the start, so a reader knows where the keyboard is before
        // a key is pressed.
        QVERIFY(row->state().selected && row->state().focused);
        // Readers go both ways through the tree, so child() and indexOfChild() must agree.
        QCOMPARE(list->indexOfChild(row), 0);
        QCOMPARE(row->childCount(), 3);
        QStringList names;
        for (int i = 0; i < 3; ++i) {
            QAccessibleInterface* button = row->child(i);
            QCOMPARE(button->role(), QAccessible::Button);
            QVERIFY(button->parent() == row);
            // Both rectangles are in screen coordinates. A button lying outside its row would send
            // a tool that points or clicks to the wrong place.
            QVERIFY(row->rect().contains(button->rect()));
            names << button->text(QAccessible::Name);
        }
        QCOMPARE(names, buttons);
        // The keys move the focus mark between the buttons, and the reader follows it.
        QTest::keyClick(b.dialog->list(), Qt::Key_Right);
        QVERIFY(row->child(1)->state().focused && !row->child(0)->state().focused);
        // Pressing the second row's restore button through the interface restores that note.
        QAccessibleInterface* restore = list->child(1)->child(1);
        QVERIFY(restore->actionInterface());
        restore->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The press only starts the restore, so the file and the shorter list are both waited for.
        QTRY_VERIFY(b.env.exists("b.md"));
        QTRY_COMPARE(list->childCount(), 1);
    }

    void deletePermanently() {
        Bin b;
        b.deleted("a.md", "x", kNow);
        b.open();
        // Cancel changes nothing.
        b.dialog->trigger(0, Action::deleteForever);
        // The question's second label holds its text, with the note's title in quotes on a line of
        // its own.
        QCOMPARE(b.confirm()->findChildren<QLabel*>().at(1)->text(),
                 QStringLiteral("确定要彻底删除此文档吗？此操作无法撤销。\n\"a\""));
        b.answer(false);
        // Cancel should cause nothing, so there is no result to wait for; 20 ms gives an unwanted
        // deletion time to show.
        QTest::qWait(20);
        QCOMPARE(b.dialog->model()->rowCount(), 1);
        // Delete key asks too; Delete in the alert removes the entry for good.
        b.dialog->list()->setFocus();
        QTest::keyClick(b.dialog->list(), Qt::Key_Delete);
        b.answer(true);
        QTRY_COMPARE(b.messenger->currentText(), QStringLiteral("已彻底删除: 「a」"));
        QCOMPARE(b.messenger->current().durationMs, 2000);
        QTRY_COMPARE(b.page(), QStringLiteral("markdown_recycle_bin_empty_state"));
        // The entry has left the store and the file isn't back either, which tells deleting for
        // good from a restore.
        QVERIFY(b.env.md().getDeletedNotes().isEmpty());
        QVERIFY(!b.env.exists("a.md"));
    }

    void emptyTheBin() {
        Bin b;
        b.deleted("a.md", "1", kNow);
        b.deleted("b.md", "2", kNow);
        b.deleted("c.md", "3", kNow);
        // A rename leaves a deletion record of the old name; emptying drops it too.
        b.env.put("d.md", "4");
        waitForTask(b.env.md().loadFiles());
        // Awaited before the bin opens, so whatever the rename leaves is already there when the
        // entries are counted.
        QVERIFY(waitForTask(b.env.md().renameFile(b.env.note("d.md"), QStringLiteral("e"))));
        b.open();
        const int entries = b.dialog->model()->rowCount();
        // The total isn't fixed: the model must show as many entries as the store lists, and the
        // three deletions are the least there can be.
        QCOMPARE(entries, int(b.env.md().getDeletedNotes().size()));
        QVERIFY(entries >= 3);
        QTest::mouseClick(b.emptyButton(), Qt::LeftButton);
        QCOMPARE(b.confirm()->findChildren<QLabel*>().at(1)->text(),
                 QStringLiteral("确定要清空回收站中的所有文档吗？此操作无法撤销。"));
        b.answer(false);
        QTest::qWait(20);
        QCOMPARE(b.dialog->model()->rowCount(), entries);
        QTest::mouseClick(b.emptyButton(), Qt::LeftButton);
        b.answer(true);
        QTRY_COMPARE(b.messenger->currentText(), QStringLiteral("回收站已清空"));
        QTRY_COMPARE(b.page(), QStringLiteral("markdown_recycle_bin_empty_state"));
        QCOMPARE(b.dialog->findChild<QLabel*>(QStringLiteral("markdown_recycle_bin_empty_text"))->text(),
                 QStringLiteral("回收站暂无已删除文档"));
        QVERIFY(!b.emptyButton()->isVisible());
        // Looks at the record ids and not just at the entries listed, so a record left behind
        // without a row would be found too.
        QVERIFY(b.env.recordIds().isEmpty());
    }

    void noEntriesNoEmptyButton() {
        Bin b(QStringLiteral("en"));
        b.open();
        // The button exists but stays hidden, as there is nothing to empty.
        QVERIFY(!b.emptyButton()->isVisible());
        QCOMPARE(b.page(), QStringLiteral("markdown_recycle_bin_empty_state"));
        QCOMPARE(b.dialog->findChild<QLabel*>(QStringLiteral("markdown_recycle_bin_title"))->text(),
                 QStringLiteral("Recycle Bin"));
    }

    void aThemeSwitchReachesTheRows_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("light to dark") << "light"
                                       << "dark";
        QTest::newRow("dark to light") << "dark"
                                       << "light";
    }
    void aThemeSwitchReachesTheRows() {
        // The theme switched while the bin is open: the rows (their card, title and days-left
        // chip) are drawn in the new theme at once, as the window under the bin is.
        QFETCH(QString, from);
        QFETCH(QString, to);
        // Made before the theme is applied, so palette and style sheet are reset even when a
        // failing check returns early. The Bin is declared later and is therefore destroyed before
        // the reset.
        const auto plain = qScopeGuard([] {
            QApplication::setPalette(QPalette());
            qApp->setStyleSheet(QString());
        });
        test::applyScreenshotTheme(qPrintable(from));
        Bin b;
        b.deleted("a.md", "x", kNow.addDays(-1));
        b.open();
        QVERIFY(b.dialog);
        QWidget* viewport = b.dialog->list()->viewport();
        // Shrinks the drawn row to one pixel, so card, text and chip together give one lightness
        // from 0 to 255. Below 128 counts as dark.
        const auto lightness = [&] {
            // The first row as it is drawn over the bin's background.
            const QRect row(viewport->mapTo(b.dialog, QPoint(0, 0)),
                            QSize(viewport->width(), RecycleBinDelegate::kRowHeight));
            // The dialog is grabbed and not the viewport, so what lies behind the row is in the
            // picture too. That is why the row is mapped to the dialog's coordinates.
            const QImage shot =
                b.dialog->grab(row).toImage().scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            return shot.pixelColor(0, 0).lightness();
        };
        const bool startsDark = from == QStringLiteral("dark");
        // Shows that the rows follow the starting theme; without this the check after the switch
        // could pass on rows that had not changed at all.
        QCOMPARE(lightness() < 128, startsDark);
        test::applyScreenshotTheme(qPrintable(to));
        QTRY_COMPARE(lightness() < 128, !startsDark);
    }

    void noMessageOnceTheBinIsClosed() {
        Bin b;
        b.deleted("a.md", "x", kNow);
        b.open();
        // Starts the restore without waiting for it, so the dialog is closed and deleted while the
        // work may still be under way.
        b.dialog->trigger(0, Action::restore);
        b.dialog->reject();
        delete b.dialog;
        // Cleared so that nothing in the Bin reaches for the deleted dialog.
        b.dialog = nullptr;
        b.tester.reset();
        QTRY_VERIFY(b.env.exists("a.md"));
        // Done once the store has rescanned without the entry.
        QTRY_COMPARE(b.env.state().deletedNotesCount, 0);
        // A message would follow the restore, so it gets 30 ms to appear. The messenger sits in
        // the window and still exists, so one could be shown.
        QTest::qWait(30);
        QVERIFY(!b.messenger->isShowing());
    }
};

QTEST_MAIN(TestRecycleBinDialog)
#include "tst_recycle_bin_dialog.moc"
