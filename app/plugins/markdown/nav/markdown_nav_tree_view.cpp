/*
 * Draws the notes tree and turns mouse, keyboard and focus events into signals. The delegate
 * paints every row from the model's item plus state held by the view: active path, dragged path
 * and drop hover; its static rectangles serve both painting and hit testing, so picture and target
 * agree. A left press starts a hold timer, after which the press ends as a tap, a menu request, a
 * drag request or nothing. Opening a folder is only asked for through itemTapped. When the current
 * row is about to go, leaveRow remembers a path and returnToLeftRow makes it current again once
 * the model has it.
 */
#include "plugins/markdown/nav/markdown_nav_tree_view.h"

#include "core/text_scale.h"
#include "plugins/markdown/core/markdown_nav_rules.h"
#include "plugins/markdown/core/markdown_nav_tree_model.h"
#include "plugins/markdown/nav/markdown_nav_style.h"
#include "widgets/material_icon.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace kv {

using Kind = MarkdownNavTreeModel::Kind;

namespace {

QColor ink(bool dark) {
    return dark ? QColor(255, 255, 255, 222) : QColor(0x1F, 0x23, 0x28);
}
QColor iconGrey(bool dark) {
    return dark ? QColor(255, 255, 255, 150) : QColor(0x6B, 0x72, 0x80);
}

QColor withAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

// Leaves the icon font and the glyph's colour set on the painter, so callers must set their own
// font and pen again before drawing text.
void drawGlyph(QPainter* p, const QRect& r, const QString& name, const QColor& color, int px) {
    p->setFont(MaterialIcon::font(px));
    p->setPen(color);
    p->drawText(r, Qt::AlignCenter, MaterialIcon::glyph(name));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Drag card

QPixmap buildDragFeedback(const FileSystemItem& item, bool dark, qreal dpr, double textScale) {
    const bool folder = item.type == FileSystemItemType::folder;
    const QColor accent = folder ? notes_nav::amberInk(dark) : notes_nav::orange();
    QFont font = QApplication::font();
    font.setPixelSize(TextScale::px(13, textScale));
    font.setBold(true);
    const QFontMetrics fm(font);
    // The cut at 180 px bounds the card: 12 + 18 + 8 + 180 + 14 gives at most 232 px across,
    // shadow aside.
    const QString name = fm.elidedText(notes_nav::displayName(item), Qt::ElideRight, 180);
    const int shadow = 8; // room for the raised look around the card
    // Left padding, icon, gap, name, right padding. A name 60 px wide in a font 16 px high gives a
    // card of 112 x 34; with the shadow room the pixmap is 128 x 50 logical pixels, or 256 x 100
    // device pixels at a ratio of 2.
    const QSize card(12 + 18 + 8 + fm.horizontalAdvance(name) + 14, std::max(18, fm.height()) + 16);
    QPixmap pm((card + QSize(2 * shadow, 2 * shadow)) * dpr);
    // Set before the painter opens, so that everything below is drawn in logical pixels whatever
    // the screen's ratio.
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(shadow, shadow, card.width(), card.height());
    // Four faint shapes, widest first (i = 8, 6, 4, 2), overlap so the shadow darkens towards the
    // card. Each reaches i/2 to the sides, i/4 up and i down; the widest one ends exactly on the
    // pixmap's bottom edge, so a larger reach needs a larger `shadow`.
    for (int i = shadow; i > 0; i -= 2) {
        QPainterPath halo;
        halo.addRoundedRect(body.adjusted(-i / 2.0, -i / 4.0, i / 2.0, i), 8 + i / 2.0, 8 + i / 2.0);
        p.fillPath(halo, QColor(0, 0, 0, 10));
    }
    QPainterPath path;
    path.addRoundedRect(body, 8, 8);
    p.fillPath(path, dark ? QColor(0xFF2C2C2E) : QColor(Qt::white));
    p.setPen(QPen(accent, 1.5));
    p.drawPath(path);
    const QRect iconRect(int(body.left()) + 12, int(body.center().y()) - 9, 18, 18);
    drawGlyph(&p, iconRect, folder ? QStringLiteral("folder") : QStringLiteral("description"), accent, 18);
    p.setFont(font);
    p.setPen(ink(dark));
    // QRect::right() is the last pixel inside the rectangle, so + 9 leaves the 8 px gap counted in
    // the card's width: the icon covers 20 to 37 and the name starts at 46, which is 8 + 12 + 18 +
    // 8.
    p.drawText(
        QRect(iconRect.right() + 9, int(body.top()), fm.horizontalAdvance(name) + 2, int(body.height())),
        Qt::AlignLeft | Qt::AlignVCenter, name);
    return pm;
}

// ---------------------------------------------------------------------------------------------
// Delegate

MarkdownNavDelegate::MarkdownNavDelegate(MarkdownNavTreeView* view)
    : QStyledItemDelegate(view), m_view(view) {}

QRect MarkdownNavDelegate::cardRect(const QRect& row) {
    // Outer margin: 10 horizontally, 1.5 vertically (rounded to whole pixels: 1 and 2).
    return row.adjusted(10, 1, -10, -2);
}

// Sits 6 px inside the card's right edge, centred vertically. Painting, tooltips, presses,
// releases and the menu's position all take the button from here, so moving it here moves them
// together.
QRect MarkdownNavDelegate::menuButtonRect(const QRect& row) {
    const QRect card = cardRect(row);
    return QRect(card.right() - 6 - kMenuButton + 1, card.center().y() - kMenuButton / 2 + 1, kMenuButton,
                 kMenuButton);
}

// The same height for every row, which setUniformRowHeights in the view depends on. The text scale
// does not enter it, so larger text has to fit in kRowHeight.
QSize MarkdownNavDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    Q_UNUSED(option)
    Q_UNUSED(index)
    return QSize(120, kRowHeight);
}

// Works in layers: card background, keyboard ring, icons, badge, name, menu button. Placeholders
// take a branch of their own and return early, with a restore of their own to match the save.
void MarkdownNavDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const auto* model = m_view->navModel();
    const FileSystemItem* item = model->itemAt(index);
    if (!item) return;
    const Kind kind = model->kindAt(index);
    const int depth = model->depthAt(index);
    const bool dark = m_view->isDark();
    const QRect row = option.rect;
    const QRect card = cardRect(row);
    // Only folders and placeholders look different under a drop; a hover index on a note changes
    // nothing in its painting.
    const bool hover = m_view->dropHoverIndex().isValid() && QModelIndex(m_view->dropHoverIndex()) == index;
    const bool keyboardCurrent = (option.state & QStyle::State_HasFocus) && m_view->hasFocus();

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Fades the row being dragged. The opacity stays on the painter for the whole row, until
    // restore() takes it back.
    if (kind != Kind::placeholder && item->path == m_view->draggedPath()) p->setOpacity(0.35);

