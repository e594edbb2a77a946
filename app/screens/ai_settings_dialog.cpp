/*
 * Builds a modal settings window with a chat model tab and a voice recognition tab, tests the
 * endpoints typed there and stores the result on Save. The choices live in member variables and
 * the texts in the line edits; user actions change these and then call refresh(), which redraws
 * the widgets from them. The constructor builds the widgets, fills the fields, connects their
 * signals, then calls retranslate() and refresh() in that order. Testing and saving both go
 * through a Draft of the current inputs, turned into a pending configuration. A test's outcome is
 * kept as a pair of optionals, cleared when a tested input changes.
 */
#include "screens/ai_settings_dialog.h"

#include "core/app_strings.h"
#include "platform/async.h"
#include "platform/dialogs.h"
#include "platform/provider_container.h"
#include "platform/scaffold_messenger.h"
#include "providers/ai_config_provider.h"
#include "providers/strings_provider.h"
#include "services/ai_service.h"
#include "services/streaming_asr_session.h"
#include "widgets/accessible_roles.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"
#include "widgets/segmented_control.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace kv {

namespace {

/// Lets the keyboard reach the button a line edit shows for `action` (Qt gives it no focus) and
/// names it `key`; Space or Enter then triggers the action.
QToolButton* focusableActionButton(QLineEdit* field, QAction* action, const QString& key) {
    // Qt creates the button inside the line edit when the action is added, so this has to be
    // called after addAction(). The button is recognised by its default action, since a field may
    // hold several. The result may be null, and the users of the stored pointers check for that.
    for (auto* b : field->findChildren<QToolButton*>()) {
        if (b->defaultAction() != action) continue;
        b->setObjectName(key);
        // Focus by Tab alone: a mouse click on the button leaves the keyboard in the text field.
        b->setFocusPolicy(Qt::TabFocus);
        return b;
    }
    return nullptr;
}

// A width of the parent window, not of the dialog: below it applyFrame() uses smaller margins and
// lets the dialog take the remaining width instead of the 540 limit.
constexpr int kNarrowWidth = 600;
constexpr int kMaxWidth = 540;
// Has to equal the 18px border radius in the card's style sheet in refresh(). The mask made in
// resizeEvent() uses this value, and a difference would cut into the card's border or leave window
// background at the corners.
constexpr qreal kCornerRadius = 18;
// The port in this address is what refresh() searches for when it decides whether the Ollama chip
// is selected, so a change here needs the same change there.
const QString kOllamaBaseUrl = QStringLiteral("http://localhost:11434");

// Writes a colour in the form style sheets accept, with alpha as a fraction of three decimals.
// Black at an alpha of 0.6, for example, becomes "rgba(0, 0, 0, 0.600)".
QString css(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(c.alphaF(), 'f', 3));
}

// The colour is taken by value, so the caller's own colour keeps its alpha and one base colour can
// serve for several tints.
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return c;
}

/// Sets a style sheet only when it changes (a new sheet re-polishes the widget and its children).
void setDialogSheet(QWidget* widget, const QString& sheet) {
    if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

QLabel* plainLabel(QWidget* parent, const QString& name = {}) {
    auto label = new QLabel(parent);
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // as such. Messages that come back from a connection test are shown in one of these labels.
    label->setTextFormat(Qt::PlainText);
    if (!name.isEmpty()) label->setObjectName(name);
    return label;
}

QLineEdit* lineField(QWidget* parent, const QString& name) {
    auto field = new QLineEdit(parent);
    field->setObjectName(name);
    // The card's style sheet selects the text fields by this property. A line edit made without it
    // would keep the desktop look.
    field->setProperty("kvAiField", true);
    field->setMinimumHeight(36);
    setScaledFont(field, 14);
    return field;
}

/// Reports the configuration write on the screen beneath the closed dialog.
QCoro::Task<> reportSave(QCoro::Task<AIConfigSaveResult> write, bool isZh) {
    // The task is a by-value parameter and therefore lives in this coroutine's frame until the
    // write is done. Nothing here refers to the dialog, which has already been accepted by then;
    // that is why the language comes in as a plain bool.
    const AIConfigSaveResult result = co_await write;
    // Looked up after the wait and not before, so that the messenger used is the one present when
    // the result arrives. If there is none, the result goes unreported.
    ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState();
    if (!messenger) co_return;
    SnackBar bar;
    if (result.written) {
        bar.text = isZh ? QStringLiteral("设置已保存") : QStringLiteral("Settings saved");
        bar.durationMs = 2000;
    } else {
        bar.text = (isZh ? QStringLiteral("保存设置失败: ") : QStringLiteral("Failed to save settings: ")) +
                   result.error;
        // A failure carries the error text and stays twice as long as the success message, 4
        // seconds against 2.
        bar.durationMs = 4000;
        bar.failure = true;
    }
    messenger->showSnackBar(bar);
}

} // namespace

