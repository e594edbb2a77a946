#pragma once

#include "core/app_strings.h"
#include "kalmo_markdown_image.h"
#include "plugins/markdown/core/markdown_view_document.h"

#include <QPointer>
#include <QTextBrowser>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace kv {

/// One text piece of the markdown view: a read-only browser over a rendered document, as tall as
/// its content (it never scrolls), which draws the check boxes, reports their clicks and copies
/// clicked links instead of opening them.
class MarkdownTextSegment : public QTextBrowser {
    Q_OBJECT
public:
    /// `styleSheet` gives its look (it draws no background or border of its own).
    MarkdownTextSegment(std::unique_ptr<QTextDocument> document, std::vector<MarkdownViewCheckBox> checkBoxes,
                        bool selectable, const QString& styleSheet, QWidget* parent = nullptr);
    ~MarkdownTextSegment() override;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    /// Where check box `i` of this segment is drawn, in viewport coordinates.
    QRect checkBoxRect(int i) const;
    const std::vector<MarkdownViewCheckBox>& checkBoxes() const { return m_checkBoxes; }
    /// The rendered document (shown once the segment is first measured or sized).
    QTextDocument* renderedDocument() const;
    /// Whether a click on a box is reported (the pointer then shows a hand over it).
    void setCheckBoxesActive(bool active) { m_boxesActive = active; }
    /// The language its boxes are named in for a screen reader.
    void setStrings(const AppStrings& strings) { m_strings = strings; }
    /// Tells a screen reader that the box with view index `index` now shows its checked state
    /// (after the keyboard was put back on it in a rebuilt view).
    void announceBoxChecked(int index);
    /// Draws the box with view index `index` (when this segment has it) as `checked` where it
    /// stands, and tells a screen reader of the change once; answers whether it has the box.
    bool setBoxChecked(int index, bool checked);
    /// Whether its text holds a link or a box.
    bool hasAnchors() const;
    /// Selects its first (`first`) or last link or box, or none (the caret at its start); the
    /// keyboard is not moved.
    void selectAnchor(bool first);
    void clearAnchor();
    /// Tells a screen reader that the link or box selected is where the keyboard is: a box as the
    /// check box it is, a link as a link named by its text.
    void announceSelectedAnchor();

signals:
    void checkBoxClicked(int index, bool checked);
    void linkClicked(const QString& anchor);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    /// A link or box of the text: where it starts and ends, and its anchor.
    struct AnchorSpan {
        int start = 0;
        int end = 0;
        QString href;
    };
    std::vector<AnchorSpan> anchorSpans() const;
    /// Selects the next (previous) link or box after (before) the caret or selection inside this
    /// text; false when there is none that way.
    bool stepAnchor(bool next);
    void selectSpan(const AnchorSpan& span);
    /// Where the link or box the keyboard is on is drawn, line by line, in the document's coordinates;
    /// none unless it has the keyboard with a whole link or box selected.
    QList<QRectF> focusedAnchorRects() const;
    /// The stand-in a screen reader hears for the link selected now: a link over it, named by its text.
    QWidget* linkStandIn();
    QPointer<QWidget> m_linkStandIn;
    int checkBoxAt(const QPoint& viewportPos) const;
    /// The box of this segment (its place in `m_checkBoxes`) whose anchor the keyboard is on, or -1.
    int selectedBox() const;
    /// The stand-in a screen reader hears for box `i`: a check box over the drawn one, named
    /// after its to-do, carrying its checked state.
    QWidget* boxStandIn(int i);
    /// No box is where the keyboard is any more.
    void markBoxesInactive();
    AppStrings m_strings;
    std::vector<QPointer<QWidget>> m_boxStandIns;
    void ensureDocument(int width) const;
    /// The height the frame and padding add to the document's.
    int verticalFrame() const;
    std::unique_ptr<QTextDocument> m_document;
    std::vector<MarkdownViewCheckBox> m_checkBoxes;
    int m_pressedBox = -1;
    bool m_boxesActive = false;
    bool m_hoveringBox = false;
    bool m_attached = false;
    mutable qreal m_hintWidth = -1; ///< the document's width when the size hint was last given
};