    QFont nameFont = option.font;
    nameFont.setPixelSize(TextScale::px(option.widget, 14));

    if (kind == Kind::placeholder) {
        QFont italic = option.font;
        italic.setPixelSize(TextScale::px(option.widget, 11));
        italic.setItalic(true);
        // Indented as its folder's children would be: 24 + 14 per level of the folder.
        const int left = card.left() + 24 + MarkdownNavDelegate::kIndentPerLevel * (depth - 1);
        const QFontMetrics fm(italic);
        const QString text = hover ? m_dropIntoEmpty : index.data(Qt::DisplayRole).toString();
        if (hover) {
            // The box reaches 6 px past the text on both sides, while the text itself keeps its
            // place, so it does not jump when the hover begins.
            const QRect box(left - 6, card.top() + 3, fm.horizontalAdvance(text) + 12, card.height() - 6);
            QPainterPath path;
            path.addRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            p->fillPath(path, withAlpha(notes_nav::amber(), dark ? 40 : 30));
            p->setPen(QPen(notes_nav::amberInk(dark), 1));
            p->drawPath(path);
        }
        p->setFont(italic);
        p->setPen(hover ? notes_nav::amberInk(dark) : notes_nav::grey());
        p->drawText(QRect(left, card.top(), card.right() - left, card.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, text);
        if (keyboardCurrent) {
            p->setPen(QPen(withAlpha(notes_nav::orange(), 160), 1));
            p->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        }
        p->restore();
        return;
    }

    const bool folder = kind == Kind::folder;
    // The active path marks notes only; a folder with the same path is not highlighted.
    const bool active = !folder && item->path == m_view->activePath();
    QPainterPath cardPath;
    cardPath.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // One background at most, the drop target before the open note before the mouse. The keyboard
    // ring below is separate and can lie over any of them.
    if (folder && hover) {
        p->fillPath(cardPath, withAlpha(notes_nav::amber(), dark ? 40 : 34));
        p->setPen(QPen(notes_nav::amberInk(dark), 1));
        p->drawPath(cardPath);
    } else if (active) {
        p->fillPath(cardPath, withAlpha(notes_nav::orange(), dark ? 46 : 30));
    } else if (option.state & QStyle::State_MouseOver) {
        p->fillPath(cardPath, dark ? QColor(255, 255, 255, 12) : QColor(0, 0, 0, 10));
    }
    if (keyboardCurrent) {
        p->setPen(QPen(withAlpha(notes_nav::orange(), 170), 1.2));
        p->drawPath(cardPath);
    }

    const QRect menu = menuButtonRect(row);
    QColor nameColor = ink(dark);
    const QFontMetrics nameMetrics(nameFont);
    // Room for about five characters is kept for the name, at the cost of indentation. It is
    // measured before the weight changes below, with the same font helpEvent uses, so both get the
    // same indent from nameRect.
    const int nameRoom = nameMetrics.averageCharWidth() * 5;
    // Steps back from the name to where the icons start: 49 px for a folder (chevron 18, gap 4,
    // folder 19, gap 8), 27 px for a note (page 18, gap 9). The branches below add the same
    // amounts again, so x ends at the name's left edge. These widths are repeated in nameRect and
    // must change together.
    int x = nameRect(row, depth, folder, nameRoom).left() - (folder ? 18 + 4 + 19 + 8 : 18 + 9);
    if (folder) {
        const bool expanded = m_view->isExpanded(index);
        const QColor chevron = hover ? notes_nav::amberInk(dark) : iconGrey(dark);
        drawGlyph(p, QRect(x, card.center().y() - 9, 18, 18),
                  expanded ? QStringLiteral("keyboard_arrow_down") : QStringLiteral("keyboard_arrow_right"),
                  chevron, 18);
        x += 18 + 4;
        drawGlyph(p, QRect(x, card.center().y() - 10, 19, 20),
                  expanded ? QStringLiteral("folder_open") : QStringLiteral("folder"), notes_nav::amber(),
                  19);
        x += 19 + 8;
        nameFont.setWeight(hover ? QFont::Bold : QFont::DemiBold);
        if (hover) nameColor = notes_nav::amberInk(dark);
    } else {
        const QColor icon = active ? notes_nav::orange() : iconGrey(dark);
        drawGlyph(p, QRect(x, card.center().y() - 9, 18, 18), QStringLiteral("description"), icon, 18);
        x += 18 + 9;
        if (active) {
            nameColor = notes_nav::orange();
            nameFont.setWeight(QFont::DemiBold);
        }
    }

    int nameRight = menu.left() - 6;
    // The badge takes its width from the name's room, so a long name is cut earlier while its
    // folder is the drop target.
    if (folder && hover) {
        QFont badgeFont = option.font;
        badgeFont.setPixelSize(TextScale::px(option.widget, 10));
        badgeFont.setBold(true);
        const QFontMetrics bfm(badgeFont);
        const int w = bfm.horizontalAdvance(m_moveHere) + 12;
        const QRect badge(menu.left() - 6 - w, card.center().y() - (bfm.height() + 4) / 2, w,
                          bfm.height() + 4);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(badge), 6, 6);
        p->fillPath(pill, notes_nav::amberInk(dark));
        p->setFont(badgeFont);
        p->setPen(Qt::white);
        p->drawText(badge, Qt::AlignCenter, m_moveHere);
        nameRight = badge.left() - 6;
    }

