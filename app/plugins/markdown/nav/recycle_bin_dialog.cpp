/*
 * Shows the deleted notes in a modal dialog where each can be previewed, restored or deleted for
 * good, or all removed at once. Clicks, keys and assistive tools raise the same delegate signal;
 * the dialog answers it with a preview or with a coroutine that calls the store. The store's
 * change signal then has the dialog read its entries again, so rows are not edited in place. The
 * three buttons of a row are painted, not widgets, so painting, clicks, tooltips and accessible
 * interfaces share one rectangle calculation. Coroutines watch the bin through a QPointer, since
 * it may be gone when they resume.
 */
#include "plugins/markdown/nav/recycle_bin_dialog.h"

#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/scaffold_messenger.h"
#include "plugins/markdown/core/recycle_bin_model.h"
#include "plugins/markdown/nav/markdown_nav_style.h"
#include "providers/markdown_provider.h"
#include "providers/strings_provider.h"
#include "widgets/accessible_roles.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace kv {

using notes_nav::pick;

namespace {

constexpr int kSnackMs = 2000;

/// The theme of the window the bin opened over. Not the bin's own window: its style sheet fixes
/// that window's background to the look it applied last, so after a theme switch it would still
/// tell the old theme (and the rows, their cards and chips would stay in it).
bool darkPalette(const QWidget* w) {
    const QWidget* window = w->window();
    // The bin is a window of its own, so its parent leads to the window it opened over. For a
    // widget in a window without a parent, that window itself is asked.
    if (window->parentWidget()) window = window->parentWidget()->window();
    // Lightness runs from 0 to 255 and is split in the middle: a window of #202020 has 32 and
    // counts as dark, one of #F0F0F0 has 240 and counts as light.
    return window->palette().color(QPalette::Window).lightness() < 128;
}

QColor ink(bool dark) {
    return dark ? QColor(255, 255, 255, 230) : QColor(0x1F, 0x23, 0x28);
}
QColor muted(bool dark) {
    return dark ? QColor(255, 255, 255, 140) : QColor(0x6B, 0x72, 0x80);
}
QColor faintLine(bool dark) {
    return dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 20);
}
QColor blueGrey() {
    return QColor(0x60, 0x7D, 0x8B);
}

