#include "core/text_scale.h"

#include <algorithm>
#include <cmath>

namespace kv {

namespace {
double g_scale = 1.0;

double sane(double scale) {
    return (std::isfinite(scale) && scale > 0) ? scale : 1.0;
}
} // namespace

double TextScale::current() {
    return g_scale;
}

void TextScale::setCurrent(double scale) {
    g_scale = sane(scale);
}

int TextScale::px(double logicalPx) {
    return px(logicalPx, g_scale);
}

int TextScale::px(double logicalPx, double scale) {
    return std::max(1, static_cast<int>(std::lround(logicalPx * sane(scale))));
}

QFont TextScale::font(QFont base, double logicalPx) {
    base.setPixelSize(px(logicalPx));
    return base;
}

} // namespace kv
