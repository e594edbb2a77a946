#pragma once

#include "core/app_strings.h"
#include "models/pellum_block.h"
#include "models/text_editing_value.h"
#include "platform/provider_container.h"
#include "plugins/markdown/core/pellum_block_commands.h"
#include "utils/pellum_block_codec.h"
#include "utils/pellum_markdown_text_ops.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

/// An observable flag: a value and a `changed` signal.
using BoolNotifier = ValueNotifier<bool>;

/// A note's blocks parsed ahead of the editor (a long note is parsed off the window's thread),
/// with the parse's record; `source.text` is the text they were parsed from.
struct PellumParsedNote {
    QList<PellumBlock> blocks;
    PellumBlockSource source;
};

/// The block editor's parameters, as its host passes them on each render.
struct PellumBlockEditor {
    QString markdown;                 ///< the open note's content
    /// `markdown` parsed ahead, or none (the editor parses it). Taken by the next reload.
    std::shared_ptr<PellumParsedNote> parsed;
    std::optional<QString> vaultPath; ///< the notes root; image rows resolve links against it
    AppStrings strings;
    bool compact = false; ///< narrow layout (rows only)
    /// Asset id → image bytes, or none; only image rows use it.
    std::function<QCoro::Task<std::optional<QByteArray>>(const QString&)> assetLoader;
    /// The host's container: image rows fetch web pictures with its client (none: the tile).
    ProviderContainer* container = nullptr;
    std::function<void(const QString&)> onChanged;          ///< the whole markdown after every change
    std::function<void(PellumInsertAction)> onInsertAction; ///< slash and insert-below choices
    std::function<void(const QString&)> onSendToAi;         ///< markdown of the selected blocks
    BoolNotifier* canUndo = nullptr; ///< the host's flags (not owned); none: the editor's own serve
    BoolNotifier* canRedo = nullptr;
};

/// One key press as the block fields report it: the key, its modifiers, whether it is a repeat
/// (or a release, which is never handled), and the field's value at that moment.
struct PellumKeyEvent {
    enum class Phase { down, repeat, up };
    int key = 0; ///< a Qt::Key
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    Phase phase = Phase::down;
    bool keypad = false; ///< from the numeric keypad (its Enter splits like Return)
    std::optional<TextEditingValue> value;
};

/// The editor's document, history, focus, selection and slash-menu state, without widgets. The
/// screen renders it (re-rendering on `renderRequested`), reports focus, key presses and text
/// changes of the block fields, and reads the controllers back.
class PellumBlockEditorState : public QObject {
    Q_OBJECT
public:
    struct HistorySnapshot {
        QList<PellumBlock> blocks;
        std::optional<QString> focusedBlockId;
    };
    enum class KeyResult { handled, ignored };

    explicit PellumBlockEditorState(QObject* parent = nullptr);
    ~PellumBlockEditorState() override;

    /// Starts the editor with its first parameters (parses the note; emits nothing).
    void start(PellumBlockEditor widget);
    /// New parameters from the host: a markdown that is neither the previous one nor the editor's
    /// own last emission reloads the editor.
    void update(PellumBlockEditor widget);
    /// New parameters from a host that knows which note they show. Another note (`sameNote`
    /// false) always reloads the editor, even when its text equals the one before. The same note
    /// with a text the editor did not write (a tool's write, another program's change, typing
    /// joined with either) takes it in place: blocks left as they were keep their ids, so the
    /// block being typed in keeps its field, caret and keyboard focus.
    void showNote(PellumBlockEditor widget, bool sameNote);
    /// The view is gone: deferred work is dropped, resources released.
    void dispose();
    bool isMounted() const { return m_mounted; }
    const PellumBlockEditor& widget() const { return m_widget; }

    // --- host commands ---
    void undo();
    void redo();
    void insertImageBlock(const QString& alt, const QString& url);
    void insertDividerBlock();
    void insertMarkdownSnippet(const QString& markdown, bool topFrontmatter = false);
    void applyInlineStyle(const QString& placeholder, const QString& prefix, const QString& suffix);
    void convertFocusedBlock(MarkdownBlockKind kind);
    MarkdownBlockKind focusedLegacyKind() const;
    void indentFocusedBlock(bool outdent);
    void focusFirstBlock();

