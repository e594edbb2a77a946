/*
 * Drives the OmniNote scratch pad as a widget: it types into the pad's editor, presses the extract
 * button and checks the to-do list, the text left in the pad, the stored preference and the snack
 * bar. Before a test, init() makes a storage sandbox, a provider container, a window with a
 * messenger, and the pad in that window; cleanup() releases them in reverse order. The tests read
 * the providers through that same container, so what the pad changes is seen in shared state. A
 * new task arrives some time after the click, hence the waiting comparisons.
 */
#include "platform/async.h"
#include "platform/scaffold_messenger.h"
#include "plugins/omni_note_plugin.h"
#include "plugins/omni_note_widgets.h"
#include "providers/locale_provider.h"
#include "providers/omni_note_provider.h"
#include "providers/strings_provider.h"
#include "providers/todo_provider.h"
#include "support/accessibility_events.h"
#include "support/task_store_env.h"
#include "support/test_env.h"

#include <QAccessible>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

using namespace kv;

class TestOmniNoteScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SecureStorageSandbox> m_box;
    std::unique_ptr<test::TestContainer> m_env;
    std::unique_ptr<QWidget> m_window;
    // The window is the messenger's parent and deletes it, so this pointer holds from init() until
    // cleanup() resets the window.
    ScaffoldMessenger* m_messenger = nullptr;
    OmniNoteView* m_view = nullptr;

    TodoNotifier& todos() { return (*m_env)->read(todoProvider); }
    OmniNoteView* build() {
        auto* v = qobject_cast<OmniNoteView*>(OmniNotePlugin().build(**m_env, m_window.get()));
        v->resize(360, 420);
        return v;
    }
    /// Puts `text` in the editor with the caret at `caret`, or the selection [caret, selEnd).
    void type(const QString& text, int caret, int selEnd = -1) {
        m_view->editor()->setPlainText(text);
        QTextCursor c = m_view->editor()->textCursor();
        // The first setPosition() moves both ends of the cursor, the second only the caret end.
        // With caret 5 and selEnd 9 the characters 5 to 8 are selected.
        c.setPosition(caret);
        if (selEnd >= 0) c.setPosition(selEnd, QTextCursor::KeepAnchor);
        m_view->editor()->setTextCursor(c);
    }
    void zap() { QTest::mouseClick(m_view->findChild<QToolButton*>("omni_note_extract"), Qt::LeftButton); }

