#include "atomic_write.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QSaveFile>
#else
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kv {

bool AtomicWriteResult::isDiskFullError(int error) {
#ifdef Q_OS_WIN
    Q_UNUSED(error);
    return false;
#else
    return error == ENOSPC
#ifdef EDQUOT
           || error == EDQUOT
#endif
        ;
#endif
}

namespace {

/// The file a write of `path` replaces: the end of a chain of links, as given when it is none.
QString finalTarget(const QString& path) {
    QFileInfo info(path);
    if (!info.isSymLink()) return path;
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

} // namespace

#ifdef Q_OS_WIN

AtomicWriteResult writeFileAtomically(const QString& path, QByteArrayView bytes, std::optional<unsigned>) {
    // Unbuffered, so that a failed write is seen at the write and not lost at the commit.
    QSaveFile file(finalTarget(path));
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
        file.write(bytes.data(), bytes.size()) == bytes.size() && file.flush() && file.commit())
        return {};
    file.cancelWriting();
    const QString why = file.errorString();
    return {-1, QStringLiteral("Cannot write %1: %2")
                    .arg(path, why.isEmpty() ? QStringLiteral("unknown error") : why)};
}

bool isAtomicWriteTempName(QStringView, QString*) {
    return false;
}

QString atomicWriteTempName(const QString& path) {
    return path + QStringLiteral(".tmp");
}

#else

namespace {

AtomicWriteResult failure(const char* step, const QString& path, int error) {
    return {error, QStringLiteral("Cannot write %1 (%2): %3")
                       .arg(path, QLatin1String(step), QString::fromLocal8Bit(std::strerror(error)))};
}

} // namespace

int writeAllToFile(int fd, QByteArrayView bytes) {
    const char* data = bytes.data();
    qint64 size = bytes.size();
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min<qint64>(size, qint64(1) << 30)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        data += n;
        size -= n;
    }
    return 0;
}

namespace {

// The new file's name is the real one followed by this mark, 16 random hexadecimal digits and
// this end. Nothing else names a file so; the sweep at start removes only names of this form.
constexpr QLatin1StringView kTempMark(".~kv");
constexpr QLatin1StringView kTempEnd(".tmp");
constexpr qsizetype kTempDigits = 16;

/// The longest name, in bytes, that the file system of `folder` takes.
qsizetype nameLimitOf(const QString& folder) {
    const long limit = ::pathconf(
        QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? qsizetype(limit) : 255;
}

/// `name` cut so that it and `room` more bytes fit a name of `limit` bytes: the end of its base
/// goes, whole characters at a time, and its extension stays.
QString shortenedToFit(const QString& name, qsizetype room, qsizetype limit) {
    const qsizetype bytes = QFile::encodeName(name).size();
    if (bytes + room <= limit) return name;
    constexpr qsizetype kLongestExtension = 16;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 && name.size() - dot <= kLongestExtension ? name.mid(dot) : QString();
    const qsizetype keep = limit - room - QFile::encodeName(extension).size();
    QString base;
    qsizetype used = 0;
    const QStringView whole = QStringView(name).left(name.size() - extension.size());
    for (qsizetype i = 0; i < whole.size();) {
        const qsizetype step = whole.at(i).isHighSurrogate() && i + 1 < whole.size() ? 2 : 1;
        const qsizetype size = QFile::encodeName(whole.mid(i, step).toString()).size();
        if (used + size > keep) break;
        base += whole.mid(i, step);
        used += size;
        i += step;
    }
    return base + extension;
}

} // namespace

QString atomicWriteTempName(const QString& path) {
    const QString digits =
        QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), int(kTempDigits), 16, QLatin1Char('0'));
    const QString suffix = kTempMark + digits + kTempEnd;
    // A name near the file system's limit has no room for the mark: the new file takes a shorter
    // form of it, still in the same folder, so that the rename stays on one file system.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    const qsizetype room = QFile::encodeName(suffix).size();
    constexpr qsizetype kNameEveryFileSystemTakes = 143;
    if (QFile::encodeName(name).size() + room <= kNameEveryFileSystemTakes) return path + suffix;
    return folder + shortenedToFit(name, room, nameLimitOf(folder)) + suffix;
}

bool isAtomicWriteTempName(QStringView fileName, QString* realName) {
    constexpr qsizetype kSuffix = kTempMark.size() + kTempDigits + kTempEnd.size();
    if (fileName.size() <= kSuffix || !fileName.endsWith(kTempEnd)) return false;
    const qsizetype mark = fileName.size() - kSuffix;
    if (fileName.mid(mark, kTempMark.size()) != kTempMark) return false;
    for (const QChar c : fileName.mid(mark + kTempMark.size(), kTempDigits))
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    if (realName) *realName = fileName.left(mark).toString();
    return true;
}

AtomicWriteResult writeFileAtomically(const QString& path, QByteArrayView bytes,
                                      std::optional<unsigned> newFilePermissions) {
    const QString target = finalTarget(path);
    const QByteArray targetName = QFile::encodeName(target);
    if (target.contains(QChar(0))) return failure("name", path, EINVAL);

    struct stat old {};
    const bool exists = ::stat(targetName.constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return failure("open", path, EISDIR);
    // A file the user may not write is not replaced behind their back, as its folder would allow.
    if (exists && ::access(targetName.constData(), W_OK) != 0) return failure("open", path, errno);
    const mode_t mode = exists ? (old.st_mode & 07777) : mode_t(newFilePermissions.value_or(0666));

    // The new file sits beside the old one, so that the rename stays on one file system.
    QByteArray tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempName = QFile::encodeName(atomicWriteTempName(target));
        fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) return failure("create", path, errno);
    }
    if (fd < 0) return failure("create", path, EEXIST);

    const auto abandon = [&](const char* step, int error) {
        if (fd >= 0) ::close(fd);
        ::unlink(tempName.constData());
        return failure(step, path, error);
    };
    // The umask may have taken bits the old file had.
    if (exists && ::fchmod(fd, mode) != 0) return abandon("permissions", errno);
    if (const int error = writeAllToFile(fd, bytes)) return abandon("write", error);
    // What the disk took is known only after the sync: a file system may report a full disk here.
    if (::fsync(fd) != 0 && errno != EINVAL) return abandon("sync", errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR) return abandon("close", errno);
    if (::rename(tempName.constData(), targetName.constData()) != 0) return abandon("rename", errno);

    // The rename itself reaches the disk with the folder's entries; a folder that cannot be
    // synced (some file systems) leaves it to the system.
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

#endif

} // namespace kv
