#pragma once

#include "plugins/markdown/widgets/kalmo_markdown_view.h"

#include <memory>
#include <vector>

namespace kv {

class AnswerPieces;

/// The markdown view's inputs for text a model wrote: selectable, and no remote picture is
/// fetched (a reply could otherwise make the view send the person's data to a server). Note
/// pictures come from `container`'s media service.
inline KalmoMarkdownView::Params aiAnswerParams(const QString& content, const AppStrings& strings,
                                                ProviderContainer* container) {
    KalmoMarkdownView::Params params;
    params.content = content;
    params.selectable = true;
    params.strings = strings;
    params.remotePictures = false;
    params.container = container;
    return params;
}

/// A model's answer, finished or streaming, laid out in pieces (`AnswerPieces`): each piece is a
/// markdown view of its own, built only when it comes near what the window shows (through any
/// scroll area); the others stand in with an estimated height. Text added at the end renders the
/// last piece again and adds pieces after it, so a piece of a stream costs what it holds, not
/// what came before; a long stored answer opens by building only what is on screen.
class AiAnswerView : public QWidget {
    Q_OBJECT
public:
    /// `params.content` is the text shown first; the other fields are given to every piece.
    explicit AiAnswerView(KalmoMarkdownView::Params params, QWidget* parent = nullptr);
    ~AiAnswerView() override;

    /// Shows `text`: when it continues the text shown, only what was added is laid out.
    void setText(const QString& text);
    /// Adds `more` at the end of the text shown.
    void append(QStringView more);
    /// Adds `parts` in turn at the end of the text shown, laying out once.
    void append(const QList<QStringView>& parts);
    const QString& text() const;
    const KalmoMarkdownView::Params& params() const { return m_params; }

    int pieceCount() const;
    /// The markdown piece `i` shows.
    QString pieceSource(int i) const;
    /// The view of piece `i`, when it is built.
    KalmoMarkdownView* pieceView(int i) const;
    /// Builds now the pieces that show the view's last `shownHeight` pixels (and the margin above
    /// them), as a view that a list keeps at its end will show them once it is placed there:
    /// measured next, it has the height it keeps, and the list places it once. Until `releaseEnd`,
    /// those pixels stay what counts as shown: a layout pass that runs while its row still has
    /// its old place and size builds nothing of what that place would show.
    void buildEnd(int shownHeight);
    /// Ends what `buildEnd` began: what the window shows counts again.
    void releaseEnd();
    /// How many characters the pieces' views have been given to lay out so far (a piece laid out
    /// again counts again).
    qsizetype laidOutChars() const { return m_laidOutChars; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Slot {
        KalmoMarkdownView* view = nullptr;
        /// The view's heights at the last few widths asked for (the layouts above ask at more
        /// than one, a scroll bar's width apart).
        std::vector<std::pair<int, int>> heights;
        /// The piece's lines as the guesses read them, whatever the width: the weighted length
        /// of each line with text (wide characters count twice) and how many lines are blank.
        std::vector<int> runs;
        int blankLines = -1; ///< -1 until the piece has been read
    };
    /// Unscaled guesses of the pieces' heights at one width (-1 where none is made yet).
    struct Estimates {
        int width = -1;
        std::vector<int> heights;
        double perLine = 1;  ///< average characters a line holds
        int lineSpacing = 0; ///< of the view's font
    };

    /// Brings the views in line with the pieces from piece `from` on.
    void piecesChanged(int from);
    int slotHeight(int i, int width) const;
    int estimateOf(int i, int width) const;
    /// The unscaled guess for piece `i` at `width`.
    int rawEstimate(int i, int width) const;
    /// Places the built views, builds the pieces near what is shown, and asks the layouts above
    /// for the new height when it changed.
    void place();
    /// The part of this view the window shows (empty when hidden), in its own coordinates.
    QRect shownRect() const;
    void watchAncestors();
    /// Puts the pieces `built` in this pass in the text's order among the view's children and in
    /// the Tab order.
    void placeBuiltPieces(QList<int> built);

    KalmoMarkdownView::Params m_params;
    std::unique_ptr<AnswerPieces> m_pieces;
    mutable std::vector<Slot> m_slots;
    mutable std::vector<Estimates> m_estimates; ///< the last few widths, most recent last
    /// Measured over guessed height of the pieces built so far, to correct the guesses.
    double m_measured = 0;
    double m_guessed = 0;
    int m_lastHeight = -1;
    bool m_placing = false;
    /// From `buildEnd` to `releaseEnd`: how many of the view's last pixels count as shown.
    int m_endShown = -1;
    bool m_buildQueued = false;
    qsizetype m_laidOutChars = 0;
    QList<QPointer<QWidget>> m_watched;
};

} // namespace kv
