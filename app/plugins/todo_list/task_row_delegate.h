#pragma once

#include "core/app_strings.h"
#include "plugins/todo_list/core/sort_animation_rules.h"
#include "plugins/todo_list/task_row_content.h"

#include <QFont>
#include <QHash>
#include <QPalette>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVarLengthArray>
#include <functional>
#include <optional>

namespace kv {

class TaskListModel;
class TaskTitleEditor;

/// The parts of a task row that react to the mouse; each has a control key ending in the task id.
enum class RowControl {
    none,
    circle,
    title,
    flag,
    dueBadge,
    timeBadge,
    listBadge,
    hoverCopy,
    hoverPriority,
    hoverDue,
    hoverInfo,
    actionPriority, ///< the round buttons of the action panel behind a slid row
    actionDue,
    actionInfo
};

/// The control key of a row part ("todo_flag_" + id and so on); empty for `none`.
QString rowControlKey(RowControl control, const QString& taskId);

/// Where a row's completion stands: the strike grows, the struck title holds, the row folds
/// away; `finished` keeps the row folded until the store's change reaches the list.
enum class CompletionPhase { idle, striking, holding, folding, finished };

/// What the view animates on one task's row; none of it is stored with the task.
struct RowViewState {
    CompletionPhase phase = CompletionPhase::idle;
    double strikeT = 0; ///< linear time of the strike, 0 … 1
    double fold = 1;    ///< height and opacity factor of a folding row
    quint64 generation = 0;
    double slide = 0;      ///< how far the row's content is slid to the right; 0 is closed
    double slideStart = 0; ///< the slide when the present drag began
    /// A text selection in the shown title: character positions, anchor and cursor (-1: none).
    int selectionAnchor = -1;
    int selectionCursor = -1;
    bool hasSelection() const { return selectionAnchor >= 0 && selectionAnchor != selectionCursor; }
    /// The eased strike progress (also the title's blend towards the hint colour).
    double strike() const;
    /// The check mark's scale, overshooting before it settles.
    double checkScale() const;
    bool completing() const { return phase != CompletionPhase::idle; }
    /// Nothing of the row is animated or moved: the state can go.
    bool rests() const {
        return phase == CompletionPhase::idle && strikeT == 0 && fold >= 1 && slide == 0 &&
               selectionAnchor < 0;
    }
};

/// The three round buttons of the action panel (priority, due date, details), spread evenly over
/// the panel's strip at the left of `card`.
QList<QPair<RowControl, QRect>> actionPanelButtons(const QRect& card);

/// Where everything of one row lies, in the coordinates of the row's rectangle.
struct TaskRowGeometry {
    int height = 0;
    QRect card;              ///< the row's part of the task card
    QRect circle;            ///< the 24 by 24 leading circle
    QRect title;             ///< the title's text block (view mode) or the editor (edit mode)
    int firstLineIndent = 0; ///< room the inline badges take before the title's first line
    int lineCount = 1;
    /// The narrowest width at which the row still has this height, at that width and every wider
    /// one: a title on one line that stays on one line. -1 when known for this width only.
    int sameHeightFrom = -1;
    int lineHeight = 0;
    struct Badge {
        RowControl control = RowControl::none;
        QRect rect;
    };
    using Badges = QVarLengthArray<Badge, 4>; ///< at most the four badges, kept in place
    Badges badges;
    QRect hoverBar; ///< the trailing hover actions, when shown
    QList<QPair<RowControl, QRect>> hoverButtons;

