/*
 * Turns a note's markdown into a flat list of blocks and back, and finds typed markers and inline
 * styles for the editor. parseMarkdown handles the header, fences and tables itself, since they
 * span lines, and hands the other non-blank lines to parseLine; recordOrigins then notes where
 * each block lay in the text. serializeBlocks looks its blocks up in that record by id, copies the
 * original text of unchanged ones and calls writeBlock for the rest. OrdinalCounter runs both at
 * reading and at writing, so that a numbered item whose place changed is noticed.
 */
#include "pellum_block_codec.h"

#include "js_regex.h"
#include "js_text.h"
#include "markdown_frontmatter.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>

namespace kv {

namespace {

// The line patterns, JavaScript syntax (js::regex keeps its meaning), tested one line at a time.
// An opening fence accepts any info string without a backtick.
const js::Regex& fenceOpenRe() {
    // A backtick later in the line rules the fence out, so "```x```" on one line ends up as a
    // paragraph and does not swallow the lines below it.
    static const js::Regex re = js::regex(QStringLiteral(R"(^\s*(```|~~~)\s*([^`]*?)\s*$)"));
    return re;
}
const js::Regex& tableDividerRe() {
    // A pipe must follow the first run of dashes, so a bare "---" below a line with a pipe does
    // not make a table.
    static const js::Regex re = js::regex(QStringLiteral(R"(^\s*\|?[\s:\-]+\|[\s:\-\|]*$)"));
    return re;
}
const js::Regex& htmlCommentRe() {
    static const js::Regex re = js::regex(QStringLiteral(R"(^\s*<!--.*-->\s*$)"));
    return re;
}
const js::Regex& imageOnlyRe() {
    // The address takes no white space or closing parenthesis; an image with a title after its
    // address therefore stays a paragraph.
    static const js::Regex re = js::regex(QStringLiteral(R"(^\s*!\[([^\]]*)\]\(([^)\s]+)\)\s*$)"));
    return re;
}
const js::Regex& dividerRe() {
    static const js::Regex re = js::regex(QStringLiteral(R"(^\s*(?:-{3,}|\*{3,}|_{3,})\s*$)"));
    return re;
}
const js::Regex& headingRe() {
    static const js::Regex re = js::regex(QStringLiteral(R"(^(#{1,6})\s+(.*)$)"));
    return re;
}
const js::Regex& todoRe() {
    // At most one white space character after the box belongs to the marker; further ones stay in
    // the item's text.
    static const js::Regex re = js::regex(QStringLiteral(R"(^(\s*)[-*+]\s+\[([ xX])\]\s?(.*)$)"));
    return re;
}
const js::Regex& bulletRe() {
    static const js::Regex re = js::regex(QStringLiteral(R"(^(\s*)[-*+]\s+(.*)$)"));
    return re;
}
const js::Regex& numberedRe() {
    static const js::Regex re = js::regex(QStringLiteral(R"(^(\s*)\d+\.\s+(.*)$)"));
    return re;
}
const js::Regex& quoteRe() {
    static const js::Regex re = js::regex(QStringLiteral(R"(^(\s*)>\s?(.*)$)"));
    return re;
}
const js::Regex& numberedShortcutRe() {
    // Unlike numberedRe, this allows no white space before the digits.
    static const js::Regex re = js::regex(QStringLiteral(R"(^(\d+)\.\s+(.*)$)"));
    return re;
}
const js::Regex& inlineRe() {
    // buildInlinePreviewSpans tells the style by the number of the group that matched, so the
    // order of the groups here and the branches there must change together. Each body excludes
    // line breaks, so no run crosses a line.
    static const js::Regex re = js::regex(QStringLiteral(
        R"((`[^`\n]+`)|(\*\*\*[^*\n]+\*\*\*)|(\*\*[^*\n]+\*\*)|(__[^_\n]+__)|(~~[^~\n]+~~)|(\*[^*\n]+\*)|(\[[^\]\n]+\]\([^)\n]+\)))"));
    return re;
}

bool isListItem(PellumBlockType t) {
    return t == PellumBlockType::todo || t == PellumBlockType::bulletList ||
           t == PellumBlockType::numberedList;
}

bool isCommentRaw(const PellumBlock& b) {
    // Tables are raw blocks too, so the type alone does not tell a comment.
    return b.type() == PellumBlockType::raw && htmlCommentRe().match(b.text()).hasMatch();
}

/// Nesting level from a marker's leading white space: a tab counts two columns, two columns a
/// level, at most the deepest level of the block's kind.
int indentOf(QStringView lead, PellumBlockType type) {
    const int max = PellumBlock::maxIndentFor(type);
    qsizetype columns = 0;
    for (QChar c : lead)
        columns += c == u'\t' ? 2 : 1;
    // Three spaces give 3 / 2 = 1 level, a tab and two spaces 4 / 2 = 2, unless the kind's limit
    // is lower.
    return static_cast<int>(std::clamp<qsizetype>(columns / 2, 0, max));
}

// Gives line.size() for a blank line, which is how parseMarkdown recognises one.
qsizetype firstNonSpace(const QString& line) {
    qsizetype i = 0;
    while (i < line.size() && js::isSpace(line.at(i).unicode()))
        ++i;
    return i;
}

/// One body line (not blank) that is neither a fence nor the start of a table, as a block.
PellumBlock parseLine(const QString& line) {
    // The line must hold a visible character, or at(lead) would read past its end; parseMarkdown
    // skips blank lines before calling. The first visible character then decides which patterns
    // are worth running.
    const qsizetype lead = firstNonSpace(line);
    const QChar first = line.at(lead);
    js::RegexMatch m;
    if (first == u'<' && (m = htmlCommentRe().match(line)).hasMatch())
        return PellumBlock(PellumBlock::nextId(), PellumBlockType::raw, js::trim(line));
    if (first == u'!' && (m = imageOnlyRe().match(line)).hasMatch())
        return PellumBlock::image(m.captured(1), m.captured(2));
    if ((first == u'-' || first == u'*' || first == u'_') && dividerRe().match(line).hasMatch())
        return PellumBlock::divider();
    // The "#" must be in the first column; an indented one makes a paragraph. Levels four to six
    // become h3, so an edited "##### a" is written as "### a".
    if (line.at(0) == u'#' && (m = headingRe().match(line)).hasMatch()) {
        const qsizetype level = m.capturedLength(1);
        const PellumBlockType type =
            level == 1 ? PellumBlockType::h1 : (level == 2 ? PellumBlockType::h2 : PellumBlockType::h3);
        return PellumBlock(PellumBlock::nextId(), type, m.captured(2));
    }
    if (first == u'-' || first == u'*' || first == u'+') {
        // To-dos must be tried before bullets: "- [ ] a" also fits bulletRe, which would give a
        // bullet with the text "[ ] a".
        if ((m = todoRe().match(line)).hasMatch()) {
            const QString box = m.captured(2);
            return PellumBlock(PellumBlock::nextId(), PellumBlockType::todo, m.captured(3), box != u" ",
                               indentOf(m.capturedView(1), PellumBlockType::todo));
        }
        if ((m = bulletRe().match(line)).hasMatch())
            return PellumBlock(PellumBlock::nextId(), PellumBlockType::bulletList, m.captured(2), false,
                               indentOf(m.capturedView(1), PellumBlockType::bulletList));
    }
    if (first >= u'0' && first <= u'9' && (m = numberedRe().match(line)).hasMatch())
        return PellumBlock(PellumBlock::nextId(), PellumBlockType::numberedList, m.captured(2), false,
                           indentOf(m.capturedView(1), PellumBlockType::numberedList));
    if (first == u'>' && (m = quoteRe().match(line)).hasMatch())
        return PellumBlock(PellumBlock::nextId(), PellumBlockType::quote, m.captured(2), false,
                           indentOf(m.capturedView(1), PellumBlockType::quote));
    // The whole line goes in, leading white space included, so that writing it gives the same
    // text.
    return PellumBlock::paragraph(line);
}

/// Whether some line of `code` starts, after white space, with three backticks: such code is
/// fenced with tildes so that the line cannot close the block when the note is read again.
bool holdsBacktickFence(const QString& code) {
    qsizetype lineStart = 0;
    while (lineStart <= code.size()) {
        qsizetype i = lineStart;
        while (i < code.size() && code.at(i) != u'\n' && js::isSpace(code.at(i).unicode()))
            ++i;
        // Mirrors the search for the closing line in parseMarkdown, which accepts any line
        // beginning with the token; "```x" within the code would end the block as well.
        if (QStringView(code).mid(i).startsWith(u"```")) return true;
        const qsizetype nl = code.indexOf(u'\n', i);
        if (nl < 0) break;
        lineStart = nl + 1;
    }
    return false;
}

QString writeBlock(const PellumBlock& b, int ordinal) {
    // Two spaces a level is the reverse of indentOf: level 2 gives four spaces, read back as 4 / 2
    // = 2.
    const QString pad(2 * std::clamp(b.indent(), 0, b.maxIndent()), u' ');
    switch (b.type()) {
    case PellumBlockType::frontmatter: {
        const QString t = js::trim(b.text());
        // parseMarkdown keeps the fence lines in the block's text, so they are added just where
        // the text lacks them.
        if (t.startsWith(u"---") && (t.endsWith(u"---") || t.endsWith(u"..."))) return t;
        return QStringLiteral("---\n") + t + QStringLiteral("\n---");
    }
    case PellumBlockType::paragraph:
    case PellumBlockType::raw:
        return b.text();
    case PellumBlockType::h1:
        return QStringLiteral("# ") + b.text();
    case PellumBlockType::h2:
        return QStringLiteral("## ") + b.text();
    case PellumBlockType::h3:
        return QStringLiteral("### ") + b.text();
    case PellumBlockType::todo:
        return pad + (b.checked() ? QStringLiteral("- [x] ") : QStringLiteral("- [ ] ")) + b.text();
    case PellumBlockType::bulletList:
        return pad + QStringLiteral("- ") + b.text();
    case PellumBlockType::numberedList:
        return pad + QString::number(ordinal) + QStringLiteral(". ") + b.text();
    case PellumBlockType::quote:
        return pad + QStringLiteral("> ") + b.text();
    case PellumBlockType::codeBlock: {
        const QString fence = holdsBacktickFence(b.text()) ? QStringLiteral("~~~") : QStringLiteral("```");
        // Empty code gives the two fences with a blank line between them, which reads back as
        // empty text.
        return fence + js::trim(b.language()) + u'\n' + b.text() + u'\n' + fence;
    }
    case PellumBlockType::image:
        return QStringLiteral("![") + b.imageAlt() + QStringLiteral("](") + b.imageUrl() + u')';
    case PellumBlockType::divider:
        return QStringLiteral("---");
    }
    return b.text();
}

QRgb withOpacity(QRgb color, double opacity) {
    // The mask clears the alpha the colour had, so the opacity replaces it and is not multiplied
    // with it. For 0.65, 255 * 0.65 = 165.75 rounds to 166, or 0xA6.
    return (color & 0x00FFFFFFu) | (static_cast<QRgb>(std::lround(255.0 * opacity)) << 24);
}

/// The numbers of numbered items in one pass: for each indent, the count of the numbered run still
/// open there. A list item closes the runs deeper than itself and, unless numbered, its own level's
/// run; any other block closes them all (the rule computeNumberedListOrdinal walks backwards).
class OrdinalCounter {
public:
    // Must be called once for each block, in list order, since each answer rests on the runs left
    // open by the blocks above. Blocks that are not numbered get 1, which writeBlock does not use.
    int next(const PellumBlock& b) {
        if (!isListItem(b.type())) {
            m_openRuns.clear();
            return 1;
        }
        // The map is sorted by indent, so all deeper runs lie behind upper_bound. Numbered items
        // at indents 0, 1, 0, 1 get 1, 1, 2, 1: the third closes the run at indent 1, and the
        // fourth starts it again.
        m_openRuns.erase(m_openRuns.upper_bound(b.indent()), m_openRuns.end());
        // A missing entry starts at 0, so the first item of a run gets 1.
        if (b.type() == PellumBlockType::numberedList) return ++m_openRuns[b.indent()];
        m_openRuns.erase(b.indent());
        return 1;
    }

private:
    std::map<int, int> m_openRuns;
};

/// Fills `source` with where each block's lines and the blank text before them are in the note.
void recordOrigins(PellumBlockSource& source, const QList<PellumBlock>& blocks,
                   const QList<std::pair<qsizetype, qsizetype>>& spans) {
    // Where each line starts in the note and where its text ends (before "\n" or "\r\n").
    const QString& text = source.text;
    // The offsets are for the unconverted text, while `spans` counts lines of the converted one.
    // The two agree because turning "\r\n" into "\n" leaves the number of "\n" as it was.
    QList<qsizetype> lineStart{0};
    QList<qsizetype> lineEnd;
    for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1)) {
        lineEnd.append(at > lineStart.last() && text.at(at - 1) == u'\r' ? at - 1 : at);
        lineStart.append(at + 1);
    }
    lineEnd.append(text.size());

