#include "text_merge.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <vector>

namespace kv {

namespace {

/// Lines [from, to) of the base are replaced by `lines` (from == to: `lines` are inserted there).
struct Hunk {
    qsizetype from = 0;
    qsizetype to = 0;
    QStringList lines;

    bool isInsertion() const { return from == to; }
};

/// Lines as numbers: equal lines get the same number, so the comparison never looks into a line
/// twice. One table serves every text of a merge.
class LineTable {
public:
    std::vector<int> numbers(const QStringList& lines) {
        std::vector<int> out;
        out.reserve(size_t(lines.size()));
        for (const QString& line : lines) {
            auto it = m_ids.constFind(line);
            if (it == m_ids.cend()) it = m_ids.insert(line, int(m_ids.size()));
            out.push_back(it.value());
        }
        return out;
    }

private:
    QHash<QString, int> m_ids;
};

/// The shortest edit between two sequences of line numbers (Myers' difference algorithm, the
/// linear-space form that splits at the middle of the edit path). Time grows with the length
/// times the number of differing lines, memory with the length: a few changed lines in a long
/// text cost little. Marks every line of either side that is not part of the common run.
class LineDiff {
public:
    LineDiff(const std::vector<int>& a, const std::vector<int>& b)
        : m_a(a), m_b(b), m_aChanged(a.size(), false), m_bChanged(b.size(), false) {
        run(0, qsizetype(a.size()), 0, qsizetype(b.size()));
    }
    const std::vector<bool>& aChanged() const { return m_aChanged; }
    const std::vector<bool>& bChanged() const { return m_bChanged; }

private:
    void run(qsizetype a0, qsizetype a1, qsizetype b0, qsizetype b1) {
        while (a0 < a1 && b0 < b1 && m_a[size_t(a0)] == m_b[size_t(b0)]) {
            ++a0;
            ++b0;
        }
        while (a0 < a1 && b0 < b1 && m_a[size_t(a1 - 1)] == m_b[size_t(b1 - 1)]) {
            --a1;
            --b1;
        }
        if (a0 == a1 || b0 == b1) {
            std::fill(m_aChanged.begin() + a0, m_aChanged.begin() + a1, true);
            std::fill(m_bChanged.begin() + b0, m_bChanged.begin() + b1, true);
            return;
        }
        const auto split = bisect(a0, a1, b0, b1);
        if (!split) {
            std::fill(m_aChanged.begin() + a0, m_aChanged.begin() + a1, true);
            std::fill(m_bChanged.begin() + b0, m_bChanged.begin() + b1, true);
            return;
        }
        run(a0, split->first, b0, split->second);
        run(split->first, a1, split->second, b1);
    }

    /// A point on a shortest edit path through the middle of the two ranges, found by walking
    /// from both ends until the walks meet; none when the ranges share no line.
    std::optional<std::pair<qsizetype, qsizetype>> bisect(qsizetype a0, qsizetype a1, qsizetype b0,
                                                          qsizetype b1) {
        const qsizetype n = a1 - a0;
        const qsizetype m = b1 - b0;
        const qsizetype maxD = (n + m + 1) / 2;
        const qsizetype offset = maxD;
        const qsizetype width = 2 * maxD + 2;
        m_forward.assign(size_t(width), -1);
        m_backward.assign(size_t(width), -1);
        m_forward[size_t(offset + 1)] = 0;
        m_backward[size_t(offset + 1)] = 0;
        const qsizetype delta = n - m;
        const bool front = delta % 2 != 0;
        qsizetype k1start = 0, k1end = 0, k2start = 0, k2end = 0;
        const auto a = [&](qsizetype i) { return m_a[size_t(a0 + i)]; };
        const auto b = [&](qsizetype j) { return m_b[size_t(b0 + j)]; };
        for (qsizetype d = 0; d < maxD; ++d) {
            for (qsizetype k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
                const qsizetype k1o = offset + k1;
                qsizetype x1 =
                    (k1 == -d || (k1 != d && m_forward[size_t(k1o - 1)] < m_forward[size_t(k1o + 1)]))
                        ? m_forward[size_t(k1o + 1)]
                        : m_forward[size_t(k1o - 1)] + 1;
                qsizetype y1 = x1 - k1;
                while (x1 < n && y1 < m && a(x1) == b(y1)) {
                    ++x1;
                    ++y1;
                }
                m_forward[size_t(k1o)] = x1;
                if (x1 > n) {
                    k1end += 2;
                } else if (y1 > m) {
                    k1start += 2;
                } else if (front) {
                    const qsizetype k2o = offset + delta - k1;
                    if (k2o >= 0 && k2o < width && m_backward[size_t(k2o)] != -1 &&
                        x1 >= n - m_backward[size_t(k2o)])
                        return std::pair{a0 + x1, b0 + y1};
                }
            }
            for (qsizetype k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
                const qsizetype k2o = offset + k2;
                qsizetype x2 =
                    (k2 == -d || (k2 != d && m_backward[size_t(k2o - 1)] < m_backward[size_t(k2o + 1)]))
                        ? m_backward[size_t(k2o + 1)]
                        : m_backward[size_t(k2o - 1)] + 1;
                qsizetype y2 = x2 - k2;
                while (x2 < n && y2 < m && a(n - x2 - 1) == b(m - y2 - 1)) {
                    ++x2;
                    ++y2;
                }
                m_backward[size_t(k2o)] = x2;
                if (x2 > n) {
                    k2end += 2;
                } else if (y2 > m) {
                    k2start += 2;
                } else if (!front) {
                    const qsizetype k1o = offset + delta - k2;
                    if (k1o >= 0 && k1o < width && m_forward[size_t(k1o)] != -1) {
                        const qsizetype x1 = m_forward[size_t(k1o)];
                        const qsizetype y1 = offset + x1 - k1o;
                        if (x1 >= n - x2) return std::pair{a0 + x1, b0 + y1};
                    }
                }
            }
        }
        return std::nullopt;
    }

