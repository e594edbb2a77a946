// The voice sheet's state without a window: session tokens, the three capture engines against
// the fake recorder, the scripted recogniser, the local recognition server and the local
// transcription server; execution as fast command, agent (scripted model on the local server) and
// local command; approvals, undo, refine and the switches.

#include "core/voice_sheet_state.h"
#include "support/voice_sheet_env.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QSignalSpy>
#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {

/// The environment with one sheet state whose signals are recorded; closing disposes it.
struct Env : VoiceSheetEnv {
    // Owned here and not by the base, so it can be destroyed while the container and the servers
    // of VoiceSheetEnv still exist.
    std::unique_ptr<VoiceSheetState> sheet;
    QList<VoiceReport> reports;
    int closes = 0;
    int calendars = 0;
    // The argument of every focus request in order, so tests can check how many came as well as
    // their value.
    QList<bool> focusRequests;
    /// How often the pause timer started: seen at every change, so that a short pause cannot
    /// slip between two looks of a busy test.
    int pauseStarts = 0;
    // The timer state seen at the last change; only a step from false to true counts as a start.
    bool pausing = false;

    // The base is built first because the sheet needs its container. The signals are connected
    // before a test can start anything, so no report or close is missed.
    explicit Env(Engine engine = Engine::none, bool withKey = false, bool holdToTalk = false)
        : VoiceSheetEnv(engine, withKey) {
        sheet = std::make_unique<VoiceSheetState>(c(), holdToTalk);
        QObject::connect(sheet.get(), &VoiceSheetState::reportRequested,
                         [this](const VoiceReport& r) { reports << r; });
        // The sheet is disposed inside the handler, so once closes is 1 it is already shut, and a
        // second run of the same text would have to get past that.
        QObject::connect(sheet.get(), &VoiceSheetState::closeRequested, [this] {
            ++closes;
            sheet->dispose();
        });
        QObject::connect(sheet.get(), &VoiceSheetState::calendarRequested, [this] { ++calendars; });
        QObject::connect(sheet.get(), &VoiceSheetState::changed, [this] {
            // unique_ptr::reset() clears the pointer before it deletes the object, so a change
            // signalled during destruction finds null here.
            if (!sheet) return; // going away
            const bool now = sheet->utteranceTimerActive();
            if (now && !pausing) ++pauseStarts;
            pausing = now;
        });
        QObject::connect(sheet.get(), &VoiceSheetState::inputFocusRequested,
                         [this](bool f) { focusRequests << f; });
    }
    // The sheet goes first, then the event loop runs for a moment so that coroutines left over
    // from it can finish before the base takes the servers down.
    ~Env() {
        sheet.reset();
        QTest::qWait(30);
    }
    // Returns before the microphone is open. Tests wait for listening() or another visible effect
    // afterwards.
    void start() { fireAndForget(sheet->startListening()); }
    // Waits and does not just look; false means that the time ran out.
    bool listening() {
        return waitUntil([&] { return sheet->listening(); });
    }
    QString lastReport() const { return reports.isEmpty() ? QString() : reports.last().text; }
};

} // namespace

// Each test builds its own Env, so there is no init() and no state passes from one test or data
// row to the next.
class TestVoiceSheetState : public QObject {
    Q_OBJECT

private slots:
    // Tokens ------------------------------------------------------------------------------------

    void streamingPauseAndCloseExecuteOnce() {
        // Two events end the same utterance: the pause timer and the closing connection. Whichever
        // comes second must find nothing left to execute.
        Env e(Engine::streaming);
        e.start();
        QVERIFY(e.listening());
        QVERIFY(e.sheet->streaming());
        e.asr.sendText(frame("final", "买牛奶", 1));
        // The pause timer ends capture; the server closes the connection at the same moment.
        QVERIFY(waitUntil([&] { return e.pauseStarts == 1 && !e.sheet->listening(); }));
        e.asr.closeClient();
        // The list of titles below is the real proof: a second execution would add a second task
        // with the same title.
        QVERIFY(waitUntil([&] { return e.closes == 1; }));
        // Closing disposed the state: nothing that comes later can run the text again.
        QVERIFY(!e.sheet->isOpen());
        QCOMPARE(e.todoTitles(), QStringList{"买牛奶"});
        QCOMPARE(e.closes, 1);
    }

    void systemDoneAfterFinalExecutesOnce() {
        // The recogniser reports the end twice, by its final result and by the status "done"
        // straight after it. Only one of them may run the command.
        Env e(Engine::system);
        e.start();
        QVERIFY(waitUntil([&] { return e.recognizer.isListening(); }));
        e.recognizer.sendResult("买牛奶", true);
        e.recognizer.sendStatus("done");
        QVERIFY(waitUntil([&] { return e.closes == 1; }));
        // Closing disposed the state: nothing that comes later can run the text again.
        QVERIFY(!e.sheet->isOpen());
        QCOMPARE(e.todoTitles(), QStringList{"买牛奶"});
    }

    void typedCommandRepeatsVoiceText() {
        Env e(Engine::system, true);
        // The answers are handed out in order, so an unwanted second run would use up the second
        // answer and show as a wrong reply.
        e.http.queueResponses({textAnswer("三件事"), textAnswer("还是三件事")});
        e.start();
        QVERIFY(waitUntil([&] { return e.recognizer.isListening(); }));
        e.recognizer.sendResult("今天有什么事", true);
        QVERIFY(waitUntil([&] { return e.sheet->agentReply() == u"三件事"; }));
        // The recogniser's late end signal does not run it again; the same text typed does.
        e.recognizer.sendStatus("done");
        // Leaves a wrongly repeated run enough time to reach the model before the requests are
        // counted.
        QTest::qWait(50);
        QCOMPARE(e.modelRequests(), 1);
        // Protection against repeats covers the end signals of one session, not the text: the same
        // words typed on purpose make a second request.
        waitForTask(e.sheet->executeCommand("今天有什么事"));
        QCOMPARE(e.modelRequests(), 2);
        QCOMPARE(e.sheet->agentReply(), QStringLiteral("还是三件事"));
    }

    // Streaming ---------------------------------------------------------------------------------

