/*
 * Shows the visible smart views as a two-column grid of cards with open-task counts, and lets the
 * user activate, edit, delete or restore them. The cards only paint and emit signals; the grid
 * turns these into writes to the providers. refresh() carries data the other way: it reads the
 * views, tasks, date and active view, rebuilds the layout if the ids or their order changed, then
 * updates each card. m_order holds the sequence and m_cards finds a card by id, so the two must
 * change together. One card at a time is the grid's Tab stop, and arrow keys move it.
 */
#include "smart_view_grid.h"

#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "plugins/system_nav/nav_tile.h"
#include "plugins/system_nav/todo_view_editor_dialog.h"
#include "providers/strings_provider.h"
#include "providers/todo_provider.h"
#include "providers/todo_view_provider.h"
#include "providers/view_state_provider.h"
#include "utils/smart_view_counts.h"
#include "widgets/accessible_roles.h"
#include "widgets/action_menu.h"
#include "widgets/application_style_sheet.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QAccessible>
#include <QAction>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

namespace kv {

namespace {

constexpr int kCardHeight = 78;
constexpr int kGap = 10;

// The view picks its name itself from the four translated ones passed here, whose order is all,
// flagged, scheduled, today.
QString displayNameOf(const TodoViewModel& v, const AppStrings& s) {
    return v.resolveDisplayName(s.smartViewAll(), s.smartViewFlagged(), s.smartViewScheduled(),
                                s.smartViewToday());
}

// Awaits the editor and then activates a view that was newly made; an edited one leaves the
// current choice alone. Without a saved view nothing follows.
QCoro::Task<> editThenActivate(QPointer<SmartViewGrid> grid, QWidget* context, ProviderContainer* container,
                               std::optional<TodoViewModel> view) {
    const bool creating = !view.has_value();
    const std::optional<TodoViewModel> saved = co_await showTodoViewEditorDialog(context, *container, view);
    // The grid may be gone by the time the dialog answers. It is tested before the container is
    // used, which is reached here only on behalf of a living grid.
    if (creating && saved && grid) nav::activateSmartView(*container, *saved);
}

} // namespace

// Sets up what stays the same for a card's life, including object names built from the view's id.
// The shown name, count and selection come later through the setters, so a new card needs them
// called before it is complete.
SmartViewCard::SmartViewCard(const TodoViewModel& view, QWidget* parent)
    : QAbstractButton(parent), m_view(view) {
    setObjectName(QStringLiteral("smart_view_card_") + view.id);
    setFocusPolicy(Qt::StrongFocus);
    // For a reader an entry of the sidebar's views, the current one selected.
    ensureAccessibleRoles();
    setProperty("kvAccessibleRole", int(QAccessible::ListItem));
    setAccessibleSelected(this, false);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(kCardHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setScaledFont(this, 13);
    m_edit = new QToolButton(this);
    m_edit->setObjectName(QStringLiteral("smart_view_edit_") + view.id);
    m_edit->setAutoRaise(true);
    m_edit->setCursor(Qt::PointingHandCursor);
    // The edit button stays out of the Tab order so that the card is the only stop; from the
    // keyboard the same action is reached through the card's menu.
    m_edit->setFocusPolicy(Qt::NoFocus);
    m_edit->setFixedSize(24, 24);
    m_edit->setIconSize(QSize(15, 15));
    connect(m_edit, &QToolButton::clicked, this, &SmartViewCard::editRequested);
}

// Repaints even for an equal view, since the colour, icon or name may differ under the same id.
// The edit icon is taken from the palette on each call, so it follows a change of theme at the
// next refresh.
void SmartViewCard::setView(const TodoViewModel& view, const QString& displayName) {
    m_view = view;
    m_name = displayName;
    setAccessibleName(displayName);
    QColor hint = palette().color(QPalette::Text);
    hint.setAlphaF(0.5f);
    nav::setIconIfChanged(m_edit, QStringLiteral("tune"), hint, 15);
    update();
}

void SmartViewCard::setCount(int count) {
    if (m_count == count) return;
    m_count = count;
    update();
}

void SmartViewCard::setSelected(bool selected) {
    if (m_selected == selected) return;
    m_selected = selected;
    setAccessibleSelected(this, selected);
    update();
}

QSize SmartViewCard::sizeHint() const {
    return {120, kCardHeight};
}

QSize SmartViewCard::minimumSizeHint() const {
    return {60, kCardHeight};
}

void SmartViewCard::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // Keeps the button in the lower right corner: in a card of 120 by 78 it sits at x = 120 - 24 -
    // 6 = 90 and y = 78 - 24 - 8 = 46. nameRect leaves this corner free, so the two must be
    // changed together.
    m_edit->move(width() - m_edit->width() - 6, height() - m_edit->height() - 8);
}

void SmartViewCard::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The arrows are taken before the base class, which would move the focus by its own rules.
        // The keypad modifier is let through because some arrow keys carry it, as on macOS; with
        // Shift or Ctrl the key goes on to the code below.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            emit arrowPressed(event->key());
            return;
        }
        break;
    default:
        break;
    }
    if (!nav::clickOnEnter(this, event)) QAbstractButton::keyPressEvent(event);
}

