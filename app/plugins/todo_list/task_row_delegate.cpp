/*
 * Measures, paints and hit-tests the rows of the task list and places their editors.
 * `layoutTaskRow` turns a width, the spacings and the content into a `TaskRowGeometry`, and
 * painting, hit tests, cursor movement and editor placement get it through `geometryFor`, so they
 * agree on where things stand. Text widths come from per-thread caches for each font, which often
 * spare the shaping of a title, and the model remembers the heights of resting rows. Lines are
 * counted and drawn under the same wrapping rule; if the two parted, a row's height would no
 * longer fit its text.
 */
#include "task_row_delegate.h"

#include "core/text_scale.h"
#include "plugins/todo_list/priority_menu.h"
#include "plugins/todo_list/strikethrough_painter.h"
#include "plugins/todo_list/swipe_gesture.h"
#include "plugins/todo_list/task_list_model.h"
#include "plugins/todo_list/task_title_editor.h"
#include "utils/js_text.h"
#include "widgets/material_icon.h"

#include <QAbstractItemView>
#include <QEasingCurve>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

namespace {

// Icons the row draws, by their Material names.
const char* const kGlyphFlag = "flag";
const char* const kGlyphCalendar = "calendar_today";
const char* const kGlyphClock = "schedule";
const char* const kGlyphCopy = "content_copy";
const char* const kGlyphInfo = "info_outline";
const char* const kGlyphCheck = "check";
const char* const kGlyphRestore = "restore";

const QColor kRed(0xF4, 0x43, 0x36);
const QColor kGreen(0x4C, 0xAF, 0x50);
const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kIndigo(0x58, 0x56, 0xD6);

constexpr int kCircle = 24;
constexpr int kBadgeHeight = 18;
constexpr int kBadgeGap = 4;
constexpr int kFlagBadgeWidth = 18;
/// The least text width of a list name's badge that has to shrink: room for a letter and "…".
constexpr int kLeastListNameWidth = 16;

/// Where the title starts in a row, from the row's left edge.
int titleLeftOf(const TaskRowMetrics& m) {
    // At the standard density this is the card's margin plus 12 + 24 + 2 * 4 + 10 = 54.
    // `layoutTaskRow` and `oneLineRowWidthFrom` share it, so that the width bound counts the same
    // left part as the real layout.
    return kCardMargin + m.contentPadding + kCircle + 2 * m.circlePaddingH + m.circleTitleGap;
}

/// Width of a badge with an icon before its text (the due date, the time), from the text's width.
int iconBadgeWidth(int textWidth) {
    // Padding 6, icon 10, gap 2, the text, padding 6: a text 30 wide gives a badge of 54.
    // `paintTaskContent` starts the text 18 from the badge's left, which is 6 + 10 + 2, and has to
    // change together with these numbers.
    return 6 + 10 + 2 + textWidth + 6;
}
/// Width of a badge of text alone (the list's name), from the text's width.
int textBadgeWidth(int textWidth) {
    // `paintTaskContent` shortens the name to the badge's width less 12, which is the two paddings
    // counted here.
    return 6 + textWidth + 6;
}

QColor withAlpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

void drawGlyph(QPainter* p, const char* icon, const QRect& rect, const QColor& color, int size) {
    // Callers go on drawing after an icon, so its font and pen must not stay set on their painter.
    p->save();
    p->setFont(MaterialIcon::font(size));
    p->setPen(color);
    p->drawText(rect, Qt::AlignCenter, MaterialIcon::glyph(QLatin1String(icon)));
    p->restore();
}

/// Breaks the title into lines as the row shows it: the first line after the inline badges, every
/// line as wide as the title's box.
void layoutTitleLines(QTextLayout& layout, const TaskRowGeometry& g) {
    QTextOption option;
    // A word wider than its line is broken inside instead of running out of the box.
    // `titleLineCountLaidOut` sets the same mode, and the two have to stay alike, since one gives
    // the row its height and the other the lines drawn in it.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lineNo = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        const int indent = lineNo == 0 ? g.firstLineIndent : 0;
        // In a box 200 wide with an indent of 60, the first line gets 140 and starts at x = 60,
        // and later lines get 200 from x = 0. The floor of 1 keeps the width positive when the
        // badges fill the whole box.
        line.setLineWidth(std::max(1, g.title.width() - indent));
        // Lines are stacked by the font's line spacing and not by their own heights, because
        // `layoutTaskRow` reserves `lineCount * lineHeight` for the text, and the cursor code
        // divides by the same value to find a line.
        line.setPosition(QPointF(indent, lineNo * g.lineHeight));
        ++lineNo;
    }
    layout.endLayout();
}

/// Text widths of one font as the row measure needs them, kept across rows: the exact widths of
/// badge texts (dates, times and list names repeat from row to row) and single characters'
/// advances, whose sum bounds a plain title's width on one line without shaping the title.
class FontAdvances {
public:
    explicit FontAdvances(const QFont& font)
        : m_font(font), m_metrics(font), m_metricsF(font),
          m_em(std::max<qreal>(QFontInfo(font).pixelSize(), m_metricsF.horizontalAdvance(QChar(0x4E00)))),
          m_lineSpacing(m_metrics.lineSpacing()) {}

    const QFont& font() const { return m_font; }
    const QFontMetrics& metrics() const { return m_metrics; }
    int lineSpacing() const { return m_lineSpacing; }
    const QFontMetricsF& metricsF() const { return m_metricsF; }

    int width(const QString& text) {
        const auto it = m_widths.constFind(text);
        if (it != m_widths.constEnd()) return *it;
        // Emptying the whole cache at 4096 texts bounds its memory without tracking the age of
        // entries; a dropped width is simply measured again.
        if (m_widths.size() >= 4096) m_widths.clear();
        const int w = m_metrics.horizontalAdvance(text);
        m_widths.insert(text, w);
        return w;
    }

    /// Bounds of the width the text takes on one line, from its characters' advances.
    struct Bounds {
        qreal low = 0;
        qreal high = 0;
    };
    /// None when the text holds a character whose width depends on its neighbours or that breaks
    /// the line (controls, marks, format characters, surrogate pairs, scripts that join or reorder).
    std::optional<Bounds> bounds(const QString& text) {
        bool wide = false; // CJK text: its neighbours may be drawn from a CJK font
        qreal plainSum = 0, wideSum = 0;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            qreal a;
            if (isLatin1(u)) {
                a = latin1Advance(u);
            } else if (isWide(u)) {
                a = wideAdvance(u);
                wide = true;
            } else {
                return std::nullopt;
            }
            plainSum += a;
            // Both sums run from the start, because only the end of the text tells whether it
            // holds CJK. If it does, the Latin characters before the first wide one must count at
            // least `m_em` as well.
            wideSum += std::max(a, m_em);
        }
        // A plain sum of 100 gives the bounds 88 and 107; the same sum in a text with CJK gives 0
        // and 107.
        const qreal sum = wide ? wideSum : plainSum;
        // Kerning and ligatures move a shaped width a little off the sum of its characters';
        // the margins keep the bounds on their sides. A CJK text's glyphs may come from a
        // narrower font: it has no lower bound.
        return Bounds{wide ? 0 : sum * 0.9 - 2, sum * 1.05 + 2};
    }

    /// The high bound `bounds` gives, in font `a` and (when not null) font `b`, for any text made
    /// from this one by taking characters out and replacing runs of blanks by one space (each
    /// blank counts at least a space's advance). One pass over the text for both fonts.
    static std::optional<std::array<qreal, 2>> highBoundsOfParts(const QString& text, FontAdvances& a,
                                                                 FontAdvances* b) {
        // `b` may be null. `count` is then 1, so the second entry is never followed, and the
        // second result stays 0.
        FontAdvances* const fonts[2] = {&a, b};
        const int count = b ? 2 : 1;
        qreal space[2] = {}, plainSum[2] = {}, wideSum[2] = {};
        for (int f = 0; f < count; ++f)
            space[f] = fonts[f]->latin1Advance(u' ');
        bool wide = false;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            const bool latin1 = isLatin1(u);
            if (!latin1) {
                if (!isWide(u)) return std::nullopt;
                wide = true;
            }
            const bool blank = js::isSpace(u);
            for (int f = 0; f < count; ++f) {
                FontAdvances& font = *fonts[f];
                qreal advance = latin1 ? font.latin1Advance(u) : font.wideAdvance(u);
                // A blank narrower than a space could be replaced by a space and make the new text
                // wider than the one measured, so it counts as a space at least.
                if (blank) advance = std::max(advance, space[f]);
                plainSum[f] += advance;
                wideSum[f] += std::max(advance, font.m_em);
            }
        }
        // Uses the margin of the high bound in `bounds`: a sum of 100 gives 107.
        std::array<qreal, 2> high{};
        for (int f = 0; f < count; ++f)
            high[size_t(f)] = (wide ? wideSum[f] : plainSum[f]) * 1.05 + 2;
        return high;
    }

    /// The line count of a plain title (one `bounds` answers for) known without laying it out
    /// again: the count laid out last for the same text at the same width, when the first line's
    /// indent is the same, or when it grew (a badge came before the title) and the most lines the
    /// title can take after the wider indent are no more than before. Breaking greedily, a
    /// narrower first line never takes fewer lines, so both bounds meet at the same count.
    std::optional<int> knownLineCount(const QString& text, int firstLineIndent, int width) {
        const auto it = m_laidOut.constFind(text);
        // Entries are keyed by the text alone, so a title has one remembered layout at a time, and
        // one made at another width says nothing about this one.
        if (it == m_laidOut.constEnd() || it->width != width) return std::nullopt;
        if (it->indent == firstLineIndent) return it->lines;
        // The first line has become wider. One line stays one line, but a higher count may have
        // dropped, so it has to be laid out again.
        if (it->indent > firstLineIndent) {
            if (it->lines == 1) return 1;
            return std::nullopt;
        }
        // The indent grew, so the title takes at least the remembered count. If the upper bound is
        // the same number, the count is settled: remembered 2 and at most 2 gives 2, while
        // remembered 2 and at most 3 gives no answer.
        const auto most = linesAtMost(text, firstLineIndent, width);
        if (most && *most == it->lines) return it->lines;
        return std::nullopt;
    }
    void rememberLineCount(const QString& text, int firstLineIndent, int width, int lines) {
        if (m_laidOut.size() >= 32768) m_laidOut.clear();
        m_laidOut.insert(text, LaidOut{width, firstLineIndent, lines});
    }

