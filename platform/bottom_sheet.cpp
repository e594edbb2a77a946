#include "bottom_sheet.h"

#include "floating_controls.h"
#include "focus_scope.h"

#include <QKeyEvent>
#include <QLayout>
#include <algorithm>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <qcoro/qcorosignal.h>

namespace kv {

namespace {
/// Released this far down (share of the sheet's height), a dragged sheet closes.
constexpr double kCloseShare = 0.25;
/// Released moving down at least this fast (px/s), a dragged sheet closes.
constexpr double kFlingSpeed = 700;

/// The sheet's surface: rounded top corners and a drag-handle mark.
class SheetSurface : public QWidget {
public:
    using QWidget::QWidget;
    bool painted = true;
    static constexpr int kRadius = 20;

protected:
    void paintEvent(QPaintEvent* e) override {
        if (!painted) return;
        QPainter p(this);
        // Below the rounded corners and the handle the surface is its colour alone: a repaint
        // there fills its rectangle rather than the whole outline.
        if (rect().adjusted(0, kRadius + 2, 0, 0).contains(e->rect())) {
            p.fillRect(e->rect(), palette().color(QPalette::Window));
            return;
        }
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r = rect();
        path.addRoundedRect(r.adjusted(0, 0, 0, kRadius), kRadius, kRadius);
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
    // Content that names a first control (its focus proxy) starts with the keyboard there, other
    // content at its first control; the sheet itself holds it only when it has none.
    if (content->focusProxy())
        content->setFocus();
    else if (QWidget* first = firstFocusInside(sheet))
        first->setFocus(Qt::TabFocusReason);
    else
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
    // The areas die with the content after this body: they must not reach the list any more.
    for (QWidget* area : std::as_const(m_dragAreas))
        disconnect(area, &QObject::destroyed, this, nullptr);
    m_dragAreas.clear();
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
    m_sheet->installEventFilter(this);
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
    // Content that names a first control (its focus proxy) starts with the keyboard there.
    trap->entry = [content]() -> QWidget* {
        QWidget* w = content;
        while (w->focusProxy()) w = w->focusProxy();
        return w != content && w->isVisible() && w->isEnabled() ? w : nullptr;
    };
    connect(this, &BottomSheet::finished, trap, &FocusTrap::release);
    // A lasting notice shown, hidden or growing while the sheet is open moves its top edge.
    watchFloatingControls(this, [this] { place(); });
    place();
}

void BottomSheet::setFullHeight(bool full) {
    m_fullHeight = full;
    place();
}

void BottomSheet::setBarrierColor(const QColor& color) {
    m_barrier = color;
    update();
}

void BottomSheet::setWidthFunction(std::function<int(int)> width) {
    m_widthFunction = std::move(width);
    place();
}

void BottomSheet::setSurfaceless(bool surfaceless) {
    static_cast<SheetSurface*>(m_sheet)->painted = !surfaceless;
    m_sheet->layout()->setContentsMargins(0, surfaceless ? 0 : 20, 0, 0);
    m_sheet->update();
}

void BottomSheet::addDragToCloseArea(QWidget* area) {
    // The area follows the pointer itself; the application's drag arbiter leaves it alone.
    area->setProperty("kvOwnsDrag", true);
    area->installEventFilter(this);
    m_dragAreas.push_back(area);
    connect(area, &QObject::destroyed, this, [this, area] { m_dragAreas.removeAll(area); });
}

void BottomSheet::place() {
    if (!parentWidget()) return;
    // The barrier and the sheet stay below a lasting notice of the window, which stays in sight.
    QRect area = parentWidget()->rect();
    area.setTop(std::min(area.bottom(), coverableTop(parentWidget())));
    setGeometry(area);
    const int w = m_widthFunction ? std::clamp(m_widthFunction(width()), 0, width()) : std::min(width(), m_maxWidth);
    // Content with wrapped lines needs the height its lines take at the sheet's width.
    const int contentHeight =
        m_content->hasHeightForWidth() ? m_content->heightForWidth(w) : m_content->sizeHint().height();
    int h = m_fullHeight ? height() : std::min(height() - 40, std::max(contentHeight + 20, 260));
    if (m_maxHeightFactor > 0) h = std::min(h, int(height() * m_maxHeightFactor));
    const int y = height() - int(h * m_progress) + m_dragOffset;
    m_sheet->setGeometry((width() - w) / 2, y, w, h);
}

bool BottomSheet::dragAreaEvent(QWidget*, QEvent* event) {
    if (m_closing) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        if (m_settle) m_settle->stop();
        m_dragging = true;
        m_dragStart = e->globalPosition().toPoint() - QPoint(0, m_dragOffset);
        m_dragTrail = {{e->timestamp(), e->globalPosition().toPoint().y()}};
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_dragging) return false;
        auto e = static_cast<QMouseEvent*>(event);
        m_dragOffset = std::max(0, e->globalPosition().toPoint().y() - m_dragStart.y());
        m_dragTrail.push_back({e->timestamp(), e->globalPosition().toPoint().y()});
        while (m_dragTrail.size() > 2 && e->timestamp() - m_dragTrail.front().first > 100)
            m_dragTrail.removeFirst();
        place();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_dragging) return false;
        m_dragging = false;
        auto e = static_cast<QMouseEvent*>(event);
        m_dragTrail.push_back({e->timestamp(), e->globalPosition().toPoint().y()});
        const auto& first = m_dragTrail.front();
        const auto& last = m_dragTrail.back();
        const double seconds = std::max<qint64>(1, last.first - first.first) / 1000.0;
        const double speed = (last.second - first.second) / seconds;
        const bool flung = m_dragTrail.size() > 2 && speed >= kFlingSpeed && m_dragOffset > 0;
        if (m_dragOffset > m_sheet->height() * kCloseShare || flung)
            close();
        else
            settleDrag();
        return true;
    }
    default:
        return false;
    }
}

void BottomSheet::settleDrag() {
    if (m_dragOffset == 0) return;
    if (!m_settle) {
        m_settle = new QVariantAnimation(this);
        m_settle->setDuration(180);
        m_settle->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_settle, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_dragOffset = v.toInt();
            place();
        });
    }
    m_settle->stop();
    m_settle->setStartValue(m_dragOffset);
    m_settle->setEndValue(0);
    m_settle->start();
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
    QColor barrier = m_barrier;
    barrier.setAlphaF(m_barrier.alphaF() * std::clamp(m_progress, 0.0, 1.0));
    p.fillRect(rect(), barrier);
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
    // The content asks for another size (a new text size, a text set later): the sheet follows.
    if (watched == m_sheet && event->type() == QEvent::LayoutRequest && !m_fullHeight) place();
    if (auto area = qobject_cast<QWidget*>(watched); area && m_dragAreas.contains(area))
        return dragAreaEvent(area, event);
    return QWidget::eventFilter(watched, event);
}

} // namespace kv
