#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace kv {

/// The kinds of block a note's body is made of, in this order.
enum class PellumBlockType {
    frontmatter,  ///< the note header, verbatim from the opening through the closing fence
    paragraph,    ///< one line of ordinary text
    h1,           ///< heading level 1
    h2,           ///< heading level 2
    h3,           ///< heading level 3, also levels 4 to 6 of the source
    todo,         ///< a task item with a check box
    bulletList,   ///< a bullet item
    numberedList, ///< a numbered item; its number is computed from its neighbours, never stored
    quote,        ///< one quoted line
    codeBlock,    ///< a fenced code block; `text` is the code without the fences
    image,        ///< an image alone on its line
    divider,      ///< a horizontal rule
    raw,          ///< written back unchanged: a table, or a one-line HTML comment
};

/// One block of the block editor: an immutable value. `id` is unique within the run and never
/// written to the note.
class PellumBlock {
public:
    /// The fields `copyWith` may change; a field left unset keeps its value. `language` and
    /// `imageUrl` are not among them: they are always carried over.
    struct Changes {
        std::optional<QString> id{};
        std::optional<PellumBlockType> type{};
        std::optional<QString> text{};
        std::optional<bool> checked{};
        std::optional<int> indent{};
        std::optional<QString> imageAlt{};
    };

    PellumBlock(QString id, PellumBlockType type, QString text = {}, bool checked = false, int indent = 0,
                QString language = {}, QString imageUrl = {}, QString imageAlt = {});

    static PellumBlock paragraph(const QString& text);
    static PellumBlock image(const QString& imageAlt, const QString& imageUrl);
    static PellumBlock divider();

    /// "blk_" and the next value of a process-wide counter (1, 2, …), safe from any thread.
    static QString nextId();

    const QString& id() const { return m_id; }
    PellumBlockType type() const { return m_type; }
    /// The content without markdown markers; the verbatim lines for `frontmatter` and `raw`.
    const QString& text() const { return m_text; }
    bool checked() const { return m_checked; }
    /// Nesting level of list items and quotes; kept as given, clamped to `maxIndent` when written.
    int indent() const { return m_indent; }
    /// The info string after a code block's opening fence.
    const QString& language() const { return m_language; }
    const QString& imageUrl() const { return m_imageUrl; }
    const QString& imageAlt() const { return m_imageAlt; }

    PellumBlock copyWith(const Changes& changes) const;

    /// Todo, bullet and numbered items and quotes nest.
    bool supportsIndent() const;
    /// The deepest nesting a note reads back for this kind: 4 for list items, 3 for quotes
    /// (deeper ones would be indented code when read), 0 for the rest.
    static int maxIndentFor(PellumBlockType type);
    int maxIndent() const { return maxIndentFor(m_type); }
    /// Every kind but images and dividers has text the user edits.
    bool isTextEditable() const;

    friend bool operator==(const PellumBlock&, const PellumBlock&) = default;

private:
    QString m_id;
    PellumBlockType m_type;
    QString m_text;
    bool m_checked;
    int m_indent;
    QString m_language;
    QString m_imageUrl;
    QString m_imageAlt;
};

size_t qHash(const PellumBlock& block, size_t seed = 0) noexcept;

} // namespace kv
