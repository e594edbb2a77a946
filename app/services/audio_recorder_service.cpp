/*
 * Drives the host's recorder plugin through its method channel to make either a temporary voice
 * file or a live PCM subscription. Both starts ask for permission first, cancel a running capture,
 * then call the plugin. A file recording sets `m_isRecording` alone while a stream sets both
 * flags, and the remembered path lets later calls find the file to return or delete. Plugin
 * failures are caught and logged here, and callers see false, none or an empty pointer.
 */
#include "services/audio_recorder_service.h"

#include "platform/method_channel.h"
#include "services/audio_recorder_channel.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace kv {

namespace ch = audio_recorder_channel;

namespace {

QString recorderErrorText(const std::exception& e) {
    return QString::fromStdString(e.what());
}

void log(const QString& text) {
    qDebug().noquote() << text;
}

// `processing` switches gain, echo cancellation and noise suppression together: off for both file
// profiles, on for the live stream.
QVariantMap profile(const char* encoder, int sampleRate, int channels, bool processing) {
    return {{ch::kEncoder, QString::fromLatin1(encoder)},
            {ch::kBitRate, 128000},
            {ch::kSampleRate, sampleRate},
            {ch::kNumChannels, channels},
            {ch::kAutoGain, processing},
            {ch::kEchoCancel, processing},
            {ch::kNoiseSuppress, processing}};
}

} // namespace

AudioRecorderService::AudioRecorderService(ChannelMessenger* messenger, const Clock* clock)
    : m_messenger(messenger), m_clock(clock) {}

AudioRecorderService::~AudioRecorderService() = default;

QVariantMap AudioRecorderService::aacProfile() {
    return profile(ch::kEncoderAacLc, 44100, 2, false);
}
QVariantMap AudioRecorderService::wavProfile() {
    return profile(ch::kEncoderWav, 16000, 1, false);
}
QVariantMap AudioRecorderService::pcmStreamProfile() {
    return profile(ch::kEncoderPcm16, 16000, 1, true);
}

// The channel object lives in this coroutine's frame, so it lasts until the answer arrives. A
// failed call leaves as an exception, which the callers catch.
QCoro::Task<QVariant> AudioRecorderService::invoke(const char* method, QVariant arguments) {
    const MethodChannel channel(QString::fromLatin1(ch::kName), m_messenger);
    co_return co_await channel.invokeMethod(QString::fromLatin1(method), std::move(arguments));
}

// False stands for a refusal and for a failed call alike, so both start methods stop in either
// case.
QCoro::Task<bool> AudioRecorderService::hasPermission() {
    try {
        const QVariant answer = co_await invoke(ch::kHasPermission);
        co_return answer.toBool();
    } catch (const std::exception& e) {
        log(QStringLiteral("[AudioRecorderService] 检查麦克风权限异常: ") + recorderErrorText(e));
    }
    co_return false;
}