private:
    struct LaidOut {
        int width = 0;
        int indent = 0;
        int lines = 0;
    };

    /// The most lines a plain title takes: broken at its spaces only (the layout may break at
    /// more places, never fewer) with every line's width taken at the high bound of its
    /// characters' advances. None when a word may not fit a line alone (the layout then breaks
    /// inside it) or the title starts with a space.
    std::optional<int> linesAtMost(const QString& text, int firstLineIndent, int width) {
        if (text.isEmpty() || text.front() == u' ') return std::nullopt;
        const bool wide =
            std::any_of(text.cbegin(), text.cend(), [](QChar c) { return isWide(c.unicode()); });
        // The margin of the high bound again. `bounds`, `highBoundsOfParts` and this lambda each
        // hold the formula, and they have to change together.
        const auto high = [](qreal sum) { return sum * 1.05 + 2; };
        int lines = 1;
        qreal lineWidth = std::max(1, width - firstLineIndent);
        qreal placed = 0; // the line's words and the spaces between them
        const qsizetype n = text.size();
        qsizetype i = 0;
        // Fills lines greedily. With a width of 200, an indent of 100, words of 40 and spaces of
        // 5, the first two words sum to 85, whose high bound 91.25 fits the first line's 100. The
        // third would make 130, or 138.5 with the margin, so it opens a second line, 200 wide.
        while (i < n) {
            qreal spaces = 0;
            for (; i < n && text.at(i) == u' '; ++i)
                spaces += wide ? std::max(advance(u' '), m_em) : advance(u' ');
            // Spaces at the end open no line of their own, as the layout lets them hang past the
            // line's end.
            if (i == n) break;
            qreal word = 0;
            for (; i < n && text.at(i) != u' '; ++i) {
                const qreal a = advance(text.at(i).unicode());
                word += wide ? std::max(a, m_em) : a;
            }
            if (placed > 0 && high(placed + spaces + word) <= lineWidth) {
                placed += spaces + word;
                continue;
            }
            if (placed > 0) {
                // The spaces before the word stay with the line it leaves, so the new line starts
                // with the word's width alone. From here on the full width holds, since the indent
                // belongs to the first line.
                ++lines;
                lineWidth = std::max(1, width);
            }
            // This is also asked for the first word beside the badges, where the layout might move
            // it down or break it inside. In that case the greedy count would prove nothing.
            if (high(word) > lineWidth) return std::nullopt;
            placed = word;
        }
        return lines;
    }

    // Leaves out the control characters and the soft hyphen U+00AD, which normally shows only
    // where a line breaks at it and so has no fixed width.
    static bool isLatin1(char16_t u) {
        return (u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u <= 0xFF && u != 0xAD);
    }
    // The Hiragana range ends before the combining voicing marks U+3099 and U+309A, which join the
    // character before them. A range added here makes `bounds`, `highBoundsOfParts` and
    // `linesAtMost` all treat its characters as having a width of their own, so it must hold only
    // such characters.
    static bool isWide(char16_t u) {
        return (u >= 0x3000 && u <= 0x303F) ||                                 // CJK punctuation
               (u >= 0x3041 && u <= 0x3096) ||                                 // Hiragana
               (u >= 0x30A1 && u <= 0x30FA) ||                                 // Katakana
               (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) || // ideographs
               (u >= 0xFF01 && u <= 0xFF5E);                                   // full-width forms
    }
    // Makes no check of its own: an unsuitable character would get the advance it has standing
    // alone. `linesAtMost` may rely on it because `titleLineCount` asks `knownLineCount` only
    // about texts that `bounds` answers for.
    qreal advance(char16_t u) { return u < 0x100 ? latin1Advance(u) : wideAdvance(u); }
    qreal latin1Advance(char16_t u) {
        // A negative entry means not measured yet. The index has to be below 256, the table's
        // size, which the callers establish first.
        if (m_latin1[u] < 0) m_latin1[u] = m_metricsF.horizontalAdvance(QChar(u));
        return m_latin1[u];
    }
    /// Looked up in a small table by the character's low bits first: a title's characters repeat
    /// from row to row.
    qreal wideAdvance(char16_t u) {
        // The low eight bits choose the slot, so U+4E00 and U+4F00 share slot 0 and push each
        // other out. The full character is compared, so a clash costs a lookup in the hash and
        // never gives a wrong advance.
        const WideSlot& slot = m_recentWide[u % m_recentWide.size()];
        return slot.character == u ? slot.advance : wideAdvanceLookedUp(u);
    }
    // Measures a character once for this font, keeps it in `m_wide`, and takes over the slot so
    // that the next lookup of the same character is answered there.
    Q_NEVER_INLINE qreal wideAdvanceLookedUp(char16_t u) {
        WideSlot& slot = m_recentWide[u % m_recentWide.size()];
        auto it = m_wide.constFind(u);
        if (it == m_wide.constEnd()) it = m_wide.insert(u, m_metricsF.horizontalAdvance(QChar(u)));
        slot = {u, *it};
        return *it;
    }

    // Members are initialised in the order of their declaration: `m_em` reads `m_metricsF` and
    // `m_lineSpacing` reads `m_metrics`, so both metrics have to stay above them.
    QFont m_font;
    QFontMetrics m_metrics;
    QFontMetricsF m_metricsF;
    // The least width a character counts for in the high bound of a text with CJK: the font's
    // pixel size or the advance of the ideograph U+4E00, whichever is larger.
    qreal m_em;
    std::array<qreal, 256> m_latin1 = [] {
        std::array<qreal, 256> a;
        a.fill(-1);
        return a;
    }();
    int m_lineSpacing;
    QHash<char16_t, qreal> m_wide;
    struct WideSlot {
        char16_t character = 0; // never a wide character
        qreal advance = 0;
    };
    std::array<WideSlot, 256> m_recentWide{};
    QHash<QString, int> m_widths;
    QHash<QString, LaidOut> m_laidOut; ///< plain titles' last laid-out line counts
};

/// The advances of `font`, kept per thread for the last few fonts the rows used. The least
/// recently used goes first, so the fonts of the last few calls stay valid together.
FontAdvances& advancesOf(const QFont& font) {
    // The advances are held by pointer, so a reference handed out earlier stays valid when the
    // vector grows or closes a gap and moves its elements.
    struct Kept {
        std::unique_ptr<FontAdvances> advances;
        quint64 lastUse = 0;
    };
    // Each thread has its own fonts and counters, so the caches are filled and read without a
    // lock.
    thread_local std::vector<Kept> fonts;
    thread_local quint64 uses = 0;
    const auto use = [](Kept& k) -> FontAdvances& {
        k.lastUse = ++uses;
        return *k.advances;
    };
    // The row style hands out copies of the same fonts: sharing their data settles it at once.
    for (auto& f : fonts)
        if (f.advances->font().isCopyOf(font)) return use(f);
    for (auto& f : fonts)
        if (f.advances->font() == font) return use(f);
    // Room for eight fonts. `oneLineRowWidthFrom` holds the badge font's reference while it asks
    // for the title's and the list badge's fonts; this works because the entry with the oldest use
    // goes, not one that was just used.
    if (fonts.size() >= 8)
        fonts.erase(std::min_element(fonts.begin(), fonts.end(),
                                     [](const Kept& a, const Kept& b) { return a.lastUse < b.lastUse; }));
    fonts.push_back({std::make_unique<FontAdvances>(font)});
    return use(fonts.back());
}

} // namespace

// The share of the strike line to show. The progress is clamped first, and this curve itself stays
// between 0 and 1, so the result can serve as a blending factor for colours as well.
double RowViewState::strike() const {
    static const QEasingCurve curve(QEasingCurve::InOutCubic);
    return curve.valueForProgress(std::clamp(strikeT, 0.0, 1.0));
}

double RowViewState::checkScale() const {
    // This curve overshoots: the scale rises above 1 before it settles there, so the check mark
    // grows past its full size for a moment.
    static const QEasingCurve curve(QEasingCurve::OutBack);
    return curve.valueForProgress(std::clamp(strikeT, 0.0, 1.0));
}