    // --- state read by the rendering and tests ---
    const QList<PellumBlock>& blocks() const { return m_blocks; }
    const std::optional<QString>& focusedBlockId() const { return m_focusedBlockId; }
    const std::optional<QString>& hoveredBlockId() const { return m_hoveredBlockId; }
    void setHoveredBlockId(const std::optional<QString>& id) { m_hoveredBlockId = id; }
    const QList<QString>& selectedBlockIds() const { return m_selectedBlockIds; }
    bool isSelectionMode() const { return !m_selectedBlockIds.isEmpty(); }
    const QString& lastEmittedMarkdown() const { return m_lastEmittedMarkdown; }
    const QList<HistorySnapshot>& undoStack() const { return m_undoStack; }
    const QList<HistorySnapshot>& redoStack() const { return m_redoStack; }
    BoolNotifier& ownCanUndo() { return m_ownCanUndo; }
    BoolNotifier& ownCanRedo() { return m_ownCanRedo; }
    const std::optional<SlashCommandMatch>& slashMatch() const { return m_slashMatch; }
    const std::optional<QString>& slashBlockId() const { return m_slashBlockId; }
    int slashHighlightedIndex() const { return m_slashHighlightedIndex; }
    std::optional<qsizetype> dismissedSlashStart() const { return m_dismissedSlashStart; }
    bool isSlashMenuOpen() const { return m_slashMatch && m_slashBlockId; }
    /// The commands matching the open menu's query (empty when closed).
    QList<PellumBlockCommandItem> slashItems() const;
    /// The id of the block whose field holds the keyboard focus, if any.
    const std::optional<QString>& primaryFocusId() const { return m_primaryFocus; }

    // --- controllers and focus nodes ---
    bool hasController(const QString& id) const { return m_controllers.contains(id); }
    bool hasFocusNode(const QString& id) const { return m_focusNodes.contains(id); }
    qsizetype controllerCount() const { return m_controllers.size(); }
    TextEditingValue controllerValue(const QString& id) const { return m_controllers.value(id); }
    /// The field of block `id` shows `value` (written by the field as the user edits; runs no rule).
    void setControllerValue(const QString& id, const TextEditingValue& value);
    /// The field of block `id` gained or lost the keyboard focus.
    void setBlockFocus(const QString& id, bool focused);
    /// The user changed the field of block `index` to `value`: stores it and runs the text rules.
    void editBlock(int index, const TextEditingValue& value);

    // --- core operations ---
    void emitChange();
    void pushUndoSnapshot();
    void syncHistoryNotifiers();
    int focusedIndex() const;
    void focusBlock(const QString& id, std::optional<qsizetype> offset = std::nullopt);
    /// The person has put the keyboard on a control outside the editor: a block that was about to
    /// take it (`focusRequested` waits for the next frame) leaves it there.
    void dropPendingFocus() { ++m_focusSerial; }
    TextEditingValue& controllerFor(const PellumBlock& block);
    void focusNodeFor(const QString& id);

