#pragma once

#include <QString>

namespace kv {

/// What becomes of a line that held nothing but comments (and white space).
enum class CommentLines {
    keepEmpty, ///< it stays as an empty line: line numbers hold, and it still separates two blocks
    drop,      ///< it goes with its line break (for writers that lay text out line by line)
};

/// `markdown` without its HTML comments, read as GitHub-flavoured markdown reads them: a comment
/// block (a line that begins with "<!--", up to the line holding "-->", or to the end of its
/// container when none does) and a comment among a paragraph's text go; "<!--" inside code, a
/// code span or a fence stays, and so does every other text. The line breaks inside a comment
/// stay. Text without "<!--" is returned as it is.
QString withoutHtmlComments(const QString& markdown, CommentLines emptied = CommentLines::keepEmpty);

} // namespace kv
