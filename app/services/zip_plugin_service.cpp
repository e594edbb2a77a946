#include "zip_plugin_service.h"

#include "platform/worker.h"
#include "utils/zip_archive.h"

#include <QDebug>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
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

[[noreturn]] void fail(const QString& message) {
    throw ExtractError(message.toStdString());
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
void writeReplacing(const QString& target, const QByteArray& content) {
    QTemporaryFile part(target + QStringLiteral(".part-XXXXXX"));
    if (!part.open() || part.write(content) != content.size() || !part.flush())
        fail(QStringLiteral("Cannot write ") + target + QStringLiteral(": ") + part.errorString());
    part.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    if (std::rename(QFile::encodeName(part.fileName()).constData(), QFile::encodeName(target).constData()) !=
        0)
        fail(QStringLiteral("Cannot write ") + target + QStringLiteral(": ") +
             QString::fromLocal8Bit(std::strerror(errno)));
    part.setAutoRemove(false);
}

/// Puts everything written below `folder` on the disk.
void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::syncfs(fd) == 0;
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (!synced)
        fail(QStringLiteral("Cannot write ") + folder + QStringLiteral(": ") +
             QString::fromLocal8Bit(std::strerror(error)));
}
#else
void writeReplacing(const QString& target, const QByteArray& content) {
    QSaveFile out(target);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit())
        fail(QStringLiteral("Cannot write ") + target + QStringLiteral(": ") + out.errorString());
}

void syncFolder(const QString&) {}
#endif

QString extract(const QString& pluginId, const QByteArray& bytes) {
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
    if (!QDir().mkpath(*folder)) fail(QStringLiteral("Cannot create ") + *folder);

    for (qint64 i = 0; i < count; ++i) {
        const Stat& st = stats[i];
        const QString name = QString::fromUtf8(st.name);
        const auto segments = entrySegments(name);
        if (!segments) fail(QStringLiteral("Entry outside the plugin folder: ") + name);
        const QString target = segments->isEmpty() ? *folder : *folder + u'/' + segments->join(u'/');
        const bool isFolder = name.endsWith(u'/') || name.endsWith(u'\\');
        if (isFolder) {
            if (!QDir().mkpath(target)) fail(QStringLiteral("Cannot create ") + target);
            continue;
        }
        if (segments->isEmpty()) fail(QStringLiteral("Entry without a name: ") + name);
        // A symbolic link's entry holds the link's text: it is written as a plain file with that
        // content, never as a link.
        const QByteArray content = readEntry(*archive, i, st.size, name);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            fail(QStringLiteral("Cannot create folder for ") + target);
        writeReplacing(target, content);
    }
    syncFolder(*folder);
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

std::optional<QString> ZipPluginService::extractNow(const QString& pluginId, const QByteArray& bytes) {
    try {
        QString folder = extract(pluginId, bytes);
        qDebug().noquote() << "[ZipPluginService] Successfully extracted" << pluginId << "to" << folder;
        return folder;
    } catch (const std::exception& e) {
        qDebug().noquote() << "[ZipPluginService] Error extracting zip:" << QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> ZipPluginService::extractZipToLocalSandbox(QString pluginId,
                                                                               QByteArray bytes) const {
    auto work = runOnWorker([pluginId, bytes] { return extractNow(pluginId, bytes); });
    co_return co_await std::move(work);
}

} // namespace kv
