// The voice control sheet on screen against the voice fakes and local servers: it listens as soon
// as it opens, hold-to-talk, typed commands, the input bar's buttons, the busy orb, the reply card
// (tool badge, bold, no remote pictures), the calendar dialog, Escape, and both callers.

#include "core/app_strings.h"
#include "core/plugin_registry.h"
#include "core/theme_data.h"
#include "core/voice_sheet_state.h"
#include "platform/automated_test_run.h"
#include "platform/bottom_sheet.h"
#include "platform/scaffold_messenger.h"
#include "plugins/built_in_plugins.h"
#include "plugins/calendar_widgets.h"
#include "plugins/markdown/markdown_workspace_plugin.h"
#include "plugins/markdown/markdown_workspace_widget.h"
#include "plugins/markdown/widgets/kalmo_markdown_view.h"
#include "providers/font_settings_provider.h"
#include "screens/ai_settings_dialog.h"
#include "screens/voice_control_sheet.h"
#include "slots/slot_layout.h"
#include "slots/voice_sheet_controller.h"
#include "support/accessibility_events.h"
#include "support/screenshot_theme.h"
#include "support/tab_stops.h"
#include "support/voice_sheet_env.h"
#include "utils/save_chain.h"
#include "widgets/accessible_roles.h"
#include "widgets/voice_orb_button.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

using namespace kv;
using namespace kv::test;

namespace {

// Puts a shown window, a snack bar messenger and the sheet under test on top of the voice fakes
// and local servers of the base class. A test builds one on its stack, sets up fakes, locale and
// queued answers, then calls open() and drives the sheet through the helpers below. The base
// outlives the members declared here, so the container is still there while the window is torn
// down.
struct Fixture : VoiceSheetEnv {
    // Held by a unique_ptr so that the destructor can take the window down at a chosen moment,
    // before the save chains are flushed.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ScaffoldMessenger* messenger = nullptr;
    /// Snack bars stay for their real time, so that a test can read them.
    TimeScale barScale{1.0};
    // Turns null once the sheet object is deleted. Tests rely on this: `!f.sheet` means closed and
    // destroyed, not just hidden.
    QPointer<VoiceControlSheet> sheet;

    // Attaches the messenger to the root key before any sheet exists, so a report made through
    // that key lands in this window. The window is shown and activated here because the focus and
    // key tests need an active window; the result of the wait is dropped, so a slow activation
    // does not fail a test at this point.
    explicit Fixture(Engine engine = Engine::system, bool withKey = false) : VoiceSheetEnv(engine, withKey) {
        window->resize(900, 720);
        messenger = new ScaffoldMessenger(window.get(), &barScale);
        rootScaffoldMessengerKey.attach(messenger);
        window->show();
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window.get());
    }
    // The order matters: the widgets go first, while the container they read from is alive, then
    // the event loop runs briefly for work left behind by the closing, and at the end pending
    // saves are flushed before the base class goes away.
    ~Fixture() {
        window.reset();
        QTest::qWait(30);
        c().read(saveChainsProvider).flushAll(10000);
    }
    // Keeps the sheet in the guarded pointer and returns it as well. Later checks should go
    // through `sheet`, since the returned raw pointer does not notice the deletion. Without a
    // controller nothing outside the sheet can signal a release.
    VoiceControlSheet* open(bool holdToTalk = false, VoiceSheetController* controller = nullptr) {
        sheet = showVoiceControlSheet(c(), window.get(), holdToTalk, controller);
        return sheet;
    }
    VoiceSheetState& state() { return sheet->state(); }
    // Finds a descendant by object name and type, and gives null when either does not match. The
    // object names are thus a contract between the sheet and these tests: renaming one breaks the
    // lookup. Call it only while the sheet exists.
    template <class T = QWidget> T* key(const QString& name) { return sheet->findChild<T*>(name); }
    VoiceOrbButton* orb() { return key<VoiceOrbButton>("voice_orb_btn"); }
    QPlainTextEdit* input() { return key<QPlainTextEdit>("voice_input_field"); }
    // False both for a widget that was never built and for one that is hidden, so `!shown(...)`
    // holds whichever way the sheet leaves a card out. isVisible() also asks that the ancestors
    // are visible, so a card inside a hidden panel does not count.
    bool shown(const QString& name) {
        QWidget* w = key(name);
        return w && w->isVisible();
    }
};

/// Every text fragment of the markdown view under `root` with its bold flag.
QList<QPair<QString, bool>> fragments(QWidget* root) {
    QList<QPair<QString, bool>> out;
    // The search is recursive but leaves out `root` itself, so pass a container of the text
    // segments and not a segment.
    for (auto* segment : root->findChildren<MarkdownTextSegment*>()) {
        QTextDocument* doc = segment->renderedDocument();
        // A fragment is a run of text with one character format. A line with a bold word in the
        // middle therefore gives three entries, with the flags false, true, false, and a caller
        // can tell exactly which words are bold.
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                out << qMakePair(it.fragment().text(),
                                 it.fragment().charFormat().fontWeight() >= QFont::Bold);
    }
    return out;
}

} // namespace