    p->setFont(nameFont);
    p->setPen(nameColor);
    // Measured again because the weight may have changed since nameMetrics; bold text is usually
    // wider and would otherwise be cut in the wrong place.
    const QFontMetrics fm(nameFont);
    // On a very narrow panel the badge can reach left of the name; the room then becomes 0 instead
    // of negative.
    const int room = std::max(0, nameRight - x);
    p->drawText(QRect(x, card.top(), room, card.height()), Qt::AlignLeft | Qt::AlignVCenter,
                fm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, room));

    // The ellipsis button.
    drawGlyph(p, menu, QStringLiteral("more_horiz"), iconGrey(dark), 16);
    p->restore();
}

// Where the name goes, with the indent reduced when the panel is narrow. Example for a note at
// depth 3: the full indent is 42. With start 36, icons 27, right 120 and nameRoom 35, only 120 -
// 35 - 27 - 36 = 22 is left for it, so the name starts at 85 and keeps its 35 px. Deep rows may
// therefore share one indent.
QRect MarkdownNavDelegate::nameRect(const QRect& row, int depth, bool folder, int nameRoom) {
    const QRect card = cardRect(row);
    // Chevron and folder, or the note's page, before the name.
    const int start = folder ? card.left() + 8 : card.left() + 26;
    const int icons = folder ? 18 + 4 + 19 + 8 : 18 + 9;
    const int right = menuButtonRect(row).left() - 6;
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires. When
    // not even nameRoom fits, the indent is 0 and the name gets what remains.
    const int indent = std::clamp(right - nameRoom - icons - start, 0, kIndentPerLevel * std::max(0, depth));
    const int left = start + indent + icons;
    return QRect(left, card.top(), std::max(0, right - left), card.height());
}

