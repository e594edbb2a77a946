/*
 * Offers the three priorities as coloured entries in a popup and reports the chosen one through
 * chosen(). The entries are buttons that paint themselves; they hand Up and Down on to the menu,
 * which moves the focus between them. A click on an entry, by mouse or key, ends in one lambda
 * that closes the menu and then emits. popupAt() sizes, places, shows and focuses the menu, in
 * that order. The menu is deleted once closed, so its pointer must not be used afterwards.
 */
#include "priority_menu.h"

#include "widgets/accessible_roles.h"
#include "widgets/material_icon.h"
#include "widgets/popup_placement.h"
#include "widgets/scaled_font.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kv {

QColor priorityColor(Priority priority) {
    switch (priority) {
    case Priority::high:
        return QColor(0xF4, 0x43, 0x36);
    case Priority::medium:
        return QColor(0x4C, 0xAF, 0x50);
    case Priority::low:
        return QColor(0x9E, 0x9E, 0x9E);
    }
    // Reached only by a value outside the three enumerators, which gets the same grey as low.
    return QColor(0x9E, 0x9E, 0x9E);
}

namespace {

/// One entry: the flag, the text and (for the current priority) a check mark, all in its colour.
class PriorityEntry : public QAbstractButton {
public:
    PriorityEntry(const QString& text, const QColor& color, bool current, QWidget* parent)
        : QAbstractButton(parent), m_color(color), m_current(current) {
        // A menu item to a screen reader (set before anything asks for its interface); the task's
        // priority is the checked one.
        setProperty("kvAccessibleRole", int(QAccessible::MenuItem));
        setText(text);
        setAccessibleName(text);
        setCheckable(true);
        setChecked(current);
        setFocusPolicy(Qt::StrongFocus);
        // Repaints the entry when the pointer enters or leaves, which the underMouse() tint in
        // paintEvent() relies on.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setScaledFont(this, 14, current ? QFont::Bold : QFont::Normal);
        setMinimumHeight(PriorityMenu::kEntryHeight);
    }

    QSize sizeHint() const override {
        const int text = fontMetrics().horizontalAdvance(text_());
        // Margin, flag, gap, text, gap, check mark, margin: 88 plus the text in the entry's own
        // font, bold or not. A text 100 wide asks for 188, of which paintEvent() gives the text
        // 188 - 44 - 36 = 108. The check mark's room is counted for entries without one too.
        return {16 + 16 + 12 + text + 12 + 16 + 16, PriorityMenu::kEntryHeight};
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The menu moves between its entries.
        if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
            // QAbstractButton would handle the arrow itself; ignored, the event goes on to the
            // parent, PriorityMenu::keyPressEvent(), which wraps around at the ends.
            event->ignore();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (hasFocus() || underMouse()) {
            QColor tint = m_color;
            // Focus wins over hover, so the keyboard's entry stays the stronger of two tinted
            // ones.
            tint.setAlphaF(hasFocus() ? 0.16f : 0.10f);
            p.setPen(Qt::NoPen);
            p.setBrush(tint);
            p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 8, 8);
        }
        p.setFont(MaterialIcon::font(16));
        p.setPen(m_color);
        p.drawText(QRect(16, 0, 16, height()), Qt::AlignCenter, MaterialIcon::glyph(QStringLiteral("flag")));
        if (m_current)
            p.drawText(QRect(width() - 32, 0, 16, height()), Qt::AlignCenter,
                       MaterialIcon::glyph(QStringLiteral("check")));
        // The flag and the check mark were drawn with the icon font; the text needs the entry's
        // own font back.
        p.setFont(font());
        p.drawText(QRect(44, 0, width() - 44 - 36, height()), Qt::AlignVCenter | Qt::AlignLeft, text_());
    }

private:
    QString text_() const { return text(); }
    QColor m_color;
    bool m_current;
};

} // namespace

PriorityMenu::PriorityMenu(const AppStrings& strings, Priority current, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("todo_priority_menu"));
    setAttribute(Qt::WA_DeleteOnClose);
    ensureAccessibleRoles();
    setProperty("kvAccessibleRole", int(QAccessible::PopupMenu));
    setAccessibleName(strings.priority());
    // A popup is a window of its own: it takes the colours of the screen that opens it.
    if (parent) setPalette(parent->palette());
    setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(0);
    const struct {
        Priority priority;
        QString text;
        const char* key;
    } entries[] = {{Priority::high, strings.priorityHighRed(), "todo_priority_high"},
                   {Priority::medium, strings.priorityMediumGreen(), "todo_priority_medium"},
                   {Priority::low, strings.priorityLowGrey(), "todo_priority_low"}};
    for (const auto& e : entries) {
        auto* entry = new PriorityEntry(e.text, priorityColor(e.priority), e.priority == current, this);
        entry->setObjectName(QLatin1String(e.key));
        // Copied for the lambda, because the entries array ends with the constructor.
        const Priority p = e.priority;
        connect(entry, &QAbstractButton::clicked, this, [this, p] {
            // Closes first, so that the popup is gone before a listener acts. The deletion that
            // follows a close is deferred to the event loop, which keeps `this` valid for the
            // emit.
            close();
            emit chosen(p);
        });
        layout->addWidget(entry);
        // Remembers the current entry, so that popupAt() can give it the focus.
        if (e.priority == current) setFocusProxy(entry);
    }
    setMinimumWidth(200);
}

void PriorityMenu::popupAt(const QPoint& globalPos) {
    // The placement below works from size(), so the menu must have its final size first.
    adjustSize();
    QWidget* win = parentWidget() ? parentWidget()->window() : nullptr;
    // The parent's window in global coordinates. Without a parent the bounds are just the menu's
    // own rectangle at the requested point.
    const QRect bounds = win ? QRect(win->mapToGlobal(QPoint(0, 0)), win->size()) : QRect(globalPos, size());
    setGeometry(placePopupInside(bounds, size(), globalPos));
    show();
    if (focusProxy()) focusProxy()->setFocus(Qt::PopupFocusReason);
}

void PriorityMenu::keyPressEvent(QKeyEvent* event) {
    const auto entries = findChildren<QAbstractButton*>();
    // -1 when no entry has the focus. The indices follow the order in which the constructor
    // created the entries, top to bottom.
    const int at = int(entries.indexOf(qobject_cast<QAbstractButton*>(focusWidget())));
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (entries.isEmpty()) break;
        const int step = event->key() == Qt::Key_Down ? 1 : -1;
        // Adding the size keeps the left side of % from going negative: with three entries, Up on
        // 0 gives (0 - 1 + 3) % 3 = 2, and Down on 2 gives (2 + 1 + 3) % 3 = 0. With nothing
        // focused, either key goes to the first entry.
        const int next = at < 0 ? 0 : (at + step + int(entries.size())) % int(entries.size());
        entries.at(next)->setFocus(Qt::TabFocusReason);
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (at >= 0) entries.at(at)->click();
        return;
    default:
        // The base class closes a popup on Escape, so the keys not handled here have to get there.
        QFrame::keyPressEvent(event);
    }
}

void PriorityMenu::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    announcePopup(this, true);
}

void PriorityMenu::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    announcePopup(this, false);
}

void PriorityMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.setBrush(palette().color(QPalette::Base));
    // The half-pixel inset centres the one-pixel outline on the pixels, inside the area that the
    // mask leaves.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

void PriorityMenu::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // Without a compositor a top-level cannot be see-through: the corners are cut away instead.
    QPainterPath path;
    // The mask belongs to one size, so it is cut anew at each resize, with the same radius that
    // paintEvent() uses.
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

} // namespace kv
