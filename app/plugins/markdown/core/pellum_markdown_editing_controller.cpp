/*
 * Holds the source-mode field's editing value and turns its markdown into styled runs whose texts,
 * joined in order, give back the same text. The document walk splits the text at line breaks and
 * gives each line a role from the state it carries along, namely the header's extent and whether a
 * fence is open. The line styling then picks colours and sizes for that role, and body lines are
 * classified by their own syntax before their content goes through the inline pass. The composing
 * underline comes last, because its offsets count along the finished runs. Apart from the stored
 * value and the shared patterns nothing is kept between calls, so the whole text is styled anew
 * each time.
 */
#include "pellum_markdown_editing_controller.h"

#include "utils/js_regex.h"
#include "utils/js_text.h"

namespace kv {

namespace {

// Serves both as the size of the default base style and as the fallback for a style that sets
// none.
constexpr double kDefaultSize = 15.5;

// The groups are read by number in buildInlineSpans: 1 code, 2 image, 3 link, 4 bold, 5
// strike-through, 6 italic. A new capturing group in front of these would shift them. The leftmost
// match wins, so "`a*b*`" is one code span and its asterisks are not italic marks. The lookarounds
// of group 6 keep it off the double asterisks of bold.
const js::Regex& inlinePattern() {
    static const js::Regex re = js::regex(QStringLiteral(
        "(`[^`\\n]+`)|(!\\[[^\\]\\n]*\\]\\([^\\)\\n]+\\))|(\\[[^\\]\\n]+\\]\\([^\\)\\n]+\\))|"
        "(\\*\\*[^*\\n]+?\\*\\*)|(~~[^~\\n]+?~~)|((?<!\\*)\\*(?!\\*)[^*\\n]+?(?<!\\*)\\*(?!\\*))"));
    return re;
}

double sizeOf(const MarkdownRunStyle& s) {
    return s.fontSize.value_or(kDefaultSize);
}

// Works on its own copy, so the caller's style is unchanged. Without a weight the one already in
// the style stays.
MarkdownRunStyle with(MarkdownRunStyle s, const QColor& color, std::optional<int> weight = std::nullopt) {
    s.color = color;
    if (weight) s.weight = weight;
    return s;
}

/// The runs of one line and how its line break is drawn.
struct LineRuns {
    QList<MarkdownRun> runs;
    MarkdownRunStyle breakStyle;
    bool breakJoinsLastRun = false; ///< "the line and its line break" in one style
};

// Drops empty pieces, so callers can pass the parts around a match without checking whether they
// hold text.
void add(QList<MarkdownRun>& runs, const QString& text, const MarkdownRunStyle& style) {
    if (!text.isEmpty()) runs.append({text, style});
}

// Header and code roles are settled first and never reach the patterns. For body lines the first
// matching pattern decides, so the order of the tests below matters.
LineRuns lineRuns(const QString& line, MarkdownLineRole role, const MarkdownRunStyle& base,
                  const MarkdownHighlightPalette& pal) {
    static const js::Regex heading = js::regex(QStringLiteral("^([ \\t]*#{1,6}\\s+)(.*)$"));
    static const js::Regex divider = js::regex(QStringLiteral("^[ \\t]*(-{3,}|\\*{3,}|_{3,})[ \\t]*$"));
    static const js::Regex quote = js::regex(QStringLiteral("^([ \\t]*>\\s?)(.*)$"));
    static const js::Regex task = js::regex(QStringLiteral("^([ \\t]*[-*+]\\s+\\[([ xX])\\]\\s+)(.*)$"));
    // Also matches to-do lines such as "- [ ] milk", which is why the task pattern is tried before
    // it.
    static const js::Regex listItem = js::regex(QStringLiteral("^([ \\t]*(?:[-*+]|\\d+\\.)\\s+)(.*)$"));

    const double s = sizeOf(base);
    const MarkdownRunStyle marker = with(base, pal.muted, 400);
    LineRuns out;
    // One style for the line and its break, so a background or size runs on through the line end.
    auto whole = [&](const MarkdownRunStyle& style) {
        add(out.runs, line, style);
        out.breakStyle = style;
        out.breakJoinsLastRun = true;
    };

    switch (role) {
    case MarkdownLineRole::headerFence:
    case MarkdownLineRole::headerLine: {
        MarkdownRunStyle header = base;
        header.monospace = true;
        header.fontSize = s - 2;
        if (role == MarkdownLineRole::headerFence) {
            whole(with(header, pal.muted));
            return out;
        }
        // A key needs at least one character before the first colon, and list entries are left
        // whole. "title: Note" becomes "title", ":" and " Note", while "- a: b" stays one run.
        const qsizetype colon = line.indexOf(u':');
        const QString afterIndent = line.mid(line.size() - js::trimLeft(line).size());
        if (colon >= 1 && !afterIndent.startsWith(u'-')) {
            add(out.runs, line.left(colon), with(header, pal.headerKey, 600));
            add(out.runs, QStringLiteral(":"), with(header, pal.muted));
            const MarkdownRunStyle rest = with(header, pal.secondary);
            add(out.runs, line.mid(colon + 1), rest);
            out.breakStyle = rest;
            // With nothing after the colon, as in "tags:", the last run is the muted colon. The
            // break must then be a run of its own to get the value's style.
            out.breakJoinsLastRun = line.size() > colon + 1;
            return out;
        }
        whole(with(header, pal.secondary));
        return out;
    }
    case MarkdownLineRole::fence:
    case MarkdownLineRole::code: {
        MarkdownRunStyle code = base;
        code.monospace = true;
        code.fontSize = s - 1.5;
        code.color = role == MarkdownLineRole::fence ? pal.muted : pal.codeText;
        code.background = pal.codeBackground;
        whole(code);
        return out;
    }
    case MarkdownLineRole::body:
        break;
    }

    if (const js::RegexMatch m = heading.match(line); m.hasMatch()) {
        // The first group holds only indentation, hashes and spacing, so counting its hashes gives
        // the level.
        const qsizetype n = m.captured(1).count(u'#');
        MarkdownRunStyle h = base;
        // Fixed sizes that ignore the base size: "## Plan" is drawn at 18.5 whatever the field
        // uses.
        h.fontSize = n == 1 ? 22 : n == 2 ? 18.5 : n == 3 ? 16.5 : 15.5;
        h.weight = 700;
        h.color = pal.headingText;
        h.lineHeight = 1.45;
        add(out.runs, m.captured(1), with(h, pal.muted, 500));
        // Inline marks inside a heading take the heading's size, so the asterisks around a bold
        // word are as large as the word.
        MarkdownRunStyle headingMarker = marker;
        headingMarker.fontSize = h.fontSize;
        out.runs += PellumMarkdownEditingController::buildInlineSpans(
            m.captured(2), h, headingMarker, pal.accent, pal.codeText, pal.codeBackground);
        out.breakStyle = h;
        return out;
    }
    if (divider.match(line).hasMatch()) {
        whole(marker);
        return out;
    }
    // Only the first ">" and one space after it count as the marker. In "> > a" the content is ">
    // a", drawn as quoted text.
    if (const js::RegexMatch m = quote.match(line); m.hasMatch()) {
        add(out.runs, m.captured(1), with(base, pal.accent, 700));
        MarkdownRunStyle content = with(base, pal.secondary);
        content.italic = true;
        out.runs += PellumMarkdownEditingController::buildInlineSpans(
            m.captured(2), content, marker, pal.accent, pal.codeText, pal.codeBackground);
        out.breakStyle = content;
        return out;
    }
    // For "- [x] buy" the groups are "- [x] ", "x" and "buy". Whitespace after the bracket is
    // required, so a bare "- [x]" falls through to the list item test.
    if (const js::RegexMatch m = task.match(line); m.hasMatch()) {
        const bool done = m.captured(2) == u"x" || m.captured(2) == u"X";
        MarkdownRunStyle box = with(base, done ? pal.doneBox : pal.listMarker, 600);
        box.monospace = true;
        add(out.runs, m.captured(1), box);
        MarkdownRunStyle content = base;
        if (done) {
            content.color = pal.doneText;
            content.lineThrough = true;
        }
        out.runs += PellumMarkdownEditingController::buildInlineSpans(
            m.captured(3), content, marker, pal.accent, pal.codeText, pal.codeBackground);
        out.breakStyle = content;
        return out;
    }
    if (const js::RegexMatch m = listItem.match(line); m.hasMatch()) {
        add(out.runs, m.captured(1), with(base, pal.listMarker, 600));
        out.runs += PellumMarkdownEditingController::buildInlineSpans(m.captured(2), base, marker, pal.accent,
                                                                      pal.codeText, pal.codeBackground);
        out.breakStyle = base;
        return out;
    }
    out.runs = PellumMarkdownEditingController::buildInlineSpans(line, base, marker, pal.accent, pal.codeText,
                                                                 pal.codeBackground);
    out.breakStyle = base;
    return out;
}

} // namespace

// Muted, secondary and done text are black or white ink with an alpha, so they blend with whatever
// lies behind them. The hex colours are opaque.
MarkdownHighlightPalette MarkdownHighlightPalette::forTheme(bool dark) {
    MarkdownHighlightPalette p;
    const QColor ink = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    auto alpha = [&](double a) {
        QColor c = ink;
        c.setAlphaF(float(a));
        return c;
    };
    p.muted = alpha(dark ? 0.32 : 0.30);
    p.accent = dark ? QColor(0xFF818CF8) : QColor(0xFF4F46E5);
    p.listMarker = dark ? QColor(0xFFFFB74D) : QColor(0xFFEF6C00);
    p.codeText = dark ? QColor(0xFF93C5FD) : QColor(0xFF1D4ED8);
    p.codeBackground = dark ? QColor(0xFF23242E) : QColor(0xFFF1F5F9);
    p.headerKey = dark ? QColor(0xFF34D399) : QColor(0xFF047857);
    p.secondary = alpha(dark ? 0.60 : 0.54);
    p.headingText = dark ? QColor(0xFFFFFFFF) : QColor(0xFF111827);
    p.doneText = alpha(0.38);
    p.doneBox = QColor(0xFF4CAF50);
    p.imageDescription = QColor(0xFF009688);
    return p;
}

// Writing the value already held emits nothing, so a listener that writes the same value back does
// not start a loop.
void PellumMarkdownEditingController::setValue(const TextEditingValue& value) {
    if (value == m_value) return;
    m_value = value;
    emit changed();
}

void PellumMarkdownEditingController::setText(const QString& text) {
    setValue(TextEditingValue::withCaret(text, text.size()));
}

MarkdownRunStyle PellumMarkdownEditingController::defaultBaseStyle() {
    MarkdownRunStyle s;
    s.fontSize = kDefaultSize;
    s.lineHeight = 1.65;
    return s;
}

// "..." can end a header but not begin one, hence the flag.
bool PellumMarkdownEditingController::isHeaderFence(const QString& line, bool closing) {
    const QString t = js::trim(line);
    return t == u"---" || (closing && t == u"...");
}

// Only the start is trimmed and the rest is ignored, so an opener with a language, such as
// "```cpp", counts too.
bool PellumMarkdownEditingController::isFenceLine(const QString& line) {
    const QString t = js::trimLeft(line);
    return t.startsWith(u"```") || t.startsWith(u"~~~");
}

MarkdownTextSpan PellumMarkdownEditingController::buildTextSpan(bool dark, const MarkdownRunStyle& base,
                                                                bool withComposing) const {
    MarkdownTextSpan span;
    span.style = base;
    // The document walk yields no runs for an empty text, so the single empty run carrying the
    // base style is made here.
    if (m_value.text.isEmpty()) {
        span.children.append({QString(), base});
        return span;
    }
    span.children = buildDocumentSpans(m_value.text, base, dark);
    // The range is given in offsets of the text. It can be applied to the runs because they add up
    // to exactly that text.
    if (withComposing && m_value.isComposing() && m_value.composingStart < m_value.composingEnd)
        span.children = applyComposingUnderline(span.children, m_value.composingStart, m_value.composingEnd);
    return span;
}

// The caller supplies the role, since one line alone cannot tell whether it lies in a header or a
// fence. The style of the line break is not returned.
QList<MarkdownRun> PellumMarkdownEditingController::buildLineSpans(const QString& line, MarkdownLineRole role,
                                                                   const MarkdownRunStyle& base, bool dark) {
    return lineRuns(line, role, base, MarkdownHighlightPalette::forTheme(dark)).runs;
}

QList<MarkdownRun> PellumMarkdownEditingController::buildDocumentSpans(const QString& text,
                                                                       const MarkdownRunStyle& base,
                                                                       bool dark) {
    const MarkdownHighlightPalette pal = MarkdownHighlightPalette::forTheme(dark);
    // Empty parts are kept, so "a\n" gives "a" and an empty last line, and the break between them
    // is restored below.
    const QStringList lines = text.split(u'\n');
    qsizetype headerClose = -1;
    if (!lines.isEmpty() && isHeaderFence(lines.front(), false)) {
        for (qsizetype i = 1; i < lines.size(); ++i)
            if (isHeaderFence(lines.at(i), true)) {
                headerClose = i;
                break;
            }
    }
    QList<MarkdownRun> runs;
    bool inFence = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        MarkdownLineRole role = MarkdownLineRole::body;
        // Tested before the fences, so backticks inside the header do not open a code block.
        if (i <= headerClose) {
            role = i == 0 || i == headerClose ? MarkdownLineRole::headerFence : MarkdownLineRole::headerLine;
        } else if (isFenceLine(line)) {
            inFence = !inFence;
            role = MarkdownLineRole::fence;
        } else if (inFence) {
            role = MarkdownLineRole::code;
        }
        LineRuns lr = lineRuns(line, role, base, pal);
        runs += lr.runs;
        if (i + 1 < lines.size()) {
            // An empty code line has no runs although its break is marked as joined. Without the
            // second check its break would be added to the previous line's run, or to an empty
            // list.
            if (lr.breakJoinsLastRun && !lr.runs.isEmpty())
                runs.back().text += u'\n';
            else
                runs.append({QStringLiteral("\n"), lr.breakStyle});
        }
    }
    return runs;
}

