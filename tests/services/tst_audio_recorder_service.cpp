// The microphone service against a fake recorder plugin on a test messenger: permission, profile
// choice, file recordings and their paths, the PCM stream, cancel and clean-up, failures.

#include "platform/async.h"
#include "platform/clock.h"
#include "platform/method_channel.h"
#include "services/audio_recorder_channel.h"
#include "services/audio_recorder_service.h"
#include "support/fake_audio_recorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;
using kv::test::FakeAudioRecorder;

namespace ch = audio_recorder_channel;

namespace {

// Frozen time in milliseconds since the epoch. It becomes part of the file name, so a WAV
// recording is expected at voice_1700000000123.wav.
constexpr qint64 kNow = 1700000000123;

/// A recorder service, its fake plugin and a private temporary folder.
struct Fixture {
    // Members are built in the order they are declared, not in the order of this list: messenger
    // exists before recorder and service take it, and clock outlives the service that was given
    // its address.
    Fixture() : recorder(messenger), service(&messenger, &clock) {
        // Qt reads TMPDIR on Unix when asked for the temporary folder. It is set after the service
        // is built, so the expected paths hold only if the folder is looked up when a recording
        // starts.
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
    }
    // The variable belongs to the whole process, so two fixtures must not be alive at once: the
    // first to go would take the setting away from the other.
    ~Fixture() { qunsetenv("TMPDIR"); }
    QStringList tmpFiles() const { return QDir(tmp.path()).entryList(QDir::Files); }
    QString expectedPath(const QString& ext) const {
        return QDir(tmp.path()).filePath(QStringLiteral("voice_%1.%2").arg(kNow).arg(ext));
    }

    QTemporaryDir tmp;
    Clock clock{[] { return QDateTime::fromMSecsSinceEpoch(kNow); }};
    ChannelMessenger messenger;
    FakeAudioRecorder recorder;
    AudioRecorderService service;
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one named without that ending. No state passes between tests, since each builds its own
// messenger and service.
class TestAudioRecorderService : public QObject {
    Q_OBJECT

private slots:
    void deniedPermissionStartsNothing() {
        Fixture f;
        f.recorder.permission = false;
        // An ignored message is also a required one: Qt Test fails the test if this exact text is
        // never logged.
        QTest::ignoreMessage(QtDebugMsg, "[AudioRecorderService] 麦克风录音权限被拒绝");
        QVERIFY(!waitForTask(f.service.startRecording()));
        QTest::ignoreMessage(QtDebugMsg, "[AudioRecorderService] 实时音频流麦克风权限被拒绝");
        QVERIFY(!waitForTask(f.service.startPcmStream()));
        QCOMPARE(f.recorder.calls, (QStringList{"hasPermission", "hasPermission"}));
        QVERIFY(!f.service.isRecording());
        QVERIFY(!f.service.isStreaming());
        QVERIFY(f.tmpFiles().isEmpty());
    }

    void profileChoice_data() {
        QTest::addColumn<int>("aac"); // 1 yes, 0 no, -1 the query fails
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("encoder");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("channels");
        QTest::newRow("AAC-LC") << 1 << "m4a"
                                << "audio/mp4" << ch::kEncoderAacLc << 44100 << 2;
        QTest::newRow("no AAC") << 0 << "wav"
                                << "audio/wav" << ch::kEncoderWav << 16000 << 1;
        QTest::newRow("query fails") << -1 << "wav"
                                     << "audio/wav" << ch::kEncoderWav << 16000 << 1;
    }
    void profileChoice() {
        QFETCH(int, aac);
        QFETCH(QString, extension);
        QFETCH(QString, mime);
        QFETCH(QString, encoder);
        QFETCH(int, sampleRate);
        QFETCH(int, channels);
        Fixture f;
        // Turns the three-way column into the fake's optional answer: -1 gives no value, 0 gives
        // false and 1 gives true.
        f.recorder.aacSupported = aac < 0 ? std::nullopt : std::optional<bool>(aac == 1);
        // Before the first start the extension is m4a in every row, so in the WAV rows the check
        // after the start proves that the choice was made there.
        QCOMPARE(f.service.currentExtension(), QStringLiteral("m4a"));
        QVERIFY(waitForTask(f.service.startRecording()));
        QVERIFY(f.service.isRecording());
        QVERIFY(!f.service.isStreaming());
        QCOMPARE(f.service.currentExtension(), extension);
        QCOMPARE(f.service.currentMimeType(), mime);
        const QVariantMap& args = f.recorder.lastStartArguments;
        QCOMPARE(args.value(ch::kPath).toString(), f.expectedPath(extension));
        QCOMPARE(args.value(ch::kEncoder).toString(), encoder);
        QCOMPARE(args.value(ch::kSampleRate).toInt(), sampleRate);
        QCOMPARE(args.value(ch::kNumChannels).toInt(), channels);
        QCOMPARE(args.value(ch::kBitRate).toInt(), 128000);
        QCOMPARE(args.value(ch::kAutoGain).toBool(), false);

        const std::optional<QString> path = waitForTask(f.service.stopRecording());
        QCOMPARE(path, std::optional<QString>(f.expectedPath(extension)));
        QVERIFY(!f.service.isRecording());
        QVERIFY(QFile::exists(*path)); // the caller deletes it after the upload
        waitForTask(f.service.deleteRecordingFile(path));
        QVERIFY(!QFile::exists(*path));
        // Deleting the file must also clear the remembered path, or a later caller would be handed
        // the name of a file that is gone.
        QCOMPARE(f.service.currentRecordingPath(), std::nullopt);
    }

