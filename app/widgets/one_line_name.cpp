/*
 * Folds runs of line breaks into single spaces and hooks that folding to a line edit's text
 * changes, so that the caret keeps its place among the surrounding characters.
 */
#include "one_line_name.h"

#include <QLineEdit>
#include <QString>
#include <algorithm>

namespace kv {

namespace {

bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x0085);
}

} // namespace

QString lineBreaksAsSpaces(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool inBreak = false;
    for (const QChar c : text) {
        if (isLineBreak(c)) {
            if (!inBreak) out += u' ';
            inBreak = true;
        } else {
            out += c;
            inBreak = false;
        }
    }
    return out;
}

void keepNameOnOneLine(QLineEdit* field) {
    QObject::connect(field, &QLineEdit::textChanged, field, [field](const QString& text) {
        // This return also ends the recursion: the setText below emits textChanged again, this
        // time with text that holds no breaks.
        if (std::none_of(text.cbegin(), text.cend(), isLineBreak)) return;
        // The caret stays after the same characters: count what stands before it once folded.
        const int caret = int(lineBreaksAsSpaces(text.left(field->cursorPosition())).size());
        const QString folded = lineBreaksAsSpaces(text);
        field->setText(folded);
        field->setCursorPosition(caret);
    });
}

} // namespace kv
