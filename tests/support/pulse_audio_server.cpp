/*
 * Runs a private `pulseaudio` child process and steers it through the `pactl` command-line tool.
 * `start` confines the daemon to the temporary folder through its environment, loads a socket
 * module and a null source, then polls until the socket file exists and `pactl info` succeeds. The
 * other calls reach the daemon by that socket's address, so they need a successful `start` first.
 * The calls block the calling thread while they wait for a process.
 */
#include "pulse_audio_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

namespace kv::test {

namespace {
// Shared by `start` and `addSource`, so that a source loaded again has the same name, rate and
// channel count as the first one.
const QString kSourceModule = QStringLiteral("module-null-source");
const QString kSourceArguments = QStringLiteral("source_name=kv_test_null_source rate=16000 channels=1");
} // namespace

// Waits in the body, before the members go, so that the daemon has ended when `m_dir` deletes the
// folder it runs in. A daemon that ignores the polite request for 5 seconds is killed.
PulseAudioServer::~PulseAudioServer() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString PulseAudioServer::serverAddress() const {
    return QStringLiteral("unix:") + QDir(m_dir.path()).filePath(QStringLiteral("native"));
}

bool PulseAudioServer::start() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("pulseaudio is not installed (scripts/deps.sh installs it)");
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString root = m_dir.path();
    const QString socket = QDir(root).filePath(QStringLiteral("native"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root);
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), root);
    env.insert(QStringLiteral("PULSE_STATE_PATH"), root);
    // After an earlier `start` this process's own environment names the test server; the daemon
    // must not inherit that address, nor the desktop's session bus.
    env.remove(QStringLiteral("PULSE_SERVER"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // `-n` skips the default startup script, so just the two modules given with `-L` are
    // requested. The negative idle time keeps the daemon alive while no client is connected, and
    // logging to stderr puts its messages into the merged output that `m_error` quotes below.
    m_process.start(program, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                              QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                              QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-target=stderr"),
                              QStringLiteral("-L"),
                              QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                              QStringLiteral("-L"), kSourceModule + u' ' + kSourceArguments});
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("pulseaudio did not start: ") + m_process.errorString();
        return false;
    }
    // Changes the environment of the whole test process, and neither `stop` nor the destructor
    // undoes it.
    qputenv("PULSE_SERVER", serverAddress().toLocal8Bit());
    // No client may spawn or find another server.
    qputenv("PULSE_RUNTIME_PATH", root.toLocal8Bit());
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        if (m_process.state() == QProcess::NotRunning) break;
        // The file alone is not enough: it can exist before the daemon answers, so a real request
        // has to succeed too.
        if (QFile::exists(socket) && pactl({QStringLiteral("info")})) return true;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("pulseaudio did not answer: ") + QString::fromLocal8Bit(m_process.readAll());
    return false;
}

bool PulseAudioServer::stop() {
    if (m_process.state() == QProcess::NotRunning) return true;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        if (!m_process.waitForFinished(5000)) return false;
    }
    // A killed daemon can leave its socket file behind; without this the next `start` would find
    // the old file and take it for the new daemon's.
    QFile::remove(QDir(m_dir.path()).filePath(QStringLiteral("native")));
    return true;
}

bool PulseAudioServer::pactl(const QStringList& arguments) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("pactl"), arguments);
    // False also when `pactl` cannot be started or takes longer than 10 seconds.
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// An empty list means either that nothing is recording or that `pactl` failed.
QStringList PulseAudioServer::recordingFormats() {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
    p.setProcessEnvironment(env);
    // One line a recording: index, source, client, driver, sample format ("s16le 1ch 16000Hz").
    p.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    QStringList formats;
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return formats;
    // The fields are separated by tabs and the format is the last: "7", "1", "12", "x.c", "s16le
    // 1ch 16000Hz" gives "s16le 1ch 16000Hz".
    for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        formats << line.section(u'\t', -1).trimmed();
    return formats;
}

bool PulseAudioServer::removeSource() {
    // Unloads by module name rather than index, so no index has to be kept from loading.
    return pactl({QStringLiteral("unload-module"), kSourceModule});
}

bool PulseAudioServer::addSource() {
    // `pactl` gets each module setting as an argument of its own, three here, whereas `start`
    // passes them inside one `-L` string.
    return pactl(QStringList{QStringLiteral("load-module"), kSourceModule} + kSourceArguments.split(u' '));
}

} // namespace kv::test
