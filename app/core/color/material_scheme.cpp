/*
 * Turns one seed colour into a complete set of interface colours. The seed is reduced to its CAM16
 * hue and chroma, palettes are built from these, and each role is then solved as one tone of one
 * palette. Light and dark share the palettes and differ only in the tones picked, so a new role
 * needs a tone in both branches.
 */
#include "core/color/material_scheme.h"

#include "core/color/cam16.h"
#include "core/color/tonal_palette.h"

#include <algorithm>

namespace kv {

MaterialScheme MaterialScheme::fromSeed(QColor seed, bool dark) {
    const Cam16 cam = Cam16::fromArgb(seed.rgb());
    // The floor keeps a dull seed from giving a dull primary: chroma 5 becomes 48, while 90 stays
    // 90.
    const TonalPalette a1(cam.hue, std::max(48.0, cam.chroma));
    const TonalPalette a2(cam.hue, 16.0);
    // The shifted hue can pass a full turn, as 330 + 60 = 390 does, so it is normalised first.
    const TonalPalette a3(color_math::sanitizeDegrees(cam.hue + 60.0), 24.0);
    const TonalPalette n1(cam.hue, 4.0);
    const TonalPalette n2(cam.hue, 8.0);
    const TonalPalette e(25.0, 84.0);
    auto c = [](const TonalPalette& p, double tone) { return QColor::fromRgb(p.tone(tone)); };

    MaterialScheme s;
    s.isDark = dark;
    if (!dark) {
        // Text sits far from its ground in tone: 100 on 40 and 10 on 90 here, 20 on 80 and 90 on
        // 30 in the dark branch.
        s.primary = c(a1, 40), s.onPrimary = c(a1, 100), s.primaryContainer = c(a1, 90),
        s.onPrimaryContainer = c(a1, 10);
        s.secondary = c(a2, 40), s.onSecondary = c(a2, 100), s.secondaryContainer = c(a2, 90),
        s.onSecondaryContainer = c(a2, 10);
        s.tertiary = c(a3, 40), s.onTertiary = c(a3, 100), s.tertiaryContainer = c(a3, 90),
        s.onTertiaryContainer = c(a3, 10);
        s.error = c(e, 40), s.onError = c(e, 100), s.errorContainer = c(e, 90), s.onErrorContainer = c(e, 10);
        s.background = c(n1, 99), s.onBackground = c(n1, 10), s.surface = c(n1, 99), s.onSurface = c(n1, 10);
        s.surfaceVariant = c(n2, 90), s.onSurfaceVariant = c(n2, 30), s.outline = c(n2, 50),
        s.outlineVariant = c(n2, 80);
        // Inverse roles borrow from the opposite brightness: tone 80 is the dark scheme's primary,
        // and the dark branch uses 40 in return.
        s.inverseSurface = c(n1, 20), s.onInverseSurface = c(n1, 95), s.inversePrimary = c(a1, 80);
        // Emphasis darkens the containers here, from 100 down to 90; in the dark branch it
        // lightens them, from 4 up to 22.
        s.surfaceContainerLowest = c(n1, 100), s.surfaceContainerLow = c(n1, 96),
        s.surfaceContainer = c(n1, 94), s.surfaceContainerHigh = c(n1, 92),
        s.surfaceContainerHighest = c(n1, 90);
    } else {
        s.primary = c(a1, 80), s.onPrimary = c(a1, 20), s.primaryContainer = c(a1, 30),
        s.onPrimaryContainer = c(a1, 90);
        s.secondary = c(a2, 80), s.onSecondary = c(a2, 20), s.secondaryContainer = c(a2, 30),
        s.onSecondaryContainer = c(a2, 90);
        s.tertiary = c(a3, 80), s.onTertiary = c(a3, 20), s.tertiaryContainer = c(a3, 30),
        s.onTertiaryContainer = c(a3, 90);
        s.error = c(e, 80), s.onError = c(e, 20), s.errorContainer = c(e, 30), s.onErrorContainer = c(e, 90);
        s.background = c(n1, 10), s.onBackground = c(n1, 90), s.surface = c(n1, 10), s.onSurface = c(n1, 90);
        s.surfaceVariant = c(n2, 30), s.onSurfaceVariant = c(n2, 80), s.outline = c(n2, 60),
        s.outlineVariant = c(n2, 30);
        s.inverseSurface = c(n1, 90), s.onInverseSurface = c(n1, 20), s.inversePrimary = c(a1, 40);
        s.surfaceContainerLowest = c(n1, 4), s.surfaceContainerLow = c(n1, 10),
        s.surfaceContainer = c(n1, 12), s.surfaceContainerHigh = c(n1, 17),
        s.surfaceContainerHighest = c(n1, 22);
    }
    // Tone 0 is black at any hue, so both brightnesses share it.
    s.shadow = c(n1, 0);
    s.scrim = c(n1, 0);
    return s;
}

} // namespace kv
