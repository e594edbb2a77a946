/*
 * Edits a note's header as text: each edit reads it with cloneProps, changes the properties and
 * writes the whole header anew through serializeProperties. Lines the scanner could not read
 * travel along in unreadLines and are put back after the properties, so an edit does not lose
 * them. An empty tag or type, or a removal where no tag key exists, returns the header as given.
 */
#include "pellum_frontmatter_ops.h"

#include "js_text.h"

#include <algorithm>

namespace kv {

namespace {

struct HeaderCopy {
    FrontmatterProperties properties;
    QStringList unreadLines;
};

HeaderCopy cloneProps(const QString& header) {
    // Line breaks become "\n" here and are written as "\n", so an edited header does not keep
    // "\r\n".
    const QString text = QString(header).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) + u'\n';
    FrontmatterScan scan = scanMarkdownFrontmatter(text.split(u'\n'));
    return {std::move(scan.properties), std::move(scan.unreadLines)};
}

/// The first key that names the tags ("tags" or "tag" in any case), or none.
QString findTagKey(const FrontmatterProperties& properties) {
    for (const auto& [key, value] : properties) {
        const QString lower = key.toLower();
        if (lower == u"tags" || lower == u"tag") return key;
    }
    return {};
}

} // namespace

QString PellumFrontmatterOps::serializeProperties(const FrontmatterProperties& properties,
                                                  const QStringList& unreadLines) {
    QString out = QStringLiteral("---\n");
    // parseMarkdown takes a header as a block only when it gives a property, so an empty set, such
    // as after the only tag is removed, gets this one.
    if (properties.isEmpty()) out += QStringLiteral("type: knowledge\n");
    for (const auto& [key, value] : properties) {
        if (const auto* list = std::get_if<QStringList>(&value)) {
            QStringList items;
            for (const QString& item : *list)
                if (const QString t = js::trim(item); !t.isEmpty()) items.append(t);
            // Blank items are dropped, and a list with none left loses its key: " a ", "" and "b"
            // give "[a, b]".
            if (!items.isEmpty())
                out += key + QStringLiteral(": [") + items.join(QStringLiteral(", ")) + QStringLiteral("]\n");
        } else if (const QString t = js::trim(std::get<QString>(value)); !t.isEmpty()) {
            out += key + QStringLiteral(": ") + t + u'\n';
        }
    }
    for (const QString& line : unreadLines)
        out += line + u'\n';
    return out + QStringLiteral("---");
}

QString PellumFrontmatterOps::addTag(const QString& header, const QString& tag) {
    QString t = js::trim(tag);
    qsizetype hashes = 0;
    // All leading hashes go, so "## plan" adds the tag "plan".
    while (hashes < t.size() && t.at(hashes) == u'#')
        ++hashes;
    t = js::trim(t.mid(hashes));
    if (t.isEmpty()) return header;

    HeaderCopy copy = cloneProps(header);
    // An existing key keeps its spelling, so a header with "Tag" does not get a second "tags"
    // entry.
    QString key = findTagKey(copy.properties);
    if (key.isEmpty()) key = QStringLiteral("tags");
    QStringList tags;
    // A single text value becomes the first item of the list.
    if (const auto value = copy.properties.value(key)) {
        if (const auto* list = std::get_if<QStringList>(&*value))
            tags = *list;
        else if (const QString& text = std::get<QString>(*value); !text.isEmpty())
            tags = {text};
    }
    const QString lower = t.toLower();
    // Case is ignored here: with "Plan" in the list, "plan" is not added.
    const bool present =
        std::any_of(tags.begin(), tags.end(), [&](const QString& x) { return x.toLower() == lower; });
    if (!present) tags.append(t);
    copy.properties.set(key, tags);
    return serializeProperties(copy.properties, copy.unreadLines);
}

QString PellumFrontmatterOps::removeTag(const QString& header, const QString& tag) {
    HeaderCopy copy = cloneProps(header);
    const QString key = findTagKey(copy.properties);
    if (key.isEmpty()) return header;
    const std::optional<FrontmatterValue> value = copy.properties.value(key);
    // The key came from these same properties, so `value` is set and may be dereferenced.
    if (const auto* list = std::get_if<QStringList>(&*value)) {
        QStringList kept;
        for (const QString& item : *list)
            if (item != tag) kept.append(item);
        // An empty list would not be written anyway; removing the key lets serializeProperties see
        // that no property is left.
        if (kept.isEmpty())
            copy.properties.remove(key);
        else
            copy.properties.set(key, kept);
    }
    return serializeProperties(copy.properties, copy.unreadLines);
}

QString PellumFrontmatterOps::setType(const QString& header, const QString& type) {
    const QString t = js::trim(type);
    if (t.isEmpty()) return header;
    const HeaderCopy copy = cloneProps(header);
    // A fresh set takes the new type before the other properties and leaves out old keys that
    // spell "type" in any case, so "Type" cannot remain beside it.
    FrontmatterProperties props;
    props.set(QStringLiteral("type"), t);
    for (const auto& [key, value] : copy.properties)
        if (key.toLower() != u"type") props.set(key, value);
    return serializeProperties(props, copy.unreadLines);
}

} // namespace kv
