/*
 * Draws the command rows of a floating slash card and of two bottom sheets, and hands back which
 * row was chosen. Each of the three builds `CommandRow` buttons from a `Look` value; a click
 * reports the row's action to the card's callback, or closes the sheet with an integer that the
 * waiting coroutine turns back into its enum. The card never takes the focus: its state comes in
 * whole through `setParams`, and `rebuild` must place the rows and set `m_current` before the
 * highlight is announced to a screen reader. The sheet rows do take the focus and are worked by
 * keyboard.
 */
#include "pellum_block_menus.h"

#include "core/text_scale.h"
#include "platform/bottom_sheet.h"
#include "platform/haptics.h"
#include "widgets/accessible_roles.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace kv {

namespace {

constexpr QRgb kAccent = 0xFF6366F1;

// Judges the theme by the window colour alone: lightness runs from 0 to 255, so a background of 30
// counts as dark and one of 240 as light.
bool menuPaletteIsDark(const QWidget* w) {
    return w->palette().color(QPalette::Window).lightness() < 128;
}

// Replaces the alpha held in `rgb` rather than multiplying it: `kAccent` with 0.1 is a 10 % tint
// although its own alpha byte is FF.
QColor withAlpha(QRgb rgb, double alpha) {
    QColor c = QColor::fromRgba(rgb);
    c.setAlphaF(alpha);
    return c;
}

QColor mutedText(const QWidget* w) {
    QColor c = w->palette().color(QPalette::WindowText);
    c.setAlphaF(0.6);
    return c;
}

// The width is raised to 0 because a narrow row can leave a negative remainder once the glyph,
// check mark and hint have taken their room.
QString elided(const QString& text, const QFont& font, int width) {
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, std::max(width, 0));
}

/// One clickable row: a glyph (optionally on a tinted tile), a title above a subtitle (each cut
/// with an ellipsis), and an optional trailing hint. Rows of the slash card never take focus;
/// sheet rows do (Tab, arrows, Enter or Space choose).
class CommandRow : public QAbstractButton {
public:
    // Callers fill the first four fields by position, as {icon, color, title, subtitle}, so their
    // order must hold; a new field belongs after them.
    struct Look {
        QString icon{};
        QRgb color = kAccent;
        QString title{};
        QString subtitle{};
        QString trailing{}; ///< small monospace hint at the right
        bool tile = false;  ///< the glyph sits on a 34 × 34 tinted square
        bool highlighted = false;
        double highlightAlpha = 0.1;
        bool current = false; ///< bold title, accent glyph and a check mark
    };

