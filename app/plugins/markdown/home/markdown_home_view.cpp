/*
 * Builds the notes home page and keeps it in step with its stores: a header on a decorated
 * backdrop, action pills, a strip of folder chips and the recent notes. Changes in the stores and
 * in the palette meet in scheduleRebuild, which leads to rebuildNow, and that refreshes the
 * header, the pills and the notes in turn. Pills, chips and rows are remade only when a key string
 * of what they show differs from the last one. Texts that must be cut or wrapped are fitted at the
 * end, because they depend on widths the layout gives.
 */
#include "plugins/markdown/home/markdown_home_view.h"

#include "core/bilingual_text.h"
#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "plugins/markdown/core/markdown_daily_note.h"
#include "plugins/markdown/core/markdown_home_rules.h"
#include "plugins/markdown/home/markdown_home_decor_sheet.h"
#include "plugins/markdown/home/markdown_home_decor_views.h"
#include "plugins/markdown/markdown_daily_note_actions.h"
#include "providers/markdown_home_decor_provider.h"
#include "providers/markdown_provider.h"
#include "providers/strings_provider.h"
#include "providers/todo_provider.h"
#include "utils/js_text.h"
#include "widgets/accessible_roles.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QAccessible>
#include <QDialog>
#include <QEvent>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace kv {

