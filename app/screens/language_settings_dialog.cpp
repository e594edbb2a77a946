/*
 * Lets the user pick the interface language from a short list of choices and applies the pick at
 * once, without a confirming step. The constructor builds the fixed frame of title, column and
 * Close button; rebuild() fills in the texts, icons, colours and choices. It runs again when the
 * locale, the texts, the palette or the style changes, so the dialog keeps no selection of its own
 * and marks whichever choice matches the locale holder's state. A click goes to choose(), which
 * closes the dialog before it stores the new code.
 */
#include "screens/language_settings_dialog.h"

#include "platform/dialogs.h"
#include "providers/locale_provider.h"
#include "providers/strings_provider.h"
#include "widgets/accessible_roles.h"
#include "widgets/material_icon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

namespace {

// One line of the list. `code` is the value compared with and stored in the locale setting and
// also ends the button's object name, so it must not be translated; `label` is text in the current
// language.
struct Choice {
    QString code;
    QString label;
    QString icon;
};

// Style sheets accept the alpha as a number from 0 to 255, which is what alpha() returns. Black at
// an opacity of 0.04 becomes "rgba(0, 0, 0, 10)".
QString cssColor(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The pixmap is made for the parent's pixel ratio, so `parent` must not be null.
QLabel* iconLabel(const QString& name, const QColor& color, int size, QWidget* parent) {
    auto label = new QLabel(parent);
    label->setPixmap(MaterialIcon::pixmap(name, color, size, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

} // namespace

LanguageSettingsDialog::LanguageSettingsDialog(ProviderContainer& container, QWidget* parent)
    : QDialog(parent), m_container(container) {
    setObjectName("language_settings_dialog");
    ensureAccessibleRoles();
    auto root = new QVBoxLayout(this);
    root->setContentsMargins(24, 24, 24, 16);
    root->setSpacing(16);

    auto titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    m_titleIcon = new QLabel(this);
    m_titleIcon->setFixedSize(24, 24);
    m_title = new QLabel(this);
    m_title->setObjectName("language_settings_title");
    m_title->setTextFormat(Qt::PlainText);
    m_title->setProperty("kvTextStyle", "titleLarge");
    titleRow->addWidget(m_titleIcon);
    titleRow->addWidget(m_title, 1);
    root->addLayout(titleRow);

    auto column = new QWidget(this);
    column->setObjectName("language_settings_choices");
    // A fixed width keeps the dialog from changing size when the labels switch language.
    column->setFixedWidth(320);
    m_choices = new QVBoxLayout(column);
    m_choices->setContentsMargins(0, 0, 0, 0);
    m_choices->setSpacing(4);
    root->addWidget(column);

    auto actions = new QHBoxLayout();
    actions->addStretch(1);
    m_close = new QPushButton(this);
    m_close->setObjectName("language_settings_close");
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(m_close);
    root->addLayout(actions);

    // Follow the setting and the texts while open.
    Ref ref(container);
    ref.listen(localeProvider, this, [this] { rebuild(); });
    ref.listen(stringsProvider, this, [this] { rebuild(); });
    // Needed for the first showing: the title, its icon and the Close button were created empty
    // above.
    rebuild();
}

// The coroutine holds `container` by reference across the wait, so the container has to live until
// the dialog has closed.
QCoro::Task<> LanguageSettingsDialog::present(ProviderContainer& container, QWidget* parent) {
    co_await showModalDialog(new LanguageSettingsDialog(container, parent));
}

void LanguageSettingsDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Icons are drawn as pixmaps and colours written into style sheets when the choices are built,
    // so neither follows a new palette by itself.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) rebuild();
}

void LanguageSettingsDialog::rebuild() {
    // A call arriving while the choices are being replaced, for instance through changeEvent(),
    // returns at once. Without this the inner run would clear the list that the outer one is still
    // filling. The skipped call is not made up for later.
    if (m_rebuilding) return;
    m_rebuilding = true;
    const AppStrings s = m_container.read(stringsProvider).value();
    const QString current = m_container.read(localeProvider).state();
    const QColor primary = palette().color(QPalette::Highlight);
    const bool dark = palette().color(QPalette::Window).lightness() < 128;

    setWindowTitle(s.language());
    m_title->setText(s.language());
    m_titleIcon->setPixmap(
        MaterialIcon::pixmap(QStringLiteral("language"), primary, 24, devicePixelRatioF()));
    m_close->setText(s.close());

    // takeAt() passes the layout item to the caller, and deleting the item does not delete its
    // widget, so the two are disposed of separately.
    while (QLayoutItem* item = m_choices->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the tree at once; deleted later, as it may be the button being clicked.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const Choice choices[] = {
        {QStringLiteral("system"), s.languageSystemDefault(), QStringLiteral("settings_brightness")},
        {QStringLiteral("zh"), s.languageChinese(), QStringLiteral("translate")},
        {QStringLiteral("en"), s.languageEnglish(), QStringLiteral("language")},
    };
    const QColor textColor = palette().color(QPalette::WindowText);
    const QColor iconColor = palette().color(QPalette::Dark);
    // The chosen line is tinted against the background: white at 10 percent on a dark window,
    // black at 4 percent on a light one. Dark means a window lightness below 128 on the scale up
    // to 255.
    QColor highlight = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    highlight.setAlphaF(dark ? 0.10 : 0.04);
    QColor hover = textColor;
    hover.setAlphaF(0.08);
    for (const Choice& c : choices) {
        const bool selected = c.code == current;
        auto button = new QPushButton(m_choices->parentWidget());
        button->setObjectName("language_option_" + c.code);
        // One choice of three: a reader hears radio buttons, the chosen one checked (set before
        // the name, which a running reader is told of, so its first interface has that role).
        button->setProperty("kvAccessibleRole", int(QAccessible::RadioButton));
        button->setProperty("kvAccessibleChecked", selected);
        button->setAccessibleName(c.label);
        // The button holds no checked state to flip, so a click alone never moves the mark; only a
        // rebuild from the locale's state does.
        button->setCheckable(false);
        button->setProperty("selected", selected);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(
            QStringLiteral("QPushButton { background-color: %1; border-radius: 12px; "
                           "padding: 0; min-height: 48px; text-align: left; }"
                           "QPushButton:hover { background-color: %2; }")
                .arg(selected ? cssColor(highlight) : QStringLiteral("transparent"), cssColor(hover)));
        // The button has no text of its own; its content is this layout. A push button takes its
        // size hint from its own text and icon and not from a layout inside it, hence the minimum
        // height of 48 in the style sheet, which fits the 24 px icon plus margins of 8 above and
        // below.
        auto row = new QHBoxLayout(button);
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(16);
        row->addWidget(iconLabel(c.icon, iconColor, 24, button));
        auto label = new QLabel(c.label, button);
        label->setObjectName("language_option_label");
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont f = label->font();
        f.setBold(selected);
        label->setFont(f);
        row->addWidget(label, 1);
        if (selected) {
            auto mark = iconLabel(QStringLiteral("check_circle"), primary, 24, button);
            mark->setObjectName("language_option_check");
            mark->setAccessibleName(s.languageSelected());
            row->addWidget(mark);
        }
        // Covers the icon and the check mark too, so a press anywhere on the line reaches the
        // button beneath the labels.
        for (auto* child : button->findChildren<QLabel*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The code is copied into the handler, because `c` refers to a local array that is gone
        // when rebuild() returns.
        connect(button, &QPushButton::clicked, this, [this, code = c.code] { choose(code); });
        m_choices->addWidget(button);
        // The dialog opens on the chosen language (the button rebuilt in its place keeps the
        // keyboard when the texts change while it is open).
        if (selected) button->setFocus(Qt::OtherFocusReason);
    }
    m_rebuilding = false;
}

void LanguageSettingsDialog::choose(const QString& code) {
    // Closed first: the choices rebuilt in the new language would otherwise pass the keyboard
    // along the old ones as they go, and a reader would hear each of them on the way out. (The
    // dialog may be gone once closed; the setting outlives it.)
    LocaleNotifier& locale = m_container.read(localeProvider);
    accept();
    locale.setLocale(code);
}

} // namespace kv
