#pragma once

#include "platform/clock.h"
#include "platform/default_messenger.h"
#include "platform/provider_container.h"

#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

class ChannelMessenger;
class EventSubscription;

/// The application's microphone: a permission check, a file recording for HTTP transcription
/// (AAC-LC ".m4a" when the platform can encode it, else 16 kHz mono ".wav", in the temporary
/// folder), the live 16 kHz mono PCM stream for streaming recognition, and the clean-up of
/// recordings. Talks to the host's audio recorder plugin through its channel. Never throws:
/// failures are logged and reported as false or none, and both flags are cleared.
class AudioRecorderService {
public:
    /// `messenger`: the container's (`defaultMessengerProvider`); null: none, every call fails.
    /// `clock` null: the system clock.
    explicit AudioRecorderService(ChannelMessenger* messenger = nullptr, const Clock* clock = nullptr);
    ~AudioRecorderService();
    AudioRecorderService(const AudioRecorderService&) = delete;
    AudioRecorderService& operator=(const AudioRecorderService&) = delete;

    QCoro::Task<bool> hasPermission();
    /// Whether an input device exists; none when the platform cannot tell.
    QCoro::Task<std::optional<bool>> hasInputDevice();
    /// Starts a file recording (cancelling whatever runs first); true when it runs.
    QCoro::Task<bool> startRecording();
    /// Stops the file recording; its path, or none when nothing was recording or stopping failed.
    QCoro::Task<std::optional<QString>> stopRecording();
    /// Stops whatever runs without a result and deletes the current recording file.
    QCoro::Task<> cancelRecording();
    /// Deletes a local recording file; web addresses, "blob:" references and missing files are
    /// left alone.
    QCoro::Task<> deleteRecordingFile(std::optional<QString> path);
    /// Starts live capture; the subscription delivers the chunks (byte arrays) on the UI thread
    /// and ends when the stream is stopped. None when capture could not start.
    QCoro::Task<std::unique_ptr<EventSubscription>> startPcmStream();
    QCoro::Task<> stopPcmStream();

    bool isRecording() const { return m_isRecording; }
    bool isStreaming() const { return m_isStreaming; }
    const std::optional<QString>& currentRecordingPath() const { return m_currentRecordingPath; }
    /// The extension and MIME type of the last file recording's profile.
    const QString& currentExtension() const { return m_currentExtension; }
    const QString& currentMimeType() const { return m_currentMimeType; }

    /// The recording profiles, as the recorder channel's profile maps.
    static QVariantMap aacProfile();
    static QVariantMap wavProfile();
    static QVariantMap pcmStreamProfile();

private:
    QCoro::Task<QVariant> invoke(const char* method, QVariant arguments = {});

    ChannelMessenger* m_messenger;
    const Clock* m_clock;
    bool m_isRecording = false;
    bool m_isStreaming = false;
    std::optional<QString> m_currentRecordingPath;
    QString m_currentExtension = QStringLiteral("m4a");
    QString m_currentMimeType = QStringLiteral("audio/mp4");
};

inline const Provider<AudioRecorderService> audioRecorderServiceProvider{
    "audioRecorderServiceProvider",
    [](Ref& ref) {
        return std::make_unique<AudioRecorderService>(ref.read(defaultMessengerProvider).messenger(),
                                                      &ref.read(clockProvider));
    }};

} // namespace kv
