#include "text_merge.h"

#include <QStringList>
#include <algorithm>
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

/// Beyond this many cells of the comparison table, the part between the common start and end
/// counts as one change: a merge then joins only edits outside it.
constexpr qsizetype kMaxTableCells = 4'000'000;

/// The changes that turn `a` into `b`, in order, none overlapping.
QList<Hunk> diffLines(const QStringList& a, const QStringList& b) {
    qsizetype pre = 0;
    while (pre < a.size() && pre < b.size() && a[pre] == b[pre])
        ++pre;
    qsizetype suf = 0;
    while (suf < a.size() - pre && suf < b.size() - pre && a[a.size() - 1 - suf] == b[b.size() - 1 - suf])
        ++suf;
    const qsizetype n = a.size() - pre - suf;
    const qsizetype m = b.size() - pre - suf;
    QList<Hunk> out;
    if (n == 0 && m == 0) return out;
    if (n == 0 || m == 0 || (n + 1) * (m + 1) > kMaxTableCells) {
        out.append({pre, pre + n, b.mid(pre, m)});
        return out;
    }
    // Longest common run of lines, measured from the end of both middles.
    std::vector<quint32> table(size_t((n + 1) * (m + 1)), 0);
    const auto at = [&table, m](qsizetype i, qsizetype j) -> quint32& { return table[size_t(i * (m + 1) + j)]; };
    for (qsizetype i = n - 1; i >= 0; --i)
        for (qsizetype j = m - 1; j >= 0; --j)
            at(i, j) = a[pre + i] == b[pre + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    qsizetype i = 0;
    qsizetype j = 0;
    std::optional<Hunk> open;
    const auto close = [&out, &open] {
        if (open) out.append(std::move(*open));
        open.reset();
    };
    while (i < n || j < m) {
        if (i < n && j < m && a[pre + i] == b[pre + j]) {
            close();
            ++i;
            ++j;
            continue;
        }
        if (!open) open = Hunk{pre + i, pre + i, {}};
        if (j < m && (i == n || at(i, j + 1) >= at(i + 1, j))) {
            open->lines.append(b[pre + j]);
            ++j;
        } else {
            ++i;
            open->to = pre + i;
        }
    }
    close();
    return out;
}

bool overlaps(const Hunk& x, const Hunk& y) {
    if (x.from < y.to && y.from < x.to) return true;
    // An insertion strictly inside lines the other side changed.
    if (x.isInsertion() && y.from < x.from && x.from < y.to) return true;
    if (y.isInsertion() && x.from < y.from && y.from < x.to) return true;
    return false;
}

} // namespace

std::optional<QString> mergeTextEdits(const QString& base, const QString& ours, const QString& theirs) {
    if (ours == theirs || theirs == base) return ours;
    if (ours == base) return theirs;
    const QStringList baseLines = base.split(QLatin1Char('\n'));
    const QList<Hunk> mine = diffLines(baseLines, ours.split(QLatin1Char('\n')));
    const QList<Hunk> other = diffLines(baseLines, theirs.split(QLatin1Char('\n')));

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

} // namespace kv
