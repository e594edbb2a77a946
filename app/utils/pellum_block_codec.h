#pragma once

#include "models/pellum_block.h"

#include <QHash>
#include <QList>
#include <QRgb>
#include <QString>
#include <optional>

namespace kv {

/// What a typed markdown marker at the start of a paragraph turns it into.
struct PellumLiveShortcut {
    bool checked = false;
    /// The paragraph's text without the marker.
    QString text;
    PellumBlockType type = PellumBlockType::paragraph;

    friend bool operator==(const PellumLiveShortcut&, const PellumLiveShortcut&) = default;
};

/// The look of a run of inline text as plain data; the editor's rows turn it into fonts and
/// QTextLayout formats when they paint. An unset field is inherited from the surrounding text.
struct PellumInlineStyle {
    std::optional<double> fontSize; ///< logical pixels
    std::optional<int> fontWeight;  ///< 400 regular, 700 bold
    bool italic = false;
    bool monospace = false;
    bool strikeThrough = false;
    bool underline = false;
    std::optional<QRgb> color;           ///< 0xAARRGGBB
    std::optional<QRgb> backgroundColor; ///< 0xAARRGGBB
    std::optional<QRgb> decorationColor; ///< of the underline or the line through, 0xAARRGGBB
    /// A link's target: not empty makes the run clickable (a pointing-hand cursor, a click hands
    /// the target to the host's link handler).
    QString linkTarget;

    friend bool operator==(const PellumInlineStyle&, const PellumInlineStyle&) = default;
};

/// One styled run of an inline preview.
struct PellumInlineSpan {
    QString text;
    PellumInlineStyle style;

    friend bool operator==(const PellumInlineSpan&, const PellumInlineSpan&) = default;
};

/// Where the blocks of a parsed note came from: the note's text, the blocks as parsed and, for each,
/// the span of its lines and of the blank text before it. Writing the blocks back with it keeps the
/// bytes of what was not edited.
struct PellumBlockSource {
    struct Span {
        qsizetype gapStart = 0; ///< the blank text before the block starts here …
        qsizetype start = 0;    ///< … and its own lines run from here …
        qsizetype end = 0;      ///< … to here (without the line break that ends them)
        int ordinal = 1;        ///< the number a numbered item had
    };
    QString text;                           ///< the note as read
    QString lineEnd = QStringLiteral("\n"); ///< the note's line break: "\r\n" when its first line ends so
    qsizetype tailStart = 0;                ///< the note's ending (line breaks, blank lines) starts here
    QList<PellumBlock> blocks;              ///< as parsed
    QList<Span> spans;                      ///< one for each of `blocks`

    /// The index in `blocks` of the block `id`, or -1; `hint` is where it is looked for first (a
    /// block's place when nothing above it moved), the rest by an index made on the first miss.
    qsizetype indexOf(const QString& id, qsizetype hint) const;

private:
    mutable QHash<QString, qsizetype> m_index;
};

/// Converts between a note's markdown text and the block editor's flat block list, line by line.
/// Parsing never fails and always gives at least one block; writing gives the note's markdown with
/// markers normalised ("-" bullets, computed numbers, "[x]", "---" rules, "```" fences). Written
/// with the `PellumBlockSource` of the parse, a block as it was parsed is written as the note had
/// it, so is the blank text between two blocks still next to each other and of the kinds they
/// were, and the note keeps its ending and its line breaks.
class PellumBlockCodec {
public:
    static QList<PellumBlock> parseMarkdown(const QString& text, PellumBlockSource* source = nullptr);
    static QString serializeBlocks(const QList<PellumBlock>& blocks,
                                   const PellumBlockSource* source = nullptr);
    /// The markdown of `blocks[index]` alone; the list is needed for a numbered item's number.
    static QString serializeSingleBlock(const QList<PellumBlock>& blocks, qsizetype index);
    /// The number (from 1) a numbered item shows: one more than the numbered items of the same
    /// indent right above it, deeper list items skipped. 1 for anything else.
    static int computeNumberedListOrdinal(const QList<PellumBlock>& blocks, qsizetype index);

    /// The block kind a marker typed at the start of a paragraph's `text` asks for ("# ", "- [ ] ",
    /// "1. ", "> ", …), or none.
    static std::optional<PellumLiveShortcut> detectLiveShortcut(const QString& text);
    /// The runs that show `text` with its inline markdown (code, bold, italic, strike-through, links)
    /// rendered and the markers hidden, on top of `base`.
    static QList<PellumInlineSpan> buildInlinePreviewSpans(const QString& text, const PellumInlineStyle& base,
                                                           bool isDark);
};

} // namespace kv
