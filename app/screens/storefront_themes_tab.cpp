/*
 * Shows the themes as a scrolling column of cards and applies the one that is picked. A press
 * writes the name to the theme provider; the listener on that provider then rebuilds the tab, and
 * the new cards read the current theme back from it. Cards are thus replaced and not updated in
 * place, and a change of language takes the same path. Since a rebuild also replaces the widget
 * that had the keyboard, its object name is noted before the swap and used after it to find where
 * the keyboard goes on.
 */
#include "storefront_themes_tab.h"

#include "platform/provider_container.h"
#include "providers/strings_provider.h"
#include "providers/theme_provider.h"
#include "screens/store_widgets.h"
#include "widgets/material_icon.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kv {

using namespace store_ui;

namespace {

// A name other than "dark" and "matrix" falls through to white, so a theme added to themeNames()
// shows the light swatch until it has a line here.
QColor swatchOf(const QString& theme) {
    if (theme == QLatin1String("dark")) return QColor(0xFF1E1E1E);
    if (theme == QLatin1String("matrix")) return QColor(0xFF0D1B0D);
    return QColor(Qt::white);
}

} // namespace

// The order of the list is the order of the cards. Each name goes unchanged into setTheme(), the
// text lookups and the object names, so renaming one affects all three.
const QStringList& StorefrontThemesTab::themeNames() {
    static const QStringList names{QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("matrix")};
    return names;
}

StorefrontThemesTab::StorefrontThemesTab(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("storefront_themes_tab"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    Ref ref(container);
    // The listeners hand no value on, because rebuild() reads both providers afresh; the direct
    // call after them makes the first body.
    ref.listen(themeProvider, this, [this] { rebuild(); });
    ref.listen(stringsProvider, this, [this] { rebuild(); });
    rebuild();
}

void StorefrontThemesTab::rebuild() {
    const AppStrings texts = m_container.read(stringsProvider).value();
    const QString current = m_container.read(themeProvider).state();
    // A pointer that the press handlers can copy. They hold it and not the tab, so the container
    // has to outlive the cards.
    ProviderContainer* container = &m_container;

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    // The content takes the width of the viewport, which lets the hint and the card texts wrap.
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* lay = new QVBoxLayout(content);
    lay->setContentsMargins(24, 20, 24, 20);
    lay->setSpacing(12);
    lay->addWidget(text(texts.storeThemeGallery(), content, 20, true));
    QLabel* hint = muted(texts.storeThemeGalleryHint(), content, 13);
    hint->setWordWrap(true);
    lay->addWidget(hint);
    lay->addSpacing(6);

    const QColor ink = palette().color(QPalette::WindowText);
    for (const QString& theme : themeNames()) {
        // If the stored name is not in themeNames(), no card is active and each one offers its
        // button.
        const bool active = theme == current;
        // Shared by the card and its button, with its own copy of the name.
        const auto apply = [container, theme] { container->read(themeProvider).setTheme(theme); };
        auto* card = new ClickableFrame(apply, content);
        card->setObjectName(QStringLiteral("theme_card_") + theme);
        card->setAccessibleName(texts.storeThemeTitle(theme));
        // QLabel is a QFrame too, so the selector carries the object name (QFrame#theme_card_dark,
        // for example); a bare QFrame rule would also draw the border around the labels in the
        // card.
        card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 14px; border: %3; }"
                                           "QFrame#%1:focus { background: %4; }")
                                .arg(card->objectName(), translucent(ink, 10),
                                     active ? QStringLiteral("2px solid ") + kBlue.name()
                                            : QStringLiteral("1px solid ") + translucent(ink, 30),
                                     translucent(kBlue, 40)));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(14);
        auto* swatch = new QLabel(card);
        swatch->setFixedSize(48, 48);
        swatch->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px; border: 1px solid %2;")
                                  .arg(swatchOf(theme).name(), translucent(ink, 40)));
        row->addWidget(swatch);
        auto* words = new QVBoxLayout;
        words->setSpacing(3);
        QLabel* title = text(texts.storeThemeTitle(theme), card, 15, true);
        title->setObjectName(QStringLiteral("theme_title_") + theme);
        words->addWidget(title);
        QLabel* line = muted(texts.storeThemeText(theme), card, 12);
        line->setWordWrap(true);
        words->addWidget(line);
        row->addLayout(words, 1);
        if (active) {
            auto* mark = new QLabel(card);
            mark->setPixmap(MaterialIcon::pixmap(QStringLiteral("check_circle"), kBlue, 18, devicePixelRatioF()));
            row->addWidget(mark);
            QLabel* label = text(texts.storeThemeActive(), card, 13, true);
            label->setObjectName(QStringLiteral("theme_active_") + theme);
            label->setStyleSheet(QStringLiteral("color: %1;").arg(kBlue.name()));
            row->addWidget(label);
        } else {
            auto* button = new QPushButton(texts.storeThemeApply(), card);
            button->setObjectName(QStringLiteral("theme_apply_") + theme);
            button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; "
                                                 "padding: 5px 14px; background: transparent; }"
                                                 "QPushButton:focus { background: %2; }")
                                      .arg(translucent(ink, 90), translucent(kBlue, 56)));
            connect(button, &QPushButton::clicked, this, apply);
            row->addWidget(button);
        }
        lay->addWidget(card);
    }
    lay->addStretch(1);
    scroll->setWidget(content);
    // Must be read before the swap, while the focused widget is still inside the old body. On the
    // first build there is no body, and when the keyboard is elsewhere in the application the name
    // stays empty, so a theme change does not pull the focus into this tab.
    QString focusName;
    if (QWidget* f = QApplication::focusWidget(); f && m_body && m_body->isAncestorOf(f))
        focusName = f->objectName();
    swapBody(m_layout, m_body, scroll);
    // Applying a theme with its button takes the button away: the keyboard goes on from its card.
    const QString applyPrefix = QStringLiteral("theme_apply_");
    // Example: after a press on theme_apply_dark the dark card is the active one and has no
    // button; cutting off the 12 characters of the prefix leaves "dark", and theme_card_dark takes
    // the focus. If the button still exists, as after a change of language, this step does
    // nothing.
    if (focusName.startsWith(applyPrefix) && !content->findChild<QWidget*>(focusName))
        if (auto* card = content->findChild<QWidget*>(QStringLiteral("theme_card_") +
                                                      focusName.mid(applyPrefix.size())))
            card->setFocus(Qt::OtherFocusReason);
}

} // namespace kv
