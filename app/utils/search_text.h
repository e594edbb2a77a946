#pragma once

#include <QString>

namespace kv::search {

/// A text as the searches compare it: composed (Unicode NFC) and in lower case. A name written
/// with a letter and a combining accent (as some file systems and keyboards give it) and the same
/// name typed with the accented letter then have one key.
QString key(const QString& text);

/// Whether the key of `text` contains `queryKey` (a key made with `key`); an empty text never
/// does.
bool contains(const QString& text, const QString& queryKey);

} // namespace kv::search
