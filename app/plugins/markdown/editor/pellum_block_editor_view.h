#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

class QKeyEvent;
class QPlainTextEdit;
class QScrollArea;

namespace kv {

class PellumBlockEditorState;
class PellumBlock;
class PellumSlashMenuCard;
class PellumBlockRow;
class PellumBlockCanvas;
class PellumBlockGutter;

/// The block editor on screen: one scrolling column of rows over a `PellumBlockEditorState`. Rows
/// exist only for the blocks in view (plus a margin), so long notes stay fast: a row is measured
/// when it is built, the heights of rows never built are estimated from their text, and when a
/// measurement corrects an estimate above the view the list scrolls by the difference, so what is
/// on screen never moves. An unfocused text
/// block is a painted preview; only the focused block and code blocks host a text field, whose keys
/// go to the state first. The view stores nothing of the document: it re-renders whenever the state
/// asks.
class PellumBlockEditorView : public QWidget {
    Q_OBJECT
public:
    /// `state` is started by the host and outlives the view.
    explicit PellumBlockEditorView(PellumBlockEditorState* state, QWidget* parent = nullptr);
    ~PellumBlockEditorView() override;

    PellumBlockEditorState* state() const { return m_state; }
    QScrollArea* scrollArea() const { return m_scroll; }
    /// The row of block `id` when it is built (in view or focused).
    PellumBlockRow* rowFor(const QString& id) const { return m_rows.value(id); }

    static constexpr int kMaxColumnWidth = 828;
    static constexpr int kCanvasTailHeight = 160;
    static constexpr int kGutterWidth = 48;
    static constexpr int kRowMargin = 400; ///< built rows reach this far beyond the view
    static constexpr int kCompactSelectBox = 18;

    /// Rebuilds the rows from the state (the state's `renderRequested`).
    void render();
    /// Scrolls the list to the document's top.
    void scrollToTop();
    /// The keyboard focus enters the editor: the caret goes back to the block it was last in (at
    /// the same place), else to the start of the first text block.
    void enterEditor();
    /// The editor holds the keyboard without a caret in any block (as after its note was replaced
    /// under the caret).
    void holdKeyboard();
    /// Enters the editor as `enterEditor` does and answers the block field the keyboard goes to, so a
    /// caller gives it the focus straight away (the view itself when no field takes it). See
    /// `focusEntryOf`.
    Q_INVOKABLE QWidget* focusEntry();
    /// The keyboard focus leaves the editor for the next (or previous) control outside it.
    void leaveEditor(bool forward);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class PellumBlockRow;
    friend class PellumBlockCanvas;
    friend class PellumBlockField;
    friend class PellumBlockGutter;
    void layoutRows();
    bool layoutPass();
    /// Removes `w`, a row or a part of one, from the list. One that holds the keyboard focus stays
    /// until the layout ends, so the focus passes from it to the new field without a stop between.
    void discard(QWidget* w);
    void releaseParked();
    void onFocusRequested(const QString& id);
    /// Whether a press at `canvasPos` that reached the list falls outside every block's text, field
    /// and buttons (the space around and between the blocks).
    bool pressIsBetweenBlocks(QPoint canvasPos) const;
    /// A press at `canvasPos` outside every block's text: the caret goes to the nearest text block.
    void focusBlockNearest(QPoint canvasPos);
    void placeSlashCard();
    void syncFocusedCaret();
    /// Scrolls the list so that the caret of the focused field is in view, once the rows have
    /// taken what was typed (a code block grows with its lines as a paragraph does with its own).
    void queueCaretReveal();
    void revealCaret();
    /// Page Up and Page Down, Ctrl+Home and Ctrl+End pressed in `field`: the list scrolls (a field
    /// never scrolls by itself) and the caret goes along. False for any other key.
    bool handlePageKey(QKeyEvent* event, QPlainTextEdit* field);
    void syncBatchBar();
    void setHovered(const QString& id, bool entered);
    void updateGutters();
    int indexOfBlock(const QString& id) const;
    // Reordering by the handle: our own drag inside the list.
    void beginDrag(const QString& id);
    void dragMoveTo(QPoint globalPos);
    void endDrag(bool drop);
    // Compact layout: a long press anywhere on a row lifts it for the same drag.
    PellumBlockRow* rowOf(QObject* watched) const;
    void watchForLongPress(PellumBlockRow* row);
    bool handleLongPress(QObject* watched, class QMouseEvent* event);
    int dropGapAt(int canvasY) const;
    bool isCompact() const;
    bool isDark() const;
    int rowHeightFor(int index, int width);
    size_t heightKey(const PellumBlock& b, int width) const;
    int estimateRowHeight(const PellumBlock& b, int width, bool focused);
    struct LineMetrics {
        int lineSpacing = 0;
        int wideLineSpacing = 0; ///< a line holding ideographs (their font stands taller)
        int linePad = 0;
        double wide = 0;   ///< advance of an ideograph (and of anything outside the Latin range)
        double narrow = 0; ///< average advance of other characters
    };
    const LineMetrics& lineMetricsFor(const PellumBlock& b);
    int estimateTextHeight(const QString& text, const LineMetrics& m, int width) const;
    QString imageCacheKey(const QString& imageUrl) const;
    QString imageHeightKey(const PellumBlock& b, int width) const;

    PellumBlockEditorState* m_state;
    QScrollArea* m_scroll = nullptr;
    PellumBlockCanvas* m_canvas = nullptr;
    QWidget* m_tail = nullptr;
    PellumSlashMenuCard* m_slash = nullptr;
    QHash<QString, PellumBlockRow*> m_rows;
    struct Measure {
        size_t key = 0;
        int height = 0;
    };
    QHash<QString, Measure> m_heights; ///< heights of rows measured when built, by block id
    QList<int> m_layoutHeights;        ///< every block's height in the last layout
    int m_layoutWidth = -1;            ///< the content width of the last layout
    bool m_scrollOnly = false;         ///< the layout running follows a scroll, nothing else changed
    /// The estimate of each block's height, by index, with what it was computed from. The text is
    /// held, so an unchanged block is recognised by sharing its buffer: measuring a long note's
    /// text again on every layout would hold the window for each key.
    struct Estimate {
        QString text;
        int width = -1;
        double scale = 0;
        int type = -1;
        int indent = 0;
        bool checked = false;
        bool focused = false;
        int height = 0;
    };
    QList<Estimate> m_estimates;
    QHash<int, LineMetrics> m_lineMetrics;
    double m_lineMetricsScale = -1;
    /// The text scale while a layout runs (looked up once for all its rows), else 0.
    double m_layoutScale = 0;
    /// Pictures image blocks showed, by target (rows come and go while the list scrolls), and the
    /// heights image rows had, by target and width: a row built again shows at once, at its size.
    QCache<QString, QImage> m_shownImages{96 * 1024};
    QHash<QString, int> m_imageHeights;
    QWidget* m_batchBar = nullptr;
    QWidget* m_dropLine = nullptr;
    QList<int> m_rowTops; ///< every block's top in the canvas, and the end of the last one
    std::optional<QString> m_dragId;
    int m_dropGap = -1;
    QPoint m_lastDragPos;
    class QTimer* m_autoScroll = nullptr;
    class QTimer* m_longPress = nullptr;
    std::optional<QString> m_pressRowId;
    QPoint m_pressGlobal;
    bool m_longPressDragging = false;
    bool m_rendering = false;
    QList<QPointer<QWidget>> m_parked; ///< removed while holding the focus; see discard()
    bool m_caretSyncQueued = false;
    bool m_caretRevealQueued = false;
};

} // namespace kv
