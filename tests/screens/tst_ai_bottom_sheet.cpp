// The AI bottom sheet on screen: its width bounds and resize strips with the stored width, closing
// by drag and Escape, the input card (Enter, Shift+Enter, picks, chips, send and stop), the model
// choice with the settings dialog, the keyboard path through the sheet, the conversation (empty
// state, bubbles, reasoning, attachments, action bars during a turn) and the history list.

#include "core/ai_sheet_geometry.h"
#include "core/pellum_ai_sheet_state.h"
#include "core/text_scale.h"
#include "core/theme_data.h"
#include "models/deployment_settings.h"
#include "platform/async.h"
#include "platform/bottom_sheet.h"
#include "platform/preference_store.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/markdown/widgets/kalmo_markdown_image.h"
#include "plugins/markdown/widgets/kalmo_markdown_view.h"
#include "providers/ai_config_provider.h"
#include "providers/ai_mode_provider.h"
#include "providers/ai_session_provider.h"
#include "providers/font_settings_provider.h"
#include "providers/locale_provider.h"
#include "providers/markdown_provider.h"
#include "providers/shared_preferences_provider.h"
#include "providers/workspace_provider.h"
#include "screens/ai_bottom_sheet.h"
#include "screens/ai_settings_dialog.h"
#include "screens/ai_sheet_conversation_view.h"
#include "services/agent/tool_registry.h"
#include "services/ai_attachment_service.h"
#include "support/accessibility_events.h"
#include "support/agent_fakes.h"
#include "support/ai_test_env.h"
#include "support/event_watch.h"
#include "support/screenshot_theme.h"
#include "support/task_store_env.h"
#include "support/test_env.h"
#include "utils/split_thinking_content.h"
#include "widgets/accessible_roles.h"
#include "widgets/ai_answer_view.h"
#include "widgets/attachment_file_dialog_picker.h"
#include "widgets/windowed_row_list.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <array>
#include <cmath>

using namespace kv;
using namespace kv::test;

namespace {

/// A picker that answers what the test queued (none: cancelled) or throws.
class QueuedPicker : public AttachmentFilePicker {
public:
    // Answers are handed out first in, first out, one per call. An entry that is itself null
    // stands for a cancelled dialog, and so does an empty list, so a test that queues nothing sees
    // cancelled picks rather than a crash.
    QList<std::optional<PickedFile>> answers;
    // Checked before the queue is touched, so answers queued before a failing pick are still there
    // afterwards. The flag stays set until the test clears it.
    bool fail = false;
    // Being a coroutine, it does not throw into the caller's call expression: the error is kept in
    // the task and comes out where the task is awaited. That is the path a broken dialog takes to
    // the sheet's own error handling.
    QCoro::Task<std::optional<PickedFile>> pickFile(Request) override {
        if (fail) throw std::runtime_error("dialog broke");
        // The queue is read after this wait, not before it, so the answer comes back to the sheet
        // the way a dialog's would: later than the call that asked for it.
        co_await delay(0);
        if (answers.isEmpty()) co_return std::nullopt;
        co_return answers.takeFirst();
    }
};

// The order of the members matters, because they are destroyed from the last to the first. The
// server goes first, then the window with any sheet still inside it, then the two time scales,
// then the container those widgets read, and last the storage sandbox. Moving the window above the
// container would leave widgets alive with nothing to read from.
struct Fixture {
    SecureStorageSandbox box;
    TestContainer c;
    // The window runs on a scale of 0.0 while the messenger gets a scale of its own at 1.0, so its
    // bars are not sped up along with the sheet. Both are handed out by address and so must live
    // as long as the window.
    TimeScale scale{0.0};
    TimeScale barScale{1.0};
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ScaffoldMessenger* messenger = nullptr;
    LocalHttpServer server;
    // A plain pointer kept beside the owner's, so that a test can go on queueing answers after the
    // constructor has given the picker to the container. It must not be deleted here, nor used
    // once the container is gone.
    QueuedPicker* picker = new QueuedPicker; // the container's

    /// `dataFolder`: where the preferences (and the stores beside them) and the notes are kept, so
    /// that a second fixture on it is the program started again; none: in memory and a temporary
    /// folder.
    explicit Fixture(int width = 1500, const QString& language = QStringLiteral("zh"),
                     const QString& dataFolder = {})
        : c(dataFolder.isEmpty() ? QString() : QDir(dataFolder).filePath(QStringLiteral("prefs.json"))) {
        // With a data folder, the notes live in a subfolder of it and the preferences in a file
        // next to that. The workspace is replaced before anything below reads it, so the note
        // store starts on this folder rather than on the temporary one.
        if (!dataFolder.isEmpty()) {
            const QString notes = QDir(dataFolder).filePath(QStringLiteral("notes"));
            QDir().mkpath(notes);
            c->overrideWithValue(workspaceProvider, std::make_unique<WorkspaceNotifier>(notes));
        }
        // The language comes first, and the configuration is loaded to its end before it is
        // replaced below. A load still under way could otherwise finish after the update and put
        // back what was stored.
        c->read(localeProvider).setLocale(language);
        waitForTask(c->read(aiConfigProvider).ensureLoaded());
        // The server has to be listening before the configuration is made from it in the next
        // step. Without a server no later check would mean anything, so the whole run ends here
        // rather than one test.
        if (!server.start()) qFatal("no local server");
        waitForTask(c->read(aiConfigProvider).updateConfig(localConfig(server, "k")));
        // Ownership passes to the container at this point. The override has to be in place before
        // the sheet asks for a picker, or the platform's file dialog would be used.
        c->overrideWithValue(attachmentFilePickerProvider, std::unique_ptr<AttachmentFilePicker>(picker));
        window->resize(width, 720);
        TimeScale::attach(window.get(), &scale);
        messenger = new ScaffoldMessenger(window.get(), &barScale);
        // The key is shared by the whole program, so each new fixture points it at its own
        // messenger. That is why a failure reported through another container still shows up in
        // this fixture's messenger.
        rootScaffoldMessengerKey.attach(messenger);
        window->show();
        // Focus and key tests need an active window, since Qt gives the keyboard to widgets of the
        // active window alone. The result of the wait is dropped on purpose: tests that depend on
        // focus check it themselves.
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window.get());
    }

    // Starts the sheet without waiting for it to close, as the task ends with the sheet. The
    // lookup follows at once, so the sheet must have been built before that task first pauses. It
    // returns the first sheet found in the window, so a test that reopens has to wait until the
    // old one is deleted. Null means none was built.
    PellumAiBottomSheet* open() {
        fireAndForget(showKalmoAiBottomSheet(*c, window.get()));
        auto sheet = window->findChild<PellumAiBottomSheet*>();
        // One short turn of the event loop lets posted layout and show events run before a test
        // measures anything.
        if (sheet) QTest::qWait(1);
        return sheet;
    }
    PreferenceStore& prefs() { return c->read(sharedPreferencesProvider); }
    // Empty as long as no width was written, which the tests use to tell "nothing stored" from
    // "the default was stored".
    std::optional<double> storedWidth() { return prefs().getDouble(PellumAiBottomSheet::kWidthKey); }
};

// Finds by object name whether or not the control is visible, unlike shown() further down. A
// missing name gives a warning and null. Most callers use the result straight away, so the warning
// is the last thing the log says about which name was wrong.
template <typename T = QWidget> T* key(QWidget* root, const QString& name) {
    T* w = root->findChild<T*>(name);
    if (!w) qWarning("no control %s", qPrintable(name));
    return w;
}

// Measures the container inside the sheet rather than the sheet widget, since the container is
// what takes the computed and the dragged width.
int sheetWidth(PellumAiBottomSheet* sheet) {
    return sheet->findChild<QWidget*>("kalmo_ai_sheet_container")->width();
}

/// A press at the middle of `w`, moves by `dx`/`dy` in `steps` 16 ms apart, and a release.
void drag(QWidget* w, int dx, int dy, int steps = 5, bool release = true) {
    // The drag is planned in global coordinates and turned into local ones again for each event.
    // The resize strips move as the sheet grows, so a local position worked out once would drift
    // away from the pointer and the drag would feed back on itself.
    const QPoint local = w->rect().center();
    const QPoint start = w->mapToGlobal(local);
    // Static, so time runs on from one drag to the next and no two events share a timestamp. Code
    // that derives a speed from the timestamps thus sees plausible values: 20 px in 20 steps is 1
    // px per 16 ms, about 60 px a second, while 400 px in 5 steps is 80 px per 16 ms, 5,000 px a
    // second.
    static quint64 clock = 1000;
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
        QMouseEvent e(type, w->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
        e.setTimestamp(clock += 16);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // Multiplying before dividing keeps the whole numbers exact at the end: 50 px in 5 steps gives
    // 10, 20, 30, 40, 50, and the last move lands on the full distance whatever the rounding on
    // the way.
    for (int i = 1; i <= steps; ++i)
        send(QEvent::MouseMove, start + QPoint(dx * i / steps, dy * i / steps), Qt::LeftButton);
    // Without the release the button stays down, which leaves the widget in the middle of its drag
    // for the caller to look at or to cancel.
    if (release) send(QEvent::MouseButtonRelease, start + QPoint(dx, dy), Qt::NoButton);
}

/// The one widget named `name` that is shown under `root` (rows that scrolled away or were
/// replaced may linger hidden until they are deleted).
template <typename T = QWidget> T* shown(QWidget* root, const QString& name) {
    // Visibility is taken relative to `root`, so the search still works when the window itself is
    // not shown. Several widgets may carry the same name for a while, and the first visible one
    // wins.
    for (T* w : root->findChildren<T*>(name))
        if (w->isVisibleTo(root)) return w;
    // Null is an ordinary answer here, without a warning, because tests also use this to check
    // that something is not shown and poll with it until it appears.
    return nullptr;
}

/// What the widget `name` under `root` shows: a markdown view's content, a label's or a button's
/// text; null while none is shown (a turn that goes on rebuilds its rows).
QString shownText(QWidget* root, const QString& name) {
    // A null widget passes through the three casts unharmed and ends at the empty string below, so
    // this can be polled while rows are being rebuilt.
    QWidget* w = shown(root, name);
    if (auto* view = dynamic_cast<AiAnswerView*>(w)) return view->text();
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    return {};
}

/// The opacity of the shown widget `name` under `root`; -1 while none with an opacity is shown.
qreal opacityOf(QWidget* root, const QString& name) {
    QWidget* w = shown(root, name);
    auto* fade = w ? qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect()) : nullptr;
    // -1 lies outside the range of an opacity, which runs from 0 to 1, so "no such widget" or "no
    // effect on it" cannot be mistaken for a fully faded one.
    return fade ? fade->opacity() : -1;
}

/// Stored sessions as the session store writes them: one session "session_1" holding `messages`.
QString storedSession(const Json& messages) {
    // The timestamps carry no zone and are fixed, so the stored text is the same on each run.
    // `messages` goes in as it is, which lets a test store messages whose fields cannot be read.
    const Json session{{"id", "session_1"},          {"title", "旧会话"}, {"createdAt", "2026-01-01T10:00:00.000"},
                       {"updatedAt", "2026-01-01T10:00:00.000"}, {"messages", messages}};
    return QString::fromStdString(Json::array({session}).dump());
}

// One event of a streamed chat reply: a "data: " line with the JSON and a blank line that ends the
// event. For "好" the payload is {"choices":[{"delta":{"content":"好"}}]}. Without the blank line a
// reader of the stream would go on waiting for the rest of the event. The content has to be whole
// UTF-8 characters.
QByteArray sse(const char* content) {
    const Json payload{{"choices", Json::array({Json{{"delta", Json{{"content", content}}}}})}};
    return "data: " + QByteArray::fromStdString(payload.dump()) + "\n\n";
}

/// Fake notes tools behind the sheet's agent, and model replies for the local server.
struct AgentScript {
    // Shared with the registry, so the test can read how often a tool ran while the agent is using
    // the same object.
    std::shared_ptr<FakeTool> write;
    std::shared_ptr<FakeTool> remove;
    // The tokens handed back for undoing, in the order the undos ran. An empty list therefore
    // means nothing was undone.
    QStringList undone;

    // Has to be made before the sheet is opened and a message sent, since it swaps the tool
    // registry and turns on agent mode. The rollback functions hold a pointer to this object, so
    // it must stay where it is for as long as an undo can run. With the default level a write asks
    // for approval first; with `idempotentWrite` it runs without a card.
    explicit AgentScript(Fixture& f, ToolPermissionLevel writeLevel = ToolPermissionLevel::destructiveWrite) {
        write =
            std::make_shared<FakeTool>("markdown_write_document", writeLevel, QStringLiteral("写入笔记。"));
        remove = std::make_shared<FakeTool>("markdown_delete_note", ToolPermissionLevel::destructiveWrite,
                                            QStringLiteral("删除指定的笔记。"));
        // The second argument of the result is the undo token. "w1" for a write and "d1" for a
        // delete let a test see from `undone` which of the two calls was taken back.
        write->behaviour = [](const Json&) {
            return ToolExecutionResult::ok(Json{{"message", "ok"}}, QStringLiteral("w1"));
        };
        remove->behaviour = [](const Json&) {
            return ToolExecutionResult::ok(Json{{"message", "ok"}}, QStringLiteral("d1"));
        };
        // Both tools record into the same list, and true reports the rollback as done, so the
        // sheet counts the action as undone.
        for (const auto& tool : {write, remove})
            tool->onRollback = [this](const QString& token) {
                undone << token;
                return true;
            };
        // A list of its own, copied into the functions below, so that a registry built later holds
        // the tools themselves and does not reach into this object.
        const auto tools = QList<std::shared_ptr<FakeTool>>{write, remove};
        // The registry is made anew inside the computed value whenever that value is worked out,
        // but from the same shared tools, so the execution counts survive a rebuild.
        f.c->overrideWith(toolRegistryProvider, [tools](Ref& ref) {
            return std::make_unique<Computed<ToolRegistry>>(ref.container(), [tools](Watch&) {
                ToolRegistry r;
                for (const auto& t : tools)
                    r.registerTool(t);
                return r;
            });
        });
        // In chat mode the sheet would ask for a streamed answer and offer no tools, so the
        // scripted replies below would not fit. The wait makes sure the mode is set before the
        // first message.
        waitForTask(f.c->read(aiModeProvider).setMode(AIMode::agent));
    }
    // The whole-message form of a chat reply, with "message" where a streamed piece has "delta".
    // The agent's turns in these tests are answered in this form, the plain chat turns with sse().
    static LocalHttpServer::Response reply(const Json& message) {
        return LocalHttpServer::Response{
            .body = QByteArray::fromStdString(
                Json{{"choices", Json::array({Json{{"message", message}}})}}.dump())};
    }
    // All the calls go into a single assistant message, so one reply can ask for several tools and
    // the approvals follow one another within the same turn. Each entry is the call's id, the
    // tool's name and the arguments. The arguments are JSON written as text, as the chat format
    // wants them, not a nested object.
    static LocalHttpServer::Response calls(const QList<std::array<const char*, 3>>& calls) {
        Json list = Json::array();
        for (const auto& c : calls)
            list.push_back(Json{
                {"id", c[0]}, {"type", "function"}, {"function", {{"name", c[1]}, {"arguments", c[2]}}}});
        return reply(Json{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", list}});
    }
    // A reply without tool calls, which is what lets the agent's loop finish its turn.
    static LocalHttpServer::Response text(const char* content) {
        return reply(Json{{"role", "assistant"}, {"content", content}});
    }
};

} // namespace

// Qt Test runs the private slots one by one, and a slot with a partner ending in _data runs once
// per row of it. Tests that need a sheet build their own Fixture, so sessions, settings and server
// replies do not leak between them. What is shared by the process is the clipboard, the
// application's style sheet, the messenger key and the clock in drag(), so tests that touch the
// first two clear them.
class TestAiBottomSheet : public QObject {
    Q_OBJECT
private slots:
    // The rows fit three rules. The default is 64 % of the window held between 640 and 900: 1100
    // gives 704, 1000 gives 640, and 1500 would give 960 but stops at 900. The maximum is the
    // window less 48, at most 1160: 1000 gives 952, and 1250 would give 1202 but stops at 1160.
    // The minimum stays 520.
    void widthBounds_data() {
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("defaultWidth");
        QTest::addColumn<double>("maxWidth");
        QTest::addColumn<double>("minWidth");
        // 721 is the narrowest window these bounds are tried for. At 720 and below the sheet takes
        // the full width instead, which narrowWindowsGetAFullWidthSheetWithoutHandles covers.
        QTest::newRow("721") << 721.0 << 640.0 << 673.0 << 520.0;
        QTest::newRow("1000") << 1000.0 << 640.0 << 952.0 << 520.0;
        QTest::newRow("1100") << 1100.0 << 704.0 << 1052.0 << 520.0;
        QTest::newRow("1250") << 1250.0 << 800.0 << 1160.0 << 520.0;
        QTest::newRow("1500") << 1500.0 << 900.0 << 1160.0 << 520.0;
    }
    void widthBounds() {
        QFETCH(double, window);
        QFETCH(double, defaultWidth);
        QFETCH(double, maxWidth);
        QFETCH(double, minWidth);
        const AiSheetWidthBounds b = computeAiSheetWidthBounds(window);
        QCOMPARE(b.defaultWidth, defaultWidth);
        QCOMPARE(b.maxWidth, maxWidth);
        QCOMPARE(b.minWidth, minWidth);
    }

