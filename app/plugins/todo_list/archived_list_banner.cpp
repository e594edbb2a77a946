/*
 * Lays out one row of icon, message and two flat buttons, and keeps the id of the list it stands
 * for. The constructor leaves the controls without texts; `setList` supplies them together with
 * the id, so it has to run before the banner is of use. Clicks go out through the container, to
 * the navigation or to the list provider. `restyle` runs at construction and again on each palette
 * change.
 */
#include "archived_list_banner.h"

#include "platform/async.h"
#include "platform/haptics.h"
#include "plugins/system_nav/nav_tile.h"
#include "plugins/todo_list/task_row_delegate.h"
#include "providers/todo_list_provider.h"
#include "widgets/application_style_sheet.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace kv {

ArchivedListBanner::ArchivedListBanner(ProviderContainer& container, QWidget* parent)
    : QFrame(parent), m_container(container) {
    setObjectName(QStringLiteral("archived_list_banner"));
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(12, 6, 6, 6);
    lay->setSpacing(8);
    m_icon = new QLabel(this);
    lay->addWidget(m_icon);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    setScaledFont(m_text, 13, QFont::Medium);
    lay->addWidget(m_text, 1);
    m_back = new QPushButton(this);
    m_back->setObjectName(QStringLiteral("archived_banner_back_btn"));
    m_unarchive = new QPushButton(this);
    m_unarchive->setObjectName(QStringLiteral("archived_banner_unarchive_btn"));
    for (QPushButton* b : {m_back, m_unarchive}) {
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        // In a dialog, an auto-default button with the focus would also be pressed by Enter.
        b->setAutoDefault(false);
        setScaledFont(b, 13, QFont::DemiBold);
        lay->addWidget(b);
    }
    connect(m_back, &QPushButton::clicked, this, [this] {
        Haptics::selectionClick(this);
        nav::select(m_container, ViewFilter::archived);
    });
    connect(m_unarchive, &QPushButton::clicked, this, [this] {
        // The id is empty until the first `setList`, and then there is no list to unarchive.
        if (m_listId.isEmpty()) return;
        Haptics::lightImpact(this);
        fireAndForget(m_container.read(todoListProvider).unarchiveList(m_listId));
    });
    restyle();
}

void ArchivedListBanner::setList(const QString& listId, const AppStrings& strings) {
    m_listId = listId;
    m_text->setText(strings.archivedListBanner());
    m_back->setText(strings.archivedBannerBack());
    m_unarchive->setText(strings.unarchiveList());
}

void ArchivedListBanner::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

void ArchivedListBanner::restyle() {
    // Colours come from the window (the theme): neither this widget's own sheet nor the list
    // view's transparent background may feed back.
    const QPalette pal = window()->palette();
    // Lightness runs from 0 to 255: a window of #202020 has 32 and counts as dark, one of #FAFAFA
    // has 250 and counts as light.
    const bool dark = pal.color(QPalette::Window).lightness() < 128;
    const QColor amber = dark ? QColor(0xFF, 0xCA, 0x28) : QColor(0xF5, 0x7F, 0x17);
    QColor back = QColor(0xFF, 0xB3, 0x00);
    back.setAlphaF(dark ? 0.16 : 0.12);
    // The colour is drawn into the pixmap, where a style sheet can't change it, so a new theme
    // needs a new pixmap.
    m_icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("archive"), amber, 18, devicePixelRatioF()));
    // `QLabel` derives from `QFrame`, so the object name in the first selector keeps background
    // and margin off the labels. `HexArgb` keeps the alpha that plain `name()` drops.
    setStyleSheetIfChanged(
        this, QStringLiteral("QFrame#archived_list_banner{background:%1;border-radius:10px;margin:0 %2px;}"
                             "QLabel{color:%3;}"
                             "QPushButton{color:%3;border:2px solid transparent;border-radius:6px;"
                             "padding:3px 8px;background:transparent;}"
                             "QPushButton:hover{background:%4;}"
                             "QPushButton:focus{border-color:%5;}")
                  .arg(back.name(QColor::HexArgb))
                  .arg(kCardMargin)
                  .arg(amber.name(), back.name(QColor::HexArgb), pal.color(QPalette::Highlight).name()));
}

} // namespace kv
