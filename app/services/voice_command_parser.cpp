/*
 * Maps an utterance to a local command through fixed Chinese and English phrases. Both parsers
 * work on the trimmed text and a lower-case copy of it: interface words are sought in the copy,
 * while creation prefixes are cut from the trimmed text so that a title keeps its capitals. The
 * fast parser accepts only short or exact phrases for navigation and otherwise answers none; the
 * other one loosens those limits and ends in a new task. In both, the order of the tests decides
 * when several would match.
 */
#include "voice_command_parser.h"

#include "utils/js_regex.h"
#include "utils/js_text.h"

#include <initializer_list>

namespace kv {

using namespace Qt::Literals::StringLiterals;

namespace {

// The English creation patterns ignore case because they run on the text as spoken. The other
// English patterns do not, so they must be given the lower-case form.
struct Patterns {
    js::Regex zhCreateTodoPrefix = js::regex(QStringLiteral(u"^(新建待办|添加待办|创建待办|记个待办|记待办)[:：\\s]*"));
    // The trailing class also swallows a colon and spaces, so "Add a task: Buy milk" leaves "Buy
    // milk" as the title.
    js::Regex enCreateTodoPrefix = js::regex(QStringLiteral(u"^(new|create|add)\\s+(a\\s+)?(todo|to-do|task)[:：\\s]*"),
                                             QRegularExpression::CaseInsensitiveOption);
    js::Regex zhCreateNotePrefix = js::regex(QStringLiteral(u"^(新建笔记|创建笔记|记笔记|写笔记|新建文档)[:：\\s]*"));
    js::Regex enCreateNotePrefix = js::regex(QStringLiteral(u"^(new|create|add|take)\\s+(a\\s+)?note[:：\\s]*"),
                                             QRegularExpression::CaseInsensitiveOption);
    // The word boundaries keep "darkness" from counting as a theme word.
    js::Regex enDark = js::regex(QStringLiteral("\\bdark(\\s+(mode|theme))?\\b"));
    js::Regex enLight = js::regex(QStringLiteral("\\blight(\\s+(mode|theme))?\\b"));
    js::Regex enThemeSwitch = js::regex(QStringLiteral("\\b(switch|toggle|change)\\s+(the\\s+)?theme\\b"));
    js::Regex enCalendar = js::regex(QStringLiteral("\\bcalendar\\b"));
    js::Regex enDashboard = js::regex(QStringLiteral("\\bdashboard\\b"));
    // Anchored at both ends: "show the tasks list" matches, "show tasks for Monday" does not.
    js::Regex enSwitchTodo =
        js::regex(QStringLiteral("^(switch\\s+to|open|show|go\\s+to)\\s+(the\\s+)?(todo|to-do|task)s?(\\s+list)?$"));
    js::Regex enSwitchNotes =
        js::regex(QStringLiteral("^(switch\\s+to|open|show|go\\s+to)\\s+(the\\s+)?(notes?|markdown)(\\s+workspace)?$"));
};

const Patterns& patterns() {
    // C++ makes the initialisation of a local static thread-safe, so the first call may come from
    // any thread.
    static const Patterns p;
    return p;
}

bool containsAny(const QString& text, std::initializer_list<const char16_t*> words) {
    for (const char16_t* w : words)
        if (text.contains(QStringView(w))) return true;
    return false;
}

bool equalsAny(const QString& text, std::initializer_list<const char16_t*> words) {
    for (const char16_t* w : words)
        if (text == QStringView(w)) return true;
    return false;
}

bool matches(const js::Regex& re, const QString& text) { return re.match(text).hasMatch(); }

/// `re` matches `text`; skipped when `text` lacks `word`, which every match of `re` holds (most
/// dictated sentences hold none of the English command words, and a substring test is cheaper).
bool matchesWith(const js::Regex& re, const QString& text, QLatin1StringView word) {
    // The substring test is case-sensitive, so `text` must already be lower-case, like `word`.
    return text.contains(word) && matches(re, text);
}

/// The trimmed utterance and its lower-case form.
struct Utterance {
    QString t;
    QString l;
    // Members are initialised in the order they are declared, so `t` must stay above `l`, which is
    // built from it.
    explicit Utterance(const QString& text) : t(js::trim(text)), l(t.toLower()) {}
};

bool hasThemeWords(const Utterance& u) {
    const Patterns& p = patterns();
    return containsAny(u.l, {u"深色", u"浅色", u"暗黑", u"夜间模式", u"切换主题", u"换主题", u"换个主题"}) ||
           matchesWith(p.enDark, u.l, "dark"_L1) || matchesWith(p.enLight, u.l, "light"_L1) ||
           matchesWith(p.enThemeSwitch, u.l, "theme"_L1);
}

// Call it only after `hasThemeWords` has said yes: text without a theme word would still come back
// as a flip. Dark is tested first, so text that names both themes gives "dark".
ParsedVoiceCommand themeCommand(const Utterance& u) {
    const Patterns& p = patterns();
    if (containsAny(u.l, {u"深色", u"暗黑", u"夜间"}) || matchesWith(p.enDark, u.l, "dark"_L1))
        return {VoiceCommandType::toggleTheme, QStringLiteral("dark")};
    if (u.l.contains(QStringView(u"浅色")) || matchesWith(p.enLight, u.l, "light"_L1))
        return {VoiceCommandType::toggleTheme, QStringLiteral("light")};
    return {VoiceCommandType::toggleTheme, std::nullopt};
}

/// The title after a creation prefix, or none when `re` does not match.
std::optional<QString> titleAfter(const js::Regex& re, const QString& t) {
    const js::RegexMatch m = re.match(t);
    if (!m.hasMatch()) return std::nullopt;
    // The creation patterns start with "^", so the left part is empty and the title is what
    // follows the prefix. A bare "新建待办" gives an empty title, which is still a match and not none.
    return js::trim(t.left(m.capturedStart()) + t.mid(m.capturedEnd()));
}

bool mentionsCalendar(const Utterance& u) {
    return u.l.contains(QStringView(u"日历")) || matchesWith(patterns().enCalendar, u.l, "calendar"_L1);
}

bool mentionsDashboard(const Utterance& u) {
    return containsAny(u.l, {u"仪表盘", u"看板"}) || matchesWith(patterns().enDashboard, u.l, "dashboard"_L1);
}

} // namespace

std::optional<ParsedVoiceCommand> VoiceCommandParser::parseFastUiCommand(const QString& text) {
    const Utterance u(text);
    if (u.t.isEmpty()) return std::nullopt;
    const Patterns& p = patterns();
    // Creations are turned away before any interface word is looked for, so "新建待办 整理日历" does not
    // open the calendar.
    if (matches(p.zhCreateTodoPrefix, u.t) || matches(p.enCreateTodoPrefix, u.t) ||
        matches(p.zhCreateNotePrefix, u.t) || matches(p.enCreateNotePrefix, u.t))
        return std::nullopt;
    if (hasThemeWords(u)) return themeCommand(u);
    // The length, in UTF-16 units, keeps sentences that merely mention the calendar out. The
    // excluded words mark questions: "打开日历" opens it, "日历有什么" is left alone.
    if (u.t.size() <= 12 && mentionsCalendar(u) && !containsAny(u.l, {u"查", u"看下", u"什么"}))
        return ParsedVoiceCommand{VoiceCommandType::openCalendar, std::nullopt};
    // "open dashboard" is exactly 14 units and passes; "open the dashboard" is 18 and does not.
    if (u.t.size() <= 14 && mentionsDashboard(u))
        return ParsedVoiceCommand{VoiceCommandType::switchToDashboard, std::nullopt};
    // The whole text must equal one of these, because "待办" also occurs inside ordinary requests.
    if (equalsAny(u.l, {u"切换到待办", u"切换至待办", u"切换到待办清单", u"切换至待办清单", u"打开待办",
                        u"打开待办清单", u"查看待办", u"回到待办", u"待办清单", u"待办", u"任务清单"}) ||
        matches(p.enSwitchTodo, u.l))
        return ParsedVoiceCommand{VoiceCommandType::switchToTodoList, std::nullopt};
    if (equalsAny(u.l, {u"打开笔记", u"切换到笔记", u"切换至笔记", u"回到笔记", u"查看笔记", u"笔记列表"}) ||
        matches(p.enSwitchNotes, u.l))
        return ParsedVoiceCommand{VoiceCommandType::switchToNotes, std::nullopt};
    return std::nullopt;
}

ParsedVoiceCommand VoiceCommandParser::parse(const QString& text) {
    const Utterance u(text);
    const Patterns& p = patterns();
    // Theme words come before the creation prefixes here, the reverse of `parseFastUiCommand`, so
    // they win when a text holds both.
    if (hasThemeWords(u)) return themeCommand(u);
    for (const js::Regex* re : {&p.zhCreateTodoPrefix, &p.enCreateTodoPrefix})
        if (auto title = titleAfter(*re, u.t)) return {VoiceCommandType::createTodo, *title};
    for (const js::Regex* re : {&p.zhCreateNotePrefix, &p.enCreateNotePrefix})
        if (auto title = titleAfter(*re, u.t)) return {VoiceCommandType::createNote, *title};
    if (mentionsCalendar(u)) return {VoiceCommandType::openCalendar, std::nullopt};
    if (mentionsDashboard(u)) return {VoiceCommandType::switchToDashboard, std::nullopt};
    // The phrases with a verb count anywhere in the text, so "请打开待办" switches here though not in
    // the fast parser. The bare nouns must be the whole text, or a task that merely contains "待办"
    // would be lost.
    if (containsAny(u.l, {u"切换到待办", u"切换至待办", u"打开待办", u"查看待办", u"回到待办"}) ||
        equalsAny(u.l, {u"待办清单", u"待办", u"任务清单"}) || matches(p.enSwitchTodo, u.l))
        return {VoiceCommandType::switchToTodoList, std::nullopt};
    // Blank input ends here too, as a task with an empty title.
    return {VoiceCommandType::createTodo, u.t};
}

} // namespace kv