void SmartViewCard::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    // Tells the grid about focus however it came, by click, Tab or arrow, so the Tab stop follows
    // the card last used.
    emit focused();
}

void SmartViewCard::contextMenuEvent(QContextMenuEvent* event) {
    emit menuRequested(event->globalPos());
}

void SmartViewCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = nav::isDarkPalette(this);
    // The outline is centred on this edge, so the 2 px line of a selected card reaches 1 px
    // outwards. The inset of 1 keeps it from being cut off.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor face = dark ? QColor(255, 255, 255, 14) : QColor(0, 0, 0, 6);
    // Hovering doubles the face's opacity, from 14 to 28 on a dark palette and from 6 to 12 on a
    // light one.
    if (underMouse()) face.setAlpha(face.alpha() * 2);
    QPainterPath path;
    path.addRoundedRect(r, 12, 12);
    p.fillPath(path, face);
    QColor border = palette().color(QPalette::Text);
    border.setAlphaF(hasFocus() ? 0.45f : 0.10f);
    p.setPen(m_selected ? QPen(nav::selectionBlue(), 2) : QPen(border, 1));
    p.drawPath(path);

    const QColor color = m_view.color();
    QColor tint = color;
    tint.setAlphaF(dark ? 0.22f : 0.12f);
    const QRectF circle(12, 12, 30, 30);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawEllipse(circle);
    p.setFont(MaterialIcon::font(18));
    p.setPen(color);
    p.drawText(circle, Qt::AlignCenter, MaterialIcon::glyph(m_view.iconData()));

    QFont big = font();
    big.setPixelSize(TextScale::px(this, 22));
    big.setBold(true);
    // Starts to the right of the icon's circle, which ends at 42, and stops 10 px before the
    // card's edge: a card 120 wide leaves 62 for the number.
    const QRect countRect(48, 8, width() - 58, 38);
    const QString countText = QString::number(m_count);
    // A long count (a large text scale, a narrow card) shrinks to its room rather than losing its
    // first digits at the edge.
    if (const int advance = QFontMetrics(big).horizontalAdvance(countText);
        advance > countRect.width() && countRect.width() > 0)
        big.setPixelSize(std::max(1, big.pixelSize() * countRect.width() / advance));
    p.setFont(big);
    p.setPen(palette().color(QPalette::Text));
    p.drawText(countRect, Qt::AlignVCenter | Qt::AlignRight, countText);

    p.setFont(nameFont());
    QColor nameColor = palette().color(QPalette::Text);
    nameColor.setAlphaF(0.8f);
    p.setPen(nameColor);
    p.drawText(nameRect(), Qt::AlignVCenter | Qt::AlignLeft, shownName());
}

// The 34 px kept free at the right hold the edit button, whose left edge is 30 px from the card's,
// and a gap of 4. In a card 120 wide the name gets 72 px.
QRect SmartViewCard::nameRect() const {
    return QRect(14, height() - 30, width() - 14 - 34, 22);
}

