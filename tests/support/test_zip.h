#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace kv::test {

/// One entry of a ZIP archive made for a test.
struct ZipEntry {
    QString name;
    QByteArray content{};
    /// A folder entry (the name gets a trailing "/").
    bool folder = false;
    /// Marked as a symbolic link (Unix mode in the external attributes); `content` is its target.
    bool symlink = false;
};

/// A ZIP archive of `entries` in order, names stored exactly as given, contents deflated.
QByteArray makeZip(const QList<ZipEntry>& entries);

} // namespace kv::test
