#include "core/theme_data.h"

#include "core/text_scale.h"
#include "providers/font_settings_provider.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <cmath>

// The pictures of a static library's resources are registered by a call, not when it loads; a
// second call finds them registered and adds nothing.
static void registerStyleSheetPictures() {
    Q_INIT_RESOURCE(kv_controls);
}

namespace kv {

namespace {

ThemeData matrixTheme() {
    const QColor green(0x00, 0xFF, 0x41);
    const QColor darkGreen(0x00, 0x8F, 0x11);
    const QColor surface(0x0D, 0x02, 0x08);
    const QColor black(Qt::black), white(Qt::white);

    ThemeData t;
    t.name = QStringLiteral("matrix");
    t.isDark = true;
    MaterialScheme& c = t.colors;
    c.isDark = true;
    c.primary = c.primaryContainer = c.inversePrimary = green;
    c.onPrimary = c.onPrimaryContainer = black;
    c.secondary = c.secondaryContainer = c.tertiary = c.tertiaryContainer = darkGreen;
    c.onSecondary = c.onSecondaryContainer = c.onTertiary = c.onTertiaryContainer = black;
    c.error = c.errorContainer = QColor(0xCF, 0x66, 0x79);
    c.onError = c.onErrorContainer = black;
    c.surface = c.surfaceVariant = surface;
    c.surfaceContainerLowest = c.surfaceContainerLow = c.surfaceContainer = c.surfaceContainerHigh =
        c.surfaceContainerHighest = surface;
    c.onSurface = c.onSurfaceVariant = white;
    c.background = black;
    c.onBackground = white;
    c.outline = c.outlineVariant = darkGreen;
    c.shadow = c.scrim = black;
    c.inverseSurface = white;
    c.onInverseSurface = black;

    t.scaffoldBackground = black;
    t.dialogBackground = surface;
    t.divider = darkGreen;
    t.icon = green;
    t.fontFamilies = {QStringLiteral("Courier"), QStringLiteral("Menlo"), QStringLiteral("Courier New"),
                      QStringLiteral("monospace")};
    t.titleLarge = ThemeTextStyle{green, 700};
    t.titleMedium = ThemeTextStyle{green, 400};
    t.titleSmall = ThemeTextStyle{darkGreen, 400};
    t.bodyLarge = ThemeTextStyle{green, 400};
    t.bodyMedium = ThemeTextStyle{green, 400};
    return t;
}

ThemeData seededTheme(const QString& name, bool dark, const FontSettingsState& fonts) {
    ThemeData t;
    t.name = name;
    t.isDark = dark;
    t.colors = MaterialScheme::fromSeed(fonts.currentAccent().color, dark);
    t.scaffoldBackground = t.colors.surface;
    t.dialogBackground = t.colors.surfaceContainerHigh;
    t.divider = t.colors.outlineVariant;
    t.icon = t.colors.onSurfaceVariant;
    const FontOption& font = fonts.currentFont();
    if (!font.family.isEmpty()) t.fontFamilies = QStringList{font.family} + font.fallbackFamilies;
    return t;
}

QString rgba(const QColor& c, double opacity = 1.0) {
    if (opacity >= 1.0) return c.name();
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(static_cast<int>(std::lround(opacity * 255)));
}

} // namespace

ThemeData getThemeData(const QString& themeName, const FontSettingsState& fontSettings) {
    if (themeName == QLatin1String("matrix")) return matrixTheme();
    return seededTheme(themeName, themeName == QLatin1String("dark"), fontSettings);
}

QPalette ThemeData::palette() const {
    const MaterialScheme& c = colors;
    const QColor text = bodyMedium ? bodyMedium->color : c.onSurface;
    QPalette p;
    auto setAll = [&p](QPalette::ColorRole role, const QColor& color) {
        p.setColor(QPalette::All, role, color);
    };
    setAll(QPalette::Window, scaffoldBackground);
    setAll(QPalette::WindowText, text);
    setAll(QPalette::Base, isDark ? c.surfaceContainerHigh : c.surfaceContainerLowest);
    setAll(QPalette::AlternateBase, c.surfaceContainer);
    setAll(QPalette::Text, text);
    setAll(QPalette::PlaceholderText, c.onSurfaceVariant);
    setAll(QPalette::Button, c.surfaceContainerHigh);
    setAll(QPalette::ButtonText, c.primary);
    setAll(QPalette::BrightText, c.error);
    setAll(QPalette::Highlight, c.primary);
    setAll(QPalette::HighlightedText, c.onPrimary);
    setAll(QPalette::Link, c.primary);
    setAll(QPalette::LinkVisited, c.tertiary);
    setAll(QPalette::ToolTipBase, c.inverseSurface);
    setAll(QPalette::ToolTipText, c.onInverseSurface);
    setAll(QPalette::Light, c.surfaceContainerHighest);
    setAll(QPalette::Midlight, c.surfaceContainerHigh);
    setAll(QPalette::Mid, c.outlineVariant);
    setAll(QPalette::Dark, c.outline);
    setAll(QPalette::Shadow, c.shadow);

    // Disabled content: the on-surface colour at 38 %, containers at 12 %.
    QColor disabledText = c.onSurface;
    disabledText.setAlphaF(0.38);
    QColor disabledFill = c.onSurface;
    disabledFill.setAlphaF(0.12);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Button, disabledFill);
    p.setColor(QPalette::Disabled, QPalette::Highlight, disabledFill);
    return p;
}

