#pragma once

#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace kv {

/// A push button whose label is cut with an ellipsis when the button is narrower than its text:
/// `text()` stays whole, it asks for its whole width, and it accepts as little as its icon,
/// padding and an ellipsis.
class ElidedPushButton : public QPushButton {
public:
    explicit ElidedPushButton(const QString& text, QWidget* parent = nullptr) : QPushButton(text, parent) {
        setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
    }
    QSize minimumSizeHint() const override {
        return {chrome() + fontMetrics().horizontalAdvance(QStringLiteral("…")), QPushButton::minimumSizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text = fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, width() - chrome()));
        p.drawControl(QStyle::CE_PushButton, option);
    }

private:
    /// What the button needs besides its text: icon, padding, frame.
    int chrome() const { return std::max(0, sizeHint().width() - fontMetrics().horizontalAdvance(text())); }
};

} // namespace kv
