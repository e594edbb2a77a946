#pragma once

#include "plugins/markdown/core/markdown_view_document.h"

#include <QList>
#include <QString>
#include <optional>

namespace kv {

/// The three ways the notes pane shows the open note. Unset means `edit`.
enum class MarkdownEditorMode { edit, read, source };

/// The rules of the notes editor pane that do not need a widget.
namespace markdown_workspace {

/// Below this logical width the pane uses its compact layout (the width itself is wide).
inline constexpr int kCompactBelow = 600;
/// The bottom inset above which the on-screen keyboard counts as shown.
inline constexpr int kKeyboardInsetThreshold = 50;
/// Reading speed of the status bar, in words a minute.
inline constexpr int kWordsPerMinute = 250;
inline constexpr int kMaxReadingMinutes = 999;

inline bool isCompactWidth(double logicalWidth) {
    return logicalWidth < kCompactBelow;
}
/// Space kept free below the pane: 80 (76 compact), none while the keyboard is shown.
inline int bottomGap(bool compact, bool keyboardVisible) {
    return keyboardVisible ? 0 : (compact ? 76 : 80);
}

inline MarkdownEditorMode effectiveMode(std::optional<MarkdownEditorMode> mode) {
    return mode.value_or(MarkdownEditorMode::edit);
}
/// A tap (or Ctrl+E): edit goes to read, read and source go to edit.
MarkdownEditorMode modeAfterTap(MarkdownEditorMode effective);
/// A long press: source goes to edit, the others to source.
MarkdownEditorMode modeAfterLongPress(MarkdownEditorMode effective);

/// What the mode control shows for an effective mode.
struct ModeControlLook {
    QString icon;        ///< Material icon name
    QString tooltip;     ///< also the button's accessible name
    bool accent = false; ///< drawn in orange (source mode)
};
ModeControlLook modeControlLook(MarkdownEditorMode effective, bool isZh);

/// The name a typed title asks for: trimmed, one trailing ".md" removed and trimmed again.
QString typedTitleName(const QString& typed);
/// The name to rename the note to, or none: a target exists, the typed name is not blank and it
/// differs from the note's current base name.
std::optional<QString> titleRenameName(const QString& typed, const std::optional<QString>& currentBaseName);
/// The base name of a note path without its extension ("/n/Plan.md" → "Plan").
QString noteBaseName(const QString& path);
/// The file name of a note path, extension included.
QString noteFileName(const QString& path);

/// Words of a note: CJK ideographs (U+4E00…U+9FA5) one each, plus the pieces left between runs
/// of white space (JavaScript's \s) once the ideographs are blanked. Markup such as "#" counts.
int countWords(const QString& text);
/// ceil(words / 250) within 1…999; 0 for no words.
int readingMinutes(int words);

/// `text` with the mark of the `index`-th task item flipped ("x"/"X" → " ", " " → "x"), the items
/// being those the markdown view draws (their "[" offsets in `text`). Out of range, or an item
/// whose offsets no longer fit the text: unchanged.
QString toggleTaskMarkAtIndex(const QString& text, const QList<MarkdownTaskItem>& items, int index);
/// The same over the items the view would draw for `text`.
QString toggleTaskCheckboxAtIndex(const QString& text, int index);

/// The image assets a note links to, in first-reference order, audio left out.
QStringList noteImageAssetIds(const QString& text);
/// "3 张图片" / "1 image", "2 images".
QString imageStripLabel(int count, bool isZh);

} // namespace markdown_workspace
} // namespace kv
