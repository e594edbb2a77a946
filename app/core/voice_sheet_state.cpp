/*
 * Drives a voice sheet from the microphone to an executed command. Each startListening call takes
 * a new number from m_sessionCounter, chooses an engine and starts system recognition, a streaming
 * connection or a file recording, or shows a setup card. Recognised words converge on
 * executeVoiceUtterance, which tries fixed UI commands first, then the agent if a model key is
 * set, and otherwise the local rules. Coroutines and callbacks carry their session number and a
 * guarded pointer, because the sheet may close or restart while they wait. State changes reach the
 * view through notify and signals, and a finished command ends in a report and a close request.
 */
#include "core/voice_sheet_state.h"

#include "core/slot_manager.h"
#include "core/theme_data.h"
#include "models/ai_config.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/haptics.h"
#include "platform/method_channel.h"
#include "platform/time_scale.h"
#include "providers/ai_config_provider.h"
#include "providers/font_settings_provider.h"
#include "providers/markdown_provider.h"
#include "providers/strings_provider.h"
#include "providers/theme_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "providers/workspace_page_controller.h"
#include "services/agent/agent_tool_titles.h"
#include "services/agent/tool_registry.h"
#include "services/ai_service.h"
#include "services/audio_recorder_service.h"
#include "services/offline_asr_manager.h"
#include "services/speech_recognition_service.h"
#include "services/voice_refine_service.h"
#include "utils/completion.h"
#include "utils/js_regex.h"
#include "utils/js_text.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

