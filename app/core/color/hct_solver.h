#pragma once

#include <QRgb>

namespace kv {

/// Finds the sRGB colour with a given HCT hue (CAM16 hue, degrees), chroma (CAM16) and tone (L*).
/// When the requested chroma is out of the sRGB gamut for that hue and tone, the answer is the
/// most chromatic in-gamut colour of exactly that hue and tone.
class HctSolver {
public:
    static QRgb solveToArgb(double hueDegrees, double chroma, double lstar);
};

} // namespace kv