namespace {

// The list is cut to this many rows until the toggle below it is pressed, and the toggle shows
// only when there are more notes than this.
constexpr int kCollapsedRows = 4;
constexpr int kLongPressMs = 500;

// Both the page's palette and the backdrop take this colour. They must agree, since the header
// fades into the page.
QColor pageColor(bool dark) {
    return dark ? QColor::fromRgba(0xFF141414u) : QColor::fromRgba(0xFFFAF9F8u);
}

QColor withAlphaF(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

QColor textColor(bool dark) {
    return dark ? QColor(Qt::white) : QColor(0x1F, 0x1F, 0x22);
}

QColor dimText(bool dark) {
    return dark ? QColor(255, 255, 255, 150) : QColor(0, 0, 0, 135);
}

/// A stadium-shaped action pill; the primary one is filled with the accent colour. A long press
/// runs the long-press action instead of the tap when there is one.
class PillButton : public QAbstractButton {
public:
    PillButton(const QString& icon, const QString& label, QColor accent, bool dark, bool primary,
               std::function<void()> onTap, std::function<void()> onLongPress, QWidget* parent)
        : QAbstractButton(parent), m_icon(icon), m_accent(accent), m_dark(dark), m_primary(primary),
          m_onLongPress(std::move(onLongPress)) {
        setText(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setScaledFont(this, 13.5, QFont::DemiBold);
        // The button still emits clicked when it is let go after a long press; the flag set by the
        // timer keeps the tap from running as well.
        connect(this, &QAbstractButton::clicked, this, [this, tap = std::move(onTap)] {
            if (m_longPressed) return;
            if (tap) tap();
        });
        // Without a long-press action the timer is never started, and holding the button ends in
        // an ordinary tap.
        if (m_onLongPress) {
            m_longPress.setSingleShot(true);
            m_longPress.setInterval(kLongPressMs);
            connect(&m_longPress, &QTimer::timeout, this, [this] {
                m_longPressed = true;
                m_onLongPress();
            });
        }
    }
    // The width is the left margin, the icon, the gap, the text and the right margin: a 60 px
    // label gives 116 px. paintEvent starts the text at 38 and gives it the width less 50, here 66
    // px, so these numbers must change together.
    QSize sizeHint() const override {
        return {16 + 16 + 6 + fontMetrics().horizontalAdvance(text()) + 18,
                std::max(38, fontMetrics().height() + 18)};
    }

protected:
    // Clearing the flag here makes each press start afresh, whatever became of the one before.
    void mousePressEvent(QMouseEvent* e) override {
        m_longPressed = false;
        if (m_onLongPress && e->button() == Qt::LeftButton) m_longPress.start();
        QAbstractButton::mousePressEvent(e);
    }
    // The order matters: the timer stops first so that it cannot fire after the release, the base
    // class then emits clicked while the flag still tells a long press from a tap, and only then
    // is the flag cleared.
    void mouseReleaseEvent(QMouseEvent* e) override {
        m_longPress.stop();
        QAbstractButton::mouseReleaseEvent(e);
        m_longPressed = false;
    }
    // paintEvent picks the hover colours through underMouse, so entering and leaving have to ask
    // for a repaint.
    void enterEvent(QEnterEvent* e) override {
        QAbstractButton::enterEvent(e);
        update();
    }
    void leaveEvent(QEvent* e) override {
        QAbstractButton::leaveEvent(e);
        update();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the middle of a 1 px outline on pixel centres, so it stays
        // inside the widget and is drawn crisp.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = r.height() / 2;
        const bool hot = underMouse() || isDown();
        QColor fill, fg, iconColor;
        QPen outline = Qt::NoPen;
        if (m_primary) {
            fill = hot ? m_accent.lighter(108) : m_accent;
            fg = iconColor = Qt::white;
        } else {
            fill = m_dark ? QColor(0xFF1E1E21u) : QColor(Qt::white);
            if (hot) fill = m_dark ? fill.lighter(125) : QColor(0xFFF2F1F0u);
            fg = textColor(m_dark);
            iconColor = m_accent;
            outline = QPen(m_dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 24), 1);
        }
        // The primary pill is filled with the accent colour, where an accent ring would not stand
        // out, so its ring takes the text colour.
        if (hasFocus()) outline = QPen(m_primary ? textColor(m_dark) : m_accent, 2);
        p.setPen(outline);
        p.setBrush(fill);
        p.drawRoundedRect(r, radius, radius);
        p.setFont(MaterialIcon::font(16));
        p.setPen(iconColor);
        p.drawText(QRectF(16, 0, 16, height()), Qt::AlignCenter, MaterialIcon::glyph(m_icon));
        p.setFont(font());
        p.setPen(fg);
        p.drawText(QRectF(16 + 16 + 6, 0, width() - 38 - 12, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
    }

private:
    QString m_icon;
    QColor m_accent;
    bool m_dark;
    bool m_primary;
    std::function<void()> m_onLongPress;
    QTimer m_longPress;
    bool m_longPressed = false;
};

/// A folder chip: tinted with the accent colour and bold when selected. The chips are one choice
/// of filter: a reader hears them as such, the chosen one checked.
class FolderChip : public QAbstractButton {
public:
    FolderChip(const QString& label, std::optional<QString> folder, bool selected, QColor accent, bool dark,
               QWidget* parent)
        : QAbstractButton(parent), m_folder(std::move(folder)), m_accent(accent), m_dark(dark) {
        ensureAccessibleRoles();
        setProperty("kvAccessibleRole", int(QAccessible::RadioButton));
        setText(label);
        setAccessibleName(label);
        // A click does not toggle the chip by itself. The view decides which folder is chosen and
        // tells the chips through setSelected.
        setCheckable(false);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSelected(selected);
    }
    const std::optional<QString>& folder() const { return m_folder; }
    /// Chosen or not; a change is told to the accessibility bus once.
    void setSelected(bool selected) {
        m_selected = selected;
        setScaledFont(this, 13, selected ? QFont::Bold : QFont::Normal);
        setProperty("selected", selected);
        setAccessibleChecked(this, selected);
        // The bold label is wider than the normal one and sizeHint measures the current font, so
        // the layout is told after the font has been set.
        updateGeometry();
        update();
    }
    bool selected() const { return m_selected; }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text()) + 28, std::max(32, fontMetrics().height() + 14)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = m_selected ? withAlphaF(m_accent, m_dark ? 0.26 : 0.14)
                                 : (m_dark ? QColor(255, 255, 255, 14) : QColor(0, 0, 0, 10));
        // A chosen chip keeps its accent tint under the mouse, so hovering never makes it look
        // unchosen.
        if (underMouse() && !m_selected) fill = m_dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 18);
        p.setPen(hasFocus() ? QPen(m_accent, 1.5) : Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, 10, 10);
        p.setPen(m_selected ? m_accent : dimText(m_dark));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
    void enterEvent(QEnterEvent* e) override {
        QAbstractButton::enterEvent(e);
        update();
    }
    void leaveEvent(QEvent* e) override {
        QAbstractButton::leaveEvent(e);
        update();
    }

private:
    // The folder's relative path, or no value for the chip labelled "All". It is compared with the
    // view's m_selectedFolder to find the chosen chip.
    std::optional<QString> m_folder;
    bool m_selected = false;
    QColor m_accent;
    bool m_dark;
};

/// One recent note: a document icon, the note's name and, at most 140 px wide, its folder and age.
class RecentNoteRow : public QAbstractButton {
public:
    RecentNoteRow(const NoteFile& note, bool dark, QColor accent, const QString& folder, const QString& age,
                  QWidget* parent)
        : QAbstractButton(parent), m_dark(dark), m_accent(accent) {
        setObjectName(QStringLiteral("markdown_home_recent_row"));
        setProperty("notePath", note.path);
        // Only the last suffix is dropped, so "plan.v2.md" is titled "plan.v2".
        m_title = QFileInfo(note.path).completeBaseName();
        if (note.path.endsWith(QLatin1String(".md"), Qt::CaseInsensitive))
            m_title = QFileInfo(note.path).fileName().chopped(3);
        m_meta = folder + QStringLiteral(" · ") + age;
        setAccessibleDescription(m_meta);
        setText(m_title);
        setAccessibleName(m_title);
        setToolTip(m_title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumHeight(48);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QString meta() const { return m_meta; }
    QSize sizeHint() const override { return {400, 48}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || hasFocus()) {
            p.setPen(hasFocus() ? QPen(withAlphaF(m_accent, 0.7), 1.5) : Qt::NoPen);
            p.setBrush(m_dark ? QColor(255, 255, 255, 12) : QColor(0, 0, 0, 8));
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        }
        p.setFont(MaterialIcon::font(20));
        p.setPen(m_accent);
        p.drawText(QRectF(12, 0, 20, height()), Qt::AlignCenter,
                   MaterialIcon::glyph(QStringLiteral("description")));
        QFont metaFont = font();
        metaFont.setPixelSize(TextScale::px(this, 12));
        const QFontMetrics mm(metaFont);
        // The folder and age are measured before the title, which gets whatever width they leave.
        const QString meta = mm.elidedText(m_meta, Qt::ElideRight, 140);
        const int metaWidth = mm.horizontalAdvance(meta);
        p.setFont(metaFont);
        p.setPen(dimText(m_dark));
        p.drawText(QRectF(width() - 12 - metaWidth, 0, metaWidth + 1, height()),
                   Qt::AlignVCenter | Qt::AlignRight, meta);
        QFont titleFont = font();
        titleFont.setPixelSize(TextScale::px(this, 14.5));
        titleFont.setWeight(QFont::Medium);
        p.setFont(titleFont);
        p.setPen(textColor(m_dark));
        const int left = 12 + 20 + 12;
        // In a 400 px row with 100 px of folder and age, the title has 400 - 44 - 12 - 100 - 12 =
        // 232 px. A row too narrow for both gives 0 rather than a negative width.
        const int room = std::max(0, width() - left - 12 - metaWidth - 12);
        p.drawText(QRectF(left, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(titleFont).elidedText(m_title, Qt::ElideRight, room));
    }
    void enterEvent(QEnterEvent* e) override {
        QAbstractButton::enterEvent(e);
        update();
    }
    void leaveEvent(QEvent* e) override {
        QAbstractButton::leaveEvent(e);
        update();
    }

private:
    bool m_dark;
    QColor m_accent;
    QString m_title;
    QString m_meta;
};

/// Sets a style sheet only when it changes: each setting polishes the widget again.
void setSheet(QWidget* w, const QString& sheet) {
    if (w->styleSheet() != sheet) w->setStyleSheet(sheet);
}

/// A label's style sheet drawing its text in `color`.
QString labelInk(const QColor& color) {
    // The alpha is written on the 0 to 255 scale: the dim text of the dark look becomes
    // rgba(255,255,255,150).
    return QStringLiteral("QLabel{color:rgba(%1,%2,%3,%4);}")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// Stretches go too: their items hold no widget and are simply deleted. The layout itself stays and
// can be filled again.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        // A rebuild can run inside a click on one of these very widgets, so they are deleted
        // later, from the event loop. Hiding them now keeps the old ones from showing beside their
        // replacements until then.
        if (QWidget* w = item->widget()) w->deleteLater(), w->hide();
        delete item;
    }
}

} // namespace

// Creates the fixed widgets once. Their texts, colours and lists are filled in by rebuildNow,
// which needs the header, the pill layout, the chip strip, the rows and the toggle to exist
// already.
MarkdownHomeView::MarkdownHomeView(ProviderContainer& container, Action onNewFile, Action onNewFolder,
                                   Action onArchiveToday, Action onImportFiles, QWidget* parent)
    : QWidget(parent), m_container(container), m_onNewFile(std::move(onNewFile)),
      m_onNewFolder(std::move(onNewFolder)), m_onArchiveToday(std::move(onArchiveToday)),
      m_onImportFiles(std::move(onImportFiles)) {
    setObjectName(QStringLiteral("markdown_home"));
    // A plain QWidget subclass ignores a style sheet's background unless this attribute is set.
    setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("markdown_home_scroll"));
    // The page's controls take the focus and scroll it into view; Page Up/Down reach the area
    // from them, so the area itself is no Tab stop (it would show no ring).
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The page takes the width of the viewport, so it reflows instead of needing the horizontal
    // bar that is switched off below.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    auto* page = new QWidget(m_scroll);
    page->setObjectName(QStringLiteral("markdown_home_page"));
    // The page is filled with the Window colour of its own palette, which rebuildNow sets from
    // pageColor.
    page->setAutoFillBackground(true);
    // In the scroll area before anything is inside: placing a finished page there would measure
    // (and lay out) all of it at once, ahead of the first layout that does it anyway.
    m_scroll->setWidget(page);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 120);
    col->setSpacing(0);