// Qt Test runs the private slots one after another, and a slot whose name ends in `_data` supplies
// the rows for the slot of the same name. The cases share no members: what a case needs lives in
// its own Fixture.
class TestVoiceControlSheet : public QObject {
    Q_OBJECT

private slots:
    void opensListeningAndRendersLive() {
        Fixture f(Engine::streaming);
        // Seconds of 5 s: the duration still shows its start however late the checks come.
        f.c().read(timeScaleProvider).setFactor(5);
        f.open();
        QVERIFY(f.sheet);
        // Listening starts asynchronously after open(), so the state is polled. The plain checks
        // that follow are valid only once this has passed.
        QTRY_VERIFY(f.state().listening());
        QVERIFY(f.shown("voice_live_panel"));
        QVERIFY(f.shown("voice_live_dot"));
        QVERIFY(f.shown("voice_duration"));
        QCOMPARE(f.key<QLabel>("voice_duration")->text(), QStringLiteral("00:00"));
        QCOMPARE(f.orb()->mode(), VoiceOrbButton::Mode::listening);
        QVERIFY(!f.shown("voice_setup_card"));
        QVERIFY(!f.shown("voice_hitl_confirm_card"));
        QCOMPARE(f.input()->placeholderText(), QStringLiteral("正在聆听，说完自动执行..."));
        // A partial frame updates the live transcript but does not end the utterance, so the sheet
        // stays open for the checks below.
        f.asr.sendText(frame("partial", "买牛"));
        QTRY_COMPARE(f.key<QLabel>("voice_transcript")->text(), QStringLiteral("买牛"));
        // At most 88 % of the window's height.
        BottomSheet* bs = BottomSheet::of(f.sheet);
        QCOMPARE(bs->maxHeightFactor(), 0.88);
        // The language segments and the engine chip.
        QVERIFY(f.key("voice_lang_auto") && f.key("voice_lang_zh") && f.key("voice_lang_en"));
        QCOMPARE(f.key<QLabel>("voice_engine_label")->text(), QStringLiteral("实时流式 ASR"));
    }

    // Covers a quick press and release: the release arrives through the controller while no
    // session is running yet. The sheet must drop hold mode at once, because no later release
    // would come to end the capture.
    void holdReleasedBeforeCaptureContinuesInTapMode() {
        Fixture f(Engine::streaming);
        auto* controller = new VoiceSheetController(f.window.get());
        f.open(true, controller);
        QVERIFY(f.sheet->holdToTalk());
        controller->requestReleaseExecute(); // before the first session has even started
        QVERIFY(!f.sheet->holdToTalk());
        QTRY_VERIFY(f.state().listening());
        f.asr.sendText(frame("final", "买牛奶", 1));
        QTRY_VERIFY(!f.sheet); // tap mode: the pause ends it (a hold would wait for the release)
        // Read after the sheet is gone, which shows that the command had finished its work on the
        // list before the closing.
        QCOMPARE(f.todoTitles(), QStringList{"买牛奶"});
        QTRY_COMPARE(f.messenger->currentText(), QStringLiteral("已成功创建待办: \"买牛奶\""));
    }

    void typingWhileListeningExecutesTheText() {
        Fixture f(Engine::streaming);
        f.open();
        QTRY_VERIFY(f.state().listening());
        f.asr.sendText(frame("partial", "别的"));
        f.input()->insertPlainText(QStringLiteral("买面包"));
        QVERIFY(f.shown("voice_refine_btn"));
        QVERIFY(f.shown("voice_execute_btn"));
        QTest::keyClick(f.input(), Qt::Key_Return);
        QTRY_VERIFY(!f.sheet);
        QCOMPARE(f.todoTitles(), QStringList{"买面包"});
        // The capture has to end along with the sheet: the speech server sees its client
        // disconnect, although no final frame was ever sent.
        QTRY_VERIFY(f.asr.clientGone());
    }

    void inputButtonsFollowTheText() {
        Fixture f(Engine::system, true);
        f.open();
        QTRY_VERIFY(f.state().listening());
        QVERIFY(!f.shown("voice_refine_btn"));
        QVERIFY(!f.shown("voice_execute_btn"));
        // Three spaces are not a command. The buttons follow the trimmed text, so they appear only
        // with the next insertion, which lands after these spaces.
        QTest::keyClicks(f.input(), QStringLiteral("   "));
        QVERIFY(!f.shown("voice_refine_btn"));
        f.input()->insertPlainText(QStringLiteral("明天 开会"));
        QVERIFY(f.shown("voice_refine_btn"));
        QVERIFY(f.key<QToolButton>("voice_refine_btn")->isEnabled());
        // Refining makes the sheet busy: refine is disabled, the orb shows the spinner and ignores
        // taps and presses.
        f.http.queueResponses({textAnswer("明天开会。", 300)});
        QTest::mouseClick(f.key<QToolButton>("voice_refine_btn"), Qt::LeftButton);
        QTRY_VERIFY(f.state().processing());
        QVERIFY(!f.key<QToolButton>("voice_refine_btn")->isEnabled());
        QCOMPARE(f.orb()->mode(), VoiceOrbButton::Mode::busy);
        // Taken while the sheet is busy. The click and the long press below must leave it as it
        // is, since a started session would raise it by one.
        const int sessions = f.state().sessionCounter();
        QTest::mouseClick(f.orb(), Qt::LeftButton);
        // The orb still reports the hold while it is busy, and the spy waits for that report. So
        // the refusal is made by the receiver of the signal, and the checks after the release
        // prove that it ignored a hold that really happened.
        QSignalSpy held(f.orb(), &VoiceOrbButton::holdStarted);
        QTest::mousePress(f.orb(), Qt::LeftButton);
        QTRY_COMPARE(held.count(), 1);
        QTest::mouseRelease(f.orb(), Qt::LeftButton);
        QCOMPARE(f.state().sessionCounter(), sessions);
        QVERIFY(!f.state().holdToTalk());
        // The refine card and the field show the result.
        QTRY_VERIFY(f.shown("voice_refine_card"));
        QCOMPARE(f.key<QLabel>("voice_refine_text")->text(), QStringLiteral("明天开会。"));
        // The refined text replaces what was typed, leading spaces included, so executing next
        // would use the refined version.
        QCOMPARE(f.input()->toPlainText(), QStringLiteral("明天开会。"));
        QVERIFY(!f.shown("voice_live_panel"));
    }

