// Real capture through the host's audio recorder plugin and the microphone service, against a
// PulseAudio null source that the test starts itself: a WAV file recording, the live PCM
// stream, cancel, and a machine without any input.

#include "host/plugins/native_plugins.h"
#include "platform/async.h"
#include "platform/method_channel.h"
#include "services/audio_recorder_service.h"
#include "support/pulse_audio_server.h"

#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace kv;

namespace {

struct WavInfo {
    bool valid = false;
    quint16 format = 0;
    quint16 channels = 0;
    quint32 sampleRate = 0;
    quint16 bits = 0;
    quint32 dataBytes = 0;
    qint64 fileBytes = 0;
};

WavInfo readWav(const QString& path) {
    WavInfo info;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return info;
    const QByteArray h = file.read(44);
    info.fileBytes = file.size();
    if (h.size() < 44 || !h.startsWith("RIFF") || h.mid(8, 8) != "WAVEfmt " || h.mid(36, 4) != "data")
        return info;
    const char* p = h.constData();
    info.valid = qFromLittleEndian<quint32>(p + 4) == quint32(info.fileBytes - 8);
    info.format = qFromLittleEndian<quint16>(p + 20);
    info.channels = qFromLittleEndian<quint16>(p + 22);
    info.sampleRate = qFromLittleEndian<quint32>(p + 24);
    info.bits = qFromLittleEndian<quint16>(p + 34);
    info.dataBytes = qFromLittleEndian<quint32>(p + 40);
    return info;
}

/// Whether a file named `name` is mapped into this process.
bool mapped(const QByteArray& name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/" + name + "\n");
}

} // namespace

class TestAudioRecorderPlugin : public QObject {
    Q_OBJECT

    kv::test::PulseAudioServer m_pulse;
    QTemporaryDir m_tmp;
    ChannelMessenger m_messenger;
    QObject m_owner;
    std::unique_ptr<AudioRecorderService> m_service;

