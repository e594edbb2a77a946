/*
 * Shows the account tile: a painted badge with two labels beside it. Nothing of the account is
 * stored here; texts and colours are worked out from the sync and strings providers each time.
 * Provider changes, resizing and a new palette all lead to `refresh`, which fills the labels, tip
 * and accessible name and asks for a repaint, in which `paintEvent` reads the state again for the
 * badge and its dot.
 */
#include "sidebar_account_header.h"

#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/provider_container.h"
#include "providers/strings_provider.h"
#include "providers/sync_provider.h"
#include "screens/sync_settings_dialog.h"
#include "slots/account_avatar_style.h"
#include "slots/slot_layout_geometry.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kv {

namespace {
// The badge's side. The layout margin, the eliding and the painting all count with it: the text
// starts at 8 + 34 + 10 = 52.
constexpr int kBadge = 34;
} // namespace

SidebarAccountHeader::SidebarAccountHeader(ProviderContainer& container, QColor cardColor, QWidget* parent)
    : QAbstractButton(parent), m_container(container), m_cardColor(cardColor) {
    setObjectName("sidebar_account_header");
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto lay = new QHBoxLayout(this);
    lay->setContentsMargins(8 + kBadge + 10, 6, 8, 6);
    auto col = new QVBoxLayout;
    col->setSpacing(1);
    m_title = new QLabel(this);
    m_title->setObjectName("sidebar_account_title");
    // Plain text, so that markup characters in an address are shown as written.
    m_title->setTextFormat(Qt::PlainText);
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName("sidebar_account_subtitle");
    m_subtitle->setTextFormat(Qt::PlainText);
    for (QLabel* l : {m_title, m_subtitle}) {
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        // With `Ignored` the text's length sets no minimum width. Otherwise a long address would
        // widen the tile instead of being cut.
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    col->addWidget(m_title);
    col->addWidget(m_subtitle);
    lay->addLayout(col, 1);
    connect(this, &QAbstractButton::clicked, this, &SidebarAccountHeader::openDialog);
    Ref ref(container);
    ref.listen(syncProvider, this, [this] { refresh(); });
    ref.listen(stringsProvider, this, [this] { refresh(); });
    refresh();
}

// Asks for 48, which is what the top row's minimum height of 56 leaves between its margins of 4
// above and below.
QSize SidebarAccountHeader::sizeHint() const {
    return {200, 48};
}

// Signed in without a known address, the title is empty.
QString SidebarAccountHeader::title() const {
    const SyncState& s = m_container.read(syncProvider).state();
    if (s.isLoggedIn) return s.email.value_or(QString());
    return m_container.read(stringsProvider).value().signInRegister();
}

// The first case that applies wins, so the order is a ranking. With a passcode stored, a refused
// credential is named before a pending account switch, and both before the general retry text.
QString SidebarAccountHeader::subtitle() const {
    const SyncState& s = m_container.read(syncProvider).state();
    const AppStrings t = m_container.read(stringsProvider).value();
    if (!s.isLoggedIn) return t.enableCloudSync();
    // Nothing syncs until a passcode is stored.
    if (!s.hasPasscode) return t.passcodeNeeded();
    if (s.credentialRefused) return t.syncSignedOutByServer();
    // Nothing syncs while the previous account's data wait for the person's decision.
    if (s.pendingConflict && s.pendingConflict->isAccountSwitch) return t.syncPreviousAccountFirst();
    // A failure stays said while the next attempt runs, so that the line does not flicker.
    if (!s.isUpToDate()) return t.notSyncedRetrying();
    return s.isSyncing ? t.syncing() : t.e2eeCloudSynced();
}

// A pending account switch counts as not up to date here even while `isUpToDate()` holds, to agree
// with the subtitle. A pending conflict of another kind does not count by itself.
QColor SidebarAccountHeader::statusColor() const {
    const SyncState& s = m_container.read(syncProvider).state();
    return accountStatusDotColor(s.hasPasscode,
                                 s.isUpToDate() && !(s.pendingConflict && s.pendingConflict->isAccountSwitch));
}

void SidebarAccountHeader::refresh() {
    const bool in = m_container.read(syncProvider).state().isLoggedIn;
    // The fonts come first, because the eliding below measures the text with each label's font.
    setScaledFont(m_title, 13, QFont::DemiBold);
    setScaledFont(m_subtitle, 11, in ? QFont::Medium : QFont::Normal);
    // Colours through the style sheet: the application style sheet would override a palette. A
    // label's style sheet is set only when it changes (setting one polishes the label again).
    const auto colour = [](QLabel* l, const QColor& c) {
        const QString sheet = QStringLiteral("color:%1;background:transparent;").arg(c.name());
        if (l->styleSheet() != sheet) l->setStyleSheet(sheet);
    };
    colour(m_title, palette().color(QPalette::WindowText));
    colour(m_subtitle, in ? statusColor() : palette().color(QPalette::PlaceholderText));
    // Collects the full text of each line that was cut. When none was, the joined text is empty
    // and an earlier tip goes away.
    QStringList cut;
    const auto elide = [this, &cut](QLabel* l, const QString& text) {
        // The same margins as in the constructor; change them together. A tile 200 wide leaves 200
        // - 52 - 8 = 140 for the text, and a very narrow one still counts with 40.
        const int room = width() - (8 + kBadge + 10) - 8;
        const QString shown = QFontMetrics(l->font()).elidedText(text, Qt::ElideRight, std::max(40, room));
        l->setText(shown);
        if (shown != text) cut << text;
    };
    elide(m_title, title());
    elide(m_subtitle, subtitle());
    // The labels let the mouse through to the tile, so the tile itself shows a cut line in full.
    setToolTip(cut.join(u'\n'));
    // Takes the full texts, not the cut ones the labels show.
    setAccessibleName(title() + QStringLiteral(" — ") + subtitle());
    update();
}

// Where the lines are cut depends on the width, so each new size works them out again.
void SidebarAccountHeader::resizeEvent(QResizeEvent* e) {
    QAbstractButton::resizeEvent(e);
    refresh();
}

void SidebarAccountHeader::changeEvent(QEvent* e) {
    QAbstractButton::changeEvent(e);
    if (e->type() != QEvent::PaletteChange) return;
    // The same test and colours as the card's background in `PanelCard`, so that the ring around
    // the dot blends into it.
    m_cardColor =
        palette().color(QPalette::Window).lightness() < 128 ? QColor(0x1C, 0x1C, 0x1E) : QColor(Qt::white);
    refresh();
}

void SidebarAccountHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || hasFocus()) {
        QPainterPath bg;
        bg.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 10, 10);
        QColor c = palette().color(QPalette::WindowText);
        c.setAlphaF(0.06);
        p.fillPath(bg, c);
    }
    const SyncState& s = m_container.read(syncProvider).state();
    const QRectF badge(8, (height() - kBadge) / 2.0, kBadge, kBadge);
    const QLinearGradient g = accountAvatarGradient(badge, s.isLoggedIn);
    QPainterPath path;
    path.addRoundedRect(badge, 10, 10);
    p.fillPath(path, g);
    if (s.isLoggedIn) {
        QFont f = TextScale::font(this, font(), 15);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, SlotLayoutGeometry::avatarLetter(s.email));
        // The dot is 10 wide and reaches 1 past the badge's corner: the badge ends at 8 + 34 = 42,
        // so the dot runs from 33 to 43. The ring in the card's colour sets it off from the badge.
        const QRectF dot(badge.right() - 10 + 1, badge.bottom() - 10 + 1, 10, 10);
        p.setPen(QPen(m_cardColor, 1.5));
        p.setBrush(statusColor());
        p.drawEllipse(dot);
    } else {
        // (34 - 19) / 2 = 7.5 centres the icon in the badge, before `toRect` rounds to whole
        // pixels.
        p.drawPixmap(QRectF(badge.x() + 7.5, badge.y() + 7.5, 19, 19).toRect(),
                     MaterialIcon::pixmap("person", Qt::white, 19, devicePixelRatioF()));
    }
}

// Nothing waits for the dialog's result; a change of the sync state comes back through the
// listener set in the constructor.
void SidebarAccountHeader::openDialog() {
    fireAndForget(showSyncSettingsDialog(m_container, this));
}

} // namespace kv