    // Runs a hold from an open sheet: a tap ends the automatic first session, a long press starts
    // a second one in hold mode, and the release executes what was heard.
    void orbHoldStartsHoldToTalk() {
        Fixture f(Engine::streaming);
        f.open();
        QTRY_VERIFY(f.state().listening());
        QTest::mouseClick(f.orb(), Qt::LeftButton); // a tap while listening ends the capture
        QTRY_VERIFY(!f.state().listening());
        // Both flags have to clear before the press below, because a busy sheet ignores a hold and
        // the wait for hold mode would then run out.
        QTRY_VERIFY(!f.state().processing());
        const int sessions = f.state().sessionCounter();
        // Pressed and left down. The orb needs some time to tell a hold from a tap, so hold mode
        // is polled for and not expected at once.
        QTest::mousePress(f.orb(), Qt::LeftButton);
        QTRY_VERIFY(f.state().holdToTalk());
        QTRY_VERIFY(f.state().listening());
        QCOMPARE(f.state().sessionCounter(), sessions + 1);
        f.asr.sendText(frame("final", "买牛奶", 1));
        QTRY_COMPARE(f.state().transcript(), QStringLiteral("买牛奶"));
        // In tap mode a final text is followed by a pause that ends the utterance. In hold mode
        // that timer must stay off, or the sheet would execute while the button is still down.
        QVERIFY(!f.state().utteranceTimerActive());
        QTest::mouseRelease(f.orb(), Qt::LeftButton);
        QTRY_VERIFY(!f.sheet);
        QCOMPARE(f.todoTitles(), QStringList{"买牛奶"});
    }

    // Space and Return both act on the focused orb as a tap does: the first key stops the running
    // session and the second starts another one.
    void keyboardDrivesTheOrb() {
        Fixture f(Engine::streaming);
        f.open();
        QTRY_VERIFY(f.state().listening());
        f.orb()->setFocus();
        QTest::keyClick(f.orb(), Qt::Key_Space); // stop: nothing was heard
        QTRY_COMPARE(f.state().statusText(), QStringLiteral("未检测到清晰人声，点击麦克风重试"));
        QVERIFY(!f.state().listening());
        // Read after the stop has settled, so that the comparison below counts just the session
        // started by Return.
        const int sessions = f.state().sessionCounter();
        QTest::keyClick(f.orb(), Qt::Key_Return); // a new session
        QTRY_VERIFY(f.state().listening());
        QCOMPARE(f.state().sessionCounter(), sessions + 1);
    }

