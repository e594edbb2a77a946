/*
 * Runs the storefront's browse page: a search field, a banner, category chips and a grid of cards
 * that paint themselves. Changes of tab, category, query, width and catalogue all end in
 * refilter(), which turns m_items into the index list m_listed, makes the cards still lacking and
 * hands them to the grid. Cards are cached by entry id in m_cards and reused while their entry
 * stays the same. Changes of the installed set or the language go straight to the cached cards and
 * the banner, with no new filtering. Installations run in installPluginItem(), and their outcome
 * returns through the slot manager listener.
 */
#include "storefront_browse_view.h"

#include "core/slot_manager.h"
#include "core/store_catalog.h"
#include "core/storefront_rules.h"
#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/provider_container.h"
#include "providers/strings_provider.h"
#include "screens/store_install_actions.h"
#include "screens/store_item_details_dialog.h"
#include "screens/store_widgets.h"
#include "widgets/accessible_roles.h"
#include "widgets/literal_text.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"
#include "widgets/single_choice_keys.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

namespace kv {

using namespace store_ui;

namespace {

// The head's text column starts at kPad + kTile + 12 = 72. paintEvent() and nameLines() each work
// out that sum, so a change in one must be made in the other.
constexpr int kPad = 16;
constexpr int kTile = 44;
/// The most lines a card gives its name before it ends in "…".
constexpr int kNameLines = 2;
const QColor kAmber(0xFFF59E0B);

/// `w`'s font at `px` logical pixels at its window's text scale.
QFont sized(const QWidget* w, double px, bool bold = false) {
    // Starts from the widget's own font and changes just size and weight. Text is measured and
    // painted through this function with the same numbers; different ones would make the measured
    // widths wrong for what is drawn.
    QFont base = w->font();
    base.setPixelSize(TextScale::px(w, px));
    base.setBold(bold);
    return base;
}

/// At most `maxLines` lines of `text` within `width`, the last one elided when text is left over.
QStringList wrapLines(const QString& text, const QFont& font, int width, int maxLines) {
    // `maxLines` must be at least 1: with 0 the size test below never matches and the text would
    // wrap without limit, which is why paintEvent() checks before it calls.
    QStringList out;
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // On the last permitted line the whole rest of the text is elided, not just what the
        // layout put on that line. With two lines, the first pass appends a full line and the
        // second finds size 1 == 2 - 1 and ends here. A rest that fits comes back without "…", and
        // placeAction() relies on that to tell whether a name was cut.
        if (out.size() == maxLines - 1) {
            out << QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        out << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return out;
}

// The box's height sets the glyph's size. The painter keeps the icon font and `color` afterwards,
// so callers must set their own font and pen again before they draw text.
void drawGlyph(QPainter& p, const QString& icon, const QRectF& box, const QColor& color) {
    p.setFont(MaterialIcon::font(int(box.height())));
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, MaterialIcon::glyph(icon));
}

/// The card's action: a small tonal "Add" pill, or a green "Added" badge that does not react.
class CardAction : public QAbstractButton {
public:
    explicit CardAction(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("store_card_action"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    // Changes the width that sizeHint() gives but moves nothing: the card has to call
    // retranslate() afterwards, which sets the text and places the action again.
    void setAdded(bool added) {
        m_added = added;
        // A disabled button hands its focus to the next control, which the hub's scroll area then
        // scrolls into view: the focus stays on the card the person added instead.
        if (added && hasFocus() && parentWidget()) parentWidget()->setFocus(Qt::OtherFocusReason);
        setEnabled(!added);
        setFocusPolicy(added ? Qt::NoFocus : Qt::StrongFocus);
        update();
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(sized(this, 12, true));
        // A text 50 wide gives 78 plain, 14 on either side, or 90 when added. Then the check takes
        // the first 26, and the text is centred in the remaining 64 with 7 on either side.
        return {fm.horizontalAdvance(text()) + (m_added ? 40 : 28), 28};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = m_added ? kGreen : kBlue;
        p.setPen(hasFocus() ? QPen(accent, 1.5) : Qt::NoPen);
        p.setBrush(QColor(accent.red(), accent.green(), accent.blue(), isDown() ? 70 : 38));
        // Radius 14 is half of the height 28 from sizeHint(), which makes the ends round; the two
        // have to change together.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        QRectF textBox = rect();
        if (m_added) {
            drawGlyph(p, QStringLiteral("check"), QRectF(10, (height() - 14) / 2.0, 14, 14), accent);
            textBox.setLeft(26);
        }
        p.setFont(sized(this, 12, true));
        p.setPen(accent);
        p.drawText(textBox, Qt::AlignCenter, text());
    }

private:
    bool m_added = false;
};

// Tells reloadCatalogue() whether a card may stay. A card holds its own copy of the entry and
// passes it to the details dialog and the installation, so a field used by any of these and not
// compared here would stay outdated in a kept card. The id is left out, as cards are looked up by
// it.
bool sameFace(const StorePluginItem& a, const StorePluginItem& b) {
    return a.name == b.name && a.nameZh == b.nameZh && a.nameEn == b.nameEn && a.tagline == b.tagline &&
           a.taglineZh == b.taglineZh && a.description == b.description && a.descriptionZh == b.descriptionZh &&
           a.author == b.author && a.version == b.version && a.icon == b.icon && a.color == b.color &&
           a.categories == b.categories && a.downloads == b.downloads && a.rating == b.rating &&
           a.reviewCount == b.reviewCount && a.permissions == b.permissions && a.permissionsZh == b.permissionsZh &&
           a.features == b.features && a.featuresZh == b.featuresZh && a.sizeLabel == b.sizeLabel &&
           a.pluginIds == b.pluginIds && a.downloadUrl == b.downloadUrl && a.isPreview == b.isPreview;
}

} // namespace

/// Places the listed cards in rows of one or two; its height follows its width.
class StoreCardGrid : public QWidget {
public:
    explicit StoreCardGrid(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("storefront_grid"));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Takes the cards in the order they are to be shown. Those dropped are hidden, not deleted:
    // the view owns the cache and may list them again. updateGeometry() is needed because a
    // different count or `wide` changes the height while the width stays the same.
    void setCards(QList<StoreCard*> cards, bool wide) {
        for (StoreCard* c : std::as_const(m_cards))
            if (!cards.contains(c)) c->hide();
        m_cards = std::move(cards);
        m_wide = wide;
        place();
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // The same Grid calculation as in place(), so the height the layout reserves is the one
        // the rows take up.
        return storefront::Grid::forWidth(width, m_wide).height(int(m_cards.size()));
    }
    // Until the grid has a width, 400 stands in for it, so the height is never worked out for a
    // width of 0.
    QSize sizeHint() const override { return {400, heightForWidth(width() > 0 ? width() : 400)}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place() {
        const auto grid = storefront::Grid::forWidth(width(), m_wide);
        for (int i = 0; i < m_cards.size(); ++i) {
            m_cards[i]->setGeometry(QRect(grid.position(i), grid.card));
            // Needed for two kinds of card: one made while the grid is already on screen, which Qt
            // leaves hidden until it is shown, and one that an earlier filter hid.
            if (m_cards[i]->isHidden()) m_cards[i]->show();
        }
    }

    QList<StoreCard*> m_cards;
    bool m_wide = true;
};

// ---- StoreCard ----

StoreCard::StoreCard(ProviderContainer& container, StorePluginItem item, QWidget* parent)
    : QWidget(parent), m_container(container), m_item(std::move(item)) {
    setObjectName(QStringLiteral("store_card_") + m_item.id);
    setFocusPolicy(Qt::StrongFocus);
    // Enter opens the entry's details: a button for a reader, named by the entry.
    ensureAccessibleRoles();
    setProperty("kvAccessibleRole", int(QAccessible::Button));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    auto* action = new CardAction(this);
    m_action = action;
    connect(action, &QAbstractButton::clicked, this, [this] {
        // The entry is passed by value and the card by guarded pointer, so the installation can go
        // on when reloadCatalogue() replaces this card during the download.
        fireAndForget(installPluginItem(m_container, QPointer<QWidget>(this), m_item));
    });
    // The first state is applied by hand, as setInstalled() returns early when nothing changed. It
    // comes before retranslate(), which picks the label by m_installed and measures the action in
    // its current state.
    m_installed = m_container.read(slotManagerProvider).isStoreItemInstalled(m_item.pluginIds);
    action->setAdded(m_installed);
    retranslate();
}

void StoreCard::setInstalled(bool installed) {
    // The view calls this for all its cards at every change of the slot manager; most such calls
    // change nothing and should cost no new layout or repaint.
    if (installed == m_installed) return;
    m_installed = installed;
    // The constructor stores a CardAction there, so the cast holds. The button's state goes first,
    // because retranslate() measures it.
    static_cast<CardAction*>(m_action)->setAdded(installed);
    retranslate();
}

// Serves changes of language and of state alike. The order counts: m_isZh selects the name, the
// card's accessible name becomes part of the action's, and the action needs its new text before
// placeAction() asks for its size.
void StoreCard::retranslate() {
    const AppStrings texts = m_container.read(stringsProvider).value();
    m_isZh = texts.isZh();
    m_action->setText(m_installed ? texts.storeAdded() : texts.storeAdd());
    setAccessibleName(m_item.displayName(m_isZh));
    // The pill shows the bare label; a reader going through the cards hears the plugin with it.
    m_action->setAccessibleName(m_action->text() + QLatin1Char(' ') + accessibleName());
    placeAction();
    update();
}

void StoreCard::placeAction() {
    const QSize s = m_action->sizeHint();
    // In the head beside the name while the name fits there; else in the footer's corner, leaving
    // the name the head's whole width.
    m_actionBelow = false;
    // The geometry has to be set before nameLines(), which gets its room from the action's left
    // edge through textRight(). On a card 300 wide with an action 78 wide, the action starts at
    // 300 - 16 - 78 = 206, the text ends at 196 and the name has 196 - 72 = 124 pixels a line.
    m_action->setGeometry(width() - kPad - s.width(), kPad + (kTile - s.height()) / 2, s.width(), s.height());
    QStringList names = nameLines();
    // U+2026 is the "…" that wrapLines() leaves when the name did not fit. In the example above,
    // moving the action down lets the text end at 284 and gives the name 212 pixels a line.
    if (!names.isEmpty() && names.last().endsWith(QChar(0x2026))) {
        m_actionBelow = true;
        m_action->setGeometry(width() - kPad - s.width(), height() - kPad - s.height(), s.width(),
                              s.height());
        // Wrapped again with the wider room, so the tooltip depends on the final layout and not on
        // the first try.
        names = nameLines();
    }
    // A name that two lines cannot hold ends in "…"; the whole name is then the card's tooltip.
    setToolTip(!names.isEmpty() && names.last().endsWith(QChar(0x2026)) ? m_item.displayName(m_isZh)
                                                                        : QString());
}

void StoreCard::resizeEvent(QResizeEvent*) {
    // The action is placed from the right and bottom edges, and the name's room depends on the
    // width, so each new size needs both worked out again.
    placeAction();
}

// Paints all of the card but the action, which is a child widget. It relies on the m_actionBelow
// and the action geometry that placeAction() left. Head and footer are laid out first, and the
// tagline gets the height that remains between them.
void StoreCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor ink = palette().color(QPalette::WindowText);
    const QColor soft = palette().color(QPalette::PlaceholderText);
    const QColor accent = QColor::fromRgba(m_item.color);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(hasFocus() ? kBlue : QColor(ink.red(), ink.green(), ink.blue(), 28), hasFocus() ? 2 : 1));
    p.setBrush(QColor(ink.red(), ink.green(), ink.blue(), 8));
    p.drawRoundedRect(box, 16, 16);

