/*
 * Finds the sRGB colour for a requested hue, chroma and L*. Near-greys and the extremes of tone
 * are answered directly; otherwise a Newton iteration looks for an exact match. If that leaves the
 * RGB cube, a bisection along the cube's surface at the same luminance finds the colour of the
 * requested hue, so chroma gives way while hue and tone are held. Both searches use matrices
 * derived once from the standard viewing conditions.
 */
#include "core/color/hct_solver.h"

#include "core/color/cam16.h"

#include <array>
#include <cmath>

namespace kv {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr Vec3 kYFromLinrgb = {0.2126, 0.7152, 0.0722};
constexpr Mat3 kXyzFromRgbMatrix = {
    {{0.41233895, 0.35762064, 0.18051042}, {0.2126, 0.7152, 0.0722}, {0.01932141, 0.11916382, 0.95034478}}};
constexpr Mat3 kCat16Matrix = {
    {{0.401288, 0.650173, -0.051461}, {-0.250268, 1.204414, 0.045854}, {-0.002079, 0.048952, 0.953127}}};

// Computes matrix times column vector, although the vector is the first parameter.
Vec3 mul(const Vec3& v, const Mat3& m) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Mat3 mulMat(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i][j] += a[i][k] * b[k][j];
    return r;
}

// Divides the adjugate by the determinant, which must not be zero. The only caller passes a
// product of fixed matrices and a positive diagonal scale.
Mat3 inverse(const Mat3& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Mat3 r;
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

/// Constants derived once from the standard viewing conditions.
struct Tables {
    Mat3 scaledDiscountFromLinrgb; ///< linear RGB (0..100) → discounted, FL-scaled cone responses
    Mat3 linrgbFromScaledDiscount;
    std::array<double, 255> criticalPlanes; ///< linear values where an 8-bit channel steps
};

const Tables& tables() {
    static const Tables t = [] {
        const auto& vc = ViewingConditions::standard();
        Tables r;
        Mat3 scale{};
        for (int i = 0; i < 3; ++i)
            scale[i][i] = vc.rgbD[i] * vc.fl / 100.0;
        // Applied from right to left: RGB to XYZ, XYZ to cones, then discounting with FL / 100.
        // Folding FL in here is why chromaticAdaptation takes no FL factor.
        r.scaledDiscountFromLinrgb = mulMat(scale, mulMat(kCat16Matrix, kXyzFromRgbMatrix));
        r.linrgbFromScaledDiscount = inverse(r.scaledDiscountFromLinrgb);
        for (int i = 0; i < 255; ++i) {
            // Plane i lies where rounding flips from channel value i to i + 1, so 256 values have
            // 255 planes, with indices 0 to 254.
            const double n = (i + 0.5) / 255.0;
            r.criticalPlanes[i] = (n <= 0.040449936 ? n / 12.92 : std::pow((n + 0.055) / 1.055, 2.4)) * 100.0;
        }
        return r;
    }();
    return t;
}

double signum(double x) {
    return x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0);
}