    CommandRow(Look look, bool focusable, QWidget* parent)
        : QAbstractButton(parent), m_look(std::move(look)) {
        // A row of the slash card is an entry of its list for a reader (set before anything asks
        // for its interface); sheet rows stay buttons.
        if (!focusable) setProperty("kvAccessibleRole", int(QAccessible::ListItem));
        setFocusPolicy(focusable ? Qt::StrongFocus : Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        // The title is painted by hand, but it is also kept as the button's text: the slash card
        // compares `text()` with the new title to decide whether a row can be kept.
        setText(m_look.title);
        setAccessibleName(m_look.title);
        setAccessibleDescription(m_look.subtitle);
    }
    void setHighlighted(bool on) {
        m_look.highlighted = on;
        update();
    }
    // The 52 must agree with the height per row that the slash card reckons with when it sizes
    // itself.
    QSize sizeHint() const override { return {280, m_look.subtitle.isEmpty() ? 44 : 52}; }

protected:
    // Enter is turned into a click here, while Space is left to the base class. Up and Down walk
    // the tab chain; the request passes up through the enclosing scroll area, which also scrolls
    // the newly focused row into view.
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            click();
            return;
        }
        if (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up) {
            focusNextPrevChild(e->key() == Qt::Key_Down);
            return;
        }
        QAbstractButton::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = menuPaletteIsDark(this);
        const QRectF r = QRectF(rect()).adjusted(4, 1, -4, -1);
        // A highlighted row uses its own tint strength even while hovered or focused; the weaker
        // 0.12 or 0.06 is for hover and focus alone. Rows of the slash card have no focus policy,
        // so they are tinted by highlight or mouse.
        if (m_look.highlighted || (hasFocus() && focusPolicy() != Qt::NoFocus) || underMouse()) {
            const double a = m_look.highlighted ? m_look.highlightAlpha : (dark ? 0.12 : 0.06);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(kAccent, a));
            p.drawRoundedRect(r, 8, 8);
        }
        // `x` is the left edge of what is still free. With a tile the text starts at 12 + 34 + 12
        // = 58, without one at 12 + 24 + 12 = 48.
        int x = 12;
        const int glyphBox = m_look.tile ? 34 : 24;
        const QRect glyphRect(x, (height() - glyphBox) / 2, glyphBox, glyphBox);
        if (m_look.tile) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(m_look.color, dark ? 0.16 : 0.10));
            p.drawRoundedRect(glyphRect, 8, 8);
        }
        const QColor glyphColor = m_look.current ? QColor::fromRgba(kAccent) : QColor::fromRgba(m_look.color);
        p.setPen(glyphColor);
        p.setFont(MaterialIcon::font(20));
        p.drawText(glyphRect, Qt::AlignCenter, MaterialIcon::glyph(m_look.icon));
        x += glyphBox + 12;

        // `right` moves left as the check mark and then the hint take their room, so the text gets
        // what remains. In a current row 320 wide without a tile, it goes from 308 to 280 after
        // the check mark and to 248 after a hint 20 wide; the text then has 248 - 48 = 200.
        int right = width() - 12;
        if (m_look.current) {
            const QRect check(right - 20, (height() - 20) / 2, 20, 20);
            p.setFont(MaterialIcon::font(18));
            p.setPen(QColor::fromRgba(kAccent));
            p.drawText(check, Qt::AlignCenter, MaterialIcon::glyph(QStringLiteral("check")));
            right -= 28;
        }
        if (!m_look.trailing.isEmpty()) {
            QFont mono(QStringLiteral("monospace"));
            mono.setStyleHint(QFont::Monospace);
            mono.setPixelSize(TextScale::px(this, 11));
            p.setFont(mono);
            p.setPen(mutedText(this));
            const int w = QFontMetrics(mono).horizontalAdvance(m_look.trailing);
            p.drawText(QRect(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight, m_look.trailing);
            right -= w + 12;
        }
        QFont titleFont = font();
        titleFont.setPixelSize(TextScale::px(this, 14));
        if (m_look.current)
            titleFont.setWeight(QFont::Bold);
        else
            titleFont.setWeight(QFont::Medium);
        const int textWidth = right - x;
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(titleFont);
        if (m_look.subtitle.isEmpty()) {
            p.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                       elided(m_look.title, titleFont, textWidth));
            return;
        }
        // The two lines lean on the middle of the row, the title on the bottom of its box and the
        // subtitle on the top of its own, so they stay together. At height 52 the title box spans
        // 7 to 26 and the subtitle box 27 to 44.
        p.drawText(QRect(x, height() / 2 - 19, textWidth, 19), Qt::AlignBottom | Qt::AlignLeft,
                   elided(m_look.title, titleFont, textWidth));
        QFont sub = font();
        sub.setPixelSize(TextScale::px(this, 11));
        p.setFont(sub);
        p.setPen(mutedText(this));
        p.drawText(QRect(x, height() / 2 + 1, textWidth, 17), Qt::AlignTop | Qt::AlignLeft,
                   elided(m_look.subtitle, sub, textWidth));
    }
    // The hover tint is decided by `underMouse()` while painting, so entering and leaving must
    // each ask for a repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    Look m_look;
};

/// A column that asks for the whole height of its rows; the sheet caps it and it scrolls.
class FullHeightScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // The hint of `QScrollArea` itself is capped at a number of text lines, which would make a
    // long column ask for too little. Here the rows' full height is passed on, with a width of at
    // least 320; without a widget the inner size is -1 × -1, giving 320 × 1.
    QSize sizeHint() const override {
        const QSize inner = widget() ? widget()->sizeHint() : QSize();
        return {std::max(inner.width(), 320), inner.height() + 2};
    }
};