    void streamingPauseTimerFollowsPartials() {
        // A final segment starts the pause timer and a later partial stops it, since the person is
        // speaking again. The next final starts it anew, and only that pause runs out.
        Env e(Engine::streaming);
        e.start();
        QVERIFY(e.listening());
        // A long pause, so that the partial surely comes while it runs.
        e.c().read(timeScaleProvider).setFactor(10);
        e.asr.sendText(frame("final", "买", 1));
        QVERIFY(waitUntil([&] { return e.sheet->utteranceTimerActive(); }));
        QCOMPARE(e.sheet->statusText(), QStringLiteral("⚡ 已识别，停顿片刻自动执行..."));
        // The delay is shown rounded to whole milliseconds, so 39.6 appears as 40ms.
        e.asr.sendText(QStringLiteral("{\"type\":\"partial\",\"text\":\"牛奶\",\"chunk_ms\":39.6}"));
        QVERIFY(waitUntil([&] { return !e.sheet->utteranceTimerActive(); }));
        QCOMPARE(e.sheet->statusText(), QStringLiteral("⚡ 正在听 · 40ms（说完自动执行）"));
        QVERIFY(e.sheet->listening());
        // Shortened again before the second final, so that its pause ends quickly.
        e.c().read(timeScaleProvider).setFactor(0.05);
        e.asr.sendText(frame("final", "牛奶", 2));
        QVERIFY(waitUntil([&] { return e.closes == 1; }));
        // One start for each final segment; the partial started none.
        QCOMPARE(e.pauseStarts, 2);
        // The final segments are joined, 买 and 牛奶. The partial with the same 牛奶 was provisional
        // and does not appear twice.
        QCOMPARE(e.todoTitles(), QStringList{"买牛奶"});
        QCOMPARE(e.lastReport(), QStringLiteral("已成功创建待办: \"买牛奶\""));
    }

    void holdToTalkRunsNoPauseTimer() {
        // The third argument turns on hold-to-talk, where releasing the button ends capture and a
        // pause in speech does not.
        Env e(Engine::streaming, false, true);
        e.start();
        QVERIFY(e.listening());
        QCOMPARE(e.sheet->statusText(), QStringLiteral("🎙️ 正在聆听... 松开手指立即执行"));
        e.asr.sendText(frame("final", "买牛奶", 1));
        QVERIFY(waitUntil([&] { return e.sheet->transcript() == u"买牛奶"; }));
        // The pause would have started with the final segment that set the transcript.
        QCOMPARE(e.pauseStarts, 0);
        QVERIFY(e.sheet->listening());
        QCOMPARE(e.sheet->statusText(), QStringLiteral("🎙️ 松开手指即刻执行"));
        QVERIFY(e.todoTitles().isEmpty());
        // The release ends it.
        bool released = true;
        // The sheet keeps this callback and asks it when told of a change, so the flag must be set
        // before onExternalControllerChanged() is called, and released must outlive the capture.
        e.sheet->setReleaseFlag([&] { return released; });
        e.sheet->onExternalControllerChanged();
        QVERIFY(waitUntil([&] { return e.closes == 1; }));
        QCOMPARE(e.todoTitles(), QStringList{"买牛奶"});
    }

