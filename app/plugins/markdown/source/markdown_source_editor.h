#pragma once

#include "core/app_strings.h"
#include "plugins/markdown/core/pellum_block_commands.h"
#include "plugins/markdown/source/markdown_source_slash.h"
#include "utils/pellum_markdown_text_ops.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QPlainTextEdit;
class QTextDocument;
class QHBoxLayout;
class QKeyEvent;
class QTimer;

namespace kv {

class MarkdownSourceField;
class PellumMarkdownHighlighter;
class PellumSlashMenuCard;
class PellumEditorToolbar;

/// The source mode of the note editor: the raw markdown field with its highlighting, the slash
/// menu, list continuation on Enter, Tab indentation, and the formatting toolbar under it. It
/// keeps the raw text, its undo history, the previous editing value and the slash-menu state; the
/// host loads texts into it and takes every edit from `bodyEdited`.
class MarkdownSourceEditor : public QWidget {
    Q_OBJECT
public:
    /// Where the caret goes when a text is loaded.
    enum class CaretOnLoad {
        start,  ///< offset 0 (a note just opened)
        follow, ///< where the text around the caret went (the same note, changed elsewhere)
    };

    static constexpr double kTextPx = 15.5;
    static constexpr double kLineHeight = 1.65;
    static constexpr int kMaxColumnWidth = 780;
    static constexpr int kSlashCardGap = 8;
    /// From this length on, a loaded text is styled around the caret first and the rest a slice at
    /// a time while the UI thread is idle.
    static constexpr qsizetype kStyleInSlicesFrom = 40'000;
    /// From this length on, a loaded text goes into the field a piece at a time over several turns
    /// of the event loop (taking it whole would hold the window for as long as the field needs to
    /// take it in); the first piece is about this long.
    static constexpr qsizetype kFillInPiecesFrom = 256'000;
    static constexpr qsizetype kFillPiece = 96'000;

    explicit MarkdownSourceEditor(QWidget* parent = nullptr);
    ~MarkdownSourceEditor() override;

    void setStrings(const AppStrings& strings);
    const AppStrings& strings() const { return m_strings; }
    void setDark(bool dark);
    bool isDark() const { return m_dark; }
    /// The layout: compact (narrow window) or wide, and whether an on-screen keyboard is shown.
    void setLayoutFlags(bool compact, bool keyboardVisible);
    bool isCompact() const { return m_compact; }
    bool isKeyboardVisible() const { return m_keyboardVisible; }
    /// A widget placed between the text and the toolbar with the text's width rules (the host
    /// shows and hides it); null removes it. The editor takes ownership.
    void setAttachmentStrip(QWidget* strip);
    QWidget* attachmentStrip() const { return m_strip; }

    /// The whole text, also while the field is still taking it in (see `isFilling`).
    QString text() const;
    /// The field's value over the whole text.
    TextEditingValue value() const;
    /// The value of the text as last handled (for list continuation).
    const TextEditingValue& lastBodyValue() const { return m_lastBodyValue; }

    /// Shows a text that did not come from this editor. Nothing happens when it is the text last
    /// loaded or handed out. Otherwise the caret goes where `caret` says, the slash menu closes, the
    /// previous value follows and the undo history starts afresh (an undo across the load would
    /// write the old text back). Emits nothing.
    void loadText(const QString& text, CaretOnLoad caret = CaretOnLoad::follow);
    /// Closes the slash menu (and forgets a dismissed "/").
    void resetSlashMenu();

    /// Puts `value` into the field as one undoable edit, then hands its text over (`bodyEdited`).
    void applyBodyEdit(const TextEditingValue& value);
    void toggleInlineStyle(const QString& placeholder, const QString& prefix, const QString& suffix);
    void convertCurrentLine(MarkdownBlockKind kind);
    void indentCurrentLine(bool outdent);
    /// The kind of the caret's line (of the text's end while the field has no valid selection).
    MarkdownBlockKind currentLineKind() const;
    void undo();
    void redo();
    /// The field's document, whose undo stack is the editor's undo history.
    QTextDocument* undoDocument() const;