/// The scrolling column of a sheet: a title line (glyph and text) and the given rows.
QWidget* sheetFrame(const QString& icon, const QString& title, QWidget** rowsHost, QVBoxLayout** rows) {
    // The returned widget has no parent yet; the caller passes it on to the sheet. `rowsHost` and
    // `rows` point into its tree and are owned by it. The caller adds the closing stretch after
    // its rows, so that a short list stays at the top.
    auto content = new QWidget;
    auto outer = new QVBoxLayout(content);
    outer->setContentsMargins(8, 0, 8, 12);
    outer->setSpacing(6);
    auto head = new QHBoxLayout;
    head->setContentsMargins(12, 0, 12, 4);
    auto glyph = new QLabel(MaterialIcon::glyph(icon));
    glyph->setFont(MaterialIcon::font(22));
    auto heading = new QLabel(title);
    setScaledFont(heading, 17, QFont::Bold);
    head->addWidget(glyph);
    head->addWidget(heading, 1);
    outer->addLayout(head);
    auto scroll = new FullHeightScroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto host = new QWidget;
    auto lay = new QVBoxLayout(host);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    // The host must have its layout before it is handed to the scroll area, as Qt requires; the
    // rows may be added to that layout later.
    scroll->setWidget(host);
    // The stretch gives all spare height to the scrolling rows, and the title line keeps its own.
    outer->addWidget(scroll, 1);
    *rowsHost = host;
    *rows = lay;
    return content;
}

// The label is made without a parent; the layout it is added to gives it one. Its fading is set in
// the label's own palette, so other text is not affected.
QLabel* sectionLabel(const QString& text) {
    auto label = new QLabel(text);
    setScaledFont(label, 11, QFont::DemiBold);
    label->setContentsMargins(12, 10, 12, 2);
    QPalette pal = label->palette();
    QColor c = pal.color(QPalette::WindowText);
    c.setAlphaF(0.6);
    pal.setColor(QPalette::WindowText, c);
    label->setPalette(pal);
    return label;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Slash menu card

PellumSlashMenuCard::PellumSlashMenuCard(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("pellum_slash_menu"));
    // None of the card's parts may take the focus, or opening or clicking it would pull the caret
    // out of the block being typed in. That is why the close button, the scroll area, its bar and
    // the rows' host are each set to `NoFocus` below.
    setFocusPolicy(Qt::NoFocus);
    // A list of commands for a reader, named by its title; the highlighted one is its selected
    // entry and is read as the focus while the caret stays in the block.
    ensureAccessibleRoles();
    setProperty("kvAccessibleRole", int(QAccessible::List));
    setAttribute(Qt::WA_StyledBackground, false);
    auto shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 50));
    setGraphicsEffect(shadow);

    auto outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->setSpacing(4);
    auto head = new QHBoxLayout;
    head->setContentsMargins(8, 0, 0, 0);
    m_title = new QLabel(this);
    setScaledFont(m_title, 11, QFont::DemiBold);
    auto close = new QToolButton(this);
    m_close = close;
    close->setObjectName(QStringLiteral("pellum_slash_menu_close"));
    close->setFocusPolicy(Qt::NoFocus);
    close->setAutoRaise(true);
    close->setIcon(MaterialIcon::icon(QStringLiteral("close"), mutedText(this), 16));
    close->setIconSize({16, 16});
    // The callback is looked up at the time of the click, so the one given last to `setParams` is
    // called. The card does not hide itself here; that is left to the callback.
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_params.onDismiss) m_params.onDismiss();
    });
    head->addWidget(m_title, 1);
    head->addWidget(close);
    outer->addLayout(head);
    auto line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(line);

    m_empty = new QLabel(this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(56);
    outer->addWidget(m_empty);
    m_scroll = new QScrollArea(this);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    m_rowsHost = new QWidget;
    m_rowsHost->setFocusPolicy(Qt::NoFocus);
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_scroll->setWidget(m_rowsHost);
    outer->addWidget(m_scroll, 1);
    setMaximumSize(kMaxWidth, kMaxHeight);
    // Gives the labels their texts before the first `setParams`. Nothing is announced yet, as the
    // card is not visible.
    rebuild();
}

// Replaces the whole state, callbacks included; a moved highlight and a narrowed list both arrive
// this way.
void PellumSlashMenuCard::setParams(Params params) {
    m_params = std::move(params);
    rebuild();
}

