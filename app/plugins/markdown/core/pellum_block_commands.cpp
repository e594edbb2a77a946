/*
 * Supplies the block commands offered after a "/" and finds the "/" query they are filtered by.
 * detectSlashCommand reads the text before the caret and returns the query with its offsets; each
 * command built by buildPellumCommandItems then tests that query with matchesQuery. The offsets
 * let the caller cut the typed query out of the text once a command is chosen. Nothing is stored
 * here: the command list is built anew on each call, in the language of the strings passed in.
 */
#include "pellum_block_commands.h"

namespace kv {

QString pellumInsertActionName(PellumInsertAction action) {
    // Indexed by the numeric value of the action, so the entries must stand in the order of the
    // enum. A value added to the enum needs its name at the same position here, or the later
    // actions take their neighbours' names.
    static const char* const names[] = {"paragraph",
                                        "h1",
                                        "h2",
                                        "h3",
                                        "bulletList",
                                        "numberedList",
                                        "todo",
                                        "quote",
                                        "divider",
                                        "codeBlock",
                                        "table",
                                        "link",
                                        "image",
                                        "voice",
                                        "completedTasks",
                                        "frontmatter",
                                        "diaryTemplate",
                                        "habitTemplate",
                                        "skillTemplate",
                                        "aiAssist"};
    return QString::fromLatin1(names[int(action)]);
}

bool PellumBlockCommandItem::matchesQuery(const QString& query) const {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return true;
    if (title.toLower().contains(q) || subtitle.toLower().contains(q)) return true;
    // The keywords hold English and Chinese words side by side whatever the display language, so
    // "标题" finds the three headings in an English menu too.
    for (const QString& k : keywords)
        if (k.toLower().contains(q)) return true;
    return false;
}

QList<PellumBlockCommandItem> buildPellumCommandItems(const AppStrings& strings) {
    const bool zh = strings.isZh();
    // The literals are UTF-8, so they must go through fromUtf8; a Latin-1 conversion would garble
    // the Chinese texts.
    auto t = [zh](const char* c, const char* e) { return QString::fromUtf8(zh ? c : e); };
    auto k = [](std::initializer_list<const char*> words) {
        QStringList out;
        for (const char* w : words)
            out << QString::fromUtf8(w);
        return out;
    };
    const QString basic = t("基础块", "Basic Blocks");
    const QString structure = t("结构与代码", "Structure & Code");
    const QString eco = t("岚栖生态与 AI 模板", "KalmoVessa & AI Templates");
    using A = PellumInsertAction;
    constexpr QRgb indigo = 0xFF6366F1, sky = 0xFF0EA5E9, green = 0xFF10B981, amber = 0xFFF59E0B,
                   slate = 0xFF64748B, pink = 0xFFEC4899, violet = 0xFF8B5CF6;
    // The order here is the order of the menu, and the items of one section stand together so that
    // its heading covers one run. The paragraph action has no entry: it is the one enum value this
    // list leaves out.
    return {
        {A::h1, "title", indigo, t("一级标题", "Heading 1"),
         t("大号章节标题 (#)", "Large section heading (#)"),
         k({"h1", "heading1", "title", "标题", "一级标题"}), basic},
        {A::h2, "title", indigo, t("二级标题", "Heading 2"),
         t("中号小节标题 (##)", "Medium section heading (##)"), k({"h2", "heading2", "标题", "二级标题"}),
         basic},
        {A::h3, "title", indigo, t("三级标题", "Heading 3"),
         t("小号三级标题 (###)", "Small section heading (###)"), k({"h3", "heading3", "标题", "三级标题"}),
         basic},
        {A::todo, "check_box", green, t("待办清单", "Task List"),
         t("可勾选复选框清单 (- [ ])", "Track tasks with checkboxes (- [ ])"),
         k({"todo", "task", "checkbox", "待办", "清单", "任务"}), basic},
        {A::bulletList, "format_list_bulleted", sky, t("无序列表", "Bullet List"),
         t("圆点要点列表 (-)", "Simple bulleted list (-)"), k({"bullet", "ul", "list", "列表", "无序"}),
         basic},
        {A::numberedList, "format_list_numbered", sky, t("有序列表", "Numbered List"),
         t("自动递增编号列表 (1.)", "Ordered numbered list (1.)"),
         k({"number", "ol", "ordered", "有序", "编号"}), basic},
        {A::quote, "format_quote", amber, t("引用", "Quote"),
         t("高亮摘录或重点提示 (>)", "Capture a quote or callout (>)"),
         k({"quote", "callout", "引用", "摘录"}), basic},
        {A::divider, "horizontal_rule", slate, t("分割线", "Divider"),
         t("视觉章节分割线 (---)", "Visual horizontal divider (---)"), k({"divider", "hr", "line", "分割线"}),
         basic},
        {A::codeBlock, "code", slate, t("代码块", "Code Block"),
         t("多行代码片段 (```)", "Fenced code snippet (```)"), k({"code", "snippet", "代码", "代码块"}),
         structure},
        {A::table, "table_chart", green, t("表格", "Table"),
         t("Markdown 双列数据表格", "Structured Markdown table"), k({"table", "grid", "表格"}), structure},
        {A::link, "link", sky, t("链接", "Link"), t("插入超链接 [文本](url)", "Insert hyperlink [text](url)"),
         k({"link", "url", "链接"}), structure},
        {A::image, "photo_library", pink, t("插入图片", "Insert Image"),
         t("插入图片语法 ![描述](链接)", "Insert image syntax ![alt](url)"),
         k({"image", "img", "photo", "pic", "图片", "照片"}), structure},
        {A::voice, "mic", pink, t("语音速记", "Voice Note"),
         t("通过语音转文字快速记录", "Dictate text using voice engine"),
         k({"voice", "mic", "audio", "speech", "语音", "录音"}), structure},
        {A::aiAssist, "auto_awesome", violet, t("岚栖 AI", "Kalmo AI"),
         t("打开岚栖 AI 助手协助写作与整理", "Open Kalmo AI assistant"),
         k({"ai", "ask", "copilot", "助手", "润色"}), eco},
        {A::completedTasks, "task_alt", green, t("插入今日已完成待办", "Insert Today's Completed Tasks"),
         t("一键拉取今天完成的待办事项", "Pull today's completed tasks into note"),
         k({"completed", "done", "today", "todo", "已完成", "今日待办"}), eco},
        {A::frontmatter, "tune", indigo, t("文档属性 (Frontmatter)", "Document Properties (YAML)"),
         t("添加 AI 友好的 YAML 顶部属性头", "Add AI-friendly YAML frontmatter header"),
         k({"yaml", "frontmatter", "meta", "props", "属性", "元数据"}), eco},
        {A::diaryTemplate, "wb_sunny", amber, t("日记模板", "Daily Diary"),
         t("含 YAML 属性的每日记录与复盘骨架", "Daily diary template with YAML properties"),
         k({"diary", "daily", "journal", "日记", "随笔"}), eco},
        {A::habitTemplate, "track_changes", 0xFFE040FB, t("习惯复盘模板", "Habit Review"),
         t("记录习惯打卡、触发线索与改进反馈", "Track habits, cues, and reflections"),
         k({"habit", "review", "习惯", "复盘"}), eco},
        {A::skillTemplate, "psychology", violet, t("AI 技能卡片 (SKILL.md)", "AI Skill Card (SKILL.md)"),
         t("沉淀可被外部 AI 直接加载的标准技能卡片", "Standard SKILL.md template for AI agents"),
         k({"skill", "agent", "prompt", "技能", "蒸馏"}), eco},
    };
}

std::optional<SlashCommandMatch> detectSlashCommand(const TextEditingValue& value) {
    if (!value.isCollapsed()) return std::nullopt;
    // An empty composing range does not count as composing; only text still being composed holds
    // the menu back.
    if (value.isComposing() && value.composingStart != value.composingEnd) return std::nullopt;
    const QString& text = value.text;
    const qsizetype caret = value.selectionBase;
    // Caret 0 has no "/" before it. It must also leave here because the search below would start
    // at -1, which Qt takes as the last character.
    if (caret <= 0 || caret > text.size()) return std::nullopt;
    // The search starts left of the caret. On the first line lastIndexOf gives -1, and the added 1
    // makes that line start 0.
    const qsizetype lineStart = text.lastIndexOf(QLatin1Char('\n'), caret - 1) + 1;
    const QStringView prefix = QStringView(text).mid(lineStart, caret - lineStart);
    const qsizetype slash = prefix.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return std::nullopt;
    if (slash > 0 && prefix[slash - 1] != QLatin1Char(' ') && prefix[slash - 1] != QLatin1Char('\t'))
        return std::nullopt;
    const QStringView query = prefix.mid(slash + 1);
    if (query.size() > 24 || query.contains(QLatin1Char(' ')) || query.contains(QLatin1Char('\t')))
        return std::nullopt;
    // The slash was found within the line, so the line start is added back: for "ab\nx /h" with
    // the caret at 7, the line starts at 3, the slash is at 2 in it, and the match is start 5, end
    // 7, query "h".
    return SlashCommandMatch{lineStart + slash, caret, query.toString()};
}

} // namespace kv
