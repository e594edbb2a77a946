// The agent workspace as a channel of the real window, under the floating dock bar and the
// floating assistant's bubble: nothing of it that a person types in or presses lies under them,
// and its empty state shows its whole description.

#include "core/built_in_plugin.h"
#include "core/plugin_registry.h"
#include "core/slot_manager.h"
#include "platform/dialogs.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/ai_chat/ai_chat_workspace_view.h"
#include "plugins/built_in_plugins.h"
#include "providers/agent_session_provider.h"
#include "providers/ai_config_provider.h"
#include "providers/locale_provider.h"
#include "providers/strings_provider.h"
#include "providers/sync_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "slots/slot_layout.h"
#include "support/ai_test_env.h"
#include "support/task_store_env.h"
#include "widgets/windowed_row_list.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace kv;
using namespace kv::test;
namespace ids = plugin_ids;
using Response = LocalHttpServer::Response;

namespace {

class FakeSync : public SyncNotifier {};

/// The window's floating controls in its own coordinates: the dock bar and, when shown, the
/// floating assistant's bubble.
QList<QRect> floatingRects(QWidget* window) {
    QList<QRect> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->property("kvFloatingControl").toBool() || !w->isVisibleTo(window)) continue;
        out << QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    }
    return out;
}

QRect inWindow(QWidget* w) {
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

Response callsReply(const QString& name, const QString& arguments) {
    Json call{{"id", "c1"},
              {"type", "function"},
              {"function", {{"name", name.toStdString()}, {"arguments", arguments.toStdString()}}}};
    Json message{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", Json::array({call})}};
    return Response{.body = QByteArray::fromStdString(
                        Json{{"choices", Json::array({Json{{"message", message}}})}}.dump())};
}

Response textReply(const QString& content) {
    Json body{
        {"choices",
         Json::array({Json{{"message", {{"role", "assistant"}, {"content", content.toStdString()}}}}})}};
    return Response{.body = QByteArray::fromStdString(body.dump())};
}

} // namespace

class TestAgentWorkspaceInWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<SecureStorageSandbox> box;
    std::unique_ptr<TestContainer> env;
    std::unique_ptr<LocalHttpServer> server;
    std::unique_ptr<SlotLayout> layout;

    ProviderContainer& c() { return **env; }

    /// The window at `size` with the agent workspace as its third channel, shown.
    AiChatWorkspaceView* showAgentChannel(QSize size, bool copilot) {
        Json config{{"workspaceChannels",
                     {ids::systemList.toStdString(), ids::markdownWorkspace.toStdString(),
                      ids::aiChatWorkspace.toStdString()}}};
        if (copilot) {
            config["enabled"] = {{ids::floatingCopilot.toStdString(), true}};
            config["assignments"] = {{ids::floatingCopilot.toStdString(), int(KalmoSlot::overlay)}};
        }
        env->prefs->setString(SlotManagerNotifier::kPreferenceKey, QString::fromStdString(config.dump()));
        c().read(timeScaleProvider).setFactor(0);
        installBuiltInPlugins(c().read(pluginRegistryProvider));
        c().overrideWithValue(syncProvider, std::unique_ptr<SyncNotifier>(std::make_unique<FakeSync>()));
        waitForTask(c().read(todoProvider).ensureLoaded());
        waitForTask(c().read(todoListProvider).ensureLoaded());
        waitForTask(c().read(aiConfigProvider).updateConfig(localConfig(*server, "k")));
        c().read(slotManagerProvider).switchChannel(2);
        layout = std::make_unique<SlotLayout>(c());
        layout->resize(size);
        layout->show();
        if (!QTest::qWaitForWindowExposed(layout.get())) return nullptr;
        AiChatWorkspaceView* view = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] { return (view = layout->findChild<AiChatWorkspaceView*>()) && view->isVisible(); });
        return shown ? view : nullptr;
    }