QString rowControlKey(RowControl control, const QString& taskId) {
    switch (control) {
    case RowControl::none:
        return {};
    case RowControl::circle:
        return QStringLiteral("todo_leading_circle_") + taskId;
    case RowControl::title:
        return QStringLiteral("todo_title_") + taskId;
    case RowControl::flag:
        return QStringLiteral("todo_flag_") + taskId;
    case RowControl::dueBadge:
        return QStringLiteral("todo_due_badge_") + taskId;
    case RowControl::timeBadge:
        return QStringLiteral("todo_time_badge_") + taskId;
    case RowControl::listBadge:
        return QStringLiteral("todo_list_badge_") + taskId;
    case RowControl::hoverCopy:
        return QStringLiteral("todo_hover_copy_btn_") + taskId;
    case RowControl::hoverPriority:
        return QStringLiteral("todo_hover_priority_btn_") + taskId;
    case RowControl::hoverDue:
        return QStringLiteral("todo_hover_due_btn_") + taskId;
    case RowControl::hoverInfo:
        return QStringLiteral("todo_hover_info_btn_") + taskId;
    case RowControl::actionPriority:
        return QStringLiteral("task_action_priority_") + taskId;
    case RowControl::actionDue:
        return QStringLiteral("task_action_due_") + taskId;
    case RowControl::actionInfo:
        return QStringLiteral("task_action_info_") + taskId;
    }
    return {};
}

QList<QPair<RowControl, QRect>> actionPanelButtons(const QRect& card) {
    constexpr int size = 38;
    // Four equal gaps: before, between and after the three buttons. Were the panel 162 wide, the
    // gap would be 12 and the buttons would start at 12, 62 and 112. The gap stays fractional and
    // each position is rounded by itself, so rounding errors do not add up.
    const double gap = (SwipeRules::kPanelWidth - 3 * size) / 4.0;
    QList<QPair<RowControl, QRect>> out;
    int i = 0;
    for (RowControl c : {RowControl::actionPriority, RowControl::actionDue, RowControl::actionInfo}) {
        const int x = card.left() + int(std::lround(gap + i * (size + gap)));
        out.push_back({c, QRect(x, card.center().y() - size / 2 + 1, size, size)});
        ++i;
    }
    return out;
}

// The first hit wins, so the order matters. The hover buttons come before everything, and the rest
// of their bar answers `none`, because the bar is painted over the end of the row. The circle
// reacts 4 pixels beyond its edge, 32 across instead of 24, and is asked after the badges, so that
// this margin takes nothing from them. The point must be in row coordinates with any slide already
// taken out.
RowControl TaskRowGeometry::controlAt(const QPoint& p) const {
    for (const auto& [control, rect] : hoverButtons)
        if (rect.contains(p)) return control;
    if (hoverBar.contains(p)) return RowControl::none;
    for (const Badge& b : badges)
        if (b.rect.contains(p)) return b.control;
    if (circle.adjusted(-4, -4, 4, 4).contains(p)) return RowControl::circle;
    if (title.contains(p)) return RowControl::title;
    return RowControl::none;
}

QRect TaskRowGeometry::rectOf(RowControl control) const {
    if (control == RowControl::circle) return circle;
    if (control == RowControl::title) return title;
    for (const Badge& b : badges)
        if (b.control == control) return b.rect;
    for (const auto& [c, rect] : hoverButtons)
        if (c == control) return rect;
    // The control is not shown in this row, or it is a button of the action panel, which
    // `controlRectInRow` handles itself.
    return {};
}

TaskRowStyle TaskRowStyle::fromBase(const QFont& base, double textScale) {
    TaskRowStyle s;
    s.titleFont = TextScale::font(base, 15, textScale);
    s.badgeFont = TextScale::font(base, 10.5, textScale);
    s.badgeFont.setWeight(QFont::Medium);
    s.listBadgeFont = TextScale::font(base, 10, textScale);
    return s;
}

int badgeWidth(RowControl control, const TaskRowContent& content, const TaskRowStyle& style) {
    switch (control) {
    case RowControl::flag:
        return kFlagBadgeWidth;
    case RowControl::dueBadge:
        return iconBadgeWidth(advancesOf(style.badgeFont).width(content.dueText.value_or(QString())));
    case RowControl::timeBadge:
        return iconBadgeWidth(advancesOf(style.badgeFont).width(content.timeText.value_or(QString())));
    // The natural width of the whole name; `layoutTaskRow` may give the badge less.
    case RowControl::listBadge:
        return textBadgeWidth(advancesOf(style.listBadgeFont).width(content.listName.value_or(QString())));
    default:
        return 0;
    }
}

// Counts lines by a real layout, the dearest of the ways `titleLineCount` has. The indent narrows
// the first line only, as in `layoutTitleLines`, but no positions are set, since only the number
// of lines is wanted.
int titleLineCountLaidOut(const QString& text, const QFont& font, int firstLineIndent, int width) {
    if (width <= 0) return 1;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, lines == 0 ? width - firstLineIndent : width));
        ++lines;
    }
    layout.endLayout();
    // Never 0, because the height of the text block is a multiple of this count and an empty title
    // still takes up a line.
    return std::max(1, lines);
}

int titleLineCount(const QString& text, const QFont& font, int firstLineIndent, int width,
                   int* oneLineSlack) {
    // -1 means that no slack is known. It stands on every path that does not end in `fitsWithin`,
    // including a title that turned out to take one line only after being laid out.
    if (oneLineSlack) *oneLineSlack = -1;
    if (width <= 0) return 1;
    // The room left on a line the title fits, less a margin for the shaped width's rounding: the
    // title fits the same at any width that leaves some.
    const auto fitsWithin = [&](qreal needed) {
        // With a width of 300 and 250.5 needed, floor(49.5) - 2 = 47 pixels may go. An exact fit
        // gives -2, which is raised to the -1 for no slack.
        if (oneLineSlack) *oneLineSlack = std::max(-1, int(std::floor(width - needed)) - 2);
        return 1;
    };
    // Most titles are one short line: the sum of their characters' advances shows that they fit
    // without shaping them. Shaping the whole title is the next try, laying it out the last.
    FontAdvances& advances = advancesOf(font);
    const auto bounds = advances.bounds(text);
    if (bounds && firstLineIndent + bounds->high <= width) return fitsWithin(firstLineIndent + bounds->high);
    // A title laid out before keeps its count when only the badges before it grew and cannot
    // push it onto another line (a search shows every row's list badge).
    if (bounds) {
        if (const auto known = advances.knownLineCount(text, firstLineIndent, width)) return *known;
    }
    const auto laidOut = [&] {
        const int lines = titleLineCountLaidOut(text, font, firstLineIndent, width);
        // Counts are kept under the same condition under which `knownLineCount` is asked, since
        // its reasoning rests on the characters' advances.
        if (bounds) advances.rememberLineCount(text, firstLineIndent, width, lines);
        return lines;
    };
    // Even the low bound is too wide, so measuring the shaped title on one line could not succeed,
    // and that step is skipped.
    if (bounds && firstLineIndent + bounds->low > width) return laidOut();
    // The shaped width below is that of a single line and does not show that the text breaks. A
    // title holding a line break must therefore be laid out, however short it is.
    const bool breaks = std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
    if (!breaks) {
        const qreal needed = firstLineIndent + advances.metricsF().horizontalAdvance(text);
        if (needed <= width) return fitsWithin(needed);
    }
    return laidOut();
}

