// The agent workspace driven as a person does, with the agent session against a local model
// server: the empty state's chips, sending, the approval card, the steps capsule and undo chips.

#include "core/plugin_system.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "platform/worker.h"
#include "plugins/ai_chat/action_steps_capsule.h"
#include "plugins/ai_chat/ai_chat_workspace_view.h"
#include "plugins/ai_chat/core/agent_chat_rules.h"
#include "plugins/ai_chat_workspace_plugin.h"
#include "plugins/markdown/widgets/kalmo_markdown_image.h"
#include "plugins/markdown/widgets/kalmo_markdown_view.h"
#include "providers/agent_session_provider.h"
#include "providers/ai_config_provider.h"
#include "providers/ai_session_provider.h"
#include "providers/locale_provider.h"
#include "providers/markdown_provider.h"
#include "providers/storage_alerts_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "services/agent/tool_registry.h"
#include "support/accessibility_events.h"
#include "support/agent_fakes.h"
#include "support/ai_test_env.h"
#include "support/event_watch.h"
#include "support/task_store_env.h"
#include "widgets/accessible_roles.h"
#include "widgets/ai_answer_view.h"
#include "widgets/windowed_row_list.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QWindow>
#include <functional>
#include <tuple>

using namespace kv;
using namespace kv::test;
using Response = LocalHttpServer::Response;

Q_DECLARE_METATYPE(kv::StorageAlert)

namespace {

/// Lets `list` settle (its rows built and measured anew, its scroll range and place set; with the
/// time scale at 0 that is queued work) and checks `holds` at every step it takes: after each
/// round of queued work, and at every move of its scroll bar. True when `holds` held throughout
/// and the list came to rest: its scroll range and place unchanged over a few rounds of work.
bool holdsWhileTheListSettles(WindowedRowList* list, const std::function<bool()>& holds) {
    bool held = holds();
    QScrollBar* bar = list->verticalScrollBar();
    const QMetaObject::Connection moves =
        QObject::connect(bar, &QScrollBar::valueChanged, list, [&] { held = held && holds(); });
    const auto shape = [bar] { return std::tuple(bar->value(), bar->maximum(), bar->pageStep()); };
    int calm = 0;
    for (int round = 0; round < 200 && calm < 5 && held; ++round) {
        const auto before = shape();
        QCoreApplication::sendPostedEvents();
        QTest::qWait(1);
        held = held && holds();
        calm = shape() == before ? calm + 1 : 0;
    }
    QObject::disconnect(moves);
    return held && calm >= 5;
}

Response textResponse(const QString& content) {
    Json body{{"choices", Json::array({Json{{"message", {{"role", "assistant"}, {"content", content.toStdString()}}}}})}};
    return Response{.body = QByteArray::fromStdString(body.dump())};
}

Response callsReply(const QList<std::array<QString, 3>>& calls) {
    Json list = Json::array();
    for (const auto& c : calls)
        list.push_back(Json{{"id", c[0].toStdString()},
                            {"type", "function"},
                            {"function", {{"name", c[1].toStdString()}, {"arguments", c[2].toStdString()}}}});
    Json message{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", list}};
    return Response{.body = QByteArray::fromStdString(Json{{"choices", Json::array({Json{{"message", message}}})}}.dump())};
}

struct Env {
    SecureStorageSandbox box;
    TestContainer c;
    LocalHttpServer server;
    TimeScale* scale = nullptr;
    std::unique_ptr<AiChatWorkspaceView> view;
    TimeScale barScale{1.0};
    ScaffoldMessenger* messenger = nullptr;

    /// `prefsPath`: a preference file, beside which the conversations are stored (none: in memory).
    explicit Env(const QString& language = "zh", const QString& prefsPath = {},
                 const std::function<void(ProviderContainer&)>& setUp = {})
        : c(prefsPath) {
        if (setUp) setUp(*c);
        c->read(localeProvider).setLocale(language);
        c->read(timeScaleProvider).setFactor(0);
        if (!server.start()) qFatal("no local server");
        waitForTask(c->read(todoProvider).ensureLoaded());
        waitForTask(c->read(todoListProvider).ensureLoaded());
        waitForTask(c->read(aiConfigProvider).updateConfig(localConfig(server, "k")));
        view = std::make_unique<AiChatWorkspaceView>(*c);
        TimeScale::attach(view.get(), &c->read(timeScaleProvider));
        view->resize(720, 900);
        messenger = new ScaffoldMessenger(view.get(), &barScale);
        rootScaffoldMessengerKey.attach(messenger);
        view->show();
    }
    AgentSessionNotifier& session() { return c->read(agentSessionProvider); }
    const AgentSessionState& state() { return session().state(); }
    template <class T> T* find(const QString& key) { return view->findChild<T*>(key); }
    QString addList(const QString& name) { return waitForTask(c->read(todoListProvider).addList(name)).id; }
    void type(const QString& text) {
        view->inputField()->setPlainText(text);
        QTest::keyClick(view->inputField(), Qt::Key_Return);
    }
};

QStringList chipTexts(QWidget* host) {
    QStringList out;
    for (int i = 0;; ++i) {
        auto* chip = host->findChild<QToolButton*>(QStringLiteral("agent_prompt_chip_%1").arg(i));
        if (!chip) break;
        out << chip->text();
    }
    return out;
}

} // namespace

class TestAiChatWorkspace : public QObject {
    Q_OBJECT
private slots:
    void pluginBuildsTheWorkspace() {
        Env env;
        AiChatWorkspacePlugin plugin;
        std::unique_ptr<QWidget> built(plugin.build(*env.c, nullptr));
        QVERIFY(qobject_cast<AiChatWorkspaceView*>(built.get()));
    }

