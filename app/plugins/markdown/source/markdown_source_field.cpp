/*
 * Gives the raw markdown field a taller line pitch and passes the note's text in and out with
 * plain "\n" line breaks. The field installs its own document layout; the line height factor and
 * font changes both go through applyLineHeight into that layout's scale. The scale takes effect in
 * blockBoundingRect, which spreads a block's lines when its geometry is next asked for. Enter,
 * pre-edit and paste handling set short-lived flags or clean the input before the base class
 * changes the document.
 */
#include "markdown_source_field.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace kv {

LineHeightDocumentLayout::LineHeightDocumentLayout(QTextDocument* document)
    : QPlainTextDocumentLayout(document) {}

void LineHeightDocumentLayout::setPitch(qreal naturalHeight, qreal pitch) {
    // The scale never drops below 1: a natural height of 20 with pitch 25 gives 1.25, with pitch
    // 15 it gives 1.0 and the lines stay as they are.
    const qreal scale = naturalHeight > 0 ? std::max<qreal>(1.0, pitch / naturalHeight) : 1.0;
    if (qFuzzyCompare(scale, m_scale)) return;
    m_scale = scale;
    requestUpdate();
    // Every block lays out again with the new pitch.
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        b.layout()->clearLayout();
    // Reports the whole text as changed, so that sizes taken with the old pitch are dropped.
    documentChanged(0, 0, document()->characterCount());
}

QRectF LineHeightDocumentLayout::blockBoundingRect(const QTextBlock& block) const {
    QRectF r = QPlainTextDocumentLayout::blockBoundingRect(block);
    if (m_scale <= 1.0 || !block.isValid() || !block.isVisible()) return r;
    QTextLayout* tl = block.layout();
    const int n = tl->lineCount();
    if (n == 0) return r;
    // A fresh layout has its first line at the top; a spread one has it half a gap down.
    qreal lastGap = (tl->lineAt(n - 1).height() * (m_scale - 1.0)) / 2;
    // A first line still at the top marks a layout not spread yet; without this test each call
    // would push the lines further down. Two lines of 20 at scale 1.5 have a gap of 10 and go to y
    // = 5 and y = 35.
    if (tl->lineAt(0).y() < 0.01) {
        qreal y = 0;
        for (int i = 0; i < n; ++i) {
            QTextLine line = tl->lineAt(i);
            const qreal h = line.height();
            const qreal gap = h * (m_scale - 1.0);
            line.setPosition(QPointF(line.x(), y + gap / 2));
            y += h + gap;
        }
        r = QPlainTextDocumentLayout::blockBoundingRect(block);
    }
    // The rectangle ends at the last line's bottom, so the lower half of its gap is added: 55 + 5
    // = 60 in the example, twice the pitch of 30.
    r.adjust(0, 0, 0, lastGap);
    return r;
}

MarkdownSourceField::MarkdownSourceField(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("markdown_body_input"));
    auto* doc = new QTextDocument(this);
    m_layout = new LineHeightDocumentLayout(doc);
    // QPlainTextEdit accepts only a document whose layout derives from QPlainTextDocumentLayout,
    // so the layout must be in place before setDocument.
    doc->setDocumentLayout(m_layout);
    setDocument(doc);
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setCursorWidth(2);
    setBackgroundVisible(false);
}

QString MarkdownSourceField::text() const {
    // toPlainText would turn non-breaking spaces into ordinary ones; the raw text keeps them.
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, u'\n');
    return raw;
}

TextEditingValue MarkdownSourceField::value() const {
    const QTextCursor c = textCursor();
    TextEditingValue v = TextEditingValue::withSelection(text(), c.anchor(), c.position());
    if (m_composing) v.composingStart = v.composingEnd = c.position();
    return v;
}

void MarkdownSourceField::setLineHeightFactor(double factor) {
    m_lineHeight = factor;
    applyLineHeight();
}

void MarkdownSourceField::applyLineHeight() {
    const QFont f = font();
    // A font sized in points reports a pixel size of -1; its size is then estimated from the
    // height, 24 giving 20.
    const qreal px = f.pixelSize() > 0 ? f.pixelSize() : QFontMetricsF(f).height() / 1.2;
    m_layout->setPitch(QFontMetricsF(f).height(), px * m_lineHeight);
}

void MarkdownSourceField::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) applyLineHeight();
}

void MarkdownSourceField::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers().testFlag(Qt::ShiftModifier)) {
        // Shift+Enter would type a line separator inside the paragraph; the note wants a line break.
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier, event->text(),
                        event->isAutoRepeat(), ushort(event->count()));
        keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    // Set only around the base call, because the text change signals it causes run inside that
    // call. Ctrl+Enter does not count as typing Enter.
    m_typingEnter = enter && !event->modifiers().testFlag(Qt::ControlModifier);
    QPlainTextEdit::keyPressEvent(event);
    m_typingEnter = false;
}

void MarkdownSourceField::inputMethodEvent(QInputMethodEvent* event) {
    const bool composing = !event->preeditString().isEmpty();
    const bool changed = composing != m_composing;
    // Updated before the base call so that handlers run by it see the new state; the signal waits
    // until the text is in place.
    m_composing = composing;
    QPlainTextEdit::inputMethodEvent(event);
    if (changed) emit composingChanged();
}

void MarkdownSourceField::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return;
    insertPlainText(normalizeLineEnds(source->text()));
}

QString normalizeLineEnds(const QString& text) {
    if (!text.contains(u'\r')) return text;
    QString out = text;
    // Pairs go first: replacing lone "\r" first would turn "a\r\nb" into two line breaks.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\r', u'\n');
    return out;
}

} // namespace kv