// Works in the row's own coordinates with the top at 0; callers move the result to the row's
// place. Null `content` means a row without badges, title or hover bar, and an `editorHeight`
// above 0 means edit mode. The steps depend on each other: the hover bar fixes the title's width,
// the badges fix the first line's indent, both give the line count, the count gives the height,
// and only then can anything be placed vertically.
TaskRowGeometry layoutTaskRow(int width, const TaskRowMetrics& m, const TaskRowContent* content,
                              const TaskRowStyle& style, bool hovered, int editorHeight) {
    TaskRowGeometry g;
    g.lineHeight = advancesOf(style.titleFont).lineSpacing();
    const int cardLeft = kCardMargin;
    const int cardRight = width - kCardMargin;
    const int contentLeft = cardLeft + m.contentPadding;
    const int contentRight = cardRight - m.contentPadding;
    const int circleBoxHeight = kCircle + 2 * m.circlePaddingV;
    const int titleLeft = titleLeftOf(m);
    // The hover actions trail the title: while they show, the title wraps before them.
    const bool showsHoverBar = hovered && content;
    const int hoverBarWidth = 4 * kHoverButtonSize + 3 * kHoverButtonGap;
    const int titleRight = showsHoverBar ? contentRight - hoverBarWidth - kHoverBarGap : contentRight;
    const int titleWidth = std::max(1, titleRight - titleLeft);

    // Head badges, in their fixed order.
    TaskRowGeometry::Badges badges;
    // Includes the gap after the last badge, so it is at once the indent of the title's first
    // line: a flag of 18 and a due badge of 54 give 18 + 4 + 54 + 4 = 80.
    int badgesWidth = 0;
    if (content) {
        const std::pair<RowControl, bool> order[] = {{RowControl::flag, content->flag.has_value()},
                                                     {RowControl::dueBadge, content->dueText.has_value()},
                                                     {RowControl::timeBadge, content->timeText.has_value()},
                                                     {RowControl::listBadge, content->listName.has_value()}};
        // The list's name gives way to the title: the badges take at most half of the title's
        // first line, the name's badge shrinking (its text ends in "…") down to a least width, so
        // the title always starts on the first line whole from its first letter.
        int fixedWidth = 0;
        for (const auto& [control, shown] : order)
            if (shown && control != RowControl::listBadge)
                fixedWidth += badgeWidth(control, *content, style) + kBadgeGap;
        // With a title width of 300 and 80 taken by the other badges, the list's badge may have
        // 150 - 80 - 4 = 66. With 140 taken only 6 would be left, and the least width 6 + 16 + 6 =
        // 28 applies instead.
        const int listRoom =
            std::max(textBadgeWidth(kLeastListNameWidth), titleWidth / 2 - fixedWidth - kBadgeGap);
        for (const auto& [control, shown] : order) {
            if (!shown) continue;
            int w = badgeWidth(control, *content, style);
            if (control == RowControl::listBadge) w = std::min(w, listRoom);
            // The position is provisional: x counts from the title's left edge, and the top is
            // known only once the row's height is.
            badges.push_back({control, QRect(badgesWidth, 0, w, kBadgeHeight)});
            badgesWidth += w + kBadgeGap;
        }
    }

    int textBlock = 0;
    if (editorHeight > 0) {
        g.lineCount = 1;
        textBlock = editorHeight;
        g.firstLineIndent = badges.isEmpty() ? 0 : badgesWidth;
    } else {
        g.firstLineIndent = badgesWidth;
        // Receives the pixels the title's line can spare. A row 400 wide with a slack of 47 has
        // the same height down to a width of 353. The slack is capped at `titleWidth - 1`, because
        // the title box stops shrinking at 1.
        int slack = -1;
        g.lineCount =
            content ? titleLineCount(content->shownTitle, style.titleFont, badgesWidth, titleWidth, &slack)
                    : 1;
        // The title box narrows one for one with the row while it is wider than its least.
        if (content && g.lineCount == 1 && slack >= 0)
            g.sameHeightFrom = width - std::min(slack, titleWidth - 1);
        textBlock = g.lineCount * g.lineHeight;
    }
    const int titleBox = textBlock + 2 * kTitleVerticalPadding;
    // The taller of the circle's box and the padded title wins. At the standard density the circle
    // asks for 24 + 2 * 10 = 44, so a low title leaves the row at 44 and is centred in it.
    g.height = std::max(circleBoxHeight, titleBox + 2 * m.minVerticalPadding);
    g.card = QRect(cardLeft, 0, cardRight - cardLeft, g.height);

    const int titleTop = (g.height - titleBox) / 2 + kTitleVerticalPadding;
    if (editorHeight > 0) {
        // Edit mode: the badges stand in a row before the editor, which fills the rest.
        const int editorLeft = titleLeft + (badges.isEmpty() ? 0 : badgesWidth);
        g.title = QRect(editorLeft, titleTop, std::max(1, contentRight - editorLeft), editorHeight);
    } else {
        g.title = QRect(titleLeft, titleTop, titleWidth, textBlock);
    }
    const int firstLineCentre = titleTop + g.lineHeight / 2;
    // The badges now move from their provisional places to the title. They are centred on the
    // first line, not on the row, so they stay beside the title's start when it wraps; while
    // editing they stand 2 pixels below the editor's top.
    for (auto& b : badges) {
        const int top =
            editorHeight > 0 && !badges.isEmpty() ? titleTop + 2 : firstLineCentre - kBadgeHeight / 2;
        b.rect.moveTo(titleLeft + b.rect.x(), top);
    }
    g.badges = badges;

    // A single line has the circle in the middle of the row. With more lines, or an editor that
    // may grow, the circle keeps to the first line, but never so high that the padding above it
    // would shrink.
    const int circleCentre =
        g.lineCount <= 1 && editorHeight <= 0 ? g.height / 2 : std::max(circleBoxHeight / 2, firstLineCentre);
    g.circle = QRect(contentLeft + m.circlePaddingH, circleCentre - kCircle / 2, kCircle, kCircle);

    if (showsHoverBar) {
        const int top = g.height / 2 - kHoverButtonSize / 2;
        g.hoverBar = QRect(contentRight - hoverBarWidth, top, hoverBarWidth, kHoverButtonSize);
        const RowControl controls[] = {RowControl::hoverCopy, RowControl::hoverPriority, RowControl::hoverDue,
                                       RowControl::hoverInfo};
        int x = g.hoverBar.left();
        for (RowControl c : controls) {
            g.hoverButtons.push_back({c, QRect(x, top, kHoverButtonSize, kHoverButtonSize)});
            x += kHoverButtonSize + kHoverButtonGap;
        }
    }
    return g;
}

// Finds a width from which the row surely takes one line, without working out its content.
// `sizeHint` uses `oneLineRowHeight` for any width at or above it, so each part may be estimated
// too wide but never too narrow. There is no answer when the title holds a character without a
// width of its own.
std::optional<int> oneLineRowWidthFrom(const Todo& todo, const TaskRowContext& context,
                                       const TaskRowMetrics& metrics, const TaskRowStyle& style) {
    // The badges before the title, as `layoutTaskRow` places them; the time badge counted as if
    // shown, its text as wide as the whole title at most unless a time of day is stored.
    int indent = 0;
    // The conditions follow those in `describeTaskRow`. A badge added there has to be counted here
    // too, or rows would get the height of one line while their title wraps.
    if (todo.priority != Priority::low) indent += kFlagBadgeWidth + kBadgeGap;
    FontAdvances& badge = advancesOf(style.badgeFont);
    if (todo.dueDate) indent += iconBadgeWidth(badge.width(dueBadgeText(*todo.dueLocalDay()))) + kBadgeGap;
    // Counted even when the badge is left out because the title holds two or more times; that only
    // makes the bound wider.
    if (todo.taskTime) indent += iconBadgeWidth(badge.width(*todo.taskTime)) + kBadgeGap;
    // The title's bound, and without a stored time the time badge's.
    const auto high = FontAdvances::highBoundsOfParts(todo.title, advancesOf(style.titleFont),
                                                      todo.taskTime ? nullptr : &badge);
    if (!high) return std::nullopt;
    // The second bound is the title measured in the badge's font. The badge's text is a trimmed
    // piece of the title, so it cannot be wider than that. With a stored time no second font was
    // passed, and the value would be 0.
    if (!todo.taskTime) indent += iconBadgeWidth(int(std::ceil((*high)[1]))) + kBadgeGap;
    // The name counts at its full width, although `layoutTaskRow` may shrink its badge; shrinking
    // only leaves the title more room.
    if (const auto list = rowListName(todo, context))
        indent += textBadgeWidth(advancesOf(style.listBadgeFont).width(*list)) + kBadgeGap;
    const qreal title = (*high)[0];
    // A few pixels to spare keep the bound clear of the shaped widths' rounding.
    constexpr int kSpare = 4;
    return titleLeftOf(metrics) + indent + int(std::ceil(title)) + kSpare + metrics.contentPadding +
           kCardMargin;
}

// Has to give the same height as `layoutTaskRow` does for one line without an editor, since
// `sizeHint` uses it in place of a layout. Both take the larger of the circle's box and the padded
// title.
int oneLineRowHeight(const TaskRowMetrics& m, const TaskRowStyle& style) {
    const int titleBox = advancesOf(style.titleFont).lineSpacing() + 2 * kTitleVerticalPadding;
    return std::max(kCircle + 2 * m.circlePaddingV, titleBox + 2 * m.minVerticalPadding);
}

TaskRowDelegate::TaskRowDelegate(TaskListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model), m_style(TaskRowStyle::fromBase(QFont(), 1.0)) {
    // A remembered height holds while its row shows the same content; a reset drops the heights
    // of rows that may be gone.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { forgetHeights(); });
}

void TaskRowDelegate::setDensity(TaskDensity density) {
    // Remembered heights were measured with the old spacings. `setBaseFont` does the same for its
    // fonts, while `setDark` and `setPalette` leave the heights alone, because colours do not
    // change a row's size.
    forgetHeights();
    m_density = density;
    m_metrics = taskRowMetrics(density);
}

void TaskRowDelegate::setDark(bool dark) {
    m_dark = dark;
}

void TaskRowDelegate::setBaseFont(const QFont& font, double textScale) {
    forgetHeights();
    m_style = TaskRowStyle::fromBase(font, textScale);
}

void TaskRowDelegate::setPalette(const QPalette& palette) {
    m_palette = palette;
}

QColor TaskRowDelegate::cardColor() const {
    return m_palette.color(QPalette::Base);
}

QColor TaskRowDelegate::hintColor() const {
    return m_palette.color(QPalette::PlaceholderText);
}

QColor TaskRowDelegate::textColor() const {
    return m_palette.color(QPalette::Text);
}

// The outline is taken from the palette's Dark role, so the palette passed to `setPalette` has to
// carry the wanted colour there.
QColor TaskRowDelegate::outlineColor() const {
    return m_palette.color(QPalette::Dark);
}

QColor TaskRowDelegate::focusColor() const {
    return m_palette.color(QPalette::Highlight);
}

// Gives null for a row without a state, which the callers take as being at rest: no slide, no
// fold, no strike and no selection. The pointer leads into the hash and is good only until that
// hash changes.
const RowViewState* TaskRowDelegate::rowState(const QString& taskId) const {
    if (!m_rowStates || m_rowStates->isEmpty()) return nullptr;
    const auto it = m_rowStates->constFind(taskId);
    return it == m_rowStates->constEnd() ? nullptr : &*it;
}

int TaskRowDelegate::titleCursorAt(int row, int width, QPoint p) const {
    const TaskRowContent* content = m_model->contentAt(row);
    if (!content || m_model->editingId() == m_model->taskAt(row)->id) return -1;
    const TaskRowGeometry g = geometryFor(row, width);
    QTextLayout layout(content->shownTitle, m_style.titleFont);
    layoutTitleLines(layout, g);
    if (layout.lineCount() == 0) return 0;
    const double y = p.y() - g.title.top();
    int lineNo = std::clamp(int(y / std::max(1, g.lineHeight)), 0, layout.lineCount() - 1);
    const QTextLine line = layout.lineAt(lineNo);
    // The line's own position already holds the badges' indent, so x is given from the title box's
    // edge and not from the start of the text.
    return line.xToCursor(p.x() - g.title.left());
}

