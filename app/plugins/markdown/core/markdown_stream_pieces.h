#pragma once

#include <QString>
#include <QStringView>
#include <vector>

namespace kv {

/// Cuts a markdown text that grows at its end (an answer arriving in pieces) into pieces that are
/// rendered one by one: every piece but the last is settled and never changes again, and the last
/// stays short, so that each new part of the text costs about its own length however long the text
/// already is.
///
/// Pieces end where the markdown around them reads the same on its own: after a blank line outside
/// fenced code whose next line starts a new block at the margin. A piece that finds no such place
/// for long is cut at the end of a line (a fenced block is closed there and opened again in the
/// next piece), and a single line that runs on is cut after a space or a sentence's end.
class MarkdownStreamPieces {
public:
    /// About how long a piece grows before it is settled.
    static constexpr qsizetype kPieceChars = 4000;

    struct Piece {
        qsizetype begin = 0;
        qsizetype end = 0;
        QString prefix; ///< put before the text (a fence opened again)
        QString suffix; ///< put after it (a fence closed)
    };

    /// Takes the whole text as it is now. When it no longer begins with the settled pieces' text
    /// every piece is made again (`reset()` tells). Returns the index of the first piece whose text
    /// changed.
    int update(const QString& text);
    /// Whether the last update made the pieces again from the start.
    bool reset() const { return m_reset; }
    int count() const { return int(m_pieces.size()); }
    /// The markdown text piece `i` renders.
    QString pieceText(int i) const;

private:
    /// A place where the open piece may end, with what closes the piece there and opens the next
    /// (fenced code, a table's header).
    struct Cut {
        qsizetype at = -1;
        QString prefix;
        QString suffix;
    };
    void scan();
    /// Reads the line from `start` to `end` (its line break, or the end of a text that goes on).
    void readLine(qsizetype start, qsizetype end, bool complete);
    /// Ends the open piece at the best place due for a piece of `size` characters; false if none.
    bool settleIfDue(qsizetype size);
    void settleAt(const Cut& cut);

    QString m_text;
    std::vector<Piece> m_pieces; ///< the settled pieces, then the open last one
    qsizetype m_scanned = 0;     ///< where the next unread line starts
    // What holds at `m_scanned`.
    bool m_inFence = false;
    QString m_fenceLine; ///< the line that opened the fenced code
    QChar m_fenceChar;
    qsizetype m_fenceLength = 0;
    bool m_inTable = false;
    QString m_tableHeader; ///< the table's header and delimiter rows, each with its line break
    bool m_lastBlank = true;
    qsizetype m_lastLineStart = 0; ///< where the line before `m_scanned` starts
    qsizetype m_registered = -1;   ///< the line whose start was last taken as a place to cut
    // Places in the open piece, the latest of each kind.
    Cut m_blockCut; ///< after a blank line, a block at the margin next
    Cut m_lineCut;  ///< at a line at the margin, or a line of fenced code
    Cut m_tableCut; ///< at a table's row
    Cut m_anyCut;   ///< at any line
    bool m_reset = false;
};

} // namespace kv
