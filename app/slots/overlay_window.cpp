#include "overlay_window.h"

#include "providers/overlay_window_provider.h"
#include "providers/strings_provider.h"
#include "slots/plugin_container_content.h"
#include "slots/plugin_display_name.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {
constexpr double kRadius = 12;
const QColor kGrey(0x9E, 0x9E, 0x9E);

bool isDark(const QWidget* w) {
    return w->palette().color(QPalette::Window).lightness() < 128;
}
} // namespace

OverlayResizeHandle::OverlayResizeHandle(QWidget* parent) : QWidget(parent) {
    setObjectName("overlay_resize_handle");
    setFixedSize(kSize, kSize);
    setCursor(Qt::SizeFDiagCursor);
    setProperty("kvOwnsDrag", true);
}

void OverlayResizeHandle::paintStrokes(QPainter& p, double s, const QColor& grey) {
    QColor c = grey;
    c.setAlphaF(0.5);
    QPen pen(c, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(QPointF(s - 6, s - 2), QPointF(s - 2, s - 6));
    p.drawLine(QPointF(s - 10, s - 2), QPointF(s - 2, s - 10));
}

void OverlayResizeHandle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintStrokes(p, kSize, kGrey);
}

void OverlayResizeHandle::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    m_pressed = true;
    m_last = e->globalPosition();
}

void OverlayResizeHandle::mouseMoveEvent(QMouseEvent* e) {
    if (!m_pressed) return;
    const QPointF d = e->globalPosition() - m_last;
    m_last = e->globalPosition();
    if (!d.isNull()) emit dragged(d.x(), d.y());
}

void OverlayResizeHandle::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) m_pressed = false;
}

OverlayWindow::OverlayWindow(ProviderContainer& container, PluginPtr plugin, QWidget* parent)
    : QWidget(parent), m_container(container), m_plugin(std::move(plugin)) {
    setObjectName("overlay_window_" + m_plugin->id());
    setAttribute(Qt::WA_TranslucentBackground);
    auto shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 70));
    setGraphicsEffect(shadow);

    auto lay = new QVBoxLayout(this);
    lay->setContentsMargins(1, 1, 1, 1);
    lay->setSpacing(0);

    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName("overlay_title_bar");
    m_titleBar->setFixedHeight(kTitleHeight);
    m_titleBar->setCursor(Qt::SizeAllCursor);
    // The title bar moves the window itself: the drag arbiter leaves its presses alone.
    m_titleBar->setProperty("kvOwnsDrag", true);
    m_titleBar->installEventFilter(this);
    auto tl = new QHBoxLayout(m_titleBar);
    tl->setContentsMargins(12, 0, 8, 0);
    tl->setSpacing(0);
    m_icon = new QLabel(m_titleBar);
    m_icon->setFixedSize(14, 14);
    tl->addWidget(m_icon);
    tl->addSpacing(8);
    m_name = new QLabel(m_titleBar);
    m_name->setObjectName("overlay_title");
    m_name->setTextFormat(Qt::PlainText);
    m_name->setMinimumWidth(0);
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setScaledFont(m_name, 12 * 4.0 / 3.0, QFont::DemiBold);
    tl->addWidget(m_name, 1);
    m_grip = new QLabel(m_titleBar);
    m_grip->setPixmap(MaterialIcon::pixmap("drag_indicator", kGrey, 14));
    tl->addWidget(m_grip);
    lay->addWidget(m_titleBar);

    m_content = buildPluginContainerContent(*m_plugin, container, this);
    lay->addWidget(m_content, 1);

    m_handle = new OverlayResizeHandle(this);
    connect(m_handle, &OverlayResizeHandle::dragged, this, [this](double dx, double dy) {
        m_container.read(overlayWindowProvider).updateSize(m_plugin->id(), dx, dy);
    });

    // The layer's size decides where a window placed out of reach is shown.
    if (parent) parent->installEventFilter(this);
    Ref ref(container);
    ref.listen(overlayWindowProvider, this, [this] { applyRect(); });
    ref.listen(stringsProvider, this, [this] { refreshTexts(); });
    refreshTexts();
    applyRect();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { followFocus(now); });
}