    // The user's bubble takes 80 % of the room and the assistant's 92 %. At 1000 that is 800 and
    // 920. At 300 it would be 240 and 276, so the floors of 260 and 280 apply; at 1200 it would be
    // 960 and 1104, so the ceilings of 880 and 980 do. With no width known, the values are those
    // of 600.
    void bubbleWidths_data() {
        QTest::addColumn<double>("available");
        QTest::addColumn<double>("user");
        QTest::addColumn<double>("assistant");
        QTest::newRow("unbounded") << 0.0 << 480.0 << 552.0;
        QTest::newRow("narrow: the floors") << 300.0 << 260.0 << 280.0;
        QTest::newRow("shares") << 1000.0 << 800.0 << 920.0;
        QTest::newRow("wide: the ceilings") << 1200.0 << 880.0 << 980.0;
    }
    void bubbleWidths() {
        QFETCH(double, available);
        QFETCH(double, user);
        QFETCH(double, assistant);
        // The second argument picks whose bubble is measured: true for the user's, false for the
        // assistant's.
        QCOMPARE(aiSheetBubbleMaxWidth(available, true), user);
        QCOMPARE(aiSheetBubbleMaxWidth(available, false), assistant);
    }

    // The sheet is centred, so moving one edge by a distance changes the width by twice that
    // distance, whichever strip is used. The numbers below follow from this: start at 900, then 50
    // px outwards gives 1000.
    void resizeStripsChangeAndStoreTheWidth() {
        Fixture f(1500);
        PellumAiBottomSheet* sheet = f.open();
        QVERIFY(sheet);
        QCOMPARE(sheetWidth(sheet), 900);
        auto right = key(sheet, "kalmo_ai_resize_handle_right");
        auto left = key(sheet, "kalmo_ai_resize_handle_left");
        QVERIFY(right->isVisible() && left->isVisible());
        QCOMPARE(right->cursor().shape(), Qt::SizeHorCursor);
        QCOMPARE(right->width(), 12);

        // The button is left down, which shows the two halves of a resize apart: the width follows
        // the pointer at once, while the preference is written at the end.
        drag(right, 50, 0, 5, false);
        QVERIFY(sheet->isResizing());
        QCOMPARE(sheetWidth(sheet), 1000);
        QVERIFY(!f.storedWidth()); // written only when the drag ends
        // The helper sends a new press and a move of no length before the release, so the width
        // stays at the 1000 it had reached and it is that value which gets stored.
        drag(right, 0, 0, 1); // release
        QCOMPARE(f.storedWidth(), std::optional<double>(1000));

        // 400 px would make 1000 + 800 = 1800, which stops at the maximum of 1160 for this window.
        // The next drag counts from the 1160 actually shown, not from 1800: 200 px inwards takes
        // off 400 and leaves 760.
        drag(right, 400, 0);
        QCOMPARE(sheetWidth(sheet), 1160);
        QCOMPARE(f.storedWidth(), std::optional<double>(1160));
        drag(right, -200, 0);
        QCOMPARE(sheetWidth(sheet), 760);
        // On the left strip a negative distance points outwards, so 30 px adds 60 to the 760.
        drag(left, -30, 0);
        QCOMPARE(sheetWidth(sheet), 820);
        QCOMPARE(f.storedWidth(), std::optional<double>(820));
    }

    // The conversation's scroll bar lies under the right resize strip: a press on the bar scrolls
    // the conversation (the ordinary pointer shows there) and resizes nothing, while the strip
    // above and below the list still resizes the sheet.
    void theScrollBarUnderTheResizeStripTakesThePointer() {
        Fixture f(1500);
        auto& sessions = f.c->read(aiSessionProvider);
        // Thirty exchanges with long answers give a list many pages high. The bar is then shown,
        // and its handle is short enough to leave a stretch of track below it.
        for (int i = 0; i < 30; ++i) {
            sessions.addMessageToActive("user", QStringLiteral("问题 %1").arg(i));
            sessions.addMessageToActive("assistant", QStringLiteral("一段回答。").repeated(60));
        }
        PellumAiBottomSheet* sheet = f.open();
        QVERIFY(sheet);
        WindowedRowList* list = sheet->conversation()->messageList();
        QScrollBar* bar = list->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible() && bar->maximum() > 2 * bar->pageStep());
        auto* right = key(sheet, "kalmo_ai_resize_handle_right");
        QWidget* top = f.window.get();
        // Once the sheet has risen into place (the list keeps its end in view meanwhile).
        QTRY_VERIFY(bar->mapTo(top, QPoint(0, bar->height())).y() <= top->height());
        // At the start of the range the handle sits at the top of the bar, so the point chosen
        // below it lies on free track, and a click there has somewhere to scroll to.
        bar->setValue(0);
        // The option is filled in by hand because the scroll bar's own method for it is protected.
        // The style needs the range, the position and the page step to work out where the handle
        // is drawn; with one of them missing the handle's rectangle would be wrong and the click
        // might hit the handle.
        QStyleOptionSlider o;
        o.initFrom(bar);
        o.orientation = bar->orientation();
        o.minimum = bar->minimum();
        o.maximum = bar->maximum();
        o.sliderPosition = o.sliderValue = bar->value();
        o.pageStep = bar->pageStep();
        const QRect thumb = bar->style()->subControlRect(QStyle::CC_ScrollBar, &o, QStyle::SC_ScrollBarSlider, bar);
        // On the track below the handle.
        const QPoint track = bar->mapTo(top, QPoint(bar->width() / 2, std::min(thumb.bottom() + 30, bar->height() - 20)));
        // The strip, not the bar, is the topmost widget at this point. So the mouse reaches the
        // strip first, and the scrolling below shows that the strip lets the bar have it.
        QCOMPARE(top->childAt(track), right);
        const int width = sheetWidth(sheet);
        // Mouse events are sent to the window rather than to a widget, so Qt itself finds the
        // receiver as it does for a real pointer. Sending them straight to the bar would bypass
        // the very overlap under test.
        QWindow* window = top->windowHandle();
        QTest::mouseMove(window, track);
        QTRY_COMPARE(right->cursor().shape(), Qt::ArrowCursor);
        QTest::mouseClick(window, Qt::LeftButton, {}, track);
        // A click on the track pages down from 0. The checks after it make sure that the same
        // click did not also start a resize or write a width.
        QTRY_VERIFY(bar->value() > 0);
        QCOMPARE(sheetWidth(sheet), width);
        QVERIFY(!sheet->isResizing());
        QVERIFY(!f.storedWidth());
        // Where no bar lies beneath, the strip resizes.
        const QPoint strip = right->mapTo(top, QPoint(6, 4));
        // Guards the choice of the point: 6 px across is the middle of the 12 px strip, and 4 px
        // down must lie above the list. Otherwise the drag below would test the bar again.
        QVERIFY(!list->rect().contains(list->mapFrom(top, strip)));
        QTest::mouseMove(window, strip);
        QTRY_COMPARE(right->cursor().shape(), Qt::SizeHorCursor);
        QTest::mousePress(window, Qt::LeftButton, {}, strip);
        // Five moves of 10 px carry the strip 50 px outwards, which adds 100 to the width. The
        // strip holds the mouse from the press on, so it goes on receiving the moves while it
        // shifts with the edge of the sheet.
        for (int k = 1; k <= 5; ++k)
            QTest::mouseMove(window, strip + QPoint(10 * k, 0));
        QTest::mouseRelease(window, Qt::LeftButton, {}, strip + QPoint(50, 0));
        QCOMPARE(sheetWidth(sheet), width + 100);
        QCOMPARE(f.storedWidth(), std::optional<double>(width + 100));
    }

    // The stored width is what the person chose and the shown width is that value cut to the
    // window. 1100 fits a 1500 window, but 1000 allows at most 952. Writing the 952 back would
    // lose the 1100 for a wider window later.
    void storedWidthFollowsTheWindowWithoutBeingRewritten() {
        Fixture f(1500);
        (void)f.prefs().setDouble(PellumAiBottomSheet::kWidthKey, 1100);
        PellumAiBottomSheet* sheet = f.open();
        QCOMPARE(sheetWidth(sheet), 1100);
        f.window->resize(1000, 720);
        QTRY_COMPARE(sheetWidth(sheet), 952);
        QCOMPARE(f.storedWidth(), std::optional<double>(1100));
    }

