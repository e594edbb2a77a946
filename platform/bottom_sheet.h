#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QVariantAnimation;

namespace kv {

/// A modal bottom sheet: a dimming barrier over the whole window and a sheet rising from the
/// bottom edge, centred and at most `maxWidth` wide. A tap on the barrier or Escape closes it;
/// closing slides it away and deletes it (and the content). Content that names a first control
/// (its focus proxy) opens with the keyboard there. A sheet shown while another is open stacks
/// over it; closing it leaves the one below.
///
/// Options for sheets that draw themselves: the full window height, the barrier colour, the width
/// computed from the window's width, no surface of its own, and areas (a handle, a header) that
/// close the sheet when dragged down far enough or flung down.
class BottomSheet : public QWidget {
    Q_OBJECT
public:
    /// Shows `content` over the window of `anchor` and returns at once.
    static BottomSheet* show(QWidget* anchor, QWidget* content, int maxWidth = 640);
    /// Shows `content` like `show` and completes with the value the content passes to
    /// `closeWith`, or none when the sheet is dismissed (barrier tap, Escape, `close`).
    /// `maxHeightFactor` > 0 caps the sheet at that share of the window's height.
    static QCoro::Task<std::optional<QVariant>> showModal(QWidget* anchor, QWidget* content,
                                                          double maxHeightFactor = 0, int maxWidth = 640);
    /// The sheet that holds `widget` (its content or anything inside it), if any.
    static BottomSheet* of(const QWidget* widget);

    QWidget* content() const { return m_content; }
    /// Caps the sheet's height at `factor` × the window's height (0: no cap).
    void setMaxHeightFactor(double factor);
    double maxHeightFactor() const { return m_maxHeightFactor; }
    /// Takes the whole height of the window (else it fits its content).
    void setFullHeight(bool full);
    /// The barrier's colour when fully shown (default: black at 40 %).
    void setBarrierColor(const QColor& color);
    /// The sheet's width for a window width; replaces `maxWidth`. Re-run on every window resize and
    /// on `relayout()`.
    void setWidthFunction(std::function<int(int windowWidth)> width);
    /// No rounded surface or handle mark: the content draws the whole sheet.
    void setSurfaceless(bool surfaceless);
    /// A downward drag starting on `area` moves the sheet with the pointer; released beyond a
    /// quarter of the sheet's height, or flung down, it closes, otherwise it slides back.
    void addDragToCloseArea(QWidget* area);
    /// Places the sheet again (after what the width function reads has changed).
    void relayout() { place(); }
    /// The downward offset of a drag under way (0 when none).
    int dragOffset() const { return m_dragOffset; }
    void close();
    /// Closes the sheet answering `value` to `showModal`.
    void closeWith(const QVariant& value);

signals:
    /// The sheet started closing (chosen or dismissed); `result()` is final.
    void finished();
    /// The closing slide ended; the sheet deletes itself next.
    void closed();

public:
    const std::optional<QVariant>& result() const { return m_result; }
    ~BottomSheet() override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BottomSheet(QWidget* window, QWidget* content, int maxWidth);
    void place();
    bool dragAreaEvent(QWidget* area, QEvent* event);
    void settleDrag();
    QWidget* m_content;
    QWidget* m_sheet; ///< the rounded surface holding the content
    int m_maxWidth;
    double m_progress = 0;
    double m_maxHeightFactor = 0;
    std::optional<QVariant> m_result;
    bool m_finished = false;
    bool m_closing = false;
    QVariantAnimation* m_animation;
    bool m_fullHeight = false;
    QColor m_barrier{0, 0, 0, 102};
    std::function<int(int)> m_widthFunction;
    QList<QWidget*> m_dragAreas;
    bool m_dragging = false;
    int m_dragOffset = 0;
    QPoint m_dragStart;
    /// The last pointer positions of a drag (time in ms, y), for the fling speed.
    QList<QPair<qint64, int>> m_dragTrail;
    QVariantAnimation* m_settle = nullptr;
};

} // namespace kv
