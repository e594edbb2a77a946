#include "platform/async.h"
#include "platform/bottom_sheet.h"
#include "platform/haptics.h"
#include "platform/scaffold_messenger.h"
#include "providers/locale_provider.h"
#include "providers/todo_provider.h"
#include "screens/quick_add_sheets.h"
#include "support/notes_store_env.h"
#include "support/screenshot_theme.h"
#include "utils/save_chain.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <memory>

using namespace kv;
using namespace kv::test;

namespace {

// The stores come from the base class and the visible side from here: a window that the sheets
// open in and a messenger that catches their bars. Widgets are looked up in the window's tree, so
// a sheet opened over another window would not be found.
struct Fixture : NotesStoreEnv {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ScaffoldMessenger* messenger = nullptr;
    // A scale of 1.0 runs bars in real time, so a 2000 ms bar is still up when a test reads its
    // text right after the action.
    TimeScale barScale{1.0};

    explicit Fixture(const QString& language = QStringLiteral("zh")) {
        c().read(localeProvider).setLocale(language);
        ready(0);
        waitForTask(c().read(todoProvider).ensureLoaded());
        window->resize(900, 700);
        messenger = new ScaffoldMessenger(window.get(), &barScale);
        // The key is global: bars raised by the sheets land on this messenger without it being
        // passed to them. Keep one Fixture alive at a time.
        rootScaffoldMessengerKey.attach(messenger);
        window->show();
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window.get());
    }
    ~Fixture() {
        // The window goes first, while the base class and its container still exist, since base
        // destructors run after this body. It also has to go before barScale, whose address the
        // messenger was given; by member order alone barScale would be destroyed first.
        window.reset();
        // Runs the event loop briefly so that work left over from the closed window can finish
        // before the pending saves are flushed.
        QTest::qWait(30);
        c().read(saveChainsProvider).flushAll(10000);
    }

    // The task is started and not awaited, as the test has to act on the sheet while it is open.
    // The lookup follows at once, so the sheet's content must be in the window before the task
    // first suspends; otherwise this returns null.
    QWidget* openTodo() {
        fireAndForget(showQuickAddTodoSheet(c(), window.get()));
        return window->findChild<QWidget*>("quick_add_todo_sheet");
    }
    QWidget* openNote() {
        fireAndForget(showQuickAddNoteSheet(c(), window.get()));
        return window->findChild<QWidget*>("quick_add_note_sheet");
    }
    // Finds by object name and type, and gives null when either does not match. Most callers use
    // the result unchecked, so renaming a widget in the sheets crashes the test instead of failing
    // it neatly.
    template <class T = QWidget> T* key(const char* name) { return window->findChild<T*>(name); }
    // Content that is gone and content that no longer belongs to a sheet both count as closed, so
    // this can be polled while the sheet is being torn down.
    bool sheetOpen(const char* name) {
        auto content = window->findChild<QWidget*>(name);
        return content && BottomSheet::of(content);
    }
    QList<Todo> todos() { return c().read(todoProvider).state(); }
    // Reads the store's state and not the disk, so call loadFiles first when a file may have been
    // written behind it. Sorting makes two lists comparable whatever order the store holds.
    QStringList notes() {
        QStringList paths;
        for (const NoteFile& f : state().files)
            paths << f.relativePath;
        paths.sort();
        return paths;
    }
};

} // namespace