    void emptyStateChipsAndSending() {
        Env env;
        const QStringList chips = chipTexts(env.view.get());
        QCOMPARE(chips.size(), 9);
        QCOMPARE(chips.first(), QString("📋 整理我当前所有未完成的待办事项"));
        QCOMPARE(chips.mid(5), AICustomPromptsNotifier::defaultPrompts(true));
        QCOMPARE(env.find<QToolButton>("agent_customize_chip")->text(), QString("自定义指令"));

        // Blank input sends nothing and leaves the field as it was.
        env.type("   ");
        QCOMPARE(env.view->inputField()->toPlainText(), QString("   "));
        QVERIFY(env.server.requests().isEmpty());

        env.server.queueResponses({textResponse("好的，已整理。")});
        QTest::mouseClick(env.find<QToolButton>("agent_prompt_chip_1"), Qt::LeftButton);
        QTRY_COMPARE(env.state().runState, AgentRunState::done);
        QCOMPARE(env.state().messages.first().content, QString("⏱️ 开启一个 25 分钟专注番茄钟"));
        QTRY_VERIFY(env.find<QToolButton>("agent_copy_btn_1"));
        QVERIFY(env.find<QToolButton>("agent_regenerate_btn_1"));
        QVERIFY(!env.find<QToolButton>("agent_regenerate_btn_0")); // the user's message
    }

    void approvalCardAnsweredByKeyboard() {
        ensureAccessibleRoles();
        Env env;
        env.addList("<b>x</b>");
        env.server.queueResponses({callsReply({{"d1", "todolist_delete_list", "{\"name\":\"<b>x</b>\"}"}}),
                                   textResponse("已处理")});
        test::AccessibilityEvents heard;
        env.type("/agent 删掉清单");
        QTRY_COMPARE(env.state().runState, AgentRunState::waiting);
        QTRY_VERIFY(env.find<QWidget>("agent_approval_card"));
        auto* card = env.find<QWidget>("agent_approval_card");
        // The question is told as it arrives, once, while the keyboard stays in the field.
        const auto alerts = [&heard] {
            QStringList out;
            for (const auto& e : heard.of(QAccessible::ObjectShow)) {
                QAccessibleInterface* a = e.object ? QAccessible::queryAccessibleInterface(e.object) : nullptr;
                if (a && a->role() == QAccessible::AlertMessage) out << e.name;
            }
            return out;
        };
        QTRY_COMPARE(alerts().size(), 1);
        QVERIFY2(alerts().first().startsWith(QStringLiteral("高危操作安全拦截: 工具：")), qPrintable(alerts().first()));
        QStringList texts;
        for (QLabel* label : card->findChildren<QLabel*>()) texts << label->text();
        QVERIFY(texts.contains("高危操作安全拦截"));
        const QString args = env.find<QLabel>("agent_approval_arguments")->text();
        QCOMPARE(args, QString("调用参数：{\"name\":\"<b>x</b>\"}"));
        QCOMPARE(env.find<QLabel>("agent_approval_arguments")->textFormat(), Qt::PlainText);
        QVERIFY(env.find<QLabel>("agent_approval_tool")->text().startsWith("工具："));
        // Waiting is not working: no progress row, the card ends the list.
        QVERIFY(!env.find<QWidget>("agent_progress_row"));
        // Submitting while the approval waits sends nothing; the field keeps its text.
        env.type("再来一个");
        QCOMPARE(env.view->inputField()->toPlainText(), QString("再来一个"));
        // Reject with the keyboard: focus the button, Enter.
        auto* reject = env.find<QPushButton>("agent_hitl_reject_btn");
        reject->setFocus();
        QTest::keyClick(reject, Qt::Key_Space);
        QTRY_COMPARE(env.state().runState, AgentRunState::done);
        QTRY_VERIFY(!env.find<QWidget>("agent_approval_card"));
        QCOMPARE(env.c->read(activeTodoListsProvider).value().size(), 1);
    }