// The order of steps matters. The state is read before buildUi(); the fields are filled before
// their signals are connected, so the stored texts do not count as edits; retranslate() defines
// the segments before refresh() selects among them.
AISettingsDialog::AISettingsDialog(ProviderContainer& container, int initialTab, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_container(container) {
    setObjectName(QStringLiteral("ai_settings_dialog"));
    ensureAccessibleRoles();
    const AIConfig stored = container.read(aiConfigProvider).state();
    // Out-of-range requests land on the nearest tab: -1 opens the chat tab and 5 the voice tab.
    m_activeTab = std::clamp(initialTab, 0, 1);
    // An installation without the official channel's key opens on the custom channel.
    m_officialChannelAvailable = !DeploymentSettings::officialChannelKey().isEmpty();
    // The stored choice counts only while the channel exists. A stored true without a key gives
    // false here, and Save then writes that false back.
    m_useOfficialKey = stored.useOfficialKey && m_officialChannelAvailable;
    // Likewise without the official streaming address: the voice tab opens on the own service.
    m_officialAsrAvailable = !DeploymentSettings::officialAsrStreamUrl().isEmpty();
    m_useOfficialAsr = stored.useOfficialAsr && m_officialAsrAvailable;
    m_voicePref = container.read(voiceEnginePreferenceProvider).state();
    // The engine control has no segment for offline, so it is shown as automatic. Save writes
    // m_voicePref, so saving from here stores automatic in place of offline.
    if (m_voicePref == VoiceEnginePreference::offline) m_voicePref = VoiceEnginePreference::automatic;
    m_voiceLang = container.read(voiceLanguagePreferenceProvider).state();
    m_voiceApiMode = initialVoiceApiMode(stored);
    m_isZh = container.read(stringsProvider).value().isZh();

    buildUi();
    m_baseUrlCtrl->setText(stored.baseUrl);
    // This asks the stored flag, not m_useOfficialKey. If the configuration was on the official
    // channel and that channel is now unavailable, the dialog opens on the custom channel with an
    // empty key field.
    m_apiKeyCtrl->setText(stored.useOfficialKey ? QString() : stored.apiKey);
    m_modelCtrl->setText(stored.modelName);
    m_asrStreamUrlCtrl->setText(stored.asrStreamUrl);
    m_asrBaseUrlCtrl->setText(stored.asrBaseUrl);
    m_asrApiKeyCtrl->setText(stored.asrApiKey);
    m_asrModelCtrl->setText(stored.asrModelName);

    // Every edit of these fields clears the test banner; the speech model field does not.
    for (QLineEdit* field :
         {m_baseUrlCtrl, m_apiKeyCtrl, m_modelCtrl, m_asrStreamUrlCtrl, m_asrApiKeyCtrl, m_asrBaseUrlCtrl}) {
        // textChanged also fires for setText(), so the presets and the channel switch pass through
        // here as well. They raise m_refreshing first, which turns the refresh() calls made from
        // here into no-ops until all fields are set.
        connect(field, &QLineEdit::textChanged, this, [this] {
            _clearTestBanner();
            refresh();
        });
    }

    Ref ref(container);
    // Handles a language change while the dialog is open. Both calls are needed: retranslate()
    // sets the fixed texts, while refresh() sets those that depend on the current choices, such as
    // the card titles.
    ref.listen(stringsProvider, this, [this] {
        m_isZh = m_container.read(stringsProvider).value().isZh();
        retranslate();
        refresh();
    });
    retranslate();
    refresh();
}

AISettingsDialog::~AISettingsDialog() = default;

QCoro::Task<> AISettingsDialog::present(ProviderContainer& container, int initialTab, QWidget* parent) {
    // A QPointer, because the barrier may be destroyed together with the parent's window while the
    // dialog is still awaited. It then reads as null, and deleting null does nothing. Without a
    // parent there is no window to cover and no barrier.
    QPointer<QWidget> barrier =
        parent ? showDialogBarrier(parent->window(), QStringLiteral("ai_settings_barrier")) : nullptr;
    co_await showModalDialog(new AISettingsDialog(container, initialTab, parent));
    delete barrier.data();
}

AISettingsDialog::VoiceApiMode AISettingsDialog::initialVoiceApiMode(const AIConfig& stored) {
    // The streaming address wins when both are filled in. Batch is chosen when the HTTP address
    // stands alone, and streaming is also the default when neither is set. Spaces alone count as
    // empty.
    return !stored.asrStreamUrl.trimmed().isEmpty() || stored.asrBaseUrl.trimmed().isEmpty()
               ? VoiceApiMode::streamingWs
               : VoiceApiMode::batchHttp;
}

AIConfig AISettingsDialog::buildPendingConfig(const AIConfig& stored, const Draft& d) {
    // Works from its two arguments and reads no widget. Texts are trimmed here, so the fields may
    // hold stray spaces. On the official speech service the own speech address, key and model are
    // all written as empty, which means that saving in that state clears the earlier values.
    const bool customAsr = !d.useOfficialAsr;
    const QString asrBase = customAsr ? d.asrBaseUrl.trimmed() : QString();
    const QString asrKey = customAsr ? d.asrApiKey.trimmed() : QString();
    AIConfigChanges changes;
    // The name follows the channel and not the address: the OpenAI and Ollama presets both give
    // "Custom", and so does the DeepSeek address used with an own key.
    changes.providerName = d.useOfficialKey ? QStringLiteral("DeepSeek") : QStringLiteral("Custom");
    changes.baseUrl = d.baseUrl.trimmed();
    // On the official channel no key is written to the configuration; the useOfficialKey flag
    // stands for it.
    changes.apiKey = d.useOfficialKey ? QString() : d.apiKey.trimmed();
    changes.modelName = d.modelName.trimmed();
    changes.useOfficialKey = d.useOfficialKey;
    changes.useOfficialAsr = d.useOfficialAsr;
    changes.asrBaseUrl = asrBase;
    changes.asrApiKey = asrKey;
    changes.asrModelName = customAsr ? d.asrModelName.trimmed() : QString();
    // In batch mode the streaming address is dropped even if its hidden field still has text. This
    // is what makes the next opening choose batch, because initialVoiceApiMode() prefers a
    // streaming address whenever one is stored. In streaming mode the HTTP address is kept
    // alongside.
    changes.asrStreamUrl =
        customAsr && d.voiceApiMode == VoiceApiMode::streamingWs ? d.asrStreamUrl.trimmed() : QString();
    // True for one case: own service, batch mode, an address and no key. An address with a key of
    // two spaces gives true, since the key is trimmed first. The same inputs in streaming mode, or
    // with an empty address, give false.
    changes.asrAllowEmptyKey =
        customAsr && d.voiceApiMode == VoiceApiMode::batchHttp && !asrBase.isEmpty() && asrKey.isEmpty();
    return stored.copyWith(changes);
}

AISettingsDialog::Draft AISettingsDialog::draft() const {
    // The values are matched to Draft's members by position. Seven of them are strings, so a
    // swapped pair would still compile and would store, say, a key as a model name; keep this
    // order the same as in the struct.
    return Draft{
        m_baseUrlCtrl->text(),    m_apiKeyCtrl->text(),    m_modelCtrl->text(),    m_asrStreamUrlCtrl->text(),
        m_asrBaseUrlCtrl->text(), m_asrApiKeyCtrl->text(), m_asrModelCtrl->text(), m_useOfficialKey,
        m_useOfficialAsr,         m_voiceApiMode};
}

AIConfig AISettingsDialog::_buildPendingConfig() const {
    // Reads the stored configuration at the time of the call and not the copy taken by the
    // constructor, so the pending one is built on whatever is stored at that moment.
    return buildPendingConfig(m_container.read(aiConfigProvider).state(), draft());
}

QString AISettingsDialog::t(const char* zh, const char* en) const {
    // Both literals are read as UTF-8, so the source file has to stay in that encoding for the
    // Chinese texts to come out right.
    return QString::fromUtf8(m_isZh ? zh : en);
}

// ---- Building ---------------------------------------------------------------------------------

void AISettingsDialog::buildUi() {
    // Creates the widgets and their connections once, mostly without texts or colours. Those come
    // from retranslate() and refresh(), which access the widgets without null checks and so must
    // not run before this has finished.
    auto outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new QFrame(this);
    // The object names are more than labels: the style sheets in refresh() select the card, the
    // scroll body and the status frame by them. Renaming one here without its selector loses its
    // look.
    m_card->setObjectName(QStringLiteral("ai_settings_card"));
    outer->addWidget(m_card);

    auto column = new QVBoxLayout(m_card);
    column->setSpacing(12);

    auto header = new QHBoxLayout();
    m_title = plainLabel(m_card, QStringLiteral("ai_settings_title"));
    setScaledFont(m_title, 18, QFont::Bold);
    header->addWidget(m_title, 1);
    m_close = new QToolButton(m_card);
    m_close->setObjectName(QStringLiteral("ai_settings_close"));
    m_close->setAutoRaise(true);
    m_close->setIconSize(QSize(20, 20));
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    setClosesDialog(m_close);
    header->addWidget(m_close);
    column->addLayout(header);

    m_tabs = new SegmentedControl(m_card);
    m_tabs->setObjectName(QStringLiteral("ai_settings_tabs"));
    // The tapped value is the tab index, because retranslate() gives the two segments the values 0
    // and 1.
    connect(m_tabs, &SegmentedControl::segmentTapped, this, &AISettingsDialog::setActiveTab);
    column->addWidget(m_tabs);

    m_scroll = new QScrollArea(m_card);
    m_scroll->setObjectName(QStringLiteral("ai_settings_body"));
    m_scroll->setFocusPolicy(Qt::NoFocus); // its controls are the stops
    // The content takes the width of the viewport, so that the word-wrapped notes break at the
    // dialog's edge. The horizontal scroll bar can then stay off, and extra length scrolls
    // vertically.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto body = new QWidget(m_scroll);
    body->setObjectName(QStringLiteral("ai_settings_body_content"));
    auto bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 4, 0, 4);
    bodyColumn->setSpacing(12);
    // The two tabs share one scroll area and one status frame below them. Both stay in the layout,
    // and refresh() shows the one that m_activeTab names. Being built once, a tab keeps its typed
    // texts while the other is shown.
    m_chatTab = buildChatTab();
    m_voiceTab = buildVoiceTab();
    bodyColumn->addWidget(m_chatTab);
    bodyColumn->addWidget(m_voiceTab);

    m_testStatus = new QFrame(body);
    m_testStatus->setObjectName(QStringLiteral("ai_settings_test_status"));
    // A reader hears the outcome of a test as it appears, as the eye sees it appear under the form.
    m_testStatus->setProperty("kvAccessibleRole", int(QAccessible::AlertMessage));
    auto statusRow = new QHBoxLayout(m_testStatus);
    statusRow->setContentsMargins(12, 10, 12, 10);
    statusRow->setSpacing(8);
    m_testIcon = plainLabel(m_testStatus, QStringLiteral("ai_settings_test_icon"));
    m_testIcon->setFixedSize(18, 18);
    m_testText = plainLabel(m_testStatus, QStringLiteral("ai_settings_test_message"));
    m_testText->setWordWrap(true);
    m_testText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setScaledFont(m_testText, 13);
    statusRow->addWidget(m_testIcon, 0, Qt::AlignTop);
    statusRow->addWidget(m_testText, 1);
    bodyColumn->addWidget(m_testStatus);
    // Takes up the spare height, so that a short form stays at the top instead of being spread
    // out.
    bodyColumn->addStretch(1);
    m_scroll->setWidget(body);
    column->addWidget(m_scroll, 1);

    auto divider = new QFrame(m_card);
    divider->setFrameShape(QFrame::HLine);
    divider->setObjectName(QStringLiteral("ai_settings_divider"));
    column->addWidget(divider);

    auto actions = new QHBoxLayout();
    m_testButton = new QPushButton(m_card);
    m_testButton->setObjectName(QStringLiteral("settings_test_connection_btn"));
    m_testButton->setProperty("kvOutlined", true);
    // A click handler cannot await, so the coroutine is started and left to run. Its outcome
    // arrives through the status frame.
    connect(m_testButton, &QPushButton::clicked, this, [this] { fireAndForget(_runTest()); });
    actions->addWidget(m_testButton);
    actions->addStretch(1);
    m_saveButton = new QPushButton(m_card);
    m_saveButton->setObjectName(QStringLiteral("settings_save_btn"));
    // As the dialog's default button, Save is what Enter presses while the keyboard is in a text
    // field.
    m_saveButton->setDefault(true);
    m_saveButton->setAutoDefault(true);
    connect(m_saveButton, &QPushButton::clicked, this, &AISettingsDialog::_saveSettings);
    actions->addWidget(m_saveButton);
    column->addLayout(actions);
}

