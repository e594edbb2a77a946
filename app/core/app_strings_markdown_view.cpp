// Labels of the markdown view and the header card.
#include "core/app_strings.h"

namespace kv {

QString AppStrings::noteHeaderKindLabel(int kind) const {
    // The order of NoteHeaderKind: diary, habit, skill, knowledge.
    switch (kind) {
    case 0:
        return pick("日记", "diary");
    case 1:
        return pick("习惯", "habit");
    case 2:
        return pick("AI 技能", "skill");
    default:
        return pick("知识库", "knowledge");
    }
}

QString AppStrings::changeDocumentType() const {
    return pick("切换文档类型", "Change document type");
}

QString AppStrings::addTagButton() const {
    return pick("标签", "Tag");
}

QString AppStrings::newTagHint() const {
    return pick("新标签...", "Tag...");
}

QString AppStrings::removeTag(const QString& tag) const {
    return (m_isZh ? QStringLiteral("移除标签 #") : QStringLiteral("Remove tag #")) + tag;
}

QString AppStrings::editRawYaml() const {
    return pick("编辑原始 YAML", "Edit raw YAML");
}

QString AppStrings::frontmatterDone() const {
    return pick("完成", "Done");
}

} // namespace kv