    // The card's answer by a key is heard once, where the keyboard then is: back in the field the
    // conversation goes on in, never on a control the keyboard passes on the way as the card goes.
    void answeringTheCardByKeysIsHeardOnceInTheField_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("approve") << "agent_hitl_approve_btn";
        QTest::newRow("reject") << "agent_hitl_reject_btn";
    }
    void answeringTheCardByKeysIsHeardOnceInTheField() {
        QFETCH(QString, button);
        ensureAccessibleRoles();
        Env env;
        QApplication::setActiveWindow(env.view.get());
        QVERIFY(QTest::qWaitForWindowActive(env.view.get()));
        env.addList("x");
        env.server.queueResponses(
            {callsReply({{"d1", "todolist_delete_list", "{\"name\":\"x\"}"}}), textResponse("已处理")});
        env.type("/agent 删掉清单");
        QTRY_VERIFY(env.find<QWidget>("agent_approval_card"));
        auto* answer = env.find<QPushButton>(button);
        answer->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(answer->hasFocus());
        test::AccessibilityEvents heard;
        QTest::keyClick(answer, Qt::Key_Space);
        QTRY_COMPARE(env.state().runState, AgentRunState::done);
        QTRY_VERIFY(!env.find<QWidget>("agent_approval_card"));
        QCoreApplication::processEvents();
        QList<QObject*> focused;
        for (const auto& e : heard.of(QAccessible::Focus))
            focused << e.object.data();
        QCOMPARE(focused, QList<QObject*>{env.view->inputField()});
        QCOMPARE(QApplication::focusWidget(), env.view->inputField());
    }

    void aNewTurnAndItsApprovalCardShowAtTheEnd() {
        Env env;
        env.view->resize(720, 520);
        env.addList("旧清单");
        WindowedRowList* list = env.view->messageList();
        // A few long answers before.
        QString longAnswer;
        for (int i = 0; i < 30; ++i)
            longAnswer += QStringLiteral("第 %1 段回答的内容。\n\n").arg(i);
        for (int turn = 0; turn < 3; ++turn) {
            env.server.queueResponses({textResponse(longAnswer)});
            env.type(QStringLiteral("问题 %1").arg(turn));
            QTRY_COMPARE(env.state().runState, AgentRunState::done);
        }
        // The person reads from the top, then asks for something that needs their approval.
        QTRY_VERIFY(list->verticalScrollBar()->maximum() > 1200);
        list->verticalScrollBar()->setValue(0);
        env.server.queueResponses({callsReply({{"d1", "todolist_delete_list", "{\"name\":\"旧清单\"}"}}),
                                   textResponse("已删除清单。")});
        env.type("/agent 删掉旧清单");
        QTRY_COMPARE(env.state().runState, AgentRunState::waiting);
        const auto inView = [list](const QString& name) {
            auto* w = list->findChild<QWidget*>(name);
            if (!w || !w->isVisible()) return false;
            const QRect r(w->mapTo(list->viewport(), QPoint(0, 0)), w->size());
            return list->viewport()->rect().contains(r);
        };
        QTRY_VERIFY(inView("agent_approval_card"));
        // It stays in view while it waits: the list settling (rows measured anew) does not move it.
        QVERIFY(holdsWhileTheListSettles(list, [&] { return inView("agent_approval_card"); }));

        // Approved, the turn ends where the person looks: at its answer, not back up.
        auto* approve = list->findChild<QPushButton*>("agent_hitl_approve_btn");
        QTest::mouseClick(approve, Qt::LeftButton);
        QTRY_COMPARE(env.state().runState, AgentRunState::done);
        QTRY_VERIFY(list->isAtEnd());
        QVERIFY(holdsWhileTheListSettles(list, [list] { return list->isAtEnd(); }));
        QCOMPARE(env.state().messages.last().content, QString("已删除清单。"));
        QVERIFY(inView(QStringLiteral("agent_answer_%1").arg(env.state().messages.size() - 1)));
    }