// Brings the rows in line with `m_params`: empties the layout, puts back the rows whose command
// and title are unchanged, creates the missing ones and deletes the rest. Then it sizes the card,
// scrolls to the highlighted row and announces it.
void PellumSlashMenuCard::rebuild() {
    const AppStrings& s = m_params.strings;
    m_title->setText(s.isZh() ? QStringLiteral("斜杠命令") : QStringLiteral("Commands"));
    m_close->setToolTip(s.close());
    m_close->setAccessibleName(s.close());
    setAccessibleName(m_title->text());
    m_empty->setText(s.isZh() ? QStringLiteral("无匹配命令") : QStringLiteral("No matching commands"));
    // The rows of commands still listed stay (a letter typed into the query narrows the list): a
    // reader may still be asking about the command it was told of last; the others go.
    QHash<QString, CommandRow*> before;
    // Deleting a layout item leaves its widget alive, so the rows survive in `before`. The closing
    // stretch is an item too, but has no widget and is just dropped. Rows are keyed by object
    // name, which relies on one row per action.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (auto* row = static_cast<CommandRow*>(item->widget())) before.insert(row->objectName(), row);
        delete item;
    }
    const int n = int(m_params.items.size());
    m_empty->setVisible(n == 0);
    m_scroll->setVisible(n > 0);
    // An index past the end lands on the last row: 9 among 5 items becomes 4. An empty list is
    // kept away from `std::clamp`, whose upper bound would be -1, below the lower one.
    const int highlighted = n ? std::clamp(m_params.highlightedIndex, 0, n - 1) : 0;
    const double alpha = menuPaletteIsDark(this) ? 0.22 : 0.10;
    CommandRow* current = nullptr;
    for (int i = 0; i < n; ++i) {
        const PellumBlockCommandItem& item = m_params.items[i];
        const QString name = QStringLiteral("slash_item_") + pellumInsertActionName(item.action);
        const bool isHighlighted = i == highlighted;
        // `take` also removes the entry, so what is left in `before` after the loop is just the
        // rows no longer listed; an unknown name gives null.
        CommandRow* row = before.take(name);
        // A row keeps the texts it was made with, so one whose title has changed, say after a
        // switch of language, is built anew.
        if (row && row->text() != item.title) {
            delete row;
            row = nullptr;
        }
        if (row) {
            row->setHighlighted(isHighlighted);
        } else {
            CommandRow::Look look{item.icon, item.color, item.title, item.subtitle};
            look.highlighted = isHighlighted;
            look.highlightAlpha = alpha;
            row = new CommandRow(look, false, m_rowsHost);
            row->setObjectName(name);
            // The action is captured, not the row number: a kept row moves when the list is
            // narrowed, from fourth to first for example, and must still choose the same command.
            // `onSelect` is read at the click, so kept rows use the newest callback as well.
            const PellumInsertAction action = item.action;
            connect(row, &QAbstractButton::clicked, this, [this, action] {
                if (m_params.onSelect) m_params.onSelect(action);
            });
        }
        // Set on kept rows too, since the row that was highlighted before must lose the mark.
        row->setProperty("kvAccessibleSelected", isHighlighted);
        row->setProperty("kvAccessibleActive", isHighlighted);
        m_rows->addWidget(row);
        // Shown now (a layout would show it in the next turn of the event loop), so the layout
        // below places it at once.
        row->show();
        if (isHighlighted) current = row;
    }
    qDeleteAll(before);
    m_rows->addStretch(1);
    // The height fits the rows up to the limit, beyond which they scroll: three rows give 40 + 156
    // + 12 = 208, and an empty list, with its 56-high message, gives 108.
    const int rowsHeight = n * 52;
    const int height = std::min(kMaxHeight, 40 + (n ? rowsHeight : 56) + 12);
    resize(kMaxWidth, height);
    // The new rows are placed now, not when the layouts next run, so that the highlighted one is
    // scrolled into view where it stands.
    layout()->activate();
    // The order matters: the card's layout has just given the viewport its width, the host takes
    // that width, and then the rows are placed in the host. `ensureWidgetVisible` reads the row's
    // position, which is not settled before this.
    m_rowsHost->resize(m_scroll->viewport()->width(), m_rowsHost->sizeHint().height());
    m_rows->activate();
    if (current) m_scroll->ensureWidgetVisible(current, 0, 0);
    // Must come before the announcement, which reads `m_current`.
    m_current = current;
    announceHighlight();
}