/// A compact icon button of the dialog headers.
QToolButton* iconButton(QWidget* parent, const QString& objectName, const QString& tooltip) {
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setAutoRaise(true);
    b->setFixedSize(32, 32);
    b->setIconSize(QSize(20, 20));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Shows a short message through the root messenger, or nothing when the bin is destroyed or no
// messenger exists. With `replace` set it calls showSnackBar, as a restore does; the two kinds of
// deletion pass false and go through queueSnackBar.
void showBar(const QPointer<QWidget>& bin, const QString& text, bool replace) {
    if (!bin) return;
    ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState();
    if (!messenger) return;
    SnackBar bar;
    bar.text = text;
    bar.durationMs = kSnackMs;
    if (replace)
        messenger->showSnackBar(bar);
    else
        messenger->queueSnackBar(bar);
}

// Builds for example "Document restored: 「Plan」"; the corner brackets stay the same in both
// languages.
QString quotedTitle(const AppStrings& s, const char* zh, const char* en, const QString& title) {
    return pick(s, zh, en) + QStringLiteral(": 「") + title + QStringLiteral("」");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Rows

RecycleBinDelegate::RecycleBinDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The one source of the buttons' places, so a change here moves what is painted, clicked, hinted
// and read out together. Actions are numbered 0 to 2 from left to right. In a row whose right() is
// 499, action 2 has slot 0 and ends at 487; each step to the left moves by the button size plus a
// gap of 2.
QRect RecycleBinDelegate::actionRect(const QRect& row, Action action) {
    const int slot = 2 - int(action); // the last button sits at the right edge
    const int right = row.right() - 12 - slot * (kButtonSize + 2);
    return QRect(right - kButtonSize + 1, row.center().y() - kButtonSize / 2, kButtonSize, kButtonSize);
}

// Names the accessible buttons as well, so the pointer's tooltip and a screen reader give the same
// words.
QString RecycleBinDelegate::actionTooltip(Action action) const {
    switch (action) {
    case Action::preview:
        return pick(m_strings, "预览", "Preview");
    case Action::restore:
        return pick(m_strings, "恢复文档", "Restore Document");
    case Action::deleteForever:
        return pick(m_strings, "永久删除", "Delete Permanently");
    }
    return {};
}

// An empty folder role stands for a note that lay in no subfolder, and is shown as the root. The
// painted subtitle and the accessible description both come through here.
QString RecycleBinDelegate::folderLabel(const QModelIndex& index) const {
    const QString folder = index.data(RecycleBinModel::FolderRole).toString();
    return folder.isEmpty() ? pick(m_strings, "根目录", "Root") : folder;
}

QString RecycleBinDelegate::badgeText(const QModelIndex& index) const {
    return m_strings.daysRemaining(index.data(RecycleBinModel::DaysLeftRole).toInt());
}

// The height is the same for each row, whatever its text, which the list's uniform item sizes
// count on.
QSize RecycleBinDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    Q_UNUSED(index)
    return QSize(option.rect.width(), kRowHeight);
}

// Lays the row out from both ends: the tile from the left, the buttons from the right, with the
// title and subtitle elided into what lies between. The base class paints nothing here, so hover,
// focus marks and the divider are drawn by hand as well.
void RecycleBinDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // The option may carry no widget, or one that is no item view. The row is then painted in the
    // light look or without focus marks.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const bool dark = option.widget ? darkPalette(option.widget) : false;
    const QRect r = option.rect;
    // The view uses one painter for its rows, so the fonts, pens, brushes and render hint set
    // below must not carry over to the next one. Any early return added later has to restore it
    // first.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    // The current row is marked only while the list itself holds the keyboard. When the focus
    // moves to a header button the row stays current, but its marks go.
    const bool current = view && view->currentIndex() == index && view->hasFocus();
    if (option.state & QStyle::State_MouseOver)
        p->fillRect(r, dark ? QColor(255, 255, 255, 10) : QColor(0, 0, 0, 8));

    // Leading tile.
    const QRect tile(r.left() + 16, r.center().y() - 18, 36, 36);
    QPainterPath tilePath;
    tilePath.addRoundedRect(QRectF(tile), 8, 8);
    QColor tileBg = blueGrey();
    tileBg.setAlpha(dark ? 60 : 30);
    p->fillPath(tilePath, tileBg);
    p->setFont(MaterialIcon::font(20));
    p->setPen(blueGrey());
    p->drawText(tile, Qt::AlignCenter, MaterialIcon::glyph(QStringLiteral("description")));

    const int textLeft = tile.right() + 12;
    // Preview is the leftmost button, so text that ends 8 pixels before it clears all three.
    const int textRight = actionRect(r, Action::preview).left() - 8;
    // In a very narrow row the buttons reach over the tile and the difference turns negative; it
    // is held at 0 so that eliding and the text rectangles get a usable width.
    const int textWidth = std::max(0, textRight - textLeft);

    // Title.
    QFont titleFont = option.font;
    titleFont.setPixelSize(TextScale::px(option.widget, 14));
    titleFont.setWeight(QFont::Medium);
    p->setFont(titleFont);
    p->setPen(ink(dark));
    const QFontMetrics tfm(titleFont);
    const QString title = index.data(RecycleBinModel::TitleRole).toString();
    const QRect titleRect(textLeft, r.top() + 11, textWidth, tfm.height());
    p->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                tfm.elidedText(title, Qt::ElideRight, textWidth));

    // Subtitle: folder glyph, folder (or root), days-left badge.
    QFont small = option.font;
    small.setPixelSize(TextScale::px(option.widget, 12));
    const QFontMetrics sfm(small);
    QFont badgeFont = small;
    badgeFont.setPixelSize(TextScale::px(option.widget, 11));
    badgeFont.setWeight(QFont::DemiBold);
    const QFontMetrics bfm(badgeFont);
    const QString badge = badgeText(index);
    const int badgeW = bfm.horizontalAdvance(badge) + 12;
    // Hangs from the title's measured height, not from a fixed offset, so a larger text scale
    // moves the subtitle down with it.
    const int subTop = titleRect.bottom() + 5;
    const int subH = std::max(sfm.height(), bfm.height() + 2);
    p->setFont(MaterialIcon::font(13));
    p->setPen(muted(dark));
    p->drawText(QRect(textLeft, subTop, 14, subH), Qt::AlignCenter,
                MaterialIcon::glyph(QStringLiteral("folder")));
    const QString folder = folderLabel(index);
    const int folderLeft = textLeft + 18;
    // The badge keeps its full width and the folder gives way. With 300 pixels between textLeft
    // and textRight and a badge of 70, the folder gets 300 - 18 - 70 - 8 = 204.
    const int folderRoom = std::max(0, textRight - folderLeft - badgeW - 8);
    const QString folderText = sfm.elidedText(folder, Qt::ElideRight, folderRoom);
    p->setFont(small);
    p->drawText(QRect(folderLeft, subTop, folderRoom, subH), Qt::AlignLeft | Qt::AlignVCenter, folderText);
    // Placed after the width the elided text really takes, not after the room it was given, so the
    // badge follows a short folder name closely.
    const QRect badgeRect(folderLeft + sfm.horizontalAdvance(folderText) + 8,
                          subTop + (subH - bfm.height() - 2) / 2, badgeW, bfm.height() + 2);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(badgeRect), 6, 6);
    QColor pillBg = notes_nav::orange();
    pillBg.setAlpha(dark ? 50 : 30);
    p->fillPath(pill, pillBg);
    p->setFont(badgeFont);
    p->setPen(notes_nav::orange());
    p->drawText(badgeRect, Qt::AlignCenter, badge);

    // Trailing buttons.
    const QPoint cursor = option.widget ? option.widget->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
    const struct {
        Action action;
        const char* glyph;
        QColor color;
    } buttons[] = {{Action::preview, "visibility", muted(dark)},
                   {Action::restore, "restore_from_trash", notes_nav::green()},
                   {Action::deleteForever, "delete_forever", notes_nav::red()}};
    for (const auto& b : buttons) {
        const QRect br = actionRect(r, b.action);
        if ((option.state & QStyle::State_MouseOver) && br.contains(cursor)) {
            QPainterPath hover;
            hover.addEllipse(QRectF(br));
            QColor h = b.color;
            h.setAlpha(30);
            p->fillPath(hover, h);
        }
        // The focused action is one value kept by the delegate for all rows, so the ring also
        // needs the row to be the current one.
        if (current && m_focused == b.action) {
            p->setPen(QPen(notes_nav::orange(), 1.5));
            p->setBrush(Qt::NoBrush);
            p->drawEllipse(QRectF(br).adjusted(1, 1, -1, -1));
        }
        p->setFont(MaterialIcon::font(20));
        p->setPen(b.color);
        p->drawText(br, Qt::AlignCenter, MaterialIcon::glyph(QString::fromLatin1(b.glyph)));
    }

    if (current) {
        p->setPen(QPen(notes_nav::orange().lighter(120), 1));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(QRectF(r).adjusted(4.5, 2.5, -4.5, -2.5), 8, 8);
    }

    // Faint divider between rows, inset 16 on both sides.
    if (index.row() + 1 < index.model()->rowCount()) {
        // The offset of 0.5 puts the one-pixel pen on the centre of the row's last pixel line; on
        // the whole number, antialiasing would smear it over two lines.
        p->setPen(QPen(faintLine(dark), 1));
        p->drawLine(QPointF(r.left() + 16, r.bottom() + 0.5), QPointF(r.right() - 16, r.bottom() + 0.5));
    }
    p->restore();
}