    /// A long text is still going into the field. The field holds its start, and what is typed
    /// there lands where it is typed; `text` and every text handed out are the whole text. Edits
    /// made meanwhile cannot be undone (the history starts when the whole text is in).
    bool isFilling() const { return m_fillAt >= 0; }
    /// Puts the rest of a text that is still going into the field in at once.
    void finishFilling();

    /// Lines of a long text are still being styled in the background.
    bool isStylingInSlices() const { return m_styleNext >= 0; }

    const SourceSlashState& slashState() const { return m_slash; }
    std::optional<SlashCommandMatch> slashMatch() const { return m_slash.match; }
    int slashHighlightIndex() const { return m_slash.highlightIndex; }
    std::optional<qsizetype> dismissedSlashStart() const { return m_slash.dismissedStart; }
    /// The rows the menu shows for the current match (none while it is closed).
    QList<PellumBlockCommandItem> slashRows() const;

    QPlainTextEdit* field() const;
    PellumEditorToolbar* toolbar() const { return m_toolbar; }
    PellumSlashMenuCard* slashCard() const { return m_card; }
    void focusField();

signals:
    /// The text changed by an edit made here (typing, list continuation, commands, undo).
    void bodyEdited(const QString& text);
    /// An insert action chosen in the slash menu (with the match it replaces) or on the toolbar.
    void insertActionRequested(kv::PellumInsertAction action,
                               std::optional<kv::SlashCommandMatch> replaceSlash);
    void turnIntoRequested();
    void insertBlockRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void handleTyping();
    void handleControllerChanged();
    bool handleBodyKey(QKeyEvent* event);
    void writeValue(const TextEditingValue& value, bool joinPrevious);
    void setSlashState(const SourceSlashState& state);
    void placeSlashCard();
    void rebuildToolbar();
    void applyWidthRules();
    void applyColors();
    std::optional<SlashCommandMatch> detectAtCaret() const;
    /// Runs `restyle` (which restyles or replaces the text, `length` long afterwards) and styles
    /// the lines: all at once for a short text, else the lines in view now and the rest in slices.
    void restyle(const std::function<void()>& restyle, qsizetype length);
    void styleLines(int first, int last);
    void styleNextSlice();
    /// The text after the part in the field (empty unless filling).
    QStringView restToFill() const;
    void fillNextPiece();
    void appendToField(qsizetype end);
    void stopFilling();

    AppStrings m_strings = AppStrings::chinese();
    bool m_dark = false;
    bool m_compact = false;
    bool m_keyboardVisible = false;

    MarkdownSourceField* m_field = nullptr;
    PellumMarkdownHighlighter* m_highlighter = nullptr;
    QWidget* m_area = nullptr;
    QHBoxLayout* m_areaRow = nullptr;
    QHBoxLayout* m_stripRow = nullptr;
    QHBoxLayout* m_toolbarRow = nullptr;
    QWidget* m_stripHost = nullptr;
    QPointer<QWidget> m_strip;
    PellumSlashMenuCard* m_card = nullptr;
    PellumEditorToolbar* m_toolbar = nullptr;

    TextEditingValue m_lastBodyValue;
    QString m_syncedText; ///< the text last loaded or handed out, as the store holds it
    SourceSlashState m_slash;
    QList<PellumBlockCommandItem> m_commands;
    bool m_writing = false;
    bool m_restyling = false; ///< the highlighter is styling lines: no text changes
    QTimer* m_styleTimer = nullptr;
    int m_styleNext = -1; ///< the next line the slices style, -1 when all are styled
    int m_scaledPx = 0;
    QTimer* m_fillTimer = nullptr;
    QString m_fillText;      ///< the text going into the field, line ends made "\n"
    qsizetype m_fillAt = -1; ///< where in `m_fillText` the next piece starts; -1 when not filling
    qsizetype m_fillPiece = kFillPiece;
};

} // namespace kv
