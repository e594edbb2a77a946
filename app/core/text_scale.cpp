/*
 * Turns design sizes into whole pixels, with unusable scales counted as 1.
 */
#include "core/text_scale.h"

#include <algorithm>
#include <cmath>

namespace kv {

double TextScale::sane(double scale) {
    return (std::isfinite(scale) && scale > 0) ? scale : 1.0;
}

int TextScale::px(double logicalPx, double scale) {
    // 0.4 at scale 1 rounds to 0, which setPixelSize refuses, hence the floor.
    return std::max(1, static_cast<int>(std::lround(logicalPx * sane(scale))));
}

QFont TextScale::font(QFont base, double logicalPx, double scale) {
    base.setPixelSize(px(logicalPx, scale));
    return base;
}

} // namespace kv