// None means the call failed; false means the plugin answered that there is no device.
QCoro::Task<std::optional<bool>> AudioRecorderService::hasInputDevice() {
    try {
        const QVariant answer = co_await invoke(ch::kHasInputDevice);
        co_return answer.toBool();
    } catch (const std::exception& e) {
        log(QStringLiteral("[AudioRecorderService] 检查录音设备异常: ") + recorderErrorText(e));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> AudioRecorderService::startRecording() {
    // Asked before anything is cancelled, so a refused start leaves a running capture untouched.
    const bool granted = co_await hasPermission();
    if (!granted) {
        log(QStringLiteral("[AudioRecorderService] 麦克风录音权限被拒绝"));
        co_return false;
    }
    // A live stream sets `m_isRecording` too, so this check stops a stream as well as a file
    // recording.
    if (m_isRecording) co_await cancelRecording();
    // Carries the error text out of the handler, because C++ does not allow `co_await` inside a
    // catch block and the clean-up below has to wait.
    std::optional<QString> failure;
    try {
        bool aac = false;
        try {
            QVariantMap query;
            query.insert(ch::kEncoder, QString::fromLatin1(ch::kEncoderAacLc));
            const QVariant answer = co_await invoke(ch::kIsEncoderSupported, query);
            aac = answer.toBool();
        } catch (const std::exception&) {
            aac = false; // a failing query counts as unsupported
        }
        QVariantMap chosen = aac ? aacProfile() : wavProfile();
        // Extension, MIME type and profile follow the same choice, so the file's name matches its
        // content.
        m_currentExtension = aac ? QStringLiteral("m4a") : QStringLiteral("wav");
        m_currentMimeType = aac ? QStringLiteral("audio/mp4") : QStringLiteral("audio/wav");
        const qint64 now = m_clock ? m_clock->nowMs() : QDateTime::currentMSecsSinceEpoch();
        // With the clock at 1700000000000 ms and AAC chosen, the name is
        // "voice_1700000000000.m4a".
        const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                                 .filePath(QStringLiteral("voice_%1.%2").arg(now).arg(m_currentExtension));
        // Remembered before the plugin is called, so that the failure path below knows which file
        // to delete.
        m_currentRecordingPath = path;
        chosen.insert(ch::kPath, path);
        co_await invoke(ch::kStart, chosen);
        m_isRecording = true;
        co_return true;
    } catch (const std::exception& e) {
        failure = recorderErrorText(e);
    }
    log(QStringLiteral("[AudioRecorderService] 开启录音异常: ") + *failure);
    m_isRecording = false;
    // A recorder that failed while starting leaves nothing behind.
    if (m_currentRecordingPath) co_await deleteRecordingFile(m_currentRecordingPath);
    co_return false;
}

QCoro::Task<std::optional<QString>> AudioRecorderService::stopRecording() {
    if (!m_isRecording) co_return std::nullopt;
    try {
        const QVariant answer = co_await invoke(ch::kStop);
        m_isRecording = false;
        QString path = answer.toString();
        // A null answer converts to an empty string; the path chosen at the start then takes its
        // place.
        if (path.isEmpty()) path = m_currentRecordingPath.value_or(QString());
        if (path.isEmpty()) co_return std::nullopt;
        // The path stays remembered after a successful stop, so a later `cancelRecording` still
        // deletes this file.
        m_currentRecordingPath = path;
        co_return path;
    } catch (const std::exception& e) {
        log(QStringLiteral("[AudioRecorderService] 停止录音异常: ") + recorderErrorText(e));
    }
    m_isRecording = false;
    // A recording that failed to stop is no result: its file does not stay behind.
    if (m_currentRecordingPath) co_await deleteRecordingFile(m_currentRecordingPath);
    co_return std::nullopt;
}

QCoro::Task<> AudioRecorderService::cancelRecording() {
    try {
        if (m_isRecording || m_isStreaming) {
            // Read before the flags are cleared, because it decides which plugin method ends the
            // capture.
            const bool streaming = m_isStreaming;
            m_isRecording = false;
            m_isStreaming = false;
            co_await invoke(streaming ? ch::kStop : ch::kCancel);
        }
        // Reached when nothing runs as well, which is how the file of an already stopped recording
        // gets removed.
        const std::optional<QString> path = m_currentRecordingPath;
        co_await deleteRecordingFile(path);
        m_currentRecordingPath.reset();
    } catch (const std::exception& e) {
        log(QStringLiteral("[AudioRecorderService] 取消录音异常: ") + recorderErrorText(e));
        m_isRecording = false;
        m_isStreaming = false;
        // The recorder may have left the file: it is no result either way.
        if (m_currentRecordingPath) {
            QFile::remove(*m_currentRecordingPath);
            m_currentRecordingPath.reset();
        }
    }
}

QCoro::Task<> AudioRecorderService::deleteRecordingFile(std::optional<QString> path) {
    if (!path || path->isEmpty() || path->startsWith(QLatin1String("blob:")) ||
        path->startsWith(QLatin1String("http://")) || path->startsWith(QLatin1String("https://")))
        co_return;
    QFile file(*path);
    if (file.exists() && !file.remove())
        log(QStringLiteral("[AudioRecorderService] 清理临时音频文件失败: ") + file.errorString());
    // Forgotten only when it is the current file, so deleting an older recording leaves the
    // current path in place. A file that is already gone also counts as deleted here.
    if (m_currentRecordingPath == path) m_currentRecordingPath.reset();
}

QCoro::Task<std::unique_ptr<EventSubscription>> AudioRecorderService::startPcmStream() {
    const bool granted = co_await hasPermission();
    if (!granted) {
        log(QStringLiteral("[AudioRecorderService] 实时音频流麦克风权限被拒绝"));
        co_return std::unique_ptr<EventSubscription>();
    }
    if (m_isRecording || m_isStreaming) co_await cancelRecording();
    try {
        ChannelMessenger* m = m_messenger;
        // Thrown inside the try block so that a missing messenger ends like a refused
        // subscription: logged, flags cleared, empty pointer returned.
        if (!m)
            throw MissingPluginException(QString::fromLatin1(ch::kName), QString::fromLatin1(ch::kPcmStream));
        std::unique_ptr<EventSubscription> stream = m->subscribe(
            QString::fromLatin1(ch::kName), QString::fromLatin1(ch::kPcmStream), pcmStreamProfile());
        // Both flags are set once the subscription exists. `m_isStreaming` later makes
        // `cancelRecording` send `kStop` instead of `kCancel`.
        m_isRecording = true;
        m_isStreaming = true;
        // The caller owns the subscription; the service keeps no reference to it.
        co_return stream;
    } catch (const std::exception& e) {
        log(QStringLiteral("[AudioRecorderService] 开启实时 PCM 音频流异常: ") + recorderErrorText(e));
    }
    m_isRecording = false;
    m_isStreaming = false;
    co_return std::unique_ptr<EventSubscription>();
}

QCoro::Task<> AudioRecorderService::stopPcmStream() {
    if (!m_isStreaming && !m_isRecording) co_return;
    try {
        co_await invoke(ch::kStop);
    } catch (const std::exception& e) {
        log(QStringLiteral("[AudioRecorderService] 停止实时 PCM 音频流异常: ") + recorderErrorText(e));
    }
    // Cleared even when the stop call failed, so the service does not stay marked as busy.
    m_isRecording = false;
    m_isStreaming = false;
}

} // namespace kv