    source.blocks = blocks;
    source.spans.reserve(blocks.size());
    OrdinalCounter ordinals;
    qsizetype gapStart = 0;
    for (qsizetype k = 0; k < blocks.size(); ++k) {
        // `end` is one past the block's last line. For "a\n\nb" the first block gets gap 0, start
        // 0, end 1 and the second gap 1, start 3, end 4: a gap includes the line break that ends
        // the block above.
        const auto [first, end] = spans.at(k);
        const PellumBlockSource::Span span{gapStart, lineStart.at(first), lineEnd.at(end - 1),
                                           ordinals.next(blocks.at(k))};
        source.spans.append(span);
        gapStart = span.end;
    }
    source.tailStart = gapStart;
}

} // namespace

qsizetype PellumBlockSource::indexOf(const QString& id, qsizetype hint) const {
    if (hint >= 0 && hint < blocks.size() && blocks.at(hint).id() == id) return hint;
    // The index is built once and kept, so `blocks` must not change after the first miss, or the
    // positions found here would be stale.
    if (m_index.isEmpty()) {
        m_index.reserve(blocks.size());
        for (qsizetype k = 0; k < blocks.size(); ++k)
            m_index.insert(blocks.at(k).id(), k);
    }
    return m_index.value(id, -1);
}

QList<PellumBlock> PellumBlockCodec::parseMarkdown(const QString& text, PellumBlockSource* source) {
    const QString src = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (source) {
        *source = PellumBlockSource();
        // The text is kept unconverted, because the spans are offsets into it and unchanged blocks
        // are copied from it.
        source->text = text;
        const qsizetype firstBreak = text.indexOf(u'\n');
        if (firstBreak > 0 && text.at(firstBreak - 1) == u'\r') source->lineEnd = QStringLiteral("\r\n");
    }
    // The source then has no blocks and tailStart 0, so the whole text counts as the note's
    // ending.
    if (js::trim(src).isEmpty()) return {PellumBlock::paragraph(QString())};
    const QStringList lines = src.split(u'\n');
    const qsizetype n = lines.size();

    QList<PellumBlock> blocks;
    blocks.reserve(n);
    // The lines each block came from, [first, end), when the source is asked for.
    QList<std::pair<qsizetype, qsizetype>> spans;
    auto add = [&](PellumBlock block, qsizetype first, qsizetype end) {
        blocks.append(std::move(block));
        // An unclosed fence ends at n + 1, since its search stops at n and one is added for a
        // closing line; the cut keeps recordOrigins within its line lists.
        if (source) spans.append({first, std::min(end, n)});
    };
    qsizetype i = 0;
    // The header parser and this check share the fence rule: a header block exactly when the
    // header gives a property.
    if (const FrontmatterScan header = scanMarkdownFrontmatter(lines); !header.properties.isEmpty()) {
        add(PellumBlock(PellumBlock::nextId(), PellumBlockType::frontmatter,
                        lines.mid(0, header.closingLine + 1).join(u'\n')),
            0, header.closingLine + 1);
        i = header.closingLine + 1;
    }

    while (i < n) {
        const QString& line = lines.at(i);
        const qsizetype lead = firstNonSpace(line);
        // Blank lines make no block; they survive only as the gaps and the ending recorded in the
        // source.
        if (lead == line.size()) {
            ++i;
            continue;
        }
        const QChar first = line.at(lead);
        if (first == u'`' || first == u'~') {
            if (const js::RegexMatch m = fenceOpenRe().match(line); m.hasMatch()) {
                const QString token = m.captured(1);
                qsizetype j = i + 1;
                while (j < n && !QStringView(lines.at(j)).mid(firstNonSpace(lines.at(j))).startsWith(token))
                    ++j;
                add(PellumBlock(PellumBlock::nextId(), PellumBlockType::codeBlock,
                                lines.mid(i + 1, j - i - 1).join(u'\n'), false, 0, js::trim(m.captured(2))),
                    i, j + 1);
                i = j + 1;
                continue;
            }
        }
        // This has to come before parseLine, which would turn a header row such as "- a | b" into
        // a list item. The table runs on to the first line that is blank or has no pipe, and its
        // lines are kept as raw text.
        if (line.contains(u'|') && i + 1 < n &&
            tableDividerRe().match(js::trim(lines.at(i + 1))).hasMatch()) {
            qsizetype j = i + 2;
            while (j < n && lines.at(j).contains(u'|') && !js::trim(lines.at(j)).isEmpty())
                ++j;
            add(PellumBlock(PellumBlock::nextId(), PellumBlockType::raw, lines.mid(i, j - i).join(u'\n')), i,
                j);
            i = j;
            continue;
        }
        add(parseLine(line), i, i + 1);
        ++i;
    }
    if (blocks.isEmpty()) blocks.append(PellumBlock::paragraph(QString()));
    if (source && !spans.isEmpty()) recordOrigins(*source, blocks, spans);
    return blocks;
}