class TstQuickAddSheets : public QObject {
    Q_OBJECT

private slots:
    void folderRules_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inside");
        QTest::newRow("root") << "" << true;
        QTest::newRow("nested") << "2026/生活" << true;
        // Depth decides, not the mere presence of dots: a is 1, .. returns to 0, b is 1, c is 2,
        // so the path never climbs above the root. In "a/../../x" the second .. would reach -1,
        // and it is refused.
        QTest::newRow("dot segments that stay") << "a/../b/./c" << true;
        QTest::newRow("a name with a colon") << "ab:c/d" << true;
        // A single letter before a colon reads as a drive, so this is refused although "ab:c/d"
        // with two letters passes.
        QTest::newRow("one letter and a colon") << "a:b" << false;
        QTest::newRow("parent") << "../x" << false;
        QTest::newRow("parent after a folder") << "a/../../x" << false;
        // Backslashes separate segments too, on every platform, so this is the same climb as
        // "a/../../x".
        QTest::newRow("backslash parent") << "a\\..\\..\\x" << false;
        QTest::newRow("just ..") << ".." << false;
        QTest::newRow("absolute") << "/tmp/x" << false;
        QTest::newRow("drive") << "C:\\x" << false;
        QTest::newRow("drive, slash") << "d:/x" << false;
        QTest::newRow("leading backslash") << "\\server\\x" << false;
    }
    void folderRules() {
        QFETCH(QString, path);
        QFETCH(bool, inside);
        QCOMPARE(quick_add::isFolderInsideNotes(path), inside);
    }

    void shownNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("typed with .md") << "x.md"
                                        << "x.md";
        QTest::newRow("without") << "x"
                                 << "x.md";
        // The ".2" does not count as a file extension, so .md is still added.
        QTest::newRow("other dots") << "v1.2"
                                    << "v1.2.md";
    }
    void shownNames() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(quick_add::shownNoteName(name), shown);
    }

    void todoSheetAddsAndConfirms_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("typed");
        // Object name of the priority button to click; empty leaves the sheet's default, which is
        // priority 0.
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("taskTime");
        QTest::addColumn<int>("priority");
        QTest::addColumn<QString>("message");
        // The time is copied into taskTime and also stays in the title.
        QTest::newRow("time in the title") << "zh"
                                           << "开会 9:30"
                                           << ""
                                           << "开会 9:30"
                                           << "9:30" << 0 << "已添加待办: 开会 9:30";
        // The %1 must come through the message formatting untouched, while the spaces around the
        // title are trimmed.
        QTest::newRow("placeholders shown as typed") << "zh"
                                                     << "  50% %1 "
                                                     << "quick_add_priority_high"
                                                     << "50% %1"
                                                     << "" << 2 << "已添加待办: 50% %1";
        QTest::newRow("english, medium") << "en"
                                         << "Buy milk"
                                         << "quick_add_priority_medium"
                                         << "Buy milk"
                                         << "" << 1 << "Added task: Buy milk";
    }
    void todoSheetAddsAndConfirms() {
        QFETCH(QString, language);
        QFETCH(QString, typed);
        QFETCH(QString, chip);
        QFETCH(QString, title);
        QFETCH(QString, taskTime);
        QFETCH(int, priority);
        QFETCH(QString, message);
        // Declared before the Fixture so that it is destroyed after it: the recorder holds a
        // reference to this list and may still be called during teardown.
        QList<Haptics::Kind> haptics;
        Fixture f(language);
        f.c().read(hapticsProvider).setRecorder([&](Haptics::Kind k) { haptics << k; });
        QVERIFY(f.openTodo());
        auto field = f.key<QLineEdit>("quick_add_todo_title");
        QTRY_VERIFY(field->hasFocus());
        if (!chip.isEmpty()) QTest::mouseClick(f.key(qPrintable(chip)), Qt::LeftButton);
        field->insert(typed); // as typed (QTest types ASCII only)
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(f.todos().size(), 1);
        const Todo todo = f.todos().first();
        QCOMPARE(todo.title, title);
        // No time and an empty time compare as equal here.
        QCOMPARE(todo.taskTime.value_or(QString()), taskTime);
        QCOMPARE(int(todo.priority), priority);
        QCOMPARE(f.messenger->currentText(), message);
        QCOMPARE(f.messenger->current().durationMs, 2000);
        QTRY_VERIFY(!f.sheetOpen("quick_add_todo_sheet"));
        // Only the last pulse is checked, so earlier ones, such as from picking a priority, do not
        // matter.
        QCOMPARE(haptics.last(), Haptics::Kind::medium);
    }

    void blankTitleKeepsTheSheetAndEscapeAddsNothing() {
        Fixture f;
        f.openTodo();
        auto field = f.key<QLineEdit>("quick_add_todo_title");
        QTest::keyClicks(field, "   ");
        QTest::mouseClick(f.key("quick_add_todo_add"), Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_Return);
        // Something that must not happen cannot be polled for, as the check would pass at once.
        // The wait gives a wrongly started add time to show up.
        QTest::qWait(50);
        QVERIFY(f.sheetOpen("quick_add_todo_sheet"));
        QVERIFY(f.todos().isEmpty());
        QVERIFY(f.messenger->currentText().isEmpty());
        // A title that could be added, so that Escape is the only reason nothing is.
        field->setText("Not this one");
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(!f.sheetOpen("quick_add_todo_sheet"));
        QTest::qWait(50);
        QVERIFY(f.todos().isEmpty());

        // The next opening starts over: empty field, low priority.
        f.openTodo();
        QVERIFY(f.key<QLineEdit>("quick_add_todo_title")->text().isEmpty());
        QVERIFY(f.key<QAbstractButton>("quick_add_priority_low")->isChecked());
        QVERIFY(!f.key<QAbstractButton>("quick_add_priority_high")->isChecked());
    }

    // The priorities are one choice: a reader hears radio buttons named in the person's
    // language, the chosen one checked; Space on another moves the check.
    void prioritiesAreOneChoice_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("zh") << "zh" << QStringList{"不重要", "中等", "重要"};
        QTest::newRow("en") << "en" << QStringList{"Low", "Medium", "High"};
    }
    void prioritiesAreOneChoice() {
        QFETCH(QString, language);
        QFETCH(QStringList, names);
        Fixture f(language);
        QVERIFY(f.openTodo());
        // Same order as the names column, since both are read with the same index.
        const char* keys[] = {"quick_add_priority_low", "quick_add_priority_medium", "quick_add_priority_high"};
        auto* high = f.key<QAbstractButton>(keys[2]);
        // A widget that is not visible yet cannot take the keyboard focus, so wait before setting
        // it.
        QTRY_VERIFY(high->isVisible());
        high->setFocus(Qt::TabFocusReason);
        QTest::keyClick(high, Qt::Key_Space);
        for (int i = 0; i < 3; ++i) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f.key(keys[i]));
            QCOMPARE(a->role(), QAccessible::RadioButton);
            QCOMPARE(a->text(QAccessible::Name), names[i]);
            QVERIFY(a->state().checkable);
            // Low is checked when the sheet opens, so finding only index 2 checked shows that
            // Space also cleared the earlier choice.
            QCOMPARE(bool(a->state().checked), i == 2);
        }
    }

    void folderListFollowsTheTree() {
        Fixture f;
        // Files are put in unsorted order, and b/b1 holds no note of its own: it must be listed
        // because a deeper folder does. The note at the top adds no entry beyond the root's.
        f.put("b/b1/deep/n.md", "");
        f.put("a/n.md", "");
        f.put("b/n.md", "");
        f.put("top.md", "");
        waitForTask(f.md().loadFiles());
        f.openNote();
        auto box = f.key<QComboBox>("quick_add_note_folder");
        QStringList labels;
        for (int i = 0; i < box->count(); ++i)
            labels << box->itemText(i);
        QCOMPARE(labels, (QStringList{"📁 根目录", "a", "b", "b/b1", "b/b1/deep"}));
        QCOMPARE(box->currentIndex(), 0);
        // The pick survives a change of the tree.
        box->setCurrentIndex(3);
        f.put("c/n.md", "");
        waitForTask(f.md().loadFiles());
        // The open sheet refills its list when the store changes: five entries become six with
        // "c".
        QTRY_COMPARE(box->count(), 6);
        QCOMPARE(box->currentText(), QString("b/b1"));
    }

    void noteSheetCreatesAndConfirms_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QString>("path");    ///< typed path, or the folder picked
        QTest::addColumn<QString>("created"); ///< relative path of the note made
        QTest::addColumn<QString>("message");
        QTest::newRow("typed .md, root") << "zh"
                                         << "x.md" << false << ""
                                         << "x.md"
                                         << "已创建笔记: x.md (保存至: 根目录)";
        QTest::newRow("without .md") << "zh"
                                     << " x " << false << ""
                                     << "x.md"
                                     << "已创建笔记: x.md (保存至: 根目录)";
        QTest::newRow("picked folder") << "zh"
                                       << "会议" << false << "a"
                                       << "a/会议.md"
                                       << "已创建笔记: 会议.md (保存至: a)";
        // A path of spaces is trimmed to nothing and means the root.
        QTest::newRow("custom, empty path") << "zh"
                                            << "x" << true << "  "
                                            << "x.md"
                                            << "已创建笔记: x.md (保存至: 根目录)";
        // Neither Work nor Work/2026 exists beforehand, so creating the note has to make both.
        QTest::newRow("custom, new folder") << "en"
                                            << "Plan" << true << " Work/2026 "
                                            << "Work/2026/Plan.md"
                                            << "Created note: Plan.md (saved to: Work/2026)";
        // The message repeats the name as typed with .md added, while the file gets the name the
        // store cleaned.
        QTest::newRow("name cleaned by the store") << "zh"
                                                   << "a:b" << false << ""
                                                   << "a_b.md"
                                                   << "已创建笔记: a:b.md (保存至: 根目录)";
        QTest::newRow("english root") << "en"
                                      << "x" << false << ""
                                      << "x.md"
                                      << "Created note: x.md (saved to: Root)";
    }
    void noteSheetCreatesAndConfirms() {
        QFETCH(QString, language);
        QFETCH(QString, name);
        QFETCH(bool, custom);
        QFETCH(QString, path);
        QFETCH(QString, created);
        QFETCH(QString, message);
        Fixture f(language);
        // Gives the folder list an "a" to pick; in a store without folders findText would return
        // -1.
        f.put("a/old.md", "");
        waitForTask(f.md().loadFiles());
        f.openNote();
        auto field = f.key<QLineEdit>("quick_add_note_name");
        QTRY_VERIFY(field->hasFocus());
        if (custom) {
            QTest::mouseClick(f.key("quick_add_note_path_toggle"), Qt::LeftButton);
            f.key<QLineEdit>("quick_add_note_path")->insert(path);
        } else if (!path.isEmpty()) {
            auto box = f.key<QComboBox>("quick_add_note_folder");
            box->setCurrentIndex(box->findText(path));
        }
        field->insert(name);
        QTest::mouseClick(f.key("quick_add_note_create"), Qt::LeftButton);
        QTRY_VERIFY(!f.sheetOpen("quick_add_note_sheet"));
        QCOMPARE(f.messenger->currentText(), message);
        QCOMPARE(f.messenger->current().durationMs, 2000);
        QVERIFY2(f.exists(created), qPrintable(f.notes().join(", ")));
        // With no active file the empty NoteFile has an empty path, so the comparison fails
        // instead of reading an unset value.
        QCOMPARE(f.state().activeFile.value_or(NoteFile{}).relativePath, created);
    }

    void switchingModesKeepsBothValues() {
        Fixture f;
        f.put("a/old.md", "");
        waitForTask(f.md().loadFiles());
        f.openNote();
        auto toggle = f.key<QAbstractButton>("quick_add_note_path_toggle");
        auto box = f.key<QComboBox>("quick_add_note_folder");
        auto path = f.key<QLineEdit>("quick_add_note_path");
        QCOMPARE(toggle->text(), QString("+ 自定义新路径"));
        // Index 0 is the root, so 1 is "a".
        box->setCurrentIndex(1);
        toggle->click();
        QCOMPARE(toggle->text(), QString("选择已有文件夹"));
        QVERIFY(path->isVisible() && !box->isVisible());
        path->setText("typed");
        toggle->click();
        QVERIFY(box->isVisible() && !path->isVisible());
        QCOMPARE(box->currentText(), QString("a"));
        QCOMPARE(path->text(), QString("typed"));
        // Back to picking: the picked folder is the one used.
        f.key<QLineEdit>("quick_add_note_name")->setText("n");
        QTest::mouseClick(f.key("quick_add_note_create"), Qt::LeftButton);
        QTRY_VERIFY(f.exists("a/n.md"));
        // The text left in the hidden path field must not have made a folder either.
        QVERIFY(!f.exists("typed"));
    }

    void locationsOutsideTheNotesFolderAreRefused_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent") << "../x";
        QTest::newRow("absolute") << "/tmp/x";
        QTest::newRow("drive letter") << "C:\\x";
    }
    void locationsOutsideTheNotesFolderAreRefused() {
        QFETCH(QString, path);
        Fixture f;
        // Taken before the sheet opens, so the comparison after the rescan shows that the refused
        // click left the notes unchanged.
        const QStringList before = f.notes();
        f.openNote();
        f.key<QLineEdit>("quick_add_note_name")->setText("n");
        QTest::mouseClick(f.key("quick_add_note_path_toggle"), Qt::LeftButton);
        f.key<QLineEdit>("quick_add_note_path")->setText(path);
        QTest::mouseClick(f.key("quick_add_note_create"), Qt::LeftButton);
        // Read without waiting: the refusal has to come during the click itself, before any task
        // is started.
        QCOMPARE(f.messenger->currentText(), QString("存放路径无效：请填写笔记目录内的相对路径"));
        QCOMPARE(f.messenger->current().durationMs, 2000);
        QVERIFY(f.messenger->current().failure);
        // The store's rescan runs after any write the refused click could have queued.
        waitForTask(f.md().loadFiles());
        QVERIFY(f.sheetOpen("quick_add_note_sheet"));
        QCOMPARE(f.notes(), before);
        QVERIFY(!QFileInfo::exists(QDir(f.root()).filePath("../x/n.md")));
        QVERIFY(!QFileInfo::exists("/tmp/x/n.md"));
    }

    /// With KV_SCREENSHOT_DIR set: both sheets, Chinese and English, light and dark, saved there.
    void screenshots() {
        const QString dir = qEnvironmentVariable("KV_SCREENSHOT_DIR");
        if (dir.isEmpty()) QSKIP("screenshots are taken on request");
        for (const char* language : {"zh", "en"})
            for (const char* theme : {"light", "dark"}) {
                // Applied before the Fixture so that its window and sheets are built with the
                // theme already in place.
                test::applyScreenshotTheme(theme);
                Fixture f(language);
                f.put("项目/2026/n.md", "");
                f.put("生活/n.md", "");
                waitForTask(f.md().loadFiles());
                f.openTodo();
                QTest::mouseClick(f.key("quick_add_priority_medium"), Qt::LeftButton);
                f.key<QLineEdit>("quick_add_todo_title")
                    ->insert(QString(language) == "zh" ? "开会 9:30" : "Call Anna 9:30");
                // Lets the sheet finish opening, so that the picture does not catch it halfway.
                QTest::qWait(400);
                QVERIFY(f.window->grab().save(
                    QStringLiteral("%1/quick_add_todo_%2_%3.png").arg(dir, language, theme)));
                QTest::keyClick(f.key("quick_add_todo_title"), Qt::Key_Escape);
                QTest::qWait(300);
                f.openNote();
                f.key<QLineEdit>("quick_add_note_name")
                    ->insert(QString(language) == "zh" ? "会议纪要" : "Project Plan");
                QTest::qWait(400);
                QVERIFY(f.window->grab().save(
                    QStringLiteral("%1/quick_add_note_%2_%3.png").arg(dir, language, theme)));
                QTest::mouseClick(f.key("quick_add_note_path_toggle"), Qt::LeftButton);
                QTest::qWait(100);
                QVERIFY(f.window->grab().save(
                    QStringLiteral("%1/quick_add_note_custom_%2_%3.png").arg(dir, language, theme)));
            }
        // The style sheet belongs to the application and outlasts each Fixture, so it is cleared
        // for the test that runs after this one.
        qApp->setStyleSheet(QString());
    }

    void emptyNameAndCancelCreateNothing_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("cancel") << false;
    }
    void emptyNameAndCancelCreateNothing() {
        QFETCH(bool, escape);
        Fixture f;
        f.openNote();
        auto name = f.key<QLineEdit>("quick_add_note_name");
        name->setText("  ");
        QTest::keyClick(name, Qt::Key_Return);
        QTest::qWait(50);
        QVERIFY(f.sheetOpen("quick_add_note_sheet"));
        // A usable name, so that only the way of closing keeps the note from being made.
        name->setText("kept out");
        if (escape)
            QTest::keyClick(name, Qt::Key_Escape);
        else
            QTest::mouseClick(f.key("quick_add_note_cancel"), Qt::LeftButton);
        QTRY_VERIFY(!f.sheetOpen("quick_add_note_sheet"));
        // Rescans first, so that a note written by mistake would be in the list checked next.
        waitForTask(f.md().loadFiles());
        QVERIFY(f.notes().isEmpty());
        QVERIFY(f.messenger->currentText().isEmpty());
    }
};

// Supplies main with a QApplication, which widgets need. The moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TstQuickAddSheets)
#include "tst_quick_add_sheets.moc"
