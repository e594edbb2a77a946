/*
 * Turns an editor value (text plus selection) into a new one for indenting, inline styles,
 * snippets, line markers and the Enter key, working on offsets and line patterns rather than a
 * parsed document. Edits on a selection clamp it first, then rebuild the text from the part
 * before, the changed part and the part after, and place the caret by how far the text moved. The
 * marker patterns serve both conversion and detection of a line; the continuation patterns serve
 * applySmartEnter, which ends in appendLinePrefix or clearEmptyPrefixLine. Nothing is shared
 * between calls except the patterns, built once on first use.
 */
#include "pellum_markdown_text_ops.h"

#include "js_regex.h"
#include "js_text.h"

#include <QRegularExpression>
#include <QStringList>
#include <limits>

namespace kv {

namespace {

// JavaScript syntax; js::regex keeps its meaning. The marker patterns are tested against a line
// without its leading indentation.
const js::Regex& headingRegex() {
    // Group 1 holds the hashes, so its length is the heading level. White space must follow them:
    // "#tag" is no heading, nor is a run of seven.
    static const js::Regex re = js::regex(QStringLiteral(R"(^(#{1,6})\s+)"));
    return re;
}
const js::Regex& todoRegex() {
    // A task line also fits the bullet pattern, so this one has to be tried first; otherwise "- [
    // ] a" would count as a bullet with the text "[ ] a".
    static const js::Regex re = js::regex(QStringLiteral(R"(^([-*+])\s+\[([ xX])\]\s+)"));
    return re;
}
const js::Regex& bulletRegex() {
    static const js::Regex re = js::regex(QStringLiteral(R"(^([-*+])\s+)"));
    return re;
}
const js::Regex& numberedRegex() {
    static const js::Regex re = js::regex(QStringLiteral(R"(^(\d+)\.\s+)"));
    return re;
}
const js::Regex& quoteRegex() {
    // The space is optional: ">a" is a quote as much as "> a". At most one space goes with the
    // marker, and further ones stay in the text.
    static const js::Regex re = js::regex(QStringLiteral(R"(^>\s?)"));
    return re;
}

// The list continuations, tested against the part of a line in front of a typed line break.
const js::Regex& taskItemRe() {
    // In all four continuation patterns group 1 is the indentation to repeat and group 3 the
    // item's text, which may be empty; applySmartEnter reads group 3 whichever pattern matched.
    // White space must follow the brackets: "- [ ]" without it falls through to the bullet
    // pattern, with "[ ]" as its text.
    static const js::Regex re = js::regex(QStringLiteral(R"(^([ \t]*)([-*+])\s+\[[ xX]\]\s+(.*)$)"));
    return re;
}
const js::Regex& bulletItemRe() {
    static const js::Regex re = js::regex(QStringLiteral(R"(^([ \t]*)([-*+])\s+(.*)$)"));
    return re;
}
const js::Regex& numberedItemRe() {
    static const js::Regex re = js::regex(QStringLiteral(R"(^([ \t]*)(\d+)\.\s+(.*)$)"));
    return re;
}
const js::Regex& quoteItemRe() {
    static const js::Regex re = js::regex(QStringLiteral(R"(^([ \t]*)(>\s?)(.*)$)"));
    return re;
}

/// The selection's start and end clamped into the text; both the text's end without a selection.
std::pair<qsizetype, qsizetype> selectionRange(const TextEditingValue& v) {
    // Both ends are clamped separately, so a selection wholly behind the text collapses to a caret
    // at its end.
    const qsizetype len = v.text.size();
    if (!v.hasSelection()) return {len, len};
    return {std::clamp<qsizetype>(v.selectionStart(), 0, len),
            std::clamp<qsizetype>(v.selectionEnd(), 0, len)};
}

TextEditingValue selected(const QString& text, qsizetype base, qsizetype extent) {
    return TextEditingValue::withSelection(text, base, extent);
}

qsizetype leadingSpaceCount(QStringView s) {
    qsizetype i = 0;
    while (i < s.size() && js::isSpace(s.at(i).unicode()))
        ++i;
    return i;
}

// The depth of the indentation makes no difference, and whatever follows the three characters,
// such as a language name, is ignored.
bool startsWithFence(QStringView s) {
    const QStringView rest = s.mid(leadingSpaceCount(s));
    return rest.startsWith(u"```") || rest.startsWith(u"~~~");
}

// A marker brings its own trailing space so that the line's text can follow directly. A paragraph
// has none, and convertCurrentLineBlock builds a code block before it would ask for one.
QString markerOf(MarkdownBlockKind kind) {
    switch (kind) {
    case MarkdownBlockKind::h1:
        return QStringLiteral("# ");
    case MarkdownBlockKind::h2:
        return QStringLiteral("## ");
    case MarkdownBlockKind::h3:
        return QStringLiteral("### ");
    case MarkdownBlockKind::bulletList:
        return QStringLiteral("- ");
    case MarkdownBlockKind::numberedList:
        return QStringLiteral("1. ");
    case MarkdownBlockKind::todo:
        return QStringLiteral("- [ ] ");
    case MarkdownBlockKind::quote:
        return QStringLiteral("> ");
    case MarkdownBlockKind::paragraph:
    case MarkdownBlockKind::codeBlock:
        break;
    }
    return {};
}

} // namespace

LineBounds PellumMarkdownTextOps::lineBoundsAt(const QString& text, qsizetype offset) {
    const qsizetype o = std::clamp<qsizetype>(offset, 0, text.size());
    // Offset 0 needs its own case, as lastIndexOf takes -1 for the last character and would search
    // the whole text. Looking from o - 1 leaves out a "\n" at the offset itself. In "ab\ncd",
    // offset 2 gives 0 to 2 and offset 3 gives 3 to 5.
    const qsizetype start = o == 0 ? 0 : text.lastIndexOf(u'\n', o - 1) + 1;
    const qsizetype nl = text.indexOf(u'\n', o);
    return {start, nl < 0 ? text.size() : nl};
}

TextEditingValue PellumMarkdownTextOps::indentCurrentLine(const TextEditingValue& value, bool outdent) {
    const QString& text = value.text;
    const auto [lo, hi] = selectionRange(value);
    // The range is widened to whole lines at both ends, so a selection that ends right after a
    // "\n" takes in the next line too.
    const qsizetype first = lineBoundsAt(text, lo).start;
    const qsizetype last = lineBoundsAt(text, hi).end;
    QStringList lines = text.mid(first, last - first).split(u'\n');
    // The selection's start moves with the first line only, its end with all lines together.
    // Indenting "a\nb" selected from 0 to 3 gives "  a\n  b" selected from 0 + 2 = 2 to 3 + 4 = 7.
    qsizetype firstChange = 0, totalChange = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString& line = lines[i];
        qsizetype change = 0;
        if (!outdent) {
            line.prepend(QStringLiteral("  "));
            change = 2;
        } else if (line.startsWith(QStringLiteral("  "))) {
            line.remove(0, 2);
            change = -2;
        } else if (line.startsWith(u'\t') || line.startsWith(u' ')) {
            line.remove(0, 1);
            change = -1;
        }
        if (i == 0) firstChange = change;
        totalChange += change;
    }
    const QString newText = text.left(first) + lines.join(u'\n') + text.mid(last);
    const qsizetype len = newText.size();
    // Outdenting can take away the spaces the caret stood in: in "  a" with the caret at 1, 1 - 2
    // = -1 is held at the line's start, 0. The end is kept from falling before the start, so the
    // selection stays forward.
    const qsizetype base = std::clamp<qsizetype>(lo + firstChange, first, len);
    const qsizetype extent = std::clamp<qsizetype>(hi + totalChange, base, len);
    return selected(newText, base, extent);
}

