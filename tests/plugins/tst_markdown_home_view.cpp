/*
 * Drives the notes home page as a user would, with a notes store, a window and real mouse and key
 * events, then reads the result from widgets found by object name. Fixture writes the notes, sets
 * clock and language, and only then builds the view, whose callbacks merely count their calls.
 * Changes made through providers reach the page later, so tests either call settle() to force a
 * rebuild or poll with the QTRY macros. The tests cover the note list, folder chips, pills, header
 * texts, keyboard and screen reader use, and layout at several widths and text sizes.
 */
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/markdown/home/markdown_home_decor_views.h"
#include "plugins/markdown/home/markdown_home_view.h"
#include "providers/locale_provider.h"
#include "providers/markdown_home_decor_provider.h"
#include "providers/todo_provider.h"
#include "support/accessibility_events.h"
#include "support/notes_store_env.h"
#include "core/bilingual_text.h"
#include "core/text_scale.h"
#include "widgets/scaled_font.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace kv;

namespace {

// Holds everything one test needs. The callbacks given to the view capture this, so a Fixture has
// to stay where it was built; the declared destructor and the unique_ptr member rule out moving
// and copying it.
struct Fixture {
    test::NotesStoreEnv env;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ScaffoldMessenger* messenger = nullptr;
    MarkdownHomeView* home = nullptr;
    int newFile = 0, newFolder = 0, archive = 0, import = 0;

    // A path ending in a slash becomes an empty folder, and another path becomes a note whose
    // content is its own path. With show set to false a test can look at the page, or resize it,
    // before it is first shown.
    explicit Fixture(const QStringList& files = {}, const QString& language = QStringLiteral("zh"),
                     bool show = true) {
        for (const QString& rel : files) {
            if (rel.endsWith(QLatin1Char('/')))
                QDir().mkpath(env.abs(rel));
            else
                env.put(rel, rel.toUtf8());
        }
        // Pins the clock to one moment, so "today" cannot change in the middle of a test that runs
        // across midnight.
        env.c().read(clockProvider).setFixed(QDateTime::currentDateTime());
        env.c().read(localeProvider).setLocale(language);
        // Comes after the files are written and the language is set, and before the view is made,
        // so the view starts from that state.
        env.ready(0.0);
        window->resize(900, 700);
        messenger = new ScaffoldMessenger(window.get());
        rootScaffoldMessengerKey.attach(messenger);
        home = new MarkdownHomeView(
            env.c(), [this] { ++newFile; }, [this] { ++newFolder; }, [this] { ++archive; },
            [this] { ++import; }, window.get());
        home->resize(900, 700);
        if (show) {
            window->show();
            (void)QTest::qWaitForWindowExposed(window.get());
        }
    }
    // Takes the window down while the environment and the counters used by the callbacks are still
    // alive.
    ~Fixture() { window.reset(); }
    ProviderContainer& c() { return env.c(); }
    // Pending events run first, so the forced rebuild takes in the changes they bring.
    void settle() {
        QCoreApplication::processEvents();
        home->rebuildNow();
    }
    // isHidden() is false for a row that was not hidden itself, even while the window is not
    // shown. The list thus tells what the page wants to show, not what is on screen.
    QList<QAbstractButton*> rows() const {
        QList<QAbstractButton*> out;
        for (auto* b : home->findChildren<QAbstractButton*>(QStringLiteral("markdown_home_recent_row")))
            if (!b->isHidden()) out << b;
        return out;
    }
    QPushButton* toggle() const {
        return home->findChild<QPushButton*>(QStringLiteral("markdown_home_toggle"));
    }
    // Returns the first match that is not hidden, or null. Tests use the null result to state that
    // a pill is absent.
    QAbstractButton* visible(const QString& name) const {
        for (auto* b : home->findChildren<QAbstractButton*>(name))
            if (!b->isHidden()) return b;
        return nullptr;
    }
    // The prefix matches the "All" chip as well as the folder chips, which have different object
    // names; the label then picks one of them. Gives null when no chip has that label.
    QAbstractButton* chip(const QString& label) const {
        for (auto* b : home->findChildren<QAbstractButton*>())
            if (!b->isHidden() && b->objectName().startsWith(QLatin1String("markdown_home_chip")) &&
                b->text() == label)
                return b;
        return nullptr;
    }
    // Reads the whole text from a property, because the text the label displays can depend on its
    // width. headerAndCountsFollowTheWidthShown compares the two.
    QString stats() const {
        return home->findChild<QLabel*>(QStringLiteral("markdown_home_stats"))
            ->property("fullText")
            .toString();
    }
    // Polls for up to two seconds, as a dialog may open some time after the click. After a timeout
    // the result is null or a dialog that exists but is not visible.
    QDialog* dialog(const QString& name) {
        QDialog* d = nullptr;
        (void)QTest::qWaitFor([&] { return (d = window->findChild<QDialog*>(name)) && d->isVisible(); },
                              2000);
        return d;
    }
    MarkdownHomeDecor decor() { return c().read(markdownHomeDecorProvider).state(); }
    // Waits until the update task has ended and then rebuilds, so the caller can check the widgets
    // on its next line.
    void setDecor(const MarkdownHomeDecor& d) {
        waitForTask(c().read(markdownHomeDecorProvider).update(d));
        settle();
    }
};

// The folder must be empty or end in a slash, since it is simply put in front: "Work/" with n = 2
// gives Work/note0.md and Work/note1.md.
QStringList notesIn(const QString& folder, int n) {
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << folder + QStringLiteral("note%1.md").arg(i);
    return out;
}

} // namespace

