#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QVector>
#include <functional>

class QPropertyAnimation;

namespace kv {

/// A vertical list of widget rows that creates widgets only for the rows in view plus a margin,
/// so a conversation of thousands of messages opens and scrolls at once. A row's height is
/// measured when its widget is first built at a width and kept until the row is invalidated;
/// rows never built count with the estimate. Rows span the viewport's width less the margins.
class WindowedRowList : public QAbstractScrollArea {
    Q_OBJECT
public:
    /// Builds the widget of row `index` (the list takes it as a child of its viewport).
    using Factory = std::function<QWidget*(int index, QWidget* parent)>;

    explicit WindowedRowList(QWidget* parent = nullptr);
    ~WindowedRowList() override;

    void setFactory(Factory factory) { m_factory = std::move(factory); }
    /// The guessed height of a row never built (in pixels).
    void setEstimate(std::function<int(int index, int width)> estimate) { m_estimate = std::move(estimate); }
    void setRowMargins(int left, int top, int right, int spacing);
    /// While `follows` answers true, a list that shows its end keeps showing it as rows grow: the
    /// new end is scrolled to in the same pass that places the rows, so rows in between are
    /// never placed (nor built) for a view that is about to move on.
    void setKeepsToEnd(std::function<bool()> follows) { m_keepsToEnd = std::move(follows); }

    int rowCount() const { return int(m_heights.size()); }
    /// Sets the number of rows; rows kept keep their widgets and heights.
    void setRowCount(int count);
    /// Drops the widget and the height of `index`: it is built again when in view (and counts
    /// with its last height until then).
    void invalidate(int index);
    /// Drops the height of `index` and keeps its widget, which is measured again (its content
    /// changed in place).
    void remeasure(int index);
    /// Drops every widget and height.
    void invalidateAll();
    /// Rebuilds the widgets in view now (what a new state needs right away).
    void relayout();

    /// The widget of `index` when it is built, else none.
    QWidget* rowWidget(int index) const { return m_live.value(index, nullptr); }
    /// Scrolls so that the end of the last row is in view.
    void scrollToEnd();
    /// Lays the rows out and scrolls to the end: at once when `ms` is 0 or the end is in view,
    /// else animated over `ms` and settled on the end (which may have moved) when the animation
    /// finishes; `finished` then runs.
    void animateToEnd(int ms, std::function<void()> finished = {});
    bool isAtEnd() const;
    /// How wide the rows are: the list's width less the margins, the same with or without the
    /// scroll bar.
    int rowWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// The widget of row `index` from the factory, as a child of the viewport (none without one).
    QWidget* buildRow(int index);
    /// Puts the rows built since the last call in the list's order among the viewport's children
    /// and in the Tab order.
    void placeBuiltRows();
    static int measure(QWidget* row, int width);
    int heightOf(int index) const;
    void layoutRows();
    void updateScrollRange();

    /// Drawn over the rows while the list holds the keyboard (its arrows and page keys scroll it):
    /// the rows cover the list's own area.
    QWidget* m_focusFrame = nullptr;
    Factory m_factory;
    std::function<int(int, int)> m_estimate;
    std::function<bool()> m_keepsToEnd;
    /// The running scroll of `animateToEnd` and what runs when it ends.
    QPointer<QPropertyAnimation> m_toEnd;
    std::function<void()> m_toEndFinished;
    QVector<int> m_heights; ///< measured heights, -1 when not measured at the current width
    /// The last height each row was measured at, at the current width (-1: none): what a row
    /// that is built again (invalidated) counts with until it is measured, so that rebuilding
    /// rows far from the view does not move the rows in it.
    QVector<int> m_known;
    QHash<int, QWidget*> m_live;
    QList<QPointer<QWidget>> m_built; ///< rows built and not yet placed by `placeBuiltRows`
    int m_measuredWidth = -1;
    int m_left = 12, m_top = 12, m_right = 12, m_spacing = 12;
    bool m_laying = false;
};

} // namespace kv
