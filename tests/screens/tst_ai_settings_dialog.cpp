// The model assistant settings dialog: the pending configuration, the tests of both tabs against
// local servers, saving (written and failed), and finding and using its controls.

#include "platform/async.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "providers/ai_config_provider.h"
#include "providers/locale_provider.h"
#include "providers/voice_preference_provider.h"
#include "screens/ai_settings_dialog.h"
#include "services/ai_service.h"
#include "support/accessibility_events.h"
#include "support/local_http_server.h"
#include "support/recognition_test_server.h"
#include "support/screenshot_theme.h"
#include "support/task_store_env.h"
#include "support/test_env.h"
#include "widgets/segmented_control.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

using namespace kv;
using namespace kv::test;

using Mode = AISettingsDialog::VoiceApiMode;
using Draft = AISettingsDialog::Draft;
// The macro specializes a Qt template, so it stands at global scope, ahead of the unnamed
// namespace. With it a Draft and an AIConfig can travel in a QVariant, which is how the columns of
// pendingConfig_data reach QFETCH.
Q_DECLARE_METATYPE(AISettingsDialog::Draft)
Q_DECLARE_METATYPE(AIConfig)

namespace {

/// A container with an encrypted store in a temporary folder, a window with the messenger, and
/// the language chosen.
struct Fixture {
    // Member order matters. The storage folder is set up before the container that reads from it.
    // Destruction runs the other way: the window goes first and takes the messenger and any dialog
    // still open with it, while the container and the two scales they were given still exist.
    SecureStorageSandbox box;
    TestContainer c;
    // The window gets scale 0 and the messenger its own scale of 1. Both are handed over by
    // address, so they are declared above the window and outlive it.
    TimeScale scale{0.0};
    TimeScale barScale{1.0};
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ScaffoldMessenger* messenger = nullptr;

    // Builds the world a dialog opens in. The configuration is put into storage first, then
    // loaded, so by the time a test opens a dialog the provider already holds it. With the default
    // configuration no file is written, and the test starts like a fresh installation.
    explicit Fixture(const QString& language = QStringLiteral("zh"), const AIConfig& stored = AIConfig{}) {
        if (!(stored == AIConfig{}))
            box.write(AIConfigNotifier::kFileName, QString::fromStdString(stored.toMap().dump()));
        c->read(localeProvider).setLocale(language);
        // Loading is asynchronous. Without this wait a dialog could be filled from the state
        // before the load.
        waitForTask(c->read(aiConfigProvider).ensureLoaded());
        window->resize(900, 700);
        TimeScale::attach(window.get(), &scale);
        messenger = new ScaffoldMessenger(window.get(), &barScale);
        // The key is shared by the whole process, so the newest Fixture decides which messenger it
        // leads to. failedSaveShowsTheError relies on that: its dialog uses another container, yet
        // its message is read from this messenger.
        rootScaffoldMessengerKey.attach(messenger);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
    }
    // The dialog is shown without a nested event loop, so the test goes on at once and drives it.
    // It deletes itself on closing, so a test that looks at it after a possible close holds it in
    // a QPointer. The tab number is passed on as it is; openingState uses this to hand in 5 and
    // -1.
    AISettingsDialog* open(int tab = 0) {
        auto d = new AISettingsDialog(*c, tab, window.get());
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->show();
        return d;
    }
};

// Looks through the whole tree below the dialog, hidden pages included, for a child with this
// object name and type. A wrong name and a wrong type both give null, with a warning that names
// the control.
template <typename T = QWidget> T* key(QWidget* d, const QString& name) {
    T* w = d->findChild<T*>(name);
    if (!w) qWarning("no control %s", qPrintable(name));
    return w;
}

// Clicks the middle of the named control. QVERIFY returns from this helper alone: on a missing
// control the test is marked as failed, but its caller still runs on to the next line.
void tap(QWidget* d, const QString& name) {
    QWidget* w = key(d, name);
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton);
}

// Replaces the whole text: insert() first deletes the selection, so an empty text simply clears
// the field. As in tap, a failed check ends the helper and not the test.
void type(QWidget* d, const QString& name, const QString& text) {
    auto field = key<QLineEdit>(d, name);
    QVERIFY(field);
    field->selectAll();
    field->insert(text);
}

// Judged by the message the dialog holds and not by the widget; chatTestAgainstLocalServer checks
// the widget's visibility as well.
bool bannerShown(AISettingsDialog* d) {
    return d->testMessage().has_value();
}

/// Runs the dialog's test to its end.
void runTest(AISettingsDialog* d) {
    // A test that needs no request may be over when the click returns, and the wait then ends at
    // its first look. For this reason nothing here checks that the test was running; the cases
    // that need to see that click the button themselves and ask isTesting() straight away.
    tap(d, "settings_test_connection_btn");
    QVERIFY(QTest::qWaitFor([&] { return !d->isTesting(); }, 8000));
}

// The smallest chat answer the tests use: one choice with a message of the assistant. With status
// 200 the dialog counts it as a working connection.
QByteArray chatReply() {
    return QByteArrayLiteral(R"({"choices":[{"message":{"role":"assistant","content":"ok"}}]})");
}

// The address the form falls back to after the channel button is switched on and off, and the one
// a DeepSeek preset fills in when the official channel is missing.
const QString kDefaultBase = QStringLiteral("https://api.deepseek.com");

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot named before the ending. init and cleanup run around every row. The tests build their own
// Fixture, so what could leak from one to the next is process-wide: the environment, the
// application's look and the messenger key.
class TstAISettingsDialog : public QObject {
    Q_OBJECT
private slots:
    // The installation supplies the official channel's key and streaming speech address unless a
    // test says otherwise.
    void init() {
        // Set before the test body builds its Fixture. A test about a missing channel unsets its
        // variable again as its first step after QFETCH. The voice tab's connection tests run with
        // the official speech switched off or missing, so they don't depend on this address.
        qputenv(DeploymentSettings::kOfficialChannelKeyVariable, "sk-official-test");
        qputenv(DeploymentSettings::kOfficialAsrStreamUrlVariable, "ws://127.0.0.1:9/official");
    }
    // Runs after a failed test too, so a value set for one test never reaches the next. Unsetting
    // a variable the test already removed does no harm.
    void cleanup() {
        qunsetenv(DeploymentSettings::kOfficialChannelKeyVariable);
        qunsetenv(DeploymentSettings::kOfficialAsrStreamUrlVariable);
    }

