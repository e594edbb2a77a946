/*
 * A tool button builds a fresh popup menu at each press, places it inside the window and turns the
 * chosen entry into an action. Each entry carries a string value: the menu binds it to its action,
 * and choose() compares it to pick a dialog or switch the theme. refresh() recomputes the icon,
 * the texts and the light/dark flag; it runs at construction, on language, theme and palette
 * changes, and before each menu is built. That flag is shared by the menu's label and the theme
 * switch, so refresh() has to run before either uses it.
 */
#include "settings_entry_button.h"

#include "core/theme_data.h"
#include "platform/async.h"
#include "platform/provider_container.h"
#include "providers/font_settings_provider.h"
#include "providers/strings_provider.h"
#include "providers/theme_provider.h"
#include "screens/ai_settings_dialog.h"
#include "screens/changelog_dialog.h"
#include "screens/font_settings_dialog.h"
#include "screens/general_settings_dialog.h"
#include "screens/language_settings_dialog.h"
#include "screens/storefront_dialog.h"
#include "screens/sync_settings_dialog.h"
#include "widgets/material_icon.h"
#include "widgets/palette_tone.h"
#include "widgets/popup_placement.h"
#include "widgets/scaled_font.h"

#include <QEvent>
#include <QMenu>
#include <QPainterPath>

namespace kv {

namespace {

/// A menu cut to rounded corners (a mask, so it needs no compositor).
class RoundedMenu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    // The mask is fixed geometry, so it is rebuilt for each new size. Its radius of 12 matches the
    // border-radius in the menu's style sheet; change both together.
    void resizeEvent(QResizeEvent* e) override {
        QMenu::resizeEvent(e);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

struct Entry {
    QString value;
    QString label;
    QString icon;
};

} // namespace

SettingsEntryButton::SettingsEntryButton(ProviderContainer& container, QWidget* parent)
    : QToolButton(parent), m_container(container) {
    setObjectName(QStringLiteral("settings_entry_button"));
    setAutoRaise(true);
    setFixedSize(36, 36);
    setIconSize(QSize(22, 22));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QToolButton::clicked, this, &SettingsEntryButton::showMenu);
    Ref ref(container);
    ref.listen(stringsProvider, this, [this] { refresh(); });
    ref.listen(themeProvider, this, [this] { refresh(); });
    refresh();
}

// The order and strings repeat the table in buildMenu() and the comparisons in choose(), so a new
// entry has to be added in all three places.
const QStringList& SettingsEntryButton::entryValues() {
    static const QStringList values{QStringLiteral("general"),   QStringLiteral("font_settings"),
                                    QStringLiteral("language"),  QStringLiteral("dark_mode"),
                                    QStringLiteral("sync"),      QStringLiteral("ai_settings"),
                                    QStringLiteral("changelog"), QStringLiteral("plugins")};
    return values;
}

// In Chinese a natural width of 180 gives 150 and one of 120 gives 135; in other languages 180
// stays 180 and 30 becomes 40.
int SettingsEntryButton::menuWidth(int naturalWidth, bool isZh) {
    if (isZh) return std::clamp(naturalWidth, kZhMinWidth, kZhMaxWidth);
    return std::max(naturalWidth, 40);
}

void SettingsEntryButton::refresh() {
    const AppStrings s = m_container.read(stringsProvider).value();
    // Kept as a member so that the entry's label and the theme that choose() sets come from the
    // same reading.
    m_darkAtBuild =
        getThemeData(m_container.read(themeProvider).state(), m_container.read(fontSettingsProvider).state())
            .isDark;
    setIcon(MaterialIcon::icon(QStringLiteral("settings"), palette().color(QPalette::Highlight), 22));
    setToolTip(s.settings());
    setAccessibleName(s.settings());
}

// The icon is drawn in the palette's highlight colour, so a palette change needs a new one.
void SettingsEntryButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) refresh();
}

