#include "task_time_parser.h"

#include "js_regex.h"
#include "js_text.h"

#include <QColor>
#include <algorithm>

namespace kv {

namespace {

// The patterns below are JavaScript syntax; js::regex translates them.
const js::Regex& timePattern() {
    static const js::Regex re = js::regex(QStringLiteral(
        R"((?:(?:(?:上午|中午|下午|晚上|清晨|早晨|傍晚|夜间|今晚|明早)\s*)?\b\d{1,2}:\d{2}(?:\s*[aApP][mM])?\s*(?:-|–|—|~|～|至|到)\s*(?:(?:上午|中午|下午|晚上|清晨|早晨|傍晚|夜间|今晚|明早)\s*)?\d{1,2}:\d{2}(?:\s*[aApP][mM])?|(?:(?:上午|中午|下午|晚上|清晨|早晨|傍晚|夜间|今晚|明早)\s*)?\d{1,2}\s*[点時](?:\d{1,2}\s*分|半|刻)?\s*(?:-|–|—|~|～|至|到)\s*(?:(?:上午|中午|下午|晚上|清晨|早晨|傍晚|夜间|今晚|明早)\s*)?\d{1,2}\s*[点時](?:\d{1,2}\s*分|半|刻)?|\b\d{1,2}(?::\d{2})?\s*[aApP][mM]\s*(?:-|–|—|~|～|至|到)\s*\d{1,2}(?::\d{2})?\s*[aApP][mM]\b|(?:(?:上午|中午|下午|晚上|清晨|早晨|傍晚|夜间|今晚|明早)\s*)?\b\d{1,2}:\d{2}(?:\s*[aApP][mM])?|(?:(?:上午|中午|下午|晚上|清晨|早晨|傍晚|夜间|今晚|明早)\s*)?\d{1,2}\s*[点時](?:\d{1,2}\s*分|半|刻)?|\b\d{1,2}(?::\d{2})?\s*[aApP][mM]\b))"));
    return re;
}

const js::Regex& colonForm() {
    static const js::Regex re = js::regex(QStringLiteral(
        R"((?:(?:上午|中午|下午|晚上|清晨|早晨|傍晚|夜间|今晚|明早)\s*)?(\d{1,2}):(\d{2})(?:\s*([aApP][mM]))?)"));
    return re;
}

const js::Regex& hourCharForm() {
    static const js::Regex re = js::regex(QStringLiteral(
        R"((上午|中午|下午|晚上|清晨|早晨|傍晚|夜间|今晚|明早)?\s*(\d{1,2})\s*[点時](?:(\d{1,2})\s*分|半|刻)?)"));
    return re;
}

const js::Regex& amPmForm() {
    static const js::Regex re = js::regex(QStringLiteral(R"(\b(\d{1,2})\s*([aApP][mM])\b)"));
    return re;
}

const js::Regex& emptyBrackets() {
    static const js::Regex re = js::regex(QStringLiteral(R"(\(\s*\)|（\s*）|\[\s*\]|【\s*】)"));
    return re;
}

const js::Regex& edgeSeparators() {
    static const js::Regex re =
        js::regex(QStringLiteral(R"(^[，,：:、\-\s~～至到]+|[，,：:、\-\s~～至到]+$)"));
    return re;
}

bool containsAny(const QString& s, std::initializer_list<const char16_t*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const char16_t* w) { return s.contains(QString::fromUtf16(w)); });
}

/// Whether the text can hold a time at all: every pattern needs an ASCII digit and a colon, an
/// hour character (点, 時) or an am/pm pair. Spares the expressions most titles.
bool mayHoldTime(const QString& text) {
    bool digit = false, marker = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == ':' || c == u'点' || c == u'時')
            marker = true;
        else if ((c == 'a' || c == 'A' || c == 'p' || c == 'P') && i + 1 < n &&
                 (text.at(i + 1).unicode() == 'm' || text.at(i + 1).unicode() == 'M'))
            marker = true;
        if (digit && marker) return true;
    }
    return false;
}

/// Whether `emptyBrackets` can match: the text holds an opening bracket.
bool mayHoldBrackets(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u == '(' || u == '[' || u == u'（' || u == u'【';
    });
}

/// The text with every run of blanks (what JavaScript's `\s+` matches) replaced by one space.
QString foldBlanks(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (const QChar c : text) {
        const bool blank = js::isSpace(c.unicode());
        if (!blank)
            out += c;
        else if (!inRun)
            out += u' ';
        inRun = blank;
    }
    return out;
}

/// Whether `edgeSeparators` can match: the text starts or ends with one of its characters.
bool hasEdgeSeparator(const QString& text) {
    const auto separator = [](char16_t u) {
        return js::isSpace(u) || u == ',' || u == ':' || u == '-' || u == '~' || u == u'，' || u == u'：' ||
               u == u'、' || u == u'～' || u == u'至' || u == u'到';
    };
    return !text.isEmpty() && (separator(text.front().unicode()) || separator(text.back().unicode()));
}

int clampMinutes(int hour, int minute) {
    return std::clamp(hour, 0, 23) * 60 + std::clamp(minute, 0, 59);
}

} // namespace

