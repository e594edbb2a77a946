#include "zip_plugin_service.h"

#include "platform/worker.h"

#include <QDebug>
#include <QDir>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QStandardPaths>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <zip.h>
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

struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

QString zipErrorText(zip_error_t* error) {
    return QString::fromUtf8(zip_error_strerror(error));
}

std::unique_ptr<zip_t, ArchiveCloser> openArchive(const QByteArray& bytes) {
    // Less than an end-of-archive record is no archive (libzip reads an empty buffer as a new,
    // empty archive).
    if (bytes.size() < 22) fail(QStringLiteral("Not a ZIP archive"));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source) {
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        fail(text);
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
        zip_source_free(source);
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        fail(text);
    }
    zip_error_fini(&error);
    return std::unique_ptr<zip_t, ArchiveCloser>(archive);
}

QByteArray readEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t size, const QString& name) {
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, index, 0));
    if (!file) fail(name + QStringLiteral(": ") + QString::fromUtf8(zip_strerror(archive)));
    QByteArray content(qsizetype(size), Qt::Uninitialized);
    zip_uint64_t done = 0;
    while (done < size) {
        const zip_int64_t n = zip_fread(file.get(), content.data() + done, size - done);
        if (n < 0) fail(name + QStringLiteral(": ") + QString::fromUtf8(zip_file_strerror(file.get())));
        if (n == 0) break;
        done += zip_uint64_t(n);
    }
    if (done != size) fail(name + QStringLiteral(": entry shorter than declared"));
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
    if (std::rename(QFile::encodeName(part.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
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
    if (!synced) fail(QStringLiteral("Cannot write ") + folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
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
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || count > ZipPluginService::kMaxEntries) fail(QStringLiteral("Too many entries"));

    // Sizes as the central directory declares them; an entry is never read past its size.
    QList<zip_stat_t> stats;
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE))
            fail(QString::fromUtf8(zip_strerror(archive.get())));
        total += qint64(std::min<zip_uint64_t>(st.size, zip_uint64_t(ZipPluginService::kMaxUnpackedBytes) + 1));
        if (total > ZipPluginService::kMaxUnpackedBytes) fail(QStringLiteral("Package too large unpacked"));
        stats.append(st);
    }

    const auto folder = ZipPluginService::pluginFolder(pluginId);
    if (!folder) fail(QStringLiteral("Invalid plugin id: ") + pluginId);
    if (!QDir().mkpath(*folder)) fail(QStringLiteral("Cannot create ") + *folder);

    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_stat_t& st = stats[i];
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
        const QByteArray content = readEntry(archive.get(), zip_uint64_t(i), st.size, name);
        if (!QDir().mkpath(QFileInfo(target).absolutePath())) fail(QStringLiteral("Cannot create folder for ") + target);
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
