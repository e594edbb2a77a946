#include "set_aside.h"

#include "clock.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace kv {

SetAsideResult setAsideFile(const QString& path,
                            const std::function<bool(const QString& from, const QString& to)>& rename) {
    SetAsideResult result;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) return result;
    const QString stem =
        path + QStringLiteral(".unreadable-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = stem;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = stem + QStringLiteral(" (%1)").arg(n);
    QFile file(path);
    const bool renamed = rename ? rename(path, target) : file.rename(target);
    if (!renamed) {
        result.error = QStringLiteral("Cannot set aside %1: %2")
                           .arg(path, rename ? QStringLiteral("rename refused") : file.errorString());
        qWarning().noquote() << "[SetAside]" << result.error;
        return result;
    }
    result.moved = true;
    result.path = target;
    qWarning().noquote() << "[SetAside] Set aside unreadable" << path << "as" << target;
    return result;
}

} // namespace kv
