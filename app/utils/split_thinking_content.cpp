#include "utils/split_thinking_content.h"

#include "utils/js_regex.h"
#include "utils/js_text.h"

#include <QStringList>

namespace kv {

ThinkingSplit splitThinkingContent(const QString& content, const QString& thinking) {
    static const js::Regex block = js::regex(QStringLiteral("<think>([\\s\\S]*?)</think>"));
    // Most answers have no tag: no match to look for and no copy of a long answer to make.
    if (!content.contains(QLatin1String("<think>"))) return {js::trim(content), js::trim(thinking)};
    QStringList parts;
    if (const QString given = js::trim(thinking); !given.isEmpty()) parts << given;

    QString rest;
    qsizetype from = 0;
    for (js::RegexMatchIterator it = block.globalMatch(content); it.hasNext();) {
        const js::RegexMatch m = it.next();
        rest += content.mid(from, m.capturedStart() - from);
        from = m.capturedEnd();
        if (const QString body = js::trim(m.captured(1)); !body.isEmpty()) parts << body;
    }
    rest += content.mid(from);

    const qsizetype open = rest.indexOf(QLatin1String("<think>"));
    if (open >= 0) {
        if (const QString tail = js::trim(rest.mid(open + 7)); !tail.isEmpty()) parts << tail;
        rest.truncate(open);
    }
    return {js::trim(rest), parts.join(QStringLiteral("\n\n"))};
}

} // namespace kv