    // Icon tile.
    const QRectF tile(kPad, kPad, kTile, kTile);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(accent.red(), accent.green(), accent.blue(), 38));
    p.drawRoundedRect(tile, 12, 12);
    // The inset of 10 on each side of the 44 pixel tile makes this a 24 pixel glyph.
    drawGlyph(p, m_item.icon, tile.adjusted(10, 10, -10, -10), accent);

    // Name (more lines where one would cut it), verified mark, author line.
    const int textLeft = kPad + kTile + 12;
    const int textRight = this->textRight();
    const QFont nameFont = sized(this, 15, true);
    const QFontMetrics nameMetrics(nameFont);
    const bool official = m_item.categories.contains(StoreCategory::official);
    const QStringList names = nameLines();
    p.setFont(nameFont);
    p.setPen(ink);
    const int nameTop = kPad + 2;
    int nameY = nameTop;
    for (const QString& line : names) {
        p.drawText(QRect(textLeft, nameY, textRight - textLeft, nameMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, line);
        nameY += nameMetrics.lineSpacing();
    }
    if (official && !names.isEmpty()) {
        // The gap of 4 and the mark's 16 make up the 20 pixels that nameLines() keeps free for
        // official entries.
        const int x = textLeft + nameMetrics.horizontalAdvance(names.last()) + 4;
        const int lastTop = nameY - nameMetrics.lineSpacing();
        drawGlyph(p, QStringLiteral("verified"),
                  QRectF(x, lastTop + (nameMetrics.height() - 16) / 2.0, 16, 16), kBlue);
    }
    const QFont smallFont = sized(this, 12);
    const QFontMetrics smallMetrics(smallFont);
    p.setFont(smallFont);
    p.setPen(soft);
    const QString by = m_container.read(stringsProvider).value().storeByLine(m_item.author, m_item.version);
    // After the loop nameY is one line spacing past the last line's top, so this steps back to
    // that line and goes below it. With spacing and height both 20, one line leaves nameY at 38
    // and the author line at 40; two lines give 58 and 60.
    const int byTop = nameY - nameMetrics.lineSpacing() + nameMetrics.height() + 2;
    p.drawText(QRect(textLeft, byTop, textRight - textLeft, smallMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               smallMetrics.elidedText(by, Qt::ElideRight, std::max(0, textRight - textLeft)));

    // Footer.
    const int footerHeight = smallMetrics.height();
    const int footerTop = height() - kPad - footerHeight;
    // The action in the footer's corner takes the category chip's place.
    const int footerRight = m_actionBelow ? m_action->geometry().left() - 8 : width() - kPad;
    // x moves right through the footer: 14 for each glyph and 3 of gap, then the text's width and
    // 12 before the next part.
    int x = kPad;
    drawGlyph(p, QStringLiteral("star"), QRectF(x, footerTop + (footerHeight - 14) / 2.0, 14, 14), kAmber);
    x += 17;
    p.setFont(smallFont);
    p.setPen(soft);
    const QString rating = QString::number(m_item.rating, 'f', 1) + QStringLiteral(" (") +
                           QString::number(m_item.reviewCount) + QLatin1Char(')');
    p.drawText(QRect(x, footerTop, width(), footerHeight), Qt::AlignLeft | Qt::AlignVCenter, rating);
    x += smallMetrics.horizontalAdvance(rating) + 12;
    drawGlyph(p, QStringLiteral("download"), QRectF(x, footerTop + (footerHeight - 14) / 2.0, 14, 14), soft);
    x += 17;
    p.setFont(smallFont);
    p.setPen(soft);
    // Beside an action in the footer's corner the count ends in "…" before it.
    p.drawText(QRect(x, footerTop, std::max(0, footerRight - x), footerHeight),
               Qt::AlignLeft | Qt::AlignVCenter,
               smallMetrics.elidedText(m_item.downloads, Qt::ElideRight, std::max(0, footerRight - x)));
    x += smallMetrics.horizontalAdvance(m_item.downloads) + 12;
    if (!m_item.categories.isEmpty()) {
        const QString label =
            m_container.read(stringsProvider).value().storeCategoryLabel(m_item.categories.first());
        const int w = smallMetrics.horizontalAdvance(label) + 16;
        const QRectF chip(footerRight - w, footerTop - 2, w, footerHeight + 4);
        // The chip is left out rather than cut when it would touch the download count. With
        // footerRight at 284 and a label 50 wide, the chip is 66 wide and starts at 218, so it is
        // drawn while x is below 218. x counts the download text in full, so a shortened count
        // never has a chip beside it.
        if (chip.left() > x) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(accent.red(), accent.green(), accent.blue(), 30));
            p.drawRoundedRect(chip, 8, 8);
            p.setPen(accent);
            p.drawText(chip, Qt::AlignCenter, label);
        }
    }

