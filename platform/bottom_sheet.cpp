#include "bottom_sheet.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace kv {

BottomSheet* BottomSheet::show(QWidget* anchor, QWidget* content, int maxWidth) {
    QWidget* window = anchor ? anchor->window() : nullptr;
    auto sheet = new BottomSheet(window, content, maxWidth);
    sheet->QWidget::show();
    sheet->raise();
    sheet->setFocus();
    sheet->m_animation->setStartValue(0.0);
    sheet->m_animation->setEndValue(1.0);
    sheet->m_animation->start();
    return sheet;
}

BottomSheet::BottomSheet(QWidget* window, QWidget* content, int maxWidth)
    : QWidget(window), m_content(content), m_maxWidth(maxWidth) {
    setObjectName("bottom_sheet");
    setFocusPolicy(Qt::StrongFocus);
    content->setParent(this);
    content->setAutoFillBackground(true);
    content->show();
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(220);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toDouble();
        place();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        if (!m_closing) return;
        emit closed();
        deleteLater();
    });
    if (window) window->installEventFilter(this);
    place();
}

void BottomSheet::place() {
    if (!parentWidget()) return;
    setGeometry(parentWidget()->rect());
    const int w = std::min(width(), m_maxWidth);
    const int h = std::min(height() - 40, std::max(m_content->sizeHint().height(), 240));
    const int y = height() - int(h * m_progress);
    m_content->setGeometry((width() - w) / 2, y, w, h);
}

void BottomSheet::close() {
    if (m_closing) return;
    m_closing = true;
    m_animation->stop();
    m_animation->setDuration(180);
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(0.0);
    m_animation->start();
}

void BottomSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, int(255 * 0.4 * m_progress)));
}

void BottomSheet::mousePressEvent(QMouseEvent* e) {
    if (!m_content->geometry().contains(e->position().toPoint())) close();
}

void BottomSheet::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool BottomSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

} // namespace kv
