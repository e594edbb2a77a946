#pragma once

#include "utils/markdown_frontmatter.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QRectF;
class QTextDocument;

namespace kv {

/// The body prepared for the read-only view: "\r\n" folded to "\n"; outside fenced code, a line that
/// holds only an image becomes its trimmed form with a blank line before it (unless the last line
/// written is blank) and after it (unless the next input line is blank), so it shows as a block of
/// its own. Every other line stays as it is.
QString normalizeMarkdownBlocksForDisplay(const QString& text);

/// Whether an image's alternative text is worth a caption: not blank, not only digits, not a
/// file name that cameras and messaging apps give ("IMG_2024", "screenshot 3") and not a generic
/// word ("image", "图片", "image alt").
bool shouldShowMarkdownImageCaption(const QString& alt);

/// One task item the view draws a check box for: its number among the body's task items (document
/// order, from 0; header lines and code blocks never count), its state, and where its "[" stands
/// in the text the view was given: line (from 0, "\n"-separated), column and offset in UTF-16 units.
struct MarkdownTaskItem {
    int index = 0;
    bool checked = false;
    int line = 0;
    qsizetype column = 0;
    qsizetype offset = 0;
    friend bool operator==(const MarkdownTaskItem&, const MarkdownTaskItem&) = default;
};

/// The task items of `content` (a whole note, header included) in the view's numbering.
QList<MarkdownTaskItem> markdownTaskItems(const QString& content);

/// `content` with the box of task item `index` set to `checked` ("[x]" or "[ ]"); unchanged when
/// there is no such item.
QString setMarkdownTaskItemChecked(const QString& content, int index, bool checked);

/// The type sizes (logical pixels, before the text scale) of the rendered body. `standard` is the
/// notes' reading size; `compact` the smaller one of panels inside a chat (reasoning texts).
struct MarkdownViewType {
    double body = 15.5;
    int lineHeightPercent = 175;
    double headings[4] = {24, 20, 17, 15}; ///< levels 1, 2, 3 and 4 and below
    bool boldTopHeadings = true;           ///< levels 1 and 2 bold, else all semi-bold
    double quote = 13.5;                   ///< quote text (italic)
    double inlineCode = 12.5;
    double codeBlock = 13;
    double codePadding = 10;
    double quoteBar = 3.5;
    double quotePadding = 10;
    double table = 13;
    static MarkdownViewType standard() { return {}; }
    static MarkdownViewType compact();
};

/// The colours (and type sizes) the rendered body uses; `forTheme` gives the light or dark set
/// around the theme's text colour, in the standard type at scale 1.
struct MarkdownViewColors {
    MarkdownViewType type;
    double textScale = 1.0; ///< the user's text scale the type sizes are shown at
    bool dark = false;
    QColor text;
    QColor muted; ///< list bullets, quote text, table borders
    QColor link;  ///< indigo
    QColor codeText;
    QColor codeBackground;
    QColor codeBorder;
    QColor quoteBar; ///< indigo bar left of a quote
    QColor quoteBackground;
    QColor tableBorder;
    QColor tableHeaderBackground;
    QColor checkedBox;   ///< orange
    QColor uncheckedBox; ///< grey, lighter in the dark theme

    static MarkdownViewColors forTheme(bool dark, const QColor& text);
};

/// One piece of the rendered body: a text document, or a picture that stands as its own block.
struct MarkdownViewSegment {
    std::unique_ptr<QTextDocument> document;
    QString imageTarget;
    QString imageAlt;
    bool isImage() const { return !document; }
};

/// A check box inside a segment's document: the object character's position and its item.
struct MarkdownViewCheckBox {
    int position = 0;
    int index = 0;
    bool checked = false;
};

/// The body of a note rendered for the view. Links in the documents carry the anchor "kvlink:" +
/// the index of their target in `linkTargets`, so a target of any form survives (no URL parsing).
struct MarkdownViewRender {
    ParsedMarkdownFrontmatter header;
    std::vector<MarkdownViewSegment> segments;
    /// Per segment (same index): its check boxes in order.
    std::vector<std::vector<MarkdownViewCheckBox>> checkBoxes;
    QStringList linkTargets;
    QList<MarkdownTaskItem> taskItems;
};

/// A note parsed once for the view without building any document: md4c's events over the prepared
/// body, kept in chunks of a few dozen top-level blocks whose documents are built one at a time
/// (`buildChunk`), with what the whole body needs known at once: the header, the task items and the
/// link targets (a chunk's documents number their boxes and links in the whole body's order). A
/// long top-level table is cut into chunks of a few dozen rows, each a table of its own whose
/// columns take the same shares of the width, so that the pieces line up as one table.
class MarkdownViewOutline {
public:
    explicit MarkdownViewOutline(const QString& content);
    ~MarkdownViewOutline();
    MarkdownViewOutline(const MarkdownViewOutline&) = delete;
    MarkdownViewOutline& operator=(const MarkdownViewOutline&) = delete;

