/*
 * Builds the markdown of the insert actions and works out the offset where it goes, leaving the
 * insertion itself to PellumMarkdownTextOps. Functions that edit take a value and return a new
 * one, so a caller can chain them, for example removeSlash before applyTemplate. In applyTemplate
 * the header goes in before the body, because it shifts the offsets behind it. insertImageLink
 * takes its alt text ready-made, which imageAltText can supply.
 */
#include "plugins/markdown/core/markdown_insert_texts.h"

#include "utils/pellum_markdown_text_ops.h"

#include <QRegularExpression>
#include <algorithm>

namespace kv::insert_texts {

QString tableText(bool zh) {
    return zh ? QStringLiteral("| 列 1 | 列 2 |\n| --- | --- |\n| 内容 1 | 内容 2 |\n")
              : QStringLiteral("| Column 1 | Column 2 |\n| --- | --- |\n| Item 1 | Item 2 |\n");
}

QString linkPlaceholder(bool zh) {
    return zh ? QStringLiteral("链接") : QStringLiteral("Link");
}

// The text stops at the closing "---" with no line break, like the headers in templateFor.
QString headerText(const QString& date, bool zh) {
    return (zh ? QStringLiteral("---\ntype: knowledge\ntags: [笔记]\nupdated: ")
               : QStringLiteral("---\ntype: knowledge\ntags: [note]\nupdated: ")) +
           date + QStringLiteral("\n---");
}

// The header keys and the `type` values are the same in both languages; tags, descriptions and
// bodies may follow `zh`. The date is pasted in as given, without a check of its form.
std::optional<Template> templateFor(PellumInsertAction action, const QString& date, bool zh) {
    switch (action) {
    case PellumInsertAction::diaryTemplate:
        return Template{
            QStringLiteral("---\ntype: diary\ndate: ") + date +
                (zh ? QStringLiteral("\ntags: [日记, 复盘]\n---")
                    : QStringLiteral("\ntags: [diary, review]\n---")),
            zh ? QStringLiteral(
                     "## 今日聚焦\n- [ ] \n\n## 随笔与灵感\n\n\n## 晚间复盘\n- 做得好的：\n- 明日改进：\n")
               : QStringLiteral(
                     "## Focus Today\n- [ ] \n\n## Notes & Ideas\n\n\n## Evening Review\n- Wins:\n- "
                     "Next steps:\n")};
    case PellumInsertAction::habitTemplate:
        return Template{
            QStringLiteral("---\ntype: habit\ndate: ") + date +
                (zh ? QStringLiteral("\ntags: [习惯, 成长]\n---")
                    : QStringLiteral("\ntags: [habit, growth]\n---")),
            zh ? QStringLiteral(
                     "## 习惯清单\n- [ ] 早起阅读 20 分钟\n- [ ] 专注核心任务 2 个番茄钟\n- [ ] 运动 / "
                     "拉伸\n\n## 触发线索与复盘\n> 记录今天的阻力与正向反馈\n")
               : QStringLiteral("## Habit Checklist\n- [ ] Read 20 mins\n- [ ] Deep focus session\n- [ ] "
                                "Exercise / Stretch\n\n## Cues & Reflection\n> Note friction and positive "
                                "triggers\n")};
    case PellumInsertAction::skillTemplate:
        return Template{
            (zh ? QStringLiteral("---\ntype: skill\nname: my-skill\ndescription: "
                                 "描述何时触发以及该技能解决什么问题\ntags: [skill, ai]\nupdated: ")
                : QStringLiteral("---\ntype: skill\nname: my-skill\ndescription: Describe when to trigger "
                                 "and what this skill solves\ntags: [skill, ai]\nupdated: ")) +
                date + QStringLiteral("\n---"),
            zh ? QStringLiteral(
                     "# 技能说明\n\n## 适用场景\n- \n\n## 执行步骤\n1. \n2. \n\n## 约束与注意事项\n- \n")
               : QStringLiteral("# Skill Guide\n\n## When to Use\n- \n\n## Steps\n1. \n2. \n\n## "
                                "Constraints\n- \n")};
    default:
        return std::nullopt;
    }
}

TextEditingValue removeSlash(const TextEditingValue& value, const SlashCommandMatch& match) {
    QString text = value.text;
    const qsizetype start = std::clamp<qsizetype>(match.start, 0, text.size());
    // Using `start` as the lower bound keeps the length from going negative, even when the match
    // is older than the text. In "ab/ta" a match from 2 to 9 ends at 5, which leaves "ab" with the
    // caret at 2.
    const qsizetype end = std::clamp<qsizetype>(match.end, start, text.size());
    text.remove(start, end - start);
    return TextEditingValue::withCaret(text, start);
}

TextEditingValue applyTemplate(const TextEditingValue& value, const Template& tpl) {
    const TextEditingValue withHeader = PellumMarkdownTextOps::insertTopFrontmatter(value, tpl.header);
    qsizetype at = withHeader.selectionEnd();
    const QString& text = withHeader.text;
    // Unchanged text is the sign that no header was added, so the place for the body has to be
    // found in the text instead of taken from the returned selection.
    if (!value.text.isEmpty() && text == value.text) {
        // The note keeps its own header: the body goes to the line after the header's closing line.
        const qsizetype from = text.startsWith(QLatin1String("---\r\n")) ? 5 : 4;
        // The search starts behind the opening line. In "---\na: 1\n---\nHi" it starts at 4 and
        // finds the break at 8; the closing line then ends at 12 and the body goes to 13. Without
        // a closing line, or a break after it, the body goes to the end of the text.
        const qsizetype close = text.indexOf(QLatin1String("\n---"), from);
        const qsizetype lineEnd = close < 0 ? -1 : text.indexOf(QLatin1Char('\n'), close + 1);
        at = lineEnd < 0 ? text.size() : lineEnd + 1;
    }
    return PellumMarkdownTextOps::insertBlockSnippet(TextEditingValue::withCaret(text, at), tpl.body);
}

QString imageAltText(const QString& fileName, bool zh) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes, so "trip.day1.jpg" gives "trip.day1". A name whose only dot
    // comes first, such as ".png", is kept whole.
    const QString base = (dot > 0 ? fileName.left(dot) : fileName).trimmed();
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    // The pattern is tied to the start of the name only, so "IMG_0042 beach" gets the general word
    // too, while "holiday_2024" is kept.
    static const QRegularExpression camera(
        QStringLiteral("^(img|pxl|dsc|mvimg|screenshot|wx_camera|mmexport)[_\\-\\s]?\\d*"),
        QRegularExpression::CaseInsensitiveOption);
    if (base.isEmpty() || digits.match(base).hasMatch() || camera.match(base).hasMatch())
        return zh ? QStringLiteral("图片") : QStringLiteral("image");
    return base;
}

QString imageSeparator(const QString& before) {
    // The result completes one blank line before the picture: "abc" needs two breaks, "abc\n" one
    // and "abc\n\n" none. Blank text before the caret needs no gap.
    if (before.trimmed().isEmpty() || before.endsWith(QLatin1String("\n\n"))) return QString();
    if (before.endsWith(QLatin1Char('\n'))) return QStringLiteral("\n");
    return QStringLiteral("\n\n");
}

TextEditingValue insertImageLink(const TextEditingValue& value, const QString& alt,
                                 const QString& relativePath) {
    // A value that reports no selection gets the link at the end of its text. The same clamped
    // caret then serves the separator and the insertion, so both see the same text before it.
    const qsizetype caret = value.hasSelection()
                                ? std::clamp<qsizetype>(value.selectionEnd(), 0, value.text.size())
                                : value.text.size();
    const QString snippet = imageSeparator(value.text.left(caret)) + QStringLiteral("![") + alt +
                            QStringLiteral("](") + relativePath + QStringLiteral(")\n\n");
    return PellumMarkdownTextOps::insertBlockSnippet(TextEditingValue::withCaret(value.text, caret), snippet);
}

} // namespace kv::insert_texts
