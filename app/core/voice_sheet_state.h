#pragma once

#include "core/app_strings.h"
#include "providers/agent_session_provider.h"
#include "providers/voice_engine_choice.h"
#include "services/agent/agent_orchestrator.h"
#include "services/streaming_asr_session.h"
#include "services/voice_command_parser.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QTimer;

namespace kv {

class ProviderContainer;
class EventSubscription;
class Completion;
class AudioRecorderService;
class SpeechRecognitionService;
struct SpeechRecognitionError;

/// A message the voice sheet reports in a floating snack bar.
struct VoiceReport {
    enum class Icon { check, calendar };
    QString text;
    int durationMs = 3000;
    Icon icon = Icon::check;
    /// The agent's undo entries; the bar then carries `actionLabel` ("撤销" / "Undo").
    std::shared_ptr<AgentUndoRecord> undo;
    QString actionLabel;
};

/// The voice control sheet without its widgets: one listening session at a time (engine choice,
/// capture through the system recogniser, a streaming recognition session or a recording
/// transcribed over HTTP, end-of-utterance detection) and what happens to the utterance (fast
/// interface command, the agent with confirmation of destructive steps, or the local command),
/// plus refining, saving, copying, typed commands and the engine, language and settings switches.
///
/// Sessions are numbered. A session's token is `sessionCounter` when it started; every wait is
/// followed by a test that the sheet is still open and the token still current, and a stale
/// continuation changes nothing (a stale recording is still deleted). `executedSessionToken` lets
/// the several end signals of one session execute its utterance at most once. Every service comes
/// from the container; the sheet owns only its session resources.
///
/// The screen reads the fields, calls the operations and answers the signals: `changed` (redraw),
/// `closeRequested` (close the sheet, which then calls `dispose`), `reportRequested` (a snack bar),
/// `calendarRequested` (the month view in a dialog), `inputTextChanged` and `inputFocusRequested`.
class VoiceSheetState : public QObject {
    Q_OBJECT
public:
    VoiceSheetState(ProviderContainer& container, bool holdToTalk, QObject* parent = nullptr);
    ~VoiceSheetState() override;

    // Fields ------------------------------------------------------------------------------------
    bool isOpen() const { return m_open; }
    bool holdToTalk() const { return m_holdToTalk; }
    void setHoldToTalk(bool on) { m_holdToTalk = on; }
    bool listening() const { return m_listening; }
    bool processing() const { return m_processing; }
    bool recordingFile() const { return m_recordingFile; }
    bool streaming() const { return m_streaming; }
    bool setupCardVisible() const { return m_setupCardVisible; }
    bool errorVisible() const { return m_errorVisible; }
    /// The status line is drawn in the error colour: a capture error, or a failed local command.
    bool statusIsError() const { return m_errorVisible || m_commandFailed; }
    std::optional<EffectiveVoiceEngine> activeEngine() const { return m_activeEngine; }
    const std::optional<QString>& setupTitle() const { return m_setupTitle; }
    const std::optional<QString>& setupDetail() const { return m_setupDetail; }
    int sessionCounter() const { return m_sessionCounter; }
    int executedSessionToken() const { return m_executedSessionToken; }
    int recordingSeconds() const { return m_recordingSeconds; }
    const QString& statusText() const { return m_statusText; }
    const QString& transcript() const { return m_transcript; }
    const QString& refinedText() const { return m_refinedText; }
    const QString& agentReply() const { return m_agentReply; }
    const QList<AgentActionStep>& agentSteps() const { return m_agentSteps; }
    /// The destructive call the confirm card asks about (the oldest waiting one).
    std::optional<HitlApprovalRequest> pendingApproval() const;
    bool utteranceTimerActive() const;
    bool recordingTickerActive() const;
    /// The text field's text; the screen keeps it in step both ways.
    const QString& inputText() const { return m_inputText; }
    void setInputText(const QString& text);

    // Wiring -------------------------------------------------------------------------------------
    /// The release flag of the press-and-hold that opened the sheet (none: no controller).
    void setReleaseFlag(std::function<bool()> released) { m_releaseFlag = std::move(released); }
    /// Opens the AI settings dialog on its voice tab and completes when it closes.
    void setSettingsPresenter(std::function<QCoro::Task<>()> present) {
        m_presentSettings = std::move(present);
    }

    // Capture ----------------------------------------------------------------------------------
    /// Begins a new session (the screen calls it after the first frame, on an orb tap or hold).
    QCoro::Task<> startListening();
    /// Ends the current capture and executes what was heard.
    QCoro::Task<> stopListeningAndExecute();
    /// Ends a streaming run; with `flushEof` the service gets end-of-stream and a moment for its
    /// last result.
    QCoro::Task<> teardownStreamingAsr(bool flushEof = false);
    /// The controller's release flag changed.
    void onExternalControllerChanged();
    /// The sheet closed: every continuation becomes stale and every resource is released.
    void dispose();