/// The bar of a note's header: kind and tag chips in a wrapping row, then the other properties as
/// "key: value" texts in a second wrapping row.
class MarkdownFrontmatterPropertyBar : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownFrontmatterPropertyBar(const FrontmatterProperties& properties,
                                            QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

/// The read-only markdown renderer every screen shares: a note's header as a bar of chips and
/// properties, the body rendered from md4c's parse, check boxes numbered in the body's order,
/// links copied on a click, note pictures loaded through the asset scheme. It sizes itself to its
/// content and does not scroll.
///
/// The body is parsed whole but built in chunks of a few dozen blocks. By default every chunk is
/// built at once; inside a scroll area it follows (`followScrollArea`) only the chunks the area
/// shows are built before it is painted, the rest stand in with an estimated height and are built
/// as they scroll into view or in short idle slices, while what is on screen keeps its place. A new
/// width lays out again only what is near the area's view; the other built chunks stand in with
/// an estimated height until they are laid out the same way.
class KalmoMarkdownView : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString content;
        bool selectable = true;
        std::optional<QString> vaultPath;
        MarkdownAssetLoader assetLoader;
        /// (check-box index, new checked state); without it the boxes do not react.
        std::function<void(int, bool)> onToggleTodo;
        /// The language of the few texts the view has of its own (accessible names).
        AppStrings strings;
        /// The smaller type of panels inside a chat instead of the notes' reading size.
        bool compact = false;
        /// For a host that places the view itself and knows which part of it is on screen (the
        /// block editor): chunks are built only when `buildShown` asks for them; until then they
        /// stand in at their estimated height.
        bool buildOnDemand = false;
        /// Whether http and https pictures are fetched; when off they show as the image tile
        /// labelled with their alternative text (their address when it is empty) and nothing is
        /// requested. Views of model output turn it off, so a reply cannot make the view send the
        /// person's data to a server by naming a picture there.
        bool remotePictures = true;
        /// The container whose media service and web-picture client the pictures use (see
        /// `KalmoMarkdownImage::Params::container`).
        ProviderContainer* container = nullptr;
    };

    explicit KalmoMarkdownView(Params params, QWidget* parent = nullptr);
    ~KalmoMarkdownView() override;
    /// New inputs rebuild the view (pictures whose target stays keep their load).
    void setParams(Params params);
    const Params& params() const { return m_params; }

    /// The task items the view draws, with their places in `content`, in the view's numbering.
    const QList<MarkdownTaskItem>& taskItems() const { return m_taskItems; }
    /// The copied-link message shown for `target` (the same in both languages).
    static QString linkCopiedMessage(const QString& target);

    /// Builds only what `area` (which holds this view, through any widgets) shows, the rest later;
    /// see the class comment.
    void followScrollArea(QScrollArea* area);
    /// Whether every chunk of the body has been built.
    bool isFullyBuilt() const;
    /// A body this long that the view builds in a scroll area is parsed on a worker thread
    /// (parsing it would hold the window); meanwhile the view shows nothing of the text it
    /// replaces. A change of check marks alone is parsed at once, in place.
    static constexpr qsizetype kParseAsideFrom = 200'000;
    /// The body is being parsed on a worker thread.
    bool isParsingAside() const { return m_parsingAside; }
    /// With `buildOnDemand`: builds the chunks that lie within `top` … `bottom` (the part of the
    /// view on screen, in its own coordinates, at its current width) and half a screen around,
    /// and answers how far that made the content at `top` move down (the host scrolls by as much
    /// to keep it in place).
    int buildShown(int top, int bottom);

    /// The control that takes the keyboard in the view's place (see `focusEntryOf`): its first
    /// text piece that takes the focus, built when it was not yet, with the caret at its start and
    /// named, as every piece is, by the view's accessible name (a note's title) when it has one, else
    /// by its own text; none when the view shows no such text.
    Q_INVOKABLE QWidget* focusEntry();
    /// Where the keyboard enters a view read as a document from after it (Shift+Tab): its last link
    /// or box, selected, else what `focusEntry` answers.
    Q_INVOKABLE QWidget* lastFocusEntry();

    /// Whether the view is read as one document (its host gives it that role, a note in read
    /// mode): it is then one Tab stop, its text pieces are heard as the document, named after it,
    /// and Tab walks its links and boxes through all of its pieces.
    bool readAsDocument() const;
    /// Tab (`next`) or Shift+Tab from `from`, one of its pieces, that found no link or box left in
    /// it: the keyboard goes to the nearest link or box of another piece that way, or, backwards,
    /// to the text itself (the first piece, nothing selected); false when Tab leaves the view.
    bool stepAcrossPieces(MarkdownTextSegment* from, bool next);

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// A place on screen to keep: the layout item at the top of the area and how far its top is
    /// from the area's top; or the end of the area when it was scrolled to the end.
    struct Anchor {
        int item = -1;
        int offset = 0;
        bool atEnd = false;
    };
    /// What the built widgets depend on besides their chunk's text.
    struct Look {
        bool dark = false;
        QRgb text = 0;
        double scale = 0;
        bool selectable = true;
        bool boxesActive = false;
        bool compact = false;
        friend bool operator==(const Look&, const Look&) = default;
    };
    struct Chunk {
        QWidget* widget = nullptr; ///< null until built; a spacer stands in its place
        size_t key = 0;
        double estimate = 0; ///< unscaled guess of the height at `m_estimateWidth`
        /// Built, but taken out of the layout (hidden, a spacer in its place) when the width
        /// changed far from the view; laid out again like an unbuilt chunk is built.
        bool stale = false;
        bool built() const { return widget && !stale; }
    };

    void rebuild();
    /// Whether the new text differs from the text built only in the check marks of its task items.
    bool onlyMarksDiffer() const;
    /// Takes every built piece away (the view shows nothing until the next build).
    void clearBuilt();
    /// Parses the body on a worker thread, then builds it, keeping `anchor` in place.
    void parseAside(const Anchor& anchor);
    /// Whether `next`, the outline of the new text, differs from the text built only in the check
    /// marks of its task items.
    bool marksOnlyChanged(const MarkdownViewOutline& next) const;
    /// Its text pieces that can take the keyboard, in reading order, built first when `build`.
    QList<MarkdownTextSegment*> focusablePieces(bool build);
    /// Where the keyboard is in the built chunks: the chunk, its text segment, the link selected.
    struct FocusPlace {
        QWidget* chunk = nullptr;
        int index = -1;
        int segment = -1;
        int position = -1;
        QString anchor;
        bool boxChecked = false; ///< when `anchor` is a box's: its state then
    };
    FocusPlace focusPlace() const;
    /// Puts the keyboard at `place` in the chunk now standing at its index.
    void restoreFocus(const FocusPlace& place);
    void onLink(const QString& anchor);
    /// Builds chunk `index`, or lays a stale one out again, in its place in the column.
    void buildChunk(int index);
    QWidget* makeChunkWidget(int index);
    KalmoMarkdownImage* takeImage(const QString& target, KalmoMarkdownImage::Params params);
    void releaseSpareImages();
    /// Builds the unbuilt chunks the area shows (with a margin), keeping what is on screen in place.
    void fillVisible();
    void buildInIdleSlice();
    /// Ends a filling pass: remembers what is on screen and plans the rest.
    void endFilling();
    /// Fills what the area shows on the next turn of the event loop (once, however often asked).
    void queueFill();
    void keepPlaceAtNewWidth();
    int nextChunkToBuild() const;
    int viewTop() const;
    Anchor captureAnchor() const;
    /// Spacer heights for `width` and how far the guesses were off so far.
    void updateEstimates(int width);
    int currentWidth() const;
    /// Called by the column before it lays out or measures at `width`: at a new width, the built
    /// chunks far from what the area shows become spacers again (laid out later like unbuilt
    /// ones), so that a width step costs about what showing the note first did.
    void beforeLayoutAt(int width);
    /// Scrolls the area so that `anchor` is where it was (the layouts are taken as they are).
    void scrollToAnchor(const Anchor& anchor);
    /// Brings the layouts up to the area now (so positions and the scroll range are right before
    /// the next paint), then scrolls so that `anchor` is where it was.
    void settle(const Anchor& anchor);

    Params m_params;
    QVBoxLayout* m_layout;
    QList<MarkdownTaskItem> m_taskItems;
    QString m_builtContent; ///< the text the built pieces show
    QStringList m_linkTargets;
    std::shared_ptr<MarkdownViewOutline> m_outline;
    std::shared_ptr<MarkdownViewOutline> m_parsedAside; ///< parsed on a worker for the current text
    Anchor m_asideAnchor;      ///< the place on screen to keep once that parse is built
    quint64 m_parseSerial = 0; ///< moves on with every build, so an older parse is dropped
    bool m_parsingAside = false;
    MarkdownViewColors m_colors;
    Look m_look;
    std::vector<Chunk> m_chunks;
    int m_firstChunkItem = 0; ///< layout index of the first chunk
    int m_unbuilt = 0;
    /// Pictures of chunks that were dropped, kept (with their loads) for the chunks built next.
    QList<KalmoMarkdownImage*> m_spareImages;
    QPointer<QScrollArea> m_area;
    QTimer* m_idle = nullptr;
    Anchor m_anchor; ///< the place on screen after the last change of scroll or layout
    int m_estimateWidth = 0;
    double m_builtEstimate = 0; ///< guessed and real heights of the chunks built, for the ratio
    double m_builtActual = 0;
    bool m_rebuilding = false;
    bool m_filling = false;
    bool m_fillQueued = false;
    /// The place on screen when the width last changed, until the area has taken the new width.
    Anchor m_widthAnchor;
    bool m_widthPending = false;
    /// With `buildOnDemand`: the part on screen that `buildShown` was last told.
    int m_shownTop = 0;
    int m_shownBottom = 0;
};

} // namespace kv
