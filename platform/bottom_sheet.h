#pragma once

#include <QWidget>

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

    QWidget* content() const { return m_content; }
    void close();

signals:
    void closed();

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
    bool m_closing = false;
    QVariantAnimation* m_animation;
};

} // namespace kv
