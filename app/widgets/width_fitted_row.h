#pragma once

#include <QLabel>
#include <QLayout>
#include <QResizeEvent>
#include <QWidget>

namespace kv {

/// A conversation row whose parts are fitted to its width (a bubble at most so wide): `fitTo`
/// runs once for each new width, before the row is measured and when it is resized, and the
/// row's height follows its width.
class WidthFittedRow : public QWidget {
public:
    using QWidget::QWidget;

    /// Fits the parts to a row `width` wide (nothing when it already is).
    void fit(int width) {
        if (width <= 0 || width == m_fitted) return;
        m_fitted = width;
        fitTo(width);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const_cast<WidthFittedRow*>(this)->fit(width);
        // A row of fixed-height parts only (a status line waiting for text) has no height for
        // width: it is as high as its layout wants.
        const int h = layout()->totalHeightForWidth(width);
        return h >= 0 ? h : layout()->totalSizeHint().height();
    }

protected:
    virtual void fitTo(int width) = 0;
    void resizeEvent(QResizeEvent* event) override {
        fit(event->size().width());
        QWidget::resizeEvent(event);
    }

private:
    int m_fitted = -1;
};

/// The width `label`'s plain text needs when it wraps within `most` pixels (0 without text).
inline int wrappedTextWidth(const QLabel* label, int most) {
    if (label->text().isEmpty()) return 0;
    return label->fontMetrics().boundingRect(QRect(0, 0, most, 1 << 20), Qt::TextWordWrap, label->text()).width() + 2;
}

} // namespace kv
