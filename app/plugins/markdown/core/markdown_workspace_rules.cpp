/*
 * Decides, from its arguments alone, what the notes pane shows and does: the next view mode and
 * its button, the name a typed title asks for, the word count and reading time, the flipped task
 * mark and the linked images. No state is kept between calls. The mode functions expect a mode
 * already resolved from its optional form. Flipping a checkbox goes from task index to text offset
 * and then changes one character in a copy of the text.
 */
#include "markdown_workspace_rules.h"

#include "services/markdown_media_service.h"
#include "utils/js_text.h"

#include <QFileInfo>
#include <cmath>

namespace kv::markdown_workspace {

MarkdownEditorMode modeAfterTap(MarkdownEditorMode effective) {
    return effective == MarkdownEditorMode::edit ? MarkdownEditorMode::read : MarkdownEditorMode::edit;
}

MarkdownEditorMode modeAfterLongPress(MarkdownEditorMode effective) {
    return effective == MarkdownEditorMode::source ? MarkdownEditorMode::edit : MarkdownEditorMode::source;
}

ModeControlLook modeControlLook(MarkdownEditorMode effective, bool isZh) {
    switch (effective) {
    case MarkdownEditorMode::read:
        return {QStringLiteral("edit_outlined"),
                isZh ? QStringLiteral("切换编辑模式 (Ctrl+E)（长按源码模式）")
                     : QStringLiteral("Edit View (Ctrl+E) (long press for source)"),
                false};
    case MarkdownEditorMode::source:
        return {QStringLiteral("code"),
                isZh ? QStringLiteral("块编辑模式（长按切换源码）")
                     : QStringLiteral("Block Editor (long press for source)"),
                true};
    case MarkdownEditorMode::edit:
        break;
    }
    // Edit is handled after the switch, so a value outside the enum also ends here instead of
    // running off the end of the function.
    return {QStringLiteral("menu_book"),
            isZh ? QStringLiteral("切换阅读模式 (Ctrl+E)（长按源码模式）")
                 : QStringLiteral("Reading View (Ctrl+E) (long press for source)"),
            false};
}

QString typedTitleName(const QString& typed) {
    QString name = js::trim(typed);
    // The suffix test is case-sensitive and runs once: "Plan.md.md" gives "Plan.md", and "Plan.MD"
    // stays whole.
    if (name.endsWith(QStringLiteral(".md"))) name = js::trim(name.chopped(3));
    return name;
}

std::optional<QString> titleRenameName(const QString& typed, const std::optional<QString>& currentBaseName) {
    if (!currentBaseName) return std::nullopt;
    const QString name = typedTitleName(typed);
    if (name.isEmpty() || name == *currentBaseName) return std::nullopt;
    return name;
}

QString noteFileName(const QString& path) {
    return QFileInfo(path).fileName();
}

QString noteBaseName(const QString& path) {
    // completeBaseName cuts at the last dot, so "/n/a.b.md" gives "a.b".
    return QFileInfo(path).completeBaseName();
}

int countWords(const QString& text) {
    if (js::trim(text).isEmpty()) return 0;
    int ideographs = 0;
    QString blanked = text;
    for (QChar& ch : blanked) {
        const char16_t u = ch.unicode();
        if (u >= 0x4E00 && u <= 0x9FA5) {
            ++ideographs;
            // The blank also parts the text around the ideograph: "ab中cd" counts 1 ideograph and 2
            // pieces, 3 in all.
            ch = QLatin1Char(' ');
        }
    }
    // Split at runs of JavaScript white space; count the non-empty pieces.
    int pieces = 0;
    bool inPiece = false;
    for (QChar ch : std::as_const(blanked)) {
        if (js::isSpace(ch.unicode())) {
            inPiece = false;
        } else if (!inPiece) {
            inPiece = true;
            ++pieces;
        }
    }
    return ideographs + pieces;
}

int readingMinutes(int words) {
    if (words <= 0) return 0;
    // Integer ceiling: 250 words give 499 / 250 = 1, 251 words give 500 / 250 = 2.
    const int minutes = (words + kWordsPerMinute - 1) / kWordsPerMinute;
    return std::clamp(minutes, 1, kMaxReadingMinutes);
}

QString toggleTaskMarkAtIndex(const QString& text, const QList<MarkdownTaskItem>& items, int index) {
    if (index < 0) return text;
    for (const MarkdownTaskItem& item : items) {
        if (item.index != index) continue;
        const qsizetype mark = item.offset + 1;
        // The offsets may come from an older text, so both brackets are checked before anything is
        // written.
        if (item.offset < 0 || item.offset + 2 >= text.size() || text.at(item.offset) != u'[' ||
            text.at(item.offset + 2) != u']')
            return text;
        const QChar current = text.at(mark);
        QString out = text;
        // One character replaces one, so the offsets of the other items still fit the result.
        out[mark] = (current == u'x' || current == u'X') ? QLatin1Char(' ') : QLatin1Char('x');
        return out;
    }
    return text;
}

QString toggleTaskCheckboxAtIndex(const QString& text, int index) {
    return toggleTaskMarkAtIndex(text, markdownTaskItems(text), index);
}

QStringList noteImageAssetIds(const QString& text) {
    QStringList out;
    if (!text.contains(QStringLiteral(".assets/"))) return out;
    for (const QString& id : MarkdownMediaService::extractReferencedAssetIds(text))
        if (!MarkdownMediaService::isAudioAsset(id)) out.append(id);
    return out;
}

QString imageStripLabel(int count, bool isZh) {
    if (isZh) return QString::number(count) + QStringLiteral(" 张图片");
    return QString::number(count) + (count >= 2 ? QStringLiteral(" images") : QStringLiteral(" image"));
}

} // namespace kv::markdown_workspace
