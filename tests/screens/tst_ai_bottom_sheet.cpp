// The AI bottom sheet on screen: its width bounds and resize strips with the stored width, closing
// by drag and Escape, the input card (Enter, Shift+Enter, picks, chips, send and stop), the model
// choice with the settings dialog, and the keyboard path through the sheet.

#include "core/ai_sheet_geometry.h"
#include "core/theme_data.h"
#include "providers/font_settings_provider.h"
#include "core/pellum_ai_sheet_state.h"
#include "platform/async.h"
#include "platform/bottom_sheet.h"
#include "platform/preference_store.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "providers/ai_config_provider.h"
#include "providers/ai_mode_provider.h"
#include "providers/ai_session_provider.h"
#include "providers/locale_provider.h"
#include "providers/shared_preferences_provider.h"
#include "screens/ai_bottom_sheet.h"
#include "screens/ai_settings_dialog.h"
#include "services/ai_attachment_service.h"
#include "support/ai_test_env.h"
#include "support/task_store_env.h"
#include "support/test_env.h"

#include <QApplication>
#include <QMenu>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cmath>

using namespace kv;
using namespace kv::test;

namespace {

/// A picker that answers what the test queued (none: cancelled) or throws.
class QueuedPicker : public AttachmentFilePicker {
public:
    QList<std::optional<PickedFile>> answers;
    bool fail = false;
    QCoro::Task<std::optional<PickedFile>> pickFile(Request) override {
        if (fail) throw std::runtime_error("dialog broke");
        co_await delay(0);
        if (answers.isEmpty()) co_return std::nullopt;
        co_return answers.takeFirst();
    }
};

struct Fixture {
    SecureStorageSandbox box;
    TestContainer c;
    TimeScale scale{0.0};
    TimeScale barScale{1.0};
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ScaffoldMessenger* messenger = nullptr;
    LocalHttpServer server;
    std::shared_ptr<QueuedPicker> picker = std::make_shared<QueuedPicker>();

    explicit Fixture(int width = 1500, const QString& language = QStringLiteral("zh")) {
        c->read(localeProvider).setLocale(language);
        waitForTask(c->read(aiConfigProvider).ensureLoaded());
        if (!server.start()) qFatal("no local server");
        waitForTask(c->read(aiConfigProvider).updateConfig(localConfig(server, "k")));
        AiAttachmentService::setFilePicker(picker);
        window->resize(width, 720);
        TimeScale::attach(window.get(), &scale);
        messenger = new ScaffoldMessenger(window.get(), &barScale);
        rootScaffoldMessengerKey.attach(messenger);
        window->show();
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window.get());
    }
    ~Fixture() { AiAttachmentService::setFilePicker(nullptr); }

    PellumAiBottomSheet* open() {
        fireAndForget(showKalmoAiBottomSheet(*c, window.get()));
        auto sheet = window->findChild<PellumAiBottomSheet*>();
        if (sheet) QTest::qWait(1);
        return sheet;
    }
    PreferenceStore& prefs() { return c->read(sharedPreferencesProvider); }
    std::optional<double> storedWidth() { return prefs().getDouble(PellumAiBottomSheet::kWidthKey); }
};

template <typename T = QWidget> T* key(QWidget* root, const QString& name) {
    T* w = root->findChild<T*>(name);
    if (!w) qWarning("no control %s", qPrintable(name));
    return w;
}

int sheetWidth(PellumAiBottomSheet* sheet) {
    return sheet->findChild<QWidget*>("kalmo_ai_sheet_container")->width();
}

/// A press at the middle of `w`, moves by `dx`/`dy` in `steps` 16 ms apart, and a release.
void drag(QWidget* w, int dx, int dy, int steps = 5, bool release = true) {
    const QPoint local = w->rect().center();
    const QPoint start = w->mapToGlobal(local);
    static quint64 clock = 1000;
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
        QMouseEvent e(type, w->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
        e.setTimestamp(clock += 16);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i)
        send(QEvent::MouseMove, start + QPoint(dx * i / steps, dy * i / steps), Qt::LeftButton);
    if (release) send(QEvent::MouseButtonRelease, start + QPoint(dx, dy), Qt::NoButton);
}

