// Labels of notes and files: markdown editor, incoming files, import.
#include "core/app_strings.h"

namespace kv {

QString AppStrings::insertBlock() const {
    return pick("插入内容", "Insert Block");
}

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
    for (const QChar c : name)
        shown += c.unicode() < 0x20 || c.unicode() == 0x7f ? QChar(0xfffd) : c;
    return m_isZh ? QStringLiteral("名称“") + shown +
                        QStringLiteral("”含有控制字符（如空字符、换行或制表符），无法使用")
                  : QStringLiteral("The name \"") + shown +
                        QStringLiteral("\" contains control characters (such as NUL, line breaks or tabs) "
                                       "and cannot be used");
}

} // namespace kv