    void stepsCapsuleAndChannels_data() {
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QList<int>>("channels");
        QTest::newRow("one step") << QStringList{"pomodoro_control"} << "Executed 1 tool action" << QList<int>{2};
        QTest::newRow("two steps") << QStringList{"todolist_create_item", "markdown_write_document"}
                                   << "Executed 2 tool actions" << QList<int>{0, 1};
        QTest::newRow("other tool") << QStringList{"todolist_get_stats", "misc"} << "Executed 2 tool actions"
                                    << QList<int>{0};
    }
    void stepsCapsuleAndChannels() {
        QFETCH(QStringList, tools);
        QFETCH(QString, header);
        QFETCH(QList<int>, channels);
        QList<AgentActionStep> steps;
        for (const QString& tool : tools) steps.append({tool, "描述", false, "失败"});
        QCOMPARE(agentStepChannels(steps), channels);
        QCOMPARE(AppStrings::english().agentStepsHeader(int(steps.size())), header);
        QCOMPARE(AppStrings::chinese().agentStepsHeader(int(steps.size())),
                 QStringLiteral("已执行 %1 项工具操作").arg(steps.size()));
    }

    // A step that says something very long (a task titled with a whole pasted text): the capsule
    // of its turn holds no step line while collapsed, neither when first shown nor when the next
    // send makes the conversation's rows again; opened, it shows the step in full.
    void stepLinesAreMadeWhenTheCapsuleOpens() {
        Env env;
        QString title;
        while (title.size() < 20000)
            title += QStringLiteral("很长的任务标题 a long title ");
        title = title.trimmed();
        const Json args{{"title", title.toStdString()}};
        env.server.queueResponses(
            {callsReply({{"c1", "todolist_create_item", QString::fromStdString(args.dump())}}),
             textResponse("已创建。")});
        env.type("/agent 建一个任务");
        QTRY_COMPARE(env.state().runState, AgentRunState::done);
        QCOMPARE(env.state().messages.last().steps.size(), 1);
        QVERIFY(env.state().messages.last().steps.first().message.contains(title));
        const auto shownCapsule = [&]() -> ActionStepsCapsule* {
            for (auto* capsule : env.view->findChildren<ActionStepsCapsule*>("agent_steps_capsule"))
                if (capsule->isVisible()) return capsule;
            return nullptr;
        };
        const auto labelsHolding = [&] {
            int n = 0;
            for (QLabel* label : env.view->findChildren<QLabel*>())
                if (label->text().contains(title)) ++n;
            return n;
        };
        QTRY_VERIFY(shownCapsule());
        QCOMPARE(labelsHolding(), 0);

        env.server.queueResponses({textResponse("好的。")});
        env.type("/ask 谢谢");
        QTRY_COMPARE(env.state().runState, AgentRunState::done);
        QTRY_COMPARE(env.state().messages.size(), 4);
        QTRY_VERIFY(shownCapsule());
        QCOMPARE(labelsHolding(), 0);

        ActionStepsCapsule* capsule = shownCapsule();
        QTest::mouseClick(capsule->headerButton(), Qt::LeftButton);
        QVERIFY(capsule->isExpanded());
        QCOMPARE(labelsHolding(), 1);
        QLabel* line = nullptr;
        for (QLabel* label : capsule->findChildren<QLabel*>())
            if (label->text().contains(title)) line = label;
        QTRY_VERIFY(line->isVisible());
        QTest::mouseClick(capsule->headerButton(), Qt::LeftButton);
        QVERIFY(!capsule->isExpanded());
        QVERIFY(!line->isVisible());
    }

    void undoChipActsOnlyForTheLastTurn() {
        AgentSessionState state;
        auto older = std::make_shared<AgentUndoRecord>();
        auto newer = std::make_shared<AgentUndoRecord>();
        older->addEntry(nullptr, "t1");
        newer->addEntry(nullptr, "t2");
        AgentMessage first{"assistant", "a", older, {}};
        AgentMessage second{"assistant", "b", newer, {}};
        AgentMessage plain{"assistant", "c", nullptr, {}};
        state.lastUndoRecord = newer;
        QVERIFY(!agentUndoChipActs(first, state));
        QVERIFY(agentUndoChipActs(second, state));
        QVERIFY(!agentUndoChipShown(plain));
        // An equal record is not the same record.
        auto copy = std::make_shared<AgentUndoRecord>(*newer);
        state.lastUndoRecord = copy;
        QVERIFY(!agentUndoChipActs(second, state));
    }

    void answersShowNoRemotePictures() {
        Env env;
        LocalHttpServer pictures;
        QVERIFY(pictures.start());
        const QString answer = QStringLiteral("看图 ![x](%1/p.png)").arg(pictures.baseUrl());
        env.server.queueResponses({textResponse(answer)});
        env.type("/ask 图");
        QTRY_COMPARE(env.state().runState, AgentRunState::done);
        QTRY_VERIFY(env.view->findChild<KalmoMarkdownImage*>());
        auto* image = env.view->findChild<KalmoMarkdownImage*>();
        // The tile at once, labelled with the alternative text; nothing is fetched.
        QCOMPARE(image->state(), KalmoMarkdownImage::State::broken);
        QCOMPARE(image->brokenLabel(), QString("x"));

        // The same text in a notes view does load the picture.
        KalmoMarkdownView::Params params;
        params.content = answer;
        params.container = &*env.c;
        KalmoMarkdownView notes(params);
        notes.resize(400, 300);
        notes.show();
        QTRY_VERIFY(!pictures.requests().isEmpty());
    }

