#pragma once

#include "models/text_editing_value.h"

#include <QString>
#include <optional>

namespace kv {

/// The line kinds a line or block can be turned into, in this order.
enum class MarkdownBlockKind { paragraph, h1, h2, h3, bulletList, numberedList, todo, quote, codeBlock };

/// Start and end offsets of one line, the end at its "\n" (or the text's end).
struct LineBounds {
    qsizetype start = 0;
    qsizetype end = 0;
    friend bool operator==(const LineBounds&, const LineBounds&) = default;
};

/// Edits of markdown as plain text for the source editor (and the block editor's text blocks).
/// Each takes the field's value and returns the new one, with a forward selection and nothing
/// composing; none keeps state. An invalid selection acts as a caret at the end of the text;
/// offsets beyond the text are clamped.
class PellumMarkdownTextOps {
public:
    /// The line holding `offset`: a caret right after a "\n" is on the next line, a caret on a "\n"
    /// on the line it ends.
    static LineBounds lineBoundsAt(const QString& text, qsizetype offset);
    /// Every line the selection touches gets two more leading spaces, or (outdent) loses two
    /// spaces, else one tab or space.
    static TextEditingValue indentCurrentLine(const TextEditingValue& value, bool outdent);
    /// Puts `header` in front of the note, or, when the note has one, moves the caret into it.
    static TextEditingValue insertTopFrontmatter(const TextEditingValue& value, const QString& header);
    /// Removes `prefix` and `suffix` when they stand around or inside the selection, else wraps the
    /// selection (or `placeholder`, selected afterwards) in them.
    static TextEditingValue toggleInlineStyle(const TextEditingValue& value, const QString& placeholder,
                                              const QString& prefix, const QString& suffix);
    /// Replaces the selection with `snippet`, starting a new line first when the caret is not at
    /// the start of one.
    static TextEditingValue insertBlockSnippet(const TextEditingValue& value, const QString& snippet);
    /// Rewrites the caret line with `kind`'s marker in place of the one it has.
    static TextEditingValue convertCurrentLineBlock(const TextEditingValue& value, MarkdownBlockKind kind);
    /// The kind of the line holding `offset`; inside a fence opened above, `codeBlock`.
    static MarkdownBlockKind detectLineBlockKind(const QString& text, qsizetype offset);
    /// After a single "\n" typed behind a list, task or quote line: the next item's marker, or the
    /// empty item's line removed. None for any other change, which the host keeps as typed.
    static std::optional<TextEditingValue> applySmartEnter(const TextEditingValue& previous,
                                                           const TextEditingValue& next);
    /// `prefix` inserted at `offset`, the caret after it.
    static TextEditingValue appendLinePrefix(const TextEditingValue& value, qsizetype offset,
                                             const QString& prefix);
    /// The text from `lineStart` through the "\n" at `lineBreak` removed, the caret at `lineStart`.
    static TextEditingValue clearEmptyPrefixLine(const TextEditingValue& value, qsizetype lineStart,
                                                 qsizetype lineBreak);
};

} // namespace kv
