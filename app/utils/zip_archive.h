#pragma once

// ZIP archives through the ZIP library, which lives in a module of its own (data/zip_archive.so,
// app/modules/zip_archive.cpp) loaded on first use: the library and the cipher library it brings
// are not loaded while the program starts. Both sides are built together, so C++ types cross.

#include <QByteArray>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

namespace kv::zip {

/// An archive opened for reading. Entries are numbered from 0.
class Reader {
public:
    virtual ~Reader() = default;
    /// The number of entries, or -1 with `error`.
    virtual qint64 count(QString* error) = 0;
    /// The entry's name (UTF-8, as stored) and its size as the central directory declares it; false
    /// with `error` when it cannot be read or lacks either.
    virtual bool stat(qint64 index, QByteArray* name, quint64* size, QString* error) = 0;
    /// The entry's content, uncompressed, which must be exactly `size` bytes (its declared size).
    /// False with `error` on a damaged entry: a checksum that does not match, or more or fewer
    /// bytes than `size` (never more than `size` + 1 are unpacked).
    virtual bool read(qint64 index, quint64 size, QByteArray* content, QString* error) = 0;
};

/// The module's functions.
struct Functions {
    /// Opens `bytes` (kept alive by the caller while the reader lives), checking the archive's
    /// consistency; null with `error` when it is no readable archive.
    std::unique_ptr<Reader> (*open)(const QByteArray& bytes, QString* error);
    /// An archive of `entries` (UTF-8 name, content) in their order, each deflated at level 6,
    /// with Unix mode 0644 and `mtime` (seconds since the epoch); empty when it cannot be built.
    QByteArray (*write)(const std::vector<std::pair<QByteArray, QByteArray>>& entries, qint64 mtime);
};

/// The module, loaded once from the program's data folder; null with `error` when it cannot be
/// loaded.
const Functions* module(QString* error);

} // namespace kv::zip

/// The module's entry point: answers its functions.
using KvZipArchiveEntry = const kv::zip::Functions* (*)();
#define KV_ZIP_ARCHIVE_ENTRY_SYMBOL "kv_zip_archive"
