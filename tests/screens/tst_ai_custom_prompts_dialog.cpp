// The custom prompts dialog edits a working copy and stores it only on Save.

#include "platform/async.h"
#include "platform/dialogs.h"
#include "platform/preference_store.h"
#include "providers/ai_session_provider.h"
#include "providers/locale_provider.h"
#include "screens/ai_custom_prompts_dialog.h"
#include "support/test_env.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace kv;
using namespace kv::test;

namespace {
// Each test builds its own Env, so no prompts or locale carry over from one to the next. The
// locale is set in the constructor, before a test can reach the prompts or build a dialog.
// prompts() gives the live notifier and stored() reads the preference list under its key, so a
// test can check memory and storage separately.
struct Env {
    TestContainer c;
    explicit Env(const QString& language = "zh") { c->read(localeProvider).setLocale(language); }
    AICustomPromptsNotifier& prompts() { return c->read(aiCustomPromptsProvider); }
    std::optional<QStringList> stored() { return c.prefs->getStringList(AICustomPromptsNotifier::kPrefKey); }
};

// Counts a button only if it would show whenever the dialog does, so one hidden on a lone row is
// left out. Call it again after each change to the rows, as the list is a snapshot.
QList<QToolButton*> deleteButtons(AICustomPromptsDialog& d) {
    QList<QToolButton*> out;
    for (QToolButton* b : d.findChildren<QToolButton*>("delete"))
        if (b->isVisibleTo(&d)) out << b;
    return out;
}

void clickButton(AICustomPromptsDialog& d, const char* key) {
    auto* b = d.findChild<QPushButton*>(key);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
}
} // namespace

// Qt Test runs each private slot as a test, except that the slot ending in _data supplies the rows
// for its namesake.
class TestAICustomPromptsDialog : public QObject {
    Q_OBJECT
private slots:
    void deleteNeedsTwoRows() {
        Env env;
        waitForTask(env.prompts().setPrompts({"一"}));
        AICustomPromptsDialog dialog(*env.c);
        dialog.show();
        QCOMPARE(dialog.rowCount(), 1);
        QVERIFY(deleteButtons(dialog).isEmpty());
        clickButton(dialog, "ai_custom_prompts_add");
        QCOMPARE(dialog.rowCount(), 2);
        QCOMPARE(deleteButtons(dialog).size(), 2);
        // The first button belongs to the seeded row, so the blank row just added must be the one
        // that survives.
        QTest::mouseClick(deleteButtons(dialog).first(), Qt::LeftButton);
        QCOMPARE(dialog.rowTexts(), QStringList{""});
        QVERIFY(deleteButtons(dialog).isEmpty());
    }