QFont SmartViewCard::nameFont() const {
    QFont f = font();
    const int room = nameRect().width();
    // The floor is the 13 size at a text scale of 1.0, or the font's own size if that is smaller,
    // so this method never enlarges the text.
    const int least = std::min(f.pixelSize(), TextScale::px(13, 1.0));
    // Goes down a pixel at a time while the name would be cut. Eliding returns the text unchanged
    // exactly when it fits, which serves as the test; a name still too long at the floor is left
    // for shownName to shorten.
    while (f.pixelSize() > least && QFontMetrics(f).elidedText(m_name, Qt::ElideRight, room) != m_name)
        f.setPixelSize(f.pixelSize() - 1);
    return f;
}

// Measures with the same font and rectangle that paintEvent draws with, so the result is exactly
// the text on the card.
QString SmartViewCard::shownName() const {
    return QFontMetrics(nameFont()).elidedText(m_name, Qt::ElideRight, nameRect().width());
}

SmartViewGrid::SmartViewGrid(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(kGap);
    m_grid->setVerticalSpacing(kGap);
    // Equal stretch gives both columns the same share of the width, whatever the cards in them ask
    // for.
    m_grid->setColumnStretch(0, 1);
    m_grid->setColumnStretch(1, 1);
    m_restoreButton = new QPushButton(this);
    m_restoreButton->setObjectName(QStringLiteral("nav_empty_restore_views_btn"));
    m_restoreButton->setCursor(Qt::PointingHandCursor);
    m_restoreButton->hide();
    connect(m_restoreButton, &QPushButton::clicked, this, &SmartViewGrid::restoreDefaults);
    m_filler = new QWidget(this);
    m_filler->setObjectName(QStringLiteral("smart_view_grid_filler"));
    m_filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_filler->hide();
    // Comes last because it needs the layout, the button and the filler. The providers are only
    // read, so a later change shows at the next refresh().
    refresh();
}

// Walks m_order because a QHash keeps no order of its own. Each id there has a card, as refresh
// fills both from the same list.
QList<SmartViewCard*> SmartViewGrid::cards() const {
    QList<SmartViewCard*> out;
    for (const QString& id : m_order)
        out.append(m_cards.value(id));
    return out;
}

