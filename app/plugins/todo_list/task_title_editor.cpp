#include "task_title_editor.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <cmath>

namespace kv {

TaskTitleEditor::TaskTitleEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
    setBackgroundVisible(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit{background:transparent;border:none;padding:0;}"));
    document()->setDocumentMargin(0);
    setContentsMargins(0, 0, 0, 0);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateHeight(); });
    // The lines wrap at the field's width, yet the field counts the space a wrapped line ends with
    // (and the caret after it) as width to scroll to: moving the caret to the end then shifted every
    // line left, their first letters out of sight. Nothing ever needs a sideways scroll here.
    QScrollBar* sideways = horizontalScrollBar();
    connect(sideways, &QScrollBar::rangeChanged, this, [sideways](int, int max) {
        if (max != 0) sideways->setRange(0, 0);
    });
}

void TaskTitleEditor::setText(const QString& text) {
    setPlainText(text);
    moveCursor(QTextCursor::End);
    updateHeight();
}

int TaskTitleEditor::contentHeight() const {
    const int lineHeight = fontMetrics().lineSpacing();
    int lines = 0;
    // The document's own heights of its lines are not whole pixels and can exceed the font's line
    // spacing (a fallback font in the family list): a field shorter than they add up to scrolls its
    // first line out of sight.
    qreal laidOut = 0;
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        laidOut += layout->blockBoundingRect(b).height();
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    }
    return std::max(std::max(1, lines) * lineHeight, int(std::ceil(laidOut))) + 2;
}

QSize TaskTitleEditor::sizeHint() const {
    return {QPlainTextEdit::sizeHint().width(), contentHeight()};
}

bool TaskTitleEditor::event(QEvent* event) {
    // Escape belongs to the field while it is open: no window shortcut takes it first.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void TaskTitleEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        emit cancelled();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        emit submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TaskTitleEditor::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
    emit focusLost();
}

void TaskTitleEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    updateHeight();
}

void TaskTitleEditor::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    const QString text = source->text();
    const QTextCursor cursor = textCursor();
    const qsizetype kept = document()->characterCount() - 1 - (cursor.selectionEnd() - cursor.selectionStart());
    const qsizetype room = std::max<qsizetype>(0, kMaxPastedChars - kept);
    if (text.size() <= room) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // Cut where a character ends, never between the two halves of one.
    qsizetype cut = room;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) --cut;
    insertPlainText(text.left(cut));
    ensureCursorVisible();
    emit pasteShortened(int(cut));
}

void TaskTitleEditor::updateHeight() {
    const int h = contentHeight();
    if (h == m_lastHeight) return;
    m_lastHeight = h;
    updateGeometry();
    emit contentHeightChanged(h);
}

} // namespace kv
