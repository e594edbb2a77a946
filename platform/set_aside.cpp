#include "set_aside.h"

#include "clock.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace kv {

namespace {

/// The free name "<path>.unreadable-<yyyyMMdd-HHmmss>" (with " (2)", " (3)", … when taken).
QString setAsideName(const QString& path) {
    const QString stem = path + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = stem;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = stem + QStringLiteral(" (%1)").arg(n);
    return target;
}

SetAsideResult setAside(const QString& path, bool folderToo,
                        const std::function<bool(const QString& from, const QString& to)>& rename) {
    SetAsideResult result;
    const QFileInfo info(path);
    if (!info.exists() || (info.isDir() && !folderToo)) return result;
    const QString target = setAsideName(path);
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

SetAsideResult keepAside(const QString& path) {
    SetAsideResult result;
    const QFileInfo info(path);
    if (!info.isFile()) return result;
    const QString target = setAsideName(path);
#ifdef Q_OS_UNIX
    // A second link to a symbolic link names the file the write-back replaces: its content is copied.
    bool kept = !info.isSymLink() &&
                ::link(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0;
#else
    bool kept = false;
#endif
    QString error;
    if (!kept) {
        QFile file(path);
        kept = file.copy(target);
        if (!kept) error = file.errorString();
    }
    if (!kept) {
        result.error = QStringLiteral("Cannot keep %1 aside: %2").arg(path, error);
        qWarning().noquote() << "[SetAside]" << result.error;
        return result;
    }
    result.moved = true;
    result.path = target;
    qWarning().noquote() << "[SetAside] Kept unreadable" << path << "as" << target;
    return result;
}

} // namespace kv