    // This also creates the title, the motto and their buttons, which the event filters below are
    // installed on.
    buildHero(page);
    col->addWidget(m_hero);

    m_pills = new QWidget(page);
    m_pills->setObjectName(QStringLiteral("markdown_home_pills"));
    m_pillFlow = new FlowLayout(m_pills, 10, 10);
    m_pillFlow->setContentsMargins(20, 8, 20, 24);
    col->addWidget(m_pills);

    auto* sectionRow = new QHBoxLayout;
    sectionRow->setContentsMargins(20, 0, 20, 0);
    auto* section = new QWidget(page);
    section->setObjectName(QStringLiteral("markdown_home_notes_section"));
    // The section takes nearly the whole row until it reaches 720 px; after that the stretches at
    // its sides share the rest and centre it. A 1000 px page has 960 px inside its margins, which
    // leaves 120 px on each side.
    section->setMaximumWidth(720);
    sectionRow->addStretch(1);
    sectionRow->addWidget(section, 100);
    sectionRow->addStretch(1);
    col->addLayout(sectionRow);
    col->addStretch(1);

    auto* sec = new QVBoxLayout(section);
    sec->setContentsMargins(0, 0, 0, 0);
    sec->setSpacing(10);
    auto* headingRow = new QHBoxLayout;
    m_heading = new QLabel(section);
    m_heading->setObjectName(QStringLiteral("markdown_home_heading"));
    m_heading->setTextFormat(Qt::PlainText);
    setScaledFont(m_heading, 16, QFont::DemiBold);
    m_stats = new QLabel(section);
    m_stats->setObjectName(QStringLiteral("markdown_home_stats"));
    m_stats->setTextFormat(Qt::PlainText);
    m_stats->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_stats->setMinimumWidth(40);
    // With its width hint ignored, the label takes the room beside the heading. Cutting its text
    // in fitTextsToWidth then does not change the width the text was cut for.
    m_stats->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setScaledFont(m_stats, 12);
    headingRow->addWidget(m_heading);
    headingRow->addWidget(m_stats, 1);
    sec->addLayout(headingRow);

    m_chipScroll = new QScrollArea(section);
    m_chipScroll->setObjectName(QStringLiteral("markdown_home_chips"));
    m_chipScroll->setFocusPolicy(Qt::NoFocus); // the chips are the stops
    m_chipScroll->setFrameShape(QFrame::NoFrame);
    m_chipScroll->setWidgetResizable(true);
    m_chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_chips = new QWidget(m_chipScroll);
    m_chipRow = new QHBoxLayout(m_chips);
    m_chipRow->setContentsMargins(0, 0, 0, 4);
    m_chipRow->setSpacing(8);
    m_chipScroll->setWidget(m_chips);
    m_chipScroll->setFixedHeight(44);
    // The strip's first paint is the signal for making the remaining chips; see eventFilter.
    m_chips->installEventFilter(this);
    // Scrolling may reach the end of the strip at once, so all the chips still waiting are made as
    // soon as the bar moves.
    connect(m_chipScroll->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { makePendingChips(m_pendingChips.size()); });
    sec->addWidget(m_chipScroll);

    m_rows = new QWidget(section);
    m_rowList = new QVBoxLayout(m_rows);
    m_rowList->setContentsMargins(0, 0, 0, 0);
    m_rowList->setSpacing(2);
    sec->addWidget(m_rows);

    m_toggle = new QPushButton(section);
    m_toggle->setObjectName(QStringLiteral("markdown_home_toggle"));
    m_toggle->setFlat(true);
    m_toggle->setCursor(Qt::PointingHandCursor);
    // The choice lives in m_showAllRecent and outlasts rebuilds; choosing a folder chip sets it
    // back to the short list.
    connect(m_toggle, &QPushButton::clicked, this, [this] {
        m_showAllRecent = !m_showAllRecent;
        rebuildNow();
    });
    sec->addWidget(m_toggle, 0, Qt::AlignHCenter);

    // The hero is watched for placing its backdrop and button, the counts and the title for their
    // widths, and the title and the motto for font changes.
    m_hero->installEventFilter(this);
    m_stats->installEventFilter(this);
    m_title->installEventFilter(this);
    m_motto->installEventFilter(this);

    // The stores have different types, so they are cast to their common base to share one loop.
    // The clock is not among them: the ages of the notes are worked out again when something else
    // causes a rebuild.
    for (const Listenable* source :
         {static_cast<const Listenable*>(&container.read(markdownProvider)),
          static_cast<const Listenable*>(&container.read(stringsProvider)),
          static_cast<const Listenable*>(&container.read(markdownHomeDecorProvider)),
          static_cast<const Listenable*>(&container.read(todoProvider))})
        connect(source, &Listenable::changed, this, &MarkdownHomeView::scheduleRebuild);

    // The diary folder is made once the home has been drawn, without holding up its first frame.
    QTimer::singleShot(
        0, this, [this] { fireAndForget(m_container.read(markdownProvider).ensureDefaultDiaryFolder()); });

    // The first fill is made directly, so the view has its content before it is first shown.
    rebuildNow();
}

MarkdownHomeView::~MarkdownHomeView() = default;

// The look follows the view's own palette: a window colour in the darker half of the lightness
// scale counts as dark.
bool MarkdownHomeView::isDark() const {
    return palette().color(QPalette::Window).lightness() < 128;
}

