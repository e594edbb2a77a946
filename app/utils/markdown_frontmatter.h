#pragma once

#include "core/ordered_map.h"

#include <QString>
#include <QStringList>
#include <variant>

namespace kv {

/// One header property's value: a text, or a list of texts.
using FrontmatterValue = std::variant<QString, QStringList>;

/// A header's properties in the order their keys first appear.
using FrontmatterProperties = OrderedMap<QString, FrontmatterValue>;

/// A note split into its header properties and its body.
///
/// A header is the text between a first line "---" and the next line that is "---" or "..."
/// (both compared trimmed), with at least one line between them. Inside it, "key: value" lines give
/// text properties, "key: [a, b]" and "key:" followed by "- item" lines give lists; a key is made of
/// ASCII letters, digits, "_", "-" and CJK ideographs. A header that yields no non-empty property is
/// no header at all: the text then has no properties and `content` is the text as given.
struct ParsedMarkdownFrontmatter {
    FrontmatterProperties properties;
    /// The body: the lines after the closing fence, leading blank lines dropped, joined with "\n";
    /// the whole text, line ends untouched, when there is no header.
    QString content;
    /// Non-blank header lines the grammar does not read (comments, refused keys, stray items),
    /// verbatim and in order, so that rewriting the header keeps them. Empty without a header.
    QStringList unreadLines;

    bool hasProperties() const { return !properties.isEmpty(); }
};

/// Splits `text` into its header and its body; never fails.
ParsedMarkdownFrontmatter parseMarkdownFrontmatter(const QString& text);

/// What the header grammar reads from `lines` (a text split at "\n", "\r\n" already folded):
/// the index of the closing fence (-1 when there are no fences around at least one line), the
/// properties and the unread lines. Properties may be empty even when the fences exist.
struct FrontmatterScan {
    qsizetype closingLine = -1;
    FrontmatterProperties properties;
    QStringList unreadLines;
};
FrontmatterScan scanMarkdownFrontmatter(const QStringList& lines);

} // namespace kv
