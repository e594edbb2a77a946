// The chat history panel on screen: new chat and the count caption, choosing a session with the
// pointer and the keyboard, the row menu, and the rename and delete dialogs.

#include "core/built_in_plugin.h"
#include "core/plugin_registry.h"
#include "core/slot_manager.h"
#include "platform/clock.h"
#include "plugins/ai_history/ai_history_view.h"
#include "plugins/ai_history/core/ai_history_model.h"
#include "plugins/built_in_plugins.h"
#include "providers/ai_session_provider.h"
#include "providers/locale_provider.h"
#include "slots/slot_container.h"
#include "support/screenshot_theme.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace kv;

namespace {

// The fixtures start their clock here, so the relative times in the rows do not depend on when the
// tests run; the screenshots step back from this instant.
const QDateTime kNow(QDate(2026, 3, 14), QTime(10, 30, 0));

/// The history plugin placed in the navigation slot through the slot manager.
struct Fixture {
    // Declared before the window on purpose: members are destroyed in reverse order, so the window
    // and the slot inside it go while the container they were built on still exists.
    test::TestContainer c;
    QWidget window;
    // Owned by `window`, its Qt parent.
    SlotContainer* slot = nullptr;

    // Language and clock are set before the slot is built, so the panel's first texts already use
    // them. The plugin must be installed before the slot manager is asked to enable it and bring
    // its tab to the front.
    explicit Fixture(const char* language = "zh") {
        c->read(localeProvider).setLocale(language);
        c->read(clockProvider).setFixed(kNow);
        installBuiltInPlugins(c->read(pluginRegistryProvider));
        c->read(slotManagerProvider).togglePlugin(plugin_ids::aiHistory, true);
        c->read(slotManagerProvider).setActiveTab(KalmoSlot::navigation, plugin_ids::aiHistory);
        window.resize(360, 640);
        slot = new SlotContainer(*c, KalmoSlot::navigation, nullptr, nullptr, &window);
        slot->setGeometry(window.rect());
        // The helpers click at real row positions and check isVisible(), so the window has to be
        // on screen before a test starts.
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    AISessionNotifier& sessions() { return c->read(aiSessionProvider); }
    AiHistoryView* view() const { return window.findChild<AiHistoryView*>(); }
    QString count() const { return window.findChild<QLabel*>("ai_history_count")->text(); }
    QListView* list() const { return view()->list(); }
    // Reads the row from the list's model, not from the session state, so comparing it also shows
    // that the model has followed the notifier.
    QString titleAt(int row) const { return list()->model()->index(row, 0).data().toString(); }
    /// Clicks row `row` at `x` (negative: from the right edge).
    void clickRow(int row, int x) {
        // In a row spanning x 0 to 339, 60 lands at 60 and -20 at 319.
        const QRect r = list()->visualRect(list()->model()->index(row, 0));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, QPoint(x >= 0 ? r.left() + x : r.right() + x, r.center().y()));
    }
    /// Opens the menu of `row` with its "more" button and picks the entry carrying `choice`.
    void choose(int row, const QString& choice) {
        clickRow(row, -20);
        QMenu* menu = nullptr;
        // On a timeout the failure is recorded and only this helper returns; the calling test goes
        // on to its next statement.
        QTRY_VERIFY((menu = window.findChild<QMenu*>("ai_history_menu")) && menu->isVisible());
        for (QAction* a : menu->actions())
            if (a->data().toString() == choice) {
                // The popup is hidden first so that it does not cover or grab input from the
                // dialog the action opens. Callers look for that dialog after this returns, so the
                // action must open it without blocking.
                menu->hide();
                a->trigger();
            }
    }
    // Closed dialogs may still exist as hidden children, so only a visible one counts. The null
    // result is what the tests wait for when a dialog should have gone.
    template <typename T = QDialog> T* dialog(const QString& name) const {
        for (T* d : window.findChildren<T*>(name))
            if (d->isVisible()) return d;
        return nullptr;
    }
};

} // namespace