bool RecycleBinDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    // The painted buttons cannot receive clicks of their own, so a left release is tested against
    // each rectangle. A hit sends the row number with the action and returns true to mark the
    // event as used; a release beside the buttons goes on to the base class.
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            for (Action a : {Action::preview, Action::restore, Action::deleteForever}) {
                if (actionRect(option.rect, a).contains(e->position().toPoint())) {
                    emit actionTriggered(index.row(), a);
                    return true;
                }
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool RecycleBinDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Handing the button's rectangle to the tooltip makes Qt hide it once the pointer leaves that
    // button. Between the buttons an open tooltip is hidden, and returning true there keeps the
    // base class from showing one of its own.
    if (event->type() == QEvent::ToolTip) {
        for (Action a : {Action::preview, Action::restore, Action::deleteForever}) {
            const QRect br = actionRect(option.rect, a);
            if (br.contains(event->pos())) {
                QToolTip::showText(event->globalPos(), actionTooltip(a), view, br);
                return true;
            }
        }
        QToolTip::hideText();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---------------------------------------------------------------------------------------------
// The bin's rows for assistive tools: each row an item named by its title, holding its three
// painted buttons as buttons of their own that can be pressed.

namespace {

using BinAction = RecycleBinDelegate::Action;

// Declared ahead because buttons point to their row while the row creates the buttons. The button
// methods that use the row are therefore defined after the row class.
class BinRowAccessible;

// Stands for one painted button of a row. There is no QObject behind it, so name, place and state
// are worked out from the row on each query. The row pointer is plain: the row deletes its buttons
// in its destructor, so they must not be kept beyond it.
class BinButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    BinButtonAccessible(BinRowAccessible* row, BinAction action) : m_row(row), m_action(action) {}
    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override;
    QWindow* window() const override;
    // Offering the action interface is what lets assistive tools press the button; requests for
    // other interfaces get null.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    BinRowAccessible* m_row;
    BinAction m_action;
};

// Speaks for a row number, not for an entry: after the entries are read again, the same object
// describes whichever note now sits at that row. It reports itself invalid while the number lies
// beyond the row count or the list is gone.
class BinRowAccessible : public QAccessibleInterface {
public:
    BinRowAccessible(RecycleBinListView* view, RecycleBinDelegate* delegate, int row)
        : m_view(view), m_delegate(delegate), m_row(row) {}
    // The buttons are registered with Qt's accessibility cache, so they are deleted through their
    // ids; deleting the bare pointers would leave stale ones in the cache.
    ~BinRowAccessible() override {
        for (QAccessible::Id id : std::as_const(m_buttons))
            QAccessible::deleteAccessibleInterface(id);
    }
    RecycleBinListView* view() const { return m_view; }
    RecycleBinDelegate* delegate() const { return m_delegate; }
    int row() const { return m_row; }
    QModelIndex index() const { return m_view ? m_view->model()->index(m_row, 0) : QModelIndex(); }

    bool isValid() const override { return m_view && m_row < m_view->model()->rowCount(); }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(m_view.data());
    }
    int childCount() const override { return 3; }
    // A button is created on first request and found by its id afterwards, so an assistive tool
    // meets the same object each time. The method is const by Qt's interface, hence the mutable
    // ids and the const_cast.
    QAccessibleInterface* child(int i) const override {
        if (i < 0 || i > 2) return nullptr;
        if (!m_buttons[i])
            m_buttons[i] = QAccessible::registerAccessibleInterface(
                new BinButtonAccessible(const_cast<BinRowAccessible*>(this), BinAction(i)));
        return QAccessible::accessibleInterface(m_buttons[i]);
    }
    // Looks only among buttons already created and makes none; one not yet asked for has no
    // interface that could be passed in.
    int indexOfChild(const QAccessibleInterface* c) const override {
        for (int i = 0; i < 3; ++i)
            if (m_buttons[i] && QAccessible::accessibleInterface(m_buttons[i]) == c) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < 3; ++i)
            if (child(i)->rect().contains(x, y)) return child(i);
        return nullptr;
    }
    // The description joins the same folder and days texts that the subtitle paints, so what is
    // heard agrees with what is seen.
    QString text(QAccessible::Text t) const override {
        const QModelIndex i = index();
        if (!i.isValid()) return {};
        if (t == QAccessible::Name) return i.data(Qt::DisplayRole).toString();
        if (t == QAccessible::Description)
            return m_delegate->folderLabel(i) + QStringLiteral(" · ") + m_delegate->badgeText(i);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    // Accessible rectangles are in screen coordinates, while visualRect gives the viewport's, so
    // the corner is mapped and the size kept.
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = m_view->visualRect(index());
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        const bool current = m_view->currentIndex().row() == m_row;
        // The list has its selection mode switched off, so the current row is what is reported as
        // selected.
        s.selected = current;
        s.focused = current && m_view->hasFocus();
        const QRect r = m_view->visualRect(index());
        // Rows scrolled out of view remain children of the list and are only marked invisible, so
        // a tool can still walk through all of them.
        s.invisible = !r.intersects(m_view->viewport()->rect());
        return s;
    }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }

private:
    QPointer<RecycleBinListView> m_view;
    RecycleBinDelegate* m_delegate;
    int m_row;
    mutable QAccessible::Id m_buttons[3] = {0, 0, 0};
};

bool BinButtonAccessible::isValid() const {
    return m_row->isValid();
}
QAccessibleInterface* BinButtonAccessible::parent() const {
    return m_row;
}
QString BinButtonAccessible::text(QAccessible::Text t) const {
    return t == QAccessible::Name && isValid() ? m_row->delegate()->actionTooltip(m_action) : QString();
}
QRect BinButtonAccessible::rect() const {
    if (!isValid()) return {};
    // Starts from the row's place in the viewport and cuts out the button just as painting does,
    // then maps it to the screen.
    const QRect r = RecycleBinDelegate::actionRect(m_row->view()->visualRect(m_row->index()), m_action);
    return QRect(m_row->view()->viewport()->mapToGlobal(r.topLeft()), r.size());
}
QAccessible::State BinButtonAccessible::state() const {
    QAccessible::State s;
    if (!isValid()) {
        s.invalid = true;
        return s;
    }
    s.focusable = true;
    const bool current = m_row->view()->currentIndex().row() == m_row->row();
    // All three tests are needed. The focused action is shared by the rows, so without the row
    // test the same button in each row would claim the focus, and without the list test it would
    // claim it while the keyboard is in the header.
    s.focused = current && m_row->view()->hasFocus() && m_row->delegate()->focusedAction() == m_action;
    s.invisible = m_row->state().invisible;
    return s;
}
QWindow* BinButtonAccessible::window() const {
    return m_row->window();
}
void BinButtonAccessible::doAction(const QString& action) {
    // Raises the same signal as a click or key, so a deletion started by an assistive tool is
    // confirmed first as well. An unknown action name or a row that is gone does nothing.
    if (action == pressAction() && isValid()) emit m_row->delegate()->actionTriggered(m_row->row(), m_action);
}

/// The bin's list: its rows are its children.
class BinListAccessible : public QAccessibleWidget {
public:
    explicit BinListAccessible(RecycleBinListView* view) : QAccessibleWidget(view, QAccessible::List) {}
    // Deleting a row's interface runs its destructor, which in turn removes the row's three
    // buttons.
    ~BinListAccessible() override {
        for (QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
    }
    RecycleBinListView* view() const { return static_cast<RecycleBinListView*>(widget()); }
    int childCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }
    // Rows are cached by number, and an id of 0 marks one not created yet. Interfaces are kept
    // when the bin shrinks: after going from 5 entries to 3, the range check hides rows 3 and 4
    // until such rows exist again.
    QAccessibleInterface* child(int i) const override {
        if (i < 0 || i >= childCount()) return nullptr;
        QAccessible::Id& id = m_rows[i];
        if (!id)
            id = QAccessible::registerAccessibleInterface(
                new BinRowAccessible(view(), view()->rowDelegate(), i));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == c) return it.key();
        return -1;
    }
    // Takes a screen point, which is mapped to the viewport before the list is asked; a point
    // below the last row finds no index and gives null.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint p = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex i = view()->indexAt(p);
        return i.isValid() ? child(i.row()) : nullptr;
    }
    // Gives the current row, not the button inside it. The move from one button to another is told
    // by announceFocusedButton.
    QAccessibleInterface* focusChild() const override {
        const QModelIndex i = view()->currentIndex();
        return view()->hasFocus() && i.isValid() ? child(i.row()) : nullptr;
    }

private:
    mutable QHash<int, QAccessible::Id> m_rows;
};

// Qt offers class names to its factories, and null passes the question on to the next one. The
// name has to match the meta-object's in full, namespace included, so renaming or moving the list
// class means changing it here; otherwise the rows fall back to Qt's standard list interface.
QAccessibleInterface* binListAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("kv::RecycleBinListView")) return nullptr;
    auto* view = qobject_cast<RecycleBinListView*>(object);
    return view ? new BinListAccessible(view) : nullptr;
}

} // namespace

RecycleBinListView::RecycleBinListView(RecycleBinDelegate* delegate, QWidget* parent)
    : QListView(parent), m_delegate(delegate) {
    // A function static, so the factory is installed once by the first list built and not again
    // for each bin opened.
    static const bool accessibleRows = [] {
        QAccessible::installFactory(binListAccessible);
        return true;
    }();
    Q_UNUSED(accessibleRows);
    setItemDelegate(delegate);
    // Lets the view measure one row and take the others as equal, which holds only as long as the
    // delegate gives each row the same height.
    setUniformItemSizes(true);
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A frame would shift the viewport inside the list, and the cursor position that the delegate
    // maps through the list would no longer fit the row rectangles.
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Makes a row current without a focus event for screen readers. Qt calls currentChanged from
// within setCurrentIndex, so the flag needs to be up only for the length of that call.
void RecycleBinListView::setCurrentQuietly(const QModelIndex& index) {
    m_quiet = true;
    setCurrentIndex(index);
    m_quiet = false;
}

void RecycleBinListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // The base list tells a reader that its new current row has the focus even while the keyboard
    // is elsewhere in the bin (on its buttons, as the entries are read again): only a list that
    // holds the keyboard says so.
    if (m_quiet || !hasFocus()) {
        // QListView's version is the one that sends the focus event, so the call steps over it to
        // QAbstractItemView, which still does the usual upkeep of a current change. The repaint
        // brings the delegate's own marks up to date.
        QAbstractItemView::currentChanged(current, previous);
        viewport()->update();
        return;
    }
    QListView::currentChanged(current, previous);
}