    void stopAnswers_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("remembered");
        QTest::newRow("empty path: the remembered one") << "" << true;
        // A path that the recorder reports wins over the one chosen at the start and is returned
        // as it is, even though it lies outside the temporary folder.
        QTest::newRow("the recorder's own path") << "/elsewhere/v.wav" << false;
    }
    void stopAnswers() {
        QFETCH(QString, answer);
        QFETCH(bool, remembered);
        Fixture f;
        f.recorder.stopAnswer = answer;
        QVERIFY(waitForTask(f.service.startRecording()));
        const std::optional<QString> path = waitForTask(f.service.stopRecording());
        // aacSupported keeps the fake's default here, for which a WAV recording is expected. An
        // empty answer therefore gives voice_1700000000123.wav in the temporary folder.
        QCOMPARE(path, std::optional<QString>(remembered ? f.expectedPath("wav") : answer));
        QCOMPARE(f.service.currentRecordingPath(), path);
    }

    void stopWithoutRecordingReturnsNone() {
        Fixture f;
        QCOMPARE(waitForTask(f.service.stopRecording()), std::nullopt);
        QVERIFY(f.recorder.calls.isEmpty());
        waitForTask(f.service.stopPcmStream());
        QVERIFY(f.recorder.calls.isEmpty());
    }

    void failuresLeaveNoFile_data() {
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<QString>("log");
        QTest::newRow("start fails") << true << "[AudioRecorderService] 开启录音异常: recorder failed";
        QTest::newRow("stop fails") << false << "[AudioRecorderService] 停止录音异常: stop failed";
    }
    void failuresLeaveNoFile() {
        QFETCH(bool, atStart);
        QFETCH(QString, log);
        Fixture f;
        f.recorder.startFails = atStart;
        f.recorder.stopFails = !atStart;
        QTest::ignoreMessage(QtDebugMsg, qPrintable(log));
        if (atStart) {
            QVERIFY(!waitForTask(f.service.startRecording()));
        } else {
            // The start has to succeed first, so that the failing stop has a running recording to
            // end and a file to clean up.
            QVERIFY(waitForTask(f.service.startRecording()));
            QCOMPARE(waitForTask(f.service.stopRecording()), std::nullopt);
        }
        QVERIFY(!f.service.isRecording());
        QVERIFY(!f.service.isStreaming());
        QVERIFY2(f.tmpFiles().isEmpty(), qPrintable(f.tmpFiles().join(", ")));
    }

    void cancelDeletesTheRecording() {
        Fixture f;
        QVERIFY(waitForTask(f.service.startRecording()));
        QCOMPARE(f.tmpFiles().size(), 1);
        waitForTask(f.service.cancelRecording());
        QVERIFY(f.recorder.calls.contains("cancel"));
        QVERIFY(!f.service.isRecording());
        QVERIFY(f.tmpFiles().isEmpty());
        QCOMPARE(f.service.currentRecordingPath(), std::nullopt);
        // A second start while one runs cancels the first and its file.
        QVERIFY(waitForTask(f.service.startRecording()));
        QVERIFY(waitForTask(f.service.startRecording()));
        // One cancel comes from the explicit call, the other from the second start. The frozen
        // clock gives both recordings the same file name, so it is this count that shows the
        // replacement.
        QCOMPARE(f.recorder.calls.count("cancel"), 2);
        QCOMPARE(f.tmpFiles().size(), 1);
    }