    // A megabyte answer of one paragraph opens with only what is on screen laid out, shows the
    // whole text and is copied whole.
    void longAnswerShowsWholeWithOnlyItsViewLaidOut() {
        Env env;
        QString answer;
        while (answer.size() < 1'000'000)
            answer += QStringLiteral("The plan moves the review to Friday. 计划把评审挪到周五。");
        answer.truncate(1'000'000);
        env.server.queueResponses({textResponse(answer)});
        // The first paint that shows the answer shows its row at the height it keeps: the pieces
        // its first screen builds are measured before the list is painted, not by a second pass.
        bool painted = false;
        bool wholeInFirstPaint = false;
        auto* list = env.find<WindowedRowList>("agent_message_list");
        QVERIFY(list);
        EventWatch paints(list->viewport(), QEvent::Paint, [&] {
            auto* answer = env.find<AiAnswerView>("agent_answer_1");
            if (painted || !answer || !answer->isVisible()) return;
            painted = true;
            QWidget* row = answer;
            while (row->parentWidget() != list->viewport())
                row = row->parentWidget();
            wholeInFirstPaint = row->height() == row->heightForWidth(row->width());
        });
        env.type("/ask 长");
        QTRY_COMPARE_WITH_TIMEOUT(env.state().runState, AgentRunState::done, 20000);
        AiAnswerView* view = nullptr;
        QTRY_VERIFY((view = env.find<AiAnswerView>("agent_answer_1")));
        QCOMPARE(view->text(), answer);
        QTRY_VERIFY(painted);
        QVERIFY(wholeInFirstPaint);
        int built = 0;
        for (int i = 0; i < view->pieceCount(); ++i)
            built += view->pieceView(i) ? 1 : 0;
        QVERIFY2(built > 0 && built < 10, qPrintable(QString::number(built)));
        QApplication::clipboard()->clear();
        QTest::mouseClick(env.find<QToolButton>("agent_copy_btn_1"), Qt::LeftButton);
        QTRY_COMPARE(QApplication::clipboard()->text(), answer);
    }