    const ParsedMarkdownFrontmatter& header() const;
    const QList<MarkdownTaskItem>& taskItems() const;
    /// Every link target of the body; a rendered link's anchor is "kvlink:" + its index here.
    const QStringList& linkTargets() const;

    int chunkCount() const;
    /// Equal for two chunks (of this or another outline) that build the same documents.
    size_t chunkKey(int chunk) const;
    /// A guess, in pixels, of the chunk's height at `width` and `textScale`, from its kinds of
    /// blocks and text lengths.
    double estimatedHeight(int chunk, int width, double textScale) const;
    /// The chunk's documents and pictures (`segments`) with their check boxes (`checkBoxes`).
    MarkdownViewRender buildChunk(int chunk, const MarkdownViewColors& colors) const;

    struct Data;

private:
    std::unique_ptr<Data> d;
};

/// Parses `content` (header split off with `parseMarkdownFrontmatter`, body prepared with
/// `normalizeMarkdownBlocksForDisplay`) with md4c (tables, strike-through, task lists, permissive
/// autolinks, no raw HTML) and builds the documents through text cursors; the note's text never
/// reaches an HTML parser. Sizes follow `colors.textScale`.
MarkdownViewRender renderMarkdownView(const QString& content, const MarkdownViewColors& colors);

/// Gives a document of `renderMarkdownView` (built without a text layout, which would lay it out
/// after every insertion) its layout at `width`, with the check boxes drawn; afterwards only sets the
/// width. Call it before the document is shown or measured.
void layOutMarkdownDocument(QTextDocument* document, qreal width);

/// The text object type of a drawn check box, and the format properties of its item.
inline constexpr int kMarkdownCheckBoxObjectType = 0x1000 + 71; // QTextFormat::UserObject + 71
inline constexpr int kMarkdownCheckBoxIndexProperty = 0x100000 + 71;
inline constexpr int kMarkdownCheckBoxCheckedProperty = 0x100000 + 72;
/// Logical size of a drawn check box.
inline constexpr double kMarkdownCheckBoxSize = 16.0;

/// Properties of a quote's frame: its level (1 for a quote outside any other), and the colour and
/// width of its bar (`paintMarkdownQuoteBars` draws it).
inline constexpr int kMarkdownQuoteLevelProperty = 0x100000 + 73;
inline constexpr int kMarkdownQuoteBarColorProperty = 0x100000 + 74;
inline constexpr int kMarkdownQuoteBarWidthProperty = 0x100000 + 75;

/// How deep quotes and lists are drawn inside one another (counted together): a few levels more
/// than any written note holds. What is nested deeper is shown at that depth, every word of it
/// (a list item there on a line of its own, a task item's box as "[ ]" or "[x]"); the text itself
/// is never changed. Drawing thousands of levels would take the window minutes.
inline constexpr int kMarkdownMaxDrawnNesting = 8;

/// Draws the bar of every quote of `document` (laid out by `layOutMarkdownDocument`) that reaches
/// into `clip` (document coordinates) down its frame's left edge: one bar per level.
void paintMarkdownQuoteBars(QPainter* painter, QTextDocument* document, const QRectF& clip);

/// Boolean properties of a document holding a piece of a long table: whether another piece stands
/// above it and below it (the widget showing it then has no padding on that side).
inline constexpr char kMarkdownTablePieceAboveProperty[] = "kvTablePieceAbove";
inline constexpr char kMarkdownTablePieceBelowProperty[] = "kvTablePieceBelow";
/// Integer property of such a document: the row of the whole table its first row is (the head row
/// is row 0), so that a row clicked in a piece can be found in the note's text.
inline constexpr char kMarkdownTablePieceFirstRowProperty[] = "kvTablePieceFirstRow";

/// The prefix of the anchors of rendered links.
inline const QString kMarkdownLinkAnchorPrefix = QStringLiteral("kvlink:");
/// The prefix of the anchors of check boxes ("kvtask:" + the box's index).
inline const QString kMarkdownTaskAnchorPrefix = QStringLiteral("kvtask:");

} // namespace kv