// Tells whether the point lies on the drawn text itself. Unlike `titleCursorAt` it clamps nothing:
// a point above the first line, below the last or beyond a line's end is a miss.
bool TaskRowDelegate::isOnTitleText(int row, int width, QPoint p) const {
    const TaskRowContent* content = m_model->contentAt(row);
    if (!content || content->shownTitle.isEmpty() || m_model->editingId() == m_model->taskAt(row)->id)
        return false;
    const TaskRowGeometry g = geometryFor(row, width);
    QTextLayout layout(content->shownTitle, m_style.titleFont);
    layoutTitleLines(layout, g);
    const double y = p.y() - g.title.top();
    if (y < 0 || layout.lineCount() == 0) return false;
    const int lineNo = int(y / std::max(1, g.lineHeight));
    if (lineNo >= layout.lineCount()) return false;
    const QTextLine line = layout.lineAt(lineNo);
    const double x = p.x() - g.title.left();
    // On the first line `line.x()` is the indent, so a point on the badges, which lie left of it,
    // does not count as text.
    return x >= line.x() && x <= line.x() + line.naturalTextWidth();
}

// Moves a cursor within the shown title. Positions count in `shownTitle`, which may lack a time or
// be cut short, and not in the task's own title. The start position is clamped first, as the title
// may have become shorter since it was set.
int TaskRowDelegate::moveTitleCursor(int row, int width, int pos, TitleCursorMove move) const {
    const TaskRowContent* content = m_model->contentAt(row);
    if (!content || m_model->editingId() == m_model->taskAt(row)->id) return -1;
    const int length = int(content->shownTitle.size());
    pos = std::clamp(pos, 0, length);
    // The two ends do not depend on how the title wraps, so they are answered before any geometry
    // or layout is made.
    switch (move) {
    case TitleCursorMove::textStart:
        return 0;
    case TitleCursorMove::textEnd:
        return length;
    default:
        break;
    }
    const TaskRowGeometry g = geometryFor(row, width);
    QTextLayout layout(content->shownTitle, m_style.titleFont);
    layoutTitleLines(layout, g);
    if (layout.lineCount() == 0) return pos;
    // A position that belongs to no line falls back to the last one.
    const QTextLine line = layout.lineForTextPosition(pos).isValid() ? layout.lineForTextPosition(pos)
                                                                     : layout.lineAt(layout.lineCount() - 1);
    switch (move) {
    case TitleCursorMove::previousChar:
        return layout.previousCursorPosition(pos);
    case TitleCursorMove::nextChar:
        return layout.nextCursorPosition(pos);
    case TitleCursorMove::previousWord:
        return layout.previousCursorPosition(pos, QTextLayout::SkipWords);
    case TitleCursorMove::nextWord:
        return layout.nextCursorPosition(pos, QTextLayout::SkipWords);
    case TitleCursorMove::lineStart:
        return line.textStart();
    case TitleCursorMove::lineEnd: {
        // Before the space a wrapped line ends with, so the cursor stays on this line.
        int end = line.textStart() + line.textLength();
        // A wrapped line holding "abc " from 0 to 4 gives 3, as position 4 already belongs to the
        // next line. The last line has none after it, so its end is taken as it is, with any space
        // it ends with.
        if (line.lineNumber() < layout.lineCount() - 1 && end > line.textStart() &&
            content->shownTitle.at(end - 1).isSpace())
            --end;
        return end;
    }
    case TitleCursorMove::lineUp:
    case TitleCursorMove::lineDown: {
        // Above the first line the cursor goes to the start, below the last to the end. Otherwise
        // its x is carried over to the neighbouring line. That x is worked out anew from `pos` on
        // each call, so after passing through a short line the earlier column is forgotten.
        const int next = line.lineNumber() + (move == TitleCursorMove::lineUp ? -1 : 1);
        if (next < 0) return 0;
        if (next >= layout.lineCount()) return length;
        return layout.lineAt(next).xToCursor(line.cursorToX(pos));
    }
    default:
        return pos;
    }
}

QRect TaskRowDelegate::titleCursorRect(int row, int width, int pos) const {
    const TaskRowContent* content = m_model->contentAt(row);
    if (!content || m_model->editingId() == m_model->taskAt(row)->id) return {};
    const TaskRowGeometry g = geometryFor(row, width);
    QTextLayout layout(content->shownTitle, m_style.titleFont);
    layoutTitleLines(layout, g);
    if (layout.lineCount() == 0) return {};
    QTextLine line = layout.lineForTextPosition(pos);
    if (!line.isValid()) line = layout.lineAt(layout.lineCount() - 1);
    const int x = int(std::lround(line.cursorToX(pos)));
    // The rectangle has no width, as it marks a place between two characters, and it is given in
    // row coordinates without the slide.
    return QRect(g.title.left() + x, g.title.top() + int(line.y()), 0, g.lineHeight);
}

double TaskRowDelegate::slideOf(const QString& taskId) const {
    const RowViewState* state = rowState(taskId);
    return state ? state->slide : 0;
}

// Finds the control under a point while the row may be slid to the right. Left of the content's
// moved edge only the action panel can be hit; right of it the slide is taken out first, so that
// the geometry can be asked as for a resting row.
RowControl TaskRowDelegate::controlAtInRow(int row, int width, QPoint p) const {
    const TaskRowGeometry g = geometryFor(row, width);
    const Todo* t = m_model->taskAt(row);
    const double slide = t ? slideOf(t->id) : 0;
    if (slide > 0) {
        if (p.x() < g.card.left() + slide) {
            // A panel that is not painted cannot be hit either. Below, a button counts only once
            // the content has uncovered it whole, which the comparison of its right edge with the
            // slide ensures.
            if (SwipeRules::panelOpacity(slide) <= 0) return RowControl::none;
            for (const auto& [control, rect] : actionPanelButtons(g.card))
                if (rect.contains(p) && rect.right() < g.card.left() + slide) return control;
            return RowControl::none;
        }
        // With a slide of 60, a point at x = 100 is looked up at x = 40. The rounding is the one
        // `controlRectInRow` uses to go the other way.
        p.rx() -= int(std::lround(slide));
    }
    return g.controlAt(p);
}

QRect TaskRowDelegate::controlRectInRow(int row, int width, RowControl control) const {
    const TaskRowGeometry g = geometryFor(row, width);
    const Todo* t = m_model->taskAt(row);
    const double slide = t ? slideOf(t->id) : 0;
    if (control == RowControl::actionPriority || control == RowControl::actionDue ||
        control == RowControl::actionInfo) {
        // The panel stays in place while the content slides off it, so its buttons are not moved
        // by the slide but cut to the strip uncovered so far.
        if (slide <= 0 || SwipeRules::panelOpacity(slide) <= 0) return {};
        for (const auto& [c, rect] : actionPanelButtons(g.card))
            if (c == control)
                return rect.intersected(QRect(g.card.left(), g.card.top(), int(slide), g.card.height()));
        return {};
    }
    // The other controls travel with the content: with a slide of 60, a badge laid out at x = 70
    // is reported at 130. A control that is not shown gives an empty rectangle and is not moved.
    const QRect r = g.rectOf(control);
    return r.isValid() ? r.translated(int(std::lround(slide)), 0) : QRect();
}

// The key is the task's id, or an empty string for the add tile. The result is 0 when there is no
// editor or its entry has become null, and `geometryFor` then falls back to the height of one
// line.
int TaskRowDelegate::editorHeightFor(const QString& key) const {
    const auto it = m_editors.constFind(key);
    if (it == m_editors.constEnd() || !*it) return 0;
    return (*it)->contentHeight();
}

// The single source of a row's geometry, worked out anew on each call from the model, the hovered
// id, the slide and the open editors. Nothing is stored, so a change in any of these shows at the
// next call; only text widths and line counts come from a cache.
TaskRowGeometry TaskRowDelegate::geometryFor(int row, int width) const {
    switch (m_model->rowKind(row)) {
    case TaskListModel::RowKind::task:
    case TaskListModel::RowKind::completedTask: {
        const Todo* t = m_model->taskAt(row);
        const bool editing = m_model->editingId() == t->id;
        // Stays 0 unless the row is edited, and 0 is what tells `layoutTaskRow` to lay out the
        // title. While editing, a line's spacing plus 2 is the floor, so the value is above 0 even
        // before an editor is registered.
        int editorHeight = 0;
        if (editing)
            editorHeight =
                std::max(QFontMetrics(m_style.titleFont).lineSpacing() + 2, editorHeightFor(t->id));
        // The hover actions hide while the row is slid.
        return layoutTaskRow(width, m_metrics, m_model->contentAt(row), m_style,
                             !editing && m_hoveredId == t->id && slideOf(t->id) == 0, editorHeight);
    }
    case TaskListModel::RowKind::addTile: {
        // The add tile is laid out in edit mode whether or not its editor exists yet, so the row
        // does not change its height when a one-line field opens in it.
        const int editorHeight =
            std::max(QFontMetrics(m_style.titleFont).lineSpacing() + 2, editorHeightFor(QString()));
        return layoutTaskRow(width, addTileMetrics(), nullptr, m_style, false, editorHeight);
    }
    case TaskListModel::RowKind::empty: {
        TaskRowGeometry g;
        g.height = kEmptyRowHeight;
        g.card = QRect(kCardMargin, 0, width - 2 * kCardMargin, g.height);
        return g;
    }
    case TaskListModel::RowKind::footer: {
        TaskRowGeometry g;
        g.height = 8 + kFooterButtonSize;
        return g;
    }
    case TaskListModel::RowKind::spacer: {
        TaskRowGeometry g;
        g.height = kBottomSpacer + (m_footerSpacerGrown ? kEditingSpacer : 0);
        return g;
    }
    case TaskListModel::RowKind::completedHeader:
    case TaskListModel::RowKind::completedSummary:
    case TaskListModel::RowKind::panel: {
        // These rows carry a widget, which tells its height.
        TaskRowGeometry g;
        // Without a function to ask, the row has no height.
        g.height = m_widgetRowHeight ? m_widgetRowHeight(row, width) : 0;
        g.card = QRect(kCardMargin, 0, width - 2 * kCardMargin, g.height);
        return g;
    }
    }
    return {};
}