    // A drag that never gets its release ends at once, goes back to the width it started from
    // and stores nothing; the sheet stays open and the next drag works as usual.
    void cancelledResizeStoresNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("grab taken") << "ungrab";
        QTest::newRow("escape") << "escape";
        QTest::newRow("another window activated") << "window";
    }
    void cancelledResizeStoresNothing() {
        QFETCH(QString, how);
        Fixture f(1500);
        PellumAiBottomSheet* sheet = f.open();
        QVERIFY(sheet);
        // A guarded pointer turns null when the sheet's frame is deleted, which is how this and
        // later tests tell an open sheet from a closed one without touching freed memory.
        QPointer<BottomSheet> frame = BottomSheet::of(sheet);
        auto right = key(sheet, "kalmo_ai_resize_handle_right");
        // Taken before the drag, so the strip's look can be compared: different while resizing,
        // the same again once the drag has ended.
        const QImage idle = right->grab().toImage();

        drag(right, 50, 0, 5, false);
        QVERIFY(sheet->isResizing());
        QCOMPARE(sheetWidth(sheet), 1000);
        QVERIFY(right->grab().toImage() != idle); // highlighted while resizing

        // Catches a close that has only begun. The frame may still exist while it slides away, so
        // a non-null pointer alone would not prove that the sheet stayed open.
        QSignalSpy closing(frame.data(), &BottomSheet::finished);
        // Declared outside the branch so that the second window stays up through the checks. Were
        // it deleted at the end of its branch, the sheet's window would become active again too
        // early.
        std::unique_ptr<QWidget> other;
        if (how == "ungrab") {
            // Qt sends this event to a widget that loses the mouse grab, and no release follows
            // it. Sending it by hand plays the case where something else takes the mouse in the
            // middle of a drag.
            QEvent ungrab(QEvent::UngrabMouse);
            QApplication::sendEvent(right, &ungrab);
        } else if (how == "escape") {
            // The key goes to the field, which holds the keyboard while the mouse drags the strip.
            // The same key closes the sheet when no drag is running, so the drag has to be asked
            // first.
            QTest::keyClick(key<QPlainTextEdit>(sheet, "kalmo_ai_input_field"), Qt::Key_Escape);
        } else {
            other = std::make_unique<QWidget>();
            other->resize(200, 100);
            other->show();
            other->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(other.get()));
        }
        // Back at the 900 it started from, not at the 1000 it had reached, and without the
        // highlight. With nothing stored, a sheet opened later would get its default too.
        QTRY_VERIFY(!sheet->isResizing());
        QCOMPARE(sheetWidth(sheet), 900);
        QCOMPARE(right->grab().toImage(), idle);
        QVERIFY(!f.storedWidth());
        QVERIFY(frame && closing.isEmpty()); // Escape ended the drag, not the sheet

        // A normal drag afterwards counts from 900, so 20 px gives 940, and it is stored. State
        // left over from the cancelled drag would show here as a wrong starting width.
        drag(right, 20, 0);
        QCOMPARE(sheetWidth(sheet), 940);
        QCOMPARE(f.storedWidth(), std::optional<double>(940));
    }

    void unusableStoredWidthOpensAtTheDefault_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("text") << 0;
        QTest::newRow("infinite") << 1;
        QTest::newRow("not a number") << 2;
    }
    void unusableStoredWidthOpensAtTheDefault() {
        QFETCH(int, kind);
        Fixture f(1500);
        // Text is written under a key that is read as a number. For the infinite row, cutting to
        // the bounds would give 1160 rather than the 900 expected below, so the value has to be
        // refused, not clamped. A value that is not a number compares false with everything and
        // would slip through a plain range check.
        if (kind == 0)
            (void)f.prefs().setString(PellumAiBottomSheet::kWidthKey, "abc");
        else
            (void)f.prefs().setDouble(PellumAiBottomSheet::kWidthKey,
                                      kind == 1 ? INFINITY : std::numeric_limits<double>::quiet_NaN());
        PellumAiBottomSheet* sheet = f.open();
        QCOMPARE(sheetWidth(sheet), 900);
    }

    void narrowWindowsGetAFullWidthSheetWithoutHandles_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("720") << 720;
        QTest::newRow("700") << 700;
    }
    // At 720 and below the stored 600 plays no part: the sheet is as wide as the window and as
    // high as its 720 px. The strips are still there but hidden, which is why they are looked up
    // with key(). The 600 must remain stored for a wider window.
    void narrowWindowsGetAFullWidthSheetWithoutHandles() {
        QFETCH(int, width);
        Fixture f(width);
        (void)f.prefs().setDouble(PellumAiBottomSheet::kWidthKey, 600);
        PellumAiBottomSheet* sheet = f.open();
        QCOMPARE(sheetWidth(sheet), width);
        QCOMPARE(sheet->height(), 720);
        QVERIFY(!key(sheet, "kalmo_ai_resize_handle_left")->isVisible());
        QVERIFY(!key(sheet, "kalmo_ai_resize_handle_right")->isVisible());
        QCOMPARE(f.storedWidth(), std::optional<double>(600));
    }

    void dragDownOrEscapeCloses_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("drag handle") << "kalmo_ai_drag_handle";
        QTest::newRow("header") << "kalmo_ai_header";
        QTest::newRow("escape") << "";
    }
    // The row's text is the name of the widget to drag, and an empty one stands for the Escape
    // key.
    void dragDownOrEscapeCloses() {
        QFETCH(QString, how);
        Fixture f(1500);
        PellumAiBottomSheet* sheet = f.open();
        QPointer<BottomSheet> frame = BottomSheet::of(sheet);
        QVERIFY(frame);
        if (how.isEmpty()) {
            QTest::keyClick(key<QPlainTextEdit>(sheet, "kalmo_ai_input_field"), Qt::Key_Escape);
        } else {
            // A short drag slides back.
            drag(key(sheet, how), 0, 20, 20);
            // 20 px at 1 px per step is both short and slow, so neither the distance nor the speed
            // asks for a close. No result is set, and the sheet has to come back to an offset of
            // 0.
            QVERIFY(!frame->result());
            QTRY_COMPARE(frame->dragOffset(), 0);
            // 400 px in five steps is far and fast, so the sheet closes however the two are
            // weighed. The frame is deleted once it has slid away, which the wait below looks for.
            drag(key(sheet, how), 0, 400);
        }
        QTRY_VERIFY(!frame);
    }

    // Opening the sheet is heard once, on its field: no other control of the sheet is said to
    // take the keyboard on the way. Closing it gives the keyboard back to the page.
    void openingIsHeardOnceOnTheField_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("Chinese") << "zh";
        QTest::newRow("English") << "en";
    }
    void openingIsHeardOnceOnTheField() {
        QFETCH(QString, language);
        Fixture f(1500, language);
        // Something on the page has to hold the keyboard before the sheet opens, so that there is
        // a place for it to return to.
        auto* page = new QLineEdit(f.window.get());
        page->setObjectName("page_field");
        page->show();
        page->setFocus();
        QTRY_VERIFY(page->hasFocus());
        // Listening starts after the page's field has taken the focus, so that focus event is not
        // counted among those of the opening.
        test::AccessibilityEvents heard;
        PellumAiBottomSheet* sheet = f.open();
        auto* field = key<QPlainTextEdit>(sheet, "kalmo_ai_input_field");
        QTRY_VERIFY(field->hasFocus());
        QTRY_VERIFY(heard.lastFocus() && heard.lastFocus()->object == field);
        // Lets focus events that are still queued arrive before the list is made. A second
        // announcement coming late would otherwise go unseen.
        QCoreApplication::processEvents();
        QStringList names;
        for (const auto& e : heard.of(QAccessible::Focus)) names << e.name;
        QCOMPARE(names, QStringList{field->accessibleName()});
        QCOMPARE(field->accessibleName(), language == "zh" ? QStringLiteral("向 AI 提问或探讨想法 (纯问答)...")
                                                   : QStringLiteral("Ask questions or discuss ideas (Chat only)..."));
        QPointer<BottomSheet> frame = BottomSheet::of(sheet);
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(!frame);
        QTRY_VERIFY(page->hasFocus());
    }

    // Tab from the field reaches an answer, and a reader hears what it says (a long one by its
    // beginning) rather than an unnamed control.
    void anAnswerReachedByKeysIsHeardByItsText_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("whole");
        QTest::newRow("Chinese") << "zh" << QStringLiteral("明天上午十点开会，记得带上预算表。") << true;
        QTest::newRow("English") << "en" << QStringLiteral("The meeting is at ten tomorrow; bring the budget.") << true;
        QTest::newRow("long") << "en" << QStringLiteral("A rather long answer sentence. ").repeated(30) << false;
    }
    void anAnswerReachedByKeysIsHeardByItsText() {
        QFETCH(QString, language);
        QFETCH(QString, answer);
        QFETCH(bool, whole);
        Fixture f(1500, language);
        // Messages are numbered from 0 within their session, and the widgets' names end in that
        // number: the question is 0 and its answer is `kalmo_ai_text_1`. The tests below rely on
        // the same numbering.
        auto& sessions = f.c->read(aiSessionProvider);
        sessions.addMessageToActive("user", "?");
        sessions.addMessageToActive("assistant", answer);
        PellumAiBottomSheet* sheet = f.open();
        auto* field = key<QPlainTextEdit>(sheet, "kalmo_ai_input_field");
        QTRY_VERIFY(field->hasFocus());
        AiAnswerView* view = nullptr;
        QTRY_VERIFY((view = shown<AiAnswerView>(sheet, "kalmo_ai_text_1")));
        // An answer is split into pieces that are built when they are needed. Tab can reach the
        // text only once its first piece exists and is visible.
        QTRY_VERIFY(view->pieceView(0) && view->pieceView(0)->isVisible());
        test::AccessibilityEvents heard;
        // The limit of 40 keeps a broken focus chain from looping without end; the check after the
        // loop then reports it. The focused widget is asked for anew each time, because the key
        // before has moved it.
        for (int i = 0; i < 40 && !view->isAncestorOf(QApplication::focusWidget()); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(view->isAncestorOf(QApplication::focusWidget()));
        QTRY_VERIFY(heard.lastFocus() && heard.lastFocus()->object == QApplication::focusWidget());
        const QString name = heard.lastFocusInterface()->text(QAccessible::Name);
        // Runs of blanks and line ends become single spaces, as a spoken text has no layout. The
        // long answer is built by repetition and ends in a space, which this drops as well.
        const QString spoken = answer.simplified();
        if (whole) {
            QCOMPARE(name, spoken);
        } else {
            // The name is a true beginning of the answer followed by an ellipsis. The answer is
            // 929 characters long once simplified, so the name must have between 41 and 463 of
            // them: enough to tell what it is, and well short of the whole.
            QVERIFY2(name.endsWith(QChar(0x2026)) && spoken.startsWith(name.chopped(1)), qPrintable(name));
            QVERIFY(name.size() > 40 && name.size() < spoken.size() / 2);
        }
    }

    // A question sent by keys without a key to send it with fails before any network: the failure
    // is heard once as it arrives, and what a reader reaches with Tab says why, in the person's
    // language alone.
    void aMissingKeyIsToldInThePersonsLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("official");
        QTest::addColumn<QString>("reason");
        QTest::newRow("own key, Chinese") << "zh" << false << "请先在「设置 - 模型助手」中配置您的 API Key 后使用";
        QTest::newRow("own key, English") << "en" << false
                                          << "Set up your API Key in “Settings - Model Assistant” first";
        QTest::newRow("official channel, Chinese") << "zh" << true << "官方通道未在此安装中提供";
        QTest::newRow("official channel, English") << "en" << true
                                                   << "Official channel not available in this installation";
    }
    void aMissingKeyIsToldInThePersonsLanguage() {
        QFETCH(QString, language);
        QFETCH(bool, official);
        QFETCH(QString, reason);
        // With a key built in, the question would go out to the network instead of failing
        // beforehand, so these rows mean nothing in such a build.
        if (official && !DeploymentSettings::officialChannelKey().isEmpty())
            QSKIP("this build carries the official channel's key");
        Fixture f(1500, language);
        // The address is under a domain name reserved as invalid, so even a request sent by
        // mistake could not reach a server. With an empty key the turn has to fail before that.
        waitForTask(f.c->read(aiConfigProvider).updateConfig(AIConfig{}.copyWith(
            {.apiKey = QString(), .baseUrl = "https://ai.example.invalid/v1", .useOfficialKey = official})));
        PellumAiBottomSheet* sheet = f.open();
        auto* field = key<QPlainTextEdit>(sheet, "kalmo_ai_input_field");
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("What is due today?"));
        // Listening starts after the typing, so that the events of the field's own text are left
        // out and those of the answer are caught.
        test::AccessibilityEvents alerted;
        QTest::keyClick(field, Qt::Key_Return);
        AiAnswerView* failure = nullptr;
        QTRY_VERIFY((failure = shown<AiAnswerView>(sheet, "kalmo_ai_text_1")));
        QTRY_VERIFY(!sheet->state().isGenerating());
        // The failure shows where the keyboard is not: it is told once, as an alert, while the
        // keyboard stays in the field.
        QCoreApplication::processEvents();
        QStringList alerts;
        // An arriving message is told to a reader as the showing of an object whose role is that
        // of an alert. Both are checked, since other objects are shown as well while the rows are
        // built.
        for (const auto& e : alerted.events()) {
            if (e.type != QAccessible::ObjectShow || !e.object) continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(e.object);
            if (a && a->role() == QAccessible::AlertMessage) alerts << e.name;
        }
        QCOMPARE(alerts.size(), 1);
        QVERIFY2(alerts.first().contains(reason), qPrintable(alerts.first()));
        // The alert must not take the keyboard with it: the person can go on typing where they
        // were.
        QCOMPARE(QApplication::focusWidget(), field);
        QTRY_VERIFY(failure->pieceView(0) && failure->pieceView(0)->isVisible());
        test::AccessibilityEvents heard;
        for (int i = 0; i < 40 && !failure->isAncestorOf(QApplication::focusWidget()); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(failure->isAncestorOf(QApplication::focusWidget()));
        QTRY_VERIFY(heard.lastFocus() && heard.lastFocus()->object == QApplication::focusWidget());
        const QString name = heard.lastFocusInterface()->text(QAccessible::Name);
        QVERIFY2(name.contains(reason), qPrintable(name));
        // Nothing of the other language: no CJK in English, no English sentence in Chinese.
        const bool zh = language == QLatin1String("zh");
        // Drops the part before the first colon and space, and keeps later colons as part of the
        // text. The checks on language look at what follows.
        const QString said = name.section(QStringLiteral(": "), 1, -1);
        // The range holds the Chinese characters and their punctuation. The curly quotes of the
        // English text lie below it and pass.
        for (const QChar c : said)
            if (!zh) QVERIFY2(c.unicode() < 0x2E80 || c.unicode() > 0x9FFF, qPrintable(name));
        if (zh) QVERIFY2(!said.contains(QStringLiteral("installation")), qPrintable(name));
    }

    // A question sent by keys: its answer arrives where the keyboard is not (the keyboard stays in
    // the field), and a reader is told it once, as an alert, when it is whole; not piece by piece.
    // An answer cut short by Stop is not told: the person stopped it.
    void anArrivingAnswerIsToldOnce_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("agent");
        QTest::newRow("Chinese, in pieces") << "zh" << QStringList{"明天上午", "十点开会，", "记得带上预算表。"}
                                            << QStringLiteral("明天上午十点开会，记得带上预算表。") << false;
        // What is told is plain speech: the asterisks go, the paragraph break becomes a space and
        // the list's dash is left out.
        QTest::newRow("English, with marks")
            << "en" << QStringList{"The meeting is **at ten**.\n\n", "- bring the budget"}
            << QStringLiteral("The meeting is at ten. bring the budget") << false;
        // The told text is the first 160 characters and an ellipsis. The sentence with its space
        // has 31 characters, so five of them make 155 and the cut falls inside the sixth, after "A
        // rat".
        QTest::newRow("English, long: cut")
            << "en" << QStringList{QStringLiteral("A rather long answer sentence. ").repeated(30)}
            << QStringLiteral("A rather long answer sentence. ").repeated(30).left(160).trimmed() + QChar(0x2026)
            << false;
        QTest::newRow("Chinese, the agent") << "zh" << QStringList{"已完成。"} << QStringLiteral("已完成。") << true;
    }
    void anArrivingAnswerIsToldOnce() {
        QFETCH(QString, language);
        QFETCH(QStringList, pieces);
        QFETCH(QString, told);
        QFETCH(bool, agent);
        Fixture f(1500, language);
        if (agent) {
            // In agent mode the answer comes as one whole message, not as a stream, so the pieces
            // are joined first.
            waitForTask(f.c->read(aiModeProvider).setMode(AIMode::agent));
            f.server.setResponse(LocalHttpServer::Response{
                .body = QByteArray::fromStdString(
                    Json{{"choices", Json::array({Json{{"message", {{"role", "assistant"}, {"content", pieces.join(QString()).toStdString()}}}}})}}
                        .dump())});
        } else {
            // One chunk per piece, so the answer grows in steps on screen. A reader that announced
            // each step would be caught by the exact comparison below.
            QList<LocalHttpServer::Chunk> chunks;
            for (const QString& p : pieces)
                chunks << LocalHttpServer::Chunk{sse(p.toUtf8().constData())};
            f.server.setResponse(LocalHttpServer::stream(chunks));
        }
        PellumAiBottomSheet* sheet = f.open();
        auto* field = key<QPlainTextEdit>(sheet, "kalmo_ai_input_field");
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("When is the meeting?"));
        test::AccessibilityEvents alerted;
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(shown<AiAnswerView>(sheet, "kalmo_ai_text_1"));
        QTRY_VERIFY(!sheet->state().isGenerating());
        // A few extra turns of the event loop after the answer is complete give a queued second
        // alert the chance to appear before the count.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QStringList alerts;
        for (const auto& e : alerted.events()) {
            if (e.type != QAccessible::ObjectShow || !e.object) continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(e.object);
            if (a && a->role() == QAccessible::AlertMessage) alerts << e.name;
        }
        QCOMPARE(alerts, QStringList{told});
        QCOMPARE(QApplication::focusWidget(), field);

        // Stopped while it streams: nothing is told.
        if (agent) return;
        // The stream is left open, so the turn cannot end by itself: when it ends, Stop has ended
        // it.
        f.server.setResponse(LocalHttpServer::stream({{sse("partial answer")}}, LocalHttpServer::Ending::KeepOpen));
        alerted.clear();
        QTest::keyClicks(field, QStringLiteral("again"));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(sheet->state().isGenerating());
        // Waits until part of the answer is there. Stopping earlier would leave nothing that could
        // be told, and the check would prove little.
        QTRY_COMPARE(sheet->state().liveAnswer(), QStringLiteral("partial answer"));
        sheet->state()._stopStreaming();
        QVERIFY(!sheet->state().isGenerating());
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // The partial answer is stored and its row shown, so show events do occur here. What must
        // be missing is one with the role of an alert.
        for (const auto& e : alerted.events()) {
            QAccessibleInterface* a = e.object ? QAccessible::queryAccessibleInterface(e.object) : nullptr;
            QVERIFY2(!(e.type == QAccessible::ObjectShow && a && a->role() == QAccessible::AlertMessage),
                     qPrintable(e.name));
        }
    }

    // Tab walks a conversation in reading order: each message's text, then its buttons (copy,
    // regenerate), then the next message; a reader hears the answer before what acts on it.
    void tabReadsAnAnswerBeforeItsButtons_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("streamed"); // the last answer arrives while the sheet is open
        QTest::newRow("Chinese") << "zh" << QStringLiteral("明天上午十点开会，记得带上预算表。") << false;
        QTest::newRow("English, paragraphs")
            << "en" << QStringLiteral("The meeting is at ten.\n\nBring the budget.\n\n- one\n- two") << false;
        QTest::newRow("Chinese, the last answer streamed") << "zh" << QStringLiteral("好的，已记下。") << true;
    }
    void tabReadsAnAnswerBeforeItsButtons() {
        QFETCH(QString, language);
        QFETCH(QString, answer);
        QFETCH(bool, streamed);
        Fixture f(1500, language);
        auto& sessions = f.c->read(aiSessionProvider);
        sessions.addMessageToActive("user", "?");
        sessions.addMessageToActive("assistant", answer);
        // Either way the conversation ends with messages 0 to 3, so one expected order serves both
        // cases. In the streamed case the last two come from the field and the server, which
        // checks that a live bubble turned into a stored message keeps its place in the Tab order.
        if (!streamed) {
            sessions.addMessageToActive("user", "again?");
            sessions.addMessageToActive("assistant", answer);
        }
        PellumAiBottomSheet* sheet = f.open();
        auto* field = key<QPlainTextEdit>(sheet, "kalmo_ai_input_field");
        QTRY_VERIFY(field->hasFocus());
        if (streamed) {
            f.server.setResponse(LocalHttpServer::stream({{sse(answer.toUtf8().constData())}}));
            QTest::keyClicks(field, "again?");
            QTest::keyClick(field, Qt::Key_Return);
            QTRY_VERIFY(!sheet->state().isGenerating());
            // The regenerate button of answer 3 belongs to a finished turn, so its showing means
            // that the row has changed from the live state to the stored one.
            QTRY_VERIFY(shown<QWidget>(sheet, "ai_regenerate_btn_3"));
        }
        // Both answers must have a visible first piece before the walk starts. A text that is not
        // built yet would simply be skipped by Tab and missing from the list.
        for (const char* name : {"kalmo_ai_text_1", "kalmo_ai_text_3"}) {
            AiAnswerView* view = nullptr;
            QTRY_VERIFY((view = shown<AiAnswerView>(sheet, name)));
            QTRY_VERIFY(view->pieceView(0) && view->pieceView(0)->isVisible());
        }
        // Each stop inside the conversation named by the message it belongs to: its text or one
        // of its buttons.
        QStringList walk;
        // The walk begins at the field and ends when the keyboard is back there. Forty steps are
        // the limit if it does not come back.
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* w = QApplication::focusWidget();
            if (!w || w == field) break;
            for (int m = 0; m < 4; ++m) {
                // The keyboard may rest on the text widget itself or on something inside it, so
                // both count as that message's text.
                QWidget* text = sheet->findChild<QWidget*>(QStringLiteral("kalmo_ai_text_%1").arg(m));
                if (text && (text == w || text->isAncestorOf(w))) {
                    // A text with several paragraphs can hold several stops. Neighbouring ones are
                    // folded into one entry, so the row with paragraphs expects the same list as
                    // the others. A return to a text after its buttons would still add an entry
                    // and fail.
                    if (walk.isEmpty() || walk.last() != QStringLiteral("text %1").arg(m))
                        walk << QStringLiteral("text %1").arg(m);
                } else if (w->objectName() == QStringLiteral("ai_copy_btn_%1").arg(m)) {
                    walk << QStringLiteral("copy %1").arg(m);
                } else if (w->objectName() == QStringLiteral("ai_regenerate_btn_%1").arg(m)) {
                    walk << QStringLiteral("regenerate %1").arg(m);
                }
            }
        }
        // The person's own messages offer a copy button and nothing else to stop at; answers offer
        // the text, then copy, then regenerate.
        QCOMPARE(walk, (QStringList{"copy 0", "text 1", "copy 1", "regenerate 1", "copy 2", "text 3", "copy 3",
                                    "regenerate 3"}));
    }

    void closedSheetKeepsTheDraftUntilSent() {
        Fixture f(1500);
        f.server.setResponse(LocalHttpServer::stream({{sse("好")}}));
        PellumAiBottomSheet* sheet = f.open();
        auto field = key<QPlainTextEdit>(sheet, "kalmo_ai_input_field");
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("half a question"));
        QPointer<BottomSheet> frame = BottomSheet::of(sheet);
        QTest::keyClick(field, Qt::Key_Escape);
        // The old sheet has to be deleted before the next is opened, because open() takes the
        // first sheet it finds in the window and that could be the closing one.
        QTRY_VERIFY(!frame);
        // Opened again: the draft is there, the caret after it, and sending clears it for good.
        sheet = f.open();
        field = key<QPlainTextEdit>(sheet, "kalmo_ai_input_field");
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(field->toPlainText(), QStringLiteral("half a question"));
        // Typed without moving the caret first, so the question mark ends up last only if the
        // caret was placed after the restored draft.
        QTest::keyClicks(field, QStringLiteral("?"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(f.c->read(aiSessionProvider).state().activeSession().messages.front().content(),
                 QStringLiteral("half a question?"));
        QTRY_VERIFY(!sheet->state().isGenerating());
        frame = BottomSheet::of(sheet);
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(!frame);
        sheet = f.open();
        QCOMPARE(key<QPlainTextEdit>(sheet, "kalmo_ai_input_field")->toPlainText(), QString());
    }

    void inputFieldSendsOnEnterAndBreaksOnShiftEnter() {
        Fixture f(1500);
        f.server.setResponse(LocalHttpServer::stream({{sse("好")}}));
        PellumAiBottomSheet* sheet = f.open();
        auto field = key<QPlainTextEdit>(sheet, "kalmo_ai_input_field");
        QTRY_VERIFY(field->hasFocus());
        auto send = key<QPushButton>(sheet, "kalmo_ai_send_button");
        // With an empty field there is nothing to send, so the button is off, and the first text
        // turns it on.
        QVERIFY(!send->isEnabled());
        // The height is measured empty and then compared as lines are added, so the test does not
        // depend on the font in use.
        const int oneLine = field->height();
        field->insertPlainText(QStringLiteral("第一行"));
        QVERIFY(send->isEnabled());
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        field->insertPlainText(QStringLiteral("第二行"));
        QVERIFY(field->height() > oneLine);
        // With the two lines typed before, eight more breaks make ten lines, well past the point
        // where the field stops growing. One more break must then leave the height as it is, and
        // the text scrolls inside the field.
        for (int i = 0; i < 8; ++i)
            QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        const int fiveLines = field->height();
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(field->height(), fiveLines);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->toPlainText(), QString());
        const AISession& s = f.c->read(aiSessionProvider).state().activeSession();
        // Nine line breaks followed the second line when it was sent. The stored message has none
        // of them, while the break between the two lines stays.
        QCOMPARE(s.messages.front().content(), QStringLiteral("第一行\n第二行"));
        // While the answer runs the button stops it.
        QTRY_VERIFY(!sheet->state().isGenerating());
        QCOMPARE(f.c->read(aiSessionProvider).state().activeSession().messages.back().content(), QStringLiteral("好"));
    }

    void sendButtonStopsARunningAnswer() {
        Fixture f(1500);
        // The server sends one piece and keeps the connection open, so the answer stays half done
        // until the person stops it.
        f.server.setResponse(LocalHttpServer::stream({{sse("一半")}}, LocalHttpServer::Ending::KeepOpen));
        PellumAiBottomSheet* sheet = f.open();
        auto field = key<QPlainTextEdit>(sheet, "kalmo_ai_input_field");
        field->insertPlainText(QStringLiteral("问"));
        auto send = key<QPushButton>(sheet, "kalmo_ai_send_button");
        QTest::mouseClick(send, Qt::LeftButton);
        QVERIFY(sheet->state().isGenerating());
        QCOMPARE(send->toolTip(), QStringLiteral("停止"));
        // Waits for the piece to arrive before stopping, since the text that has come so far is
        // what must be stored.
        QTRY_COMPARE(sheet->state().liveAnswer(), QStringLiteral("一半"));
        QTRY_VERIFY(key(sheet, "kalmo_ai_live_bubble")->isVisible());
        // The same button now stops. The turn is over as soon as the click returns, and the half
        // answer is already in the session by then, so neither check has to wait.
        QTest::mouseClick(send, Qt::LeftButton);
        QVERIFY(!sheet->state().isGenerating());
        QCOMPARE(f.c->read(aiSessionProvider).state().activeSession().messages.back().content(),
                 QStringLiteral("一半"));
        // The server sees the connection close, so Stop ends the request itself and does not
        // merely ignore what still comes in.
        QTRY_COMPARE(f.server.clientClosures(), 1);
    }

    void stopByKeyboardLeavesTheKeyboardInTheField() {
        Fixture f(1500);
        f.server.setResponse(LocalHttpServer::stream({{sse("一半")}}, LocalHttpServer::Ending::KeepOpen));
        PellumAiBottomSheet* sheet = f.open();
        auto field = key<QPlainTextEdit>(sheet, "kalmo_ai_input_field");
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, "q");
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(sheet->state().isGenerating());
        // Tab reaches the stop button; Space stops the answer.
        auto send = key<QPushButton>(sheet, "kalmo_ai_send_button");
        // At most eight Tabs, and the check after the loop reports it if the button was not
        // reached.
        for (int i = 0; i < 8 && QApplication::focusWidget() != send; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(send));
        QTRY_COMPARE(sheet->state().liveAnswer(), QStringLiteral("一半"));
        QTest::keyClick(send, Qt::Key_Space);
        QVERIFY(!sheet->state().isGenerating());
        // The keyboard is back in the field: a typed space is text, and no history opens.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
        // Sent to whatever has the keyboard, not to the field by name. Had the focus moved on to
        // the history button instead, this space would press it and open the list, which the last
        // check looks for.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClicks(QApplication::focusWidget(), "next");
        QCOMPARE(field->toPlainText(), QStringLiteral(" next"));
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A long answer streamed in 2,000-character pieces: the live bubble is built once and grows
    // in place, as tall as what it shows; the stored answer is the whole reply, shown at its end
    // (its row whole from the first frame after the turn) and at its start when scrolled there,
    // and copied whole.
    void longStreamedAnswerIsShownWhole_data() {
        // The first two columns shape the text and the third the pace. Together the rows cover a
        // text with no break to cut at, ordinary paragraphs, reasoning in front, and a reply so
        // quick that its live bubble may not be drawn at all.
        QTest::addColumn<bool>("paragraphs");
        QTest::addColumn<bool>("tagged");
        QTest::addColumn<bool>("paced"); ///< pauses between pieces, else all at once
        QTest::newRow("one paragraph without a line break") << false << false << true;
        QTest::newRow("paragraphs") << true << false << true;
        // Reasoning in a think block whose tags arrive cut in two, after blanks.
        QTest::newRow("paragraphs after a think block") << true << true << true;
        // Drawn once it has all come.
        QTest::newRow("paragraphs all at once") << true << false << false;
    }
    void longStreamedAnswerIsShownWhole() {
        QFETCH(bool, paragraphs);
        QFETCH(bool, tagged);
        QFETCH(bool, paced);
        Fixture f(1500);
        const QString sentence = QStringLiteral("The plan moves the review to Friday. 计划把评审挪到周五。");
        QString reply;
        // The tags are placed so that the 2,000-character pieces cut them. 1997 blanks leave 3
        // characters of the opening tag in the first piece and 4 in the second. With the 7 of that
        // tag and 19,994 of reasoning, the closing tag starts at 21,998, so 2 of its characters
        // are in the eleventh piece and 6 in the twelfth.
        if (tagged) {
            QString reasoning;
            while (reasoning.size() < 19994)
                reasoning += sentence;
            reasoning.truncate(19994);
            // "<think>" ends 4 characters into the second piece, "</think>" 6 into the twelfth.
            reply = QString(1997, u' ') + QStringLiteral("<think>") + reasoning + QStringLiteral("</think>");
        }
        // 150 pieces of 2,000 characters make an answer of 300,000. In the rows with paragraphs a
        // break opens each third piece but not the first, so a paragraph runs over about 6,000
        // characters.
        for (int i = 0; i < 150; ++i) {
            QString piece;
            while (piece.size() < 2000)
                piece +=
                    (paragraphs && i % 3 == 0 && piece.isEmpty() && i ? QStringLiteral("\n\n") : QString()) +
                    sentence;
            piece.truncate(2000);
            reply += piece;
        }
        QList<LocalHttpServer::Chunk> chunks;
        // The reply is cut by length alone, without regard to tags or paragraphs, as a network
        // would do it. `i` counts the pieces and places a pause before each tenth one.
        for (qsizetype at = 0, i = 0; at < reply.size(); at += 2000, ++i)
            // Pauses a frame or two long: slower than a reply coming down all at once (which is
            // drawn once it has come), so that the live bubble is drawn while it grows.
            chunks.push_back({sse(reply.mid(at, 2000).toUtf8().constData()), paced && i % 10 == 0 ? 30 : 0});
        f.server.setResponse(LocalHttpServer::stream(chunks));
        PellumAiBottomSheet* sheet = f.open();
        auto* view = sheet->findChild<AiSheetConversationView*>();
        QVERIFY(view);
        sheet->_sendMessage(QStringLiteral("讲个长故事"));
        // Set once the live row is seen at its full height while the answer runs. It is sampled,
        // so it proves that this happened, not that it held in each frame.
        bool liveSeenWhole = false;
        // Pieces of the live answer are built only at its end, which the list keeps in view:
        // never where the view was before the answer grew, nor where guessed heights placed it.
        // Looked at whenever the list is painted, after each frame's layout.
        QSet<int> built;
        QString builtAway;
        // Remembers the live answer's widget beyond the turn, to show later that the stored answer
        // is the same widget. It turns null if that widget is deleted.
        QPointer<AiAnswerView> liveAnswer;
        bool endFrameSeen = false;
        bool endShownInFirstFrame = false;
        // Called on paint events of the list's viewport, so it looks at frames as a person would
        // get them. Checks made from the test's own loop could fall between two frames and miss
        // one that was wrong.
        EventWatch paints(view->messageList()->viewport(), QEvent::Paint, [&] {
            // Catches the first frame painted after the turn has ended, and that one alone. A row
            // that is first placed with a guessed height and put right a frame later would fail
            // here.
            if (!sheet->state().isGenerating() && !endFrameSeen) {
                // The answer's row is placed whole, at the end of the list.
                endFrameSeen = true;
                QWidget* row = sheet->findChild<QWidget*>(QStringLiteral("kalmo_ai_message_1"));
                endShownInFirstFrame = row && row->height() == row->heightForWidth(row->width()) &&
                                       view->messageList()->isAtEnd();
            }
            auto* live = sheet->findChild<AiAnswerView*>(QStringLiteral("kalmo_ai_live_answer"));
            // The live answer has lost this name once the turn is over, so the last one found is
            // kept.
            if (live) liveAnswer = live;
            // A piece is noted the first time it is seen built. One that lies more than 16 from
            // the end at that moment was built for a place the list should not have been showing,
            // and is written down with its number for the failure message.
            for (int i = 0; live && i < live->pieceCount(); ++i)
                if (live->pieceView(i) && !built.contains(i)) {
                    built.insert(i);
                    if (i < live->pieceCount() - 16) builtAway += QStringLiteral(" %1 of %2").arg(i).arg(live->pieceCount());
                }
        });
        // The function runs at each poll and does two jobs: it samples the live row's height and
        // then reports whether the turn is over. The limit is well above the usual one because of
        // the length of the answer.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // While it streams, the live row is as tall as its content (never a clipped strip).
                if (QWidget* row = shown(sheet, "kalmo_ai_live_row"); row && row->height() > 200)
                    liveSeenWhole |= row->height() == row->heightForWidth(row->width());
                return !sheet->state().isGenerating();
            }(),
            20000);
        // Asked of the paced rows alone, since a reply that comes all at once may end before a
        // live bubble is drawn.
        if (paced) QVERIFY(liveSeenWhole);
        QVERIFY2(builtAway.isEmpty(), qPrintable(QStringLiteral("built away from the end:") + builtAway));
        // The session keeps the reply exactly as it came, with blanks, tags and reasoning.
        // Splitting is a matter of showing it.
        QCOMPARE(f.c->read(aiSessionProvider).state().activeSession().messages.back().content(), reply);
        QCOMPARE(view->builtLiveRows(), 1);
        // Each frame read only what arrived since the one before (and a tag's length before it).
        if (paced) QVERIFY(view->liveRedraws() > 2);
        // The reading grows with the length of the reply, not with its length times the number of
        // frames. With 300,000 characters and 20 redraws the limit is 300,120, whereas reading
        // everything again at each redraw would take millions.
        QVERIFY2(view->liveCharsRead() <= reply.size() + 6 * view->liveRedraws(),
                 qPrintable(QString::number(view->liveCharsRead())));

        // The answer shown is the stored one without its blanks at either end and its reasoning.
        const ThinkingSplit split = splitThinkingContent(reply, QString());
        QCOMPARE(split.thinking.isEmpty(), !tagged);
        reply = split.content;
        AiAnswerView* answer = nullptr;
        QTRY_VERIFY((answer = shown<AiAnswerView>(sheet, "kalmo_ai_text_1")));
        QCOMPARE(answer->text(), reply);
        QTRY_VERIFY(endFrameSeen);
        QVERIFY(endShownInFirstFrame);
        QCOMPARE(bool(shown(sheet, "ai_thinking_toggle_1")), tagged);
        QVERIFY(answer->pieceCount() > 10);
        // The end is on screen, laid out.
        const int last = answer->pieceCount() - 1;
        // A piece can exist and still lie outside the viewport. A region that is not empty shows
        // that part of it is really on screen.
        QTRY_VERIFY(answer->pieceView(last) && !answer->pieceView(last)->visibleRegion().isEmpty());
        // The content of the last piece has to be the tail of the answer, so nothing was lost at
        // the end when the text was split up.
        QVERIFY(reply.endsWith(answer->pieceView(last)->params().content));
        // Most of the answer waits until it is scrolled to (on a busy machine a frame drawn while
        // the list settles at the end may build a few pieces on the way); the start always waits,
        // which the row's old place at the end of the list showed while the finished turn moved it up.
        int builtPieces = 0;
        // Counts the pieces that have a widget. Building them all would make a long answer slow to
        // open, so fewer than half may exist while only its end has been shown.
        for (int i = 0; i < answer->pieceCount(); ++i)
            if (answer->pieceView(i)) ++builtPieces;
        QVERIFY2(builtPieces < answer->pieceCount() / 2,
                 qPrintable(QStringLiteral("%1 of %2 pieces built").arg(builtPieces).arg(answer->pieceCount())));
        QVERIFY(!answer->pieceView(0));
        // Built once: the user's question. The answer's row is the live bubble, which became the
        // stored message's in place, its answer laid out as it streamed.
        QCOMPARE(view->builtMessageRows(), 1);
        QCOMPARE(view->builtLiveRows(), 1);
        // A reply that comes all at once may end before any frame drew its live bubble; the
        // counts above already show its row was not built again.
        if (paced || liveAnswer) QCOMPARE(answer, liveAnswer.data());
        // The live row's name is gone because the row now goes by the names of message 1.
        // Searching hidden widgets too makes sure that no second copy lingers.
        QVERIFY(!sheet->findChild<QWidget*>(QStringLiteral("kalmo_ai_live_row")));
        QVERIFY(shown(sheet, "kalmo_ai_message_1") && shown(sheet, "kalmo_ai_bubble_1"));

        // Scrolled to the start of the answer: its first piece is laid out there.
        WindowedRowList* list = view->messageList();
        QScrollBar* bar = list->verticalScrollBar();
        // The answer's top, measured in the viewport, is negative while it lies above the view.
        // Adding it moves the bar back by just that much: at 9000 with the top at -8500 the bar
        // goes to 500, and the answer starts at the upper edge.
        bar->setValue(bar->value() + answer->mapTo(list->viewport(), QPoint(0, 0)).y());
        QTRY_VERIFY(answer->pieceView(0) && !answer->pieceView(0)->visibleRegion().isEmpty());
        QVERIFY(answer->pieceView(0)->params().content.startsWith(reply.left(40)));
        // Scrolling builds pieces within the answer but must not replace the answer's own widget.
        QCOMPARE(shown<AiAnswerView>(sheet, "kalmo_ai_text_1"), answer);

        // Emptied first, so that text left by an earlier test cannot make the comparison pass.
        QApplication::clipboard()->clear();
        QTest::mouseClick(shown(sheet, "ai_copy_btn_1"), Qt::LeftButton);
        QTRY_COMPARE(QApplication::clipboard()->text(), reply);
    }

    // Stop in the middle of a long answer, from the keyboard on the live bubble's Stop: the turn
    // ends, the answer so far is stored and shown, the stream is closed, and the keyboard lands
    // in the input field.
    void stopKeepsTheLongAnswerSoFar() {
        Fixture f(1500);
        QList<LocalHttpServer::Chunk> chunks;
        QString sent;
        // Sixty pieces of 2,000 characters, each filled with one letter that differs from its
        // neighbours', so a lost or swapped piece changes the text.
        for (int i = 0; i < 60; ++i) {
            const QString piece = QString(2000, QChar(u'a' + i % 26));
            sent += piece;
            chunks.push_back({sse(piece.toUtf8().constData())});
        }
        f.server.setResponse(LocalHttpServer::stream(chunks, LocalHttpServer::Ending::KeepOpen));
        PellumAiBottomSheet* sheet = f.open();
        sheet->_sendMessage(QStringLiteral("讲个长故事"));
        // Waits until all 120,000 characters have arrived. The stream stays open, so the turn is
        // still running, and the length to be stored is known exactly.
        QTRY_COMPARE(sheet->state().liveAnswerSize(), sent.size());
        QPushButton* stop = nullptr;
        // The button has to be on screen, not merely built, because the live bubble is far taller
        // than the view and its Stop stands at one end of it.
        QTRY_VERIFY((stop = shown<QPushButton>(sheet, "kalmo_ai_live_stop")) &&
                    !stop->visibleRegion().isEmpty());
        stop->setFocus(Qt::TabFocusReason);
        QTest::keyClick(stop, Qt::Key_Space);
        QVERIFY(!sheet->state().isGenerating());
        QCOMPARE(f.c->read(aiSessionProvider).state().activeSession().messages.back().content(), sent);
        QTRY_COMPARE(shownText(sheet, "kalmo_ai_text_1"), sent);
        QTRY_COMPARE(f.server.clientClosures(), 1);
        // The focused Stop button disappears with the live bubble. Without a deliberate move the
        // keyboard would land on some other control or on none.
        QTRY_COMPARE(QApplication::focusWidget(), key(sheet, "kalmo_ai_input_field"));
    }

    void waitingBubbleShowsBeforeTheFirstPiece() {
        Fixture f(1500);
        auto& sessions = f.c->read(aiSessionProvider);
        // Twelve messages go in first, so the live bubble is added below a conversation that
        // already has rows of its own rather than to an empty list.
        for (int i = 0; i < 12; ++i)
            sessions.addMessageToActive(i % 2 ? "assistant" : "user", QStringLiteral("第 %1 条").arg(i));
        // The server answers with its headers and a comment line, then nothing.
        f.server.setResponse(LocalHttpServer::stream({{": waiting\n\n"}}, LocalHttpServer::Ending::KeepOpen));
        PellumAiBottomSheet* sheet = f.open();
        sheet->_sendMessage(QStringLiteral("问"));
        // The request has arrived, so the sheet is now waiting for content. A line that starts
        // with a colon is a comment in an event stream and brings no text.
        QTRY_COMPARE(f.server.requests().size(), 1);
        // The live bubble is laid out at the end of the list, in view, with its status and Stop.
        QWidget* status = nullptr;
        QTRY_VERIFY((status = shown(sheet, "kalmo_ai_live_status")));
        QCOMPARE(static_cast<QLabel*>(status)->text(), QStringLiteral("思考中..."));
        QWidget* row = shown(sheet, "kalmo_ai_live_row");
        QVERIFY(row);
        QTRY_VERIFY(row->height() >= status->height());
        // Having a height is not enough: the status must lie in the visible part, which takes the
        // list scrolling to the new row by itself.
        QTRY_VERIFY(!status->visibleRegion().isEmpty());
        QVERIFY(!shown(sheet, "kalmo_ai_live_stop")->visibleRegion().isEmpty());
        // The server would hold the stream open for good, so the turn is ended here rather than
        // while the fixture is being taken down.
        sheet->state()._stopStreaming();
    }

    void picksAddChipsAndCancelledPicksAddNothing() {
        Fixture f(1500);
        QTemporaryDir dir;
        // A real file, because the picker hands over a path and the attachment is made from what
        // is there.
        QFile file(dir.filePath("说明.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("内容");
        file.close();
        PellumAiBottomSheet* sheet = f.open();
        auto field = key<QPlainTextEdit>(sheet, "kalmo_ai_input_field");
        field->insertPlainText(QStringLiteral("已输入"));
        // First a cancelled pick and then a failing one, with text already in the field. Both have
        // to leave the draft and the attachments as they were.
        f.picker->answers = {std::nullopt};
        waitForTask(sheet->_pickDocument());
        f.picker->fail = true;
        {
            // The capture lasts for this block alone, so the expected error is taken out of the
            // way there and later messages still reach the log.
            LogCapture log;
            waitForTask(sheet->_pickImage());
            QVERIFY(log.contains("[PellumAiBottomSheet] Error picking image: ") ||
                    log.contains("dialog broke"));
        }
        f.picker->fail = false;
        QVERIFY(sheet->state().pendingAttachments().isEmpty());
        QCOMPARE(field->toPlainText(), QStringLiteral("已输入"));
        QVERIFY(!key(sheet, "kalmo_ai_context_chips")->isVisible());

        f.picker->answers = {AttachmentFilePicker::PickedFile{"说明.txt", dir.filePath("说明.txt"), std::nullopt}};
        waitForTask(sheet->_pickDocument());
        QCOMPARE(sheet->state().pendingAttachments().size(), 1);
        // The row of chips is hidden while there is nothing in it, so it has to show up together
        // with the first chip.
        QTRY_VERIFY(key(sheet, "kalmo_ai_context_chips")->isVisible());
        QVERIFY(sheet->findChild<QWidget*>("kalmo_ai_attachment_chip_0"));

        // The note and task entries are checkable and show their tags.
        auto menu = key<QMenu>(sheet, "kalmo_ai_attach_menu");
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 5);
        QVERIFY(actions[3]->isCheckable() && actions[4]->isCheckable());
        // Triggering a checkable entry toggles it as a click would. The entry, the sheet's state
        // and the tag are three views of one setting, so removing the tag below has to uncheck the
        // entry as well.
        actions[3]->trigger();
        QVERIFY(sheet->state().includeNoteContext());
        QTRY_VERIFY(sheet->findChild<QWidget*>("kalmo_ai_note_tag"));
        QTest::mouseClick(key(sheet, "kalmo_ai_note_tag_remove"), Qt::LeftButton);
        QVERIFY(!sheet->state().includeNoteContext());
        QVERIFY(!actions[3]->isChecked());
        QTest::mouseClick(key(sheet, "kalmo_ai_attachment_chip_0_remove"), Qt::LeftButton);
        QVERIFY(sheet->state().pendingAttachments().isEmpty());
    }

    void modePillSwitchesAndHintFollows() {
        Fixture f(1500);
        // The mode is a stored setting with a default of its own, so the test sets the one it
        // wants to start from.
        waitForTask(f.c->read(aiModeProvider).setMode(AIMode::chat));
        PellumAiBottomSheet* sheet = f.open();
        auto mode = key<QPushButton>(sheet, "kalmo_ai_mode_pill");
        auto field = key<QPlainTextEdit>(sheet, "kalmo_ai_input_field");
        QCOMPARE(mode->text(), QStringLiteral("问答"));
        QCOMPARE(field->placeholderText(), QStringLiteral("向 AI 提问或探讨想法 (纯问答)..."));
        // Organizing needs the agent, so this pill moves the mode pill along with it. Going back
        // to plain answers with the mode pill must in turn switch organizing off, which the last
        // check looks at.
        QTest::mouseClick(key(sheet, "ai_organize_toggle_pill"), Qt::LeftButton);
        QTRY_COMPARE(mode->text(), QStringLiteral("干活"));
        QCOMPARE(field->placeholderText(), QStringLiteral("输入资料或想法，发送后将智能整理到文档或待办..."));
        QTest::mouseClick(mode, Qt::LeftButton);
        QTRY_COMPARE(mode->text(), QStringLiteral("问答"));
        QVERIFY(!sheet->state().organizeMode());
    }

    // The hint on screen follows the Organize pill at once, with the keyboard elsewhere: what the
    // field shows is what it would paint now.
    void hintOnScreenFollowsOrganize_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void hintOnScreenFollowsOrganize() {
        QFETCH(QString, language);
        Fixture f(1500, language);
        waitForTask(f.c->read(aiModeProvider).setMode(AIMode::chat));
        PellumAiBottomSheet* sheet = f.open();
        auto field = key<QPlainTextEdit>(sheet, "kalmo_ai_input_field");
        auto organize = key<QPushButton>(sheet, "ai_organize_toggle_pill");
        QWidget* shown = field->viewport();
        // What the screen holds where the field's text area is.
        const auto onScreen = [&] {
            // Takes the picture from the screen and not with the widget's own grab, because that
            // would paint the widget anew and so hide a missing update. The field's place is
            // worked out within its window, as the grab counts from the window's corner.
            const QPoint at = shown->mapTo(shown->window(), QPoint());
            return shown->screen()
                ->grabWindow(shown->window()->winId(), at.x(), at.y(), shown->width(), shown->height())
                .toImage();
        };
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(field->toPlainText().isEmpty());
        // The sheet has risen.
        BottomSheet* rising = BottomSheet::of(sheet);
        QVERIFY(rising);
        // While the sheet is still sliding, the field's place on screen changes from frame to
        // frame. The sheet counts as risen when none of the animations owned directly by its frame
        // is running.
        QTRY_VERIFY(std::ranges::none_of(
            rising->findChildren<QAbstractAnimation*>(Qt::FindDirectChildrenOnly),
            [](const QAbstractAnimation* a) { return a->state() == QAbstractAnimation::Running; }));
        const QString chatHint = field->placeholderText();
        QTest::mouseClick(organize, Qt::LeftButton);
        QTRY_VERIFY(sheet->state().organizeMode());
        QVERIFY(field->placeholderText() != chatHint);
        // The click has taken the keyboard away from the field. A blinking caret or a change of
        // focus can therefore not repaint it by chance; the new hint has to ask for its own
        // repaint.
        QVERIFY(!field->hasFocus());
        // Once the screen is settled (it holds the same between two turns of the event loop), it
        // shows what a fresh paint of the field shows.
        QImage seen;
        // Each poll puts the new picture in `seen` and compares it with the one before, so two
        // equal ones in a row are needed. The first poll compares with an empty image and fails,
        // as it should.
        QTRY_VERIFY([&] {
            QImage now = onScreen();
            return std::exchange(seen, now) == now && !now.isNull();
        }());
        // A forced paint shows what the field would draw now. If that alters the screen, what
        // stood there before was out of date.
        shown->repaint();
        QVERIFY2(onScreen() == seen, "the old hint stays on screen");
    }

    // The mode and organize pills are toggles: a reader hears them checkable with their state, and
    // hears a press by the keyboard change it once.
    void modePillsAreTogglesForAReader_data() {
        QTest::addColumn<QString>("pill");
        QTest::newRow("answer or act") << "kalmo_ai_mode_pill";
        QTest::newRow("organize") << "ai_organize_toggle_pill";
    }
    void modePillsAreTogglesForAReader() {
        QFETCH(QString, pill);
        Fixture f(1500);
        waitForTask(f.c->read(aiModeProvider).setMode(AIMode::chat));
        PellumAiBottomSheet* sheet = f.open();
        auto* button = key<QPushButton>(sheet, pill);
        QVERIFY(button);
        test::AccessibilityEvents heard;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
        QVERIFY(a->state().checkable);
        QVERIFY(!a->state().checked);
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        // Forgets the events of the focus change, so that what is counted below comes from the key
        // press.
        heard.clear();
        QTest::keyClick(button, Qt::Key_Space);
        QTRY_VERIFY(a->state().checked);
        // Both pills lead from plain answers to the agent, so one expectation fits both rows.
        QTRY_COMPARE(f.c->read(aiModeProvider).state(), AIMode::agent);
        // Exactly one change of state: a pill that set its mark itself and then again when the
        // mode followed would be heard twice.
        QCOMPARE(heard.stateChanges(button), 1);
        QVERIFY(a->state().checkable);
    }

    void modelChoiceStoresTheModel() {
        Fixture f(1500);
        PellumAiBottomSheet* sheet = f.open();
        QCOMPARE(key<QPushButton>(sheet, "kalmo_ai_model_chip")->text(), QStringLiteral("自动"));
        // The configured model "m" is neither row: no check mark.
        sheet->_showModelSelector();
        QWidget* choice = f.window->findChild<QWidget*>("kalmo_ai_model_selector");
        QVERIFY(choice);
        // The fixture's model belongs to neither row. The marks are there but hidden, hence the
        // lookup by name and the question of visibility after it.
        QVERIFY(!key(choice, "kalmo_ai_model_auto_check")->isVisibleTo(choice));
        QVERIFY(!key(choice, "kalmo_ai_model_reasoner_check")->isVisibleTo(choice));
        QCOMPARE(key<QLabel>(choice, "kalmo_ai_model_auto_subtitle")->text(), QStringLiteral("DeepSeek / m"));
        QTest::mouseClick(key(choice, "kalmo_ai_model_reasoner"), Qt::LeftButton);
        QCOMPARE(f.c->read(aiConfigProvider).state().modelName, QStringLiteral("deepseek-reasoner"));
        QTRY_VERIFY(!f.window->findChild<QWidget*>("kalmo_ai_model_selector"));
        // Reopened, the stored model has its check mark; the sheet below is still open.
        sheet->_showModelSelector();
        // The first selector has been deleted, so the old pointer must not be used and the new one
        // is looked up.
        choice = f.window->findChild<QWidget*>("kalmo_ai_model_selector");
        QVERIFY(key(choice, "kalmo_ai_model_reasoner_check")->isVisibleTo(choice));
        QVERIFY(f.window->findChild<PellumAiBottomSheet*>());
        // Leads on from the selector to the settings, which should open at their first tab.
        QTest::mouseClick(key(choice, "kalmo_ai_model_settings_button"), Qt::LeftButton);
        AISettingsDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = f.window->findChild<AISettingsDialog*>()));
        QCOMPARE(dialog->activeTab(), 0);
        dialog->close();
    }

    // Both lines of each model row (the name and its subtitle) show whole, one under the other,
    // inside the window, at every text size and in both languages.
    void modelRowsShowBothLinesWhole_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<double>("scale");
        // Two languages by four text sizes make eight rows, named like "zh 0.85".
        for (const char* language : {"zh", "en"})
            for (double scale : {0.85, 1.0, 1.15, 1.3})
                QTest::addRow("%s %.2f", language, scale) << QString::fromLatin1(language) << scale;
    }
    void modelRowsShowBothLinesWhole() {
        QFETCH(QString, language);
        QFETCH(double, scale);
        test::applyScreenshotTheme("light");
        // Resets the style sheet however the test ends, since a failed check returns from the
        // middle of the function. It is declared before the fixture and so runs after it, when the
        // window is already gone.
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        Fixture f(1280, language);
        // Set before the sheet is opened, so the rows are laid out at this size from the start.
        TextScale::setOf(f.window.get(), scale);
        PellumAiBottomSheet* sheet = f.open();
        sheet->_showModelSelector();
        QWidget* choice = f.window->findChild<QWidget*>("kalmo_ai_model_selector");
        QVERIFY(choice);
        for (const char* name : {"kalmo_ai_model_auto", "kalmo_ai_model_reasoner"}) {
            auto* row = key<QPushButton>(choice, QString::fromLatin1(name));
            QTRY_VERIFY(row->isVisible() && row->height() > 0);
            QList<QLabel*> lines;
            // Labels without text are skipped, since they hold no line to read. Two have to
            // remain: the name and the subtitle.
            for (QLabel* l : row->findChildren<QLabel*>())
                if (!l->text().isEmpty()) lines << l;
            QCOMPARE(lines.size(), 2);
            // Children are listed in the order they were made, which need not be the order on
            // screen, so they are sorted from top to bottom before the two are compared.
            std::sort(lines.begin(), lines.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
            for (QLabel* l : lines) {
                // A label lower than its font's line height cuts letters off at the top or the
                // bottom.
                QVERIFY2(l->height() >= l->fontMetrics().height(),
                         qPrintable(QStringLiteral("%1: %2 px for a %3 px line")
                                        .arg(l->text())
                                        .arg(l->height())
                                        .arg(l->fontMetrics().height())));
                QVERIFY2(row->rect().contains(l->geometry()), qPrintable(l->text()));
            }
            // The first line has to end above the start of the second; touching the same pixel row
            // counts as an overlap.
            QVERIFY2(lines[0]->geometry().bottom() < lines[1]->geometry().top(), name);
            // Written in the text colour, as list rows are, not in the buttons' accent.
            QCOMPARE(lines[0]->palette().color(QPalette::WindowText),
                     f.window->palette().color(QPalette::WindowText));
            // Once the sheet has slid up.
            QTRY_VERIFY2(f.window->rect().contains(QRect(row->mapTo(f.window.get(), QPoint(0, 0)), row->size())),
                         name);
        }
    }

    void failedModelWriteShowsTheFailure() {
        SecureStorageSandbox outer;
        // An ordinary file takes the place where a folder would be needed. Nothing can be made
        // below a file, so the write to the settings fails on any system and without changing
        // permissions.
        outer.writeRaw("plain", "x");
        // The fixture stores its own configuration while it is built, so it comes before the
        // storage folder is moved to the place that cannot be written.
        Fixture f(1500);
        setTestStorageFolder(outer.path("plain") + "/below", QStringLiteral("test-password"));
        // A second container that uses the blocked folder, shown in the fixture's window. It is
        // declared after the fixture and is therefore destroyed before it, while the window would
        // still hold the sheet. That is why the sheet is closed and waited for at the end.
        TestContainer blocked;
        blocked->read(localeProvider).setLocale("zh");
        waitForTask(blocked->read(aiConfigProvider).ensureLoaded());
        fireAndForget(showKalmoAiBottomSheet(*blocked, f.window.get()));
        auto sheet = f.window->findChild<PellumAiBottomSheet*>();
        QVERIFY(sheet);
        sheet->_showModelSelector();
        QWidget* choice = f.window->findChild<QWidget*>("kalmo_ai_model_selector");
        QTest::mouseClick(key(choice, "kalmo_ai_model_auto"), Qt::LeftButton);
        // The failure arrives in the fixture's messenger although another container caused it,
        // because messages go through the shared messenger key.
        QTRY_VERIFY(f.messenger->current().failure);
        QVERIFY(f.messenger->currentText().startsWith(QStringLiteral("保存设置失败: ")));
        QCOMPARE(blocked->read(aiConfigProvider).state().modelName, QStringLiteral("deepseek-chat"));
        // Gone before the container it reads goes.
        QPointer<BottomSheet> closing = BottomSheet::of(sheet);
        closing->close();
        QTRY_VERIFY(!closing);
    }

    void keyboardReachesEveryControl() {
        Fixture f(1500, "en");
        PellumAiBottomSheet* sheet = f.open();
        auto field = key<QPlainTextEdit>(sheet, "kalmo_ai_input_field");
        QTRY_VERIFY(field->hasFocus());
        // With a text in the field the send button is enabled. A disabled button is passed over by
        // Tab and would be missing from the list.
        QTest::keyClicks(field, "x");
        QStringList reached;
        // Twelve Tabs gather the names of whatever takes the keyboard. Only the presence of the
        // controls is checked, not their order.
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QWidget* w = QApplication::focusWidget()) reached << w->objectName();
        }
        for (const char* name : {"kalmo_ai_attach_button", "kalmo_ai_mode_pill", "ai_organize_toggle_pill",
                                 "kalmo_ai_model_chip", "kalmo_ai_send_button", "kalmo_ai_history_pill",
                                 "kalmo_ai_new_chat_pill"})
            QVERIFY2(reached.contains(name), qPrintable(reached.join(",")));
        QCOMPARE(key<QToolButton>(sheet, "kalmo_ai_new_chat_pill")->toolTip(), QStringLiteral("New Chat"));
        QCOMPARE(key<QToolButton>(sheet, "kalmo_ai_history_pill")->toolTip(), QStringLiteral("Chat History"));
    }

    /// With KV_SCREENSHOT_DIR set: the sheet on a 1500- and a 700-wide window, light and dark,
    /// Chinese and English, saved there as PNG files.
    void screenshots() {
        const QString dir = qEnvironmentVariable("KV_SCREENSHOT_DIR");
        if (dir.isEmpty()) QSKIP("screenshots are taken on request");
        // Two widths, two languages and two themes give eight pictures. Each gets a fixture of its
        // own, made after the theme has been applied.
        for (int width : {1500, 700})
            for (const char* language : {"zh", "en"})
                for (const char* theme : {"light", "dark"}) {
                    test::applyScreenshotTheme(theme);
                    Fixture f(width, language);
                    auto& sessions = f.c->read(aiSessionProvider);
                    const bool zh = QString(language) == "zh";
                    sessions.addMessageToActive("user", zh ? "帮我把这周的会议纪要整理成待办" : "Turn this week's meeting notes into tasks");
                    sessions.addMessageToActive("assistant", zh ? "好的，已整理出 3 条待办：\n1. 周三前提交预算\n2. 约设计评审\n3. 更新路线图"
                                                                : "Done, 3 tasks:\n1. Submit the budget by Wednesday\n2. Book the design review\n3. Update the roadmap");
                    PellumAiBottomSheet* sheet = f.open();
                    sheet->state().setIncludeNoteContext(true);
                    sheet->state().setIncludeTodayTodos(true);
                    key<QPlainTextEdit>(sheet, "kalmo_ai_input_field")->insertPlainText(zh ? QStringLiteral("再加一条：周五复盘") : QStringLiteral("Add one more: Friday review"));
                    // Long enough for the sheet to stand still, so that the picture does not catch
                    // it on its way up.
                    QTest::qWait(400);
                    const QString name = QStringLiteral("%1/ai_sheet_%2_%3_%4.png").arg(dir).arg(width).arg(language, theme);
                    QVERIFY(f.window->grab().save(name));
                    // Closed and given time to go before the fixture is torn down and the next
                    // theme is applied.
                    BottomSheet::of(sheet)->close();
                    QTest::qWait(250);
                }
        qApp->setStyleSheet(QString());
    }

    void newChatButtonStartsAnEmptySession() {
        Fixture f(1500);
        // The current session has to hold a message, so that an empty session afterwards can only
        // be a new one.
        f.c->read(aiSessionProvider).addMessageToActive("user", "旧的");
        PellumAiBottomSheet* sheet = f.open();
        auto field = key<QPlainTextEdit>(sheet, "kalmo_ai_input_field");
        field->insertPlainText(QStringLiteral("草稿"));
        sheet->state().setIncludeTodayTodos(true);
        QTest::mouseClick(key(sheet, "kalmo_ai_new_chat_pill"), Qt::LeftButton);
        const AISession& active = f.c->read(aiSessionProvider).state().activeSession();
        QCOMPARE(active.title, QStringLiteral("新建对话"));
        QVERIFY(active.messages.isEmpty());
        // A new chat also drops what was being prepared for the old one: the draft and the tick
        // for today's tasks.
        QCOMPARE(field->toPlainText(), QString());
        QVERIFY(!sheet->state().includeTodayTodos());
    }

    // Conversation ------------------------------------------------------------------------------

    void emptySessionShowsSuggestionsAndAChipSends() {
        Fixture f(1500);
        f.server.setResponse(LocalHttpServer::stream({{sse("好")}}));
        PellumAiBottomSheet* sheet = f.open();
        QVERIFY(sheet->conversation()->showsEmptyState());
        QCOMPARE(key<QLabel>(sheet, "kalmo_ai_empty_title")->text(), QStringLiteral("有任何问题，随时向 Kalmo AI 提问"));
        QCOMPARE(sheet->findChildren<QPushButton*>(QRegularExpression("^kalmo_ai_suggestion_")).size(), 3);
        QCOMPARE(key<QPushButton>(sheet, "kalmo_ai_suggestion_1")->accessibleName(), QStringLiteral("草拟一份项目行动计划"));
        // Each suggestion shows its whole text.
        for (QPushButton* chip : sheet->findChildren<QPushButton*>(QRegularExpression("^kalmo_ai_suggestion_"))) {
            QTRY_VERIFY(chip->isVisible());
            // A label narrower than the width it asks for would cut its text off. Labels without
            // text are left out.
            for (QLabel* label : chip->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
        }
        QTest::mouseClick(key(sheet, "kalmo_ai_suggestion_1"), Qt::LeftButton);
        const AISession& s = f.c->read(aiSessionProvider).state().activeSession();
        // The question is in the session as soon as the click returns, and with it the suggestions
        // give way to the conversation. The answer follows later, which the next wait is for.
        QCOMPARE(s.messages.front().content(), QStringLiteral("草拟一份项目行动计划"));
        QVERIFY(!sheet->conversation()->showsEmptyState());
        QTRY_COMPARE(f.c->read(aiSessionProvider).state().activeSession().messages.size(), 2);
        // The request carries the suggestion as plain UTF-8, so the text can be searched for in
        // the raw body.
        QVERIFY(f.server.requests().front().body.contains("草拟一份项目行动计划"));
        QTRY_VERIFY(shown(sheet, "kalmo_ai_text_1"));
    }

    void reasoningShowsOnlyInItsSectionAndCopyTakesTheAnswer() {
        Fixture f(1500);
        auto& sessions = f.c->read(aiSessionProvider);
        sessions.addMessageToActive("user", "问");
        // One answer with reasoning in front of it and one that is nothing but reasoning. They
        // become messages 1 and 3.
        sessions.addMessageToActive("assistant", "<think>推理过程</think>最终答案");
        sessions.addMessageToActive("user", "再问");
        sessions.addMessageToActive("assistant", "<think>只有思考</think>");
        PellumAiBottomSheet* sheet = f.open();
        auto toggle = shown<QToolButton>(sheet, "ai_thinking_toggle_1");
        QVERIFY(toggle);
        QVERIFY(toggle->text().startsWith(QStringLiteral("查看思考过程")));
        QVERIFY(!shown(sheet, "ai_thinking_content_1"));
        auto answer = shown<AiAnswerView>(sheet, "kalmo_ai_text_1");
        QCOMPARE(answer->text(), QStringLiteral("最终答案"));
        // The answer's view is told not to fetch pictures from elsewhere;
        // answersLoadNoRemotePictures checks the effect.
        QVERIFY(!answer->params().remotePictures);
        QApplication::clipboard()->clear();
        QTest::mouseClick(shown(sheet, "ai_copy_btn_1"), Qt::LeftButton);
        QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("最终答案"));
        // Reasoning alone: the section and no action bar.
        QVERIFY(shown(sheet, "ai_thinking_toggle_3"));
        // Searched among hidden widgets too: the bar and the text must not have been built at all
        // for an answer with nothing to copy.
        QVERIFY(!sheet->findChild<QWidget*>("ai_copy_btn_3"));
        QVERIFY(!sheet->findChild<QWidget*>("kalmo_ai_text_3"));
        // User messages: whole text, no reasoning, no regenerate.
        QVERIFY(shown(sheet, "ai_copy_btn_0"));
        QVERIFY(!sheet->findChild<QWidget*>("ai_regenerate_btn_0"));
        QVERIFY(shown(sheet, "ai_regenerate_btn_1"));
    }

    void openReasoningSurvivesScrollingAwayAndARebuild() {
        Fixture f(1500);
        auto& sessions = f.c->read(aiSessionProvider);
        const QString para = QStringLiteral("很长的一段回答内容。").repeated(40);
        // Forty exchanges with long answers, so that going to the end puts the first rows far
        // outside the part of the list that is kept built.
        for (int i = 0; i < 40; ++i) {
            sessions.addMessageToActive("user", QStringLiteral("问题 %1").arg(i));
            sessions.addMessageToActive("assistant", QStringLiteral("<think>思考 %1</think>").arg(i) + para);
        }
        PellumAiBottomSheet* sheet = f.open();
        WindowedRowList* list = sheet->conversation()->messageList();
        list->verticalScrollBar()->setValue(0);
        QTRY_VERIFY(shown(sheet, "ai_thinking_toggle_1"));
        QTest::mouseClick(shown(sheet, "ai_thinking_toggle_1"), Qt::LeftButton);
        QTRY_VERIFY(shown(sheet, "ai_thinking_content_1"));
        list->scrollToEnd();
        // The row's widget is gone, not merely out of sight. The open section therefore has to be
        // remembered outside the widget, or it would come back closed.
        QTRY_VERIFY(!list->rowWidget(1));
        list->verticalScrollBar()->setValue(0);
        QTRY_VERIFY(shown(sheet, "ai_thinking_toggle_1"));
        QVERIFY(shown<QToolButton>(sheet, "ai_thinking_toggle_1")->text().startsWith(QStringLiteral("隐藏思考过程")));
        // Every row is built again for another language; the section stays open.
        f.c->read(localeProvider).setLocale("en");
        // The new label shows that the row was built again for the other language, and its wording
        // is the one for an open section.
        QTRY_VERIFY(shownText(sheet, "ai_thinking_toggle_1").startsWith(QStringLiteral("Hide thinking")));
        QVERIFY(shown(sheet, "ai_thinking_content_1"));
    }

    void duringATurnRegenerateIsInertAndCopyStillCopies() {
        Fixture f(1500);
        auto& sessions = f.c->read(aiSessionProvider);
        sessions.addMessageToActive("user", "一");
        sessions.addMessageToActive("assistant", "答一");
        f.server.setResponse(LocalHttpServer::stream({{sse("答二的一半")}}, LocalHttpServer::Ending::KeepOpen));
        PellumAiBottomSheet* sheet = f.open();
        auto regenerate = shown<QAbstractButton>(sheet, "ai_regenerate_btn_1");
        QVERIFY(regenerate);
        sheet->_sendMessage(QStringLiteral("二"));
        QVERIFY(sheet->state().isGenerating());
        QTRY_VERIFY(shown(sheet, "kalmo_ai_live_bubble"));
        // Looked up again, because starting a turn may rebuild the rows and leave the earlier
        // pointer pointing at a deleted button.
        regenerate = shown<QAbstractButton>(sheet, "ai_regenerate_btn_1");
        auto effect = qobject_cast<QGraphicsOpacityEffect*>(regenerate->graphicsEffect());
        QVERIFY(effect);
        QCOMPARE(effect->opacity(), 0.4);
        QTRY_COMPARE(f.server.requests().size(), 1);
        QTest::mouseClick(regenerate, Qt::LeftButton);
        // The question, its answer and the new question make three messages. The running answer is
        // not stored yet, and a regenerate that took effect would have changed the count or sent a
        // second request.
        QCOMPARE(f.c->read(aiSessionProvider).state().activeSession().messages.size(), 3);
        // Gives a request started by mistake the time to reach the server before they are counted.
        QTest::qWait(20);
        QCOMPARE(f.server.requests().size(), 1);
        QApplication::clipboard()->clear();
        QTest::mouseClick(shown(sheet, "ai_copy_btn_1"), Qt::LeftButton);
        QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("答一"));
        // The live bubble: the answer so far, the status and Stop; Stop stores the half answer.
        QTRY_COMPARE(shownText(sheet, "kalmo_ai_live_answer"), QStringLiteral("答二的一半"));
        // Stop is clicked where a person sees it.
        QPushButton* stop = nullptr;
        QTRY_VERIFY((stop = shown<QPushButton>(sheet, "kalmo_ai_live_stop")) && !stop->visibleRegion().isEmpty());
        QCOMPARE(stop->text(), QStringLiteral("停止生成"));
        // Counts the clicks that reached the button. If the turn goes on nevertheless, the message
        // tells a click that missed from a Stop that did nothing.
        QSignalSpy stopClicked(stop, &QAbstractButton::clicked);
        QTest::mouseClick(stop, Qt::LeftButton);
        QVERIFY2(!sheet->state().isGenerating(),
                 qPrintable(QStringLiteral("Stop at %1,%2 %3×%4, clicked %5 times")
                                .arg(stop->x())
                                .arg(stop->y())
                                .arg(stop->width())
                                .arg(stop->height())
                                .arg(stopClicked.size())));
        QTRY_VERIFY(!shown(sheet, "kalmo_ai_live_bubble"));
        QTRY_COMPARE(shownText(sheet, "kalmo_ai_text_3"), QStringLiteral("答二的一半"));
        // The faded button of the first answer returns to full opacity when the turn is over.
        QTRY_COMPARE(opacityOf(sheet, "ai_regenerate_btn_1"), 1.0);
    }

    void failedTurnShowsItsTextWithRegenerate() {
        Fixture f(1500);
        f.server.setResponse({500, "boom"});
        PellumAiBottomSheet* sheet = f.open();
        sheet->_sendMessage(QStringLiteral("问"));
        QTRY_VERIFY(!sheet->state().isGenerating());
        AiAnswerView* failure = nullptr;
        QTRY_VERIFY((failure = shown<AiAnswerView>(sheet, "kalmo_ai_text_1")));
        // A failed turn is stored as an ordinary answer, so it has a text and a regenerate button
        // like any other.
        QVERIFY(failure->text().startsWith(QStringLiteral("⚠️ 请求失败: ")));
        f.server.setResponse(LocalHttpServer::stream({{sse("这次好了")}}));
        // The new answer takes the place of the failure: it is shown as message 1 again, not as a
        // further one below it.
        QTest::mouseClick(shown(sheet, "ai_regenerate_btn_1"), Qt::LeftButton);
        QTRY_COMPARE(f.c->read(aiSessionProvider).state().activeSession().messages.back().content(),
                     QStringLiteral("这次好了"));
        QTRY_COMPARE(shownText(sheet, "kalmo_ai_text_1"), QStringLiteral("这次好了"));
    }

    /// An endpoint that answers with a 2 MB error page: the chat and the stored session keep its
    /// first 2,000 characters.
    void hugeErrorPageIsCut() {
        Fixture f(1500);
        QByteArray page = "<html><body>";
        // Filled up to 2 MB with plain ASCII, so that bytes and characters are the same when the
        // page is cut at 2,000 below.
        while (page.size() < 2 * 1024 * 1024)
            page += "<p>upstream failure, try again</p>";
        f.server.setResponse({500, page, "text/html"});
        PellumAiBottomSheet* sheet = f.open();
        sheet->_sendMessage(QStringLiteral("问"));
        QTRY_VERIFY(!sheet->state().isGenerating());
        // The expected text is the fixed opening, the first 2,000 characters of the page, an
        // ellipsis and the closing hint. The session must hold the short form as well, or the
        // whole page would be written to the preferences.
        const QString cut = QStringLiteral("⚠️ 请求失败: AI API error (HTTP 500): ") +
                            QString::fromLatin1(page.left(2000)) + QChar(0x2026) +
                            QStringLiteral("\n请检查设置中的 API Key 或网络连通性。");
        QCOMPARE(f.c->read(aiSessionProvider).state().activeSession().messages.back().content(), cut);
        QTRY_COMPARE(shownText(sheet, "kalmo_ai_text_1"), cut);
    }

    void attachmentsShowAsThumbnailsAndChips() {
        QTemporaryDir dir;
        // Twice as wide as high, so that a square thumbnail shows that the picture was fitted to
        // the 80 by 80 frame rather than setting its size.
        QImage picture(300, 150, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(dir.filePath("wide.png")));
        auto attachment = [](const char* type, const char* name, const QString& path, qint64 size) {
            return Json{{"id", name}, {"type", type}, {"name", name}, {"mimeType", ""}, {"sizeBytes", size},
                        {"localPath", path.toStdString()}};
        };
        // Three cases: a picture that exists, one whose file is missing, and a document. The
        // document's file is not there either, but its chip needs only the stored name and size,
        // 2048 bytes reading as "2.0 KB".
        const Json list = Json::array({attachment("image", "wide.png", dir.filePath("wide.png"), 900),
                                       attachment("image", "gone.png", dir.filePath("gone.png"), 900),
                                       attachment("pdf", "报告.pdf", dir.filePath("报告.pdf"), 2048)});
        // Attachments are stored as JSON text inside the message's JSON, hence the dump. The third
        // message holds text that cannot be read as JSON, which must not cost the person the
        // message itself.
        const Json messages = Json::array(
            {Json{{"role", "user"}, {"content", "看附件"}, {"attachments", list.dump()}},
             Json{{"role", "assistant"}, {"content", "收到"}},
             Json{{"role", "user"}, {"content", "坏的附件"}, {"attachments", "not json ["}}});
        Fixture f(1500);
        // Written before the sheet is opened, so that the session store finds it when it first
        // loads.
        waitForTask(f.prefs().setString(AISessionNotifier::kPrefKey, storedSession(messages)));
        PellumAiBottomSheet* sheet = f.open();
        // The names give the message first and then the attachment within it, so this is the first
        // attachment of message 0.
        auto thumb = shown<QAbstractButton>(sheet, "kalmo_ai_attachment_0_0");
        QVERIFY(thumb);
        QCOMPARE(thumb->size(), QSize(80, 80));
        QCOMPARE(thumb->accessibleName(), QStringLiteral("查看图片"));
        QCOMPARE(shown(sheet, "kalmo_ai_attachment_0_1")->accessibleName(), QStringLiteral("图片不可用"));
        auto chip = shown(sheet, "kalmo_ai_attachment_0_2");
        QStringList texts;
        for (QLabel* l : chip->findChildren<QLabel*>())
            texts << l->text();
        QVERIFY2(texts.contains(QStringLiteral("报告.pdf")) && texts.contains(QStringLiteral("2.0 KB")),
                 qPrintable(texts.join("|")));
        // Not readable: the text without attachments.
        QCOMPARE(shown<QLabel>(sheet, "kalmo_ai_text_2")->text(), QStringLiteral("坏的附件"));
        QVERIFY(!sheet->findChild<QWidget*>("kalmo_ai_attachment_2_0"));
        // A tap shows the whole picture; a missing file shows an empty dialog.
        QTest::mouseClick(thumb, Qt::LeftButton);
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = f.window->findChild<QDialog*>("kalmo_ai_picture_dialog")));
        // The two dialogs are closed in different ways, the first by its button and the second by
        // Escape, and the sheet below has to outlive both.
        QTest::mouseClick(key(dialog, "kalmo_ai_picture_close"), Qt::LeftButton);
        QTRY_VERIFY(!f.window->findChild<QDialog*>("kalmo_ai_picture_dialog"));
        QTest::mouseClick(shown(sheet, "kalmo_ai_attachment_0_1"), Qt::LeftButton);
        QTRY_VERIFY((dialog = f.window->findChild<QDialog*>("kalmo_ai_picture_dialog")));
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!f.window->findChild<QDialog*>("kalmo_ai_picture_dialog"));
    }

    void answersLoadNoRemotePictures() {
        // A server for the pictures alone, so that its list of requests contains nothing of the
        // chat.
        LocalHttpServer pictures;
        QVERIFY(pictures.start());
        Fixture f(1500);
        auto& sessions = f.c->read(aiSessionProvider);
        sessions.addMessageToActive("user", "图");
        sessions.addMessageToActive("assistant", QStringLiteral("看图 ![x](%1/p.png)").arg(pictures.baseUrl()));
        PellumAiBottomSheet* sheet = f.open();
        KalmoMarkdownImage* image = nullptr;
        QTRY_VERIFY((image = sheet->findChild<KalmoMarkdownImage*>()));
        // The picture is shown as broken at once, with its alternative text as the label, and no
        // attempt is made to load it.
        QCOMPARE(image->state(), KalmoMarkdownImage::State::broken);
        QCOMPARE(image->brokenLabel(), QString("x"));
        // A request would leave a little later than the layout, so some time passes before the
        // list is found empty.
        QTest::qWait(50);
        QVERIFY(pictures.requests().isEmpty());
    }

    // History list ------------------------------------------------------------------------------

    void historyListShowsSessionsAndActivatesARow() {
        Fixture f(1500);
        auto& sessions = f.c->read(aiSessionProvider);
        const QString first = sessions.state().activeSession().id;
        // The three messages go into the session that exists from the start. The two made after it
        // stay empty, which gives the counts 3 and 0 below.
        for (const char* text : {"一", "二", "三"})
            sessions.addMessageToActive("user", text);
        const QString longTitle = QStringLiteral("一个非常非常长的会话标题，").repeated(8);
        const QString second = sessions.createNewSession(longTitle).id;
        const QString third = sessions.createNewSession().id;
        PellumAiBottomSheet* sheet = f.open();
        QTest::mouseClick(key(sheet, "kalmo_ai_history_pill"), Qt::LeftButton);
        QWidget* list = nullptr;
        QTRY_VERIFY((list = f.window->findChild<QWidget*>("kalmo_ai_history_list")));
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(key<QLabel>(list, "kalmo_ai_history_count_" + first)->text(), QStringLiteral("3 条消息"));
        QCOMPARE(key<QLabel>(list, "kalmo_ai_history_count_" + third)->text(), QStringLiteral("0 条消息"));
        auto title = key<QLabel>(list, "kalmo_ai_history_title_" + second);
        QCOMPARE(title->text(), longTitle);
        // The label keeps the whole title as its text while it is drawn narrower than that text
        // needs, so a long title does not widen the list.
        QVERIFY(title->width() < title->fontMetrics().horizontalAdvance(longTitle));
        // Newest first, the keyboard starts on the first row.
        QTRY_COMPARE(QApplication::focusWidget(), key(list, "kalmo_ai_history_item_" + third));
        // Read once: a session made while the list is open is not listed.
        (void)sessions.createNewSession(QStringLiteral("后来的"));
        // Four sessions exist by now, but the open list still shows the three it was built from.
        QCOMPARE(list->findChildren<QPushButton*>(QRegularExpression("^kalmo_ai_history_item_")).size(), 3);
        QTest::mouseClick(key(list, "kalmo_ai_history_item_" + first), Qt::LeftButton);
        QCOMPARE(sessions.state().activeSession().id, first);
        QTRY_VERIFY(!f.window->findChild<QWidget*>("kalmo_ai_history_list"));
        QTRY_COMPARE(shownText(sheet, "kalmo_ai_text_2"), QStringLiteral("三"));
    }

    void historyDeleteKeepsTheActiveConversation() {
        Fixture f(1500);
        auto& sessions = f.c->read(aiSessionProvider);
        const QString other = sessions.state().activeSession().id;
        // The first session gets its message and a second one is then made and becomes active, so
        // the session deleted below is not the one on screen.
        sessions.addMessageToActive("user", "别的会话");
        (void)sessions.createNewSession();
        sessions.addMessageToActive("user", "当前会话");
        PellumAiBottomSheet* sheet = f.open();
        sheet->_showHistoryModal();
        QWidget* list = f.window->findChild<QWidget*>("kalmo_ai_history_list");
        QVERIFY(list);
        QCOMPARE(key<QToolButton>(list, "kalmo_ai_history_delete_" + other)->accessibleName(), QStringLiteral("删除对话"));
        QTest::mouseClick(key(list, "kalmo_ai_history_delete_" + other), Qt::LeftButton);
        QCOMPARE(sessions.state().sessions.size(), 1);
        QTRY_VERIFY(!f.window->findChild<QWidget*>("kalmo_ai_history_list"));
        // The conversation still shows the active session's own first message.
        QCOMPARE(shown<QLabel>(sheet, "kalmo_ai_text_0")->text(), QStringLiteral("当前会话"));
    }

    // The sheet's agent asks before a destructive call with the agent workspace's card, runs the
    // call only once it is approved, and offers the turn's undo on its answer; the card reads in
    // the interface's language. By keys, with a reader: the question is told as it arrives (the
    // keyboard stays in the field), and so is the undo's outcome, each once.
    void agentAsksInTheSheetAndUndoes_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("undoneText");
        QTest::newRow("zh") << "zh" << QStringLiteral("工具：删除指定的笔记。")
                            << QStringLiteral("高危操作安全拦截: 工具：删除指定的笔记。")
                            << QStringLiteral("✅ 已成功撤销 1 项操作。");
        QTest::newRow("en") << "en" << QStringLiteral("Tool: Delete a Markdown note (can be undone)")
                            << QStringLiteral("Security Guardrail Approval: Tool: Delete a Markdown note (can be undone)")
                            << QStringLiteral("✅ Undid 1 action.");
    }
    void agentAsksInTheSheetAndUndoes() {
        QFETCH(QString, language);
        QFETCH(QString, tool);
        QFETCH(QString, asked);
        QFETCH(QString, undoneText);
        // Called before anything is shown, so that the roles are in place when the first alert is
        // raised.
        ensureAccessibleRoles();
        // Listens from before the fixture until the end, which lets the last checks count the
        // alerts of the whole run.
        test::AccessibilityEvents heard;
        const auto alerts = [&heard] {
            QStringList out;
            for (const auto& e : heard.of(QAccessible::ObjectShow)) {
                QAccessibleInterface* a = e.object ? QAccessible::queryAccessibleInterface(e.object) : nullptr;
                if (a && a->role() == QAccessible::AlertMessage) out << e.name;
            }
            return out;
        };
        Fixture f(1500, language);
        auto fake = std::make_shared<FakeTool>("markdown_delete_note", ToolPermissionLevel::destructiveWrite,
                                               QStringLiteral("删除指定的笔记。"));
        // "tok" is the undo token: it is stored with the turn and has to come back unchanged when
        // the undo chip is pressed.
        fake->behaviour = [](const Json&) { return ToolExecutionResult::ok(Json{{"message", "已删除"}}, QStringLiteral("tok")); };
        QStringList undone;
        fake->onRollback = [&undone](const QString& token) {
            undone << token;
            return true;
        };
        f.c->overrideWith(toolRegistryProvider, [fake](Ref& ref) {
            return std::make_unique<Computed<ToolRegistry>>(ref.container(), [fake](Watch&) {
                ToolRegistry r;
                r.registerTool(fake);
                return r;
            });
        });
        waitForTask(f.c->read(aiModeProvider).setMode(AIMode::agent));
        const auto reply = [](const Json& message) {
            return LocalHttpServer::Response{
                .body = QByteArray::fromStdString(Json{{"choices", Json::array({Json{{"message", message}}})}}.dump())};
        };
        const Json call{{"id", "c1"}, {"type", "function"},
                        {"function", {{"name", "markdown_delete_note"}, {"arguments", "{\"fileName\":\"Old\"}"}}}};
        // The first reply asks for the tool and the second ends the turn. The agent fetches the
        // second only after the first call has been settled.
        f.server.queueResponses({reply(Json{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", Json::array({call})}}),
                                 reply(Json{{"role", "assistant"}, {"content", "done"}})});
        PellumAiBottomSheet* sheet = f.open();
        QWidget* field = key(sheet, "kalmo_ai_input_field");
        QTRY_VERIFY(field->hasFocus());
        sheet->_sendMessage(QStringLiteral("删掉 Old"));
        QWidget* card = nullptr;
        QTRY_VERIFY((card = shown(sheet, "agent_approval_card")));
        QCOMPARE(shownText(card, "agent_approval_tool"), tool);
        // The card is on screen and the tool has not run: the approval comes before the call, not
        // after it.
        QCOMPARE(fake->executions, 0);
        QTRY_VERIFY(alerts().contains(asked));
        QCOMPARE(alerts().count(asked), 1);
        // The question does not take the keyboard away from the person, who is told of it by the
        // alert.
        QVERIFY(field->hasFocus());
        auto* approve = key<QPushButton>(card, "agent_hitl_approve_btn");
        approve->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(approve->hasFocus());
        QTest::keyClick(approve, Qt::Key_Space);
        QTRY_COMPARE(fake->executions, 1);
        QTRY_VERIFY(!shown(sheet, "agent_approval_card"));
        // The keyboard goes back to the field, not away with the card.
        QTRY_VERIFY(field->hasFocus());
        QTRY_VERIFY(!sheet->state().isGenerating());
        // Every request carries the person's message once.
        for (const auto& request : f.server.requests()) {
            const Json body = Json::parse(request.body.toStdString());
            // Counts the messages with the user's role in this one request. The agent sends the
            // conversation again with the tool's result, and the question could slip in twice,
            // from the stored session and as the new message.
            int asked = 0;
            for (const Json& m : body.at("messages"))
                if (m.value("role", std::string()) == "user") {
                    ++asked;
                    QCOMPARE(QString::fromStdString(m.at("content").get<std::string>()),
                             QStringLiteral("删掉 Old"));
                }
            QCOMPARE(asked, 1);
        }
        QToolButton* undo = nullptr;
        QTRY_VERIFY((undo = shown<QToolButton>(sheet, "ai_agent_undo_btn_1")));
        // The outcome must not be announced before the undo has been asked for.
        QVERIFY(!alerts().contains(undoneText));
        undo->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(undo->hasFocus());
        QTest::keyClick(undo, Qt::Key_Space);
        QTRY_COMPARE(undone, QStringList{"tok"});
        // The chip stays, with the keyboard.
        QTRY_VERIFY(alerts().contains(undoneText));
        // The very same widget, so the row was not rebuilt under the keyboard while the undo ran.
        QCOMPARE(shown<QToolButton>(sheet, "ai_agent_undo_btn_1"), undo);
        QVERIFY(undo->hasFocus());
        // Counted at the end over everything heard, so a question or an outcome told again later
        // would show.
        QCOMPARE(alerts().count(undoneText), 1);
        QCOMPARE(alerts().count(asked), 1);
    }

    // A turn with two destructive calls in one reply, the first approved, ended at the second's
    // card by Escape, by Stop or by a new chat: the second call is refused and does not run, the
    // model is asked nothing more, and the turn's answer is stored in its session with its steps
    // and the undo of the first call, which the sheet opened again offers. While the second card
    // waits, the status line names that call by its title in the interface's language.
    void endingATurnAtAWaitingCardKeepsWhatItDid_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("how");
        for (const char* language : {"zh", "en"})
            for (const char* how : {"escape", "stop", "new chat"})
                QTest::addRow("%s %s", language, how)
                    << QString::fromLatin1(language) << QString::fromLatin1(how);
    }
    void endingATurnAtAWaitingCardKeepsWhatItDid() {
        QFETCH(QString, language);
        QFETCH(QString, how);
        Fixture f(1500, language);
        const bool zh = language == u"zh";
        AgentScript agent(f);
        // Only the first reply should be fetched. The other two are there so that a turn that
        // wrongly went on would find a further write to run and a text to end with, and would show
        // in the counts.
        f.server.queueResponses({agent.calls({{"c1", "markdown_write_document", "{\"fileName\":\"shop\"}"},
                                              {"c2", "markdown_delete_note", "{\"fileName\":\"Journal\"}"}}),
                                 agent.calls({{"c3", "markdown_write_document", "{\"fileName\":\"草稿\"}"}}),
                                 agent.text("done")});
        PellumAiBottomSheet* sheet = f.open();
        sheet->_sendMessage(QStringLiteral("整理笔记"));
        // Kept now, because a new chat makes another session the active one and the answer has to
        // be found in this one.
        const QString session = f.c->read(aiSessionProvider).state().activeSession().id;
        QWidget* card = nullptr;
        QTRY_VERIFY((card = shown(sheet, "agent_approval_card")));
        // In Chinese the title is the tool's own description, in English a title from the
        // interface's texts.
        const QString writeTitle =
            zh ? QStringLiteral("写入笔记。") : QStringLiteral("Create, append to or overwrite a note");
        const QString deleteTitle = zh ? QStringLiteral("删除指定的笔记。")
                                       : QStringLiteral("Delete a Markdown note (can be undone)");
        // The first card is the write's; the line says so, by title, not the delete that asked last.
        QCOMPARE(shownText(card, "agent_approval_tool"), AppStrings(zh).approvalTool() + writeTitle);
        QTRY_COMPARE(shownText(sheet, "kalmo_ai_live_status"),
                     AppStrings(zh).agentAwaitingApproval(writeTitle));
        QTest::mouseClick(key(card, "agent_hitl_approve_btn"), Qt::LeftButton);
        QTRY_COMPARE(agent.write->executions, 1);
        // The card for the second call replaces the first once the write has run. Both the card
        // and the status line have to move on to the delete.
        QTRY_COMPARE(shownText(shown(sheet, "agent_approval_card"), "agent_approval_tool"),
                     AppStrings(zh).approvalTool() + deleteTitle);
        QTRY_COMPARE(shownText(sheet, "kalmo_ai_live_status"),
                     AppStrings(zh).agentAwaitingApproval(deleteTitle));

        QPointer<PellumAiBottomSheet> open(sheet);
        if (how == u"escape") {
            // The key goes to whatever holds the keyboard, and to the sheet if nothing does, since
            // the approved card may just have taken its focused button with it.
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused ? focused : sheet, Qt::Key_Escape);
            QTRY_VERIFY(!open);
        } else if (how == u"stop") {
            QTest::mouseClick(shown(sheet, "kalmo_ai_live_stop"), Qt::LeftButton);
        } else {
            sheet->_startNewChat();
        }
        // Whatever the model would say next is never asked for.
        QTest::qWait(300);
        QCOMPARE(f.server.requests().size(), 1);
        QCOMPARE(agent.remove->executions, 0);
        QCOMPARE(agent.write->executions, 1);
        if (open) QTRY_VERIFY(!open->state().isGenerating());

        AISession stored;
        // Found by its id rather than as the active session, because after a new chat that is a
        // different one.
        for (const AISession& s : f.c->read(aiSessionProvider).state().sessions)
            if (s.id == session) stored = s;
        QCOMPARE(stored.messages.size(), 2);
        const AIMessage& answer = stored.messages.at(1);
        QCOMPARE(answer.role(), QStringLiteral("assistant"));
        QCOMPARE(answer.content(), AppStrings(zh).agentRunStopped());
        const QString thinking = answer.value(QStringLiteral("thinking")).value_or(QString());
        // The steps are kept as text with the answer's reasoning: a tick for the call that ran, a
        // cross for the one refused.
        QVERIFY2(thinking.contains(QStringLiteral("✓ ") + writeTitle), qPrintable(thinking));
        QVERIFY2(thinking.contains(QStringLiteral("✗ ") + deleteTitle), qPrintable(thinking));

        // The sheet (opened again where it closed) offers the first call's undo on that answer.
        if (!open) sheet = f.open();
        f.c->read(aiSessionProvider).selectSession(session);
        QToolButton* undo = nullptr;
        QTRY_VERIFY((undo = shown<QToolButton>(sheet, "ai_agent_undo_btn_1")));
        QTest::mouseClick(undo, Qt::LeftButton);
        // Only the write is taken back. The delete was refused and has nothing to undo.
        QTRY_COMPARE(agent.undone, QStringList{"w1"});
    }

    // An approved overwrite's undo is stored with its answer: after a restart (the sheet and every
    // store built again from their files) the answer offers it, and pressing it gives the note its
    // text from before the agent, joined with what the person typed since, wherever the person
    // renamed or moved the note before the restart. Once used, it is not offered again at the
    // next start.
    void theUndoOfAnOverwriteSurvivesARestart_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("before");       // done to the note before the restart: "rename", "move"
        QTest::addColumn<QString>("personWrites"); // after the restart; empty: the note is left alone
        QTest::addColumn<QString>("afterUndo");
        QTest::addColumn<QString>("chatSays");
        QTest::newRow("zh") << "zh" << QString() << QString() << QStringLiteral("牛奶\n鸡蛋\n")
                            << QStringLiteral("✅ 已成功撤销 1 项操作。");
        QTest::newRow("en") << "en" << QString() << QString() << QStringLiteral("牛奶\n鸡蛋\n")
                            << QStringLiteral("✅ Undid 1 action.");
        // The agent had replaced the two lines with "面包". The person then added "黄油" below it. The
        // undo puts the two old lines back in the place of the agent's one and keeps the person's
        // line after them.
        QTest::newRow("zh, a line typed since")
            << "zh" << QString() << QStringLiteral("面包\n黄油\n") << QStringLiteral("牛奶\n鸡蛋\n黄油\n")
            << QStringLiteral("✅ 已成功撤销 1 项操作。");
        // The same with the person's line above the agent's, so the old lines have to come back
        // below it.
        QTest::newRow("en, a line typed since")
            << "en" << QString() << QStringLiteral("黄油\n面包\n") << QStringLiteral("黄油\n牛奶\n鸡蛋\n")
            << QStringLiteral("✅ Undid 1 action.");
        QTest::newRow("zh, renamed before the restart")
            << "zh" << "rename" << QString() << QStringLiteral("牛奶\n鸡蛋\n")
            << QStringLiteral("✅ 已成功撤销 1 项操作。");
        QTest::newRow("en, moved into a folder before the restart, a line typed since")
            << "en" << "move" << QStringLiteral("面包\n黄油\n") << QStringLiteral("牛奶\n鸡蛋\n黄油\n")
            << QStringLiteral("✅ Undid 1 action.");
    }
    void theUndoOfAnOverwriteSurvivesARestart() {
        QFETCH(QString, language);
        QFETCH(QString, before);
        QFETCH(QString, personWrites);
        QFETCH(QString, afterUndo);
        QFETCH(QString, chatSays);
        // Declared outside the blocks, so the folder outlives the three fixtures that are started
        // on it one after the other.
        QTemporaryDir data;
        // Waits until the note store has read its folder, so that callers do not see an empty
        // list.
        const auto notesOf = [](Fixture& f) -> MarkdownNotifier& {
            MarkdownNotifier& notes = f.c->read(markdownProvider);
            waitForTask(notes.ensureInitialized());
            return notes;
        };
        const QString root = QDir(data.path()).filePath(QStringLiteral("notes"));
        const QString agentWrote = root + QStringLiteral("/shop.md");
        // Where the note stands from the restart on.
        const QString shop = before == u"rename" ? root + QStringLiteral("/购物.md")
                             : before == u"move" ? root + QStringLiteral("/归档/shop.md")
                                                 : agentWrote;
        // Reads the file from disk each time. A file that cannot be opened reads as empty, so
        // polling with it simply goes on waiting.
        const auto read = [&shop] {
            QFile file(shop);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        {
            // The first run of the program. It ends with the block, which closes the stores before
            // the next fixture reads their files.
            Fixture f(1500, language, data.path());
            QDir().mkpath(root + QStringLiteral("/归档"));
            QFile file(agentWrote);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QStringLiteral("牛奶\n鸡蛋\n").toUtf8());
            // Closed before the store lists the folder, so that the text is on disk when it is
            // read.
            file.close();
            waitForTask(notesOf(f).loadFiles());
            waitForTask(f.c->read(aiModeProvider).setMode(AIMode::agent));
            // The tools are not replaced here. The scripted call runs the program's own write tool
            // on the real file, and its undo has to work on that file as well.
            f.server.queueResponses({AgentScript::calls({{"c1", "markdown_write_document",
                                                          "{\"fileName\":\"shop\",\"content\":\"面包\\n\","
                                                          "\"mode\":\"overwrite\"}"}}),
                                     AgentScript::text("done")});
            PellumAiBottomSheet* sheet = f.open();
            sheet->_sendMessage(QStringLiteral("把购物清单改成面包"));
            QWidget* card = nullptr;
            QTRY_VERIFY((card = shown(sheet, "agent_approval_card")));
            QTest::mouseClick(key(card, "agent_hitl_approve_btn"), Qt::LeftButton);
            // The undo is offered once the turn has been stored. Renaming before that would change
            // the file while the agent is still at work on it.
            QTRY_VERIFY(shown<QToolButton>(sheet, "ai_agent_undo_btn_1"));
            MarkdownNotifier& notes = notesOf(f);
            const NoteFile written{agentWrote, QFileInfo(agentWrote).lastModified(),
                                   QStringLiteral("shop.md")};
            if (before == u"rename") QVERIFY(waitForTask(notes.renameFile(written, QStringLiteral("购物"))));
            if (before == u"move") {
                FileSystemItem item;
                item.path = agentWrote;
                item.name = QStringLiteral("shop.md");
                item.relativePath = QStringLiteral("shop.md");
                QVERIFY(waitForTask(notes.moveFile(item, root + QStringLiteral("/归档"))));
            }
            // The person's change has moved the note, but the text is still the agent's.
            QCOMPARE(read(), QStringLiteral("面包\n"));
        }
        {
            // The second run starts from the files alone: nothing is carried over but the folder.
            Fixture f(1500, language, data.path());
            MarkdownNotifier& notes = notesOf(f);
            if (!personWrites.isEmpty()) {
                // The note is looked for by its path, cleaned on both sides, because the same file
                // can be spelled with different separators or extra parts.
                for (const NoteFile& file : notes.state().files)
                    if (QDir::cleanPath(file.path) == QDir::cleanPath(shop))
                        waitForTask(notes.setActiveFile(file));
                QCOMPARE(notes.document().text(), QStringLiteral("面包\n"));
                // Typed into the open document, so the undo has to join its text with what the
                // editor holds rather than overwrite the file behind it.
                notes.document().edit(personWrites);
            }
            PellumAiBottomSheet* sheet = f.open();
            const AISession& session = f.c->read(aiSessionProvider).state().activeSession();
            QCOMPARE(session.messages.size(), 2);
            QCOMPARE(session.messages.at(1).content(), QStringLiteral("done"));
            QToolButton* undo = nullptr;
            QTRY_VERIFY((undo = shown<QToolButton>(sheet, "ai_agent_undo_btn_1")));
            QTest::mouseClick(undo, Qt::LeftButton);
            QTRY_COMPARE(read(), afterUndo);
            // The outcome is added to the conversation as a third message, after the question and
            // the answer.
            QTRY_COMPARE(f.c->read(aiSessionProvider).state().activeSession().messages.size(), 3);
            QCOMPARE(f.c->read(aiSessionProvider).state().activeSession().messages.at(2).content(), chatSays);
        }
        // The third run. The used undo must be gone from the stored state too, not just from the
        // sheet in which it was pressed.
        Fixture f(1500, language, data.path());
        PellumAiBottomSheet* sheet = f.open();
        QCOMPARE(f.c->read(aiSessionProvider).state().activeSession().messages.size(), 3);
        QVERIFY(!f.c->read(aiSheetUndoProvider).state().record);
        // A chip restored late would appear after the sheet has opened, so some time passes before
        // it is found missing.
        QTest::qWait(50);
        QVERIFY(!shown(sheet, "ai_agent_undo_btn_1"));
        QCOMPARE(read(), afterUndo);
        // Nothing was made under the name the note had when the agent wrote it.
        QCOMPARE(QFileInfo::exists(agentWrote), shop == agentWrote);
    }

    // A slow tool call still running when the sheet closes finishes; the turn then ends without
    // asking the model again, and its answer with the call's step and undo is in the session.
    void closingDuringASlowCallStoresItsAnswer_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void closingDuringASlowCallStoresItsAnswer() {
        QFETCH(QString, language);
        Fixture f(1500, language);
        const bool zh = language == u"zh";
        // At this level the write runs without asking, so no card has to be approved before the
        // sheet is closed.
        AgentScript agent(f, ToolPermissionLevel::idempotentWrite);
        // The call takes 1200 ms and the sheet is closed after about 600, so it closes in the
        // middle of the call: already counted as begun, not yet finished.
        agent.write->delayMs = 1200;
        f.server.queueResponses(
            {agent.calls({{"c1", "markdown_write_document", "{\"fileName\":\"草稿\",\"mode\":\"append\"}"}}),
             agent.calls({{"c2", "markdown_write_document", "{\"fileName\":\"其他\"}"}}),
             agent.text("done")});
        PellumAiBottomSheet* sheet = f.open();
        sheet->_sendMessage(QStringLiteral("追加到草稿"));
        const QString session = f.c->read(aiSessionProvider).state().activeSession().id;
        QTest::qWait(600);
        QCOMPARE(agent.write->executions, 1);
        QPointer<PellumAiBottomSheet> open(sheet);
        QTest::keyClick(key(sheet, "kalmo_ai_input_field"), Qt::Key_Escape);
        QTRY_VERIFY(!open);
        // The answer is stored when the slow call has come to its end, after the sheet has gone.
        // The longer limit leaves room for the rest of the delay.
        QTRY_COMPARE_WITH_TIMEOUT(f.c->read(aiSessionProvider).state().activeSession().messages.size(), 2,
                                  5000);
        QTest::qWait(200);
        // One request in all: the result of the call is not sent back to the model, and the second
        // write it would have asked for does not run.
        QCOMPARE(f.server.requests().size(), 1);
        QCOMPARE(agent.write->executions, 1);
        const AIMessage answer = f.c->read(aiSessionProvider).state().activeSession().messages.at(1);
        QCOMPARE(f.c->read(aiSessionProvider).state().activeSession().id, session);
        QCOMPARE(answer.content(), AppStrings(zh).agentRunStopped());
        const QString title =
            zh ? QStringLiteral("写入笔记。") : QStringLiteral("Create, append to or overwrite a note");
        // The step counts as done, since the call was allowed to finish although the sheet had
        // closed.
        QVERIFY(answer.value(QStringLiteral("thinking"))
                    .value_or(QString())
                    .contains(QStringLiteral("✓ ") + title));
        // The undo is tied to message 1, the stopped answer, so that a sheet opened later can
        // offer it there.
        QCOMPARE(f.c->read(aiSheetUndoProvider).state().index, 1);
        QVERIFY(f.c->read(aiSheetUndoProvider).state().record);
    }

    // The undo chip stays where it was after its undo, so that a second press (a double click)
    // lands on it rather than on whatever would move up in its place: it undoes nothing more,
    // regenerates nothing and says that the changes were already undone.
    void aSecondPressOfTheUndoSaysItWasDone_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void aSecondPressOfTheUndoSaysItWasDone() {
        QFETCH(QString, language);
        Fixture f(1500, language);
        AgentScript agent(f);
        // The third reply is not meant to be used. It would answer a regenerate set off by the
        // second press, which the count of two requests rules out.
        f.server.queueResponses({agent.calls({{"d1", "markdown_delete_note", "{\"fileName\":\"旧\"}"}}),
                                 agent.text("done"), agent.text("again")});
        PellumAiBottomSheet* sheet = f.open();
        sheet->_sendMessage(QStringLiteral("删掉旧的"));
        QWidget* card = nullptr;
        QTRY_VERIFY((card = shown(sheet, "agent_approval_card")));
        QTest::mouseClick(key<QPushButton>(card, "agent_hitl_approve_btn"), Qt::LeftButton);
        QToolButton* undo = nullptr;
        QTRY_VERIFY((undo = shown<QToolButton>(sheet, "ai_agent_undo_btn_1")));
        QTRY_VERIFY(!sheet->state().isGenerating());
        // The point is fixed in the window before the first press, as the pointer of a person
        // double-clicking stays where it is.
        const QPoint at = f.window->mapFromGlobal(undo->mapToGlobal(undo->rect().center()));
        QTest::mouseClick(undo, Qt::LeftButton);
        QTRY_COMPARE(agent.undone, QStringList{"d1"});
        const auto& sessions = f.c->read(aiSessionProvider);
        QTRY_COMPARE(sessions.state().activeSession().messages.size(), 3);
        // The chip is still the one under the pointer.
        const QPointer<QToolButton> chip(undo);
        // Waits until the chip is the widget under that point once more, after the outcome's
        // message has been added and the list laid out again.
        QTRY_VERIFY(chip && f.window->childAt(at) == chip.data());
        QTest::mouseClick(chip, Qt::LeftButton, {}, chip->mapFrom(f.window.get(), at));
        // The answer to the second press comes as a passing message and not in the conversation,
        // which keeps its three messages.
        QTRY_COMPARE(f.messenger->currentText(), AppStrings(language == u"zh").agentAlreadyUndone());
        QTest::qWait(200);
        QCOMPARE(agent.undone, QStringList{"d1"});
        QCOMPARE(f.server.requests().size(), 2);
        QCOMPARE(sessions.state().activeSession().messages.size(), 3);
    }

    // The sheet ends its agent's turn as it starts to slide away, not once it is gone: a close
    // right after an approval is followed by no further model request and no further tool, and
    // the turn's answer is stored as a stopped one.
    void closingRightAfterAnApprovalEndsTheTurn_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void closingRightAfterAnApprovalEndsTheTurn() {
        QFETCH(QString, language);
        Fixture f(1500, language);
        // Writes run without asking at this level, so a turn that went on after the close would
        // carry out the write in the second reply and be caught by its count.
        AgentScript agent(f, ToolPermissionLevel::idempotentWrite);
        f.server.queueResponses({agent.calls({{"d1", "markdown_delete_note", "{\"fileName\":\"旧\"}"}}),
                                 agent.calls({{"c2", "markdown_write_document", "{\"fileName\":\"草稿\"}"}}),
                                 agent.text("done")});
        PellumAiBottomSheet* sheet = f.open();
        sheet->_sendMessage(QStringLiteral("删掉旧的"));
        QWidget* card = nullptr;
        QTRY_VERIFY((card = shown(sheet, "agent_approval_card")));
        QPointer<PellumAiBottomSheet> open(sheet);
        QTest::mouseClick(key<QPushButton>(card, "agent_hitl_approve_btn"), Qt::LeftButton);
        // Follows the approval with no wait in between, so the sheet starts to close while the
        // approved call is being dealt with and before the model has been asked again.
        QTest::keyClick(key(sheet, "kalmo_ai_input_field"), Qt::Key_Escape);
        QTRY_VERIFY(!open);
        QTRY_COMPARE_WITH_TIMEOUT(f.c->read(aiSessionProvider).state().activeSession().messages.size(), 2,
                                  5000);
        QTest::qWait(300);
        // The one request is the one that led to the card. Both the message count and the stopped
        // text below show that the turn was ended in order and not lost.
        QCOMPARE(f.server.requests().size(), 1);
        QCOMPARE(agent.write->executions, 0);
        const AIMessage answer = f.c->read(aiSessionProvider).state().activeSession().messages.at(1);
        QCOMPARE(answer.content(), AppStrings(language == u"zh").agentRunStopped());
    }

    void historyDeletingTheOnlySessionLeavesAnEmptyOne() {
        Fixture f(1500);
        auto& sessions = f.c->read(aiSessionProvider);
        sessions.addMessageToActive("user", "唯一");
        const QString only = sessions.state().activeSession().id;
        PellumAiBottomSheet* sheet = f.open();
        sheet->_showHistoryModal();
        QWidget* list = f.window->findChild<QWidget*>("kalmo_ai_history_list");
        QTest::mouseClick(key(list, "kalmo_ai_history_delete_" + only), Qt::LeftButton);
        // The store keeps at least one session: the last one deleted is replaced by a new, empty
        // one, and the sheet goes back to its suggestions.
        QCOMPARE(sessions.state().sessions.size(), 1);
        QCOMPARE(sessions.state().activeSession().title, QStringLiteral("新对话"));
        QVERIFY(sessions.state().activeSession().messages.isEmpty());
        QTRY_VERIFY(sheet->conversation()->showsEmptyState());
    }

    void historyByKeyboardAndItsNewChatButton() {
        Fixture f(1500, "en");
        auto& sessions = f.c->read(aiSessionProvider);
        const QString older = sessions.state().activeSession().id;
        sessions.addMessageToActive("user", "older");
        (void)sessions.createNewSession();
        PellumAiBottomSheet* sheet = f.open();
        auto pill = key<QToolButton>(sheet, "kalmo_ai_history_pill");
        pill->setFocus();
        // Opened by the keyboard from its button, so the list has to take the keyboard itself for
        // the rest of the walk to work.
        QTest::keyClick(pill, Qt::Key_Space);
        QWidget* list = nullptr;
        QTRY_VERIFY((list = f.window->findChild<QWidget*>("kalmo_ai_history_list")));
        QCOMPARE(key<QToolButton>(list, "kalmo_ai_history_new_chat")->toolTip(), QStringLiteral("New Chat"));
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->objectName().startsWith("kalmo_ai_history_item_"));
        // Row, its delete button, the next row.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The first row is the newest session, its delete button follows, and the second Tab
        // reaches the older session.
        QCOMPARE(QApplication::focusWidget()->objectName(), "kalmo_ai_history_item_" + older);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(sessions.state().activeSession().id, older);
        QTRY_VERIFY(!f.window->findChild<QWidget*>("kalmo_ai_history_list"));
        // The list's own new-chat button.
        sheet->_showHistoryModal();
        list = f.window->findChild<QWidget*>("kalmo_ai_history_list");
        QTest::mouseClick(key(list, "kalmo_ai_history_new_chat"), Qt::LeftButton);
        QCOMPARE(sessions.state().activeSession().title, QStringLiteral("New Chat"));
        // The older session, the one made at the start of the test and the one from this button.
        QCOMPARE(sessions.state().sessions.size(), 3);
        QTRY_VERIFY(!f.window->findChild<QWidget*>("kalmo_ai_history_list"));
    }

    /// With KV_SCREENSHOT_DIR set: the conversation with an open reasoning section, attachments
    /// and a running answer, and the history list, light and dark, Chinese and English.
    void conversationScreenshots() {
        const QString dir = qEnvironmentVariable("KV_SCREENSHOT_DIR");
        if (dir.isEmpty()) QSKIP("screenshots are taken on request");
        QTemporaryDir files;
        // A simple colour gradient, so that the thumbnail in the pictures shows something other
        // than a flat area.
        QImage picture(320, 200, QImage::Format_RGB32);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                picture.setPixel(x, y, qRgb(90 + x / 4, 140 + y / 3, 220 - x / 5));
        QVERIFY(picture.save(files.filePath("sketch.png")));
        for (const char* language : {"zh", "en"})
            for (const char* theme : {"light", "dark"}) {
                test::applyScreenshotTheme(theme);
                const bool zh = QString(language) == "zh";
                Fixture f(1200, language);
                // The stream is left open, so that the picture shows an answer still running, with
                // its status and its Stop.
                f.server.setResponse(LocalHttpServer::stream({{sse(zh ? "第一步，先列出" : "First, list")}},
                                                             LocalHttpServer::Ending::KeepOpen));
                auto& sessions = f.c->read(aiSessionProvider);
                sessions.renameSession(sessions.state().activeSession().id, zh ? "本周计划" : "This week");
                AIAttachment image;
                image.id = "a1";
                image.type = AIAttachmentType::image;
                image.name = "sketch.png";
                image.localPath = files.filePath("sketch.png");
                AIAttachment pdf;
                pdf.id = "a2";
                pdf.type = AIAttachmentType::pdf;
                pdf.name = zh ? "季度报告.pdf" : "quarterly-report.pdf";
                pdf.sizeBytes = 245760;
                sessions.addMessageToActive("user", zh ? "看看这张草图和报告，帮我定本周重点" : "Look at this sketch and report; what should this week focus on?",
                                            QList<AIAttachment>{image, pdf});
                sessions.addMessageToActive(
                    "assistant",
                    zh ? "<think>先看报告里的延期项，再对照草图的模块划分。</think>本周建议聚焦三件事：\n\n1. **完成预算评审**\n2. 与设计确认 `首页` 模块\n3. 更新路线图"
                       : "<think>Check the delayed items in the report, then the sketch's modules.</think>Focus on three things this week:\n\n1. **Finish the budget review**\n2. Confirm the `home` module with design\n3. Update the roadmap",
                    std::nullopt, zh ? "用户需要本周重点。" : "The user wants this week's focus.");
                (void)sessions.createNewSession(zh ? "读书笔记整理" : "Reading notes");
                sessions.addMessageToActive("user", zh ? "总结一下" : "Summarize");
                // New sessions go to the front of the list, so the last entry is the first
                // conversation, the one with the attachments.
                sessions.selectSession(sessions.state().sessions.back().id);
                PellumAiBottomSheet* sheet = f.open();
                QTest::qWait(50);
                QTest::mouseClick(shown(sheet, "ai_thinking_toggle_1"), Qt::LeftButton);
                sheet->_sendMessage(zh ? QStringLiteral("再细化第二点") : QStringLiteral("Expand on point two"));
                QTest::qWait(400);
                const QString base = QStringLiteral("%1/ai_conversation_%2_%3").arg(dir, language, theme);
                QVERIFY(f.window->grab().save(base + ".png"));
                // A second picture from the top, where the attachments and the opened reasoning
                // are.
                sheet->conversation()->messageList()->verticalScrollBar()->setValue(0);
                QTest::qWait(100);
                QVERIFY(f.window->grab().save(base + "_top.png"));
                // Ends the open stream before the history covers the sheet, since the server would
                // not close it.
                sheet->state()._stopStreaming();
                sheet->_showHistoryModal();
                QTest::qWait(400);
                QVERIFY(f.window->grab().save(QStringLiteral("%1/ai_history_%2_%3.png").arg(dir, language, theme)));
                // The list lies over the sheet, so it is closed first, and each gets time to slide
                // away before the fixture goes.
                BottomSheet::of(f.window->findChild<QWidget*>("kalmo_ai_history_list"))->close();
                QTest::qWait(250);
                BottomSheet::of(sheet)->close();
                QTest::qWait(250);
            }
        qApp->setStyleSheet(QString());
    }
};

// Makes the program's main function with an application object and runs the slots above. The
// generated meta-object code is included after it because a class with signals and slots that is
// declared in a source file has no header of its own to be processed.
QTEST_MAIN(TestAiBottomSheet)
#include "tst_ai_bottom_sheet.moc"