    QStringList tmpFiles() const { return QDir(m_tmp.path()).entryList(QDir::Files); }
    /// The size of the one recording being written, -1 while there is none.
    qint64 recordingSize() const {
        const QStringList files = tmpFiles();
        return files.size() == 1 ? QFileInfo(QDir(m_tmp.path()).filePath(files.first())).size() : -1;
    }
    void clearTmp() {
        for (const QString& name : tmpFiles())
            QFile::remove(QDir(m_tmp.path()).filePath(name));
    }

private slots:
    void initTestCase() {
        // The server comes first: Qt Multimedia connects to PulseAudio once, on first use.
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.error()));
        qputenv("TMPDIR", m_tmp.path().toLocal8Bit());
        registerAudioRecorderPlugin(PluginRegistrar(QStringLiteral("AudioRecorderPlugin"), &m_messenger),
                                    &m_owner);
        m_service = std::make_unique<AudioRecorderService>(&m_messenger);
    }

    void cleanup() {
        // A failed check leaves nothing running or written for the next one.
        waitForTask(m_service->cancelRecording());
        clearTmp();
    }

    // Registering the plugin loads nothing; the recorder module comes with the first call.
    void recorderModuleLoadsOnFirstCall() {
        QVERIFY(!mapped("audio_recorder.so"));
        QVERIFY(waitForTask(m_service->hasPermission()));
        QVERIFY(mapped("audio_recorder.so"));
    }

    void fileRecordingWritesA16kMonoWav() {
        QVERIFY(waitForTask(m_service->hasPermission()));
        QVERIFY(waitForTask(m_service->startRecording()));
        QCOMPARE(m_service->currentExtension(), QStringLiteral("wav")); // no AAC encoder among the packages
        QCOMPARE(m_service->currentMimeType(), QStringLiteral("audio/wav"));
        // About a second of sound on the disk (the file is written while the device delivers).
        QTRY_VERIFY_WITH_TIMEOUT(recordingSize() >= 44 + 32000, 20000);
        const std::optional<QString> path = waitForTask(m_service->stopRecording());
        QVERIFY(path);
        QCOMPARE(QFileInfo(*path).absolutePath(), QFileInfo(m_tmp.path()).absoluteFilePath());
        QVERIFY2(QRegularExpression("^voice_\\d{13}\\.wav$").match(QFileInfo(*path).fileName()).hasMatch(),
                 qPrintable(*path));
        const WavInfo wav = readWav(*path);
        QVERIFY(wav.valid);
        QCOMPARE(wav.format, quint16(1));
        QCOMPARE(wav.channels, quint16(1));
        QCOMPARE(wav.sampleRate, quint32(16000));
        QCOMPARE(wav.bits, quint16(16));
        QCOMPARE(qint64(wav.dataBytes), wav.fileBytes - 44);
        // Everything written before the stop is in the file, in whole samples.
        QVERIFY2(wav.dataBytes >= 32000 && wav.dataBytes % 2 == 0,
                 qPrintable(QStringLiteral("%1 bytes").arg(wav.dataBytes)));
        waitForTask(m_service->deleteRecordingFile(path));
        QVERIFY(tmpFiles().isEmpty());
    }

    void cancelledRecordingLeavesNoFile() {
        QVERIFY(waitForTask(m_service->startRecording()));
        QCOMPARE(tmpFiles().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(recordingSize() > 44, 20000); // some sound was written
        waitForTask(m_service->cancelRecording());
        QVERIFY(!m_service->isRecording());
        QVERIFY2(tmpFiles().isEmpty(), qPrintable(tmpFiles().join(", ")));
    }

    void liveStreamIs16kHzMono16Bit() {
        std::unique_ptr<EventSubscription> stream = waitForTask(m_service->startPcmStream());
        QVERIFY(stream);
        qint64 bytes = 0;
        int chunks = 0;
        bool oddChunk = false;
        QObject::connect(stream.get(), &EventSubscription::received, stream.get(),
                         [&](const QVariant& chunk) {
                             const QByteArray data = chunk.toByteArray();
                             bytes += data.size();
                             ++chunks;
                             oddChunk = oddChunk || data.size() % 2 != 0;
                         });
        QSignalSpy done(stream.get(), &EventSubscription::done);
        QVERIFY(QTest::qWaitFor([&] { return bytes > 0; }, 5000));
        // The audio server records for us in the stream's own format: 16 kHz, one channel,
        // 16-bit samples, so the chunks are that format without any conversion of ours.
        QStringList formats;
        QVERIFY2(QTest::qWaitFor([&] { return !(formats = m_pulse.recordingFormats()).isEmpty(); }, 5000),
                 "the server serves no recording");
        QCOMPARE(formats, QStringList{QStringLiteral("s16le 1ch 16000Hz")});
        QVERIFY(QTest::qWaitFor([&] { return chunks > 2; }, 20000));
        waitForTask(m_service->stopPcmStream());
        QVERIFY(done.count() == 1 || done.wait());
        QVERIFY(!oddChunk);
        QVERIFY(!m_service->isStreaming());
        QTRY_VERIFY(m_pulse.recordingFormats().isEmpty());
        QVERIFY(tmpFiles().isEmpty());
    }

    void droppingTheStreamStopsCapture() {
        std::unique_ptr<EventSubscription> stream = waitForTask(m_service->startPcmStream());
        QVERIFY(stream);
        stream.reset(); // unsubscribing stops the source: the recorder is free again at once
        std::unique_ptr<EventSubscription> again =
            m_messenger.subscribe(QStringLiteral("kalmo_vessa/audio_recorder"), QStringLiteral("pcm"),
                                  AudioRecorderService::pcmStreamProfile());
        QSignalSpy chunks(again.get(), &EventSubscription::received);
        QVERIFY(chunks.wait(5000));
        again.reset();
        waitForTask(m_service->stopPcmStream());
        QVERIFY(waitForTask(m_service->startRecording()));
        QVERIFY(waitForTask(m_service->stopRecording()));
        clearTmp();
    }

    // The sound server goes away while the stream runs (a crash, a log-out): the stream ends with
    // an error, the program goes on, and once a server is back the next stream captures again.
    void serverStoppedDuringStream() {
        std::unique_ptr<EventSubscription> stream = waitForTask(m_service->startPcmStream());
        QVERIFY(stream);
        QSignalSpy chunks(stream.get(), &EventSubscription::received);
        QSignalSpy errors(stream.get(), &EventSubscription::error);
        QSignalSpy done(stream.get(), &EventSubscription::done);
        QVERIFY(chunks.wait(5000));
        QVERIFY(m_pulse.stop());
        QTRY_VERIFY_WITH_TIMEOUT(done.count() == 1, 10000);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), QStringLiteral("input_lost"));
        // Events and work queued behind the end find nothing freed under them.
        QTest::qWait(50);
        stream.reset();
        waitForTask(m_service->stopPcmStream());
        QVERIFY(!m_service->isStreaming());

        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.error()));
        QTRY_VERIFY_WITH_TIMEOUT(waitForTask(m_service->hasPermission()), 20000);
        std::unique_ptr<EventSubscription> again = waitForTask(m_service->startPcmStream());
        QVERIFY(again);
        QSignalSpy more(again.get(), &EventSubscription::received);
        QVERIFY(more.wait(5000));
        again.reset();
        waitForTask(m_service->stopPcmStream());
    }

    // The same during a file recording: what was written before the server went stays a whole
    // recording, and the recorder is free for the next one.
    void serverStoppedDuringFileRecording() {
        QVERIFY(waitForTask(m_service->startRecording()));
        QTRY_VERIFY_WITH_TIMEOUT(recordingSize() >= 44 + 3200, 20000);
        QVERIFY(m_pulse.stop());
        QTest::qWait(50);
        const std::optional<QString> path = waitForTask(m_service->stopRecording());
        QVERIFY(path);
        const WavInfo wav = readWav(*path);
        QVERIFY(wav.valid);
        QVERIFY(wav.dataBytes >= 3200);
        waitForTask(m_service->deleteRecordingFile(path));

        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.error()));
        QTRY_VERIFY_WITH_TIMEOUT(waitForTask(m_service->hasPermission()), 20000);
        QVERIFY(waitForTask(m_service->startRecording()));
        QTRY_VERIFY_WITH_TIMEOUT(recordingSize() > 44, 20000);
        waitForTask(m_service->cancelRecording());
    }

    void noInputDevice() {
        QVERIFY(m_pulse.removeSource());
        QVERIFY(!waitForTask(m_service->hasPermission()));
        QVERIFY(!waitForTask(m_service->startRecording()));
        QVERIFY(!waitForTask(m_service->startPcmStream()));
        // The plugin itself refuses too, whatever the caller checked.
        ChannelMessenger& m = m_messenger;
        QVERIFY_THROWS_EXCEPTION(PlatformException, m.subscribe("kalmo_vessa/audio_recorder", "pcm"));
        QVERIFY(tmpFiles().isEmpty());
        QVERIFY(m_pulse.addSource());
        QVERIFY(waitForTask(m_service->hasPermission()));
    }
};

QTEST_GUILESS_MAIN(TestAudioRecorderPlugin)
#include "tst_audio_recorder_plugin.moc"