namespace {

/// A channel card: icon, title, subtitle and the switch button.
QFrame* channelCard(QWidget* parent, const QString& name, QLabel*& icon, QLabel*& title, QLabel*& subtitle,
                    QPushButton*& button) {
    // The parts go back through the reference parameters, so that the dialog can restyle them in
    // refresh(). They are children of the card and are destroyed with it. The button's object name
    // is left to the caller, because the two cards use different ones.
    auto card = new QFrame(parent);
    card->setObjectName(name);
    auto row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 12, 12);
    row->setSpacing(12);
    icon = plainLabel(card);
    // The same 28 as the size of the pixmaps refresh() draws for the cards; the two have to change
    // together or the icon is clipped or sits in a larger box.
    icon->setFixedSize(28, 28);
    row->addWidget(icon);
    auto texts = new QVBoxLayout();
    texts->setSpacing(2);
    title = plainLabel(card);
    setScaledFont(title, 14, QFont::DemiBold);
    subtitle = plainLabel(card);
    subtitle->setWordWrap(true);
    setScaledFont(subtitle, 12);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    button = new QPushButton(card);
    button->setProperty("kvOutlined", true);
    row->addWidget(button);
    return card;
}

QLabel* fieldLabel(QWidget* parent, const QString& name) {
    auto label = plainLabel(parent, name);
    setScaledFont(label, 13, QFont::DemiBold);
    return label;
}

QLabel* noteLabel(QWidget* parent, const QString& name) {
    auto label = plainLabel(parent, name);
    label->setWordWrap(true);
    setScaledFont(label, 12);
    return label;
}

} // namespace

