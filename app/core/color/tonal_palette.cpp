/*
 * Solves each requested tone afresh from the palette's fixed hue and chroma, without caching.
 */
#include "core/color/tonal_palette.h"

#include "core/color/hct_solver.h"

namespace kv {

QRgb TonalPalette::tone(double t) const {
    return HctSolver::solveToArgb(m_hue, m_chroma, t);
}

} // namespace kv