private slots:
    void init() {
        box = std::make_unique<SecureStorageSandbox>();
        env = std::make_unique<TestContainer>();
        server = std::make_unique<LocalHttpServer>();
        QVERIFY(server->start());
    }
    void cleanup() {
        layout.reset();
        env.reset();
        server.reset();
        box.reset();
    }

    void inputAndApprovalStayClearOfTheFloatingControls_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("copilot");
        QTest::newRow("zh 800x600") << "zh" << QSize(800, 600) << false;
        QTest::newRow("en 1280x800 with the assistant") << "en" << QSize(1280, 800) << true;
        QTest::newRow("zh 800x600 with the assistant") << "zh" << QSize(800, 600) << true;
    }
    void inputAndApprovalStayClearOfTheFloatingControls() {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        QFETCH(bool, copilot);
        c().read(localeProvider).setLocale(language);
        AiChatWorkspaceView* view = showAgentChannel(size, copilot);
        QVERIFY(view);
        QList<QRect> floating = floatingRects(layout.get());
        QCOMPARE(floating.size(), copilot ? 2 : 1);

        // The field and the buttons beside it.
        auto clear = [&](QWidget* w) {
            const QRect r = inWindow(w);
            for (const QRect& f : floating)
                if (r.intersects(f)) return false;
            return true;
        };
        QTRY_VERIFY(clear(view->inputField()));
        QVERIFY(clear(view->findChild<QToolButton*>("agent_send_btn")));
        QVERIFY(clear(view->findChild<QToolButton*>("agent_mode_pill")));

        // A click in the field types there and opens no sheet over the window (an open drawer
        // closes first: its scrim takes the first click).
        layout->toggleLeft();
        QTRY_VERIFY(!layout->scrim()->isVisible());
        const QPoint middle = view->inputField()->rect().center();
        QTest::mouseClick(view->inputField()->viewport(), Qt::LeftButton, {}, middle);
        QTRY_VERIFY(view->inputField()->hasFocus());
        QTest::keyClicks(view->inputField(), "hi");
        QCOMPARE(view->inputField()->toPlainText(), QString("hi"));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        // An approval request at the end of the conversation: its buttons lie clear too.
        waitForTask(c().read(todoListProvider).addList("x"));
        server->queueResponses({callsReply("todolist_delete_list", R"({"name":"x"})"), textReply("ok")});
        // A long request: the card comes at the end of a conversation taller than the view.
        view->inputField()->setPlainText("/agent x" + QString("\nx").repeated(40));
        QTest::keyClick(view->inputField(), Qt::Key_Return);
        QTRY_COMPARE(c().read(agentSessionProvider).state().runState, AgentRunState::waiting);
        view->messageList()->scrollToEnd();
        QPushButton* approve = nullptr;
        QTRY_VERIFY((approve = view->findChild<QPushButton*>("agent_hitl_approve_btn")) &&
                    approve->isVisible());
        floating = floatingRects(layout.get());
        QTRY_VERIFY(clear(approve));
        QVERIFY(clear(view->findChild<QPushButton*>("agent_hitl_reject_btn")));
        QTest::mouseClick(approve, Qt::LeftButton);
        QTRY_COMPARE(c().read(agentSessionProvider).state().runState, AgentRunState::done);
    }

    // A snack bar (the undo's "already undone", a failure) floats clear of the input bar, the
    // page's own field and buttons, even while the keyboard is elsewhere on the page: it does not
    // settle on the field right above the dock bar it keeps clear of.
    void barsStandClearOfTheInputBar_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1264x720") << QSize(1264, 720);
        QTest::newRow("800x600") << QSize(800, 600);
    }
    void barsStandClearOfTheInputBar() {
        QFETCH(QSize, size);
        AiChatWorkspaceView* view = showAgentChannel(size, false);
        QVERIFY(view);
        TimeScale barScale(1.0);
        auto* messenger = new ScaffoldMessenger(layout.get(), &barScale);
        rootScaffoldMessengerKey.attach(messenger);
        auto* pill = view->findChild<QToolButton*>("agent_mode_pill");
        layout->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(layout.get()));
        // A small window opens with its drawer over the page: closed first.
        if (layout->scrim()->isVisible()) layout->toggleLeft();
        QTRY_VERIFY(!layout->scrim()->isVisible());
        pill->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(pill->hasFocus());
        SnackBar bar;
        bar.text = c().read(stringsProvider).value().agentAlreadyUndone();
        messenger->showSnackBar(bar);
        QWidget* shown = nullptr;
        QTRY_VERIFY((shown = messenger->findChild<QWidget*>("snack_bar")) && shown->isVisible());
        for (QWidget* w :
             QList<QWidget*>{pill, view->inputField(), view->findChild<QToolButton*>("agent_send_btn")})
            QVERIFY2(!inWindow(shown).intersects(inWindow(w)), qPrintable(w->objectName()));
    }

    void emptyStateShowsTheWholeDescription_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::newRow("zh 800x600") << "zh" << QSize(800, 600);
        QTest::newRow("en 1280x800") << "en" << QSize(1280, 800);
        QTest::newRow("en 480x520") << "en" << QSize(480, 520);
        QTest::newRow("en 1264x720") << "en" << QSize(1264, 720);
    }
    void emptyStateShowsTheWholeDescription() {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        c().read(localeProvider).setLocale(language);
        AiChatWorkspaceView* view = showAgentChannel(size, false);
        QVERIFY(view);
        auto* empty = view->findChild<QWidget*>("agent_empty_state");
        QVERIFY(empty);
        QLabel* description = nullptr;
        const AppStrings s = c().read(stringsProvider).value();
        for (QLabel* label : empty->findChildren<QLabel*>())
            if (label->text() == s.agentEmptyDescription()) description = label;
        QVERIFY(description);
        QTRY_VERIFY(description->isVisible());
        // The text, wrapped at the label's width, fits in its height: more than one line of it.
        const QFontMetrics fm(description->font());
        const QRect needed = fm.boundingRect(description->contentsRect(), Qt::TextWordWrap | Qt::AlignHCenter,
                                             description->text());
        QVERIFY2(needed.height() > fm.lineSpacing(), qPrintable(QString::number(needed.height())));
        QVERIFY2(
            description->contentsRect().height() >= needed.height(),
            qPrintable(
                QStringLiteral("%1 < %2").arg(description->contentsRect().height()).arg(needed.height())));
    }

    // The empty state's chips all show, the "Customize" chip last: the chips' box is as tall as
    // their rows at the width it gets, so that no row is cut off below.
    void emptyStateShowsEveryChip_data() { emptyStateShowsTheWholeDescription_data(); }
    void emptyStateShowsEveryChip() {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        c().read(localeProvider).setLocale(language);
        AiChatWorkspaceView* view = showAgentChannel(size, false);
        QVERIFY(view);
        QWidget* box = nullptr;
        QTRY_VERIFY((box = view->findChild<QWidget*>("agent_prompt_chips")) && box->isVisible());
        QList<QWidget*> chips;
        for (int i = 0;; ++i) {
            auto* chip = box->findChild<QWidget*>(QStringLiteral("agent_prompt_chip_%1").arg(i));
            if (!chip) break;
            chips << chip;
        }
        chips << box->findChild<QWidget*>("agent_customize_chip");
        QVERIFY(chips.size() > c().read(stringsProvider).value().agentBuiltInPrompts().size());
        for (QWidget* chip : std::as_const(chips)) {
            QVERIFY(chip);
            QVERIFY2(chip->isVisibleTo(view) && box->rect().contains(chip->geometry()),
                     qPrintable(QStringLiteral("%1 at %2,%3 in %4x%5")
                                    .arg(chip->objectName())
                                    .arg(chip->x())
                                    .arg(chip->y())
                                    .arg(box->width())
                                    .arg(box->height())));
        }
    }
};

QTEST_MAIN(TestAgentWorkspaceInWindow)
#include "tst_agent_workspace_in_window.moc"