QWidget* AISettingsDialog::buildChatTab() {
    // Created without a parent; buildUi() puts the tab into the body's layout, which takes it
    // over.
    auto tab = new QWidget();
    tab->setObjectName(QStringLiteral("ai_settings_chat_tab"));
    auto column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_chatCard = channelCard(tab, QStringLiteral("ai_settings_chat_channel_card"), m_chatCardIcon,
                             m_chatCardTitle, m_chatCardSubtitle, m_chatCardButton);
    m_chatCardButton->setObjectName(QStringLiteral("settings_chat_toggle_custom_btn"));
    connect(m_chatCardButton, &QPushButton::clicked, this, &AISettingsDialog::toggleOfficialChat);
    column->addWidget(m_chatCard);

    auto chips = new QWidget(tab);
    chips->setObjectName(QStringLiteral("ai_settings_presets"));
    auto flow = new FlowLayout(chips, 8, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    // `official` is what the preset asks for. _applyPreset() turns it off in an installation
    // without the official channel, and the preset's address is then used with the person's own
    // key.
    struct Preset {
        const char* key;
        QString baseUrl;
        QString model;
        bool official;
    };
    // The order is relied on elsewhere: retranslate() labels m_presets[0] to [3] by index, and
    // refresh() has a `selected` array in the same order. A new or moved entry needs both
    // adjusted, since the loop in refresh() reads one array element per chip.
    const QList<Preset> presets{
        {"settings_preset_deepseek", DeploymentSettings::defaultChatBaseUrl(), "deepseek-chat", true},
        {"settings_preset_deepseek_r1", DeploymentSettings::defaultChatBaseUrl(), "deepseek-reasoner", true},
        {"settings_preset_openai", DeploymentSettings::openAiBaseUrl(), "gpt-4o-mini", false},
        {"settings_preset_ollama", kOllamaBaseUrl, "llama3", false},
    };
    for (const Preset& preset : presets) {
        auto chip = new QPushButton(chips);
        chip->setObjectName(QString::fromLatin1(preset.key));
        chip->setProperty("kvPresetChip", true);
        // One choice of several: a reader hears which preset the fields match.
        chip->setProperty("kvAccessibleRole", int(QAccessible::RadioButton));
        chip->setCursor(Qt::PointingHandCursor);
        setScaledFont(chip, 12);
        // The preset is captured by copy, because the list is local to this method and gone by the
        // time a chip is clicked.
        connect(chip, &QPushButton::clicked, this,
                [this, preset] { _applyPreset(preset.baseUrl, preset.model, preset.official); });
        flow->addWidget(chip);
        m_presets << chip;
    }
    column->addWidget(chips);

    m_baseUrlLabel = fieldLabel(tab, QStringLiteral("ai_settings_base_url_label"));
    column->addWidget(m_baseUrlLabel);
    m_baseUrlCtrl = lineField(tab, QStringLiteral("settings_base_url_field"));
    m_baseUrlLabel->setBuddy(m_baseUrlCtrl); // the field is named by its label
    m_baseUrlCtrl->setPlaceholderText(DeploymentSettings::defaultChatBaseUrl());
    column->addWidget(m_baseUrlCtrl);

    auto keyRow = new QHBoxLayout();
    m_apiKeyLabel = fieldLabel(tab, QStringLiteral("ai_settings_api_key_label"));
    m_lockedBadge = plainLabel(tab, QStringLiteral("ai_settings_locked_badge"));
    setScaledFont(m_lockedBadge, 11, QFont::DemiBold);
    keyRow->addWidget(m_apiKeyLabel, 1);
    keyRow->addWidget(m_lockedBadge);
    column->addLayout(keyRow);
    m_apiKeyCtrl = lineField(tab, QStringLiteral("settings_api_key_field"));
    m_apiKeyLabel->setBuddy(m_apiKeyCtrl);
    m_apiKeyCtrl->setPlaceholderText(QStringLiteral("sk-..."));
    // Added with an empty icon. refresh() finds the action by its object name and gives it the
    // icon and tooltip that fit m_obscureApiKey, so the name must be the same in both places.
    auto eye = m_apiKeyCtrl->addAction(QIcon(), QLineEdit::TrailingPosition);
    eye->setObjectName(QStringLiteral("settings_api_key_eye"));
    connect(eye, &QAction::triggered, this, [this] {
        m_obscureApiKey = !m_obscureApiKey;
        refresh();
    });
    m_apiKeyEye = focusableActionButton(m_apiKeyCtrl, eye, QStringLiteral("settings_api_key_eye_btn"));
    column->addWidget(m_apiKeyCtrl);
    m_officialKeyField = lineField(tab, QStringLiteral("settings_api_key_official_field"));
    m_officialKeyField->setReadOnly(true);
    m_officialKeyField->setEchoMode(QLineEdit::Password);
    m_officialKeyField->setFocusPolicy(Qt::NoFocus);
    m_officialKeyField->setContextMenuPolicy(Qt::NoContextMenu);
    auto lock = m_officialKeyField->addAction(QIcon(), QLineEdit::TrailingPosition);
    lock->setObjectName(QStringLiteral("settings_api_key_lock"));
    column->addWidget(m_officialKeyField);

    m_modelLabel = fieldLabel(tab, QStringLiteral("ai_settings_model_label"));
    column->addWidget(m_modelLabel);
    m_modelCtrl = lineField(tab, QStringLiteral("settings_model_field"));
    m_modelLabel->setBuddy(m_modelCtrl);
    m_modelCtrl->setPlaceholderText(QStringLiteral("deepseek-chat"));
    column->addWidget(m_modelCtrl);
    return tab;
}

QWidget* AISettingsDialog::buildVoiceTab() {
    // The areas are nested as the choices are. The system note and m_voiceCustomArea exclude each
    // other; inside the latter, m_asrCustomArea appears when the own service is chosen; inside
    // that, either m_wsArea or m_httpArea is shown. refresh() sets the visibility at every level.
    auto tab = new QWidget();
    tab->setObjectName(QStringLiteral("ai_settings_voice_tab"));
    auto column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_engineLabel = fieldLabel(tab, QStringLiteral("ai_settings_engine_label"));
    column->addWidget(m_engineLabel);
    m_engine = new SegmentedControl(tab);
    m_engine->setObjectName(QStringLiteral("ai_settings_engine"));
    connect(m_engine, &SegmentedControl::segmentTapped, this, [this](int value) {
        // The cast is valid because retranslate() uses the enumerators' own integer values for the
        // segments. The mode and language controls follow the same rule.
        m_voicePref = VoiceEnginePreference(value);
        _clearTestBanner();
        refresh();
    });
    column->addWidget(m_engine);

    m_langLabel = fieldLabel(tab, QStringLiteral("ai_settings_language_label"));
    column->addWidget(m_langLabel);
    m_lang = new SegmentedControl(tab);
    m_lang->setObjectName(QStringLiteral("ai_settings_language"));
    connect(m_lang, &SegmentedControl::segmentTapped, this, [this](int value) {
        // The banner stays, unlike for the engine and the mode: _runTest() does not use the
        // recognition language, so its outcome still holds.
        m_voiceLang = VoiceLanguagePreference(value);
        refresh();
    });
    column->addWidget(m_lang);

    m_systemNote = noteLabel(tab, QStringLiteral("ai_settings_system_note"));
    m_systemNote->setContentsMargins(12, 10, 12, 10);
    column->addWidget(m_systemNote);

    m_voiceCustomArea = new QWidget(tab);
    auto custom = new QVBoxLayout(m_voiceCustomArea);
    custom->setContentsMargins(0, 0, 0, 0);
    custom->setSpacing(8);
    m_asrCard = channelCard(m_voiceCustomArea, QStringLiteral("ai_settings_asr_channel_card"), m_asrCardIcon,
                            m_asrCardTitle, m_asrCardSubtitle, m_asrCardButton);
    m_asrCardButton->setObjectName(QStringLiteral("settings_voice_toggle_custom_btn"));
    connect(m_asrCardButton, &QPushButton::clicked, this, [this] {
        // Switching to the official service needs its address, while switching away from it is
        // allowed regardless. toggleOfficialChat() applies the same rule to the chat channel.
        if (!m_officialAsrAvailable && !m_useOfficialAsr) return;
        m_useOfficialAsr = !m_useOfficialAsr;
        _clearTestBanner();
        refresh();
    });
    custom->addWidget(m_asrCard);

    m_asrCustomArea = new QWidget(m_voiceCustomArea);
    auto own = new QVBoxLayout(m_asrCustomArea);
    own->setContentsMargins(0, 0, 0, 0);
    own->setSpacing(8);
    m_modeLabel = fieldLabel(m_asrCustomArea, QStringLiteral("ai_settings_mode_label"));
    own->addWidget(m_modeLabel);
    m_mode = new SegmentedControl(m_asrCustomArea);
    m_mode->setObjectName(QStringLiteral("ai_settings_mode"));
    connect(m_mode, &SegmentedControl::segmentTapped, this, [this](int value) {
        m_voiceApiMode = VoiceApiMode(value);
        _clearTestBanner();
        refresh();
    });
    own->addWidget(m_mode);

    // The speech key field is shared by both forms; it moves into the form shown.
    m_asrApiKeyCtrl = lineField(m_asrCustomArea, QStringLiteral("settings_asr_api_key_field"));
    auto asrEye = m_asrApiKeyCtrl->addAction(QIcon(), QLineEdit::TrailingPosition);
    asrEye->setObjectName(QStringLiteral("settings_asr_api_key_eye"));
    connect(asrEye, &QAction::triggered, this, [this] {
        m_obscureAsrKey = !m_obscureAsrKey;
        refresh();
    });
    m_asrKeyEye =
        focusableActionButton(m_asrApiKeyCtrl, asrEye, QStringLiteral("settings_asr_api_key_eye_btn"));
    // The eye buttons paint no focus of their own: the icon takes the highlight while focused.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* from, QWidget* to) {
        // A missing eye has to be skipped: focusChanged passes null when the focus comes from or
        // goes to nowhere, and that would compare equal to a null button. Returning after the
        // first match gives one refresh when the focus moves from one eye straight to the other.
        for (QWidget* eyeButton : {static_cast<QWidget*>(m_apiKeyEye), static_cast<QWidget*>(m_asrKeyEye)})
            if (eyeButton && (from == eyeButton || to == eyeButton)) {
                refresh();
                return;
            }
    });
    m_asrKeyLabel = fieldLabel(m_asrCustomArea, QStringLiteral("ai_settings_asr_key_label"));

    m_wsArea = new QWidget(m_asrCustomArea);
    auto ws = new QVBoxLayout(m_wsArea);
    ws->setContentsMargins(0, 0, 0, 0);
    ws->setSpacing(8);
    m_wsUrlLabel = fieldLabel(m_wsArea, QStringLiteral("ai_settings_ws_url_label"));
    ws->addWidget(m_wsUrlLabel);
    m_asrStreamUrlCtrl = lineField(m_wsArea, QStringLiteral("settings_asr_stream_url_field"));
    m_asrStreamUrlCtrl->setPlaceholderText(
        QStringLiteral("https://asr.example.com 或 wss://.../ws/asr/stream"));
    ws->addWidget(m_asrStreamUrlCtrl);
    m_wsNote = noteLabel(m_wsArea, QStringLiteral("ai_settings_ws_note"));
    ws->addWidget(m_wsNote);
    // An empty place for the shared key label and field, filled by refresh(). The HTTP form has
    // its own slot between its note and the model field, so the key appears at a fitting position
    // in either form.
    m_wsKeySlot = new QVBoxLayout();
    m_wsKeySlot->setSpacing(8);
    ws->addLayout(m_wsKeySlot);
    own->addWidget(m_wsArea);

    m_httpArea = new QWidget(m_asrCustomArea);
    auto http = new QVBoxLayout(m_httpArea);
    http->setContentsMargins(0, 0, 0, 0);
    http->setSpacing(8);
    m_httpUrlLabel = fieldLabel(m_httpArea, QStringLiteral("ai_settings_http_url_label"));
    http->addWidget(m_httpUrlLabel);
    m_asrBaseUrlCtrl = lineField(m_httpArea, QStringLiteral("settings_asr_http_url_field"));
    m_asrBaseUrlCtrl->setPlaceholderText(DeploymentSettings::defaultAsrBaseUrl());
    http->addWidget(m_asrBaseUrlCtrl);
    m_httpNote = noteLabel(m_httpArea, QStringLiteral("ai_settings_http_note"));
    http->addWidget(m_httpNote);
    m_httpKeySlot = new QVBoxLayout();
    m_httpKeySlot->setSpacing(8);
    http->addLayout(m_httpKeySlot);
    m_asrModelLabel = fieldLabel(m_httpArea, QStringLiteral("ai_settings_asr_model_label"));
    http->addWidget(m_asrModelLabel);
    m_asrModelCtrl = lineField(m_httpArea, QStringLiteral("settings_asr_model_field"));
    m_asrModelCtrl->setPlaceholderText(QStringLiteral("whisper-1"));
    http->addWidget(m_asrModelCtrl);
    own->addWidget(m_httpArea);

    custom->addWidget(m_asrCustomArea);
    column->addWidget(m_voiceCustomArea);
    return tab;
}