bool MarkdownNavDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QRect menu = menuButtonRect(option.rect);
    if (m_view->navModel()->kindAt(index) != Kind::placeholder && menu.contains(event->pos())) {
        // The button's rectangle limits the tip: it goes away when the mouse leaves the button,
        // and the row can then show its own.
        QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view, menu);
        return true;
    }
    // A name cut short shows whole as the tooltip of the row.
    if (m_view->navModel()->kindAt(index) != Kind::placeholder) {
        QFont nameFont = option.font;
        nameFont.setPixelSize(TextScale::px(option.widget, 14));
        const QFontMetrics fm(nameFont);
        const QRect name = nameRect(option.rect, m_view->navModel()->depthAt(index),
                                    m_view->navModel()->kindAt(index) == Kind::folder, fm.averageCharWidth() * 5);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (fm.horizontalAdvance(text) > name.width()) {
            QToolTip::showText(event->globalPos(), text, view, option.rect);
            return true;
        }
    }
    // Nothing to show here, so a tip left from another row is taken down. Answering true keeps the
    // event from being handled further.
    QToolTip::hideText();
    return true;
}

// ---------------------------------------------------------------------------------------------
// View

MarkdownNavTreeView::MarkdownNavTreeView(QWidget* parent)
    : QTreeView(parent), m_model(new MarkdownNavTreeModel(this)), m_delegate(new MarkdownNavDelegate(this)),
      m_holdTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("markdown_nav_tree"));
    setModel(m_model);
    setItemDelegate(m_delegate);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    // The delegate indents the rows itself. With Qt's indentation, row rectangles would start
    // further right at each level and the cards would no longer span the panel.
    setIndentation(0);
    setUniformRowHeights(true);
    // Clicks and keys must not open folders in the view alone: the tap signal asks for it, and the
    // store holds the expanded state.
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setAnimated(false);
    // Rows are never selected; the current index alone carries the keyboard's position.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Items are dragged by this view itself (press and hold); the arbiter leaves its presses alone.
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    // Must come after setDragDropMode, because NoDragDrop switches accepting drops off.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setViewportMargins(0, 6, 0, 6);
    m_holdTimer->setSingleShot(true);
    m_holdTimer->setInterval(kHoldToDragMs);
    connect(m_holdTimer, &QTimer::timeout, this, &MarkdownNavTreeView::onHold);
}