void RecycleBinListView::announceFocusedButton() {
    // The buttons are painted: the reader hears the one the keyboard moved to through the row's
    // interface for it, which says it holds the focus.
    if (!hasFocus() || !currentIndex().isValid() || !QAccessible::isActive()) return;
    // Goes down from list to row to button, and child() creates the interfaces not asked for
    // before. The event is built on the interface because a painted button has no QObject to name
    // as its source.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
    QAccessibleInterface* row = list ? list->child(currentIndex().row()) : nullptr;
    QAccessibleInterface* button = row ? row->child(int(m_delegate->focusedAction())) : nullptr;
    if (!button) return;
    QAccessibleEvent event(button, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

// Left and Right move among the three buttons, while Up and Down go to the base class and change
// the row. The focused button is not reset on that way, so the same one stays chosen in the next
// row. Without a current row, each key goes to the base class.
void RecycleBinListView::keyPressEvent(QKeyEvent* event) {
    using Action = RecycleBinDelegate::Action;
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        const int focused = int(m_delegate->focusedAction());
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right: {
            // Stops at the ends instead of wrapping: on button 2, Right gives clamp(3, 0, 2) = 2,
            // and the key is used up with nothing repainted or announced.
            const int to = std::clamp(focused + (event->key() == Qt::Key_Right ? 1 : -1), 0, 2);
            if (to == focused) return;
            m_delegate->setFocusedAction(Action(to));
            viewport()->update(visualRect(current));
            announceFocusedButton();
            return;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            emit m_delegate->actionTriggered(current.row(), m_delegate->focusedAction());
            return;
        case Qt::Key_Delete:
            // Delete asks to remove the row's entry for good whichever button is focused.
            emit m_delegate->actionTriggered(current.row(), Action::deleteForever);
            return;
        default:
            break;
        }
    }
    QListView::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------
// The bin

RecycleBinDialog::RecycleBinDialog(ProviderContainer& container, QWidget* parent)
    : QDialog(parent), m_container(container) {
    // The style sheet set in applyLook selects the dialog and the list by their object names, so a
    // name changed here has to change there too.
    setObjectName(QStringLiteral("markdown_recycle_bin_dialog"));
    setAttribute(Qt::WA_StyledBackground);
    m_strings = container.read(stringsProvider).value();

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 16, 12, 12);
    row->setSpacing(12);
    m_icon = new QLabel(header);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("markdown_recycle_bin_title"));
    m_title->setTextFormat(Qt::PlainText);
    setScaledFont(m_title, 17, QFont::DemiBold);
    m_subtitle = new QLabel(header);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    setScaledFont(m_subtitle, 12);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    row->addLayout(titles, 1);
    m_emptyBin = new QPushButton(header);
    m_emptyBin->setObjectName(QStringLiteral("markdown_recycle_bin_empty_btn"));
    // Push buttons in a dialog are auto-default, so Enter pressed elsewhere in the bin could
    // otherwise trigger the emptying of it.
    m_emptyBin->setAutoDefault(false);
    m_emptyBin->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_emptyBin, 0, Qt::AlignVCenter);
    m_close = iconButton(header, QStringLiteral("markdown_recycle_bin_close_btn"), QString());
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    col->addWidget(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    col->addWidget(divider);

    // The order of the pages matters: refresh shows the list as page 0 and the empty state as page
    // 1, and names page 1 for screen readers.
    m_body = new QStackedWidget(this);
    m_model = new RecycleBinModel(this);
    m_delegate = new RecycleBinDelegate(this);
    m_list = new RecycleBinListView(m_delegate, m_body);
    m_list->setObjectName(QStringLiteral("markdown_recycle_bin_list"));
    m_list->setModel(m_model);
    m_body->addWidget(m_list);
    auto* empty = new QWidget(m_body);
    empty->setObjectName(QStringLiteral("markdown_recycle_bin_empty_state"));
    // The list leaving with the last entry hands the keyboard to the page shown in its place: the
    // empty bin is then heard by its message.
    setAccessibleRole(empty, QAccessible::StaticText);
    auto* emptyCol = new QVBoxLayout(empty);
    emptyCol->addStretch(1);
    m_emptyIcon = new QLabel(empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    m_emptyText = new QLabel(empty);
    m_emptyText->setObjectName(QStringLiteral("markdown_recycle_bin_empty_text"));
    m_emptyText->setTextFormat(Qt::PlainText);
    m_emptyText->setAlignment(Qt::AlignCenter);
    setScaledFont(m_emptyText, 14);
    emptyCol->addWidget(m_emptyIcon);
    emptyCol->addSpacing(12);
    emptyCol->addWidget(m_emptyText);
    emptyCol->addStretch(1);
    m_body->addWidget(empty);
    col->addWidget(m_body, 1);

    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    connect(m_emptyBin, &QPushButton::clicked, this,
            [this] { fireAndForget(confirmEmptyRecycleBin(this, m_container, m_strings)); });
    connect(m_delegate, &RecycleBinDelegate::actionTriggered, this, &RecycleBinDialog::trigger);

    // The bin follows the store: every change re-reads the entries.
    connect(&container.read(markdownProvider), &Listenable::changed, this, &RecycleBinDialog::refresh);
    connect(&container.read(stringsProvider), &Listenable::changed, this, &RecycleBinDialog::refresh);

    QWidget* window = parent ? parent->window() : nullptr;
    const int windowHeight = window ? window->height() : 720;
    const int windowWidth = window ? window->width() : 1280;
    // Over a window of 1280 by 720 the bin gets min(540, 1248) = 540 by 540. Over one of 300 by
    // 280 the lower limits win: max(320, 268) = 320 by max(240, 210) = 240.
    resize(std::min(540, std::max(320, windowWidth - 32)), std::max(240, windowHeight * 3 / 4));
    setMaximumHeight(std::max(240, windowHeight * 3 / 4));
    // Fills in the texts, the rows and the look, so it has to follow the creation of all widgets
    // above.
    refresh();
}

bool RecycleBinDialog::isDark() const {
    return darkPalette(this);
}

// Rebuilds rows, texts and visibility from the store and the strings. It runs once at the end of
// construction and again on each change of either provider, and tries to leave the current row and
// the scroll position where the user had them.
void RecycleBinDialog::refresh() {
    m_strings = m_container.read(stringsProvider).value();
    m_list->setAccessibleName(pick(m_strings, "回收站", "Recycle Bin"));
    auto& md = m_container.read(markdownProvider);
    const QList<MarkdownNote> entries = md.getDeletedNotes();
    // An entry deleted for good keeps no row current until it has left the entries; then the row
    // taking its place becomes current.
    if (!m_leavingId.isEmpty() &&
        std::none_of(entries.begin(), entries.end(), [&](const MarkdownNote& e) { return e.id == m_leavingId; }))
        m_leavingId.clear();
    const bool leaving = !m_leavingId.isEmpty();
    // The row noted at confirmation is used once, then reset to -1. With A, B, C and B deleted
    // from row 1, the list has no current row, so 1 is taken and C, now at row 1, becomes current.
    // Had C gone from row 2, the clamp below would give row 1, which is B. On the first fill the
    // row is -1 and is clamped to 0.
    const int currentRow = leaving || m_leavingRow < 0 ? m_list->currentIndex().row()
                                                      : std::exchange(m_leavingRow, -1);
    const int scroll = m_list->verticalScrollBar() ? m_list->verticalScrollBar()->value() : 0;
    // Read before setEntries replaces the rows, since afterwards the old current entry could no
    // longer be looked up.
    const std::optional<MarkdownNote> before = m_model->entryAt(m_list->currentIndex().row());
    m_model->setEntries(entries, m_container.read(clockProvider).now());
    m_delegate->setStrings(m_strings);
    if (m_model->rowCount() > 0 && !leaving) {
        const QModelIndex at = m_model->index(std::clamp(currentRow, 0, m_model->rowCount() - 1), 0);
        // The same entry still current is not heard again; one taking the place of an entry that
        // went is.
        const std::optional<MarkdownNote> now = m_model->entryAt(at.row());
        if (before && now && before->id == now->id)
            m_list->setCurrentQuietly(at);
        else
            m_list->setCurrentIndex(at);
        // Making a row current may scroll the list to it, so the earlier position is put back
        // last.
        m_list->verticalScrollBar()->setValue(scroll);
    }
    const bool hasEntries = m_model->rowCount() > 0;
    m_emptyBin->setVisible(hasEntries);
    // An empty bin hides the button that empties it and switches to the message page.
    m_body->setCurrentIndex(hasEntries ? 0 : 1);

    setWindowTitle(pick(m_strings, "回收站", "Recycle Bin"));
    m_title->setText(pick(m_strings, "回收站", "Recycle Bin"));
    m_subtitle->setText(pick(m_strings, "删除的文档默认保留 7 天，超期自动彻底清理",
                             "Deleted documents are kept for 7 days before permanent cleanup"));
    m_emptyBin->setText(pick(m_strings, "清空回收站", "Empty Recycle Bin"));
    m_close->setToolTip(m_strings.close());
    m_close->setAccessibleName(m_strings.close());
    m_emptyText->setText(pick(m_strings, "回收站暂无已删除文档", "Recycle Bin is empty"));
    // The page itself takes the message as its accessible name, because the page, not the label in
    // it, may receive the keyboard.
    m_body->widget(1)->setAccessibleName(m_emptyText->text());
    applyLook();
}

void RecycleBinDialog::applyLook() {
    const bool dark = isDark();
    // Setting style sheets changes palettes: apply once per change of the theme only.
    if (m_styledDark == std::optional<bool>(dark)) return;
    // Stored before any style sheet is set: setting one can send a style or palette change back to
    // changeEvent, which calls this method again. The nested call finds the look already noted and
    // returns.
    m_styledDark = dark;
    const qreal dpr = devicePixelRatioF();
    setStyleSheet(QStringLiteral("QDialog#markdown_recycle_bin_dialog{background:%1;}"
                                 "#markdown_recycle_bin_list{background:transparent;}"
                                 "QLabel{color:%2;}")
                      .arg(notes_nav::css(notes_nav::binBackground(dark)), notes_nav::css(ink(dark))));
    // The general QLabel rule above gives labels the ink colour; these two need a sheet of their
    // own to be muted.
    m_subtitle->setStyleSheet(QStringLiteral("color:%1;").arg(notes_nav::css(muted(dark))));
    m_emptyText->setStyleSheet(QStringLiteral("color:%1;").arg(notes_nav::css(muted(dark))));
    m_icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("auto_delete"), notes_nav::orange(), 26, dpr));
    m_emptyIcon->setPixmap(
        MaterialIcon::pixmap(QStringLiteral("delete_outline"), notes_nav::grey(), 64, dpr));
    m_close->setIcon(MaterialIcon::icon(QStringLiteral("close"), muted(dark), 20));
    m_emptyBin->setIcon(MaterialIcon::icon(QStringLiteral("delete_forever"), notes_nav::red(), 18));
    notes_nav::styleTextButton(m_emptyBin, notes_nav::red());
}

void RecycleBinDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The theme arrives as a new palette, or with a new application style sheet (which the bin's
    // own sheet keeps from changing its palette).
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && m_emptyText) {
        // Change events can arrive while the constructor is still building. m_emptyText is the
        // last created of the widgets that applyLook touches, so once it is set the others exist
        // too.
        applyLook();
        // The rows pick their colours from the palette as they are painted, so a repaint is enough
        // for them, even when applyLook found nothing to do.
        m_list->viewport()->update();
    }
}

// Answers clicks, keys and assistive tools alike. The entry is looked up by row at this moment and
// copied, because the model's rows may be replaced while a coroutine waits; a row with no entry is
// ignored.
void RecycleBinDialog::trigger(int row, RecycleBinDelegate::Action action) {
    const std::optional<MarkdownNote> entry = m_model->entryAt(row);
    if (!entry) return;
    switch (action) {
    case RecycleBinDelegate::Action::preview:
        showPreviewNoteDialog(this, *entry, isDark(), m_strings);
        break;
    case RecycleBinDelegate::Action::restore:
        fireAndForget(restore(*entry));
        break;
    case RecycleBinDelegate::Action::deleteForever:
        // Answered yes, the keyboard leaves the row before the question's window gives it back: the
        // entry going is not heard, and the row taking its place is once the entries are read again.
        fireAndForget(confirmPermanentlyDeleteNote(this, m_container, *entry, m_strings,
                                                   [self = QPointer<RecycleBinDialog>(this), row, id = entry->id] {
                                                       // If another row became current while the question
                                                       // was open, that row is left alone and no landing
                                                       // place is noted.
                                                       if (!self || self->m_list->currentIndex().row() != row) return;
                                                       // Refresh reads both marks: the id keeps it from
                                                       // making a row current while the entry is still
                                                       // listed, and the row tells it where to land
                                                       // afterwards. Clearing the current index comes last,
                                                       // once both are in place.
                                                       self->m_leavingId = id;
                                                       self->m_leavingRow = row;
                                                       self->m_list->setCurrentIndex(QModelIndex());
                                                   }));
        break;
    }
}

