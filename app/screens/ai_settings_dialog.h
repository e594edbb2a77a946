#pragma once

#include "models/ai_config.h"
#include "providers/voice_preference_provider.h"

#include <QDialog>
#include <QPointer>
#include <optional>
#include <qcoro/qcorotask.h>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace kv {

class ProviderContainer;
class SegmentedControl;

/// The model assistant settings: the chat model tab (official channel or an OpenAI-compatible
/// endpoint, four presets) and the speech recognition tab (engine, language, official streaming
/// service or an own streaming/HTTP endpoint). "Test Connection" probes what is typed; "Save"
/// stores the configuration and the two voice preferences and closes; any other way out discards
/// every edit. The fields are filled once, when it opens.
class AISettingsDialog : public QDialog {
    Q_OBJECT
public:
    /// The kind of own speech endpoint.
    enum class VoiceApiMode { streamingWs, batchHttp };

    /// What the fields of the dialog hold, as typed.
    struct Draft {
        QString baseUrl;
        QString apiKey;
        QString modelName;
        QString asrStreamUrl;
        QString asrBaseUrl;
        QString asrApiKey;
        QString asrModelName;
        bool useOfficialKey = true;
        bool useOfficialAsr = true;
        VoiceApiMode voiceApiMode = VoiceApiMode::streamingWs;
    };

    /// `initialTab`: 0 the chat tab, 1 the voice tab (clamped).
    AISettingsDialog(ProviderContainer& container, int initialTab, QWidget* parent = nullptr);
    ~AISettingsDialog() override;

    /// Opens the dialog window-modal over `parent`; completes when it has closed.
    static QCoro::Task<> present(ProviderContainer& container, int initialTab, QWidget* parent);

    /// The configuration `draft` describes over `stored` (texts trimmed; temperature and the
    /// streaming protocol kept).
    static AIConfig buildPendingConfig(const AIConfig& stored, const Draft& draft);
    /// The mode the dialog opens in for a stored configuration.
    static VoiceApiMode initialVoiceApiMode(const AIConfig& stored);

    /// The pending configuration over the configuration current now.
    AIConfig _buildPendingConfig() const;
    Draft draft() const;

    int activeTab() const { return m_activeTab; }
    VoiceApiMode voiceApiMode() const { return m_voiceApiMode; }
    VoiceEnginePreference voicePreference() const { return m_voicePref; }
    VoiceLanguagePreference voiceLanguage() const { return m_voiceLang; }
    bool isTesting() const { return m_isTesting; }
    std::optional<bool> testSuccess() const { return m_testSuccess; }
    std::optional<QString> testMessage() const { return m_testMessage; }

    /// Tests the active tab's settings and shows the outcome (dropped when the dialog has closed).
    QCoro::Task<> _runTest();
    /// Stores everything, closes, and reports the configuration write on the screen beneath.
    void _saveSettings();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;

private:
    void buildUi();
    QWidget* buildChatTab();
    QWidget* buildVoiceTab();
    void retranslate();
    void refresh();
    void applyFrame();
    QString t(const char* zh, const char* en) const;

    void _applyPreset(const QString& baseUrl, const QString& model, bool official);
    void _clearTestBanner();
    /// Scrolls the form so that the test's status (the outcome of the button just pressed) is in
    /// view, once the form has been laid out with it.
    void revealTestStatus();
    void setActiveTab(int tab);
    void toggleOfficialChat();

    ProviderContainer& m_container;
    bool m_isZh = true;

    int m_activeTab = 0;
    bool m_officialChannelAvailable = true; ///< this installation supplies the official channel's key
    bool m_officialAsrAvailable = true;     ///< this installation supplies the official streaming address
    bool m_useOfficialKey = true;
    bool m_useOfficialAsr = true;
    VoiceEnginePreference m_voicePref = VoiceEnginePreference::automatic;
    VoiceLanguagePreference m_voiceLang = VoiceLanguagePreference::automatic;
    VoiceApiMode m_voiceApiMode = VoiceApiMode::streamingWs;
    bool m_obscureApiKey = true;
    bool m_obscureAsrKey = true;
    bool m_isTesting = false;
    std::optional<bool> m_testSuccess;
    std::optional<QString> m_testMessage;

    // Header, tabs, body, actions.
    QFrame* m_card = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_close = nullptr;
    SegmentedControl* m_tabs = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_chatTab = nullptr;
    QWidget* m_voiceTab = nullptr;
    QWidget* m_testStatus = nullptr;
    QLabel* m_testIcon = nullptr;
    QLabel* m_testText = nullptr;
    QPushButton* m_testButton = nullptr;
    QPushButton* m_saveButton = nullptr;

    // Chat tab.
    QFrame* m_chatCard = nullptr;
    QLabel* m_chatCardIcon = nullptr;
    QLabel* m_chatCardTitle = nullptr;
    QLabel* m_chatCardSubtitle = nullptr;
    QPushButton* m_chatCardButton = nullptr;
    QList<QPushButton*> m_presets;
    QLabel* m_baseUrlLabel = nullptr;
    QLineEdit* m_baseUrlCtrl = nullptr;
    QLabel* m_apiKeyLabel = nullptr;
    QLabel* m_lockedBadge = nullptr;
    QLineEdit* m_apiKeyCtrl = nullptr;
    QPointer<QToolButton> m_apiKeyEye;
    QLineEdit* m_officialKeyField = nullptr;
    QLabel* m_modelLabel = nullptr;
    QLineEdit* m_modelCtrl = nullptr;

    // Voice tab.
    QLabel* m_engineLabel = nullptr;
    SegmentedControl* m_engine = nullptr;
    QLabel* m_langLabel = nullptr;
    SegmentedControl* m_lang = nullptr;
    QLabel* m_systemNote = nullptr;
    QWidget* m_voiceCustomArea = nullptr;
    QFrame* m_asrCard = nullptr;
    QLabel* m_asrCardIcon = nullptr;
    QLabel* m_asrCardTitle = nullptr;
    QLabel* m_asrCardSubtitle = nullptr;
    QPushButton* m_asrCardButton = nullptr;
    QWidget* m_asrCustomArea = nullptr;
    QLabel* m_modeLabel = nullptr;
    SegmentedControl* m_mode = nullptr;
    QWidget* m_wsArea = nullptr;
    QLabel* m_wsUrlLabel = nullptr;
    QLineEdit* m_asrStreamUrlCtrl = nullptr;
    QLabel* m_wsNote = nullptr;
    QLabel* m_asrKeyLabel = nullptr;
    QLineEdit* m_asrApiKeyCtrl = nullptr;
    QPointer<QToolButton> m_asrKeyEye;
    QWidget* m_httpArea = nullptr;
    QLabel* m_httpUrlLabel = nullptr;
    QLineEdit* m_asrBaseUrlCtrl = nullptr;
    QLabel* m_httpNote = nullptr;
    QLabel* m_asrModelLabel = nullptr;
    QLineEdit* m_asrModelCtrl = nullptr;
    QVBoxLayout* m_wsKeySlot = nullptr;
    QVBoxLayout* m_httpKeySlot = nullptr;

    bool m_refreshing = false;
    bool m_closed = false;
};

} // namespace kv
