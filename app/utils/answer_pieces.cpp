/*
 * Splits a growing markdown text into consecutive pieces held as offsets into one string, so
 * earlier pieces stay as they are while new text arrives. Both ways of growing stretch the last
 * piece to the new end and then run the scan, which reads each finished line once: it first
 * decides on a cut with the fence and paragraph state from before that line, and only then lets
 * the line update that state. The unfinished last line is measured only against the upper limit.
 * The source of a piece is put together on request from prefix, slice and suffix.
 */
#include "utils/answer_pieces.h"

namespace kv {

namespace {

bool isBlank(QStringView line) {
    for (QChar c : line)
        if (!c.isSpace()) return false;
    return true;
}

/// The line without up to three leading blanks (more make it indented code).
QStringView unindented(QStringView line) {
    // With four blanks in front one remains, and the fence checks then see a blank where the
    // marker would have to be.
    int n = 0;
    while (n < 3 && n < line.size() && line[n] == u' ')
        ++n;
    return line.mid(n);
}

/// The run of ` or ~ (three or more) a fence line starts with, or an empty text.
QString fenceMarker(QStringView line) {
    const QStringView s = unindented(line);
    if (s.isEmpty() || (s[0] != u'`' && s[0] != u'~')) return {};
    qsizetype n = 0;
    while (n < s.size() && s[n] == s[0])
        ++n;
    if (n < 3) return {};
    // A backtick fence's info text holds no backtick.
    if (s[0] == u'`' && s.mid(n).contains(u'`')) return {};
    return s.left(n).toString();
}

// The run must use the same character, be at least as long and have only blanks after it: a fence
// of four backticks is closed by five, not by three. `fence` must not be empty, since its first
// character is read.
bool closesFence(QStringView line, const QString& fence) {
    const QStringView s = unindented(line);
    qsizetype n = 0;
    while (n < s.size() && s[n] == fence[0])
        ++n;
    return n >= fence.size() && isBlank(s.mid(n));
}

/// A table's delimiter row: pipes, dashes, colons and blanks, with at least one dash and one pipe.
bool isTableDelimiter(QStringView line) {
    // `|---|:--:|` passes, while `---` does not, as it has no pipe.
    bool dash = false, pipe = false;
    for (QChar c : line) {
        if (c == u'-')
            dash = true;
        else if (c == u'|')
            pipe = true;
        else if (c != u':' && !c.isSpace())
            return false;
    }
    return dash && pipe;
}

} // namespace

// The upper limit is kept above the lower one: limits of 800 and 500 become 800 and 801.
AnswerPieces::AnswerPieces(int minChars, int maxChars)
    : m_min(minChars), m_max(std::max(maxChars, minChars + 1)) {
    clear();
}

void AnswerPieces::clear() {
    m_text.clear();
    // There is at least one piece from here on, so the calls to last() need no check.
    m_pieces = {Piece{}};
    m_scanned = 0;
    m_afterBlank = false;
    m_fence.clear();
    m_fenceLine = m_paraFirst = m_paraSecond = {};
    m_paraLines = 0;
    m_searched = 0;
}

int AnswerPieces::append(QStringView more) {
    const int changed = int(m_pieces.size()) - 1;
    // An index past the last piece says that nothing changed.
    if (more.isEmpty()) return int(m_pieces.size());
    m_text.append(more);
    m_pieces.last().end = m_text.size();
    scan();
    return changed;
}

int AnswerPieces::continueWith(const QString& whole) {
    const int changed = int(m_pieces.size()) - 1;
    const bool grows = whole.size() > m_text.size();
    // Offsets and scan state are kept, so they fit only if `whole` begins with the old text.
    m_text = whole;
    if (!grows) return int(m_pieces.size());
    m_pieces.last().end = m_text.size();
    scan();
    return changed;
}

QString AnswerPieces::source(int i) const {
    const Piece& p = m_pieces.at(i);
    QString out;
    out.reserve(p.prefix.size() + (p.end - p.begin) + p.suffix.size());
    out += p.prefix;
    out += QStringView(m_text).mid(p.begin, p.end - p.begin);
    out += p.suffix;
    return out;
}

void AnswerPieces::cutAt(qsizetype at, const QString& suffix, const QString& nextPrefix) {
    Piece& tail = m_pieces.last();
    tail.end = at;
    tail.suffix = suffix;
    m_pieces.append(Piece{at, m_text.size(), nextPrefix, {}});
}

void AnswerPieces::scan() {
    const auto forcedCut = [this](qsizetype at) {
        // A fence goes on in the next piece; a table keeps its header there.
        if (!m_fence.isEmpty()) {
            cutAt(at, m_fence, lineText(m_fenceLine).toString() + u'\n');
        } else if (m_paraLines >= 2 && lineText(m_paraFirst).contains(u'|') &&
                   isTableDelimiter(lineText(m_paraSecond))) {
            cutAt(at, {},
                  lineText(m_paraFirst).toString() + u'\n' + lineText(m_paraSecond).toString() + u'\n');
        } else {
            cutAt(at, {}, {});
        }
    };
    for (;;) {
        // m_searched spares an unfinished line from being searched again from its start at each
        // append.
        const qsizetype newline = m_text.indexOf(u'\n', std::max(m_scanned, m_searched));
        if (newline < 0) {
            m_searched = m_text.size();
            break;
        }
        const qsizetype lineStart = m_scanned;
        const QStringView line = QStringView(m_text).mid(lineStart, newline - lineStart);
        const bool blank = isBlank(line);
        const qsizetype tailBegin = m_pieces.last().begin;
        if (m_fence.isEmpty() && m_afterBlank && !blank && line[0] != u' ' && line[0] != u'\t' &&
            lineStart - tailBegin >= m_min) {
            cutAt(lineStart, {}, {});
        } else if (lineStart > tailBegin && newline - tailBegin > m_max) {
            forcedCut(lineStart);
        }
        // A single line longer than the limit is still too long after a cut at its start.
        if (newline - m_pieces.last().begin > m_max) cutInsideLine(lineStart, newline);

        if (m_fence.isEmpty()) {
            const QString marker = fenceMarker(line);
            if (!marker.isEmpty()) {
                m_fence = marker;
                m_fenceLine = {lineStart, newline};
                m_paraLines = 0;
            } else if (blank) {
                m_paraLines = 0;
            } else {
                if (m_paraLines == 0) m_paraFirst = {lineStart, newline};
                if (m_paraLines == 1) m_paraSecond = {lineStart, newline};
                ++m_paraLines;
            }
        } else if (closesFence(line, m_fence)) {
            m_fence.clear();
            m_paraLines = 0;
        }
        m_afterBlank = blank && m_fence.isEmpty();
        m_scanned = newline + 1;
    }
    // The line still being written.
    if (m_text.size() - m_pieces.last().begin > m_max) {
        if (m_scanned > m_pieces.last().begin) forcedCut(m_scanned);
        cutInsideLine(m_scanned, m_text.size());
    }
}

void AnswerPieces::cutInsideLine(qsizetype lineStart, qsizetype lineEnd) {
    while (lineEnd - m_pieces.last().begin > m_max) {
        const qsizetype begin = m_pieces.last().begin;
        const qsizetype from = std::max(lineStart, begin) + 1;
        const qsizetype limit = begin + m_max;
        // After a blank that a letter follows, so the next piece starts with a word and not
        // with what could read as a list, a heading or a quote.
        qsizetype at = -1;
        // With limits of 800 and 2000 and a piece that begins at 0, this looks from 1999 down to
        // 800.
        for (qsizetype i = limit - 1; i >= from && i >= begin + m_min; --i)
            if (m_text[i - 1] == u' ' && m_text[i].isLetter()) {
                at = i;
                break;
            }
        if (at < 0) {
            at = limit;
            if (m_text[at].isLowSurrogate()) --at;
        }
        // This cut falls within a line, so the closing marker needs a line feed before it;
        // forcedCut cuts at a line start, where the text already ends with one.
        if (!m_fence.isEmpty())
            cutAt(at, u'\n' + m_fence, lineText(m_fenceLine).toString() + u'\n');
        else
            cutAt(at, {}, {});
    }
}

} // namespace kv