    void streamingConnectFailureOffersConfigure() {
        Env e(Engine::streaming);
        e.asr.setReady(RecognitionTestServer::Ready::ErrorInstead);
        e.asr.setErrorFrame(QStringLiteral("{\"type\":\"error\",\"message\":\"Exception: bad token\"}"));
        // Announced before the start because the message may come at any time after it. Qt Test
        // also fails the test if the message does not come, so this checks the logging too.
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression("^\\[VoiceControlSheet\\] 实时流式 ASR 连接失败: "));
        e.start();
        QVERIFY(waitUntil(
            [&] { return e.sheet->statusText().startsWith(QStringLiteral("实时流式语音连接失败：")); }));
        QVERIFY(e.sheet->errorVisible());
        // The person sees the server's reason without the technical prefix "Exception: ".
        QVERIFY(!e.sheet->statusText().contains(QStringLiteral("Exception: ")));
        QVERIFY(e.sheet->statusText().contains(QStringLiteral("bad token")));
        QVERIFY(!e.sheet->listening());
        QVERIFY(!e.sheet->streaming());
        // The next tap starts a new session that connects again.
        e.asr.setReady(RecognitionTestServer::Ready::Immediately);
        // Compared with the value after the next start: one tap makes exactly one new session.
        const int before = e.sheet->sessionCounter();
        e.start();
        QVERIFY(e.listening());
        QCOMPARE(e.sheet->sessionCounter(), before + 1);
        QVERIFY(!e.sheet->errorVisible());
        // The refused connection and the new one, so the failed socket was not used again.
        QCOMPARE(e.asr.connectionCount(), 2);
    }

    /// The recognition server refuses (its message, then its close) or hangs up before it is
    /// ready, in the same breath as the handshake. Each run shows the server's own reason, or the
    /// dropped connection, and never listens on a connection that is gone.
    void streamingRefusalBeforeReady_data() {
        // The mode travels as int and is cast back to the enum in the test.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("error");
        // A message from the server counts as an error and opens the error card. A bare hang-up,
        // the other row, only asks for another try.
        QTest::newRow("bad token, then close") << int(RecognitionTestServer::Ready::ErrorThenClose)
                                               << QStringLiteral("实时流式语音连接失败：bad token") << true;
        QTest::newRow("close before ready") << int(RecognitionTestServer::Ready::CloseInstead)
                                            << QStringLiteral("流式语音连接已断开，点击麦克风重试") << false;
    }
    void streamingRefusalBeforeReady() {
        QFETCH(int, mode);
        QFETCH(QString, status);
        QFETCH(bool, error);
        Env e(Engine::streaming);
        e.asr.setReady(RecognitionTestServer::Ready(mode));
        e.asr.setErrorFrame(QStringLiteral("{\"type\":\"error\",\"message\":\"bad token\"}"));
        // Refusal and handshake arrive almost together and may be handled in either order, so the
        // case is repeated on one sheet to meet both.
        for (int run = 0; run < 20; ++run) {
            // One expected message is used up by each run, so it has to be announced again every
            // time.
            if (error)
                QTest::ignoreMessage(QtDebugMsg,
                                     QRegularExpression("^\\[VoiceControlSheet\\] 实时流式 ASR 连接失败: "));
            e.start();
            // streaming() is also false before the connection is made. The connection count, run +
            // 1, makes sure that this run's attempt has really reached the server.
            QVERIFY(waitUntil([&] { return e.asr.connectionCount() == run + 1 && !e.sheet->streaming(); }));
            QCOMPARE(e.sheet->statusText(), status);
            QCOMPARE(e.sheet->errorVisible(), error);
            QVERIFY(!e.sheet->listening());
        }
    }

    // With a normal close, the text heard so far is taken as complete and executed, even if it was
    // only a partial. With nothing heard, the sheet stays open and asks for another try.
    void streamDroppedMidUtterance_data() {
        QTest::addColumn<QString>("heard");
        QTest::newRow("something heard") << "买牛奶";
        QTest::newRow("nothing heard") << "";
    }
    void streamDroppedMidUtterance() {
        QFETCH(QString, heard);
        Env e(Engine::streaming);
        e.start();
        QVERIFY(e.listening());
        // The drop must come after the sheet has the partial, or both rows would test the same
        // thing.
        if (!heard.isEmpty()) {
            e.asr.sendText(frame("partial", heard));
            QVERIFY(waitUntil([&] { return e.sheet->transcript() == heard; }));
        }
        e.asr.closeClient();
        if (heard.isEmpty()) {
            QVERIFY(waitUntil([&] { return !e.sheet->listening(); }));
            QCOMPARE(e.sheet->statusText(), QStringLiteral("流式语音连接已断开，点击麦克风重试"));
            QVERIFY(e.todoTitles().isEmpty());
            QVERIFY(e.sheet->isOpen());
        } else {
            QVERIFY(waitUntil([&] { return e.closes == 1; }));
            QCOMPARE(e.todoTitles(), QStringList{heard});
        }
    }

    /// The recognition service drops the connection mid-sentence (an error close, or a connection
    /// that breaks without a close frame): what was heard is not run as a command; it stays in the
    /// text field and the status says the connection dropped, in the person's language.
    void streamCutOffMidSentenceIsNotRun_data() {
        // closeFrame chooses between a close with an error code and a connection that breaks
        // without a word. Both must end alike, unlike the normal close in
        // streamDroppedMidUtterance().
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("closeFrame");
        QTest::addColumn<QString>("status");
        const QString zh = QStringLiteral("流式语音连接中断，已听到的内容未执行，保留在输入框中");
        const QString en = QStringLiteral("The streaming speech connection dropped; what was heard was not "
                                          "run and is kept in the text field");
        QTest::newRow("zh, error close") << "zh" << true << zh;
        QTest::newRow("en, error close") << "en" << true << en;
        QTest::newRow("zh, no close frame") << "zh" << false << zh;
        QTest::newRow("en, no close frame") << "en" << false << en;
    }
    void streamCutOffMidSentenceIsNotRun() {
        QFETCH(QString, locale);
        QFETCH(bool, closeFrame);
        QFETCH(QString, status);
        Env e(Engine::streaming);
        // Set before the start, so that every status of the session is in this language.
        e.c().read(localeProvider).setLocale(locale);
        e.start();
        QVERIFY(e.listening());
        e.asr.sendText(frame("partial", "明天下午"));
        QVERIFY(waitUntil([&] { return e.sheet->transcript() == QStringLiteral("明天下午"); }));
        // Code 1011 is the WebSocket code for a server error, which tells this end apart from a
        // normal close.
        if (closeFrame)
            e.asr.closeClient(QWebSocketProtocol::CloseCode(1011));
        else
            e.asr.abortClient();
        QVERIFY(waitUntil([&] { return !e.sheet->listening(); }));
        // Nothing is expected to happen, so there is no event to wait for. The pause gives a wrong
        // execution time to show itself in the checks below.
        QTest::qWait(200);
        QCOMPARE(e.sheet->statusText(), status);
        QVERIFY(e.sheet->statusIsError());
        // The words move from the transcript into the text field, where the person can run or
        // change them.
        QCOMPARE(e.sheet->inputText(), QStringLiteral("明天下午"));
        QVERIFY(e.todoTitles().isEmpty());
        QCOMPARE(e.closes, 0);
        QCOMPARE(e.calendars, 0);
        QVERIFY(!e.sheet->processing());
        QVERIFY(e.sheet->isOpen());
    }

    /// The microphone goes away mid-run (the sound server stopped, the device was removed): the
    /// run ends, what was heard stays in the text field unexecuted, the status says why in the
    /// person's language, and the next press listens again.
    void microphoneLostMidStream_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("heard");
        QTest::addColumn<QString>("status");
        QTest::newRow("zh, something heard")
            << "zh" << "买牛奶"
            << "麦克风已断开（录音设备或声音服务已停止），录音已结束；已听到的内容保留在输入框中";
        QTest::newRow("zh, nothing heard")
            << "zh" << ""
            << "麦克风已断开（录音设备或声音服务已停止），录音已结束；请检查后点击麦克风重试";
        QTest::newRow("en, something heard")
            << "en" << "buy milk"
            << "The microphone went away (the recording device or sound service stopped), so recording "
               "ended; what was heard is kept in the text field";
    }
    void microphoneLostMidStream() {
        QFETCH(QString, locale);
        QFETCH(QString, heard);
        QFETCH(QString, status);
        Env e(Engine::streaming);
        e.c().read(localeProvider).setLocale(locale);
        // Watching from before the start makes the count further down cover the whole run.
        QSignalSpy fieldTexts(e.sheet.get(), &VoiceSheetState::inputTextChanged);
        e.start();
        QVERIFY(e.listening());
        if (!heard.isEmpty()) {
            e.asr.sendText(frame("partial", heard));
            QVERIFY(waitUntil([&] { return e.sheet->transcript() == heard; }));
        }
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[VoiceControlSheet\\] 实时麦克风流异常: input_lost"));
        // The loss comes from the recorder while the connection to the server is still fine, so
        // the sheet has to end the streaming itself.
        e.recorder.loseInput();
        QVERIFY(waitUntil([&] { return !e.sheet->listening() && !e.sheet->processing(); }));
        QCOMPARE(e.sheet->statusText(), status);
        QVERIFY(e.sheet->statusIsError());
        QVERIFY(!e.sheet->streaming());
        QCOMPARE(e.sheet->transcript(), heard);
        QCOMPARE(e.sheet->inputText(), heard);
        // The field is written once with what was heard, and not touched when there was nothing,
        // so text is not replaced by an empty string.
        QCOMPARE(fieldTexts.size(), heard.isEmpty() ? 0 : 1);
        QVERIFY(e.todoTitles().isEmpty());
        QVERIFY(e.sheet->isOpen());
        // The seconds counter must stop with the run, or it would go on counting with no
        // microphone.
        QVERIFY(!e.sheet->recordingTickerActive());
        // The next press asks for the microphone again and listens.
        e.start();
        QVERIFY(e.listening());
        QVERIFY(e.recorder.isStreaming());
        // The lost run's connection is not reused; the new press opens a second one.
        QCOMPARE(e.asr.connectionCount(), 2);
    }

    /// The recognition service is not running: the status says the connection was refused, in
    /// the person's language, and offers the configuration.
    void streamingServiceDown_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("status");
        QTest::newRow("zh") << "zh"
                            << "实时流式语音连接失败：语音识别服务拒绝了连接（服务未运行，或地址、端口有误）";
        QTest::newRow("en") << "en"
                            << "Streaming ASR connection failed: the speech recognition service refused "
                               "the connection (it is not running, or the address or port is wrong)";
    }
    void streamingServiceDown() {
        QFETCH(QString, locale);
        QFETCH(QString, status);
        Env e(Engine::streaming);
        e.c().read(localeProvider).setLocale(locale);
        // A port nobody listens on.
        quint16 port = 0;
        {
            // The system picks a free port for the probe, which is closed at the end of this
            // block. The number is then known to be valid with nobody listening on it.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        const AIConfig config = e.c().read(aiConfigProvider).state();
        // Waited for, so that the new address is stored before the session reads it. Only the
        // stream address differs from the current configuration.
        waitForTask(e.c().read(aiConfigProvider).updateConfig(
            config.copyWith({.asrStreamUrl = QStringLiteral("ws://127.0.0.1:%1/asr").arg(port)})));
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression("^\\[VoiceControlSheet\\] 实时流式 ASR 连接失败: "));
        e.start();
        QVERIFY(waitUntil([&] { return e.sheet->errorVisible(); }));
        QCOMPARE(e.sheet->statusText(), status);
        QVERIFY(!e.sheet->listening());
        QVERIFY(!e.sheet->streaming());
        // After the refusal the microphone is off, so nothing is recorded for a service that is
        // not there.
        QVERIFY(!e.recorder.isStreaming());
    }

    // Two chunks of 320 bytes must arrive as 640: none is lost, and nothing is added on the way.
    void streamingForwardsMicrophoneChunks() {
        Env e(Engine::streaming);
        e.start();
        QVERIFY(e.listening());
        e.recorder.pushChunk(QByteArray(320, 'a'));
        e.recorder.pushChunk(QByteArray(320, 'b'));
        QVERIFY(waitUntil([&] { return e.asr.bytesReceived() == 640; }));
        // The counter runs while streaming.
        QVERIFY(waitUntil([&] { return e.sheet->recordingSeconds() >= 2; }));
    }

    // Recording ---------------------------------------------------------------------------------

    void recordingEndedByTheClose() {
        Env e(Engine::recording);
        e.start();
        QVERIFY(e.listening());
        QVERIFY(e.sheet->recordingFile());
        QCOMPARE(e.sheet->statusText(),
                 QStringLiteral("☁️ 云端 ASR 录音中... 轻触完成即可转写"));
        // Taken while the recording runs, since the test needs the path after the recorder has
        // stopped.
        const QString path = e.recorder.path();
        QVERIFY(QFileInfo::exists(path));
        // A release that comes after the sheet closed: the recording is gone, nothing is sent.
        e.sheet->dispose();
        // Had it sent the recording, the stop would have waited for the answer.
        waitForTask(e.sheet->stopListeningAndExecute());
        // Deleting the file may finish a little after dispose() returns, hence the wait.
        QVERIFY(waitUntil([&] { return !QFileInfo::exists(path); }));
        QVERIFY(e.http.requests().isEmpty());
        QVERIFY(!e.recorder.isRecording());
        QVERIFY(e.todoTitles().isEmpty());
    }

    void recordingClosedWhileTranscribing() {
        Env e(Engine::recording);
        // The 200 ms leave time to dispose the sheet while the request is still open.
        e.http.setRoute("POST", "/v1/audio/transcriptions",
                        Response{.body = QByteArrayLiteral("{\"text\":\"买牛奶\"}"), .delayMs = 200});
        e.start();
        QVERIFY(e.listening());
        const QString path = e.recorder.path();
        // A QCoro task starts running when it is called. Holding it lets the test act in the
        // middle and wait for its end later.
        QCoro::Task<> stopping = e.sheet->stopListeningAndExecute();
        // From here on the server has the recording, so the close below falls into the
        // transcription and not before it.
        QVERIFY(waitUntil([&] { return e.http.requests().size() == 1; }));
        e.sheet->dispose();
        QVERIFY(waitUntil([&] { return !QFileInfo::exists(path); }));
        waitForTask(std::move(stopping)); // the late answer came and was dropped
        QVERIFY(e.todoTitles().isEmpty());
        QVERIFY(e.reports.isEmpty());
    }

    void recordingTranscribedAndExecuted() {
        Env e(Engine::recording);
        // The spaces around the text are deliberate: the task title is expected without them.
        e.http.setRoute("POST", "/v1/audio/transcriptions",
                        Response{.body = QByteArrayLiteral("{\"text\":\" 买牛奶 \"}")});
        e.start();
        QVERIFY(e.listening());
        const QString path = e.recorder.path();
        waitForTask(e.sheet->stopListeningAndExecute());
        QCOMPARE(e.todoTitles(), QStringList{"买牛奶"});
        // The sound file is only needed for the request and must be gone once the command has run.
        QVERIFY(!QFileInfo::exists(path));
        // Looks into the body that was really sent. The upload has to carry a file name, here
        // voice.wav.
        const auto parts =
            LocalHttpServer::multipartParts(e.http.requestsTo("POST", "/v1/audio/transcriptions").first());
        bool named = false;
        for (const auto& p : parts)
            named = named || p.fileName == "voice.wav";
        QVERIFY(named);
    }

    void recordingTranscriptionFailure() {
        Env e(Engine::recording);
        // The answer fails with a message in its body. The sheet must come out of processing, show
        // a reason and stay open for another try.
        e.http.setRoute(
            "POST", "/v1/audio/transcriptions",
            Response{.status = 500, .body = QByteArrayLiteral("{\"error\":{\"message\":\"boom\"}}")});
        e.start();
        QVERIFY(e.listening());
        const QString path = e.recorder.path();
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[VoiceControlSheet\\] 语音转写异常: "));
        waitForTask(e.sheet->stopListeningAndExecute());
        QVERIFY(e.sheet->errorVisible());
        QVERIFY(!e.sheet->processing());
        QVERIFY(!e.sheet->statusText().isEmpty());
        QVERIFY(!e.sheet->statusText().contains(QStringLiteral("Exception: ")));
        // The recording is deleted on failure as well, so there is no copy left to transcribe
        // again.
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(e.sheet->isOpen());
    }

    void microphoneDenied_data() {
        QTest::addColumn<int>("engine");
        // When the platform cannot tell whether there is a device, the status falls back to the
        // missing permission, as in the last row.
        QTest::addColumn<int>("device"); // 1 present, 0 none, -1 the platform cannot tell
        QTest::addColumn<QString>("status");
        const QString permission = QStringLiteral("麦克风暂不可用：请在系统设置中授予「麦克风/录音」权限");
        const QString none = QStringLiteral("未找到麦克风：请连接麦克风或其他录音设备后再试，或直接输入文字");
        QTest::newRow("recording, refused") << int(Engine::recording) << 1 << permission;
        QTest::newRow("streaming, refused") << int(Engine::streaming) << 1 << permission;
        QTest::newRow("recording, no device") << int(Engine::recording) << 0 << none;
        QTest::newRow("streaming, no device") << int(Engine::streaming) << 0 << none;
        QTest::newRow("unknown device") << int(Engine::recording) << -1 << permission;
    }
    void microphoneDenied() {
        QFETCH(int, engine);
        QFETCH(int, device);
        QFETCH(QString, status);
        // The braces matter: with round brackets this line would declare a function that takes a
        // parameter called engine.
        Env e{Engine(engine)};
        e.recorder.permission = false;
        // Turns the column into three states: -1 gives nullopt, 0 gives false and 1 gives true.
        e.recorder.inputDevice = device < 0 ? std::nullopt : std::optional<bool>(device == 1);
        // Can be waited for directly, because a refused start ends by itself without listening.
        waitForTask(e.sheet->startListening());
        QCOMPARE(e.sheet->statusText(), status);
        QVERIFY(!e.sheet->errorVisible());
        QVERIFY(!e.sheet->listening());
        // Typing is the way left, so the text field is asked to take the focus, exactly once.
        QCOMPARE(e.focusRequests, QList<bool>{true});
        // The permission is asked first; the device is looked up to choose the right wording. No
        // call to start recording follows.
        QCOMPARE(e.recorder.calls, (QStringList{"hasPermission", "hasInputDevice"}));
        QCOMPARE(e.asr.connectionCount(), 0);
    }

    // Engines -----------------------------------------------------------------------------------

    void offlinePreferenceShowsSetupAtOnce() {
        // The offline preference leads straight to the setup card. The empty call lists show that
        // neither the recorder nor the recogniser was asked anything.
        Env e(Engine::offline);
        waitForTask(e.sheet->startListening());
        QVERIFY(e.sheet->setupCardVisible());
        QCOMPARE(e.sheet->setupTitle(), std::optional<QString>("本地离线推理引擎尚未内置"));
        QCOMPARE(e.sheet->activeEngine(), std::optional(EffectiveVoiceEngine::needsSetup));
        QVERIFY(e.recorder.calls.isEmpty());
        QVERIFY(e.recognizer.calls.isEmpty());
    }

    void systemUnavailableThenSettingsRestart() {
        Env e(Engine::system);
        e.recognizer.available = false;
        waitForTask(e.sheet->startListening());
        QCOMPARE(e.sheet->setupTitle(), std::optional<QString>("当前设备不支持系统原生听写"));
        int presented = 0;
        // Stands for the settings dialog. The recogniser becomes available while it is open, and
        // the short delay makes it really suspend, so the sheet has to wait for its end before it
        // checks again.
        e.sheet->setSettingsPresenter([&]() -> QCoro::Task<> {
            ++presented;
            e.recognizer.available = true;
            co_await delay(5);
        });
        const int before = e.sheet->sessionCounter();
        waitForTask(e.sheet->openAiSettingsAndRefresh());
        QCOMPARE(presented, 1);
        // Coming back from the settings starts one new session, without a further tap.
        QCOMPARE(e.sheet->sessionCounter(), before + 1);
        QVERIFY(!e.sheet->setupCardVisible());
        QVERIFY(waitUntil([&] { return e.recognizer.isListening(); }));
        QCOMPARE(e.sheet->activeEngine(), std::optional(EffectiveVoiceEngine::system));
    }

    // Only the system recogniser is given a language when it starts, and the setup card has no
    // capture to lose; both begin a new session. A running recording or stream goes on
    // undisturbed.
    void languageSwitch_data() {
        QTest::addColumn<int>("engine");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("system recogniser") << int(Engine::system) << true;
        QTest::newRow("recording") << int(Engine::recording) << false;
        QTest::newRow("stream") << int(Engine::streaming) << false;
        QTest::newRow("setup card") << int(Engine::offline) << true;
    }
    void languageSwitch() {
        QFETCH(int, engine);
        QFETCH(bool, restarts);
        Env e{Engine(engine)};
        waitForTask(e.sheet->startListening());
        // The offline engine ends at the setup card and would not come to listen.
        if (Engine(engine) != Engine::offline) QVERIFY(e.listening());
        const int before = e.sheet->sessionCounter();
        waitForTask(e.sheet->switchLanguage(VoiceLanguagePreference::en));
        QCOMPARE(e.c().read(voiceLanguagePreferenceProvider).state(), VoiceLanguagePreference::en);
        // The preference is stored in every case; the session counter shows whether the sheet also
        // started again.
        QCOMPARE(e.sheet->sessionCounter(), before + (restarts ? 1 : 0));
        if (Engine(engine) == Engine::system)
            QCOMPARE(e.recognizer.lastListenArguments.value("localeId").toString(), QStringLiteral("en-US"));
    }

    // Execution ---------------------------------------------------------------------------------

    void calendarIsAFastCommand_data() {
        // The result must be the same with a key: the command is recognised before the model is
        // considered, so no request is made even when one could be.
        QTest::addColumn<bool>("withKey");
        QTest::newRow("no key") << false;
        QTest::newRow("key") << true;
    }
    void calendarIsAFastCommand() {
        QFETCH(bool, withKey);
        Env e(Engine::none, withKey);
        waitForTask(e.sheet->executeCommand("打开日历"));
        QCOMPARE(e.modelRequests(), 0);
        QCOMPARE(e.closes, 1);
        QCOMPARE(e.calendars, 1);
        QCOMPARE(e.reports.size(), 1);
        QCOMPARE(e.reports[0].text, QStringLiteral("已打开超级日历"));
        QCOMPARE(e.reports[0].durationMs, 2000);
        QCOMPARE(int(e.reports[0].icon), int(VoiceReport::Icon::calendar));
    }

    // Each row fills either the task or the note column, and the test takes its branch from that.
    // The note is a regular expression, since its title ends in a number that the test does not
    // know.
    void localCommands_data() {
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("note");
        QTest::newRow("plain text is a task") << "买牛奶"
                                              << "买牛奶"
                                              << "";
        // A bare command gets a default title with the time of day. The row holds only while the
        // environment's clock stands at 9:05.
        QTest::newRow("quick task") << "新建待办"
                                    << "语音速记待办 9:05"
                                    << "";
        // The text after the colon becomes the title as it is; the percent sign must not be
        // treated as part of a format.
        QTest::newRow("percent kept") << "新建待办：100%"
                                      << "100%"
                                      << "";
        QTest::newRow("quick note") << "新建笔记"
                                    << ""
                                    << "^语音速记笔记-\\d{1,4}$";
    }
    void localCommands() {
        QFETCH(QString, said);
        QFETCH(QString, task);
        QFETCH(QString, note);
        Env e;
        // Starts on a channel that neither result uses, so that 0 for tasks and 1 for notes proves
        // a real switch.
        e.c().read(slotManagerProvider).switchChannel(2);
        waitForTask(e.sheet->executeCommand(said));
        QCOMPARE(e.modelRequests(), 0);
        QCOMPARE(e.closes, 1);
        QCOMPARE(e.reports.size(), 1);
        QCOMPARE(e.reports[0].durationMs, 3000);
        // Commands run without the agent offer no undo in their report.
        QVERIFY(!e.reports[0].undo);
        if (!task.isEmpty()) {
            QCOMPARE(e.todoTitles(), QStringList{task});
            QCOMPARE(e.activeChannel(), 0);
            QCOMPARE(e.reports[0].text, QStringLiteral("已成功创建待办: \"") + task + u'"');
        } else {
            QVERIFY(e.todoTitles().isEmpty());
            QCOMPARE(e.activeChannel(), 1);
            const auto& active = e.notes.state().activeFile;
            QVERIFY(active);
            const QString title = QFileInfo(active->path).completeBaseName();
            // Prints the actual title on failure, which a plain QVERIFY would not do.
            QVERIFY2(QRegularExpression(note).match(title).hasMatch(), qPrintable(title));
            QCOMPARE(e.reports[0].text, QStringLiteral("已创建并打开笔记: \"") + title + u'"');
        }
    }

    void failingDataOwnerKeepsSheetOpen() {
        Env e;
        // The encrypted store's folder turns into a file: the task cannot be saved.
        const QString folder = e.notes.secure.dir.path();
        // A plain file at the folder's path makes every write below it fail. Unlike removed write
        // permission, this also works for a user whom permissions do not stop.
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        waitForTask(e.sheet->executeCommand("买牛奶"));
        QCOMPARE(e.closes, 0);
        QVERIFY(e.sheet->isOpen());
        QVERIFY(!e.sheet->processing());
        // The failure is shown as an error status but without the error card of the connection
        // failures, and the sheet stays open so that the command is not lost.
        QVERIFY(e.sheet->statusIsError());
        QVERIFY(!e.sheet->errorVisible());
        QVERIFY(!e.sheet->statusText().isEmpty());
        QVERIFY(!e.sheet->statusText().contains(QStringLiteral("Exception: ")));
        QVERIFY(e.reports.isEmpty());
        QFile::remove(folder);
    }

    // Agent ---------------------------------------------------------------------------------------

    void agentChangeOffersUndo_data() {
        // An undo may find nothing to take back. In that case undoReported() returns no report,
        // and nothing is announced.
        QTest::addColumn<bool>("rollsBack");
        QTest::newRow("rolled back") << true;
        QTest::newRow("nothing rolled back") << false;
    }
    void agentChangeOffersUndo() {
        QFETCH(bool, rollsBack);
        Env e(Engine::none, true);
        auto tool = e.addTool("markdown_update_note", ToolPermissionLevel::idempotentWrite);
        // The second argument is the token under which this change can be undone; the report
        // offers an undo because of it.
        tool->behaviour = [](const Json&) {
            return ToolExecutionResult::ok(Json::object(), QStringLiteral("u1"));
        };
        tool->onRollback = [rollsBack](const QString&) { return rollsBack; };
        // One agent run takes two requests: the model first asks for the tool, then answers in
        // words. Only the first line of that answer goes into the report.
        e.http.queueResponses({toolCallAnswer({"markdown_update_note"}), textAnswer("已更新笔记\n细节")});
        waitForTask(e.sheet->executeCommand("把笔记改一下"));
        QCOMPARE(e.closes, 1);
        // The sheet goes to the notes channel because the tool that ran belongs to the notes.
        QCOMPARE(e.activeChannel(), 1);
        QCOMPARE(e.reports.size(), 1);
        QCOMPARE(e.reports[0].text, QStringLiteral("已更新笔记"));
        // Longer than the 3000 ms of a report without an undo, to leave time to press the button.
        QCOMPARE(e.reports[0].durationMs, 5000);
        QCOMPARE(e.reports[0].actionLabel, QStringLiteral("撤销"));
        QVERIFY(e.reports[0].undo);
        // A static function that works from the report alone, since the sheet has already closed
        // by now.
        const auto undone = waitForTask(VoiceSheetState::undoReported(e.reports[0].undo, true));
        QCOMPARE(bool(undone), rollsBack);
        if (undone) {
            QCOMPARE(undone->text, QStringLiteral("已撤销语音操作"));
            QCOMPARE(undone->durationMs, 2000);
        }
        // The model heard the voice context.
        const Json sent =
            Json::parse(e.http.requestsTo("POST", "/v1/chat/completions").first().body.toStdString());
        // The first message sent to the model must contain the marker of the voice mode.
        QVERIFY(QString::fromStdString(sent["messages"][0]["content"].get<std::string>())
                    .contains(QStringLiteral("【语音直达指令模式】")));
    }

    /// An undo from the voice report that kept the text from before the agent beside the note, or
    /// that could not undo, says so as the AI sheet does, not only "undone", in the person's
    /// language.
    void agentUndoTellsWhatItKeptOrCouldNotUndo_data() {
        // Exactly one of notice and failure is filled. A notice is added below the success line, a
        // failure below the line saying that the action could not be undone.
        QTest::addColumn<bool>("isZh");
        QTest::addColumn<QString>("notice");  // what the tool tells of its undo
        QTest::addColumn<QString>("failure"); // why it could not undo; empty: it did
        QTest::addColumn<QString>("told");
        const QString zhKept = QStringLiteral("「shop」在代理修改后被改过同样的几行，保留了你的版本；代理修改"
                                              "前的内容另存为「shop (代理修改前)」");
        const QString enKept =
            QStringLiteral("“shop” was changed in the same lines after the agent: your version "
                           "stays, and its text from before the agent is kept as “shop (before "
                           "the agent)”");
        QTest::newRow("zh, kept beside")
            << true << zhKept << QString() << QStringLiteral("✅ 已成功撤销 1 项操作。\n") + zhKept;
        QTest::newRow("en, kept beside")
            << false << enKept << QString() << QStringLiteral("✅ Undid 1 action.\n") + enKept;
        QTest::newRow("zh, not undone")
            << true << QString() << QStringLiteral("「shop」已被删除")
            << QStringLiteral("⚠️ 有 1 项操作未能撤销：\n「shop」已被删除");
        QTest::newRow("en, not undone")
            << false << QString() << QStringLiteral("“shop” was deleted")
            << QStringLiteral("⚠️ 1 action could not be undone:\n“shop” was deleted");
    }
    void agentUndoTellsWhatItKeptOrCouldNotUndo() {
        QFETCH(bool, isZh);
        QFETCH(QString, notice);
        QFETCH(QString, failure);
        QFETCH(QString, told);
        Env e(Engine::none, true);
        auto tool = e.addTool("markdown_write_document", ToolPermissionLevel::idempotentWrite);
        tool->behaviour = [](const Json&) {
            return ToolExecutionResult::ok(Json::object(), QStringLiteral("w1"));
        };
        // Plays both outcomes: it throws the failure text or reports success with the notice. The
        // captures are copies, so the tool does not depend on the test's variables.
        tool->onRollbackReport = [notice, failure](const QString&) -> RollbackReport {
            if (!failure.isEmpty()) throw ToolFailure(failure);
            return {true, notice};
        };
        e.http.queueResponses({toolCallAnswer({"markdown_write_document"}), textAnswer("已写入")});
        waitForTask(e.sheet->executeCommand("写入购物清单"));
        QCOMPARE(e.reports.size(), 1);
        QVERIFY(e.reports[0].undo);
        const auto undone = waitForTask(VoiceSheetState::undoReported(e.reports[0].undo, isZh));
        // Unlike an undo that found nothing to roll back, a failed one does give a report, because
        // the person has to learn of it.
        QVERIFY(undone);
        QCOMPARE(undone->text, told);
        QCOMPARE(undone->durationMs, VoiceSheetState::kUndoNoticeMs);
        // The notice about an undo does not offer an undo of its own.
        QVERIFY(!undone->undo);
    }

    // Closing depends on whether something was changed. After a read-only tool the answer itself
    // is the result, so the sheet stays open to show it and sends no report.
    void agentAnswerWithoutChangeStaysOpen() {
        Env e(Engine::none, true);
        auto tool = e.addTool("todolist_query_items", ToolPermissionLevel::readOnly);
        e.http.queueResponses({toolCallAnswer({"todolist_query_items"}), textAnswer("今天有 **三件** 事")});
        waitForTask(e.sheet->executeCommand("今天有什么事"));
        QCOMPARE(e.closes, 0);
        QVERIFY(e.sheet->isOpen());
        QVERIFY(!e.sheet->processing());
        // The reply keeps its Markdown markers; they are not stripped at this level.
        QCOMPARE(e.sheet->agentReply(), QStringLiteral("今天有 **三件** 事"));
        QCOMPARE(e.sheet->agentSteps().size(), 1);
        QCOMPARE(e.sheet->statusText(), QStringLiteral("已完成（轻触麦克风可继续说）"));
        QVERIFY(e.reports.isEmpty());
    }

    void pomodoroStepClosesWithoutSwitching() {
        Env e(Engine::none, true);
        e.addTool("pomodoro_control", ToolPermissionLevel::idempotentWrite);
        // The channel is set to 2 beforehand and must still be 2 afterwards: a timer step closes
        // the sheet but has no page of its own to show.
        e.c().read(slotManagerProvider).switchChannel(2);
        e.http.queueResponses({toolCallAnswer({"pomodoro_control"}), textAnswer("已开始专注")});
        waitForTask(e.sheet->executeCommand("开始番茄钟"));
        QCOMPARE(e.closes, 1);
        QCOMPARE(e.activeChannel(), 2);
        QCOMPARE(e.lastReport(), QStringLiteral("已开始专注"));
        // The tool gave no undo token, so the report has the shorter time.
        QCOMPARE(e.reports[0].durationMs, 3000);
    }

    void newSessionDropsAgentResult() {
        Env e(Engine::system, true);
        auto tool = e.addTool("todolist_create_item", ToolPermissionLevel::idempotentWrite);
        // The 200 ms before the first answer leave room to start a new session while the old one
        // is waiting.
        e.http.queueResponses({toolCallAnswer({"todolist_create_item"}, 200), textAnswer("好了")});
        QCoro::Task<> executing = e.sheet->executeCommand("帮我加个任务");
        QVERIFY(waitUntil([&] { return e.sheet->processing(); }));
        e.start();
        // The agent run is not cut off: it executes the tool and sends the result to the model in
        // a second request. Only its effect on the sheet is dropped.
        QVERIFY(waitUntil([&] { return e.modelRequests() == 2; }));
        waitForTask(std::move(executing)); // the old session's answer came and was dropped
        QCOMPARE(tool->executions, 1); // what it did stays
        QCOMPARE(e.closes, 0);
        QVERIFY(e.reports.isEmpty());
        QVERIFY(e.sheet->agentReply().isEmpty());
    }

    void newSessionRefusesWaitingApproval() {
        Env e(Engine::system, true);
        auto tool = e.addTool("todolist_delete_item", ToolPermissionLevel::destructiveWrite);
        e.http.queueResponses({toolCallAnswer({"todolist_delete_item"}), textAnswer("好的，没有删除")});
        // Not waited for, because the run stops at the approval and would not end before it is
        // answered.
        fireAndForget(e.sheet->executeCommand("删掉那个任务"));
        QVERIFY(waitUntil([&] { return e.sheet->pendingApproval().has_value(); }));
        QCOMPARE(e.sheet->statusText(), QStringLiteral("⚠️ 涉及删除操作，请确认是否执行"));
        QCOMPARE(e.sheet->pendingApproval()->tool->name(), QStringLiteral("todolist_delete_item"));
        // Starting a new session answers the open approval with a refusal, so the old run can
        // finish and does not hang.
        e.start();
        QVERIFY(waitUntil([&] { return e.modelRequests() == 2; }));
        QVERIFY(!e.sheet->pendingApproval());
        QCOMPARE(tool->executions, 0);
        // The second request holds the result of the refused call. The model is told "aborted" and
        // can answer that nothing was deleted.
        const QByteArray second = e.http.requestsTo("POST", "/v1/chat/completions").at(1).body;
        QVERIFY(QString::fromUtf8(second).contains(QStringLiteral("aborted")));
    }

    void closedSheetRefusesLaterApproval() {
        Env e(Engine::none, true);
        auto tool = e.addTool("todolist_delete_item", ToolPermissionLevel::destructiveWrite);
        // The tool call arrives only after 150 ms, when the sheet is already disposed, so the
        // approval is asked for with nobody there to give it.
        e.http.queueResponses({toolCallAnswer({"todolist_delete_item"}, 150), textAnswer("未删除")});
        fireAndForget(e.sheet->executeCommand("删掉那个任务"));
        QVERIFY(waitUntil([&] { return e.modelRequests() == 1; }));
        e.sheet->dispose();
        // The second request shows that the refusal came at once and the run went on; an approval
        // left open would have stopped it here.
        QVERIFY(waitUntil([&] { return e.modelRequests() == 2; }));
        QTest::qWait(50);
        QCOMPARE(tool->executions, 0);
        QVERIFY(e.reports.isEmpty());
    }

    void twoDestructiveCallsAskedInTurn() {
        Env e(Engine::none, true);
        auto a = e.addTool("todolist_delete_item", ToolPermissionLevel::destructiveWrite);
        auto b = e.addTool("todolist_delete_list", ToolPermissionLevel::destructiveWrite);
        // A single answer with two calls. Each deletion needs its own decision, in the order in
        // which the model named them.
        e.http.queueResponses(
            {toolCallAnswer({"todolist_delete_item", "todolist_delete_list"}), textAnswer("删除了任务")});
        fireAndForget(e.sheet->executeCommand("删掉任务和清单"));
        QVERIFY(waitUntil([&] { return e.sheet->pendingApproval().has_value(); }));
        QCOMPARE(e.sheet->pendingApproval()->tool->name(), QStringLiteral("todolist_delete_item"));
        e.sheet->resolvePendingHitl(true);
        // There may be no approval at all between the two, so the test checks for one before it
        // reads the name.
        QVERIFY(waitUntil([&] {
            return e.sheet->pendingApproval() &&
                   e.sheet->pendingApproval()->tool->name() == u"todolist_delete_list";
        }));
        e.sheet->resolvePendingHitl(false);
        // One executed change is enough to close the sheet, even though the other was refused.
        QVERIFY(waitUntil([&] { return e.closes == 1; }));
        QCOMPARE(a->executions, 1);
        QCOMPARE(b->executions, 0);
        QCOMPARE(e.lastReport(), QStringLiteral("删除了任务"));
    }

    // Refine ----------------------------------------------------------------------------------

    void refine() {
        // Here the speech is tidied by the model and not run as a command. The steps share one
        // sheet, and each must leave it ready for the next.
        Env e(Engine::none, true);
        // Empty: nothing at all.
        waitForTask(e.sheet->handleVoiceFinished("   "));
        // Blank text returns before any request and leaves the status untouched.
        QCOMPARE(e.http.requests().size(), 0);
        QVERIFY(e.sheet->statusText().isEmpty());
        // Noise.
        e.http.queueResponses({textAnswer("<无人声>")});
        waitForTask(e.sheet->handleVoiceFinished("嗯嗯啊"));
        // The model marks noise with the queued reply. It is recognised as a marker and must not
        // appear as the refined text.
        QCOMPARE(e.sheet->statusText(), QStringLiteral("未检测到有效语音内容，请重试"));
        QVERIFY(e.sheet->refinedText().isEmpty());
        // A network failure gives the input back.
        e.http.queueResponses({Response{.resetAtOnce = true}});
        // Created only now, so that it counts the changes of this step alone.
        QSignalSpy text(e.sheet.get(), &VoiceSheetState::inputTextChanged);
        waitForTask(e.sheet->handleVoiceFinished("明天开会"));
        // When the model cannot be reached, the spoken words stand in for the refined text and
        // also go into the input field, so nothing has to be said again.
        QCOMPARE(e.sheet->refinedText(), QStringLiteral("明天开会"));
        QCOMPARE(e.sheet->inputText(), QStringLiteral("明天开会"));
        QCOMPARE(text.size(), 1);
        QVERIFY(!e.sheet->processing());
        // A real answer.
        e.http.queueResponses({textAnswer("明天上午开会。")});
        waitForTask(e.sheet->handleVoiceFinished("明天 上午 开会"));
        QCOMPARE(e.sheet->refinedText(), QStringLiteral("明天上午开会。"));
        QCOMPARE(e.sheet->statusText(), QStringLiteral("整理完成"));
    }

    // The name of a saved note is made from the clock, 9:05 here, and not from its content. The
    // note is then the active file on the notes channel.
    void saveAndCopyFinish() {
        Env e;
        waitForTask(e.sheet->saveAsNote("会议纪要"));
        QCOMPARE(e.lastReport(), QStringLiteral("已保存至新笔记: \"语音速记-9:05\""));
        QVERIFY(e.notes.state().activeFile);
        QCOMPARE(e.activeChannel(), 1);
    }

    // Pure helpers ----------------------------------------------------------------------------

    void formatDuration_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "00:00";
        QTest::newRow("59") << 59 << "00:59";
        QTest::newRow("75") << 75 << "01:15";
        // Minutes are not carried over into hours: 3600 seconds are 60 minutes, and 75 seconds are
        // 1 minute and 15 seconds.
        QTest::newRow("3600") << 3600 << "60:00";
    }
    void formatDuration() {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        // The kv:: is needed because this test function has the same name and would hide the one
        // under test.
        QCOMPARE(kv::formatDuration(seconds), text);
    }

    void normalizeVoiceMarkdown_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // Blanks just inside a pair of markers are removed, since Markdown does not show bold text
        // with them.
        QTest::newRow("blanks inside markers") << "这是** 重点 **内容"
                                               << "这是**重点**内容";
        // Markers are paired from the left, so the 和 between the two runs is not taken for bold
        // text of its own.
        QTest::newRow("two runs") << "**  a **和** b**"
                                  << "**a**和**b**";
        // A pair does not reach across a line break, so this text stays as it is, blanks included.
        QTest::newRow("line break stays plain") << "** a\nb **"
                                                << "** a\nb **";
        QTest::newRow("trimmed") << "  \n文本\n "
                                 << "文本";
    }
    void normalizeVoiceMarkdown() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(kv::normalizeVoiceMarkdown(in), out);
    }
};

// Runs without a GUI application; the event loop is still there for the timers, the sockets and
// the coroutines that the tests wait for.
QTEST_GUILESS_MAIN(TestVoiceSheetState)
#include "tst_voice_sheet_state.moc"