// Walks the matches from left to right, with pos at the end of the last one, and emits the plain
// text between them. "a **b** c" gives "a ", "**", "b", "**" and " c". The inside of a match is
// not searched again, so code within bold is drawn as bold only.
QList<MarkdownRun>
PellumMarkdownEditingController::buildInlineSpans(const QString& text, const MarkdownRunStyle& content,
                                                  const MarkdownRunStyle& marker, const QColor& accent,
                                                  const QColor& codeColor, const QColor& codeBackground) {
    QList<MarkdownRun> runs;
    if (text.isEmpty()) return runs;
    qsizetype pos = 0;
    js::RegexMatchIterator it = inlinePattern().globalMatch(text);
    while (it.hasNext()) {
        const js::RegexMatch m = it.next();
        add(runs, text.mid(pos, m.capturedStart() - pos), content);
        const QString whole = m.captured(0);
        if (m.hasCaptured(1)) {
            MarkdownRunStyle code = content;
            code.monospace = true;
            code.fontSize = sizeOf(content) - 1.5;
            code.color = codeColor;
            code.background = codeBackground;
            add(runs, QStringLiteral("`"), marker);
            add(runs, whole.mid(1, whole.size() - 2), code);
            add(runs, QStringLiteral("`"), marker);
        } else if (m.hasCaptured(2) || m.hasCaptured(3)) {
            const bool image = m.hasCaptured(2);
            const qsizetype open = image ? 2 : 1;
            // The label cannot contain "]", so the first "](" is the one before the target. For
            // "[Site](u)" open is 1 and close is 5, giving "[", "Site" and "](u)".
            const qsizetype close = whole.indexOf(QStringLiteral("]("), open);
            MarkdownRunStyle inner = content;
            inner.weight = 500;
            if (image) {
                inner.color = QColor(0xFF009688); // teal in both themes
            } else {
                inner.color = accent;
                inner.underline = true;
            }
            add(runs, whole.left(open), marker);
            add(runs, whole.mid(open, close - open), inner);
            add(runs, whole.mid(close), marker);
        } else {
            // Width of the mark on each side: for "**bold**" it is 2, and the inside is the 4
            // characters from offset 2.
            const qsizetype w = m.hasCaptured(4) || m.hasCaptured(5) ? 2 : 1;
            MarkdownRunStyle inner = content;
            if (m.hasCaptured(4)) {
                inner.weight = 700;
            } else if (m.hasCaptured(5)) {
                inner.lineThrough = true;
                inner.color = marker.color;
            } else {
                inner.italic = true;
            }
            add(runs, whole.left(w), marker);
            add(runs, whole.mid(w, whole.size() - 2 * w), inner);
            add(runs, whole.right(w), marker);
        }
        pos = m.capturedEnd();
    }
    add(runs, text.mid(pos), content);
    return runs;
}

// Here o is the offset at which the current run starts. With runs "ab" and "cd" and the range [1,
// 3), the result is "a", "b" underlined, "c" underlined and "d".
QList<MarkdownRun> PellumMarkdownEditingController::applyComposingUnderline(const QList<MarkdownRun>& runs,
                                                                            qsizetype start, qsizetype end) {
    QList<MarkdownRun> out;
    qsizetype o = 0;
    for (const MarkdownRun& run : runs) {
        const qsizetype len = run.text.size();
        if (start < o + len && o < end) {
            // The range is clipped to this run and made relative to its start, so a range over
            // several runs is underlined piece by piece, each piece keeping its own style.
            const qsizetype a = std::max(start, o) - o;
            const qsizetype b = std::min(end, o + len) - o;
            add(out, run.text.left(a), run.style);
            MarkdownRunStyle underlined = run.style;
            underlined.underline = true;
            out.append({run.text.mid(a, b - a), underlined});
            add(out, run.text.mid(b), run.style);
        } else {
            out.append(run);
        }
        o += len;
    }
    return out;
}

} // namespace kv
