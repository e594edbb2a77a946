#pragma once

#include <QString>

namespace kv::js {

/// The body of a character class matching what JavaScript's `\s` matches (ASCII blanks plus
/// U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF), for use in
/// QRegularExpression patterns without Unicode properties.
inline constexpr const char16_t* kSpaceClassBody =
    u"\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    u"\\x{3000}\\x{FEFF}";

/// `[...]` of kSpaceClassBody: JavaScript's `\s`.
inline QString spaceClass() {
    return QStringLiteral("[") + QString::fromUtf16(kSpaceClassBody) + u']';
}

inline bool isSpace(char16_t c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

/// JavaScript's `String.prototype.trim`.
inline QString trim(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isSpace(s.at(b).unicode()))
        ++b;
    while (e > b && isSpace(s.at(e - 1).unicode()))
        --e;
    return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

/// JavaScript's `String.prototype.trimStart`.
inline QString trimLeft(const QString& s) {
    qsizetype b = 0;
    while (b < s.size() && isSpace(s.at(b).unicode()))
        ++b;
    return b == 0 ? s : s.mid(b);
}

/// Whether `s` holds an ASCII digit (what JavaScript's `\d` matches).
inline bool hasAsciiDigit(const QString& s) {
    for (QChar c : s)
        if (c.unicode() >= '0' && c.unicode() <= '9') return true;
    return false;
}

} // namespace kv::js
