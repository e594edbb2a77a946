#pragma once

#include <QRgb>
#include <array>

namespace kv {

/// The environment a colour is seen in, for the CAM16 appearance model. `standard()` is sRGB's
/// D65 white, an adapting luminance of a mid-grey (L* 50) surround, average surround, no
/// illuminant discounting: the conditions the Material colour system is defined under.
struct ViewingConditions {
    double n = 0, aw = 0, nbb = 0, ncb = 0, c = 0, nc = 0, fl = 0, flRoot = 0, z = 0;
    std::array<double, 3> rgbD{};

    static const ViewingConditions& standard();
};

/// A colour in the CAM16 colour appearance model: hue in degrees [0, 360), chroma and lightness J.
struct Cam16 {
    double hue = 0;
    double chroma = 0;
    double j = 0;

    static Cam16 fromArgb(QRgb argb);
};

namespace color_math {

double linearized(int channel8); ///< 0..255 sRGB channel → 0..100 linear
int delinearized(double linear); ///< 0..100 linear → 0..255 sRGB channel, rounded and clamped
double yFromLstar(double lstar); ///< L* → relative luminance Y (0..100)
double lstarFromY(double y);
double lstarFromArgb(QRgb argb);
QRgb argbFromLstar(double lstar); ///< the grey of that tone
double sanitizeDegrees(double degrees);
double sanitizeRadians(double radians);

} // namespace color_math

} // namespace kv