    RowControl controlAt(const QPoint& p) const;
    QRect rectOf(RowControl control) const;
};

/// Fonts and sizes shared by the row's layout and painting.
struct TaskRowStyle {
    QFont titleFont;
    QFont badgeFont;
    QFont listBadgeFont;
    /// The fonts from `base`, sized at `textScale`.
    static TaskRowStyle fromBase(const QFont& base, double textScale);
};

/// Card margin on both sides of the page, and the size of the hover buttons.
inline constexpr int kCardMargin = 12;
inline constexpr int kHoverButtonSize = 23;
inline constexpr int kHoverButtonGap = 4;
/// Between the title's text and the hover actions.
inline constexpr int kHoverBarGap = 8;
inline constexpr int kTitleVerticalPadding = 4;

/// Width of one badge of the row's head.
int badgeWidth(RowControl control, const TaskRowContent& content, const TaskRowStyle& style);
/// The number of lines the title takes at `width` with its first line indented. For a title on
/// one line, `oneLineSlack` (when given) receives how much narrower `width` could be with the title
/// still on one line, or -1 when that is not known.
int titleLineCount(const QString& text, const QFont& font, int firstLineIndent, int width,
                   int* oneLineSlack = nullptr);
/// The same count from a full text layout of the title, without the shortcuts for plain titles.
int titleLineCountLaidOut(const QString& text, const QFont& font, int firstLineIndent, int width);

/// Where the keyboard moves a cursor in a title, as in a text field.
enum class TitleCursorMove {
    previousChar,
    nextChar,
    previousWord,
    nextWord,
    lineStart, ///< of the visual line the cursor is on
    lineEnd,
    lineUp, ///< the same x on the line above (the title's start from the first line)
    lineDown,
    textStart,
    textEnd
};

/// Lays out a task row (or, with `content` null, the add tile) in a rectangle of `width`.
/// `editorHeight` > 0 means the row shows its editor of that height instead of the title.
TaskRowGeometry layoutTaskRow(int width, const TaskRowMetrics& metrics, const TaskRowContent* content,
                              const TaskRowStyle& style, bool hovered, int editorHeight);

/// The narrowest width from which a resting task row surely lays out on one line, told from the
/// task and its context without working out the row's content: the title's and the time badge's
/// widths are bounded from the whole title (the shown title is the title less its time, with
/// blanks folded), the other badges are measured as the row measures them. None when the title
/// has characters whose widths cannot be bounded that way.
std::optional<int> oneLineRowWidthFrom(const Todo& todo, const TaskRowContext& context,
                                       const TaskRowMetrics& metrics, const TaskRowStyle& style);
/// The height of a resting task row whose title takes one line.
int oneLineRowHeight(const TaskRowMetrics& metrics, const TaskRowStyle& style);

/// Paints the rows of a `TaskListModel`: the card, the leading circle, the title with its
/// highlighted times and inline badges, and the hover actions of the row under the mouse. Only
/// rows in view are painted; only the add tile and the row being edited get a widget, a
/// `TaskTitleEditor` made here.
class TaskRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TaskRowDelegate(TaskListModel* model, QObject* parent = nullptr);

    void setDensity(TaskDensity density);
    void setDark(bool dark);
    /// The theme's colours: card (Base), text, hint (PlaceholderText), outlines (Dark) and the
    /// keyboard focus (Highlight).
    void setPalette(const QPalette& palette);
    const QPalette& palette() const { return m_palette; }
    void setStrings(const AppStrings& strings) {
        if (!(strings == m_strings)) forgetHeights();
        m_strings = strings;
    }
    /// A reorder drag in progress: the lifted row leaves a gap where it would land and the rows
    /// between shift by its height.
    struct ReorderPaint {
        int fromRow = -1;
        int target = -1; ///< the landing row, counted before the lifted row is taken out
        int height = 0;
    };
    void setReorderPaint(std::optional<ReorderPaint> drag) { m_reorder = drag; }
    /// The view paints the lifted row itself, over the others.
    void setPaintingLifted(bool lifted) { m_paintingLifted = lifted; }
    /// The step of an animated sort the rows show (null: none). The moving row is left out of the
    /// list's own pass and painted by the view over the others (`setPaintingSortMover`).
    void setSortSlide(const SortSlide* slide) { m_sortSlide = slide; }
    void setPaintingSortMover(bool mover) { m_paintingSortMover = mover; }
    /// How far a row is shifted while a reorder drag runs.
    int reorderShift(int row) const;
    /// The view's per-task animation state (slide, completion, fold).
    void setRowStates(const QHash<QString, RowViewState>* states) { m_rowStates = states; }
    const RowViewState* rowState(const QString& taskId) const;
    void setHoveredTaskId(std::optional<QString> id) { m_hoveredId = std::move(id); }
    /// Forgets the remembered row heights (anything that may change a row's layout).
    void forgetHeights() { ++m_heightsGeneration; }
    const std::optional<QString>& hoveredTaskId() const { return m_hoveredId; }
    bool isDark() const { return m_dark; }
    TaskDensity density() const { return m_density; }
    const TaskRowStyle& style() const { return m_style; }
    void setBaseFont(const QFont& font, double textScale);
    /// The height of a row that carries a widget (the completed section's header line and
    /// summary card, the lists panel) at a width.
    void setWidgetRowHeight(std::function<int(int row, int width)> height) {
        m_widgetRowHeight = std::move(height);
    }
    /// The page's bottom spacer grows while an edit or the add tile is open.
    void setEditingSpacer(bool grown) { m_footerSpacerGrown = grown; }
    bool editingSpacer() const { return m_footerSpacerGrown; }

