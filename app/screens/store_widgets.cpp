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
#include <QToolButton>
#include <QVBoxLayout>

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

void swapBody(QVBoxLayout* layout, QWidget*& body, QWidget* fresh) {
    QString focusName;
    if (QWidget* f = QApplication::focusWidget(); f && body && body->isAncestorOf(f)) focusName = f->objectName();
    layout->addWidget(fresh, 1);
    // The keyboard moves to its control in the new body before the old one is hidden: hidden
    // first, the old body would pass it on to the next control of the window, which a reader
    // would hear on the way.
    if (!focusName.isEmpty())
        if (auto* again = fresh->findChild<QWidget*>(focusName)) {
            fresh->show();
            again->setFocus(Qt::OtherFocusReason);
        }
    if (body) {
        layout->removeWidget(body);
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