// Works in two steps: the layout is rebuilt only when needed, then names, counts and selection are
// brought up to date on every call. It may be called as often as wished, and cards that stay keep
// their focus and signal connections.
void SmartViewGrid::refresh() {
    const AppStrings strings = m_container.read(stringsProvider).value();
    const QList<TodoViewModel>& views = m_container.read(visibleTodoViewsProvider).value();
    QStringList order;
    for (const auto& v : views)
        order.append(v.id);

    // Only ids are compared, so a renamed or recoloured view does not disturb the layout. Emptying
    // the layout deletes its items but not the widgets in them, which is why the cards can be
    // placed again.
    if (order != m_order) {
        // The set or the order of views changed: lay the cards out anew, keeping those that stay.
        while (QLayoutItem* item = m_grid->takeAt(0))
            delete item;
        QHash<QString, SmartViewCard*> kept;
        for (const auto& v : views) {
            // Taking each card out of m_cards leaves there, after the loop, just those whose view
            // is no longer shown.
            SmartViewCard* card = m_cards.take(v.id);
            if (!card) {
                card = new SmartViewCard(v, this);
                // The slots keep a copy of the id, since `v` refers into a list that may have
                // changed by the time they run. They look the view up again and so use its present
                // content.
                const QString id = v.id;
                connect(card, &QAbstractButton::clicked, this, [this, id] {
                    for (const auto& view : m_container.read(visibleTodoViewsProvider).value())
                        if (view.id == id) nav::activateSmartView(m_container, view);
                });
                connect(card, &SmartViewCard::editRequested, this, [this, id] { editView(id); });
                connect(card, &SmartViewCard::menuRequested, this,
                        [this, id](const QPoint& pos) { showMenu(id, pos); });
                connect(card, &SmartViewCard::arrowPressed, this,
                        [this, card](int key) { moveFocus(card, key); });
                connect(card, &SmartViewCard::focused, this, [this, card] { setTabStop(card); });
            }
            kept.insert(v.id, card);
        }
        // The deletion is put off to the event loop because the refresh may have been set off by a
        // card's own event, and because setTabStop at the end may still ask an old Tab stop for
        // its id.
        for (SmartViewCard* gone : std::as_const(m_cards))
            gone->deleteLater();
        m_cards = kept;
        m_order = order;
        for (int i = 0; i < order.size(); ++i) {
            SmartViewCard* card = m_cards.value(order[i]);
            // Fills row by row: index 3 lands in row 1, column 1. With five views the last, index
            // 4, goes to row 2, column 0, and the filler to row 2, column 1.
            m_grid->addWidget(card, i / 2, i % 2);
            card->show();
        }
        if (order.size() % 2 == 1) {
            // The odd last card keeps the width of a half row beside an empty cell.
            m_grid->addWidget(m_filler, int(order.size()) / 2, 1);
            m_filler->show();
        } else {
            m_filler->hide();
        }
        // With no view left the button takes the whole first row, so the user has a way to get the
        // default views back.
        if (order.isEmpty()) {
            m_grid->addWidget(m_restoreButton, 0, 0, 1, 2);
            m_restoreButton->show();
        } else {
            m_restoreButton->hide();
        }
        // The cards keep reading order for whichever of them is the Tab stop.
        QWidget* prev = nullptr;
        for (SmartViewCard* card : cards()) {
            if (prev) setTabOrder(prev, card);
            prev = card;
        }
    }

    m_restoreButton->setText(strings.restoreDefaultViews());
    QColor outline = palette().color(QPalette::Text);
    outline.setAlphaF(0.3f);
    nav::setIconIfChanged(m_restoreButton, QStringLiteral("restore"), palette().color(QPalette::Text), 18);
    setStyleSheetIfChanged(m_restoreButton,
                           QStringLiteral("QPushButton{border:1px solid %1;border-radius:10px;padding:8px;"
                                          "background:transparent;}QPushButton:focus{border-color:%2;}")
                               .arg(outline.name(QColor::HexArgb), nav::selectionBlue().name()));

    // The date comes from the clock provider and is passed in with the tasks, so counts that
    // depend on the day are right as of this call.
    const QHash<QString, int> counts = countOpenTasksPerView(m_container.read(todoProvider).state(), views,
                                                             m_container.read(clockProvider).now().date());
    const std::optional<TodoViewModel>& active = m_container.read(activeSmartViewProvider).value();
    for (const auto& v : views) {
        SmartViewCard* card = m_cards.value(v.id);
        if (!card) continue;
        card->setView(v, displayNameOf(v, strings));
        card->setToolTip(card->displayName());
        card->editButton()->setToolTip(strings.editView());
        card->editButton()->setAccessibleName(strings.editView());
        // A view without an entry in the counts shows 0, the default of QHash::value.
        card->setCount(counts.value(v.id));
        card->setSelected(active && active->id == v.id);
    }
    // Has to follow the loop above, because the choice of a new Tab stop depends on which card is
    // now selected.
    setTabStop(m_tabStop);
}

