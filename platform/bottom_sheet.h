#pragma once

#include <QVariant>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QVariantAnimation;

namespace kv {

/// A modal bottom sheet: a dimming barrier over the whole window and a sheet rising from the
/// bottom edge, centred and at most `maxWidth` wide. A tap on the barrier or Escape closes it;
/// closing slides it away and deletes it (and the content).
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
    QWidget* m_content;
    QWidget* m_sheet; ///< the rounded surface holding the content
    int m_maxWidth;
    double m_progress = 0;
    double m_maxHeightFactor = 0;
    std::optional<QVariant> m_result;
    bool m_finished = false;
    bool m_closing = false;
    QVariantAnimation* m_animation;
};

} // namespace kv
