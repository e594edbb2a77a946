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

} // namespace kv
