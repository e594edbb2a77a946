#pragma once

#include "models/text_editing_value.h"
#include "plugins/markdown/core/pellum_block_commands.h"

#include <QString>
#include <optional>

namespace kv {

/// The texts the editor's insert actions write, and their placement in raw markdown.
namespace insert_texts {

QString tableText(bool zh);
QString linkPlaceholder(bool zh);
/// The note header of the header action, dated `date` ("2026-03-07").
QString headerText(const QString& date, bool zh);

/// A template: its header and its body.
struct Template {
    QString header;
    QString body;
};
/// The diary, habit and skill templates; none for any other action.
std::optional<Template> templateFor(PellumInsertAction action, const QString& date, bool zh);

/// The typed "/" and query of `match` removed (offsets clamped to the text), the caret at the start.
TextEditingValue removeSlash(const TextEditingValue& value, const SlashCommandMatch& match);
/// A template in raw text: its header in front of a note without one (a note with a header keeps
/// its own), then its body on the line after the note's header.
TextEditingValue applyTemplate(const TextEditingValue& value, const Template& tpl);

/// The alt text of a picked picture: its name without the extension, or "图片" / "image" for an
/// empty, numeric or camera-style name.
QString imageAltText(const QString& fileName, bool zh);
/// What goes between the text before the caret and an image link: "", "\n" or "\n\n".
QString imageSeparator(const QString& textBeforeCaret);
/// The image link inserted at the caret (the selection's end, clamped).
TextEditingValue insertImageLink(const TextEditingValue& value, const QString& alt,
                                 const QString& relativePath);

} // namespace insert_texts
} // namespace kv