bool MarkdownNavTreeView::isDark() const {
    // The window's palette carries the theme; the view's own background is transparent.
    return window()->palette().color(QPalette::Window).lightness() < 128;
}

// Answers the visible row that should become current when `index` goes: the next one below that is
// neither inside it nor a placeholder, else the nearest usable one above. With an expanded folder
// A holding a1 and a2, followed by B, leaving A gives B and leaving B gives a2. Invalid when no
// other usable row is shown.
QModelIndex MarkdownNavTreeView::rowTakingPlaceOf(const QModelIndex& index) const {
    const auto inside = [&index](QModelIndex i) {
        for (; i.isValid(); i = i.parent())
            if (i == index) return true;
        return false;
    };
    const auto usable = [this](const QModelIndex& i) { return i.isValid() && m_model->kindAt(i) != Kind::placeholder; };
    QModelIndex below = indexBelow(index);
    while (below.isValid() && (inside(below) || !usable(below)))
        below = indexBelow(below);
    if (below.isValid()) return below;
    QModelIndex above = indexAbove(index);
    while (above.isValid() && !usable(above))
        above = indexAbove(above);
    return above;
}

// Does nothing unless `path` is the current row. Call it while the row still exists, since its
// neighbours are looked up here. A path is kept instead of an index because the rows may be built
// again before the return.
void MarkdownNavTreeView::leaveRow(const QString& path, bool comingBack) {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || m_model->kindAt(current) == Kind::placeholder ||
        current.data(MarkdownNavTreeModel::PathRole).toString() != path)
        return;
    m_pathAfterLeaving =
        comingBack ? path : rowTakingPlaceOf(current).data(MarkdownNavTreeModel::PathRole).toString();
    m_leftComesBack = comingBack;
    setCurrentIndex(QModelIndex());
}

void MarkdownNavTreeView::returnToLeftRow() {
    // A row made current in the meantime wins over the remembered one. The path is also empty when
    // the row that left had no neighbour to take its place.
    if (currentIndex().isValid() || m_pathAfterLeaving.isEmpty()) return;
    const QModelIndex again = m_model->indexForPath(m_pathAfterLeaving);
    if (!again.isValid()) return; // gone: the rows built without it choose the next current one
    takePathAfterLeaving();
    setCurrentIndex(again);
}

// The flag works because currentChanged runs inside setCurrentIndex. It is set back to false, not
// to its earlier value, so calls must not be nested.
void MarkdownNavTreeView::setCurrentQuietly(const QModelIndex& index) {
    m_quiet = true;
    setCurrentIndex(index);
    m_quiet = false;
}

void MarkdownNavTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (hasFocus() && !m_choosingEntryRow && !m_quiet) {
        QTreeView::currentChanged(current, previous);
        return;
    }
    // The tree view tells a reader of its new current row as the focus even while the keyboard is
    // elsewhere (the rows are built again whenever a note is saved, and the current one is set
    // back): the reader would jump to the tree while the person types. Without the keyboard the row
    // only changes.
    QAbstractItemView::currentChanged(current, previous);
    viewport()->update();
}