class TestMarkdownHomeView : public QObject {
    Q_OBJECT
private slots:
    void emptyCollection() {
        Fixture f({}, QStringLiteral("zh"), false);
        // Before the first frame: nothing at all yet.
        QCOMPARE(f.stats(), QStringLiteral("0 篇笔记 · 0 个目录"));
        // With no folders there is nothing to choose between, so the whole chip strip stays
        // hidden.
        QVERIFY(f.home->findChild<QWidget*>(QStringLiteral("markdown_home_chips"))->isHidden());
        QCOMPARE(f.home->findChild<QLabel*>(QStringLiteral("markdown_home_empty_text"))->text(),
                 QStringLiteral("暂无笔记，点击上方按钮创建第一篇笔记"));
        QVERIFY(f.toggle()->isHidden());
        QVERIFY(!f.env.exists(QStringLiteral("日记")));
        // Once shown, the diary folder is made.
        f.window->show();
        // Polled, because the folder need not exist by the time show() returns. The check before
        // show() proves that building the view alone does not make it.
        QTRY_VERIFY(f.env.exists(QStringLiteral("日记")));
    }

    void emptyStateWaitsForTheFirstRead() {
        // The home made while the folder is still being read shows no "no notes yet" until the
        // read ends with none.
        kv::test::NotesStoreEnv env;
        // Set up by hand instead of through Fixture, because here the view must exist before the
        // store has been read.
        env.c().read(localeProvider).setLocale(QStringLiteral("en"));
        env.c().read(timeScaleProvider).setFactor(0.0);
        QWidget window;
        window.resize(900, 700);
        // The callbacks can be empty, as no pill is clicked in this test. The view belongs to the
        // window, which is declared after the environment and is therefore destroyed before it.
        auto* home = new MarkdownHomeView(env.c(), {}, {}, {}, {}, &window);
        home->resize(900, 700);
        // Guards the test itself: if the read had already ended, the missing empty state below
        // would prove nothing.
        QVERIFY(env.md().state().isLoading);
        QVERIFY(!home->findChild<QWidget*>(QStringLiteral("markdown_home_empty")));
        waitForTask(env.md().ensureInitialized());
        QTRY_VERIFY(home->findChild<QLabel*>(QStringLiteral("markdown_home_empty_text")));
        QCOMPARE(home->findChild<QLabel*>(QStringLiteral("markdown_home_empty_text"))->text(),
                 QStringLiteral("No notes yet. Click the button above to create one."));
    }

