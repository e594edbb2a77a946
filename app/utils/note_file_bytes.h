#pragma once

#include <QByteArray>
#include <QString>

namespace kv {

/// What a note's file holds for `text`: its UTF-8 bytes, led by a byte-order mark when the file
/// now at `path` starts with one. The mark belongs to the file: note texts are read without it
/// (so it never makes two texts differ and the first line reads as it would without it), and a
/// file that had it keeps it when it is written again.
QByteArray noteFileBytes(const QString& path, const QString& text);

} // namespace kv
