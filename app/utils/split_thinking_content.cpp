#include "utils/split_thinking_content.h"

#include "utils/js_regex.h"
#include "utils/js_text.h"

#include <QStringList>
#include <utility>

namespace kv {

namespace {

/// Where `tag` (which starts with '<') first occurs in `text` from `from`, or -1. The search for
/// the tag's first character runs many characters at a time, so a long answer without a tag is
/// read at memory speed.
qsizetype findTag(QStringView text, QLatin1StringView tag, qsizetype from = 0) {
    for (qsizetype at = text.indexOf(u'<', from); at >= 0; at = text.indexOf(u'<', at + 1))
        if (text.mid(at).startsWith(tag)) return at;
    return -1;
}

} // namespace

ThinkingSplit splitThinkingContent(const QString& content, const QString& thinking) {
    static const js::Regex block = js::regex(QStringLiteral("<think>([\\s\\S]*?)</think>"));
    // Most answers have no tag: no match to look for and no copy of a long answer to make.
    if (findTag(content, QLatin1StringView("<think>")) < 0) return {js::trim(content), js::trim(thinking)};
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

namespace {

constexpr QLatin1StringView kOpen("<think>");
constexpr QLatin1StringView kClose("</think>");

/// Adds `text` to `out` with the blanks at its start dropped until something was added
/// (`started`), and those at its end held in `blanks` until text follows them.
void addTrimmed(QString& out, QStringView text, bool& started, QString& blanks) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    if (end == 0) {
        if (started) blanks += text;
        return;
    }
    qsizetype begin = 0;
    if (!started)
        while (text[begin].isSpace())
            ++begin;
    out += std::exchange(blanks, QString());
    out += text.mid(begin, end - begin);
    blanks = text.mid(end).toString();
    started = true;
}

/// How many characters at the end of `text` are the start of `tag` (never all of it).
qsizetype tagStartAtEnd(QStringView text, QLatin1StringView tag) {
    for (qsizetype n = std::min(text.size(), tag.size() - 1); n > 0; --n)
        if (text.right(n) == tag.left(n)) return n;
    return 0;
}

} // namespace

void StreamedThinkingSplit::take(QStringView text, Gain& gain, bool reasoningShown) {
    if (!m_inside) {
        addTrimmed(gain.content, text, m_contentStarted, m_contentBlanks);
        return;
    }
    const bool started = m_blockStarted;
    QString body;
    addTrimmed(body, text, m_blockStarted, m_blockBlanks);
    if (body.isEmpty()) return;
    // Blocks and the reasoning received apart are joined by a blank line.
    if (!started && (m_blockShown || reasoningShown)) gain.thinking += QStringLiteral("\n\n");
    gain.thinking += body;
    m_blockShown = true;
}

StreamedThinkingSplit::Gain StreamedThinkingSplit::add(QStringView piece, bool reasoningShown) {
    Gain gain;
    // Only what was held (shorter than a tag) is put in front of the piece.
    const bool held = !m_held.isEmpty();
    const QString joined = held ? std::exchange(m_held, QString()).append(piece) : QString();
    const QStringView text = held ? QStringView(joined) : piece;
    qsizetype pos = 0;
    for (;;) {
        const QLatin1StringView tag = m_inside ? kClose : kOpen;
        const qsizetype at = findTag(text, tag, pos);
        if (at < 0) {
            const qsizetype start = tagStartAtEnd(text.mid(pos), tag);
            take(text.mid(pos, text.size() - pos - start), gain, reasoningShown);
            m_held = text.right(start).toString();
            return gain;
        }
        take(text.mid(pos, at - pos), gain, reasoningShown);
        if (m_inside) {
            // A block's blanks at its end are not shown; the next block starts afresh.
            m_blockStarted = false;
            m_blockBlanks.clear();
        }
        m_inside = !m_inside;
        pos = at + tag.size();
    }
}

StreamedThinkingSplit::Gain StreamedThinkingSplit::finish(bool reasoningShown) {
    Gain gain;
    take(std::exchange(m_held, QString()), gain, reasoningShown);
    return gain;
}

} // namespace kv