QList<QRectF> TaskRowDelegate::titleLineRects(int row, int width) const {
    const TaskRowContent* content = m_model->contentAt(row);
    if (!content) return {};
    const TaskRowGeometry g = geometryFor(row, width);
    QTextLayout layout(content->shownTitle, m_style.titleFont);
    layoutTitleLines(layout, g);
    QList<QRectF> lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // Covers the text only, at its natural width, so the rectangles of a wrapped title differ
        // in width. The coordinates are those of the row, without the slide.
        lines << QRectF(g.title.left() + line.x(), g.title.top() + line.y(), line.naturalTextWidth(),
                        line.height());
    }
    return lines;
}

QSize TaskRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QAbstractItemView* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int width = view ? view->viewport()->width() : option.rect.width();
    const Todo* t = m_model->taskAt(index.row());
    const RowViewState* state = t ? rowState(t->id) : nullptr;
    // Hovering narrows the title and may wrap it, an editor brings its own height, and a row state
    // may fold the row. Rows in such a condition neither read nor write a remembered height.
    const bool resting = t && !state && m_hoveredId != t->id && m_model->editingId() != t->id;
    const quint64 key = m_heightsGeneration;
    // Most titles are short: such a row's height is known without working out its content, which
    // then waits until the row is drawn.
    if (resting && !m_model->hasContent(index.row())) {
        if (const int h = m_model->rememberedHeight(index.row(), key, width); h >= 0) return {width, h};
        const auto from = oneLineRowWidthFrom(*t, m_model->rowContext(), m_metrics, m_style);
        // `*from` is stored as the least width at which this height holds. A narrower row says
        // nothing about its line count here and goes on to the full layout.
        if (from && width >= *from) {
            const int height = oneLineRowHeight(m_metrics, m_style);
            m_model->rememberHeight(index.row(), key, width, height, *from);
            return {width, height};
        }
    }
    // A resting row that is neither hovered nor edited keeps its height while its content and
    // the width stay the same.
    const TaskRowContent* content = t ? m_model->contentAt(index.row()) : nullptr;
    const bool remember = content && resting;
    if (remember) {
        if (const int h = m_model->rememberedHeight(index.row(), key, width); h >= 0) return {width, h};
    }
    const TaskRowGeometry g = geometryFor(index.row(), width);
    int height = g.height;
    if (remember) m_model->rememberHeight(index.row(), key, width, height, g.sameHeightFrom);
    // Scaled after the layout: a row of 44 at a fold of 0.5 takes 22, while its geometry still has
    // 44, and `paint` clips the rest. A fold below 0 counts as 0.
    if (state && state->fold < 1) height = int(std::ceil(height * std::max(0.0, state->fold)));
    return {width, height};
}

void TaskRowDelegate::paintCard(QPainter* p, const QRect& card, int row) const {
    const bool first = m_model->opensCard(row);
    const bool isLast = m_model->closesCard(row);
    QPainterPath path;
    const qreal r = 12;
    QRectF rf(card);
    // Neighbouring rows look like one card. On a side where the card goes on, the rounded
    // rectangle reaches 12 pixels past the row, which is its radius, so the corners fall outside
    // and the edge within the row is straight.
    path.addRoundedRect(rf.adjusted(0, first ? 0 : -r, 0, isLast ? 0 : r), r, r);
    p->save();
    // Without the clip, the parts reaching past the row would be painted over its neighbours.
    p->setClipRect(card);
    p->setPen(Qt::NoPen);
    p->setBrush(cardColor());
    p->drawPath(path);
    p->restore();
}

int TaskRowDelegate::reorderShift(int row) const {
    // The lifted row leaves its gap to the others, and the rows from the footer on do not take
    // part in reordering.
    if (!m_reorder || row == m_reorder->fromRow || row >= m_model->footerRow()) return 0;
    const int from = m_reorder->fromRow, target = m_reorder->target;
    // `target` is the place before which the lifted row would land. Lifting row 2 with target 5
    // moves rows 3 and 4 up and leaves row 5 alone; lifting row 5 with target 2 moves rows 2, 3
    // and 4 down. The shift is the lifted row's height, so the gap opens exactly there.
    if (from < target && row > from && row < target) return -m_reorder->height;
    if (target < from && row >= target && row < from) return m_reorder->height;
    return 0;
}

void TaskRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int row = index.row();
    // The lifted row is painted by the view over the others; its place stays open.
    if (m_reorder && row == m_reorder->fromRow && !m_paintingLifted) return;
    double sortShift = 0;
    if (m_sortSlide) {
        if (const Todo* t = m_model->taskAt(row)) {
            // The row a sort step moves is left out of the ordinary pass and painted only while
            // `m_paintingSortMover` is set, so it does not appear twice.
            if (t->id == m_sortSlide->movingId && !m_paintingSortMover) return;
            sortShift = m_sortSlide->offsetPx(t->id, m_model->taskIndexOfRow(row));
        }
    }
    p->save();
    // Moves the painter and not the rectangles, so the painting below can go on using
    // `option.rect`. The lifted row itself is exempt from the shift that makes room for it.
    if (const int shift = m_paintingLifted ? 0 : reorderShift(row)) p->translate(0, shift);
    if (sortShift != 0) p->translate(0, sortShift);
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    switch (m_model->rowKind(row)) {
    case TaskListModel::RowKind::task:
    case TaskListModel::RowKind::completedTask: {
        const Todo* t = m_model->taskAt(row);
        if (const RowViewState* state = rowState(t->id); state && state->fold < 1) {
            // A folding row fades out while its height shrinks from the bottom.
            p->setClipRect(option.rect);
            p->setOpacity(std::max(0.0, state->fold));
        }
        paintTask(p, option.rect, row, m_hoveredId == t->id, option.state.testFlag(QStyle::State_HasFocus));
        break;
    }
    case TaskListModel::RowKind::addTile:
        paintAddTile(p, option.rect, row);
        break;
    case TaskListModel::RowKind::empty: {
        if (m_model->isLoading()) break; // a neutral blank until the stored tasks are known
        const TaskRowGeometry g = geometryFor(row, option.rect.width());
        paintCard(p, g.card.translated(option.rect.topLeft()), row);
        QRect area = g.card.translated(option.rect.topLeft());
        QFont f = TextScale::font(option.widget, option.font, 15);
        f.setWeight(QFont::Medium);
        p->setFont(f);
        p->setPen(hintColor());
        const QString motto = m_model->emptyMotto();
        const int msgH = QFontMetrics(f).height();
        QRect msgRect = area;
        // The message's box ends half a text height below the middle and is aligned to its bottom,
        // so a message of one line stays centred in the card, with the motto 6 pixels under it.
        if (!motto.isEmpty()) msgRect.setBottom(area.center().y() + msgH / 2);
        p->drawText(motto.isEmpty() ? area : msgRect.adjusted(8, 0, -8, 0),
                    motto.isEmpty() ? Qt::AlignCenter : (Qt::AlignHCenter | Qt::AlignBottom),
                    m_model->emptyMessage());
        if (!motto.isEmpty()) {
            QFont mf = TextScale::font(option.widget, option.font, 12);
            // The motto is slanted only when the strings are not Chinese.
            mf.setItalic(!m_strings.isZh());
            p->setFont(mf);
            p->drawText(
                QRect(area.left() + 8, msgRect.bottom() + 6, area.width() - 16, QFontMetrics(mf).height()),
                Qt::AlignHCenter | Qt::AlignTop, motto);
        }
        if (option.state.testFlag(QStyle::State_HasFocus)) {
            p->save();
            p->setPen(QPen(focusColor(), 2));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(QRectF(area).adjusted(3, 3, -3, -3), 8, 8);
            p->restore();
        }
        break;
    }
    case TaskListModel::RowKind::footer:
    case TaskListModel::RowKind::spacer:
    case TaskListModel::RowKind::completedHeader:
    case TaskListModel::RowKind::completedSummary:
    case TaskListModel::RowKind::panel:
        break; // blank, or covered by the row's widget
    }
    p->restore();
}

void TaskRowDelegate::paintAddTile(QPainter* p, const QRect& rect, int row) const {
    const TaskRowGeometry g = geometryFor(row, rect.width());
    paintCard(p, g.card.translated(rect.topLeft()), row);
    p->setPen(QPen(outlineColor(), 1.5));
    p->setBrush(Qt::NoBrush);
    // The stroke is 1.5 wide and centred on its path, so an inset of half of that, 0.75, keeps it
    // within the circle's rectangle.
    p->drawEllipse(QRectF(g.circle.translated(rect.topLeft())).adjusted(0.75, 0.75, -0.75, -0.75));
}