QList<TimeMatch> TaskTimeParser::findTimeMatches(const QString& text) {
    QList<TimeMatch> matches;
    if (!mayHoldTime(text)) return matches;
    auto it = timePattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString found = m.captured(0);
        if (js::trim(found).isEmpty()) continue;
        matches.push_back(
            TimeMatch{static_cast<int>(m.capturedStart(0)), static_cast<int>(m.capturedEnd(0)), found});
    }
    return matches;
}

std::optional<QString> TaskTimeParser::extractTime(const QString& text) {
    if (js::trim(text).isEmpty()) return std::nullopt;
    const auto matches = findTimeMatches(text);
    if (matches.size() != 1) return std::nullopt;
    return js::trim(matches.front().text);
}

std::optional<int> TaskTimeParser::parseToMinutes(const std::optional<QString>& input) {
    if (!input) return std::nullopt;
    const QString text = js::trim(*input);
    if (!mayHoldTime(text)) return std::nullopt;

    if (const auto m = colonForm().match(text); m.hasMatch()) {
        int hour = m.captured(1).toInt();
        const int minute = m.captured(2).toInt();
        const QString ampm = m.captured(3).toLower();
        const QString whole = m.captured(0);
        const bool pm =
            ampm == QLatin1String("pm") || containsAny(whole, {u"下午", u"晚上", u"夜间", u"今晚"});
        const bool am =
            ampm == QLatin1String("am") || containsAny(whole, {u"上午", u"早晨", u"清晨", u"明早"});
        if (pm && hour < 12) hour += 12;
        if (am && hour == 12) hour = 0;
        return clampMinutes(hour, minute);
    }
    if (const auto m = hourCharForm().match(text); m.hasMatch()) {
        int hour = m.captured(2).toInt();
        const QString whole = m.captured(0);
        int minute = 0;
        if (whole.contains(u'半'))
            minute = 30;
        else if (whole.contains(u'刻'))
            minute = 15;
        else if (m.hasCaptured(3))
            minute = m.captured(3).toInt();
        const QString period = m.captured(1);
        static const QStringList later{QStringLiteral("下午"), QStringLiteral("晚上"), QStringLiteral("夜间"),
                                       QStringLiteral("今晚"), QStringLiteral("傍晚")};
        static const QStringList morning{QStringLiteral("上午"), QStringLiteral("早晨"),
                                         QStringLiteral("清晨"), QStringLiteral("明早")};
        if (later.contains(period) && hour <= 11)
            hour += 12;
        else if (morning.contains(period) && hour == 12)
            hour = 0;
        return clampMinutes(hour, minute);
    }
    if (const auto m = amPmForm().match(text); m.hasMatch()) {
        int hour = m.captured(1).toInt();
        const QString ampm = m.captured(2).toLower();
        if (ampm == QLatin1String("pm") && hour < 12) hour += 12;
        if (ampm == QLatin1String("am") && hour == 12) hour = 0;
        return std::clamp(hour, 0, 23) * 60;
    }
    return std::nullopt;
}

QString TaskTimeParser::stripSingleTime(const QString& text, const TimeMatch& match) {
    if (text.isEmpty()) return text;
    const qsizetype start = std::clamp<qsizetype>(match.start, 0, text.size());
    const qsizetype end = std::clamp<qsizetype>(match.end, start, text.size());
    QString result = text.left(start) + text.mid(end);
    // The expressions run only where they can change something: most titles have no brackets
    // and no separator at their ends.
    if (mayHoldBrackets(result)) result = emptyBrackets().remove(result);
    result = js::trim(foldBlanks(result));
    if (hasEdgeSeparator(result)) result = js::trim(edgeSeparators().remove(result));
    return result.isEmpty() ? text : result;
}

QList<StyledTextRun> TaskTimeParser::buildMultiTimeHighlightedSpans(const QString& text,
                                                                    const QTextCharFormat& base, bool isDark,
                                                                    const QList<TimeMatch>& matches) {
    if (text.isEmpty() || matches.isEmpty()) return {StyledTextRun{text, base}};
    static const QRgb dark[6] = {0xFF818CF8, 0xFFFBBF24, 0xFF34D399, 0xFFFB7185, 0xFFA78BFA, 0xFF38BDF8};
    static const QRgb light[6] = {0xFF4F46E5, 0xFFD97706, 0xFF0D9488, 0xFFE11D48, 0xFF7C3AED, 0xFF0284C7};
    const QRgb* palette = isDark ? dark : light;
    QList<StyledTextRun> runs;
    qsizetype cursor = 0;
    for (qsizetype i = 0; i < matches.size(); ++i) {
        const auto& m = matches.at(i);
        const qsizetype start = std::clamp<qsizetype>(m.start, 0, text.size());
        const qsizetype end = std::clamp<qsizetype>(m.end, start, text.size());
        if (cursor < start) runs.push_back({text.mid(cursor, start - cursor), base});
        QTextCharFormat highlighted = base;
        highlighted.setForeground(QColor::fromRgba(palette[i % 6]));
        highlighted.setFontWeight(700);
        runs.push_back({text.mid(start, end - start), highlighted});
        cursor = end;
    }
    if (cursor < text.size()) runs.push_back({text.mid(cursor), base});
    return runs;
}

} // namespace kv