QRect OverlayWindow::focusRectInLayer(const QWidget* focus) const {
    const QWidget* layer = parentWidget();
    if (!layer) return {};
    const auto inLayer = [layer](const QWidget* w, const QRect& r) {
        return QRect(layer->mapFromGlobal(w->mapToGlobal(r.topLeft())), r.size());
    };
    QRect seen;
    if (auto* view = qobject_cast<const QAbstractItemView*>(focus); view && view->currentIndex().isValid()) {
        seen = inLayer(view->viewport(),
                       view->visualRect(view->currentIndex()).intersected(view->viewport()->rect()));
    } else if (auto* edit = qobject_cast<const QPlainTextEdit*>(focus)) {
        seen = inLayer(edit->viewport(), edit->cursorRect().intersected(edit->viewport()->rect()));
    } else if (auto* text = qobject_cast<const QTextEdit*>(focus)) {
        seen = inLayer(text->viewport(), text->cursorRect().intersected(text->viewport()->rect()));
    } else {
        seen = inLayer(focus, focus->rect());
    }
    // Only what the panes around it show of it.
    for (const QWidget* p = focus->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        seen = seen.intersected(inLayer(p, p->rect()));
    return seen;
}

void OverlayWindow::followFocus(QWidget* focus) {
    if (!focus || focus->window() != window() || isAncestorOf(focus)) return;
    QObject::disconnect(m_currentRowWatch);
    // A list keeps the keyboard while its current row moves under the window.
    if (auto* view = qobject_cast<QAbstractItemView*>(focus); view && view->selectionModel())
        m_currentRowWatch = connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                                    [this, watched = QPointer<QAbstractItemView>(view)] {
                                        if (watched && watched->hasFocus()) followFocus(watched);
                                    });
    const QRect seen = focusRectInLayer(focus);
    m_keepClear = seen.isEmpty() ? std::nullopt : std::optional<QRect>(seen);
    applyRect();
}

QRect OverlayWindow::asideOf(const QRect& rect, const QRect& clear) const {
    constexpr int kGap = 8;
    const QWidget* layer = parentWidget();
    const QSize room = layer ? layer->size() : QSize();
    const auto kept = [&](QPoint at) {
        at.setX(std::clamp(at.x(), 0, std::max(0, room.width() - rect.width())));
        at.setY(std::clamp(at.y(), 0, std::max(0, room.height() - rect.height())));
        return QRect(at, rect.size());
    };
    const auto covered = [&](const QRect& r) {
        const QRect both = r.intersected(clear);
        return both.isEmpty() ? 0LL : qint64(both.width()) * both.height();
    };
    const QRect places[] = {
        kept({clear.left() - kGap - rect.width(), rect.top()}),
        kept({clear.right() + 1 + kGap, rect.top()}),
        kept({rect.left(), clear.top() - kGap - rect.height()}),
        kept({rect.left(), clear.bottom() + 1 + kGap}),
        // Below the focus and past the layer's bottom, as far as the person may leave it (its
        // title bar in view): a window below a list's current row keeps to that side down to the
        // last rows. Only where it leaves the focus wholly clear.
        QRect(QPoint(std::clamp(rect.left(), 0, std::max(0, room.width() - rect.width())),
                     std::min(clear.bottom() + 1 + kGap, room.height() - kTitleHeight - 1)),
              rect.size()),
    };
    // Nearest to where it is seen now: a window already aside of the focus stays on its side as
    // the focus moves on (a list's current row), rather than leaping over it.
    const QPoint from = isVisible() && geometry().size() == rect.size() ? pos() : rect.topLeft();
    QRect best = rect;
    qint64 bestCovered = covered(rect);
    int bestDistance = 0;
    for (const QRect& place : places) {
        const qint64 c = covered(place);
        if (&place == &places[4] && c > 0) continue;
        const int distance = (place.topLeft() - from).manhattanLength();
        if (c < bestCovered || (c == bestCovered && c < covered(rect) && distance < bestDistance)) {
            best = place;
            bestCovered = c;
            bestDistance = distance;
        }
    }
    return best;
}

void OverlayWindow::refreshTexts() {
    const AppStrings texts = m_container.read(stringsProvider).value();
    const QString name = getPluginDisplayName(*m_plugin, texts);
    m_name->setText(m_name->fontMetrics().elidedText(name, Qt::ElideRight, std::max(0, m_name->width())));
    m_name->setToolTip(name);
    m_icon->setPixmap(MaterialIcon::pixmap(m_plugin->icon(), palette().color(QPalette::Highlight), 14));
}

