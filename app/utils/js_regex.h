#pragma once

#include <QRegularExpression>
#include <QString>

namespace kv::js {

/// Translates a JavaScript pattern (no flags, no unicode flag) into one QRegularExpression reads the
/// same way: `\s` becomes the explicit JavaScript blank class, `\d` becomes `[0-9]`, an unescaped
/// `$` outside a class becomes `\z` (JavaScript's `$` does not match before a final newline), an
/// unescaped `.` outside a class matches anything but the four line terminators ("\n", "\r",
/// U+2028, U+2029), and `\uXXXX` becomes `\x{XXXX}` (inside classes too).
/// `\b` and `\w` already are ASCII-only without Unicode properties.
QString translatePattern(const QString& jsPattern);

/// The subject as the expression engine can take it: the same length, each unpaired UTF-16
/// surrogate replaced by U+FFFD. Returns the subject itself (shared) when it has none.
QString matchableSubject(const QString& subject);

/// One match of a `Regex`: offsets into the subject, texts taken from the subject as given (lone
/// surrogates included).
class RegexMatch {
public:
    RegexMatch() = default;
    RegexMatch(QRegularExpressionMatch match, QString subject)
        : m_match(std::move(match)), m_subject(std::move(subject)) {}

    bool hasMatch() const { return m_match.hasMatch(); }
    bool hasCaptured(int n) const { return m_match.hasCaptured(n); }
    qsizetype capturedStart(int n = 0) const { return m_match.capturedStart(n); }
    qsizetype capturedEnd(int n = 0) const { return m_match.capturedEnd(n); }
    qsizetype capturedLength(int n = 0) const { return m_match.capturedLength(n); }
    QString captured(int n = 0) const;
    /// A view into the subject this match keeps; valid while the match lives.
    QStringView capturedView(int n = 0) const;
    int lastCapturedIndex() const { return m_match.lastCapturedIndex(); }

private:
    QRegularExpressionMatch m_match;
    QString m_subject;
};

/// Iterates the matches of a `Regex` over a subject, like QRegularExpressionMatchIterator.
class RegexMatchIterator {
public:
    RegexMatchIterator(QRegularExpressionMatchIterator it, QString subject)
        : m_it(std::move(it)), m_subject(std::move(subject)) {}
    bool hasNext() const { return m_it.hasNext(); }
    RegexMatch next() { return RegexMatch(m_it.next(), m_subject); }

private:
    QRegularExpressionMatchIterator m_it;
    QString m_subject;
};

/// A compiled JavaScript pattern. It keeps JavaScript's meaning on any subject: where a
/// QRegularExpression finds nothing at all in text that is not valid UTF-16, this matches as
/// JavaScript does without the unicode flag, treating an unpaired surrogate as one ordinary
/// character.
class Regex {
public:
    Regex() = default;
    explicit Regex(const QString& jsPattern,
                   QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption);

    bool isValid() const { return m_re.isValid(); }
    QString errorString() const { return m_re.errorString(); }
    RegexMatch match(const QString& subject, qsizetype offset = 0) const;
    RegexMatchIterator globalMatch(const QString& subject) const;
    /// `subject` with every match replaced by `after`, taken literally.
    QString replace(const QString& subject, const QString& after) const;
    QString remove(const QString& subject) const { return replace(subject, QString()); }

private:
    QRegularExpression m_re;
};

/// A compiled, optimised expression for a JavaScript pattern.
Regex regex(const QString& jsPattern,
            QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption);

} // namespace kv::js