// Gives for one item what OrdinalCounter gives in a full pass, so a change to the numbering rule
// must be made in both. For numbered items at indents 0, 1, 0, the last one skips the deeper item,
// counts the first and gets 2.
int PellumBlockCodec::computeNumberedListOrdinal(const QList<PellumBlock>& blocks, qsizetype index) {
    if (index < 0 || index >= blocks.size() || blocks.at(index).type() != PellumBlockType::numberedList)
        return 1;
    const int indent = blocks.at(index).indent();
    int ordinal = 1;
    for (qsizetype j = index - 1; j >= 0; --j) {
        const PellumBlock& b = blocks.at(j);
        if (!isListItem(b.type())) break;
        if (b.indent() > indent) continue;
        if (b.indent() < indent || b.type() != PellumBlockType::numberedList) break;
        ++ordinal;
    }
    return ordinal;
}

QString PellumBlockCodec::serializeSingleBlock(const QList<PellumBlock>& blocks, qsizetype index) {
    // An index outside the list gives empty text.
    if (index < 0 || index >= blocks.size()) return {};
    return writeBlock(blocks.at(index), computeNumberedListOrdinal(blocks, index));
}

QString PellumBlockCodec::serializeBlocks(const QList<PellumBlock>& blocks, const PellumBlockSource* source) {
    if (blocks.isEmpty()) return {};
    // A lone empty paragraph is how parseMarkdown shows a blank note.
    if (blocks.size() == 1 && blocks.front().type() == PellumBlockType::paragraph &&
        blocks.front().text().isEmpty())
        return {};

    const QString lineEnd = source ? source->lineEnd : QStringLiteral("\n");
    const bool crlf = lineEnd != u"\n";
    const QStringView original = source ? QStringView(source->text) : QStringView();
    OrdinalCounter ordinals;
    QString out;
    out.reserve(source ? source->text.size() + 64 : blocks.size() * 32);
    bool previousIsComment = false;
    qsizetype previousOrigin = -1; // the index in the source of the block above, if it has one
    qsizetype next = 0;            // where the next block read is likely to be in the source
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const PellumBlock& b = blocks.at(i);
        // Counted for copied blocks too, or the numbers of the items after them would be wrong.
        const int ordinal = ordinals.next(b);
        const qsizetype origin = source ? source->indexOf(b.id(), next) : -1;
        // A new block has no origin and leaves the hint alone: with one inserted between blocks 0
        // and 1, the hint stays 1 and finds the old block 1 at once.
        if (origin >= 0) next = origin + 1;

        // The blank text before a block stays as read while the block and the one above it are the
        // same two, of the kinds they were (what they hold may have changed).
        const bool isComment = isCommentRaw(b);
        // A changed kind gives up the old gap because the spacing depends on it: a bullet turned
        // into a paragraph needs a blank line where a single line break was enough. The first
        // block keeps its gap only if it was the first before.
        const bool keepsGap = origin >= 0 && source->blocks.at(origin).type() == b.type() &&
                              (i == 0 ? origin == 0
                                      : origin > 0 && previousOrigin == origin - 1 &&
                                            source->blocks.at(origin - 1).type() == blocks.at(i - 1).type());
        if (keepsGap) {
            const PellumBlockSource::Span& span = source->spans.at(origin);
            out += original.mid(span.gapStart, span.start - span.gapStart);
        } else if (i > 0) {
            const PellumBlockType prev = blocks.at(i - 1).type();
            // A tight pair gets one line break, any other pair two, which makes one blank line. A
            // first block that lost its gap gets nothing in front.
            const bool tight = (isListItem(prev) && isListItem(b.type())) ||
                               (prev == PellumBlockType::quote && b.type() == PellumBlockType::quote) ||
                               previousIsComment || isComment;
            out += lineEnd;
            if (!tight) out += lineEnd;
        }
        // The number is compared apart from the block, as it depends on the blocks above. With the
        // first of three items deleted, the second is itself unchanged but goes from 2 to 1 and is
        // written anew. The recorded number is the counted one, not the digits in the note, so an
        // untouched list that starts with "7." keeps its 7.
        if (origin >= 0 && source->blocks.at(origin) == b && source->spans.at(origin).ordinal == ordinal) {
            const PellumBlockSource::Span& span = source->spans.at(origin);
            out += original.mid(span.start, span.end - span.start);
        } else if (crlf) {
            // Parsing turned the line breaks within blocks into "\n", and writeBlock adds "\n"
            // too, so both are converted back here.
            out += writeBlock(b, ordinal).replace(u'\n', lineEnd);
        } else {
            out += writeBlock(b, ordinal);
        }
        previousIsComment = isComment;
        previousOrigin = origin;
    }
    // The note's ending: as read while its last block is still last, else one line break if it
    // had one.
    if (source) {
        const QStringView tail = original.mid(source->tailStart);
        // The test for >= 0 matters when the source has no blocks: size() - 1 is then -1, the same
        // as the value for a block without origin.
        if (previousOrigin >= 0 && previousOrigin == source->blocks.size() - 1)
            out += tail;
        else if (tail.contains(u'\n'))
            out += lineEnd;
    }
    return out;
}

