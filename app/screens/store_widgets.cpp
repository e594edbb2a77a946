#include "store_widgets.h"

#include "platform/dialogs.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace kv::store_ui {

QLabel* text(const QString& s, QWidget* parent, double px, bool bold) {
    auto* label = new QLabel(s, parent);
    label->setTextFormat(Qt::PlainText);
    setScaledFont(label, px, bold ? std::optional(QFont::Bold) : std::nullopt);
    return label;
}

QLabel* muted(const QString& s, QWidget* parent, double px) {
    QLabel* label = text(s, parent, px);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, parent->palette().color(QPalette::PlaceholderText));
    label->setPalette(pal);
    return label;
}

QString translucent(const QColor& c, int alpha) {
    return QColor(c.red(), c.green(), c.blue(), alpha).name(QColor::HexArgb);
}

QLabel* iconTile(const QString& icon, const QColor& color, int size, QWidget* parent) {
    auto* tile = new QLabel(parent);
    tile->setFixedSize(size, size);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(MaterialIcon::pixmap(icon, color, size * 3 / 5, parent->devicePixelRatioF()));
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                            .arg(translucent(color, 40), QString::number(size / 4)));
    return tile;
}

QLabel* badge(const QString& s, const QColor& color, QWidget* parent) {
    QLabel* label = text(s, parent, 10, true);
    label->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 5px; padding: 1px 5px;")
                             .arg(color.name(), translucent(color, 36)));
    return label;
}

void styleIconButton(QToolButton* button) {
    button->setAutoRaise(true);
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 8px; padding: 4px; "
                       "background: transparent; }"
                       "QToolButton:hover { background: %1; }"
                       "QToolButton:focus { background: %2; }")
            .arg(translucent(button->palette().color(QPalette::WindowText), 20), translucent(kBlue, 56)));
}

namespace {

constexpr qreal kDialogCornerRadius = 16;

/// Keeps a dialog's corners rounded at every size. They are cut from the window itself, as a
/// see-through window shows black where no compositor runs.
class RoundedCorners : public QObject {
public:
    using QObject::QObject;

    static void apply(QWidget* w) {
        QPainterPath path;
        path.addRoundedRect(QRectF(w->rect()), kDialogCornerRadius, kDialogCornerRadius);
        w->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) apply(static_cast<QWidget*>(watched));
        return false;
    }
};

} // namespace

void frameStoreDialog(QDialog* dialog, int width, int maxHeight) {
    dialog->setWindowFlag(Qt::FramelessWindowHint);
    dialog->installEventFilter(new RoundedCorners(dialog));
    QWidget* window = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (!window) {
        dialog->resize(width, maxHeight);
        RoundedCorners::apply(dialog);
        return;
    }
    constexpr int kMargin = 20;
    const int w = window->width() < 600 ? window->width() : std::min(width, window->width() - 2 * kMargin);
    const int left = (window->width() - w) / 2;
    QRect room = dialogArea(window, left, left + w - 1);
    room.adjust(0, kMargin, 0, -kMargin);
    const int h = std::clamp(room.height(), 0, maxHeight);
    dialog->resize(w, h);
    dialog->move(window->mapToGlobal(QPoint(left, room.top() + (room.height() - h) / 2)));
    RoundedCorners::apply(dialog);
}

namespace {

/// The scroll areas of `body`, itself first when it is one, in the order they were made.
QList<QAbstractScrollArea*> scrollAreasOf(QWidget* body) {
    QList<QAbstractScrollArea*> areas;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(body)) areas << area;
    areas << body->findChildren<QAbstractScrollArea*>();
    return areas;
}

/// Puts `bar` at `value`; when its range does not hold that yet (a hidden body, laid out only
/// once shown), it goes there as soon as the range does, unless the person scrolls first.
void scrollTo(QScrollBar* bar, int value) {
    bar->setValue(value);
    if (value <= bar->maximum()) return;
    auto range = std::make_shared<QMetaObject::Connection>();
    auto moved = std::make_shared<QMetaObject::Connection>();
    const auto stop = [range, moved] {
        QObject::disconnect(*range);
        QObject::disconnect(*moved);
    };
    *range = QObject::connect(bar, &QScrollBar::rangeChanged, bar, [bar, value, stop](int, int max) {
        bar->setValue(std::min(value, max));
        if (max >= value) stop();
    });
    *moved = QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [stop](int) { stop(); });
}

} // namespace

void swapBody(QVBoxLayout* layout, QWidget*& body, QWidget* fresh) {
    QString focusName;
    if (QWidget* f = QApplication::focusWidget(); f && body && body->isAncestorOf(f))
        focusName = f->objectName();
    // Where the old body's lists stand: the new ones stand there too, so that what the person
    // was pointing at stays under the pointer.
    QList<QPoint> scrolled;
    if (body)
        for (QAbstractScrollArea* area : scrollAreasOf(body))
            scrolled << QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
    const bool inPlace = body && body->isVisible();
    if (body) {
        fresh->setGeometry(body->geometry());
        layout->removeWidget(body);
    }
    layout->addWidget(fresh, 1);
    if (inPlace) {
        // Laid out now, in the old body's place, so the lists have their ranges before they take
        // their positions and before the keyboard comes in.
        fresh->show();
        layout->activate();
        // The lists' contents ask for their sizes once the layouts inside them have run: they
        // run now, so the ranges are the final ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    const QList<QAbstractScrollArea*> areas = scrollAreasOf(fresh);
    for (qsizetype i = 0; i < std::min(areas.size(), scrolled.size()); ++i) {
        scrollTo(areas[i]->horizontalScrollBar(), scrolled[i].x());
        scrollTo(areas[i]->verticalScrollBar(), scrolled[i].y());
    }
    // The keyboard moves to its control in the new body before the old one is hidden: hidden
    // first, the old body would pass it on to the next control of the window, which a reader
    // would hear on the way. The control stands where the one it replaces stood, so it is not
    // brought into view: one half hidden was clicked where it shows, and scrolling it whole would
    // move it from under the pointer.
    if (!focusName.isEmpty())
        if (auto* again = fresh->findChild<QWidget*>(focusName)) {
            fresh->show();
            again->setFocus(Qt::MouseFocusReason);
        }
    if (body) {
        body->hide();
        body->deleteLater();
    }
    body = fresh;
}

ClickableFrame::ClickableFrame(std::function<void()> onOpen, QWidget* parent)
    : QFrame(parent), m_onOpen(std::move(onOpen)) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void ClickableFrame::mouseReleaseEvent(QMouseEvent* e) {
    QFrame::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) m_onOpen();
}

void ClickableFrame::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
        m_onOpen();
        return;
    }
    QFrame::keyPressEvent(e);
}

} // namespace kv::store_ui
