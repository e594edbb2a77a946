#pragma once

#include "plugins/markdown/core/pellum_markdown_editing_controller.h"

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace kv {

/// The source-mode highlighting on a text document (a QPlainTextEdit's): each line gets the runs
/// the editing controller builds for it. The header and fence state travel in the block states, so
/// a keystroke restyles its own line and only the lines after it whose state changes.
class PellumMarkdownHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    /// Block state bits.
    static constexpr int kInFence = 1;     ///< a fenced code block is open after this line
    static constexpr int kInHeader = 2;    ///< the header goes on after this line
    static constexpr int kHeaderClose = 4; ///< this line closes the header

    PellumMarkdownHighlighter(QTextDocument* document, bool dark,
                              MarkdownRunStyle base = PellumMarkdownEditingController::defaultBaseStyle());
    void setDark(bool dark);
    bool isDark() const { return m_dark; }
    /// While set, lines get their block states but no formats, so a long text loads fast; the
    /// host then styles the lines with `rehighlightBlock` (their states stay, so each call styles
    /// one line).
    void setStatesOnly(bool statesOnly) { m_statesOnly = statesOnly; }
    /// The text scale the runs are sized at (1 until set); applies from the next highlighting.
    void setTextScale(double scale) { m_textScale = scale; }

    /// The character format of a run's style (sizes at `textScale`).
    static QTextCharFormat formatFor(const MarkdownRunStyle& style, double textScale);

protected:
    void highlightBlock(const QString& text) override;

private:
    static bool hasClosingAfter(const QTextBlock& first);
    void recheckHeader();

    bool m_dark;
    MarkdownRunStyle m_base;
    bool m_recheckQueued = false;
    bool m_statesOnly = false;
    double m_textScale = 1.0;
};

} // namespace kv