QMenu* SettingsEntryButton::buildMenu() {
    refresh();
    const AppStrings s = m_container.read(stringsProvider).value();
    const bool dark = m_darkAtBuild;
    const Entry entries[] = {
        {QStringLiteral("general"), s.settingsGeneral(), QStringLiteral("tune")},
        {QStringLiteral("font_settings"), s.settingsFont(), QStringLiteral("text_fields")},
        {QStringLiteral("language"), s.language(), QStringLiteral("language")},
        {QStringLiteral("dark_mode"), dark ? s.generalThemeLight() : s.generalThemeDark(),
         dark ? QStringLiteral("light_mode") : QStringLiteral("dark_mode")},
        {QStringLiteral("sync"), s.settingsLoginAndSync(), QStringLiteral("cloud_sync")},
        {QStringLiteral("ai_settings"), s.settingsModelAssistant(), QStringLiteral("smart_toy")},
        {QStringLiteral("changelog"), s.settingsReleaseNotes(), QStringLiteral("auto_awesome")},
        {QStringLiteral("plugins"), s.storeManagePlugins(), QStringLiteral("extension")},
    };

    auto* menu = new RoundedMenu(this);
    menu->setObjectName(QStringLiteral("settings_entry_menu"));
    menu->setWindowFlags(menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    const QColor text = palette().color(QPalette::WindowText);
    const QColor iconColor = withOpacity(text, 0.75);
    // The first arg() call fills %1 to %3 together; each later call fills the lowest marker left,
    // so the row height must come before the selection colour.
    menu->setStyleSheet(
        QStringLiteral("QMenu{background:%1;color:%2;border:1px solid %3;border-radius:12px;"
                       "padding:6px 0;}"
                       "QMenu::item{height:%4px;padding:0 16px 0 8px;margin:0 6px;"
                       "border-radius:8px;}"
                       "QMenu::item:selected{background:%5;}"
                       "QMenu::icon{padding-left:10px;}")
            .arg(cssRgba(palette().color(QPalette::Base)), cssRgba(text), cssRgba(withOpacity(text, 0.10)))
            .arg(kRowHeight)
            .arg(cssRgba(withOpacity(palette().color(QPalette::Highlight), 0.14))));
    setScaledFont(menu, 14);
    for (const Entry& e : entries) {
        // A menu reads "&" as a mnemonic mark ("Login & Sync"): double it to show it.
        QAction* action = menu->addAction(MaterialIcon::icon(e.icon, iconColor, 20),
                                          QString(e.label).replace(QLatin1Char('&'), QStringLiteral("&&")));
        action->setObjectName(QStringLiteral("settings_menu_") + e.value);
        action->setData(e.value);
        // The tooltip holds the label without doubled ampersands; the shortening below measures
        // and cuts this text.
        action->setToolTip(e.label);
        // The value is captured by copy because the entries table is gone once this function
        // returns.
        connect(action, &QAction::triggered, this, [this, value = e.value] { choose(value); });
    }
    // Polishing applies the style sheet first, so the size hint includes its padding and row
    // metrics.
    menu->ensurePolished();
    const int natural = menu->sizeHint().width();
    const int width = menuWidth(natural, s.isZh());
    if (width < natural) {
        // Too long for the Chinese bounds: every label gives up the same room, cut with an ellipsis.
        const QFontMetrics fm(menu->font());
        // With a natural width of 180 and a limit of 150 the cut is 30: a label 100 wide gets 70,
        // and one 20 wide gets 0 instead of -10. Ampersands are doubled only after eliding, so a
        // cut can't split a pair.
        const int cut = natural - width;
        for (QAction* action : menu->actions()) {
            const QString label = action->toolTip();
            const int room = fm.horizontalAdvance(label) - cut;
            action->setText(fm.elidedText(label, Qt::ElideRight, std::max(room, 0))
                                .replace(QLatin1Char('&'), QStringLiteral("&&")));
        }
    }
    menu->setFixedWidth(width);
    // Deletion waits for the event loop because the menu is still in use while it hides, and the
    // chosen action's triggered signal has yet to arrive.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    return menu;
}

// The QPointer turns null by itself when the menu is destroyed.
QMenu* SettingsEntryButton::openMenu() const {
    return m_menu;
}

void SettingsEntryButton::showMenu() {
    if (m_menu) m_menu->close();
    QMenu* menu = buildMenu();
    m_menu = menu;
    // The placement below reads the menu's size, which must be settled before the popup is shown.
    menu->adjustSize();
    const QWidget* w = window();
    const QRect bounds(w->mapToGlobal(QPoint(0, 0)), w->size());
    // Bounds and anchor are both in global coordinates. The button is 36 high and the offset 44,
    // so the anchor lies 8 below its bottom edge.
    const QPoint anchor = mapToGlobal(QPoint(0, kMenuOffset));
    menu->popup(placePopupInside(bounds, menu->size(), anchor).topLeft());
}

// A value that matches no branch does nothing.
void SettingsEntryButton::choose(const QString& value) {
    QWidget* over = window();
    if (value == QStringLiteral("general")) {
        fireAndForget(GeneralSettingsDialog::present(m_container, over));
    } else if (value == QStringLiteral("font_settings")) {
        fireAndForget(FontSettingsDialog::present(m_container, over));
    } else if (value == QStringLiteral("language")) {
        fireAndForget(LanguageSettingsDialog::present(m_container, over));
    } else if (value == QStringLiteral("dark_mode")) {
        m_container.read(themeProvider)
            .setTheme(m_darkAtBuild ? QStringLiteral("light") : QStringLiteral("dark"));
    } else if (value == QStringLiteral("sync")) {
        fireAndForget(showSyncSettingsDialog(m_container, over));
    } else if (value == QStringLiteral("ai_settings")) {
        fireAndForget(AISettingsDialog::present(m_container, 0, over));
    } else if (value == QStringLiteral("changelog")) {
        fireAndForget(ChangelogDialog::present(m_container, over));
    } else if (value == QStringLiteral("plugins")) {
        showStorefrontDialog(m_container, over, 4);
    }
}

} // namespace kv