private slots:
    void init() {
        m_box = std::make_unique<test::SecureStorageSandbox>();
        m_env = std::make_unique<test::TestContainer>();
        // The task list is loaded before the pad exists, so a test counts against a settled list
        // and not one still being filled.
        waitForTask(todos().ensureLoaded());
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 500);
        m_messenger = new ScaffoldMessenger(m_window.get());
        rootScaffoldMessengerKey.attach(m_messenger);
        m_view = build();
        m_window->show();
    }
    void cleanup() {
        m_window.reset();
        m_env.reset();
        m_box.reset();
    }

    void extract_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("selEnd");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("rest");
        // The caret at 2 stands before "b" (a is 0, the break is 1). Taking the line's text leaves
        // both breaks around it, which is one empty line.
        QTest::newRow("caret in b") << "a\nb\nc" << 2 << -1 << "b" << QStringList{} << "a\n\nc";
        // Without "b" five breaks would stand in a row, two before it and three after it. They
        // shrink to two, so one empty line parts "a" and "c".
        QTest::newRow("breaks collapse") << "a\n\nb\n\n\nc" << 3 << -1 << "b" << QStringList{} << "a\n\nc";
        QTest::newRow("tags") << "buy milk #home #errand" << 4 << -1 << "buy milk"
                              << QStringList{"home", "errand"} << "";
        // The "#" word here is not taken as a tag: the whole line becomes the title and the tag
        // list stays empty.
        QTest::newRow("non-ASCII tag") << "#标签 x" << 0 << -1 << "#标签 x" << QStringList{} << "";
        // A selection wins over the line: 5 to 9 covers "take" alone, and the rest of that line
        // stays with its leading space.
        QTest::newRow("selection") << "keep\ntake this\nkeep too" << 5 << 9 << "take" << QStringList{}
                                   << "keep\n this\nkeep too";
    }
    void extract() {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(int, selEnd);
        QFETCH(QString, title);
        QFETCH(QStringList, tags);
        QFETCH(QString, rest);
        type(text, caret, selEnd);
        zap();
        // The click returns before the task is stored, so the count is polled. The checks below
        // need the task to be there.
        QTRY_COMPARE(todos().state().size(), 1);
        const Todo& t = todos().state().first();
        QCOMPARE(t.title, title);
        QCOMPARE(t.tags, tags);
        QVERIFY(!t.dueDate);
        QCOMPARE(m_view->editor()->toPlainText(), rest);
        QCOMPARE((*m_env)->read(omniNoteProvider).state(), rest);
        QCOMPARE(m_env->prefs->getString("omni_note_content"), std::optional<QString>(rest));
        QCOMPARE(m_messenger->currentText(),
                 (*m_env)->read(stringsProvider).value().scratchpadTaskCreated(title));
        QCOMPARE(m_messenger->current().background, SnackBar::amber());
        QCOMPARE(m_messenger->current().durationMs, 2000);
    }

    void theNewTaskIsToldInThePersonsLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("told");
        QTest::newRow("zh") << "zh" << "已提取为任务：买电池";
        QTest::newRow("en") << "en" << "Zap! Task created: 买电池";
    }
    void theNewTaskIsToldInThePersonsLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, told);
        (*m_env)->read(localeProvider).setLocale(language);
        type("买电池", 0);
        zap();
        QTRY_COMPARE(todos().state().size(), 1);
        QCOMPARE(m_messenger->currentText(), told);
    }

    void blankTextDoesNothing() {
        type(" \n  \n ", 2);
        zap();
        // Nothing is expected to happen, so there is no condition to poll for. The short wait
        // gives a wrongly created task time to show up before the list is checked.
        QTest::qWait(20);
        QVERIFY(todos().state().isEmpty());
        QCOMPARE(m_view->editor()->toPlainText(), QStringLiteral(" \n  \n "));
        QVERIFY(!m_messenger->isShowing());
    }

    void typedTextIsKeptAndReachesTheButtonByKeyboard() {
        m_view->editor()->setFocus();
        QTest::keyClicks(m_view->editor(), "call mom #family");
        QCOMPARE(m_env->prefs->getString("omni_note_content"), std::optional<QString>("call mom #family"));
        // A new view starts from the stored text.
        std::unique_ptr<OmniNoteView> again(build());
        // The second view was built in the same window, but its unique_ptr deletes it at the end
        // of the test, before cleanup() resets the window.
        QCOMPARE(again->editor()->toPlainText(), QStringLiteral("call mom #family"));
        // Tab leaves the text for the next control; the button is reachable by the keyboard.
        QVERIFY(m_view->editor()->tabChangesFocus());
        auto* button = m_view->findChild<QToolButton*>("omni_note_extract");
        m_window->activateWindow();
        // QApplication::focusWidget() is null while no window of the program is active, so the Tab
        // check below needs this.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        m_view->editor()->setFocus();
        QTest::keyClick(m_view->editor(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key_Space);
        QTRY_COMPARE(todos().state().size(), 1);
        QCOMPARE(todos().state().first().title, QStringLiteral("call mom"));
    }

    // The pad's field and its ⚡ button are heard in the person's language, each by what it is,
    // as the keys reach them.
    void stopsAreNamedInThePersonsLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("button");
        QTest::newRow("zh") << "zh" << "随手记" << "将光标所在行或选中内容提取为任务";
        QTest::newRow("en") << "en" << "OmniNote" << "Extract line/selection to Task";
    }
    void stopsAreNamedInThePersonsLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, field);
        QFETCH(QString, button);
        (*m_env)->read(localeProvider).setLocale(language);
        // The recorder starts after the language is set and before the editor takes the focus, so
        // the first stop is heard too.
        test::AccessibilityEvents heard;
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        m_view->editor()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(heard.lastFocus() && heard.lastFocus()->object == m_view->editor());
        QCOMPARE(heard.lastFocusInterface()->text(QAccessible::Name), field);
        QTest::keyClick(m_view->editor(), Qt::Key_Tab);
        auto* extract = m_view->findChild<QToolButton*>("omni_note_extract");
        QTRY_VERIFY(heard.lastFocus() && heard.lastFocus()->object == extract);
        QCOMPARE(heard.lastFocusInterface()->text(QAccessible::Name), button);
    }
};

QTEST_MAIN(TestOmniNoteScreen)
#include "tst_omni_note_screen.moc"
