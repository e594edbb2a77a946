#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVariantAnimation;

namespace kv {

class BusySpinner;
class KalmoMarkdownView;
class ProviderContainer;
class SegmentedControl;
class VoiceOrbButton;
class VoiceSheetController;
class VoiceSheetState;
struct VoiceReport;

/// The voice control sheet: a view of its `VoiceSheetState`. It reads the state's fields on every
/// change and calls its operations; it owns the pulse animation, the text field and the orb. The
/// header carries the engine chip and the language segments; the body shows the setup card, the
/// configure button, the live panel, the confirm card, the heard strip, the reply card and the
/// refine card as the state asks; the input bar holds the field, refine and execute, and the orb.
class VoiceControlSheet : public QWidget {
    Q_OBJECT
public:
    VoiceControlSheet(ProviderContainer& container, bool holdToTalk, VoiceSheetController* controller,
                      QWidget* parent = nullptr);
    ~VoiceControlSheet() override;

    VoiceSheetState& state() const { return *m_state; }
    bool holdToTalk() const;
    /// The pulse's current value (0 when not listening).
    double pulseValue() const;
    QSize sizeHint() const override;
    QVariantAnimation* pulseAnimation() const { return m_pulse; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildSetupCard();
    QWidget* buildLivePanel();
    QWidget* buildConfirmCard();
    QWidget* buildHeardStrip();
    QWidget* buildReplyCard();
    QWidget* buildRefineCard();
    QWidget* buildInputBar();
    void render();
    void retranslate();
    void updatePulse();
    /// Tells the bottom sheet when the content's height changed.
    void fitSheet();
    void fitOptionButtons();
    void onInputEdited();
    void onOrbTapped();
    void onOrbHoldStarted();
    void onOrbHoldEnded();
    void submitInput();

    ProviderContainer& m_container;
    VoiceSheetState* m_state;
    QPointer<VoiceSheetController> m_controller;
    bool m_started = false;
    QVariantAnimation* m_pulse;
    bool m_pulseForward = true;

    QLabel* m_title = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_inputHolder = nullptr;
    QPushButton* m_engineChip = nullptr;
    QLabel* m_engineIcon = nullptr;
    QLabel* m_engineLabel = nullptr;
    QLabel* m_engineGear = nullptr;
    int m_fittedHeight = -1;
    SegmentedControl* m_language = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_setupCard = nullptr;
    QLabel* m_setupTitle = nullptr;
    QLabel* m_setupDetail = nullptr;
    QPushButton* m_setupApi = nullptr;
    QPushButton* m_setupSystem = nullptr;
    QLabel* m_setupApiTitle = nullptr;
    QLabel* m_setupApiDetail = nullptr;
    QLabel* m_setupSystemTitle = nullptr;
    QLabel* m_setupSystemDetail = nullptr;
    QPushButton* m_configure = nullptr;
    QWidget* m_livePanel = nullptr;
    QWidget* m_failureStatus = nullptr; ///< tells a reader why listening failed
    QWidget* m_setupStatus = nullptr;   ///< tells a reader the setup card as it appears
    bool m_setupTold = false;           ///< the setup card shown was told
    QWidget* m_dot = nullptr;
    BusySpinner* m_spinner = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_duration = nullptr;
    QLabel* m_transcript = nullptr;
    QFrame* m_confirmCard = nullptr;
    QLabel* m_confirmText = nullptr;
    QPushButton* m_confirmCancel = nullptr;
    QPushButton* m_confirmApprove = nullptr;
    QWidget* m_heardStrip = nullptr;
    QLabel* m_heardText = nullptr;
    QFrame* m_replyCard = nullptr;
    QLabel* m_replyTitle = nullptr;
    QLabel* m_toolsBadge = nullptr;
    QToolButton* m_copyReply = nullptr;
    QToolButton* m_saveReply = nullptr;
    KalmoMarkdownView* m_replyView = nullptr;
    QString m_shownReply;
    QFrame* m_refineCard = nullptr;
    QLabel* m_refineLabel = nullptr;
    QLabel* m_refineText = nullptr;
    QPushButton* m_refineCopy = nullptr;
    QPushButton* m_refineSave = nullptr;
    QPushButton* m_refineRun = nullptr;
    QFrame* m_inputBar = nullptr;
    QPlainTextEdit* m_input = nullptr;
    QToolButton* m_refineButton = nullptr;
    QToolButton* m_executeButton = nullptr;
    VoiceOrbButton* m_orb = nullptr;
    bool m_settingInput = false;
};

/// Gives a medium haptic impact and opens the voice control sheet as a modal bottom sheet over
/// the window of `context` (at most 88 % of its height); returns at once. The first session
/// starts after the sheet's first frame.
VoiceControlSheet* showVoiceControlSheet(ProviderContainer& container, QWidget* context,
                                         bool holdToTalk = false, VoiceSheetController* controller = nullptr);

/// Shows a report of the voice sheet through the window's messenger (Undo runs the rollback).
void showVoiceReport(ProviderContainer& container, const VoiceReport& report);

} // namespace kv
