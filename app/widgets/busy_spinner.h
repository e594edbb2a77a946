#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QWidget>

class QTimer;

namespace kv {

/// A small turning arc that shows work in progress; it turns only while shown. Each turn paints
/// the spinner's own square at once (no posted update, no layout).
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int logicalSize, QWidget* parent = nullptr, QColor color = QColor(0xFF6366F1));

    /// For a spinner on a plain fill: its square is filled with `fill` under the arc, so it paints
    /// opaquely and nothing behind it is painted again at each turn.
    void setBackground(const QColor& fill);

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    /// The picture of the arc turned by `angle` degrees, on the background when there is one.
    QPixmap frame(int angle);

    QTimer* m_timer;
    QColor m_color;
    QColor m_background;
    int m_angle = 0;
    QList<QPixmap> m_frames; ///< drawn as they are first shown
    qreal m_framesRatio = 0;
};

} // namespace kv