void PellumSlashMenuCard::announceHighlight() {
    // Once per entry reached: a rebuild that keeps the same command highlighted says nothing.
    if (!isVisible()) return;
    // Stays empty when no command matches. A non-null `m_current` means there is at least one
    // item, so `last` is not negative; the clamp is the one `rebuild` uses and so finds the same
    // entry.
    std::optional<PellumInsertAction> shown;
    if (m_current) {
        const int last = int(m_params.items.size()) - 1;
        shown = m_params.items[std::clamp(m_params.highlightedIndex, 0, last)].action;
    }
    if (shown == m_announced) return;
    // Stored even when empty: if the query matches nothing and then the same command again, that
    // command counts as newly reached and is announced once more.
    m_announced = shown;
    if (!m_current) return;
    QAccessibleEvent event(m_current.data(), QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

// A rebuild while the card is hidden says nothing, so the highlighted command is announced here,
// once the card is visible.
void PellumSlashMenuCard::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    announceHighlight();
}

void PellumSlashMenuCard::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Must be read before the reset. The reset makes the next opening announce its command, even
    // if it is the same one.
    const bool toldACommand = m_announced && m_current;
    m_announced.reset();
    if (!toldACommand) return;
    // A reader last heard a command of the menu as the focus. Unless the keyboard moves on by itself
    // (the command made a new block), it is told once the command has run that the focus is in the
    // block again, by the block's name then.
    QPointer<QWidget> focus = QApplication::focusWidget();
    // Set by any change of focus, so a focus that leaves and comes back still counts as moved;
    // comparing the widgets at the end would miss that.
    auto moved = std::make_shared<bool>(false);
    // Carries both the connection and the queued calls. As a child of the card it goes with it,
    // which cancels whatever is still waiting.
    auto* watch = new QObject(this);
    connect(qApp, &QApplication::focusChanged, watch, [moved] { *moved = true; });
    // Queued twice: the second call is posted when the first one runs, and so comes after the
    // events that were posted in between, such as those of the command just chosen.
    QMetaObject::invokeMethod(
        watch,
        [watch, focus, moved] {
            QMetaObject::invokeMethod(
                watch,
                [watch, focus, moved] {
                    watch->deleteLater();
                    // Nothing is said if the focus moved, if the widget that had it is gone (the
                    // `QPointer` is then null), or if it no longer has the focus.
                    if (*moved || !focus || focus != QApplication::focusWidget()) return;
                    QAccessibleEvent told(focus.data(), QAccessible::Focus);
                    QAccessible::updateAccessibility(&told);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void PellumSlashMenuCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = menuPaletteIsDark(this);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(dark ? 0.16 : 0.10);
    p.setPen(QPen(border, 1));
    p.setBrush(palette().color(QPalette::Base));
    // The half-pixel inset puts the 1-wide border on whole pixels; on the bare edge, half of the
    // line would fall outside the widget and be cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// ---------------------------------------------------------------------------------------------
// Sheets

QCoro::Task<std::optional<PellumInsertAction>> showPellumInsertBlockSheet(QWidget* anchor,
                                                                          AppStrings strings) {
    // The choice travels as an integer: a click closes the sheet with the action's value,
    // `showModal` resumes with it, and it is cast back below. An empty answer from `showModal` is
    // passed on as an empty result.
    QWidget* rowsHost = nullptr;
    QVBoxLayout* rows = nullptr;
    QWidget* content = sheetFrame(QStringLiteral("add_box"), strings.insertBlock(), &rowsHost, &rows);
    content->setObjectName(QStringLiteral("pellum_insert_sheet"));
    QString section;
    QList<QWidget*> order;
    for (const PellumBlockCommandItem& item : buildPellumCommandItems(strings)) {
        // A heading is added whenever the section differs from that of the item before, so the
        // items of one section must follow one another, or its heading would appear twice.
        if (item.section != section) {
            section = item.section;
            rows->addWidget(sectionLabel(section));
        }
        CommandRow::Look look{item.icon, item.color, item.title, item.subtitle};
        look.tile = true;
        auto row = new CommandRow(look, true, rowsHost);
        row->setObjectName(QStringLiteral("pellum_insert_") + pellumInsertActionName(item.action));
        const int value = int(item.action);
        QObject::connect(row, &QAbstractButton::clicked, row, [row, value] {
            Haptics::selectionClick(row);
            // The sheet is looked up at the click, because the row is built before there is a
            // sheet around it.
            if (BottomSheet* sheet = BottomSheet::of(row)) sheet->closeWith(value);
        });
        rows->addWidget(row);
        order << row;
    }
    rows->addStretch(1);
    // Focus given to the content goes to the first command, so the arrow keys and Enter work from
    // there.
    if (!order.isEmpty()) content->setFocusProxy(order.first());
    // The coroutine is suspended here until the sheet is done. Past this point only `chosen` is
    // read, none of the widgets made above.
    std::optional<QVariant> chosen = co_await BottomSheet::showModal(anchor, content, 0.72);
    std::optional<PellumInsertAction> result;
    if (chosen) result = PellumInsertAction(chosen->toInt());
    co_return result;
}

QString markdownBlockKindName(MarkdownBlockKind kind) {
    static const char* const names[] = {"paragraph",    "h1",   "h2",    "h3",       "bulletList",
                                        "numberedList", "todo", "quote", "codeBlock"};
    // The enum's integer value is the index, so the names must stand in the order of its
    // enumerators and the value must lie within 0 to 8; a value of 2 gives "h2". The turn-into
    // rows build their object names from this.
    return QString::fromLatin1(names[int(kind)]);
}

QCoro::Task<std::optional<MarkdownBlockKind>>
showPellumTurnIntoSheet(QWidget* anchor, MarkdownBlockKind current, AppStrings strings) {
    struct Row {
        MarkdownBlockKind kind;
        const char* icon;
        const char* zh;
        const char* en;
        const char* hintZh;
        const char* hintEn;
    };
    using K = MarkdownBlockKind;
    // The order here is the order on screen and is free to differ from the enum's: the to-do row
    // stands before the bullet list. A row is tied to its kind by the `kind` field, not by its
    // position.
    static const Row table[] = {
        {K::paragraph, "subject", "正文", "Text", "普通文本段落", "Plain paragraph"},
        {K::h1, "looks_one", "一级标题", "Heading 1", "#", "#"},
        {K::h2, "looks_two", "二级标题", "Heading 2", "##", "##"},
        {K::h3, "looks_3", "三级标题", "Heading 3", "###", "###"},
        {K::todo, "check_box", "待办清单", "Task List", "- [ ]", "- [ ]"},
        {K::bulletList, "format_list_bulleted", "无序列表", "Bullet List", "-", "-"},
        {K::numberedList, "format_list_numbered", "有序列表", "Numbered List", "1.", "1."},
        {K::quote, "format_quote", "引用", "Quote", ">", ">"},
        {K::codeBlock, "code", "代码块", "Code Block", "```", "```"},
    };
    const bool zh = strings.isZh();
    QWidget* rowsHost = nullptr;
    QVBoxLayout* rows = nullptr;
    QWidget* content =
        sheetFrame(QStringLiteral("swap_horiz"), zh ? QStringLiteral("转换为") : QStringLiteral("Turn Into"),
                   &rowsHost, &rows);
    content->setObjectName(QStringLiteral("pellum_turn_into_sheet"));
    // The tint strength is fixed when the rows are made, before they are in the sheet, so the
    // theme is read from the anchor; without an anchor the light value is used.
    const bool dark = anchor ? menuPaletteIsDark(anchor) : false;
    QWidget* first = nullptr;
    for (const Row& r : table) {
        CommandRow::Look look;
        look.icon = QString::fromLatin1(r.icon);
        look.color = 0xFF64748B;
        // The titles hold Chinese text and must be read as UTF-8; the icon names are plain ASCII,
        // for which Latin-1 is enough.
        look.title = QString::fromUtf8(zh ? r.zh : r.en);
        look.trailing = QString::fromUtf8(zh ? r.hintZh : r.hintEn);
        look.current = r.kind == current;
        look.highlighted = look.current;
        look.highlightAlpha = dark ? 0.18 : 0.10;
        auto row = new CommandRow(look, true, rowsHost);
        row->setObjectName(QStringLiteral("pellum_turn_into_") + markdownBlockKindName(r.kind));
        // Makes the current row recognisable from outside, as its `Look` is private.
        row->setProperty("current", look.current);
        const int value = int(r.kind);
        QObject::connect(row, &QAbstractButton::clicked, row, [row, value] {
            Haptics::selectionClick(row);
            if (BottomSheet* sheet = BottomSheet::of(row)) sheet->closeWith(value);
        });
        rows->addWidget(row);
        // Focus starts on the block's present kind rather than on the top row: for a quote block,
        // the eighth row. If no row matched, `first` would stay null and no proxy be set.
        if (look.current) first = row;
    }
    rows->addStretch(1);
    if (first) content->setFocusProxy(first);
    std::optional<QVariant> chosen = co_await BottomSheet::showModal(anchor, content, 0.65);
    std::optional<MarkdownBlockKind> result;
    // Choosing the current kind again is returned like any other choice; it is for the caller to
    // treat it as no change.
    if (chosen) result = MarkdownBlockKind(chosen->toInt());
    co_return result;
}

} // namespace kv