void TaskRowDelegate::paintTask(QPainter* p, const QRect& rect, int row, bool hovered, bool focused) const {
    const Todo& todo = *m_model->taskAt(row);
    const RowViewState* state = rowState(todo.id);
    // With no slide nothing can show behind the content, so the layers are not painted at all.
    if (!state || state->slide <= 0) {
        paintTaskContent(p, rect, row, hovered, focused);
        return;
    }
    // The content slides right over the layers behind it.
    const TaskRowGeometry g = geometryFor(row, rect.width());
    const QRect card = g.card.translated(rect.topLeft());
    p->save();
    // The clip is set before the painter is moved, so it stays on the card's resting place and
    // cuts off the content that slides out on the right. The layers come next, and the content
    // last, since its card has to cover them.
    p->setClipRect(card);
    paintSwipeLayers(p, card, todo, *state);
    p->translate(state->slide, 0);
    // Hovering is switched off here, matching `geometryFor`, which gives a slid row no hover bar.
    paintTaskContent(p, rect, row, false, focused);
    p->restore();
}

void TaskRowDelegate::paintSwipeLayers(QPainter* p, const QRect& card, const Todo& todo,
                                       const RowViewState& state) const {
    if (SwipeRules::deleteLayerShown(state.slide, state.slideStart)) {
        p->fillRect(card, kRed);
        drawGlyph(p, "delete", QRect(card.left() + 24, card.top(), 22, card.height()), Qt::white, 22);
        QFont f = m_style.titleFont;
        // Takes 14/15 of the title's pixel size, so the word follows the text scale: a title of 30
        // pixels gives 28. A font set in points reports no pixel size and gets 14.
        f.setPixelSize(std::max(1, int(std::lround(f.pixelSize() > 0 ? f.pixelSize() * 14.0 / 15 : 14))));
        f.setBold(true);
        p->setFont(f);
        p->setPen(Qt::white);
        p->drawText(QRect(card.left() + 24 + 22 + 8, card.top(), card.width(), card.height()),
                    Qt::AlignVCenter | Qt::AlignLeft,
                    todo.isDeleted ? m_strings.deletePermanently() : m_strings.deleteAction());
    }
    const double opacity = SwipeRules::panelOpacity(state.slide);
    if (opacity <= 0) return;
    p->save();
    // Multiplied with the opacity already set, so that a row fading out while it folds does not
    // get its panel back at full strength.
    p->setOpacity(p->opacity() * opacity);
    const QRect strip(card.left(), card.top(), int(SwipeRules::kPanelWidth), card.height());
    p->fillRect(strip, m_dark ? QColor(Qt::black) : QColor(Qt::white));
    for (const auto& [control, rect] : actionPanelButtons(card)) {
        QColor color = kIndigo;
        const char* glyph = kGlyphInfo;
        if (control == RowControl::actionPriority) {
            color = priorityColor(todo.priority);
            glyph = kGlyphFlag;
        } else if (control == RowControl::actionDue) {
            color = kBlue;
            glyph = kGlyphCalendar;
        }
        p->setPen(Qt::NoPen);
        // A translucent disc in the button's own colour, 2 pixels lower and 1 pixel larger all
        // round, shows beneath the button as its shadow. It has to be drawn before the button.
        p->setBrush(withAlpha(color, 0.35));
        p->drawEllipse(QRectF(rect).translated(0, 2).adjusted(-1, -1, 1, 1));
        p->setBrush(color);
        p->drawEllipse(QRectF(rect));
        drawGlyph(p, glyph, rect, Qt::white, 20);
    }
    p->restore();
}

void TaskRowDelegate::paintTaskContent(QPainter* p, const QRect& rect, int row, bool hovered,
                                       bool focused) const {
    // The task and its content are used without a check, so only rows that hold a task may be
    // painted here. What follows is painted from back to front: card, tint, circle, badges, title,
    // hover actions and the focus frame.
    const Todo& todo = *m_model->taskAt(row);
    const TaskRowContent& content = *m_model->contentAt(row);
    const bool editing = m_model->editingId() == todo.id;
    const TaskRowGeometry g = geometryFor(row, rect.width());
    const QPoint o = rect.topLeft();
    paintCard(p, g.card.translated(o), row);
    if (m_sortSlide && m_sortSlide->tinted(todo.id, m_model->taskIndexOfRow(row))) {
        // The task a sort step moves, on its way.
        QColor tint(0xFF, 0xB3, 0x00);
        tint.setAlphaF(m_dark ? 0.12f : 0.08f);
        p->save();
        p->setPen(Qt::NoPen);
        p->setBrush(tint);
        p->drawRoundedRect(QRectF(g.card.translated(o)), 10, 10);
        p->restore();
    }

    const RowViewState* state = rowState(todo.id);
    // A cancelled strike keeps showing while it retracts.
    const bool completing =
        state && (state->completing() || state->strikeT > 0) && !todo.isDeleted && !todo.isCompleted;

    // Leading circle.
    QColor border = outlineColor();
    // Being deleted is asked before being completed, here and for the icon below, so a task that
    // is both shows as one to restore.
    if (todo.isDeleted)
        border = kOrange;
    else if (todo.isCompleted || completing)
        border = kBlue;
    const QRect circle = g.circle.translated(o);
    p->setPen(QPen(border, 1.5));
    p->setBrush(Qt::NoBrush);
    p->drawEllipse(QRectF(circle).adjusted(0.75, 0.75, -0.75, -0.75));
    if (todo.isDeleted)
        drawGlyph(p, kGlyphRestore, circle, kOrange, 16);
    else if (todo.isCompleted)
        drawGlyph(p, kGlyphCheck, circle, kBlue, 16);
    else if (completing && state->checkScale() > 0) {
        p->save();
        // Scaling works from the painter's origin, so the circle's centre is moved there and back
        // again; otherwise the mark would drift while it grows.
        p->translate(QRectF(circle).center());
        p->scale(state->checkScale(), state->checkScale());
        p->translate(-QRectF(circle).center());
        drawGlyph(p, kGlyphCheck, circle, kBlue, 16);
        p->restore();
    }

    // Badges.
    for (const auto& b : g.badges) {
        const QRect r = b.rect.translated(o);
        // `layoutTaskRow` adds a badge only when its part of the content is set, which is why the
        // optionals below are read without a check.
        switch (b.control) {
        case RowControl::flag:
            drawGlyph(p, kGlyphFlag, r, priorityColor(*content.flag), 14);
            break;
        case RowControl::dueBadge:
        case RowControl::timeBadge: {
            const bool due = b.control == RowControl::dueBadge;
            const QColor c = due ? (content.overdue ? kRed : kBlue) : kIndigo;
            p->setPen(Qt::NoPen);
            p->setBrush(withAlpha(c, m_dark ? 0.22 : 0.12));
            p->drawRoundedRect(QRectF(r), 5, 5);
            drawGlyph(p, due ? kGlyphCalendar : kGlyphClock, QRect(r.left() + 6, r.top(), 10, r.height()), c,
                      10);
            p->setFont(m_style.badgeFont);
            p->setPen(c);
            // The text starts where `iconBadgeWidth` puts it, at 6 + 10 + 2 = 18. Only 5 of the 6
            // pixels of right padding are kept free, which leaves one pixel to spare for the text.
            p->drawText(QRect(r.left() + 18, r.top(), r.width() - 18 - 5, r.height()),
                        Qt::AlignVCenter | Qt::AlignLeft, due ? *content.dueText : *content.timeText);
            break;
        }
        case RowControl::listBadge:
            p->setPen(Qt::NoPen);
            p->setBrush(withAlpha(kBlue, m_dark ? 0.22 : 0.12));
            p->drawRoundedRect(QRectF(r), 5, 5);
            p->setFont(m_style.listBadgeFont);
            p->setPen(m_dark ? kBlue.lighter(150) : kBlue.darker(130));
            p->drawText(r, Qt::AlignCenter,
                        QFontMetrics(m_style.listBadgeFont)
                            .elidedText(*content.listName, Qt::ElideRight, std::max(0, r.width() - 12)));
            break;
        default:
            break;
        }
    }

    // Title (the editor covers it while editing).
    if (!editing) {
        const QRect title = g.title.translated(o);
        QColor titleColor = todo.isCompleted ? hintColor() : textColor();
        if (completing) {
            // The title's colour blends towards the hint colour as the strike grows.
            const double t = std::clamp(state->strike(), 0.0, 1.0);
            const QColor a = textColor(), b = hintColor();
            titleColor = QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                                          float(a.greenF() + (b.greenF() - a.greenF()) * t),
                                          float(a.blueF() + (b.blueF() - a.blueF()) * t),
                                          float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
        }
        QTextLayout layout(content.shownTitle, m_style.titleFont);
        if (!content.highlightedTimes.isEmpty()) {
            QTextCharFormat base;
            const auto runs = TaskTimeParser::buildMultiTimeHighlightedSpans(content.shownTitle, base, m_dark,
                                                                             content.highlightedTimes);
            QList<QTextLayout::FormatRange> ranges;
            int pos = 0;
            // `pos` moves on with every run, also those without a format of their own, or later
            // highlights would slip to the left. For "At 9:00 and 10:00" in runs of 3, 4, 5 and 5
            // characters, the two times start at 3 and 12.
            for (const auto& run : runs) {
                if (run.format.hasProperty(QTextFormat::ForegroundBrush) ||
                    run.format.hasProperty(QTextFormat::FontWeight))
                    ranges.push_back({pos, int(run.text.size()), run.format});
                pos += int(run.text.size());
            }
            // The formats are set before the lines are made, because changing them afterwards
            // would make the layout out of date.
            layout.setFormats(ranges);
        }
        layoutTitleLines(layout, g);
        p->setPen(titleColor);
        QList<QTextLayout::FormatRange> selection;
        if (state && state->hasSelection()) {
            // The cursor may stand before the anchor. An anchor at 7 and a cursor at 3 give a
            // range that starts at 3 and is 4 long.
            const int from = std::min(state->selectionAnchor, state->selectionCursor);
            const int to = std::max(state->selectionAnchor, state->selectionCursor);
            QTextLayout::FormatRange range;
            range.start = from;
            range.length = to - from;
            range.format.setBackground(m_palette.color(QPalette::Highlight));
            range.format.setForeground(m_palette.color(QPalette::HighlightedText));
            selection << range;
        }
        layout.draw(p, title.topLeft(), selection);
        // The keyboard's cursor in the title, once a keyboard selection has started there.
        if (focused && state && state->selectionAnchor >= 0 && !state->hasSelection()) {
            p->setPen(textColor());
            layout.drawCursor(p, title.topLeft(), state->selectionCursor, 1);
        }
        if (completing) {
            const StrikethroughPainter strike(
                state->strike(), m_dark ? withAlpha(Qt::white, 0.6) : withAlpha(Qt::black, 0.45),
                StrikethroughPainter::textBoxesOf(layout, 0, int(content.shownTitle.size())));
            strike.paint(p, title.topLeft(), title.size());
        } else if (todo.isCompleted) {
            // A struck-through title; the badges are never struck.
            p->setPen(QPen(withAlpha(textColor(), m_dark ? 0.6 : 0.45), 1.5));
            for (int i = 0; i < layout.lineCount(); ++i) {
                const QTextLine line = layout.lineAt(i);
                // The baseline lies one ascent below the line's top, so with an ascent of 15 the
                // stroke runs 9.9 below the top, which is 5.1 above the baseline and through the
                // letters.
                const qreal y = title.top() + line.y() + line.ascent() * 0.66;
                p->drawLine(QPointF(title.left() + line.x(), y),
                            QPointF(title.left() + line.x() + line.naturalTextWidth(), y));
            }
        }
    }

    // Hover actions, over the end of the row.
    if (hovered && !g.hoverButtons.isEmpty()) {
        const QRect bar = g.hoverBar.translated(o);
        QLinearGradient fade(bar.left() - 24, 0, bar.left(), 0);
        fade.setColorAt(0, withAlpha(cardColor(), 0));
        fade.setColorAt(1, cardColor());
        p->fillRect(QRect(bar.left() - 24, g.card.top() + o.y(), 24, g.card.height()), fade);
        // The backing is opaque and as high as the card, so neither a tint nor anything else
        // painted before shows between the buttons.
        p->fillRect(QRect(bar.left(), g.card.top() + o.y(), bar.width(), g.card.height()), cardColor());
        for (const auto& [control, rect] : g.hoverButtons) {
            const QRect r = rect.translated(o);
            switch (control) {
            case RowControl::hoverCopy:
                drawGlyph(p, kGlyphCopy, r, withAlpha(textColor(), m_dark ? 0.7 : 0.54), 15);
                break;
            case RowControl::hoverPriority:
                drawGlyph(p, kGlyphFlag, r, priorityColor(todo.priority), 15);
                break;
            case RowControl::hoverDue:
                drawGlyph(p, kGlyphCalendar, r, kBlue, 15);
                break;
            case RowControl::hoverInfo:
                drawGlyph(p, kGlyphInfo, r, kIndigo, 15);
                break;
            default:
                break;
            }
        }
    }
    if (focused) {
        // The keyboard's current row, drawn last so that the hover actions' backing leaves it whole.
        p->save();
        p->setPen(QPen(focusColor(), 2));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(QRectF(g.card.translated(o)).adjusted(3, 3, -3, -3), 8, 8);
        p->restore();
    }
}

