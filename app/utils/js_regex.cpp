/*
 * Runs patterns written in JavaScript syntax on QRegularExpression. The pattern is translated
 * once, when the Regex is built, and each search runs on a subject made valid for the engine. That
 * subject has the same length as the original, so the positions found in it are used to cut
 * results out of the original text.
 */
#include "js_regex.h"

#include "js_text.h"

namespace kv::js {

namespace {

bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

QString translatePattern(const QString& p) {
    const QString body = QString::fromUtf16(kSpaceClassBody);
    QString out;
    out.reserve(p.size() * 2);
    bool inClass = false;
    for (qsizetype i = 0; i < p.size(); ++i) {
        const QChar c = p.at(i);
        // An escape is consumed as a pair, so `\]` does not end a class and `\$` stays a plain
        // dollar sign. A backslash at the very end is copied as it is.
        if (c == u'\\' && i + 1 < p.size()) {
            const QChar n = p.at(++i);
            if (n == u's') {
                // The body has no brackets of its own, so it can join a class that is already
                // open.
                out += inClass ? body : (u'[' + body + u']');
            } else if (n == u'd') {
                out += inClass ? QStringLiteral("0-9") : QStringLiteral("[0-9]");
            } else if (n == u'u' && i + 4 < p.size() && isHexDigit(p.at(i + 1)) && isHexDigit(p.at(i + 2)) &&
                       isHexDigit(p.at(i + 3)) && isHexDigit(p.at(i + 4))) {
                out += QStringLiteral("\\x{") + p.mid(i + 1, 4) + u'}';
                i += 4;
            } else {
                out += c, out += n;
            }
            continue;
        }
        if (inClass) {
            if (c == u']') inClass = false;
        } else if (c == u'[') {
            inClass = true;
        } else if (c == u'$') {
            // In PCRE a plain `$` would also match before a line feed at the end of the text.
            // Inside a class `$` and `.` are ordinary characters and stay unchanged.
            out += QStringLiteral("\\z");
            continue;
        } else if (c == u'.') {
            out += QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]");
            continue;
        }
        out += c;
    }
    return out;
}

// The engine refuses text with unpaired surrogates, so each is replaced by U+FFFD, one unit for
// one unit, and no position moves. A copy is made only when the first one is found.
QString matchableSubject(const QString& subject) {
    const char16_t* d = reinterpret_cast<const char16_t*>(subject.constData());
    const qsizetype n = subject.size();
    QString copy;
    char16_t* out = nullptr;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = d[i];
        if (!QChar::isSurrogate(c)) continue;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(d[i + 1])) {
            ++i;
            continue;
        }
        if (!out) {
            copy = subject;
            out = reinterpret_cast<char16_t*>(copy.data());
        }
        out[i] = 0xFFFD;
    }
    return out ? copy : subject;
}

QString RegexMatch::captured(int n) const {
    // Negative when the group took no part in the match.
    const qsizetype start = m_match.capturedStart(n);
    if (start < 0) return {};
    return m_subject.mid(start, m_match.capturedLength(n));
}

QStringView RegexMatch::capturedView(int n) const {
    const qsizetype start = m_match.capturedStart(n);
    if (start < 0) return {};
    return QStringView(m_subject).mid(start, m_match.capturedLength(n));
}

Regex::Regex(const QString& jsPattern, QRegularExpression::PatternOptions options)
    : m_re(translatePattern(jsPattern), options) {
    // Compiles the pattern now instead of at its first uses.
    m_re.optimize();
}

RegexMatch Regex::match(const QString& subject, qsizetype offset) const {
    return RegexMatch(m_re.match(matchableSubject(subject), offset), subject);
}

RegexMatchIterator Regex::globalMatch(const QString& subject) const {
    return RegexMatchIterator(m_re.globalMatch(matchableSubject(subject)), subject);
}

// `after` is inserted literally, without group references. Replacing `\d` by `#` in "a1b2" adds
// "a#" and then "b#", with `last` at 2 and then 4, and an empty rest.
QString Regex::replace(const QString& subject, const QString& after) const {
    QString out;
    qsizetype last = 0;
    bool any = false;
    for (auto it = m_re.globalMatch(matchableSubject(subject)); it.hasNext();) {
        const auto m = it.next();
        out += QStringView(subject).mid(last, m.capturedStart() - last);
        out += after;
        last = m.capturedEnd();
        any = true;
    }
    if (!any) return subject;
    out += QStringView(subject).mid(last);
    return out;
}

Regex regex(const QString& jsPattern, QRegularExpression::PatternOptions options) {
    return Regex(jsPattern, options);
}

} // namespace kv::js