    void pcmStreamReplacesAFileRecording() {
        Fixture f;
        QVERIFY(waitForTask(f.service.startRecording()));
        QCOMPARE(f.tmpFiles().size(), 1);
        std::unique_ptr<EventSubscription> stream = waitForTask(f.service.startPcmStream());
        QVERIFY(stream);
        QVERIFY(f.tmpFiles().isEmpty()); // the file recording was cancelled and deleted first
        QVERIFY(f.recorder.calls.indexOf("cancel") < f.recorder.calls.indexOf("subscribe"));
        QVERIFY(f.service.isRecording());
        QVERIFY(f.service.isStreaming());
        const QVariantMap& profile = f.recorder.lastStreamArguments;
        QCOMPARE(profile.value(ch::kEncoder).toString(), QString::fromLatin1(ch::kEncoderPcm16));
        QCOMPARE(profile.value(ch::kSampleRate).toInt(), 16000);
        QCOMPARE(profile.value(ch::kNumChannels).toInt(), 1);
        QCOMPARE(profile.value(ch::kEchoCancel).toBool(), true);

        QSignalSpy chunks(stream.get(), &EventSubscription::received);
        QSignalSpy done(stream.get(), &EventSubscription::done);
        f.recorder.pushChunk(QByteArray("\x01\x02", 2));
        f.recorder.pushChunk(QByteArray("\x03\x04", 2));
        QVERIFY(chunks.wait());
        // wait() returns on the next signal, and both chunks may arrive in the same pass of the
        // event loop. A second wait without the size check would then run into its time-out.
        if (chunks.size() < 2) QVERIFY(chunks.wait());
        QCOMPARE(chunks.at(0).at(0).toByteArray(), QByteArray("\x01\x02", 2));
        QCOMPARE(chunks.at(1).at(0).toByteArray(), QByteArray("\x03\x04", 2));

        waitForTask(f.service.stopPcmStream());
        // wait() counts only signals emitted after it is called, so done has to arrive through the
        // event loop once the stop task has finished.
        QVERIFY(done.wait());
        QVERIFY(!f.service.isRecording());
        QVERIFY(!f.service.isStreaming());
    }

    void cancelDuringTheStreamStopsIt() {
        Fixture f;
        std::unique_ptr<EventSubscription> stream = waitForTask(f.service.startPcmStream());
        QVERIFY(stream);
        QSignalSpy done(stream.get(), &EventSubscription::done);
        waitForTask(f.service.cancelRecording());
        QVERIFY(f.recorder.calls.endsWith("stop")); // a stream is stopped, not cancelled
        QVERIFY(done.wait());
        QVERIFY(!f.service.isStreaming());
        // Dropping a live subscription stops the source.
        stream = waitForTask(f.service.startPcmStream());
        // The assignment destroyed the first, already ended subscription after the second one had
        // been made. The source must still be running: cleaning up the old one may not stop the
        // new one.
        QVERIFY(f.recorder.isStreaming());
        stream.reset();
        // No event loop runs between the reset and these checks, so the unsubscribe call has to
        // reach the plugin from within the destructor.
        QVERIFY(!f.recorder.isStreaming());
        QCOMPARE(f.recorder.calls.last(), QStringLiteral("unsubscribe"));
    }

    void refusedStream() {
        Fixture f;
        f.recorder.streamFails = true;
        QTest::ignoreMessage(QtDebugMsg, "[AudioRecorderService] 开启实时 PCM 音频流异常: no input device");
        QVERIFY(!waitForTask(f.service.startPcmStream()));
        QVERIFY(!f.service.isRecording());
        QVERIFY(!f.service.isStreaming());
    }

    void deleteRecordingFile_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("local file") << "voice_1.wav" << true;
        QTest::newRow("blob reference") << "blob:x" << false;
        QTest::newRow("https address") << "https://h/a.wav" << false;
        QTest::newRow("http address") << "http://h/a.wav" << false;
    }
    void deleteRecordingFile() {
        QFETCH(QString, path);
        QFETCH(bool, deleted);
        Fixture f;
        // Each path also names a file relative to the working folder: only a local path may
        // reach it.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(f.tmp.path());
        // For the web addresses this creates a folder named after the scheme with h inside it. For
        // voice_1.wav the path is the working folder itself, so nothing new is made.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QFile::exists(path));
        waitForTask(f.service.deleteRecordingFile(path));
        QCOMPARE(QFile::exists(path), !deleted);
        // Missing or absent paths raise nothing.
        waitForTask(f.service.deleteRecordingFile(f.tmp.filePath("missing.wav")));
        waitForTask(f.service.deleteRecordingFile(std::nullopt));
        waitForTask(f.service.deleteRecordingFile(QString()));
        QDir::setCurrent(previous);
    }

    void withoutARecorderPlugin() {
        QTemporaryDir tmp;
        ChannelMessenger empty;
        AudioRecorderService service(&empty);
        // The messenger has no handler, so the permission query fails and is then counted as a
        // refusal. That is why two lines are expected; the pattern leaves open how the first one
        // ends.
        QTest::ignoreMessage(
            QtDebugMsg,
            QRegularExpression("^\\[AudioRecorderService\\] 检查麦克风权限异常: No implementation"));
        QTest::ignoreMessage(QtDebugMsg, "[AudioRecorderService] 麦克风录音权限被拒绝");
        QVERIFY(!waitForTask(service.startRecording()));
        QVERIFY(!service.isRecording());
    }
};

// Runs under QCoreApplication, so no display is needed. The moc include has to follow because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestAudioRecorderService)
#include "tst_audio_recorder_service.moc"
