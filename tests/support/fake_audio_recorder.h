#pragma once

#include "platform/method_channel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace kv::test {

/// The audio recorder plugin's stand-in on a test messenger: it answers the recorder channel by
/// its contract from settings the test makes, writes a small file where a recording goes, feeds
/// the PCM stream the chunks the test pushes, and records every call.
class FakeAudioRecorder {
public:
    explicit FakeAudioRecorder(ChannelMessenger& messenger);
    ~FakeAudioRecorder();
    FakeAudioRecorder(const FakeAudioRecorder&) = delete;
    FakeAudioRecorder& operator=(const FakeAudioRecorder&) = delete;

    // Settings.
    bool permission = true;
    /// Whether an input device exists; none: the query fails.
    std::optional<bool> inputDevice = true;
    /// The answer to the AAC-LC query; none: the query fails.
    std::optional<bool> aacSupported = false;
    /// "start" fails (after writing a partial file when `failureLeavesFile`).
    bool startFails = false;
    bool failureLeavesFile = true;
    /// "stop" fails.
    bool stopFails = false;
    /// What "stop" answers for a file recording; none: the recording's path.
    std::optional<QString> stopAnswer;
    /// The subscription to the PCM stream is refused.
    bool streamFails = false;
    QByteArray fileContent = QByteArray("fake audio");

    // What happened.
    /// Method names in order; a subscription to the stream is "subscribe", its end by the
    /// application "unsubscribe".
    QStringList calls;
    QVariantMap lastStartArguments;
    QVariantMap lastStreamArguments;
    bool isRecording() const { return m_recording; }
    bool isStreaming() const { return m_sink.isActive(); }
    const QString& path() const { return m_path; }

    /// Delivers one chunk to the application's PCM subscription.
    void pushChunk(const QByteArray& chunk) const { m_sink.success(chunk); }
    /// The input goes away while the stream runs, as the plugin tells it: one "input_lost"
    /// error, then the end of the stream.
    void loseInput();

private:
    ChannelMessenger& m_messenger;
    EventSink m_sink;
    bool m_recording = false;
    QString m_path;
};

} // namespace kv::test
