/*
 * Maps the free text of a header's type property to a kind, and a kind to its icon and colour. The
 * property lookup hands its text to the value lookup, and both settle on knowledge when nothing
 * fits.
 */
#include "note_header_kind.h"

#include "js_text.h"

namespace kv {

NoteHeaderKind NoteHeaderKinds::fromValue(const QString& typeValue) {
    const QString v = js::trim(typeValue).toLower();
    if (v == u"diary" || v == u"daily" || v == u"日记") return NoteHeaderKind::diary;
    if (v == u"habit" || v == u"习惯") return NoteHeaderKind::habit;
    if (v == u"skill" || v == u"技能") return NoteHeaderKind::skill;
    return NoteHeaderKind::knowledge;
}

NoteHeaderKind NoteHeaderKinds::fromProperties(const FrontmatterProperties& properties) {
    for (const auto& [key, value] : properties) {
        if (key.toLower() != u"type") continue;
        if (const auto* text = std::get_if<QString>(&value)) return fromValue(*text);
        // A list under the first type key ends the search; a later type key is not consulted.
        return NoteHeaderKind::knowledge;
    }
    return NoteHeaderKind::knowledge;
}

NoteHeaderKindStyle NoteHeaderKinds::style(NoteHeaderKind kind) {
    switch (kind) {
    case NoteHeaderKind::diary:
        return {QStringLiteral("wb_sunny"), 0xFFFFC107};
    case NoteHeaderKind::habit:
        return {QStringLiteral("track_changes"), 0xFFE040FB};
    case NoteHeaderKind::skill:
        return {QStringLiteral("psychology"), 0xFF8B5CF6};
    case NoteHeaderKind::knowledge:
        // Leaves the switch for the return below, which also serves a value outside the
        // enumerators.
        break;
    }
    return {QStringLiteral("menu_book"), 0xFF6366F1};
}

} // namespace kv
