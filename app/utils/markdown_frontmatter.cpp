/*
 * Splits a note into header properties, header lines the grammar refuses, and body. The parse
 * function folds line ends and hands the lines to the scan, which finds the closing fence and then
 * reads the lines before it one by one, remembering the last key without a value so that later
 * items can join its list. The closing index the scan returns tells the parse where the body
 * starts.
 */
#include "markdown_frontmatter.h"

#include "js_regex.h"
#include "js_text.h"

namespace kv {

namespace {

// JavaScript syntax; js::regex keeps its meaning.
const js::Regex& keyRe() {
    static const js::Regex re = js::regex(QStringLiteral(R"(^[A-Za-z0-9_\-\u4e00-\u9fa5]+$)"));
    return re;
}

const js::Regex& remarkRe() {
    // The blank before "#" is required: "red # note" becomes "red", while "a#b" stays whole.
    static const js::Regex re = js::regex(QStringLiteral(R"(\s+#.*$)"));
    return re;
}

/// Trims, then removes one pair of matching double or single quotes around the rest.
QString stripQuotes(const QString& s) {
    const QString t = js::trim(s);
    if (t.size() >= 2 &&
        ((t.front() == u'"' && t.back() == u'"') || (t.front() == u'\'' && t.back() == u'\'')))
        return t.mid(1, t.size() - 2);
    return t;
}

bool isFence(const QString& line) {
    const QString t = js::trim(line);
    return t == u"---" || t == u"...";
}

bool isEmptyValue(const FrontmatterValue& v) {
    if (const auto* list = std::get_if<QStringList>(&v)) return list->isEmpty();
    return std::get<QString>(v).isEmpty();
}

FrontmatterValue parseValue(const QString& value) {
    if (value.startsWith(u'[') && value.endsWith(u']')) {
        QStringList items;
        const QString inner = js::trim(value.mid(1, value.size() - 2));
        qsizetype from = 0;
        for (qsizetype i = 0; i <= inner.size(); ++i) {
            // The loop runs one step past the end so that the last item is closed without a comma:
            // "a, b" yields its items at i = 1 and i = 4.
            if (i < inner.size() && inner.at(i) != u',' && inner.at(i) != u'，') continue;
            const QString item = stripQuotes(inner.mid(from, i - from));
            if (!item.isEmpty()) items.append(item);
            from = i + 1;
        }
        return items;
    }
    QString text = value;
    const js::RegexMatch m = remarkRe().match(text);
    if (m.hasMatch()) text.remove(m.capturedStart(), m.capturedLength());
    return stripQuotes(text);
}

} // namespace

FrontmatterScan scanMarkdownFrontmatter(const QStringList& lines) {
    FrontmatterScan scan;
    if (lines.size() < 3 || js::trim(lines.front()) != u"---") return scan;
    qsizetype closing = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (isFence(lines.at(i))) {
            closing = i;
            break;
        }
    }
    // Covers both a missing closing fence (-1) and one directly after the first line (1), which
    // leaves nothing to read.
    if (closing < 2) return scan;
    scan.closingLine = closing;

    FrontmatterProperties props;
    QString pendingListKey;
    for (qsizetype i = 1; i < closing; ++i) {
        const QString& line = lines.at(i);
        const QString t = js::trim(line);
        if (t.isEmpty()) continue;
        if (t.startsWith(u'#')) {
            scan.unreadLines.append(line);
            continue;
        }
        if (!pendingListKey.isEmpty() && t.startsWith(u"- ")) {
            const QString item = stripQuotes(t.mid(2));
            if (!item.isEmpty()) {
                // The pending key was stored with an empty list and only list items have touched
                // it since, so the variant is certain to hold a list.
                QStringList list = std::get<QStringList>(*props.value(pendingListKey));
                list.append(item);
                props.set(pendingListKey, list);
            }
            continue;
        }
        pendingListKey.clear();
        // Only the first colon splits the line, so "time: 10:30" gives the key "time" and the
        // value "10:30".
        const qsizetype colon = line.indexOf(u':');
        const QString key = colon > 0 ? js::trim(line.left(colon)) : QString();
        if (key.isEmpty() || !keyRe().match(key).hasMatch()) {
            scan.unreadLines.append(line);
            continue;
        }
        const QString value = js::trim(line.mid(colon + 1));
        if (value.isEmpty()) {
            props.set(key, QStringList());
            pendingListKey = key;
        } else {
            props.set(key, parseValue(value));
        }
    }
    // Empty values are dropped only now, because a key stored with an empty list may gain items
    // from later lines.
    for (const auto& [key, value] : props)
        if (!isEmptyValue(value)) scan.properties.set(key, value);
    return scan;
}

ParsedMarkdownFrontmatter parseMarkdownFrontmatter(const QString& text) {
    ParsedMarkdownFrontmatter result;
    // Without "---" on the first line there is no header: the text is not split (long notes).
    if (js::trim(text.left(text.indexOf(u'\n'))) != u"---") {
        result.content = text;
        return result;
    }
    const QStringList lines =
        QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    FrontmatterScan scan = scanMarkdownFrontmatter(lines);
    if (scan.properties.isEmpty()) {
        result.content = text;
        return result;
    }
    qsizetype first = scan.closingLine + 1;
    while (first < lines.size() && js::trim(lines.at(first)).isEmpty())
        ++first;
    result.properties = std::move(scan.properties);
    result.unreadLines = std::move(scan.unreadLines);
    result.content = lines.mid(first).join(u'\n');
    return result;
}

} // namespace kv
