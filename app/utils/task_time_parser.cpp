#include "task_time_parser.h"

#include "js_regex.h"
#include "js_text.h"

#include <QColor>
#include <algorithm>

namespace kv {

namespace {

// The time expressions, in JavaScript syntax: the range forms first, then the single forms.
const QString& timeExpressionSource() {
    static const QString source = QStringLiteral(
        R"((?:(?:(?:上午|中午|下午|晚上|清晨|早晨|傍晚|夜间|今晚|明早)\s*)?\b\d{1,2}:\d{2}(?:\s*[aApP][mM])?\s*(?:-|–|—|~|～|至|到)\s*(?:(?:上午|中午|下午|晚上|清晨|早晨|傍晚|夜间|今晚|明早)\s*)?\d{1,2}:\d{2}(?:\s*[aApP][mM])?|(?:(?:上午|中午|下午|晚上|清晨|早晨|傍晚|夜间|今晚|明早)\s*)?\d{1,2}\s*[点時](?:\d{1,2}\s*分|半|刻)?\s*(?:-|–|—|~|～|至|到)\s*(?:(?:上午|中午|下午|晚上|清晨|早晨|傍晚|夜间|今晚|明早)\s*)?\d{1,2}\s*[点時](?:\d{1,2}\s*分|半|刻)?|\b\d{1,2}(?::\d{2})?\s*[aApP][mM]\s*(?:-|–|—|~|～|至|到)\s*\d{1,2}(?::\d{2})?\s*[aApP][mM]\b|(?:(?:上午|中午|下午|晚上|清晨|早晨|傍晚|夜间|今晚|明早)\s*)?\b\d{1,2}:\d{2}(?:\s*[aApP][mM])?|(?:(?:上午|中午|下午|晚上|清晨|早晨|傍晚|夜间|今晚|明早)\s*)?\d{1,2}\s*[点時](?:\d{1,2}\s*分|半|刻)?|\b\d{1,2}(?::\d{2})?\s*[aApP][mM]\b))");
    return source;
}

// The same expression as a small program for a backtracking matcher of its own. It tries the
// choices in the order a backtracking expression engine does (alternatives left to right, optional
// parts and repeats greedy first, then shorter), so its first match at a position is the
// expression's. It costs a fraction of the general engine on short titles: no match objects, no
// copies, and only positions holding a digit or the first character of a period word are tried.
namespace scan {

enum class Op : quint8 {
    Period,   ///< one of the period words (上午, 下午, …), all two characters long
    Blanks,   ///< `\s*`, greedy
    Boundary, ///< `\b`, ASCII word characters
    Digits,   ///< `\d{min,max}`, greedy
    OneOf,    ///< one character of `chars`
    Optional, ///< `(?:…)?` of `first`, greedy
    Either,   ///< `(?:…|…|…)` of the sequences `first`, `second`, `third`
};

struct Node;

struct Seq {
    const Node* begin = nullptr;
    const Node* end = nullptr;
};

struct Node {
    Op op;
    int min = 0;
    int max = 0;
    const char16_t* chars = nullptr;
    Seq first{}, second{}, third{};
};

template <size_t N> constexpr Seq seq(const Node (&nodes)[N]) {
    return {nodes, nodes + N};
}

constexpr Node blanks{Op::Blanks};
constexpr Node boundary{Op::Boundary};
constexpr Node hourDigits{Op::Digits, 1, 2};
constexpr Node twoDigits{Op::Digits, 2, 2};
constexpr Node oneOf(const char16_t* chars) {
    return {Op::OneOf, 0, 0, chars};
}
constexpr Node colon = oneOf(u":");
constexpr Node hourChar = oneOf(u"点時");
constexpr Node separator = oneOf(u"-–—~～至到");
constexpr Node amPmA = oneOf(u"aApP");
constexpr Node amPmM = oneOf(u"mM");

// (?:PERIOD\s*)?
constexpr Node periodBody[] = {{Op::Period}, blanks};
constexpr Node period{Op::Optional, 0, 0, nullptr, seq(periodBody)};
// (?:\s*[aApP][mM])?
constexpr Node amPmBody[] = {blanks, amPmA, amPmM};
constexpr Node amPm{Op::Optional, 0, 0, nullptr, seq(amPmBody)};
// (?::\d{2})?
constexpr Node minutesBody[] = {colon, twoDigits};
constexpr Node minutes{Op::Optional, 0, 0, nullptr, seq(minutesBody)};
// (?:\d{1,2}\s*分|半|刻)?
constexpr Node minuteCharBody[] = {hourDigits, blanks, oneOf(u"分")};
constexpr Node halfBody[] = {oneOf(u"半")};
constexpr Node quarterBody[] = {oneOf(u"刻")};
constexpr Node hourTailChoice[] = {
    {Op::Either, 0, 0, nullptr, seq(minuteCharBody), seq(halfBody), seq(quarterBody)}};
constexpr Node hourTail{Op::Optional, 0, 0, nullptr, seq(hourTailChoice)};

constexpr Node colonRange[] = {period,    boundary, hourDigits, colon,      twoDigits, amPm,      blanks,
                               separator, blanks,   period,     hourDigits, colon,     twoDigits, amPm};
constexpr Node hourCharRange[] = {period, hourDigits, blanks,     hourChar, hourTail, blanks,  separator,
                                  blanks, period,     hourDigits, blanks,   hourChar, hourTail};
constexpr Node amPmRange[] = {boundary, hourDigits, minutes, blanks, amPmA, amPmM, blanks,  separator,
                              blanks,   hourDigits, minutes, blanks, amPmA, amPmM, boundary};
constexpr Node colonSingle[] = {period, boundary, hourDigits, colon, twoDigits, amPm};
constexpr Node hourCharSingle[] = {period, hourDigits, blanks, hourChar, hourTail};
constexpr Node amPmSingle[] = {boundary, hourDigits, minutes, blanks, amPmA, amPmM, boundary};
constexpr Seq forms[] = {seq(colonRange),  seq(hourCharRange),  seq(amPmRange),
                         seq(colonSingle), seq(hourCharSingle), seq(amPmSingle)};

/// What is left to match after the current sequence.
struct Rest {
    Seq seq;
    const Rest* next;
};

class Matcher {
public:
    explicit Matcher(QStringView text) : m_s(text.utf16()), m_n(text.size()) {}