// ---- Texts and looks --------------------------------------------------------------------------

void AISettingsDialog::retranslate() {
    // Sets the texts that depend on the language alone. Those that also depend on a choice are set
    // in refresh(), so a call to this method has to be followed by one to refresh(), as both
    // callers do.
    const QString title = t("模型助手", "Model Assistant");
    setWindowTitle(title);
    m_title->setText(title);
    m_close->setToolTip(t("关闭", "Close"));
    m_close->setAccessibleName(t("关闭", "Close"));
    // These values are the ones m_activeTab holds: setActiveTab() clamps to 0 and 1, and
    // _runTest() takes 0 as the chat tab.
    m_tabs->setSegments({{t("对话模型", "Chat Model"), 0, QStringLiteral("settings_tab_chat")},
                         {t("语音识别", "Voice ASR"), 1, QStringLiteral("settings_tab_voice")}});
    m_presets[0]->setText(t("DeepSeek 官方", "DeepSeek Official"));
    m_presets[1]->setText(QStringLiteral("DeepSeek R1"));
    m_presets[2]->setText(t("OpenAI 自定义", "OpenAI Custom"));
    m_presets[3]->setText(t("Ollama 本地", "Ollama Local"));
    m_baseUrlLabel->setText(t("API 地址", "Base URL"));
    m_apiKeyLabel->setText(t("API 密钥", "API Key"));
    m_lockedBadge->setText(t("官方内置已锁定", "Built-in Locked"));
    // A fixed run of 16 bullets, unrelated to the length of the real key.
    m_officialKeyField->setPlaceholderText(QString(16, QChar(0x2022)) + t(" (官方内置)", " (Official)"));
    m_modelLabel->setText(t("模型名称", "Model"));

    m_engineLabel->setText(t("识别方式", "Voice Engine"));
    m_engine->setSegments({{t("自动", "Auto"), int(VoiceEnginePreference::automatic),
                            QStringLiteral("settings_voice_engine_auto")},
                           {t("系统听写", "System"), int(VoiceEnginePreference::system),
                            QStringLiteral("settings_voice_engine_system")},
                           {t("自定义 API", "Custom API"), int(VoiceEnginePreference::cloud),
                            QStringLiteral("settings_voice_engine_cloud")}});
    m_langLabel->setText(t("识别语种", "Language"));
    m_lang->setSegments(
        {{t("自动", "Auto"), int(VoiceLanguagePreference::automatic),
          QStringLiteral("settings_voice_lang_auto")},
         {t("中文", "Chinese"), int(VoiceLanguagePreference::zh), QStringLiteral("settings_voice_lang_zh")},
         {QStringLiteral("English"), int(VoiceLanguagePreference::en),
          QStringLiteral("settings_voice_lang_en")}});
    m_systemNote->setText(t("将直接调用当前设备的系统语音听写，无需填写额外 API。",
                            "Uses native device speech recognition without extra API setup."));
    m_modeLabel->setText(t("接口模式", "API Mode"));
    m_mode->setSegments({{t("实时流式 (WebSocket)", "Streaming (WS)"), int(VoiceApiMode::streamingWs),
                          QStringLiteral("settings_asr_mode_ws")},
                         {t("录音转写 (HTTP)", "Batch (HTTP)"), int(VoiceApiMode::batchHttp),
                          QStringLiteral("settings_asr_mode_http")}});
    m_wsUrlLabel->setText(t("流式语音地址", "WebSocket URL"));
    m_wsNote->setText(t("支持标准 16kHz PCM WebSocket 协议，填域名会自动补全 /ws/asr/stream",
                        "16kHz PCM WebSocket v1; host URLs auto-append /ws/asr/stream"));
    m_httpUrlLabel->setText(t("HTTP 端点地址", "HTTP Base URL"));
    m_httpNote->setText(t("兼容 OpenAI /v1/audio/transcriptions 标准接口",
                          "OpenAI /v1/audio/transcriptions compatible endpoint"));
    m_asrModelLabel->setText(t("模型名称（可选）", "Model (Optional)"));
    m_testButton->setText(t("测试连通性", "Test Connection"));
    m_saveButton->setText(t("保存配置", "Save"));
}