QWidget* TaskRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                       const QModelIndex& index) const {
    const auto kind = m_model->rowKind(index.row());
    const bool taskRow = m_model->isTaskRow(index.row());
    // Only tasks and the add tile are edited in place; null tells the view that the row has no
    // editor.
    if (!taskRow && kind != TaskListModel::RowKind::addTile) return nullptr;
    auto* editor = new TaskTitleEditor(parent);
    editor->setFont(m_style.titleFont);
    QPalette pal = editor->palette();
    pal.setColor(QPalette::Text, textColor());
    pal.setColor(QPalette::PlaceholderText, hintColor());
    editor->setPalette(pal);
    const QString key = taskRow ? m_model->taskAt(index.row())->id : QString();
    editor->setObjectName(taskRow ? QStringLiteral("todo_inline_editor") : QStringLiteral("todo_add_field"));
    // Named for what it does, as the hint shows it: a reader announces the field as it opens.
    if (kind == TaskListModel::RowKind::addTile) {
        editor->setPlaceholderText(m_strings.addTaskHint());
        editor->setAccessibleName(m_strings.addTaskHint());
    } else {
        editor->setAccessibleName(m_strings.editTaskTitle());
    }
    // Entered before `editorCreated` goes out, because `geometryFor` reads the editor's height
    // from this map, and a receiver of the signal may already cause the row to be measured.
    m_editors.insert(key, editor);
    // A persistent index follows its row when others are inserted or removed and becomes invalid
    // when the row itself goes. The plain index could point at another row by the time the
    // editor's height changes.
    const QPersistentModelIndex persistent(index);
    // This method is const by Qt's interface, while emitting `sizeHintChanged` needs a non-const
    // delegate. `self` is also the connection's context, so the lambda is not called once the
    // delegate is gone.
    auto* self = const_cast<TaskRowDelegate*>(this);
    connect(editor, &TaskTitleEditor::contentHeightChanged, self, [self, persistent] {
        if (persistent.isValid()) emit self->sizeHintChanged(persistent);
    });
    emit editorCreated(editor, key);
    return editor;
}

void TaskRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    // Index widgets (the footer's) take the whole row.
    const auto kind = m_model->rowKind(index.row());
    if (!m_model->isTaskRow(index.row()) && kind != TaskListModel::RowKind::addTile) {
        editor->setGeometry(option.rect);
        return;
    }
    // The title's rectangle already has the editor's height and starts after the badges, so the
    // editor covers just the place of the title.
    const TaskRowGeometry g = geometryFor(index.row(), option.rect.width());
    editor->setGeometry(g.title.translated(option.rect.topLeft()));
}

void TaskRowDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
    // Searches by the widget and not by a key, and clears null entries on the way. `erase` returns
    // the next entry, so the iterator is stepped on only when nothing was removed. With the entry
    // gone, the row's height no longer depends on this editor.
    for (auto it = m_editors.begin(); it != m_editors.end();) {
        if (!*it || *it == editor)
            it = m_editors.erase(it);
        else
            ++it;
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

QString TaskRowDelegate::toolTipFor(RowControl control, const QString& taskId) const {
    const int row = m_model->rowOfTask(taskId);
    const Todo* t = m_model->taskAt(row);
    switch (control) {
    case RowControl::flag:
        if (!t) return {};
        // A flag badge exists only for medium and high priority, so what is not high is medium
        // here.
        return t->priority == Priority::high ? m_strings.priorityHighTapToSwitch()
                                             : m_strings.priorityMediumTapToSwitch();
    case RowControl::listBadge: {
        // The whole name, which a narrow row shows shortened.
        const TaskRowContent* content = m_model->contentAt(row);
        return content && content->listName ? *content->listName : QString();
    }
    case RowControl::hoverCopy:
        return m_strings.copyContent();
    case RowControl::hoverPriority:
        return m_strings.priority();
    case RowControl::hoverDue:
        return m_strings.dueTime();
    case RowControl::hoverInfo:
    case RowControl::actionInfo:
        return m_strings.taskDetails();
    case RowControl::actionPriority:
        return m_strings.priority();
    case RowControl::actionDue:
        return m_strings.dueTime();
    default:
        return {};
    }
}

bool TaskRowDelegate::eventFilter(QObject* watched, QEvent* event) {
    // The base class would handle Enter, Tab, Escape and the loss of focus itself, committing or
    // closing the editor. Returning false passes these events on to the title editor untouched.
    if (qobject_cast<TaskTitleEditor*>(watched)) return false;
    return QStyledItemDelegate::eventFilter(watched, event);
}

bool TaskRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !m_model->isTaskRow(index.row()))
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const int width = option.rect.width();
    // The event's position is relative to the viewport, so the row's corner is taken off before
    // the hit test and added again to the control's rectangle below.
    const RowControl control = controlAtInRow(index.row(), width, event->pos() - option.rect.topLeft());
    const QString tip = toolTipFor(control, m_model->taskAt(index.row())->id);
    // Where there is nothing to explain, a tip still open from another control is closed.
    // Returning true marks the event as handled, so the base class does not show a tip from the
    // model instead.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    // Qt closes the tip as soon as the pointer leaves the given rectangle, so moving on to the
    // next control asks for a new one.
    QToolTip::showText(event->globalPos(), tip, view->viewport(),
                       controlRectInRow(index.row(), width, control).translated(option.rect.topLeft()));
    return true;
}

} // namespace kv