QRect OverlayWindow::shownRect() const {
    const WindowRect r = m_container.read(overlayWindowProvider).rectFor(m_plugin->id());
    const QRect stored(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.w)), int(std::lround(r.h)));
    const QWidget* layer = parentWidget();
    if (!layer || layer->width() <= 0 || layer->height() <= 0) return stored;
    // Partly out of view at the sides and the bottom, as the person left it, but never so far
    // that nothing of the title bar is left to drag it back by; its top stays in view.
    // (The title bar sits inside the card's 1 px border.)
    const int reach = std::min(kReach + 1, stored.width());
    const int x = std::clamp(stored.x(), reach - stored.width(), std::max(reach - stored.width(), layer->width() - reach));
    const int y = std::clamp(stored.y(), 0, std::max(0, layer->height() - kTitleHeight - 1));
    // As tall as its content needs at that width when that is more (a hint shown whole); the
    // stored size stays as the person left it.
    int height = stored.height();
    if (m_content && m_content->property(kFitsHeightProperty).toBool() && m_content->hasHeightForWidth()) {
        const int needed = m_content->heightForWidth(stored.width() - 2);
        if (needed > 0) height = std::max(height, needed + kTitleHeight + 2);
    }
    return QRect(QPoint(x, y), QSize(stored.width(), height));
}

bool OverlayWindow::event(QEvent* e) {
    const bool done = QWidget::event(e);
    // The content asks for another height (its text size, or a hint that comes or goes).
    if (e->type() == QEvent::LayoutRequest) applyRect();
    return done;
}

void OverlayWindow::applyRect() {
    const QRect shown = shownRect();
    setGeometry(m_keepClear && shown.intersects(*m_keepClear) ? asideOf(shown, *m_keepClear) : shown);
}

void OverlayWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_handle->move(width() - OverlayResizeHandle::kSize, height() - OverlayResizeHandle::kSize);
    m_handle->raise();
    refreshTexts();
    // The content keeps inside the card's rounded bottom corners.
    QPainterPath body;
    const QRectF r(0, 0, m_content->width(), m_content->height());
    body.addRoundedRect(r.adjusted(0, -12, 0, 0), 11, 11);
    m_content->setMask(QRegion(body.toFillPolygon().toPolygon()));
}

void OverlayWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDark(this);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(dark ? QColor(255, 255, 255, 61) : QColor(0, 0, 0, 31), 1));
    p.setBrush(palette().color(QPalette::Base));
    p.drawRoundedRect(card, kRadius, kRadius);
    // The title bar in a slightly different tone, rounded at the top.
    QPainterPath title;
    const QRectF bar(1, 1, width() - 2, kTitleHeight);
    title.addRoundedRect(bar.adjusted(0, 0, 0, 12), 11, 11);
    QPainterPath clip;
    clip.addRect(bar);
    p.setPen(Qt::NoPen);
    p.setBrush(dark ? QColor(255, 255, 255, 14) : QColor(0, 0, 0, 10));
    p.drawPath(title.intersected(clip));
}

bool OverlayWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) applyRect();
    if (watched != m_titleBar) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) break;
        // Shown elsewhere than stored (out of reach there): the move starts from where it is seen.
        const WindowRect stored = m_container.read(overlayWindowProvider).rectFor(m_plugin->id());
        // Shown aside of the focus, too: the person takes it from there and places it anew.
        const QPoint seen = pos();
        m_keepClear.reset();
        if (seen != QPoint(int(std::lround(stored.x)), int(std::lround(stored.y))))
            m_container.read(overlayWindowProvider).updatePosition(m_plugin->id(), seen.x() - stored.x, seen.y() - stored.y);
        m_titlePressed = true;
        m_lastTitlePos = e->globalPosition();
        raise();
        return true;
    }
    case QEvent::MouseMove: {
        auto e = static_cast<QMouseEvent*>(event);
        if (!m_titlePressed) break;
        const QPointF d = e->globalPosition() - m_lastTitlePos;
        m_lastTitlePos = e->globalPosition();
        if (!d.isNull()) m_container.read(overlayWindowProvider).updatePosition(m_plugin->id(), d.x(), d.y());
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_titlePressed = false;
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayWindow::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange) {
        refreshTexts();
        update();
    }
}

} // namespace kv
