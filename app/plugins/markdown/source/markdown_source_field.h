#pragma once

#include "models/text_editing_value.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>

namespace kv {

/// The plain-text layout with a taller line pitch: every laid-out line is moved down so lines
/// stand `factor` times the base font's size apart (larger lines, such as headings, in proportion),
/// with the extra space split above and below the glyphs.
class LineHeightDocumentLayout : public QPlainTextDocumentLayout {
    Q_OBJECT
public:
    explicit LineHeightDocumentLayout(QTextDocument* document);
    /// Lines of a font whose natural height is `naturalHeight` stand `pitch` apart.
    void setPitch(qreal naturalHeight, qreal pitch);
    QRectF blockBoundingRect(const QTextBlock& block) const override;

private:
    qreal m_scale = 1.0; ///< pitch over natural height
};

/// The raw text field of source mode. It reports its content as a `TextEditingValue` (line breaks
/// as "\n", the input method's pre-edit as an empty composing range at the caret), types a plain
/// line break for Enter and Shift+Enter alike, and pastes text with its line ends made "\n".
class MarkdownSourceField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MarkdownSourceField(QWidget* parent = nullptr);

    /// The text exactly as the note holds it (paragraph breaks as "\n"; no other character
    /// replaced).
    QString text() const;
    TextEditingValue value() const;
    /// An input method shows a pre-edit text.
    bool isComposing() const { return m_composing; }
    /// True while the change being handled was typed by the Enter key.
    bool isTypingEnter() const { return m_typingEnter; }
    /// Sets line height `factor` of the font's pixel size (re-applied when the font changes).
    void setLineHeightFactor(double factor);
    /// The first line block in view.
    QTextBlock firstShownBlock() const { return firstVisibleBlock(); }

signals:
    /// The pre-edit appeared or went away.
    void composingChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLineHeight();

    LineHeightDocumentLayout* m_layout = nullptr;
    double m_lineHeight = 1.0;
    bool m_composing = false;
    bool m_typingEnter = false;
};

/// `text` with "\r\n" and lone "\r" made "\n".
QString normalizeLineEnds(const QString& text);

} // namespace kv
