/*
 * Draws the round account button and runs the toggle its owner sets. Sign-in state is not kept
 * here: painting and `letter` read it from the sync provider when called, so a change there needs
 * just a repaint. Sync, language and panel changes meet in `refresh`, which renews the texts and
 * schedules that repaint.
 */
#include "header_avatar_button.h"

#include "core/text_scale.h"
#include "platform/haptics.h"
#include "platform/provider_container.h"
#include "providers/strings_provider.h"
#include "providers/sync_provider.h"
#include "services/sync_conflict_handler.h"
#include "slots/account_avatar_style.h"
#include "slots/slot_layout_geometry.h"
#include "widgets/material_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace kv {

HeaderAvatarButton::HeaderAvatarButton(ProviderContainer& container, QWidget* parent)
    : QAbstractButton(parent), m_container(container) {
    setObjectName("header_avatar_button");
    setFixedSize(34, 34);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Checked before the haptic, so a button without an action gives no feedback either.
        if (!m_toggle) return;
        Haptics::lightImpact(this);
        m_toggle();
    });
    Ref ref(container);
    ref.listen(syncProvider, this, [this] { refresh(); });
    ref.listen(stringsProvider, this, [this] { refresh(); });
    // Sets the first tooltip and accessible name without waiting for a provider to change.
    refresh();
}

void HeaderAvatarButton::setPanelOpen(bool open) {
    // `HeaderBar::place` calls this on every placement, so an unchanged state must cost nothing.
    if (open == m_open) return;
    m_open = open;
    refresh();
}

QString HeaderAvatarButton::letter() const {
    const SyncState& s = m_container.read(syncProvider).state();
    return s.isLoggedIn ? SlotLayoutGeometry::avatarLetter(s.email) : QString();
}

void HeaderAvatarButton::refresh() {
    const AppStrings t = m_container.read(stringsProvider).value();
    const QString tip = m_open ? t.hideSidebar() : t.showSidebar();
    setToolTip(tip);
    setAccessibleName(tip);
    update();
}

void HeaderAvatarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SyncState& s = m_container.read(syncProvider).state();
    const QRectF r(0, 0, 34, 34);
    const QLinearGradient g = accountAvatarGradient(r, s.isLoggedIn);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(r);
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.setBrush(Qt::NoBrush);
        // The 2 px pen is centred on its path; drawn 1 px in, the ring covers the outer 2 px and
        // is not clipped by the widget's edge.
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
    }
    if (s.isLoggedIn) {
        QFont f = TextScale::font(this, font(), 15);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, letter());
        // Status dot: 9 px at the bottom right, overhanging by 1 px, ringed in the header colour.
        const QRectF dot(34 - 9 + 1, 34 - 9 + 1, 9, 9);
        p.setPen(QPen(palette().color(QPalette::Window), 1.5));
        // Nothing syncs while the previous account's data wait for the person's decision.
        const bool switchWaits = s.pendingConflict && s.pendingConflict->isAccountSwitch;
        // An account switch alone holds back the up-to-date colour; with another kind of conflict
        // pending, `isUpToDate` decides by itself.
        p.setBrush(accountStatusDotColor(s.hasPasscode, s.isUpToDate() && !switchWaits));
        p.drawEllipse(dot);
    } else {
        // Centred: 7 + 20 + 7 = 34.
        p.drawPixmap(QRect(7, 7, 20, 20), MaterialIcon::pixmap("person", Qt::white, 20, devicePixelRatioF()));
    }
}

} // namespace kv