void MarkdownNavTreeView::focusInEvent(QFocusEvent* event) {
    // Without a current row, Qt makes the first one current as the keyboard arrives and tells a
    // reader of it before the tree, which then hears the row again once the tree is told. The row
    // is chosen here, without a word: the open note's when it is shown, else the first. The tree
    // taking the keyboard is then heard as that row, once.
    // (A row going leaves none current on purpose: the row taking its place is chosen once it went.)
    if (!currentIndex().isValid() && m_pathAfterLeaving.isEmpty() && event->reason() != Qt::MouseFocusReason &&
        m_model->rowCount() > 0) {
        QModelIndex entry = m_activePath.isEmpty() ? QModelIndex() : m_model->indexForPath(m_activePath);
        // Looks for a collapsed ancestor. Finding one clears `entry`, which also ends the loop,
        // and the first row is taken instead.
        for (QModelIndex up = entry.parent(); entry.isValid() && up.isValid(); up = up.parent())
            if (!isExpanded(up)) entry = QModelIndex();
        if (!entry.isValid()) entry = m_model->index(0, 0);
        m_choosingEntryRow = true;
        // NoUpdate moves the current row without touching the selection. The flag around it sends
        // currentChanged down its silent branch although the view may already have the focus.
        selectionModel()->setCurrentIndex(entry, QItemSelectionModel::NoUpdate);
        m_choosingEntryRow = false;
        scrollTo(entry);
    }
    // Comes last, so that Qt finds a current row and does not choose one itself.
    QTreeView::focusInEvent(event);
}

// Changes the highlight only; the current row and the scroll position stay. focusInEvent also
// reads this path to choose its entry row.
void MarkdownNavTreeView::setActivePath(const QString& path) {
    if (m_activePath == path) return;
    m_activePath = path;
    viewport()->update();
}

void MarkdownNavTreeView::setDropHoverIndex(const QModelIndex& index) {
    if (QModelIndex(m_dropHover) == index) return;
    // Copied before the member is overwritten, so that the row losing the hover is repainted too.
    // It is invalid if that row has been removed.
    const QModelIndex old = m_dropHover;
    m_dropHover = index;
    if (old.isValid()) viewport()->update(visualRect(old));
    if (index.isValid()) viewport()->update(visualRect(index));
}

void MarkdownNavTreeView::setListDropHover(bool on) {
    if (m_listHover == on) return;
    m_listHover = on;
    viewport()->update();
}

void MarkdownNavTreeView::setDraggedPath(const QString& path) {
    if (m_draggedPath == path) return;
    m_draggedPath = path;
    viewport()->update();
}

// The frame shown while a drop would go to the list itself. It is drawn after the rows and so lies
// over them.
void MarkdownNavTreeView::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    if (!m_listHover) return;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(notes_nav::orange(), 1.2));
    // The inset of 0.6 is half the pen's width, which keeps the whole line inside the viewport.
    p.drawRoundedRect(QRectF(viewport()->rect()).adjusted(0.6, 0.6, -0.6, -0.6), 6, 6);
}

// Left presses are handled entirely here and do not reach QTreeView, so its own press, selection
// and drag handling stays out of the way. Other buttons go to Qt unchanged.
void MarkdownNavTreeView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QTreeView::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // A persistent index: it follows the row when the model changes and becomes invalid when the
    // row is removed, in which case neither a tap nor a drag follows.
    m_pressed = index;
    m_pressPos = pos;
    m_pressMoved = false;
    m_holdFired = false;
    // Made current before the focus is taken. focusInEvent chooses no entry row for a mouse focus
    // and relies on this line.
    if (index.isValid()) setCurrentIndex(index);
    setFocus(Qt::MouseFocusReason);
    // Placeholders and the menu button are not dragged.
    if (index.isValid() && m_model->kindAt(index) != Kind::placeholder &&
        !MarkdownNavDelegate::menuButtonRect(visualRect(index)).contains(pos))
        m_holdTimer->start();
    event->accept();
}