double chromaticAdaptation(double component) {
    const double af = std::pow(std::abs(component), 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}

double inverseChromaticAdaptation(double adapted) {
    const double a = std::abs(adapted);
    // Inverts the compression, whose output stays below 400 in magnitude. For a larger input the
    // quotient turns negative, and the lower bound of 0 keeps pow from returning NaN.
    const double base = std::max(0.0, 27.13 * a / (400.0 - a));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

/// The CAM16 hue angle (radians) of a linear RGB colour.
double hueOf(const Vec3& linrgb) {
    const Vec3 sd = mul(linrgb, tables().scaledDiscountFromLinrgb);
    const double rA = chromaticAdaptation(sd[0]);
    const double gA = chromaticAdaptation(sd[1]);
    const double bA = chromaticAdaptation(sd[2]);
    const double a = (11.0 * rA - 12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}

// True when, going up from a around the circle, b is met before c. Wrapping is handled by the
// differences: a = 6.0, b = 0.1, c = 1.0 gives about 0.38 < 1.28, so true. When a equals c the
// result is false.
bool areInCyclicOrder(double a, double b, double c) {
    return color_math::sanitizeRadians(b - a) < color_math::sanitizeRadians(c - a);
}

// Source and target must differ, as their difference is the divisor; bisectToLimit skips axes on
// which they are equal.
double intercept(double source, double mid, double target) {
    return (mid - source) / (target - source);
}

Vec3 lerpPoint(const Vec3& s, double t, const Vec3& e) {
    return {s[0] + (e[0] - s[0]) * t, s[1] + (e[1] - s[1]) * t, s[2] + (e[2] - s[2]) * t};
}

Vec3 setCoordinate(const Vec3& source, double coordinate, const Vec3& target, int axis) {
    return lerpPoint(source, intercept(source[axis], coordinate, target[axis]), target);
}

bool isBounded(double x) {
    return 0.0 <= x && x <= 100.0;
}

/// The n-th of the (up to 12) points where the plane of luminance `y` cuts an edge of the RGB
/// cube, or {-1,-1,-1} when that edge does not reach the plane.
Vec3 nthVertex(double y, int n) {
    const double kR = kYFromLinrgb[0], kG = kYFromLinrgb[1], kB = kYFromLinrgb[2];
    // The twelve edges come in fours by the channel that varies: red, green, then blue. These two
    // values fix the other channels at 0 or 100. For n = 1 and y = 18.42, green is 0 and blue 100,
    // so red is (18.42 - 7.22) / 0.2126, about 52.7.
    const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
    const double coordB = n % 2 == 0 ? 0.0 : 100.0;
    if (n < 4) {
        const double r = (y - coordA * kG - coordB * kB) / kR;
        return isBounded(r) ? Vec3{r, coordA, coordB} : Vec3{-1, -1, -1};
    }
    if (n < 8) {
        const double g = (y - coordB * kR - coordA * kB) / kG;
        return isBounded(g) ? Vec3{coordB, g, coordA} : Vec3{-1, -1, -1};
    }
    const double b = (y - coordA * kR - coordB * kG) / kB;
    return isBounded(b) ? Vec3{coordA, coordB, b} : Vec3{-1, -1, -1};
}

/// The two vertices of the luminance plane's polygon whose hues bracket `targetHue`.
std::array<Vec3, 2> bisectToSegment(double y, double targetHue) {
    Vec3 left{-1, -1, -1}, right = left;
    double leftHue = 0, rightHue = 0;
    bool initialized = false, uncut = true;
    for (int n = 0; n < 12; ++n) {
        const Vec3 mid = nthVertex(y, n);
        // Real vertices have no negative coordinate, so the first component is enough to spot the
        // marker for a missed edge.
        if (mid[0] < 0) continue;
        const double midHue = hueOf(mid);
        if (!initialized) {
            left = right = mid;
            leftHue = rightHue = midHue;
            initialized = true;
            continue;
        }
        // After the first vertex both ends coincide and no hue counts as lying between them, so
        // the second vertex is accepted unconditionally. From then on, only vertices inside the
        // current arc can narrow it.
        if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            // The half of the arc that contains the target is kept, with left always the end from
            // which hue increases towards it.
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rightHue = midHue;
            } else {
                left = mid;
                leftHue = midHue;
            }
        }
    }
    return {left, right};
}

// Same curve as delinearized but left unrounded, because the plane search needs the position
// between two channel steps.
double trueDelinearized(double linear) {
    const double n = linear / 100.0;
    const double d = n <= 0.0031308 ? n * 12.92 : 1.055 * std::pow(n, 1.0 / 2.4) - 0.055;
    return d * 255.0;
}

// Plane i sits at channel position i + 0.5. Position 100.3 therefore has plane 99 (99.5) below it
// and plane 100 (100.5) above it.
int criticalPlaneBelow(double x) {
    return static_cast<int>(std::floor(x - 0.5));
}
int criticalPlaneAbove(double x) {
    return static_cast<int>(std::ceil(x - 0.5));
}

/// The gamut-boundary colour of luminance `y` and hue `targetHue`, found by bisecting the segment
/// along the planes where 8-bit channels step.
Vec3 bisectToLimit(double y, double targetHue) {
    auto [left, right] = bisectToSegment(y, targetHue);
    double leftHue = hueOf(left);
    for (int axis = 0; axis < 3; ++axis) {
        if (left[axis] == right[axis]) continue;
        int lPlane, rPlane;
        // The planes are rounded outwards so that they enclose the segment whichever way the
        // channel runs. At the ends of the range this can give -1 or 255, which are not valid
        // indices, but only planes strictly between the two are looked up.
        if (left[axis] < right[axis]) {
            lPlane = criticalPlaneBelow(trueDelinearized(left[axis]));
            rPlane = criticalPlaneAbove(trueDelinearized(right[axis]));
        } else {
            lPlane = criticalPlaneAbove(trueDelinearized(left[axis]));
            rPlane = criticalPlaneBelow(trueDelinearized(right[axis]));
        }
        // Eight halvings suffice: the widest span, -1 to 255, is 256 planes and shrinks to 1.
        for (int i = 0; i < 8; ++i) {
            if (std::abs(rPlane - lPlane) <= 1) break;
            const int mPlane = static_cast<int>(std::floor((lPlane + rPlane) / 2.0));
            // Moves along the segment to where this axis meets the plane. Both ends have luminance
            // y, so every point between them has it too.
            const Vec3 mid = setCoordinate(left, tables().criticalPlanes[mPlane], right, axis);
            const double midHue = hueOf(mid);
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rPlane = mPlane;
            } else {
                left = mid;
                // Only the left hue is tracked, since the order test needs no right hue. The
                // shortened segment carries over to the next axis.
                leftHue = midHue;
                lPlane = mPlane;
            }
        }
    }
    return {(left[0] + right[0]) / 2, (left[1] + right[1]) / 2, (left[2] + right[2]) / 2};
}