void MarkdownHomeView::buildHero(QWidget* page) {
    m_hero = new QWidget(page);
    m_hero->setObjectName(QStringLiteral("markdown_home_hero"));
    // A starting height only; resizeEvent sets 300 or 340 by the view's width.
    m_hero->setFixedHeight(340);
    // The backdrop and the decorate button are in no layout, so placeHeroChildren has to give them
    // their places.
    m_backdrop = new notes_home::Backdrop(m_hero);
    // Made first: it stands at the hero's top (right), above the emblem, the title and the motto,
    // and Tab takes the controls in the order they were made.
    m_decorButton = new notes_home::DecorButton(m_hero);
    connect(m_decorButton, &QAbstractButton::clicked, this, &MarkdownHomeView::openDecorSheet);

    auto* col = new QVBoxLayout(m_hero);
    col->setContentsMargins(24, 36, 24, 20);
    col->setSpacing(10);
    col->addStretch(1);
    m_emblem = new notes_home::Emblem(84, m_hero);
    connect(m_emblem, &QAbstractButton::clicked, this, &MarkdownHomeView::openDecorSheet);
    col->addWidget(m_emblem, 0, Qt::AlignHCenter);
    col->addSpacing(8);

    m_titleButton = new QPushButton(m_hero);
    m_titleButton->setObjectName(QStringLiteral("markdown_home_title_btn"));
    m_titleButton->setFlat(true);
    m_titleButton->setCursor(Qt::PointingHandCursor);
    // The button takes the header's width whatever the title's length, so a long title is cut
    // instead of widening the page.
    m_titleButton->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* titleLayout = new QHBoxLayout(m_titleButton);
    titleLayout->setContentsMargins(6, 2, 6, 2);
    m_title = new QLabel(m_titleButton);
    m_title->setObjectName(QStringLiteral("markdown_home_title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    // The label covers the button, so it lets the mouse through; otherwise clicks on the text
    // would not reach the button.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setScaledFont(m_title, 26, QFont::Bold);
    titleLayout->addWidget(m_title);
    connect(m_titleButton, &QPushButton::clicked, this, &MarkdownHomeView::editTitle);
    col->addWidget(m_titleButton);

    m_mottoButton = new QPushButton(m_hero);
    m_mottoButton->setObjectName(QStringLiteral("markdown_home_motto_btn"));
    m_mottoButton->setFlat(true);
    m_mottoButton->setCursor(Qt::PointingHandCursor);
    m_mottoButton->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* mottoLayout = new QHBoxLayout(m_mottoButton);
    mottoLayout->setContentsMargins(6, 2, 6, 2);
    mottoLayout->setSpacing(4);
    // The stretches on both sides keep the motto and its pencil together in the middle.
    mottoLayout->addStretch(1);
    m_motto = new QLabel(m_mottoButton);
    m_motto->setObjectName(QStringLiteral("markdown_home_motto"));
    m_motto->setTextFormat(Qt::PlainText);
    m_motto->setWordWrap(true);
    m_motto->setAlignment(Qt::AlignCenter);
    m_motto->setAttribute(Qt::WA_TransparentForMouseEvents);
    setScaledFont(m_motto, 14.5);
    mottoLayout->addWidget(m_motto, 0);
    m_mottoIcon = new QLabel(m_mottoButton);
    m_mottoIcon->setObjectName(QStringLiteral("markdown_home_motto_edit_icon"));
    m_mottoIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    mottoLayout->addWidget(m_mottoIcon, 0, Qt::AlignVCenter);
    mottoLayout->addStretch(1);
    connect(m_mottoButton, &QPushButton::clicked, this, &MarkdownHomeView::editMotto);
    col->addWidget(m_mottoButton);
    col->addStretch(1);
}

// The header is 300 px high below a view width of 600 and 340 px from there on. rebuildNow also
// calls this with an unchanged size, so it must stay harmless to repeat.
void MarkdownHomeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_hero->setFixedHeight(width() < 600 ? 300 : 340);
    placeHeroChildren();
    fitTextsToWidth();
}

bool MarkdownHomeView::eventFilter(QObject* watched, QEvent* event) {
    // The header and the counts get their sizes from the scroll area's page, which may be laid
    // out after this view's own resize (or only once it is first shown).
    if (event->type() == QEvent::Resize) {
        if (watched == m_hero) placeHeroChildren();
        if (watched == m_stats || watched == m_title) fitTextsToWidth();
    }
    // A new text size: the decorate button asks for another size (its parent's layout is told),
    // and the texts measured here are measured again.
    if (event->type() == QEvent::LayoutRequest && watched == m_hero) placeHeroChildren();
    // A hidden hero's layout asks for no new pass: a size that changed meanwhile is taken up
    // when the hero shows again.
    if (event->type() == QEvent::Show && watched == m_hero) placeHeroChildren();
    // Changing the text size changes the font without necessarily resizing the labels, so the
    // fitting has to be asked for here as well.
    if (event->type() == QEvent::FontChange && (watched == m_title || watched == m_motto)) fitTextsToWidth();
    if (!m_pendingChips.isEmpty()) {
        // The focus reaching the last chip made: Tab and the arrows go on to the next ones.
        if (event->type() == QEvent::FocusIn && watched == m_lastChip) makePendingChips(m_pendingChips.size());
        // Once the strip has been drawn, the remaining chips follow a few per turn.
        if (event->type() == QEvent::Paint && watched == m_chips) queueChipBatch();
    }
    // The filter only watches: no event is swallowed, and the widgets handle them as usual.
    return QWidget::eventFilter(watched, event);
}

// The backdrop fills the header and goes under its other children, while the button goes above
// them. In an 800 px header a 90 px wide button stands at x = 698, 12 px from the right edge and
// from the top.
void MarkdownHomeView::placeHeroChildren() {
    m_backdrop->setGeometry(0, 0, m_hero->width(), m_hero->height());
    m_backdrop->lower();
    const QSize hint = m_decorButton->sizeHint();
    m_decorButton->setGeometry(m_hero->width() - 12 - hint.width(), 12, hint.width(), hint.height());
    m_decorButton->raise();
}

void MarkdownHomeView::fitTextsToWidth() {
    // The motto takes up to two lines of the view's width less the margins.
    const int mottoLine = m_motto->fontMetrics().lineSpacing();
    // A 600 px view gives the motto 480 px, and a very narrow one still gives it 200.
    const int mottoWidth = std::max(200, width() - 120);
    const int textWidth = m_motto->fontMetrics().horizontalAdvance(m_motto->text()) + 2;
    // A 700 px text in 480 px counts as two lines, a 300 px text as one. Two is the most that
    // height is set aside for, however long the text is.
    const int mottoLines = textWidth > mottoWidth ? 2 : 1;
    // A wrapping label left to itself breaks lines well short of the room it has.
    m_motto->setMinimumWidth(std::min(textWidth, mottoWidth));
    m_motto->setMaximumWidth(mottoWidth);
    // A push button's size hint comes from its own text, which is empty here, and not from the
    // label laid out inside it. The height the label needs is therefore set by hand, as it is for
    // the title below.
    m_mottoButton->setMinimumHeight(mottoLine * mottoLines + 10);

    // The label holds only the cut text. The whole text stays in this property, so that a label
    // growing wider can show more again.
    const QString stats = m_stats->property("fullText").toString();
    m_stats->setText(
        m_stats->fontMetrics().elidedText(stats, Qt::ElideRight, std::max(40, m_stats->width())));

    // The title: one line, cut with an ellipsis once the header has given it its width.
    const QString title = m_title->property("fullText").toString();
    // Until a layout has sized the label, its width is just Qt's default for a new widget, and
    // cutting the title to that would shorten it for no reason. The label's Resize event brings
    // the call that cuts it properly.
    const bool laidOut = m_title->testAttribute(Qt::WA_Resized);
    m_title->setText(laidOut ? m_title->fontMetrics().elidedText(title, Qt::ElideRight,
                                                                 m_title->contentsRect().width())
                             : title);
    m_titleButton->setMinimumHeight(m_title->fontMetrics().height() + 10);
}

// Switching between the light and dark looks arrives as a palette change, and colours are baked
// into style sheets, icons and buttons, so a full rebuild is needed.
void MarkdownHomeView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) scheduleRebuild();
}