    void recentRowsAndToggle_data() {
        QTest::addColumn<int>("notes");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("toggle");
        // Four notes are the most the collapsed list shows. With 4 there is nothing more to open
        // and an empty string stands for "no toggle"; with 5 one note is held back and the toggle
        // gives the full count.
        QTest::newRow("4") << 4 << 4 << QString();
        QTest::newRow("5") << 5 << 4 << QStringLiteral("查看全部 (5)");
    }
    void recentRowsAndToggle() {
        QFETCH(int, notes);
        QFETCH(int, rows);
        QFETCH(QString, toggle);
        Fixture f(notesIn(QString(), notes));
        f.settle();
        QCOMPARE(f.rows().size(), rows);
        QCOMPARE(f.toggle()->isVisible(), !toggle.isEmpty());
        if (toggle.isEmpty()) return;
        QCOMPARE(f.toggle()->text(), toggle);
        QTest::mouseClick(f.toggle(), Qt::LeftButton);
        // Read straight after the click without settle(), so the toggle has to update the rows
        // itself.
        QCOMPARE(f.rows().size(), notes);
        QCOMPARE(f.toggle()->text(), QStringLiteral("收起"));
    }

    void folderChips() {
        QStringList files = notesIn(QStringLiteral("Work/"), 9);
        // Workshop shares its first letters with Work and must not be counted into it, while the
        // note in Work/2026 must be. That makes 9 + 3 = 12 notes in all.
        files << QStringLiteral("Workshop/tool.md") << QStringLiteral("Work/2026/plan.md")
              << QStringLiteral("top.md") << QStringLiteral("日记/");
        Fixture f(files);
        f.settle();
        QCOMPARE(f.stats(), QStringLiteral("12 篇笔记 · 4 个目录")); // Work, Work/2026, Workshop, 日记
        QVERIFY(f.chip(QStringLiteral("全部"))->property("selected").toBool());
        QTest::mouseClick(f.chip(QStringLiteral("Work")), Qt::LeftButton);
        QCOMPARE(f.home->selectedFolder(), std::optional(QStringLiteral("Work")));
        // Opens the full list, as the collapsed one would show just four rows and could hide a
        // wrong note.
        QTest::mouseClick(f.toggle(), Qt::LeftButton);
        QCOMPARE(f.toggle()->text(), QStringLiteral("收起"));
        QStringList shown;
        for (auto* row : f.rows())
            shown << row->property("notePath").toString();
        // Nine notes directly in Work and one in Work/2026. The slash at the end of the prefix
        // checked below is what tells them from Workshop.
        QCOMPARE(shown.size(), 10);
        for (const QString& path : shown)
            QVERIFY2(path.startsWith(f.env.abs(QStringLiteral("Work/"))), qPrintable(path));
        // "All" collapses the list again.
        QTest::mouseClick(f.chip(QStringLiteral("全部")), Qt::LeftButton);
        QVERIFY(!f.home->showAllRecent());
        QCOMPARE(f.rows().size(), 4);
        QCOMPARE(f.toggle()->text(), QStringLiteral("查看全部 (12)"));
    }