    // Hidden keys show as "•", as the sign-in's password does, in every look and language.
    void hiddenKeysShowAsDots_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("theme");
        // Two rows cover both languages and both looks; the pairs left out would add no new value
        // in either column.
        QTest::newRow("zh, light") << "zh" << "light";
        QTest::newRow("en, dark") << "en" << "dark";
    }
    // Compares displayText(), which is what the field draws, with as many bullets as the key has
    // characters. Reading text() would prove nothing, since it returns the plain key whatever the
    // echo mode.
    void hiddenKeysShowAsDots() {
        QFETCH(QString, language);
        QFETCH(QString, theme);
        // Palette, style sheet and font belong to the application and outlive the Fixture, so they
        // are copied before the theme replaces them.
        const QPalette palette = QApplication::palette();
        const QString sheet = qApp->styleSheet();
        const QFont font = QApplication::font();
        // A failed QVERIFY or QCOMPARE returns from the middle of the test. The guard puts the old
        // look back on that path too; plain calls at the end would leave the theme on for the
        // tests that follow.
        const auto restore = qScopeGuard([&] {
            QApplication::setPalette(palette);
            qApp->setStyleSheet(sheet);
            QApplication::setFont(font);
        });
        test::applyScreenshotTheme(qPrintable(theme));
        // The theme is applied before the window and the dialog are built. Both services are the
        // person's own, so the two key fields start filled: "sk-own" must give six bullets and
        // "ak" two.
        Fixture f(language, AIConfig{}.copyWith({.apiKey = "sk-own",
                                                 .asrApiKey = "ak",
                                                 .baseUrl = "http://127.0.0.1:1",
                                                 .modelName = "mine",
                                                 .useOfficialAsr = false,
                                                 .useOfficialKey = false}));
        AISettingsDialog* d = f.open(0);
        auto* apiKey = key<QLineEdit>(d, "settings_api_key_field");
        QVERIFY(apiKey);
        QCOMPARE(apiKey->echoMode(), QLineEdit::Password);
        QTRY_COMPARE(apiKey->displayText(), QString(6, QChar(0x2022)));
        // Shown and hidden again by its eye.
        apiKey->actions().first()->trigger();
        QCOMPARE(apiKey->displayText(), QStringLiteral("sk-own"));
        apiKey->actions().first()->trigger();
        QTRY_COMPARE(apiKey->displayText(), QString(6, QChar(0x2022)));
        auto* official = key<QLineEdit>(d, "settings_api_key_official_field");
        QVERIFY(official);
        // The official field normally holds no text, so three letters are put in just to see how
        // it would draw them.
        official->setText(QStringLiteral("abc"));
        QTRY_COMPARE(official->displayText(), QString(3, QChar(0x2022)));
        auto* asrKey = key<QLineEdit>(d, "settings_asr_api_key_field");
        QVERIFY(asrKey);
        // The speech key is compared when its field is in password mode; in another mode the
        // bullets would not be expected.
        if (asrKey->echoMode() == QLineEdit::Password)
            QTRY_COMPARE(asrKey->displayText(), QString(2, QChar(0x2022)));
        d->close();
    }

    // ---- The pending configuration ------------------------------------------------------------

    void pendingConfig_data() {
        // Each row is a draft as typed and the configuration it must turn into. After the first,
        // the drafts copy an earlier one and change little: the mode, then the key, then the base
        // address, and in the last row the two official switches. A failing row therefore points
        // to the change it made.
        QTest::addColumn<Draft>("draft");
        QTest::addColumn<AIConfig>("expected");
        // The form has no control for the temperature here, so a value that differs from the
        // default shows that building from the stored configuration carries it over.
        const AIConfig stored = AIConfig{}.copyWith({.temperature = 0.3});
        // The values are matched by position to the members of Draft: chat base, chat key, chat
        // model, streaming address, speech base, speech key, speech model, the two official
        // switches, the mode. Most are strings, so a changed member order would still compile and
        // mix them up. The spaces around each text must be gone from the result.
        Draft custom{" http://h/v1 ", " sk-x ",    " m1 ", " wss://s ", " http://a ",
                     " ak ",          " whisper ", false,  false,       Mode::streamingWs};
        QTest::newRow("custom, streaming") << custom
                                           << stored.copyWith({.apiKey = "sk-x",
                                                               .asrAllowEmptyKey = false,
                                                               .asrApiKey = "ak",
                                                               .asrBaseUrl = "http://a",
                                                               .asrModelName = "whisper",
                                                               .asrStreamUrl = "wss://s",
                                                               .baseUrl = "http://h/v1",
                                                               .modelName = "m1",
                                                               .providerName = "Custom",
                                                               .useOfficialAsr = false,
                                                               .useOfficialKey = false});
        Draft batch = custom;
        batch.voiceApiMode = Mode::batchHttp;
        QTest::newRow("batch drops the streaming address") << batch
                                                           << stored.copyWith({.apiKey = "sk-x",
                                                                               .asrAllowEmptyKey = false,
                                                                               .asrApiKey = "ak",
                                                                               .asrBaseUrl = "http://a",
                                                                               .asrModelName = "whisper",
                                                                               .asrStreamUrl = "",
                                                                               .baseUrl = "http://h/v1",
                                                                               .modelName = "m1",
                                                                               .providerName = "Custom",
                                                                               .useOfficialAsr = false,
                                                                               .useOfficialKey = false});
        Draft keyless = batch;
        keyless.asrApiKey = "  ";
        QTest::newRow("batch without key allows an empty key") << keyless
                                                               << stored.copyWith({.apiKey = "sk-x",
                                                                                   .asrAllowEmptyKey = true,
                                                                                   .asrApiKey = "",
                                                                                   .asrBaseUrl = "http://a",
                                                                                   .asrModelName = "whisper",
                                                                                   .asrStreamUrl = "",
                                                                                   .baseUrl = "http://h/v1",
                                                                                   .modelName = "m1",
                                                                                   .providerName = "Custom",
                                                                                   .useOfficialAsr = false,
                                                                                   .useOfficialKey = false});
        // Here the base is blank as well, so there is no service that could do without a key, and
        // the flag goes back to false.
        Draft keylessNoBase = keyless;
        keylessNoBase.asrBaseUrl = " ";
        QTest::newRow("batch without base or key") << keylessNoBase
                                                   << stored.copyWith({.apiKey = "sk-x",
                                                                       .asrAllowEmptyKey = false,
                                                                       .asrApiKey = "",
                                                                       .asrBaseUrl = "",
                                                                       .asrModelName = "whisper",
                                                                       .asrStreamUrl = "",
                                                                       .baseUrl = "http://h/v1",
                                                                       .modelName = "m1",
                                                                       .providerName = "Custom",
                                                                       .useOfficialAsr = false,
                                                                       .useOfficialKey = false});
        Draft official = keyless;
        official.useOfficialKey = true;
        official.useOfficialAsr = true;
        QTest::newRow("official channel and speech") << official
                                                     << stored.copyWith({.apiKey = "",
                                                                         .asrAllowEmptyKey = false,
                                                                         .asrApiKey = "",
                                                                         .asrBaseUrl = "",
                                                                         .asrModelName = "",
                                                                         .asrStreamUrl = "",
                                                                         .baseUrl = "http://h/v1",
                                                                         .modelName = "m1",
                                                                         .providerName = "DeepSeek",
                                                                         .useOfficialAsr = true,
                                                                         .useOfficialKey = true});
    }
    // buildPendingConfig is static and works on plain values, so this test needs no window,
    // storage or container.
    void pendingConfig() {
        QFETCH(Draft, draft);
        QFETCH(AIConfig, expected);
        // Must equal the stored value in pendingConfig_data: the expected configurations were
        // derived from that one, and a difference would show up in every row.
        const AIConfig stored = AIConfig{}.copyWith({.temperature = 0.3});
        const AIConfig pending = AISettingsDialog::buildPendingConfig(stored, draft);
        // Comparing the dumped maps covers the mapped fields in one step, and a mismatch prints
        // both texts in full.
        QCOMPARE(pending.toMap().dump(), expected.toMap().dump());
        QCOMPARE(pending.apiKey, expected.apiKey); // toMap hides the key while official
        QCOMPARE(pending.temperature, 0.3);
        // No row sets the protocol, so the result must carry this value whatever the draft says.
        QCOMPARE(pending.asrStreamProtocol, QStringLiteral("pcm_ws_v1"));
    }

    // Covers two decisions made on opening. A tab number out of range is brought to the nearest
    // tab: 5 becomes 1 and -1 becomes 0. The mode is batch when there is an HTTP base and no
    // streaming address, where a single space counts as none; with both or neither it is
    // streaming.
    void openingState_data() {
        QTest::addColumn<int>("initialTab");
        QTest::addColumn<QString>("streamUrl");
        QTest::addColumn<QString>("httpBase");
        QTest::addColumn<int>("tab");
        QTest::addColumn<Mode>("mode");
        QTest::newRow("tab 5, streaming address") << 5 << "wss://s"
                                                  << "http://a" << 1 << Mode::streamingWs;
        QTest::newRow("tab -1, HTTP base only") << -1 << " "
                                                << "http://a" << 0 << Mode::batchHttp;
        QTest::newRow("tab 1, both empty") << 1 << ""
                                           << "" << 1 << Mode::streamingWs;
    }
    void openingState() {
        QFETCH(int, initialTab);
        QFETCH(QString, streamUrl);
        QFETCH(QString, httpBase);
        QFETCH(int, tab);
        QFETCH(Mode, mode);
        // The official speech is off so that the stored addresses of the own service decide the
        // mode.
        Fixture f("zh", AIConfig{}.copyWith(
                            {.asrBaseUrl = httpBase, .asrStreamUrl = streamUrl, .useOfficialAsr = false}));
        AISettingsDialog* d = f.open(initialTab);
        QCOMPARE(d->activeTab(), tab);
        QCOMPARE(d->voiceApiMode(), mode);
        QCOMPARE(key(d, "ai_settings_chat_tab")->isVisible(), tab == 0);
        QCOMPARE(key(d, "ai_settings_voice_tab")->isVisible(), tab == 1);
        // isVisibleTo() also counts hidden parents below the dialog. The two rows that expect the
        // streaming field open the voice tab; in the row for tab -1 the voice tab is hidden too,
        // which agrees with the expected false.
        QCOMPARE(key(d, "settings_asr_stream_url_field")->isVisibleTo(d), mode == Mode::streamingWs);
    }

    // The dialog offers the engines auto, system and cloud, so a stored offline preference has no
    // segment of its own and is shown as automatic. Pressing Save without touching anything then
    // replaces the stored choice.
    void offlineEngineOpensOnAutoAndSavesAuto() {
        Fixture f;
        waitForTask(f.c->read(voiceEnginePreferenceProvider).setPreference(VoiceEnginePreference::offline));
        AISettingsDialog* d = f.open(1);
        QCOMPARE(d->voicePreference(), VoiceEnginePreference::automatic);
        QCOMPARE(key<SegmentedControl>(d, "ai_settings_engine")->selectedValue(),
                 int(VoiceEnginePreference::automatic));
        tap(d, "settings_save_btn");
        // The provider's state changes during the click itself, while the preference store is
        // written later. The first can be compared directly; the second needs the wait below.
        QCOMPARE(f.c->read(voiceEnginePreferenceProvider).state(), VoiceEnginePreference::automatic);
        QVERIFY(QTest::qWaitFor([&] {
            return f.c.prefs->getString(VoiceEnginePreferenceNotifier::kPrefKey) ==
                   std::optional<QString>("auto");
        }));
    }

    // Saves twice through two dialogs. The second one is filled from what the first saved, so the
    // test covers the way into the configuration as well as the way back into the form.
    void savingKeepsWhatEachModeNeeds() {
        Fixture f("zh", AIConfig{}.copyWith({.useOfficialAsr = false}));
        AISettingsDialog* d = f.open(1);
        tap(d, "settings_asr_mode_http");
        // The spaces are trimmed on saving, but the slash at the end belongs to the address and
        // stays.
        type(d, "settings_asr_http_url_field", " http://127.0.0.1:9/ ");
        type(d, "settings_asr_model_field", "whisper-1");
        type(d, "settings_asr_api_key_field", "");
        tap(d, "settings_save_btn");
        AIConfig saved = f.c->read(aiConfigProvider).state();
        QCOMPARE(saved.asrStreamUrl, QString());
        QCOMPARE(saved.asrBaseUrl, QStringLiteral("http://127.0.0.1:9/"));
        // Batch mode, a base address and an empty key: the same combination as the keyless row of
        // pendingConfig, this time entered through the controls.
        QVERIFY(saved.asrAllowEmptyKey);
        AISettingsDialog* again = f.open(1);
        QCOMPARE(again->voiceApiMode(), Mode::batchHttp);
        // Streaming keeps the HTTP base and model typed earlier.
        tap(again, "settings_asr_mode_ws");
        type(again, "settings_asr_stream_url_field", "asr.example.com");
        tap(again, "settings_save_btn");
        saved = f.c->read(aiConfigProvider).state();
        QCOMPARE(saved.asrStreamUrl, QStringLiteral("asr.example.com"));
        QCOMPARE(saved.asrBaseUrl, QStringLiteral("http://127.0.0.1:9/"));
        QCOMPARE(saved.asrModelName, QStringLiteral("whisper-1"));
        // The key is still empty and the HTTP base still filled, yet the flag is off again,
        // because it applies to batch mode alone.
        QVERIFY(!saved.asrAllowEmptyKey);
    }

    // Follows one dialog through the channel button and the presets. The steps build on each
    // other: the key typed after the Ollama preset is the one OpenAI must keep, and the R1 preset
    // must have locked the base before the model is edited.
    void channelButtonAndPresets() {
        Fixture f("en", AIConfig{}.copyWith({.apiKey = "sk-own",
                                             .baseUrl = "http://127.0.0.1:1",
                                             .modelName = "mine",
                                             .useOfficialKey = false}));
        AISettingsDialog* d = f.open(0);
        auto base = key<QLineEdit>(d, "settings_base_url_field");
        auto apiKey = key<QLineEdit>(d, "settings_api_key_field");
        auto model = key<QLineEdit>(d, "settings_model_field");
        QCOMPARE(apiKey->text(), QStringLiteral("sk-own"));
        tap(d, "settings_chat_toggle_custom_btn"); // on
        tap(d, "settings_chat_toggle_custom_btn"); // off again: the fields stay
        // Switching to the official channel replaced "mine", "sk-own" and the local address.
        // Switching back does not restore them: the default base and model stay, the key is empty,
        // and the base can be edited again.
        QCOMPARE(base->text(), kDefaultBase);
        QCOMPARE(model->text(), QStringLiteral("deepseek-chat"));
        QCOMPARE(apiKey->text(), QString());
        QVERIFY(!base->isReadOnly());

        // Presets carry their selection in a dynamic property. A property that was never set reads
        // as false, so a preset that lost it would count as not selected.
        auto selected = [&](const char* name) { return key(d, name)->property("kvSelected").toBool(); };
        tap(d, "settings_preset_ollama");
        QCOMPARE(base->text(), QStringLiteral("http://localhost:11434"));
        QVERIFY(selected("settings_preset_ollama"));
        QVERIFY(!selected("settings_preset_deepseek"));
        type(d, "settings_api_key_field", "own");
        tap(d, "settings_preset_openai"); // a custom preset keeps the key
        QCOMPARE(apiKey->text(), QStringLiteral("own"));
        QVERIFY(selected("settings_preset_openai"));
        // The official channel is available here, so a DeepSeek preset switches to it. That is why
        // the base becomes read-only, unlike after the OpenAI preset.
        tap(d, "settings_preset_deepseek_r1");
        QVERIFY(selected("settings_preset_deepseek_r1"));
        QVERIFY(!selected("settings_preset_deepseek"));
        QVERIFY(base->isReadOnly());
        // The marked preset follows the text of the model field. On the official channel a model
        // other than R1's marks the plain DeepSeek preset, even a name that preset would not fill
        // in itself.
        type(d, "settings_model_field", " anything ");
        QVERIFY(selected("settings_preset_deepseek"));
        QVERIFY(!selected("settings_preset_deepseek_r1"));

        tap(d, "settings_save_btn");
        const AIConfig saved = f.c->read(aiConfigProvider).state();
        QCOMPARE(saved.providerName, QStringLiteral("DeepSeek"));
        // The key "own" was typed for a custom service. Saved with the official channel on, it is
        // dropped, and the model is stored without its spaces.
        QCOMPARE(saved.apiKey, QString());
        QCOMPARE(saved.modelName, QStringLiteral("anything"));
    }

    // Without the official channel's key in this installation the card says so, the dialog opens
    // on the custom channel whatever was stored, and the DeepSeek presets keep the own key.
    void withoutTheOfficialChannelTheCustomChannelOpens_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("notice");
        QTest::newRow("zh") << "zh" << QStringLiteral("官方通道未在此安装中提供");
        QTest::newRow("en") << "en" << QStringLiteral("Official channel not available in this installation");
    }
    void withoutTheOfficialChannelTheCustomChannelOpens() {
        QFETCH(QString, language);
        QFETCH(QString, notice);
        // init has already supplied the key, so it is taken away here, before the Fixture and the
        // dialog are created.
        qunsetenv(DeploymentSettings::kOfficialChannelKeyVariable);
        Fixture f(language); // stored: the official channel on
        // Guards the premise: the default configuration has the official channel on. Were that
        // default to change, the dialog would open on the custom channel anyway and the test would
        // show nothing.
        QVERIFY(f.c->read(aiConfigProvider).state().useOfficialKey);
        AISettingsDialog* d = f.open(0);
        // Collects the texts a person can see on the card. Labels that exist but are hidden are
        // left out, so a "ready" text may stay in the widget tree as long as it isn't shown.
        QStringList card;
        for (auto* label : key(d, "ai_settings_chat_channel_card")->findChildren<QLabel*>())
            if (label->isVisible()) card << label->text();
        QVERIFY2(card.contains(notice), qPrintable(card.join(" | ")));
        // The ready texts of both languages are looked for in each row, so a text left in the
        // wrong language is caught too.
        for (const char* ready : {"官方公测通道已就绪", "开箱即用，无需配置密钥", "Official Channel Ready",
                                  "Ready out of the box"})
            QVERIFY2(!card.contains(QString::fromUtf8(ready)), ready);
        QVERIFY(!key(d, "settings_chat_toggle_custom_btn")->isVisible()); // nothing to switch to
        QVERIFY(!key(d, "settings_api_key_official_field")->isVisible());
        QVERIFY(!key(d, "ai_settings_locked_badge")->isVisible());
        auto base = key<QLineEdit>(d, "settings_base_url_field");
        QVERIFY(!base->isReadOnly());
        QVERIFY(key(d, "settings_api_key_field")->isVisible());

        // The key comes first because the preset is what might remove it: with the official
        // channel available, a DeepSeek preset would lock the base and the key would not be saved.
        type(d, "settings_api_key_field", "sk-own");
        tap(d, "settings_preset_deepseek_r1");
        QCOMPARE(base->text(), kDefaultBase);
        QVERIFY(!base->isReadOnly());
        QCOMPARE(key<QLineEdit>(d, "settings_api_key_field")->text(), QStringLiteral("sk-own"));
        QVERIFY(key(d, "settings_preset_deepseek_r1")->property("kvSelected").toBool());
        tap(d, "settings_save_btn");
        const AIConfig saved = f.c->read(aiConfigProvider).state();
        QVERIFY(!saved.useOfficialKey);
        // The name follows the channel and not the address: the base is DeepSeek's, but the
        // connection uses the person's own key, so it is saved as "Custom".
        QCOMPARE(saved.providerName, QStringLiteral("Custom"));
        QCOMPARE(saved.apiKey, QStringLiteral("sk-own"));
        QCOMPARE(saved.modelName, QStringLiteral("deepseek-reasoner"));
    }

    void withoutTheOfficialSpeechTheOwnServiceOpens_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("notice");
        QTest::newRow("zh") << "zh" << QStringLiteral("官方实时语音未在此安装中提供");
        QTest::newRow("en") << "en"
                            << QStringLiteral("Official streaming speech not available in this installation");
    }
    // The counterpart for speech of the test above, with one step more: it also runs the
    // connection test, to show that the dialog works with the typed address while the stored
    // configuration still asks for the official service.
    void withoutTheOfficialSpeechTheOwnServiceOpens() {
        QFETCH(QString, language);
        QFETCH(QString, notice);
        qunsetenv(DeploymentSettings::kOfficialAsrStreamUrlVariable);
        Fixture f(language); // stored: the official speech on
        // As with the chat channel, the stored default must ask for the official speech, or
        // opening on the own service would prove nothing.
        QVERIFY(f.c->read(aiConfigProvider).state().useOfficialAsr);
        AISettingsDialog* d = f.open(1);
        QStringList card;
        for (auto* label : key(d, "ai_settings_asr_channel_card")->findChildren<QLabel*>())
            if (label->isVisible()) card << label->text();
        QVERIFY2(card.contains(notice), qPrintable(card.join(" | ")));
        for (const char* ready : {"官方实时语音已就绪", "开箱即用，边说边出字，免配置密钥",
                                  "Official Streaming ASR Ready", "Ready out of the box, live streaming"})
            QVERIFY2(!card.contains(QString::fromUtf8(ready)), ready);
        QVERIFY(!key(d, "settings_voice_toggle_custom_btn")->isVisible()); // nothing to switch to
        QVERIFY(key(d, "settings_asr_stream_url_field")->isVisible());

        // The test probes the address typed here, and saving keeps the own service.
        RecognitionTestServer server;
        QVERIFY(server.start());
        // The server greets as soon as a client connects, so the test can end in success without
        // waiting for a greeting that doesn't come.
        server.setReady(RecognitionTestServer::Ready::Immediately);
        type(d, "settings_asr_stream_url_field", server.address());
        runTest(d);
        QCOMPARE(d->testSuccess(), std::optional<bool>(true));
        tap(d, "settings_save_btn");
        const AIConfig saved = f.c->read(aiConfigProvider).state();
        QVERIFY(!saved.useOfficialAsr);
    }

    // The outcome of the test is brought into view when the form is taller than the dialog.
    void testOutcomeIsScrolledIntoView_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QSize>("window");
        QTest::newRow("chat, 900x600") << 0 << QSize(900, 600);
        QTest::newRow("chat, 900x480") << 0 << QSize(900, 480);
        QTest::newRow("voice, 900x480") << 1 << QSize(900, 480);
    }
    // Provokes a failure that needs no server, so the outcome appears below the form quickly, and
    // then checks that the body has scrolled to it.
    void testOutcomeIsScrolledIntoView() {
        QFETCH(int, tab);
        QFETCH(QSize, window);
        Fixture f("zh",
                  AIConfig{}.copyWith({.apiKey = "", .useOfficialAsr = false, .useOfficialKey = false}));
        // Resized before the dialog is opened, so that the dialog is laid out for the small window
        // from the start.
        f.window->resize(window);
        AISettingsDialog* d = f.open(tab);
        QVERIFY(QTest::qWaitForWindowExposed(d));
        auto* scroll = key<QScrollArea>(d, "ai_settings_body");
        // The view starts at the top. If the form were already scrolled down, finding the status
        // in view would say nothing about the test.
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
        // Each tab gets the gap that makes its test fail: on the voice tab a cloud engine in HTTP
        // mode without an address, on the chat tab a custom channel without a key.
        if (tab == 1) {
            tap(d, "settings_voice_engine_cloud");
            tap(d, "settings_asr_mode_http");
            type(d, "settings_asr_http_url_field", "");
        } else {
            type(d, "settings_api_key_field", "");
        }
        runTest(d);
        QCOMPARE(d->testSuccess(), std::optional<bool>(false));
        QWidget* status = key(d, "ai_settings_test_status");
        // Maps the status into the coordinates of the scroll area's viewport and asks for the
        // whole rectangle. A status cut off at the edge counts as not in view.
        const auto inView = [&] {
            if (!status->isVisible()) return false;
            const QRect r(status->mapTo(scroll->viewport(), QPoint(0, 0)), status->size());
            return scroll->viewport()->rect().contains(r);
        };
        // Scrolling may follow the outcome only after the layout has made room for the status, so
        // the position is polled instead of read once.
        QTRY_VERIFY(inView());
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0); // the form is taller than the dialog
    }

    // ---- Tests ---------------------------------------------------------------------------------

    void chatTestAgainstLocalServer_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("connected");
        QTest::newRow("en") << "en" << "Connected successfully (";
        QTest::newRow("zh") << "zh" << "连接成功 (";
    }
    void chatTestAgainstLocalServer() {
        QFETCH(QString, language);
        QFETCH(QString, connected);
        LocalHttpServer server;
        QVERIFY(server.start());
        // The answers are given out in order: the first run meets the 200, the second the 401.
        server.queueResponses({{200, chatReply()}, {401, R"({"error":{"message":"bad key"}})"}});
        Fixture f(language);
        AISettingsDialog* d = f.open(0);
        // The stored default is the official channel; the switch to the custom one makes the
        // address and model fields open for the values of this test.
        tap(d, "settings_chat_toggle_custom_btn"); // custom
        type(d, "settings_base_url_field", server.baseUrl());
        type(d, "settings_model_field", "m");
        runTest(d);
        QCOMPARE(d->testSuccess(), std::optional<bool>(true));
        // The expected text ends with the opening parenthesis, and what follows it is left open,
        // so the comparison doesn't depend on details of the run.
        QVERIFY2(d->testMessage()->startsWith(connected), qPrintable(*d->testMessage()));
        QCOMPARE(key<QLabel>(d, "ai_settings_test_message")->text(), *d->testMessage());
        // The typed, unsaved model was probed.
        QVERIFY(server.requests().first().body.contains("\"model\":\"m\""));
        runTest(d);
        QCOMPARE(d->testSuccess(), std::optional<bool>(false));
        // The message joins the status with the text found at error.message in the JSON body, so
        // the person reads the server's reason and not the raw answer.
        QCOMPARE(*d->testMessage(), QStringLiteral("HTTP 401: bad key"));
        QVERIFY(key(d, "ai_settings_test_status")->isVisible());
        // Editing the base address clears the banner.
        type(d, "settings_base_url_field", server.baseUrl() + "/");
        QVERIFY(!bannerShown(d));
        QVERIFY(!key(d, "ai_settings_test_status")->isVisible());
    }

    // In these cases the outcome comes from the form alone. System dictation succeeds with a blank
    // address, three spaces in cloud mode count as no address, and a filled address is accepted
    // although this test starts no server for it.
    void voiceTestsWithoutRequest_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("httpBase");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::newRow("system") << "settings_voice_engine_system"
                                << "" << true << "当前为系统听写模式，无需额外配置接口";
        QTest::newRow("batch, blank base") << "settings_voice_engine_cloud"
                                           << "   " << false << "请先填写 HTTP 语音接口地址";
        QTest::newRow("batch, base") << "settings_voice_engine_auto"
                                     << "http://127.0.0.1:1" << true
                                     << "HTTP 语音端点配置有效，保存后即可使用";
    }
    void voiceTestsWithoutRequest() {
        QFETCH(QString, engine);
        QFETCH(QString, httpBase);
        QFETCH(bool, success);
        QFETCH(QString, message);
        // Any HTTP base without a streaming address makes the dialog open in batch mode; the "x"
        // is replaced by the row's value before the test runs.
        Fixture f("zh", AIConfig{}.copyWith({.asrBaseUrl = "x", .useOfficialAsr = false}));
        AISettingsDialog* d = f.open(1);
        QCOMPARE(d->voiceApiMode(), Mode::batchHttp);
        type(d, "settings_asr_http_url_field", httpBase);
        tap(d, engine);
        runTest(d);
        QCOMPARE(d->testSuccess(), std::optional<bool>(success));
        QCOMPARE(*d->testMessage(), message);
        // A language choice and the speech model keep the banner; an engine choice clears it.
        tap(d, "settings_voice_lang_en");
        // The system row leaves the speech model alone and relies on the language choice for the
        // check that the banner stays.
        if (engine != u"settings_voice_engine_system") type(d, "settings_asr_model_field", "whisper-1");
        QVERIFY(bannerShown(d));
        tap(d, engine); // the selected segment, tapped again
        QVERIFY(!bannerShown(d));
    }

    // A server that accepts the WebSocket but never greets still counts as a success, with a
    // message of its own. A port nobody listens on is the failure. The prefixes stop before the
    // part that may differ between runs.
    void streamingTests_data() {
        QTest::addColumn<QString>("greeting");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("language");
        QTest::newRow("ready") << "{\"type\":\"ready\"}" << false << true << "连接成功！已收到 ready 握手 ("
                               << "zh";
        QTest::newRow("silent") << "" << false << true << "连接成功！WebSocket 通道已就绪 (" << "zh";
        QTest::newRow("closed port") << "" << true << false << "流式语音连接失败: " << "zh";
        QTest::newRow("en, ready") << "{\"type\":\"ready\"}" << false << true
                                   << "Connected! ready handshake received (" << "en";
        QTest::newRow("en, closed port") << "" << true << false << "Streaming speech connection failed: " << "en";
    }
    void streamingTests() {
        QFETCH(QString, greeting);
        QFETCH(bool, closedPort);
        QFETCH(bool, success);
        QFETCH(QString, prefix);
        QFETCH(QString, language);
        RecognitionTestServer server;
        QVERIFY(server.start());
        // The greeting column is not sent as it stands; it just decides whether the server greets
        // at once or never.
        server.setReady(greeting.isEmpty() ? RecognitionTestServer::Ready::Never
                                           : RecognitionTestServer::Ready::Immediately);
        QString address = server.address();
        // Listening lets the system pick a free port. The probe is destroyed at the end of this
        // block, which closes the port again, so a connection to that number is refused.
        if (closedPort) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            address = QStringLiteral("ws://127.0.0.1:%1").arg(probe.serverPort());
        }
        Fixture f(language, AIConfig{}.copyWith({.useOfficialAsr = false}));
        AISettingsDialog* d = f.open(1);
        type(d, "settings_asr_stream_url_field", address);
        // Clicked directly instead of through runTest, because the next line must see the test
        // still running: even a refused connection is reported later and not within the click.
        tap(d, "settings_test_connection_btn");
        QVERIFY(d->isTesting());
        QVERIFY(QTest::qWaitFor([&] { return !d->isTesting(); }, 8000));
        QCOMPARE(d->testSuccess(), std::optional<bool>(success));
        QVERIFY2(d->testMessage()->startsWith(prefix), qPrintable(*d->testMessage()));
        // Editing the speech key clears it.
        type(d, "settings_asr_api_key_field", "k");
        QVERIFY(!bannerShown(d));
    }

    void testingKeepsTheKeyboardOnItsButton() {
        // Keys only: Enter on "测试连通性" runs the test with the keyboard left on the button, so a
        // second Enter tests again instead of saving and closing.
        LocalHttpServer server;
        QVERIFY(server.start());
        // The delay of 200 ms keeps the first test running long enough for the check of
        // isTesting() and for the key press in the middle of it.
        server.setResponse({.status = 200, .body = chatReply(), .delayMs = 200});
        Fixture f("zh", AIConfig{}.copyWith({.baseUrl = server.baseUrl(), .useOfficialKey = false}));
        test::AccessibilityEvents heard;
        // If the second Enter reached Save instead, the dialog would close and delete itself. The
        // QPointer turns that into a failed check at the end instead of an access to a deleted
        // dialog.
        QPointer<AISettingsDialog> d = f.open(0);
        // A widget can hold the keyboard focus only in the active window, so the window is
        // activated before the button is focused.
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        auto* button = key(d, "settings_test_connection_btn");
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        // Forgets what was reported while the dialog opened and the button took the focus, so the
        // checks below concern the test run alone.
        heard.clear();
        QTest::keyClick(button, Qt::Key_Return);
        QVERIFY(d->isTesting());
        // A press while it runs starts nothing more.
        QTest::keyClick(button, Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return !d->isTesting(); }, 8000));
        // One request for two presses: the Space sent during the run was ignored and not queued
        // for later.
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(button->hasFocus());
        // The button having the focus at the end would not rule out that it was lost and given
        // back in between. The absence of focus events does, and a reader would have announced
        // such a detour.
        QVERIFY(heard.of(QAccessible::Focus).isEmpty());
        QVERIFY(QAccessible::queryAccessibleInterface(button)->state().focused);
        // With the keyboard left on the button, the reader hears what the status under the form
        // says as it appears: that the test runs, then its outcome, each once; and not a second
        // time from the button holding the keyboard (whose name or description changing is heard).
        const auto alerts = [&] {
            QStringList out;
            // Keeps the show events of widgets that present themselves as alerts, in the order
            // they came. An event whose object is gone has nothing left to ask and is skipped.
            for (const auto& e : heard.of(QAccessible::ObjectShow)) {
                QAccessibleInterface* a = e.object ? QAccessible::queryAccessibleInterface(e.object) : nullptr;
                if (a && a->role() == QAccessible::AlertMessage) out << e.name;
            }
            // A name or description change on the button adds an extra entry with the event's
            // number in hex. The list then no longer equals the two expected texts, and the
            // failure shows which event was told.
            for (QAccessible::Event told : {QAccessible::NameChanged, QAccessible::DescriptionChanged})
                for (qsizetype i = 0; i < heard.of(told, button).size(); ++i)
                    out << QStringLiteral("(the button told %1)").arg(int(told), 0, 16);
            return out;
        };
        const QString first = d->testMessage().value_or(QString());
        QVERIFY2(first.startsWith(QStringLiteral("连接成功")), qPrintable(first));
        QCOMPARE(alerts(), (QStringList{"正在测试连接...", first}));
        heard.clear();
        // Sent to whatever widget has the focus, as a real key would be. Sending it to the button
        // directly would hide a focus that had moved to Save.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return !d->isTesting(); }, 8000));
        QTRY_COMPARE(server.requests().size(), 2);
        QCOMPARE(alerts(), (QStringList{"正在测试连接...", d->testMessage().value_or(QString())}));
        QVERIFY(d && d->isVisible());
        // The message that a save shows must not have appeared, so the second Enter didn't save.
        QVERIFY(f.messenger->currentText() != QStringLiteral("设置已保存"));
    }

    // The presets must read as radio buttons of which one is checked, and a choice must be told
    // once by each preset it changes. The keyboard does all the choosing here.
    void thePresetsReadAsAChoice() {
        Fixture f("zh", AIConfig{}.copyWith({.useOfficialKey = false}));
        QPointer<AISettingsDialog> d = f.open(0);
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        const QStringList presets{"settings_preset_deepseek", "settings_preset_deepseek_r1",
                                  "settings_preset_openai", "settings_preset_ollama"};
        // Returns the names of the checked presets. If one of the four isn't a checkable radio
        // button the result is a lone "?", which equals none of the expected lists.
        const auto checkedOnes = [&] {
            QStringList on;
            for (const QString& name : presets) {
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(key(d, name));
                if (a->role() != QAccessible::RadioButton || !a->state().checkable) return QStringList{"?"};
                if (a->state().checked) on << name;
            }
            return on;
        };
        test::AccessibilityEvents heard;
        QWidget* ollama = key(d, "settings_preset_ollama");
        ollama->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(ollama->hasFocus());
        QTest::keyClick(ollama, Qt::Key_Space);
        QCOMPARE(checkedOnes(), QStringList{"settings_preset_ollama"});
        QCOMPARE(heard.stateChanges(ollama), 1);
        QWidget* openai = key(d, "settings_preset_openai");
        // Steps back from Ollama to the preset before it, which shows that the presets are single
        // stops in the tab order.
        QTest::keyClick(ollama, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(openai->hasFocus());
        QTest::keyClick(openai, Qt::Key_Space);
        QCOMPARE(checkedOnes(), QStringList{"settings_preset_openai"});
        // The counts run on from the start of listening: Ollama was checked and then unchecked,
        // which makes 2, and OpenAI was checked once.
        QCOMPARE(heard.stateChanges(ollama), 2);
        QCOMPARE(heard.stateChanges(openai), 1);
    }

    // Opening the dialog tells a reader of no control being checked: the chosen tab, engine,
    // language and API mode are set up while it is built, shown or on the hidden tab. A choice
    // the person makes is heard once, on the segments it changes, and a tab shown by a choice
    // says nothing of the segments that come into view.
    void openingTellsNoCheckedStates_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("officialAsr");
        QTest::addColumn<QString>("speechMode"); // the API mode's segment of the stored service
        QTest::newRow("zh, chat tab, own streaming service")
            << "zh" << 0 << false << "settings_asr_mode_ws";
        QTest::newRow("zh, voice tab, official speech") << "zh" << 1 << true << "settings_asr_mode_ws";
        QTest::newRow("en, chat tab, own HTTP service") << "en" << 0 << false << "settings_asr_mode_http";
    }
    void openingTellsNoCheckedStates() {
        QFETCH(QString, language);
        QFETCH(int, tab);
        QFETCH(bool, officialAsr);
        QFETCH(QString, speechMode);
        // The row names the segment that must end up chosen; the stored configuration is derived
        // from it. An HTTP base without a streaming address opens in batch mode, and no base opens
        // in streaming mode.
        const bool http = speechMode == QLatin1String("settings_asr_mode_http");
        Fixture f(language, AIConfig{}.copyWith({.asrBaseUrl = http ? "http://127.0.0.1:9" : "",
                                                 .useOfficialAsr = officialAsr}));
        // Engine and language are set to values other than automatic, so building the dialog
        // really has to move the checked segment, which is the moment that must stay silent.
        waitForTask(f.c->read(voiceEnginePreferenceProvider).setPreference(VoiceEnginePreference::cloud));
        waitForTask(f.c->read(voiceLanguagePreferenceProvider).setLanguage(VoiceLanguagePreference::en));
        // Listening starts after the preferences are stored and before the dialog is created, so
        // changes made during its construction are recorded too.
        test::AccessibilityEvents heard;
        // Lists each change of a checked or selected state by the object's name, so a failure
        // tells which control spoke.
        const auto checkedChanges = [&] {
            QStringList out;
            for (const auto& e : heard.of(QAccessible::StateChanged))
                if ((e.changed.checked || e.changed.selected) && e.object)
                    out << e.object->objectName() + (e.changed.checked ? " checked" : " selected");
            return out;
        };
        QPointer<AISettingsDialog> d = f.open(tab);
        QVERIFY(QTest::qWaitForWindowActive(d));
        // Lets events posted while opening arrive, so a late announcement isn't missed by the
        // check that follows.
        QCoreApplication::processEvents();
        QVERIFY2(checkedChanges().isEmpty(), qPrintable(checkedChanges().join(", ")));
        // The segments set up quietly still read as chosen.
        for (const QString& chosen : {QStringLiteral("settings_voice_engine_cloud"), speechMode})
            QVERIFY(QAccessible::queryAccessibleInterface(key(d, chosen))->state().checked);

        // The other tab by keys: its two segments change, nothing on the tab shown.
        const QString other = tab == 0 ? "settings_tab_voice" : "settings_tab_chat";
        key(d, other)->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(key(d, other)->hasFocus());
        QTest::keyClick(key(d, other), Qt::Key_Space);
        // With two tabs, 1 - tab is the other one: 0 gives 1 and 1 gives 0.
        QCOMPARE(d->activeTab(), 1 - tab);
        QCoreApplication::processEvents();
        QStringList tabs{"settings_tab_chat checked", "settings_tab_voice checked"};
        QStringList changed = checkedChanges();
        // Whether the tab left or the tab chosen reports first doesn't matter, so the list is
        // sorted before it is compared with the names in alphabetical order.
        changed.sort();
        QCOMPARE(changed, tabs);
        // A row that began on the voice tab is on the chat tab now, where the engine segments are
        // out of sight and can't be used by keys.
        if (tab == 1) return;

        // Another engine by keys: the segment left and the one chosen, once each.
        heard.clear();
        QWidget* system = key(d, "settings_voice_engine_system");
        system->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(system->hasFocus());
        QTest::keyClick(system, Qt::Key_Space);
        QCOMPARE(d->voicePreference(), VoiceEnginePreference::system);
        QCoreApplication::processEvents();
        changed = checkedChanges();
        changed.sort();
        // Neither the language segments nor the API mode may appear in this list, although
        // choosing an engine can change what the voice tab shows.
        QCOMPARE(changed, (QStringList{"settings_voice_engine_cloud checked", "settings_voice_engine_system checked"}));
    }

    void resultAfterCloseIsDropped() {
        LocalHttpServer server;
        QVERIFY(server.start());
        // The answer takes 300 ms, which leaves time to close the dialog while its request is
        // still under way.
        server.setResponse({.status = 200, .body = chatReply(), .delayMs = 300});
        Fixture f("en", AIConfig{}.copyWith({.baseUrl = server.baseUrl(), .useOfficialKey = false}));
        QPointer<AISettingsDialog> d = f.open(0);
        tap(d, "settings_test_connection_btn");
        QVERIFY(d->isTesting());
        tap(d, "ai_settings_close");
        // The pointer turns null when the dialog is really deleted and not merely hidden, so the
        // answer that comes later meets no dialog.
        QVERIFY(QTest::qWaitFor([&] { return d.isNull(); }, 3000));
        // The answer arrives and is dropped without touching the closed dialog.
        QTRY_COMPARE(server.answersDue(), 1);
        // The server has counted its answer as due; these 20 ms let the event loop bring it to the
        // client side, where a use of the deleted dialog would show.
        QTest::qWait(20);
        QCOMPARE(server.requests().size(), 1);
    }

    // ---- Saving -------------------------------------------------------------------------------

    void saveReportsTheWrite() {
        // Changes something on both tabs and saves once, from the voice tab, so the one button
        // must save the chat settings and the engine together.
        Fixture f("zh");
        AISettingsDialog* d = f.open(0);
        tap(d, "settings_chat_toggle_custom_btn");
        type(d, "settings_api_key_field", "sk-typed");
        tap(d, "settings_tab_voice");
        tap(d, "settings_voice_engine_system");
        tap(d, "settings_save_btn");
        QVERIFY(QTest::qWaitFor([&] { return f.messenger->currentText() == QStringLiteral("设置已保存"); }));
        // A success stays for 2000 ms and a failure for 4000, as the next test checks.
        QCOMPARE(f.messenger->current().durationMs, 2000);
        QVERIFY(!f.messenger->current().failure);
        // A fresh container reads back what was saved.
        TestContainer fresh;
        // This container has a state of its own but reads the same temporary storage, which the
        // Fixture keeps alive. The values can therefore only come from what was written.
        auto& reread = fresh->read(aiConfigProvider);
        waitForTask(reread.ensureLoaded());
        QCOMPARE(reread.state().apiKey, QStringLiteral("sk-typed"));
        QCOMPARE(reread.state().providerName, QStringLiteral("Custom"));
        QCOMPARE(f.c->read(voiceEnginePreferenceProvider).state(), VoiceEnginePreference::system);
    }

    void failedSaveShowsTheError() {
        // Declared before the Fixture, so the plain file outlives the window, the dialog and the
        // messenger.
        SecureStorageSandbox outer;
        outer.writeRaw("plain", "x");
        Fixture f("en");
        // A workspace below a plain file cannot be written.
        setTestStorageFolder(outer.path("plain") + "/below", QStringLiteral("test-password"));
        // A second container, made after the folder was changed. The Fixture's own container has
        // already loaded from its good folder; here it serves just for the window and the
        // messenger.
        TestContainer blocked;
        blocked->read(localeProvider).setLocale("en");
        waitForTask(blocked->read(aiConfigProvider).ensureLoaded());
        // Opened by hand because Fixture::open would use the working container.
        auto d = new AISettingsDialog(*blocked, 0, f.window.get());
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->show();
        tap(d, "settings_chat_toggle_custom_btn");
        type(d, "settings_api_key_field", "sk-secret");
        tap(d, "settings_save_btn");
        QVERIFY(QTest::qWaitFor([&] { return f.messenger->current().failure; }));
        // A reason must follow the fixed start of the message, but it may contain neither the key
        // just typed nor the path of the storage folder.
        QVERIFY(f.messenger->currentText().startsWith("Failed to save settings: "));
        QVERIFY(f.messenger->currentText().size() > QString("Failed to save settings: ").size());
        QVERIFY(!f.messenger->currentText().contains("sk-secret"));
        QVERIFY(!f.messenger->currentText().contains(outer.path("plain")));
        QCOMPARE(f.messenger->current().durationMs, 4000);
        // Not saved, so not the current setting.
        QCOMPARE(blocked->read(aiConfigProvider).state().apiKey, QString());
    }

    // Edits a text field and a segment on different tabs, so both kinds of change must stay in the
    // dialog until Save is pressed. The configuration is compared as a whole with the default.
    void closeDiscardsEdits() {
        Fixture f("zh");
        AISettingsDialog* d = f.open(0);
        tap(d, "settings_chat_toggle_custom_btn");
        type(d, "settings_model_field", "changed");
        tap(d, "settings_tab_voice");
        tap(d, "settings_voice_lang_en");
        tap(d, "ai_settings_close");
        QCOMPARE(f.c->read(aiConfigProvider).state(), AIConfig{});
        QCOMPARE(f.c->read(voiceLanguagePreferenceProvider).state(), VoiceLanguagePreference::automatic);
        QVERIFY(!f.messenger->isShowing());
    }

    // ---- Controls ------------------------------------------------------------------------------

    void everyControlKeyAndTheKeyFields() {
        Fixture f("zh", AIConfig{}.copyWith({.asrApiKey = "ak", .useOfficialAsr = false}));
        AISettingsDialog* d = f.open(0);
        // The chat tab is the one shown, so many of these controls are hidden. The search ignores
        // visibility: a control has to exist under its name whichever tab is open.
        for (const char* name :
             {"settings_tab_chat", "settings_tab_voice", "settings_test_connection_btn", "settings_save_btn",
              "settings_voice_engine_auto", "settings_voice_engine_system", "settings_voice_engine_cloud",
              "settings_voice_lang_auto", "settings_voice_lang_zh", "settings_voice_lang_en",
              "settings_voice_toggle_custom_btn", "settings_asr_mode_ws", "settings_asr_mode_http",
              "settings_asr_stream_url_field", "settings_asr_api_key_field", "settings_asr_http_url_field"})
            QVERIFY2(d->findChild<QWidget*>(name), name);

        // Official channel: the key field shows no text, the hint and the lock.
        auto official = key<QLineEdit>(d, "settings_api_key_official_field");
        QVERIFY(official->isVisible());
        QVERIFY(!key(d, "settings_api_key_field")->isVisible());
        // The official key isn't placed in the field, not even masked. The dots a person sees are
        // the placeholder.
        QVERIFY(official->text().isEmpty());
        QVERIFY(official->isReadOnly());
        QCOMPARE(official->placeholderText(), QStringLiteral("•••••••••••••••• (官方内置)"));
        QVERIFY(official->findChild<QAction*>("settings_api_key_lock"));
        QVERIFY(key(d, "ai_settings_locked_badge")->isVisible());

        tap(d, "settings_chat_toggle_custom_btn");
        auto chatKey = key<QLineEdit>(d, "settings_api_key_field");
        QCOMPARE(chatKey->echoMode(), QLineEdit::Password);
        // Hidden keys show as "•", whatever the style draws by default.
        chatKey->setText(QStringLiteral("sk-abc"));
        QCOMPARE(chatKey->displayText(), QString(6, QChar(0x2022)));
        // This is the action inside the field. keyboardOnly uses the tool button that goes with
        // it, which has the same name with "_btn" added.
        chatKey->findChild<QAction*>("settings_api_key_eye")->trigger();
        QCOMPARE(chatKey->echoMode(), QLineEdit::Normal);

        tap(d, "settings_tab_voice");
        auto asrKey = key<QLineEdit>(d, "settings_asr_api_key_field");
        QCOMPARE(asrKey->echoMode(), QLineEdit::Password);
        QCOMPARE(asrKey->displayText(), QString(2, QChar(0x2022)));
        tap(d, "settings_asr_mode_http");
        QCOMPARE(asrKey->text(), QStringLiteral("ak")); // one field for both forms
        QVERIFY(asrKey->isVisible());
        asrKey->findChild<QAction*>("settings_asr_api_key_eye")->trigger();
        QCOMPARE(asrKey->echoMode(), QLineEdit::Normal);
    }

    void opensInsideTheWindowOverABarrier() {
        // Like the application's other dialogs: no window frame of its own, inside its window over
        // a dimming barrier, cut to its rounded shape (no see-through corners, which show black
        // where no compositor runs).
        Fixture f("zh");
        bool closed = false;
        // The lambda captures nothing and takes what it needs as parameters: those are kept in the
        // coroutine's frame, while captures would vanish with the temporary lambda at the first
        // suspension. The task runs on although its result is dropped, and sets the flag once
        // present() has finished.
        [](Fixture& f, bool* closed) -> QCoro::Task<> {
            co_await AISettingsDialog::present(*f.c, 0, f.window.get());
            *closed = true;
        }(f, &closed);
        AISettingsDialog* d = nullptr;
        // present() is asynchronous, so the dialog is looked up until it exists and is visible.
        // The pointer is filled by the same expression.
        QTRY_VERIFY((d = f.window->findChild<AISettingsDialog*>("ai_settings_dialog")) && d->isVisible());
        QVERIFY(d->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!d->testAttribute(Qt::WA_TranslucentBackground));
        QWidget* barrier = f.window->findChild<QWidget*>("ai_settings_barrier");
        QVERIFY(barrier && barrier->isVisible());
        QCOMPARE(barrier->geometry(), f.window->rect());
        // Black at 54 % over the window.
        QVERIFY(barrier->grab().toImage().pixelColor(10, 10).lightness() <
                f.window->palette().color(QPalette::Window).lightness() / 2);
        f.window->resize(1000, 760);
        // Read directly after the resize: the barrier has to follow the window at once, or an
        // uncovered strip would show.
        QCOMPARE(barrier->geometry(), f.window->rect());
        // Goes through global coordinates, which works whether or not the dialog counts as a
        // window of its own.
        const QRect inWindow(f.window->mapFromGlobal(d->mapToGlobal(QPoint(0, 0))), d->size());
        // The dialog keeps 24 pixels from each edge. In a window of 1000 by 760 it must fit into
        // the 952 by 712 that remain, also after the resize.
        QVERIFY2(f.window->rect().adjusted(24, 24, -24, -24).contains(inWindow),
                 qPrintable(QString("%1,%2 %3x%4")
                                .arg(inWindow.x())
                                .arg(inWindow.y())
                                .arg(inWindow.width())
                                .arg(inWindow.height())));

        const QRegion mask = d->mask();
        QVERIFY(!mask.isEmpty());
        const QRect r = d->rect();
        // The corners of a QRect are pixels inside it, so these are the four outermost pixels, and
        // the rounded shape must leave them out.
        for (const QPoint& corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
            QVERIFY(!mask.contains(corner));
        // The middle of the top and bottom edges still belongs to the shape, so the mask cuts the
        // corners and doesn't shrink the dialog.
        QVERIFY(mask.contains(QPoint(r.center().x(), 0)));
        QVERIFY(mask.contains(QPoint(r.center().x(), r.bottom())));

        tap(d, "ai_settings_close");
        // The flag shows that the awaiting code gets control back after closing; the barrier must
        // be gone by then, or the window would stay dimmed.
        QTRY_VERIFY(closed);
        QVERIFY(!f.window->findChild<QWidget*>("ai_settings_barrier"));
    }

    void keyboardOnly() {
        Fixture f("en");
        AISettingsDialog* d = f.open(0);
        QVERIFY(QTest::qWaitForWindowActive(d));
        // The key field's eye button is reached with Tab, shows the focus and answers Space.
        auto chatKey = key<QLineEdit>(d, "settings_api_key_field");
        // The stored default is the official channel, under which the own key field is hidden and
        // couldn't take the focus.
        if (!chatKey->isVisible()) tap(d, "settings_chat_toggle_custom_btn");
        QVERIFY(chatKey->isVisible());
        auto eye = key<QToolButton>(d, "settings_api_key_eye_btn");
        QVERIFY(eye);
        // Taken before the button gets the focus. The later picture must differ from it, which
        // proves a visible focus mark without fixing how it looks.
        const QImage unfocused = eye->grab().toImage();
        chatKey->setFocus();
        QTRY_VERIFY(chatKey->hasFocus());
        QTest::keyClick(chatKey, Qt::Key_Tab);
        QTRY_VERIFY(eye->hasFocus());
        QVERIFY(eye->grab().toImage() != unfocused);
        QTest::keyClick(eye, Qt::Key_Space);
        QCOMPARE(chatKey->echoMode(), QLineEdit::Normal);
        QTest::keyClick(eye, Qt::Key_Space);
        QCOMPARE(chatKey->echoMode(), QLineEdit::Password);
        auto voice = key(d, "settings_tab_voice");
        voice->setFocus();
        QTest::keyClick(voice, Qt::Key_Space);
        QCOMPARE(d->activeTab(), 1);
        auto system = key(d, "settings_voice_engine_system");
        system->setFocus();
        QTest::keyClick(system, Qt::Key_Space);
        // So far the choice lives in the dialog alone. The provider still says automatic, which is
        // what the last check finds after Escape.
        QCOMPARE(d->voicePreference(), VoiceEnginePreference::system);
        // Escape closes without saving.
        QTest::keyClick(d, Qt::Key_Escape);
        QCOMPARE(f.c->read(voiceEnginePreferenceProvider).state(), VoiceEnginePreference::automatic);
    }
};

// Creates the QApplication that the widgets need and runs the slots. The class with Q_OBJECT is
// defined in this source file, so the generated .moc file has to be included below it.
QTEST_MAIN(TstAISettingsDialog)
#include "tst_ai_settings_dialog.moc"