QCoro::Task<> RecycleBinDialog::restore(MarkdownNote entry) {
    // The dialog may be destroyed while the store works, so nothing after the co_await uses a
    // member: the strings are copied, the entry is a parameter held by the coroutine, and the
    // guard tells whether the bin still exists.
    QPointer<QWidget> guard(this);
    const AppStrings s = m_strings;
    auto restoring = m_container.read(markdownProvider).restoreNote(entry);
    const bool ok = co_await restoring;
    // A failed restore shows nothing: the entry stays and the store has logged why.
    if (ok) showBar(guard, quotedTitle(s, "文档已恢复", "Document restored", entry.title), true);
}

// Asks, then has the store delete the note. The entry and strings are taken by value because they
// are used after the waits, when the caller's copies may have changed or gone; the container is a
// reference and has to outlive the whole run.
QCoro::Task<> confirmPermanentlyDeleteNote(QWidget* bin, ProviderContainer& container, MarkdownNote entry,
                                           AppStrings strings, std::function<void()> onConfirm) {
    QPointer<QWidget> guard(bin);
    ConfirmOptions options;
    options.title = pick(strings, "永久删除", "Delete Permanently");
    // The title goes on a line of its own in quotes, so a note called Plan ends the question with
    // "Plan".
    options.message =
        pick(strings, "确定要彻底删除此文档吗？此操作无法撤销。",
             "Are you sure you want to permanently delete this document? This cannot be undone.") +
        QStringLiteral("\n\"") + entry.title + QLatin1Char('"');
    options.confirmText = pick(strings, "删除", "Delete");
    options.cancelText = pick(strings, "取消", "Cancel");
    options.closesOnClickBeside = true;
    options.onConfirm = std::move(onConfirm);
    auto asking = showConfirmDialog(bin, options);
    const bool confirmed = co_await asking;
    // Answered no or dismissed, the coroutine ends here and the store is not touched.
    if (!confirmed) co_return;
    auto deleting = container.read(markdownProvider).permanentlyDeleteNote(entry.id);
    const bool ok = co_await deleting;
    // The message appears only when the store reports success and the bin still exists; a deletion
    // that fails adds no bar here.
    if (ok) showBar(guard, quotedTitle(strings, "已彻底删除", "Permanently deleted", entry.title), false);
}