TextEditingValue PellumMarkdownTextOps::insertTopFrontmatter(const TextEditingValue& value,
                                                             const QString& header) {
    // The folded copy serves only the test for an existing header, so that CRLF notes are
    // recognised; the text handed back keeps its line breaks. The closing fence is looked for from
    // 4 on, past the "\n" that ends the opening one.
    const QString folded = QString(value.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (folded.startsWith(QStringLiteral("---\n")) && folded.indexOf(QStringLiteral("\n---"), 4) >= 0)
        return TextEditingValue::withCaret(value.text, std::min<qsizetype>(4, value.text.size()));
    // Trailing white space is cut from the header so that the gap does not depend on how it was
    // passed: one line break before an empty note, a blank line before any other. The caret lands
    // behind the gap, where the old text starts.
    qsizetype end = header.size();
    while (end > 0 && js::isSpace(header.at(end - 1).unicode()))
        --end;
    const QString prefix =
        header.left(end) + (value.text.isEmpty() ? QStringLiteral("\n") : QStringLiteral("\n\n"));
    return TextEditingValue::withCaret(prefix + value.text, prefix.size());
}

TextEditingValue PellumMarkdownTextOps::toggleInlineStyle(const TextEditingValue& value,
                                                          const QString& placeholder, const QString& prefix,
                                                          const QString& suffix) {
    const QString& text = value.text;
    const auto [lo, hi] = selectionRange(value);
    const qsizetype p = prefix.size(), s = suffix.size();
    const QString sel = text.mid(lo, hi - lo);

    // Markers around the selection are tried first: in "**ab**" with 2 to 4 selected, both are cut
    // and "ab" stays selected at 0 to 2. The bound checks make sure there is room for a marker on
    // either side before the comparison.
    if (hi > lo && lo >= p && hi + s <= text.size() && QStringView(text).mid(lo - p, p) == prefix &&
        QStringView(text).mid(hi, s) == suffix) {
        return selected(text.left(lo - p) + sel + text.mid(hi + s), lo - p, hi - p);
    }
    // Here the markers were selected along with the text. The length check keeps overlapping
    // markers from counting twice: "***" both starts and ends with "**", but is shorter than 4.
    if (sel.size() >= p + s && sel.startsWith(prefix) && sel.endsWith(suffix)) {
        const QString inner = sel.mid(p, sel.size() - p - s);
        return selected(text.left(lo) + inner + text.mid(hi), lo, lo + inner.size());
    }
    // With nothing selected the placeholder is put in and selected, ready to be typed over.
    // Wrapped text is not selected; the caret stands behind it, before the suffix: "ab" becomes
    // "**ab**" with the caret at 4.
    const QString content = sel.isEmpty() ? placeholder : sel;
    const QString newText = text.left(lo) + prefix + content + suffix + text.mid(hi);
    if (sel.isEmpty()) return selected(newText, lo + p, lo + p + placeholder.size());
    return TextEditingValue::withCaret(newText, lo + p + content.size());
}

TextEditingValue PellumMarkdownTextOps::insertBlockSnippet(const TextEditingValue& value,
                                                           const QString& snippet) {
    const QString& text = value.text;
    const auto [lo, hi] = selectionRange(value);
    // A break is added only in front. What followed the selection continues right behind the
    // snippet, so a snippet meant to end its line must bring its own "\n".
    const QString lead = lo > 0 && text.at(lo - 1) != u'\n' ? QStringLiteral("\n") : QString();
    const QString newText = text.left(lo) + lead + snippet + text.mid(hi);
    return TextEditingValue::withCaret(newText, std::min(lo + lead.size() + snippet.size(), newText.size()));
}

TextEditingValue PellumMarkdownTextOps::convertCurrentLineBlock(const TextEditingValue& value,
                                                                MarkdownBlockKind kind) {
    const QString& text = value.text;
    // The selection's base alone decides the line, even when the selection spans several or runs
    // backwards.
    const qsizetype a =
        value.hasSelection() ? std::clamp<qsizetype>(value.selectionBase, 0, text.size()) : text.size();
    const LineBounds bounds = lineBoundsAt(text, a);
    const QString line = text.mid(bounds.start, bounds.end - bounds.start);

    if (kind == MarkdownBlockKind::codeBlock) {
        // The trimmed line goes between two new fences, and a marker it has stays as code. The 4
        // is the length of the opening fence with its "\n": "  x" at the start of the text puts
        // the caret at 4 + 1 = 5, behind the "x".
        const QString t = js::trim(line);
        const QString newText = text.left(bounds.start) + QStringLiteral("```\n") + t +
                                QStringLiteral("\n```") + text.mid(bounds.end);
        return TextEditingValue::withCaret(newText, bounds.start + 4 + t.size());
    }

    qsizetype indentLength = 0;
    while (indentLength < line.size() && (line.at(indentLength) == u' ' || line.at(indentLength) == u'\t'))
        ++indentLength;
    QString body = line.mid(indentLength);
    qsizetype m = 0;
    // The first pattern that matches decides how much is cut, and one marker at most is removed:
    // "> - a" turned into h1 becomes "# - a". On a plain line m stays 0.
    for (const js::Regex* re :
         {&headingRegex(), &todoRegex(), &bulletRegex(), &numberedRegex(), &quoteRegex()}) {
        if (const js::RegexMatch match = re->match(body); match.hasMatch()) {
            m = match.capturedLength(0);
            break;
        }
    }
    body.remove(0, m);
    // Lists, tasks and paragraphs keep their depth; headings and quotes move to the margin.
    const bool keepsIndent = kind == MarkdownBlockKind::bulletList ||
                             kind == MarkdownBlockKind::numberedList || kind == MarkdownBlockKind::todo ||
                             kind == MarkdownBlockKind::paragraph;
    const QString kept = keepsIndent ? line.left(indentLength) : QString();
    const QString marker = markerOf(kind);
    const QString newLine = kept + marker + body;

    // A caret in the line's text keeps its place there, while one in the indentation or old marker
    // goes right behind the new marker. Turning "- [ ] ab" into h1 with the caret at 7 gives 7 - 0
    // - 6 + 0 + 2 = 3, still between "a" and "b" in "# ab".
    qsizetype p = kept.size() + marker.size();
    const qsizetype column = a - bounds.start;
    if (column > indentLength + m)
        p = std::clamp<qsizetype>(column - indentLength - m + kept.size() + marker.size(), p, newLine.size());
    return TextEditingValue::withCaret(text.left(bounds.start) + newLine + text.mid(bounds.end),
                                       bounds.start + p);
}

MarkdownBlockKind PellumMarkdownTextOps::detectLineBlockKind(const QString& text, qsizetype offset) {
    const qsizetype o = std::clamp<qsizetype>(offset, 0, text.size());
    bool inFence = false;
    // Every line above the caret line (the text before the caret up to its last "\n").
    const QStringView before = QStringView(text).left(o);
    // Each fence line above flips the state, so after an even number the caret is outside. The
    // caret's own line has no "\n" in this part and is not counted, so a closing fence line still
    // reports a code block.
    qsizetype lineStart = 0;
    for (qsizetype nl = before.indexOf(u'\n'); nl >= 0; nl = before.indexOf(u'\n', lineStart)) {
        if (startsWithFence(before.mid(lineStart, nl - lineStart))) inFence = !inFence;
        lineStart = nl + 1;
    }
    if (inFence) return MarkdownBlockKind::codeBlock;

    const LineBounds bounds = lineBoundsAt(text, o);
    const QStringView raw = QStringView(text).mid(bounds.start, bounds.end - bounds.start);
    const QString line = raw.mid(leadingSpaceCount(raw)).toString();
    if (line.startsWith(QStringLiteral("```")) || line.startsWith(QStringLiteral("~~~")))
        return MarkdownBlockKind::codeBlock;
    if (const js::RegexMatch m = headingRegex().match(line); m.hasMatch()) {
        const qsizetype level = m.capturedLength(1);
        // Levels 4 to 6 are reported as h3, the deepest heading kind there is.
        return level == 1 ? MarkdownBlockKind::h1
                          : (level == 2 ? MarkdownBlockKind::h2 : MarkdownBlockKind::h3);
    }
    if (todoRegex().match(line).hasMatch()) return MarkdownBlockKind::todo;
    if (bulletRegex().match(line).hasMatch()) return MarkdownBlockKind::bulletList;
    if (numberedRegex().match(line).hasMatch()) return MarkdownBlockKind::numberedList;
    if (quoteRegex().match(line).hasMatch()) return MarkdownBlockKind::quote;
    return MarkdownBlockKind::paragraph;
}

std::optional<TextEditingValue> PellumMarkdownTextOps::applySmartEnter(const TextEditingValue& previous,
                                                                       const TextEditingValue& next) {
    const QString& text = next.text;
    // The values may differ by one inserted "\n" and nothing else. The length rules out deletions
    // and longer pastes; comparing the text on both sides of the break, below, rules out
    // replacements that happen to add one character.
    if (text.size() != previous.text.size() + 1) return std::nullopt;
    // Text an input method is still composing is left alone, since a changed value would disturb
    // the composition.
    if (!next.hasSelection() || !next.isCollapsed() || next.isComposing()) return std::nullopt;
    const qsizetype c = std::min(next.selectionBase, text.size());
    if (c <= 0 || text.at(c - 1) != u'\n') return std::nullopt;
    if (QStringView(text).left(c - 1) != QStringView(previous.text).left(c - 1) ||
        QStringView(text).mid(c) != QStringView(previous.text).mid(c - 1))
        return std::nullopt;

    // Only the part in front of the break is matched, so Enter inside an item splits it: "- ab"
    // broken after the "a" becomes "- a\n- b".
    const QString before = text.left(c - 1);
    const qsizetype s = before.lastIndexOf(u'\n') + 1;
    const QString line = before.mid(s);

    js::RegexMatch m;
    QString prefix;
    // The new task is open even when the one above is ticked; its indentation and marker character
    // are taken over.
    if ((m = taskItemRe().match(line)).hasMatch()) {
        prefix = m.captured(1) + m.captured(2) + QStringLiteral(" [ ] ");
    } else if ((m = bulletItemRe().match(line)).hasMatch()) {
        prefix = m.captured(1) + m.captured(2) + u' ';
    } else if ((m = numberedItemRe().match(line)).hasMatch()) {
        bool ok = false;
        // The number goes up by one, "9." to "10.". One that does not fit 64 bits, or is the
        // largest that does, counts as 1 so that the addition cannot overflow, and the next item
        // is "2.".
        const qint64 n = m.captured(2).toLongLong(&ok);
        const qint64 number = ok && n < std::numeric_limits<qint64>::max() ? n : 1;
        prefix = m.captured(1) + QString::number(number + 1) + QStringLiteral(". ");
    } else if ((m = quoteItemRe().match(line)).hasMatch()) {
        prefix = m.captured(1) + QStringLiteral("> ");
    } else {
        return std::nullopt;
    }
    // Enter on an empty item ends the list: its marker and the new break both go, and "- a\n- "
    // becomes "- a\n" with the caret at 4. Text behind the caret stays, without a marker.
    if (js::trim(m.captured(3)).isEmpty()) return clearEmptyPrefixLine(next, s, c - 1);
    return appendLinePrefix(next, c, prefix);
}

TextEditingValue PellumMarkdownTextOps::appendLinePrefix(const TextEditingValue& value, qsizetype offset,
                                                         const QString& prefix) {
    const qsizetype o = std::clamp<qsizetype>(offset, 0, value.text.size());
    return TextEditingValue::withCaret(value.text.left(o) + prefix + value.text.mid(o), o + prefix.size());
}

TextEditingValue PellumMarkdownTextOps::clearEmptyPrefixLine(const TextEditingValue& value,
                                                             qsizetype lineStart, qsizetype lineBreak) {
    const qsizetype len = value.text.size();
    const qsizetype s = std::clamp<qsizetype>(lineStart, 0, len);
    // The + 1 takes the "\n" along, and the end is held at or behind the start so that the two
    // kept parts never overlap.
    const qsizetype e = std::clamp<qsizetype>(lineBreak + 1, s, len);
    return TextEditingValue::withCaret(value.text.left(s) + value.text.mid(e), s);
}

} // namespace kv