// Several changes in one turn of the event loop lead to one rebuild: the first sets the flag and
// starts the timer, and the others return at the flag.
void MarkdownHomeView::scheduleRebuild() {
    if (m_rebuildQueued) return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        // A direct call of rebuildNow in the meantime has cleared the flag and done the work, so
        // the timer then has nothing left to do.
        if (m_rebuildQueued) rebuildNow();
    });
}

// The day comes from the clock provider and not from the system, so the count agrees with the time
// used for the notes' ages.
int MarkdownHomeView::_completedTodayCount() const {
    const QDate today = m_container.read(clockProvider).now().date();
    return int(daily_note::completedToday(m_container.read(todoProvider).state(), today).size());
}

void MarkdownHomeView::rebuildNow() {
    // Cleared before the work starts, so a change reported during the rebuild queues another one
    // instead of being lost.
    m_rebuildQueued = false;
    const MarkdownHomeDecor decor = m_container.read(markdownHomeDecorProvider).state();
    const AppStrings t = m_container.read(stringsProvider).value();
    const bool dark = isDark();
    // The colour goes to the page and not to this view: isDark reads the view's palette and
    // changeEvent watches it, so setting it there would feed back into both.
    QPalette pal = m_scroll->widget()->palette();
    pal.setColor(QPalette::Window, pageColor(dark));
    m_scroll->widget()->setPalette(pal);
    rebuildHero(decor, t, dark);
    rebuildPills(decor, t, dark, _completedTodayCount());
    rebuildNotes(decor, t, dark);
    // The hero's children are placed by hand.
    QResizeEvent re(size(), size());
    // This must come last. The rebuild steps put the title and the counts only into their
    // "fullText" properties, and fitTextsToWidth, reached from here, writes what the labels show.
    resizeEvent(&re);
}

void MarkdownHomeView::rebuildHero(const MarkdownHomeDecor& decor, const AppStrings& t, bool dark) {
    const bool zh = t.isZh();
    QByteArray banner;
    // The picture is decoded only for the banner backdrop. If decoding gives nothing, the bytes
    // stay empty and the header is drawn without a picture.
    if (decor.backdrop == MdHomeBackdrop::banner) {
        if (const auto bytes = m_container.read(markdownHomeDecorProvider).decodeMdHomeImage(decor.bannerImage))
            banner = *bytes;
    }
    // The order matters: showsBanner, asked next, looks at the image the backdrop has taken from
    // these inputs.
    m_backdrop->setInputs(decor, dark, pageColor(dark), banner);
    // Bytes that are no picture leave the header off the banner look.
    const bool onBanner = m_backdrop->showsBanner();
    m_emblem->setInputs(decor, dark, m_container.read(markdownHomeDecorProvider));
    m_emblem->setToolTip(pickText(zh, "更换信物", "Change emblem"));
    m_emblem->setAccessibleName(m_emblem->toolTip());
    m_decorButton->setInputs(dark, onBanner, pickText(zh, "装扮", "Decorate"));

    // A title made of blanks only counts as none and gives way to the default name; the motto is
    // treated the same way.
    const QString title = decor.title ? js::trim(*decor.title) : QString();
    m_title->setProperty("fullText",
                         title.isEmpty() ? pickText(zh, "Markdown 知识库", "Markdown Knowledge Base") : title);
    const QString motto = decor.motto ? js::trim(*decor.motto) : QString();
    const bool invitation = motto.isEmpty();
    // The motto's label gets its full text directly, since it wraps instead of being cut. The
    // quotation marks belong to the label alone and are included when its width is measured.
    m_motto->setText(
        invitation ? pickText(zh, "写下你的座右铭，或此刻的心境…", "Write your motto, or how you feel now…")
                   : QStringLiteral("“ ") + motto + QStringLiteral(" ”"));
    m_motto->setProperty("invitation", invitation);
    m_mottoIcon->setVisible(invitation);
    m_titleButton->setAccessibleName(m_title->property("fullText").toString());
    m_mottoButton->setAccessibleName(m_motto->text());

    const QColor titleColor = onBanner ? QColor(Qt::white) : textColor(dark);
    QColor mottoColor = onBanner ? QColor(255, 255, 255, 225) : dimText(dark);
    // The invitation is fainter than a real motto: in the dark look its alpha falls from 150 to
    // about 112 of 255.
    if (invitation) mottoColor.setAlphaF(mottoColor.alphaF() * 0.75f);
    for (auto [label, color] : {std::pair{m_title, titleColor}, std::pair{m_motto, mottoColor}}) {
        // The text buttons around the labels carry a style sheet, which would override a palette.
        setSheet(label, QStringLiteral("QLabel{color:rgba(%1,%2,%3,%4);background:transparent;}")
                            .arg(color.red())
                            .arg(color.green())
                            .arg(color.blue())
                            .arg(color.alpha()));
        if (onBanner) {
            // A shadow from an earlier rebuild is used again rather than replaced each time.
            auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(label->graphicsEffect());
            if (!shadow) {
                shadow = new QGraphicsDropShadowEffect(label);
                label->setGraphicsEffect(shadow);
            }
            shadow->setOffset(0, 1);
            shadow->setBlurRadius(8);
            shadow->setColor(QColor(0, 0, 0, 110));
        } else {
            // Qt deletes the effect that was installed, so no shadow is left over when the header
            // leaves the banner look.
            label->setGraphicsEffect(nullptr);
        }
    }
    // The colour and the pixel ratio are baked into the pixmap, so it is drawn anew on each
    // rebuild.
    m_mottoIcon->setPixmap(MaterialIcon::pixmap(QStringLiteral("edit"), mottoColor, 14, devicePixelRatioF()));
    // The text buttons show nothing of their own: the labels inside carry the look.
    for (QPushButton* b : {m_titleButton, m_mottoButton})
        setSheet(b, QStringLiteral("QPushButton{background:transparent;border:none;}"
                                   "QPushButton:focus{border:1px solid %1;border-radius:8px;}")
                        .arg(decor.accent().name()));
}