    // The one-line text, at most two lines, between the head and the footer.
    const QFont taglineFont = sized(this, 13);
    const QFontMetrics taglineMetrics(taglineFont);
    // Starts below the icon tile at 16 + 44 + 10 = 70, or lower when a name on two lines pushes
    // the author line past the tile.
    const int taglineTop = std::max(kPad + kTile + 10, byTop + smallMetrics.height() + 8);
    const int room =
        (m_actionBelow ? std::min(footerTop, m_action->geometry().top()) : footerTop) - 8 - taglineTop;
    // With a line spacing of 18, a room of 46 gives two lines, 30 gives one, and 10 or a negative
    // room gives none. The inner max() keeps a spacing of 0 from dividing by zero.
    const int maxLines = std::clamp(room / std::max(1, taglineMetrics.lineSpacing()), 0, 2);
    if (maxLines > 0) {
        p.setFont(taglineFont);
        p.setPen(ink);
        int y = taglineTop;
        for (const QString& line :
             wrapLines(m_item.displayTagline(m_isZh), taglineFont, width() - 2 * kPad, maxLines)) {
            p.drawText(QRect(kPad, y, width() - 2 * kPad, taglineMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       line);
            y += taglineMetrics.lineSpacing();
        }
    }
}

int StoreCard::textRight() const {
    // Valid only after placeAction() has set both m_actionBelow and the action's geometry. The 10
    // is the gap between the head's text and the action beside it.
    return m_actionBelow ? width() - kPad : m_action->geometry().left() - 10;
}

QStringList StoreCard::nameLines() const {
    const QFont nameFont = sized(this, 15, true);
    const bool official = m_item.categories.contains(StoreCategory::official);
    // Room for the verified mark after the last line.
    const int room = std::max(1, textRight() - (kPad + kTile + 12) - (official ? 20 : 0));
    return wrapLines(m_item.displayName(m_isZh), nameFont, room, kNameLines);
}

void StoreCard::mouseReleaseEvent(QMouseEvent* e) {
    QWidget::mouseReleaseEvent(e);
    // Acts on release and only inside the card, so a press can still be called off by dragging
    // away before letting go.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) openDetails();
}

void StoreCard::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
        openDetails();
        return;
    }
    QWidget::keyPressEvent(e);
}

