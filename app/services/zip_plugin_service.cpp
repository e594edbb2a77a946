#include "zip_plugin_service.h"

#include "platform/atomic_write.h"

#include "platform/worker.h"
#include "utils/zip_archive.h"

#include <QDebug>
#include <QDir>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kv {

namespace {

class ExtractError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The package is sound, but the disk did not take it: `error` is the system's reason.
class WriteError : public std::runtime_error {
public:
    WriteError(const QString& message, int error) : std::runtime_error(message.toStdString()), error(error) {}
    int error;
};

[[noreturn]] void fail(const QString& message) {
    throw ExtractError(message.toStdString());
}

/// A failed write, mkdir or rename of the package's files: `error` is the errno the failed call
/// left (read at once, before anything else can change it).
[[noreturn]] void failWrite(const QString& message, int error) {
    throw WriteError(message + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)),
                     error ? error : EIO);
}

/// Creates `path` and its missing parents; throws `WriteError` when that fails.
void makeFolder(const QString& path) {
    errno = 0;
    if (!QDir().mkpath(path)) failWrite(QStringLiteral("Cannot create ") + path, errno);
}

/// The entry's path segments below the plugin folder ("." and ".." resolved), or none when the
/// name is absolute, carries a drive colon or climbs out.
std::optional<QStringList> entrySegments(QString name) {
    name.replace(u'\\', u'/');
    if (name.startsWith(u'/') || name.contains(u':') || name.contains(QChar(0))) return std::nullopt;
    QStringList kept;
    for (const QString& part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            if (kept.isEmpty()) return std::nullopt;
            kept.removeLast();
            continue;
        }
        kept.append(part);
    }
    return kept;
}

std::unique_ptr<zip::Reader> openArchive(const QByteArray& bytes) {
    // Less than an end-of-archive record is no archive (the ZIP library reads an empty buffer as a
    // new, empty archive).
    if (bytes.size() < 22) fail(QStringLiteral("Not a ZIP archive"));
    QString error;
    const zip::Functions* zipModule = zip::module(&error);
    if (!zipModule) fail(QStringLiteral("ZIP support unavailable: ") + error);
    std::unique_ptr<zip::Reader> archive = zipModule->open(bytes, &error);
    if (!archive) fail(error);
    return archive;
}

/// The entry's content; a damaged entry (its checksum, or a length other than `size`) fails the
/// whole package.
QByteArray readEntry(zip::Reader& archive, qint64 index, quint64 size, const QString& name) {
    QByteArray content;
    QString error;
    if (!archive.read(index, size, &content, &error))
        fail(QStringLiteral("Damaged entry ") + name + QStringLiteral(": ") + error);
    return content;
}

#ifdef Q_OS_LINUX
/// Writes `content` over `target` atomically: a temporary file beside it, renamed over it. The
/// package's files reach the disk together at its end (`syncFolder`), not with a flush each, which
/// made a package of a few thousand files take seconds.
void writeReplacing(const QString& target, const QByteArray& content, const ZipPluginService::FileWriter& writer) {
    QTemporaryFile part(target + QStringLiteral(".part-XXXXXX"));
    errno = 0;
    if (!part.open()) failWrite(QStringLiteral("Cannot write ") + target, errno);
    if (const int error = writer(part.handle(), content))
        failWrite(QStringLiteral("Cannot write ") + target, error);
    part.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    if (std::rename(QFile::encodeName(part.fileName()).constData(), QFile::encodeName(target).constData()) !=
        0)
        failWrite(QStringLiteral("Cannot write ") + target, errno);
    part.setAutoRemove(false);
}

/// Puts everything written below `folder` on the disk.
void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::syncfs(fd) == 0;
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (!synced) failWrite(QStringLiteral("Cannot write ") + folder, error);
}
#else
void writeReplacing(const QString& target, const QByteArray& content, const ZipPluginService::FileWriter&) {
    QSaveFile out(target);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit())
        failWrite(QStringLiteral("Cannot write ") + target + QStringLiteral(": ") + out.errorString(), EIO);
}

void syncFolder(const QString&) {}
#endif