    void rowsAreToldApartByTheirNumbers() {
        // A reader walking the rows with Tab hears which prompt each field and each delete button
        // is for, also after a row in the middle went.
        Env env;
        waitForTask(env.prompts().setPrompts({"一", "二", "三"}));
        AICustomPromptsDialog dialog(*env.c);
        dialog.show();
        // Focus exists only in an active window. Without these waits focusWidget() could be null
        // when the walk starts.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // Walks two stops per row, field then delete button, so three rows give six entries. Each
        // stop is recorded before Tab is pressed, which leaves the focus one stop past the last
        // row; later steps must set it again.
        const auto names = [&] {
            QStringList out;
            dialog.rowField(0)->setFocus(Qt::TabFocusReason);
            for (int i = 0; i < 2 * dialog.rowCount(); ++i) {
                QWidget* f = QApplication::focusWidget();
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f);
                // The role goes in front of the name, so a field and a button swapping places
                // would fail even if their names still matched.
                out << QString::number(int(a->role())) + QLatin1Char(' ') + a->text(QAccessible::Name);
                QTest::keyClick(f, Qt::Key_Tab);
            }
            return out;
        };
        const QString field = QString::number(int(QAccessible::EditableText));
        const QString button = QString::number(int(QAccessible::Button));
        QCOMPARE(names(), (QStringList{field + " 快捷指令 1", button + " 删除快捷指令 1",
                                       field + " 快捷指令 2", button + " 删除快捷指令 2",
                                       field + " 快捷指令 3", button + " 删除快捷指令 3"}));
        // Row indexes start at 0 and spoken numbers at 1, so rowField(1) is prompt 2. One Tab
        // moves from it to its own delete button.
        dialog.rowField(1)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dialog.rowField(1), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); // deletes the second row
        QCOMPARE(dialog.rowTexts(), (QStringList{"一", "三"}));
        // The row holding the third text is now announced as number 2, leaving four stops.
        QCOMPARE(names(), (QStringList{field + " 快捷指令 1", button + " 删除快捷指令 1",
                                       field + " 快捷指令 2", button + " 删除快捷指令 2"}));
    }

    void opensOnTheFirstPromptAndTabWalksDownTheDialog() {
        // Opened as the settings page opens it: the keyboard starts on the first prompt, and Tab
        // goes down the dialog as it reads, also through rows added or deleted while it is open.
        Env env;
        waitForTask(env.prompts().setPrompts({"一", "二"}));
        QWidget window;
        window.resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The QPointer turns null once the dialog is destroyed, which the last check waits for.
        QPointer<AICustomPromptsDialog> dialog = new AICustomPromptsDialog(*env.c, &window);
        // The dialog is passed as a parameter, not captured: a coroutine keeps its parameters in
        // its frame, while captures would go with the temporary lambda. The task is not awaited,
        // so the test can send keys while the dialog is open.
        fireAndForget([](QDialog* d) -> QCoro::Task<> { co_await showModalDialog(d); }(dialog));
        QTRY_VERIFY(QApplication::focusWidget() && dialog->isAncestorOf(QApplication::focusWidget()));
        const auto focusName = [] {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
            return a ? a->text(QAccessible::Name) : QString();
        };
        // Returns the name reached after each press, so the starting stop is not in the list.
        const auto tab = [&](int times) {
            QStringList heard;
            for (int i = 0; i < times; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                heard << focusName();
            }
            return heard;
        };
        QCOMPARE(focusName(), QString("快捷指令 1"));
        // Two rows give four stops and the buttons below give five, so the ninth Tab wraps round
        // to the first field.
        QCOMPARE(tab(9), (QStringList{"删除快捷指令 1", "快捷指令 2", "删除快捷指令 2", "添加指令", "恢复默认",
                                      "取消", "保存", "关闭", "快捷指令 1"}));
        tab(4);
        QCOMPARE(focusName(), QString("添加指令"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(focusName(), QString("快捷指令 3"));
        // The new row must sit before the add button in the tab order, although its widgets were
        // created later.
        QCOMPARE(tab(2), (QStringList{"删除快捷指令 3", "添加指令"}));
        // Deleting the second row leaves the keyboard on the row that takes its place.
        dialog->rowField(1)->setFocus(Qt::TabFocusReason);
        QCOMPARE(tab(1), QStringList{"删除快捷指令 2"});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        // The deleted text was the second; the blank row moves from index 2 to index 1 and takes
        // the focus.
        QCOMPARE(dialog->rowTexts(), (QStringList{"一", ""}));
        QCOMPARE(QApplication::focusWidget(), dialog->rowField(1));
        QCOMPARE(tab(2), (QStringList{"删除快捷指令 2", "添加指令"}));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog);
    }

    void saveTrimsDropsBlanksAndFallsBackToDefaults_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("blanks dropped, trimmed") << "zh" << QStringList{"  写周报 ", "   ", "排序"}
                                                 << QStringList{"写周报", "排序"};
        // Both entries trim to nothing, so the list is empty and the defaults for the language
        // replace it.
        QTest::newRow("all empty gives zh defaults") << "zh" << QStringList{"", " "}
                                                     << AICustomPromptsNotifier::defaultPrompts(true);
        QTest::newRow("all empty gives en defaults") << "en" << QStringList{""}
                                                     << AICustomPromptsNotifier::defaultPrompts(false);
    }
    void saveTrimsDropsBlanksAndFallsBackToDefaults() {
        QFETCH(QString, language);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, stored);
        Env env(language);
        // The seed gives one row, so three typed texts need two clicks on add. It matches no
        // expected list, so a save that did nothing would fail.
        waitForTask(env.prompts().setPrompts({"旧"}));
        auto* dialog = new AICustomPromptsDialog(*env.c);
        QSignalSpy closed(dialog, &QDialog::accepted);
        dialog->show();
        while (dialog->rowCount() < typed.size()) clickButton(*dialog, "ai_custom_prompts_add");
        for (int i = 0; i < typed.size(); ++i) dialog->rowField(i)->setText(typed[i]);
        clickButton(*dialog, "ai_custom_prompts_save");
        // Waits for the dialog to be accepted before reading the state, as saving may finish after
        // the click returns.
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(env.prompts().state(), stored);
        env.c.prefs->flush();
        QCOMPARE(env.stored(), std::optional<QStringList>(stored));
        delete dialog;
    }

    void resetThenCancelKeepsTheStoredList() {
        Env env;
        waitForTask(env.prompts().setPrompts({"我的指令"}));
        AICustomPromptsDialog dialog(*env.c);
        dialog.show();
        clickButton(dialog, "ai_custom_prompts_reset");
        // Shows that the reset reached the rows; otherwise the unchanged list below would prove
        // nothing.
        QCOMPARE(dialog.rowTexts(), AICustomPromptsNotifier::defaultPrompts(true));
        clickButton(dialog, "ai_custom_prompts_cancel");
        QCOMPARE(env.prompts().state(), QStringList{"我的指令"});
        QCOMPARE(env.stored(), std::optional<QStringList>(QStringList{"我的指令"}));
    }

    void escapeDiscards() {
        Env env("en");
        waitForTask(env.prompts().setPrompts({"mine"}));
        AICustomPromptsDialog dialog(*env.c);
        dialog.show();
        dialog.rowField(0)->setText("changed");
        // The key goes to the edited field, so Escape has to work from inside a row.
        QTest::keyClick(dialog.rowField(0), Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(env.prompts().state(), QStringList{"mine"});
    }
};

// The class is declared in a .cpp file, so its moc output has to be included here.
QTEST_MAIN(TestAICustomPromptsDialog)
#include "tst_ai_custom_prompts_dialog.moc"