void AISettingsDialog::refresh() {
    // Changing sheets, visibility or focus below can send events that lead back here, for example
    // through the focusChanged handler; the flag ends such a nested call at once. _applyPreset()
    // and toggleOfficialChat() raise the same flag to hold back updates while they set several
    // fields.
    if (m_refreshing) return;
    m_refreshing = true;
    // From here on the method goes one way, from the members and field texts to the widgets, and
    // changes no choice. It can therefore be called after any change without regard to what
    // changed.
    const QPalette pal = palette();
    const QColor accent = pal.color(QPalette::Highlight);
    const QColor text = pal.color(QPalette::WindowText);
    const QColor muted = withAlpha(text, 0.6);
    // Judged by the window colour's lightness on a scale of 0 to 255. A grey of 32 counts as dark
    // and gets stronger tints, such as 0.18 instead of 0.12 for borders, because faint ones hardly
    // show on it.
    const bool dark = pal.color(QPalette::Window).lightness() < 128;
    const qreal dpr = devicePixelRatioF();
    const QColor green = SnackBar::green();
    const QColor red = SnackBar::red();

    m_close->setIcon(MaterialIcon::icon(QStringLiteral("close"), text, 20));
    m_testButton->setIcon(MaterialIcon::icon(QStringLiteral("network_check"), accent, 18));
    setDialogSheet(
        m_testButton,
        QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 10px; padding: 7px 14px;"
                       " color: %2; background: transparent; }"
                       "QPushButton:disabled { border-color: %3; color: %3; }"
                       "QPushButton:focus { border-width: 2px; }")
            .arg(css(withAlpha(accent, 0.6)), css(accent), css(withAlpha(text, 0.3))));
    setDialogSheet(
        m_saveButton,
        QStringLiteral("QPushButton { border: none; border-radius: 10px; padding: 8px 20px;"
                       " color: %1; background: %2; font-weight: 600; }"
                       "QPushButton:focus { border: 2px solid %3; }")
            .arg(css(pal.color(QPalette::HighlightedText)), css(accent), css(accent.lighter(140))));
    // Set on the card and inherited by the fields inside it, so the fields need no sheets of their
    // own. The read-only rule matches the Qt property, which is why a change of that property
    // needs a new polish further down.
    setDialogSheet(
        m_card,
        QStringLiteral(
            "#ai_settings_card { background: %1; border: 1px solid %2; border-radius: 18px; }"
            "QLineEdit[kvAiField=\"true\"] { background: %3; border: 1px solid %2; border-radius: 10px;"
            " padding: 0 10px; lineedit-password-character: 8226; }"
            "QLineEdit[kvAiField=\"true\"]:focus { border: 1px solid %4; }"
            "QLineEdit[kvAiField=\"true\"][readOnly=\"true\"] { background: %5; color: %6; }"
            "#ai_settings_body, #ai_settings_body_content { background: transparent; }")
            .arg(css(pal.color(QPalette::Window)), css(withAlpha(text, dark ? 0.18 : 0.12)),
                 css(withAlpha(text, dark ? 0.08 : 0.04)), css(accent),
                 css(withAlpha(text, dark ? 0.04 : 0.02)), css(muted)));

    m_tabs->setSelectedValue(m_activeTab);
    m_chatTab->setVisible(m_activeTab == 0);
    m_voiceTab->setVisible(m_activeTab == 1);

    // The rule names the card by its object name, so the background and border apply to the card
    // itself and are not inherited by the labels and the button within. It relies on the two cards
    // having different names.
    auto cardLook = [&](QFrame* card, bool tinted) {
        setDialogSheet(
            card, QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }")
                      .arg(card->objectName(), css(tinted ? withAlpha(accent, 0.10) : withAlpha(text, 0.04)),
                           css(tinted ? withAlpha(accent, 0.35) : withAlpha(text, 0.12))));
    };

    // Chat tab.
    cardLook(m_chatCard, m_useOfficialKey);
    const QColor chatIconColor = m_useOfficialKey ? accent : muted;
    m_chatCardIcon->setPixmap(MaterialIcon::pixmap(
        m_useOfficialKey ? QStringLiteral("verified_user") : QStringLiteral("tune"), chatIconColor, 28, dpr));
    m_chatCardTitle->setText(m_useOfficialKey ? t("官方公测通道已就绪", "Official Channel Ready")
                                              : t("自定义 API 通道", "Custom API Channel"));
    if (m_useOfficialKey)
        m_chatCardSubtitle->setText(t("开箱即用，无需配置密钥", "Ready out of the box"));
    else if (m_officialChannelAvailable)
        m_chatCardSubtitle->setText(t("支持 OpenAI 兼容或本地模型", "OpenAI-compatible or local endpoint"));
    else
        m_chatCardSubtitle->setText(
            t("官方通道未在此安装中提供", "Official channel not available in this installation"));
    m_chatCardButton->setText(m_useOfficialKey ? t("自定义", "Custom") : t("用官方", "Official"));
    // Without the official channel there is nothing to switch to.
    m_chatCardButton->setVisible(m_officialChannelAvailable);

    // Trimmed in the same way as for saving, so a stray space after the model name does not change
    // which chip is lit.
    const QString model = m_modelCtrl->text().trimmed();
    const QString base = m_baseUrlCtrl->text();
    // Without the official channel the DeepSeek presets are the DeepSeek address with the own key.
    const bool onDeepSeek = m_useOfficialKey || (!m_officialChannelAvailable &&
                                                 base.trimmed() == DeploymentSettings::defaultChatBaseUrl());
    // In the order of m_presets. On the official channel the first chip stands for whatever model
    // is not deepseek-reasoner, a hand-typed name included. With an own key and an address
    // containing 11434, the fourth chip is lit whatever the model. An address that matches none of
    // the tests lights no chip.
    const bool selected[] = {
        onDeepSeek && model != u"deepseek-reasoner",
        onDeepSeek && model == u"deepseek-reasoner",
        !m_useOfficialKey && base.contains(DeploymentSettings::openAiDomain()),
        !m_useOfficialKey && base.contains(QStringLiteral("11434")),
    };
    for (int i = 0; i < m_presets.size(); ++i) {
        QPushButton* chip = m_presets[i];
        chip->setProperty("kvSelected", selected[i]);
        setAccessibleChecked(chip, selected[i]);
        setDialogSheet(
            chip,
            QStringLiteral(
                "QPushButton { background: %1; border: 1px solid %2; border-radius: 14px; color: %3;"
                " padding: 5px 12px; font-weight: %4; }"
                "QPushButton:focus { border: 2px solid %5; }")
                .arg(css(selected[i] ? withAlpha(accent, 0.12) : withAlpha(text, 0.04)),
                     css(selected[i] ? accent : withAlpha(text, 0.15)), css(selected[i] ? accent : text),
                     selected[i] ? QStringLiteral("600") : QStringLiteral("400"), css(accent)));
    }

    // A style sheet rule on a property is evaluated when the widget is polished, so a changed
    // readOnly would keep the old look without this. The comparison limits the work to real
    // changes, since refresh() runs on each keystroke in most of the fields.
    if (m_baseUrlCtrl->isReadOnly() != m_useOfficialKey) {
        m_baseUrlCtrl->setReadOnly(m_useOfficialKey);
        m_baseUrlCtrl->style()->unpolish(m_baseUrlCtrl);
        m_baseUrlCtrl->style()->polish(m_baseUrlCtrl);
    }
    m_lockedBadge->setVisible(m_useOfficialKey);
    setDialogSheet(m_lockedBadge,
                   QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 2px 8px;")
                       .arg(css(green), css(withAlpha(green, 0.14))));
    // One of the two key fields is visible at a time, in the same place of the form. Hiding the
    // editable one does not empty it; toggleOfficialChat() and _applyPreset() clear it when they
    // switch to the official channel.
    m_apiKeyCtrl->setVisible(!m_useOfficialKey);
    m_officialKeyField->setVisible(m_useOfficialKey);
    m_apiKeyCtrl->setEchoMode(m_obscureApiKey ? QLineEdit::Password : QLineEdit::Normal);
    if (auto eye = m_apiKeyCtrl->findChild<QAction*>(QStringLiteral("settings_api_key_eye"))) {
        eye->setIcon(MaterialIcon::icon(
            m_obscureApiKey ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
            m_apiKeyEye && m_apiKeyEye->hasFocus() ? palette().color(QPalette::Highlight) : muted, 20));
        eye->setToolTip(m_obscureApiKey ? t("显示密钥", "Show key") : t("隐藏密钥", "Hide key"));
    }
    if (auto lock = m_officialKeyField->findChild<QAction*>(QStringLiteral("settings_api_key_lock")))
        lock->setIcon(MaterialIcon::icon(QStringLiteral("lock"), QColor(0xFF9E9E9E), 18));

    // Voice tab.
    m_engine->setSelectedValue(int(m_voicePref));
    m_lang->setSelectedValue(int(m_voiceLang));
    const bool system = m_voicePref == VoiceEnginePreference::system;
    m_systemNote->setVisible(system);
    setDialogSheet(m_systemNote, QStringLiteral("background: %1; border-radius: 10px; color: %2;")
                                     .arg(css(withAlpha(text, 0.05)), css(muted)));
    // Both automatic and the custom API show the service settings; system dictation alone hides
    // them and shows the note instead.
    m_voiceCustomArea->setVisible(!system);
    cardLook(m_asrCard, m_useOfficialAsr);
    m_asrCardIcon->setPixmap(
        MaterialIcon::pixmap(m_useOfficialAsr ? QStringLiteral("bolt") : QStringLiteral("tune"),
                             m_useOfficialAsr ? accent : muted, 28, dpr));
    m_asrCardTitle->setText(m_useOfficialAsr ? t("官方实时语音已就绪", "Official Streaming ASR Ready")
                                             : t("自定义语音 API", "Custom Voice API"));
    if (m_useOfficialAsr)
        m_asrCardSubtitle->setText(
            t("开箱即用，边说边出字，免配置密钥", "Ready out of the box, live streaming"));
    else if (m_officialAsrAvailable)
        m_asrCardSubtitle->setText(t("接入你自己的流式或 HTTP 语音服务", "Connect your own WS or HTTP ASR"));
    else
        m_asrCardSubtitle->setText(t("官方实时语音未在此安装中提供",
                                     "Official streaming speech not available in this installation"));
    m_asrCardButton->setText(m_useOfficialAsr ? t("自定义", "Custom") : t("用官方", "Official"));
    // Without the official streaming address there is nothing to switch to.
    m_asrCardButton->setVisible(m_officialAsrAvailable);
    m_asrCustomArea->setVisible(!m_useOfficialAsr);
    m_mode->setSelectedValue(int(m_voiceApiMode));
    const bool ws = m_voiceApiMode == VoiceApiMode::streamingWs;
    m_wsArea->setVisible(ws);
    m_httpArea->setVisible(!ws);
    QVBoxLayout* keySlot = ws ? m_wsKeySlot : m_httpKeySlot;
    // The parent tells which form holds the key field now. At the first refresh() it is still
    // m_asrCustomArea, which is neither form, so the move takes place then too. Later it happens
    // when the mode has changed, and other refreshes leave the field where it is.
    if (m_asrApiKeyCtrl->parentWidget() != (ws ? m_wsArea : m_httpArea)) {
        // Has to be asked before the move: being given a new parent hides a widget and takes the
        // focus from it.
        const bool focused = m_asrApiKeyCtrl->hasFocus();
        keySlot->addWidget(m_asrKeyLabel);
        keySlot->addWidget(m_asrApiKeyCtrl);
        // Needed after the move, because a widget stays hidden once its parent has changed. The
        // focus is given back after this, when the field can take it again.
        m_asrKeyLabel->show();
        m_asrApiKeyCtrl->show();
        if (focused) m_asrApiKeyCtrl->setFocus();
    }
    m_asrKeyLabel->setText(ws ? t("API 密钥 / Token（可选）", "API Key / Token (Optional)")
                              : t("API 密钥（可选）", "API Key (Optional)"));
    m_asrApiKeyCtrl->setPlaceholderText(
        ws ? t("免鉴权服务可留空", "Optional if server has no auth")
           : t("自建免鉴权服务可留空", "Leave empty for keyless self-hosted"));
    m_asrApiKeyCtrl->setEchoMode(m_obscureAsrKey ? QLineEdit::Password : QLineEdit::Normal);
    if (auto eye = m_asrApiKeyCtrl->findChild<QAction*>(QStringLiteral("settings_asr_api_key_eye"))) {
        eye->setIcon(MaterialIcon::icon(
            m_obscureAsrKey ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
            m_asrKeyEye && m_asrKeyEye->hasFocus() ? palette().color(QPalette::Highlight) : muted, 20));
        eye->setToolTip(m_obscureAsrKey ? t("显示密钥", "Show key") : t("隐藏密钥", "Hide key"));
    }
    for (QLabel* note : {m_wsNote, m_httpNote})
        setDialogSheet(note, QStringLiteral("color: %1;").arg(css(muted)));

    // Test status.
    // The button stays enabled while the test runs (a second press does nothing): a disabled
    // button would hand the keyboard on to the next control, Save, where a second Enter would save
    // and close. It reads as busy instead. That the test runs is told once, by the status below
    // (an alert): a description of the button holding the keyboard would tell it a second time.
    m_testButton->setProperty("kvBusy", m_isTesting);
    // A running test comes first, then a finished one, and with neither the frame is hidden. The
    // frame's accessible name is set before show(), so that the text is in place when the alert
    // appears.
    if (m_isTesting) {
        // Removes the green or red box left by an earlier outcome.
        setDialogSheet(m_testStatus, QString());
        m_testIcon->setPixmap(MaterialIcon::pixmap(QStringLiteral("hourglass_top"), accent, 18, dpr));
        m_testText->setText(t("正在测试连接...", "Testing connection..."));
        setDialogSheet(m_testText, QStringLiteral("color: %1;").arg(css(muted)));
        m_testStatus->setAccessibleName(m_testText->text());
        m_testStatus->show();
    } else if (m_testSuccess && m_testMessage) {
        // The condition above asks whether there is an outcome; the dereferenced value here says
        // which one. A failed test holds false in a filled optional and so gets the red look,
        // while an empty optional means that no banner is due.
        const QColor tone = *m_testSuccess ? green : red;
        setDialogSheet(
            m_testStatus,
            QStringLiteral(
                "#ai_settings_test_status { background: %1; border: 1px solid %2; border-radius: 12px; }")
                .arg(css(withAlpha(tone, 0.10)), css(withAlpha(tone, 0.4))));
        m_testIcon->setPixmap(MaterialIcon::pixmap(
            *m_testSuccess ? QStringLiteral("check_circle") : QStringLiteral("error"), tone, 18, dpr));
        m_testText->setText(*m_testMessage);
        setDialogSheet(m_testText,
                       QStringLiteral("color: %1;").arg(css(dark ? tone.lighter(140) : tone.darker(130))));
        m_testStatus->setAccessibleName(m_testText->text());
        m_testStatus->show();
    } else {
        m_testStatus->hide();
    }
    // Sheets set while Qt applies a style or palette change (this runs from changeEvent) give
    // the fields the desktop style's answers to their hints, and hidden keys would show "●": once
    // that change is over, each hidden field asks again for the character the sheets give ("•").
    for (QLineEdit* field : {m_apiKeyCtrl, m_officialKeyField, m_asrApiKeyCtrl})
        if (field->echoMode() != QLineEdit::Normal)
            QMetaObject::invokeMethod(
                field,
                [field] {
                    // Queued with the field as the context, so the call is dropped if the field is
                    // destroyed first. The event goes to the field and not to the dialog, and so
                    // does not start another refresh() through changeEvent().
                    QEvent restyled(QEvent::StyleChange);
                    QCoreApplication::sendEvent(field, &restyled);
                },
                Qt::QueuedConnection);
    // Lowered at the very end, so that events set off directly by the steps above still meet the
    // raised flag.
    m_refreshing = false;
}