QString extract(const QString& pluginId, const QByteArray& bytes, const ZipPluginService::FileWriter& writer) {
    if (bytes.size() > ZipPluginService::kMaxPackageBytes) fail(QStringLiteral("Package too large"));
    const auto archive = openArchive(bytes);
    QString error;
    const qint64 count = archive->count(&error);
    if (count < 0 || count > ZipPluginService::kMaxEntries) fail(QStringLiteral("Too many entries"));

    // Sizes as the central directory declares them; an entry is never unpacked past its size.
    struct Stat {
        QByteArray name;
        quint64 size = 0;
    };
    QList<Stat> stats;
    qint64 total = 0;
    for (qint64 i = 0; i < count; ++i) {
        Stat st;
        if (!archive->stat(i, &st.name, &st.size, &error)) fail(error);
        total += qint64(std::min<quint64>(st.size, quint64(ZipPluginService::kMaxUnpackedBytes) + 1));
        if (total > ZipPluginService::kMaxUnpackedBytes) fail(QStringLiteral("Package too large unpacked"));
        stats.append(st);
    }

    const auto folder = ZipPluginService::pluginFolder(pluginId);
    if (!folder) fail(QStringLiteral("Invalid plugin id: ") + pluginId);

    // Every name is judged before anything is written: a refused package leaves no trace.
    struct Planned {
        QString relative; ///< below the plugin folder, "/" separated; empty for the folder itself
        bool isFolder = false;
    };
    QList<Planned> plan;
    QSet<QString> files;
    for (const Stat& st : stats) {
        const QString name = QString::fromUtf8(st.name);
        const auto segments = entrySegments(name);
        if (!segments) fail(QStringLiteral("Entry outside the plugin folder: ") + name);
        const bool isFolder = name.endsWith(u'/') || name.endsWith(u'\\');
        if (!isFolder && segments->isEmpty()) fail(QStringLiteral("Entry without a name: ") + name);
        Planned entry{segments->join(u'/'), isFolder};
        if (!isFolder) {
            if (files.contains(entry.relative)) fail(QStringLiteral("Duplicate entry: ") + name);
            files.insert(entry.relative);
        }
        plan.append(std::move(entry));
    }

    // The package is unpacked into a hidden folder beside the plugin's and moved into place only
    // when every entry is on the disk, so a damaged package changes nothing that was installed.
    const QString root = ZipPluginService::pluginsRoot();
    const bool rootExisted = QFileInfo(root).isDir();
    makeFolder(root);
    auto dropRoot = qScopeGuard([&] {
        if (!rootExisted) QDir().rmdir(root); // only when it stayed empty
    });
    QTemporaryDir staging(root + QStringLiteral("/.") + pluginId + QStringLiteral(".part-XXXXXX"));
    if (!staging.isValid()) {
        const int error = errno;
        failWrite(QStringLiteral("Cannot create ") + staging.path() + QStringLiteral(" (") + staging.errorString() +
                      u')',
                  error);
    }
    for (qint64 i = 0; i < count; ++i) {
        const Planned& entry = plan[i];
        const QString target =
            entry.relative.isEmpty() ? staging.path() : staging.path() + u'/' + entry.relative;
        if (entry.isFolder) {
            makeFolder(target);
            continue;
        }
        // A symbolic link's entry holds the link's text: it is written as a plain file with that
        // content, never as a link.
        const QString name = QString::fromUtf8(stats[i].name);
        const QByteArray content = readEntry(*archive, i, stats[i].size, name);
        makeFolder(QFileInfo(target).absolutePath());
        writeReplacing(target, content, writer);
    }
    syncFolder(staging.path());

    const auto move = [](const QString& from, const QString& to) {
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
            failWrite(QStringLiteral("Cannot move ") + from + QStringLiteral(" to ") + to, errno);
    };
    if (!QFileInfo::exists(*folder) && !QFileInfo(*folder).isSymLink()) {
        QFile::setPermissions(staging.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                  QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther);
        move(staging.path(), *folder);
        staging.setAutoRemove(false);
    } else {
        // An update: the package's files replace those of the same names; the others stay.
        for (const Planned& entry : plan) {
            if (entry.relative.isEmpty()) continue;
            const QString target = *folder + u'/' + entry.relative;
            if (entry.isFolder) {
                makeFolder(target);
                continue;
            }
            makeFolder(QFileInfo(target).absolutePath());
            move(staging.path() + u'/' + entry.relative, target);
        }
    }
    dropRoot.dismiss();
    return *folder;
}

} // namespace

QString ZipPluginService::pluginsRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/plugins");
}

std::optional<QString> ZipPluginService::pluginFolder(const QString& pluginId) {
    if (pluginId.isEmpty() || pluginId == QLatin1String(".") || pluginId == QLatin1String("..") ||
        pluginId.contains(u'/') || pluginId.contains(u'\\') || pluginId.contains(u':') ||
        pluginId.contains(QChar(0)))
        return std::nullopt;
    return pluginsRoot() + u'/' + pluginId;
}

int ZipPluginService::writeToDisk(int fd, const QByteArray& bytes) {
#ifdef Q_OS_LINUX
    return writeAllToFile(fd, bytes);
#else
    Q_UNUSED(fd);
    Q_UNUSED(bytes);
    return 0;
#endif
}

ZipPluginService::Unpacking ZipPluginService::unpackNow(const QString& pluginId, const QByteArray& bytes,
                                                        const FileWriter& writer) {
    try {
        QString folder = extract(pluginId, bytes, writer ? writer : FileWriter(&ZipPluginService::writeToDisk));
        qDebug().noquote() << "[ZipPluginService] Successfully extracted" << pluginId << "to" << folder;
        return {folder, 0};
    } catch (const WriteError& e) {
        qDebug().noquote() << "[ZipPluginService] Error writing the package:" << QString::fromUtf8(e.what());
        return {std::nullopt, e.error};
    } catch (const std::exception& e) {
        qDebug().noquote() << "[ZipPluginService] Error extracting zip:" << QString::fromUtf8(e.what());
        return {};
    }
}

std::optional<QString> ZipPluginService::extractNow(const QString& pluginId, const QByteArray& bytes) {
    return unpackNow(pluginId, bytes).folder;
}

QCoro::Task<ZipPluginService::Unpacking> ZipPluginService::unpack(QString pluginId, QByteArray bytes) const {
    auto work = runOnWorker([pluginId, bytes, writer = m_writer] { return unpackNow(pluginId, bytes, writer); });
    co_return co_await std::move(work);
}

QCoro::Task<std::optional<QString>> ZipPluginService::extractZipToLocalSandbox(QString pluginId,
                                                                               QByteArray bytes) const {
    auto work = unpack(std::move(pluginId), std::move(bytes));
    const Unpacking unpacked = co_await std::move(work);
    co_return unpacked.folder;
}

} // namespace kv
