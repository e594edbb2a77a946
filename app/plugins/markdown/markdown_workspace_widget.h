#pragma once

#include "core/app_strings.h"
#include "plugins/markdown/core/markdown_workspace_rules.h"
#include "plugins/markdown/core/pellum_block_commands.h"
#include "plugins/markdown/pellum_editor_toolbar.h"
#include "providers/markdown_provider.h"
#include "utils/pellum_markdown_text_ops.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace kv {

class EditorAttachedImagesStrip;
class KalmoMarkdownView;
class MarkdownHomeView;
class MarkdownSourceEditor;
class MarkdownTitleLabel;
class PellumBlockEditorState;
class PellumBlockEditorView;
struct PellumBlockEditor;
class PellumEditorToolbar;
class ProviderContainer;
template <class V> class ValueNotifier;

/// The raw-text body of source mode.
using MarkdownSourceBody = MarkdownSourceEditor;

/// The notes editor pane: a header (home, the note's file name editable in place, the mode control,
/// share and export), the open note in edit (blocks), read (rendered) or source (raw text) mode,
/// and a status bar with word and character counts and the reading time. It follows the notes
/// store and hands every change of text or name back to it; it keeps no note data of its own.
/// While no note is open the notes home stands in its place.
class MarkdownWorkspaceWidget : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownWorkspaceWidget(ProviderContainer& container, QWidget* parent = nullptr);
    ~MarkdownWorkspaceWidget() override;

    // --- read by tests and the screenshots
    MarkdownEditorMode effectiveMode() const { return markdown_workspace::effectiveMode(m_mode); }
    bool isEditingTitle() const { return m_isEditingTitle; }
    bool isCompact() const { return m_compact; }
    bool keyboardVisible() const { return false; }
    PellumBlockEditorState* blockEditorState() const { return m_blockState.get(); }
    PellumBlockEditorView* blockEditorView() const { return m_blockView; }
    PellumEditorToolbar* blockToolbar() const { return m_blockToolbar; }
    MarkdownSourceBody* sourceBody() const { return m_source; }
    KalmoMarkdownView* markdownView() const { return m_readView; }
    EditorAttachedImagesStrip* imagesStrip() const { return m_strip; }
    QString shownTitle() const;
    /// The raw-text editor, made when missing (insert actions edit through it outside block editing).
    MarkdownSourceBody* ensureSourceEditor() {
        ensureSourceBody();
        return m_source;
    }

    /// The note `path` was opened by an import (from the navigator or the home): the keyboard
    /// goes into its body once the pane shows it, back in this window when a file dialog left no
    /// window of the program active.
    void enterImportedNote(const QString& path);

    // --- the pane's operations
    void _toggleReadEditMode();
    void _toggleSourceMode();
    void _startInlineTitleEdit(const NoteFile& file, bool switchToEditMode = false, bool fromBuild = false);
    QCoro::Task<> _commitTitleEdit(bool refocusBody);
    void _cancelTitleEdit();
    /// Opens the name field of `file` again holding `typed` (a name that was refused).
    void reopenTitleEdit(const NoteFile& file, const QString& typed);
    void _handleTitleFocusChange();
    void _flushPendingTitleRenameForPreviousFile(const std::optional<NoteFile>& current);
    bool _isBlockEditActive() const;
    void _toggleInlineFormat(const QString& placeholder, const QString& prefix, const QString& suffix);
    void _convertCurrentLine(MarkdownBlockKind kind);
    QCoro::Task<> _openTurnIntoSheet();
    QCoro::Task<> _openInsertBlockSheet();
    /// Every insert action of the pane (block editor, slash menu, toolbar, insert sheet) ends here.
    /// With `replaceSlash` the typed "/" and its query leave the raw text first.
    void _executeInsertAction(PellumInsertAction action, std::optional<SlashCommandMatch> replaceSlash = {});
    /// The blocks the user selected go to the AI: clipboard, a notice, the AI sheet.
    void _sendToAi(const QString& markdown);
    /// A checkbox of the read view was tapped.
    void _toggleTodoFromView(int index);

