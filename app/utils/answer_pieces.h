#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace kv {

/// Cuts a markdown text that grows at its end (a model's answer while it streams) into pieces that
/// can be laid out one by one, so that showing a long answer never means laying all of it out at
/// once and a new piece of text touches only the end.
///
/// A piece ends at a paragraph break (a blank line followed by a line that is not indented,
/// outside a fenced code block) once it holds at least `minChars` characters. A piece that reaches
/// `maxChars` characters without such a break is cut anyway: at the start of its last line, else
/// after the last blank within the line, else at any character that does not split a surrogate
/// pair. A code fence cut this way is closed at the end of the piece and opened again at the start
/// of the next one, and a table cut this way repeats its header rows in the next piece.
///
/// The pieces, joined without what was added to them (`prefix`, `suffix`), are the text exactly.
/// Every piece but the last is final; the last (the tail) grows with the text.
class AnswerPieces {
public:
    struct Piece {
        qsizetype begin = 0;
        qsizetype end = 0;
        QString prefix; ///< shown before the text (a code fence opened again, a table's header)
        QString suffix; ///< shown after it (a code fence closed)
    };

    explicit AnswerPieces(int minChars = 800, int maxChars = 2000);

    /// Adds `more` at the end of the text; returns the index of the first piece that changed (the
    /// old tail; pieces before it are untouched). The work is bounded by the tail and `more`.
    int append(QStringView more);
    /// Takes `whole`, which starts with the text, as the text (sharing it instead of keeping a copy
    /// of its own); returns what `append` of the rest would.
    int continueWith(const QString& whole);
    void clear();

    const QString& text() const { return m_text; }
    const QList<Piece>& pieces() const { return m_pieces; }
    /// The markdown that piece `i` shows.
    QString source(int i) const;

private:
    /// Reads the complete lines of the tail that have not been read, cutting where it may.
    void scan();
    void cutAt(qsizetype at, const QString& suffix, const QString& nextPrefix);
    /// Cuts a tail that has grown past the limit inside its last (incomplete or long) line.
    void cutInsideLine(qsizetype lineStart, qsizetype lineEnd);

    int m_min;
    int m_max;
    QString m_text;
    QList<Piece> m_pieces;
    qsizetype m_scanned = 0; ///< where the next unread line starts
    bool m_afterBlank = false;
    /// Where a line of the text starts and ends (without its line feed).
    struct Line {
        qsizetype begin = 0;
        qsizetype end = 0;
    };
    QStringView lineText(Line line) const {
        return QStringView(m_text).mid(line.begin, line.end - line.begin);
    }

    QString m_fence;  ///< the fence's marker (``` or ~~~, as long as written) while inside one
    Line m_fenceLine; ///< the line that opened it
    /// The first lines of the paragraph the scan is in (up to two), to know a table's header.
    Line m_paraFirst;
    Line m_paraSecond;
    int m_paraLines = 0;
    qsizetype m_searched = 0; ///< how far the text has been searched for the next line feed
};

} // namespace kv
