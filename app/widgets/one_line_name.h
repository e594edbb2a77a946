#pragma once

class QLineEdit;
class QString;

namespace kv {

/// `text` with every run of line breaks (CR, LF, CRLF, and the Unicode line and paragraph
/// separators) made one space: a name pasted from several lines reads as one line.
QString lineBreaksAsSpaces(const QString& text);

/// Makes line breaks typed or pasted into `field` spaces as they arrive, the caret kept after the
/// pasted text. A name field uses it so that a pasted two-line name is not refused later.
void keepNameOnOneLine(QLineEdit* field);

} // namespace kv
