#pragma once

#include <QLabel>
#include <QPainter>

namespace kv {

/// A one-line label that draws its text cut with an ellipsis at its width; `text()` stays whole,
/// and its size hints do not ask for the whole text's width.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        p.setFont(font());
        p.drawText(contentsRect(), int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

} // namespace kv