void MarkdownHomeView::rebuildPills(const MarkdownHomeDecor& decor, const AppStrings& t, bool dark,
                                    int completed) {
    const bool zh = t.isZh();
    const QColor accent = decor.accent();
    // The pills stay while what they show is unchanged, so a press held on one survives rebuilds.
    const QString pillKey = QString::number(accent.rgba()) + QLatin1Char(dark ? 'd' : 'l') +
                            QLatin1Char(zh ? 'z' : 'e') + QString::number(completed) + QLatin1Char('|') +
                            decor.dailyNoteButtonTitle.value_or(QStringLiteral("\x01"));
    if (pillKey == m_pillKey) return;
    m_pillKey = pillKey;
    clearLayout(m_pillFlow);
    // Leaving out longPress passes an empty function, and PillButton then sets up no timer
    // handler.
    auto add = [&](const char* name, const QString& icon, const QString& label, bool primary,
                   std::function<void()> tap, std::function<void()> longPress = {}) {
        auto* pill =
            new PillButton(icon, label, accent, dark, primary, std::move(tap), std::move(longPress), m_pills);
        pill->setObjectName(QString::fromLatin1(name));
        m_pillFlow->addWidget(pill);
        // A child made while its parent is already on screen starts hidden, so it is shown
        // explicitly.
        pill->show();
    };
    add("markdown_home_new_file_pill", QStringLiteral("add"), pickText(zh, "新建文件", "New File"), true,
        [this] {
            if (m_onNewFile) m_onNewFile();
        });
    // An empty custom title counts as none, so the pill never appears without a label.
    const QString daily = decor.dailyNoteButtonTitle && !decor.dailyNoteButtonTitle->isEmpty()
                              ? *decor.dailyNoteButtonTitle
                              : pickText(zh, "今日随笔", "Daily Note");
    ProviderContainer* c = &m_container;
    // The long-press action needs the view as the dialog's parent; the guarded pointer turns null
    // if the view is gone.
    const QPointer<MarkdownHomeView> self(this);
    add(
        "markdown_home_daily_pill", QStringLiteral("wb_sunny"), daily, false,
        [c] { fireAndForget(openDailyNote(*c)); },
        [self, c] {
            // The decoration as it is now, so the dialog never saves back an older one.
            if (self)
                fireAndForget(
                    showEditDailyNoteButtonDialog(self, *c, c->read(markdownHomeDecorProvider).state()));
        });
    add("markdown_home_new_folder_pill", QStringLiteral("create_new_folder"),
        pickText(zh, "新建目录", "New Folder"), false, [this] {
            if (m_onNewFolder) m_onNewFolder();
        });
    add("markdown_home_import_pill", QStringLiteral("upload_file"), pickText(zh, "导入文件", "Import Files"),
        false, [this] {
            if (m_onImportFiles) m_onImportFiles();
        });
    if (completed > 0) {
        const QString n = QString::number(completed);
        add("markdown_home_archive_pill", QStringLiteral("task_alt"),
            zh ? QStringLiteral("归档今日待办 (") + n + QLatin1Char(')')
               : QStringLiteral("Archive Today (") + n + QLatin1Char(')'),
            false, [this] {
                if (m_onArchiveToday) m_onArchiveToday();
            });
    }
    m_pills->updateGeometry();
}

// Turns the first waiting entries into real chips, in order. rebuildNotes calls it for the visible
// part, queueChipBatch for the following ones, and scrolling or keyboard focus for all that
// remain. Asking for more than are waiting is fine.
void MarkdownHomeView::makePendingChips(qsizetype count) {
    count = std::min(count, m_pendingChips.size());
    for (qsizetype i = 0; i < count; ++i) {
        PendingChip pending = m_pendingChips.takeFirst();
        // The choice is compared when the chip is made, so one made long after the rebuild still
        // starts in the right state. Two options without a value are equal, which marks "All" when
        // no folder is chosen.
        auto* chip = new FolderChip(pending.label, pending.folder, pending.folder == m_selectedFolder,
                                    m_chipAccent, m_chipDark, m_chips);
        chip->setObjectName(pending.folder ? QStringLiteral("markdown_home_chip")
                                        : QStringLiteral("markdown_home_chip_all"));
        // The path is moved into the handler here, so the uses of pending.folder above have to
        // stay above.
        connect(chip, &QAbstractButton::clicked, this, [this, folder = std::move(pending.folder)] {
            m_selectedFolder = folder;
            m_showAllRecent = false;
            // The chosen folder is not part of the chip key, so the chip being clicked normally
            // survives this rebuild and is only marked as chosen.
            rebuildNow();
        });
        // With two chips made the row counts 3 items, so the next goes in at index 2. The stretch
        // must already be there, which rebuildNotes sees to.
        m_chipRow->insertWidget(m_chipRow->count() - 1, chip); // before the closing stretch
        // A new widget joins the end of the window's Tab order, which would put late chips after
        // the rows and the toggle. Linking each to the one before keeps them in strip order, and
        // the focus watch moves along with the last chip.
        if (m_lastChip) {
            m_lastChip->removeEventFilter(this);
            QWidget::setTabOrder(m_lastChip, chip);
        }
        m_lastChip = chip;
        chip->show();
    }
    // The last chip is watched only while others wait; once the strip is complete, reaching it
    // needs no action.
    if (m_lastChip && !m_pendingChips.isEmpty()) m_lastChip->installEventFilter(this);
}

// Makes the waiting chips in steps that let the event loop run in between, so hundreds of folders
// do not block the window. With 81 waiting it takes seven turns: six of 12 and one of 9.
void MarkdownHomeView::queueChipBatch() {
    if (m_chipBatchQueued || m_pendingChips.isEmpty()) return;
    m_chipBatchQueued = true;
    QTimer::singleShot(0, this, [this] {
        // The flag has to be cleared before the call below, which would otherwise return at its
        // own guard and stop after one batch.
        m_chipBatchQueued = false;
        makePendingChips(12);
        queueChipBatch();
    });
}

