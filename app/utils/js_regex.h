#pragma once

#include <QRegularExpression>
#include <QString>

namespace kv::js {

/// Translates a JavaScript pattern (no flags, no unicode flag) into one QRegularExpression reads the
/// same way: `\s` becomes the explicit JavaScript blank class, `\d` becomes `[0-9]`, an unescaped
/// `$` outside a class becomes `\z` (JavaScript's `$` does not match before a final newline), an
/// unescaped `.` outside a class matches anything but the four line terminators ("\n", "\r",
/// U+2028, U+2029), and `\uXXXX` becomes `\x{XXXX}` (inside classes too).
/// `\b` and `\w` already are ASCII-only without Unicode properties.
QString translatePattern(const QString& jsPattern);

/// A compiled, optimised expression for a JavaScript pattern.
QRegularExpression regex(const QString& jsPattern,
                         QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption);

} // namespace kv::js
