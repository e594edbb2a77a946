/*
 * Wraps one plain text field as the raw-text body of a note. What is typed leaves through
 * `bodyEdited`. Formatting commands read `value()`, let `PellumMarkdownTextOps` work out the new
 * text and selection, and put them back through `applyBodyEdit`, which reports the result itself.
 * `loadText` takes in text from outside and reports nothing. Both set `m_loading` to silence the
 * field's own change signal meanwhile.
 */
#include "markdown_source_placeholder.h"

#include "widgets/scaled_font.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

namespace kv {

MarkdownSourcePlaceholder::MarkdownSourcePlaceholder(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("markdown_source_editor"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(28, 10, 28, 0);
    l->setSpacing(0);
    m_field = new QPlainTextEdit(this);
    m_field->setObjectName(QStringLiteral("markdown_body_input"));
    m_field->setFrameShape(QFrame::NoFrame);
    setScaledFont(m_field, 15.5);
    l->addWidget(m_field, 1);
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_loading) emit bodyEdited(m_field->toPlainText());
    });
}

void MarkdownSourcePlaceholder::setStrings(const AppStrings& strings) {
    m_field->setPlaceholderText(strings.isZh() ? QStringLiteral("输入 / 快速插入块或模板...")
                                               : QStringLiteral("Type / for blocks & templates..."));
}

void MarkdownSourcePlaceholder::setLayoutFlags(bool compact, bool) {
    layout()->setContentsMargins(compact ? 12 : 28, compact ? 0 : 10, compact ? 12 : 28, 0);
}

void MarkdownSourcePlaceholder::setAttachmentStrip(QWidget* strip) {
    if (m_strip == strip) return;
    m_strip = strip;
    if (strip) static_cast<QVBoxLayout*>(layout())->addWidget(strip);
}

QString MarkdownSourcePlaceholder::text() const {
    return m_field->toPlainText();
}

TextEditingValue MarkdownSourcePlaceholder::value() const {
    const QTextCursor c = m_field->textCursor();
    // Anchor first, then caret, so a selection made backwards keeps its direction.
    return TextEditingValue::withSelection(text(), c.anchor(), c.position());
}

void MarkdownSourcePlaceholder::setValue(const TextEditingValue& v) {
    QTextCursor c(m_field->document());
    // Replacing the text through a cursor in one edit block keeps the undo history and adds a
    // single step; `setPlainText` would clear it.
    c.beginEditBlock();
    c.select(QTextCursor::Document);
    c.insertText(v.text);
    c.endEditBlock();
    const qsizetype n = v.text.size();
    QTextCursor sel(m_field->document());
    // Positions outside the text are pulled in: with 5 characters, -1 becomes 0 and 9 becomes 5.
    sel.setPosition(int(std::clamp<qsizetype>(v.selectionBase, 0, n)));
    sel.setPosition(int(std::clamp<qsizetype>(v.selectionExtent, 0, n)), QTextCursor::KeepAnchor);
    m_field->setTextCursor(sel);
}

void MarkdownSourcePlaceholder::loadText(const QString& t, CaretOnLoad caret) {
    // Text the field already holds is left alone, which keeps the caret, the selection and the
    // undo history.
    if (t == text()) return;
    const qsizetype old = m_field->textCursor().position();
    m_loading = true;
    m_field->setPlainText(t);
    QTextCursor c(m_field->document());
    // With `clamp`, a caret at 12 lands at 8 when the new text has 8 characters.
    c.setPosition(caret == CaretOnLoad::start ? 0 : int(std::min<qsizetype>(old, t.size())));
    m_field->setTextCursor(c);
    m_loading = false;
}

void MarkdownSourcePlaceholder::applyBodyEdit(const TextEditingValue& v) {
    // Silenced so that listeners hear of the edit once, from the emit below, when the selection is
    // in place too.
    m_loading = true;
    setValue(v);
    m_loading = false;
    emit bodyEdited(v.text);
}

void MarkdownSourcePlaceholder::toggleInlineStyle(const QString& placeholder, const QString& prefix,
                                                  const QString& suffix) {
    applyBodyEdit(PellumMarkdownTextOps::toggleInlineStyle(value(), placeholder, prefix, suffix));
}

void MarkdownSourcePlaceholder::convertCurrentLine(MarkdownBlockKind kind) {
    applyBodyEdit(PellumMarkdownTextOps::convertCurrentLineBlock(value(), kind));
}

void MarkdownSourcePlaceholder::indentCurrentLine(bool outdent) {
    applyBodyEdit(PellumMarkdownTextOps::indentCurrentLine(value(), outdent));
}

MarkdownBlockKind MarkdownSourcePlaceholder::currentLineKind() const {
    const TextEditingValue v = value();
    // With a selection, the line holding its anchor decides, not the line with the caret.
    const qsizetype offset =
        (v.selectionStart() >= 0 && v.selectionEnd() >= 0) ? v.selectionBase : v.text.size();
    return PellumMarkdownTextOps::detectLineBlockKind(v.text, offset);
}

QTextDocument* MarkdownSourcePlaceholder::undoDocument() const {
    return m_field->document();
}

void MarkdownSourcePlaceholder::focusField() {
    if (m_field->isVisible() && m_field->focusPolicy() != Qt::NoFocus)
        m_field->setFocus(Qt::OtherFocusReason);
}

} // namespace kv