    // --- keyboard, text input and block operations ---
    KeyResult handleBlockKeyEvent(const QString& id, const PellumKeyEvent& event);
    void splitBlockAt(int index, qsizetype start, qsizetype end);
    KeyResult handleBackspaceAtStart(int index);
    void onBlockTextChanged(int index, const QString& text);
    void handleCanvasTailTap();
    /// The caret leaves block `index` downwards: to the start of the paragraph right below it, or
    /// of a new empty paragraph put there (one undo step).
    void leaveBlockDownwards(int index);
    /// The caret on an empty paragraph right below (`below`) or above block `index`: the empty
    /// paragraph already there, else a new one (one undo step). For a click beside a block whose
    /// text is not what it shows (a table), where typed words would be hidden.
    void openParagraphBeside(int index, bool below);
    /// The caret on a new empty paragraph under the last block, for adding to what is written (an
    /// empty paragraph already last takes it).
    void openParagraphAtEnd();
    void reorderBlock(int oldIndex, int newIndex);
    void deleteBlockAt(int index);
    /// Flips the tick of to-do `id` as one undo step; the focus stays where it is.
    void toggleTodoChecked(const QString& id);
    /// No block is focused any more (a raw block's "Done"): it returns to its rendered form.
    void clearFocusedBlock();
    /// Inserts `block` directly below block `index` as one undo step and focuses it, caret at 0.
    void insertBlockBelow(int index, const PellumBlock& block);
    /// Block `id` becomes the focused block without moving the keyboard focus (menus that act on
    /// "the focused block" through the host).
    void markFocusedBlock(const QString& id);
    /// The header card's edit: block `id` takes `text` as one undo step; an equal text does nothing.
    void replaceHeaderText(const QString& id, const QString& text);
    /// Image block `id` takes `caption`, trimmed, as its caption as one undo step (an empty one
    /// hides the caption line).
    void setImageCaption(const QString& id, const QString& caption);
    void moveBlockRelative(int index, int delta);
    void duplicateBlockAt(int index);
    void toggleBlockSelected(const QString& id);
    void selectAllBlocks();
    void clearBlockSelection();
    QString serializeSelectedBlocks() const;
    void copySelectedBlocks();
    void deleteSelectedBlocks();
    void sendSelectedBlocksToAi();

    // --- slash menu ---
    KeyResult handleSlashKey(const PellumKeyEvent& event);
    void executeSlashSelection(const QString& id, PellumInsertAction action);
    void dismissSlashMenu();

signals:
    /// The document, focus, selection or slash state changed: the view re-renders.
    void renderRequested();
    /// A floating snack bar for the screen's messenger (text, display time in ms).
    void snackBarRequested(const QString& text, int durationMs);
    /// After the next frame: the field of `id` takes the keyboard focus.
    void focusRequested(const QString& id);

private:
    /// The blocks of `text`: those parsed ahead when the parameters hold them for this text, else
    /// parsed now.
    QList<PellumBlock> parseNote(const QString& text, PellumBlockSource* source);

    void replaceFromExternalMarkdown(const QString& text);
    void mergeFromExternalMarkdown(const QString& text);
    void disposeUnusedBlockResources(const QSet<QString>& keep);
    void restoreSnapshot(const HistorySnapshot& snapshot);
    void render() { emit renderRequested(); }
    void afterNextFrame(std::function<void()> fn);
    int indexOf(const QString& id) const;
    void insertBlockReplacingBlank(const PellumBlock& block);
    void updateSlashState(const QString& id);
    void closeSlashMenu();
    bool focusNodeHasFocus(const QString& id) const { return m_primaryFocus == id; }
    void requestFocus(const QString& id);
    BoolNotifier& undoFlag() { return m_widget.canUndo ? *m_widget.canUndo : m_ownCanUndo; }
    BoolNotifier& redoFlag() { return m_widget.canRedo ? *m_widget.canRedo : m_ownCanRedo; }

    PellumBlockEditor m_widget;
    bool m_mounted = false;

    QList<PellumBlock> m_blocks;
    /// Where the blocks of the note as read came from: what is not edited is written back as read.
    PellumBlockSource m_source;
    std::optional<QString> m_focusedBlockId;
    std::optional<QString> m_hoveredBlockId;
    QList<QString> m_selectedBlockIds; ///< insertion order
    QString m_lastEmittedMarkdown;
    QHash<QString, TextEditingValue> m_controllers;
    QSet<QString> m_focusNodes;
    QList<HistorySnapshot> m_undoStack;
    QList<HistorySnapshot> m_redoStack;
    BoolNotifier m_ownCanUndo{false};
    BoolNotifier m_ownCanRedo{false};
    std::optional<SlashCommandMatch> m_slashMatch;
    std::optional<QString> m_slashBlockId;
    int m_slashHighlightedIndex = 0;
    std::optional<qsizetype> m_dismissedSlashStart;

    std::optional<QString> m_primaryFocus;
    quint64 m_focusSerial = 0; ///< moves on with `dropPendingFocus`
};

} // namespace kv
