#include "async.h"

#include <QDebug>
#include <QString>

namespace kv::detail {

void throwTaskTimeout(const std::source_location& where, std::chrono::milliseconds limit) {
    const QString message = QStringLiteral("waitForTask: the task awaited in %1 at %2:%3 did not finish within %4 ms")
                                .arg(QString::fromUtf8(where.function_name()), QString::fromUtf8(where.file_name()),
                                     QString::number(where.line()), QString::number(limit.count()));
    // Test runners may only say that an exception escaped; the log line says which task it was.
    qCritical().noquote() << message;
    throw TaskTimeoutError(message.toStdString());
}

} // namespace kv::detail
