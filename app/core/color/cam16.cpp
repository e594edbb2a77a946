/*
 * Converts sRGB colours to CAM16 hue, chroma and lightness, and converts between 8-bit channels,
 * luminance and L*. A colour passes from linear RGB through XYZ to cone responses, which are
 * adapted to the white point, compressed and combined into the result. The viewing conditions this
 * needs are computed once and shared. Linear RGB, XYZ and luminance all use a scale where white's
 * Y is 100, so constants must not be mixed with a 0..1 scale.
 */
#include "core/color/cam16.h"

#include <algorithm>
#include <cmath>

namespace kv {

namespace color_math {

double linearized(int channel8) {
    const double n = channel8 / 255.0;
    // Dark channels lie on the straight part of the sRGB curve: 10/255 is about 0.0392 and takes
    // this branch, 11/255 is about 0.0431 and takes the power curve.
    if (n <= 0.040449936) return n / 12.92 * 100.0;
    return std::pow((n + 0.055) / 1.055, 2.4) * 100.0;
}

int delinearized(double linear) {
    const double n = linear / 100.0;
    const double d = n <= 0.0031308 ? n * 12.92 : 1.055 * std::pow(n, 1.0 / 2.4) - 0.055;
    // The clamp absorbs inputs slightly outside 0..100, which the solver's gamut tolerance lets
    // through.
    return std::clamp(static_cast<int>(std::round(d * 255.0)), 0, 255);
}

namespace {
// The point where the cube root meets the straight segment. Both branches give 6/29 there, so labF
// has no jump; changing one constant alone would create one.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

double labF(double t) {
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

double labInvF(double ft) {
    const double ft3 = ft * ft * ft;
    return ft3 > kEpsilon ? ft3 : (116.0 * ft - 16.0) / kKappa;
}
} // namespace

double yFromLstar(double lstar) {
    // For L* 50, (50 + 16) / 116 is about 0.569 and its cube about 0.184, so Y is about 18.4.
    return 100.0 * labInvF((lstar + 16.0) / 116.0);
}

double lstarFromY(double y) {
    return labF(y / 100.0) * 116.0 - 16.0;
}

double lstarFromArgb(QRgb argb) {
    const double y = 0.2126 * linearized(qRed(argb)) + 0.7152 * linearized(qGreen(argb)) +
                     0.0722 * linearized(qBlue(argb));
    return lstarFromY(y);
}

QRgb argbFromLstar(double lstar) {
    // The luminance weights add up to 1, so a grey's linear channel value equals its Y and one
    // channel serves for all three.
    const int c = delinearized(yFromLstar(lstar));
    return qRgb(c, c, c);
}

double sanitizeDegrees(double degrees) {
    degrees = std::fmod(degrees, 360.0);
    // fmod keeps the sign of its input: -30 stays -30 and becomes 330 here.
    if (degrees < 0) degrees += 360.0;
    return degrees;
}

double sanitizeRadians(double radians) {
    radians = std::fmod(radians, 2.0 * M_PI);
    if (radians < 0) radians += 2.0 * M_PI;
    return radians;
}

} // namespace color_math

namespace {
// sRGB (linear, D65) → XYZ, and XYZ → CAM16 cone responses.
constexpr double kXyzFromRgb[3][3] = {
    {0.41233895, 0.35762064, 0.18051042}, {0.2126, 0.7152, 0.0722}, {0.01932141, 0.11916382, 0.95034478}};
constexpr double kCat16[3][3] = {
    {0.401288, 0.650173, -0.051461}, {-0.250268, 1.204414, 0.045854}, {-0.002079, 0.048952, 0.953127}};

ViewingConditions makeStandard() {
    using namespace color_math;
    const double white[3] = {95.047, 100.0, 108.883};
    // With L* 50 this comes to about 11.7.
    const double adaptingLuminance = (200.0 / M_PI) * yFromLstar(50.0) / 100.0;
    const double backgroundLstar = 50.0;
    const double surround = 2.0;

    ViewingConditions vc;
    double rgbW[3];
    for (int i = 0; i < 3; ++i)
        rgbW[i] = kCat16[i][0] * white[0] + kCat16[i][1] * white[1] + kCat16[i][2] * white[2];
    const double f = 0.8 + surround / 10.0;
    // An average surround of 2.0 makes f 1.0 and therefore c 0.69; the second branch serves darker
    // surrounds, where f is below 0.9.
    vc.c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0) : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
    double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
    d = std::clamp(d, 0.0, 1.0);
    vc.nc = f;
    // Blends between full adaptation (d = 1, which scales the white's cone response to 100) and
    // none (d = 0, factor 1).
    for (int i = 0; i < 3; ++i)
        vc.rgbD[i] = d * (100.0 / rgbW[i]) + 1.0 - d;
    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double k4F = 1.0 - k4;
    vc.fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
    vc.flRoot = std::pow(vc.fl, 0.25);
    vc.n = yFromLstar(backgroundLstar) / white[1];
    vc.z = 1.48 + std::sqrt(vc.n);
    vc.nbb = 0.725 / std::pow(vc.n, 0.2);
    vc.ncb = vc.nbb;
    double rgbA[3];
    for (int i = 0; i < 3; ++i) {
        const double af = std::pow(vc.fl * vc.rgbD[i] * rgbW[i] / 100.0, 0.42);
        rgbA[i] = 400.0 * af / (af + 27.13);
    }
    // The achromatic response of white itself. Dividing by it in fromArgb is what puts white at J
    // 100.
    vc.aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * vc.nbb;
    return vc;
}
} // namespace

const ViewingConditions& ViewingConditions::standard() {
    static const ViewingConditions vc = makeStandard();
    return vc;
}

Cam16 Cam16::fromArgb(QRgb argb) {
    using namespace color_math;
    const auto& vc = ViewingConditions::standard();
    const double rgb[3] = {linearized(qRed(argb)), linearized(qGreen(argb)), linearized(qBlue(argb))};
    double xyz[3];
    for (int i = 0; i < 3; ++i)
        xyz[i] = kXyzFromRgb[i][0] * rgb[0] + kXyzFromRgb[i][1] * rgb[1] + kXyzFromRgb[i][2] * rgb[2];
    double adapted[3];
    for (int i = 0; i < 3; ++i) {
        const double cone = kCat16[i][0] * xyz[0] + kCat16[i][1] * xyz[1] + kCat16[i][2] * xyz[2];
        const double dd = vc.rgbD[i] * cone;
        // The magnitude is raised to the power and the sign put back below, because pow of a
        // negative base with a fractional exponent is NaN.
        const double af = std::pow(vc.fl * std::abs(dd) / 100.0, 0.42);
        adapted[i] = (dd < 0 ? -1.0 : 1.0) * 400.0 * af / (af + 27.13);
    }
    const double a = (11.0 * adapted[0] - 12.0 * adapted[1] + adapted[2]) / 11.0;
    const double b = (adapted[0] + adapted[1] - 2.0 * adapted[2]) / 9.0;
    const double u = (20.0 * adapted[0] + 20.0 * adapted[1] + 21.0 * adapted[2]) / 20.0;
    const double p2 = (40.0 * adapted[0] + 20.0 * adapted[1] + adapted[2]) / 20.0;
    const double hue = sanitizeDegrees(std::atan2(b, a) * 180.0 / M_PI);

    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double eHue = 0.25 * (std::cos(huePrime * M_PI / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    // The added 0.305 keeps the division defined for black, where all responses are zero; hue,
    // chroma and J then all come out as 0.
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(1.64 - std::pow(0.29, vc.n), 0.73) * std::pow(t, 0.9);
    // Chroma depends on J through this square root; the solver divides by the same root to get
    // back to alpha.
    return Cam16{hue, alpha * std::sqrt(j / 100.0), j};
}

} // namespace kv
