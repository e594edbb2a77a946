#pragma once

#include "core/color/material_scheme.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <optional>

namespace kv {

struct FontSettingsState;

/// The installed CJK family put last in every font's family list, so Chinese text always renders
/// with the Simplified Chinese glyph variant, whatever font the user picked.
inline const QString kCjkFallbackFamily = QStringLiteral("Noto Sans CJK SC");
/// The colour emoji family, after the CJK one: emoji in titles and notes draw in colour rather
/// than as empty boxes.
inline const QString kEmojiFallbackFamily = QStringLiteral("Noto Color Emoji");

/// A colour and weight override for one text style; absent fields keep the widget's default.
struct ThemeTextStyle {
    QColor color;
    int weight = 400; ///< CSS weight, 100..900
};

/// The visual theme of the whole application frame: the colour scheme, a few surface colours,
/// the font family list and the text styles. Widgets pick a text style of the Material type
/// scale with the dynamic property "kvTextStyle" ("displaySmall", "headlineMedium",
/// "headlineSmall", "titleLarge", "titleMedium", "titleSmall", "bodyLarge", "bodyMedium",
/// "bodySmall", "labelLarge", "labelMedium", "labelSmall"; sizes follow the text scale) and a
/// role colour with "kvColor" ("primary", "secondary", "error", "onSurfaceVariant").
struct ThemeData {
    QString name;
    bool isDark = false;
    MaterialScheme colors;
    QColor scaffoldBackground;
    QColor dialogBackground;
    QColor divider;
    QColor icon;
    /// The chosen family followed by its fallbacks; empty means the toolkit's default font.
    QStringList fontFamilies;
    std::optional<ThemeTextStyle> titleLarge, titleMedium, titleSmall, bodyLarge, bodyMedium;

    /// The palette of every widget.
    QPalette palette() const;
    /// The palette of pop-up menus (the application's palette for the class "QMenu"): entries in
    /// the body text colour, at rest and hovered. The style sheet leaves the menus' text colour to
    /// it, so that an entry can be written in a colour of its own (`ActionMenu`).
    QPalette menuPalette() const;
    /// `base` (the system font) with this theme's families and the CJK fallback, sized
    /// `TextScale::kBodyPx` logical pixels times `textScale`: the user's scale replaces any system
    /// text scaling. Generic names in the list ("monospace", "sans-serif", "serif") are replaced
    /// by the installed family they stand for.
    QFont font(const QFont& base, double textScale) const;
    /// The family list `font` applies: the theme's families (or the base family), then the CJK one.
    QStringList resolvedFamilies(const QString& baseFamily) const;
    /// The one application style sheet; the text styles' pixel sizes are multiplied by
    /// `textScale`.
    QString styleSheet(double textScale) const;
};

/// The theme for a theme name: "matrix" is a fixed green-on-black look that ignores the font and
/// accent settings; "dark" and every other name ("light", unknown ones) use a Material 3 colour
/// scheme seeded by the accent colour, with dark or light brightness, and the chosen font.
ThemeData getThemeData(const QString& themeName, const FontSettingsState& fontSettings);

} // namespace kv