    const std::vector<int>& m_a;
    const std::vector<int>& m_b;
    std::vector<bool> m_aChanged;
    std::vector<bool> m_bChanged;
    std::vector<qsizetype> m_forward;
    std::vector<qsizetype> m_backward;
};

/// The changes that turn `a` into `b`, in order, none overlapping.
QList<Hunk> diffLines(LineTable& table, const QStringList& a, const QStringList& b) {
    const std::vector<int> an = table.numbers(a);
    const std::vector<int> bn = table.numbers(b);
    const LineDiff diff(an, bn);
    QList<Hunk> out;
    qsizetype i = 0;
    qsizetype j = 0;
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    while (i < n || j < m) {
        if (i < n && j < m && !diff.aChanged()[size_t(i)] && !diff.bChanged()[size_t(j)]) {
            ++i;
            ++j;
            continue;
        }
        Hunk h{i, i, {}};
        while (i < n && diff.aChanged()[size_t(i)])
            ++i;
        h.to = i;
        while (j < m && diff.bChanged()[size_t(j)])
            h.lines.append(b[j++]);
        out.append(std::move(h));
    }
    return out;
}

bool overlaps(const Hunk& x, const Hunk& y) {
    if (x.from < y.to && y.from < x.to) return true;
    // An insertion strictly inside lines the other side changed.
    if (x.isInsertion() && y.from < x.from && x.from < y.to) return true;
    if (y.isInsertion() && x.from < y.from && y.from < x.to) return true;
    return false;
}

qsizetype commonPrefix(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype p = 0;
    while (p < n && a[p] == b[p])
        ++p;
    return p;
}

/// The common end of `a` and `b` that does not reach into their first `prefix` characters.
qsizetype commonSuffix(QStringView a, QStringView b, qsizetype prefix = 0) {
    const qsizetype n = std::min(a.size(), b.size()) - prefix;
    qsizetype s = 0;
    while (s < n && a[a.size() - 1 - s] == b[b.size() - 1 - s])
        ++s;
    return s;
}

/// Where column `column` of `oldLine` lands in `newLine`, by the text before and after it.
qsizetype followInLine(QStringView oldLine, QStringView newLine, qsizetype column) {
    const qsizetype p = commonPrefix(oldLine, newLine);
    const qsizetype s = commonSuffix(oldLine, newLine, p);
    if (column <= p) return column;
    if (column >= oldLine.size() - s) return newLine.size() - (oldLine.size() - column);
    // The text around the caret was replaced: the caret stands after what replaced it (at the end
    // of the line when nothing before it is left).
    return p == 0 ? newLine.size() : newLine.size() - s;
}

} // namespace

std::optional<QString> mergeTextEdits(const QString& base, const QString& ours, const QString& theirs) {
    if (ours == theirs || theirs == base) return ours;
    if (ours == base) return theirs;
    if (base.isEmpty()) {
        // The first words of an empty note from both sides: both stay, as paragraphs of their own.
        QStringView head(ours);
        QStringView tail(theirs);
        while (head.endsWith(u'\n'))
            head.chop(1);
        while (tail.startsWith(u'\n'))
            tail = tail.mid(1);
        return head.toString() + QStringLiteral("\n\n") + tail.toString();
    }
    const QStringList baseLines = base.split(QLatin1Char('\n'));
    LineTable table;
    const QList<Hunk> mine = diffLines(table, baseLines, ours.split(QLatin1Char('\n')));
    const QList<Hunk> other = diffLines(table, baseLines, theirs.split(QLatin1Char('\n')));

    QStringList out;
    qsizetype pos = 0;
    const auto apply = [&](const Hunk& h) {
        for (; pos < h.from; ++pos)
            out.append(baseLines[pos]);
        out.append(h.lines);
        pos = std::max(pos, h.to);
    };
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < mine.size() || j < other.size()) {
        if (i == mine.size()) {
            apply(other[j++]);
            continue;
        }
        if (j == other.size()) {
            apply(mine[i++]);
            continue;
        }
        const Hunk& a = mine[i];
        const Hunk& b = other[j];
        if (overlaps(a, b)) {
            if (a.from != b.from || a.to != b.to || a.lines != b.lines) return std::nullopt;
            apply(a); // the same change on both sides
            ++i;
            ++j;
            continue;
        }
        if (a.isInsertion() && b.isInsertion() && a.from == b.from) {
            apply(a);
            if (b.lines != a.lines) out.append(b.lines);
            ++i;
            ++j;
            continue;
        }
        // The earlier change first; at the same line an insertion goes before a replacement.
        const bool mineFirst = a.from < b.from || (a.from == b.from && a.isInsertion());
        apply(mineFirst ? mine[i++] : other[j++]);
    }
    for (; pos < baseLines.size(); ++pos)
        out.append(baseLines[pos]);
    return out.join(QLatin1Char('\n'));
}

