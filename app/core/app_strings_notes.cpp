// Labels of notes and files: markdown editor, incoming files, import.
#include "core/app_strings.h"

namespace kv {

// Builds the texts shown while notes are edited, files are imported and folders are changed. Fixed
// labels go through pick with the Chinese wording first, while messages with a name or a count
// join fixed pieces around it with +, so a percent sign in a file name stays ordinary text.
// Callers supply the names and counts and decide when a message applies; nothing here looks at a
// file or at the editor.
QString AppStrings::insertBlock() const {
    return pick("插入内容", "Insert Block");
}
// The + binds tighter than the conditional, so the text is joined to the second wording alone:
// "Buy milk" gives "To-do: Buy milk", and an empty text gives "To-do" without a dangling colon.
// Blanks are not trimmed, so a text of one space counts as not empty.
QString AppStrings::todoBoxName(const QString& text) const {
    return text.isEmpty() ? pick("待办事项", "To-do") : pick("待办事项：", "To-do: ") + text;
}
QString AppStrings::blockFieldKeys() const {
    return pick("Tab 缩进，Shift+Tab 取消缩进，Ctrl+Tab 移到下一个控件",
                "Tab indents, Shift+Tab outdents, Ctrl+Tab moves to the next control");
}

// The English wording starts with a space so that it can follow another message directly:
// importBatchSuccess(3) and then this with 2 reads "Imported 3 files (2 unsupported skipped)". The
// Chinese one needs no space before its full-width bracket. A count of 0 is not left out, so the
// caller decides whether to append it.
QString AppStrings::importSkippedSuffix(int count) const {
    const QString n = QString::number(count);
    return m_isZh ? QStringLiteral("（已跳过 ") + n + QStringLiteral(" 个不支持的文件）")
                  : QStringLiteral(" (") + n + QStringLiteral(" unsupported skipped)");
}

QString AppStrings::importBatchSuccess(int count) const {
    const QString n = QString::number(count);
    return m_isZh ? QStringLiteral("已导入 ") + n + QStringLiteral(" 个文件")
                  : QStringLiteral("Imported ") + n + QStringLiteral(" files");
}

QString AppStrings::importSingleSuccess(const QString& name) const {
    return m_isZh ? QStringLiteral("已导入：") + name : QStringLiteral("Imported: ") + name;
}

QString AppStrings::nameHasControlCharacters(const QString& name) const {
    // The name is shown with its control characters made visible.
    QString shown;
    // Codes 0x00 to 0x1f and 0x7f each become one U+FFFD, so "a", tab, "b" is shown with a visible
    // mark in the middle instead of breaking the line of the message. The loop goes by UTF-16
    // units; the halves of a surrogate pair lie far above this range and are copied unchanged.
    for (const QChar c : name)
        shown += c.unicode() < 0x20 || c.unicode() == 0x7f ? QChar(0xfffd) : c;
    return m_isZh ? QStringLiteral("名称“") + shown +
                        QStringLiteral("”含有控制字符（如空字符、换行或制表符），无法使用")
                  : QStringLiteral("The name \"") + shown +
                        QStringLiteral("\" contains control characters (such as NUL, line breaks or tabs) "
                                       "and cannot be used");
}

QString AppStrings::folderCannotBeRead() const {
    return pick("（无法读取）", "(Cannot be read)");
}

// The message assures the user that the target files are untouched, so it fits only when the link
// itself was removed and not what it points to.
QString AppStrings::folderLinkRemoved(const QString& name) const {
    return m_isZh ? QStringLiteral("已移除链接「") + name + QStringLiteral("」，它指向的文件仍在原处")
                  : QStringLiteral("Removed the link ") + name +
                        QStringLiteral("; the files it points to are still where they were");
}

QString AppStrings::conflictedCopyLabel() const {
    return pick("冲突副本", "conflicted copy");
}

// Takes the name of the new copy, not that of the note which was changed elsewhere.
QString AppStrings::noteConflictCopySaved(const QString& copyName) const {
    return m_isZh ? QStringLiteral("笔记已在别处修改，你的版本另存为「") + copyName + QStringLiteral("」")
                  : QStringLiteral("The note was changed elsewhere; your version was saved as ") + copyName;
}

QString AppStrings::noteKeptUnsaved(const QString& fileName) const {
    return m_isZh ? QStringLiteral("「") + fileName + QStringLiteral("」无法写入，文字仍保留在编辑器中")
                  : fileName + QStringLiteral(" could not be written; the text stays in the editor");
}

QString AppStrings::noteDeletedOutside(const QString& fileName) const {
    return m_isZh ? QStringLiteral("「") + fileName + QStringLiteral("」已在别处删除，文字仍在编辑器中")
                  : fileName + QStringLiteral(" was deleted elsewhere; the text is still in the editor");
}

QString AppStrings::saveNoteAgain() const {
    return pick("重新保存", "Save again");
}

QString AppStrings::noteOpening() const {
    return pick("正在打开笔记…", "Opening the note…");
}

QString AppStrings::unsavedNoteTitle() const {
    return pick("笔记尚未保存", "Note not saved");
}

// Asks a question, so the dialog has to offer the answers; discardUnsavedText and stayOnNote hold
// wordings for two of them.
QString AppStrings::unsavedNoteMessage(const QString& fileName) const {
    return m_isZh
               ? QStringLiteral("「") + fileName + QStringLiteral("」的修改还没有写入文件。离开前要怎么做？")
               : QStringLiteral("The changes to ") + fileName +
                     QStringLiteral(" have not been written to the file. What should happen before leaving?");
}

QString AppStrings::discardUnsavedText() const {
    return pick("放弃修改", "Discard changes");
}

QString AppStrings::stayOnNote() const {
    return pick("取消", "Cancel");
}

QString AppStrings::folderCreated(const QString& name) const {
    return pick("已创建目录: ", "Created folder: ") + name;
}
QString AppStrings::folderRenamed(const QString& name) const {
    return pick("已重命名为: ", "Renamed to: ") + name;
}

} // namespace kv