void MarkdownNavTreeView::mouseMoveEvent(QMouseEvent* event) {
    // The distance is the sum of both axes: with a threshold of 10, moving 6 across and 5 down
    // counts as moved. m_pressMoved stays set until the next press, so coming back to the row does
    // not make it a tap again.
    if (m_pressed.isValid() && !m_holdFired &&
        (event->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        // Moving before the hold ends is no tap and no drag.
        m_pressMoved = true;
        m_holdTimer->stop();
    }
    // Qt still gets the move, for its hover tracking.
    QTreeView::mouseMoveEvent(event);
}

void MarkdownNavTreeView::mouseReleaseEvent(QMouseEvent* event) {
    m_holdTimer->stop();
    if (event->button() != Qt::LeftButton) {
        QTreeView::mouseReleaseEvent(event);
        return;
    }
    const QModelIndex pressed = m_pressed;
    // The press is over before any signal goes out; the local copy serves the rest of this method.
    m_pressed = QPersistentModelIndex();
    const QPoint pos = event->position().toPoint();
    // A tap needs a release on the pressed row, without a hold that fired or a move that counted.
    if (m_holdFired || m_pressMoved || !pressed.isValid() || indexAt(pos) != pressed) return;
    if (m_model->kindAt(pressed) == Kind::placeholder) return;
    if (MarkdownNavDelegate::menuButtonRect(visualRect(pressed)).contains(pos))
        requestMenu(pressed, false);
    else
        emit itemTapped(pressed);
    event->accept();
}

void MarkdownNavTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A second press of a double click is one more tap.
    mousePressEvent(event);
}

void MarkdownNavTreeView::startDrag(Qt::DropActions supportedActions) {
    // Drags start only through a press held for 250 ms (`dragRequested`).
    Q_UNUSED(supportedActions)
}

void MarkdownNavTreeView::onHold() {
    if (!m_pressed.isValid() || m_pressMoved) return;
    // Set before the signal, so that the release ending the drag is not taken for a tap.
    m_holdFired = true;
    const QModelIndex index = m_pressed;
    // Where in the row it was grabbed: a press at (60, 95) on a row starting at (0, 80) gives (60,
    // 15).
    const QPoint grab = m_pressPos - visualRect(index).topLeft();
    emit dragRequested(index, grab);
}

// Anchors the menu at the button's left edge, on the first pixel below it, in screen coordinates.
// `byKeyboard` lets the receiver tell a key from a click.
void MarkdownNavTreeView::requestMenu(const QModelIndex& index, bool byKeyboard) {
    const QRect button = MarkdownNavDelegate::menuButtonRect(visualRect(index));
    emit menuRequested(index, viewport()->mapToGlobal(button.bottomLeft() + QPoint(0, 1)), byKeyboard);
}

void MarkdownNavTreeView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    // Having no current row counts as a placeholder, so the keys below that act on an item do
    // nothing of their own in that case.
    const Kind kind = current.isValid() ? m_model->kindAt(current) : Kind::placeholder;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (current.isValid() && kind != Kind::placeholder) {
            emit itemTapped(current);
            return;
        }
        break;
    case Qt::Key_Menu:
        if (current.isValid() && kind != Kind::placeholder) {
            requestMenu(current, true);
            return;
        }
        break;
    case Qt::Key_F10:
        if ((event->modifiers() & Qt::ShiftModifier) && current.isValid() && kind != Kind::placeholder) {
            requestMenu(current, true);
            return;
        }
        break;
    case Qt::Key_Right:
        // An expanded folder, a note or a search falls through to Qt's own handling of Right.
        if (kind == Kind::folder && !isExpanded(current) && !m_searching) {
            emit itemTapped(current); // expands it in the store
            return;
        }
        break;
    case Qt::Key_Left:
        // While searching every folder shows expanded: Left then goes up as from any other row.
        if (kind == Kind::folder && isExpanded(current) && !m_searching) {
            emit itemTapped(current); // collapses it in the store
            return;
        }
        // Goes up to the parent folder; this also serves placeholders, which have no action of
        // their own.
        if (current.isValid() && current.parent().isValid()) {
            setCurrentIndex(current.parent());
            return;
        }
        break;
    default:
        break;
    }
    // Keys not used above, such as Up, Down and Page Down, keep Qt's behaviour.
    QTreeView::keyPressEvent(event);
}

} // namespace kv
