#pragma once

#include <QFont>
#include <optional>

class QWidget;

namespace kv {

/// Gives `widget` a font of `logicalPx` logical pixels (and `weight`) at the user's text scale,
/// and marks it so the root window re-applies it when the scale changes. Use it instead of
/// `QFont::setPixelSize` for every widget text with its own size.
void setScaledFont(QWidget* widget, double logicalPx, std::optional<QFont::Weight> weight = std::nullopt);

/// Re-applies the fonts of every widget marked by `setScaledFont` (the root window calls it).
void reapplyScaledFonts();

} // namespace kv