// Refreshes the counts, the chips, the rows and the toggle from the current state. The chosen
// folder is checked first, because the chips and the rows both depend on it.
void MarkdownHomeView::rebuildNotes(const MarkdownHomeDecor& decor, const AppStrings& t, bool dark) {
    const bool zh = t.isZh();
    const MarkdownState& state = m_container.read(markdownProvider).state();
    const QColor accent = decor.accent();

    // The pointers lead into the state's own list, so they are used within this call and must not
    // be stored; the waiting chips get copies of the names and paths.
    QList<const FileSystemItem*> topFolders;
    for (const FileSystemItem& item : state.rootItems)
        if (item.type == FileSystemItemType::folder) topFolders.append(&item);
    // A chosen folder that is no longer at the top level, after a rename or removal for example,
    // is dropped, and the view goes back to no choice instead of filtering by a missing path.
    if (m_selectedFolder) {
        const bool present =
            std::any_of(topFolders.begin(), topFolders.end(),
                        [this](const FileSystemItem* f) { return f->relativePath == *m_selectedFolder; });
        if (!present) m_selectedFolder.reset();
    }
    const int folders = notes_home::countFolders(state.rootItems);
    const QList<NoteFile> inView =
        notes_home::notesInFolder(state.files, m_selectedFolder.value_or(QString()));
    // Ten notes show four rows when collapsed and ten when expanded; three notes show three either
    // way.
    const qsizetype shown =
        m_showAllRecent ? inView.size() : std::min<qsizetype>(inView.size(), kCollapsedRows);

    m_heading->setText(pickText(zh, "最近笔记", "Recent Notes"));
    // Their colours go in style sheets: a palette of their own would be put back to the one they
    // had at their last polish when a new text size restyles the application.
    setSheet(m_heading, labelInk(textColor(dark)));
    setSheet(m_stats, labelInk(dimText(dark)));
    // The counts cover the whole collection and not the chosen folder, for example "12 notes · 3
    // folders".
    const QString stats = QString::number(state.files.size()) + QLatin1Char(' ') +
                          pickText(zh, "篇笔记", "notes") + QStringLiteral(" · ") + QString::number(folders) +
                          QLatin1Char(' ') + pickText(zh, "个目录", "folders");
    m_stats->setToolTip(stats);
    m_stats->setAccessibleName(stats);
    m_stats->setProperty("fullText", stats);

    // The chips are made again only when what they show changed (a collection may have hundreds).
    // The choice is not part of it: a chip stays the same widget when it is chosen, keeping the
    // keyboard and telling a reader of its new state.
    QString chipKey = QString::number(accent.rgba()) + QLatin1Char(dark ? 'd' : 'l') +
                      QLatin1Char(zh ? 'z' : 'e');
    for (const FileSystemItem* f : topFolders)
        chipKey += QLatin1Char('|') + f->relativePath;
    const bool chipsChanged = chipKey != m_chipKey;
    m_chipKey = chipKey;
    if (chipsChanged) {
        clearLayout(m_chipRow);
        m_pendingChips.clear();
        // The chip it pointed to is about to be deleted; keeping the pointer would have the next
        // chip linked to a dead widget.
        m_lastChip = nullptr;
    }
    // With no folders there is nothing to filter by, so the whole strip disappears, "All"
    // included.
    m_chipScroll->setVisible(!topFolders.isEmpty());
    if (chipsChanged && !topFolders.isEmpty()) {
        // Later batches are made outside this method, so the look they need is stored along with
        // the waiting list.
        m_chipAccent = accent;
        m_chipDark = dark;
        m_pendingChips.append({pickText(zh, "全部", "All"), std::nullopt});
        for (const FileSystemItem* f : topFolders)
            m_pendingChips.append({f->name, f->relativePath});
        // The stretch goes in before any chip, because makePendingChips inserts in front of the
        // row's last item.
        m_chipRow->addStretch(1);
        // A collection may have hundreds of folders: at first only the chips the strip's width can
        // show are made (all of them when the strip is scrolled, so that it keeps its place).
        qsizetype first = m_pendingChips.size();
        if (m_chipScroll->horizontalScrollBar()->value() == 0) {
            // No chip exists yet to be measured, so the font size, and the 28 px added to each
            // label below, repeat what FolderChip uses and must follow it.
            QFont font = this->font();
            font.setPixelSize(TextScale::px(this, 13));
            const QFontMetrics metrics(font);
            // Before the first layout the strip's width means little, so the section's maximum of
            // 720 px is used when it is larger.
            const int room = std::max(m_chipScroll->width(), m_chipScroll->parentWidget()->maximumWidth());
            // With 44 px labels each chip takes 44 + 28 + 8 = 80 px. After nine chips 720 px are
            // used, which is not yet beyond a room of 720, so a tenth is counted and the strip is
            // filled past its edge.
            int used = 0;
            first = 0;
            while (first < m_pendingChips.size() && used <= room)
                used += metrics.horizontalAdvance(m_pendingChips[first++].label) + 28 + m_chipRow->spacing();
        }
        makePendingChips(first);
    } else {
        // The same chips stay and only their marks are set anew; those still waiting compare
        // themselves with the choice when they are made.
        for (FolderChip* chip : m_chips->findChildren<FolderChip*>(Qt::FindDirectChildrenOnly))
            chip->setSelected(chip->folder() == m_selectedFolder);
    }

    // Read once, so the ages of all the rows are taken from the same moment.
    const QDateTime now = m_container.read(clockProvider).now();
    const QString rootLabel = pickText(zh, "根目录", "Root");
    QList<std::pair<QString, QString>> labels; // folder and age of each row shown
    labels.reserve(shown);
    // The rows are made again only when what they show changed (the store publishes often).
    // Until the first read of the folder ends, no notes means none known yet: the empty state
    // (with its picture) waits for the read.
    const bool knownEmpty = inView.isEmpty() && !state.isLoading;
    // The chosen folder is in the key because the empty state's message depends on it, and the
    // digit tells an empty collection from one still being read, as neither has rows.
    QString rowKey = QString::number(accent.rgba()) + QLatin1Char(dark ? 'd' : 'l') +
                     QLatin1Char(zh ? 'z' : 'e') + QLatin1Char(knownEmpty ? '0' : '1') +
                     m_selectedFolder.value_or(QStringLiteral("\x01"));
    for (qsizetype i = 0; i < shown; ++i) {
        const NoteFile& note = inView[i];
        labels.append({notes_home::noteFolderLabel(note, rootLabel),
                       notes_home::formatRelativeTime(note.modified, zh, now)});
        // The worded age is part of the key as well, so a row is made again once its wording
        // changes, even if the note itself did not.
        rowKey += QLatin1Char('|') + note.path + QLatin1Char('|') + note.relativePath + QLatin1Char('|') +
                  QString::number(note.modified.toMSecsSinceEpoch()) + QLatin1Char('|') + labels.last().first +
                  QLatin1Char('|') + labels.last().second;
    }
    const bool rowsChanged = rowKey != m_rowKey;
    m_rowKey = rowKey;
    // While the first read is running and no notes are known, the list is cleared and stays blank.
    if (rowsChanged) clearLayout(m_rowList);
    ProviderContainer* c = &m_container;
    for (qsizetype i = 0; rowsChanged && i < shown; ++i) {
        const NoteFile& note = inView[i];
        auto* row = new RecentNoteRow(note, dark, accent, labels[i].first, labels[i].second, m_rows);
        // The handler keeps its own copy of the note, since the store may have replaced its list
        // by the time the row is clicked.
        connect(row, &QAbstractButton::clicked, this,
                [c, note] { fireAndForget(c->read(markdownProvider).setActiveFile(note)); });
        m_rowList->addWidget(row);
        row->show();
    }
    // The row loop has added nothing in this case, so the message stands alone in the list.
    if (rowsChanged && knownEmpty) {
        auto* empty = new QWidget(m_rows);
        empty->setObjectName(QStringLiteral("markdown_home_empty"));
        auto* col = new QVBoxLayout(empty);
        col->setContentsMargins(0, 28, 0, 28);
        auto* icon = new QLabel(empty);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("edit_note"), withAlphaF(accent, 0.6), 40,
                                             devicePixelRatioF()));
        auto* text =
            new QLabel(m_selectedFolder ? pickText(zh, "这个目录还没有笔记", "No notes in this folder yet")
                                        : pickText(zh, "暂无笔记，点击上方按钮创建第一篇笔记",
                                                   "No notes yet. Click the button above to create one."),
                       empty);
        text->setObjectName(QStringLiteral("markdown_home_empty_text"));
        text->setTextFormat(Qt::PlainText);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        setSheet(text, labelInk(dimText(dark)));
        col->addWidget(icon);
        col->addWidget(text);
        m_rowList->addWidget(empty);
        empty->show();
    }

    // Four notes fit into the short list and need no toggle; with five or more it appears and
    // names the full number.
    const bool toggle = inView.size() > kCollapsedRows;
    m_toggle->setVisible(toggle);
    if (toggle) {
        m_toggle->setText(m_showAllRecent
                              ? pickText(zh, "收起", "Show less")
                              : (zh ? QStringLiteral("查看全部 (") : QStringLiteral("Show all (")) +
                                    QString::number(inView.size()) + QLatin1Char(')'));
        setSheet(m_toggle, QStringLiteral("QPushButton{color:%1;border:none;padding:6px 14px;}"
                                          "QPushButton:focus{border:1px solid %1;border-radius:8px;}")
                               .arg(accent.name()));
    }
}

