#pragma once

#include "markdown_frontmatter.h"

namespace kv {

/// The edits the header card makes. Each takes a header text (the lines from the opening through
/// the closing fence) and returns the header rewritten in the writer's form: properties in map order,
/// lists in bracket form, values without quotes, then the header's unread lines verbatim.
class PellumFrontmatterOps {
public:
    /// "---", one "key: value" or "key: [a, b]" line per non-empty property, `unreadLines`, "---";
    /// "type: knowledge" stands in when there are no properties.
    static QString serializeProperties(const FrontmatterProperties& properties,
                                       const QStringList& unreadLines = {});
    /// Adds `tag` (leading "#" dropped) unless a tag equal to it in lower case is there.
    static QString addTag(const QString& header, const QString& tag);
    /// Removes the tags exactly equal to `tag`; the key goes when no tag is left.
    static QString removeTag(const QString& header, const QString& tag);
    /// Puts "type: <type>" first and drops every other "type" key, whatever its case.
    static QString setType(const QString& header, const QString& type);
};

} // namespace kv