    /// The end of the expression's match at `at`, or -1.
    qsizetype matchAt(qsizetype at) const {
        unsigned candidates = formsAt(at);
        if (!candidates) return -1;
        // A range needs a separator after its start.
        if (lastSeparator() <= at) candidates &= ~(colonRangeForm | hourCharRangeForm | amPmRangeForm);
        qsizetype end = -1;
        for (size_t f = 0; f < std::size(forms); ++f)
            if ((candidates & (1u << f)) && run(forms[f].begin, forms[f].end, at, nullptr, end)) return end;
        return -1;
    }

private:
    enum : unsigned {
        colonRangeForm = 1u << 0,
        hourCharRangeForm = 1u << 1,
        amPmRangeForm = 1u << 2,
        colonSingleForm = 1u << 3,
        hourCharSingleForm = 1u << 4,
        amPmSingleForm = 1u << 5,
    };

    /// The forms that can match at `at`, from what follows the first digits there. Every form
    /// starts with an optional period word and its blanks (the am / pm forms without), then one or
    /// two digits, followed by a colon (the colon forms; the am / pm forms through their minutes),
    /// or by blanks and an hour character (the hour-character forms) or the first letter of am / pm
    /// (the am / pm forms). One digit of a longer run is followed by a digit, which none of these
    /// is, so only the run's first two digits need a look.
    unsigned formsAt(qsizetype at) const {
        const char16_t first = m_s[at];
        if (!isDigit(first) && !isPeriodStart(first)) return 0;
        qsizetype i = at;
        const bool hasPeriod = periodAt(i);
        if (hasPeriod) {
            i += 2;
            while (i < m_n && js::isSpace(m_s[i]))
                ++i;
        }
        const qsizetype digitsEnd = std::min(i + 2, m_n);
        qsizetype j = i;
        while (j < digitsEnd && isDigit(m_s[j]))
            ++j;
        if (j == i || j == m_n) return 0;
        const unsigned amPmForms = hasPeriod ? 0u : amPmRangeForm | amPmSingleForm;
        if (m_s[j] == u':') return colonRangeForm | colonSingleForm | amPmForms;
        while (j < m_n && js::isSpace(m_s[j]))
            ++j;
        if (j == m_n) return 0;
        switch (m_s[j]) {
        case u'点':
        case u'時':
            return hourCharRangeForm | hourCharSingleForm;
        case u'a':
        case u'A':
        case u'p':
        case u'P':
            return amPmForms;
        default:
            return 0;
        }
    }

    /// Where the last range separator stands, -1 for none; looked up once, when first asked.
    qsizetype lastSeparator() const {
        if (m_lastSeparator == kUnknown) {
            m_lastSeparator = m_n - 1;
            while (m_lastSeparator >= 0 && !isSeparator(m_s[m_lastSeparator]))
                --m_lastSeparator;
        }
        return m_lastSeparator;
    }

    /// One of `separator`'s characters.
    static bool isSeparator(char16_t c) {
        switch (c) {
        case u'-':
        case u'–':
        case u'—':
        case u'~':
        case u'～':
        case u'至':
        case u'到':
            return true;
        default:
            return false;
        }
    }

    static bool isPeriodStart(char16_t c) {
        switch (c) {
        case u'上':
        case u'中':
        case u'下':
        case u'晚':
        case u'清':
        case u'早':
        case u'傍':
        case u'夜':
        case u'今':
        case u'明':
            return true;
        default:
            return false;
        }
    }