std::optional<PellumLiveShortcut> PellumBlockCodec::detectLiveShortcut(const QString& text) {
    struct Marker {
        const char16_t* prefix;
        PellumBlockType type;
        bool checked;
    };
    // The first match wins, so "- [ ] " and "- [x] " must stand before "- ", or a to-do would
    // become a bullet with the box in its text.
    static const Marker markers[] = {
        {u"# ", PellumBlockType::h1, false},         {u"## ", PellumBlockType::h2, false},
        {u"### ", PellumBlockType::h3, false},       {u"[] ", PellumBlockType::todo, false},
        {u"[ ] ", PellumBlockType::todo, false},     {u"- [ ] ", PellumBlockType::todo, false},
        {u"[x] ", PellumBlockType::todo, true},      {u"[X] ", PellumBlockType::todo, true},
        {u"- [x] ", PellumBlockType::todo, true},    {u"- ", PellumBlockType::bulletList, false},
        {u"* ", PellumBlockType::bulletList, false},
    };
    for (const Marker& marker : markers) {
        const QStringView prefix(marker.prefix);
        if (text.startsWith(prefix))
            return PellumLiveShortcut{marker.checked, text.mid(prefix.size()), marker.type};
    }
    // The typed number is dropped: "12. a" gives the text "a", and the item's number is then
    // counted from its place in the list.
    if (const js::RegexMatch m = numberedShortcutRe().match(text); m.hasMatch())
        return PellumLiveShortcut{false, m.captured(2), PellumBlockType::numberedList};
    if (text.startsWith(u"> ")) return PellumLiveShortcut{false, text.mid(2), PellumBlockType::quote};
    return std::nullopt;
}