void StoreCard::openDetails() {
    // The window is passed as the hub, not the card: the card may be replaced by a catalogue
    // change while the dialog is open, and a later installation needs a context that is still
    // there.
    QWidget* hub = window();
    showStoreItemDetails(m_container, hub, m_item);
}

// ---- StoreHeroBanner ----

StoreHeroBanner::StoreHeroBanner(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    // Builds the widgets without their texts; refresh() at the end fills them in and is the one
    // place that does so, also for later changes.
    setObjectName(QStringLiteral("storefront_banner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 22, 24, 22);
    row->setSpacing(18);
    auto* col = new QVBoxLayout;
    col->setSpacing(8);
    m_badge = text(QString(), this, 11, true);
    m_badge->setStyleSheet(QStringLiteral("color: white; background: rgba(255,255,255,40); border-radius: 6px; "
                                          "padding: 2px 8px;"));
    auto* badgeRow = new QHBoxLayout;
    badgeRow->addWidget(m_badge);
    badgeRow->addStretch(1);
    col->addLayout(badgeRow);
    m_title = text(QString(), this, 22, true);
    m_title->setObjectName(QStringLiteral("storefront_banner_title"));
    m_title->setStyleSheet(QStringLiteral("color: white;"));
    col->addWidget(m_title);
    m_text = text(QString(), this, 13);
    m_text->setWordWrap(true);
    m_text->setStyleSheet(QStringLiteral("color: rgba(255,255,255,220);"));
    col->addWidget(m_text);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_primary = new QPushButton(this);
    m_primary->setObjectName(QStringLiteral("storefront_banner_primary"));
    m_details = new QPushButton(this);
    m_details->setObjectName(QStringLiteral("storefront_banner_details"));
    // With the focus the border grows from 1 to 2 and the padding shrinks by 1, so 1 + 7 = 2 + 6
    // and 1 + 16 = 2 + 15: the button keeps its size and its neighbours do not move.
    m_details->setStyleSheet(
        QStringLiteral("QPushButton { color: white; border: 1px solid rgba(255,255,255,170); "
                       "border-radius: 10px; padding: 7px 16px; background: transparent; }"
                       "QPushButton:focus { border: 2px solid white; padding: 6px 15px; "
                       "background: rgba(255,255,255,40); }"));
    buttons->addWidget(m_primary);
    buttons->addWidget(m_details);
    buttons->addStretch(1);
    col->addSpacing(4);
    col->addLayout(buttons);
    row->addLayout(col, 1);
    m_picture = new QLabel(this);
    m_picture->setFixedSize(96, 96);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setStyleSheet(QStringLiteral("background: rgba(255,255,255,36); border-radius: 20px;"));
    m_picture->setPixmap(MaterialIcon::pixmap(QStringLiteral("article"), Qt::white, 52, devicePixelRatioF()));
    row->addWidget(m_picture, 0, Qt::AlignVCenter);

    // The entry is looked up by its id at every click and not stored, as the catalogue can change
    // while the banner exists. When it is gone, nothing happens.
    const auto details = [this] {
        if (auto entry = m_container.read(storeCatalogProvider).findById(QStringLiteral("store.markdown")))
            showStoreItemDetails(m_container, window(), *entry);
    };
    connect(m_details, &QPushButton::clicked, this, details);
    connect(m_primary, &QPushButton::clicked, this, [this, details] {
        auto entry = m_container.read(storeCatalogProvider).findById(QStringLiteral("store.markdown"));
        if (!entry) return;
        // One button with two jobs, chosen by the state at the click: an installed entry opens its
        // details, any other is installed.
        if (m_container.read(slotManagerProvider).isStoreItemInstalled(entry->pluginIds))
            details();
        else
            fireAndForget(installPluginItem(m_container, QPointer<QWidget>(this), *entry));
    });
    refresh();
}

// Hiding the picture leaves the text column its 96 pixels and the 18 of spacing beside it.
void StoreHeroBanner::setWide(bool wide) {
    m_wide = wide;
    m_picture->setVisible(wide);
    // Four lines at most on narrow windows.
    m_text->setMaximumHeight(wide ? QWIDGETSIZE_MAX : m_text->fontMetrics().lineSpacing() * 4);
}

// Reads everything anew, so it can be called at any time and any number of times; the view does so
// after changes of catalogue, installed set and language. Without the featured entry both buttons
// disappear and the texts remain.
void StoreHeroBanner::refresh() {
    const AppStrings texts = m_container.read(stringsProvider).value();
    m_badge->setText(QStringLiteral("✓ ") + texts.storeFeaturedBadge());
    m_title->setText(texts.storeBannerTitle());
    m_text->setText(texts.storeBannerText());
    const auto entry = m_container.read(storeCatalogProvider).findById(QStringLiteral("store.markdown"));
    m_primary->setVisible(bool(entry));
    m_details->setVisible(bool(entry));
    m_details->setText(texts.storeDetails());
    const bool installed = entry && m_container.read(slotManagerProvider).isStoreItemInstalled(entry->pluginIds);
    m_primary->setText(installed ? texts.storeAdded() : texts.storeEnableFree());
    m_primary->setIcon(installed ? MaterialIcon::icon(QStringLiteral("check_circle"), kGreen, 18) : QIcon());
    // The focus border of 2 is taken from the padding, 7 to 5 and 16 to 14, so the size stays the
    // same.
    m_primary->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: white; border-radius: 10px; "
                       "padding: 7px 16px; border: none; font-weight: bold; }"
                       "QPushButton:focus { border: 2px solid #4F46E5; padding: 5px 14px; }")
            .arg(installed ? kGreen.name() : QStringLiteral("#4F46E5")));
}

void StoreHeroBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // These colours do not follow the palette, and neither do the white texts set in the
    // constructor; a change to one needs a look at the other.
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, QColor(0xFF3B82F6));
    g.setColorAt(1, QColor(0xFF8B5CF6));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(rect()), 20, 20);
}

// ---- StorefrontBrowseView ----

StorefrontBrowseView::StorefrontBrowseView(ProviderContainer& container, QWidget* parent)
    : QScrollArea(parent), m_container(container) {
    setObjectName(QStringLiteral("storefront_browse"));
    setFrameShape(QFrame::NoFrame);
    // Its controls are the Tab stops and scroll themselves into view.
    setFocusPolicy(Qt::NoFocus);
    // The content follows the viewport's width, and the grid's heightForWidth() then decides how
    // long the page gets; that is why no horizontal bar is needed.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("storefront_browse_content"));
    auto* lay = new QVBoxLayout(m_content);
    lay->setContentsMargins(24, 20, 24, 24);
    lay->setSpacing(18);

    m_search = new QLineEdit(m_content);
    m_search->setObjectName(QStringLiteral("storefront_search"));
    m_search->setFixedHeight(42);
    setScaledFont(m_search, 14);
    m_searchIcon = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_clear = m_search->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_clear->setObjectName(QStringLiteral("storefront_search_clear"));
    m_clear->setVisible(false);
    // Clearing emits textChanged, so setQuery() hides this action again and lists everything;
    // nothing else is to be done here.
    connect(m_clear, &QAction::triggered, this, [this] { m_search->clear(); });
    connect(m_search, &QLineEdit::textChanged, this, &StorefrontBrowseView::setQuery);
    lay->addWidget(m_search);

    m_banner = new StoreHeroBanner(container, m_content);
    lay->addWidget(m_banner);

    auto* chipScroll = new QScrollArea(m_content);
    chipScroll->setObjectName(QStringLiteral("storefront_chips"));
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setFocusPolicy(Qt::NoFocus);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->setWidgetResizable(true);
    auto* chipRow = new QWidget;
    auto* chipLay = new QHBoxLayout(chipRow);
    chipLay->setContentsMargins(0, 0, 0, 0);
    chipLay->setSpacing(8);
    // The chip's index is the category's value, here and in retranslate() and restyleChips(). A
    // category added after `sync` therefore needs a new bound here and an icon at the same place
    // in restyleChips().
    for (int i = 0; i <= int(StoreCategory::sync); ++i) {
        auto* chip = new QPushButton(chipRow);
        chip->setObjectName(QStringLiteral("storefront_chip_%1").arg(i));
        chip->setCheckable(true);
        // One category of several: a radio button to a reader, the chosen one checked.
        chip->setProperty("kvAccessibleRole", int(QAccessible::RadioButton));
        chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QPushButton::clicked, this, [this, i] { setCategory(StoreCategory(i)); });
        chipLay->addWidget(chip);
        m_chips << chip;
    }
    makeSingleChoice(m_chips);
    chipLay->addStretch(1);
    chipScroll->setWidget(chipRow);
    lay->addWidget(chipScroll);

    m_grid = new StoreCardGrid(m_content);
    lay->addWidget(m_grid);

    m_empty = new QWidget(m_content);
    m_empty->setObjectName(QStringLiteral("storefront_empty"));
    auto* emptyLay = new QVBoxLayout(m_empty);
    emptyLay->setContentsMargins(0, 40, 0, 40);
    emptyLay->setSpacing(10);
    m_emptyIcon = new QLabel(m_empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    emptyLay->addWidget(m_emptyIcon);
    m_emptyText = muted(QString(), m_empty, 14);
    m_emptyText->setObjectName(QStringLiteral("storefront_empty_text"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    emptyLay->addWidget(m_emptyText);
    lay->addWidget(m_empty);
    lay->addStretch(1);
    setWidget(m_content);

    Ref ref(container);
    ref.listen(slotManagerProvider, this, [this] { refreshInstalled(); });
    ref.listen(stringsProvider, this, [this] { retranslate(); });
    connect(&container.read(storeCatalogProvider), &StoreCatalog::changed, this,
            &StorefrontBrowseView::reloadCatalogue);
    // Both calls write to the widgets made above, so they come last. retranslate() finds no cards
    // yet; the ones reloadCatalogue() makes take their texts in their own constructor.
    retranslate();
    reloadCatalogue();
}

void StorefrontBrowseView::setTab(int tab) {
    // Other values leave the page as it stands. A known tab is applied even when it is already the
    // current one, which takes the list back to its top; category and query are kept across tabs.
    if (tab != storefront::discover && tab != storefront::plugins && tab != storefront::aiAgents) return;
    m_tab = tab;
    refilter();
    verticalScrollBar()->setValue(0);
}

void StorefrontBrowseView::setWide(bool wide) {
    if (wide == m_wide) return;
    m_wide = wide;
    m_banner->setWide(wide);
    refilter();
}

void StorefrontBrowseView::setCategory(StoreCategory category) {
    // Not skipped for the category already chosen: a click toggles a checkable button, and
    // restyleChips() sets every chip's checked state from m_category again.
    m_category = category;
    restyleChips();
    refilter();
}

void StorefrontBrowseView::setQuery(const QString& text) {
    const QString query = storefront::normalizeQuery(text);
    m_clear->setVisible(!query.isEmpty());
    // Compares normalised queries, so typing that makes no difference to the search does not
    // filter again. The clear action is updated before this test and follows the normalised text
    // too.
    if (query == m_query) return;
    m_query = query;
    refilter();
}

QStringList StorefrontBrowseView::listedIds() const {
    QStringList out;
    // m_listed holds positions in m_items, so it is valid only for the catalogue it was filtered
    // from; reloadCatalogue() replaces m_items and filters again in the same call.
    for (int i : m_listed) out << m_items[i].id;
    return out;
}

StoreCard* StorefrontBrowseView::card(const QString& id) const {
    // Null for an unknown id, and also for an entry that has not been listed yet, as cards are
    // made on first listing. The card returned may be one the current filter hides.
    return m_cards.value(id);
}

void StorefrontBrowseView::reloadCatalogue() {
    m_items = m_container.read(storeCatalogProvider).items();
    QHash<QString, StoreCard*> kept;
    for (const auto& item : std::as_const(m_items)) {
        // take() removes each entry's card from m_cards, so what is left after the loop belongs to
        // entries no longer in the catalogue. A changed entry is not put into `kept`, and
        // refilter() makes it a new card when it is listed.
        StoreCard* card = m_cards.take(item.id);
        if (card && !sameFace(card->item(), item)) {
            card->hide();
            card->deleteLater();
            card = nullptr;
        }
        if (card) kept.insert(item.id, card);
    }
    for (StoreCard* gone : std::as_const(m_cards)) {
        // Hidden at once but deleted later, because the grid still holds these pointers.
        // refilter() below must run in this same call, so that setCards() replaces the grid's list
        // before the deletion takes place.
        gone->hide();
        gone->deleteLater();
    }
    m_cards = kept;
    m_banner->refresh();
    refilter();
}

void StorefrontBrowseView::refilter() {
    m_listed = storefront::filter(m_items, m_tab, m_category, m_query);
    QList<StoreCard*> shown;
    shown.reserve(m_listed.size());
    // Cards are made the first time they are listed and then kept, so going back and forth between
    // filters costs just a new arrangement.
    for (int i : std::as_const(m_listed)) {
        const StorePluginItem& item = m_items[i];
        StoreCard* card = m_cards.value(item.id);
        if (!card) {
            card = new StoreCard(m_container, item, m_grid);
            m_cards.insert(item.id, card);
        }
        shown << card;
    }
    // The banner depends on tab and query, not on the category: it stays on the first tab
    // whichever chip is chosen.
    m_banner->setVisible(m_tab == storefront::discover && m_query.isEmpty());
    m_grid->setVisible(!shown.isEmpty());
    m_empty->setVisible(shown.isEmpty());
    // Comes last because it moves `shown` away, and the two lines above still ask whether it is
    // empty.
    m_grid->setCards(std::move(shown), m_wide);
}

void StorefrontBrowseView::refreshInstalled() {
    const SlotManagerNotifier& manager = m_container.read(slotManagerProvider);
    // Covers the cached cards that are hidden as well, since refilter() reuses them without
    // reading their state again.
    for (StoreCard* card : std::as_const(m_cards)) card->setInstalled(manager.isStoreItemInstalled(card->item().pluginIds));
    m_banner->refresh();
}

void StorefrontBrowseView::retranslate() {
    const AppStrings texts = m_container.read(stringsProvider).value();
    m_search->setPlaceholderText(texts.storeSearchHint());
    m_search->setAccessibleName(texts.storeSearchHint()); // what to type, also once text is in it
    m_clear->setToolTip(texts.close());
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setText(literalText(texts.storeCategoryLabel(StoreCategory(i))));
    m_emptyText->setText(texts.storeNoPluginsFound());
    // Hidden cards are included for the same reason as in refreshInstalled(): they return to the
    // grid as they are.
    for (StoreCard* card : std::as_const(m_cards)) card->retranslate();
    m_banner->refresh();
    restyleChips();
}

// Icons, pixmaps and style sheets have their colours baked in and do not follow the palette, so
// all of them are made again here, the search field's and the empty page's included. changeEvent()
// calls this when the palette changes.
void StorefrontBrowseView::restyleChips() {
    const QColor ink = palette().color(QPalette::WindowText);
    const QColor soft = palette().color(QPalette::PlaceholderText);
    m_searchIcon->setIcon(MaterialIcon::icon(QStringLiteral("search"), soft, 20));
    m_clear->setIcon(MaterialIcon::icon(QStringLiteral("close"), soft, 18));
    m_emptyIcon->setPixmap(MaterialIcon::pixmap(QStringLiteral("search_off"), soft, 48, devicePixelRatioF()));
    m_search->setStyleSheet(QStringLiteral("QLineEdit#storefront_search { border-radius: 12px; padding: 0 8px; "
                                           "border: 1px solid %1; background: %2; }")
                                .arg(translucent(ink, 36), translucent(ink, 8)));
    // One icon for each category, in the order of their values; the loop reads it by chip index,
    // so it must not be shorter than m_chips.
    static const char* icons[] = {"grid_view", "verified", "edit_note", "speed", "psychology", "menu_book", "sync"};
    for (int i = 0; i < m_chips.size(); ++i) {
        const bool on = StoreCategory(i) == m_category;
        setButtonChecked(m_chips[i], on);
        m_chips[i]->setIcon(MaterialIcon::icon(QString::fromLatin1(icons[i]), on ? QColor(Qt::white) : soft, 16));
        // As on the banner, the focus border is taken from the padding: 6 = 2 + 4 for the chosen
        // chip and 1 + 6 = 2 + 5 for the others, so moving the focus does not shift the row.
        m_chips[i]->setStyleSheet(
            on ? QStringLiteral(
                     "QPushButton { background: %1; color: white; font-weight: bold; border-radius: 16px; "
                     "padding: 6px 14px; border: none; }"
                     "QPushButton:focus { border: 2px solid %2; padding: 4px 12px; }")
                     .arg(kBlue.name(), translucent(ink, 170))
               : QStringLiteral("QPushButton { background: %1; border-radius: 16px; padding: 6px 14px; "
                                "border: 1px solid %2; }"
                                "QPushButton:focus { border: 2px solid %3; padding: 5px 13px; }")
                     .arg(translucent(ink, 10), translucent(ink, 24), kBlue.name()));
    }
}

void StorefrontBrowseView::changeEvent(QEvent* event) {
    QScrollArea::changeEvent(event);
    // Qt can send a palette change before the constructor has made the controls; without any chips
    // there is nothing to restyle, and the pointers used there are not set yet.
    if (event->type() == QEvent::PaletteChange && !m_chips.isEmpty()) restyleChips();
}

} // namespace kv
