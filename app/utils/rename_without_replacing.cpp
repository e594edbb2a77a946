/*
 * Moves a path so that an existing target is reported rather than overwritten. Windows leaves this
 * to one system call; elsewhere the steps go from an exclusive rename (on Linux) through a hard
 * link to a check followed by a plain rename, each tried when the one before is not available. A
 * regular file that has to change file systems goes through copyThenRemove, which creates the
 * target exclusively and deletes the source last.
 */
#include "rename_without_replacing.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QDir>
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kv {

namespace {

using Outcome = RenameResult::Outcome;

RenameResult failed(const QString& why) {
    return {Outcome::failed, why};
}

/// Copies the file `from` into `to`, which must not exist, then removes `from`.
RenameResult copyThenRemove(const QString& from, const QString& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) return failed(in.errorString());
    // NewOnly makes creating the file fail when the target exists. The link test is needed because
    // exists() follows links and is false for one that points nowhere.
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QFileInfo::exists(to) || QFileInfo(to).isSymLink() ? RenameResult{Outcome::targetExists, {}}
                                                                  : failed(out.errorString());
    // Copies up to 1 MiB at a time. After an error the partial target is removed and the source
    // stays. The message is read first, as closing or removing the file can change it.
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (in.error() != QFileDevice::NoError || out.write(chunk) != chunk.size()) {
            const QString why = in.error() != QFileDevice::NoError ? in.errorString() : out.errorString();
            out.close();
            out.remove();
            return failed(why);
        }
    }
    // Writes are buffered, so a full disk may show only here, and that must be known before the
    // source is deleted.
    if (!out.flush()) {
        const QString why = out.errorString();
        out.close();
        out.remove();
        return failed(why);
    }
    out.close();
    in.close();
    if (!QFile::remove(from)) return failed(QStringLiteral("copied, but the original could not be removed"));
    return {Outcome::renamed, {}};
}

} // namespace

RenameResult renameWithoutReplacing(const QString& from, const QString& to) {
    // The system calls end a path at its first NUL and would act on a shorter one.
    if (from.contains(QChar(0)) || to.contains(QChar(0))) return failed(QStringLiteral("a path holds NUL"));
#ifdef Q_OS_WIN
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
    const QString src = QDir::toNativeSeparators(from);
    const QString dst = QDir::toNativeSeparators(to);
    // MOVEFILE_COPY_ALLOWED lets a file move to another volume.
    if (MoveFileExW(reinterpret_cast<LPCWSTR>(src.utf16()), reinterpret_cast<LPCWSTR>(dst.utf16()),
                    MOVEFILE_COPY_ALLOWED))
        return {Outcome::renamed, {}};
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return {Outcome::targetExists, {}};
    return failed(QStringLiteral("error %1").arg(error));
#else
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    const auto errnoText = [] { return QString::fromLocal8Bit(std::strerror(errno)); };
#ifdef Q_OS_LINUX
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return {Outcome::renamed, {}};
    if (errno == EEXIST) return {Outcome::targetExists, {}};
    // A rename cannot cross file systems. Only a regular file is copied; a folder or a link fails.
    if (errno == EXDEV) {
        struct stat st {};
        if (::lstat(src.constData(), &st) == 0 && S_ISREG(st.st_mode)) return copyThenRemove(from, to);
        return failed(errnoText());
    }
    // Only a file system without the flag goes on to the forms below.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return failed(errnoText());
#endif
    struct stat st {};
    if (::lstat(src.constData(), &st) != 0) return failed(errnoText());
    if (!S_ISDIR(st.st_mode)) {
        // A hard link fails when the target exists; the old name then goes.
        if (::link(src.constData(), dst.constData()) == 0) {
            if (::unlink(src.constData()) == 0) return {Outcome::renamed, {}};
            // The message is taken before the next unlink can change errno. That unlink takes the
            // new name back, leaving the file under its old one.
            const QString why = errnoText();
            ::unlink(dst.constData());
            return failed(why);
        }
        if (errno == EEXIST) return {Outcome::targetExists, {}};
        if (errno == EXDEV && S_ISREG(st.st_mode)) return copyThenRemove(from, to);
    }
    // Folders, and file systems without hard links: the check right before the rename.
    struct stat target {};
    // A plain rename would replace an existing file. lstat also finds a link that points nowhere,
    // and only ENOENT shows that the name is free.
    if (::lstat(dst.constData(), &target) == 0) return {Outcome::targetExists, {}};
    if (errno != ENOENT) return failed(errnoText());
    if (::rename(src.constData(), dst.constData()) == 0) return {Outcome::renamed, {}};
    return failed(errnoText());
#endif
}

} // namespace kv