void AISettingsDialog::applyFrame() {
    // Sizes the dialog from the parent's window, or from 1280 x 720 without one. That size gives a
    // width of min(540, 1232) = 540 and a height limit of min(619, 672) = 619, so the height ends
    // between 560 and 619 depending on the content. A window of 400 x 720 is narrow: the width is
    // 400 - 24 = 376 and the limit min(619, 688) = 619.
    QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    const QSize area = window ? window->size() : QSize(1280, 720);
    const bool narrow = area.width() < kNarrowWidth;
    const int sideMargin = narrow ? 12 : 24;
    const int verticalMargin = narrow ? 16 : 24;
    const int width =
        narrow ? area.width() - 2 * sideMargin : std::min(kMaxWidth, area.width() - 2 * sideMargin);
    const int maxHeight = std::min(int(area.height() * 0.86), area.height() - 2 * verticalMargin);
    const int inset = narrow ? 16 : 22;
    // Done before the size hint is read below, because the margins are part of it.
    m_card->layout()->setContentsMargins(inset, 16, inset, 16);
    // The lower bounds of 280 and 320 win over the window's size. A parent 250 wide would leave
    // 226, and the dialog is then 280 wide all the same.
    setFixedWidth(std::max(280, width));
    setMaximumHeight(std::max(320, maxHeight));
    resize(width, std::min(maxHeight, std::max(sizeHint().height(), 560)));
    // Both positions are in screen coordinates, as the parent's window and the dialog are
    // top-level windows. Subtracting the dialog's own centre turns the wanted centre into a
    // top-left corner, so this has to follow resize().
    if (window) move(window->geometry().center() - rect().center());
}

void AISettingsDialog::done(int result) {
    // accept() and reject() both end here, so Save, the close button and Escape all set the flag.
    // It is set before the base class closes the dialog, so that a test still under way finds it
    // once the dialog has begun to close.
    m_closed = true;
    QDialog::done(result);
}

void AISettingsDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The window is cut to the card's rounded shape (a mask needs no compositor), so the window
    // behind shows at the corners.
    QPainterPath path;
    // Built from the current rectangle, so it has to be made anew at each resize; a mask from an
    // earlier size would cut off a window that has grown.
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void AISettingsDialog::showEvent(QShowEvent* event) {
    // Measured when the dialog is shown and not in the constructor, so that it fits the size the
    // parent window has at that moment and the texts already set.
    applyFrame();
    QDialog::showEvent(event);
}

void AISettingsDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The icons and sheets are made from palette colours and would keep the old ones after a theme
    // change. The base class handles the event first, so refresh() reads the new palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refresh();
}

// ---- Behaviour --------------------------------------------------------------------------------

