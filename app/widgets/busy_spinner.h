#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace kv {

/// A small turning arc that shows work in progress; it turns only while shown.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int logicalSize, QWidget* parent = nullptr, QColor color = QColor(0xFF6366F1));

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QTimer* m_timer;
    QColor m_color;
    int m_angle = 0;
};

} // namespace kv