signals:
    /// An insert action reached the pane (see `_executeInsertAction`).
    void insertActionRequested(kv::PellumInsertAction action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    /// Closing the window (quitting) with text that could not be saved asks first, as leaving
    /// the note does; the window closes once the text is saved again or discarded.
    bool guardWindowClose(QEvent* event);
    QCoro::Task<> askBeforeClosingWindow();
    void build();
    /// The page of an open note (header, bodies, status bar), made when the first note opens.
    void ensureNotePage();
    void buildNotePage();
    void placeNotePageInTabOrder();
    void buildHeader(QWidget* header);
    void buildStatusBar(QWidget* bar);
    void applyMode();
    void applyLayout();
    void refreshHeader();
    void refreshStatus();
    void showStatusCounts(int words, qsizetype chars);
    void refreshTexts();
    void refreshPageTexts();
    void paintReadEmptyIcon();
    /// The block toolbar's texts and callbacks for the pane's language and width.
    PellumEditorToolbar::Params toolbarParams();
    void refreshEditBody(bool newNote);
    /// The open note's text changed: an edit of the body shown needs only the status line.
    void onDocumentChanged();
    /// Shows what the document reports about its file (a conflict copy, a deletion outside).
    void installDocumentMessages();
    void refreshReadBody();
    void refreshSourceBody(bool newNote);
    void refreshImagesStrip();
    void createBlockEditor();
    /// Makes the editor's state and view for `p` (the first editor of the pane, or after one went).
    void mountBlockEditor(PellumBlockEditor p);
    /// A long note is parsed off the window's thread: meanwhile the edit page says it is opening
    /// and takes no typing; the editor comes when the parse is done (unless the note, its text or
    /// the mode changed before).
    void parseBlocksAside(PellumBlockEditor p);
    void showOpeningNote(bool shown);
    void destroyBlockEditor();
    void ensureSourceBody();
    void setMode(MarkdownEditorMode mode);
    void dropFocus();
    /// The keyboard was in the home when the note `path` took its place: it goes on into the
    /// note's body (today's daily note at its end, where the day's writing goes; other notes as
    /// Tab enters the editor).
    void enterBodyFromHome(const QString& path);
    /// The keyboard goes into the open note's body: the block editor where its caret was (with
    /// `atEnd`, in a paragraph at the note's end), the source field, or the pane in read mode.
    void focusNoteBody(bool atEnd);
    /// After the unsaved-note question, whatever closed it: the keyboard goes back to `focused`
    /// when it was outside the pane, else into the note's body.
    void returnKeyboardAfterQuestion(const QPointer<QWidget>& focused);
    void showTitleEditor(bool shown);
    /// A press of the mode control: held, it switches to or from source mode; let go over the
    /// control before that (a click), it taps.
    void onModePressed();
    void onModeReleased();
    void onModeClicked();
    bool isDark() const;
    AppStrings strings() const;
    MarkdownNotifier& store() const;
    void showSnack(const QString& text, int ms);
    QCoro::Task<> homePressed();
    void ensureHomeView();
    QCoro::Task<> exportPressed();

    ProviderContainer& m_container;
    QPointer<QWidget> m_watchedWindow;
    bool m_askingBeforeClose = false;
    bool m_closingAfterQuestion = false;

    // state of the pane
    std::optional<QString> m_lastFilePath;
    std::optional<MarkdownEditorMode> m_mode;
    bool m_isEditingTitle = false;
    bool m_isCommittingTitle = false;
    bool m_bodyTakesTitleFocus = false; ///< a committed name field waits for the body to take the keyboard
    std::optional<NoteFile> m_titleEditFile;
    std::optional<QString> m_pendingTitleDisplayName;
    int m_handledTitleFocusRequestId = 0;
    bool m_compact = false;
    bool m_sourceNeedsStart = true;
    QString m_readShownContent;
    bool m_readShown = false;
    /// Set while the mode is switched with the keyboard in the pane: the new body takes it.
    bool m_modeSwitchTakesKeys = false;
    // Another note was opened: read mode starts it at its top, not at the last note's offset.
    bool m_readScrollToTop = false;
    struct EditorInputs {
        QString vaultPath;
        bool zh = false;
        bool compact = false;
    };
    std::optional<EditorInputs> m_editorInputs;
    struct ToolbarInputs {
        bool zh = false;
        bool docked = false;
        bool operator==(const ToolbarInputs&) const = default;
    };
    /// What the block toolbar was last made for.
    std::optional<ToolbarInputs> m_toolbarInputs;
    /// The document's load generation the body shown was given; edits keep it, replacements raise it.
    quint64 m_shownGeneration = 0;
    /// Which opening of a note the pane and the block editor show (the document's note serial): a
    /// note is told from another by it, not by its path, which a rename changes and a new note
    /// may take over.
    quint64 m_shownNote = 0;
    quint64 m_editorNote = 0;
    /// Raised by every parse started off the window's thread and by every editor made or dropped:
    /// a parse finished after that is not shown.
    quint64 m_parseSerial = 0;
    /// Where the keyboard goes once a note being parsed has its editor (`focusNoteBody`'s
    /// `atEnd`), when it was sent into the body meanwhile.
    std::optional<bool> m_bodyEntryWaiting;
    /// The keyboard was in the editor of the note shown before: the new editor holds it (no caret).
    bool m_keysWaitForEditor = false;
    /// Raised by every word count, so that a count made off the window's thread shows only when
    /// no later one began.
    quint64 m_statusSerial = 0;
    /// What of the store's state the pane shows, to tell a change of it from one of the tree.
    struct StoreView {
        std::optional<NoteFile> activeFile;
        std::optional<QString> vaultPath;
        std::optional<QString> pendingTitleFocusPath;
        int titleFocusRequestId = 0;
        bool operator==(const StoreView&) const = default;
    };
    std::optional<StoreView> m_storeView;
    /// The word count follows typing a moment later, not on every key.
    QTimer* m_statusTimer = nullptr;
    bool m_longPressFired = false;

    // widgets
    QStackedWidget* m_root = nullptr;
    QWidget* m_homePage = nullptr;
    /// The notes home while no note is open.
    QPointer<MarkdownHomeView> m_homeView;
    QWidget* m_notePage = nullptr;
    QVBoxLayout* m_noteLayout = nullptr;
    QToolButton* m_homeButton = nullptr;
    QStackedWidget* m_titleStack = nullptr;
    MarkdownTitleLabel* m_titleLabel = nullptr;
    QLineEdit* m_titleInput = nullptr;
    QLabel* m_titleSuffix = nullptr;
    QToolButton* m_modeButton = nullptr;
    QToolButton* m_exportButton = nullptr;
    QTimer* m_holdTimer = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_editPage = nullptr;
    QVBoxLayout* m_editLayout = nullptr;
    QWidget* m_toolbarRow = nullptr;
    QHBoxLayout* m_toolbarRowLayout = nullptr;
    PellumEditorToolbar* m_blockToolbar = nullptr;
    QStackedWidget* m_readPage = nullptr;
    QWidget* m_readEmpty = nullptr;
    QLabel* m_readEmptyText = nullptr;
    QLabel* m_readEmptyIcon = nullptr;
    QScrollArea* m_readScroll = nullptr;
    QWidget* m_readColumn = nullptr;
    KalmoMarkdownView* m_readView = nullptr;
    QWidget* m_sourcePage = nullptr;
    MarkdownSourceBody* m_source = nullptr;
    EditorAttachedImagesStrip* m_strip = nullptr;
    QWidget* m_statusDivider = nullptr;
    QScrollArea* m_statusBar = nullptr;
    QLabel* m_statusTextIcon = nullptr;
    QLabel* m_statusWords = nullptr;
    QLabel* m_statusClockIcon = nullptr;
    QLabel* m_statusReading = nullptr;

    QLabel* m_openingNote = nullptr; ///< in the edit page while a long note is being parsed
    std::unique_ptr<PellumBlockEditorState> m_blockState;
    PellumBlockEditorView* m_blockView = nullptr; ///< owned by the edit page while the editor lives
    std::unique_ptr<ValueNotifier<bool>> m_canUndo;
    std::unique_ptr<ValueNotifier<bool>> m_canRedo;
};

} // namespace kv
