#include "set_aside.h"

#include "clock.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kv {

namespace {

SetAsideResult setAside(const QString& path, bool folderToo,
                        const std::function<bool(const QString& from, const QString& to)>& rename) {
    SetAsideResult result;
    const QFileInfo info(path);
    if (!info.exists() || (info.isDir() && !folderToo)) return result;
    const QString stem = path + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = stem;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = stem + QStringLiteral(" (%1)").arg(n);
    QFile file(path);
    const bool renamed = rename         ? rename(path, target)
                         : info.isDir() ? QDir().rename(path, target)
                                        : file.rename(target);
    if (!renamed) {
        result.error =
            QStringLiteral("Cannot set aside %1: %2")
                .arg(path, rename || info.isDir() ? QStringLiteral("rename refused") : file.errorString());
        qWarning().noquote() << "[SetAside]" << result.error;
        return result;
    }
    result.moved = true;
    result.path = target;
    qWarning().noquote() << "[SetAside] Set aside unreadable" << path << "as" << target;
    return result;
}

} // namespace

SetAsideResult setAsideFile(const QString& path,
                            const std::function<bool(const QString& from, const QString& to)>& rename) {
    return setAside(path, false, rename);
}

SetAsideResult setAsideFileOrFolder(const QString& path) {
    return setAside(path, true, {});
}

} // namespace kv