class TestAiHistoryPanel : public QObject {
    Q_OBJECT

private slots:
    void newChatAndDeleteUpdateTheCaptionAtOnce() {
        Fixture f("en");
        QVERIFY(f.view());
        QCOMPARE(f.count(), QStringLiteral("1 sessions"));
        QTest::mouseClick(f.window.findChild<QPushButton*>("ai_history_new_chat"), Qt::LeftButton);
        // No waiting here: state, caption and rows must all have changed by the time the click
        // returns.
        QCOMPARE(f.sessions().state().sessions.size(), 2);
        QCOMPARE(f.count(), QStringLiteral("2 sessions"));
        QCOMPARE(f.list()->model()->rowCount(), 2);
        QVERIFY(f.list()->model()->index(0, 0).data(AiHistoryModel::ActiveRole).toBool());

        // The new chat took row 0 and is active, so row 1 is the older, inactive session.
        f.choose(1, "delete");
        QPushButton* confirm = nullptr;
        QTRY_VERIFY((confirm = f.window.findChild<QPushButton*>("confirm_dialog_confirm")) && confirm->isVisible());
        QCOMPARE(f.dialog("confirm_dialog")->findChildren<QLabel*>().size() > 0, true);
        confirm->click();
        QTRY_COMPARE(f.sessions().state().sessions.size(), 1);
        QCOMPARE(f.count(), QStringLiteral("1 sessions"));
    }

    void deletingTheOnlySessionShowsANewEmptyOne() {
        Fixture f;
        // The first user message becomes the session's title, which lets the replacement be told
        // from the deleted session.
        f.sessions().addMessageToActive("user", "旧问题");
        QCOMPARE(f.titleAt(0), QStringLiteral("旧问题"));
        f.choose(0, "delete");
        QPushButton* confirm = nullptr;
        QTRY_VERIFY((confirm = f.window.findChild<QPushButton*>("confirm_dialog_confirm")) && confirm->isVisible());
        QCOMPARE(confirm->text(), QStringLiteral("删除"));
        confirm->click();
        // The row count is 1 both before and after, so the wait is on the title.
        QTRY_COMPARE(f.titleAt(0), QStringLiteral("新对话"));
        QCOMPARE(f.list()->model()->rowCount(), 1);
        QCOMPARE(f.list()->model()->index(0, 0).data(AiHistoryModel::SubtitleRole).toString(),
                 QStringLiteral("刚刚 · 0 条消息"));
        QCOMPARE(f.count(), QStringLiteral("1 个会话"));
    }

    void cancellingDeleteKeepsTheSession() {
        Fixture f;
        f.choose(0, "delete");
        QPushButton* cancel = nullptr;
        QTRY_VERIFY((cancel = f.window.findChild<QPushButton*>("confirm_dialog_cancel")) && cancel->isVisible());
        // Deleting the only session would put a new one in its place, leaving the count at 1; only
        // the id shows that this is still the same session.
        const QString id = f.sessions().state().sessions.first().id;
        cancel->click();
        QTRY_VERIFY(!f.dialog("confirm_dialog"));
        QCOMPARE(f.sessions().state().sessions.first().id, id);
    }