    // The folder chips are one choice: a reader hears each as checked or not; choosing one by the
    // keyboard keeps the keyboard on it and tells of each chip's change once.
    void folderChipsAreAChoiceForAReader() {
        Fixture f({QStringLiteral("Work/a.md"), QStringLiteral("b.md")}, QStringLiteral("en"));
        f.settle();
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        // QPointer turns null when its widget is deleted, so the later check on both pointers
        // shows that choosing a folder kept the chips and did not build new ones.
        const QPointer<QAbstractButton> all = f.chip(QStringLiteral("All"));
        const QPointer<QAbstractButton> work = f.chip(QStringLiteral("Work"));
        QVERIFY(all && work);
        test::AccessibilityEvents heard;
        // Asks for the state anew on each call, so it can be used both before and after the
        // choice.
        const auto state = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->state(); };
        QVERIFY(state(all).checkable && state(all).checked);
        QVERIFY(state(work).checkable && !state(work).checked);
        work->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(work->hasFocus());
        // Drops what was heard while the chip took the focus, so the counts below cover the key
        // press alone.
        heard.clear();
        QTest::keyClick(work, Qt::Key_Space);
        QCOMPARE(f.home->selectedFolder(), std::optional(QStringLiteral("Work")));
        QVERIFY(work && all);
        // Focus is tracked only in an active window, which is why the test waits for activation
        // before it gives the chip the focus.
        QCOMPARE(QApplication::focusWidget(), work.data());
        QVERIFY(state(work).checked);
        QVERIFY(!state(all).checked);
        QCOMPARE(heard.stateChanges(work), 1);
        QCOMPARE(heard.stateChanges(all), 1);
    }

    void everyFolderChipIsReachedByTabInOrder_data() {
        QTest::addColumn<bool>("waitUntilDrawn");
        // The two rows differ in when tabbing begins: after all chips are there, or right away,
        // when some of them may not be. The order reached has to be the same.
        QTest::newRow("strip drawn") << true;
        QTest::newRow("at once") << false;
    }
    void everyFolderChipIsReachedByTabInOrder() {
        QFETCH(bool, waitUntilDrawn);
        QStringList files, expected{QStringLiteral("All")};
        for (int i = 0; i < 60; ++i) {
            // Pads the number to two digits, F00 to F59, so sorting by name and counting up give
            // the same order.
            const QString name = QStringLiteral("F%1").arg(i, 2, 10, QLatin1Char('0'));
            files << name + QStringLiteral("/n.md");
            expected << name;
        }
        files << QStringLiteral("日记/"); // made by the home anyway
        expected << QStringLiteral("日记");
        Fixture f(files, QStringLiteral("en"));
        f.settle();
        auto chips = [&] {
            int n = 0;
            // A bool adds 0 or 1, so this counts the chips that are not hidden.
            for (auto* b : f.home->findChildren<QAbstractButton*>())
                n += b->objectName().startsWith(QLatin1String("markdown_home_chip")) && !b->isHidden();
            return n;
        };
        // 62 is "All", the sixty folders and the diary folder.
        if (waitUntilDrawn) QTRY_COMPARE(chips(), 62);
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        f.chip(QStringLiteral("All"))->setFocus(Qt::TabFocusReason);
        QStringList reached;
        // Notes the focused chip first and presses Tab second, so the list starts with "All" and
        // the last Tab may leave the strip. Focus leaving it any earlier fails the check in the
        // loop.
        for (int i = 0; i < expected.size(); ++i) {
            auto* focus = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            QVERIFY(focus && focus->objectName().startsWith(QLatin1String("markdown_home_chip")));
            reached << focus->text();
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        QCOMPARE(reached, expected);
        // Tabbing through must leave the full strip in place, also when the test did not wait for
        // it at the start.
        QCOMPARE(chips(), 62);
    }

    void selectedFolderRenamedElsewhere() {
        Fixture f({QStringLiteral("Work/a.md"), QStringLiteral("b.md")});
        f.settle();
        QTest::mouseClick(f.chip(QStringLiteral("Work")), Qt::LeftButton);
        QCOMPARE(f.rows().size(), 1);
        // Renames through the store and not through the page, so the view learns of it only from
        // the changed state.
        QVERIFY(
            waitForTask(f.env.md().renameFolder(f.env.abs(QStringLiteral("Work")), QStringLiteral("Job"))));
        f.settle();
        // The selected name no longer exists. The selection falls back to "All" instead of
        // following the folder to its new name, and both notes are listed again.
        QVERIFY(!f.home->selectedFolder());
        QVERIFY(f.chip(QStringLiteral("全部"))->property("selected").toBool());
        QCOMPARE(f.rows().size(), 2);
    }

    void rowsShowTheirFolder() {
        Fixture f({QStringLiteral("root.md"), QStringLiteral("Work/2026/deep.md")});
        f.settle();
        // The folder is read from the accessible description, so a screen reader gets it too. The
        // texts are joined because the order of the rows does not matter here.
        QStringList metas;
        for (auto* row : f.rows())
            metas << row->accessibleDescription();
        QVERIFY(metas.join('|').contains(QStringLiteral("根目录 · ")));
        QVERIFY(metas.join('|').contains(QStringLiteral("Work/2026 · ")));
    }

    void archivePillFollowsTheTasks() {
        Fixture f;
        f.settle();
        // With no task completed today there is nothing to archive, and the pill is absent.
        QVERIFY(!f.visible(QStringLiteral("markdown_home_archive_pill")));
        TodoNotifier& todos = f.c().read(todoProvider);
        // The tasks are loaded before one is added, and each step is awaited, since the next one
        // needs its result.
        waitForTask(todos.ensureLoaded());
        const Todo t = waitForTask(todos.addTodo(QStringLiteral("写周报")));
        waitForTask(todos.toggleComplete(t));
        // The page follows the task provider on its own here: no settle() is called, the test just
        // polls until the pill appears.
        QTRY_VERIFY(f.visible(QStringLiteral("markdown_home_archive_pill")));
        QCOMPARE(f.visible(QStringLiteral("markdown_home_archive_pill"))->text(),
                 QStringLiteral("归档今日待办 (1)"));
        QCOMPARE(f.home->_completedTodayCount(), 1);
        QTest::mouseClick(f.visible(QStringLiteral("markdown_home_archive_pill")), Qt::LeftButton);
        // The click runs the callback once; the archiving itself is not part of this view's test.
        QCOMPARE(f.archive, 1);
    }

    void pillsRunTheirActions() {
        Fixture f;
        f.settle();
        QTest::mouseClick(f.visible(QStringLiteral("markdown_home_new_file_pill")), Qt::LeftButton);
        QTest::mouseClick(f.visible(QStringLiteral("markdown_home_new_folder_pill")), Qt::LeftButton);
        QTest::mouseClick(f.visible(QStringLiteral("markdown_home_import_pill")), Qt::LeftButton);
        QCOMPARE(f.newFile, 1);
        QCOMPARE(f.newFolder, 1);
        QCOMPARE(f.import, 1);
        // A long press opens the button dialog.
        QAbstractButton* daily = f.visible(QStringLiteral("markdown_home_daily_pill"));
        // The button is held down while dialog() waits, and that wait is what makes the press a
        // long one. The release comes only once the dialog is there.
        QTest::mousePress(daily, Qt::LeftButton);
        QDialog* d = f.dialog(QStringLiteral("daily_note_button_dialog"));
        QVERIFY(d);
        QTest::mouseRelease(daily, Qt::LeftButton);
        d->reject();
        // Letting go after a long press must not count as a tap as well, so no note may have been
        // opened.
        QVERIFY(!f.env.state().activeFile.has_value());
        // A tap opens today's daily note, creating it.
        QTest::mouseClick(f.visible(QStringLiteral("markdown_home_daily_pill")), Qt::LeftButton);
        // Opening goes on after the click returns, so the active file is polled for.
        QTRY_VERIFY(f.env.state().activeFile.has_value());
        QVERIFY(f.env.state().activeFile->relativePath.startsWith(QStringLiteral("日记/")));
    }

    void heroTitleAndMotto() {
        Fixture f;
        f.settle();
        auto* title = f.home->findChild<QLabel*>(QStringLiteral("markdown_home_title"));
        auto* motto = f.home->findChild<QLabel*>(QStringLiteral("markdown_home_motto"));
        QCOMPARE(title->text(), QStringLiteral("Markdown 知识库"));
        QCOMPARE(motto->text(), QStringLiteral("写下你的座右铭，或此刻的心境…"));
        // The pencil icon goes with the invitation text. It is hidden again at the end of the
        // test, once a motto is set.
        QVERIFY(f.home->findChild<QLabel*>(QStringLiteral("markdown_home_motto_edit_icon"))->isVisible());

        // The title dialog: at most 24 characters; saved text becomes the title.
        QTest::mouseClick(f.home->findChild<QPushButton*>(QStringLiteral("markdown_home_title_btn")),
                          Qt::LeftButton);
        QDialog* d = f.dialog(QStringLiteral("markdown_home_edit_dialog"));
        auto* field = d->findChild<QLineEdit*>(QStringLiteral("markdown_home_edit_input"));
        QCOMPARE(field->maxLength(), 24);
        // The spaces around the text are there to be trimmed: the stored title below has none.
        field->setText(QStringLiteral("  我的书房  "));
        QTest::keyClick(field, Qt::Key_Return);
        // The provider is polled first, as saving takes a while; only then is the page rebuilt and
        // its label read.
        QTRY_COMPARE(f.decor().title, std::optional(QStringLiteral("我的书房")));
        f.settle();
        QCOMPARE(title->text(), QStringLiteral("我的书房"));
        // An empty title restores the built-in one.
        QTest::mouseClick(f.home->findChild<QPushButton*>(QStringLiteral("markdown_home_title_btn")),
                          Qt::LeftButton);
        d = f.dialog(QStringLiteral("markdown_home_edit_dialog"));
        // Blanks alone are trimmed to nothing, which is stored as no title and not as an empty
        // one. This round saves with the button, the one before with the Return key.
        d->findChild<QLineEdit*>(QStringLiteral("markdown_home_edit_input"))->setText(QStringLiteral("   "));
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("markdown_home_edit_save_btn")),
                          Qt::LeftButton);
        QTRY_VERIFY(!f.decor().title.has_value());
        f.settle();
        QCOMPARE(title->text(), QStringLiteral("Markdown 知识库"));

        // The motto dialog: at most 60 characters.
        QTest::mouseClick(f.home->findChild<QPushButton*>(QStringLiteral("markdown_home_motto_btn")),
                          Qt::LeftButton);
        d = f.dialog(QStringLiteral("markdown_home_edit_dialog"));
        field = d->findChild<QLineEdit*>(QStringLiteral("markdown_home_edit_input"));
        // Both texts are edited in a dialog with the same object name, so the length limit also
        // shows that the motto's dialog was opened and not the title's.
        QCOMPARE(field->maxLength(), 60);
        field->setText(QStringLiteral("慢慢来"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(f.decor().motto, std::optional(QStringLiteral("慢慢来")));
        f.settle();
        // The quotation marks belong to the display; the stored motto checked above is without
        // them.
        QCOMPARE(motto->text(), QStringLiteral("“ 慢慢来 ”"));
        QVERIFY(!f.home->findChild<QLabel*>(QStringLiteral("markdown_home_motto_edit_icon"))->isVisible());
    }

    void headerAndCountsFollowTheWidthShown_data() {
        QTest::addColumn<bool>("shownNarrowFirst");
        QTest::newRow("built before its first show") << false;
        QTest::newRow("widened while shown") << true;
    }
    void headerAndCountsFollowTheWidthShown() {
        QFETCH(bool, shownNarrowFirst);
        Fixture f({QStringLiteral("a.md"), QStringLiteral("Work/")}, QStringLiteral("zh"), false);
        // Both rows begin at 360 px and end at 1000 px. They differ in whether the page was on
        // screen while narrow, so a layout measured at the old width would show in one of them.
        f.window->resize(360, 700);
        f.home->resize(360, 700);
        if (shownNarrowFirst) {
            f.window->show();
            QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
            f.settle();
        }
        f.window->resize(1000, 700);
        f.home->resize(1000, 700);
        if (!shownNarrowFirst) {
            f.window->show();
            QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        }
        // Only events are processed here, without settle(), so the header has to follow the new
        // width without a forced rebuild.
        QCoreApplication::processEvents();

        // The invitation fits on one line, and the counts are whole.
        auto* motto = f.home->findChild<QLabel*>(QStringLiteral("markdown_home_motto"));
        // A label lower than two line spacings cannot hold a second line.
        QVERIFY2(motto->height() < 2 * motto->fontMetrics().lineSpacing(),
                 qPrintable(QString::number(motto->height())));
        auto* stats = f.home->findChild<QLabel*>(QStringLiteral("markdown_home_stats"));
        // Equal texts mean the counts are not shortened at this width.
        QCOMPARE(stats->text(), f.stats());
        // The backdrop covers the whole header and the decorate button sits at its right end.
        auto* hero = f.home->findChild<QWidget*>(QStringLiteral("markdown_home_hero"));
        QCOMPARE(hero->width(), 1000);
        QCOMPARE(f.home->findChild<notes_home::Backdrop*>()->geometry(), hero->rect());
        // QRect::right() is the last pixel inside, so for a header 1000 px wide this is 987, which
        // leaves a margin of 12 px.
        QCOMPARE(f.home->findChild<notes_home::DecorButton*>()->geometry().right(), hero->width() - 13);
    }

    // A new text size reaches the pills, the folder chips and the decorate button at once: their
    // texts take the new size and the controls the room it needs ("Decorate" was cut to "Decorat").
    void textSizeChangeReachesTheControlsAtOnce_data() {
        QTest::addColumn<double>("scale");
        QTest::newRow("Extra Large") << 1.3;
        QTest::newRow("Small") << 0.85;
    }
    void textSizeChangeReachesTheControlsAtOnce() {
        QFETCH(double, scale);
        // The page is built and settled at the normal size first, because the test is about
        // changing the size of controls that already exist.
        Fixture f({QStringLiteral("a.md"), QStringLiteral("Work/")}, QStringLiteral("en"));
        f.settle();
        // The scale is stored on the window before the fonts are applied again, as the second call
        // has to find the new value.
        TextScale::setOf(f.window.get(), scale);
        reapplyScaledFonts(f.window.get());
        QList<QAbstractButton*> controls;
        for (const char* name : {"markdown_home_new_file_pill", "markdown_home_daily_pill",
                                 "markdown_home_new_folder_pill", "markdown_home_import_pill",
                                 "markdown_home_chip_all", "markdown_home_chip"})
            controls << f.visible(QString::fromLatin1(name));
        for (QAbstractButton* b : controls) {
            // visible() returns null for a missing control, so this has to come before the button
            // is used.
            QVERIFY(b);
            // Pills start from 13.5 px and chips from 13 px, and the object name tells which is
            // which.
            const int px = TextScale::px(b, b->objectName().contains("pill") ? 13.5 : 13);
            QCOMPARE(b->font().pixelSize(), px);
            // The font above must be right at once, while the width is polled because a layout may
            // settle later. The 28 px are the room needed beyond the text itself.
            QTRY_VERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text()) + 28,
                         qPrintable(b->objectName() + QStringLiteral(" %1").arg(b->width())));
            QTRY_VERIFY(b->height() >= b->fontMetrics().height());
        }
        auto* decorate = f.home->findChild<notes_home::DecorButton*>();
        // A copy of the button's font is set to the scaled label size, so the width is measured in
        // the font the label needs.
        QFont df = decorate->font();
        df.setPixelSize(TextScale::px(decorate, 11.5));
        // Icon 12 + 14 + 4 in front of the label, 10 after it.
        const int needed = 30 + QFontMetrics(df).horizontalAdvance(QStringLiteral("Decorate")) + 10;
        QTRY_VERIFY2(decorate->width() >= needed, qPrintable(QStringLiteral("%1 < %2").arg(decorate->width()).arg(needed)));
        auto* hero = f.home->findChild<QWidget*>(QStringLiteral("markdown_home_hero"));
        // The right edge stays where it was, so a longer label makes the button grow to the left.
        QCOMPARE(decorate->geometry().right(), hero->width() - 13);
    }

    // In the smallest window the title is cut with an ellipsis, never clipped at both ends, and it
    // keeps clear of the decorate button.
    void titleFitsTheSmallestWindow_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<double>("scale");
        QTest::newRow("English") << "en" << 1.0;
        QTest::newRow("English, Extra Large") << "en" << 1.3;
        QTest::newRow("中文, 超大") << "zh" << 1.3;
    }
    void titleFitsTheSmallestWindow() {
        QFETCH(QString, language);
        QFETCH(double, scale);
        Fixture f({}, language, false);
        // Scale and size are set before the first show, so the title has to fit from the start and
        // not after a later correction.
        TextScale::setOf(f.window.get(), scale);
        f.window->resize(480, 520);
        f.home->resize(480, 520);
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        f.settle();
        const QString full = pickText(language == "zh", "Markdown 知识库", "Markdown Knowledge Base");
        auto* title = f.home->findChild<QLabel*>(QStringLiteral("markdown_home_title"));
        auto* button = f.home->findChild<QPushButton*>(QStringLiteral("markdown_home_title_btn"));
        QTRY_VERIFY(title->width() > 0);
        // The accessible name stays whole even when the visible title is cut.
        QCOMPARE(button->accessibleName(), full);
        // Accepts the whole title or a cut one ending in an ellipsis. chopped(1) removes that
        // character, so "Markdown Know…" passes because "Markdown Know" begins the full title.
        QVERIFY2(title->text() == full || (title->text().endsWith(QChar(0x2026)) &&
                                          full.startsWith(title->text().chopped(1))),
                 qPrintable(title->text()));
        // Measures the text against the room inside the label: a title that ends well but is still
        // too wide would be clipped when drawn.
        QVERIFY2(title->fontMetrics().horizontalAdvance(title->text()) <= title->contentsRect().width(),
                 qPrintable(QStringLiteral("%1 in %2").arg(title->text()).arg(title->width())));
        // Nothing of the header's texts lies under the decorate button.
        auto* hero = f.home->findChild<QWidget*>(QStringLiteral("markdown_home_hero"));
        const QRect decorate = f.home->findChild<notes_home::DecorButton*>()->geometry();
        // The title is mapped into the header's coordinates, since its own position is relative to
        // its direct parent and could not be compared with the button's.
        const QRect shownTitle(title->mapTo(hero, QPoint(0, 0)), title->size());
        QVERIFY(!decorate.intersects(shownTitle));
    }

    void undecodableBannerIsNoBanner() {
        Fixture f;
        f.setDecor(f.decor().copyWith(
            {.backdrop = MdHomeBackdrop::banner, .bannerImage = QStringLiteral("bm90IGEgcGljdHVyZQ==")}));
        auto* button = f.home->findChild<notes_home::DecorButton*>();
        // Asking for a banner is not enough: the button counts as lying on one only when the
        // stored text yields a picture.
        QVERIFY(!button->onBanner());
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        // The buffer must be open for writing before the picture is saved into it. The PNG bytes
        // then land in the array that is encoded as Base64 below.
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        // Only the image is replaced; the banner choice carries over from the first update. The
        // same button object is asked again, so it has to follow the change in place.
        f.setDecor(f.decor().copyWith({.bannerImage = QString::fromLatin1(png.toBase64())}));
        QVERIFY(button->onBanner());
    }
};

// Supplies main() with a QApplication, which the widgets need. The generated moc file is included
// after it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestMarkdownHomeView)
#include "tst_markdown_home_view.moc"