    static bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
    static bool isWord(char16_t c) {
        return isDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
    }

    bool periodAt(qsizetype i) const {
        if (i + 1 >= m_n) return false;
        const char16_t a = m_s[i], b = m_s[i + 1];
        switch (a) {
        case u'上':
        case u'中':
        case u'下':
            return b == u'午';
        case u'晚':
            return b == u'上';
        case u'清':
        case u'早':
            return b == u'晨';
        case u'傍':
            return b == u'晚';
        case u'夜':
            return b == u'间';
        case u'今':
            return b == u'晚';
        case u'明':
            return b == u'早';
        default:
            return false;
        }
    }

    bool boundaryAt(qsizetype i) const {
        const bool before = i > 0 && isWord(m_s[i - 1]);
        const bool after = i < m_n && isWord(m_s[i]);
        return before != after;
    }

    bool run(const Node* node, const Node* end, qsizetype i, const Rest* rest, qsizetype& out) const {
        for (; node != end; ++node) {
            switch (node->op) {
            case Op::Period:
                if (!periodAt(i)) return false;
                i += 2;
                break;
            case Op::Boundary:
                if (!boundaryAt(i)) return false;
                break;
            case Op::OneOf: {
                if (i >= m_n) return false;
                const char16_t c = m_s[i];
                const char16_t* p = node->chars;
                while (*p && *p != c)
                    ++p;
                if (!*p) return false;
                ++i;
                break;
            }
            case Op::Blanks: {
                qsizetype j = i;
                while (j < m_n && js::isSpace(m_s[j]))
                    ++j;
                if (j == i) break;
                for (; j >= i; --j)
                    if (run(node + 1, end, j, rest, out)) return true;
                return false;
            }
            case Op::Digits: {
                int count = 0;
                while (count < node->max && i + count < m_n && isDigit(m_s[i + count]))
                    ++count;
                if (count < node->min) return false;
                if (count == node->min) {
                    i += count;
                    break;
                }
                for (; count >= node->min; --count)
                    if (run(node + 1, end, i + count, rest, out)) return true;
                return false;
            }
            case Op::Optional: {
                const Rest after{{node + 1, end}, rest};
                if (run(node->first.begin, node->first.end, i, &after, out)) return true;
                break; // without the optional part
            }
            case Op::Either: {
                const Rest after{{node + 1, end}, rest};
                for (const Seq& choice : {node->first, node->second, node->third})
                    if (choice.begin && run(choice.begin, choice.end, i, &after, out)) return true;
                return false;
            }
            }
        }
        if (rest) return run(rest->seq.begin, rest->seq.end, i, rest->next, out);
        out = i;
        return true;
    }

    static constexpr qsizetype kUnknown = -2;

    const char16_t* m_s;
    qsizetype m_n;
    mutable qsizetype m_lastSeparator = kUnknown;
};

} // namespace scan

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
bool mayHoldBrackets(QStringView text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u == '(' || u == '[' || u == u'（' || u == u'【';
    });
}

/// The parts joined, every run of blanks (what JavaScript's `\s+` matches) replaced by one space
/// and the blanks at both ends dropped: `trim` of the folded text.
QString foldBlanksTrimmed(QStringView first, QStringView second = {}) {
    QString out(first.size() + second.size(), Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data());
    char16_t* o = begin;
    bool pendingSpace = false;
    for (const QStringView part : {first, second}) {
        for (const QChar c : part) {
            const char16_t u = c.unicode();
            if (js::isSpace(u)) {
                pendingSpace = o != begin;
                continue;
            }
            if (pendingSpace) *o++ = u' ';
            pendingSpace = false;
            *o++ = u;
        }
    }
    out.truncate(o - begin);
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

QString TaskTimeParser::timeExpression() {
    return timeExpressionSource();
}

QList<TimeMatch> TaskTimeParser::findTimeMatches(const QString& text) {
    QList<TimeMatch> matches;
    const scan::Matcher matcher(text);
    const qsizetype n = text.size();
    for (qsizetype at = 0; at < n;) {
        const qsizetype end = matcher.matchAt(at);
        if (end < 0) {
            ++at;
            continue;
        }
        matches.push_back(TimeMatch{static_cast<int>(at), static_cast<int>(end), text.mid(at, end - at)});
        at = end;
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
    const QStringView before = QStringView(text).left(start);
    const QStringView after = QStringView(text).mid(end);
    // The expressions run only where they can change something: most titles have no brackets
    // and no separator at their ends.
    QString result = mayHoldBrackets(before) || mayHoldBrackets(after)
                         ? foldBlanksTrimmed(emptyBrackets().remove(text.left(start) + text.mid(end)))
                         : foldBlanksTrimmed(before, after);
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
