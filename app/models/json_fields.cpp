/*
 * Carries JSON text between UTF-8 and Qt strings without losing UTF-16 halves that have no
 * partner. Incoming text goes through `parse`, which checks the nesting depth, swaps such escapes
 * for reserved code points and then calls the library. `restoreSurrogatesIn` and
 * `protectSurrogatesIn` convert single strings between the two forms, and `dump` turns the code
 * points back into escapes once the library has printed the text. `appendProtected` fixes the byte
 * pattern that `restoreLoneSurrogates` looks for, so the two must change together.
 */
#include "json_fields.h"

#include "json_parse.h"
#include "platform/json_depth.h"

#include <cstring>
#include <string>

namespace kv::json {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// The code unit of a "\\uXXXX" escape starting at `p` (the backslash), or -1.
int escapedUnit(std::string_view text, size_t p) {
    // The length test also covers a `p` at the end of the text, so the caller may probe for a
    // second half right behind the first.
    if (p + 6 > text.size() || text[p] != '\\' || text[p + 1] != 'u') return -1;
    int v = 0;
    for (size_t i = p + 2; i < p + 6; ++i) {
        const int h = hexValue(text[i]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

void appendProtected(std::string& out, int unit) {
    // 0xD83D becomes U+10F83D, written as F4 8F A0 BD. All 2048 halves share F4 8F and have a
    // third byte of at least A0.
    const char32_t cp = kLoneSurrogateBase + char32_t(unit - 0xD800);
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
}

} // namespace

std::optional<std::string> protectLoneSurrogates(std::string_view text) {
    std::optional<std::string> out;
    size_t copied = 0;
    size_t p = text.find('\\');
    while (p != std::string_view::npos) {
        size_t next = p + 2; // past an ordinary escape
        const int unit = escapedUnit(text, p);
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            next = p + 6;
            bool lone = true;
            if (unit <= 0xDBFF) {
                const int low = escapedUnit(text, p + 6);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    lone = false;
                    next = p + 12;
                }
            }
            if (lone) {
                if (!out) {
                    out.emplace();
                    out->reserve(text.size());
                }
                out->append(text.substr(copied, p - copied));
                appendProtected(*out, unit);
                copied = next;
            }
        }
        p = next < text.size() ? text.find('\\', next) : std::string_view::npos;
    }
    if (out) out->append(text.substr(copied));
    return out;
}

void restoreLoneSurrogates(std::string& text) {
    if (!hasProtectedSurrogate(text)) return;
    std::string out;
    out.reserve(text.size() + 16);
    size_t copied = 0;
    for (size_t i = text.find('\xF4'); i != std::string::npos && i + 3 < text.size();
         i = text.find('\xF4', i + 1)) {
        const auto b1 = static_cast<unsigned char>(text[i + 1]);
        const auto b2 = static_cast<unsigned char>(text[i + 2]);
        const auto b3 = static_cast<unsigned char>(text[i + 3]);
        if (b1 != 0x8F || b2 < 0xA0) continue;
        const char32_t cp = (char32_t(0x04) << 18) | (char32_t(b1 & 0x3F) << 12) |
                            (char32_t(b2 & 0x3F) << 6) | char32_t(b3 & 0x3F);
        const unsigned unit = unsigned(cp - kLoneSurrogateBase) + 0xD800;
        out.append(text, copied, i - copied);
        static const char* digits = "0123456789abcdef";
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out.push_back(digits[(unit >> shift) & 0xF]);
        copied = i + 4;
        i += 3;
    }
    out.append(text, copied, std::string::npos);
    text = std::move(out);
}

QString restoreSurrogatesIn(QString s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            const char32_t cp = QChar::surrogateToUcs4(c, s.at(i + 1));
            // In UTF-16 a reserved code point is itself a surrogate pair, so U+10F83D arrives as
            // two units and leaves as the single half 0xD83D.
            if (cp >= kLoneSurrogateBase) {
                out.append(QChar(char16_t(0xD800 + (cp - kLoneSurrogateBase))));
            } else {
                out.append(c);
                out.append(s.at(i + 1));
            }
            ++i;
            continue;
        }
        out.append(c);
    }
    return out;
}

std::string protectSurrogatesIn(const QString& s) {
    std::string out;
    out.reserve(size_t(s.size()) * 3);
    qsizetype runStart = 0;
    const auto flush = [&](qsizetype end) {
        if (end > runStart) out += s.mid(runStart, end - runStart).toStdString();
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (!c.isSurrogate()) continue;
        // Proper pairs stay inside the run, because `toStdString` must see both halves to encode
        // them as one character.
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        flush(i);
        appendProtected(out, c.unicode());
        runStart = i + 1;
    }
    flush(s.size());
    return out;
}

TooDeepError::TooDeepError(std::size_t byte)
    : Json::exception(0, ("JSON nested deeper than " + std::to_string(kJsonMaxDepth) + " levels at byte " +
                          std::to_string(byte))
                             .c_str()) {}

Json parse(std::string_view text) {
    if (const auto at = jsonTooDeepAt(text)) throw TooDeepError(*at);
    if (const auto protectedText = protectLoneSurrogates(text))
        return Json::parse(protectedText->begin(), protectedText->end());
    return Json::parse(text.begin(), text.end());
}

// Syntax errors, excessive depth and failed allocations all derive from `std::exception` and end
// in the same discarded value, so the caller cannot tell them apart.
Json tryParse(std::string_view text) noexcept {
    try {
        return parse(text);
    } catch (const std::exception&) {
        return Json(Json::value_t::discarded);
    }
}

std::string dump(const Json& value) {
    std::string out = value.dump();
    // The library writes non-ASCII characters as raw UTF-8 by default, which leaves the reserved
    // bytes for this step to find.
    restoreLoneSurrogates(out);
    return out;
}

} // namespace kv::json
