/*
 * Runs the Python script as a child process, feeding it bytes and collecting its output. Calls
 * block the calling thread until the child ends or a time limit passes.
 */
#include "gcm_reference.h"

#include <QFileInfo>
#include <QProcess>

namespace kv::test {

namespace {
const QString kPython = QStringLiteral("/usr/bin/python3");

// The script lives beside this file.
QString scriptPath() {
    // Built from the path known at compile time, so the source tree must still be there at run
    // time.
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/gcm_reference.py");
}
} // namespace

bool GcmReference::available() {
    // Probed once per process; later calls reuse the result.
    static const bool ok = [] {
        if (!QFileInfo::exists(kPython) || !QFileInfo::exists(scriptPath())) return false;
        QProcess p;
        p.start(kPython, {QStringLiteral("-c"), QStringLiteral("import cryptography")});
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }();
    return ok;
}

std::optional<QByteArray> GcmReference::run(const QStringList& args, const QByteArray& input) {
    QProcess p;
    p.start(kPython, QStringList{scriptPath()} + args);
    if (!p.waitForStarted(30000)) return std::nullopt;
    p.write(input);
    // Without the end of input, a script that reads to the end would wait until the time limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

} // namespace kv::test