QRgb argbFromLinrgb(const Vec3& l) {
    return qRgb(color_math::delinearized(l[0]), color_math::delinearized(l[1]),
                color_math::delinearized(l[2]));
}

/// Newton iteration on J for the exact hue/chroma/luminance; 0 when it leaves the gamut.
QRgb findResultByJ(double hueRadians, double chroma, double y) {
    const auto& vc = ViewingConditions::standard();
    // Starting guess only: y = 18.42 gives about 47.
    double j = std::sqrt(y) * 11.0;
    const double tInnerCoeff = 1.0 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    for (int iteration = 0; iteration < 5; ++iteration) {
        const double jNormalized = j / 100.0;
        // Undoes chroma = alpha * sqrt(J / 100) from Cam16::fromArgb; the zero test avoids
        // dividing by the root of zero.
        const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(jNormalized);
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
        const double p2 = ac / vc.nbb;
        // Solves for the length of the (a, b) vector along the wanted hue, so hue is fixed by
        // construction and only J is iterated.
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos;
        const double b = gamma * hSin;
        // These three lines invert the equations for p2, a and b in Cam16::fromArgb, giving back
        // the adapted cone responses.
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        const Vec3 scaled = {inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA),
                             inverseChromaticAdaptation(bA)};
        const Vec3 linrgb = mul(scaled, tables().linrgbFromScaledDiscount);
        // A negative channel lies outside the RGB cube; returning 0 sends the caller to the
        // boundary search.
        if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0) return 0;
        const double fnj =
            kYFromLinrgb[0] * linrgb[0] + kYFromLinrgb[1] * linrgb[1] + kYFromLinrgb[2] * linrgb[2];
        if (fnj <= 0) return 0;
        // The fifth pass accepts the luminance it has reached; earlier passes stop once it is
        // within 0.002 of the target.
        if (iteration == 4 || std::abs(fnj - y) < 0.002) {
            // The small allowance above 100 forgives rounding errors at the cube's faces, and
            // delinearized clamps what remains.
            if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01) return 0;
            return argbFromLinrgb(linrgb);
        }
        // Newton step on the luminance as a function of sqrt(J).
        j = j - (fnj - y) * j / (2.0 * fnj);
    }
    return 0;
}

} // namespace

QRgb HctSolver::solveToArgb(double hueDegrees, double chroma, double lstar) {
    // Without chroma there is no hue to solve for, and at L* 0 or 100 only black or white exists.
    // This also keeps y strictly between 0 and 100 for the searches below.
    if (chroma < 0.0001 || lstar < 0.0001 || lstar > 99.9999) return color_math::argbFromLstar(lstar);
    hueDegrees = color_math::sanitizeDegrees(hueDegrees);
    const double hueRadians = hueDegrees / 180.0 * M_PI;
    const double y = color_math::yFromLstar(lstar);
    // Zero can mark failure because qRgb sets alpha to 255: even black is 0xff000000, not 0.
    if (const QRgb exact = findResultByJ(hueRadians, chroma, y); exact != 0) return exact;
    return argbFromLinrgb(bisectToLimit(y, hueRadians));
}

} // namespace kv
