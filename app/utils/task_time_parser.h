#pragma once

#include <QList>
#include <QString>
#include <QTextCharFormat>
#include <optional>

namespace kv {

/// One time expression found in a text; offsets in UTF-16 code units, `text` untrimmed.
struct TimeMatch {
    int start = 0;
    int end = 0;
    QString text{};
    bool operator==(const TimeMatch&) const = default;
};

/// A run of text with its character format, as built for a highlighted title.
struct StyledTextRun {
    QString text{};
    QTextCharFormat format{};
};

/// Finds Chinese and English times of day in task text (下午3点, 9:30-10:00, 3pm, …). The patterns
/// keep JavaScript regular-expression meaning: `\d` and `\b` are ASCII only, `\s` includes the
/// Unicode blanks such as U+3000, `$` is the very end of the text.
class TaskTimeParser {
public:
    /// The time expressions in JavaScript syntax. `findTimeMatches` finds exactly its matches (as a
    /// global search of it would) without an expression engine.
    static QString timeExpression();
    /// Every non-overlapping time expression, left to right.
    static QList<TimeMatch> findTimeMatches(const QString& text);
    /// The single time expression of the text, trimmed; none for zero or several.
    static std::optional<QString> extractTime(const QString& text);
    /// Minutes after midnight (0…1439) of the first time in the text, or none.
    static std::optional<int> parseToMinutes(const std::optional<QString>& text);
    /// The text without the given time expression and the separators and empty brackets it leaves;
    /// the text itself when nothing would remain.
    static QString stripSingleTime(const QString& text, const TimeMatch& match);
    /// The text split into runs with each match coloured (six colours in turn) and bold.
    static QList<StyledTextRun> buildMultiTimeHighlightedSpans(const QString& text,
                                                               const QTextCharFormat& base, bool isDark,
                                                               const QList<TimeMatch>& matches);
};

} // namespace kv