    /// The layout of `row` at `width`.
    TaskRowGeometry geometryFor(int row, int width) const;
    /// The character position of the shown title nearest to `p` (row coordinates), or -1 when
    /// the row shows no title there.
    int titleCursorAt(int row, int width, QPoint p) const;
    /// Whether `p` (row coordinates) lies on the drawn text of the shown title: within one of its
    /// lines, between the line's first and last glyph.
    bool isOnTitleText(int row, int width, QPoint p) const;
    /// Where `move` takes a cursor at `pos` in the shown title of `row`; -1 when the row shows
    /// no title.
    int moveTitleCursor(int row, int width, int pos, TitleCursorMove move) const;
    /// The line box at the cursor `pos` of the shown title (zero wide, row coordinates), or empty.
    QRect titleCursorRect(int row, int width, int pos) const;
    /// How far a task's row is slid open (0 when closed).
    double slideOf(const QString& taskId) const;
    /// The control at `p` (row coordinates) of a row as shown, slide and action panel included.
    RowControl controlAtInRow(int row, int width, QPoint p) const;
    /// Where a control of a row is shown (row coordinates), or empty.
    QRect controlRectInRow(int row, int width, RowControl control) const;
    /// The boxes of the title's text lines as painted, in the row's coordinates (empty while
    /// the row is not a task).
    QList<QRectF> titleLineRects(int row, int width) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    /// The title fields handle their own keys (Enter, Escape, Tab) and focus loss.
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    /// The tooltip of a row part, or empty.
    QString toolTipFor(RowControl control, const QString& taskId) const;

    static constexpr int kEmptyRowHeight = 120;
    static constexpr int kFooterButtonSize = 28;
    static constexpr int kBottomSpacer = 100;
    static constexpr int kEditingSpacer = 380;

signals:
    /// A row's editor was made (`key` is the task id, or "" for the add tile).
    void editorCreated(TaskTitleEditor* editor, const QString& key) const;

private:
    int editorHeightFor(const QString& key) const;
    void paintTask(QPainter* p, const QRect& rect, int row, bool hovered, bool focused) const;
    void paintTaskContent(QPainter* p, const QRect& rect, int row, bool hovered, bool focused) const;
    /// The red delete layer and the action panel under a slid row.
    void paintSwipeLayers(QPainter* p, const QRect& card, const Todo& todo, const RowViewState& state) const;
    void paintAddTile(QPainter* p, const QRect& rect, int row) const;
    void paintCard(QPainter* p, const QRect& card, int row) const;
    QColor cardColor() const;
    QColor hintColor() const;
    QColor textColor() const;
    QColor outlineColor() const;
    QColor focusColor() const;

    TaskListModel* m_model;
    TaskDensity m_density = TaskDensity::standard;
    TaskRowMetrics m_metrics = taskRowMetrics(TaskDensity::standard);
    TaskRowStyle m_style;
    bool m_dark = false;
    QPalette m_palette;
    AppStrings m_strings;
    std::optional<QString> m_hoveredId;
    mutable QHash<QString, QPointer<TaskTitleEditor>> m_editors;
    bool m_footerSpacerGrown = false;
    const QHash<QString, RowViewState>* m_rowStates = nullptr;
    std::optional<ReorderPaint> m_reorder;
    /// Resting rows keep their measured heights in the model, beside their content, under the
    /// width and this generation of the layout settings: a relayout of thousands of rows (after
    /// an add, or a folding row's every frame) measures only the rows whose content or width
    /// changed. A change of the settings starts a new generation.
    quint32 m_heightsGeneration = 0;
    bool m_paintingLifted = false;
    const SortSlide* m_sortSlide = nullptr;
    bool m_paintingSortMover = false;
    std::function<int(int, int)> m_widgetRowHeight;
};

} // namespace kv