    // Execution --------------------------------------------------------------------------------
    /// Executes one utterance; with a token at most once per session and only while it is current.
    QCoro::Task<> executeVoiceUtterance(QString text, std::optional<int> sessionToken = std::nullopt);
    /// A typed text: abandons any capture, then executes it.
    QCoro::Task<> executeCommand(QString text);
    QCoro::Task<> runParsedLocalCommand(ParsedVoiceCommand command, bool isZh);
    /// Clears the field, reports `message` and asks the screen to close.
    void finishExecution(const QString& message, std::shared_ptr<AgentUndoRecord> undoRecord = nullptr);
    /// Refines `text` into the refine card and the text field.
    QCoro::Task<> handleVoiceFinished(QString text);
    QCoro::Task<> saveAsNote(QString text);
    void copyToClipboard(const QString& text);
    /// Answers the pending approval; the next waiting one (if any) becomes pending.
    void resolvePendingHitl(bool approved);
    QCoro::Task<> switchEngineAndRestart();
    QCoro::Task<> switchLanguage(VoiceLanguagePreference language);
    QCoro::Task<> openAiSettingsAndRefresh();
    /// The model's context of a voice turn (default list, custom lists, the voice directive).
    QString buildVoiceRuntimeContext() const;
    /// The position of `pluginId` among the workspace channels, else `fallback`.
    int resolveChannelIndex(const QString& pluginId, int fallback) const;

    /// How long the report of an undo that has more to tell than "undone" stays.
    static constexpr int kUndoNoticeMs = 8000;
    /// Undoes a reported agent change: the short "undone" report when every entry was undone
    /// plainly; the texts the AI sheet tells of an undo (`agentUndoOutcomeTexts`) when a tool kept
    /// a text beside a note or an entry could not be undone; none when nothing was undone.
    static QCoro::Task<std::optional<VoiceReport>> undoReported(std::shared_ptr<AgentUndoRecord> record,
                                                                bool isZh);

signals:
    void changed();
    void closeRequested();
    void reportRequested(const kv::VoiceReport& report);
    void calendarRequested();
    /// The state changed the field's text (refine result, cleared after execution).
    void inputTextChanged(const QString& text);
    /// true: the field takes the keyboard focus (after the next frame); false: it loses it.
    void inputFocusRequested(bool focus);
    /// Listening could not start or stopped on a failure (no microphone, no permission, the
    /// recogniser's error, a stream lost) or a local command failed: `text`, the status line now,
    /// says why; the screen tells it to a reader once.
    void failed(const QString& text);

private:
    struct Approval;

    bool isCurrent(int token) const { return m_open && token == m_sessionCounter; }
    AppStrings strings() const;
    void notify() { emit changed(); }
    void cancelTimers();
    void restartTicker(int token);
    void clearApprovals();
    void setError(const QString& text);
    /// The status line says why listening failed: it is redrawn and told (`failed`).
    void notifyFailure() {
        notify();
        emit failed(m_statusText);
    }
    /// A data owner failed a local command: the sheet stays open with the error as status.
    void setCommandFailure(const QString& text);
    static QString cleanError(const QString& text);

    QCoro::Task<> startSystem(int token, QString languageCode);
    /// Asks for the microphone; on a refusal shows why and moves the focus to the field.
    QCoro::Task<bool> microphoneGranted(int token);
    QCoro::Task<> startStreaming(int token);
    QCoro::Task<> startRecording(int token);
    /// The microphone's stream ended by itself while it was heard: the run ends, what was heard
    /// stays (transcript and text field) and the status says the microphone went away.
    QCoro::Task<> endCaptureOnLostInput(int token);
    void onSystemResult(int token, const QString& words, bool isFinal);
    void onSpeechStatus(int token, const QString& status);
    void onSpeechError(int token, const SpeechRecognitionError& error);
    void onStreamEvent(int token, const StreamingAsrEvent& event);
    QCoro::Task<> runAgent(QString text, int token, AIConfig config);
    QCoro::Task<bool> requestApproval(int token, AgentToolPtr tool, Json arguments);

    ProviderContainer& m_container;
    AudioRecorderService& m_recorder;
    SpeechRecognitionService& m_speech;
    bool m_open = true;
    bool m_holdToTalk;
    bool m_listening = false;
    bool m_processing = false;
    bool m_recordingFile = false;
    bool m_streaming = false;
    bool m_setupCardVisible = false;
    bool m_errorVisible = false;
    bool m_commandFailed = false;
    std::optional<EffectiveVoiceEngine> m_activeEngine;
    std::optional<QString> m_setupTitle;
    std::optional<QString> m_setupDetail;
    std::shared_ptr<StreamingAsrSession> m_streamSession;
    /// The session whose `connect` runs (its error events wait for the connect's outcome).
    StreamingAsrSession* m_connectingSession = nullptr;
    std::unique_ptr<EventSubscription> m_pcmSubscription;
    QMetaObject::Connection m_eventSubscription;
    StreamingAsrTranscriptAccumulator m_accumulator;
    int m_sessionCounter = 0;
    int m_executedSessionToken = -1;
    QTimer* m_recordingTicker;
    QTimer* m_utteranceTimer;
    int m_tickerToken = -1;
    int m_utteranceToken = -1;
    int m_recordingSeconds = 0;
    QString m_statusText;
    QString m_transcript;
    QString m_refinedText;
    QString m_agentReply;
    QList<AgentActionStep> m_agentSteps;
    /// Approval questions in arrival order; the first is the pending one.
    QList<std::shared_ptr<Approval>> m_approvals;
    QString m_inputText;
    std::function<bool()> m_releaseFlag;
    std::function<QCoro::Task<>()> m_presentSettings;
};

/// `text` with blanks inside bold markers ("** 重点 **") removed, then trimmed.
QString normalizeVoiceMarkdown(const QString& text);
/// "mm:ss": whole minutes with at least two digits, then two-digit seconds.
QString formatDuration(int seconds);

} // namespace kv

Q_DECLARE_METATYPE(kv::VoiceReport)
