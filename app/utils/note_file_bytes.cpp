/*
 * Encodes a note's text for writing; it reads the first three bytes of the existing file, so it
 * must run before that file is overwritten.
 */
#include "utils/note_file_bytes.h"

#include <QFile>

namespace kv {

QByteArray noteFileBytes(const QString& path, const QString& text) {
    static const QByteArray kMark("\xEF\xBB\xBF");
    QByteArray bytes = text.toUtf8();
    if (bytes.startsWith(kMark)) return bytes;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.read(kMark.size()) == kMark) bytes.prepend(kMark);
    return bytes;
}

} // namespace kv
