#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kv::test {

/// A PulseAudio server of the test's own, in a private runtime folder, with a null source (a
/// real capture device delivering silence at 16 kHz mono) loaded on its command line. `start`
/// points this process's PulseAudio clients at it (`PULSE_SERVER`), so call it before anything
/// touches Qt Multimedia. The server ends with the object.
class PulseAudioServer {
public:
    PulseAudioServer() = default;
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    /// Starts the server and waits until it answers; false (with `error()`) when it cannot.
    bool start();
    QString error() const { return m_error; }
    /// "unix:<runtime folder>/native".
    QString serverAddress() const;

    /// Runs `pactl` against this server; true when it succeeded.
    bool pactl(const QStringList& arguments);
    /// The sample formats ("s16le 1ch 16000Hz") of the recordings the server is serving now.
    QStringList recordingFormats();
    /// Stops the server as a crash or a log-out would (its clients see the connection end) and
    /// waits until it is gone; `start` brings it back on the same address.
    bool stop();
    /// Removes the null source (the machine then has no audio input) or loads it again.
    bool removeSource();
    bool addSource();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_error;
};

} // namespace kv::test