QPalette ThemeData::menuPalette() const {
    const QColor text = bodyMedium ? bodyMedium->color : colors.onSurface;
    QPalette p = palette();
    // A hovered entry is tinted, not filled with the accent: its text stays the body colour.
    for (auto role : {QPalette::ButtonText, QPalette::HighlightedText}) {
        p.setColor(QPalette::Active, role, text);
        p.setColor(QPalette::Inactive, role, text);
    }
    return p;
}

QStringList ThemeData::resolvedFamilies(const QString& baseFamily) const {
    QStringList families = fontFamilies.isEmpty() ? QStringList{baseFamily} : fontFamilies;
    if (!families.contains(kCjkFallbackFamily)) families << kCjkFallbackFamily;
    if (!families.contains(kEmojiFallbackFamily)) families << kEmojiFallbackFamily;
    return families;
}

namespace {
/// The installed family a generic name ("monospace", "sans-serif", "serif") stands for: Qt
/// resolves generic names for a single family but not inside a family list, where an unresolved
/// name would skip straight to the last fallback.
QString installedFamilyFor(const QString& family) {
    static const QHash<QString, QFont::StyleHint> generic = {
        {QStringLiteral("monospace"), QFont::Monospace},
        {QStringLiteral("sans-serif"), QFont::SansSerif},
        {QStringLiteral("sans-serif-condensed"), QFont::SansSerif},
        {QStringLiteral("serif"), QFont::Serif}};
    const auto it = generic.constFind(family);
    if (it == generic.constEnd() || !qGuiApp) return family;
    static QHash<QString, QString> resolved;
    if (auto r = resolved.constFind(family); r != resolved.constEnd()) return *r;
    QFont probe(family == QLatin1String("sans-serif-condensed") ? QStringLiteral("sans-serif") : family);
    probe.setStyleHint(*it);
    const QString installed = QFontInfo(probe).family();
    resolved.insert(family, installed.isEmpty() ? family : installed);
    return resolved.value(family);
}
} // namespace

QFont ThemeData::font(const QFont& base, double textScale) const {
    QFont f = base;
    QStringList families;
    for (const QString& family : resolvedFamilies(base.family())) {
        const QString installed = installedFamilyFor(family);
        if (!families.contains(installed)) families << installed;
    }
    f.setFamilies(families);
    f.setPixelSize(TextScale::px(TextScale::kBodyPx, textScale));
    return f;
}