    void rename_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("title");
        QTest::newRow("saved, trimmed") << "  周报整理  " << true << "周报整理";
        // Three spaces trim to nothing, and an empty title is not saved.
        QTest::newRow("spaces keep the old title") << "   " << true << "旧标题";
        QTest::newRow("cancelled") << "新名字" << false << "旧标题";
    }
    void rename() {
        QFETCH(QString, typed);
        QFETCH(bool, save);
        QFETCH(QString, title);
        Fixture f;
        const QString id = f.sessions().state().sessions.first().id;
        // A known title, different from the default one, to recognise in the prefilled field and
        // in the rows that expect no change.
        f.sessions().renameSession(id, "旧标题");
        f.choose(0, "rename");
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = f.dialog("ai_history_rename_dialog")));
        auto* field = dialog->findChild<QLineEdit*>("ai_history_rename_field");
        QCOMPARE(field->text(), QStringLiteral("旧标题"));
        QCOMPARE(field->placeholderText(), QStringLiteral("输入对话标题..."));
        // The dialog must focus its field by itself, ready for typing.
        QTRY_VERIFY(field->hasFocus());
        field->setText(typed);
        if (save)
            QTest::keyClick(field, Qt::Key_Return);
        else
            QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(!f.dialog("ai_history_rename_dialog"));
        QCOMPARE(f.sessions().state().sessions.first().title, title);
        QCOMPARE(f.titleAt(0), title);
    }

    void rowsSelectByPointerAndKeyboard() {
        Fixture f;
        (void)f.sessions().createNewSession(QStringLiteral("二"));
        (void)f.sessions().createNewSession(QStringLiteral("三"));
        // The newest session comes first: 三, 二, then the initial 新对话 at row 2. An x of 60 hits the
        // row's body, clear of the "more" button.
        f.clickRow(2, 60);
        QCOMPARE(f.sessions().state().activeSession().title, QStringLiteral("新对话"));
        // findChild also finds hidden menus, so this shows that the click left no menu behind at
        // all.
        QVERIFY(!f.window.findChild<QMenu*>("ai_history_menu"));
        f.list()->setFocus();
        f.list()->setCurrentIndex(f.list()->model()->index(2, 0));
        // Up moves from row 2 to row 1 and Return activates it. Row 1 is still 二, so the earlier
        // click did not reorder the list.
        QTest::keyClick(f.list(), Qt::Key_Up);
        QTest::keyClick(f.list(), Qt::Key_Return);
        QCOMPARE(f.sessions().state().activeSession().title, QStringLiteral("二"));
        // The menu key opens the row's menu with its two entries.
        QTest::keyClick(f.list(), Qt::Key_Menu);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = f.window.findChild<QMenu*>("ai_history_menu")) && menu->isVisible());
        QStringList entries;
        for (QAction* a : menu->actions())
            entries << a->text() + "=" + a->data().toString();
        // The part after "=" is the action's data, which choose() matches, so it works in either
        // language.
        QCOMPARE(entries, (QStringList{"重命名=rename", "删除=delete"}));
        menu->close();
    }

    /// With KV_SCREENSHOT_DIR set: the panel with a few sessions, light and dark, Chinese and English.
    void screenshots() {
        const QString dir = qEnvironmentVariable("KV_SCREENSHOT_DIR");
        if (dir.isEmpty()) QSKIP("screenshots are taken on request");
        for (const char* language : {"zh", "en"})
            for (const char* theme : {"light", "dark"}) {
                test::applyScreenshotTheme(theme);
                const bool zh = QString(language) == "zh";
                Fixture f(language);
                // The clock is moved before each change, so that times recorded then lie 9 days, 3
                // hours and 5 minutes before kNow. It returns to kNow before the picture is taken.
                f.c->read(clockProvider).setFixed(kNow.addDays(-9));
                f.sessions().renameSession(f.sessions().state().sessions.first().id, zh ? "读书笔记整理" : "Reading notes");
                f.c->read(clockProvider).setFixed(kNow.addSecs(-3 * 3600));
                (void)f.sessions().createNewSession(zh ? QStringLiteral("本周计划与复盘（很长的标题会被截断）") : QStringLiteral("This week's plan and review (a long title is cut)"));
                f.sessions().addMessageToActive("user", zh ? "帮我排一下本周" : "Plan my week");
                f.c->read(clockProvider).setFixed(kNow.addSecs(-5 * 60));
                (void)f.sessions().createNewSession();
                f.c->read(clockProvider).setFixed(kNow);
                // Index 1 of the three is the long-titled session, so the active row is also the
                // one with the cut title.
                f.sessions().selectSession(f.sessions().state().sessions.at(1).id);
                // Lets pending layout and paint events run before the grab.
                QTest::qWait(50);
                // Gives names such as history_zh_dark.png. Saving fails, and the test with it, if
                // the directory does not exist.
                QVERIFY(f.window.grab().save(QDir(dir).filePath(QStringLiteral("history_%1_%2.png").arg(language, theme))));
            }
    }
};

QTEST_MAIN(TestAiHistoryPanel)
#include "tst_ai_history_panel.moc"
