#pragma once

#include "models/text_editing_value.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace kv {

/// The look of one run of the source-mode editor: the field's base style changed in some of
/// these. Sizes are logical pixels; line height is a factor of the size.
struct MarkdownRunStyle {
    std::optional<QColor> color;
    std::optional<int> weight; ///< CSS weight, 100..900
    bool italic = false;
    bool monospace = false;
    std::optional<double> fontSize;
    std::optional<QColor> background;
    bool underline = false;
    bool lineThrough = false;
    std::optional<double> lineHeight;

    friend bool operator==(const MarkdownRunStyle&, const MarkdownRunStyle&) = default;
};

/// A piece of the text with its style. The runs of a text, put together, are the text.
struct MarkdownRun {
    QString text;
    MarkdownRunStyle style;
    friend bool operator==(const MarkdownRun&, const MarkdownRun&) = default;
};

/// What the field draws: the base style and, below it, the runs of the text (none for an empty
/// text).
struct MarkdownTextSpan {
    MarkdownRunStyle style;
    QList<MarkdownRun> children;
};

/// The colours of the source-mode highlighting, light or dark.
struct MarkdownHighlightPalette {
    QColor muted, accent, listMarker, codeText, codeBackground, headerKey, secondary, headingText, doneText,
        doneBox, imageDescription;
    static MarkdownHighlightPalette forTheme(bool dark);
};

/// How a line is read, as the document walk decides it.
enum class MarkdownLineRole {
    body,        ///< classified by its own text
    headerFence, ///< the first or closing line of the header
    headerLine,  ///< a line between them
    fence,       ///< a "```" or "~~~" line
    code,        ///< a line inside a fence
};

/// The controller of the source-mode editor: it holds the field's editing value and turns the
/// text into styled runs that show the markdown syntax without changing a character.
class PellumMarkdownEditingController : public QObject {
    Q_OBJECT
public:
    explicit PellumMarkdownEditingController(QObject* parent = nullptr) : QObject(parent) {}

    const TextEditingValue& value() const { return m_value; }
    void setValue(const TextEditingValue& value);
    QString text() const { return m_value.text; }
    void setText(const QString& text);

    /// The runs of the current value for the field: one empty run for an empty text, else the
    /// document's runs under the base style, with the composing range underlined when
    /// `withComposing` and the value composes a non-empty range.
    MarkdownTextSpan buildTextSpan(bool dark, const MarkdownRunStyle& base, bool withComposing) const;

    /// The base style the raw editor passes: 15.5, line height 1.65.
    static MarkdownRunStyle defaultBaseStyle();
    /// The runs of a whole text, line by line (header, fences, line kinds, inline spans).
    static QList<MarkdownRun> buildDocumentSpans(const QString& text, const MarkdownRunStyle& base,
                                                 bool dark);
    /// The runs of one line (without its line break) read in `role`.
    static QList<MarkdownRun> buildLineSpans(const QString& line, MarkdownLineRole role,
                                             const MarkdownRunStyle& base, bool dark);
    /// Inline code, images, links, bold, strike-through and italic inside `text`.
    static QList<MarkdownRun> buildInlineSpans(const QString& text, const MarkdownRunStyle& content,
                                               const MarkdownRunStyle& marker, const QColor& accent,
                                               const QColor& codeColor, const QColor& codeBackground);
    /// `runs` with [start, end) underlined (other decorations kept), runs split at its edges.
    static QList<MarkdownRun> applyComposingUnderline(const QList<MarkdownRun>& runs, qsizetype start,
                                                      qsizetype end);

    /// Whether a line, trimmed, closes (or opens) a header.
    static bool isHeaderFence(const QString& line, bool closing);
    /// Whether a line opens or closes a fenced code block.
    static bool isFenceLine(const QString& line);

signals:
    void changed();

private:
    TextEditingValue m_value;
};

} // namespace kv