QString ThemeData::styleSheet(double textScale) const {
    const MaterialScheme& c = colors;
    const QColor text = bodyMedium ? bodyMedium->color : c.onSurface;
    QString s;
    s += QStringLiteral("QDialog, QMessageBox { background-color: %1; }\n").arg(rgba(dialogBackground));
    s += QStringLiteral("QToolTip { background-color: %1; color: %2; border: none; padding: 4px 8px; "
                        "border-radius: 4px; }\n")
             .arg(rgba(c.inverseSurface), rgba(c.onInverseSurface));

    // Buttons: text buttons in the primary colour; "kvRole" = "filled" / "tonal" for the others.
    s += QStringLiteral("QPushButton { background-color: transparent; color: %1; border: none; "
                        "border-radius: 18px; padding: 8px 16px; min-height: 20px; }\n"
                        "QPushButton:hover { background-color: %2; }\n"
                        "QPushButton:pressed { background-color: %3; }\n"
                        "QPushButton:focus { outline: none; background-color: %3; }\n"
                        "QPushButton:disabled { color: %4; }\n")
             .arg(rgba(c.primary), rgba(c.primary, 0.08), rgba(c.primary, 0.12), rgba(c.onSurface, 0.38));
    s += QStringLiteral("QPushButton[kvRole=\"filled\"] { background-color: %1; color: %2; }\n"
                        "QPushButton[kvRole=\"filled\"]:disabled { background-color: %3; color: %4; }\n"
                        "QPushButton[kvRole=\"tonal\"] { background-color: %5; color: %6; }\n")
             .arg(rgba(c.primary), rgba(c.onPrimary), rgba(c.onSurface, 0.12), rgba(c.onSurface, 0.38),
                  rgba(c.secondaryContainer), rgba(c.onSecondaryContainer));

    // Text inputs.
    s += QStringLiteral(
             "QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QDateTimeEdit, QComboBox "
             "{ background-color: %1; color: %2; border: 1px solid %3; border-radius: 4px; "
             "padding: 4px 8px; selection-background-color: %4; selection-color: %5; }\n"
             // The thicker border of the field holding the keyboard takes its pixel from the
             // padding: the text keeps its place and room (a drop-down sized to its entries would
             // otherwise cut their last letter).
             "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, "
             "QDoubleSpinBox:focus, QDateTimeEdit:focus, QComboBox:focus { border: 2px solid %4; "
             "padding: 3px 7px; }\n")
             .arg(rgba(isDark ? c.surfaceContainerHigh : c.surfaceContainerLowest), rgba(text),
                  rgba(c.outline), rgba(c.primary), rgba(c.onPrimary));
    // The drop-down's button is part of the field: without a rule of its own the desktop style
    // draws a bevelled button inside the frame, a second, darker line along the right edge. The
    // arrow is a picture of this library's resources.
    ::registerStyleSheetPictures();
    s += QStringLiteral("QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; "
                        "width: 20px; border: none; background: transparent; }\n"
                        "QComboBox::down-arrow { image: url(:/kv/drop_down_arrow_%1.png); width: 10px; "
                        "height: 6px; }\n")
             .arg(isDark ? QStringLiteral("dark") : QStringLiteral("light"));
    // Hidden text (passwords, passcodes, keys) shows as "•" in every field.
    s += QStringLiteral("QLineEdit { lineedit-password-character: 8226; }\n");

    // Menus and lists.
    // The entries' text colour comes from the menu palette (`menuPalette`), not from here: a
    // colour set here would override the colour of an entry of its own (a red "Delete"). A menu
    // taller than the room it has scrolls, rather than going on in a second column.
    s += QStringLiteral("QMenu { background-color: %1; border: 1px solid %2; padding: 4px 0; "
                        "menu-scrollable: 1; }\n"
                        "QMenu::item { padding: 6px 24px 6px 16px; }\n"
                        "QMenu::item:selected { background-color: %3; }\n"
                        "QMenu::separator { height: 1px; background: %2; margin: 4px 0; }\n")
             .arg(rgba(c.surfaceContainer), rgba(divider), rgba(c.onSurface, 0.08));
    s +=
        QStringLiteral("QAbstractItemView { background-color: %1; color: %2; selection-background-color: %3; "
                       "selection-color: %4; }\n")
            .arg(rgba(scaffoldBackground), rgba(text), rgba(c.secondaryContainer),
                 rgba(c.onSecondaryContainer));

    // Scroll bars: thin, rounded, no arrows.
    s += QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }\n"
                        "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }\n"
                        "QScrollBar::handle { background: %1; border-radius: 4px; min-height: 24px; "
                        "min-width: 24px; }\n"
                        "QScrollBar::handle:hover { background: %2; }\n"
                        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
                        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
             .arg(rgba(c.onSurface, 0.25), rgba(c.onSurface, 0.45));

    // Dividers.
    s += QStringLiteral("QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] { color: %1; background: %1; "
                        "border: none; max-height: 1px; }\n"
                        "QFrame[frameShape=\"5\"] { max-width: 1px; max-height: 16777215px; }\n")
             .arg(rgba(divider));

    // Text styles: the Material type scale in logical pixels, at the user's text scale. The
    // matrix look overrides the colours (and weights) of the titles and the body text.
    struct Style {
        const char* key;
        double px;
        int weight;
        const std::optional<ThemeTextStyle>* override_;
        bool variant; ///< secondary text colour
    };
    const Style styles[] = {
        {"displaySmall", 36, 400, nullptr, false},     {"headlineMedium", 28, 400, nullptr, false},
        {"headlineSmall", 24, 400, nullptr, false},    {"titleLarge", 22, 400, &titleLarge, false},
        {"titleMedium", 16, 500, &titleMedium, false}, {"titleSmall", 14, 500, &titleSmall, false},
        {"bodyLarge", 16, 400, &bodyLarge, false},     {"bodyMedium", 14, 400, &bodyMedium, false},
        {"bodySmall", 12, 400, nullptr, true},         {"labelLarge", 14, 500, nullptr, false},
        {"labelMedium", 12, 500, nullptr, false},      {"labelSmall", 11, 500, nullptr, false}};
    for (const Style& st : styles) {
        const bool overridden = st.override_ && st.override_->has_value();
        const QColor color = overridden ? (*st.override_)->color : st.variant ? c.onSurfaceVariant : text;
        const int weight = overridden ? (*st.override_)->weight : st.weight;
        s += QStringLiteral("*[kvTextStyle=\"%1\"] { font-size: %2px; font-weight: %3; color: %4; }\n")
                 .arg(QLatin1String(st.key))
                 .arg(TextScale::px(st.px, textScale))
                 .arg(weight)
                 .arg(rgba(color));
    }
    s += QStringLiteral(
             "*[kvColor=\"primary\"] { color: %1; }\n*[kvColor=\"secondary\"] { color: %2; }\n"
             "*[kvColor=\"error\"] { color: %3; }\n*[kvColor=\"onSurfaceVariant\"] { color: %4; }\n")
             .arg(rgba(c.primary), rgba(c.secondary), rgba(c.error), rgba(c.onSurfaceVariant));
    return s;
}

} // namespace kv