void AISettingsDialog::_applyPreset(const QString& baseUrl, const QString& model, bool official) {
    official = official && m_officialChannelAvailable; // else the own key goes to that address
    m_refreshing = true; // one update for the three fields
    m_useOfficialKey = official;
    // Each setText() that changes the text runs the textChanged handler. With the flag raised, no
    // refresh sees the new address beside the old model, a mix that could light the wrong chip for
    // a moment.
    m_baseUrlCtrl->setText(baseUrl);
    m_modelCtrl->setText(model);
    // The own key is dropped when moving to the official channel. The other presets leave it in
    // the field, so switching from OpenAI to Ollama keeps what was typed.
    if (official) m_apiKeyCtrl->clear();
    m_refreshing = false;
    _clearTestBanner();
    refresh();
}

void AISettingsDialog::_clearTestBanner() {
    // With no outcome on show there is nothing to redraw, which spares a refresh on ordinary
    // keystrokes. Callers still call refresh() themselves for their own change, as this may return
    // early.
    if (!m_testSuccess && !m_testMessage) return;
    m_testSuccess.reset();
    m_testMessage.reset();
    refresh();
}

void AISettingsDialog::setActiveTab(int tab) {
    m_activeTab = std::clamp(tab, 0, 1);
    _clearTestBanner();
    refresh();
}

void AISettingsDialog::toggleOfficialChat() {
    // Without the official channel the switch can lead away from it but not to it.
    if (!m_officialChannelAvailable && !m_useOfficialKey) return;
    m_useOfficialKey = !m_useOfficialKey;
    // Going to the official channel resets the address, model and key. Going back leaves the
    // fields as they are: the DeepSeek address and model remain, the address becomes editable and
    // the key field is empty, so an earlier own key has to be typed again.
    if (m_useOfficialKey) {
        m_refreshing = true;
        m_baseUrlCtrl->setText(DeploymentSettings::defaultChatBaseUrl());
        m_modelCtrl->setText(QStringLiteral("deepseek-chat"));
        m_apiKeyCtrl->clear();
        m_refreshing = false;
    }
    _clearTestBanner();
    refresh();
}

QCoro::Task<> AISettingsDialog::_runTest() {
    // The button stays enabled during a test, so this check is what stops a second one from
    // starting beside the first.
    if (m_isTesting) co_return;
    // Taken before the first suspension. It is part of the coroutine's frame and not of the
    // dialog, and becomes null when the dialog is destroyed.
    QPointer<AISettingsDialog> self(this);
    m_isTesting = true;
    m_testSuccess.reset();
    m_testMessage.reset();
    // The status is an alert: hidden, then shown again with what it now tells, it is heard once.
    m_testStatus->hide();
    refresh();
    revealTestStatus();

    bool success = false;
    QString message;
    if (m_activeTab == 0) {
        // Built from the fields as they stand, so the test covers what is typed and not what was
        // last saved. Nothing is stored by it.
        const AIConfig pending = _buildPendingConfig();
        AIService& service = m_container.read(aiServiceProvider);
        auto probe = service.testConnection(pending);
        const AIConnectionResult result = co_await probe;
        success = result.success;
        // The service's success text is English; the person reads it in their language.
        message = result.success ? t("连接成功 (%1ms)", "Connected successfully (%1ms)").arg(result.latencyMs)
                                 : result.message;
    } else if (m_voicePref == VoiceEnginePreference::system) {
        // System dictation has no endpoint of its own to set up here, so the outcome is known
        // without contacting a service.
        success = true;
        message = t("当前为系统听写模式，无需额外配置接口", "Using native system speech recognition");
    } else if (m_useOfficialAsr || m_voiceApiMode == VoiceApiMode::streamingWs) {
        // Reached for the automatic engine as well as for the custom API. The official service
        // takes its address from the deployment settings and is probed with an empty key; the own
        // one uses the trimmed fields.
        const QString url = m_useOfficialAsr ? DeploymentSettings::officialAsrStreamUrl()
                                             : m_asrStreamUrlCtrl->text().trimmed();
        const QString key = m_useOfficialAsr ? QString() : m_asrApiKeyCtrl->text().trimmed();
        auto probe = StreamingAsrSession::testConnection(url, key, nullptr, AppStrings(m_isZh));
        const StreamingAsrTestResult result = co_await probe;
        success = result.success;
        message = result.message;
        // The probe's texts are Chinese; in English the same outcome is told in English.
        if (!m_isZh) {
            // Pieces are replaced rather than whole messages, because a message can be put
            // together from several. "连接成功！" followed by "已收到 ready 握手" becomes "Connected! ready
            // handshake received". Parts that match no entry, such as the details after the
            // failure prefix, stay as they came.
            static const QList<std::pair<QString, QString>> english = {
                {QStringLiteral("请先填写有效的实时流式语音地址（如 wss://... 或 https://...）"),
                 QStringLiteral("Please enter a valid streaming speech address (like wss://... or https://...)")},
                {QStringLiteral("流式语音连接失败: "), QStringLiteral("Streaming speech connection failed: ")},
                {QStringLiteral("连接成功！"), QStringLiteral("Connected! ")},
                {QStringLiteral("已收到 ready 握手"), QStringLiteral("ready handshake received")},
                {QStringLiteral("WebSocket 通道已就绪"), QStringLiteral("WebSocket channel ready")},
            };
            for (const auto& [zh, en] : english) message.replace(zh, en);
        }
    } else if (!m_asrBaseUrlCtrl->text().trimmed().isEmpty()) {
        // This outcome rests on the address being filled in; no request is sent for the batch
        // endpoint.
        success = true;
        message = t("HTTP 语音端点配置有效，保存后即可使用", "HTTP ASR endpoint looks valid");
    } else {
        // `success` keeps its initial false, so this hint appears in the look of a failure.
        message = t("请先填写 HTTP 语音接口地址", "Please enter an HTTP ASR URL first");
    }
    // The order of the two checks matters: m_closed belongs to the dialog and may be read only if
    // `self` shows that the dialog still exists.
    if (!self || m_closed) co_return; // the dialog has closed: the result is dropped
    m_isTesting = false;
    // Both optionals have to be filled before refresh(), which shows an outcome only when it finds
    // the two together. m_isTesting is lowered first, since a running test would take precedence.
    m_testSuccess = success;
    m_testMessage = message;
    m_testStatus->hide();
    refresh();
    revealTestStatus();
}

void AISettingsDialog::revealTestStatus() {
    // The status sits under the form, which can be taller than the dialog (a large text size, a
    // small window): the button's outcome would land out of sight and the button look dead.
    const auto reveal = [this] {
        // The delayed call below can come after the dialog was closed or the banner cleared by an
        // edit, and there is nothing to scroll to then.
        if (m_closed || !m_testStatus->isVisible()) return;
        // Lay the form out with the status now and let the scroll area take its new height, then
        // scroll to it.
        if (QLayout* form = m_scroll->widget()->layout()) form->activate();
        // Sent directly instead of waiting for the event loop. Otherwise the scroll range would
        // still be the one without the status, and ensureWidgetVisible() could not reach its lower
        // edge.
        QEvent relayout(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(m_scroll, &relayout);
        m_scroll->ensureWidgetVisible(m_testStatus, 0, 8);
    };
    reveal();
    // Once more after the status's text has wrapped at its final width.
    QTimer::singleShot(0, this, reveal);
}

void AISettingsDialog::_saveSettings() {
    // The fields are read before accept(), while the dialog and its widgets are certain to exist.
    const AIConfig pending = _buildPendingConfig();
    // The write starts here, and its task is held until it can be handed over below. The two voice
    // preferences are stored separately, and their outcome is not part of the message reportSave()
    // shows.
    auto write = m_container.read(aiConfigProvider).updateConfig(pending);
    fireAndForget(m_container.read(voiceEnginePreferenceProvider).setPreference(m_voicePref));
    fireAndForget(m_container.read(voiceLanguagePreferenceProvider).setLanguage(m_voiceLang));
    const bool isZh = m_isZh;
    // Closes the dialog without waiting for the write, so the message appears on the screen
    // beneath. The language was copied before this, and the task is moved because it has a single
    // owner; from here on the report needs nothing from the dialog.
    accept();
    fireAndForget(reportSave(std::move(write), isZh));
}

} // namespace kv