    // A capture the orb starts by keys that cannot run (no microphone at all, or no permission for
    // it) says why on the status line and hands the keyboard to the field: a reader is told the
    // reason once, as an alert, in the person's language.
    void aMicrophoneThatCannotBeUsedIsTold_data() {
        QTest::addColumn<QString>("language");
        // Says whether an input device exists. Permission is refused in all rows, so this column
        // alone selects the message: with no device the missing microphone is named, with a device
        // the missing permission.
        QTest::addColumn<bool>("device");
        QTest::addColumn<QString>("told");
        QTest::newRow("zh, no microphone")
            << "zh" << false << QStringLiteral("未找到麦克风：请连接麦克风或其他录音设备后再试，或直接输入文字");
        QTest::newRow("en, no microphone")
            << "en" << false
            << QStringLiteral("No microphone found: connect a microphone or another recording device and try "
                              "again, or type instead");
        QTest::newRow("en, no permission")
            << "en" << true << QStringLiteral("Microphone permission denied: Please allow microphone access in Settings");
    }
    void aMicrophoneThatCannotBeUsedIsTold() {
        QFETCH(QString, language);
        QFETCH(bool, device);
        QFETCH(QString, told);
        Fixture f(Engine::streaming);
        // The locale is set before the sheet opens, so all its texts are in the row's language
        // from the start.
        f.c().read(localeProvider).setLocale(language);
        f.open();
        QTRY_VERIFY(f.state().listening());
        f.orb()->setFocus();
        QTest::keyClick(f.orb(), Qt::Key_Space); // stop: nothing was heard
        QTRY_COMPARE(f.state().statusText(), AppStrings(language == "zh").voiceNoClearSpeechStream());
        QVERIFY(!f.state().listening());
        // Changed only after a first session has run and been stopped. The failing capture is
        // thereby one that the keyboard started, which is the case where focus has to move on to
        // the field.
        f.recorder.permission = false;
        f.recorder.inputDevice = device;
        // Begins recording here, after the earlier status text, so that announcements of the first
        // session do not enter the count.
        test::AccessibilityEvents alerted;
        QTest::keyClick(f.orb(), Qt::Key_Return); // a new session, which cannot listen
        QTRY_COMPARE(f.key<QLabel>("voice_status")->text(), told);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.input()));
        // Gives a second, late announcement the chance to arrive. Without these rounds a duplicate
        // that is still queued would be missed by the exact comparison below.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QStringList alerts;
        for (const auto& e : alerted.events()) {
            // Keeps the events in which something appeared and whose object can still be asked for
            // its role. The role check below then narrows them to alerts, so cards and labels that
            // are merely shown are not counted.
            if (e.type != QAccessible::ObjectShow || !e.object) continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(e.object);
            if (a && a->role() == QAccessible::AlertMessage) alerts << e.name;
        }
        // Comparing whole lists checks three things at once: an alert was raised, it was raised
        // once, and its words equal those of the status line.
        QCOMPARE(alerts, QStringList{told});
    }

    void replyCard_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("badge");
        QTest::newRow("zh") << "zh"
                            << "3 个工具";
        QTest::newRow("en") << "en"
                            << "3 tools";
    }
    // Sends a question through the recognizer, lets the model call three tools and then answer,
    // and inspects the card that shows the reply. A second answer without tools follows on the
    // same sheet, which proves that the badge is cleared and not left over.
    void replyCard() {
        QFETCH(QString, language);
        QFETCH(QString, badge);
        Fixture f(Engine::system, true);
        f.c().read(localeProvider).setLocale(language);
        // Read-only tools run without a confirmation card, so the conversation goes straight from
        // the tool calls to the reply.
        for (const char* name : {"todolist_query_items", "todolist_query_lists", "dashboard_query_stats"})
            f.addTool(name, ToolPermissionLevel::readOnly);
        // Points at the local server, whose request log is searched at the end. An outside address
        // would leave nothing to check.
        const QString picture = f.http.baseUrl() + QStringLiteral("/pic.png");
        f.http.queueResponses(
            {toolCallAnswer({"todolist_query_items", "todolist_query_lists", "dashboard_query_stats"}),
             textAnswer(QStringLiteral("这是** 重点 **内容\n![图](") + picture + u')')});
        f.open();
        QTRY_VERIFY(f.state().listening());
        // The flag marks the result as final, so the text is executed as a spoken command without
        // anything being typed.
        f.recognizer.sendResult(QStringLiteral("今天怎么样"), true);
        QTRY_VERIFY(f.shown("voice_agent_reply_card"));
        QVERIFY(f.shown("voice_heard_strip"));
        QVERIFY(!f.shown("voice_live_panel"));
        QCOMPARE(f.key<QLabel>("voice_tools_badge")->text(), badge);
        bool bold = false;
        // The reply writes its emphasis with spaces inside the asterisks, which plain CommonMark
        // would leave as literal text. The word must come out bold and with no asterisk in its
        // fragment, so a view that showed the raw marks fails here.
        for (const auto& [text, isBold] : fragments(f.key("voice_agent_reply_card")))
            bold = bold || (text.contains(QStringLiteral("重点")) && isBold && !text.contains(u'*'));
        QVERIFY(bold);
        // No tool steps: no badge.
        f.http.queueResponses({textAnswer("好")});
        // Waits for the whole command, so the second answer has been handled before the badge is
        // checked.
        waitForTask(f.state().executeCommand("你好"));
        QTRY_COMPARE(f.state().agentReply(), QStringLiteral("好"));
        QVERIFY(!f.shown("voice_tools_badge"));
        // The card never loaded the remote picture: a fetch started when it was drawn would have
        // reached the server before the request that came after it.
        QCOMPARE(f.http.requestsTo("GET", "/pic.png").size(), 0);
    }

    // A destructive tool must not run before the person agrees. The command stops at the confirm
    // card, and the click on approve lets it go on to one execution and the closing of the sheet.
    void confirmCardAnswers() {
        Fixture f(Engine::system, true);
        auto tool = f.addTool("todolist_delete_item", ToolPermissionLevel::destructiveWrite);
        f.http.queueResponses({toolCallAnswer({"todolist_delete_item"}), textAnswer("已删除")});
        f.open();
        QTRY_VERIFY(f.state().listening());
        // Must not be awaited: the command is suspended until the card is answered, and the answer
        // is given further down in this same test.
        fireAndForget(f.state().executeCommand("删掉任务"));
        QTRY_VERIFY(f.shown("voice_hitl_confirm_card"));
        QVERIFY(!f.shown("voice_live_panel"));
        QVERIFY(f.key<QLabel>("voice_hitl_text")->text().startsWith(QStringLiteral("确认执行删除操作：")));
        QTest::mouseClick(f.key<QPushButton>("voice_hitl_approve_btn"), Qt::LeftButton);
        QTRY_VERIFY(!f.sheet);
        // The count is exact: none would mean that the approval was lost, two that the tool ran
        // again after it.
        QCOMPARE(tool->executions, 1);
    }

    void setupChoiceOpensVoiceSettingsAndRestarts_data() {
        QTest::addColumn<bool>("closedTwice");
        QTest::newRow("rejected") << false;
        // Two handlers of one dismissal can both close it: the opener hears of it once.
        QTest::newRow("closed, then rejected") << true;
    }
    // From the setup card to the voice tab of the settings and back: when the dialog closes, the
    // sheet starts one new session, and with a recognizer available by then it listens and drops
    // the card.
    void setupChoiceOpensVoiceSettingsAndRestarts() {
        QFETCH(bool, closedTwice);
        Fixture f(Engine::system);
        f.recognizer.available = false;
        f.open();
        QTRY_VERIFY(f.shown("voice_setup_card"));
        QCOMPARE(f.key<QLabel>("voice_setup_title")->text(), QStringLiteral("当前设备不支持系统原生听写"));
        const int sessions = f.state().sessionCounter();
        QTest::mouseClick(f.key<QPushButton>("voice_setup_api_btn"), Qt::LeftButton);
        AISettingsDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = f.window->findChild<AISettingsDialog*>()));
        QCOMPARE(dialog->activeTab(), 1);
        // Has to change before the dialog closes, because the closing triggers the new session and
        // that session decides again between listening and the setup card.
        f.recognizer.available = true;
        // A guarded pointer, since the dialog is deleted after closing and the plain one must not
        // be used from then on.
        QPointer<AISettingsDialog> closing(dialog);
        if (closedTwice) dialog->close();
        dialog->reject();
        QTRY_COMPARE(f.state().sessionCounter(), sessions + 1);
        QTRY_VERIFY(f.state().listening());
        QVERIFY(!f.shown("voice_setup_card"));
        QTRY_VERIFY(!closing); // deleted once it has closed
        // Checked a second time after the dialog is gone. A restart triggered by a second closing
        // would have raised the counter by two, perhaps after the first check had already passed.
        QCOMPARE(f.state().sessionCounter(), sessions + 1);
    }

    // The setup card that stands in for listening is told once as the sheet opens on it: its
    // title and what to do, in the person's language.
    void setupCardIsToldOnOpening_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::newRow("zh") << "zh" << "当前设备不支持系统原生听写";
        QTest::newRow("en") << "en" << "System Speech Recognition Unavailable";
    }
    void setupCardIsToldOnOpening() {
        QFETCH(QString, language);
        QFETCH(QString, title);
        Fixture f(Engine::system);
        f.c().read(localeProvider).setLocale(language);
        f.recognizer.available = false;
        // Created before open(), unlike in the microphone test, because here the announcement
        // belongs to the opening itself.
        test::AccessibilityEvents heard;
        f.open();
        QTRY_VERIFY(f.shown("voice_setup_card"));
        QCOMPARE(f.key<QLabel>("voice_setup_title")->text(), title);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QStringList alerts;
        for (const auto& e : heard.events()) {
            if (e.type != QAccessible::ObjectShow || !e.object) continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(e.object);
            if (a && a->role() == QAccessible::AlertMessage) alerts << e.name;
        }
        // The size is checked before first() is used, which needs a list that is not empty.
        QCOMPARE(alerts.size(), 1);
        QVERIFY2(alerts.first().startsWith(title), qPrintable(alerts.first()));
        // The detail is taken from the label on screen, so the spoken and the visible instructions
        // cannot drift apart.
        QVERIFY(alerts.first().contains(f.key<QLabel>("voice_setup_detail")->text()));
    }

    void setupCardAndFieldAreNamedForAScreenReader() {
        // The option cards are read by their titles and the field by what it asks for: no
        // control of the sheet reaches a reader without a name.
        Fixture f(Engine::system);
        f.recognizer.available = false;
        f.open();
        QTRY_VERIFY(f.shown("voice_setup_card"));
        // Comparing with an empty list makes a failure print the controls that lack a name.
        QCOMPARE(namelessControls(f.sheet.data()), QStringList());
        QAccessibleInterface* api =
            QAccessible::queryAccessibleInterface(f.key<QPushButton>("voice_setup_api_btn"));
        QCOMPARE(api->text(QAccessible::Name), QStringLiteral("方案一：配置语音识别 API（推荐）"));
    }

    // The sheet walked with Tab: every stop is seen and named in the person's language, never
    // the area its cards scroll in; the recognition languages are one choice, heard as radio
    // buttons by the languages' names with the chosen one checked.
    void everyStopIsNamedInThePersonsLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("languages");
        QTest::newRow("zh") << "zh" << QStringList{"中文", "英文"};
        QTest::newRow("en") << "en" << QStringList{"Chinese", "English"};
    }
    void everyStopIsNamedInThePersonsLanguage() {
        QFETCH(QString, language);
        QFETCH(QStringList, languages);
        ensureAccessibleRoles(); // as the window does
        Fixture f(Engine::system);
        f.c().read(localeProvider).setLocale(language);
        f.open();
        // The walk starts from the field, so the sheet must be visible and must have given the
        // field its focus before the first Tab.
        QTRY_VERIFY(f.sheet && f.sheet->isVisible() && f.input()->hasFocus());
        QStringList bare;
        // A fixed number of steps, with no stop at a repeated widget. The check inside also proves
        // that Tab does not lead out of the sheet into the window behind it.
        for (int i = 0; i < 14; ++i) {
            QWidget* w = QApplication::focusWidget();
            QVERIFY(w && f.sheet->isAncestorOf(w));
            const QString name = QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
            // Three reasons to report a stop: it cannot be seen, a reader would hear nothing, or
            // it is the scroll area around the cards. They are collected by class and object name,
            // so one failure lists all offenders.
            if (!w->isVisible() || name.trimmed().isEmpty() || qobject_cast<QScrollArea*>(w))
                bare << QString::fromLatin1(w->metaObject()->className()) + "#" + w->objectName();
            QTest::keyClick(w, Qt::Key_Tab);
        }
        // The walk may come round to a widget it has already visited, so a faulty stop can be in
        // the list more than once.
        bare.removeDuplicates();
        QVERIFY2(bare.isEmpty(), qPrintable(bare.join(", ")));
        auto* en = f.key<QAbstractButton>("voice_lang_en");
        en->setFocus(Qt::TabFocusReason);
        // Selects English with the keyboard. The loop below then expects the Chinese button
        // unchecked and the English one checked, which shows that the two exclude each other.
        QTest::keyClick(en, Qt::Key_Space);
        const char* keys[] = {"voice_lang_zh", "voice_lang_en"};
        for (int i = 0; i < 2; ++i) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f.key(keys[i]));
            QCOMPARE(a->role(), QAccessible::RadioButton);
            QCOMPARE(a->text(QAccessible::Name), languages[i]);
            // Polled because the choice may reach the buttons later than the key. The cast turns a
            // one-bit field into a bool, the type of the expected value.
            QTRY_COMPARE(bool(a->state().checked), i == 1);
        }
    }

    void calendarOpensInADialog() {
        Fixture f(Engine::system);
        f.open();
        QTRY_VERIFY(f.state().listening());
        // Started without waiting, because this command closes the sheet whose state runs it.
        fireAndForget(f.state().executeCommand("打开日历"));
        QTRY_VERIFY(!f.sheet);
        QTRY_COMPARE(f.messenger->currentText(), QStringLiteral("已打开超级日历"));
        QDialog* dialog = nullptr;
        // Looked up under the window and not under the sheet, which is already gone: the dialog
        // has to outlive the sheet that asked for it.
        QTRY_VERIFY((dialog = f.window->findChild<QDialog*>("voice_calendar_dialog")));
        QVERIFY(dialog->findChild<CalendarMonthView*>());
        dialog->reject();
    }

    void escapeClosesAndEndsCapture() {
        Fixture f(Engine::streaming);
        f.open();
        QTRY_VERIFY(f.state().listening());
        QVERIFY(f.asr.connectionCount() == 1);
        f.input()->setFocus();
        // Sent to the text field, which has the focus in normal use, so the field must not swallow
        // the key.
        QTest::keyClick(f.input(), Qt::Key_Escape);
        QTRY_VERIFY(!f.sheet);
        QTRY_VERIFY(f.asr.clientGone());
        QTRY_VERIFY(!f.recorder.isStreaming());
        QVERIFY(f.todoTitles().isEmpty());
    }

    void undoReportsThroughTheMessenger() {
        Fixture f(Engine::none, true);
        auto tool = f.addTool("markdown_update_note", ToolPermissionLevel::idempotentWrite);
        // The result carries "u1" beside its empty object, and the rollback handler below reports
        // success. Together they make the change one that can be undone, which is what puts an
        // action on the snack bar.
        tool->behaviour = [](const Json&) {
            return ToolExecutionResult::ok(Json::object(), QStringLiteral("u1"));
        };
        tool->onRollback = [](const QString&) { return true; };
        f.http.queueResponses({toolCallAnswer({"markdown_update_note"}), textAnswer("已修改笔记")});
        f.open();
        QTRY_VERIFY(f.state().listening());
        fireAndForget(f.state().executeCommand("改笔记"));
        QTRY_VERIFY(!f.sheet);
        QTRY_COMPARE(f.messenger->currentText(), QStringLiteral("已修改笔记"));
        // A bar with an action stays longer than the plain confirmation below, 5000 ms against
        // 2000 ms, to leave time for the click. The fixture's scale of 1.0 keeps these durations
        // real.
        QCOMPARE(f.messenger->current().durationMs, 5000);
        auto* action = f.window->findChild<QPushButton*>("snack_bar_action");
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("撤销"));
        QTest::mouseClick(action, Qt::LeftButton);
        QTRY_COMPARE(f.messenger->currentText(), QStringLiteral("已撤销语音操作"));
        QCOMPARE(f.messenger->current().durationMs, 2000);
    }

    // Opens the sheet twice from the same dock button, first with a click and then with a hold,
    // and checks that the way of pressing decides the mode.
    void dockBarOpensTheSheet() {
        Fixture f(Engine::streaming);
        // The plugins are registered before the layout is built, so that it finds them when it is
        // constructed.
        installBuiltInPlugins(f.c().read(pluginRegistryProvider));
        auto layout = std::make_unique<SlotLayout>(f.c(), f.window.get());
        layout->resize(1200, 700);
        layout->show();
        auto* mic = layout->findChild<QAbstractButton*>("bottom_bar_voice_btn");
        QVERIFY(mic);
        QTest::mouseClick(mic, Qt::LeftButton);
        VoiceControlSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = f.window->findChild<VoiceControlSheet*>()));
        QTRY_VERIFY(sheet->state().listening());
        QVERIFY(!sheet->holdToTalk());
        QTest::keyClick(sheet->findChild<QPlainTextEdit*>(), Qt::Key_Escape);
        // The first sheet must really be deleted before the press below. Otherwise the next search
        // of the window could return the old one, which is not in hold mode.
        QTRY_VERIFY(!f.window->findChild<VoiceControlSheet*>());
        // A hold opens it in hold mode with a fresh controller; the release stops and executes.
        QTest::mousePress(mic, Qt::LeftButton);
        QTRY_VERIFY(layout->voiceSheetController());
        QTRY_VERIFY((sheet = f.window->findChild<VoiceControlSheet*>()));
        QVERIFY(sheet->holdToTalk());
        QTRY_VERIFY(sheet->state().listening());
        f.asr.sendText(frame("final", "买牛奶", 1));
        QTRY_COMPARE(sheet->state().transcript(), QStringLiteral("买牛奶"));
        // The release goes to the dock button, which received the press, and not to the sheet. It
        // still has to end the capture there.
        QTest::mouseRelease(mic, Qt::LeftButton);
        QTRY_VERIFY(!f.window->findChild<VoiceControlSheet*>());
        QCOMPARE(f.todoTitles(), QStringList{"买牛奶"});
        // Taken down explicitly while the fixture, its window and its container are still
        // complete.
        layout.reset();
    }

    // The other caller: the voice action of the markdown editor opens a sheet in the same window,
    // and it really starts the recognizer.
    void editorVoiceActionOpensTheSheet() {
        Fixture f(Engine::system);
        MarkdownWorkspacePlugin plugin;
        auto* pane = qobject_cast<MarkdownWorkspaceWidget*>(plugin.build(f.c(), f.window.get()));
        pane->setGeometry(0, 0, 900, 700);
        pane->show();
        pane->_executeInsertAction(PellumInsertAction::voice);
        VoiceControlSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = f.window->findChild<VoiceControlSheet*>()));
        QTRY_VERIFY(sheet->state().listening());
        QTRY_VERIFY(f.recognizer.isListening());
    }

    /// With KV_SCREENSHOT_DIR set: the listening, confirm, reply, refine and setup states, light and
    /// dark, Chinese and English, saved there as PNG files.
    void screenshots() {
        const QString dir = qEnvironmentVariable("KV_SCREENSHOT_DIR");
        if (dir.isEmpty()) QSKIP("screenshots are taken on request");
        // Two languages, two themes and five states give twenty pictures per run.
        for (const char* language : {"zh", "en"})
            for (const char* theme : {"light", "dark"}) {
                test::applyScreenshotTheme(theme);
                const bool zh = QString(language) == "zh";
                // Saves the window with the sheet on it. With the arguments "confirm", "en" and
                // "dark" the name becomes voice_sheet_confirm_en_dark.png. The QVERIFY returns
                // from this lambda alone, so a picture that cannot be saved is recorded as a
                // failure while the caller goes on.
                auto shoot = [&](Fixture& f, const char* state) {
                    // Lets running transitions come to rest, so that the picture does not catch a
                    // card half way in.
                    QTest::qWait(400);
                    const QString name =
                        QStringLiteral("%1/voice_sheet_%2_%3_%4.png")
                            .arg(dir, QLatin1String(state), QLatin1String(language), QLatin1String(theme));
                    QVERIFY(f.window->grab().save(name));
                };
                {
                    // Each state gets a block of its own, so that its window and servers are gone
                    // before the next fixture is built.
                    Fixture f(Engine::streaming);
                    f.c().read(localeProvider).setLocale(language);
                    f.c().read(timeScaleProvider).setFactor(1.0);
                    f.open();
                    QTRY_VERIFY(f.state().listening());
                    f.asr.sendText(frame("partial", zh ? QStringLiteral("明天上午十点提醒我开会")
                                                       : QStringLiteral("remind me of the meeting at ten")));
                    // With a time factor of 1.0 this is longer than one second, so the duration in
                    // the picture has moved on from 00:00.
                    QTest::qWait(1200);
                    shoot(f, "listening");
                }
                {
                    Fixture f(Engine::system, true);
                    f.c().read(localeProvider).setLocale(language);
                    f.addTool("todolist_delete_item", ToolPermissionLevel::destructiveWrite);
                    f.http.queueResponses({toolCallAnswer({"todolist_delete_item"}), textAnswer("ok")});
                    f.open();
                    QTRY_VERIFY(f.state().listening());
                    fireAndForget(f.state().executeCommand(zh ? "删掉买牛奶" : "delete the milk task"));
                    QTRY_VERIFY(f.shown("voice_hitl_confirm_card"));
                    shoot(f, "confirm");
                    // Answers the pending question with no. The command started above is still
                    // waiting for it and should finish before the fixture is destroyed.
                    f.state().resolvePendingHitl(false);
                }
                {
                    Fixture f(Engine::system, true);
                    f.c().read(localeProvider).setLocale(language);
                    f.addTool("todolist_query_items", ToolPermissionLevel::readOnly);
                    f.addTool("dashboard_query_stats", ToolPermissionLevel::readOnly);
                    f.http.queueResponses(
                        {toolCallAnswer({"todolist_query_items", "dashboard_query_stats"}),
                         textAnswer(
                             zh ? QStringLiteral(
                                      "今天还有 **3 件** 待办：\n- 买牛奶\n- 写周报\n- ** 18:00 ** 健身")
                                : QStringLiteral("You have **3 tasks** left today:\n- Buy milk\n- Weekly "
                                                 "report\n- Gym at ** 18:00 **"))});
                    f.open();
                    QTRY_VERIFY(f.state().listening());
                    f.recognizer.sendResult(
                        zh ? QStringLiteral("今天还有什么事") : QStringLiteral("what is left today"), true);
                    QTRY_VERIFY(f.shown("voice_agent_reply_card"));
                    shoot(f, "reply");
                }
                {
                    Fixture f(Engine::system, true);
                    f.c().read(localeProvider).setLocale(language);
                    f.http.queueResponses({textAnswer(
                        zh ? QStringLiteral("明天上午十点和设计团队开会，讨论首页改版。")
                           : QStringLiteral("Meet the design team at 10 am tomorrow about the home page."))});
                    f.open();
                    QTRY_VERIFY(f.state().listening());
                    // Hands over the spoken text directly instead of going through the recognizer,
                    // and waits until the refined answer has been processed.
                    waitForTask(
                        f.state().handleVoiceFinished(zh ? "嗯明天上午十点那个和设计团队开个会讨论一下首页"
                                                         : "uh tomorrow ten am meet design team home page"));
                    QTRY_VERIFY(f.shown("voice_refine_card"));
                    shoot(f, "refine");
                }
                {
                    // This engine leads to the setup card with the fakes left as they are, so
                    // nothing has to be switched off first.
                    Fixture f(Engine::offline);
                    f.c().read(localeProvider).setLocale(language);
                    f.open();
                    QTRY_VERIFY(f.shown("voice_setup_card"));
                    shoot(f, "setup");
                }
            }
        // The style sheet belongs to the application and outlives the fixtures, so it is cleared
        // for the tests that run afterwards.
        qApp->setStyleSheet(QString());
    }

    /// With KV_SCREENSHOT_DIR set: the orb's pulse recorded frame by frame (values and PNG frames);
    /// it turns every 1400 ms.
    void pulseRhythm() {
        const QString dir = qEnvironmentVariable("KV_SCREENSHOT_DIR");
        if (dir.isEmpty()) QSKIP("the pulse is recorded on request");
        // Switched off for the recording and on again after the loop, so that the pulse is
        // measured as it runs outside automated tests.
        AutomatedTestRun::setActive(false);
        Fixture f(Engine::streaming);
        f.c().read(timeScaleProvider).setFactor(1.0);
        f.open();
        QTRY_VERIFY(f.state().listening());
        QElapsedTimer clock;
        clock.start();
        QList<QPair<qint64, double>> samples;
        int frame = 0;
        // Three turns of 1400 ms take 4200 ms, so this span is just long enough to see several of
        // them.
        while (clock.elapsed() < 4300) {
            QTest::qWait(20);
            samples << qMakePair(clock.elapsed(), f.sheet->pulseValue());
            // Saves the first sample and then one in five, as grabbing and writing a picture takes
            // time and would thin out the samples. The time is padded to five digits, 105 ms
            // giving voice_orb_00105.png, so that the files sort in the order they were taken.
            if (frame++ % 5 == 0)
                f.orb()->grab().save(QStringLiteral("%1/voice_orb_%2.png")
                                         .arg(dir)
                                         .arg(samples.last().first, 5, 10, QChar(u'0')));
        }
        AutomatedTestRun::setActive(true);
        QFile log(dir + QStringLiteral("/voice_orb_pulse.txt"));
        QVERIFY(log.open(QIODevice::WriteOnly));
        QList<qint64> turns; // where the value changes direction
        // A sample is judged against both neighbours, so the first and the last are left out, from
        // the log as well.
        for (int i = 1; i + 1 < samples.size(); ++i) {
            log.write(QByteArray::number(samples[i].first) + ' ' +
                      QByteArray::number(samples[i].second, 'f', 3) + '\n');
            const double a = samples[i - 1].second, b = samples[i].second, c = samples[i + 1].second;
            // A peak is no lower than the sample before it, higher than the one after it and above
            // 0.95; a trough mirrors this below 0.05. One strict and one loose comparison make a
            // flat top count once: of 0.98, 0.98, 0.97 only the second value qualifies. The limits
            // keep small wobbles in mid-course from passing as turns.
            if ((b >= a && b > c && b > 0.95) || (b <= a && b < c && b < 0.05)) turns << samples[i].first;
        }
        // Two turns are the least that give a gap to measure. With fewer, the loop below would
        // check nothing and pass.
        QVERIFY2(turns.size() >= 2, "the pulse did not turn");
        for (int i = 1; i < turns.size(); ++i) {
            const qint64 gap = turns[i] - turns[i - 1];
            // Turns at 1420 and 2810 ms give a gap of 1390, which is accepted. The margin allows
            // for the sampling step and a busy machine, yet it still catches a missed turn, whose
            // gap would be about 2800.
            QVERIFY2(gap > 1250 && gap < 1600, qPrintable(QString::number(gap)));
        }
    }
};

// Supplies main() with the application object the widgets need. The moc output is included after
// it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestVoiceControlSheet)
#include "tst_voice_control_sheet.moc"
