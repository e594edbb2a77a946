/*
 * Styles markdown source one line at a time. highlightBlock works out a line's role from the state
 * left by the line before, stores state bits for the line after, then turns the runs from
 * buildLineSpans into character formats. Only the first line depends on text further down, because
 * it opens a header just when a closing fence follows. Lines that may affect this queue
 * recheckHeader, which runs from the event loop.
 */
#include "pellum_markdown_highlighter.h"

#include "core/text_scale.h"

#include <QFontDatabase>
#include <QTextDocument>
#include <QTimer>

namespace kv {

using C = PellumMarkdownEditingController;

PellumMarkdownHighlighter::PellumMarkdownHighlighter(QTextDocument* document, bool dark,
                                                     MarkdownRunStyle base)
    : QSyntaxHighlighter(document), m_dark(dark), m_base(std::move(base)) {}

void PellumMarkdownHighlighter::setDark(bool dark) {
    if (dark == m_dark) return;
    m_dark = dark;
    rehighlight();
}

QTextCharFormat PellumMarkdownHighlighter::formatFor(const MarkdownRunStyle& style, double textScale) {
    QTextCharFormat f;
    f.setProperty(QTextFormat::FontPixelSize, TextScale::px(style.fontSize.value_or(15.5), textScale));
    f.setFontWeight(style.weight.value_or(400));
    f.setFontItalic(style.italic);
    if (style.monospace) {
        static const QString mono = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        f.setFontFamilies({mono});
    }
    if (style.color) f.setForeground(*style.color);
    if (style.background) f.setBackground(*style.background);
    f.setFontUnderline(style.underline);
    f.setFontStrikeOut(style.lineThrough);
    return f;
}

// Reads the blocks' text and not their states, since the lines below may have no state yet when
// the first line is styled. Without a closing fence the walk goes to the end of the document.
bool PellumMarkdownHighlighter::hasClosingAfter(const QTextBlock& first) {
    for (QTextBlock b = first.next(); b.isValid(); b = b.next())
        if (C::isHeaderFence(b.text(), true)) return true;
    return false;
}

void PellumMarkdownHighlighter::recheckHeader() {
    m_recheckQueued = false;
    if (!document()) return;
    const QTextBlock first = document()->firstBlock();
    const bool isHeader = C::isHeaderFence(first.text(), false) && hasClosingAfter(first);
    // A block that was never highlighted has state -1, in which every bit is set, so the sign test
    // keeps it from passing for a header.
    const bool shownAsHeader = first.userState() >= 0 && (first.userState() & kInHeader);
    if (isHeader != shownAsHeader) rehighlightBlock(first); // the change runs on while states differ
}

void PellumMarkdownHighlighter::highlightBlock(const QString& text) {
    const QTextBlock block = currentBlock();
    // -1 stands for no state; left as it is, it would match both kInHeader and kInFence.
    const int previous = std::max(0, previousBlockState());
    // Still the state from the last pass, as setCurrentBlockState comes later. It shows that this
    // line used to close the header even if its new text does not.
    const int old = std::max(0, currentBlockState());
    MarkdownLineRole role = MarkdownLineRole::body;
    int state = 0;

    if (block.blockNumber() == 0) {
        if (C::isHeaderFence(text, false) && hasClosingAfter(block)) {
            role = MarkdownLineRole::headerFence;
            state = kInHeader;
        }
    } else if (previous & kInHeader) {
        if (C::isHeaderFence(text, true)) {
            role = MarkdownLineRole::headerFence;
            // Carries neither kInHeader nor kInFence, so the next line starts as plain body text.
            state = kHeaderClose;
        } else {
            role = MarkdownLineRole::headerLine;
            state = kInHeader;
        }
    } else {
        const bool inFence = previous & kInFence;
        if (C::isFenceLine(text)) {
            role = MarkdownLineRole::fence;
            state = inFence ? 0 : kInFence;
        } else if (inFence) {
            role = MarkdownLineRole::code;
            state = kInFence;
        }
    }

    // A line that may open or close the header changes how the first line reads: check it once
    // this pass is over (the first line then restyles the lines whose state it changes).
    if (block.blockNumber() > 0 && !m_recheckQueued &&
        (previous & kInHeader || old & kHeaderClose || C::isHeaderFence(text, true))) {
        const QTextBlock first = document()->firstBlock();
        if (C::isHeaderFence(first.text(), false)) {
            m_recheckQueued = true;
            QTimer::singleShot(0, this, &PellumMarkdownHighlighter::recheckHeader);
        }
    }

    // Must come before the early return: QSyntaxHighlighter goes on to the next block when this
    // value changes.
    setCurrentBlockState(state);
    if (m_statesOnly) return;
    qsizetype offset = 0;
    for (const MarkdownRun& run : C::buildLineSpans(text, role, m_base, m_dark)) {
        // Positions come from adding up run lengths, so the runs must join up to the whole line:
        // lengths 2 and 5 format characters 0-1 and 2-6.
        setFormat(int(offset), int(run.text.size()), formatFor(run.style, m_textScale));
        offset += run.text.size();
    }
}

} // namespace kv
