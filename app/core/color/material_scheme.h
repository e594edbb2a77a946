#pragma once

#include <QColor>

namespace kv {

/// A Material 3 colour scheme generated from one seed colour. The seed's CAM16 hue and chroma
/// give five tonal palettes (primary: the seed's hue with a chroma of at least 48; secondary:
/// chroma 16; tertiary: hue + 60°, chroma 24; neutral: chroma 4; neutral variant: chroma 8) plus
/// a fixed error palette (hue 25, chroma 84); each role is one tone of one palette, chosen for
/// the light or the dark brightness.
struct MaterialScheme {
    bool isDark = false;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor background, onBackground, surface, onSurface;
    QColor surfaceVariant, onSurfaceVariant, outline, outlineVariant;
    QColor shadow, scrim, inverseSurface, onInverseSurface, inversePrimary;
    /// Surface containers, from the lowest to the highest emphasis.
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;

    static MaterialScheme fromSeed(QColor seed, bool dark);
};

} // namespace kv
