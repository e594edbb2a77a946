#pragma once

#include "core/app_strings.h"
#include "models/text_editing_value.h"

#include <QList>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <optional>

namespace kv {

/// What the user chose in the slash menu or the insert sheet, in this order. The editor carries
/// out none of them itself: it hands each to its host.
enum class PellumInsertAction {
    paragraph,
    h1,
    h2,
    h3,
    bulletList,
    numberedList,
    todo,
    quote,
    divider,
    codeBlock,
    table,
    link,
    image,
    voice,
    completedTasks,
    frontmatter,
    diaryTemplate,
    habitTemplate,
    skillTemplate,
    aiAssist,
};

/// The action's name as written in control keys ("slash_item_" + name).
QString pellumInsertActionName(PellumInsertAction action);

/// One command of the slash menu and the insert sheet.
struct PellumBlockCommandItem {
    PellumInsertAction action;
    QString icon; ///< Material icon name of its glyph
    QRgb color;   ///< accent of the glyph, 0xAARRGGBB
    QString title;
    QString subtitle;
    QStringList keywords;
    QString section; ///< heading of the group it is listed under

    /// True when the trimmed, lower-cased `query` is empty or is contained in the title, the
    /// subtitle or a keyword (all lower-cased).
    bool matchesQuery(const QString& query) const;
};

/// The 19 commands in menu order, texts in the language of `strings`.
QList<PellumBlockCommandItem> buildPellumCommandItems(const AppStrings& strings);

/// A "/" query typed in a field: the offset of the "/", the caret (end of the query) and the text
/// between them.
struct SlashCommandMatch {
    qsizetype start = 0;
    qsizetype end = 0;
    QString query;
    friend bool operator==(const SlashCommandMatch&, const SlashCommandMatch&) = default;
};

/// The slash query that ends at the caret of `value`: the "/" starts its line or follows a space
/// or tab, and the query (at most 24 characters) holds no space or tab. None for a selection,
/// while an input method composes, or when there is no such query.
std::optional<SlashCommandMatch> detectSlashCommand(const TextEditingValue& value);

} // namespace kv
