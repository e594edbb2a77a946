#include "bottom_sheet.h"

#include "focus_scope.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <qcoro/qcorosignal.h>

namespace kv {

namespace {
/// The sheet's surface: rounded top corners and a drag-handle mark.
class SheetSurface : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r = rect();
        path.addRoundedRect(r.adjusted(0, 0, 0, 20), 20, 20);
        p.fillPath(path, palette().color(QPalette::Window));
        QColor handle = palette().color(QPalette::WindowText);
        handle.setAlphaF(0.25);
        p.setPen(Qt::NoPen);
        p.setBrush(handle);
        p.drawRoundedRect(QRectF(r.center().x() - 18, 8, 36, 4), 2, 2);
    }
};
} // namespace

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

QCoro::Task<std::optional<QVariant>> BottomSheet::showModal(QWidget* anchor, QWidget* content,
                                                            double maxHeightFactor, int maxWidth) {
    QPointer<BottomSheet> sheet = show(anchor, content, maxWidth);
    sheet->setMaxHeightFactor(maxHeightFactor);
    // Content that names a first control (its focus proxy) starts with the keyboard there.
    if (content->focusProxy()) content->setFocus();
    co_await qCoro(sheet.data(), &BottomSheet::finished);
    std::optional<QVariant> result;
    if (sheet) result = sheet->m_result;
    co_return result;
}

BottomSheet* BottomSheet::of(const QWidget* widget) {
    for (QObject* o = widget ? widget->parent() : nullptr; o; o = o->parent())
        if (auto sheet = qobject_cast<BottomSheet*>(o)) return sheet;
    return nullptr;
}

BottomSheet::~BottomSheet() {
    // A sheet torn down with its window still answers an awaiting caller (with nothing).
    if (!m_finished) {
        m_finished = true;
        emit finished();
    }
}

void BottomSheet::setMaxHeightFactor(double factor) {
    m_maxHeightFactor = factor;
    place();
}

void BottomSheet::closeWith(const QVariant& value) {
    if (m_closing) return;
    m_result = value;
    close();
}

BottomSheet::BottomSheet(QWidget* window, QWidget* content, int maxWidth)
    : QWidget(window), m_content(content), m_maxWidth(maxWidth) {
    setObjectName("bottom_sheet");
    setFocusPolicy(Qt::StrongFocus);
    m_sheet = new SheetSurface(this);
    auto lay = new QVBoxLayout(m_sheet);
    lay->setContentsMargins(0, 20, 0, 0);
    lay->addWidget(content);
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
    // While the sheet covers the page, Tab stays inside it; the focus goes back when it closes.
    auto* trap = new FocusTrap(this);
    connect(this, &BottomSheet::finished, trap, &FocusTrap::release);
    place();
}

void BottomSheet::place() {
    if (!parentWidget()) return;
    setGeometry(parentWidget()->rect());
    const int w = std::min(width(), m_maxWidth);
    int h = std::min(height() - 40, std::max(m_content->sizeHint().height() + 20, 260));
    if (m_maxHeightFactor > 0) h = std::min(h, int(height() * m_maxHeightFactor));
    const int y = height() - int(h * m_progress);
    m_sheet->setGeometry((width() - w) / 2, y, w, h);
}

void BottomSheet::close() {
    if (m_closing) return;
    m_closing = true;
    if (!m_finished) {
        m_finished = true;
        emit finished();
    }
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
    if (!m_sheet->geometry().contains(e->position().toPoint())) close();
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