qsizetype followOffset(const QString& before, const QString& after, qsizetype offset) {
    offset = std::clamp<qsizetype>(offset, 0, before.size());
    if (before == after) return offset;
    // One changed stretch (the usual case) that does not hold the caret: it keeps its text around it.
    const qsizetype p = commonPrefix(before, after);
    const qsizetype s = commonSuffix(before, after, p);
    if (offset <= p) return offset;
    if (offset >= before.size() - s) return offset + (after.size() - before.size());

    const QStringList oldLines = before.split(QLatin1Char('\n'));
    const QStringList newLines = after.split(QLatin1Char('\n'));
    qsizetype line = 0;
    qsizetype lineStart = 0;
    for (qsizetype at = before.indexOf(u'\n'); at >= 0 && at < offset; at = before.indexOf(u'\n', at + 1)) {
        ++line;
        lineStart = at + 1;
    }
    const qsizetype column = offset - lineStart;
    const auto startOfNewLine = [&newLines, &after](qsizetype index) {
        qsizetype at = 0;
        for (qsizetype k = 0; k < index && k < newLines.size(); ++k)
            at += newLines[k].size() + 1;
        return std::min(at, after.size());
    };

    LineTable table;
    qsizetype shift = 0;
    for (const Hunk& h : diffLines(table, oldLines, newLines)) {
        if (h.to <= line) { // before the caret's line (an insertion right above it too)
            shift += h.lines.size() - (h.to - h.from);
            continue;
        }
        if (h.from > line) break;
        // The caret's own line changed or went elsewhere: a line just like it (moved with its
        // paragraph) takes the caret, the one nearest to where it was.
        const qsizetype first = h.from + shift;
        const QString& old = oldLines[line];
        qsizetype moved = -1;
        for (qsizetype k = 0; k < newLines.size(); ++k)
            if (newLines[k] == old && (moved < 0 || std::abs(k - first) < std::abs(moved - first))) moved = k;
        if (moved >= 0) return startOfNewLine(moved) + column;
        if (h.lines.isEmpty()) return startOfNewLine(first);
        qsizetype best = std::clamp<qsizetype>(line - h.from, 0, h.lines.size() - 1);
        qsizetype bestScore = -1;
        for (qsizetype k = 0; k < h.lines.size(); ++k) {
            const qsizetype pre = commonPrefix(old, h.lines[k]);
            const qsizetype score = pre + commonSuffix(old, h.lines[k], pre);
            const bool nearer = std::abs(k - (line - h.from)) < std::abs(best - (line - h.from));
            if (score > bestScore || (score == bestScore && nearer)) {
                best = k;
                bestScore = score;
            }
        }
        return startOfNewLine(first + best) + followInLine(old, h.lines[best], column);
    }
    return startOfNewLine(line + shift) + std::min(column, newLines.value(line + shift).size());
}

} // namespace kv
