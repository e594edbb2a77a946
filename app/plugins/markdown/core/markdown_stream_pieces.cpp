#include "plugins/markdown/core/markdown_stream_pieces.h"

#include <QList>

namespace kv {

namespace {

/// The run of ``` or ~~~ that opens or closes fenced code on `line` (after at most three spaces),
/// or 0.
qsizetype fenceRun(QStringView line, QChar* ch) {
    qsizetype at = 0;
    while (at < line.size() && at < 3 && line[at] == u' ')
        ++at;
    if (at >= line.size() || (line[at] != u'`' && line[at] != u'~')) return 0;
    const QChar c = line[at];
    qsizetype n = 0;
    while (at + n < line.size() && line[at + n] == c)
        ++n;
    if (n < 3) return 0;
    *ch = c;
    return n;
}

bool isBlank(QStringView line) {
    for (QChar c : line)
        if (!c.isSpace()) return false;
    return true;
}

/// Whether `line` is a table's delimiter row ("| --- | :-: |").
bool isDelimiterRow(QStringView line) {
    line = line.trimmed();
    if (!line.contains(u'|') && !line.contains(u'-')) return false;
    if (line.startsWith(u'|')) line = line.mid(1);
    if (line.endsWith(u'|')) line = line.chopped(1);
    if (line.isEmpty()) return false;
    for (QStringView cell : line.split(u'|')) {
        cell = cell.trimmed();
        if (cell.startsWith(u':')) cell = cell.mid(1);
        if (cell.endsWith(u':')) cell = cell.chopped(1);
        if (cell.isEmpty()) return false;
        for (QChar c : cell)
            if (c != u'-') return false;
    }
    return true;
}

/// Whether a cut right after `c` leaves a line that runs on at a natural place.
bool breaksAfter(QChar c) {
    return c.isSpace() || c == u'。' || c == u'，' || c == u'；' || c == u'！' || c == u'？' || c == u'、';
}

} // namespace

int MarkdownStreamPieces::update(const QString& text) {
    m_reset = false;
    const qsizetype settled = m_pieces.empty() ? 0 : m_pieces.back().begin;
    const qsizetype kept = std::max(settled, m_scanned);
    // Only what the pieces and the scan have read must stay; a text that grows keeps it all.
    const bool grows = !m_pieces.empty() && text.size() >= kept &&
                       QStringView(text).left(kept) == QStringView(m_text).left(kept);
    int first = 0;
    if (grows) {
        first = count() - 1;
    } else {
        m_pieces.assign(1, Piece{});
        m_scanned = 0;
        m_inFence = m_inTable = false;
        m_lastBlank = true;
        m_lastLineStart = 0;
        m_registered = -1;
        m_blockCut = m_lineCut = m_tableCut = m_anyCut = Cut{};
        m_reset = true;
    }
    m_text = text;
    scan();
    return first;
}

QString MarkdownStreamPieces::pieceText(int i) const {
    const Piece& piece = m_pieces[size_t(i)];
    const qsizetype end = i + 1 < count() ? piece.end : m_text.size();
    QString text;
    text.reserve(piece.prefix.size() + end - piece.begin + piece.suffix.size());
    text += piece.prefix;
    text += QStringView(m_text).mid(piece.begin, end - piece.begin);
    text += piece.suffix;
    return text;
}

void MarkdownStreamPieces::settleAt(const Cut& cut) {
    Piece& open = m_pieces.back();
    open.end = cut.at;
    open.suffix = cut.suffix;
    if (!cut.suffix.isEmpty() && cut.at > 0 && m_text[cut.at - 1] != u'\n') open.suffix.prepend(u'\n');
    Piece next;
    next.begin = cut.at;
    next.prefix = cut.prefix;
    m_pieces.push_back(std::move(next));
    m_blockCut = m_lineCut = m_tableCut = m_anyCut = Cut{};
}

void MarkdownStreamPieces::scan() {
    for (;;) {
        const qsizetype newline = m_text.indexOf(u'\n', m_scanned);
        readLine(m_scanned, newline < 0 ? m_text.size() : newline, newline >= 0);
        if (newline < 0) return;
    }
}

bool MarkdownStreamPieces::settleIfDue(qsizetype size) {
    const qsizetype begin = m_pieces.back().begin;
    if (m_blockCut.at > begin && m_blockCut.at - begin >= kPieceChars)
        settleAt(m_blockCut);
    else if (size > 2 * kPieceChars && m_lineCut.at > begin + kPieceChars / 2)
        settleAt(m_lineCut);
    else if (size > 8 * kPieceChars && m_tableCut.at > begin + kPieceChars / 2)
        // A long table goes on in the next piece under its header again.
        settleAt(m_tableCut);
    else if (size > 8 * kPieceChars && m_anyCut.at > begin + kPieceChars / 2)
        // Lines that only go on what came before (indented ones): cut at last.
        settleAt(m_anyCut);
    else
        return false;
    return true;
}

void MarkdownStreamPieces::readLine(qsizetype start, qsizetype end, bool complete) {
    const QStringView line = QStringView(m_text).mid(start, end - start);
    // What a line is known by before it ends: a long line (one that runs on) only by its first
    // character, so that it is read the same while it arrives and once it is whole.
    const bool isLong = line.size() > kPieceChars;
    if (!complete && !isLong) return;
    const QStringView last =
        QStringView(m_text).mid(m_lastLineStart, std::max<qsizetype>(0, start - 1 - m_lastLineStart));
    QChar ch;
    const qsizetype run = isLong ? 0 : fenceRun(line, &ch);
    const bool closes =
        m_inFence && run >= m_fenceLength && ch == m_fenceChar && isBlank(line.mid(line.indexOf(ch) + run));
    const bool blank = !isLong && isBlank(line);
    // The row under a table's header: the two lines go together.
    const bool startsTable = !isLong && !m_inFence && !m_inTable && start > 0 && !m_lastBlank &&
                             (line.contains(u'|') || last.contains(u'|')) && isDelimiterRow(line);
    // A piece that began with "---" could be read as a note's header.
    const bool headerLike = !isLong && line.trimmed() == u"---";
    if (m_registered != start && start > m_pieces.back().begin && !startsTable && !headerLike) {
        // Places before this line where a piece may end.
        const bool margin = !line.isEmpty() && !line[0].isSpace();
        Cut here{start, {}, {}};
        if (m_inFence) {
            here.prefix = m_fenceLine + u'\n';
            here.suffix = QString(m_fenceLength, m_fenceChar);
        } else if (m_inTable && !blank) {
            here.prefix = m_tableHeader;
        }
        if (!closes) m_anyCut = here;
        if (!m_inFence && !m_inTable && margin && m_lastBlank) m_blockCut = here;
        if (m_inFence && !closes)
            m_lineCut = here;
        else if (m_inTable && !blank)
            m_tableCut = here;
        else if (!m_inFence && margin)
            m_lineCut = here;
    }
    m_registered = start;
    // A line that runs on: the piece ends before it where it may, else inside it after a space or
    // a sentence's end, or anywhere but inside a character of two units.
    while (isLong && end - m_pieces.back().begin > 2 * kPieceChars) {
        const qsizetype begin = m_pieces.back().begin;
        if (settleIfDue(end - begin)) continue;
        const qsizetype from = std::max(begin + kPieceChars, start + 1);
        const qsizetype to = begin + 2 * kPieceChars;
        qsizetype at = -1;
        for (qsizetype i = to; i >= from && at < 0; --i)
            if (breaksAfter(m_text[i - 1])) at = i;
        if (at < 0) at = m_text[to - 1].isHighSurrogate() ? to - 1 : to;
        Cut cut{at, {}, {}};
        if (m_inFence) {
            cut.prefix = m_fenceLine + u'\n';
            cut.suffix = QString(m_fenceLength, m_fenceChar);
        }
        settleAt(cut);
    }
    if (!complete) return;

    if (closes) {
        m_inFence = false;
    } else if (!m_inFence && run > 0) {
        m_inFence = true;
        m_fenceLine = line.toString();
        m_fenceChar = ch;
        m_fenceLength = run;
        m_inTable = false;
    } else if (!m_inFence) {
        if (blank) {
            m_inTable = false;
        } else if (startsTable) {
            m_inTable = true;
            m_tableHeader = last.toString() + u'\n' + line.toString() + u'\n';
        }
    }
    m_lastBlank = !m_inFence && blank;
    m_lastLineStart = start;
    m_scanned = end + 1;
    settleIfDue(m_scanned - m_pieces.back().begin);
}

} // namespace kv
