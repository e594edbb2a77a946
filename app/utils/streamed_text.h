#pragma once

#include <QList>
#include <QString>

namespace kv {

/// A text that grows at its end while a model's answer streams in, kept as the pieces that
/// arrived: adding a piece never moves what came before (a single growing string of a megabyte is
/// copied each time it outgrows its memory), and a reader that follows the stream takes only what
/// was added since it last looked. The whole text is put together when it is asked for.
class StreamedText {
public:
    void append(const QString& more);
    void clear();
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    /// The text from `from` (clamped to the text) to its end; costs what it returns.
    QString from(qsizetype from) const;
    QString toString() const { return from(0); }
    /// The text from `from` to its end as the parts it is kept in (sharing them, not copied).
    QList<QString> partsFrom(qsizetype from) const;

private:
    /// The index of the part that holds position `at` (< size).
    qsizetype partAt(qsizetype at) const;

    QList<QString> m_parts;
    QList<qsizetype> m_ends; ///< where each part ends in the text
    qsizetype m_size = 0;
};

} // namespace kv