QList<PellumInlineSpan>
PellumBlockCodec::buildInlinePreviewSpans(const QString& text, const PellumInlineStyle& base, bool isDark) {
    // Empty text still gives one run, so the caller has a style to work with.
    if (text.isEmpty()) return {PellumInlineSpan{QString(), base}};
    QList<PellumInlineSpan> spans;
    qsizetype last = 0;
    js::RegexMatchIterator it = inlineRe().globalMatch(text);
    while (it.hasNext()) {
        const js::RegexMatch m = it.next();
        // `last` is the end of the previous match; the plain text between two matches becomes a
        // run in the base style.
        if (m.capturedStart() > last) spans.append({text.mid(last, m.capturedStart() - last), base});
        last = m.capturedEnd();
        const QString whole = m.captured(0);
        // Each match starts from a fresh copy of the base, so no style carries over to the next
        // run.
        PellumInlineStyle style = base;
        if (m.hasCaptured(1)) {
            style.monospace = true;
            // With no base size this gives 15.5 * 0.88 = 13.64.
            style.fontSize = base.fontSize.value_or(15.5) * 0.88;
            style.color = isDark ? 0xFF93C5FD : 0xFF1D4ED8;
            style.backgroundColor = isDark ? 0xFF232430 : 0xFFF1F3F6;
            // Spaces take the place of the two backticks, so the background reaches a little past
            // the code on both sides.
            spans.append({u' ' + whole.mid(1, whole.size() - 2) + u' ', style});
        } else if (m.hasCaptured(2)) {
            style.fontWeight = 700;
            style.italic = true;
            spans.append({whole.mid(3, whole.size() - 6), style});
        } else if (m.hasCaptured(3) || m.hasCaptured(4)) {
            style.fontWeight = 700;
            spans.append({whole.mid(2, whole.size() - 4), style});
        } else if (m.hasCaptured(5)) {
            style.strikeThrough = true;
            style.color = withOpacity(base.color.value_or(0xFF9E9E9E), 0.65);
            spans.append({whole.mid(2, whole.size() - 4), style});
        } else if (m.hasCaptured(6)) {
            style.italic = true;
            spans.append({whole.mid(1, whole.size() - 2), style});
        } else {
            // The label cannot hold "]", so the first "](" is the real border. In "[ab](cd)" split
            // is 3: the target is mid(5, 8 - 3 - 3) = "cd", the label mid(1, 2) = "ab".
            const qsizetype split = whole.indexOf(QStringLiteral("]("));
            style.color = 0xFF6366F1;
            style.underline = true;
            style.decorationColor = withOpacity(0xFF6366F1, 0.55);
            style.linkTarget = whole.mid(split + 2, whole.size() - split - 3);
            spans.append({whole.mid(1, split - 1), style});
        }
    }
    if (last < text.size()) spans.append({text.mid(last), base});
    return spans;
}

} // namespace kv