    // The input field grows with its text up to five lines and scrolls only past them: an empty
    // field, or one of a few lines, shows no scroll bar.
    void theInputFieldScrollsOnlyPastFiveLines_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("zh empty") << "zh" << QString() << false;
        QTest::newRow("en empty") << "en" << QString() << false;
        QTest::newRow("one line") << "zh" << QStringLiteral("删掉旧清单") << false;
        QTest::newRow("five lines") << "en" << QStringLiteral("1\n2\n3\n4\n5") << false;
        QTest::newRow("eight lines") << "zh" << QStringLiteral("一\n二\n三\n四\n五\n六\n七\n八") << true;
    }
    void theInputFieldScrollsOnlyPastFiveLines() {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(bool, scrolls);
        Env env(language);
        QPlainTextEdit* field = env.view->inputField();
        field->setPlainText(text);
        QTest::qWait(1);
        QCOMPARE(field->verticalScrollBar()->isVisible(), scrolls);
        QCOMPARE(field->verticalScrollBar()->maximum() > 0, scrolls);
    }

    // The card's buttons hold their whole text also with the keyboard on them (the focus frame
    // takes no room from the text).
    void cardButtonsKeepTheirTextWhenFocused_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void cardButtonsKeepTheirTextWhenFocused() {
        QFETCH(QString, language);
        Env env(language);
        env.addList("旧清单");
        env.server.queueResponses(
            {callsReply({{"d1", "todolist_delete_list", "{\"name\":\"旧清单\"}"}}), textResponse("完成")});
        env.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(env.view.get()));
        env.type("/agent 删掉清单");
        QPushButton* approve = nullptr;
        QTRY_VERIFY((approve = env.find<QPushButton>("agent_hitl_approve_btn")) && approve->isVisible());
        for (auto* button : {env.find<QPushButton>("agent_hitl_reject_btn"), approve}) {
            button->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(button->hasFocus());
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            // The text as drawn: "&&" shows as one "&".
            const QString drawn = QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
            QVERIFY2(button->fontMetrics().horizontalAdvance(drawn) <= contents.width(), qPrintable(button->objectName()));
        }
    }

    // A double click on "approve" answers the card it began on only: the next card, which takes
    // its place under the pointer, does not take the click's second press as its own approval. A
    // press there once the double click is over does approve it.
    void aDoubleClickApprovesOneCardOnly() {
        Env env;
        env.addList("旧清单");
        env.addList("其他清单");
        env.server.queueResponses({callsReply({{"d1", "todolist_delete_list", "{\"name\":\"旧清单\"}"},
                                               {"d2", "todolist_delete_list", "{\"name\":\"其他清单\"}"}}),
                                   textResponse("完成")});
        env.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(env.view.get()));
        env.type("/agent 删掉两个清单");
        QPushButton* approve = nullptr;
        QTRY_VERIFY((approve = env.find<QPushButton>("agent_hitl_approve_btn")) && approve->isVisible());
        // Clicks as the window system gives them, at the times given (in ms).
        QWindow* window = env.view->windowHandle();
        const auto click = [window](QPoint pos, int at) {
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                qt_handleMouseEvent(window, pos, window->mapToGlobal(pos),
                                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                    Qt::LeftButton, type, Qt::NoModifier,
                                    at + (type == QEvent::MouseButtonRelease ? 50 : 0));
            QCoreApplication::processEvents();
        };
        const QPoint at = approve->mapTo(env.view.get(), approve->rect().center());
        click(at, 100000);
        QTRY_COMPARE(env.c->read(activeTodoListsProvider).value().size(), 1);
        QTRY_VERIFY(env.state().pendingHitlRequest);
        QWidget* under = nullptr;
        QTRY_VERIFY((under = env.view->childAt(at)) && under->isVisible() && under != approve);
        QCOMPARE(under->objectName(), QStringLiteral("agent_hitl_approve_btn"));
        click(at, 100150);
        QTest::qWait(100);
        QVERIFY(env.state().pendingHitlRequest);
        // Nor does it take the keyboard there, where a key would approve it.
        QVERIFY(!under->hasFocus());
        QCOMPARE(env.c->read(activeTodoListsProvider).value().size(), 1);
        click(at, 101000);
        QTRY_COMPARE(env.c->read(activeTodoListsProvider).value().size(), 0);
        QTRY_COMPARE(env.state().runState, AgentRunState::done);
    }

    // An approval given by keys hands the keyboard to the input field as its card goes, as the
    // sheet does: it neither drops onto the button of another row (a second key there copies a
    // message) nor waits on the next card.
    void theKeyboardGoesToTheFieldAfterAnApproval_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void theKeyboardGoesToTheFieldAfterAnApproval() {
        QFETCH(QString, language);
        Env env(language);
        env.addList("旧清单");
        env.addList("其他清单");
        env.server.queueResponses({callsReply({{"d1", "todolist_delete_list", "{\"name\":\"旧清单\"}"},
                                               {"d2", "todolist_delete_list", "{\"name\":\"其他清单\"}"}}),
                                   textResponse("完成")});
        env.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(env.view.get()));
        env.type("/agent 删掉两个清单");
        QPushButton* approve = nullptr;
        QTRY_VERIFY((approve = env.find<QPushButton>("agent_hitl_approve_btn")) && approve->isVisible());
        approve->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(approve->hasFocus());
        QTest::keyClick(approve, Qt::Key_Space);
        QTRY_COMPARE(env.c->read(activeTodoListsProvider).value().size(), 1);
        QTRY_VERIFY(env.state().pendingHitlRequest);
        QTRY_VERIFY(env.find<QPushButton>("agent_hitl_approve_btn"));
        QVERIFY2(env.view->inputField()->hasFocus(),
                 qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "none"));
        QTest::mouseClick(env.find<QPushButton>("agent_hitl_reject_btn"), Qt::LeftButton);
        QTRY_COMPARE(env.state().runState, AgentRunState::done);
    }

    // A new chat while the agent waits at its second card refuses that call and ends the turn: the
    // model is asked nothing more, and the turn's answer, with its steps and the undo of the call
    // that ran, stays in its conversation, stored beside the preferences.
    void newChatAtAWaitingCardEndsTheTurnAndKeepsIt_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void newChatAtAWaitingCardEndsTheTurnAndKeepsIt() {
        QFETCH(QString, language);
        QTemporaryDir dir;
        Env env(language, dir.filePath("prefs.json"));
        env.addList("旧清单");
        env.addList("其他清单");
        env.server.queueResponses({callsReply({{"d1", "todolist_delete_list", "{\"name\":\"旧清单\"}"},
                                               {"d2", "todolist_delete_list", "{\"name\":\"其他清单\"}"}}),
                                   callsReply({{"c1", "todolist_create_list", "{\"name\":\"新清单\"}"}}),
                                   textResponse("完成")});
        env.type("/agent 删掉两个清单");
        QTRY_COMPARE(env.state().runState, AgentRunState::waiting);
        QTest::mouseClick(env.find<QPushButton>("agent_hitl_approve_btn"), Qt::LeftButton);
        QTRY_COMPARE(env.c->read(activeTodoListsProvider).value().size(), 1);
        QTRY_VERIFY(env.state().pendingHitlRequest);
        QTest::mouseClick(env.find<QToolButton>("agent_new_chat_btn"), Qt::LeftButton);
        QTest::qWait(300);
        QCOMPARE(env.server.requests().size(), 1);
        const auto lists = env.c->read(activeTodoListsProvider).value();
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists.first().name, QStringLiteral("其他清单"));
        QVERIFY(env.state().messages.isEmpty());
        QCOMPARE(env.state().runState, AgentRunState::idle);

        // Written on the storage thread, the last change last: read once both conversations are
        // there with the ended turn's answer.
        const auto read = [path = dir.filePath(AgentSessionNotifier::kFileName)] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? Json::parse(file.readAll().toStdString(), nullptr, false)
                                                   : Json();
        };
        const std::string stopped = AppStrings(language == u"zh").agentRunStopped().toStdString();
        const auto written = [&read, &stopped] {
            const Json stored = read();
            if (!stored.is_array() || stored.size() != 2 || !stored.at(1).is_object() ||
                !stored.at(1).contains("messages") || stored.at(1).at("messages").size() != 2)
                return false;
            const Json& answer = stored.at(1).at("messages").at(1);
            return answer.contains("content") && answer.at("content") == stopped && answer.contains("steps") &&
                   answer.at("steps").size() == 2;
        };
        QTRY_VERIFY(written());
        const Json stored = read();
        QVERIFY(stored.at(0).at("messages").empty());
        const Json& earlier = stored.at(1).at("messages");
        QCOMPARE(earlier.size(), std::size_t(2));
        QCOMPARE(QString::fromStdString(earlier.at(0).at("content").get<std::string>()),
                 QStringLiteral("/agent 删掉两个清单"));
        const Json& answer = earlier.at(1);
        QCOMPARE(QString::fromStdString(answer.at("content").get<std::string>()),
                 AppStrings(language == u"zh").agentRunStopped());
        QCOMPARE(answer.at("steps").size(), std::size_t(2));
        QVERIFY(answer.at("steps").at(0).at("success").get<bool>());
        QVERIFY(!answer.at("steps").at(1).at("ran").get<bool>());
        QCOMPARE(answer.at("undo").size(), std::size_t(1));
    }

    // The conversation shown comes back after a restart with its steps and its undo; the undo
    // works once, and a second press of it says that it was already undone.
    void conversationAndUndoComeBackAfterARestart_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void conversationAndUndoComeBackAfterARestart() {
        QFETCH(QString, language);
        QTemporaryDir dir;
        const QString prefs = dir.filePath("prefs.json");
        auto tool = std::make_shared<FakeTool>("markdown_delete_note", ToolPermissionLevel::destructiveWrite,
                                               QStringLiteral("删除指定的笔记。"));
        tool->behaviour = [](const Json&) {
            return ToolExecutionResult::ok(Json{{"message", "已删除"}}, QStringLiteral("tok"));
        };
        QStringList undone;
        tool->onRollback = [&undone](const QString& token) {
            undone << token;
            return true;
        };
        const auto withTool = [tool](ProviderContainer& c) {
            c.overrideWith(toolRegistryProvider, [tool](Ref& ref) {
                return std::make_unique<Computed<ToolRegistry>>(ref.container(), [tool](Watch&) {
                    ToolRegistry r;
                    r.registerTool(tool);
                    return r;
                });
            });
        };
        {
            Env env(language, prefs, withTool);
            env.server.queueResponses({callsReply({{"d1", "markdown_delete_note", "{\"fileName\":\"Old\"}"}}),
                                       textResponse("已删除 Old")});
            env.type("/agent 删掉 Old");
            QTRY_COMPARE(env.state().runState, AgentRunState::waiting);
            QTest::mouseClick(env.find<QPushButton>("agent_hitl_approve_btn"), Qt::LeftButton);
            QTRY_COMPARE(env.state().runState, AgentRunState::done);
        }
        Env env(language, prefs, withTool);
        QCOMPARE(env.state().messages.size(), 2);
        QCOMPARE(env.state().messages.at(1).content, QStringLiteral("已删除 Old"));
        QCOMPARE(env.state().messages.at(1).steps.size(), 1);
        QToolButton* chip = nullptr;
        QTRY_VERIFY((chip = env.find<QToolButton>("agent_undo_btn_1")));
        QTest::mouseClick(chip, Qt::LeftButton);
        QTRY_COMPARE(undone, QStringList{"tok"});
        QTRY_VERIFY((chip = env.find<QToolButton>("agent_undo_btn_1")));
        QTest::mouseClick(chip, Qt::LeftButton);
        QTRY_COMPARE(env.messenger->currentText(), AppStrings(language == u"zh").agentAlreadyUndone());
        QCOMPARE(undone, QStringList{"tok"});
    }

    // The conversations file is written on the storage thread: while that thread is busy with
    // another store's file, turns go on and end without waiting for it, and once it is free the
    // file holds the newest conversations (the last change wins). A write that fails is told, and
    // the next change writes again.
    void conversationsAreWrittenOffTheWindowThread() {
        QTemporaryDir dir;
        Env env("zh", dir.filePath("prefs.json"));
        const QString path = dir.filePath(AgentSessionNotifier::kFileName);
        const auto storedMessages = [&path]() -> int {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) return -1;
            const Json stored = Json::parse(file.readAll().toStdString(), nullptr, false);
            return stored.is_array() && !stored.empty() ? int(stored.at(0).at("messages").size()) : -1;
        };
        env.server.queueResponses({textResponse("一"), textResponse("二"), textResponse("三")});
        QSemaphore started;
        QSemaphore busy;
        storageThread()->start([&] {
            started.release();
            busy.acquire();
        });
        started.acquire();
        // Freed also when a check fails, so that the thread is free for the tests after it.
        auto freed = qScopeGuard([&busy] { busy.release(); });
        env.type("/ask 第一");
        QTRY_COMPARE(env.state().runState, AgentRunState::done);
        env.type("/ask 第二");
        QTRY_COMPARE(env.state().messages.size(), 4);
        QTRY_COMPARE(env.state().runState, AgentRunState::done);
        QCOMPARE(storedMessages(), -1); // nothing written while the storage thread is busy
        freed.dismiss();
        busy.release();
        QTRY_COMPARE(storedMessages(), 4);

        // The file's place is taken by a folder: the write fails and is told.
        QSignalSpy alerts(&env.c->read(storageAlertsProvider), &StorageAlertsNotifier::alert);
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
        env.type("/ask 第三");
        QTRY_COMPARE(env.state().runState, AgentRunState::done);
        QTRY_VERIFY(!alerts.isEmpty());
        const auto alert = alerts.front().at(0).value<StorageAlert>();
        QCOMPARE(alert.kind, StorageAlert::Kind::saveFailed);
        QCOMPARE(alert.fileName, AgentSessionNotifier::kFileName);
        QVERIFY(QDir().rmdir(path));
        env.session().clearHistory();
        QTRY_COMPARE(storedMessages(), 0);
    }

    // A note the agent writes is written and listed, never opened in front of the person: the note
    // they had open stays open.
    void agentNotesAreNotOpenedInThePersonsView() {
        Env env;
        MarkdownNotifier& notes = env.c->read(markdownProvider);
        waitForTask(notes.ensureInitialized());
        waitForTask(notes.createNewNote(QStringLiteral("我的"), NewNoteOptions{}));
        QVERIFY(notes.state().activeFile);
        const QString mine = notes.state().activeFile->path;
        const QString body(200000, QLatin1Char('x'));
        env.server.queueResponses({callsReply({{"w1", "markdown_write_document",
                                                QString::fromStdString(Json{
                                                    {"fileName", "大笔记"},
                                                    {"content", body.toStdString()},
                                                    {"mode", "create_new"}}.dump())}}),
                                   textResponse("已写好")});
        env.type("/agent 写一篇大笔记");
        QTRY_COMPARE(env.state().runState, AgentRunState::done);
        QVERIFY(env.state().messages.last().steps.value(0).success);
        bool listed = false;
        for (const NoteFile& f : notes.state().files)
            listed = listed || f.path.endsWith(QStringLiteral("大笔记.md"));
        QVERIFY(listed);
        QVERIFY(notes.state().activeFile);
        QCOMPARE(notes.state().activeFile->path, mine);
    }

    void newChatReturnsToTheEmptyState() {
        Env env;
        env.server.queueResponses({textResponse("嗨")});
        env.type("/ask 你好");
        QTRY_COMPARE(env.state().runState, AgentRunState::done);
        QTest::mouseClick(env.find<QToolButton>("agent_new_chat_btn"), Qt::LeftButton);
        QVERIFY(env.state().messages.isEmpty());
        QVERIFY(env.find<QWidget>("agent_empty_state")->isVisible());
    }
};

QTEST_MAIN(TestAiChatWorkspace)
#include "tst_ai_chat_workspace.moc"