// Offers the stored title for editing, or an empty field with the default name as its hint. The
// dialog runs on after this method returns, so the callback holds the container and not the view.
void MarkdownHomeView::editTitle() {
    const bool zh = m_container.read(stringsProvider).value().isZh();
    const MarkdownHomeDecor decor = m_container.read(markdownHomeDecorProvider).state();
    ProviderContainer* c = &m_container;
    fireAndForget(_editText(
        this, m_container, pickText(zh, "Markdown 知识库", "Markdown Knowledge Base"),
        decor.title.value_or(QString()), 24,
        [c](const QString& text) {
            // The decoration is read again when saving: other parts of it may have changed while
            // the dialog was open, and writing back the copy taken above would undo them.
            const MarkdownHomeDecor current = c->read(markdownHomeDecorProvider).state();
            fireAndForget(c->read(markdownHomeDecorProvider)
                              .update(text.isEmpty() ? current.copyWith({.clearTitle = true})
                                                     : current.copyWith({.title = text})));
        },
        pickText(zh, "书房名称", "Vault Name")));
}

// Works like editTitle, with room for 60 characters. The motto is edited as stored, without the
// quotation marks that rebuildHero puts around it.
void MarkdownHomeView::editMotto() {
    const bool zh = m_container.read(stringsProvider).value().isZh();
    const MarkdownHomeDecor decor = m_container.read(markdownHomeDecorProvider).state();
    ProviderContainer* c = &m_container;
    fireAndForget(_editText(
        this, m_container, pickText(zh, "把每一个闪念锻造成行动", "Forge every spark into action"),
        decor.motto.value_or(QString()), 60,
        [c](const QString& text) {
            const MarkdownHomeDecor current = c->read(markdownHomeDecorProvider).state();
            fireAndForget(c->read(markdownHomeDecorProvider)
                              .update(text.isEmpty() ? current.copyWith({.clearMotto = true})
                                                     : current.copyWith({.motto = text})));
        },
        pickText(zh, "个人箴言", "Personal Motto")));
}

void MarkdownHomeView::openDecorSheet() {
    fireAndForget(showMarkdownHomeDecorSheet(this, m_container));
}

// A coroutine that callers start without waiting for it. The texts and the callback are taken by
// value, because the callers' temporaries are gone by the time the dialog closes; the container is
// a reference and is read only before the first suspension.
QCoro::Task<> MarkdownHomeView::_editText(QWidget* context, ProviderContainer& container, QString hint,
                                          QString initial, int maxLength, std::function<void(QString)> onSave,
                                          QString title) {
    const bool zh = container.read(stringsProvider).value().isZh();
    auto* dialog = new QDialog(context);
    dialog->setObjectName(QStringLiteral("markdown_home_edit_dialog"));
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(340);
    auto* col = new QVBoxLayout(dialog);
    auto* heading = new QLabel(title, dialog);
    heading->setTextFormat(Qt::PlainText);
    heading->setProperty("kvTextStyle", "titleMedium");
    col->addWidget(heading);
    auto* field = new QLineEdit(initial, dialog);
    field->setObjectName(QStringLiteral("markdown_home_edit_input"));
    // QLineEdit cuts a text that is already longer than the limit, so an overlong stored value
    // opens shortened.
    field->setMaxLength(maxLength);
    field->setPlaceholderText(hint);
    field->setAccessibleName(title);
    col->addWidget(field);
    auto* help = new QLabel(pickText(zh, "留空即恢复默认", "Leave empty to restore default"), dialog);
    help->setTextFormat(Qt::PlainText);
    help->setProperty("kvTextStyle", "bodySmall");
    col->addWidget(help);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(pickText(zh, "取消", "Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("markdown_home_edit_cancel_btn"));
    auto* save = new QPushButton(pickText(zh, "保存", "Save"), dialog);
    save->setObjectName(QStringLiteral("markdown_home_edit_save_btn"));
    for (QPushButton* b : {cancel, save}) {
        // Return in the field is handled by returnPressed below. With a default button, the dialog
        // would also click that button on the same key press.
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
    }
    col->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The button and the Return key share this handler, which saves before closing. Cancel goes to
    // reject and leaves the stored text alone.
    auto apply = [dialog, field, onSave] {
        // A field holding only blanks arrives as an empty text, which the callbacks of editTitle
        // and editMotto take as the wish to restore the default.
        if (onSave) onSave(js::trim(field->text()));
        dialog->accept();
    };
    QObject::connect(save, &QPushButton::clicked, dialog, apply);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, apply);
    field->setFocus();
    // The result is not looked at, since apply has already saved by the time the dialog closes.
    co_await showModalDialog(dialog);
}

} // namespace kv