QByteArray sse(const char* content) {
    const Json payload{{"choices", Json::array({Json{{"delta", Json{{"content", content}}}}})}};
    return "data: " + QByteArray::fromStdString(payload.dump()) + "\n\n";
}

} // namespace

class TestAiBottomSheet : public QObject {
    Q_OBJECT
private slots:
    void widthBounds_data() {
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("defaultWidth");
        QTest::addColumn<double>("maxWidth");
        QTest::addColumn<double>("minWidth");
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

        drag(right, 50, 0, 5, false);
        QVERIFY(sheet->isResizing());
        QCOMPARE(sheetWidth(sheet), 1000);
        QVERIFY(!f.storedWidth()); // written only when the drag ends
        drag(right, 0, 0, 1); // release
        QCOMPARE(f.storedWidth(), std::optional<double>(1000));

        drag(right, 400, 0);
        QCOMPARE(sheetWidth(sheet), 1160);
        QCOMPARE(f.storedWidth(), std::optional<double>(1160));
        drag(right, -200, 0);
        QCOMPARE(sheetWidth(sheet), 760);
        drag(left, -30, 0);
        QCOMPARE(sheetWidth(sheet), 820);
        QCOMPARE(f.storedWidth(), std::optional<double>(820));
    }

    void storedWidthFollowsTheWindowWithoutBeingRewritten() {
        Fixture f(1500);
        (void)f.prefs().setDouble(PellumAiBottomSheet::kWidthKey, 1100);
        PellumAiBottomSheet* sheet = f.open();
        QCOMPARE(sheetWidth(sheet), 1100);
        f.window->resize(1000, 720);
        QTRY_COMPARE(sheetWidth(sheet), 952);
        QCOMPARE(f.storedWidth(), std::optional<double>(1100));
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
            QVERIFY(!frame->result());
            QTRY_COMPARE(frame->dragOffset(), 0);
            drag(key(sheet, how), 0, 400);
        }
        QTRY_VERIFY(!frame);
    }

    void inputFieldSendsOnEnterAndBreaksOnShiftEnter() {
        Fixture f(1500);
        f.server.setResponse(LocalHttpServer::stream({{sse("好")}}));
        PellumAiBottomSheet* sheet = f.open();
        auto field = key<QPlainTextEdit>(sheet, "kalmo_ai_input_field");
        QTRY_VERIFY(field->hasFocus());
        auto send = key<QPushButton>(sheet, "kalmo_ai_send_button");
        QVERIFY(!send->isEnabled());
        const int oneLine = field->height();
        field->insertPlainText(QStringLiteral("第一行"));
        QVERIFY(send->isEnabled());
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        field->insertPlainText(QStringLiteral("第二行"));
        QVERIFY(field->height() > oneLine);
        for (int i = 0; i < 8; ++i)
            QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        const int fiveLines = field->height();
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(field->height(), fiveLines);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->toPlainText(), QString());
        const AISession& s = f.c->read(aiSessionProvider).state().activeSession();
        QCOMPARE(s.messages.front().content(), QStringLiteral("第一行\n第二行"));
        // While the answer runs the button stops it.
        QTRY_VERIFY(!sheet->state().isGenerating());
        QCOMPARE(f.c->read(aiSessionProvider).state().activeSession().messages.back().content(), QStringLiteral("好"));
    }

    void sendButtonStopsARunningAnswer() {
        Fixture f(1500);
        f.server.setResponse(LocalHttpServer::stream({{sse("一半")}}, LocalHttpServer::Ending::KeepOpen));
        PellumAiBottomSheet* sheet = f.open();
        auto field = key<QPlainTextEdit>(sheet, "kalmo_ai_input_field");
        field->insertPlainText(QStringLiteral("问"));
        auto send = key<QPushButton>(sheet, "kalmo_ai_send_button");
        QTest::mouseClick(send, Qt::LeftButton);
        QVERIFY(sheet->state().isGenerating());
        QCOMPARE(send->toolTip(), QStringLiteral("停止"));
        QTRY_COMPARE(sheet->state().liveAnswer(), QStringLiteral("一半"));
        QTRY_VERIFY(key(sheet, "kalmo_ai_live_bubble")->isVisible());
        QTest::mouseClick(send, Qt::LeftButton);
        QVERIFY(!sheet->state().isGenerating());
        QCOMPARE(f.c->read(aiSessionProvider).state().activeSession().messages.back().content(),
                 QStringLiteral("一半"));
        QTRY_COMPARE(f.server.clientClosures(), 1);
    }

    void picksAddChipsAndCancelledPicksAddNothing() {
        Fixture f(1500);
        QTemporaryDir dir;
        QFile file(dir.filePath("说明.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("内容");
        file.close();
        PellumAiBottomSheet* sheet = f.open();
        auto field = key<QPlainTextEdit>(sheet, "kalmo_ai_input_field");
        field->insertPlainText(QStringLiteral("已输入"));
        f.picker->answers = {std::nullopt};
        waitForTask(sheet->_pickDocument());
        f.picker->fail = true;
        {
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
        QTRY_VERIFY(key(sheet, "kalmo_ai_context_chips")->isVisible());
        QVERIFY(sheet->findChild<QWidget*>("kalmo_ai_attachment_chip_0"));

        // The note and task entries are checkable and show their tags.
        auto menu = key<QMenu>(sheet, "kalmo_ai_attach_menu");
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 5);
        QVERIFY(actions[3]->isCheckable() && actions[4]->isCheckable());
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
        waitForTask(f.c->read(aiModeProvider).setMode(AIMode::chat));
        PellumAiBottomSheet* sheet = f.open();
        auto mode = key<QPushButton>(sheet, "kalmo_ai_mode_pill");
        auto field = key<QPlainTextEdit>(sheet, "kalmo_ai_input_field");
        QCOMPARE(mode->text(), QStringLiteral("问答"));
        QCOMPARE(field->placeholderText(), QStringLiteral("向 AI 提问或探讨想法 (纯问答)..."));
        QTest::mouseClick(key(sheet, "ai_organize_toggle_pill"), Qt::LeftButton);
        QTRY_COMPARE(mode->text(), QStringLiteral("干活"));
        QCOMPARE(field->placeholderText(), QStringLiteral("输入资料或想法，发送后将智能整理到文档或待办..."));
        QTest::mouseClick(mode, Qt::LeftButton);
        QTRY_COMPARE(mode->text(), QStringLiteral("问答"));
        QVERIFY(!sheet->state().organizeMode());
    }

    void modelChoiceStoresTheModel() {
        Fixture f(1500);
        PellumAiBottomSheet* sheet = f.open();
        QCOMPARE(key<QPushButton>(sheet, "kalmo_ai_model_chip")->text(), QStringLiteral("自动"));
        // The configured model "m" is neither row: no check mark.
        sheet->_showModelSelector();
        QWidget* choice = f.window->findChild<QWidget*>("kalmo_ai_model_selector");
        QVERIFY(choice);
        QVERIFY(!key(choice, "kalmo_ai_model_auto_check")->isVisibleTo(choice));
        QVERIFY(!key(choice, "kalmo_ai_model_reasoner_check")->isVisibleTo(choice));
        QCOMPARE(key<QLabel>(choice, "kalmo_ai_model_auto_subtitle")->text(), QStringLiteral("DeepSeek / m"));
        QTest::mouseClick(key(choice, "kalmo_ai_model_reasoner"), Qt::LeftButton);
        QCOMPARE(f.c->read(aiConfigProvider).state().modelName, QStringLiteral("deepseek-reasoner"));
        QTRY_VERIFY(!f.window->findChild<QWidget*>("kalmo_ai_model_selector"));
        // Reopened, the stored model has its check mark; the sheet below is still open.
        sheet->_showModelSelector();
        choice = f.window->findChild<QWidget*>("kalmo_ai_model_selector");
        QVERIFY(key(choice, "kalmo_ai_model_reasoner_check")->isVisibleTo(choice));
        QVERIFY(f.window->findChild<PellumAiBottomSheet*>());
        QTest::mouseClick(key(choice, "kalmo_ai_model_settings_button"), Qt::LeftButton);
        AISettingsDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = f.window->findChild<AISettingsDialog*>()));
        QCOMPARE(dialog->activeTab(), 0);
        dialog->close();
    }

    void failedModelWriteShowsTheFailure() {
        SecureStorageSandbox outer;
        outer.writeRaw("plain", "x");
        Fixture f(1500);
        setTestStorageFolder(outer.path("plain") + "/below", QStringLiteral("test-password"));
        TestContainer blocked;
        blocked->read(localeProvider).setLocale("zh");
        waitForTask(blocked->read(aiConfigProvider).ensureLoaded());
        fireAndForget(showKalmoAiBottomSheet(*blocked, f.window.get()));
        auto sheet = f.window->findChild<PellumAiBottomSheet*>();
        QVERIFY(sheet);
        sheet->_showModelSelector();
        QWidget* choice = f.window->findChild<QWidget*>("kalmo_ai_model_selector");
        QTest::mouseClick(key(choice, "kalmo_ai_model_auto"), Qt::LeftButton);
        QTRY_VERIFY(f.messenger->current().failure);
        QVERIFY(f.messenger->currentText().startsWith(QStringLiteral("保存设置失败: ")));
        QCOMPARE(blocked->read(aiConfigProvider).state().modelName, QStringLiteral("deepseek-chat"));
        BottomSheet::of(sheet)->close();
        QTest::qWait(300);
    }

    void keyboardReachesEveryControl() {
        Fixture f(1500, "en");
        PellumAiBottomSheet* sheet = f.open();
        auto field = key<QPlainTextEdit>(sheet, "kalmo_ai_input_field");
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, "x");
        QStringList reached;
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
        for (int width : {1500, 700})
            for (const char* language : {"zh", "en"})
                for (const char* theme : {"light", "dark"}) {
                    const ThemeData data = getThemeData(theme, FontSettingsState{});
                    QApplication::setPalette(data.palette());
                    qApp->setStyleSheet(data.styleSheet(1.0));
                    qApp->setFont(data.font(QApplication::font(), 1.0));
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
                    QTest::qWait(400);
                    const QString name = QStringLiteral("%1/ai_sheet_%2_%3_%4.png").arg(dir).arg(width).arg(language, theme);
                    QVERIFY(f.window->grab().save(name));
                    BottomSheet::of(sheet)->close();
                    QTest::qWait(250);
                }
        qApp->setStyleSheet(QString());
    }

    void newChatButtonStartsAnEmptySession() {
        Fixture f(1500);
        f.c->read(aiSessionProvider).addMessageToActive("user", "旧的");
        PellumAiBottomSheet* sheet = f.open();
        auto field = key<QPlainTextEdit>(sheet, "kalmo_ai_input_field");
        field->insertPlainText(QStringLiteral("草稿"));
        sheet->state().setIncludeTodayTodos(true);
        QTest::mouseClick(key(sheet, "kalmo_ai_new_chat_pill"), Qt::LeftButton);
        const AISession& active = f.c->read(aiSessionProvider).state().activeSession();
        QCOMPARE(active.title, QStringLiteral("新建对话"));
        QVERIFY(active.messages.isEmpty());
        QCOMPARE(field->toPlainText(), QString());
        QVERIFY(!sheet->state().includeTodayTodos());
    }
};

QTEST_MAIN(TestAiBottomSheet)
#include "tst_ai_bottom_sheet.moc"
