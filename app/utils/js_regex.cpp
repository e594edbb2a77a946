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
        if (c == u'\\' && i + 1 < p.size()) {
            const QChar n = p.at(++i);
            if (n == u's') {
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

QRegularExpression regex(const QString& jsPattern, QRegularExpression::PatternOptions options) {
    QRegularExpression re(translatePattern(jsPattern), options);
    re.optimize();
    return re;
}

} // namespace kv::js