QCoro::Task<> confirmEmptyRecycleBin(QWidget* bin, ProviderContainer& container, AppStrings strings) {
    // Follows the same course as deleting one note, but passes no onConfirm, so no row is marked
    // as leaving; the list is simply read again when the store changes.
    QPointer<QWidget> guard(bin);
    ConfirmOptions options;
    options.title = pick(strings, "清空回收站", "Empty Recycle Bin");
    options.message =
        pick(strings, "确定要清空回收站中的所有文档吗？此操作无法撤销。",
             "Are you sure you want to permanently delete all documents in the recycle bin? This "
             "cannot be undone.");
    options.confirmText = pick(strings, "清空", "Empty");
    options.cancelText = pick(strings, "取消", "Cancel");
    options.closesOnClickBeside = true;
    auto asking = showConfirmDialog(bin, options);
    const bool confirmed = co_await asking;
    if (!confirmed) co_return;
    auto emptying = container.read(markdownProvider).emptyRecycleBin();
    co_await emptying; // always true
    showBar(guard, pick(strings, "回收站已清空", "Recycle bin emptied"), false);
}

// Shows a snapshot of the note: title and text are put into the widgets once, and `dark` sets the
// colours at opening, with no later refresh as the bin has.
void showPreviewNoteDialog(QWidget* bin, const MarkdownNote& entry, bool dark, const AppStrings& strings) {
    auto* dialog = new QDialog(bin);
    dialog->setObjectName(QStringLiteral("markdown_recycle_preview_dialog"));
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->setWindowTitle(entry.title);
    dialog->resize(500, 450);
    dialog->setStyleSheet(
        QStringLiteral("QDialog#markdown_recycle_preview_dialog{background:%1;}QLabel{color:%2;}")
            .arg(notes_nav::css(notes_nav::binBackground(dark)), notes_nav::css(ink(dark))));
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 14, 12, 12);
    header->setSpacing(10);
    auto* icon = new QLabel(dialog);
    icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("description"), notes_nav::orange(), 22,
                                         dialog->devicePixelRatioF()));
    auto* title = new QLabel(dialog);
    title->setObjectName(QStringLiteral("markdown_recycle_preview_title"));
    title->setTextFormat(Qt::PlainText);
    setScaledFont(title, 16, QFont::DemiBold);
    title->setMinimumWidth(1);
    // The ignored width and the tiny minimum let a long title give way instead of widening the
    // dialog.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Elided once to 400 pixels, after the font is set, as the measuring depends on that font. The
    // full title stays in the tooltip.
    title->setText(title->fontMetrics().elidedText(entry.title, Qt::ElideRight, 400));
    title->setToolTip(entry.title);
    auto* close = iconButton(dialog, QStringLiteral("markdown_recycle_preview_close_btn"), strings.close());
    close->setIcon(MaterialIcon::icon(QStringLiteral("close"), muted(dark), 20));
    QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    header->addWidget(icon);
    header->addWidget(title, 1);
    header->addWidget(close);
    col->addLayout(header);
    auto* divider = new QFrame(dialog);
    divider->setFrameShape(QFrame::HLine);
    col->addWidget(divider);

    const QColor panel = dark ? QColor(0xFF18181A) : QColor(0xFFF8F9FA);
    // Only a text of zero length gets the notice; one made of spaces or line breaks is shown in
    // the text field as it is.
    if (entry.content.isEmpty()) {
        auto* emptyText = new QLabel(QStringLiteral("（空文档）"), dialog);
        emptyText->setObjectName(QStringLiteral("markdown_recycle_preview_empty"));
        emptyText->setTextFormat(Qt::PlainText);
        emptyText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        emptyText->setMargin(16);
        emptyText->setAutoFillBackground(true);
        emptyText->setStyleSheet(QStringLiteral("background:%1;color:%2;")
                                     .arg(notes_nav::css(panel), notes_nav::css(notes_nav::grey())));
        col->addWidget(emptyText, 1);
    } else {
        auto* text = new QPlainTextEdit(dialog);
        text->setObjectName(QStringLiteral("markdown_recycle_preview_text"));
        text->setReadOnly(true);
        text->setFrameShape(QFrame::NoFrame);
        text->setStyleSheet(QStringLiteral("QPlainTextEdit{background:%1;color:%2;border:none;padding:12px;}")
                                .arg(notes_nav::css(panel), notes_nav::css(ink(dark))));
        setScaledFont(text, 13.5);
        text->setPlainText(entry.content);
        // Line spacing belongs to the text blocks, which setPlainText replaces, so it is merged
        // over the whole document afterwards. The 140 asks for 1.4 times a line's own height.
        QTextCursor cursor(text->document());
        cursor.select(QTextCursor::Document);
        QTextBlockFormat lines;
        lines.setLineHeight(140, QTextBlockFormat::ProportionalHeight);
        cursor.mergeBlockFormat(lines);
        text->moveCursor(QTextCursor::Start);
        col->addWidget(text, 1);
    }
    close->setFocus();
    setClosesOnClickBeside(dialog);
    // The dialog is a parameter and not a capture: the lambda object dies at the end of this
    // statement while its coroutine may still be waiting, and only parameters are kept in the
    // coroutine's frame.
    fireAndForget([](QDialog* d) -> QCoro::Task<> { co_await showModalDialog(d); }(dialog));
}

void showRecycleBinDialog(QWidget* context, ProviderContainer& container) {
    if (!context) return;
    // Opened with the whole window as parent, not the widget that asked, because the constructor
    // sizes the bin by it and darkPalette reads the theme from it.
    auto* dialog = new RecycleBinDialog(container, context->window());
    // The constructor has already made the first row current, so with the keyboard on the list the
    // arrow, Enter and Delete keys work at once.
    dialog->list()->setFocus();
    // A click on the dimmed window beside the bin closes it.
    setClosesOnClickBeside(dialog);
    fireAndForget([](QDialog* d) -> QCoro::Task<> { co_await showModalDialog(d); }(dialog));
}

} // namespace kv