namespace kv {

namespace {

// These ids are looked up in the slot manager's channel list by resolveChannelIndex, so the page a
// command opens follows the current arrangement. The callers supply a fixed index for an id that
// is not in the list.
const QString kNotesChannel = QStringLiteral("core.markdown_workspace");
const QString kTaskChannel = QStringLiteral("core.system_list");
const QString kDashboardChannel = QStringLiteral("core.dashboard");

QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

/// "H:mm" of `t`: the hour without a leading zero.
QString shortTime(const QDateTime& t) {
    // Only the minute is padded, to two digits: five past nine in the morning gives 9:05, and
    // midnight gives 0:00.
    return QString::number(t.time().hour()) + u':' +
           QStringLiteral("%1").arg(t.time().minute(), 2, 10, QChar(u'0'));
}

// An immediate no in the form an approval handler must return. runAgent uses it when the sheet
// object is gone, so a tool that asks then is refused and does not wait for an answer.
QCoro::Task<bool> refused() {
    co_return false;
}

// The arguments are taken by value because the coroutine keeps its parameters in its own frame:
// config, messages and tools stay valid across the wait even after the caller has returned. The
// service is a bare pointer and must outlive the call.
QCoro::Task<LlmResponse> callModel(AIService* ai, AIConfig config, Json messages, Json tools) {
    auto request = ai->completeChatWithTools(std::move(config), std::move(messages), std::move(tools));
    AgentLlmResponse reply = co_await request;
    co_return LlmResponse::fromAgentResponse(std::move(reply));
}

// The shared pointer is a by-value parameter, so this coroutine keeps the session alive until its
// cancel has finished, although dispose has already emptied the member.
QCoro::Task<> cancelSession(std::shared_ptr<StreamingAsrSession> session) {
    co_await session->cancel();
}

/// The microphone went away while it recorded; `kept`: what was heard is in the text field.
QString microphoneLostText(const AppStrings& s, bool kept) {
    if (s.isZh())
        return kept ? QStringLiteral("麦克风已断开（录音设备或声音服务已停止），录音已结束；已听到的内容保留在输入框中")
                    : QStringLiteral("麦克风已断开（录音设备或声音服务已停止），录音已结束；请检查后点击麦克风重试");
    return kept ? QStringLiteral("The microphone went away (the recording device or sound service "
                                 "stopped), so recording ended; what was heard is kept in the text field")
                : QStringLiteral("The microphone went away (the recording device or sound service "
                                 "stopped), so recording ended; check it and tap the mic to retry");
}

// A step counts as a change when it succeeded and its tool name contains one of these words
// anywhere. runAgent uses the answer to decide between closing with a report and leaving the reply
// on the sheet, so a new kind of modifying tool needs a matching word here.
bool isChange(const AgentActionStep& step) {
    static const QStringList kChangeWords{"create", "update", "delete", "write", "move", "rename", "control"};
    if (!step.success) return false;
    for (const QString& w : kChangeWords)
        if (step.toolName.contains(w)) return true;
    return false;
}

} // namespace

// One question to the person, shared by the waiting queue and the coroutine that asked it. The
// answer must be written to approved before done completes, because the asker reads it as soon as
// it resumes. An entry starts out as refused.
struct VoiceSheetState::Approval {
    HitlApprovalRequest request;
    std::shared_ptr<Completion> done = std::make_shared<Completion>();
    bool approved = false;
};

// Both timers are children of this object and live as long as it does. Their handlers compare a
// stored token with the current session, so a tick belonging to an earlier session neither counts
// seconds nor stops the newer one's capture.
VoiceSheetState::VoiceSheetState(ProviderContainer& container, bool holdToTalk, QObject* parent)
    : QObject(parent), m_container(container), m_recorder(container.read(audioRecorderServiceProvider)),
      m_speech(container.read(speechRecognitionServiceProvider)), m_holdToTalk(holdToTalk),
      m_recordingTicker(new QTimer(this)), m_utteranceTimer(new QTimer(this)) {
    m_utteranceTimer->setSingleShot(true);
    connect(m_recordingTicker, &QTimer::timeout, this, [this] {
        if (!isCurrent(m_tickerToken)) {
            m_recordingTicker->stop();
            return;
        }
        ++m_recordingSeconds;
        notify();
    });
    connect(m_utteranceTimer, &QTimer::timeout, this, [this] {
        // The pause after a finished sentence has run out, which has the same effect as the person
        // stopping the capture. The m_listening test skips a capture that is already being ended.
        if (isCurrent(m_utteranceToken) && m_listening) fireAndForget(stopListeningAndExecute());
    });
}

VoiceSheetState::~VoiceSheetState() {
    // dispose returns at once if the sheet was closed before, so an explicit dispose followed by
    // destruction does the work a single time.
    dispose();
}

AppStrings VoiceSheetState::strings() const {
    return m_container.read(stringsProvider).value();
}

std::optional<HitlApprovalRequest> VoiceSheetState::pendingApproval() const {
    // Questions are shown in the order they arrived. resolvePendingHitl takes the same first
    // entry, so the answer belongs to the question on screen.
    if (m_approvals.isEmpty()) return std::nullopt;
    return m_approvals.first()->request;
}

bool VoiceSheetState::utteranceTimerActive() const {
    return m_utteranceTimer->isActive();
}

bool VoiceSheetState::recordingTickerActive() const {
    return m_recordingTicker->isActive();
}

void VoiceSheetState::setInputText(const QString& text) {
    // Equal text is ignored, which stops a loop when the field reports back a text it was just
    // given. inputTextChanged is not emitted here, since this change comes from outside; the
    // methods that alter the text themselves emit it.
    if (text == m_inputText) return;
    m_inputText = text;
    notify();
}

void VoiceSheetState::cancelTimers() {
    m_recordingTicker->stop();
    m_utteranceTimer->stop();
}

void VoiceSheetState::restartTicker(int token) {
    // The token is stored before the timer starts, so the first tick already has the right session
    // to compare with.
    m_tickerToken = token;
    // The second is scaled by the time scale provider. The lower bound of 1 matters because a Qt
    // timer with interval 0 fires on each pass of the event loop.
    m_recordingTicker->start(std::max(1, m_container.read(timeScaleProvider).ms(1000)));
}

void VoiceSheetState::clearApprovals() {
    // The queue is emptied before any waiter is completed, so a requestApproval that resumes finds
    // no stale question in it. The local copy keeps the entries alive during the loop, and each
    // waiter receives a refusal and can finish.
    const auto waiting = std::exchange(m_approvals, {});
    for (const auto& a : waiting) {
        a->approved = false;
        a->done->complete();
    }
}

QString VoiceSheetState::cleanError(const QString& text) {
    // QString::remove edits in place, hence the copy. Every occurrence of the prefix goes:
    // "Exception: timeout" becomes "timeout".
    QString out = text;
    return out.remove(QStringLiteral("Exception: "));
}

void VoiceSheetState::setError(const QString& text) {
    // This sets state and does not notify, so the caller has to do that once its other fields are
    // consistent.
    m_statusText = text;
    m_errorVisible = true;
}

void VoiceSheetState::setCommandFailure(const QString& text) {
    // Unlike setError, this leaves m_errorVisible alone and raises m_commandFailed, because the
    // command went wrong and not the voice engine. It also ends the processing state and notifies
    // by itself.
    m_processing = false;
    m_statusText = cleanError(text);
    m_commandFailed = true;
    notifyFailure();
}

// Capture -------------------------------------------------------------------------------------

QCoro::Task<> VoiceSheetState::startListening() {
    // The guarded pointer turns null if the object is destroyed while the coroutine is suspended.
    // After each wait it has to be tested before any member is touched; the token test that
    // follows it reads members too.
    QPointer<VoiceSheetState> self(this);
    if (!m_open) co_return;
    // Taking the new number before the first wait makes callbacks and coroutines of the earlier
    // session stale immediately, so their late results cannot mix with this one.
    const int token = ++m_sessionCounter;
    // No utterance has run in this session yet, so executeVoiceUtterance will accept the first one
    // that carries the new token.
    m_executedSessionToken = -1;
    const AppStrings s = strings();
    const VoiceEnginePreference enginePref = m_container.read(voiceEnginePreferenceProvider).state();
    const VoiceLanguagePreference languagePref = m_container.read(voiceLanguagePreferenceProvider).state();
    const AIConfig config = m_container.read(aiConfigProvider).state();
    const QString languageCode = recognitionLanguageCode(languagePref, s.isZh());

    cancelTimers();
    // An agent run of the previous session may still be waiting for a confirmation. It gets a
    // refusal here and can come to its end.
    clearApprovals();
    m_agentReply.clear();
    m_agentSteps.clear();
    m_commandFailed = false;
    notify();

    // Local references let the code after a wait reach the services without going through this
    // object.
    AudioRecorderService& recorder = m_recorder;
    SpeechRecognitionService& speech = m_speech;
    // Whatever captured before is wound down first: the stream, then a file recording, then the
    // system recogniser. Between these steps just the object's existence is checked; whether the
    // session is still wanted is asked once, when the clean-up is through.
    co_await teardownStreamingAsr(false);
    if (!self) co_return;
    if (m_recordingFile) {
        co_await recorder.cancelRecording();
        if (!self) co_return;
        m_recordingFile = false;
    }
    if (speech.isListening()) {
        co_await speech.cancelListening();
        if (!self) co_return;
    }
    if (!isCurrent(token)) co_return;

    m_errorVisible = false;
    m_setupCardVisible = false;
    m_setupTitle.reset();
    m_setupDetail.reset();
    notify();
    co_await m_container.read(offlineAsrManagerProvider).checkModelReady();
    if (!self || !isCurrent(token)) co_return;

    // The recogniser's initialisation is handed over as a function, leaving it to the engine
    // choice whether to run it. The callbacks registered by it carry this session's token, and
    // onSpeechError and onSpeechStatus drop events whose token is no longer current.
    std::function<QCoro::Task<bool>()> probe = [self, token, &speech]() {
        auto onError = [self, token](const SpeechRecognitionError& e) {
            if (self) self->onSpeechError(token, e);
        };
        auto onStatus = [self, token](const QString& status) {
            if (self) self->onSpeechStatus(token, status);
        };
        return speech.initialize(std::move(onError), std::move(onStatus));
    };
    auto choosing = chooseVoiceEngine(enginePref, config, languageCode, std::move(probe));
    const VoiceEngineChoice choice = co_await choosing;
    if (!self || !isCurrent(token)) co_return;

    switch (choice.engine) {
    case EffectiveVoiceEngine::system: {
        auto capture = startSystem(token, languageCode);
        co_await capture;
        break;
    }
    case EffectiveVoiceEngine::cloud:
        if (choice.streaming)
            co_await startStreaming(token);
        else
            co_await startRecording(token);
        break;
    // An offline result leads to the same setup card as needsSetup: no capture is started, and
    // m_activeEngine is stored as needsSetup in both cases. The wording of the card depends on the
    // preferred engine.
    case EffectiveVoiceEngine::offline:
    case EffectiveVoiceEngine::needsSetup: {
        const VoiceSetupNotice notice = voiceSetupNotice(enginePref, strings().isZh());
        m_activeEngine = EffectiveVoiceEngine::needsSetup;
        m_listening = false;
        m_recordingFile = false;
        m_setupCardVisible = true;
        m_setupTitle = notice.title;
        m_setupDetail = notice.detail;
        m_statusText = notice.status;
        notify();
        break;
    }
    }
}

QCoro::Task<> VoiceSheetState::startSystem(int token, QString languageCode) {
    QPointer<VoiceSheetState> self(this);
    const AppStrings s = strings();
    // The listening state is set up before the recogniser starts, so a result or status that
    // arrives while the start is still awaited finds an empty transcript and a listening session.
    m_recordingFile = false;
    m_activeEngine = EffectiveVoiceEngine::system;
    m_listening = true;
    m_transcript.clear();
    m_refinedText.clear();
    m_statusText = languageCode == u"zh" ? s.voiceSystemListeningZh() : s.voiceListeningForCommands();
    notify();
    SpeechRecognitionService& speech = m_speech;
    auto onResult = [self, token](const QString& words, bool isFinal) {
        if (self) self->onSystemResult(token, words, isFinal);
    };
    auto listen = speech.startListening(std::move(onResult), languageCode);
    const bool started = co_await listen;
    // After a successful start there is nothing left to do here: words, end and errors arrive
    // through onSystemResult, onSpeechStatus and onSpeechError. A failed start is reported if this
    // session is still the current one.
    if (!self || started || !isCurrent(token)) co_return;
    m_listening = false;
    setError(SpeechRecognitionService::formatErrorMessage(speech.lastError().value_or(QString()),
                                                          strings().isZh()));
    notifyFailure();
}

void VoiceSheetState::onSystemResult(int token, const QString& words, bool isFinal) {
    if (!isCurrent(token)) return;
    // Each result replaces the whole transcript and is not appended to it. Only a final result
    // that is not blank leads to execution; a blank final one leaves the ending to the status
    // callback.
    m_transcript = words;
    const bool execute = isFinal && !js::trim(words).isEmpty();
    if (execute) m_listening = false;
    notify();
    // The token goes along so that an end status arriving after this final result does not run the
    // same words again.
    if (execute) fireAndForget(executeVoiceUtterance(words, token));
}

// This is the second way a system capture can lead to a command, for a recogniser that ends
// without a final result. If the partial transcript is "open calendar" and the status becomes
// "done", those words are executed.
void VoiceSheetState::onSpeechStatus(int token, const QString& status) {
    if (!isCurrent(token) || m_recordingFile) return;
    if (status == u"listening") {
        if (!m_listening) {
            m_listening = true;
            notify();
        }
        return;
    }
    // Three statuses mean the end of listening; other texts change nothing.
    if (status != u"notListening" && status != u"done" && status != u"doneNoResult") return;
    const bool wasListening = std::exchange(m_listening, false);
    const bool heard = !js::trim(m_transcript).isEmpty();
    // m_executedSessionToken equals the token once a final result has been run, so the usual end
    // status after it does not start the command a second time.
    if (heard && !m_processing && token != m_executedSessionToken) {
        notify();
        fireAndForget(executeVoiceUtterance(m_transcript, token));
        return;
    }
    // The exchange above makes wasListening true for the first end status alone. A further one,
    // such as "doneNoResult" after "notListening", leaves the status text as it is.
    if (wasListening && !heard && !m_processing) m_statusText = strings().voiceNoSpeechDetected();
    notify();
}

void VoiceSheetState::onSpeechError(int token, const SpeechRecognitionError& error) {
    if (!isCurrent(token) || m_recordingFile) return;
    m_listening = false;
    setError(SpeechRecognitionService::formatErrorMessage(error, strings().isZh()));
    notifyFailure();
}

// Answers true when the microphone may be used and the session is still the current one. On false
// there is nothing left for the caller to do: a refusal has been shown already, and a stale
// session is to end silently.
QCoro::Task<bool> VoiceSheetState::microphoneGranted(int token) {
    QPointer<VoiceSheetState> self(this);
    AudioRecorderService& recorder = m_recorder;
    const bool permitted = co_await recorder.hasPermission();
    if (!self || !isCurrent(token)) co_return false;
    if (permitted) co_return true;
    // No device at all is not a matter of permission: say which it is.
    const std::optional<bool> device = co_await recorder.hasInputDevice();
    if (!self || !isCurrent(token)) co_return false;
    // The person can type instead: the field takes the focus.
    m_activeEngine = EffectiveVoiceEngine::cloud;
    m_listening = false;
    m_streaming = false;
    m_recordingFile = false;
    // The device answer has three states. Only a definite false reports a missing microphone; true
    // and an unknown answer both give the permission message.
    m_statusText = device == false ? strings().voiceNoMicrophone() : strings().voiceMicPermissionDenied();
    notifyFailure();
    emit inputFocusRequested(true);
    co_return false;
}

QCoro::Task<> VoiceSheetState::startStreaming(int token) {
    QPointer<VoiceSheetState> self(this);
    AudioRecorderService& recorder = m_recorder;
    // The order of the start is permission, connection to the server, microphone, then the
    // listening state. After each wait the run may have become stale, and what has to be undone
    // grows with each step.
    auto asking = microphoneGranted(token);
    if (!co_await asking || !self) co_return;
    m_accumulator.reset();
    m_recordingFile = false;
    // m_streaming is set from here on while m_listening stays false until the microphone delivers.
    // In between, onStreamEvent ignores a closed event, which is why the connection is checked
    // again further down.
    m_streaming = true;
    m_setupCardVisible = false;
    m_recordingSeconds = 0;
    m_activeEngine = EffectiveVoiceEngine::cloud;
    m_listening = false;
    m_transcript.clear();
    m_refinedText.clear();
    m_statusText = strings().voiceStreamConnecting();
    notify();

    const AIConfig config = m_container.read(aiConfigProvider).state();
    const StreamingAsrAdapter& adapter = StreamingAsrProtocolRegistry::resolve(config.asrStreamProtocol);
    // The deleter postpones destruction to the event loop, because the last reference may be
    // dropped in a teardown that the session's own event signal started.
    std::shared_ptr<StreamingAsrSession> session(
        new StreamingAsrSession(&m_container.read(timeScaleProvider), adapter),
        [](StreamingAsrSession* s) { s->deleteLater(); });
    m_streamSession = session;
    // The connection handle is kept so that teardownStreamingAsr and dispose can cut off the
    // events of this session.
    m_eventSubscription = connect(session.get(), &StreamingAsrSession::events, this,
                                  [this, token](const StreamingAsrEvent& e) { onStreamEvent(token, e); });

    std::optional<QString> failure;
    StreamingAsrFailure failureKind = StreamingAsrFailure::other;
    int failureStatus = 0;
    // Marks the session that is being opened, so that onStreamEvent leaves an error event to the
    // failure handling below. It is compared with other pointers here and not dereferenced.
    m_connectingSession = session.get();
    try {
        auto connecting = session->connect(config.effectiveAsrStreamApiKey(), config.effectiveAsrStreamUrl());
        co_await connecting;
    } catch (const StreamingAsrException& e) {
        // The failure is copied into locals because C++ does not allow co_await inside a catch
        // handler, and the clean-up below has to wait.
        failure = e.message();
        failureKind = e.failure();
        failureStatus = e.httpStatus();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // Cleared only if it still names this session; a newer run may have stored its own by now.
    if (self && m_connectingSession == session.get()) m_connectingSession = nullptr;
    // A session that closed while it connected (its server said no) has failed as well.
    if (!failure && self && isCurrent(token) && session->isClosed()) failure = strings().voiceStreamError();
    if (failure) {
        qDebug().noquote() << QStringLiteral("[VoiceControlSheet] 实时流式 ASR 连接失败: ") + *failure;
        if (!self) co_return;
        // Only this session's own stream is torn down: a newer session may run one by now.
        if (m_streamSession == session) co_await teardownStreamingAsr(false);
        if (!self || !isCurrent(token)) co_return;
        m_listening = false;
        const AppStrings s = strings();
        setError(s.voiceStreamConnectFailed(streamingAsrFailureText(s, failureKind, failureStatus, cleanError(*failure))));
        notifyFailure();
        co_return;
    }
    if (!self) co_return;
    if (!isCurrent(token)) {
        // The connection succeeded, but for a session that is no longer wanted. If the member
        // still holds it, the whole stream is torn down; if a newer run has replaced it, just this
        // one is cancelled and the newer stream is left alone.
        if (m_streamSession == session)
            co_await teardownStreamingAsr(false);
        else
            co_await session->cancel();
        co_return;
    }

    // The microphone opens after the connection stands, so a failed connection takes no audio.
    // Words spoken before this point are not captured.
    auto starting = recorder.startPcmStream();
    std::unique_ptr<EventSubscription> pcm = co_await starting;
    if (!self) co_return;
    if (!isCurrent(token)) {
        pcm.reset();
        if (m_streamSession == session) co_await teardownStreamingAsr(false);
        co_return;
    }
    if (!pcm) {
        co_await teardownStreamingAsr(false);
        if (!self) co_return;
        // The connection had worked but the microphone stream did not start. The teardown above
        // has already closed the server session, so only the state and the message remain.
        m_listening = false;
        m_statusText = strings().voicePcmStreamFailed();
        notifyFailure();
        co_return;
    }
    if (!session->isConnected()) {
        // The server hung up before this run listened (before it was ready, or while the
        // microphone started): there is nothing to listen through. Its closed event came while
        // the run was not listening yet, so it is answered here.
        pcm.reset();
        if (m_streamSession == session) co_await teardownStreamingAsr(false);
        if (!self || !isCurrent(token)) co_return;
        m_listening = false;
        m_statusText = strings().voiceStreamDisconnected();
        notifyFailure();
        co_return;
    }
    // The object now owns the subscription. Resetting the member ends the delivery of chunks,
    // which teardownStreamingAsr relies on as its first step.
    m_pcmSubscription = std::move(pcm);
    connect(m_pcmSubscription.get(), &EventSubscription::received, this,
            [this, token](const QVariant& chunk) {
                // The member is read anew for each chunk, because a teardown empties it; a chunk
                // that arrives after that is dropped.
                if (isCurrent(token) && m_streamSession) m_streamSession->sendAudioChunk(chunk.toByteArray());
            });
    connect(m_pcmSubscription.get(), &EventSubscription::error, this,
            [](const QString& code, const QString& message, const QVariant&) {
                qDebug().noquote() << QStringLiteral("[VoiceControlSheet] 实时麦克风流异常: ") + code + u' ' +
                                          message;
            });
    // The microphone's stream ends only when we stop it, or when the input went away (the sound
    // server stopped, the device was removed): then the recording ends with what was heard.
    // The end is answered on a later turn: the answer lets the subscription go, which is still
    // sending its signal now.
    connect(
        m_pcmSubscription.get(), &EventSubscription::done, this,
        [this, token] {
            if (isCurrent(token) && m_streaming && m_listening) fireAndForget(endCaptureOnLostInput(token));
        },
        Qt::QueuedConnection);
    // The ticker starts here and not at the connection, so the seconds shown count listening time.
    restartTicker(token);
    m_activeEngine = EffectiveVoiceEngine::cloud;
    m_listening = true;
    m_statusText = m_holdToTalk ? strings().voiceStreamListeningHold() : strings().voiceStreamListening();
    notify();
    // The release flag may already be up when listening begins. If hold mode is still on, it is
    // switched off first and the capture ends right away.
    if (m_releaseFlag && m_releaseFlag() && m_holdToTalk) {
        m_holdToTalk = false;
        co_await stopListeningAndExecute();
    }
}

QCoro::Task<> VoiceSheetState::startRecording(int token) {
    QPointer<VoiceSheetState> self(this);
    AudioRecorderService& recorder = m_recorder;
    auto asking = microphoneGranted(token);
    if (!co_await asking || !self) co_return;
    const bool started = co_await recorder.startRecording();
    if (!self || !isCurrent(token)) {
        // A recording nobody will stop would keep the microphone and its file: end it, unless a
        // newer session records by now.
        if (started && (!self || !m_recordingFile)) co_await recorder.cancelRecording();
        co_return;
    }
    m_activeEngine = EffectiveVoiceEngine::cloud;
    if (started) {
        // m_recordingFile tells the other methods which capture is running:
        // stopListeningAndExecute then transcribes a file, and a restart or dispose cancels the
        // recording.
        m_recordingFile = true;
        m_setupCardVisible = false;
        m_recordingSeconds = 0;
        restartTicker(token);
        m_listening = true;
        m_transcript.clear();
        m_refinedText.clear();
        m_statusText = strings().voiceCloudRecording();
    } else {
        m_listening = false;
        m_recordingFile = false;
        m_statusText = strings().voiceRecordingFailed();
        notifyFailure();
        co_return;
    }
    notify();
}

void VoiceSheetState::onStreamEvent(int token, const StreamingAsrEvent& event) {
    // Cases that break reach the shared notify at the end. Those that return have either changed
    // nothing or report on their own.
    if (!isCurrent(token)) return;
    const AppStrings s = strings();
    switch (event.type) {
    case StreamingAsrEventType::ready:
        return;
    case StreamingAsrEventType::partial: {
        m_accumulator.applyEvent(event);
        // New words mean the person is still speaking, so the countdown begun by the last finished
        // sentence is called off. A blank partial result lets it run on.
        if (!js::trim(event.text).isEmpty()) m_utteranceTimer->stop();
        // A reported time is rounded to whole milliseconds: 212.6 gives " · 213ms". Without one
        // the suffix stays empty.
        const QString suffix = event.chunkMs ? QStringLiteral(" · ") +
                                                   QString::number(qint64(std::llround(*event.chunkMs))) +
                                                   QStringLiteral("ms")
                                             : QString();
        m_transcript = m_accumulator.combinedText();
        if (m_listening)
            m_statusText = m_holdToTalk ? s.voicePartialHold(suffix) : s.voicePartialListening(suffix);
        break;
    }
    case StreamingAsrEventType::finalSegment: {
        m_accumulator.applyEvent(event);
        m_transcript = m_accumulator.combinedText();
        const bool heard = !js::trim(m_transcript).isEmpty();
        if (m_listening && heard)
            m_statusText = m_holdToTalk ? s.voicePartialHold({}) : s.voiceFinalRecognized();
        // Each finished sentence restarts the countdown, because starting a running QTimer begins
        // it anew. At normal time scale, sentences at 0 ms and 1000 ms end the capture at 2500 ms
        // if no further words come. In hold mode there is no countdown, as the release ends the
        // capture.
        if (m_listening && !m_holdToTalk && heard) {
            m_utteranceToken = token;
            m_utteranceTimer->start(m_container.read(timeScaleProvider).ms(1500));
        }
        break;
    }
    case StreamingAsrEventType::error:
        // While the connection opens, its failure reports the error (with the configure button).
        if (m_connectingSession && m_streamSession.get() == m_connectingSession) return;
        m_utteranceTimer->stop();
        // A signal handler cannot wait, so the teardown runs on by itself. The fields below are
        // set without depending on when it finishes.
        fireAndForget(teardownStreamingAsr(false));
        m_recordingTicker->stop();
        m_listening = false;
        m_processing = false;
        setError(event.errorMessage.value_or(s.voiceStreamError()));
        emit failed(m_statusText);
        break;
    case StreamingAsrEventType::closed: {
        // While a stop is in progress m_listening is already false, so the closing that follows it
        // is ignored here and the stopping coroutine alone handles the text.
        if (!m_listening || !m_streaming) return;
        cancelTimers();
        fireAndForget(teardownStreamingAsr(false));
        m_listening = false;
        // The teardown leaves the accumulator alone; it is reset when the next stream starts. The
        // recognised text can therefore still be read here.
        const QString text = js::trim(m_accumulator.combinedText());
        if (!text.isEmpty() && event.dropped) {
            // Cut off mid-sentence: what was heard is no command to run. It stays in the text
            // field, and the status says the connection dropped.
            m_transcript = text;
            if (text != m_inputText) {
                m_inputText = text;
                emit inputTextChanged(text);
            }
            m_statusText = s.voiceStreamDroppedKeptText();
            m_commandFailed = true;
            notifyFailure();
            return;
        }
        if (!text.isEmpty()) {
            notify();
            // An orderly close by the server ends the utterance as a stop would, so the collected
            // text is run as a command under this session's token.
            fireAndForget(executeVoiceUtterance(text, token));
            return;
        }
        m_statusText = s.voiceStreamDisconnected();
        emit failed(m_statusText);
        break;
    }
    }
    notify();
}

QCoro::Task<> VoiceSheetState::stopListeningAndExecute() {
    QPointer<VoiceSheetState> self(this);
    // The token is read and not renewed: the stop belongs to the running session, and its last
    // words must still count as current.
    const int token = m_sessionCounter;
    cancelTimers();
    m_holdToTalk = false;
    if (m_streaming) {
        // Listening is switched off before the teardown, so that the closed event caused by
        // finishing the session does not run the text as well. Late segments are still collected,
        // since the token stays valid.
        m_listening = false;
        m_processing = true;
        m_statusText = strings().voiceFinalizing();
        notify();
        // Passing true lets the service finish, and the last words can still reach the accumulator
        // before it is read below.
        co_await teardownStreamingAsr(true);
        if (!self || !isCurrent(token)) co_return;
        const QString combined = js::trim(m_accumulator.combinedText());
        // The collected segments take precedence. If they are blank, the transcript that was last
        // shown is used.
        const QString text = combined.isEmpty() ? js::trim(m_transcript) : combined;
        if (!text.isEmpty()) {
            m_transcript = text;
            notify();
            auto executing = executeVoiceUtterance(text, token);
            co_await executing;
            co_return;
        }
        m_processing = false;
        m_statusText = strings().voiceNoClearSpeechStream();
        notify();
        co_return;
    }
    if (m_recordingFile) {
        AudioRecorderService& recorder = m_recorder;
        AIService& ai = m_container.read(aiServiceProvider);
        m_listening = false;
        m_processing = true;
        m_statusText = strings().voiceStoppingRecording();
        notify();
        const std::optional<QString> path = co_await recorder.stopRecording();
        if (!self || !isCurrent(token)) {
            // Nobody will transcribe this recording any more, so its file is removed before the
            // coroutine ends.
            auto deleting = recorder.deleteRecordingFile(path);
            co_await deleting;
            if (self && token == m_sessionCounter) m_recordingFile = false;
            co_return;
        }
        m_recordingFile = false;
        // Without a file there is nothing to send. The processing state has to be ended here, as
        // no later step would do so.
        if (!path || path->isEmpty()) {
            m_processing = false;
            m_statusText = strings().voiceNoValidAudio();
            notify();
            co_return;
        }
        const AIConfig config = m_container.read(aiConfigProvider).state();
        const VoiceLanguagePreference language = m_container.read(voiceLanguagePreferenceProvider).state();
        // The automatic preference gives the transcription no language name; a chosen language is
        // passed by its name.
        const QString hint =
            language == VoiceLanguagePreference::automatic ? QString() : voiceLanguageName(language);
        const QString fileName = QStringLiteral("voice.") + recorder.currentExtension();
        const QString mimeType = recorder.currentMimeType();
        m_statusText = strings().voiceTranscribing();
        notify();
        std::optional<QString> text;
        // The error is kept in a variable and handled after the try block, because co_await is not
        // allowed in a catch handler and the file has to be deleted in both outcomes.
        std::optional<QString> failure;
        try {
            auto transcribing = ai.transcribeAudio(*path, config, fileName, hint, mimeType);
            text = co_await transcribing;
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        // Deleting comes before the session test, so the audio is removed even if the sheet was
        // closed or restarted during the transcription.
        auto deleting = recorder.deleteRecordingFile(path);
        co_await deleting;
        if (failure) qDebug().noquote() << QStringLiteral("[VoiceControlSheet] 语音转写异常: ") + *failure;
        if (!self || !isCurrent(token)) co_return;
        if (failure) {
            m_processing = false;
            setError(cleanError(*failure));
            notifyFailure();
            co_return;
        }
        const QString heard = js::trim(text.value_or(QString()));
        if (!heard.isEmpty()) {
            m_transcript = heard;
            notify();
            auto executing = executeVoiceUtterance(heard, token);
            co_await executing;
            co_return;
        }
        m_processing = false;
        m_statusText = strings().voiceNoClearSpeechRetry();
        notify();
        co_return;
    }
    // Neither stream nor file is active, so the system recogniser is the one to stop. If a final
    // result arrived meanwhile and was already run, executeVoiceUtterance recognises the used
    // token and does nothing.
    co_await m_speech.stopListening();
    if (!self || !isCurrent(token)) co_return;
    m_listening = false;
    if (!js::trim(m_transcript).isEmpty()) {
        notify();
        auto executing = executeVoiceUtterance(m_transcript, token);
        co_await executing;
        co_return;
    }
    m_statusText = strings().voiceNoClearSpeechTapMic();
    notify();
}

// Ends a stream either gently or at once: with flushEof the session may finish and deliver its
// last words, without it the session is cancelled. The microphone goes first in both cases, so no
// chunk follows the end of the audio.
QCoro::Task<> VoiceSheetState::teardownStreamingAsr(bool flushEof) {
    QPointer<VoiceSheetState> self(this);
    AudioRecorderService& recorder = m_recorder;
    m_pcmSubscription.reset();
    if (m_streaming || recorder.isStreaming()) {
        co_await recorder.stopPcmStream();
        if (!self) co_return;
    }
    // The session is taken out of the member before waiting, so a second teardown that runs
    // meanwhile finds none and does not end the same session twice.
    std::shared_ptr<StreamingAsrSession> session = std::exchange(m_streamSession, nullptr);
    if (session) {
        if (flushEof)
            co_await session->finish();
        else
            co_await session->cancel();
        if (!self) co_return;
    }
    // A newer run may have opened its own session meanwhile; its subscription stays.
    if (!m_streamSession) {
        // The events stay connected until finish has returned, because the last segments reach the
        // accumulator through them.
        disconnect(m_eventSubscription);
        m_streaming = false;
    }
}

QCoro::Task<> VoiceSheetState::endCaptureOnLostInput(int token) {
    // The flush works as in stopListeningAndExecute, but the words are put into the text field and
    // not executed, since it was the lost input and not the person that ended the speech.
    QPointer<VoiceSheetState> self(this);
    cancelTimers();
    m_holdToTalk = false;
    // As with a normal stop, this makes onStreamEvent ignore the closed event, so the message
    // about the microphone is not replaced by another ending.
    m_listening = false;
    m_processing = true;
    m_statusText = strings().voiceFinalizing();
    notify();
    // The service gets the end of the audio and a moment for its last words.
    co_await teardownStreamingAsr(true);
    if (!self || !isCurrent(token)) co_return;
    m_processing = false;
    const QString combined = js::trim(m_accumulator.combinedText());
    const QString heard = combined.isEmpty() ? js::trim(m_transcript) : combined;
    m_transcript = heard;
    if (!heard.isEmpty() && heard != m_inputText) {
        m_inputText = heard;
        emit inputTextChanged(heard);
    }
    m_statusText = microphoneLostText(strings(), !heard.isEmpty());
    m_commandFailed = true; // drawn as a failure, without the engine settings offered
    notifyFailure();
}

void VoiceSheetState::onExternalControllerChanged() {
    // The flag is a function supplied from outside and may be empty, so it is tested before the
    // call. Clearing hold mode below makes a repeated notification after the release do nothing.
    if (!m_open || !m_releaseFlag || !m_releaseFlag() || !m_holdToTalk) return;
    m_holdToTalk = false;
    if (m_listening) fireAndForget(stopListeningAndExecute());
}

void VoiceSheetState::dispose() {
    if (!m_open) return;
    // Closing and renewing the session number come first, so coroutines that resume from here on
    // see that they are stale. clearApprovals depends on this: the refused askers must no longer
    // change the status text.
    m_open = false;
    ++m_sessionCounter;
    cancelTimers();
    clearApprovals();
    // The callbacks are removed before listening is cancelled, so the end of the recogniser does
    // not report back to a closed sheet.
    m_speech.clearCallbacks();
    fireAndForget(m_speech.cancelListening());
    m_pcmSubscription.reset();
    disconnect(m_eventSubscription);
    // dispose cannot wait, so the remaining work is started and left to finish alone.
    // cancelSession takes over the ownership of the session for that time.
    if (auto session = std::exchange(m_streamSession, nullptr))
        fireAndForget(cancelSession(std::move(session)));
    if (m_streaming) {
        m_streaming = false;
        fireAndForget(m_recorder.stopPcmStream());
    }
    if (m_recordingFile) {
        m_recordingFile = false;
        fireAndForget(m_recorder.cancelRecording());
    }
}

// Execution ------------------------------------------------------------------------------------

QCoro::Task<> VoiceSheetState::executeVoiceUtterance(QString text, std::optional<int> sessionToken) {
    // Captured speech passes the token of its session, while executeCommand passes none. The text
    // is trimmed here once more, so callers may hand over raw recogniser output.
    const QString utterance = js::trim(text);
    if (utterance.isEmpty() || !m_open) co_return;
    if (sessionToken) {
        // A session runs at most one utterance. The token is marked as used before the first wait,
        // so a final result, an end status and a manual stop that report the same speech cannot
        // all execute it.
        if (*sessionToken != m_sessionCounter || *sessionToken == m_executedSessionToken) co_return;
        m_executedSessionToken = *sessionToken;
    }
    const int token = m_sessionCounter;
    const bool isZh = strings().isZh();
    // Fixed UI commands are tried before the model is considered, so they need neither a key nor a
    // network call.
    if (const std::optional<ParsedVoiceCommand> fast = VoiceCommandParser::parseFastUiCommand(utterance)) {
        auto running = runParsedLocalCommand(*fast, isZh);
        co_await running;
        co_return;
    }
    const AIConfig config = m_container.read(aiConfigProvider).state();
    if (config.hasValidKey()) {
        auto running = runAgent(utterance, token, config);
        co_await running;
        co_return;
    }
    // Without a valid key the full local parser interprets the words; runAgent falls back on the
    // same parser when the model run fails.
    const ParsedVoiceCommand local = VoiceCommandParser::parse(utterance);
    auto running = runParsedLocalCommand(local, isZh);
    co_await running;
}

QCoro::Task<> VoiceSheetState::runAgent(QString text, int token, AIConfig config) {
    QPointer<VoiceSheetState> self(this);
    m_listening = false;
    m_processing = true;
    m_commandFailed = false;
    m_agentReply.clear();
    m_agentSteps.clear();
    m_statusText = strings().voiceUnderstanding();
    m_container.read(hapticsProvider).selectionClick();
    notify();

    // Steps and undo record live in shared storage that the handlers hold by value, so writing to
    // them does not depend on this object still existing.
    auto steps = std::make_shared<QList<AgentActionStep>>();
    auto undo = std::make_shared<std::shared_ptr<AgentUndoRecord>>();
    AgentOrchestrator orchestrator(m_container.read(toolRegistryProvider).value(), strings().isZh());
    Json history = Json::array();
    history.push_back(Json{{"role", "system"},
                           {"content", buildAgentSystemPrompt(m_container.read(clockProvider).now(), true,
                                                              buildVoiceRuntimeContext())
                                           .toStdString()}});
    AIService* ai = &m_container.read(aiServiceProvider);
    // The lambda is no coroutine itself; it passes pointer and config on as parameters of
    // callModel. The running call therefore has its own copies and does not depend on the captures
    // of this lambda.
    AgentOrchestrator::LlmCall llmCall = [ai, config](Json messages, Json tools) {
        return callModel(ai, config, std::move(messages), std::move(tools));
    };
    AgentOrchestrator::StepHandler onStep = [steps](const AgentActionStep& step) { steps->append(step); };
    AgentOrchestrator::ApprovalHandler approval = [self, token](AgentToolPtr tool, Json arguments, Json) {
        // A sheet that no longer exists cannot ask, so the tool is refused. If the sheet exists
        // but has moved on to another session, requestApproval gives the same answer.
        return self ? self->requestApproval(token, std::move(tool), std::move(arguments)) : refused();
    };
    AgentOrchestrator::StatusHandler onStatus = [self, token](const QString& line) {
        if (!self || !self->isCurrent(token)) return;
        self->m_statusText = QStringLiteral("⚡ ") + line;
        self->notify();
    };
    AgentOrchestrator::UndoReadyHandler onUndo = [undo](std::shared_ptr<AgentUndoRecord> record) {
        *undo = std::move(record);
    };

    QString result;
    std::optional<QString> failure;
    try {
        auto running = orchestrator.run(true, std::move(llmCall), std::move(history), std::move(onStep),
                                        std::move(approval), std::move(onStatus), text, std::move(onUndo));
        result = co_await running;
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (failure) {
        qDebug().noquote() << QStringLiteral("[VoiceControlSheet] Agent 直达执行异常，回退至本地规则: ") +
                                  *failure;
        if (!self || !isCurrent(token)) co_return;
        // If the agent run throws, for example because the model cannot be reached, the same words
        // go to the local rules, so simple commands still work.
        const ParsedVoiceCommand local = VoiceCommandParser::parse(text);
        auto running = runParsedLocalCommand(local, strings().isZh());
        co_await running;
        co_return;
    }
    if (!self || !isCurrent(token)) co_return;

    const AppStrings s = strings();
    const QString reply = js::trim(result);
    bool changed = false;
    for (const AgentActionStep& step : *steps)
        changed = changed || isChange(step);
    // Two endings are possible. A run that changed something switches to the matching page and
    // closes the sheet with a report; a run that only answered leaves its reply and steps on the
    // sheet.
    if (changed) {
        auto successfulWith = [&](const QString& prefix) {
            return std::any_of(steps->begin(), steps->end(), [&](const AgentActionStep& st) {
                return st.success && st.toolName.startsWith(prefix);
            });
        };
        // Notes are tested first, so a run that used both kinds of tool successfully ends on the
        // notes page. Read-only steps count for this choice too, as the test looks at success and
        // prefix.
        if (successfulWith(QStringLiteral("markdown_")))
            animateToWorkspaceChannel(m_container, resolveChannelIndex(kNotesChannel, 1));
        else if (successfulWith(QStringLiteral("todolist_")))
            animateToWorkspaceChannel(m_container, resolveChannelIndex(kTaskChannel, 0));
        // The report shows one line: a reply of "Saved" followed by a second line with details
        // becomes "Saved". The trimming above ensures that a non-empty reply has text in its first
        // line.
        const QString firstLine = js::trim(reply.section(u'\n', 0, 0));
        finishExecution(reply.isEmpty() ? s.voiceCommandExecuted() : firstLine, *undo);
        co_return;
    }
    m_processing = false;
    m_agentReply = reply.isEmpty() ? s.voiceDone() : reply;
    m_agentSteps = *steps;
    m_statusText = s.voiceDoneTapToContinue();
    notify();
}

QCoro::Task<bool> VoiceSheetState::requestApproval(int token, AgentToolPtr tool, Json arguments) {
    QPointer<VoiceSheetState> self(this);
    // A stale session gets its refusal before anything is queued, so an old run cannot put a
    // question on the new session's sheet.
    if (!isCurrent(token)) co_return false;
    auto approval = std::make_shared<Approval>();
    approval->request = HitlApprovalRequest{std::move(tool), std::move(arguments)};
    // The queue and this coroutine share the entry. Several questions can wait at once; the
    // coroutine sleeps until resolvePendingHitl answers its entry or clearApprovals refuses it.
    m_approvals.append(approval);
    m_statusText = strings().voiceConfirmDestructive();
    m_container.read(hapticsProvider).heavyImpact();
    notify();
    auto answered = Completion::wait(approval->done);
    co_await answered;
    // The answer is read from the shared entry and not from this object, so it is right even if
    // the sheet was destroyed meanwhile.
    const bool approved = approval->approved;
    if (self && isCurrent(token)) {
        m_statusText = approved ? strings().voiceConfirmed() : strings().voiceDeletionCancelled();
        // The next waiting question, if any, keeps asking.
        if (!m_approvals.isEmpty()) m_statusText = strings().voiceConfirmDestructive();
        notify();
    }
    co_return approved;
}

void VoiceSheetState::resolvePendingHitl(bool approved) {
    if (m_approvals.isEmpty()) return;
    // Answers the oldest question: with A and B waiting, a yes goes to A, and B becomes the
    // pending one.
    const std::shared_ptr<Approval> approval = m_approvals.takeFirst();
    approval->approved = approved;
    notify();
    // Completing comes last, because the waiting coroutine may resume within this call and must
    // find the answer written and the entry gone from the queue.
    approval->done->complete();
}

QCoro::Task<> VoiceSheetState::runParsedLocalCommand(ParsedVoiceCommand command, bool isZh) {
    QPointer<VoiceSheetState> self(this);
    if (!m_open) co_return;
    m_listening = false;
    m_commandFailed = false;
    m_statusText = strings().voiceExecuting();
    m_container.read(hapticsProvider).selectionClick();
    notify();
    // The short wait returns to the event loop, so the executing status can be drawn before the
    // command does its work.
    co_await delay(m_container.read(timeScaleProvider).ms(80));
    if (!self || !m_open) co_return;

    const AppStrings s(isZh);
    QString message;
    try {
        switch (command.type) {
        case VoiceCommandType::toggleTheme: {
            ThemeNotifier& theme = m_container.read(themeProvider);
            QString name = command.payload.value_or(QString());
            // Without a theme name the command switches brightness: a dark theme goes to "light",
            // any other to "dark".
            if (name.isEmpty())
                name = getThemeData(theme.state(), m_container.read(fontSettingsProvider).state()).isDark
                           ? QStringLiteral("light")
                           : QStringLiteral("dark");
            theme.setTheme(name);
            message = s.voiceThemeUpdated();
            break;
        }
        case VoiceCommandType::openCalendar:
            // This command sends its own report with a calendar icon, then asks for the calendar
            // and for closing. It returns here because finishExecution would send a second report.
            emit reportRequested(
                VoiceReport{s.voiceCalendarOpened(), 2000, VoiceReport::Icon::calendar, {}, {}});
            emit calendarRequested();
            emit closeRequested();
            co_return;
        case VoiceCommandType::switchToDashboard:
            animateToWorkspaceChannel(m_container, resolveChannelIndex(kDashboardChannel, 2));
            message = s.voiceSwitchedDashboard();
            break;
        case VoiceCommandType::switchToTodoList:
            animateToWorkspaceChannel(m_container, resolveChannelIndex(kTaskChannel, 0));
            message = s.voiceSwitchedTodo();
            break;
        case VoiceCommandType::switchToNotes:
            animateToWorkspaceChannel(m_container, resolveChannelIndex(kNotesChannel, 1));
            message = s.voiceSwitchedNotes();
            break;
        case VoiceCommandType::createNote: {
            QString title = js::trim(command.payload.value_or(QString()));
            // A note without a spoken title gets the last four digits of the millisecond clock:
            // 1700000012345 gives 2345. Leading zeros are not kept, so an ending of 0045 gives 45.
            if (title.isEmpty())
                title = s.voiceQuickNotePrefix() +
                        QString::number(m_container.read(clockProvider).nowMs() % 10000);
            animateToWorkspaceChannel(m_container, resolveChannelIndex(kNotesChannel, 1));
            auto creating = m_container.read(markdownProvider).createNewNote(title);
            co_await creating;
            message = s.voiceNoteCreated(title);
            break;
        }
        case VoiceCommandType::createTodo: {
            QString title = js::trim(command.payload.value_or(QString()));
            if (title.isEmpty())
                title = s.voiceQuickTodoPrefix() + shortTime(m_container.read(clockProvider).now());
            auto adding = m_container.read(todoProvider).addTodo(title);
            co_await adding;
            // The container is a member, so the object must be known to exist before it is used
            // after this wait. The note case above switches the page beforehand and needs no such
            // test.
            if (!self) co_return;
            animateToWorkspaceChannel(m_container, resolveChannelIndex(kTaskChannel, 0));
            message = s.voiceTodoCreated(title);
            break;
        }
        }
    } catch (const std::exception& e) {
        if (self && m_open) setCommandFailure(errorText(e));
        co_return;
    }
    // Only the object's existence is tested here, as finishExecution itself returns when the sheet
    // is closed.
    if (!self) co_return;
    finishExecution(message);
}

void VoiceSheetState::finishExecution(const QString& message, std::shared_ptr<AgentUndoRecord> undoRecord) {
    if (!m_open) return;
    // The ending shared by successful commands: the field gives up focus and is emptied, the busy
    // states end, then the report goes out, and the close request comes last.
    emit inputFocusRequested(false);
    if (!m_inputText.isEmpty()) {
        m_inputText.clear();
        emit inputTextChanged(m_inputText);
    }
    m_processing = false;
    m_listening = false;
    notify();
    VoiceReport report{message, 3000, VoiceReport::Icon::check, {}, {}};
    // An undo button is offered when the record holds something to roll back. The report then
    // stays for 5000 ms instead of 3000, leaving time to press it. A null record is allowed and
    // means no undo.
    if (undoRecord && !undoRecord->isEmpty()) {
        report.durationMs = 5000;
        report.undo = std::move(undoRecord);
        report.actionLabel = strings().voiceUndo();
    }
    emit reportRequested(report);
    emit closeRequested();
}

QCoro::Task<std::optional<VoiceReport>> VoiceSheetState::undoReported(std::shared_ptr<AgentUndoRecord> record,
                                                                      bool isZh) {
    // The work rests on the record and language passed in and not on the sheet's state, since the
    // undo button belongs to a report sent along with the sheet's close request. An empty result
    // means there is nothing to tell.
    if (!record) co_return std::nullopt;
    const AgentUndoOutcome outcome = co_await record->rollbackAll();
    // A text kept beside a note, or a change that could not be undone, is told as the AI sheet
    // tells it, long enough to be read.
    if (!outcome.notices.isEmpty() || !outcome.failures.isEmpty())
        co_return VoiceReport{agentUndoOutcomeTexts(AppStrings(isZh), outcome).join(u'\n'),
                              kUndoNoticeMs,
                              VoiceReport::Icon::check,
                              {},
                              {}};
    // With no notices, no failures and nothing rolled back, no report is made; otherwise a short
    // confirmation follows.
    if (outcome.undone <= 0) co_return std::nullopt;
    co_return VoiceReport{AppStrings(isZh).voiceActionUndone(), 2000, VoiceReport::Icon::check, {}, {}};
}

QCoro::Task<> VoiceSheetState::executeCommand(QString text) {
    QPointer<VoiceSheetState> self(this);
    const QString command = js::trim(text);
    if (command.isEmpty() || !m_open) co_return;
    // A new session number makes a capture or agent run in progress stale, so words still arriving
    // from it cannot compete with this command.
    ++m_sessionCounter;
    cancelTimers();
    clearApprovals();
    // The kind of capture decides how it is ended. Stream and file recording are discarded here,
    // because the given text replaces what was being said.
    if (m_streaming) {
        co_await teardownStreamingAsr(false);
    } else if (m_recordingFile) {
        co_await m_recorder.cancelRecording();
        if (self) m_recordingFile = false;
    } else {
        co_await m_speech.stopListening();
    }
    if (!self || !m_open) co_return;
    // No token is passed, so the rule of one utterance per session does not apply to text
    // commands.
    auto executing = executeVoiceUtterance(command);
    co_await executing;
}

QCoro::Task<> VoiceSheetState::handleVoiceFinished(QString text) {
    QPointer<VoiceSheetState> self(this);
    const QString input = js::trim(text);
    if (input.isEmpty() || !m_open) co_return;
    // This step refines text and does not execute it. It joins the current session, so a restart
    // or close during the wait discards the refined result.
    const int token = m_sessionCounter;
    m_processing = true;
    m_statusText = strings().voiceRefining();
    notify();
    const AIConfig config = m_container.read(aiConfigProvider).state();
    auto refining = m_container.read(voiceRefineServiceProvider).refineText(input, config);
    const QString result = co_await refining;
    if (!self || !isCurrent(token)) co_return;
    m_processing = false;
    if (!js::trim(result).isEmpty()) {
        m_refinedText = result;
        m_statusText = strings().voiceRefineComplete();
        // The field is updated and the signal sent only on a real change. A blank result clears
        // the refined text but leaves the person's input as it was.
        if (m_inputText != result) {
            m_inputText = result;
            emit inputTextChanged(m_inputText);
        }
    } else {
        m_refinedText.clear();
        m_statusText = strings().voiceNoValidSpeech();
    }
    notify();
}

QCoro::Task<> VoiceSheetState::saveAsNote(QString text) {
    QPointer<VoiceSheetState> self(this);
    const AppStrings s = strings();
    // The title is fixed before the wait, so the note and the report name the same time, for
    // example the prefix followed by 9:05.
    const QString title = s.voiceSavedNotePrefix() + shortTime(m_container.read(clockProvider).now());
    animateToWorkspaceChannel(m_container, resolveChannelIndex(kNotesChannel, 1));
    try {
        NewNoteOptions options;
        options.initialContent = text;
        auto creating = m_container.read(markdownProvider).createNewNote(title, options);
        co_await creating;
    } catch (const std::exception& e) {
        // The text is still in the sheet after a failure, because the input is cleared in
        // finishExecution and that is not reached.
        if (self && m_open) setCommandFailure(errorText(e));
        co_return;
    }
    if (self && m_open) finishExecution(s.voiceSavedToNote(title));
}

void VoiceSheetState::copyToClipboard(const QString& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    m_container.read(hapticsProvider).lightImpact();
    // Copying counts as a completed action: the input is emptied, and the sheet reports and asks
    // to close.
    finishExecution(strings().voiceCopied());
}

QCoro::Task<> VoiceSheetState::switchEngineAndRestart() {
    QPointer<VoiceSheetState> self(this);
    // The preference is stored before the restart, because startListening reads the engine from
    // this provider.
    co_await m_container.read(voiceEnginePreferenceProvider).setPreference(VoiceEnginePreference::system);
    if (self && m_open) co_await startListening();
}

QCoro::Task<> VoiceSheetState::switchLanguage(VoiceLanguagePreference language) {
    QPointer<VoiceSheetState> self(this);
    m_container.read(hapticsProvider).selectionClick();
    co_await m_container.read(voiceLanguagePreferenceProvider).setLanguage(language);
    if (!self || !m_open) co_return;
    // A system capture has its language fixed at the start and needs a restart. A file recording
    // reads the preference when it is transcribed, and a running stream is left undisturbed. The
    // setup card is retried, as the engine choice depends on the language.
    if ((m_listening && !m_recordingFile && !m_streaming) || m_setupCardVisible) co_await startListening();
}

QCoro::Task<> VoiceSheetState::openAiSettingsAndRefresh() {
    QPointer<VoiceSheetState> self(this);
    if (m_presentSettings) {
        auto presenting = m_presentSettings();
        co_await presenting;
    }
    // Listening starts afresh after the settings, with or without changes, because the engine
    // choice reads the stored configuration again. If no presenter is set, this is simply a
    // restart.
    if (self && m_open) co_await startListening();
}

QString VoiceSheetState::buildVoiceRuntimeContext() const {
    try {
        const QString defaultName = m_container.read(effectiveDefaultListNameProvider).value();
        const QList<TodoListModel> lists = m_container.read(activeTodoListsProvider).value();
        QStringList names;
        // The id stands beside the name so the model can address a list in a tool call: a list
        // named Work with the id a1 appears as Work(id:a1).
        for (const TodoListModel& list : lists)
            names << list.name + QStringLiteral("(id:") + list.id + u')';
        const QString listText = names.isEmpty() ? QStringLiteral("无") : names.join(QStringLiteral("、"));
        return QStringLiteral("当前系统默认待办列表名称为：「") + defaultName +
               QStringLiteral("」（listId 为 \"default\" 或 null）。当前自定义待办列表：") + listText +
               QStringLiteral("。\n【语音直达指令模式】：用户正在通过语音直接下达任务或提问。请直接调用最合适"
                              "的工具完成操作，"
                              "若无需修改数据则直接用 1~2 句精炼自然语言作答（不要输出冗长客套话）。");
    } catch (const std::exception&) {
        // If the lists cannot be read, the agent still gets its basic instruction, so a failing
        // provider does not keep the voice command from running.
        return QStringLiteral(
            "【语音直达指令模式】：请直接调用最合适的工具完成用户指令，并用简短一句话反馈结果。");
    }
}

int VoiceSheetState::resolveChannelIndex(const QString& pluginId, int fallback) const {
    // indexOf gives -1 for an id that is not among the channels, and the caller's fixed index is
    // used then. The position is looked up at each call, so a changed order is followed.
    const int index = int(m_container.read(slotManagerProvider).state().workspaceChannels.indexOf(pluginId));
    return index >= 0 ? index : fallback;
}

// Pure helpers -----------------------------------------------------------------------------------

QString normalizeVoiceMarkdown(const QString& text) {
    // Finds bold text with stray spaces inside its markers: "a ** b ** c" becomes "a **b** c". The
    // inner part excludes line breaks and asterisks, so a match cannot swallow a neighbouring bold
    // part.
    static const js::Regex bold = js::regex(QStringLiteral("\\*\\*\\s*([^\\n*]+?)\\s*\\*\\*"));
    QString out;
    qsizetype last = 0;
    for (auto it = bold.globalMatch(text); it.hasNext();) {
        const js::RegexMatch m = it.next();
        // The text between two matches is copied unchanged, starting where the previous match
        // ended; the rest after the last match is added below the loop.
        out += QStringView(text).mid(last, m.capturedStart(0) - last);
        out += QStringLiteral("**") + js::trim(m.captured(1)) + QStringLiteral("**");
        last = m.capturedEnd(0);
    }
    out += QStringView(text).mid(last);
    return js::trim(out);
}

QString formatDuration(int seconds) {
    // Negative input counts as zero and gives 00:00, while 75 gives 01:15. Two digits are a
    // minimum width and not a limit, so 6000 seconds give 100:00.
    const int s = std::max(0, seconds);
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QChar(u'0')).arg(s % 60, 2, 10, QChar(u'0'));
}

} // namespace kv
