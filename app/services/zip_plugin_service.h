#pragma once

#include "platform/provider_container.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

/// Unpacks plugin packages (ZIP archives) into a folder per plugin: the documents folder,
/// "/plugins/", the plugin id. It only writes files; nothing reads or runs what a package holds.
/// Package ids and entry names are judged with "/" and "\" as separators, so nothing is written
/// outside the plugin's folder.
class ZipPluginService {
public:
    /// Writes `bytes` to the open file `fd`; the system's error number of a failed write, 0 when
    /// all of them went.
    using FileWriter = std::function<int(int fd, const QByteArray& bytes)>;
    /// The writer of the disk.
    static int writeToDisk(int fd, const QByteArray& bytes);

    /// What became of a package: its folder, or why it is not there. A package that was sound
    /// but could not be written names the system's reason (`writeError`, an error number, e.g.
    /// ENOSPC for a full disk); 0 for a damaged or unsafe package.
    struct Unpacking {
        std::optional<QString> folder;
        int writeError = 0;
    };

    /// Files are written with `writer` (none: `writeToDisk`).
    explicit ZipPluginService(FileWriter writer = {}) : m_writer(std::move(writer)) {}

    /// Limits of one package: a larger one fails like a damaged archive.
    static constexpr qint64 kMaxPackageBytes = 64LL * 1024 * 1024;
    static constexpr qint64 kMaxUnpackedBytes = 256LL * 1024 * 1024;
    static constexpr qint64 kMaxEntries = 10000;

    /// The folder "plugins" of the documents folder, as the platform gives it now.
    static QString pluginsRoot();
    /// The folder of plugin `pluginId`, or none when the id does not name exactly one folder
    /// inside `pluginsRoot()` (empty, ".", "..", a separator or a drive colon).
    static std::optional<QString> pluginFolder(const QString& pluginId);

    /// Unpacks `bytes` into the plugin's folder on a worker, entries in archive order, each file
    /// through a save file. Answers the folder, or none on any failure (logged, never thrown).
    /// Files written before a failure stay; an existing folder is not emptied.
    QCoro::Task<std::optional<QString>> extractZipToLocalSandbox(QString pluginId, QByteArray bytes) const;
    /// The same, saying why a package is not unpacked.
    QCoro::Task<Unpacking> unpack(QString pluginId, QByteArray bytes) const;

    /// The same work on the calling thread.
    static std::optional<QString> extractNow(const QString& pluginId, const QByteArray& bytes);
    static Unpacking unpackNow(const QString& pluginId, const QByteArray& bytes, const FileWriter& writer = {});

private:
    FileWriter m_writer;
};

inline const Provider<ZipPluginService> zipPluginServiceProvider{
    "zipPluginServiceProvider", [](Ref&) { return std::make_unique<ZipPluginService>(); }};

} // namespace kv