// Makes one card reachable by Tab and the others by click or arrow only, so Tab passes the grid in
// a single step. A stop that is null or no longer shown is replaced by the selected card, else by
// the first; an empty grid has none.
void SmartViewGrid::setTabStop(SmartViewCard* stop) {
    if (!stop || !m_cards.value(stop->view().id)) {
        stop = nullptr;
        for (SmartViewCard* card : cards())
            if (card->isSelected()) stop = card;
        if (!stop && !m_order.isEmpty()) stop = m_cards.value(m_order.first());
    }
    m_tabStop = stop;
    for (SmartViewCard* card : std::as_const(m_cards))
        card->setFocusPolicy(card == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

// Moves by index in the two-column order: one for left and right, two for up and down. With five
// cards, Right from index 1 goes to 2 in the next row, while Down from 3 would give 5, which is
// out of range, so the focus stays.
void SmartViewGrid::moveFocus(SmartViewCard* from, int key) {
    const int at = int(m_order.indexOf(from->view().id));
    if (at < 0) return;
    int to = at;
    switch (key) {
    case Qt::Key_Left: to = at - 1; break;
    case Qt::Key_Right: to = at + 1; break;
    case Qt::Key_Up: to = at - 2; break;
    case Qt::Key_Down: to = at + 2; break;
    default: return;
    }
    if (to < 0 || to >= m_order.size()) return;
    SmartViewCard* card = m_cards.value(m_order[to]);
    // The new card becomes the Tab stop before it takes the focus. Its focused signal then calls
    // setTabStop again with the same card, which changes nothing.
    setTabStop(card);
    card->setFocus(Qt::TabFocusReason);
}

// Passing nullopt opens the editor for a new view, which is activated once saved. The dialog is
// tied to the window rather than the grid, and the grid is handed over as a QPointer because it
// may go first.
void SmartViewGrid::openEditor(std::optional<TodoViewModel> view) {
    fireAndForget(editThenActivate(QPointer<SmartViewGrid>(this), window(), &m_container, std::move(view)));
}

void SmartViewGrid::restoreDefaults() {
    m_container.read(todoViewProvider).restoreDefaultViews();
}

// Searches all views of the provider, not just the visible ones. An id that is no longer there
// opens nothing.
void SmartViewGrid::editView(const QString& id) {
    for (const auto& v : m_container.read(todoViewProvider).state())
        if (v.id == id) openEditor(v);
}

void SmartViewGrid::deleteView(const QString& id) {
    // Both values are read, and copied, before the deletion, as afterwards the view could no
    // longer be recognised as the active one.
    const std::optional<TodoViewModel> active = m_container.read(activeSmartViewProvider).value();
    const std::optional<QString> activeId = m_container.read(activeViewIdProvider).state();
    m_container.read(todoViewProvider).deleteView(id);
    // Moves to another filter only if the deleted view was the one on show, by the resolved view
    // or by the stored id. Leaving out the ids in the call clears the stored one, so it does not
    // go on naming a deleted view.
    if ((active && active->id == id) || activeId == id) nav::select(m_container, ViewFilter::kalmoVessa);
}

void SmartViewGrid::showMenu(const QString& id, const QPoint& globalPos) {
    const AppStrings strings = m_container.read(stringsProvider).value();
    // Decides the label alone: a system view offers to hide, the others to delete, and both end in
    // deleteView. An unknown id counts as not being a system view.
    bool isSystem = false;
    for (const auto& v : m_container.read(todoViewProvider).state())
        if (v.id == id) isSystem = v.isSystem;
    auto* menu = new ActionMenu(this);
    menu->setObjectName(QStringLiteral("smart_view_menu"));
    // A new menu is made for each request and frees itself on closing; otherwise they would pile
    // up as children of the grid.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QColor text = palette().color(QPalette::Text);
    auto* edit = menu->addAction(MaterialIcon::icon(QStringLiteral("tune"), text, 18), strings.editView());
    edit->setObjectName(QStringLiteral("edit"));
    const QColor red(0xF4, 0x43, 0x36);
    auto* del = menu->addAction(MaterialIcon::icon(QStringLiteral("delete_outline"), red, 18),
                                isSystem ? strings.hideView() : strings.deleteView());
    del->setObjectName(QStringLiteral("delete"));
    ActionMenu::setTextColor(del, red);
    // The menu opens without blocking, so its actions fire after this method has returned. They
    // therefore hold the id by value and a guarded pointer to the grid.
    QPointer<SmartViewGrid> self(this);
    connect(edit, &QAction::triggered, this, [self, id] {
        if (self) self->editView(id);
    });
    connect(del, &QAction::triggered, this, [self, id] {
        if (self) self->deleteView(id);
    });
    menu->popup(globalPos);
}

} // namespace kv
