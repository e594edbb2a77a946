#pragma once

#include "markdown_frontmatter.h"

#include <QRgb>
#include <QString>

namespace kv {

/// The kind a note's header names in its "type" property; every screen that shows the kind
/// (the markdown view's header, the block editor's header card) reads it from here.
enum class NoteHeaderKind { diary, habit, skill, knowledge };

/// How a kind is shown: its Material icon name (see MaterialIcon) and accent colour (0xAARRGGBB).
struct NoteHeaderKindStyle {
    QString iconName;
    QRgb accent;
};

class NoteHeaderKinds {
public:
    /// "diary", "daily", "日记" → diary; "habit", "习惯" → habit; "skill", "技能" → skill (in any
    /// case, around white space ignored); anything else, empty included, → knowledge.
    static NoteHeaderKind fromValue(const QString& typeValue);
    /// The kind named by the first property whose key is "type" in any case; knowledge without one.
    static NoteHeaderKind fromProperties(const FrontmatterProperties& properties);
    /// A sun, a target, a head with a gear, an open book.
    static NoteHeaderKindStyle style(NoteHeaderKind kind);
    /// The value the writer puts into an empty header, "knowledge".
    static QString defaultValue() { return QStringLiteral("knowledge"); }
};

} // namespace kv
